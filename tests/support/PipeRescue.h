#pragma once

// A guard against a save that blocks on a pipe.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

namespace support {

// Releases a writer that opened a pipe and blocks there, by opening it for reading, if
// the save has not returned within the time; notes whether it had to.
class PipeRescue final {
public:
    explicit PipeRescue(const QString& fifo);
    ~PipeRescue() { finish(); }
    PipeRescue(const PipeRescue&) = delete;
    PipeRescue& operator=(const PipeRescue&) = delete;

    // The save returned: true when it did so by itself.
    bool finish();

private:
    QByteArray m_fifo;
    std::atomic<bool> m_done {false};
    std::atomic<bool> m_rescued {false};
    std::thread m_thread;
};

} // namespace support
