// The shared journal against a real PostgreSQL, the one scripts/pg starts for this test:
// mirroring, the server going and coming back, fencing a station that lost its
// operation, and taking over.
#include "MemoryOutbox.h"

#include "journal/Writer.h"
#include "server/Connection.h"
#include "server/JournalOutbox.h"
#include "server/Listener.h"
#include "server/Mirror.h"
#include "server/Operations.h"
#include "server/Problem.h"
#include "server/Wakeup.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using server::Connection;
using server::Mirror;
using server::Operations;
using server::Piece;
using server::Problem;

namespace {

// Milliseconds, the upper bound of a wait. The QTRY macros look again and again and go on as soon
// as the condition holds, so a generous value costs time only in a run that fails anyway.
constexpr int Patience = 30000;

// Gives the connection string for looking into the database past the stations' rights and for
// preparing rows they may not change themselves. qgetenv returns an empty array when the variable
// is not set, which initTestCase checks before anything connects.
QByteArray admin()
{
    return qgetenv("FUNK_PG_ADMIN");
}

// The connection of the station of that name, which logs in as its own role.
QByteArray as(const QString& station)
{
    // The name is put in without quotes, so it must hold no blank, quote or backslash, or the
    // string would be read differently; names like platz-1 meet that.
    return Connection::serviceConninfo() + " user=" + station.toUtf8();
}

// The lease of an operation run out, as if its station had not been heard from for
// longer than the lease lasts.
void expireLease(const QUuid& id)
{
    // Sets the end of the lease by the server's own clock, so that a test neither waits for a
    // whole lease nor depends on the clock of this machine. The holder number stays as it was: a
    // takeover afterwards still names the old one, 1, and gets 2.
    Connection(admin()).exec("UPDATE funkprotokoll.operation SET lease_until = now() - interval '1 second' "
                             "WHERE id = $1::uuid",
        {id.toByteArray(QUuid::WithoutBraces)});
}

Mirror::Operation newOperation(const QString& station)
{
    // A fresh id for each call keeps the tests apart although they share one database and leave
    // their rows behind. begun and begunIso are the same moment in two notations and have to be
    // changed together.
    Mirror::Operation o;
    o.id = QUuid::createUuid();
    o.station = station;
    o.begun = QStringLiteral("19.12.2026 02:00:00");
    o.begunIso = QStringLiteral("2026-12-19T02:00:00");
    o.baseFont = QStringLiteral("Courier New,10,-1,5,400,0,0,0,0,0,0,0,0,0,0,1");
    return o;
}

// Carries no station name. A test that calls begin() directly therefore opens its connection with
// as(operation.station), so that the operation stands on the server under the name the mirror
// would have used.
Operations::Begin beginOf(const Mirror::Operation& o)
{
    return {o.id, o.begun, o.begunIso, o.baseFont};
}

// Numbers from 1 in each call: entries("Eintrag", 3) gives "Eintrag 1: ..." to "Eintrag 3: ...".
// These are not the piece numbers, which the outbox gives on appending. Calls on the same outbox
// use different prefixes, so a mixed-up order shows in a comparison. The prefix must hold no place
// marker such as %1, or the second arg() would fill it.
QStringList entries(const QString& prefix, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("%1 %2: Florian Kreis 1/44-1 an Leitstelle, Lage unverändert")
                   .arg(prefix)
                   .arg(i);
    return out;
}

// Returns the log as Operations reads it. The tests compare it as a whole with the outbox's
// vector, so a missing piece, an extra one and a wrong order all fail the same comparison.
std::vector<Piece> onServer(const QUuid& id)
{
    Connection c(admin());
    return Operations(c).pieces(id);
}

// Counts the rows in the table itself instead of going through Operations, so it is a second
// opinion: a row that pieces() did not return would make the two disagree.
qint64 countOnServer(const QUuid& id)
{
    Connection c(admin());
    return Connection(admin())
        .exec("SELECT count(*) FROM funkprotokoll.piece WHERE operation = $1::uuid",
            {id.toByteArray(QUuid::WithoutBraces)})
        .number(0, 0);
}

void serverScript(const QString& command)
{
    // Blocks until the script has ended, so the server is down or up when the caller goes on. A
    // script that could not be started or crashed gives a negative code and fails the comparison
    // too.
    const int code = QProcess::execute(
        QStringLiteral(FUNK_SOURCE_DIR "/scripts/pg"), {command, QFile::decodeName(qgetenv("FUNK_PG_DIR"))});
    // On a mismatch QCOMPARE marks the running test as failed, but returns from this helper alone;
    // the test function itself goes on with its next statement.
    QCOMPARE(code, 0);
}

// Cuts the sessions of the stations' roles on the server's side and returns how many there were.
// PostgreSQL counts a superuser as a member of every role, so without the rolsuper condition the
// sessions of superusers would be cut as well.
int terminateStations()
{
    Connection c(admin());
    const auto r = c.exec("SELECT count(pg_terminate_backend(a.pid)) FROM pg_stat_activity a "
                          "JOIN pg_roles r ON r.oid = a.usesysid "
                          "WHERE NOT r.rolsuper AND pg_has_role(r.oid, 'funkprotokoll_platz', 'MEMBER')");
    return int(r.number(0, 0));
}

bool serverUp()
{
    // Opening the connection is the whole check, and it is closed again on return. A Problem of
    // whatever kind counts as "not up", a refused login as much as a missing server.
    try {
        Connection c(admin());
        return true;
    } catch (const Problem&) {
        return false;
    }
}

// A port that takes connections and never answers: a server that hangs, or packets
// that go nowhere after the handshake.
class SilentPort final {
public:
    // The kernel completes the handshake for a listening socket by itself, up to the backlog, even
    // though accept() is never called. A client thus connects, sends its first message and waits
    // for an answer that does not come.
    SilentPort()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port asked for is 0, which lets the kernel pick a free one; getsockname
        // below finds out which it was.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        // The port is taken over only if each step before it worked. Otherwise m_port stays 0, and
        // the test using this object stops at its check of port().
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_fd, 8) == 0
            && getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~SilentPort() { close(m_fd); }
    // A copy would close the same descriptor a second time, by then perhaps somebody else's.
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    // The timeout is in seconds, as libpq takes it. The address is numeric, so no name lookup
    // comes in between, and without SSL libpq begins with its startup message, the one that stays
    // unanswered here.
    QByteArray conninfo(int connectTimeout) const
    {
        return "host=127.0.0.1 port=" + QByteArray::number(m_port)
            + " dbname=funkprotokoll user=funkprotokoll sslmode=disable connect_timeout="
            + QByteArray::number(connectTimeout);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

// Qt Test runs the slots in the order declared, with cleanup() after each test function and each
// data row, and a _data slot supplies the rows of the test it is named after. The tests share one
// server and one database, so they have to run one after the other: some stop the server, cut the
// stations' sessions or rely on nobody else beginning an operation meanwhile.
class TestServer final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void mirror_sendsEveryPieceOnceInOrder();
    void journalOutbox_sendsWhatTheJournalCommitted_andGoesOnAfterARestart();
    void journalOutbox_nextRunSendsWhatAnEarlierOneLeft_data();
    void journalOutbox_nextRunSendsWhatAnEarlierOneLeft();
    void pieces_keepEveryCharacterAndAttribute();
    void addPieces_again_changesNothing_gapRefused();
    void begin_again_usesUpNoNumber();
    void mirror_pieceOfOtherBytes_refused_stationTold();
    void state_isMirrored();
    void mirror_serverDownAtStart_tellsOnceAndCatchesUp();
    void mirror_serverRestarted_tellsOnceAndCatchesUp();
    void mirror_backendTerminated_reconnectsUntold();
    void fencing_oldHolderRefusedByServer_keptAsAddendum();
    void fencing_takeOverAmidWrites_noOldWriteAfterIt();
    void takeOver_heldOperation_refused();
    void takeOver_twoAtOnce_exactlyOneWins();
    void unheld_onlyAnothersUnsavedLapsedOperations_data();
    void unheld_onlyAnothersUnsavedLapsedOperations();
    void role_mayNotWriteTables_data();
    void role_mayNotWriteTables();
    void connection_failures_inGerman();
    void mirror_silentServer_toldUnreachable_stopsAtOnce();
    void listener_followsEachPieceAsItComes();
};

void TestServer::initTestCase()
{
    // Checked before serverUp(), because libpq reads an empty connection string as "use the
    // defaults" and could then reach some other server. A failure in initTestCase keeps the test
    // functions from running.
    QVERIFY2(!admin().isEmpty(), "runs under scripts/pg run");
    QVERIFY(serverUp());
}

void TestServer::cleanup()
{
    // A test that failed with the server stopped leaves it running for the next.
    if (!serverUp())
        serverScript(QStringLiteral("start"));
}

void TestServer::mirror_sendsEveryPieceOnceInOrder()
{
    // The mirror works on this object itself, and its progress is read back from here, so the
    // outbox is declared first and destroyed after the mirror. The other tests keep the same
    // order.
    MemoryOutbox outbox;
    const auto operation = newOperation(QStringLiteral("platz-1"));
    outbox.append(entries(QStringLiteral("Eintrag"), 3));
    Mirror mirror(outbox, operation, as(operation.station));
    QSignalSpy sent(&mirror, &Mirror::sent);
    mirror.start();
    QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), 3, Patience);

    // More than one call carries, while the first is under way.
    outbox.append(entries(QStringLiteral("Nachtrag"), Mirror::Batch * 2 + 5));
    mirror.wake();
    QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), outbox.last(), Patience);
    // The outbox now ends at 3 + 2 * Batch + 5. Equal contents show that nothing was lost or
    // reordered across the calls, and the row count that nothing was stored beside them.
    QCOMPARE(onServer(operation.id), outbox.all());
    QCOMPARE(countOnServer(operation.id), outbox.last());

    Connection c(admin());
    const auto summary = Operations(c).summary(operation.id);
    QVERIFY(summary);
    QCOMPARE(summary->station, QStringLiteral("platz-1"));
    // The first station to hold an operation has the number 1, and a takeover raises it by one.
    // The fencing tests rest on this count.
    QCOMPARE(summary->holder, 1);
    QCOMPARE(summary->pieces, outbox.last());
    QVERIFY(Operations(c).isHeld(operation.id));
    // The end of the run lets go of it at once.
    mirror.finish();
    QVERIFY(mirror.waitFinished(Patience));
    // Read straight after the end of the run, without waiting: the hold has been given back by
    // then, not left to lapse with the lease.
    QVERIFY(!Operations(c).isHeld(operation.id));
}

void TestServer::journalOutbox_sendsWhatTheJournalCommitted_andGoesOnAfterARestart()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The directory inside the temporary one is not made here, so open() has to create it, as on a
    // station's first start.
    const QString path = home.filePath(QStringLiteral("funkprotokoll/einsaetze.sqlite"));
    journal::Writer writer(path);
    QVERIFY(writer.open());
    QVERIFY(writer.begin(QStringLiteral("19.12.2026 02:00:00"), QStringLiteral("Courier New,10")));
    std::vector<Piece> expected;
    // Writes to the journal and to the expected list together. The number is taken before the
    // push: with nothing in the list the piece gets 1, with three in it 4, which is how the outbox
    // must number them as well.
    auto add = [&](const QString& text, bool paragraphEnd, int styles, int size) {
        writer.add({text, paragraphEnd, styles, size});
        expected.push_back({qint64(expected.size()) + 1, text, paragraphEnd, styles, size});
    };
    add(QStringLiteral("Einsatzbeginn"), true, 1, 12);
    add(QStringLiteral("02:01 Florian 1/44-1 an Leitstelle: "), false, -1, 0);
    add(QStringLiteral("Straße frei, Ölspur"), true, 3, 0);
    writer.setLines(2);
    // The length is given because the data starts with a NUL byte; without it QByteArray would
    // stop there and be empty. The NUL and the seven letters make 8.
    writer.setState(QByteArray("\x00Zustand", 8), QStringLiteral("Hauptstraße 5"), QStringLiteral("B3"));
    QVERIFY(writer.commit());

    const QUuid id = QUuid::fromString(writer.currentUuid());
    auto operation = newOperation(QStringLiteral("platz-1"));
    // The random id of newOperation gives way to the journal's, so that the record on the station
    // and the operation on the server go by the same one.
    operation.id = id;
    Connection c(admin());
    {
        server::JournalOutbox outbox(path, writer.currentId());
        QCOMPARE(outbox.header()->begun, QStringLiteral("19.12.2026 02:00:00"));
        Mirror mirror(outbox, operation, as(operation.station));
        mirror.start();
        QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(id), 3, Patience);
        // Pieces and state are confirmed separately, so with three pieces sent the state may still
        // be on its way. Once the lines are there the location can be compared without a wait, as
        // both belong to the same state.
        QTRY_COMPARE_WITH_TIMEOUT(Operations(c).summary(id)->lines, 2, Patience);
        QCOMPARE(onServer(id), expected);
        QCOMPARE(Operations(c).summary(id)->location, QStringLiteral("Hauptstraße 5"));
        // Wait until the outbox itself knows that the state has arrived, so that the next commit
        // starts from a settled point.
        QTRY_VERIFY_WITH_TIMEOUT(!outbox.unsentState(id), Patience);

        // Woken by each commit, as the window does.
        add(QStringLiteral("02:02 Leitstelle an alle"), true, -1, 0);
        writer.setLines(3);
        QVERIFY(writer.commit());
        // After the commit, not before it: the outbox reads the archive, and a mirror woken
        // earlier could look, find nothing new and go back to waiting.
        mirror.wake();
        QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(id), 4, Patience);
        mirror.stop();
    }

    // Written while no mirror ran; what reached the server is known from the archive.
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("02:1%1 Nachtrag").arg(i), true, -1, 0);
    // Three lines so far and five more. In pieces, where an entry may take two, it is four and
    // five, so the numbers expected below are 9 pieces and 8 lines.
    writer.setLines(8);
    writer.markSaved();
    QVERIFY(writer.commit());
    server::JournalOutbox again(path, writer.currentId());
    // A new outbox object on the same archive. That it starts at 4 shows that the progress was
    // kept in the file and not in the object that is gone.
    QCOMPARE(again.sentUpTo(id), 4);
    QCOMPARE(again.unsentPieces(id, 4, 100).size(), size_t(5));
    QVERIFY(again.unsentState(id));
    Mirror mirror(again, operation, as(operation.station));
    mirror.start();
    QTRY_COMPARE_WITH_TIMEOUT(again.sentUpTo(id), 9, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(Operations(c).summary(id)->savedPieces, 9, Patience);
    QCOMPARE(Operations(c).summary(id)->lines, 8);
    QCOMPARE(onServer(id), expected);
}

void TestServer::journalOutbox_nextRunSendsWhatAnEarlierOneLeft_data()
{
    // What the run had written after the server had all else.
    QTest::addColumn<QString>("left");
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("an entry") << "entry";
    QTest::newRow("the end") << "end";
    QTest::newRow("the save") << "save";
}

void TestServer::journalOutbox_nextRunSendsWhatAnEarlierOneLeft()
{
    QFETCH(QString, left);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = home.filePath(QStringLiteral("funkprotokoll/einsaetze.sqlite"));
    auto writer = std::make_unique<journal::Writer>(path);
    QVERIFY(writer->open());
    QVERIFY(writer->begin(QStringLiteral("19.12.2026 02:00:00"), QStringLiteral("Courier New,10")));
    for (const QString& text : entries(QStringLiteral("Eintrag"), 3))
        writer->add({text, true, -1, 0});
    writer->setLines(3);
    QVERIFY(writer->commit());
    // Kept now, because the writer is closed further down and the next one has a current record of
    // its own.
    const qint64 record = writer->currentId();
    auto operation = newOperation(QStringLiteral("platz-1"));
    operation.id = QUuid::fromString(writer->currentUuid());
    {
        server::JournalOutbox outbox(path, record);
        QVERIFY(outbox.header());
        Mirror mirror(outbox, operation);
        mirror.start();
        QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), 3, Patience);
        // Both waits are needed: a state still unsent when the mirror stops would count as left
        // over and spoil the row "nothing".
        QTRY_VERIFY_WITH_TIMEOUT(!outbox.unsentState(operation.id), Patience);
        mirror.stop();
    }
    if (left == QLatin1String("entry")) {
        writer->add({QStringLiteral("Letzter Eintrag"), true, -1, 0});
        writer->setLines(4);
    } else if (left == QLatin1String("end")) {
        writer->markEnded();
    } else if (left == QLatin1String("save")) {
        writer->markSaved();
    }
    // In the row "nothing" this commit has no change to write, and it must not make the record
    // look unfinished.
    QVERIFY(writer->commit());
    writer.reset();

    // The next run, with a record of its own.
    journal::Writer next(path);
    QVERIFY(next.open());
    QVERIFY(next.begin(QStringLiteral("19.12.2026 03:00:00"), QStringLiteral("Courier New,10")));
    QVERIFY(next.commit());
    // The current record is named so that it is left out: its own run is still writing it and
    // sends it with its own mirror.
    const auto unfinished = server::JournalOutbox::unfinished(path, next.currentId());
    if (left == QLatin1String("nothing")) {
        QCOMPARE(unfinished, std::vector<qint64>());
        return;
    }
    QCOMPARE(unfinished, std::vector<qint64> {record});
    {
        server::JournalOutbox outbox(path, record);
        Mirror mirror(outbox, operation);
        QSignalSpy finished(&mirror, &Mirror::finished);
        // Asked to finish before it starts, the mirror sends what is left and then ends by itself.
        // The spy is set up before both calls, so the signal cannot come too early for it.
        mirror.finish();
        mirror.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Patience);
    }
    Connection c(admin());
    const auto summary = Operations(c).summary(operation.id);
    QVERIFY(summary);
    // Three pieces were there before; the entry is the one leftover that adds a piece. End and
    // save change the state alone, and a save covers the 3 pieces written up to then.
    QCOMPARE(summary->pieces, left == QLatin1String("entry") ? 4 : 3);
    if (left != QLatin1String("entry"))
        QCOMPARE(summary->lines, 3);
    QCOMPARE(summary->ended, left == QLatin1String("end"));
    QCOMPARE(summary->savedPieces, left == QLatin1String("save") ? 3 : 0);
    // What has been sent must also be noted in the archive, or each later run would take this
    // record up again.
    QCOMPARE(server::JournalOutbox::unfinished(path, next.currentId()), std::vector<qint64>());
}

void TestServer::pieces_keepEveryCharacterAndAttribute()
{
    std::vector<Piece> pieces;
    auto add = [&](const QString& text, bool end, int styles, int size) {
        pieces.push_back({qint64(pieces.size() + 1), text, end, styles, size});
    };
    add(QStringLiteral("Straße, Öl, Ähre, Übung – „Zitat“ €"), false, -1, 0);
    // An empty text is a piece as well: it can end a paragraph and carry attributes, here two
    // style bits joined to 0x5, and must not be dropped or arrive as null.
    add(QString(), true, 0x1 | 0x4, 14);
    add(QStringLiteral("Zeile\nmit Umbruch\tund Tab"), true, 0x2, 8);
    // The first character lies outside the basic plane and takes two QChars, which have to stay
    // together.
    add(QString::fromUtf16(u"\U0001F692 Löschzug"), false, 0x8, 0);
    // What no text type of the server can hold: a NUL and a lone surrogate.
    add(QString(QChar(0)) + QStringLiteral("x") + QChar(0xD800), true, -1, 0);
    // Quotes, a backslash and braces mean something in SQL and in array literals. The text comes
    // back unchanged only if it travels as data and never as part of a statement.
    add(QStringLiteral("'; DROP TABLE funkprotokoll.piece; --\\\"{}"), true, -1, 0);
    add(QString(5000, QChar(u'ä')), true, -1, 72);

    MemoryOutbox outbox;
    for (const auto& p : pieces)
        outbox.append(p);
    const auto operation = newOperation(QStringLiteral("platz-1"));
    Mirror mirror(outbox, operation, as(operation.station));
    mirror.start();
    QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), qint64(pieces.size()), Patience);
    QCOMPARE(onServer(operation.id), pieces);
}

void TestServer::addPieces_again_changesNothing_gapRefused()
{
    const auto operation = newOperation(QStringLiteral("platz-1"));
    Connection c(as(operation.station));
    Operations ops(c);
    QCOMPARE(ops.begin(beginOf(operation)), 1);
    // Beginning the same operation again is no error and gives the same holder number, which a
    // mirror relies on when it reconnects.
    QCOMPARE(ops.begin(beginOf(operation)), 1);
    const std::vector<Piece> first = {
        {1, QStringLiteral("eins"), true, -1, 0}, {2, QStringLiteral("zwei"), true, -1, 0}};
    QCOMPARE(ops.addPieces(operation.id, 1, first), Operations::Write::Ok);
    // Sent again after a lost answer, overlapping what came since.
    const std::vector<Piece> again = {
        {2, QStringLiteral("zwei"), true, -1, 0}, {3, QStringLiteral("drei"), true, -1, 0}};
    // Piece 2 is already there with the same bytes and is passed over, 3 is new and is stored. The
    // call after it brings 1 and 2 once more and changes nothing.
    QCOMPARE(ops.addPieces(operation.id, 1, again), Operations::Write::Ok);
    QCOMPARE(ops.addPieces(operation.id, 1, first), Operations::Write::Ok);
    const std::vector<Piece> expected = {first[0], first[1], again[1]};
    QCOMPARE(onServer(operation.id), expected);

    // The server has pieces up to 3, so 4 would be next. Taking 5 would leave a hole that a reader
    // of the log could not tell from a lost entry.
    const std::vector<Piece> gap = {{5, QStringLiteral("fünf"), true, -1, 0}};
    try {
        ops.addPieces(operation.id, 1, gap);
        QFAIL("a piece after a gap was taken");
    } catch (const Problem& problem) {
        QCOMPARE(problem.kind(), Problem::Kind::Refused);
        QVERIFY(problem.message().contains(QStringLiteral("weist die Anfrage zurück")));
    }
    QCOMPARE(countOnServer(operation.id), 3);

    // The same number with other bytes: the whole call refused, loudly, nothing stored.
    const std::vector<Piece> other = {
        {3, QStringLiteral("drei"), true, -1, 0}, {4, QStringLiteral("vier"), true, -1, 0}};
    // Four variants of piece 3, each differing from the stored one in a single respect: text,
    // paragraph end, styles, size. Leaving one of them out of the server's comparison would let
    // that row through.
    for (Piece changed :
        {Piece {3, QStringLiteral("DREI"), true, -1, 0}, Piece {3, QStringLiteral("drei"), false, -1, 0},
            Piece {3, QStringLiteral("drei"), true, 2, 0}, Piece {3, QStringLiteral("drei"), true, -1, 9}}) {
        try {
            // Piece 4 behind the changed one would be acceptable by itself. The log still ending
            // at 3 afterwards shows that a call is stored whole or not at all.
            ops.addPieces(operation.id, 1, {changed, other[1]});
            QFAIL("a piece of other bytes under a number the server has was taken");
        } catch (const Problem& problem) {
            QCOMPARE(problem.kind(), Problem::Kind::Refused);
            QCOMPARE(problem.message(), Operations::differsText(3));
        }
    }
    QCOMPARE(onServer(operation.id), expected);
    QCOMPARE(ops.summary(operation.id)->pieces, 3);
}

void TestServer::begin_again_usesUpNoNumber()
{
    // Each reconnect of a mirror begins its operation again: the list's numbers have no
    // gaps for it.
    auto numberOf = [](const QUuid& id) {
        return Connection(admin())
            .exec("SELECT number FROM funkprotokoll.operation WHERE id = $1::uuid",
                {id.toByteArray(QUuid::WithoutBraces)})
            .number(0, 0);
    };
    Connection c(as(QStringLiteral("platz-1")));
    Operations ops(c);
    const auto first = newOperation(QStringLiteral("platz-1"));
    ops.begin(beginOf(first));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(ops.begin(beginOf(first)), 1);
    const auto second = newOperation(QStringLiteral("platz-1"));
    ops.begin(beginOf(second));
    // If the first operation has number n, the second must have n + 1. Drawing a number on each
    // begin, the five repeated ones included, would give n + 6.
    QCOMPARE(numberOf(second.id), numberOf(first.id) + 1);
}

void TestServer::mirror_pieceOfOtherBytes_refused_stationTold()
{
    // The server holds piece 2 with other bytes than this station's outbox (a record
    // rewritten on the station): the mirror says so, once, and stores nothing of it.
    const auto operation = newOperation(QStringLiteral("platz-1"));
    {
        // In a block of its own, so that this connection is closed before the mirror opens one for
        // the same station.
        Connection c(as(operation.station));
        Operations ops(c);
        ops.begin(beginOf(operation));
        ops.addPieces(operation.id, 1,
            {{1, QStringLiteral("Eintrag 1"), true, -1, 0}, {2, QStringLiteral("anders"), true, -1, 0}});
    }
    MemoryOutbox outbox;
    outbox.append(
        QStringList {QStringLiteral("Eintrag 1"), QStringLiteral("Eintrag 2"), QStringLiteral("Eintrag 3")});
    // The outbox counts piece 1 as sent, so the mirror goes on with 2, the very piece the server
    // has differently.
    outbox.markSent(operation.id, 1);
    Mirror mirror(outbox, operation, as(operation.station));
    QSignalSpy refused(&mirror, &Mirror::refused);
    mirror.start();
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, Patience);
    QCOMPARE(refused.first().first().toString(), Operations::differsText(2));
    // Time for several further tries. The refusal will not go away by itself, so repeating the
    // message each time would only bury the operator in it.
    QTest::qWait(Mirror::FirstRetry * 4);
    QCOMPARE(refused.count(), 1);
    // Piece 3 is not on the server either: stored past the refused one, it would make the log look
    // complete.
    QCOMPARE(countOnServer(operation.id), 2);
    QCOMPARE(onServer(operation.id).back().text, QStringLiteral("anders"));
    QVERIFY(outbox.sentUpTo(operation.id) < 3);
}

void TestServer::state_isMirrored()
{
    MemoryOutbox outbox;
    const auto operation = newOperation(QStringLiteral("platz-1"));
    outbox.append(entries(QStringLiteral("Eintrag"), 4));
    Mirror mirror(outbox, operation, as(operation.station));
    mirror.start();
    // Ten bytes, counted because of the NUL at the front. The last one, 0xff, does not occur in
    // valid UTF-8, so the value arrives unharmed only if it is carried as bytes from end to end.
    const QByteArray window("\x00\x01Zustand\xff", 10);
    // Seven lines with four pieces in the outbox: the two differ on purpose, so the server must
    // keep the number it is told and not count pieces.
    outbox.setState({1, 7, QStringLiteral("Hauptstraße 5"), QStringLiteral("B3 Wohnhaus"), window, 2, false});
    mirror.wake();
    Connection c(admin());
    QTRY_VERIFY_WITH_TIMEOUT(Operations(c).summary(operation.id)->lines == 7, Patience);
    auto summary = Operations(c).summary(operation.id);
    QCOMPARE(summary->location, QStringLiteral("Hauptstraße 5"));
    QCOMPARE(summary->savedPieces, 2);
    QVERIFY(!summary->ended);
    const auto r = c.exec("SELECT keyword, state FROM funkprotokoll.operation WHERE id = $1::uuid",
        {operation.id.toByteArray(QUuid::WithoutBraces)});
    QCOMPARE(r.text(0, 0), QStringLiteral("B3 Wohnhaus"));
    QCOMPARE(r.binary(0, 1), window);

    // A new version goes with the new contents. markStateSent names the version it confirms, so
    // confirming 1 says nothing about this one.
    outbox.setState({2, 7, QStringLiteral("Hauptstraße 5"), QStringLiteral("B3 Wohnhaus"), window, 4, true});
    mirror.wake();
    QTRY_VERIFY_WITH_TIMEOUT(Operations(c).summary(operation.id)->ended, Patience);
    QCOMPARE(Operations(c).summary(operation.id)->savedPieces, 4);
}

void TestServer::mirror_serverDownAtStart_tellsOnceAndCatchesUp()
{
    // Stopped before the mirror exists, so its very first connection fails and it has not yet
    // begun the operation on the server.
    serverScript(QStringLiteral("stop"));
    MemoryOutbox outbox;
    const auto operation = newOperation(QStringLiteral("platz-1"));
    outbox.append(entries(QStringLiteral("Eintrag"), 5));
    Mirror mirror(outbox, operation, as(operation.station));
    QSignalSpy unreachable(&mirror, &Mirror::unreachable);
    QSignalSpy reachable(&mirror, &Mirror::reachable);
    mirror.start();
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, Patience);
    QCOMPARE(unreachable.first().first().toString(), Mirror::unreachableText());
    outbox.append(entries(QStringLiteral("Während"), 5));
    mirror.wake();
    // Several tries fail meanwhile; the operator hears of it once.
    QTest::qWait(Mirror::FirstRetry * 4);
    serverScript(QStringLiteral("start"));
    QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), 10, Patience);
    // One message each way, however many tries failed in between. Five entries from before the
    // start and five from the outage make the ten awaited above.
    QCOMPARE(unreachable.count(), 1);
    QCOMPARE(reachable.count(), 1);
    QCOMPARE(reachable.first().first().toString(), Mirror::reachableText());
    QCOMPARE(onServer(operation.id), outbox.all());
}

void TestServer::mirror_serverRestarted_tellsOnceAndCatchesUp()
{
    MemoryOutbox outbox;
    const auto operation = newOperation(QStringLiteral("platz-1"));
    outbox.append(entries(QStringLiteral("Vorher"), 3));
    Mirror mirror(outbox, operation, as(operation.station));
    QSignalSpy unreachable(&mirror, &Mirror::unreachable);
    QSignalSpy reachable(&mirror, &Mirror::reachable);
    mirror.start();
    QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), 3, Patience);

    serverScript(QStringLiteral("stop"));
    // Four rounds of two entries with a wake each, so the mirror is prompted repeatedly while
    // nothing can be sent. With the three from before, the outbox ends at 11.
    for (int i = 0; i < 4; ++i) {
        outbox.append(entries(QStringLiteral("Ausfall %1").arg(i), 2));
        mirror.wake();
        QTest::qWait(Mirror::FirstRetry);
    }
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, Patience);
    // The mark may move only when the server has confirmed a piece; had it moved during the
    // outage, those entries would never be sent.
    QCOMPARE(outbox.sentUpTo(operation.id), 3);
    serverScript(QStringLiteral("start"));
    QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), outbox.last(), Patience);
    QCOMPARE(unreachable.count(), 1);
    QCOMPARE(reachable.count(), 1);
    QCOMPARE(onServer(operation.id), outbox.all());
    // The lease outlived the server's restart.
    Connection c(admin());
    QVERIFY(Operations(c).isHeld(operation.id));
}

void TestServer::mirror_backendTerminated_reconnectsUntold()
{
    MemoryOutbox outbox;
    const auto operation = newOperation(QStringLiteral("platz-1"));
    outbox.append(entries(QStringLiteral("Vorher"), 3));
    Mirror mirror(outbox, operation, as(operation.station));
    QSignalSpy unreachable(&mirror, &Mirror::unreachable);
    QSignalSpy refused(&mirror, &Mirror::refused);
    mirror.start();
    QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), 3, Patience);

    for (int round = 0; round < 3; ++round) {
        // Exactly one session: the mirror keeps a single connection, and earlier tests have closed
        // theirs. The second and third rounds also show that it was made anew after the cut.
        QCOMPARE(terminateStations(), 1);
        outbox.append(entries(QStringLiteral("Runde %1").arg(round), 3));
        mirror.wake();
        QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), outbox.last(), Patience);
    }
    QCOMPARE(onServer(operation.id), outbox.all());
    QCOMPARE(countOnServer(operation.id), outbox.last());
    // A session cut while the server itself is up is mended by the next connection, so the
    // operator hears nothing, neither of an outage nor of a refusal.
    QCOMPARE(unreachable.count(), 0);
    QCOMPARE(refused.count(), 0);
    Connection c(admin());
    QTRY_VERIFY_WITH_TIMEOUT(Operations(c).isHeld(operation.id), Patience);
}

void TestServer::fencing_oldHolderRefusedByServer_keptAsAddendum()
{
    MemoryOutbox first;
    const auto operation = newOperation(QStringLiteral("platz-1"));
    first.append(entries(QStringLiteral("Platz 1"), 3));
    auto mirror = std::make_unique<Mirror>(first, operation, as(operation.station));
    mirror->start();
    QTRY_COMPARE_WITH_TIMEOUT(first.sentUpTo(operation.id), 3, Patience);

    // Platz 1 loses its connection for longer than its lease; platz 2 takes over and
    // goes on in the same log.
    mirror.reset();
    expireLease(operation.id);
    Connection second(as(QStringLiteral("platz-2")));
    Operations ops(second);
    // The second argument is the holder number the taker has seen, so a takeover based on an
    // outdated look does not go through. The answer is the taker's own number, needed for its
    // writes from now on.
    const auto holder = ops.takeOver(operation.id, 1);
    QCOMPARE(holder, std::optional<qint64>(2));
    // Platz 1 got three pieces through, so platz 2 goes on at 4. Platz 1 will use 4 and 5 as well
    // for its own later entries, and the holder number alone tells them apart.
    const std::vector<Piece> theirs = {{4, QStringLiteral("Platz 2: Wiederaufnahme"), true, -1, 0},
        {5, QStringLiteral("Platz 2"), true, -1, 0}};
    QCOMPARE(ops.addPieces(operation.id, 2, theirs), Operations::Write::Ok);

    // Platz 1 logged on meanwhile, and its connection comes back.
    first.append(entries(QStringLiteral("Platz 1 danach"), 3));
    first.setState({1, 6, QStringLiteral("Platz-1-Ort"), QString(), QByteArray("x"), 0, false});
    Mirror again(first, operation, as(operation.station));
    QSignalSpy takenOver(&again, &Mirror::takenOver);
    again.start();
    QTRY_COMPARE_WITH_TIMEOUT(first.sentUpTo(operation.id), 6, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(takenOver.count(), 1, Patience);
    // The first piece that did not get into the log: 1 to 3 are in it, 4 to 6 went to the
    // addendum. For the outbox these count as sent too, so they are not sent again.
    QCOMPARE(takenOver.first().at(0).toLongLong(), 4);
    // Told by name who took over.
    QCOMPARE(takenOver.first().at(1).toString(), Mirror::takenOverText(QStringLiteral("platz-2")));
    QCOMPARE(again.takenBy(), QStringLiteral("platz-2"));

    std::vector<Piece> log = onServer(operation.id);
    QCOMPARE(log.size(), size_t(5));
    QCOMPARE(log[3], theirs[0]);
    QCOMPARE(log[4], theirs[1]);
    const auto all = first.all();
    QCOMPARE(
        std::vector<Piece>(log.begin(), log.begin() + 3), std::vector<Piece>(all.begin(), all.begin() + 3));
    const auto addendum = ops.addendum(operation.id);
    QCOMPARE(addendum.size(), size_t(3));
    for (size_t i = 0; i < addendum.size(); ++i) {
        QCOMPARE(addendum[i].station, QStringLiteral("platz-1"));
        QCOMPARE(addendum[i].holder, 1);
        // The outbox is indexed from 0 and its pieces are numbered from 1, so the first addendum
        // piece, number 4, is all[3].
        QCOMPARE(addendum[i].piece, all[3 + i]);
    }
    // The state of the fenced station did not replace the holder's.
    QTRY_COMPARE_WITH_TIMEOUT(
        Connection(admin())
            .exec("SELECT count(*) FROM funkprotokoll.addendum_state WHERE operation = $1::uuid",
                {operation.id.toByteArray(QUuid::WithoutBraces)})
            .number(0, 0),
        1, Patience);
    QCOMPARE(ops.summary(operation.id)->station, QStringLiteral("platz-2"));
    QVERIFY(ops.summary(operation.id)->location != QStringLiteral("Platz-1-Ort"));

    // Even a client that ignores the answer cannot write with the old number.
    const std::vector<Piece> late = {{7, QStringLiteral("spät"), true, -1, 0}};
    Connection direct(as(QStringLiteral("platz-1")));
    // The write is answered with Lost and not with an exception: the piece is kept, just not in
    // the log, which still has its five.
    QCOMPARE(Operations(direct).addPieces(operation.id, 1, late), Operations::Write::Lost);
    QCOMPARE(onServer(operation.id).size(), size_t(5));
}

void TestServer::fencing_takeOverAmidWrites_noOldWriteAfterIt()
{
    // The old holder writes one piece after the other, as fast as it can, and knows
    // nothing of the takeover: the server alone decides where its pieces go.
    const auto operation = newOperation(QStringLiteral("platz-1"));
    Connection old(as(operation.station));
    QCOMPARE(Operations(old).begin(beginOf(operation)), 1);
    // done and written are atomic because both threads use them. The plain vector answers belongs
    // to the writer thread until join(), and the test reads it only after that.
    std::atomic<bool> done {false};
    std::atomic<int> written {0};
    std::vector<Operations::Write> answers;
    std::thread writer([&] {
        // Goes on after done until at least 20 answers are in and the last is not Ok, so the list
        // surely reaches beyond the takeover. The limit inside ends the loop if Lost never came.
        for (qint64 seq = 1; !done || answers.size() < 20 || answers.back() == Operations::Write::Ok; ++seq) {
            const std::vector<Piece> one = {{seq, QStringLiteral("Platz 1: %1").arg(seq), true, -1, 0}};
            answers.push_back(Operations(old).addPieces(operation.id, 1, one));
            ++written;
            if (answers.size() > 100000)
                break;
        }
    });
    // Enough writes before the takeover that it falls into a running stream and the accepted part
    // is not empty.
    QTRY_VERIFY_WITH_TIMEOUT(written >= 50, Patience);
    Connection second(as(QStringLiteral("platz-2")));
    Operations ops(second);
    // Its lease runs out (its writes renew nothing: that is the mirror's hold alone).
    expireLease(operation.id);
    const auto holder = ops.takeOver(operation.id, 1);
    QCOMPARE(holder, std::optional<qint64>(2));
    // Read after the takeover, when holder 1 can add nothing more, so this number is final and
    // platz 2 can go on right behind it. Read before, it could be overtaken by another write of
    // the old holder.
    const qint64 at = ops.summary(operation.id)->pieces;
    const std::vector<Piece> theirs = {{at + 1, QStringLiteral("Platz 2: Wiederaufnahme"), true, -1, 0}};
    QCOMPARE(ops.addPieces(operation.id, 2, theirs), Operations::Write::Ok);
    done = true;
    writer.join();

    // Every answer before the takeover was "ok", every one after it "lost".
    const auto firstLost = std::find(answers.begin(), answers.end(), Operations::Write::Lost);
    QVERIFY(firstLost != answers.end());
    QVERIFY(std::find(firstLost, answers.end(), Operations::Write::Ok) == answers.end());
    const qint64 accepted = qint64(firstLost - answers.begin());
    // If the old holder had 57 writes accepted, the log held 57 pieces at the takeover, platz 2's
    // first piece is 58, and the old holder's own 58 is the first in the addendum. The checks
    // below follow these numbers.
    QCOMPARE(accepted, at);
    const auto log = onServer(operation.id);
    QCOMPARE(qint64(log.size()), at + 1);
    QCOMPARE(log.back(), theirs.front());
    const auto addendum = ops.addendum(operation.id);
    QCOMPARE(qint64(addendum.size()), qint64(answers.size()) - accepted);
    QCOMPARE(addendum.front().piece.seq, accepted + 1);
}

void TestServer::takeOver_heldOperation_refused()
{
    MemoryOutbox outbox;
    const auto operation = newOperation(QStringLiteral("platz-1"));
    outbox.append(entries(QStringLiteral("Eintrag"), 4));
    auto mirror = std::make_unique<Mirror>(outbox, operation, as(operation.station));
    mirror->start();
    QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), 4, Patience);

    Connection other(as(QStringLiteral("platz-2")));
    Operations ops(other);
    // Looks for this one operation in the list, since operations of other tests may be on offer
    // there too.
    auto listed = [&] {
        for (const auto& s : ops.unheld()) {
            if (s.id == operation.id)
                return true;
        }
        return false;
    };
    QVERIFY(!listed());
    try {
        // The holder number is the right one, so the running lease is the only thing that stands
        // against it.
        ops.takeOver(operation.id, 1);
        QFAIL("an operation whose lease runs was taken over");
    } catch (const Problem& problem) {
        QCOMPARE(problem.kind(), Problem::Kind::Refused);
    }
    QCOMPARE(ops.summary(operation.id)->holder, 1);
    // Its station is away for a while, idle: the lease still runs, renewed.
    QTest::qWait(int(Operations(other).leaseMs()) + 500);
    // The wait was longer than a full lease. Still not on offer, the operation must have had its
    // lease renewed by the idle mirror in the meantime.
    QVERIFY(!listed());

    // Its station ends without saving: now it is offered at once, and can be taken.
    mirror->finish();
    QVERIFY(mirror->waitFinished(Patience));
    mirror.reset();
    QVERIFY(listed());
    const auto summary = ops.summary(operation.id);
    QCOMPARE(summary->pieces, 4);
    QCOMPARE(summary->station, QStringLiteral("platz-1"));
    // Declining it with an old holder number does nothing; with the seen one it is no
    // longer offered to this station, until it is taken over; other stations still are.
    QVERIFY(!ops.decline(operation.id, 7));
    QVERIFY(ops.decline(operation.id, 1));
    QVERIFY(!listed());
    Connection third(as(QStringLiteral("platz-a")));
    const auto toThird = Operations(third).unheld();
    QVERIFY(std::any_of(toThird.begin(), toThird.end(), [&](const auto& u) { return u.id == operation.id; }));
    // Declining hides an operation from the list but does not bar this station from taking it
    // after all; the holder number is still 1 and becomes 2.
    QCOMPARE(ops.takeOver(operation.id, 1), std::optional<qint64>(2));
    QCOMPARE(ops.summary(operation.id)->station, QStringLiteral("platz-2"));
}

void TestServer::takeOver_twoAtOnce_exactlyOneWins()
{
    // Which thread comes first changes from round to round, and so does how closely they meet;
    // twenty rounds give a clash a fair chance to happen.
    for (int round = 0; round < 20; ++round) {
        const auto operation = newOperation(QStringLiteral("platz-1"));
        {
            Connection c(as(operation.station));
            // Begun but not held, so there is no running lease and both stations may take it at
            // once.
            Operations(c).begin(beginOf(operation));
        }
        Connection a(as(QStringLiteral("platz-a")));
        Connection b(as(QStringLiteral("platz-b")));
        // Both connections are open already and the threads spin on this flag, so the two calls
        // reach the server as close together as can be had. Each thread writes its own result,
        // which is read after the joins.
        std::atomic<bool> go {false};
        std::optional<qint64> gotA;
        std::optional<qint64> gotB;
        std::thread ta([&] {
            while (!go) { }
            gotA = Operations(a).takeOver(operation.id, 1);
        });
        std::thread tb([&] {
            while (!go) { }
            gotB = Operations(b).takeOver(operation.id, 1);
        });
        go = true;
        ta.join();
        tb.join();
        // The loser gets an empty answer, not an exception, which would end the program if it left
        // the thread function.
        QVERIFY2(gotA.has_value() != gotB.has_value(), qPrintable(QStringLiteral("Runde %1").arg(round)));
        QCOMPARE(gotA ? *gotA : *gotB, 2);
        Connection c(admin());
        QCOMPARE(Operations(c).summary(operation.id)->station,
            gotA ? QStringLiteral("platz-a") : QStringLiteral("platz-b"));
    }
}

void TestServer::unheld_onlyAnothersUnsavedLapsedOperations_data()
{
    // An operation is offered when it has pieces beyond the saved ones, is not held, was not
    // declined by its holder and belongs to another station. The first row meets all of this;
    // those after it change one thing each, such as 5 of 5 saved instead of 4 of 5, and must not
    // be offered.
    QTest::addColumn<qint64>("pieces");
    QTest::addColumn<qint64>("saved");
    QTest::addColumn<bool>("released");
    QTest::addColumn<bool>("declinedByHolder");
    QTest::addColumn<QString>("asker");
    QTest::addColumn<bool>("offered");
    const QString other = QStringLiteral("platz-2");
    QTest::newRow("unsaved, let go") << qint64(5) << qint64(4) << true << false << other << true;
    QTest::newRow("saved") << qint64(5) << qint64(5) << true << false << other << false;
    QTest::newRow("lease runs") << qint64(5) << qint64(4) << false << false << other << false;
    QTest::newRow("declined by its holder") << qint64(5) << qint64(4) << true << true << other << false;
    QTest::newRow("its own station asks")
        << qint64(5) << qint64(4) << true << false << QStringLiteral("platz-1") << false;
    // A run that wrote the log's opening and nothing after it has nothing to go on with.
    QTest::newRow("the opening alone") << qint64(3) << qint64(0) << true << false << other << false;
}

void TestServer::unheld_onlyAnothersUnsavedLapsedOperations()
{
    QFETCH(qint64, pieces);
    QFETCH(qint64, saved);
    QFETCH(bool, released);
    QFETCH(bool, declinedByHolder);
    QFETCH(QString, asker);
    QFETCH(bool, offered);
    const auto operation = newOperation(QStringLiteral("platz-1"));
    {
        Connection c(as(operation.station));
        Operations ops(c);
        ops.begin(beginOf(operation));
        // Starts the lease. Without it the row "lease runs" would describe an operation nobody
        // holds, as begin() alone is not enough.
        QCOMPARE(ops.hold(operation.id, 1), Operations::Hold::Held);
        std::vector<Piece> written;
        for (qint64 seq = 1; seq <= pieces; ++seq)
            written.push_back({seq, QStringLiteral("Zeile %1").arg(seq), true, -1, 0});
        ops.addPieces(operation.id, 1, written);
        ops.setState(
            operation.id, 1, {1, int(pieces), QStringLiteral("Ort"), QString(), QByteArray(), saved, false});
        if (released)
            ops.release(operation.id, 1);
        // Declined here by platz-1 itself, the holder, which withdraws it from other stations too.
        // Declined by another station, as in the test of the held operation, it disappears for
        // that station alone.
        if (declinedByHolder)
            QVERIFY(ops.decline(operation.id, 1));
    }
    Connection c(as(asker));
    const auto unheld = Operations(c).unheld();
    QCOMPARE(std::any_of(unheld.begin(), unheld.end(), [&](const auto& u) { return u.id == operation.id; }),
        offered);
    // Of the earlier cases none is left on offer.
    Connection(admin()).exec("UPDATE funkprotokoll.operation SET declined = true");
}

void TestServer::role_mayNotWriteTables_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::newRow("insert piece") << QByteArray(
        "INSERT INTO funkprotokoll.piece VALUES ('00000000-0000-4000-8000-000000000001', 1, '\\x', true, -1, "
        "0, 1)");
    QTest::newRow("raise holder") << QByteArray("UPDATE funkprotokoll.operation SET holder = holder + 1");
    QTest::newRow("delete addendum") << QByteArray("DELETE FROM funkprotokoll.addendum");
    QTest::newRow("truncate") << QByteArray("TRUNCATE funkprotokoll.piece");
    QTest::newRow("create table") << QByteArray("CREATE TABLE funkprotokoll.other (a integer)");
    QTest::newRow("create in public") << QByteArray("CREATE TABLE public.other (a integer)");
    // PostgreSQL lets every role create temporary tables in a database unless that right is
    // withdrawn, so this row fails if the set-up forgets to do so.
    QTest::newRow("temporary table") << QByteArray("CREATE TEMPORARY TABLE other (a integer)");
}

void TestServer::role_mayNotWriteTables()
{
    QFETCH(QByteArray, sql);
    Connection c(Connection::serviceConninfo());
    try {
        c.exec(sql.constData());
        QFAIL("the stations' role could do it");
    } catch (const Problem& problem) {
        // Refused and not a lost connection: the server answered, and trying again would change
        // nothing. The text is checked as well, since a faulty statement would also be refused,
        // but not for want of a right.
        QCOMPARE(problem.kind(), Problem::Kind::Refused);
        QVERIFY2(problem.message().contains(QStringLiteral("verweigert diesem Platz das Recht")),
            qPrintable(problem.message()));
    }
}

void TestServer::connection_failures_inGerman()
{
    try {
        Connection c("host=127.0.0.1 port=1 dbname=funkprotokoll user=funkprotokoll");
        QFAIL("connected to nothing");
    } catch (const Problem& problem) {
        // Nothing is expected to listen on port 1, so the attempt fails at once. It must count as
        // a lost connection, the case in which trying again later makes sense.
        QVERIFY(problem.connectionLost());
        QCOMPARE(problem.message(),
            QStringLiteral("Der Server des gemeinsamen Einsatzprotokolls ist nicht erreichbar"));
    }
    // Points libpq to a password file that does not exist, so that it does not fall back on the
    // one in the home directory.
    const QByteArray noPassword =
        "service=funkprotokoll passfile=" + QFile::encodeName(QDir::currentPath()) + "/kein-pgpass";
    try {
        Connection c(noPassword);
        QFAIL("connected without a password");
    } catch (const Problem& problem) {
        QCOMPARE(problem.kind(), Problem::Kind::Refused);
        QVERIFY2(problem.message().contains(QStringLiteral("Kennwort")), qPrintable(problem.message()));
    }
}

void TestServer::mirror_silentServer_toldUnreachable_stopsAtOnce()
{
    SilentPort silent;
    QVERIFY(silent.port() > 0);
    MemoryOutbox outbox;
    outbox.append(entries(QStringLiteral("Eintrag"), 2));
    const auto operation = newOperation(QStringLiteral("platz-1"));
    {
        // The service's connect_timeout holds, though libpq does not wait itself.
        Mirror mirror(outbox, operation, silent.conninfo(2));
        QSignalSpy unreachable(&mirror, &Mirror::unreachable);
        mirror.start();
        QTRY_COMPARE_WITH_TIMEOUT(unreachable.count(), 1, Patience);
    }
    // Ending the program never waits for the server, even in the middle of connecting.
    Mirror mirror(outbox, operation, silent.conninfo(600));
    mirror.start();
    // Long enough for the mirror to be in the middle of connecting when stop() is called; stopped
    // earlier, it might not have tried at all.
    QTest::qWait(200);
    QElapsedTimer timer;
    timer.start();
    mirror.stop();
    // A stop() that sat out the connection's timeout would take 600 seconds. The limit of 60 is
    // far below that and still generous for a slow machine.
    QVERIFY2(timer.elapsed() < 60000, "stop() waited for the connection");
    QCOMPARE(outbox.sentUpTo(operation.id), 0);
}

void TestServer::listener_followsEachPieceAsItComes()
{
    MemoryOutbox outbox;
    const auto operation = newOperation(QStringLiteral("platz-1"));
    outbox.append(entries(QStringLiteral("Vorher"), 2));
    Mirror mirror(outbox, operation, as(operation.station));
    mirror.start();
    QTRY_COMPARE_WITH_TIMEOUT(outbox.sentUpTo(operation.id), 2, Patience);

    // Guards seen and told, which the follower's thread fills while the test reads them.
    std::mutex mutex;
    std::vector<Piece> seen;
    QStringList told;
    server::Wakeup interrupt;
    // An exception leaving a thread function would end the whole program, so it is kept here and
    // checked after the join.
    std::exception_ptr failure;
    std::thread follower([&] {
        try {
            server::Listener(Connection::serviceConninfo(), interrupt)
                .follow(
                    operation.id, 1,
                    [&](const Piece& p) {
                        std::lock_guard<std::mutex> lock(mutex);
                        seen.push_back(p);
                    },
                    [&](const QString& text) {
                        std::lock_guard<std::mutex> lock(mutex);
                        told << text;
                    });
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Takes the lock for each look and lets go of it between them, so the follower can add pieces
    // while the test waits.
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    };
    // Two pieces are on the server, and the listener was told to follow from 1, so it gets the
    // second alone.
    QTRY_COMPARE_WITH_TIMEOUT(count(), size_t(1), Patience);
    for (int i = 0; i < 5; ++i) {
        outbox.append(entries(QStringLiteral("Live %1").arg(i), 1));
        mirror.wake();
        // Waits for each entry before adding the next, which shows that it comes when written and
        // not in a later bundle. The count goes from 2 to 6.
        QTRY_COMPARE_WITH_TIMEOUT(count(), size_t(2 + i), Patience);
    }
    // Its connection cut, it goes on where it was.
    QVERIFY(terminateStations() >= 1);
    outbox.append(entries(QStringLiteral("Nach dem Abbruch"), 3));
    mirror.wake();
    // Six before the cut and three after it. Entries written while the connection was away must be
    // fetched, as no notification reached the listener for them.
    QTRY_COMPARE_WITH_TIMEOUT(count(), size_t(9), Patience);
    // Makes follow() return; without it the join would wait for ever.
    interrupt.wake();
    follower.join();
    QVERIFY(!failure);
    const auto all = outbox.all();
    std::lock_guard<std::mutex> lock(mutex);
    // The first of the ten pieces was not asked for, the other nine must be there in order. A
    // piece delivered again after the reconnect would make the lists differ.
    QCOMPARE(seen, std::vector<Piece>(all.begin() + 1, all.end()));
    QVERIFY(told.isEmpty());
}

// Runs with a QCoreApplication, so no display is needed, while the event loop that QTest::qWait
// and the QTRY macros turn is still there.
QTEST_GUILESS_MAIN(TestServer)
#include "test_server.moc"
