#pragma once

// What the window tests of the log and of the operation workflow share: a main
// window of its own in a temporary working folder with fixed regional values and a
// fixed clock, a watcher that answers the error boxes as a user would, typing of
// any character (umlauts too) by real key events, and reading back the log's
// character formats.

#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/LogView.h"
#include "platform/RegionalSettings.h"
#include "platform/StatusBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

namespace formtest {

inline const QDateTime& fixedMoment()
{
    static const QDateTime moment(QDate(2024, 12, 17), QTime(14, 30, 9));
    return moment;
}

// The German regional values: 17.12.2024 14:30:09.
inline void useGermanRegionalValues()
{
    platform::RegionalValues v;
    v.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    v.dateSeparator = QStringLiteral(".");
    v.leadingZeroInHours = true;
    v.clock24 = true;
    v.designatorInFront = false;
    v.timeSeparator = QStringLiteral(":");
    v.amDesignator = QString();
    v.pmDesignator = QString();
    platform::RegionalSettings::instance().setValues(v);
}

inline void setClock(const QDateTime& moment)
{
    platform::RegionalSettings::instance().setClock([moment] { return moment; });
}

// One error box as the user saw it.
struct BoxSeen {
    QString objectName;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool mainWindowOnScreen = false;
    bool applicationModal = false;
};

// While it lives, every modal message box that shows up is noted and closed
// with its "OK" button, as the operator would. The error box of the first show
// comes up inside show(), so the watcher must run before the window is shown.
class ErrorBoxWatcher {
public:
    ErrorBoxWatcher()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    void watchWindow(QWidget* window) { m_window = window; }

    QList<BoxSeen> seen;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        BoxSeen s;
        s.objectName = box->objectName();
        s.caption = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            s.buttons << b->text();
        if (m_window) {
            const QWindow* handle = m_window->windowHandle();
            s.mainWindowOnScreen = handle && handle->isVisible();
        }
        s.applicationModal = box->windowModality() == Qt::ApplicationModal;
        seen << s;
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->done(0);
    }

    QTimer m_timer;
    QPointer<QWidget> m_window;
};

// A main window of its own in a temporary working folder. The roster file is
// written when given; a null roster means no file.
class FormFixture {
public:
    explicit FormFixture(const std::optional<QByteArray>& roster = QByteArray("HLF 1\r\nDLK 23\r\n"))
        : m_oldDir(QDir::currentPath())
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        if (roster) {
            QFile f(m_dir.filePath(QStringLiteral("fahrzeuge.dat")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(*roster);
        }
        useGermanRegionalValues();
        setClock(fixedMoment());
    }

    ~FormFixture()
    {
        form.reset();
        QDir::setCurrent(m_oldDir);
        platform::RegionalSettings::instance().setClock({});
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Creates the window, shows it and waits until it is the active window.
    bool show()
    {
        form = std::make_unique<TForm1>();
        boxes.watchWindow(form.get());
        form->show();
        return QTest::qWaitForWindowActive(form.get());
    }

    // Lets the log view finish this turn's appends (caret, scrolling).
    static void settle() { QCoreApplication::processEvents(); }

    QString log() const { return form->memo->logText(); }
    QString counter() const { return form->sb->panelText(); }

    ErrorBoxWatcher boxes;
    std::unique_ptr<TForm1> form;

private:
    QString m_oldDir;
    QTemporaryDir m_dir;
};

// Types text into the focus widget one character at a time, as the keyboard
// would; QTest::keyClicks cannot send characters outside ASCII.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        Qt::Key key = Qt::Key_unknown;
        if (c.unicode() < 128 && c.isLetterOrNumber())
            key = Qt::Key(c.toUpper().unicode());
        else if (c == u' ')
            key = Qt::Key_Space;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

// Presses a key with Alt on whatever has the keyboard focus, as the keyboard does.
inline void altKey(Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QTest::keyClick(target, key, Qt::AltModifier);
}

// Clicks a widget through its window, as the window system delivers a click:
// modality and disabled controls take part.
inline void clickThroughWindow(QWidget* w, Qt::MouseButton button = Qt::LeftButton)
{
    QWindow* handle = w->window()->windowHandle();
    QTest::mouseClick(handle, button, {}, w->mapTo(w->window(), w->rect().center()));
}

// The looks of one stretch of text in the log.
struct Looks {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int pointSize = 0;
    QString family;
    QString text;
};

// Every stretch of text of the log with the font it is shown in, block by block.
inline QList<Looks> fragmentsOf(const platform::LogView* memo)
{
    QList<Looks> result;
    const QTextDocument* doc = memo->document();
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            const QFont f = frag.charFormat().font().resolve(doc->defaultFont());
            Looks l;
            l.bold = f.bold();
            l.italic = f.italic();
            l.underline = f.underline();
            l.strikeOut = f.strikeOut();
            l.pointSize = f.pointSize();
            l.family = f.family();
            l.text = frag.text();
            result << l;
        }
    }
    return result;
}

// The log as its lines: split at CR LF and at the line feed inside an entry.
inline QStringList linesOf(const QString& log)
{
    QString t = log;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.split(u'\n');
}

inline const QString& germanStamp()
{
    static const QString stamp = QStringLiteral("17.12.2024 14:30:09");
    return stamp;
}

} // namespace formtest
