/*
 * Polls for the active modal widget every 10 ms and hands a matching one to a callback, from
 * within the event loop that the modal window itself runs. withModal() puts such a watcher and a
 * timeout around one trigger. All watchers share a count of those still polling, which
 * setPolling() keeps. The count is a plain int, so watchers belong on the GUI thread.
 */
#include "support/ModalWatcher.h"

#include <QApplication>
#include <QDialog>

namespace support {

namespace {
int g_polling = 0;
}

int modalWatchersPolling()
{
    return g_polling;
}

ModalMatch activeModalNamed(const QString& objectName)
{
    return [objectName](
               QWidget* w) { return w->objectName() == objectName && QApplication::activeWindow() == w; };
}

ModalMatch activeModal(const QWidget* window)
{
    return [window](QWidget* w) { return w == window && QApplication::activeWindow() == w; };
}

void closeModalWindows()
{
    // Closing one modal window can uncover another, hence the loop; the limit ends it when a
    // window refuses to close.
    for (int i = 0; i < 10; ++i) {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    }
}

ModalWatcher::ModalWatcher(ModalHandler handle, Times times, ModalMatch match)
    : m_handle(std::move(handle)), m_match(std::move(match)), m_times(times)
{
    m_poll.setInterval(10);
    QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
    m_poll.start();
    setPolling(true);
}

ModalWatcher::~ModalWatcher()
{
    setPolling(false);
}

void ModalWatcher::stop()
{
    m_poll.stop();
    setPolling(false);
}

void ModalWatcher::setPolling(bool polling)
{
    // Only a change of state counts, so stop() followed by the destructor lowers the count once,
    // not twice.
    if (polling != m_polling)
        g_polling += polling ? 1 : -1;
    m_polling = polling;
}

void ModalWatcher::poll()
{
    // A window that was closed in between may open again: it counts as new.
    if (m_handled && !m_handled->isVisible())
        m_handled = nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || (modal == m_handled && m_times == Times::EveryNew))
        return;
    if (m_match && !m_match(modal))
        return;
    // Noted before the handler runs, because an event loop inside the handler can bring poll()
    // back while the window is still open.
    m_handled = modal;
    ++m_seen;
    // Stopped before the handler for the same reason: it must not be called a second time from a
    // nested loop.
    if (m_times == Times::Once)
        stop();
    m_handle(modal);
    // m_handled is a QPointer and turns null if the handler deleted the window, so it is used here
    // instead of modal.
    if (m_times == Times::EveryNew && m_handled)
        if (auto* dialog = qobject_cast<QDialog*>(m_handled.data()); dialog && dialog->isVisible())
            dialog->reject();
}

bool withModal(const ModalMatch& match, const ModalHandler& act, const std::function<void()>& trigger,
    int timeoutMs, bool* timedOut)
{
    bool forced = false;
    ModalWatcher watcher(act, ModalWatcher::Times::Once, match);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&]() {
        // Set whenever the time runs out during trigger(), even if no modal window was open.
        forced = true;
        closeModalWindows();
    });
    guard.start(timeoutMs);
    // Blocks while the modal window is open; both timers fire inside that window's loop. If
    // nothing opens, it just returns and the result is false.
    trigger();
    watcher.stop();
    guard.stop();
    if (timedOut)
        *timedOut = forced;
    return watcher.seen() > 0;
}

} // namespace support
