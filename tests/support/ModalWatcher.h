#pragma once

// Drives the real modal windows (error box, input box, info dialog, print dialog).
// A modal window's own event loop runs while it is open, so the test cannot act
// after the call that opens it; a short repeating timer notices the window once it
// is there (a window opened by a key or a click is not there yet when a zero timer
// fires) and hands it to the test, which closes it as a user would.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace support {

// How long a test waits for a modal window before closing it by force.
constexpr int kModalTimeoutMs = 5000;

using ModalMatch = std::function<bool(QWidget*)>;
using ModalHandler = std::function<void(QWidget*)>;

// The modal window with this object name, once it is the active window (the focus
// is inside it, so keys reach it).
inline ModalMatch activeModalNamed(const QString& objectName)
{
    return [objectName](QWidget* w) { return w->objectName() == objectName && QApplication::activeWindow() == w; };
}

// This very window, once it is the active window.
inline ModalMatch activeModal(const QWidget* window)
{
    return [window](QWidget* w) { return w == window && QApplication::activeWindow() == w; };
}

// Closes every modal window still open, as a test that timed out must not leave one
// behind for the next.
inline void closeModalWindows()
{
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

// While it lives, hands the modal window to `handle` once it is visible (and
// matches, when a match is given): only the first one, or every new one. A window
// still open after its handler is not handed over again; when a handler of every
// new window leaves a dialog open (a check failed half-way), the dialog is
// rejected, so that the test does not hang on it.
class ModalWatcher final {
public:
    enum class Times { Once, EveryNew };

    explicit ModalWatcher(ModalHandler handle, Times times = Times::Once, ModalMatch match = {})
        : m_handle(std::move(handle)), m_match(std::move(match)), m_times(times)
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
    }
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    // How many windows were handed over.
    int seen() const { return m_seen; }
    void stop() { m_poll.stop(); }

private:
    void poll()
    {
        // A window that was closed in between may open again: it counts as new.
        if (m_handled && !m_handled->isVisible())
            m_handled = nullptr;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || (modal == m_handled && m_times == Times::EveryNew))
            return;
        if (m_match && !m_match(modal))
            return;
        m_handled = modal;
        ++m_seen;
        if (m_times == Times::Once)
            m_poll.stop();
        m_handle(modal);
        if (m_times == Times::EveryNew && m_handled)
            if (auto* dialog = qobject_cast<QDialog*>(m_handled.data()); dialog && dialog->isVisible())
                dialog->reject();
    }

    ModalHandler m_handle;
    ModalMatch m_match;
    Times m_times;
    QTimer m_poll;
    QPointer<QWidget> m_handled;
    int m_seen = 0;
};

// Runs `trigger`, which opens a modal window and returns once it is closed, and
// runs `act` on the window (the first one that matches). A window still open after
// timeoutMs is closed by force; timedOut tells whether that happened. Returns
// whether `act` ran.
inline bool withModal(const ModalMatch& match, const ModalHandler& act, const std::function<void()>& trigger,
                      int timeoutMs = kModalTimeoutMs, bool* timedOut = nullptr)
{
    bool forced = false;
    ModalWatcher watcher(act, ModalWatcher::Times::Once, match);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&]() {
        forced = true;
        closeModalWindows();
    });
    guard.start(timeoutMs);
    trigger();
    watcher.stop();
    guard.stop();
    if (timedOut)
        *timedOut = forced;
    return watcher.seen() > 0;
}

} // namespace support
