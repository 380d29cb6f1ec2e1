/*
 * Talks to the X server over the xcb connection that Qt already holds, to put hints on windows and
 * to read back what the window manager tells of itself and its frames. Methods that read or write
 * a property first get the connection and, for a widget, its X window, and give up quietly when
 * either is missing. Reads wait for the server's reply; writes are merely queued by xcb, so the
 * writing methods flush at their end. A frame asked for with requestFrameExtents comes back as a
 * property change, which isFrameExtentsChange recognises in the native events and frameExtents
 * then reads.
 */
#include "platform/WindowManager.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

// xcb hands out replies allocated with malloc, which the caller must release with free; the
// default deleter of unique_ptr would use delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* connection()
{
    // Null before the application object exists, and on platforms other than X11, where Qt has no
    // such interface to give.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    // Takes the first screen of the connection; rem counts the screens left in the iterator, so
    // zero means there is none to read.
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    return screens.rem ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Waits for the server's answer, so each call costs a round trip. The 0 (not "only if it exists")
// makes the server create a name it does not know yet; NONE therefore means that the request
// itself failed. The length goes without the closing NUL.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Atoms are the same for the whole connection: asked for once.
xcb_atom_t frameExtentsAtom(xcb_connection_t* c)
{
    // Initialised by the first call: the connection passed later is not looked at, which holds as
    // long as the program keeps to Qt's one connection.
    static const xcb_atom_t a = atom(c, "_NET_FRAME_EXTENTS");
    return a;
}

// The major opcode of the X input extension, through which Qt takes the mouse.
uint8_t inputExtensionOpcode(xcb_connection_t* c)
{
    // The server assigns extension opcodes when it runs, so the number has to be asked for. Zero
    // stands for an absent extension and matches no generic event, since extension opcodes start
    // at 128.
    static const uint8_t opcode = [c]() -> uint8_t {
        const char name[] = "XInputExtension";
        const Reply<xcb_query_extension_reply_t> r(
            xcb_query_extension_reply(c, xcb_query_extension(c, uint16_t(std::strlen(name)), name), nullptr));
        return r && r->present ? r->major_opcode : 0;
    }();
    return opcode;
}

// The X window of a widget that has one already; none otherwise, so that asking
// never creates a window.
xcb_window_t nativeWindow(const QWidget* window)
{
    if (!window || !window->testAttribute(Qt::WA_WState_Created) || !window->internalWinId())
        return XCB_WINDOW_NONE;
    return xcb_window_t(window->internalWinId());
}

// The Motif hints' flags, functions and decorations.
constexpr uint32_t kMwmHintsFunctions = 1u << 0;
constexpr uint32_t kMwmHintsDecorations = 1u << 1;
constexpr uint32_t kMwmFuncMove = 1u << 2;
constexpr uint32_t kMwmFuncClose = 1u << 5;
constexpr uint32_t kMwmDecorBorder = 1u << 1;
constexpr uint32_t kMwmDecorTitle = 1u << 3;
constexpr uint32_t kMwmDecorMenu = 1u << 4;

} // namespace

bool WindowManager::isX11()
{
    return connection() != nullptr;
}

// Works in two steps: a property of the root window names the check window, and that window
// carries the name.
QByteArray WindowManager::name()
{
    xcb_connection_t* c = connection();
    if (!c)
        return {};
    const Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(c,
        xcb_get_property(c, 0, rootWindow(c), atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    // A missing property comes back as a reply of format 0, not as a null reply. The value length
    // counts bytes, so 4 is exactly one window id.
    if (!check || check->format != 32 || xcb_get_property_value_length(check.get()) != 4)
        return {};
    const xcb_window_t wm = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    // The length asked for counts units of four bytes: 64 allows 256 bytes of name, and a longer
    // one is cut there.
    const Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
        c, xcb_get_property(c, 0, wm, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 64), nullptr));
    if (!name || name->format != 8)
        return {};
    // The value has no closing NUL, so its length is passed along; the bytes are copied before the
    // reply is freed.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(name.get())),
        xcb_get_property_value_length(name.get()));
}

// Does nothing for a widget without a native window, so it has to be called after that window was
// created.
void WindowManager::offerMoveAndCloseOnly(QWidget* window, bool windowMenu)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return;
    const xcb_atom_t hints = atom(c, "_MOTIF_WM_HINTS");
    const uint32_t decorations = kMwmDecorBorder | kMwmDecorTitle | (windowMenu ? kMwmDecorMenu : 0);
    // The first field says which of the next two count (1 + 2 = 3). Functions are 4 + 32 = 36;
    // decorations 2 + 8 = 10, or 26 with the menu.
    const uint32_t value[5] = {
        kMwmHintsFunctions | kMwmHintsDecorations, kMwmFuncMove | kMwmFuncClose, decorations, 0, 0};
    // The property's type is the same atom as its name. Replacing writes all five fields, so hints
    // set there before are gone.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, hints, hints, 32, 5, value);
    xcb_flush(c);
}

void WindowManager::setWindowTypes(QWidget* window, std::initializer_list<const char*> types)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return;
    std::vector<xcb_atom_t> atoms;
    // "DIALOG" becomes _NET_WM_WINDOW_TYPE_DIALOG. The joined name is a temporary, which lives
    // until atom() has its reply. The order of the list is kept, because it is the order of
    // preference.
    for (const char* type : types)
        atoms.push_back(atom(c, (QByteArrayLiteral("_NET_WM_WINDOW_TYPE_") + type).constData()));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
        uint32_t(atoms.size()), atoms.data());
    xcb_flush(c);
}

std::optional<QMargins> WindowManager::frameExtents(const QWidget* window)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return std::nullopt;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, frameExtentsAtom(c), XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Four values of four bytes make 16. Anything else counts as not told, which differs from a
    // frame told as four zeros.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32
        || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // Left, right, top, bottom, in the screen's pixels; the window counts in its own,
    // which are larger on a scaled screen.
    const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    const qreal ratio = window->devicePixelRatioF() > 0 ? window->devicePixelRatioF() : 1.0;
    const auto logical = [ratio](uint32_t v) { return int(std::lround(v / ratio)); };
    // The property's order differs from that of QMargins (left, top, right, bottom), so indices 1
    // and 2 change places: {2, 2, 50, 4} at a ratio of 2 gives left 1, top 25, right 1, bottom 2.
    return QMargins(logical(e[0]), logical(e[2]), logical(e[1]), logical(e[3]));
}

void WindowManager::requestFrameExtents(QWidget* window)
{
    xcb_connection_t* c = connection();
    const xcb_window_t w = nativeWindow(window);
    if (!c || w == XCB_WINDOW_NONE)
        return;
    xcb_client_message_event_t event;
    // The whole event of 32 bytes is sent as it lies in memory, so the fields not set below must
    // be zero.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    // Goes to the root window with the masks the window manager listens with there; event.window
    // says which window is meant.
    xcb_send_event(c, 0, rootWindow(c),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

bool WindowManager::isFrameExtentsChange(const QByteArray& eventType, void* message, const QWidget* window)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client and is masked off, so that such an event
    // is recognised too.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    xcb_connection_t* c = connection();
    // The kind of change is not looked at: a removed property counts as well, and frameExtents
    // then returns none. The connection is tested first because the atom may still have to be
    // asked for.
    return c && notify->window == nativeWindow(window) && notify->atom == frameExtentsAtom(c);
}

bool WindowManager::isClickOrFocusIn(const QByteArray& eventType, void* message, const QWidget* window)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const xcb_window_t w = nativeWindow(window);
    switch (event->response_type & 0x7f) {
    case XCB_BUTTON_PRESS:
        return static_cast<const xcb_button_press_event_t*>(message)->event == w;
    case XCB_FOCUS_IN:
        return static_cast<const xcb_focus_in_event_t*>(message)->event == w;
    case XCB_GE_GENERIC: {
        // A press through the input extension (XI_ButtonPress, 4): the window it
        // happened in stands after the root window, 24 bytes into the event.
        const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
        xcb_connection_t* c = connection();
        // Extensions share this one event type and number their own events separately, so the
        // number 4 means a press only together with the right opcode.
        if (!c || generic->extension != inputExtensionOpcode(c) || generic->event_type != 4)
            return false;
        xcb_window_t in = XCB_WINDOW_NONE;
        std::memcpy(&in, static_cast<const char*>(message) + 24, sizeof in);
        return in == w;
    }
    default:
        return false;
    }
}

} // namespace platform
