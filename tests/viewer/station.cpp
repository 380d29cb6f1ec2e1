// A real station for the live view's browser test: its window (offscreen), an
// operation activated on it, and every line read on standard input entered as a message
// through "Eintragen". It answers on standard output once the server has what it
// entered, so that the test knows what the page must show.
//
//   einsatz NUMMER     once the operation is on the server
//   eingetragen MS     after each line: the moment it was entered (ms since the epoch)
//   ok N               after each line: the server has the log's N pieces
//   protokoll JSON     after the line "protokoll": the window's log text, as JSON string
#include "platform/Application.h"
#include "server/Connection.h"
#include "support/ErrorBoxWatcher.h"
#include "support/MainWindow.h"

#include "mainwindow/OperationJournal.h"
#include "mainwindow/Unit1.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int Patience = 60000;

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The operation's number and how many pieces the server has of it; 0, 0 while it has none.
std::pair<qint64, qint64> onServer(const QString& uuid)
{
    try {
        server::Connection c(qgetenv("FUNK_PG_ADMIN"));
        const server::Result r =
            c.exec("SELECT number, pieces FROM funkprotokoll.operation WHERE id = $1::uuid", {uuid.toUtf8()});
        if (r.rows() == 1)
            return {r.number(0, 0), r.number(0, 1)};
    } catch (const std::exception&) {
    }
    return {0, 0};
}

} // namespace

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    if (argc != 3) {
        std::fputs("Aufruf: station ZUSTANDSORDNER EINSATZORT\n", stderr);
        return 2;
    }
    // The operator closes the boxes that tell of the server gone and back.
    support::ErrorBoxWatcher boxes;
    support::MainWindow station(
        QByteArray("HLF 1\r\nDLK 23\r\nELW 1\r\nRTW 2\r\n"), support::MainWindow::Start::Later);
    qputenv("XDG_STATE_HOME", QFile::encodeName(QString::fromLocal8Bit(argv[1])));
    station.show();
    support::MainWindow::settle();
    station.activate(QString::fromLocal8Bit(argv[2]), QStringLiteral("B3 Lagerhalle"));

    auto& journal = station.form->journal->journal();
    const QString uuid = journal.currentUuid();
    const auto archived = [&journal] {
        std::vector<journal::Piece> pieces;
        journal.reader().piecesAfter(journal.currentId(), -1, pieces);
        return qint64(pieces.size());
    };
    const auto waitForServer = [&] {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const auto [number, pieces] = onServer(uuid);
            if (number > 0 && pieces == archived())
                return std::pair<qint64, qint64>(number, pieces);
            if (t.elapsed() > Patience) {
                std::fputs("station: der Server hat die Einträge nicht bekommen\n", stderr);
                std::exit(1);
            }
            QTest::qWait(20);
        }
    };
    say("einsatz " + QByteArray::number(waitForServer().first));

    QFile in;
    in.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray buffer;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        buffer.append(chunk, n);
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            if (line == QLatin1String("protokoll")) {
                const QJsonArray wrapped {station.form->memo->document()->toPlainText()};
                say("protokoll " + QJsonDocument(wrapped).toJson(QJsonDocument::Compact));
                continue;
            }
            station.insertMessage(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), line);
            // The moment "Eintragen" has done its work, for the benchmark's clock.
            say("eingetragen " + QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
            support::MainWindow::settle();
            say("ok " + QByteArray::number(waitForServer().second));
        }
    });
    return app.exec();
}
