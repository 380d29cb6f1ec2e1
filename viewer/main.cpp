// funkprotokoll-anzeige: the operations of the shared journal and the log of each, live,
// for a browser on the command post's wall screen or a tablet. It only reads.
#include "server/Connection.h"
#include "server/Service.h"
#include "viewer/Hub.h"
#include "viewer/WebServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

const char* const Program = "funkprotokoll-anzeige";

// Swallows Qt's own messages, so the terminal shows only what say() writes. main installs it
// before the application object exists, which covers messages from Qt's startup too.
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Converts to UTF-8 for the umlauts and guillemets in the texts. The flush matters when stdout is
// a pipe or a file: it would be buffered there, and the address would stay unseen while main waits
// in sigwait.
void say(FILE* to, const QString& text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fflush(to);
}

// Returns the exit code, so main can write "return wrongCall(...)". The problem comes without its
// full stop, which the format adds. Both values go into one arg() call, so a %1 typed by the user
// inside an option is not replaced in turn.
int wrongCall(const QString& problem)
{
    say(stderr,
        QStringLiteral("%1: %2.\nAufruf: %1 [--adresse HOST:PORT] [--zertifikat DATEI --schluessel DATEI]   "
                       "(Hilfe: %1 --help)\n")
            .arg(QLatin1String(Program), problem));
    return 2;
}

// The counterpart of wrongCall() for a correct call that cannot be carried out: exit code 1 and no
// usage line.
int fail(const QString& problem)
{
    say(stderr, QStringLiteral("%1: %2.\n").arg(QLatin1String(Program), problem));
    return 1;
}

QString help()
{
    return QStringLiteral(
        "Aufruf: %1 [--adresse HOST:PORT] [--zertifikat DATEI --schluessel DATEI]\n"
        "\n"
        "Zeigt die Einsätze des gemeinsamen Einsatzprotokolls der Funkplätze (Verbindungsdienst\n"
        "»funkprotokoll« von PostgreSQL) im Browser: die laufenden zuerst, und für jeden das\n"
        "Protokoll, so wie der Funkplatz es zeigt, mit jedem neuen Eintrag, sobald er auf dem\n"
        "Server ankommt. Die Anzeige liest nur und schreibt nie auf den Server.\n"
        "\n"
        "Beim Start nennt das Programm einmal die Adresse zum Öffnen, mit einem Schlüssel, der\n"
        "bei jedem Start neu erzeugt wird; der Browser tauscht ihn gegen ein Cookie.\n"
        "\n"
        "  --adresse HOST:PORT  lauscht auf HOST:PORT statt auf 127.0.0.1:8480 (nur dieser\n"
        "                       Rechner). Eine Adresse, die andere Rechner erreichen, braucht\n"
        "                       --zertifikat und --schluessel. IPv6: [::1]:8480.\n"
        "  --zertifikat DATEI   das Zertifikat für HTTPS (PEM).\n"
        "  --schluessel DATEI   sein privater Schlüssel (PEM).\n"
        "  --help               zeigt diese Hilfe.\n"
        "\n"
        "Höchstens %2 Browser lesen zugleich mit. Beenden mit Strg+C.\n"
        "Rückgabewert: 0 nach Strg+C, 1 bei einem Fehler, 2 bei einem falschen Aufruf.\n")
        .arg(QLatin1String(Program))
        .arg(viewer::WebServer::Readers);
}

bool isLoopback(const QByteArray& host)
{
    in_addr v4 {};
    in6_addr v6 {};
    if (inet_pton(AF_INET, host.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, host.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// An empty file counts as a failure, because main later takes empty certificate bytes to mean
// plain HTTP. The content is not checked for being PEM.
bool readFile(const QString& name, QByteArray& into)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    into = file.readAll();
    return !into.isEmpty();
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(quiet);
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();

    viewer::WebServer::Options options;
    QString certificate;
    QString privateKey;
    bool explicitAddress = false;
    // Options are handled from left to right: a repeated one overwrites its earlier value, and
    // --help ends the program only if nothing before it was wrong.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--help")) {
            say(stdout, help());
            return 0;
        }
        if (a != QLatin1String("--adresse") && a != QLatin1String("--zertifikat")
            && a != QLatin1String("--schluessel"))
            return wrongCall(QStringLiteral("Unbekannte Option »%1«").arg(a));
        // Refusing empty values lets the checks after the loop read an empty file name as "option
        // not given".
        if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
            return wrongCall(QStringLiteral("%1 braucht einen Wert").arg(a));
        const QString value = arguments.at(++i);
        if (a == QLatin1String("--zertifikat")) {
            certificate = value;
        } else if (a == QLatin1String("--schluessel")) {
            privateKey = value;
        } else {
            // The last colon separates the port, since IPv6 addresses contain colons themselves:
            // "[::1]:8480" splits at index 5 into "[::1]" and 8480. A missing colon (-1) or an
            // empty host (0) is refused, and so is an empty port, on which toInt() fails.
            const qsizetype colon = value.lastIndexOf(u':');
            bool ok = colon > 0;
            const int port = ok ? value.mid(colon + 1).toInt(&ok) : 0;
            if (!ok || port < 0 || port > 65535)
                return wrongCall(QStringLiteral("»%1« ist keine Adresse der Form HOST:PORT").arg(value));
            QString host = value.left(colon);
            // inet_pton does not accept the brackets; they are put back when the address is
            // printed.
            if (host.startsWith(u'[') && host.endsWith(u']'))
                host = host.mid(1, host.size() - 2);
            // isLoopback() knows no names, so this one is translated.
            if (host == QLatin1String("localhost"))
                host = QStringLiteral("127.0.0.1");
            options.host = host.toLatin1();
            options.port = port;
            explicitAddress = true;
        }
    }
    Q_UNUSED(explicitAddress);
    // True when exactly one of the two is given.
    if (certificate.isEmpty() != privateKey.isEmpty())
        return wrongCall(QStringLiteral("--zertifikat und --schluessel gehören zusammen"));
    if (certificate.isEmpty() && !isLoopback(options.host))
        return wrongCall(
            QStringLiteral("%1 ist auch von anderen Rechnern erreichbar: dafür braucht die Anzeige "
                           "HTTPS mit --zertifikat und --schluessel, sonst läse jeder im Netz den "
                           "Schlüssel und das Protokoll mit")
                .arg(QString::fromLatin1(options.host)));
    if (!certificate.isEmpty()) {
        if (!readFile(certificate, options.certificate))
            return fail(QStringLiteral("Das Zertifikat %1 kann nicht gelesen werden").arg(certificate));
        if (!readFile(privateKey, options.privateKey))
            return fail(QStringLiteral("Der Schlüssel %1 kann nicht gelesen werden").arg(privateKey));
    }
    if (!server::Service::isDefined())
        return fail(
            QStringLiteral("Der PostgreSQL-Verbindungsdienst »funkprotokoll« ist nicht eingerichtet "
                           "(in ~/.pg_service.conf, $PGSERVICEFILE oder der Dienstdatei des Systems)"));

    // Fresh at every start: 256 bits from the system's source.
    quint32 words[8];
    // Eight words of 32 bits give 32 bytes, hence 64 hex digits, which need no escaping in the
    // URL.
    QRandomGenerator::system()->fillRange(words);
    options.accessKey = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();

    // The signals that end the program are taken by this thread alone, in sigwait.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    // Has to come before the hub and the web server start: new threads inherit the mask, and an
    // unblocked one could take the signal with its default action. A Ctrl+C during startup stays
    // pending until sigwait.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // A browser gone in mid-answer is no reason to end.
    std::signal(SIGPIPE, SIG_IGN);

    // Always the readers' role, whatever user the service names: on a machine that is a
    // station as well, the view must never be able to write with the station's login.
    const QByteArray conninfo = server::Connection::serviceConninfo() + " user=funkprotokoll_lesen";
    // Declared before the web server, which is given a reference to it, and therefore destroyed
    // after it.
    viewer::Hub hub(conninfo);
    viewer::WebServer web(options, hub, conninfo);
    QString problem;
    // Started ahead of the hub, so a failure here returns before the hub runs or an address is
    // printed.
    if (!web.start(problem))
        return fail(problem);
    hub.start();
    const bool tls = !options.certificate.isEmpty();
    // A URL needs brackets around an IPv6 address, or its colons would run into the port.
    const QString host = options.host.contains(':')
        ? QStringLiteral("[%1]").arg(QString::fromLatin1(options.host))
        : QString::fromLatin1(options.host);
    // Printed only after start(), with the port the server reports rather than the one requested.
    say(stdout,
        QStringLiteral("Zum Mitlesen im Browser öffnen (der Schlüssel gilt bis zum Ende dieses Programms):\n"
                       "    %1://%2:%3/?schluessel=%4\n")
            .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host)
            .arg(web.port())
            .arg(QString::fromLatin1(options.accessKey)));

    int signal = 0;
    // The main thread sleeps here without running a Qt event loop. The signals remain blocked
    // afterwards, so a second Ctrl+C does not cut the shutdown short.
    sigwait(&ending, &signal);
    // Stopped in the reverse order of starting.
    hub.stop();
    web.stop();
    return 0;
}
