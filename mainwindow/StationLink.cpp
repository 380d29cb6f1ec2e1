#include "mainwindow/StationLink.h"

#include "mainwindow/OperationJournal.h"
#include "platform/Application.h"
#include "server/JournalOutbox.h"
#include "server/Mirror.h"
#include "server/Service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSysInfo>

namespace {

const QEvent::Type WakeMirror = QEvent::Type(QEvent::registerEventType());

} // namespace

StationLink* StationLink::attach(OperationJournal& journal)
{
    if (!journal.journal().isOpen() || journal.journal().currentUuid().isEmpty()
        || !server::Service::isDefined())
        return nullptr;
    return new StationLink(journal);
}

StationLink::StationLink(OperationJournal& journal) : QObject(&journal), m_journal(journal)
{
    connect(&journal, &OperationJournal::committed, this, &StationLink::committed);
    follow();
}

StationLink::~StationLink()
{
    // The mirror's thread ends before the outbox it reads goes.
    m_mirror.reset();
}

QString StationLink::stationName()
{
    return QSysInfo::machineHostName();
}

void StationLink::follow()
{
    journal::Writer& writer = m_journal.journal();
    m_mirror.reset();
    m_uuid = writer.currentUuid();
    if (m_uuid.isEmpty())
        return;
    if (!m_outbox)
        m_outbox = std::make_unique<server::JournalOutbox>(writer.path());
    const auto header = m_outbox->header(QUuid::fromString(m_uuid));
    if (!header)
        return;
    server::Mirror::Operation operation;
    operation.id = QUuid::fromString(m_uuid);
    operation.station = stationName();
    operation.begun = header->begun;
    operation.begunIso = header->begunIso;
    operation.baseFont = header->baseFont;
    m_mirror = std::make_unique<server::Mirror>(*m_outbox, operation);
    connect(m_mirror.get(), &server::Mirror::unreachable, this, &StationLink::tell);
    connect(m_mirror.get(), &server::Mirror::reachable, this, &StationLink::tell);
    connect(m_mirror.get(), &server::Mirror::refused, this, &StationLink::tell);
    connect(m_mirror.get(), &server::Mirror::takenOver, this,
        [this](qint64, const QString& message) { tell(message); });
    m_mirror->start();
}

void StationLink::committed()
{
    // A damaged archive put aside goes on in a new record of a new file.
    if (m_journal.journal().currentUuid() != m_uuid) {
        m_mirror.reset();
        m_outbox.reset();
        follow();
        return;
    }
    // Woken once the turn's paint is done: the mirror's reading and sending then never
    // compete with the window for the processor while the operator waits for the entry.
    if (m_mirror && !m_wakePosted) {
        m_wakePosted = true;
        QCoreApplication::postEvent(this, new QEvent(WakeMirror), Qt::LowEventPriority);
    }
}

bool StationLink::event(QEvent* event)
{
    if (event->type() == WakeMirror) {
        m_wakePosted = false;
        if (m_mirror)
            m_mirror->wake();
        return true;
    }
    return QObject::event(event);
}

void StationLink::tell(const QString& message)
{
    m_toTell << message;
    if (!m_telling)
        tellNext();
}

void StationLink::tellNext()
{
    // The error box runs an event loop of its own: what comes meanwhile waits for it.
    m_telling = true;
    while (!m_toTell.isEmpty())
        platform::Application::instance()->showError(m_toTell.takeFirst());
    m_telling = false;
}
