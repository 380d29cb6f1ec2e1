// The window of a station of a command post, with the shared journal's server that
// scripts/pg starts for this test: every entry reaches the server, the operator hears
// once that it is gone and once that it is back, and a station without a server is
// linked to nothing.
#include "journal/Reader.h"
#include "mainwindow/OperationJournal.h"
#include "mainwindow/StationLink.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "server/Connection.h"
#include "server/Mirror.h"
#include "server/Operations.h"
#include "server/Problem.h"
#include "support/ErrorBoxWatcher.h"
#include "support/Input.h"
#include "support/MainWindow.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

} // namespace

class TestStation final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void entries_onTheServerWithinASecond();
    void serverStopped_toldOnceGoneOnceBack_nothingLost();
    void archiveTool_listsStation_rtfAsTheWindowSaves_followsEachEntry();
    void twoStations_ownHostNames_eachOperationOnTheServerUnderItsStation();
    void noService_noLink_noMessage();

private:
    std::unique_ptr<QTemporaryDir> m_state;
};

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

void TestStation::serverStopped_toldOnceGoneOnceBack_nothingLost()
{
    ErrorBoxWatcher boxes;
    Station s(m_state->path());
    s.activate(QStringLiteral("Altbau 7"));
    s.message(QStringLiteral("Vor dem Ausfall"));
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);

    serverScript(QStringLiteral("stop"));
    for (int i = 1; i <= 4; ++i) {
        s.message(QStringLiteral("Während des Ausfalls %1").arg(i));
        QTest::qWait(server::Mirror::FirstRetry);
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, Patience);
    QCOMPARE(boxes.seen.first().text, platform::Application::errorBoxText(server::Mirror::unreachableText()));
    serverScript(QStringLiteral("start"));
    s.message(QStringLiteral("Nach dem Ausfall"));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 2, Patience);
    QCOMPARE(boxes.seen.last().text, platform::Application::errorBoxText(server::Mirror::reachableText()));
    QTRY_COMPARE_WITH_TIMEOUT(onServer(s.uuid()), s.archived(), Patience);
    QCOMPARE(boxes.seen.size(), 2);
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

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    if (argc == 5 && qstrcmp(argv[1], "--station") == 0)
        return stationChild(QFile::decodeName(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    TestStation test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_station.moc"
