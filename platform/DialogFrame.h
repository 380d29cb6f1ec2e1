#pragma once

#include <Qt>

class QWidget;

namespace platform {

// The frame of the program's modal dialogs (the info dialog, the error box): a
// dialog frame of fixed size with the close box only, kept with the window it
// blocks, so that it can never be hidden from that window.
class DialogFrame final {
public:
    DialogFrame() = delete;

    // A title bar with the close box alone: no system menu, no minimize, maximize
    // or context help box.
    static Qt::WindowFlags flags();

    // Before each showing of dialog: its flags, the main window as the window it
    // belongs to, and what the window manager needs to offer the close box alone.
    static void prepare(QWidget* dialog);
};

} // namespace platform
