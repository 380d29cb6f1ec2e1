/*
 * Keeps the pieces and the latest state of one log behind a mutex, ignoring the record id. Piece n
 * sits at index n - 1, so the last number equals the size. A sender reads what is unsent, then
 * marks it sent; the marks only rise.
 */
#include "MemoryOutbox.h"

#include <QMutexLocker>

void MemoryOutbox::append(const QStringList& texts)
{
    // Takes no lock here: the other append() locks for each piece, and a QMutex is not recursive.
    for (const QString& text : texts) {
        server::Piece piece;
        piece.text = text;
        piece.paragraphEnd = true;
        append(piece);
    }
}

void MemoryOutbox::append(const server::Piece& piece)
{
    QMutexLocker lock(&m_mutex);
    m_pieces.push_back(piece);
    m_pieces.back().seq = qint64(m_pieces.size());
}

void MemoryOutbox::setState(const State& state)
{
    QMutexLocker lock(&m_mutex);
    m_state = state;
}

std::vector<server::Piece> MemoryOutbox::all() const
{
    QMutexLocker lock(&m_mutex);
    return m_pieces;
}

qint64 MemoryOutbox::last() const
{
    QMutexLocker lock(&m_mutex);
    return qint64(m_pieces.size());
}

std::vector<server::Piece> MemoryOutbox::unsentPieces(const QUuid&, qint64 afterSeq, int limit)
{
    QMutexLocker lock(&m_mutex);
    std::vector<server::Piece> out;
    // The number doubles as an index: afterSeq 3 starts at index 3, which is piece 4.
    for (qint64 i = afterSeq; i < qint64(m_pieces.size()) && qint64(out.size()) < limit; ++i)
        out.push_back(m_pieces[size_t(i)]);
    return out;
}

void MemoryOutbox::markSent(const QUuid&, qint64 upToSeq)
{
    QMutexLocker lock(&m_mutex);
    m_sent = std::max(m_sent, upToSeq);
}

qint64 MemoryOutbox::sentUpTo(const QUuid&)
{
    QMutexLocker lock(&m_mutex);
    return m_sent;
}

std::optional<server::Outbox::State> MemoryOutbox::unsentState(const QUuid&)
{
    QMutexLocker lock(&m_mutex);
    if (m_state && m_state->version > m_stateSent)
        return m_state;
    return std::nullopt;
}

void MemoryOutbox::markStateSent(const QUuid&, qint64 version)
{
    QMutexLocker lock(&m_mutex);
    m_stateSent = std::max(m_stateSent, version);
}
