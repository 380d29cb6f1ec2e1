#pragma once

// Helpers shared by the saving tests: the main window in a folder of its own, driven
// with real events; the error box; LibreOffice as the reader of what was saved.

#include "mainwindow/Unit1.h"
#include "platform/LogView.h"
#include "platform/PageControl.h"
#include "platform/StatusBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace savetest {

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// Types text as key presses, one character (or surrogate pair) at a time, so that
// characters beyond Latin-1 arrive as the keyboard would send them.
inline void typeText(QWidget* widget, const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString piece = text.mid(i, n);
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, piece, Qt::NoModifier);
        i += n - 1;
    }
}

// What the error box showed.
struct Box {
    bool shown = false;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Runs action, which is expected to show the error box; reads the box and closes it
// with its OK button as a user would. A box that does not come within the time is
// not waited for; a box still open then is closed by force.
inline Box runExpectingErrorBox(const std::function<void()>& action)
{
    Box seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || seen.shown)
            return;
        seen.shown = true;
        seen.text = box->text();
        seen.caption = box->windowTitle();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->done(0);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&]() {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    poll.start();
    guard.start(5000);
    action();
    poll.stop();
    guard.stop();
    return seen;
}

// The main window in a temporary working folder with an empty roster file, shown
// once, so that the log holds its three opening lines.
class Window final {
public:
    Window()
    {
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        writeAll(m_dir.filePath(QStringLiteral("fahrzeuge.dat")), QByteArray());
        m_form = std::make_unique<TForm1>();
        Form1 = m_form.get();
        m_form->show();
        m_exposed = QTest::qWaitForWindowExposed(m_form.get());
    }
    ~Window()
    {
        if (Form1 == m_form.get())
            Form1 = nullptr;
        m_form.reset();
        QDir::setCurrent(m_oldCwd);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool valid() const { return m_dir.isValid() && m_exposed; }
    QString dir() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    TForm1& form() { return *m_form; }
    platform::LogView& log() { return *m_form->memo; }
    QString statusText() { return m_form->sb->panelText(); }

    // Shows the page that holds the widget, by a click on its tab.
    void showPageOf(QWidget* widget)
    {
        platform::PageControl* pages = m_form->PageControl1;
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->page(i)->isAncestorOf(widget)) {
                if (pages->currentIndex() != i)
                    QTest::mouseClick(pages, Qt::LeftButton, Qt::NoModifier, pages->tabRect(i).center());
                return;
            }
        }
    }

    void typeFileName(const QString& name)
    {
        QLineEdit* datn = m_form->datn;
        showPageOf(datn);
        QTest::mouseClick(datn, Qt::LeftButton);
        QTest::keyClick(datn, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(datn, Qt::Key_Delete);
        typeText(datn, name);
    }

    void clickSave()
    {
        showPageOf(m_form->speich);
        QTest::mouseClick(m_form->speich, Qt::LeftButton);
    }

    void activate(const QString& location, const QString& keyword)
    {
        showPageOf(m_form->ort);
        QTest::mouseClick(m_form->ort, Qt::LeftButton);
        typeText(m_form->ort, location);
        QTest::mouseClick(m_form->st, Qt::LeftButton);
        typeText(m_form->st, keyword);
        QTest::mouseClick(m_form->akt, Qt::LeftButton);
    }

    void insertMessage(const QString& sender, const QString& addressee, const QString& message)
    {
        QTest::mouseClick(m_form->von, Qt::LeftButton);
        selectAllAndType(m_form->von, sender);
        QTest::mouseClick(m_form->an, Qt::LeftButton);
        selectAllAndType(m_form->an, addressee);
        QTest::mouseClick(m_form->text, Qt::LeftButton);
        selectAllAndType(m_form->text, message);
        QTest::mouseClick(m_form->ef, Qt::LeftButton);
    }

private:
    void selectAllAndType(QWidget* w, const QString& text)
    {
        QWidget* target = w->focusProxy() ? w->focusProxy() : w;
        if (auto* line = w->findChild<QLineEdit*>())
            target = line;
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Delete);
        typeText(target, text);
    }

    QTemporaryDir m_dir;
    QString m_oldCwd;
    std::unique_ptr<TForm1> m_form;
    bool m_exposed = false;
};

// LibreOffice, headless, with a profile and a HOME of its own for every run, so that
// neither another conversion nor the user's settings get in its way.
class LibreOffice final {
public:
    // Converts all files in one run into outDir; filter as for --convert-to.
    // Returns an empty text on success, else what went wrong.
    static QString convert(const QStringList& files, const QString& filter, const QString& outDir)
    {
        QTemporaryDir home;
        if (!home.isValid())
            return QStringLiteral("no temporary folder");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        p.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                         QStringLiteral("-env:UserInstallation=file://") + home.path() + QStringLiteral("/profile"),
                         QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir};
        args += files;
        p.start(QStringLiteral("soffice"), args);
        if (!p.waitForStarted(10000))
            return QStringLiteral("soffice does not start");
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished();
            return QStringLiteral("soffice did not finish");
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("soffice failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return QString();
    }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }
};

} // namespace savetest
