#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {
class StatusBar;
}

// What the operator is told of the shared server and of the archive, in one place: a line
// in the status bar's second panel while he works, which takes neither the focus nor a
// key, and the whole of it in a box after his next save, the moment he asked for the
// record. The panel is there while a server is configured or the archive has trouble.
class StatusReport final : public QObject {
    Q_OBJECT
public:
    explicit StatusReport(platform::StatusBar& bar, QObject* parent = nullptr);

    // The server of the shared journal is configured: the panel says how it goes.
    void serverConfigured();
    // How the link is now (server::Mirror::linkChanged): -1 connected, otherwise a
    // server::Problem::Reason with the German text of what keeps the entries back.
    void serverLink(int reason, const QString& message);
    // Entries of this station the server does not have yet.
    void serverWaiting(qint64 entries);
    // Another station goes on with the operation; the text says where this one's go.
    void serverTakenOver(const QString& message);

    // The archive's own words on a trouble; failing: entries wait to be written (or the
    // operation has no archive at all), until a commit reaches it.
    void archiveTrouble(const QString& message, bool failing);
    // A commit reached the archive.
    void archiveWrote();

    // What to tell after a save, empty when all is well; what is told of the past is
    // then off the panel.
    QString takeForSave();

    // The panel's text as it stands (empty: the panel is not there).
    QString panelText() const;
    // Whether entries wait for a server that answers: then they are counted as they go.
    bool catchingUp() const;

    static QString clock(const QDateTime& t);

private:
    QString serverPart() const;
    QString archivePart() const;
    QString waitingText() const;
    void show();

    platform::StatusBar& m_bar;
    bool m_server = false;
    bool m_linked = false;  // the mirror said how the link is, at least once
    int m_reason = -1;      // -1 connected
    QString m_message;      // what keeps the entries back
    QDateTime m_since;      // since when it does
    bool m_wasDown = false; // the entries waiting are caught up now
    qint64 m_waiting = 0;
    QString m_takenOver;
    bool m_archiveFailing = false;
    QDateTime m_archiveSince;
    QStringList m_archiveNotes; // told at the next save
};
