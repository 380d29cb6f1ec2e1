#include "platform/DialogFrame.h"

#include "platform/Application.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray windowManagerName(xcb_connection_t* c, xcb_window_t root)
{
    const Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(c,
        xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!check || check->format != 32 || xcb_get_property_value_length(check.get()) != 4)
        return {};
    const xcb_window_t wm = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    const Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
        c, xcb_get_property(c, 0, wm, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 64), nullptr));
    if (!name || name->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(name.get())),
        xcb_get_property_value_length(name.get()));
}

// Openbox takes minimize and maximize off a frame only by the window type, never by
// the Motif hints that Qt sets from the flags; of the types it decorates, a toolbar
// is the one that has neither. The dialog type follows, for whatever reads the
// list further. Other window managers keep the dialog type Qt gives: they offer
// what they offer any modal dialog.
void offerCloseBoxOnly(QWidget* dialog)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem || windowManagerName(c, screens.data->root) != "Openbox")
        return;
    const xcb_atom_t types[] = {
        atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"), atom(c, "_NET_WM_WINDOW_TYPE_DIALOG")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(dialog->winId()),
        atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 2, types);
    xcb_flush(c);
}

} // namespace

Qt::WindowFlags DialogFrame::flags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void DialogFrame::prepare(QWidget* dialog)
{
    if (dialog->windowFlags() != flags())
        dialog->setWindowFlags(flags());
    dialog->winId();
    // Transient for the main window, not merely for the program: the window manager
    // then keeps the dialog above it and minimizes and restores both together.
    const auto* app = qobject_cast<const Application*>(QCoreApplication::instance());
    QWidget* main = app ? app->mainForm() : nullptr;
    if (main && main != dialog) {
        main->winId();
        dialog->windowHandle()->setTransientParent(main->windowHandle());
    }
    offerCloseBoxOnly(dialog);
}

} // namespace platform
