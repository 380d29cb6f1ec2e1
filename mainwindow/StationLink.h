#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class OperationJournal;

namespace server {
class JournalOutbox;
class Mirror;
} // namespace server

// Links the window's operation to the shared journal of a command post's stations, when
// the connection service of the server is defined: a mirror on a thread of its own sends
// what each commit of the journal brought, and what it has to tell (the server gone,
// back, the operation taken over elsewhere) is shown in the error box, one at a time.
// Without the service there is no link at all.
class StationLink final : public QObject {
    Q_OBJECT
public:
    // A link owned by the journal, or none when no server is configured or the journal
    // keeps no record.
    static StationLink* attach(OperationJournal& journal);

    explicit StationLink(OperationJournal& journal);
    ~StationLink() override;
    StationLink(const StationLink&) = delete;
    StationLink& operator=(const StationLink&) = delete;

    // This station's name on the server.
    static QString stationName();

protected:
    bool event(QEvent* event) override;

private:
    // The journal committed: the mirror is woken (or begun for a record begun afresh).
    void committed();
    void follow();
    void tell(const QString& message);
    void tellNext();

    OperationJournal& m_journal;
    std::unique_ptr<server::JournalOutbox> m_outbox;
    std::unique_ptr<server::Mirror> m_mirror;
    QString m_uuid;
    QStringList m_toTell;
    bool m_telling = false;
    bool m_wakePosted = false;
};
