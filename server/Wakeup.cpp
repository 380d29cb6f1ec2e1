/*
 * Counts wake-ups in a non-blocking eventfd: wake adds one, take reads the count back to zero, and
 * wait polls it beside an optional socket. Since wait does not read the count, the woken thread
 * has to call take, or its next wait returns at once.
 */
#include "server/Wakeup.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace server {

Wakeup::Wakeup() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_fd < 0)
        throw std::runtime_error("eventfd");
}

Wakeup::~Wakeup()
{
    close(m_fd);
}

void Wakeup::wake()
{
    const std::uint64_t one = 1;
    // Full only after 2^64 - 1 wake-ups no one took; a wake-up is pending then anyway.
    [[maybe_unused]] const auto written = write(m_fd, &one, sizeof one);
}

bool Wakeup::take()
{
    std::uint64_t count = 0;
    return read(m_fd, &count, sizeof count) == sizeof count && count > 0;
}

Wakeup::Woken Wakeup::wait(int socket, short events, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once, so that a poll repeated after EINTR waits only for the rest: 1000 ms interrupted
    // after 300 leaves 700.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {socket, events, 0}};
        int left = -1;
        if (timeoutMs >= 0) {
            const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            left = rest.count() > 0 ? int(rest.count()) : 0;
        }
        const int ready = poll(fds, socket >= 0 ? 2 : 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Woken::Timeout;
        // Asked first, so a wake-up wins when the socket is ready too.
        if (fds[0].revents & POLLIN)
            return Woken::Wakeup;
        return Woken::Socket;
    }
}

} // namespace server
