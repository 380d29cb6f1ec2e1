/*
 * Counts accepted bytes against a fixed limit; it opens itself, but not the device it forwards to.
 */
#include "support/FailDevice.h"

namespace support {

FailDevice::FailDevice(qint64 failAfter, QIODevice* forwardTo)
    : m_failAfter(failAfter), m_forwardTo(forwardTo)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FailDevice::writeData(const char* data, qint64 size)
{
    const qint64 room = m_failAfter - m_taken;
    if (room <= 0) {
        if (m_failed)
            ++m_writesAfterFailure;
        m_failed = true;
        setErrorString(QStringLiteral("Auf dem Gerät ist kein Speicherplatz mehr verfügbar"));
        return -1;
    }
    // With a limit of 10, a first write of 15 takes 10 and sets m_failed; the next returns -1 and
    // counts as one write after failure.
    const qint64 n = qMin(size, room);
    const qint64 written = m_forwardTo ? m_forwardTo->write(data, n) : QBuffer::writeData(data, n);
    if (written > 0)
        m_taken += written;
    if (written < size)
        m_failed = true;
    return written;
}

} // namespace support
