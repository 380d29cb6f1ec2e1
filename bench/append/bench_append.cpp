// Appending to a long log: the main window shown, memoChange connected, the
// operation activated, and the log filled with message entries (two lines each,
// about 90 characters) through efClick itself, pressed as the button would be,
// to 10,000, 50,000 and 100,000 entries. At each size, 100 further appends are
// timed one by one, each until the view has painted. Prints the fill times, the
// median latency of one append at each size, their ratio and the peak resident
// memory.
//
// Beside it, in a child process of its own (so that its peak memory is its own), the
// operator's path: the log filled to the largest size one press of Alt+E per turn of
// the event loop, each press handled (the append, the journal's commit) and painted
// before the next. Prints its fill time and peak resident memory at each size.
//
//   bench_append [largest] [samples]
//   bench_append --per-turn largest [off]   the child: the one-press-per-turn fill
//                                           (off: without the journal)

#include "mainwindow/OperationJournal.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/LogView.h"
#include "platform/RegionalSettings.h"
#include "platform/StatusBar.h"
#include "support/Measure.h"
#include "support/StateHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using bench::median;
using bench::PaintWatch;
using bench::peakResidentMB;
using bench::writeRoster;

// One press of "&Einfügen", then the event loop until the view has painted the
// change; returns the seconds it took.
double appendAndPaint(TForm1& form, PaintWatch& watch)
{
    QElapsedTimer t;
    t.start();
    const int before = watch.paints;
    form.ef->click();
    while (watch.paints == before && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return t.nsecsElapsed() / 1e9;
}

void prepareMessage(TForm1& form)
{
    form.von->setEditText(QStringLiteral("HLF 1"));
    form.an->setEditText(QStringLiteral("ELW 1"));
    form.text->setText(QStringLiteral("Lage unverändert, Nachforderung 2 RTW erforderlich"));
    QCoreApplication::processEvents();
}

// The operator's path: one press of Alt+E, as the keyboard gives it, per turn of the
// event loop, each painted before the next.
int runPerTurn(int argc, char** argv, int largest, bool withJournal)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    bench::StateHome state;
    QTemporaryDir dir;
    writeRoster(dir.path());
    QDir::setCurrent(dir.path());

    TForm1 form;
    if (!withJournal)
        form.journal->switchOff();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "Das Hauptfenster wurde nicht gezeigt.\n");
        return 1;
    }
    form.akt->click();
    prepareMessage(form);
    PaintWatch watch;
    form.memo->viewport()->installEventFilter(&watch);

    int entries = 0;
    QElapsedTimer t;
    t.start();
    std::vector<double> recent;
    for (int n : {10000, 50000, 100000, largest}) {
        if (n > largest || n <= entries)
            continue;
        QElapsedTimer part;
        part.start();
        recent.clear();
        for (; entries < n; ++entries) {
            QElapsedTimer one;
            one.start();
            const int before = watch.paints;
            QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
            while (watch.paints == before && one.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (n - entries <= 1000)
                recent.push_back(one.nsecsElapsed() / 1e6);
        }
        std::printf("per turn%s: N=%6d  fill %.1f s (cumulative %.1f s)  last 1,000 presses: median %.3f ms  "
                    "lines %d  peak RSS %.1f MB\n",
            withJournal ? "" : " (no journal)", n, part.nsecsElapsed() / 1e9, t.nsecsElapsed() / 1e9,
            median(recent), form.memo->lineCount(), peakResidentMB());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs without a display, as the tests do.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::strcmp(argv[1], "--per-turn") == 0)
        return runPerTurn(
            argc, argv, std::max(10, atoi(argv[2])), !(argc >= 4 && std::strcmp(argv[3], "off") == 0));
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    bench::StateHome state;

    const int largest = argc > 1 ? std::max(10, atoi(argv[1])) : 100000;
    const int samples = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
    std::vector<int> sizes;
    for (int n : {10000, 50000, 100000})
        if (n < largest)
            sizes.push_back(n);
    sizes.push_back(largest);

    QTemporaryDir dir;
    writeRoster(dir.path());
    QDir::setCurrent(dir.path());

    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "Das Hauptfenster wurde nicht gezeigt.\n");
        return 1;
    }
    const double emptyWindowMB = peakResidentMB();
    form.akt->click();
    if (!form.ef->isEnabled()) {
        std::fprintf(stderr, "Der Einsatz wurde nicht aktiviert.\n");
        return 1;
    }
    prepareMessage(form);

    PaintWatch watch;
    form.memo->viewport()->installEventFilter(&watch);

    std::printf("bench_append: message entries through efClick, window shown (%s)\n",
        qPrintable(QGuiApplication::platformName()));
    std::printf("empty window, activated: peak RSS %.1f MB\n", emptyWindowMB);

    int entries = 0;
    double fillTotal = 0;
    std::vector<double> medians;
    for (int n : sizes) {
        // The fill: presses in batches, the event loop turning between them, as
        // a user's presses would give it the chance.
        QElapsedTimer t;
        t.start();
        while (entries < n) {
            const int batch = std::min(1000, n - entries);
            for (int i = 0; i < batch; ++i)
                form.ef->click();
            entries += batch;
            QCoreApplication::processEvents();
        }
        const double fill = t.nsecsElapsed() / 1e9;
        fillTotal += fill;
        // Let the view settle before timing single appends.
        for (int i = 0; i < 3; ++i)
            appendAndPaint(form, watch);
        entries += 3;

        std::vector<double> one;
        for (int i = 0; i < samples; ++i)
            one.push_back(appendAndPaint(form, watch));
        entries += samples;
        const double m = median(one);
        medians.push_back(m);
        std::printf("N=%6d  fill %.3f s (cumulative %.3f s)  one append+paint: median %.3f ms, min %.3f ms, "
                    "max %.3f ms  lines %d  chars %lld  peak RSS %.1f MB\n",
            n, fill, fillTotal, m * 1e3, *std::min_element(one.begin(), one.end()) * 1e3,
            *std::max_element(one.begin(), one.end()) * 1e3, form.memo->lineCount(),
            static_cast<long long>(form.memo->length()), peakResidentMB());
    }

    const double ratio = medians.back() / medians.front();
    const double peak = peakResidentMB();
    std::printf("ratio median(N=%d)/median(N=%d): %.2f (goal <= 1.2)\n", sizes.back(), sizes.front(), ratio);
    std::printf("median at N=%d: %.3f ms (goal < 2 ms)\n", sizes.back(), medians.back() * 1e3);
    std::printf("fill to N=%d: %.3f s (goal < 1.5 s)\n", sizes.back(), fillTotal);
    std::printf("peak RSS: %.1f MB (goal < 150 MB)\n", peak);
    std::printf("counter: %s\n", qPrintable(form.sb->panelText()));
    std::fflush(stdout);

    // The operator's path, in a process of its own.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(
        QCoreApplication::applicationFilePath(), {QStringLiteral("--per-turn"), QString::number(largest)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "Der Lauf mit einem Druck je Runde ist misslungen.\n");
        return 1;
    }
    std::printf("per turn goal: peak RSS at %d entries at most 100 MB with the journal\n", largest);
    return 0;
}
