#include "mainwindow/StationLink.h"

#include "mainwindow/OperationJournal.h"
#include "mainwindow/StatusReport.h"
#include "server/JournalOutbox.h"
#include "server/Mirror.h"
#include "server/Service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QSysInfo>

#include <algorithm>

namespace {

const QEvent::Type WakeMirror = QEvent::Type(QEvent::registerEventType());

} // namespace

StationLink* StationLink::attach(OperationJournal& journal, QWidget& log, StatusReport& report)
{
    if (!journal.journal().isOpen() || journal.journal().currentUuid().isEmpty()
        || !server::Service::isDefined())
        return nullptr;
    return new StationLink(journal, log, report);
}

StationLink::StationLink(OperationJournal& journal, QWidget& log, StatusReport& report)
    : QObject(&journal), m_journal(journal), m_log(&log), m_report(report)
{
    report.serverConfigured();
    m_catchUp.setInterval(CatchUpCount);
    connect(&m_catchUp, &QTimer::timeout, this, &StationLink::countWaiting);
    connect(&journal, &OperationJournal::committed, this, &StationLink::committed);
    m_unpainted.setSingleShot(true);
    m_unpainted.setInterval(UnpaintedWake);
    connect(&m_unpainted, &QTimer::timeout, this, &StationLink::wakeMirror);
    log.installEventFilter(this);
    m_committedPieces = journal.journal().pieceCount();
    follow();
    sendLeftovers();
}

StationLink::~StationLink()
{
    // The run is over and its window gone: what the last commits brought, the end among
    // it, still goes to the server, for a moment and only while it answers; what does not
    // make it is sent by the next run.
    QElapsedTimer waited;
    waited.start();
    if (m_mirror)
        m_mirror->finish();
    for (const auto& leftover : m_leftovers)
        leftover->mirror->finish();
    if (m_mirror)
        m_mirror->waitFinished(int(std::max<qint64>(0, CloseWait - waited.elapsed())));
    for (const auto& leftover : m_leftovers)
        leftover->mirror->waitFinished(int(std::max<qint64>(0, CloseWait - waited.elapsed())));
    // Each mirror's thread ends before the outbox it reads goes. The journal's writer is
    // gone by now (the link goes with its owner's children), and with it the holds.
    m_mirror.reset();
    for (const auto& leftover : m_leftovers)
        leftover->mirror.reset();
}

QString StationLink::stationName()
{
    return QSysInfo::machineHostName();
}

std::unique_ptr<server::Mirror> StationLink::mirrorOf(server::JournalOutbox& outbox)
{
    const auto header = outbox.header();
    if (!header)
        return nullptr;
    server::Mirror::Operation operation;
    operation.id = header->uuid;
    operation.station = stationName();
    operation.begun = header->begun;
    operation.begunIso = header->begunIso;
    operation.baseFont = header->baseFont;
    operation.holder = header->holder;
    return std::make_unique<server::Mirror>(outbox, operation);
}

void StationLink::follow()
{
    journal::Writer& writer = m_journal.journal();
    m_mirror.reset();
    m_outbox.reset();
    m_uuid = writer.currentUuid();
    if (m_uuid.isEmpty())
        return;
    m_outbox = std::make_unique<server::JournalOutbox>(writer.path(), writer.currentId());
    m_mirror = mirrorOf(*m_outbox);
    if (!m_mirror)
        return;
    connect(m_mirror.get(), &server::Mirror::linkChanged, this, &StationLink::linkChanged);
    connect(m_mirror.get(), &server::Mirror::takenOver, this, &StationLink::takenOver);
    m_mirror->start();
}

void StationLink::sendLeftovers()
{
    journal::Writer& writer = m_journal.journal();
    for (const qint64 id : server::JournalOutbox::unfinished(writer.path(), writer.currentId())) {
        // Held meanwhile, so that no other start offers it; one another run holds is
        // that run's to send.
        if (!writer.hold(id))
            continue;
        auto leftover = std::make_unique<Leftover>();
        leftover->record = id;
        leftover->outbox = std::make_unique<server::JournalOutbox>(writer.path(), id);
        leftover->mirror = mirrorOf(*leftover->outbox);
        if (!leftover->mirror) {
            writer.release(id);
            continue;
        }
        // Quiet: what it meets, the current record's mirror meets and tells as well, and
        // an operation taken over elsewhere keeps these entries as its addendum.
        server::Mirror* mirror = leftover->mirror.get();
        connect(mirror, &server::Mirror::finished, this, [this, mirror] { leftoverSent(mirror); });
        mirror->finish();
        mirror->start();
        m_leftovers.push_back(std::move(leftover));
    }
}

void StationLink::leftoverSent(server::Mirror* mirror)
{
    for (auto it = m_leftovers.begin(); it != m_leftovers.end(); ++it) {
        if ((*it)->mirror.get() != mirror)
            continue;
        (*it)->mirror.reset();
        m_journal.journal().release((*it)->record);
        m_leftovers.erase(it);
        return;
    }
}

QString StationLink::takenOverText(const QDateTime& since, const QString& archive, const QString& station)
{
    return QStringLiteral(
        "Der Einsatz wird jetzt am Platz %3 fortgesetzt. Die Einträge dieses Platzes seit %1 "
        "Uhr bleiben im Archiv dieses Platzes (%2) gespeichert und werden auf dem Server als "
        "Nachtrag aufbewahrt")
        .arg(since.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), archive, station);
}

void StationLink::takenOver()
{
    if (m_lost)
        return;
    m_lost = true;
    const bool unsent = m_mirror && m_mirror->confirmed() < m_journal.journal().pieceCount();
    m_report.serverTakenOver(
        takenOverText(unsent && m_unsentSince.isValid() ? m_unsentSince : QDateTime::currentDateTime(),
            m_journal.journal().path(), m_mirror ? m_mirror->takenBy() : QString()));
}

void StationLink::committed()
{
    // A damaged archive put aside goes on in a new record of a new file.
    if (m_journal.journal().currentUuid() != m_uuid) {
        m_committedPieces = 0;
        m_unsentSince = QDateTime();
        follow();
        return;
    }
    // The entries from the first commit the server had not confirmed on are the ones an
    // operator taken over is told of. The mirror says how far it came without a signal
    // per batch, which would be handled before the window's paint.
    if (!m_lost && m_mirror && (!m_unsentSince.isValid() || m_mirror->confirmed() >= m_committedPieces))
        m_unsentSince = QDateTime::currentDateTime();
    m_committedPieces = m_journal.journal().pieceCount();
    if (m_troubled)
        countWaiting();
    // Woken once the log has painted the turn's entries: the mirror's reading and
    // sending, and the server's answer, then never compete with the window while the
    // operator waits for the entry. A commit no paint follows is sent a moment later.
    if (m_mirror && !m_wakeDue) {
        m_wakeDue = true;
        m_unpainted.start();
    }
}

bool StationLink::eventFilter(QObject* watched, QEvent* event)
{
    // Posted from within the paint, so that it comes after the whole window is painted
    // and on the screen.
    if (watched == m_log && event->type() == QEvent::Paint && m_wakeDue && !m_wakePosted) {
        m_wakePosted = true;
        QCoreApplication::postEvent(this, new QEvent(WakeMirror), Qt::LowEventPriority);
    }
    return QObject::eventFilter(watched, event);
}

bool StationLink::event(QEvent* event)
{
    if (event->type() == WakeMirror) {
        m_wakePosted = false;
        wakeMirror();
        return true;
    }
    return QObject::event(event);
}

void StationLink::wakeMirror()
{
    if (!m_wakeDue)
        return;
    m_wakeDue = false;
    m_unpainted.stop();
    if (m_mirror)
        m_mirror->wake();
}

void StationLink::linkChanged(int reason, const QString& message)
{
    m_troubled = reason >= 0;
    m_report.serverLink(reason, message);
    countWaiting();
}

void StationLink::countWaiting()
{
    if (m_mirror)
        m_report.serverWaiting(std::max<qint64>(0, m_journal.journal().pieceCount() - m_mirror->confirmed()));
    // While a server that answers again catches up, the count is read now and then: the
    // mirror sends no signal per batch to the window.
    if (m_report.catchingUp())
        m_catchUp.start();
    else
        m_catchUp.stop();
}
