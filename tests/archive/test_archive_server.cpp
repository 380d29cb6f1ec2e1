// funkprotokoll-archiv --server run as a process against the real PostgreSQL that
// scripts/pg starts for this test: what the listing says of an operation's save and of
// the entries the server kept as its addendum, and the addendum written as RTF. The
// operations are put on the server as its tables hold them, by the server's superuser.

#include "server/Connection.h"
#include "server/Operations.h"
#include "support/Files.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

using server::Connection;

// code stays -1 unless the process exits normally, so a run that broke off matches neither of the
// exit codes 0 and 1 that the tests compare with.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Puts --server ahead of the arguments, waits for the tool to end and returns its exit code with
// both output streams read as UTF-8. The rest of the environment is passed on to the tool
// unchanged.
Run runTool(const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display and no platform named: the tool chooses its own.
    for (const char* name : {"QT_QPA_PLATFORM", "QT_QPA_OFFSCREEN_NO_GLX", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(FUNK_ARCHIVE_TOOL), QStringList {QStringLiteral("--server")} + arguments);
    Run r;
    // A tool that does not start, one that runs longer than 30 seconds and one that crashes all
    // end up here.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) {
        // kill() returns without waiting for the process to be gone; the second wait keeps p from
        // being destroyed while the tool still runs.
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("<the tool did not finish>");
        return r;
    }
    // The exit code means something only after a normal exit, which the branch above has made
    // certain.
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Cells are split at two or more blanks, so single blanks stay inside a cell: "platz-1  12  nicht
// gespeichert  keiner" gives four cells, with "nicht gespeichert" as one. An empty cell would
// vanish into the gap around it, so the test operations fill each column.
QList<QStringList> rowsOf(const QString& listing)
{
    QList<QStringList> rows;
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts))
        rows << line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}")));
    return rows;
}

// Opens a new connection on each call, with the superuser's connection string from the
// environment; initTestCase has checked that it is set.
Connection admin()
{
    return Connection(qgetenv("FUNK_PG_ADMIN"));
}

// Local time, ten minutes after the operation's begin. putAddendum turns it into UTC for the
// server and moment() writes it as local time again, so the tests expect the tool to show local
// time.
const QDateTime Kept = QDateTime(QDate(2026, 12, 19), QTime(2, 10, 0));

// The tables refer to the operation by id; the tool is given number, which the server assigns on
// insert.
struct Operation {
    QUuid id;
    qint64 number = 0;
};

// An operation held by platz-1, as the server keeps it after pieces of which saved were
// saved.
Operation putOperation(qint64 pieces, qint64 saved)
{
    Operation o {QUuid::createUuid(), 0};
    Connection c = admin();
    // The number is read back from RETURNING, as row 0, column 0. $2 serves twice, for pieces and
    // for lines, because each piece put in below ends its paragraph and so makes one line.
    o.number =
        c.exec("INSERT INTO funkprotokoll.operation (id, station, begun, begun_iso, base_font, holder, "
               "pieces, saved_pieces, lines, location, keyword) VALUES ($1::uuid, 'platz-1', "
               "'19.12.2026 02:00:00', '2026-12-19T02:00:00', "
               "'Courier New,10,-1,5,400,0,0,0,0,0,0,0,0,0,0,1', 4, $2::bigint, $3::bigint, "
               "$2::bigint, 'Hauptstraße 5', 'B3 Brand') RETURNING number",
             {o.id.toByteArray(QUuid::WithoutBraces), QByteArray::number(pieces), QByteArray::number(saved)})
            .number(0, 0);
    // seq runs from 1 to pieces without a gap, in keeping with the count in the operation's row.
    // With pieces = 3 the log reads "Protokoll 1" to "Protokoll 3".
    for (qint64 seq = 1; seq <= pieces; ++seq)
        c.exec("INSERT INTO funkprotokoll.piece (operation, seq, text, paragraph_end, styles, size, holder) "
               "VALUES ($1::uuid, $2::bigint, $3::bytea, true, -1, 0, 4)",
            {o.id.toByteArray(QUuid::WithoutBraces), QByteArray::number(seq),
                Connection::Param::binary(
                    server::Operations::textBytes(QStringLiteral("Protokoll %1").arg(seq)))});
    return o;
}

// A piece a fenced station sent, kept by the server at that moment.
void putAddendum(const Operation& o, const QString& station, qint64 holder, qint64 seq, const QString& text,
    bool paragraphEnd, const QDateTime& at)
{
    // The moment goes over as UTC with a trailing Z, so the session's time zone on the server
    // cannot shift it. Where local time is one hour ahead of UTC, 02:10:00 is sent as
    // 2026-12-19T01:10:00Z.
    admin().exec(
        "INSERT INTO funkprotokoll.addendum (operation, station, holder, seq, text, paragraph_end, "
        "styles, size, refused) VALUES ($1::uuid, $2, $3::bigint, $4::bigint, $5::bytea, $6::boolean, "
        "-1, 0, $7::timestamptz)",
        {o.id.toByteArray(QUuid::WithoutBraces), station.toUtf8(), QByteArray::number(holder),
            QByteArray::number(seq), Connection::Param::binary(server::Operations::textBytes(text)),
            paragraphEnd ? QByteArrayLiteral("t") : QByteArrayLiteral("f"),
            at.toUTC().toString(Qt::ISODate).toUtf8()});
}

QString moment(const QDateTime& t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace

// QtTest calls initTestCase once and init before each test function and again before each of its
// data rows, so a row can count on finding no operation but its own.
class TestArchiveServer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void listing_savedAndAddendumShown_data();
    void listing_savedAndAddendumShown();
    void nachtrag_eachStationAndHolderInTheOrderKept_notTheLog();
    void nachtrag_refused_data();
    void nachtrag_refused();
    void otherSchemaVersion_namedWithBothVersions_data();
    void otherSchemaVersion_namedWithBothVersions();
};

void TestArchiveServer::initTestCase()
{
    // When this fails, QtTest runs none of the test functions, so init never tries to connect with
    // an empty string.
    QVERIFY2(!qEnvironmentVariableIsEmpty("FUNK_PG_ADMIN"), "runs under scripts/pg run");
}

void TestArchiveServer::init()
{
    // PostgreSQL truncates tables that reference one another only if one statement names them
    // together. funkprotokoll.setting is not among them, so a changed schema version outlasts
    // this.
    admin().exec("TRUNCATE funkprotokoll.addendum, funkprotokoll.addendum_state, funkprotokoll.piece, "
                 "funkprotokoll.tenure, funkprotokoll.passed, funkprotokoll.operation");
}

void TestArchiveServer::listing_savedAndAddendumShown_data()
{
    QTest::addColumn<qint64>("pieces");
    QTest::addColumn<qint64>("saved");
    QTest::addColumn<QStringList>("fenced");
    QTest::addColumn<QString>("savedShown");
    QTest::addColumn<QString>("addendumShown");
    // An operation counts as saved when saved has reached pieces: 12 of 12 here, while 9 of 12 in
    // the next row does not.
    QTest::newRow("saved after its last entry") << qint64(12) << qint64(12) << QStringList() << "gespeichert"
                                                << "keiner";
    QTest::newRow("entries after the save") << qint64(12) << qint64(9) << QStringList() << "nicht gespeichert"
                                            << "keiner";
    QTest::newRow("never saved, one addendum")
        << qint64(12) << qint64(0) << QStringList {"platz-2"} << "nicht gespeichert"
        << "von platz-2";
    // The stations are put in as platz-3, platz-2 and expected in sorted order. The tab in the
    // second name must come out as a visible sign and not as white space in the table.
    QTest::newRow("saved, two stations' addenda")
        << qint64(12) << qint64(12) << QStringList {"platz-3", "platz-2\tb"} << "gespeichert"
        << "von platz-2␉b, platz-3";
}

void TestArchiveServer::listing_savedAndAddendumShown()
{
    QFETCH(qint64, pieces);
    QFETCH(qint64, saved);
    QFETCH(QStringList, fenced);
    QFETCH(QString, savedShown);
    QFETCH(QString, addendumShown);
    const Operation o = putOperation(pieces, saved);
    // Each station gets two entries numbered on from the log, 13 and 14 after 12 pieces, yet the
    // listing is to name it once.
    for (const QString& station : fenced)
        for (qint64 seq = pieces + 1; seq <= pieces + 2; ++seq)
            putAddendum(o, station, 1, seq, QStringLiteral("danach"), true, Kept);

    const Run r = runTool({});
    // Compared ahead of the exit code, so that a failing run reports the tool's own message.
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    const QList<QStringList> rows = rowsOf(r.out);
    // The heading and the one operation. This must hold before rows[0] and rows[1] are read.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0],
        QStringList(
            {"Nr.", "Beginn", "Platz", "Zeilen", "Gespeichert", "Nachtrag", "Einsatzort", "Stichwort"}));
    QCOMPARE(rows[1],
        QStringList({QString::number(o.number), "19.12.2026 02:00:00", "platz-1", QString::number(pieces),
            savedShown, addendumShown, "Hauptstraße 5", "B3 Brand"}));
}

// Entries are to be grouped by station and holder number, the groups ordered by when they were
// kept and the entries inside a group by seq. The same station under another holder number forms a
// part of its own.
void TestArchiveServer::nachtrag_eachStationAndHolderInTheOrderKept_notTheLog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Operation o = putOperation(3, 0);
    // platz-2 lost the operation, took it back and lost it again; platz-3 lost it between.
    // Put in out of order: the server's order is no promise.
    putAddendum(o, QStringLiteral("platz-3"), 2, 9, QStringLiteral("C-9 Wasser"), true, Kept.addSecs(60));
    // Last entry of its part with its paragraph left open, which the \par counts below rely on.
    putAddendum(o, QStringLiteral("platz-2"), 1, 6, QStringLiteral("A-6 Lage"), false, Kept.addSecs(5));
    putAddendum(o, QStringLiteral("platz-2"), 3, 20, QStringLiteral("D-20 Ende"), true, Kept.addSecs(120));
    putAddendum(o, QStringLiteral("platz-2"), 1, 4, QStringLiteral("A-4 Anfahrt"), true, Kept);
    // Kept at the same moment as A-4, so time alone cannot order the two; seq 4 before 5 does.
    putAddendum(o, QStringLiteral("platz-2"), 1, 5, QStringLiteral("A-5 ohne Ende "), false, Kept);
    putAddendum(o, QStringLiteral("platz-3"), 2, 8, QStringLiteral("C-8 Druck"), true, Kept.addSecs(60));

    const QString file = dir.filePath(QStringLiteral("nachtrag.rtf"));
    const Run r =
        runTool({QStringLiteral("rtf"), QString::number(o.number), file, QStringLiteral("--nachtrag")});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QString());
    const QByteArray rtf = support::readAll(file);
    QVERIFY(rtf.startsWith("{\\rtf1"));
    const QString heading = QStringLiteral("=== Nachtrag von %1 (Haltenummer %2), eingegangen %3 ===");
    // The first part was kept over five seconds and names both ends, 02:10:00 bis 02:10:05. The
    // other two were each kept at a single moment and name just that.
    const QStringList order {heading.arg(QStringLiteral("platz-2"))
                                 .arg(1)
                                 .arg(moment(Kept) + QStringLiteral(" bis ") + moment(Kept.addSecs(5))),
        QStringLiteral("A-4 Anfahrt"), QStringLiteral("A-5 ohne Ende "), QStringLiteral("A-6 Lage"),
        heading.arg(QStringLiteral("platz-3")).arg(2).arg(moment(Kept.addSecs(60))),
        QStringLiteral("C-8 Druck"), QStringLiteral("C-9 Wasser"),
        heading.arg(QStringLiteral("platz-2")).arg(3).arg(moment(Kept.addSecs(120))),
        QStringLiteral("D-20 Ende")};
    qsizetype at = 0;
    for (const QString& text : order) {
        // The search starts at the previous hit. A text that is missing or stands too early gives
        // -1, which is below at, so one comparison covers both cases.
        const qsizetype next = rtf.indexOf(text.toUtf8(), at);
        QVERIFY2(next >= at, qPrintable(text + QStringLiteral(" in order in\n") + QString::fromUtf8(rtf)));
        at = next;
    }
    // A paragraph goes on within a part; one left open at a part's end is ended, and the
    // next part follows after an empty line as every part does.
    const qsizetype open = rtf.indexOf("A-5 ohne Ende ");
    // A-6 must begin at the very byte after A-5's trailing blank, with no \par between them.
    QCOMPARE(rtf.indexOf("A-6 Lage", open), open + qsizetype(strlen("A-5 ohne Ende ")));
    // Counts \par from the first place of one text up to the next place of the other. The loop
    // above has already shown that these texts are present and in order.
    const auto between = [&](const char* from, const char* to) {
        const qsizetype start = rtf.indexOf(from);
        return rtf.mid(start, rtf.indexOf(to, start) - start).count("\\par");
    };
    // A-6 left its paragraph open and C-9 closed its own. Equal counts show that the open one was
    // ended when its part ended.
    QCOMPARE(between("A-6 Lage", "Nachtrag von platz-3"),
        between("C-9 Wasser", "Nachtrag von platz-2 (Haltenummer 3"));
    // One \par to end the paragraph and at least one more for the empty line.
    QVERIFY(between("A-6 Lage", "Nachtrag von platz-3") >= 2);
    QVERIFY(!rtf.contains("Protokoll 1"));

    // The log itself holds nothing of it.
    const QString log = dir.filePath(QStringLiteral("protokoll.rtf"));
    QCOMPARE(runTool({QStringLiteral("rtf"), QString::number(o.number), log}).code, 0);
    const QByteArray logRtf = support::readAll(log);
    QVERIFY(logRtf.contains("Protokoll 3"));
    QVERIFY(!logRtf.contains("A-4") && !logRtf.contains("Nachtrag"));
}

void TestArchiveServer::nachtrag_refused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("no addendum") << "none" << 1 << "Einsatz Nummer <n> hat auf dem Server keinen Nachtrag.";
    QTest::newRow("unknown number") << "unknown" << 1 << "Einsatz Nummer <n> gibt es auf dem Server nicht.";
    QTest::newRow("file there") << "there" << 1
                                << "Die Datei <file> gibt es schon; mit --ersetzen wird sie ersetzt.";
    QTest::newRow("file there, --ersetzen") << "replace" << 0 << QString();
}

void TestArchiveServer::nachtrag_refused()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Operation o = putOperation(3, 3);
    if (kind != QLatin1String("none"))
        putAddendum(o, QStringLiteral("platz-2"), 1, 4, QStringLiteral("A-4 Anfahrt"), true, Kept);
    const QString file = dir.filePath(QStringLiteral("nachtrag.rtf"));
    if (kind == QLatin1String("there") || kind == QLatin1String("replace"))
        QVERIFY(support::writeAll(file, "alter Inhalt"));
    // init has emptied the table and one operation was put in, so the next number belongs to none.
    // That operation does have an addendum, which leaves the number as the sole reason to refuse.
    const qint64 number = kind == QLatin1String("unknown") ? o.number + 1 : o.number;
    QStringList arguments {
        QStringLiteral("rtf"), QString::number(number), file, QStringLiteral("--nachtrag")};
    if (kind == QLatin1String("replace"))
        arguments << QStringLiteral("--ersetzen");

    const Run r = runTool(arguments);
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, QString());
    if (code == 0) {
        QCOMPARE(r.err, QString());
        QVERIFY(support::readAll(file).contains("A-4 Anfahrt"));
        return;
    }
    // The whole of stderr is compared: program name, message and one newline, with nothing before
    // or after.
    QCOMPARE(r.err,
        QStringLiteral("funkprotokoll-archiv: ")
            + QString(message)
                  .replace(QStringLiteral("<n>"), QString::number(number))
                  .replace(QStringLiteral("<file>"), file)
            + u'\n');
    // A refusal must leave an existing file as it was and must not create a new one.
    if (kind == QLatin1String("there"))
        QCOMPARE(support::readAll(file), QByteArray("alter Inhalt"));
    else
        QVERIFY(!QFileInfo::exists(file));
}

void TestArchiveServer::otherSchemaVersion_namedWithBothVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // The messages name version 2 literally, with 1 and 3 on either side of it. They have to
    // change together with Connection::SchemaVersion.
    const QString older = QStringLiteral(
        "Der Server hat das gemeinsame Einsatzprotokoll in Fassung 1, dieses Programm braucht Fassung 2; "
        "bitte scripts/funkprotokoll-server.sql auf dem Server einspielen.");
    const QString newer = QStringLiteral(
        "Der Server hat das gemeinsame Einsatzprotokoll in Fassung 3, dieses Programm kennt nur Fassung 2; "
        "bitte das Programm erneuern.");
    QTest::newRow("an older server, the list") << 1 << QStringList() << older;
    QTest::newRow("a newer server, the list") << 3 << QStringList() << newer;
    QTest::newRow("a newer server, rtf")
        << 3 << QStringList {QStringLiteral("rtf"), QStringLiteral("<n>")} << newer;
    QTest::newRow("an older server, folgen")
        << 1 << QStringList {QStringLiteral("folgen"), QStringLiteral("<n>")} << older;
}

void TestArchiveServer::otherSchemaVersion_namedWithBothVersions()
{
    QFETCH(int, version);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Operation o = putOperation(3, 3);
    arguments.replaceInStrings(QStringLiteral("<n>"), QString::number(o.number));
    // value(0) gives an empty string for the list rows, which have no arguments. Only rtf takes a
    // file to write.
    if (arguments.value(0) == QLatin1String("rtf"))
        arguments << dir.filePath(QStringLiteral("einsatz.rtf"));
    auto setVersion = [](int v) {
        admin().exec(
            "UPDATE funkprotokoll.setting SET schema_version = $1::integer", {QByteArray::number(v)});
    };
    // The destructor puts the version back on every way out, including the early return of a
    // failing QCOMPARE; otherwise later tests would meet the wrong version. It calls setVersion by
    // reference, which works because setVersion is declared first and so destroyed later.
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore {[&] { setVersion(Connection::SchemaVersion); }};
    setVersion(version);

    const Run r = runTool(arguments);
    QCOMPARE(r.err, QStringLiteral("funkprotokoll-archiv: ") + message + u'\n');
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QString());
    // The version must be refused before the rtf command creates its file.
    QVERIFY(QDir(dir.path()).isEmpty());
}

// Sets up a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestArchiveServer)

#include "test_archive_server.moc"
