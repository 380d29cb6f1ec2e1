#pragma once

// The program's main window for one test: a working folder of its own with a roster
// file, the window created, shown and active, driven with real events; everything
// undone on destruction, so that no window outlives the test.

#include "info/Unit2.h"
#include "mainwindow/Unit1.h"
#include "platform/LogView.h"
#include "platform/PageControl.h"
#include "platform/SortedListBox.h"
#include "platform/StatusBar.h"
#include "support/Input.h"
#include "support/WorkingDir.h"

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
    explicit MainWindow(const std::optional<QByteArray>& roster = QByteArray(), Start start = Start::Shown);
    virtual ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void create();

    // Shows the window (created first if there is none) and waits until it is the
    // active window.
    bool show();

    // The folder is there with its roster file and the window came up active.
    bool valid() const { return m_dir.isValid() && m_active; }

    QWindow* window() const { return form->windowHandle(); }
    QString dir() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    template <typename T = QWidget> T* get(const char* name) const
    {
        return form->findChild<T*>(QLatin1String(name));
    }

    // The point of a widget in the window's coordinates, for input through the window system.
    QPoint at(QWidget* w, QPoint pos = QPoint(-1, -1)) const;

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) const;

    platform::LogView& memo() const { return *form->memo; }
    QString log() const { return form->memo->logText(); }
    QString counter() const { return form->sb->panelText(); }
    // What the status bar's second panel says of the server and the archive.
    QString notice() const { return form->sb->noticeText(); }

    // Lets the log view finish this turn's appends (caret, scrolling).
    static void settle();

    // Shows the page that holds the widget, by a click on its tab.
    void showPageOf(QWidget* widget);

    void typeFileName(const QString& name);
    void clickSave();

    // Types location and keyword and clicks "Aktivieren".
    void activate(const QString& location, const QString& keyword);

    // Fills "von", "an" and the text and clicks "Eintragen".
    void insertMessage(const QString& sender, const QString& addressee, const QString& message);

private:
    static void selectAllAndType(QWidget* w, const QString& text);

    // Declared first: the folder stays the current one until the windows are gone.
    WorkingDir m_dir;
    bool m_active = false;

public:
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> info;
};

// The index of the page with this caption, or -1.
int pageIndex(const platform::PageControl* pages, const QString& caption);

// The index of the page that holds the widget (or is it), or -1.
int pageIndexOf(const platform::PageControl* pages, const QWidget* widget);

// Shows page i, by a click on its tab, unless it is shown already.
void clickTab(platform::PageControl* pages, int i);

// Clicks the nth item with this name in a list box, as the mouse does; the item is
// selected then.
void clickName(platform::SortedListBox* list, const QString& name, int nth = 0);

// Every test leaves the screen as it found it.
void verifyNoWindowOpen();

} // namespace support
