#pragma once

// Drives the real modal windows (error box, input box, info dialog, print dialog).
// A modal window's own event loop runs while it is open, so the test cannot act
// after the call that opens it; a short repeating timer notices the window once it
// is there (a window opened by a key or a click is not there yet when a zero timer
// fires) and hands it to the test, which closes it as a user would.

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
ModalMatch activeModalNamed(const QString& objectName);

// This very window, once it is the active window.
ModalMatch activeModal(const QWidget* window);

// How many watchers are looking for a modal window right now. A modal window that
// opens while none is fails the running test (tests/support/UnexpectedModal.cpp).
int modalWatchersPolling();

// Closes every modal window still open, as a test that timed out must not leave one
// behind for the next.
void closeModalWindows();

// While it lives, hands the modal window to `handle` once it is visible (and
// matches, when a match is given): only the first one, or every new one. A window
// still open after its handler is not handed over again; when a handler of every
// new window leaves a dialog open (a check failed half-way), the dialog is
// rejected, so that the test does not hang on it.
class ModalWatcher final {
public:
    enum class Times { Once, EveryNew };

    explicit ModalWatcher(ModalHandler handle, Times times = Times::Once, ModalMatch match = {});
    ~ModalWatcher();
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    // How many windows were handed over.
    int seen() const { return m_seen; }
    void stop();

private:
    void poll();
    void setPolling(bool polling);

    ModalHandler m_handle;
    ModalMatch m_match;
    Times m_times;
    QTimer m_poll;
    QPointer<QWidget> m_handled;
    int m_seen = 0;
    bool m_polling = false;
};

// Runs `trigger`, which opens a modal window and returns once it is closed, and
// runs `act` on the window (the first one that matches). A window still open after
// timeoutMs is closed by force; timedOut tells whether that happened. Returns
// whether `act` ran.
bool withModal(const ModalMatch& match, const ModalHandler& act, const std::function<void()>& trigger,
    int timeoutMs = kModalTimeoutMs, bool* timedOut = nullptr);

} // namespace support
