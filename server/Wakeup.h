#pragma once

namespace server {

// Wakes a thread that waits for a connection's socket or for time to pass: from any
// thread, any number of times before the sleeper looks (an eventfd).
class Wakeup final {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void wake();
    // Takes the wake-ups that came; true when there was one.
    bool take();

    enum class Woken { Socket, Wakeup, Timeout };
    // Waits until socket (when >= 0) is ready for events (POLLIN, POLLOUT), this is
    // woken, or timeoutMs pass (-1: no limit). A wake-up is left for take().
    Woken wait(int socket, short events, int timeoutMs);

private:
    int m_fd = -1;
};

} // namespace server
