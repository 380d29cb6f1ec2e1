// Whether the service `funkprotokoll` is defined, as the program decides it before it
// ever connects, against libpq's own verdict on the same files.
#include "server/Service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>

namespace {

// libpq's verdict: a service it cannot find fails before any connection is tried.
bool libpqFinds()
{
    // Only begins the connection; nothing here polls it on, so the verdict comes from this first
    // step and needs no server.
    PGconn* conn = PQconnectStart("service=funkprotokoll");
    // A null conn, which libpq returns when out of memory, counts as not found.
    const bool found = conn && PQstatus(conn) != CONNECTION_BAD;
    // Needed after a failed start too: a PGconn with a bad status is still allocated. PQfinish
    // accepts null.
    PQfinish(conn);
    return found;
}

// The file is flushed and closed when `file` goes out of scope, so its text is on disk before
// either verdict reads it.
void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class TestService final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isDefined_data();
    void isDefined();
};

// A null QByteArray means the file is not created at all, which differs from an empty file. Each
// row gives one expected value that both verdicts must match.
void TestService::isDefined_data()
{
    QTest::addColumn<QByteArray>("home");   // ~/.pg_service.conf, or none
    QTest::addColumn<QByteArray>("given");  // the file $PGSERVICEFILE names, or none
    QTest::addColumn<QByteArray>("system"); // $PGSYSCONFDIR/pg_service.conf, or none
    QTest::addColumn<bool>("defined");

    const QByteArray ours = "[funkprotokoll]\nhost=127.0.0.1\nport=1\n";
    const QByteArray other = "[anderer]\nhost=127.0.0.1\nport=1\n";
    QTest::newRow("none at all") << QByteArray() << QByteArray() << QByteArray() << false;
    QTest::newRow("home") << ours << QByteArray() << QByteArray() << true;
    QTest::newRow("home, another section") << other << QByteArray() << QByteArray() << false;
    // The search has to go on past a first section that does not match.
    QTest::newRow("home, second section") << other + ours << QByteArray() << QByteArray() << true;
    QTest::newRow("home, blanks around") << QByteArray("  [funkprotokoll]\t\nhost=127.0.0.1\nport=1\n")
                                         << QByteArray() << QByteArray() << true;
    QTest::newRow("home, commented out")
        << QByteArray("#[funkprotokoll]\nhost=127.0.0.1\nport=1\n") << QByteArray() << QByteArray() << false;
    QTest::newRow("home, other case")
        << QByteArray("[Funkprotokoll]\nhost=127.0.0.1\nport=1\n") << QByteArray() << QByteArray() << false;
    // Guards against a match by prefix: the wanted name is only the start of this one.
    QTest::newRow("home, longer name")
        << QByteArray("[funkprotokoll2]\nhost=127.0.0.1\nport=1\n") << QByteArray() << QByteArray() << false;
    QTest::newRow("given") << QByteArray() << ours << QByteArray() << true;
    // The given file takes the place of the home file: `ours` in home no longer counts once
    // `other` is given, hence false.
    QTest::newRow("given replaces home") << ours << other << QByteArray() << false;
    QTest::newRow("system") << QByteArray() << QByteArray() << ours << true;
    // The system file, by contrast, is a fallback: home lacks the section, so the search goes on
    // there and finds it.
    QTest::newRow("system behind home") << other << QByteArray() << ours << true;
}

void TestService::isDefined()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, system);
    QFETCH(bool, defined);

    // A new folder for each row, removed on return, so no row sees the files of another.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/service-XXXXXX"));
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    QDir(dir.path()).mkpath(QStringLiteral("etc"));
    const QString homeDir = dir.filePath(QStringLiteral("home"));
    if (!home.isNull())
        write(homeDir + QStringLiteral("/.pg_service.conf"), home);
    // Set even when the row has no home file, so that a lookup through HOME ends in this row's
    // folder.
    qputenv("HOME", QFile::encodeName(homeDir));
    if (!given.isNull()) {
        write(dir.filePath(QStringLiteral("given.conf")), given);
        qputenv("PGSERVICEFILE", QFile::encodeName(dir.filePath(QStringLiteral("given.conf"))));
    } else {
        // The environment outlives a row: without this, "system" would inherit the path set by
        // "given replaces home".
        qunsetenv("PGSERVICEFILE");
    }
    if (!system.isNull())
        write(dir.filePath(QStringLiteral("etc/pg_service.conf")), system);
    // Never the machine's own system-wide file.
    qputenv("PGSYSCONFDIR", QFile::encodeName(dir.filePath(QStringLiteral("etc"))));
    qunsetenv("PGSERVICE");

    QCOMPARE(server::Service::isDefined(), defined);
    QCOMPARE(libpqFinds(), defined);
}

// Creates the QCoreApplication that applicationDirPath() in isDefined() relies on.
QTEST_GUILESS_MAIN(TestService)
#include "test_service.moc"
