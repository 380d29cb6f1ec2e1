#pragma once

#include <QByteArray>
#include <QMargins>

#include <initializer_list>
#include <optional>

class QWidget;

namespace platform {

// What the program tells the X11 window manager of its windows, and what it reads
// back of their frames. Without X11 (the offscreen platform of the tests, Wayland)
// nothing is told and nothing is known.
class WindowManager final {
public:
    WindowManager() = delete;

    // True when the program runs on X11.
    static bool isX11();

    // The window manager's own name (_NET_WM_NAME of its check window), empty when
    // none runs or it names none.
    static QByteArray name();

    // What the frame of window may do and show (Motif hints): moving and closing
    // only, a title bar and a thin border, and the window menu when asked for. Qt
    // always offers resizing there, even for a window of fixed size.
    static void offerMoveAndCloseOnly(QWidget* window, bool windowMenu);

    // The window types of window (_NET_WM_WINDOW_TYPE), the first the window
    // manager knows counting; given as the names after _NET_WM_WINDOW_TYPE_.
    static void setWindowTypes(QWidget* window, std::initializer_list<const char*> types);

    // The frame the window manager has drawn around window (_NET_FRAME_EXTENTS),
    // in the window's own pixels; none when it has not told one (not framed yet,
    // no window manager, no X11).
    static std::optional<QMargins> frameExtents(const QWidget* window);

    // Asks the window manager to tell the frame it will draw around window before
    // it is mapped (_NET_REQUEST_FRAME_EXTENTS), so that it can be placed with its
    // frame at once.
    static void requestFrameExtents(QWidget* window);

    // True when message, an event of Qt's native event filter of type eventType,
    // tells that the frame extents of window changed.
    static bool isFrameExtentsChange(const QByteArray& eventType, void* message, const QWidget* window);

    // True when message is a press of a mouse button or a focus that the window
    // manager moved into window.
    static bool isClickOrFocusIn(const QByteArray& eventType, void* message, const QWidget* window);
};

} // namespace platform
