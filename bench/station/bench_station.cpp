// What sharing the journal with a command post's server costs the station, against a
// private PostgreSQL (started through scripts/pg when the benchmark is not run under it):
//
//   bench_station [presses] [follows]
//
// It runs only against a server that holds no operation of anybody else's (not ended):
// the linked window would ask whether to take one over, and that question, never shown
// offscreen, would wait for ever. Run under scripts/pg alone, it gets a server of its own.
//
// 1. The GUI thread per press, paired: three windows, each with an archive of its own, one
//    linked to the server (the service defined) and two not (no service file); presses
//    of "Einfügen" go to each in turn, each handled, committed and painted before the
//    next, without a pause between them: the mirror's work after a press overlaps the
//    next press, at either window, as it does when an operator types fast. Prints the
//    medians of the linked and the first unlinked window, their paired difference and
//    ratio, the same difference between the two unlinked windows (the floor the
//    machine's noise sets for such a pairing in the same run), and the cost of the
//    link's own work per commit (waking the mirror), timed alone.
// 2. What a start without the service pays for looking for it.
// 3. From a press at the linked station to its line printed by funkprotokoll-archiv
//    --server folgen, against its floor in turn with it (bench/support/ServerFloors.h):
//    8 KB written in place and synced beside the journal, one statement inserting the
//    row with its NOTIFY, a LISTENing connection's wake and its SELECT of the row.

#include "mainwindow/OperationJournal.h"
#include "mainwindow/StationLink.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/LogView.h"
#include "server/Connection.h"
#include "server/Service.h"
#include "support/Measure.h"
#include "support/PrivateServer.h"
#include "support/ServerFloors.h"
#include "support/StateHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using bench::median;

// One press of "Einfügen", handled and painted; milliseconds.
double press(TForm1& form, bench::PaintWatch& watch, const QString& text)
{
    form.text->setText(text);
    QElapsedTimer t;
    t.start();
    const int before = watch.paints;
    form.ef->click();
    while (watch.paints == before && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return t.nsecsElapsed() / 1e6;
}

// Ends the run at any box: a question (a takeover, say) or an error would wait for an
// answer nobody gives.
class BoxStop final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show
            && (watched->objectName() == QLatin1String("questionBox")
                || watched->objectName() == QLatin1String("errorBox"))) {
            std::fprintf(stderr, "Ein Fenster zeigte eine Meldung: %s\n",
                qPrintable(static_cast<QMessageBox*>(watched)->text()));
            std::exit(1);
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Station {
    std::unique_ptr<bench::StateHome> state;
    std::unique_ptr<TForm1> form;
    bench::PaintWatch watch;
};

bool open(Station& s, bool linked, const QByteArray& serviceFile, const QString& noService)
{
    s.state = std::make_unique<bench::StateHome>();
    qputenv("PGSERVICEFILE", linked ? serviceFile : QFile::encodeName(noService));
    s.form = std::make_unique<TForm1>();
    s.form->show();
    if (!QTest::qWaitForWindowExposed(s.form.get()))
        return false;
    s.form->akt->click();
    s.form->von->setEditText(QStringLiteral("HLF 1"));
    s.form->an->setEditText(QStringLiteral("ELW 1"));
    s.form->memo->viewport()->installEventFilter(&s.watch);
    QCoreApplication::processEvents();
    return (s.form->journal->findChild<StationLink*>() != nullptr) == linked;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto code =
            bench::runUnderPrivateServer(argc, argv, QStringLiteral(FUNK_SOURCE_DIR "/scripts/pg")))
        return *code;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    BoxStop boxStop;
    app.installEventFilter(&boxStop);
    {
        server::Connection admin(qgetenv("FUNK_PG_ADMIN"));
        const auto r = admin.exec("SELECT count(*) FROM funkprotokoll.operation WHERE NOT ended");
        if (r.rows() != 1 || r.number(0, 0) != 0) {
            std::fprintf(stderr,
                "Der Server hält %s Einsätze, die nicht beendet sind; bench_station braucht einen Server "
                "für sich allein (ohne FUNK_PG_ADMIN gestartet, bekommt er über scripts/pg einen eigenen).\n",
                r.rows() == 1 ? qPrintable(QString::number(r.number(0, 0))) : "vielleicht");
            return 1;
        }
    }
    const int presses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    const int follows = argc > 2 ? std::max(5, std::atoi(argv[2])) : 100;

    QTemporaryDir dir;
    bench::writeRoster(dir.path());
    QDir::setCurrent(dir.path());
    const QByteArray serviceFile = qgetenv("PGSERVICEFILE");

    // What a start without a server pays for looking: the service files libpq would read.
    qputenv("PGSERVICEFILE", QFile::encodeName(dir.filePath(QStringLiteral("kein.conf"))));
    std::vector<double> looking;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer t;
        t.start();
        const bool defined = server::Service::isDefined();
        looking.push_back(t.nsecsElapsed() / 1e6);
        if (defined)
            return 1;
    }
    qputenv("PGSERVICEFILE", serviceFile);

    Station linked;
    Station alone;
    Station control;
    // FUNK_BENCH_CONTROL: no window linked, to see what the pairing itself shows.
    const bool noLink = qEnvironmentVariableIsSet("FUNK_BENCH_CONTROL");
    if (!open(linked, !noLink, serviceFile, dir.filePath("kein.conf"))
        || !open(alone, false, serviceFile, dir.filePath("kein.conf"))
        || !open(control, false, serviceFile, dir.filePath("kein.conf"))) {
        std::fprintf(stderr, "Die Fenster wurden nicht wie verlangt geöffnet.\n");
        return 1;
    }
    qputenv("PGSERVICEFILE", serviceFile);

    // Warm-up, then presses at the three windows in turn, each of the three first in a
    // third of the rounds. The third window, linked to nothing as the second, measures in
    // the same run what the machine's noise alone makes of such a pairing.
    Station* windows[3] = {&linked, &alone, &control};
    for (int i = 0; i < 20; ++i) {
        for (Station* w : windows)
            press(*w->form, w->watch, QStringLiteral("Vorlauf %1").arg(i));
    }
    std::vector<double> withServer;
    std::vector<double> without;
    std::vector<double> differences;
    std::vector<double> noise;
    for (int i = 0; i < presses; ++i) {
        const QString text = QStringLiteral("Lage %1: unverändert, Nachforderung 2 RTW").arg(i);
        double ms[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const int w = (i + k) % 3;
            ms[w] = press(*windows[w]->form, windows[w]->watch, text);
        }
        withServer.push_back(ms[0]);
        without.push_back(ms[1]);
        differences.push_back(ms[0] - ms[1]);
        noise.push_back(ms[2] - ms[1]);
    }
    const double difference = median(differences);
    std::printf("bench_station: %d presses at each of three windows, in turn\n", presses);
    std::printf("  start without a service: looking for it costs median %.4f ms\n", median(looking));
    std::printf(
        "  per press with server: median %.3f ms   without: median %.3f ms   paired difference: median "
        "%.3f ms, ratio of medians %.3f\n",
        median(withServer), median(without), difference, median(withServer) / median(without));
    std::printf("  the same pairing of two windows without server, in this run (the noise's floor): paired "
                "difference median %.3f ms\n",
        median(noise));

    // The link's own work per commit, alone.
    std::vector<double> wake;
    for (int i = 0; i < 2000; ++i) {
        QElapsedTimer t;
        t.start();
        Q_EMIT linked.form->journal->committed();
        wake.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("  the link's work per commit (waking the mirror): median %.4f ms\n", median(wake));

    // To the follower.
    const QUuid id = QUuid::fromString(linked.form->journal->journal().currentUuid());
    server::Connection admin(qgetenv("FUNK_PG_ADMIN"));
    qint64 number = 0;
    QElapsedTimer waited;
    waited.start();
    while (number == 0 && waited.elapsed() < 10000) {
        const auto r = admin.exec("SELECT number FROM funkprotokoll.operation WHERE id = $1::uuid",
            {id.toByteArray(QUuid::WithoutBraces)});
        number = r.rows() ? r.number(0, 0) : 0;
        if (number == 0)
            QTest::qWait(50);
    }
    QProcess follower;
    follower.start(QStringLiteral(FUNK_ARCHIVE_TOOL),
        {QStringLiteral("--server"), QStringLiteral("folgen"), QString::number(number)});
    if (number == 0 || !follower.waitForStarted(10000)) {
        std::fprintf(stderr, "Der Einsatz kam nicht auf den Server, oder »folgen« startete nicht.\n");
        return 1;
    }
    QByteArray seen;
    auto waitFor = [&](const QByteArray& text) {
        QElapsedTimer t;
        t.start();
        while (!seen.contains(text) && t.elapsed() < 10000) {
            QCoreApplication::processEvents();
            follower.waitForReadyRead(1);
            seen += follower.readAllStandardOutput();
        }
        return seen.contains(text);
    };
    waitFor(QByteArrayLiteral("Lage ") + QByteArray::number(presses - 1));
    if (!bench::prepareFloors(qgetenv("FUNK_PG_ADMIN"))) {
        std::fprintf(stderr, "Die Vergleichstabelle lässt sich nicht anlegen.\n");
        return 1;
    }
    bench::NotifyChain chain(
        server::Connection::serviceConninfo(), linked.state->path() + QStringLiteral("/sync-probe"));
    if (!chain.ok()) {
        std::fprintf(stderr, "Die Vergleichskette kommt nicht zustande.\n");
        return 1;
    }
    std::vector<double> toFollower;
    std::vector<double> floor;
    for (int i = 0; i < follows; ++i) {
        const QString text = QStringLiteral("Gefolgt %1: Wasser marsch").arg(i);
        floor.push_back(
            chain.once(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), true));
        if (floor.back() < 0) {
            std::fprintf(stderr, "Die Vergleichskette ist abgerissen.\n");
            return 1;
        }
        linked.form->text->setText(text);
        QElapsedTimer t;
        t.start();
        linked.form->ef->click();
        if (!waitFor(text.toUtf8() + '\n')) {
            std::fprintf(stderr, "»folgen« zeigte den Eintrag %d nicht.\n", i);
            return 1;
        }
        toFollower.push_back(t.nsecsElapsed() / 1e6);
        seen.clear();
        QTest::qWait(5);
    }
    follower.terminate();
    follower.waitForFinished(10000);
    const double m = median(toFollower);
    std::printf(
        "  floor: 8 KB synced in place, insert with NOTIFY, LISTEN, SELECT of the row: median %.2f ms\n",
        median(floor));
    std::printf("  press to the line printed by folgen: median %.2f ms over %d; / floor %.2f\n", m, follows,
        m / median(floor));
    return 0;
}
