/*
 * Waits on its own thread for about five seconds (100 steps of 50 ms); without finish() by then,
 * it reads from the pipe so that a blocked writer can go on.
 */
#include "support/PipeRescue.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace support {

PipeRescue::PipeRescue(const QString& fifo) : m_fifo(QFile::encodeName(fifo))
{
    m_thread = std::thread([this] {
        for (int i = 0; i < 100 && !m_done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (m_done)
            return;
        m_rescued = true;
        // With O_NONBLOCK the open returns at once even when no writer is there, so this thread
        // cannot get stuck itself.
        const int fd = ::open(m_fifo.constData(), O_RDONLY | O_NONBLOCK);
        char buffer[4096];
        // Goes on draining for about two seconds, as a full pipe would block the writer again.
        for (int i = 0; i < 200 && !m_done; ++i) {
            while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd >= 0)
            ::close(fd);
    });
}

bool PipeRescue::finish()
{
    m_done = true;
    // The destructor calls finish() too; after an earlier call there is nothing left to join.
    if (m_thread.joinable())
        m_thread.join();
    return !m_rescued;
}

} // namespace support
