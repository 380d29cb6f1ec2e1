#pragma once

// A main window of its own for one test: a temporary working folder with a roster
// file, the window created, shown and active; everything undone on destruction.

#include "info/Unit2.h"
#include "mainwindow/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace testing {

inline QStringList defaultRoster()
{
    return {QStringLiteral("LF 16"), QStringLiteral("TLF 3000"), QStringLiteral("RTW 1"), QStringLiteral("ELW")};
}

class MainWindowFixture {
public:
    // roster: the lines of fahrzeuge.dat; writeRoster false leaves the file out.
    explicit MainWindowFixture(const QStringList& roster = defaultRoster(), bool writeRoster = true,
                               bool show = true)
        : m_oldDir(QDir::currentPath())
    {
        if (writeRoster) {
            QFile f(m_dir.filePath(QStringLiteral("fahrzeuge.dat")));
            if (f.open(QIODevice::WriteOnly)) {
                f.write(roster.join(QStringLiteral("\r\n")).toUtf8());
                f.write("\r\n");
            }
        }
        QDir::setCurrent(m_dir.path());
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        if (show)
            showAndActivate();
    }

    ~MainWindowFixture()
    {
        // No popup, modal box or window of this test may outlive it.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (Form2 == info.get())
            Form2 = nullptr;
        info.reset();
        if (Form1 == form.get())
            Form1 = nullptr;
        form.reset();
        QDir::setCurrent(m_oldDir);
    }

    bool showAndActivate()
    {
        form->show();
        form->activateWindow();
        const bool active = QTest::qWaitForWindowActive(form.get());
        // The first pointer motion over a new window only makes the window system
        // note that the pointer is in it; the controls see enter and leave from the
        // next motion on. Move it onto the status bar, where nothing reacts (twice:
        // a motion to where the pointer already is counts for nothing).
        if (active) {
            QTest::mouseMove(window(), QPoint(form->width() - 5, form->height() - 5));
            QTest::mouseMove(window(), QPoint(form->width() - 6, form->height() - 6));
        }
        return active;
    }

    QWindow* window() const { return form->windowHandle(); }
    QString dir() const { return m_dir.path(); }

    template <typename T = QWidget>
    T* get(const char* name) const
    {
        return form->findChild<T*>(QLatin1String(name));
    }

    // The point of a widget in the window's coordinates, for input through the window system.
    QPoint at(QWidget* w, QPoint pos = QPoint(-1, -1)) const
    {
        if (pos == QPoint(-1, -1))
            pos = w->rect().center();
        return form->mapFromGlobal(w->mapToGlobal(pos));
    }

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) const { QTest::keyClick(window(), k, mods); }

    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> info;

private:
    QString m_oldDir;
    QTemporaryDir m_dir;
};

// Runs `check` on the application-modal window as soon as it is there (a box opened
// by a key or a click is not there yet when a zero timer fires). Returns a stop
// function for the poll timer.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> check) : m_check(std::move(check))
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (!m_done && modal && modal->isVisible()) {
                m_done = true;
                m_poll.stop();
                m_check(modal);
            }
        });
        m_poll.start();
    }
    bool seen() const { return m_done; }

private:
    std::function<void(QWidget*)> m_check;
    QTimer m_poll;
    bool m_done = false;
};

} // namespace testing
