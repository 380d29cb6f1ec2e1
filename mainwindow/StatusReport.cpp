/*
 * Turns what the server link and the archive report into German text for the status bar and for
 * the box after a save. The reporting methods record a state and then redraw through show(), which
 * rebuilds the panel text from the fields. Server and archive state are kept apart and joined only
 * in panelText(). takeForSave() gives the long form and drops archive notes that are over, so
 * calling it changes what the panel shows next.
 */
#include "mainwindow/StatusReport.h"

#include "platform/StatusBar.h"
#include "server/Problem.h"

namespace {

using Reason = server::Problem::Reason;

// A reason as a few words for the panel, read after "Server: " and before " seit …".
QString shortly(int reason)
{
    switch (Reason(reason)) {
    case Reason::Unreachable:
        return QStringLiteral("nicht erreichbar");
    case Reason::LoginRefused:
        return QStringLiteral("Anmeldung abgelehnt");
    case Reason::EncryptionNotOffered:
        return QStringLiteral("bietet die verlangte Verschlüsselung nicht an");
    case Reason::EncryptionDemanded:
        return QStringLiteral("verlangt Verschlüsselung, der Dienst schließt sie aus");
    case Reason::CertificateRefused:
        return QStringLiteral("Zertifikat nicht anerkannt");
    case Reason::ServerFull:
        return QStringLiteral("ausgelastet");
    case Reason::NotSetUp:
        return QStringLiteral("nicht eingerichtet");
    case Reason::OtherVersion:
        return QStringLiteral("andere Fassung");
    // Other shares the last return with numbers that have no case here.
    case Reason::Other:
        break;
    }
    return QStringLiteral("weist die Einträge zurück");
}

QString entries(qint64 n)
{
    return n == 1 ? QStringLiteral("1 Eintrag") : QStringLiteral("%1 Einträge").arg(n);
}

} // namespace

StatusReport::StatusReport(platform::StatusBar& bar, QObject* parent) : QObject(parent), m_bar(bar)
{
}

QString StatusReport::clock(const QDateTime& t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

void StatusReport::serverConfigured()
{
    m_server = true;
    show();
}

void StatusReport::serverLink(int reason, const QString& message)
{
    // The time is taken only when a trouble begins. Unreachable at 10:00:00 followed by ServerFull
    // at 10:05:00 still reads "seit 10:00:00".
    if (reason >= 0 && (m_reason < 0 || !m_since.isValid()))
        m_since = QDateTime::currentDateTime();
    // Outlives the trouble itself: after the link is back, catchingUp() needs it to tell a backlog
    // from entries just made.
    if (reason >= 0)
        m_wasDown = true;
    m_linked = true;
    m_reason = reason;
    m_message = message;
    show();
}

void StatusReport::serverWaiting(qint64 entries)
{
    if (entries == m_waiting)
        return;
    m_waiting = entries;
    // A count of zero during a trouble must not clear the time, because the panel goes on showing
    // it after "seit".
    if (m_waiting == 0 && m_reason < 0) {
        m_wasDown = false;
        m_since = QDateTime();
    }
    show();
}

void StatusReport::serverTakenOver(const QString& message)
{
    m_takenOver = message;
    show();
}

void StatusReport::archiveTrouble(const QString& message, bool failing)
{
    if (failing && !m_archiveFailing)
        m_archiveSince = QDateTime::currentDateTime();
    m_archiveFailing = failing;
    // A repeated message moves to the end, so it is told once and last() is the latest: A, B, A
    // leaves B, A.
    m_archiveNotes.removeAll(message);
    m_archiveNotes << message;
    show();
}

void StatusReport::archiveWrote()
{
    if (!m_archiveFailing)
        return;
    // The note stays for the next save; the panel only loses its "seit" prefix.
    m_archiveFailing = false;
    show();
}

bool StatusReport::catchingUp() const
{
    return m_server && m_reason < 0 && m_wasDown && m_waiting > 0;
}

QString StatusReport::waitingText() const
{
    if (m_waiting <= 0)
        return {};
    return QStringLiteral(" – %1 %2")
        .arg(entries(m_waiting), m_waiting == 1 ? QStringLiteral("wartet") : QStringLiteral("warten"));
}

// The order of the tests is the precedence: a takeover, which nothing here resets, hides every
// later state of the link.
QString StatusReport::serverPart() const
{
    if (!m_server)
        return {};
    if (!m_takenOver.isEmpty())
        return QStringLiteral(
            "Server: Einsatz an einem anderen Platz fortgesetzt – die Einträge dieses Platzes "
            "gehen in den Nachtrag");
    // Has to come before the tests of m_reason, whose initial -1 would otherwise read as
    // connected.
    if (!m_linked)
        return QStringLiteral("Server: Verbindung wird aufgebaut");
    // Both versions and what mends it are too much for a few words: the whole of it.
    if (Reason(m_reason) == Reason::OtherVersion)
        return QStringLiteral("Server: %1 (seit %2)").arg(m_message, clock(m_since)) + waitingText();
    if (m_reason >= 0)
        return QStringLiteral("Server: %1 seit %2").arg(shortly(m_reason), clock(m_since)) + waitingText();
    if (catchingUp())
        return QStringLiteral("Server: wieder erreichbar – %1 nachgereicht")
            .arg(entries(m_waiting) + (m_waiting == 1 ? QStringLiteral(" wird") : QStringLiteral(" werden")));
    return QStringLiteral("Server: verbunden");
}

QString StatusReport::archivePart() const
{
    // The archive's own words, the latest first: what the panel cannot hold, the save says.
    if (m_archiveNotes.isEmpty() && !m_archiveFailing)
        return {};
    QString text = m_archiveNotes.isEmpty() ? QString() : m_archiveNotes.last();
    if (m_archiveFailing)
        text = QStringLiteral("seit %1: ").arg(clock(m_archiveSince)) + text;
    return QStringLiteral("Archiv: ") + text;
}

QString StatusReport::panelText() const
{
    const QString server = serverPart();
    const QString archive = archivePart();
    // With one part empty the sum is just the other, without a separator; with both empty it is
    // the empty text.
    if (server.isEmpty() || archive.isEmpty())
        return server + archive;
    return server + QStringLiteral("  ·  ") + archive;
}

void StatusReport::show()
{
    m_bar.setNoticeText(panelText());
}

// A server trouble or takeover is told again at each save while it lasts, since only archive notes
// are removed here.
QString StatusReport::takeForSave()
{
    QStringList said;
    if (m_server && !m_takenOver.isEmpty()) {
        said << m_takenOver;
    } else if (m_server && m_linked && m_reason >= 0) {
        // With two entries waiting since 10:00:00, the message X becomes "X. Seit 10:00:00 Uhr
        // warten 2 Einträge dieses Platzes darauf, nachgereicht zu werden".
        QString text = m_message;
        if (m_waiting > 0)
            text +=
                QStringLiteral(". Seit %1 Uhr %2 %3 dieses Platzes darauf, nachgereicht zu werden")
                    .arg(clock(m_since), m_waiting == 1 ? QStringLiteral("wartet") : QStringLiteral("warten"),
                        entries(m_waiting));
        else
            text += QStringLiteral(" (seit %1 Uhr)").arg(clock(m_since));
        said << text;
    }
    for (const QString& note : m_archiveNotes) {
        QString text = note;
        while (text.endsWith(u'.'))
            text.chop(1);
        said << text;
    }
    // A trouble that lasts stays in the panel; what is over has been said.
    if (m_archiveFailing && !m_archiveNotes.isEmpty())
        m_archiveNotes = QStringList {m_archiveNotes.last()};
    else
        m_archiveNotes.clear();
    // Comes before the early return, and after the notes are cut down, so the panel matches what
    // is left.
    show();
    if (said.isEmpty())
        return {};
    for (QString& s : said) {
        // Each line ends in one full stop before joining; the last is chopped below, so B and A
        // give "B.", a line break and "A".
        if (!s.endsWith(u'.'))
            s += u'.';
    }
    QString text = QStringLiteral("Das Protokoll wurde gespeichert.\n") + said.join(u'\n');
    text.chop(1); // the box puts the last full stop
    return text;
}
