// Start-up time: from the start of the process until the main window is shown and
// painted for the first time, paired against a bare Qt window shown the same way.
//
//   bench_startup [rounds]           runs every kind as a child process once a round,
//                                    in rotating order, and prints medians and ratios
//   bench_startup --child program    one start of the program's own path
//   bench_startup --child bare       one start of a bare window
//   bench_startup --child caption    one start of a bare window with one line of
//                                    text (it pays the start of the font system)
//   bench_startup --child plain      one start of a plain window of about 70 ordinary
//                                    widgets in Qt's own look and fonts
//   bench_startup --child unjournaled  the program's path with the journal switched off
//                                    (its share of the start: opening the archive,
//                                    beginning the operation's record, the first commit)
//
// A child prints one line once its window has been painted completely and ends.
//
// The bare, caption and plain windows are Qt's own: a QApplication and the widgets, no
// more. The program path is the program's own start: its application object (Qt's texts
// in German, the fonts, the style), both windows, the first-show work. Each window is
// shown the same way and timed until its first paint pass is over (it comes from the
// window's first expose); the main window's log and status bar already hold their first
// lines then. The program's children keep their journal in a state folder of the run's
// own, where the records of the earlier starts gather, as in the user's archive.
//
// The children run on Qt's offscreen platform. With FUNK_BENCH_PLATFORM=xcb they run on
// the X display in DISPLAY instead (a private Xvfb, say), where the program runs for real.

#include "info/Unit2.h"
#include "mainwindow/OperationJournal.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "support/Measure.h"
#include "support/StateHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using bench::median;

// Reports the first paint of `window` (any widget inside it) once the whole paint
// pass that it belongs to is over, then ends the event loop.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget* window) : m_window(window) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->window() == m_window) {
                m_seen = true;
                QTimer::singleShot(0, qApp, [] {
                    std::fputs("painted\n", stdout);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            }
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_seen = false;
};

int runProgram(int argc, char** argv, bool withJournal)
{
    // The program's own start: application object, title, both windows, show, loop.
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    Form1 = new TForm1;
    if (!withJournal)
        Form1->journal->switchOff();
    app.addForm(Form1);
    Form2 = new TForm2;
    FirstPaint probe(Form1);
    app.installEventFilter(&probe);
    const int code = app.run();
    delete Form2;
    delete Form1;
    return code;
}

// A plain window of about 70 ordinary widgets in Qt's own look and fonts.
int runPlain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(752, 455);
    int n = 0;
    auto place = [&](QWidget* w) {
        w->setGeometry(8 + (n % 5) * 148, 8 + (n / 5) * 30, 140, 24);
        ++n;
    };
    for (int i = 0; i < 20; ++i)
        place(new QLabel(QStringLiteral("Beschriftung %1").arg(i), &window));
    for (int i = 0; i < 15; ++i)
        place(new QLineEdit(QStringLiteral("Text %1").arg(i), &window));
    for (int i = 0; i < 15; ++i)
        place(new QPushButton(QStringLiteral("Knopf %1").arg(i), &window));
    for (int i = 0; i < 6; ++i) {
        auto* c = new QComboBox(&window);
        c->setEditable(true);
        c->addItems({QStringLiteral("LF 16"), QStringLiteral("RTW 1")});
        place(c);
    }
    for (int i = 0; i < 6; ++i)
        place(new QCheckBox(QStringLiteral("Auswahl %1").arg(i), &window));
    for (int i = 0; i < 4; ++i)
        place(new QGroupBox(QStringLiteral("Gruppe %1").arg(i), &window));
    auto* list = new QListWidget(&window);
    list->addItems({QStringLiteral("LF 16"), QStringLiteral("RTW 1")});
    place(list);
    auto* edit = new QPlainTextEdit(QStringLiteral("Eröffnung 17.12.2024 14:30:09"), &window);
    place(edit);
    FirstPaint probe(&window);
    app.installEventFilter(&probe);
    window.show();
    return app.exec();
}

int runBare(int argc, char** argv, bool withCaption)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(752, 455);
    if (withCaption)
        new QLabel(QStringLiteral("Varnok - Funkprotokoll 1.0"), &window);
    FirstPaint probe(&window);
    app.installEventFilter(&probe);
    window.show();
    return app.exec();
}

bool onX()
{
    return qEnvironmentVariable("FUNK_BENCH_PLATFORM") == QLatin1String("xcb");
}

// Wall time in milliseconds from starting the child until its line arrives; -1 on failure.
double timeChild(const QString& self, const QString& kind, const QString& workDir)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (onX()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QPA_OFFSCREEN_NO_GLX"), QStringLiteral("1"));
    }
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(workDir);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(self, {QStringLiteral("--child"), kind});
    if (!child.waitForStarted(10000))
        return -1;
    QByteArray out;
    while (!out.contains('\n')) {
        if (!child.waitForReadyRead(10000))
            return -1;
        out += child.readAllStandardOutput();
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (!out.startsWith("painted"))
        return -1;
    child.waitForFinished(10000);
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "program") == 0)
            return runProgram(argc, argv, true);
        if (std::strcmp(argv[2], "unjournaled") == 0)
            return runProgram(argc, argv, false);
        if (std::strcmp(argv[2], "plain") == 0)
            return runPlain(argc, argv);
        return runBare(argc, argv, std::strcmp(argv[2], "caption") == 0);
    }

    const int rounds = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 25;
    // The children run in the folder of the roster file: name this program absolutely.
    const QString self = QDir::current().absoluteFilePath(QFile::decodeName(argv[0]));
    // The program's children open their journal there, as the program does at every start.
    bench::StateHome state;
    QTemporaryDir work;
    {
        QFile roster(work.filePath(QStringLiteral("fahrzeuge.dat")));
        if (!roster.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the roster file\n");
            return 1;
        }
        roster.write("LF 16\r\nTLF 3000\r\nRTW 1\r\nELW\r\nDLK 23\r\nMTW\r\n");
    }

    // The program last: the ratios are taken against the others.
    const QStringList kinds = {QStringLiteral("bare"), QStringLiteral("caption"), QStringLiteral("plain"),
        QStringLiteral("unjournaled"), QStringLiteral("program")};
    const int program = int(kinds.size()) - 1;
    // One start of each first, not counted: it brings the libraries and fonts into the cache.
    for (const QString& kind : kinds)
        timeChild(self, kind, work.path());

    std::vector<std::vector<double>> times(kinds.size()), ratios(kinds.size());
    for (int i = 0; i < rounds; ++i) {
        // Rotate which kind goes first, so that none always finds a warmer machine.
        std::vector<double> t(kinds.size());
        for (int k = 0; k < kinds.size(); ++k) {
            const int kind = (i + k) % kinds.size();
            t[kind] = timeChild(self, kinds[kind], work.path());
            if (t[kind] <= 0) {
                std::fprintf(
                    stderr, "a child (%s) did not report its first paint\n", qPrintable(kinds[kind]));
                return 1;
            }
        }
        for (size_t k = 0; k < t.size(); ++k) {
            times[k].push_back(t[k]);
            ratios[k].push_back(t[size_t(program)] / t[k]);
        }
    }

    auto line = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-34s median %6.1f ms (min %.1f, max %.1f)\n", what, median(v),
            *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    auto ratio = [&](const char* what, int k, const char* goal) {
        std::printf("  main / %-12s ratio of medians %.2f, median of paired ratios %.2f%s\n", what,
            median(times[size_t(program)]) / median(times[size_t(k)]), median(ratios[size_t(k)]), goal);
    };
    std::printf("startup: %d rounds, process start to the first complete paint (%s)\n", rounds,
        onX() ? "X display" : "offscreen");
    line("bare window", times[0]);
    line("bare window with a caption", times[1]);
    line("plain window of 70 widgets", times[2]);
    line("main window without its journal", times[3]);
    line("main window (program path)", times[size_t(program)]);
    ratio("bare:", 0, " (goal: at most 2.00)");
    ratio("caption:", 1, "");
    ratio("plain:", 2, " (goal: at most 1.10)");
    ratio("unjournaled:", 3, " (the journal's share)");
    return 0;
}
