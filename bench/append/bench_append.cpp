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
// Then, in a child process of its own, the press against Qt's limit, paired in one run
// at 10,000 and 100,000 entries: one press of Alt+E per turn of the event loop with the
// journal off, each painted before the next, against a bare QPlainTextEdit beside it,
// of the same size and font, that is given the same text by appendPlainText once a turn.
// Prints both medians, their ratio and the area each press has painted (the sum of the
// regions of its paint events: in the log view, in the whole window, in the bare view).
//
//   bench_append [largest] [samples]
//   bench_append --per-turn largest [off]   the child: the one-press-per-turn fill
//                                           (off: without the journal)
//   bench_append --paired [rounds]          the child: our press against the bare append

#include "mainwindow/LogEntries.h"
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
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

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

// The area painted, summed over the regions of the paint events: in the log view, in
// the whole main window (the log view included) and in the bare view.
class PaintArea final : public QObject {
public:
    PaintArea(QWidget* window, QWidget* view, QWidget* bare)
        : m_window(window), m_view(view), m_bare(bare) { }
    qint64 window = 0;
    qint64 view = 0;
    qint64 bare = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            qint64 area = 0;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                area += qint64(r.width()) * r.height();
            if (widget == m_view)
                view += area;
            if (widget == m_bare)
                bare += area;
            if (widget->window() == m_window)
                window += area;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    QWidget* m_view;
    QWidget* m_bare;
};

// One step, then the event loop until the watched view has painted; milliseconds.
template <typename Step> double untilPainted(PaintWatch& watch, Step step)
{
    QElapsedTimer t;
    t.start();
    const int before = watch.paints;
    step();
    while (watch.paints == before && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return t.nsecsElapsed() / 1e6;
}

// The press against Qt's limit: our window with the journal off, pressed with Alt+E once a
// turn, and a bare QPlainTextEdit of the log view's size and of the entries' font, given
// the same text by appendPlainText once a turn. Both are filled to each size first; then
// rounds of presses take turns, the side that starts changing from round to round.
int runPaired(int argc, char** argv, int rounds)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    bench::StateHome state;
    QTemporaryDir dir;
    writeRoster(dir.path());
    QDir::setCurrent(dir.path());

    TForm1 form;
    form.journal->switchOff();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "Das Hauptfenster wurde nicht gezeigt.\n");
        return 1;
    }
    form.akt->click();
    prepareMessage(form);

    // The entry as our press writes it, with its line feed as the line break the view
    // shows, so that both views hold the same lines.
    auto entry = [&form] {
        QString text = LogEntries::message(platform::RegionalSettings::instance().timestamp(),
            QStringLiteral("Rückmeldung"), form.von->currentText(), form.an->currentText(),
            form.text->text());
        text.replace(u'\n', QChar::LineSeparator);
        return text;
    };

    QPlainTextEdit bare;
    bare.setReadOnly(true);
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(12);
    font.setBold(true);
    bare.setFont(font);
    bare.resize(form.memo->size());
    bare.move(form.geometry().right() + 20, form.y());
    bare.show();
    if (!QTest::qWaitForWindowExposed(&bare)) {
        std::fprintf(stderr, "Die Vergleichsansicht wurde nicht gezeigt.\n");
        return 1;
    }
    form.activateWindow();
    QCoreApplication::processEvents();

    PaintWatch ourPaints;
    form.memo->viewport()->installEventFilter(&ourPaints);
    PaintWatch barePaints;
    bare.viewport()->installEventFilter(&barePaints);

    auto ours = [&] {
        return untilPainted(ourPaints, [&] { QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier); });
    };
    QString text;
    auto plain = [&] { return untilPainted(barePaints, [&] { bare.appendPlainText(text); }); };

    std::printf("paired, one press per turn with a paint each (%s): our press of Alt+E with the journal off, "
                "a bare QPlainTextEdit::appendPlainText of the same text in a %dx%d view\n",
        qPrintable(QGuiApplication::platformName()), bare.width(), bare.height());
    int entries = 0;
    int bareEntries = 0;
    for (int n : {10000, 100000}) {
        while (entries < n) {
            const int batch = std::min(1000, n - entries);
            for (int i = 0; i < batch; ++i)
                form.ef->click();
            entries += batch;
            QCoreApplication::processEvents();
        }
        text = entry();
        {
            QStringList fill;
            for (; bareEntries < n; ++bareEntries)
                fill << text;
            QTextCursor cursor(bare.document());
            cursor.movePosition(QTextCursor::End);
            cursor.beginEditBlock();
            if (!bare.document()->isEmpty())
                cursor.insertBlock();
            cursor.insertText(fill.join(QChar(QChar::ParagraphSeparator)));
            cursor.endEditBlock();
            bare.verticalScrollBar()->setValue(bare.verticalScrollBar()->maximum());
        }
        for (int i = 0; i < 5; ++i) {
            ours();
            plain();
        }

        // Pairs of presses, one of each side, the side that goes first taking turns: what
        // the machine's load does to one it does to the other.
        const int perRound = 30;
        std::vector<double> ourTimes, bareTimes, ratios;
        for (int r = 0; r < rounds; ++r) {
            text = entry();
            std::vector<double> o, b;
            for (int i = 0; i < perRound; ++i) {
                if (i % 2 == 0) {
                    o.push_back(ours());
                    b.push_back(plain());
                } else {
                    b.push_back(plain());
                    o.push_back(ours());
                }
            }
            ratios.push_back(median(o) / median(b));
            ourTimes.insert(ourTimes.end(), o.begin(), o.end());
            bareTimes.insert(bareTimes.end(), b.begin(), b.end());
        }
        entries += 10 + rounds * perRound;

        // The painted area, in presses of their own: the filter sees every event.
        PaintArea area(&form, form.memo->viewport(), bare.viewport());
        qApp->installEventFilter(&area);
        std::vector<double> view, window, bareArea;
        for (int i = 0; i < 20; ++i) {
            const qint64 v = area.view, w = area.window;
            ours();
            view.push_back(double(area.view - v));
            window.push_back(double(area.window - w));
            const qint64 b = area.bare;
            plain();
            bareArea.push_back(double(area.bare - b));
        }
        qApp->removeEventFilter(&area);
        entries += 20;

        const double m = median(ourTimes);
        const double mb = median(bareTimes);
        std::printf("N=%6d  ours median %.3f ms  bare median %.3f ms  ratio %.2f (goal <= 1.15; median of %d "
                    "rounds %.2f, from %.2f to %.2f)  lines %d\n",
            n, m, mb, m / mb, rounds, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end()), form.memo->lineCount());
        std::printf("          painted per press (median): log view %.0f px, whole window %.0f px; bare view "
                    "%.0f px\n",
            median(view), median(window), median(bareArea));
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
    if (argc >= 2 && std::strcmp(argv[1], "--paired") == 0)
        return runPaired(argc, argv, argc >= 3 ? std::max(1, atoi(argv[2])) : 7);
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

    // The press against Qt's limit, in a process of its own.
    QProcess paired;
    paired.setProcessChannelMode(QProcess::ForwardedChannels);
    paired.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--paired")});
    if (!paired.waitForFinished(-1) || paired.exitStatus() != QProcess::NormalExit
        || paired.exitCode() != 0) {
        std::fprintf(stderr, "Der gepaarte Lauf gegen die nackte Ansicht ist misslungen.\n");
        return 1;
    }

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
