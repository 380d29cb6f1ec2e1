#include "platform/WindowPlacement.h"

#include "platform/WindowManager.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

QMargins frameOfShown(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
        outer.bottom() - inner.bottom());
}

bool isFrame(const QMargins& m)
{
    return !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0;
}

} // namespace

QPoint WindowPlacement::frameTopLeft(const QRect& screen, const QSize& frameSize, Rule rule)
{
    const int freeWidth = screen.width() - frameSize.width();
    const int freeHeight = screen.height() - frameSize.height();
    const int top = rule == Rule::Centred ? freeHeight / 2 : freeHeight / 3;
    return QPoint(screen.x() + freeWidth / 2, screen.y() + top);
}

std::optional<QMargins> WindowPlacement::toldFrame(const QWidget* window)
{
    if (WindowManager::isX11())
        return WindowManager::frameExtents(window);
    // Without X11 the platform's own account of the frame is all there is. Under X11
    // Qt's account is not used: before the window manager has told the frame, Qt
    // measures it from the window it was put into, which may not have its size yet,
    // and gets a frame narrower than nothing.
    if (const QWindow* handle = window->windowHandle()) {
        if (handle->isVisible() && isFrame(handle->frameMargins()))
            return handle->frameMargins();
    }
    return std::nullopt;
}

QMargins WindowPlacement::knownFrame(const QWidget* window)
{
    if (const std::optional<QMargins> own = toldFrame(window))
        return *own;
    // Before the window manager has framed it, the frame of a window it has framed
    // stands in: our windows all have a title bar and a thin border alike.
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        const QMargins other = WindowManager::isX11() ? toldFrame(w).value_or(QMargins()) : frameOfShown(w);
        if (isFrame(other))
            return other;
    }
    return QMargins();
}

void WindowPlacement::place(QWidget* window, Rule rule)
{
    if (!window || !window->isWindow())
        return;
    // Created now, so that a position set here is the client's and not read later as
    // one that includes a frame of unknown size.
    window->winId();
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;
    auto* placement = handle->findChild<WindowPlacement*>(QString(), Qt::FindDirectChildrenOnly);
    if (placement) {
        placement->m_rule = rule;
        placement->m_placedWhenFramed = false;
    } else {
        placement = new WindowPlacement(window, rule);
    }
    placement->placeNow(window->size());
    if (!handle->isVisible() && !toldFrame(window))
        WindowManager::requestFrameExtents(window);
}

WindowPlacement::WindowPlacement(QWidget* window, Rule rule)
    : QObject(window->windowHandle()), m_window(window), m_rule(rule)
{
    window->windowHandle()->installEventFilter(this);
    qApp->installNativeEventFilter(this);
}

WindowPlacement::~WindowPlacement()
{
    qApp->removeNativeEventFilter(this);
}

QSize WindowPlacement::currentSize() const
{
    // While it is shown, the window's own size is the one the window manager last
    // told; the widget learns it only after this filter has seen the event.
    const QWindow* handle = m_window->windowHandle();
    return handle && handle->isVisible() ? handle->size() : m_window->size();
}

void WindowPlacement::placeNow(const QSize& size)
{
    if (!m_window)
        return;
    m_frame = knownFrame(m_window);
    m_size = size;
    moveFrameTo(m_window, size, m_frame, m_rule);
}

void WindowPlacement::placeIfFrameChanged()
{
    if (!m_window)
        return;
    const std::optional<QMargins> told = toldFrame(m_window);
    const QWindow* handle = m_window->windowHandle();
    const bool onScreen = handle && handle->isExposed();
    // Placed again once it is on the screen with its frame (the window manager may
    // have placed it on its own when it mapped it), whenever it tells of a new frame
    // (it may tell the frame in steps), and when the size changes (the print dialog
    // grows by its options). Moving the window by hand changes neither, so the
    // user's place stays.
    const bool newFrame = told && (*told != m_frame || (onScreen && !m_placedWhenFramed));
    const QSize size = currentSize();
    if (!newFrame && size == m_size)
        return;
    if (told && onScreen)
        m_placedWhenFramed = true;
    placeNow(size);
}

void WindowPlacement::moveFrameTo(QWidget* window, const QSize& size, const QMargins& frame, Rule rule)
{
    const QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint outer = frameTopLeft(screen->geometry(), size.grownBy(frame), rule);
    // QWidget::move places the frame that Qt knows of; where Qt knows less of it
    // than we do, the client's place is what counts.
    const QPoint client = outer + QPoint(frame.left(), frame.top());
    const QMargins known = frameOfShown(window);
    window->move(client - QPoint(known.left(), known.top()));
}

bool WindowPlacement::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Handled once Qt is done with the event, not from inside its event handling.
    if (m_window && WindowManager::isFrameExtentsChange(eventType, message, m_window))
        QMetaObject::invokeMethod(this, &WindowPlacement::placeIfFrameChanged, Qt::QueuedConnection);
    return false;
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // The widget has laid itself out by now (a message box takes its size only
        // when it is shown), and the window is not on the screen yet.
        m_shown = true;
        if (m_window)
            placeNow(m_window->size());
        break;
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize:
        if (m_window && static_cast<QWindow*>(watched)->isVisible())
            placeIfFrameChanged();
        break;
    case QEvent::Hide:
        // Placed for one showing: a later showing keeps the place where the user left
        // the window.
        if (m_shown) {
            watched->removeEventFilter(this);
            setParent(nullptr);
            deleteLater();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
