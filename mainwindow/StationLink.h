#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

class OperationJournal;
class StatusReport;

namespace server {
class JournalOutbox;
class Mirror;
} // namespace server

// Links the window's operation to the shared journal of a command post's stations, when
// the connection service of the server is defined: a mirror on a thread of its own sends
// what each commit of the journal brought, and what it has to tell (the server gone,
// back, refusing, the operation taken over elsewhere) goes to the window's status report,
// which never takes a key from the operator. Without the service there is no link at all.
class StationLink final : public QObject {
    Q_OBJECT
public:
    // A link owned by the journal, or none when no server is configured or the journal
    // keeps no record. `log` is the widget that shows the entries: the mirror is woken once
    // it painted the turn's.
    static StationLink* attach(OperationJournal& journal, QWidget& log, StatusReport& report);

    StationLink(OperationJournal& journal, QWidget& log, StatusReport& report);
    ~StationLink() override;
    StationLink(const StationLink&) = delete;
    StationLink& operator=(const StationLink&) = delete;

    // This station's name on the server.
    static QString stationName();
    // What the operator of a station whose operation another station took over is told:
    // where the entries made here since that moment are kept.
    static QString takenOverText(const QDateTime& since, const QString& archive, const QString& station);

    // Milliseconds between two counts of the entries still to go while they are caught up.
    static constexpr int CatchUpCount = 200;
    // Milliseconds a commit that no paint of the log follows (a change of state alone, a
    // hidden window) waits before the mirror is woken for it.
    static constexpr int UnpaintedWake = 20;
    // Milliseconds the end of a run waits at most for the mirrors to send the rest.
    static constexpr int CloseWait = 3000;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The journal committed: the mirror is woken after the log's paint (or begun for a
    // record begun afresh).
    void committed();
    void wakeMirror();
    std::unique_ptr<server::Mirror> mirrorOf(server::JournalOutbox& outbox);
    void follow();
    // What earlier runs left unsent of other records goes to the server beside the
    // current record's entries.
    void sendLeftovers();
    void leftoverSent(server::Mirror* mirror);
    void takenOver();
    void linkChanged(int reason, const QString& message);
    // How many of the record's entries the server lacks, told while that matters.
    void countWaiting();

    OperationJournal& m_journal;
    QPointer<QWidget> m_log;
    std::unique_ptr<server::JournalOutbox> m_outbox;
    std::unique_ptr<server::Mirror> m_mirror;
    struct Leftover {
        qint64 record = 0;
        std::unique_ptr<server::JournalOutbox> outbox;
        std::unique_ptr<server::Mirror> mirror;
    };
    std::vector<std::unique_ptr<Leftover>> m_leftovers;
    QString m_uuid;
    StatusReport& m_report;
    bool m_troubled = false; // the server refuses or cannot be reached
    QTimer m_catchUp;
    bool m_wakeDue = false;
    bool m_wakePosted = false;
    QTimer m_unpainted;
    bool m_lost = false;
    qint64 m_committedPieces = 0; // the record's pieces at the last commit
    QDateTime m_unsentSince;      // the first commit the server had not confirmed
};
