#pragma once

// The error box (a QMessageBox, objectName "errorBox") as the user meets it: what it
// showed, and closing it with its "OK" button.

#include "support/ModalWatcher.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace support {

// One message box as the user saw it.
struct BoxSeen {
    bool shown = false;
    QString objectName;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool mainWindowOnScreen = false; // of the window given to ErrorBoxWatcher::watchWindow
    bool applicationModal = false;
};

// Notes what the box shows and closes it with its OK button, as the user would.
BoxSeen answerBox(QMessageBox* box, const QWidget* mainWindow = nullptr);

bool isMessageBox(QWidget* w);

// While it lives, every modal message box that shows up is noted and closed with
// its "OK" button. The error box of a window's first show comes up inside show(),
// so the watcher must run before the window is shown.
class ErrorBoxWatcher final {
public:
    ErrorBoxWatcher();

    void watchWindow(QWidget* window) { m_window = window; }

    QList<BoxSeen> seen;

private:
    QPointer<QWidget> m_window;
    ModalWatcher m_watcher;
};

// Runs action, which is expected to show the error box; reads the box and closes it
// with its OK button. A box that does not come within the time is not waited for;
// a box still open then is closed by force.
BoxSeen runExpectingErrorBox(const std::function<void()>& action);

} // namespace support
