#pragma once

// A device that runs full: it takes the first failAfter bytes written to it and fails
// every write after that, as a medium without room does (the write that reaches the
// limit is cut short, the ones after it take nothing). What it takes it keeps, or hands
// on to another device, so that a failing write can be put in front of a real file.

#include <QBuffer>

namespace support {

class FailDevice final : public QBuffer {
public:
    explicit FailDevice(qint64 failAfter, QIODevice* forwardTo = nullptr);

    // The bytes it took, wherever they went.
    qint64 taken() const { return m_taken; }
    // The writes that came after it had failed once.
    int writesAfterFailure() const { return m_writesAfterFailure; }

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    qint64 m_failAfter;
    QIODevice* m_forwardTo;
    qint64 m_taken = 0;
    bool m_failed = false;
    int m_writesAfterFailure = 0;
};

} // namespace support
