// A burst of real key presses at a long log, on a real X server: the main window as the
// program shows it, with its journal, filled to 100,000 message entries, then rounds of
// 200 presses of Alt+E at 20 a second, typed by xdotool through the X server as the
// end-to-end run types. Each press is timed from the moment the X server made its key
// press (the X server's clock is the monotonic clock in milliseconds, as ours) to the end
// of the paint pass that showed its entry. Prints, for each round, the median and the
// worst press, how many took over 50 ms and whether every entry arrived; for each press
// over 50 ms, where its time went (on its way to the program, to the append, from the
// append to the paint, in the paint), the events the program spent 2 ms or more in on its
// way, and the wall-clock time it arrived (to lay beside `strace -tt -T` of the syncs).
//
//   bench_burst [entries] [presses] [rounds] [off]   (off: the journal switched off)
//
// Needs an X display in DISPLAY with a window manager (scripts/bench starts a private Xvfb
// and openbox for it) and xdotool.

#include "mainwindow/OperationJournal.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/LogView.h"
#include "support/Measure.h"
#include "support/StateHome.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using bench::median;
using bench::writeRoster;

qint64 monotonicUs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// What the program does with its events, watched from outside by an event filter on the
// application: every event it begins (with the time it began), the key presses of Alt+E,
// and the paint passes of the main window that painted the log view (from the view's paint
// to the first event that is no paint after the pass).
class Watch final : public QObject {
public:
    Watch(QWidget* window, QWidget* view) : m_window(window), m_view(view) { qApp->installEventFilter(this); }
    ~Watch() override { qApp->removeEventFilter(this); }

    void start()
    {
        pressTimes.clear();
        pressArrived.clear();
        paintStarts.clear();
        paintEnds.clear();
        events.clear();
        watching = true;
    }

    struct Begun {
        qint64 us;
        int type;
        QObject* receiver;
    };

    bool watching = false;
    std::vector<qint64> pressTimes;   // the X server's time of each press, ms
    std::vector<qint64> pressArrived; // when it reached the program, us
    std::vector<qint64> paintStarts;  // us
    std::vector<qint64> paintEnds;    // us
    std::vector<Begun> events;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!watching)
            return false;
        const qint64 now = monotonicUs();
        const int type = event->type();
        if (type != QEvent::Paint && m_inPass) {
            if (m_viewPainted) {
                paintStarts.push_back(m_paintStart);
                paintEnds.push_back(now);
            }
            m_inPass = m_viewPainted = false;
        }
        if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && receiver->isWidgetType()) {
            auto* key = static_cast<QKeyEvent*>(event);
            const qint64 at = qint64(key->timestamp());
            if (key->key() == Qt::Key_E && (key->modifiers() & Qt::AltModifier) && !key->isAutoRepeat()
                && (pressTimes.empty() || pressTimes.back() != at)) {
                pressTimes.push_back(at);
                pressArrived.push_back(now);
            }
        }
        if (type == QEvent::UpdateRequest && receiver == m_window)
            m_inPass = true;
        if (type == QEvent::Paint && receiver == m_view && !m_viewPainted) {
            m_viewPainted = true;
            m_paintStart = now;
        }
        if (events.size() < 1000000)
            events.push_back({now, type, receiver});
        return false;
    }

private:
    QWidget* m_window;
    QWidget* m_view;
    bool m_inPass = false;
    bool m_viewPainted = false;
    qint64 m_paintStart = 0;
};

QString nameOf(QObject* o)
{
    QString name = QString::fromLatin1(o->metaObject()->className());
    if (!o->objectName().isEmpty())
        name += u' ' + o->objectName();
    return name;
}

struct Burst {
    std::vector<double> latencies; // ms
    int arrived = 0;
    double seconds = 0;
};

// One round: presses of Alt+E typed by xdotool, then a second for what is still on its way.
Burst burst(Watch& watch, TForm1& form, int presses)
{
    std::vector<qint64> appendTimes;
    std::vector<size_t> appendPass; // the paint passes ended when each append was made
    const QMetaObject::Connection c = QObject::connect(form.memo, &platform::LogView::changed, [&] {
        appendTimes.push_back(monotonicUs());
        appendPass.push_back(watch.paintEnds.size());
    });
    const int before = form.memo->lineCount();

    // xdotool waits half its delay after each of the four key events of a press.
    QStringList args {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("22")};
    for (int i = 0; i < presses; ++i)
        args << QStringLiteral("alt+e");
    QProcess typist;
    watch.start();
    typist.start(QStringLiteral("xdotool"), args);
    while (typist.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 typed = monotonicUs();
    while (monotonicUs() - typed < 1000000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    watch.watching = false;
    QObject::disconnect(c);

    Burst result;
    result.arrived = (form.memo->lineCount() - before) / 2;
    if (watch.pressTimes.size() > 1)
        result.seconds = (watch.pressTimes.back() - watch.pressTimes.front()) / 1e3;
    const size_t n = std::min(watch.pressTimes.size(), appendTimes.size());
    for (size_t i = 0; i < n; ++i) {
        const size_t pass = appendPass[i];
        if (pass >= watch.paintEnds.size())
            continue;
        const qint64 pressed = watch.pressTimes[i] * 1000;
        const qint64 arrived = watch.pressArrived[i];
        const qint64 painted = watch.paintEnds[pass];
        const double ms = (painted - pressed) / 1e3;
        result.latencies.push_back(ms);
        if (ms <= 50)
            continue;
        const QString wall = QDateTime::fromMSecsSinceEpoch(
            QDateTime::currentMSecsSinceEpoch() - (monotonicUs() - arrived) / 1000)
                                 .toString(QStringLiteral("hh:mm:ss.zzz"));
        std::printf(
            "    press %d: %.0f ms: on its way to the program %.1f, to the append %.1f, from the append "
            "to the paint %.1f, in the paint %.1f (arrived %s)\n",
            int(i) + 1, ms, (arrived - pressed) / 1e3, (appendTimes[i] - arrived) / 1e3,
            (watch.paintStarts[pass] - appendTimes[i]) / 1e3, (painted - watch.paintStarts[pass]) / 1e3,
            qPrintable(wall));
        for (size_t k = 0; k + 1 < watch.events.size(); ++k) {
            const Watch::Begun& e = watch.events[k];
            const qint64 span = watch.events[k + 1].us - e.us;
            if (e.us >= arrived && e.us <= painted && span >= 2000)
                std::printf("        event %d to %s: %.1f ms until the next began\n", e.type,
                    qPrintable(nameOf(e.receiver)), span / 1e3);
        }
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_burst braucht einen X-Bildschirm (DISPLAY).\n");
        return 1;
    }
    bench::StateHome state;
    const int entries = argc > 1 ? std::max(0, atoi(argv[1])) : 100000;
    const int presses = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const bool withJournal = !(argc > 4 && std::strcmp(argv[4], "off") == 0);

    QTemporaryDir dir;
    writeRoster(dir.path());
    QDir::setCurrent(dir.path());

    TForm1 form;
    app.addForm(&form);
    if (!withJournal)
        form.journal->switchOff();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "Das Hauptfenster wurde nicht gezeigt.\n");
        return 1;
    }
    form.akt->click();
    form.von->setEditText(QStringLiteral("HLF 1"));
    form.an->setEditText(QStringLiteral("ELW 1"));
    form.text->setText(QStringLiteral("Lage unverändert, Nachforderung 2 RTW erforderlich"));
    const qint64 fillStart = monotonicUs();
    for (int done = 0; done < entries;) {
        const int batch = std::min(1000, entries - done);
        for (int i = 0; i < batch; ++i)
            form.ef->click();
        done += batch;
        QCoreApplication::processEvents();
    }
    const double fillSeconds = (monotonicUs() - fillStart) / 1e6;
    Watch watch(&form, form.memo->viewport());

    // The keys go where the window manager puts the focus, as a user's would.
    QProcess::execute(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(form.winId())});
    form.text->setFocus();
    QTest::qWait(500);

    std::printf(
        "bench_burst: %d presses of Alt+E by xdotool at 20 a second, main window %s, log filled to %d "
        "entries in %.1f s (%s)\n",
        presses, withJournal ? "with its journal" : "with the journal off", entries, fillSeconds,
        qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    double worst = 0;
    int over = 0;
    bool allArrived = true;
    for (int r = 0; r < rounds; ++r) {
        const Burst b = burst(watch, form, presses);
        const double top =
            b.latencies.empty() ? 0 : *std::max_element(b.latencies.begin(), b.latencies.end());
        const int slow =
            int(std::count_if(b.latencies.begin(), b.latencies.end(), [](double ms) { return ms > 50; }));
        std::printf(
            "round %d: %d of %d entries arrived, typed in %.1f s; press to paint: median %.1f ms, worst "
            "%.1f ms, %d over 50 ms\n",
            r + 1, b.arrived, presses, b.seconds, median(b.latencies), top, slow);
        std::fflush(stdout);
        worst = std::max(worst, top);
        over += slow;
        allArrived = allArrived && b.arrived == presses && int(b.latencies.size()) == presses;
    }
    std::printf("worst press %.1f ms (goal <= 50 ms), %d over 50 ms, every entry arrived: %s\n", worst, over,
        allArrived ? "yes" : "no");
    return 0;
}
