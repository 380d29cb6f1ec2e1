// The window of a station of a command post, with the shared journal's server that
// scripts/pg starts for this test: every entry reaches the server, the operator hears
// once that it is gone and once that it is back, and a station without a server is
// linked to nothing.
#include "journal/Reader.h"
#include "mainwindow/OperationJournal.h"
#include "mainwindow/OperationState.h"
#include "mainwindow/StationLink.h"
#include "mainwindow/Takeover.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "server/Connection.h"
#include "server/Mirror.h"
#include "server/Operations.h"
#include "server/Problem.h"
#include "support/ErrorBoxWatcher.h"
#include "support/Input.h"
#include "support/MainWindow.h"
#include "support/ModalWatcher.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <netinet/in.h>
#include <set>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace support;

namespace {

constexpr int Patience = 30000;
const QByteArray Roster = "HLF 1\r\nDLK 23\r\nELW 1\r\nRTW 2\r\n";

void serverScript(const QString& command)
{
    const int code = QProcess::execute(
        QStringLiteral(FUNK_SOURCE_DIR "/scripts/pg"), {command, QFile::decodeName(qgetenv("FUNK_PG_DIR"))});
    QCOMPARE(code, 0);
}

// A station's window on a state folder of the test's own.
class Station final : public MainWindow {
public:
    explicit Station(const QString& state) : MainWindow(Roster, Start::Later)
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        show();
        settle();
    }

    void activate(const QString& ort)
    {
        showPageOf(form->ort);
        typeText(form->ort, ort);
        typeText(form->st, QStringLiteral("B3"));
        clickThroughWindow(form->akt);
        settle();
    }

    void message(const QString& text)
    {
        form->von->setEditText(QStringLiteral("ELW 1"));
        form->an->setEditText(QStringLiteral("HLF 1"));
        form->text->setText(text);
        clickThroughWindow(form->ef);
        settle();
    }

    void save(const QString& name)
    {
        showPageOf(form->speich);
        form->datn->setText(name);
        clickThroughWindow(form->speich);
        settle();
    }

    QUuid uuid() const { return QUuid::fromString(form->journal->journal().currentUuid()); }

    // The pieces of this station's record as its archive keeps them, numbered as on the server.
    std::vector<server::Piece> archived() const
    {
        journal::Reader& reader = form->journal->journal().reader();
        std::vector<journal::Piece> pieces;
        reader.piecesAfter(form->journal->journal().currentId(), -1, pieces);
        std::vector<server::Piece> out;
        for (const journal::Piece& p : pieces)
            out.push_back({qint64(out.size()) + 1, p.text, p.paragraphEnd, p.styles, p.size});
        return out;
    }
};

std::vector<server::Piece> onServer(const QUuid& id)
{
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    return server::Operations(c).pieces(id);
}

server::Operations::Summary summaryOf(const QUuid& id)
{
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    const auto summary = server::Operations(c).summary(id);
    return summary ? *summary : server::Operations::Summary {};
}

// Whether another station may take the operation over now (its station's connection is
// gone and the server knows it).
bool offered(const QUuid& id)
{
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    const auto unheld = server::Operations(c).unheld();
    return std::any_of(unheld.begin(), unheld.end(), [&](const auto& u) { return u.id == id; });
}

// Whether the station of that name is offered the operation now, as it would be at its
// start.
bool offeredTo(const QUuid& id, const QString& station)
{
    server::Connection c(server::Connection::serviceConninfo() + " user=" + station.toUtf8());
    const auto unheld = server::Operations(c).unheld();
    return std::any_of(unheld.begin(), unheld.end(), [&](const auto& u) { return u.id == id; });
}

// The question of a start that offers another station's operation (not this station's
// own archive's).
bool isTakeoverQuestion(const QString& text)
{
    return text.endsWith(QStringLiteral("Einsatz hier fortsetzen?"));
}

// The default answer of a question box: "ja" or "nein".
QString defaultOf(QMessageBox* box)
{
    return box->defaultButton() == box->button(QMessageBox::No) ? QStringLiteral("nein")
                                                                : QStringLiteral("ja");
}

// Answers each question box of a start with Return (its default, "Ja"), once `stations`
// stations are asked (each leaves a file in `barrier`), and closes each error box of it,
// keeping their texts.
class SayYes final {
public:
    // ownToo false: the question for an operation of this station's own archive is
    // answered "Nein" (Escape), only another station's is taken over.
    explicit SayYes(const QString& barrier = {}, int stations = 1, bool ownToo = true)
        : m_watcher(
            [this, barrier, stations, ownToo](QWidget* w) {
                auto* box = static_cast<QMessageBox*>(w);
                if (box->objectName() != QLatin1String("questionBox")) {
                    errors << box->text();
                    QTest::keyClick(box, Qt::Key_Return);
                    return;
                }
                questions << box->text();
                defaults << defaultOf(box);
                if (!ownToo && !isTakeoverQuestion(box->text())) {
                    QTest::keyClick(box, Qt::Key_Escape);
                    return;
                }
                if (!barrier.isEmpty()) {
                    QFile mark(barrier + QLatin1Char('/') + StationLink::stationName());
                    if (mark.open(QIODevice::WriteOnly))
                        mark.close();
                    QElapsedTimer t;
                    t.start();
                    while (QDir(barrier).entryList(QDir::Files).size() < stations && t.elapsed() < Patience)
                        QTest::qWait(10);
                }
                QTest::keyClick(box, Qt::Key_Return);
            },
            ModalWatcher::Times::EveryNew, isMessageBox)
    {
    }
    QStringList questions;
    QStringList defaults;
    QStringList errors;
    void stop() { m_watcher.stop(); }

private:
    ModalWatcher m_watcher;
};

// A station on a host name of its own; its temporary folders lie in `tmp` (a station killed
// removes none of them).
QProcess* stationProcess(
    const QString& name, const QStringList& arguments, const QString& tmp, QObject* parent)
{
    auto* child = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // Its login role is its name.
    env.insert(QStringLiteral("PGUSER"), name);
    child->setProcessEnvironment(env);
    child->start(QStringLiteral("unshare"),
        QStringList {QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("hostname \"$1\" && shift && exec \"$@\""), QStringLiteral("sh"), name,
            QCoreApplication::applicationFilePath()}
            + arguments);
    return child;
}

// The first station of the takeover cases, on a host name of its own: begins an
// operation, writes its entries, waits until the server has each one, prints its id and
// dies by SIGKILL.
int firstStationChild(const QString& home, int entries)
{
    qputenv("HOME", QFile::encodeName(home));
    Station s(home + QStringLiteral("/state"));
    s.activate(QStringLiteral("Lagerhalle Nord"));
    for (int i = 1; i <= entries; ++i)
        s.message(QStringLiteral("Erster Platz %1: Atemschutz vor").arg(i));
    QElapsedTimer t;
    t.start();
    while (onServer(s.uuid()) != s.archived() || summaryOf(s.uuid()).lines != s.form->memo->lineCount()) {
        if (t.elapsed() > Patience)
            return 1;
        QTest::qWait(20);
    }
    std::printf("%s\n", s.uuid().toByteArray(QUuid::WithoutBraces).constData());
    std::fflush(stdout);
    std::raise(SIGKILL);
    return 1;
}

// The first station of the takeover cases, started at `home` on the host name
// platz-nord and killed there once the server has its entries; the id of its operation,
// null when it did not end so.
QUuid killedFirstStation(const QString& home, QObject* parent)
{
    QProcess* first =
        stationProcess(QStringLiteral("platz-nord"), {QStringLiteral("--first"), home}, home, parent);
    if (!first->waitForFinished(Patience * 2) || first->exitStatus() != QProcess::CrashExit) {
        qWarning("%s", first->readAllStandardError().constData());
        return {};
    }
    return QUuid::fromString(QString::fromUtf8(first->readAllStandardOutput()).trimmed());
}

// A station that answers "Ja" at its start once `stations` stations are asked; prints
// the questions, the error boxes and the id of the operation it goes on with, after
// an entry of its own reached the server.
int takerChild(const QString& home, const QString& barrier, int stations, bool ownToo = true)
{
    qputenv("HOME", QFile::encodeName(home));
    SayYes yes(barrier, stations, ownToo);
    Station s(home + QStringLiteral("/state"));
    yes.stop();
    ErrorBoxWatcher boxes;
    if (!s.form->akt->isEnabled())
        s.message(QStringLiteral("Zweiter Platz übernimmt"));
    else
        s.activate(QStringLiteral("Eigener Einsatz"));
    QElapsedTimer t;
    t.start();
    while (onServer(s.uuid()) != s.archived()) {
        if (t.elapsed() > Patience)
            return 1;
        QTest::qWait(20);
    }
    for (const QString& q : yes.questions)
        std::printf("frage %s\n", q.toUtf8().constData());
    for (const QString& d : yes.defaults)
        std::printf("vorgabe %s\n", d.toUtf8().constData());
    for (const BoxSeen& box : boxes.seen)
        yes.errors << box.text;
    for (const QString& error : yes.errors)
        std::printf(
            "fehler %s\n", QString(error).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8().constData());
    std::printf("einsatz %s\n", s.uuid().toByteArray(QUuid::WithoutBraces).constData());
    return 0;
}

// A station that answers "Nein" to every question of its start and ends; prints the
// questions.
int sayNoChild(const QString& home)
{
    qputenv("HOME", QFile::encodeName(home));
    QStringList questions;
    ModalWatcher watcher(
        [&](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            if (box->objectName() == QLatin1String("questionBox"))
                questions << box->text();
            QTest::keyClick(box, Qt::Key_Escape);
        },
        ModalWatcher::Times::EveryNew, isMessageBox);
    {
        Station s(home + QStringLiteral("/state"));
        watcher.stop();
    }
    for (const QString& q : questions)
        std::printf("frage %s\n", q.toUtf8().constData());
    return 0;
}

// What a taker printed, by its first word.
QMultiHash<QString, QString> linesOf(QProcess& child)
{
    QMultiHash<QString, QString> out;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const int space = line.indexOf(QLatin1Char(' '));
        if (space > 0)
            out.insert(line.left(space), line.mid(space + 1));
    }
    return out;
}

// Whether this test runs in the network namespace that scripts/netns made for it, where
// its nftables rules touch nothing of the machine's.
bool ownNetwork()
{
    const QByteArray made = qgetenv("FUNK_NETNS");
    char here[64] = {};
    const ssize_t length = readlink("/proc/self/ns/net", here, sizeof here - 1);
    return !made.isEmpty() && length > 0 && made == QByteArray(here, int(length));
}

// nft on these commands; what it said when it refused them, empty when it took them.
QByteArray nft(const QByteArray& commands)
{
    QProcess p;
    p.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    if (!p.waitForStarted(Patience))
        return "nft startet nicht";
    p.write(commands);
    p.closeWriteChannel();
    if (!p.waitForFinished(Patience)) {
        p.kill();
        p.waitForFinished();
        return "nft endet nicht";
    }
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return {};
    return p.readAllStandardError() + commands;
}

// A port of 127.0.0.1 that nothing listens on.
quint16 freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

// The first station's own way to the server, which the test cuts and mends: in the
// test's own network, nftables sends a port of its own on to the server's, and while
// cut drops every packet of that port's connections, both ways, as a pulled cable
// would: as they arrive, so that for its sender's kernel each packet went out and was
// lost on the way. Neither end hears of the other; each finds the other gone by its
// own timeouts. The other stations go to the server's port and are never cut.
class Line final {
public:
    explicit Line(const QByteArray& serverPort)
        : port(QByteArray::number(freePort())),
          m_complaint(nft("table ip funk_cut {\n"
                          "  chain onward {\n"
                          "    type nat hook output priority -100; policy accept;\n"
                          "    ip daddr 127.0.0.1 tcp dport "
              + port + " dnat to 127.0.0.1:" + serverPort
              + "\n  }\n"
                "  chain cut {\n"
                "    type filter hook input priority 0; policy accept;\n"
                "  }\n"
                "}\n"))
    {
    }
    ~Line() { nft("delete table ip funk_cut\n"); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Empty when the line is there.
    QByteArray complaint() const { return port == "0" ? QByteArray("kein freier Port") : m_complaint; }
    // The address a connection had at its start, not the server's after the forwarding:
    // the packets of both ways.
    QByteArray cut() const
    {
        return nft("add rule ip funk_cut cut meta l4proto tcp ct original proto-dst " + port + " drop\n");
    }
    QByteArray mend() const { return nft("flush chain ip funk_cut cut\n"); }

    const QByteArray port;

private:
    const QByteArray m_complaint;
};

// The server's session of this station's mirror (the test's window is its only one); 0
// when none.
int holderPid()
{
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    const auto r =
        c.exec("SELECT pid FROM pg_stat_activity WHERE usename = $1", {StationLink::stationName().toUtf8()});
    return r.rows() == 1 ? int(r.number(0, 0)) : 0;
}

// A station's session on the server that waits for a lock, other than those in `ended`;
// 0 when none.
int waitingPid(const std::set<int>& ended)
{
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    const auto r = c.exec("SELECT pid FROM pg_stat_activity WHERE usename = $1 AND wait_event_type = 'Lock'",
        {StationLink::stationName().toUtf8()});
    for (int row = 0; row < r.rows(); ++row) {
        if (!ended.count(int(r.number(row, 0))))
            return int(r.number(row, 0));
    }
    return 0;
}

// Ends a session on the server, as an administrator would.
bool terminateBackend(int pid)
{
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    return c.exec("SELECT pg_terminate_backend($1::int)", {QByteArray::number(pid)}).boolean(0, 0);
}

} // namespace

class TestStation final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void entries_onTheServerWithinASecond();
    void serverStopped_toldInThePanel_againAtTheSave_nothingLost();
    void archiveTool_listsStation_rtfAsTheWindowSaves_followsEachEntry();
    void twoStations_ownHostNames_eachOperationOnTheServerUnderItsStation();
    void noService_noLink_noMessage();
    void closed_theLastEntriesAndTheEndReachTheServer();
    void leftUnsent_sentByTheNextRun();
    void takenOver_resumedThereByItsNumber_thenTakenBackByTheFirst();
    void firstKilled_secondTakesOver_everyEntry_sameRecordOnTheServer();
    void twoStationsSayYesAtOnce_exactlyOneTakesOver();
    void cutOffStation_entriesRefusedIntoTheAddendum_toldOnce();
    void backendTerminated_betweenAndDuringEntries_eachOnceInOrder_untold();
    void serverRestarted_idleStation_offeredToNoOne_holdsAgainWithinASecond();
    void ownNein_declinedOnTheServer_ownNeverOfferedAsAnothers();
    void takeoverNein_notAskedAgainThere_stillAskedElsewhere();

    // The station's archive damaged, the server holding its operation.
    void damagedArchive_serverHoldsMore_oneOperation_everyEntryBack();
    void walDeletedAndReplacedUnderABurst_everyEntryInTheArchiveAndOnTheServer();

    // What the server has to say costs the operator no key; each reason is named truly;
    // the entries are caught up as soon as the server answers.
    void burstThroughAServerStop_everyTypedEntryLogged_noBox();
    void refused_namedTruly_notTriedAgainUntilItsFileChanges_data();
    void refused_namedTruly_notTriedAgainUntilItsFileChanges();
    void otherSchemaVersion_bothNamedInThePanel_notTriedEachMoment_entriesGoOnceRight_data();
    void otherSchemaVersion_bothNamedInThePanel_notTriedEachMoment_entriesGoOnceRight();
    void serverBack_caughtUpWithinASecond_aCutAfterServingMadeGoodAtOnce();

private:
    std::unique_ptr<QTemporaryDir> m_state;
};

namespace {

// Overwrites a leaf page in the middle of the pieces' tree, once everything is in the
// file; the pieces it held, or -1.
int damageMiddleLeafOfPieces(const QString& db)
{
    sqlite3* h = nullptr;
    if (sqlite3_open(QFile::encodeName(db).constData(), &h) != SQLITE_OK)
        return -1;
    sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h,
        "SELECT pageno, ncell, (SELECT page_size FROM pragma_page_size) FROM dbstat "
        "WHERE name = 'piece' AND pagetype = 'leaf' ORDER BY path",
        -1, &s, nullptr);
    QList<QList<qint64>> leaves;
    while (sqlite3_step(s) == SQLITE_ROW)
        leaves.append({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
    sqlite3_finalize(s);
    sqlite3_close(h);
    if (leaves.size() < 3)
        return -1;
    const QList<qint64> leaf = leaves[leaves.size() / 2];
    QFile f(db);
    if (!f.open(QIODevice::ReadWrite) || !f.seek((leaf[0] - 1) * leaf[2]))
        return -1;
    f.write(QByteArray(int(leaf[2]), '\x55'));
    return int(leaf[1]);
}

} // namespace

void TestStation::init()
{
    QVERIFY2(!qgetenv("FUNK_PG_ADMIN").isEmpty(), "runs under scripts/pg run");
    m_state = std::make_unique<QTemporaryDir>();
    QVERIFY(m_state->isValid());
}

void TestStation::cleanup()
{
    closeModalWindows();
    m_state.reset();
    try {
        server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    } catch (const server::Problem&) {
        serverScript(QStringLiteral("start"));
    }
    // What a case left unsaved is offered to no later one.
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    c.exec("UPDATE funkprotokoll.operation SET declined = true");
}

void TestStation::damagedArchive_serverHoldsMore_oneOperation_everyEntryBack()
{
    const QString location = QStringLiteral("Speicherstadt %1").arg(QUuid::createUuid().toString());
    QUuid id;
    QString shown;
    {
        Station s(m_state->path());
        s.activate(location);
        for (int i = 1; i <= 40; ++i)
            s.message(QStringLiteral("Eintrag %1 ").arg(i) + QString(150, u'x'));
        QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
        id = s.uuid();
        shown = s.log();
    }
    const QString db = m_state->path() + QStringLiteral("/funkprotokoll/einsaetze.sqlite");
    QVERIFY(damageMiddleLeafOfPieces(db) > 0);

    SayYes yes;
    Station again(m_state->path());
    yes.stop();
    QCOMPARE(yes.questions.size(), 1);
    // Every entry back, under the operation's own UUID, told where they came from.
    QVERIFY2(again.log().startsWith(shown), qPrintable(again.log()));
    QCOMPARE(again.uuid(), id);
    QVERIFY2(yes.errors.join(u' ').contains(
                 QStringLiteral(" Zeilen vom Server ergänzt; alles ist wieder im Fenster")),
        qPrintable(yes.errors.join(u'|')));
    ErrorBoxWatcher boxes;
    again.message(QStringLiteral("nach der Reparatur"));
    // The server and the archive hold the same pieces, and the server one operation.
    QTRY_COMPARE_WITH_TIMEOUT(onServer(id), again.archived(), Patience);
    QVERIFY(again.log().endsWith(QStringLiteral("nach der Reparatur\r\n")));
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    const server::Result r =
        c.exec("SELECT count(*) FROM funkprotokoll.operation WHERE location = $1", {location.toUtf8()});
    QCOMPARE(r.bytes(0, 0), QByteArray("1"));
    QVERIFY(boxes.seen.isEmpty());
}

void TestStation::walDeletedAndReplacedUnderABurst_everyEntryInTheArchiveAndOnTheServer()
{
    // The outbox reads the archive through a connection of its own, which must leave a
    // -wal that is gone as the window's does.
    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    s.activate(QStringLiteral("Kaimauer"));
    const QString wal = m_state->path() + QStringLiteral("/funkprotokoll/einsaetze.sqlite-wal");
    int n = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 15; ++i) {
            s.form->text->setText(QStringLiteral("Meldung %1").arg(++n));
            clickThroughWindow(s.form->ef);
            QTest::qWait(2);
        }
        if (round == 1) {
            QFile::remove(wal + QStringLiteral(".copy"));
            QVERIFY(QFile::copy(wal, wal + QStringLiteral(".copy")));
            QCOMPARE(::rename(QFile::encodeName(wal + QStringLiteral(".copy")).constData(),
                         QFile::encodeName(wal).constData()),
                0);
        } else {
            QVERIFY(QFile::remove(wal));
        }
    }
    for (int i = 0; i < 15; ++i) {
        s.form->text->setText(QStringLiteral("Meldung %1").arg(++n));
        clickThroughWindow(s.form->ef);
        QTest::qWait(2);
    }
    MainWindow::settle();
    QString archived;
    for (const server::Piece& p : s.archived())
        archived += p.text + (p.paragraphEnd ? QStringLiteral("\r\n") : QString());
    QCOMPARE(archived, s.log());
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    QVERIFY(s.log().contains(QStringLiteral("Meldung %1\r\n").arg(n)));
    for (const BoxSeen& box : boxes.seen)
        QVERIFY2(box.text.contains(QStringLiteral("gelöscht oder ersetzt")), qPrintable(box.text));
}

void TestStation::entries_onTheServerWithinASecond()
{
    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    QVERIFY(s.form->journal->findChild<StationLink*>());
    s.activate(QStringLiteral("Hauptstraße 5"));
    for (int i = 1; i <= 3; ++i) {
        s.message(QStringLiteral("Lage %1: Straße frei, Ölspur").arg(i));
        QElapsedTimer since;
        since.start();
        const auto expected = s.archived();
        QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), expected, 1000);
        QVERIFY(since.elapsed() < 1000);
    }
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    const auto summary = server::Operations(c).summary(s.uuid());
    QVERIFY(summary);
    QCOMPARE(summary->station, StationLink::stationName());
    QTRY_COMPARE_WITH_TIMEOUT(
        server::Operations(c).summary(s.uuid())->location, QStringLiteral("Hauptstraße 5"), Patience);
    QVERIFY(boxes.seen.isEmpty());
}

void TestStation::serverStopped_toldInThePanel_againAtTheSave_nothingLost()
{
    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    s.activate(QStringLiteral("Altbau 7"));
    s.message(QStringLiteral("Vor dem Ausfall"));
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(s.notice(), QStringLiteral("Server: verbunden"), Patience);

    serverScript(QStringLiteral("stop"));
    const QTime stopped = QTime::currentTime();
    for (int i = 1; i <= 4; ++i) {
        s.message(QStringLiteral("Während des Ausfalls %1").arg(i));
        QTest::qWait(server::Mirror::FirstRetry);
    }
    // The four entries (two lines each, one piece each) wait; the panel says since when.
    const QRegularExpression down(
        QStringLiteral("^Server: nicht erreichbar seit (\\d\\d:\\d\\d:\\d\\d) – 4 Einträge warten$"));
    QTRY_VERIFY_WITH_TIMEOUT(down.match(s.notice()).hasMatch(), Patience);
    const QTime since = QTime::fromString(down.match(s.notice()).captured(1), QStringLiteral("HH:mm:ss"));
    QVERIFY2(qAbs(since.secsTo(stopped)) <= 2, qPrintable(s.notice()));
    QVERIFY(boxes.seen.isEmpty());
    // Said again in answer to the save, in words.
    s.save(QStringLiteral("altbau"));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, Patience);
    QCOMPARE(boxes.seen.first().text,
        platform::Application::errorBoxText(
            QStringLiteral(
                "Das Protokoll wurde gespeichert.\n%1. Seit %2 Uhr warten 4 Einträge dieses Platzes "
                "darauf, nachgereicht zu werden")
                .arg(server::Connection::unreachableText(), since.toString(QStringLiteral("HH:mm:ss")))));

    serverScript(QStringLiteral("start"));
    s.message(QStringLiteral("Nach dem Ausfall"));
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(s.notice(), QStringLiteral("Server: verbunden"), Patience);
    // Back to normal: a save says nothing.
    s.save(QStringLiteral("altbau"));
    QTest::qWait(50);
    QCOMPARE(boxes.seen.size(), 1);
}

// funkprotokoll-archiv --server with the arguments; its exit code, standard output and error.
struct Tool {
    int code = -1;
    QString out;
    QString err;
};

Tool archiveTool(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral(FUNK_ARCHIVE_TOOL), QStringList {QStringLiteral("--server")} + arguments);
    p.waitForFinished(Patience);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

qint64 serverNumber(const QUuid& id)
{
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    return c
        .exec("SELECT number FROM funkprotokoll.operation WHERE id = $1::uuid",
            {id.toByteArray(QUuid::WithoutBraces)})
        .number(0, 0);
}

void TestStation::archiveTool_listsStation_rtfAsTheWindowSaves_followsEachEntry()
{
    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    s.activate(QStringLiteral("Mühlenweg 3"));
    s.message(QStringLiteral("Lage erkundet, Ölspur"));
    s.save(QStringLiteral("einsatz"));
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    const qint64 number = serverNumber(s.uuid());
    QVERIFY(number > 0);

    const Tool list = archiveTool({});
    QCOMPARE(list.code, 0);
    QVERIFY(list.out.startsWith(QStringLiteral("Nr.")));
    const QString row = list.out.split(u'\n').filter(QStringLiteral("Mühlenweg 3")).value(0);
    QVERIFY2(row.contains(StationLink::stationName()), qPrintable(list.out));
    QVERIFY(row.trimmed().startsWith(QString::number(number) + u' '));

    const QString fromServer = s.path(QStringLiteral("vom-server.rtf"));
    const Tool rtf = archiveTool({QStringLiteral("rtf"), QString::number(number), fromServer});
    QCOMPARE(rtf.code, 0);
    QFile saved(s.path(QStringLiteral("einsatz.rtf")));
    QFile read(fromServer);
    QVERIFY(saved.open(QIODevice::ReadOnly) && read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), saved.readAll());
    QCOMPARE(archiveTool({QStringLiteral("rtf"), QString::number(number + 1000), fromServer + u'2'}).code, 1);

    QProcess follower;
    follower.start(QStringLiteral(FUNK_ARCHIVE_TOOL),
        {QStringLiteral("--server"), QStringLiteral("folgen"), QString::number(number)});
    QVERIFY(follower.waitForStarted(Patience));
    QString followed;
    auto readLines = [&] {
        followed += QString::fromUtf8(follower.readAllStandardOutput());
        return followed;
    };
    QTRY_VERIFY_WITH_TIMEOUT(readLines().contains(QStringLiteral("Lage erkundet, Ölspur")), Patience);
    for (int i = 1; i <= 3; ++i) {
        const QString text = QStringLiteral("Nachricht %1: Wasser marsch").arg(i);
        QVERIFY(!followed.contains(text));
        s.message(text);
        QTRY_VERIFY_WITH_TIMEOUT(readLines().contains(text + u'\n'), Patience);
    }
    // Every line of the log once, in order.
    // The log's text, line by line, as followed.
    QString logText = s.form->memo->document()->toPlainText();
    logText.replace(QChar::LineSeparator, u'\n');
    while (followed.endsWith(u'\n') && !logText.endsWith(u'\n'))
        followed.chop(1);
    QCOMPARE(followed, logText);
    follower.terminate();
    QVERIFY(follower.waitForFinished(Patience));
    QCOMPARE(follower.exitStatus(), QProcess::NormalExit);
    QCOMPARE(follower.exitCode(), 0);
    QVERIFY(boxes.seen.isEmpty());
}

void TestStation::closed_theLastEntriesAndTheEndReachTheServer()
{
    QUuid id;
    std::vector<server::Piece> archived;
    {
        Station s(m_state->path());
        s.activate(QStringLiteral("Kirchplatz"));
        s.message(QStringLiteral("Kurz vor dem Ende"));
        id = s.uuid();
        QTRY_COMPARE_WITH_TIMEOUT(onServer(id), s.archived(), Patience);
        // The last entry and the end in one turn, the window gone before the next.
        s.form->text->setText(QStringLiteral("Letzte Meldung"));
        s.form->ef->click();
        s.form->close();
        archived = s.archived();
        QVERIFY(archived.back().text.contains(QStringLiteral("Letzte Meldung")));
    }
    // The window is gone, and with it the mirror: the server has it all.
    QCOMPARE(onServer(id), archived);
    QVERIFY(summaryOf(id).ended);
}

void TestStation::leftUnsent_sentByTheNextRun()
{
    ErrorBoxWatcher boxes;
    QUuid first;
    std::vector<server::Piece> archived;
    serverScript(QStringLiteral("stop"));
    {
        Station s(m_state->path());
        s.activate(QStringLiteral("Mühlweg 2"));
        s.message(QStringLiteral("Ohne Server"));
        s.save(QStringLiteral("muehlweg"));
        first = s.uuid();
        archived = s.archived();
    }
    serverScript(QStringLiteral("start"));
    // A new operation (the first was saved: nothing to resume), and the first one's
    // entries and its saved state reach the server beside it.
    Station s(m_state->path());
    QVERIFY(s.uuid() != first);
    QTRY_COMPARE_WITH_TIMEOUT(onServer(first), archived, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(summaryOf(first).savedPieces > 0, Patience);
    QCOMPARE(summaryOf(first).station, StationLink::stationName());
    QCOMPARE(summaryOf(first).location, QStringLiteral("Mühlweg 2"));
    s.activate(QStringLiteral("Neuer Einsatz"));
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    // Only the save, done without a server, said so.
    for (const BoxSeen& box : boxes.seen)
        QVERIFY2(
            box.text.startsWith(QStringLiteral("Das Protokoll wurde gespeichert.\n")), qPrintable(box.text));
}

// A station that took an operation over goes on with it by its holder number when it
// resumes it from its own archive; the first station later takes it back into a record
// beside its first one, which stays as it was.
void TestStation::takenOver_resumedThereByItsNumber_thenTakenBackByTheFirst()
{
    if (geteuid() != 0)
        QSKIP("host names of their own for the stations need root (unshare --uts)");
    const QString nord = m_state->filePath(QStringLiteral("nord"));
    const QString sued = m_state->filePath(QStringLiteral("sued"));
    QVERIFY(QDir().mkpath(nord) && QDir().mkpath(sued));
    const QUuid id = killedFirstStation(nord, this);
    QVERIFY(!id.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(offered(id), Patience);
    const std::vector<server::Piece> firstLog = onServer(id);

    // Taken over, ended unsaved, then resumed at the same station: every entry of each
    // run in the log, none refused, nothing told.
    for (int run = 1; run <= 2; ++run) {
        QProcess* taker = stationProcess(QStringLiteral("platz-sued"),
            {QStringLiteral("--taker"), sued, QString(), QStringLiteral("1")}, sued, this);
        QVERIFY(taker->waitForFinished(Patience * 2));
        QVERIFY2(taker->exitStatus() == QProcess::NormalExit && taker->exitCode() == 0,
            taker->readAllStandardError().constData());
        const auto said = linesOf(*taker);
        QCOMPARE(QUuid::fromString(said.value(QStringLiteral("einsatz"))), id);
        QVERIFY2(said.values(QStringLiteral("fehler")).isEmpty(),
            qPrintable(said.values(QStringLiteral("fehler")).join(QLatin1Char('|'))));
        QCOMPARE(said.values(QStringLiteral("frage")).size(), 1);
        QCOMPARE(summaryOf(id).holder, qint64(2));
        QTRY_VERIFY_WITH_TIMEOUT(offered(id), Patience);
    }
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    QCOMPARE(c.exec("SELECT count(*) FROM funkprotokoll.addendum WHERE operation = $1::uuid",
                  {id.toByteArray(QUuid::WithoutBraces)})
                 .number(0, 0),
        qint64(0));
    const std::vector<server::Piece> secondLog = onServer(id);
    QCOMPARE(std::count_if(secondLog.begin(), secondLog.end(),
                 [](const server::Piece& p) {
                     return p.text.contains(QStringLiteral("Zweiter Platz übernimmt"));
                 }),
        2);

    // Back at the first station: its own record is not resumed, the server's is taken.
    QProcess* back = stationProcess(QStringLiteral("platz-nord"),
        {QStringLiteral("--taker-of-others"), nord, QString(), QStringLiteral("1")}, nord, this);
    QVERIFY(back->waitForFinished(Patience * 2));
    QVERIFY2(back->exitStatus() == QProcess::NormalExit && back->exitCode() == 0,
        back->readAllStandardError().constData());
    const auto said = linesOf(*back);
    QCOMPARE(QUuid::fromString(said.value(QStringLiteral("einsatz"))), id);
    QVERIFY2(said.values(QStringLiteral("fehler")).isEmpty(),
        qPrintable(said.values(QStringLiteral("fehler")).join(QLatin1Char('|'))));
    // Its own stale copy first: who holds it now, "Nein" by default; then the server's.
    // (QMultiHash gives the values the newest first.)
    const QStringList questions = said.values(QStringLiteral("frage"));
    QCOMPARE(questions.size(), 2);
    QVERIFY2(questions.last().contains(QStringLiteral("wird inzwischen am Platz platz-sued fortgesetzt")),
        qPrintable(questions.last()));
    QCOMPARE(
        said.values(QStringLiteral("vorgabe")), (QStringList {QStringLiteral("ja"), QStringLiteral("nein")}));
    QVERIFY(isTakeoverQuestion(questions.first()));
    QCOMPARE(summaryOf(id).station, QStringLiteral("platz-nord"));
    QCOMPARE(summaryOf(id).holder, qint64(3));
    const std::vector<server::Piece> thirdLog = onServer(id);
    QVERIFY(thirdLog.size() > secondLog.size());
    QVERIFY(std::equal(secondLog.begin(), secondLog.end(), thirdLog.begin()));

    // The first station's archive: its first record as it was, and the one taken back.
    journal::Reader reader(nord + QStringLiteral("/state/funkprotokoll/einsaetze.sqlite"));
    QVERIFY(reader.open());
    std::vector<journal::Record> records;
    QVERIFY(reader.records(records));
    std::vector<journal::Record> ofIt;
    std::copy_if(records.begin(), records.end(), std::back_inserter(ofIt),
        [&](const journal::Record& r) { return QUuid::fromString(r.uuid) == id; });
    QCOMPARE(ofIt.size(), size_t(2));
    std::vector<journal::Piece> older;
    QVERIFY(reader.piecesAfter(ofIt.back().id, -1, older));
    QCOMPARE(older.size(), firstLog.size());
    for (size_t i = 0; i < older.size(); ++i)
        QCOMPARE(older[i].text, firstLog[i].text);
    std::vector<journal::Piece> taken;
    QVERIFY(reader.piecesAfter(ofIt.front().id, -1, taken));
    QCOMPARE(taken.size(), thirdLog.size());
}

// The child of the two-station case: a station on its own home and host name, which
// writes its entries, waits until the server has every one and prints its record's id.
int stationChild(const QString& home, int entries, const QString& prefix)
{
    qputenv("HOME", QFile::encodeName(home));
    Station s(home + QStringLiteral("/state"));
    s.activate(QStringLiteral("Platz ") + StationLink::stationName());
    for (int i = 1; i <= entries; ++i)
        s.message(QStringLiteral("%1 %2").arg(prefix).arg(i));
    QElapsedTimer t;
    t.start();
    while (onServer(s.uuid()) != s.archived()) {
        if (t.elapsed() > Patience)
            return 1;
        QTest::qWait(20);
    }
    std::printf("%s\n", s.uuid().toByteArray(QUuid::WithoutBraces).constData());
    return 0;
}

void TestStation::twoStations_ownHostNames_eachOperationOnTheServerUnderItsStation()
{
    if (geteuid() != 0)
        QSKIP("a host name of its own for each station needs root (unshare --uts)");
    const QStringList names = {QStringLiteral("platz-nord"), QStringLiteral("platz-sued")};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString& name : names) {
        const QString home = m_state->filePath(name);
        QVERIFY(QDir().mkpath(home));
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGUSER"), name);
        child->setProcessEnvironment(env);
        child->start(QStringLiteral("unshare"),
            {QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("hostname \"$1\" && exec \"$2\" --station \"$3\" 6 \"$1\""),
                QStringLiteral("sh"), name, QCoreApplication::applicationFilePath(), home});
        children.push_back(std::move(child));
    }
    for (size_t i = 0; i < children.size(); ++i) {
        QProcess& child = *children[i];
        QVERIFY(child.waitForFinished(Patience * 2));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
            child.readAllStandardError().constData());
        const QUuid id = QUuid::fromString(QString::fromUtf8(child.readAllStandardOutput()).trimmed());
        QVERIFY(!id.isNull());
        server::Connection c(qgetenv("FUNK_PG_ADMIN"));
        const auto summary = server::Operations(c).summary(id);
        QVERIFY(summary);
        QCOMPARE(summary->station, names[int(i)]);
        // The station's own archive in its own home holds what the server holds.
        journal::Reader reader(
            m_state->filePath(names[int(i)] + QStringLiteral("/state/funkprotokoll/einsaetze.sqlite")));
        std::vector<journal::Record> records;
        QVERIFY(reader.open() && reader.records(records));
        QCOMPARE(records.size(), size_t(1));
        std::vector<journal::Piece> pieces;
        QVERIFY(reader.piecesAfter(records.front().id, -1, pieces));
        const auto held = onServer(id);
        QCOMPARE(held.size(), pieces.size());
        for (size_t p = 0; p < pieces.size(); ++p)
            QCOMPARE(held[p].text, pieces[p].text);
        QVERIFY(std::any_of(held.begin(), held.end(),
            [&](const server::Piece& p) { return p.text.contains(names[int(i)] + QStringLiteral(" 6")); }));
    }
}

void TestStation::noService_noLink_noMessage()
{
    const QByteArray serviceFile = qgetenv("PGSERVICEFILE");
    qputenv("PGSERVICEFILE", QFile::encodeName(m_state->filePath(QStringLiteral("kein_dienst.conf"))));
    qputenv("PGSYSCONFDIR", QFile::encodeName(m_state->path()));
    ErrorBoxWatcher boxes;
    {
        Station s(m_state->path());
        s.activate(QStringLiteral("Hauptstraße 5"));
        s.message(QStringLiteral("Lage erkundet"));
        QVERIFY(!s.form->journal->findChild<StationLink*>());
        QTest::qWait(300);
    }
    qputenv("PGSERVICEFILE", serviceFile);
    qunsetenv("PGSYSCONFDIR");
    QVERIFY(boxes.seen.isEmpty());
}

// The first station killed; the one that starts next answers "Ja": the log, the lists
// and the fields as they were, "Wiederaufnahme", and its entries go on in the same
// record on the server by the next holder number.
void TestStation::firstKilled_secondTakesOver_everyEntry_sameRecordOnTheServer()
{
    if (geteuid() != 0)
        QSKIP("a host name of its own for the first station needs root (unshare --uts)");
    const QString home = m_state->filePath(QStringLiteral("nord"));
    QVERIFY(QDir().mkpath(home));
    const QUuid id = killedFirstStation(home, this);
    QVERIFY(!id.isNull());
    const std::vector<server::Piece> before = onServer(id);
    QTRY_VERIFY_WITH_TIMEOUT(offered(id), Patience);
    const QDateTime lastHeard = summaryOf(id).heard;

    SayYes yes;
    Station s(m_state->filePath(QStringLiteral("sued")));
    yes.stop();
    ErrorBoxWatcher boxes;
    QVERIFY(yes.errors.isEmpty());
    QCOMPARE(yes.questions.size(), 1);
    const server::Operations::Summary held = summaryOf(id);
    QRegularExpression question(
        QStringLiteral("^Das Protokoll des Einsatzes vom \\d\\S* \\S+ \\(Lagerhalle Nord, "
                       "%1 Zeilen\\) am Platz platz-nord wurde nicht gespeichert\\. Der Platz platz-nord "
                       "hat sich zuletzt am (\\d\\d\\.\\d\\d\\.\\d{4}) um (\\d\\d:\\d\\d:\\d\\d) Uhr "
                       "gemeldet\\. Einsatz hier fortsetzen\\?$")
            .arg(held.lines));
    const QRegularExpressionMatch asked = question.match(yes.questions.first());
    QVERIFY2(asked.hasMatch(), qPrintable(yes.questions.first()));
    // Since when its station was last heard from: its last renewal before it was killed.
    QCOMPARE(asked.captured(1) + u' ' + asked.captured(2),
        lastHeard.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    QCOMPARE(s.uuid(), id);
    QCOMPARE(held.station, StationLink::stationName());
    QCOMPARE(held.holder, qint64(2));
    // Every entry of the first station, then the resumption.
    const std::vector<server::Piece> here = s.archived();
    QVERIFY(here.size() > before.size());
    QVERIFY(std::equal(before.begin(), before.end(), here.begin()));
    QCOMPARE(s.form->memo->toPlainText().count(QStringLiteral("Wiederaufnahme")), 1);
    QCOMPARE(s.form->ort->text(), QStringLiteral("Lagerhalle Nord"));
    QVERIFY(!s.form->akt->isEnabled());
    QVERIFY(s.form->ef->isEnabled());
    // The lists and fields as the server holds them.
    {
        server::Connection c(qgetenv("FUNK_PG_ADMIN"));
        const auto content = server::Operations(c).content(id);
        QVERIFY(content);
        const OperationState state = OperationState::fromBytes(content->state);
        QVERIFY(!state.station.isEmpty());
        QCOMPARE(s.form->s2->names(), state.station);
        QCOMPARE(s.form->s4->names(), state.operation);
        QCOMPARE(s.form->von->currentText(), state.sender);
        QCOMPARE(s.form->st->text(), state.keyword);
    }

    s.message(QStringLiteral("Zweiter Platz: Lage unter Kontrolle"));
    QTRY_COMPARE_WITH_TIMEOUT(onServer(id), s.archived(), Patience);
    const std::vector<server::Piece> after = onServer(id);
    QVERIFY(std::any_of(after.begin() + qsizetype(here.size()), after.end(),
        [](const server::Piece& p) { return p.text.contains(QStringLiteral("Lage unter Kontrolle")); }));
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    QCOMPARE(c.exec("SELECT count(*) FROM funkprotokoll.piece WHERE operation = $1::uuid AND holder = 2",
                  {id.toByteArray(QUuid::WithoutBraces)})
                 .number(0, 0),
        qint64(after.size() - before.size()));
    QVERIFY(boxes.seen.isEmpty());
}

void TestStation::twoStationsSayYesAtOnce_exactlyOneTakesOver()
{
    if (geteuid() != 0)
        QSKIP("host names of their own for the stations need root (unshare --uts)");
    const QString home = m_state->filePath(QStringLiteral("nord"));
    QVERIFY(QDir().mkpath(home));
    const QUuid id = killedFirstStation(home, this);
    QVERIFY(!id.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(offered(id), Patience);

    const QString barrier = m_state->filePath(QStringLiteral("gefragt"));
    QVERIFY(QDir().mkpath(barrier));
    const QStringList names = {QStringLiteral("platz-ost"), QStringLiteral("platz-west")};
    QList<QProcess*> takers;
    for (const QString& name : names) {
        const QString takerHome = m_state->filePath(name);
        QVERIFY(QDir().mkpath(takerHome));
        takers << stationProcess(
            name, {QStringLiteral("--taker"), takerHome, barrier, QStringLiteral("2")}, takerHome, this);
    }
    QStringList winners;
    QList<QMultiHash<QString, QString>> said;
    for (QProcess* taker : takers) {
        QVERIFY(taker->waitForFinished(Patience * 2));
        QVERIFY2(taker->exitStatus() == QProcess::NormalExit && taker->exitCode() == 0,
            taker->readAllStandardError().constData());
        said << linesOf(*taker);
        QCOMPARE(said.back().values(QStringLiteral("frage")).size(), 1);
    }
    for (int i = 0; i < names.size(); ++i) {
        if (QUuid::fromString(said[i].value(QStringLiteral("einsatz"))) == id)
            winners << names[i];
    }
    QCOMPARE(winners.size(), 1);
    const server::Operations::Summary held = summaryOf(id);
    QCOMPARE(held.station, winners.first());
    QCOMPARE(held.holder, qint64(2));
    for (int i = 0; i < names.size(); ++i) {
        const QStringList errors = said[i].values(QStringLiteral("fehler"));
        if (names[i] == winners.first()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('|'))));
            continue;
        }
        // The other one began an operation of its own, after it was told.
        QCOMPARE(errors,
            QStringList {QString(platform::Application::errorBoxText(Takeover::lostRaceText(winners.first())))
                             .replace(QLatin1Char('\n'), QLatin1Char(' '))});
        const QUuid own = QUuid::fromString(said[i].value(QStringLiteral("einsatz")));
        QVERIFY(!own.isNull() && own != id);
        QCOMPARE(summaryOf(own).station, names[i]);
    }
}

// The first station's connection is cut while it goes on logging; another station takes
// the operation over. When the first is back, its entries since the cut stay in its
// archive and go to the server's addendum, never into the log, and its operator is told
// once where they are.
void TestStation::cutOffStation_entriesRefusedIntoTheAddendum_toldOnce()
{
    if (geteuid() != 0 || !ownNetwork())
        QSKIP("cutting a connection needs a network of its own (scripts/netns, as root)");
    const QByteArray sharedService = qgetenv("PGSERVICEFILE");
    QFile shared(QFile::decodeName(sharedService));
    QVERIFY(shared.open(QIODevice::ReadOnly));
    const QByteArray service = shared.readAll();
    const QRegularExpressionMatch portLine =
        QRegularExpression(QStringLiteral("(?m)^port=(\\d+)$")).match(QString::fromUtf8(service));
    QVERIFY(portLine.hasMatch());
    const QByteArray serverPort = portLine.captured(1).toUtf8();
    const Line line(serverPort);
    QVERIFY2(line.complaint().isEmpty(), line.complaint().constData());

    // The first station's own service over that line, with its password for that port,
    // and short timeouts of its own, as a command post's IT may set them, so that it
    // finds the cut within seconds.
    QFile sharedPass(QFile::decodeName(qgetenv("PGPASSFILE")));
    QVERIFY(sharedPass.open(QIODevice::ReadOnly));
    const QString ownPass = m_state->filePath(QStringLiteral("kennwort"));
    {
        QFile f(ownPass);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        f.write(sharedPass.readAll().replace(':' + serverPort + ':', ':' + line.port + ':'));
    }
    QByteArray ownService = service;
    ownService.replace("port=" + serverPort, "port=" + line.port);
    if (!ownService.endsWith('\n'))
        ownService += '\n';
    ownService += "passfile=" + QFile::encodeName(ownPass) + "\nconnect_timeout=2\ntcp_user_timeout=2000\n";
    const QString ownServiceFile = m_state->filePath(QStringLiteral("dienst.conf"));
    {
        QFile f(ownServiceFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ownService);
    }
    qputenv("PGSERVICEFILE", QFile::encodeName(ownServiceFile));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("PGSERVICEFILE", value); }
    } restore {sharedService};

    ErrorBoxWatcher boxes;
    Station s(m_state->filePath(QStringLiteral("nord")));
    s.activate(QStringLiteral("Bahnhof"));
    s.message(QStringLiteral("Vor der Trennung"));
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    const QUuid id = s.uuid();
    const std::vector<server::Piece> beforeCut = s.archived();

    const QDateTime cut = QDateTime::currentDateTime().addMSecs(-1000);
    const QByteArray cutRefused = line.cut();
    QVERIFY2(cutRefused.isEmpty(), cutRefused.constData());
    s.message(QStringLiteral("Nach der Trennung 1"));
    // The server finds the station gone by its own timeouts (keepalive, data never
    // acknowledged) and lets go of its lock.
    QTRY_VERIFY_WITH_TIMEOUT(offered(id), Patience);
    s.message(QStringLiteral("Nach der Trennung 2"));
    // The station finds the server gone by its own timeouts, and says so in the panel.
    QTRY_VERIFY_WITH_TIMEOUT(
        s.notice().startsWith(QStringLiteral("Server: nicht erreichbar seit ")), Patience);

    const QString takerHome = m_state->filePath(QStringLiteral("sued"));
    QVERIFY(QDir().mkpath(takerHome));
    QVERIFY(QDir().mkpath(m_state->filePath(QStringLiteral("gefragt"))));
    QProcess taker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGSERVICEFILE"), QFile::decodeName(sharedService));
    env.insert(QStringLiteral("PGUSER"), QStringLiteral("platz-sued"));
    taker.setProcessEnvironment(env);
    taker.start(QStringLiteral("unshare"),
        {QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("hostname platz-sued && exec \"$0\" --taker \"$1\" \"$2\" 1"),
            QCoreApplication::applicationFilePath(), takerHome,
            m_state->filePath(QStringLiteral("gefragt"))});
    QVERIFY(taker.waitForFinished(Patience * 2));
    QVERIFY2(taker.exitStatus() == QProcess::NormalExit && taker.exitCode() == 0,
        taker.readAllStandardError().constData());
    QCOMPARE(QUuid::fromString(linesOf(taker).value(QStringLiteral("einsatz"))), id);
    const std::vector<server::Piece> takenLog = onServer(id);
    QVERIFY(boxes.seen.isEmpty());

    const QByteArray mendRefused = line.mend();
    QVERIFY2(mendRefused.isEmpty(), mendRefused.constData());
    QTRY_VERIFY_WITH_TIMEOUT(s.notice().contains(QStringLiteral("anderen Platz")), Patience);
    s.message(QStringLiteral("Nach der Übernahme"));
    // Where the entries went is said in answer to the save.
    QVERIFY(boxes.seen.isEmpty());
    s.save(QStringLiteral("bahnhof"));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, Patience);
    const QString told = boxes.seen.last().text;
    const QRegularExpression text(
        QRegularExpression::escape(platform::Application::errorBoxText(StationLink::takenOverText(QDateTime(),
                                       s.form->journal->journal().path(), QStringLiteral("platz-sued"))))
            .replace(QStringLiteral("seit\\ \\ Uhr"),
                QStringLiteral("seit\\ (\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d) Uhr")));
    const QRegularExpressionMatch match = text.match(told);
    QVERIFY2(match.hasMatch(), qPrintable(told));
    const QDateTime since = QDateTime::fromString(match.captured(1), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QVERIFY2(since >= cut && since <= QDateTime::currentDateTime(), qPrintable(match.captured(1)));

    // Every entry of this station since the cut: here, and on the server beside the log.
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    const std::vector<server::Piece> here = s.archived();
    QTRY_COMPARE_WITH_TIMEOUT(c.exec("SELECT count(*) FROM funkprotokoll.addendum WHERE operation = $1::uuid",
                                   {id.toByteArray(QUuid::WithoutBraces)})
                                  .number(0, 0),
        qint64(here.size() - beforeCut.size()), Patience);
    const auto addendum = server::Operations(c).addendum(id);
    for (size_t i = 0; i < addendum.size(); ++i) {
        QCOMPARE(addendum[i].piece.text, here[beforeCut.size() + i].text);
        QCOMPARE(addendum[i].holder, qint64(1));
        QCOMPARE(addendum[i].station, StationLink::stationName());
    }
    QCOMPARE(onServer(id), takenLog);
    QCOMPARE(boxes.seen.size(), 1);

    // And funkprotokoll-archiv shows them.
    const QString number = QString::number(serverNumber(id));
    const QString row = archiveTool({}).out.split(u'\n').filter(QStringLiteral("Bahnhof")).value(0);
    QVERIFY2(row.contains(QStringLiteral("  von ") + StationLink::stationName() + QStringLiteral("  ")),
        qPrintable(row));
    const QString file = s.path(QStringLiteral("nachtrag.rtf"));
    QCOMPARE(archiveTool({QStringLiteral("rtf"), number, file, QStringLiteral("--nachtrag")}).code, 0);
    QFile rtf(file);
    QVERIFY(rtf.open(QIODevice::ReadOnly));
    const QByteArray written = rtf.readAll();
    QVERIFY(written.contains("Nach der Trennung 1") && written.contains("Nach der Trennung 2"));
    QVERIFY(!written.contains("Vor der Trennung"));
}

// The server ends the session of a running window's mirror, while it waits between
// entries and while it writes one: each entry reaches the log once and in order, and
// the operator hears nothing of it.
void TestStation::backendTerminated_betweenAndDuringEntries_eachOnceInOrder_untold()
{
    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    s.activate(QStringLiteral("Schulzentrum"));
    s.message(QStringLiteral("Vor dem ersten Abbruch"));
    const QUuid id = s.uuid();
    QTRY_COMPARE_WITH_TIMEOUT(onServer(id), s.archived(), Patience);

    std::set<int> ended;
    for (int round = 1; round <= 2; ++round) {
        int pid = 0;
        QTRY_VERIFY_WITH_TIMEOUT((pid = holderPid()) != 0 && !ended.count(pid), Patience);
        QVERIFY(terminateBackend(pid));
        ended.insert(pid);
        s.message(QStringLiteral("Nach Abbruch %1").arg(round));
        QTRY_COMPARE_WITH_TIMEOUT(onServer(id), s.archived(), Patience);
    }

    // The operation's row held by another session, so that the mirror's next write
    // waits in the server: its session ended there, and again in the write it tries
    // on its next connection.
    {
        server::Connection blocker(qgetenv("FUNK_PG_ADMIN"));
        blocker.exec("BEGIN");
        blocker.exec("SELECT 1 FROM funkprotokoll.operation WHERE id = $1::uuid FOR UPDATE",
            {id.toByteArray(QUuid::WithoutBraces)});
        s.message(QStringLiteral("Während Abbruch 1"));
        for (int round = 1; round <= 2; ++round) {
            int pid = 0;
            QTRY_VERIFY_WITH_TIMEOUT((pid = waitingPid(ended)) != 0, Patience);
            QVERIFY(terminateBackend(pid));
            ended.insert(pid);
            s.message(QStringLiteral("Während Abbruch %1").arg(round + 1));
        }
        QTRY_VERIFY_WITH_TIMEOUT(waitingPid(ended) != 0, Patience);
        blocker.exec("COMMIT");
    }
    s.message(QStringLiteral("Nach den Abbrüchen"));
    QTRY_COMPARE_WITH_TIMEOUT(onServer(id), s.archived(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(holderPid() != 0, Patience);

    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    QCOMPARE(summaryOf(id).holder, qint64(1));
    QVERIFY(server::Operations(c).addendum(id).empty());
    QTRY_COMPARE_WITH_TIMEOUT(summaryOf(id).lines, s.form->memo->lineCount(), Patience);
    QVERIFY(boxes.seen.isEmpty());
}

// ---- What the server has to say costs no key; its reasons; catching up ----

namespace {

// Keys as the keyboard sends them: to whatever has the focus at that moment, so that a
// box that comes up takes them (and none while no window is active).
void keyToFocus(char key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (target)
        QTest::keyClick(target, key, modifiers);
}

// The server's log: what it wrote of failed logins (its messages are untranslated: scripts/pg
// sets lc_messages to C).
int failedLogins()
{
    QFile log(QFile::decodeName(qgetenv("FUNK_PG_DIR")) + QStringLiteral("/server.log"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    return int(log.readAll().count(
        "password authentication failed for user \"" + StationLink::stationName().toUtf8() + "\""));
}

// The pieces on the server, empty while it cannot be asked.
std::vector<server::Piece> onServerIfThere(const QUuid& id)
{
    try {
        return onServer(id);
    } catch (const server::Problem&) {
        return {};
    }
}

// Milliseconds until the server holds what the station's archive holds.
qint64 untilOnServer(Station& s)
{
    const auto expected = s.archived();
    QElapsedTimer t;
    t.start();
    while (onServerIfThere(s.uuid()) != expected && t.elapsed() < Patience)
        QTest::qWait(2);
    return t.elapsed();
}

} // namespace

// 200 entries typed at 20 a second while the server is stopped for 10 s: every one in
// the log once, none taken by a box, all on the server once it is back.
void TestStation::burstThroughAServerStop_everyTypedEntryLogged_noBox()
{
    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    s.activate(QStringLiteral("Lager 9"));
    s.form->von->setEditText(QStringLiteral("ELW 1"));
    s.form->an->setEditText(QStringLiteral("HLF 1"));
    clickThroughWindow(s.form->text);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(s.form->text), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);

    constexpr int Entries = 200;
    constexpr int Pace = 50; // milliseconds an entry
    constexpr int Down = 10000;
    const QString pg = QStringLiteral(FUNK_SOURCE_DIR "/scripts/pg");
    const QString dir = QFile::decodeName(qgetenv("FUNK_PG_DIR"));
    QProcess stopper;
    qint64 stoppedAt = -1;
    bool seenDown = false;
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= Entries; ++i) {
        if (i == 10)
            stopper.start(pg, {QStringLiteral("stop"), dir});
        if (i > 10 && stoppedAt < 0 && stopper.state() == QProcess::NotRunning)
            stoppedAt = t.elapsed();
        seenDown = seenDown || s.notice().startsWith(QStringLiteral("Server: nicht erreichbar"));
        keyToFocus('a', Qt::ControlModifier);
        for (const char c : QStringLiteral("Meldung %1").arg(i).toLatin1())
            keyToFocus(c);
        keyToFocus('e', Qt::AltModifier);
        while (t.elapsed() < qint64(i) * Pace)
            QTest::qWait(1);
    }
    QVERIFY2(stoppedAt >= 0 && stopper.exitCode() == 0, "the server stops within the burst");
    while (t.elapsed() < stoppedAt + Down)
        QTest::qWait(10);
    QVERIFY2(seenDown, qPrintable(s.notice()));
    serverScript(QStringLiteral("start"));

    QStringList lines =
        s.form->memo->document()->toPlainText().split(QRegularExpression(QStringLiteral("[\\n\\x{2028}]")));
    for (int i = 1; i <= Entries; ++i)
        QVERIFY2(lines.count(QStringLiteral("Meldung %1").arg(i)) == 1,
            qPrintable(QStringLiteral("Meldung %1").arg(i)));
    QVERIFY(boxes.seen.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(s.notice(), QStringLiteral("Server: verbunden"), Patience);
    QVERIFY(boxes.seen.isEmpty());
}

void TestStation::refused_namedTruly_notTriedAgainUntilItsFileChanges_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("shown"); // in the panel, after "Server: "
    QTest::addColumn<QString>("told");  // in the box after the save
    QTest::newRow("a wrong password")
        << "password"
        << "Anmeldung abgelehnt"
        << "Der Server des gemeinsamen Einsatzprotokolls weist die Anmeldung als "
           "»%1« ab: Das Kennwort für den Dienst »funkprotokoll«";
    QTest::newRow("no connection left for the station on the server")
        << "full"
        << "ausgelastet"
        << "Der Server des gemeinsamen Einsatzprotokolls hat keine Verbindung mehr frei (Fehler 53300)";
    QTest::newRow("encryption demanded, the server offers none")
        << "require"
        << "bietet die verlangte Verschlüsselung nicht an"
        << "Der Dienst »funkprotokoll« verlangt eine verschlüsselte Verbindung (sslmode=require), aber der "
           "Server des gemeinsamen Einsatzprotokolls bietet keine Verschlüsselung an";
}

void TestStation::refused_namedTruly_notTriedAgainUntilItsFileChanges()
{
    QFETCH(QString, fault);
    QFETCH(QString, shown);
    QFETCH(QString, told);
    // A station logs in as its own role, named as the station.
    if (told.contains(QStringLiteral("%1")))
        told = told.arg(StationLink::stationName());
    // The station's own service and password files, made wrong as a command post's IT
    // might make them.
    const QByteArray sharedService = qgetenv("PGSERVICEFILE");
    QFile shared(QFile::decodeName(sharedService));
    QVERIFY(shared.open(QIODevice::ReadOnly));
    const QByteArray service = shared.readAll();
    QFile sharedPass(QFile::decodeName(qgetenv("PGPASSFILE")));
    QVERIFY(sharedPass.open(QIODevice::ReadOnly));
    const QByteArray pass = sharedPass.readAll();
    const QString ownPass = m_state->filePath(QStringLiteral("kennwort"));
    const QString ownService = m_state->filePath(QStringLiteral("dienst.conf"));
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && f.write(bytes) == bytes.size();
    };
    QByteArray wrongPass = pass;
    if (fault == QLatin1String("password")) {
        // Every role's line: whichever the station logs in as.
        wrongPass.clear();
        for (const QByteArray& line : pass.split('\n'))
            if (!line.isEmpty())
                wrongPass += line.left(line.lastIndexOf(':') + 1) + "falsch\n";
    }
    QByteArray ownServiceText = service;
    if (!ownServiceText.endsWith('\n'))
        ownServiceText += '\n';
    ownServiceText += "passfile=" + QFile::encodeName(ownPass) + '\n';
    const QByteArray rightService = ownServiceText;
    if (fault == QLatin1String("require"))
        ownServiceText += "sslmode=require\n";
    QVERIFY(write(ownPass, wrongPass) && write(ownService, ownServiceText));
    qputenv("PGSERVICEFILE", QFile::encodeName(ownService));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("PGSERVICEFILE", value); }
    } restore {sharedService};

    // The station's role may have no connection at all: the server is full for it.
    auto limit = [](const QByteArray& n) {
        server::Connection c(qgetenv("FUNK_PG_ADMIN"));
        c.exec(QByteArray("ALTER ROLE \"" + StationLink::stationName().toUtf8() + "\" CONNECTION LIMIT " + n)
                   .constData());
    };
    struct Unlimit {
        std::function<void()> undo;
        ~Unlimit() { undo(); }
    } unlimit {[&] { limit("-1"); }};
    if (fault == QLatin1String("full"))
        limit("0");

    ErrorBoxWatcher boxes;
    const int loginsBefore = failedLogins();
    Station s(m_state->path());
    s.activate(QStringLiteral("Schillerplatz"));
    const QRegularExpression panel(
        QStringLiteral("^Server: %1 seit \\d\\d:\\d\\d:\\d\\d – \\d+ Einträge warten$")
            .arg(QRegularExpression::escape(shown)));
    QTRY_VERIFY_WITH_TIMEOUT(panel.match(s.notice()).hasMatch(), Patience);
    QVERIFY(boxes.seen.isEmpty());
    s.save(QStringLiteral("schillerplatz"));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, Patience);
    QVERIFY2(boxes.seen.first().text.contains(told), qPrintable(boxes.seen.first().text));

    if (fault == QLatin1String("password")) {
        // Not tried again while nothing changed (the start's look for operations to take
        // over was refused as well).
        QTest::qWait(500);
        const int refused = failedLogins();
        QVERIFY(refused > loginsBefore);
        QTest::qWait(server::Mirror::RefusedRetry + 1000);
        QCOMPARE(failedLogins(), refused);
        QVERIFY(write(ownPass, pass));
    } else if (fault == QLatin1String("full")) {
        limit("-1");
    } else {
        QVERIFY(write(ownService, rightService));
    }
    // Mended: the entries go, and the panel says so.
    QTRY_COMPARE_WITH_TIMEOUT(s.notice(), QStringLiteral("Server: verbunden"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    QCOMPARE(boxes.seen.size(), 1);
}

void TestStation::otherSchemaVersion_bothNamedInThePanel_notTriedEachMoment_entriesGoOnceRight_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("shown");
    QTest::newRow("an older server") << 1
                                     << "Der Server hat das gemeinsame Einsatzprotokoll in Fassung 1, dieses "
                                        "Programm braucht Fassung 2; bitte scripts/funkprotokoll-server.sql "
                                        "auf dem Server einspielen";
    QTest::newRow("a newer server") << 3
                                    << "Der Server hat das gemeinsame Einsatzprotokoll in Fassung 3, dieses "
                                       "Programm kennt nur Fassung 2; bitte das Programm erneuern";
}

void TestStation::otherSchemaVersion_bothNamedInThePanel_notTriedEachMoment_entriesGoOnceRight()
{
    QFETCH(int, version);
    QFETCH(QString, shown);
    // The functions stay as they are: only the recorded version tells.
    auto setVersion = [](int v) {
        server::Connection c(qgetenv("FUNK_PG_ADMIN"));
        c.exec("UPDATE funkprotokoll.setting SET schema_version = $1::integer", {QByteArray::number(v)});
    };
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore {[&] { setVersion(server::Connection::SchemaVersion); }};
    setVersion(version);
    // Every session the database saw, the station's tries among them.
    auto sessions = [] {
        server::Connection c(qgetenv("FUNK_PG_ADMIN"));
        return c.exec("SELECT sessions FROM pg_stat_database WHERE datname = current_database()")
            .number(0, 0);
    };

    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    s.activate(QStringLiteral("Hafentor"));
    s.message(QStringLiteral("bei anderer Fassung"));
    const QRegularExpression panel(
        QStringLiteral("^Server: %1 \\(seit \\d\\d:\\d\\d:\\d\\d\\) – \\d+ Einträge warten$")
            .arg(QRegularExpression::escape(shown)));
    QTRY_VERIFY2_WITH_TIMEOUT(panel.match(s.notice()).hasMatch(), qPrintable(s.notice()), Patience);
    QVERIFY(boxes.seen.isEmpty());
    // Tried again a few seconds apart, not each moment.
    const qint64 before = sessions();
    QTest::qWait(server::Mirror::RefusedRetry + 1000);
    const qint64 tried = sessions() - before;
    QVERIFY2(tried <= 4, qPrintable(QString::number(tried)));
    QVERIFY(onServer(s.uuid()).empty());
    QVERIFY(boxes.seen.isEmpty());

    setVersion(server::Connection::SchemaVersion);
    QTRY_COMPARE_WITH_TIMEOUT(s.notice(), QStringLiteral("Server: verbunden"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    QVERIFY(boxes.seen.isEmpty());
}

// A server back after a stop long enough for the waits between tries to grow: the entries
// are there within a second. A connection cut after it served a while is made again at
// once, whatever the outage before it made the waits.
void TestStation::serverBack_caughtUpWithinASecond_aCutAfterServingMadeGoodAtOnce()
{
    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    s.activate(QStringLiteral("Brückenstraße"));
    const QUuid id = s.uuid();
    QTRY_COMPARE_WITH_TIMEOUT(onServer(id), s.archived(), Patience);
    serverScript(QStringLiteral("stop"));
    for (int i = 1; i <= 3; ++i)
        s.message(QStringLiteral("Ohne Server %1").arg(i));
    QTest::qWait(4000);
    serverScript(QStringLiteral("start"));
    const qint64 caughtUp = untilOnServer(s);
    QVERIFY2(caughtUp < 1000, qPrintable(QStringLiteral("%1 ms").arg(caughtUp)));

    qint64 best = Patience;
    for (int round = 1; round <= 3; ++round) {
        QTest::qWait(server::Mirror::LastRetry * 2);
        const int pid = holderPid();
        QVERIFY(pid != 0);
        QVERIFY(terminateBackend(pid));
        QElapsedTimer cut;
        cut.start();
        s.message(QStringLiteral("Nach dem Abbruch %1").arg(round));
        untilOnServer(s);
        best = std::min(best, cut.elapsed());
    }
    QVERIFY2(best < server::Mirror::LastRetry * 4 / 5, qPrintable(QStringLiteral("%1 ms").arg(best)));
    QVERIFY(boxes.seen.isEmpty());
}

// A station that logs nothing while the server restarts keeps its operation: no other
// station is offered it meanwhile or after, and it holds it again within a second of
// the server answering.
void TestStation::serverRestarted_idleStation_offeredToNoOne_holdsAgainWithinASecond()
{
    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    s.activate(QStringLiteral("Feldweg 1"));
    s.message(QStringLiteral("Vor dem Neustart"));
    const QUuid id = s.uuid();
    QTRY_COMPARE_WITH_TIMEOUT(onServer(id), s.archived(), Patience);
    const QString other = QStringLiteral("platz-sued");
    QVERIFY(!offeredTo(id, other));

    serverScript(QStringLiteral("stop"));
    QTest::qWait(1500);
    serverScript(QStringLiteral("start"));
    QElapsedTimer answering;
    answering.start();
    QDateTime back;
    {
        server::Connection c(qgetenv("FUNK_PG_ADMIN"));
        back = QDateTime::fromMSecsSinceEpoch(
            qint64(c.exec("SELECT extract(epoch FROM now())::float8").text(0, 0).toDouble() * 1000));
    }
    QVERIFY(!offeredTo(id, other));
    while (summaryOf(id).heard < back && answering.elapsed() < Patience) {
        QVERIFY(!offeredTo(id, other));
        QTest::qWait(20);
    }
    const qint64 held = answering.elapsed();
    qInfo("held again %lld ms after the server answered", held);
    QVERIFY2(held < 1000, qPrintable(QStringLiteral("wieder gehalten nach %1 ms").arg(held)));
    // Still its own once a whole lease has passed, though it logged nothing.
    server::Connection c(qgetenv("FUNK_PG_ADMIN"));
    QTest::qWait(int(server::Operations(c).leaseMs()) + 500);
    QVERIFY(!offeredTo(id, other));
    QVERIFY(server::Operations(c).isHeld(id));
    QCOMPARE(summaryOf(id).holder, qint64(1));
}

// The first station killed comes back: "Nein" to its own question declines the
// operation on the server too, so that no other station is offered it; and it is never
// asked for its own operation as if another station's.
void TestStation::ownNein_declinedOnTheServer_ownNeverOfferedAsAnothers()
{
    if (geteuid() != 0)
        QSKIP("a host name of its own for the first station needs root (unshare --uts)");
    const QString home = m_state->filePath(QStringLiteral("nord"));
    QVERIFY(QDir().mkpath(home));
    const QUuid id = killedFirstStation(home, this);
    QVERIFY(!id.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(offeredTo(id, QStringLiteral("platz-sued")), Patience);

    // Not even with an archive of its own that lacks it (a laptop set up again).
    const QString fresh = m_state->filePath(QStringLiteral("nord-neu"));
    QVERIFY(QDir().mkpath(fresh));
    QProcess* again =
        stationProcess(QStringLiteral("platz-nord"), {QStringLiteral("--say-no"), fresh}, fresh, this);
    QVERIFY(again->waitForFinished(Patience * 2));
    QVERIFY2(again->exitStatus() == QProcess::NormalExit && again->exitCode() == 0,
        again->readAllStandardError().constData());
    QCOMPARE(linesOf(*again).values(QStringLiteral("frage")), QStringList());

    QProcess* back =
        stationProcess(QStringLiteral("platz-nord"), {QStringLiteral("--say-no"), home}, home, this);
    QVERIFY(back->waitForFinished(Patience * 2));
    QVERIFY2(back->exitStatus() == QProcess::NormalExit && back->exitCode() == 0,
        back->readAllStandardError().constData());
    const QStringList questions = linesOf(*back).values(QStringLiteral("frage"));
    QCOMPARE(questions.size(), 1);
    QVERIFY2(!isTakeoverQuestion(questions.first()), qPrintable(questions.first()));
    QVERIFY(summaryOf(id).declined);
    QVERIFY(!offeredTo(id, QStringLiteral("platz-sued")));
}

// "Nein" to another station's operation is kept on the server: that station is not
// asked again at its next start; another station still is.
void TestStation::takeoverNein_notAskedAgainThere_stillAskedElsewhere()
{
    if (geteuid() != 0)
        QSKIP("host names of their own for the stations need root (unshare --uts)");
    const QString home = m_state->filePath(QStringLiteral("nord"));
    QVERIFY(QDir().mkpath(home));
    const QUuid id = killedFirstStation(home, this);
    QVERIFY(!id.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(offered(id), Patience);

    auto questionsAt = [this](const QString& name) {
        const QString at = m_state->filePath(name);
        QDir().mkpath(at);
        QProcess* child = stationProcess(name, {QStringLiteral("--say-no"), at}, at, this);
        if (!child->waitForFinished(Patience * 2) || child->exitStatus() != QProcess::NormalExit
            || child->exitCode() != 0)
            return QStringList {
                QStringLiteral("gescheitert: ") + QString::fromUtf8(child->readAllStandardError())};
        return linesOf(*child).values(QStringLiteral("frage"));
    };
    const QStringList first = questionsAt(QStringLiteral("platz-sued"));
    QCOMPARE(first.size(), 1);
    QVERIFY2(isTakeoverQuestion(first.first()), qPrintable(first.first()));
    QCOMPARE(questionsAt(QStringLiteral("platz-sued")), QStringList());
    QCOMPARE(questionsAt(QStringLiteral("platz-ost")), first);
    QVERIFY(!summaryOf(id).declined);
}

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    if (argc == 5 && qstrcmp(argv[1], "--station") == 0)
        return stationChild(QFile::decodeName(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    if (argc == 3 && qstrcmp(argv[1], "--first") == 0)
        return firstStationChild(QFile::decodeName(argv[2]), 4);
    if (argc == 5 && qstrcmp(argv[1], "--taker") == 0)
        return takerChild(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]), std::atoi(argv[4]));
    if (argc == 3 && qstrcmp(argv[1], "--say-no") == 0)
        return sayNoChild(QFile::decodeName(argv[2]));
    if (argc == 5 && qstrcmp(argv[1], "--taker-of-others") == 0)
        return takerChild(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]), std::atoi(argv[4]), false);
    TestStation test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_station.moc"
