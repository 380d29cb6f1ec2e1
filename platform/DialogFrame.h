#pragma once

#include <Qt>

class QWidget;

namespace platform {

// The frames of the program's windows: a single frame of fixed size with the close
// box only, told to the window manager in every way it may read (Qt's window flags,
// the Motif hints, and for openbox the window type). The modal boxes (the info
// dialog, the input box, the error and question boxes) are kept with the main
// window, so that they can never be hidden from it; one that a window manager
// hides all the same comes back when the main window is clicked or activated.
class DialogFrame final {
public:
    DialogFrame() = delete;

    // A modal box's title bar: the close box alone; no system menu, no minimize,
    // maximize or context help box.
    static Qt::WindowFlags flags();

    // The main window's title bar: the system menu and the close box.
    static Qt::WindowFlags mainWindowFlags();

    // Before each showing of a modal box: its flags, the main window as the window it
    // belongs to, and what the window manager needs to offer the close box alone.
    static void prepare(QWidget* dialog);

    // Before the main window is first shown: what the window manager needs to offer
    // its system menu and close box alone.
    static void prepareMainWindow(QWidget* window);
};

} // namespace platform
