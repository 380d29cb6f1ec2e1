// Start-up time: from the start of the process until the main window is shown and
// painted for the first time, paired against a bare Qt window shown the same way.
//
//   bench_startup [rounds]           runs every kind as a child process once a round,
//                                    in rotating order, and prints medians and ratios
//   bench_startup --child program    one start of the program's own path
//   bench_startup --child bare       one start of a bare window
//   bench_startup --child caption    one start of a bare window with one line of
//                                    text (it pays the start of the font system)
//
// A child prints one line once its window has been painted completely and ends.
//
// "Shown the same way": every kind starts through the program's application object
// (translations of Qt's texts, font substitutions, style and palette), because any
// window of this program pays that; what differs is the window alone. Without text that
// set-up costs next to nothing (measured: within 0.2 ms of a plain QApplication), so
// the figures hardly depend on this choice. The first paint pass covers the whole
// window (it comes from the window's first expose), and the main window's log and
// status bar already hold their first lines when it runs.

#include "info/Unit2.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reports the first paint of `window` (any widget inside it) once the whole paint
// pass that it belongs to is over, then ends the event loop.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget* window) : m_window(window) {}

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

int runProgram(int argc, char** argv)
{
    // The program's own start: application object, title, both windows, show, loop.
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    Form1 = new TForm1;
    app.addForm(Form1);
    Form2 = new TForm2;
    FirstPaint probe(Form1);
    app.installEventFilter(&probe);
    const int code = app.run();
    delete Form2;
    delete Form1;
    return code;
}

int runBare(int argc, char** argv, bool withCaption)
{
    platform::Application app(argc, argv);
    QWidget window;
    window.resize(752, 455);
    if (withCaption)
        new QLabel(QStringLiteral("Varnok - Funkprotokoll 1.0"), &window);
    FirstPaint probe(&window);
    app.installEventFilter(&probe);
    window.show();
    return app.exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Wall time in milliseconds from starting the child until its line arrives; -1 on failure.
double timeChild(const QString& self, const QString& kind, const QString& workDir)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QPA_OFFSCREEN_NO_GLX"), QStringLiteral("1"));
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
            return runProgram(argc, argv);
        return runBare(argc, argv, std::strcmp(argv[2], "caption") == 0);
    }

    const int rounds = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 25;
    // The children run in the folder of the roster file: name this program absolutely.
    const QString self = QDir::current().absoluteFilePath(QFile::decodeName(argv[0]));
    QTemporaryDir work;
    {
        QFile roster(work.filePath(QStringLiteral("fahrzeuge.dat")));
        if (!roster.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the roster file\n");
            return 1;
        }
        roster.write("LF 16\r\nTLF 3000\r\nRTW 1\r\nELW\r\nDLK 23\r\nMTW\r\n");
    }

    const QStringList kinds = {QStringLiteral("bare"), QStringLiteral("caption"), QStringLiteral("program")};
    // One start of each first, not counted: it brings the libraries and fonts into the cache.
    for (const QString& kind : kinds)
        timeChild(self, kind, work.path());

    std::vector<std::vector<double>> times(kinds.size());
    std::vector<double> ratios, captionRatios;
    for (int i = 0; i < rounds; ++i) {
        // Rotate which kind goes first, so that none always finds a warmer machine.
        std::vector<double> t(kinds.size());
        for (int k = 0; k < kinds.size(); ++k) {
            const int kind = (i + k) % kinds.size();
            t[kind] = timeChild(self, kinds[kind], work.path());
            if (t[kind] <= 0) {
                std::fprintf(stderr, "a child (%s) did not report its first paint\n", qPrintable(kinds[kind]));
                return 1;
            }
        }
        for (size_t k = 0; k < t.size(); ++k)
            times[k].push_back(t[k]);
        ratios.push_back(t[2] / t[0]);
        captionRatios.push_back(t[2] / t[1]);
    }

    auto line = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-28s median %6.1f ms (min %.1f, max %.1f)\n", what, median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    std::printf("startup: %d rounds, process start to the first complete paint (offscreen)\n", rounds);
    line("bare window", times[0]);
    line("bare window with a caption", times[1]);
    line("main window (program path)", times[2]);
    std::printf("  main / bare:    ratio of medians %.2f, median of paired ratios %.2f (goal: at most 2.00)\n",
                median(times[2]) / median(times[0]), median(ratios));
    std::printf("  main / caption: ratio of medians %.2f, median of paired ratios %.2f\n",
                median(times[2]) / median(times[1]), median(captionRatios));
    return 0;
}
