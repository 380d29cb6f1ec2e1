#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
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

} // namespace

QPoint WindowPlacement::frameTopLeft(const QRect& screen, const QSize& frameSize, Rule rule)
{
    const int freeWidth = screen.width() - frameSize.width();
    const int freeHeight = screen.height() - frameSize.height();
    const int top = rule == Rule::Centred ? freeHeight / 2 : freeHeight / 3;
    return QPoint(screen.x() + freeWidth / 2, screen.y() + top);
}

QMargins WindowPlacement::knownFrame(const QWidget* window)
{
    if (const QWindow* handle = window->windowHandle()) {
        if (handle->isVisible()) {
            const QMargins own = handle->frameMargins();
            if (!own.isNull())
                return own;
        }
    }
    // Before the window manager has framed it, the frame of a window it has framed
    // stands in: our windows all have a title bar and a thin border alike.
    QMargins other;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isVisible())
            continue;
        other = frameOfShown(w);
        if (!other.isNull())
            break;
    }
    return other;
}

void WindowPlacement::place(QWidget* window, Rule rule)
{
    if (!window || !window->isWindow())
        return;
    // Created now, so that a position set here is the client's and not read later as
    // one that includes a frame of unknown size.
    window->winId();
    const QMargins frame = knownFrame(window);
    moveFrameTo(window, frame, rule);
    QWindow* handle = window->windowHandle();
    if (!handle || (handle->isVisible() && !handle->frameMargins().isNull()))
        return;
    handle->installEventFilter(new WindowPlacement(window, rule, frame));
}

WindowPlacement::WindowPlacement(QWidget* window, Rule rule, const QMargins& assumed)
    : QObject(window->windowHandle()), m_window(window), m_rule(rule), m_assumed(assumed)
{
}

void WindowPlacement::moveFrameTo(QWidget* window, const QMargins& frame, Rule rule)
{
    const QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint outer = frameTopLeft(screen->geometry(), window->size().grownBy(frame), rule);
    // QWidget::move places the frame that Qt knows of; where Qt knows less of it
    // than we do, the client's place is what counts.
    const QPoint client = outer + QPoint(frame.left(), frame.top());
    const QMargins known = frameOfShown(window);
    window->move(client - QPoint(known.left(), known.top()));
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize: {
        auto* handle = static_cast<QWindow*>(watched);
        if (!m_window || !handle->isVisible())
            break;
        m_shown = true;
        const QMargins frame = handle->frameMargins();
        if (frame.isNull())
            break; // not framed yet, or never (no window manager)
        // Placed again once it is framed (the window manager may have placed it on its
        // own when it mapped it), and whenever it tells of a new frame (it may tell the
        // frame in steps). Moving the window by hand changes no frame, so the user's
        // place stays.
        if (!m_framed || frame != m_assumed) {
            m_framed = true;
            m_assumed = frame;
            moveFrameTo(m_window, frame, m_rule);
        }
        break;
    }
    case QEvent::Hide:
        // Placed once: a later showing keeps the place where the user left the window.
        if (m_shown) {
            deleteLater();
            watched->removeEventFilter(this);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
