#pragma once

// The program's main window for one test: a working folder of its own with a roster
// file, the window created, shown and active, driven with real events; everything
// undone on destruction, so that no window outlives the test.

#include "info/Unit2.h"
#include "mainwindow/Unit1.h"
#include "platform/LogView.h"
#include "platform/PageControl.h"
#include "platform/StatusBar.h"
#include "support/Input.h"
#include "support/WorkingDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

namespace support {

class MainWindow {
public:
    enum class Start {
        Shown,   // created, shown and active
        Created, // created, not shown
        Later,   // neither: the test calls show() itself (after setting up what the first show needs)
    };

    // roster: the bytes of fahrzeuge.dat (WorkingDir::rosterFile); no value leaves the file out.
    explicit MainWindow(const std::optional<QByteArray>& roster = QByteArray(), Start start = Start::Shown)
        : m_dir(roster)
    {
        if (start != Start::Later)
            create();
        if (start == Start::Shown)
            show();
    }

    virtual ~MainWindow()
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
    }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void create()
    {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
    }

    // Shows the window (created first if there is none) and waits until it is the
    // active window.
    bool show()
    {
        if (!form)
            create();
        form->show();
        form->activateWindow();
        m_active = QTest::qWaitForWindowActive(form.get());
        // The first pointer motion over a new window only makes the window system
        // note that the pointer is in it; the controls see enter and leave from the
        // next motion on. Move it onto the status bar, where nothing reacts (twice:
        // a motion to where the pointer already is counts for nothing).
        if (m_active) {
            QTest::mouseMove(window(), QPoint(form->width() - 5, form->height() - 5));
            QTest::mouseMove(window(), QPoint(form->width() - 6, form->height() - 6));
        }
        return m_active;
    }

    // The folder is there with its roster file and the window came up active.
    bool valid() const { return m_dir.isValid() && m_active; }

    QWindow* window() const { return form->windowHandle(); }
    QString dir() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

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

    platform::LogView& memo() const { return *form->memo; }
    QString log() const { return form->memo->logText(); }
    QString counter() const { return form->sb->panelText(); }

    // Lets the log view finish this turn's appends (caret, scrolling).
    static void settle() { QCoreApplication::processEvents(); }

    // Shows the page that holds the widget, by a click on its tab.
    void showPageOf(QWidget* widget)
    {
        platform::PageControl* pages = form->PageControl1;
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
        QLineEdit* datn = form->datn;
        showPageOf(datn);
        QTest::mouseClick(datn, Qt::LeftButton);
        QTest::keyClick(datn, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(datn, Qt::Key_Delete);
        typeText(datn, name);
    }

    void clickSave()
    {
        showPageOf(form->speich);
        QTest::mouseClick(form->speich, Qt::LeftButton);
    }

    // Types location and keyword and clicks "Aktivieren".
    void activate(const QString& location, const QString& keyword)
    {
        showPageOf(form->ort);
        QTest::mouseClick(form->ort, Qt::LeftButton);
        typeText(form->ort, location);
        QTest::mouseClick(form->st, Qt::LeftButton);
        typeText(form->st, keyword);
        QTest::mouseClick(form->akt, Qt::LeftButton);
    }

    // Fills "von", "an" and the text and clicks "Eintragen".
    void insertMessage(const QString& sender, const QString& addressee, const QString& message)
    {
        QTest::mouseClick(form->von, Qt::LeftButton);
        selectAllAndType(form->von, sender);
        QTest::mouseClick(form->an, Qt::LeftButton);
        selectAllAndType(form->an, addressee);
        QTest::mouseClick(form->text, Qt::LeftButton);
        selectAllAndType(form->text, message);
        QTest::mouseClick(form->ef, Qt::LeftButton);
    }

private:
    static void selectAllAndType(QWidget* w, const QString& text)
    {
        QWidget* target = w->focusProxy() ? w->focusProxy() : w;
        if (auto* line = w->findChild<QLineEdit*>())
            target = line;
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Delete);
        typeText(target, text);
    }

    // Declared first: the folder stays the current one until the windows are gone.
    WorkingDir m_dir;
    bool m_active = false;

public:
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> info;
};

// Every test leaves the screen as it found it.
inline void verifyNoWindowOpen()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

} // namespace support
