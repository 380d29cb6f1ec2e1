// The journal's cost on the operator's path, and resuming and exporting a long
// operation.
//
//   bench_journal [entries] [presses] [resumes]
//
// 1. Two child processes, each with the main window shown and a log of `entries`
//    message entries: one with the journal, one without. The parent has them press
//    Alt+E ("&Einfügen") in turn, one press per turn of the event loop, as the
//    operator's key press comes: each press is timed from the key event until the log
//    view has painted the new entry (the handler, the append, the journal's commit at
//    the end of the key event, the layout and the paint). Paired press by press, the
//    order within each pair alternating: the journal's added cost is the median of the
//    paired differences. Beside each pair, with the same gap, the journal's window
//    writes 8 KB to files of its own beside the archive and syncs them (fdatasync): once
//    over the first 8 KB of a file in place, as the WAL writes once a checkpoint let it
//    start again at its beginning, and once appended to a growing file. These are the
//    floors that a commit which is on the disk cannot go below; the ratio of the added
//    cost to the in-place one is the figure, to the appending one is printed beside it.
//    Each press also tells how many pages its commit wrote to the WAL, from the WAL
//    index's last valid frame before and after it (not the file's growth: a WAL that
//    started again does not grow).
// 2. The export of that operation from the journal, as the archive tool makes it: the
//    pieces read, the document built from them (LogPiece::build), saved as RTF
//    (RtfFile::save) into a file, checked to be byte for byte
//    the RTF of the window's own document.
// 3. Resuming it: a new process, a new main window, shown; it asks whether to go on
//    with the unsaved operation, the question box is answered with Return ("Ja"), and
//    the time is taken from the window's construction until the log view has painted
//    the resumed log.
// 4. The journal's commit alone, as a press makes it, on the same archive.
//
// Every journal lies in a state folder of the run's own beside this executable (on the
// disk, so the syncs count), never in the user's.
//
//   bench_journal --press on|off entries   a window of the pairing (stdin: p, q FILE)
//   bench_journal --resume lines           one resumption; the log must have `lines`

#include "journal/ArchiveFile.h"
#include "journal/Reader.h"
#include "journal/Writer.h"
#include "mainwindow/OperationJournal.h"
#include "mainwindow/OperationState.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/LogPiece.h"
#include "platform/LogView.h"
#include "platform/RtfFile.h"
#include "support/Measure.h"
#include "support/StateHome.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextDocumentLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using bench::median;
using bench::PaintWatch;
using bench::peakResidentMB;
using bench::writeRoster;

// Ends the child at the first error box: a benchmark with a failing journal measures
// nothing worth having.
class ErrorBoxStop final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("errorBox")) {
            std::fprintf(
                stderr, "Fehlermeldung: %s\n", qPrintable(static_cast<QMessageBox*>(watched)->text()));
            std::exit(1);
        }
        return QObject::eventFilter(watched, event);
    }
};

void reply(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The last valid frame of the WAL, as its index (the -shm file, which SQLite maps into
// memory) tells it: the header's mxFrame. Once a checkpoint has gone through, the WAL
// starts again at its first frame, writing over the file in place, so the file's size
// does not tell what a commit wrote; the index does. -1 when it cannot be read.
qint64 walLastFrame(const QString& shm)
{
    QFile f(shm);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    quint32 header[5] = {};
    if (f.read(reinterpret_cast<char*>(header), sizeof header) != qint64(sizeof header))
        return -1;
    return header[4]; // mxFrame, in the machine's byte order, after 16 bytes of header
}

// The frames (pages) a commit wrote, from the last frames before and after it; a WAL
// that started again meanwhile holds this commit's frames alone.
qint64 walFrames(qint64 before, qint64 after)
{
    if (before < 0 || after < 0)
        return -1;
    return after >= before ? after - before : after;
}

// 8 KB written to a file beside the archive and synced (fdatasync): over its first 8 KB
// in place (`offset` 0, the file already that long), as the WAL writes once it started
// again, or appended at its end (`offset` -1), as a growing WAL. The milliseconds.
double syncProbe(int fd, off_t offset)
{
    static const QByteArray block(8192, 'x');
    QElapsedTimer t;
    t.start();
    const ssize_t written = offset < 0 ? ::write(fd, block.constData(), size_t(block.size()))
                                       : ::pwrite(fd, block.constData(), size_t(block.size()), offset);
    if (written != block.size() || ::fdatasync(fd) != 0)
        return -1;
    return t.nsecsElapsed() / 1e6;
}

// One press of Alt+E as the keyboard gives it, then the event loop until the view has
// painted it. Returns the milliseconds until the paint; `delivered` the milliseconds
// until the key event was handled (the append and the journal's commit).
double press(TForm1& form, PaintWatch& watch, double* delivered)
{
    QElapsedTimer t;
    t.start();
    const int before = watch.paints;
    QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
    *delivered = t.nsecsElapsed() / 1e6;
    while (watch.paints == before && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return t.nsecsElapsed() / 1e6;
}

int runPress(int argc, char** argv, bool withJournal, int entries)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    ErrorBoxStop stop;
    app.installEventFilter(&stop);
    QTemporaryDir dir;
    writeRoster(dir.path());
    QDir::setCurrent(dir.path());

    TForm1 form;
    if (!withJournal)
        form.journal->switchOff();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    form.akt->click();
    form.von->setEditText(QStringLiteral("HLF 1"));
    form.an->setEditText(QStringLiteral("ELW 1"));
    form.text->setText(QStringLiteral("Lage unverändert, Nachforderung 2 RTW erforderlich"));
    QCoreApplication::processEvents();

    // The fill in batches, the event loop turning between them: the journal commits a
    // batch at a time.
    QElapsedTimer fill;
    fill.start();
    for (int done = 0; done < entries;) {
        const int batch = std::min(1000, entries - done);
        for (int i = 0; i < batch; ++i)
            form.ef->click();
        done += batch;
        QCoreApplication::processEvents();
    }
    const double fillSeconds = fill.nsecsElapsed() / 1e9;

    PaintWatch watch;
    form.memo->viewport()->installEventFilter(&watch);
    double delivered = 0;
    for (int i = 0; i < 3; ++i)
        press(form, watch, &delivered);
    reply(QByteArray("ready ") + QByteArray::number(fillSeconds, 'f', 3) + ' '
        + QByteArray::number(form.memo->lineCount()));

    const QString archive = journal::ArchiveFile::defaultPath();
    const QString shm = archive + QStringLiteral("-shm");
    const QString folder = QFileInfo(archive).absolutePath();
    const QByteArray overwriteName = QFile::encodeName(folder + QStringLiteral("/sync-probe-overwrite"));
    const QByteArray appendName = QFile::encodeName(folder + QStringLiteral("/sync-probe-append"));
    int overwrite = -1;
    int append = -1;
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        if (line[0] == 'p') {
            // What the pause since the last press left is done with first.
            QCoreApplication::processEvents();
            const qint64 walBefore = walLastFrame(shm);
            const double total = press(form, watch, &delivered);
            const qint64 frames = walFrames(walBefore, walLastFrame(shm));
            reply(QByteArray::number(total, 'f', 4) + ' ' + QByteArray::number(delivered, 'f', 4) + ' '
                + QByteArray::number(frames));
        } else if (line[0] == 's') {
            if (overwrite < 0) {
                overwrite = ::open(overwriteName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (overwrite >= 0 && syncProbe(overwrite, -1) < 0)
                    overwrite = -1;
            }
            QCoreApplication::processEvents();
            reply(QByteArray::number(overwrite < 0 ? -1.0 : syncProbe(overwrite, 0), 'f', 4));
        } else if (line[0] == 'a') {
            if (append < 0)
                append = ::open(appendName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            QCoreApplication::processEvents();
            reply(QByteArray::number(append < 0 ? -1.0 : syncProbe(append, -1), 'f', 4));
        } else if (line[0] == 'q') {
            QByteArray file = QByteArray(line + 1).trimmed();
            form.memo->flush();
            if (!file.isEmpty())
                platform::RtfFile::save(*form.memo->document(), QFile::decodeName(file));
            reply(QByteArray("done ") + QByteArray::number(form.memo->lineCount()) + ' '
                + QByteArray::number(peakResidentMB(), 'f', 1));
            break;
        }
    }
    for (const int fd : {overwrite, append})
        if (fd >= 0)
            ::close(fd);
    ::unlink(overwriteName.constData());
    ::unlink(appendName.constData());
    // Ended as the operator ends it, unsaved: the operation is offered at the next start.
    form.close();
    QCoreApplication::processEvents();
    return 0;
}

// Answers the question box with Return as soon as it is shown.
class Answer final : public QObject {
public:
    explicit Answer(const QElapsedTimer& clock) : m_clock(clock) { }
    double askedAt = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && askedAt < 0
            && watched->objectName() == QLatin1String("questionBox")) {
            askedAt = m_clock.nsecsElapsed() / 1e6;
            auto* box = static_cast<QWidget*>(watched);
            QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& m_clock;
};

int runResume(int argc, char** argv, int lines)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    ErrorBoxStop stop;
    app.installEventFilter(&stop);
    QTemporaryDir dir;
    writeRoster(dir.path());
    QDir::setCurrent(dir.path());

    QElapsedTimer clock;
    Answer answer(clock);
    app.installEventFilter(&answer);
    PaintWatch watch;
    clock.start();
    TForm1 form;
    form.memo->viewport()->installEventFilter(&watch);
    form.show();
    while (watch.paints == 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double total = clock.nsecsElapsed() / 1e6;
    // The resumption entry follows the resumed log.
    const bool ok = answer.askedAt >= 0 && form.memo->lineCount() == lines + 1;
    reply((ok ? QByteArray("resumed ") : QByteArray("failed ")) + QByteArray::number(total, 'f', 2) + ' '
        + QByteArray::number(answer.askedAt, 'f', 2) + ' ' + QByteArray::number(form.memo->lineCount()));
    form.close();
    QCoreApplication::processEvents();
    return ok ? 0 : 1;
}

// A child of the run, with its own state folder.
class Child final {
public:
    Child(const QString& self, const QStringList& args, const QString& stateHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(self, args);
    }
    ~Child()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
    }

    void send(const QByteArray& line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(10000);
    }
    // The next line the child writes; empty when none comes in time.
    QByteArray line(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine()) {
            if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning
                || !m_process.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - t.elapsed()))))
                if (!m_process.canReadLine())
                    return QByteArray();
        }
        return m_process.readLine().trimmed();
    }
    bool finished(int timeoutMs) { return m_process.waitForFinished(timeoutMs) && m_process.exitCode() == 0; }

private:
    QProcess m_process;
};

std::vector<platform::LogPiece> piecesOf(journal::Reader& reader, qint64 id)
{
    std::optional<journal::Record> record;
    std::vector<journal::Piece> kept;
    reader.operation(id, record, kept);
    return OperationJournal::fromJournal(kept);
}

QList<QByteArray> fields(const QByteArray& line)
{
    return line.split(' ');
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 4 && std::strcmp(argv[1], "--press") == 0)
        return runPress(argc, argv, std::strcmp(argv[2], "on") == 0, std::max(1, std::atoi(argv[3])));
    if (argc >= 3 && std::strcmp(argv[1], "--resume") == 0)
        return runResume(argc, argv, std::atoi(argv[2]));

    platform::Application app(argc, argv);
    const int entries = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
    const int presses = argc > 2 ? std::max(10, std::atoi(argv[2])) : 300;
    const int resumes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const QString self = QCoreApplication::applicationFilePath();

    bench::StateHome withJournal;
    bench::StateHome without;
    if (!withJournal.isValid() || !without.isValid()) {
        std::fprintf(stderr, "Kein Zustandsordner für den Benchmark.\n");
        return 1;
    }
    QTemporaryDir work;
    const QString expected = work.filePath(QStringLiteral("window.rtf"));

    std::printf("bench_journal: %d message entries, presses of Alt+E one per turn (%s)\n", entries,
        qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM")));
    std::printf("  journal: %s\n", qPrintable(withJournal.journal()));
    std::fflush(stdout);

    // 1. The pairing.
    int lines = 0;
    {
        const QString n = QString::number(entries);
        Child on(self, {QStringLiteral("--press"), QStringLiteral("on"), n}, withJournal.path());
        Child off(self, {QStringLiteral("--press"), QStringLiteral("off"), n}, without.path());
        const QList<QByteArray> readyOn = fields(on.line(600000));
        const QList<QByteArray> readyOff = fields(off.line(600000));
        if (readyOn.size() < 3 || readyOff.size() < 3 || readyOn[0] != "ready" || readyOff[0] != "ready"
            || readyOn[2] != readyOff[2]) {
            std::fprintf(stderr, "Die Fenster der Paarung sind nicht bereit.\n");
            return 1;
        }
        std::printf("  fill to %d entries in batches of 1,000 (%s lines): with journal %s s, without %s s\n",
            entries, readyOn[2].constData(), readyOn[1].constData(), readyOff[1].constData());

        std::vector<double> totalOn, totalOff, deliveredOn, deliveredOff, diff, overwrites, appends, frames;
        for (int i = 0; i < presses; ++i) {
            double t[2] = {0, 0}, d[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                const int which = (i + k) % 2; // 0: with journal
                Child& c = which == 0 ? on : off;
                c.send("p");
                const QList<QByteArray> f = fields(c.line(10000));
                if (f.size() < 2) {
                    std::fprintf(stderr, "Ein Fenster der Paarung antwortet nicht.\n");
                    return 1;
                }
                t[which] = f[0].toDouble();
                d[which] = f[1].toDouble();
                if (which == 0 && f.size() > 2)
                    frames.push_back(f[2].toDouble());
            }
            // Both floors beside each pair, their order alternating.
            double sync[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                const int which = (i + k) % 2; // 0: in place
                on.send(which == 0 ? "s" : "a");
                sync[which] = fields(on.line(10000)).value(0).toDouble();
                if (sync[which] <= 0) {
                    std::fprintf(stderr, "Die Vergleichsdatei lässt sich nicht schreiben.\n");
                    return 1;
                }
            }
            overwrites.push_back(sync[0]);
            appends.push_back(sync[1]);
            totalOn.push_back(t[0]);
            totalOff.push_back(t[1]);
            deliveredOn.push_back(d[0]);
            deliveredOff.push_back(d[1]);
            diff.push_back(t[0] - t[1]);
        }
        on.send("q " + QFile::encodeName(expected));
        off.send("q");
        const QList<QByteArray> doneOn = fields(on.line(60000));
        const QList<QByteArray> doneOff = fields(off.line(60000));
        if (doneOn.size() < 3 || doneOff.size() < 3 || doneOn[1] != doneOff[1] || !on.finished(60000)) {
            std::fprintf(stderr, "Die Fenster der Paarung endeten nicht gleich.\n");
            return 1;
        }
        lines = doneOn[1].toInt();

        std::printf("  %d paired presses at %d-%d entries:\n", presses, entries, entries + presses);
        std::printf("    press to paint, with journal:    median %.3f ms (min %.3f, max %.3f)\n",
            median(totalOn), *std::min_element(totalOn.begin(), totalOn.end()),
            *std::max_element(totalOn.begin(), totalOn.end()));
        std::printf("    press to paint, without journal: median %.3f ms (min %.3f, max %.3f)\n",
            median(totalOff), *std::min_element(totalOff.begin(), totalOff.end()),
            *std::max_element(totalOff.begin(), totalOff.end()));
        std::printf("    key event handled (append, commit): with %.3f ms, without %.3f ms (medians)\n",
            median(deliveredOn), median(deliveredOff));
        std::printf(
            "    journal's added cost per press: median of paired differences %.3f ms\n", median(diff));
        std::printf(
            "    floors beside the archive, same gap: 8 KB written over in place + fdatasync median %.3f "
            "ms, 8 KB appended + fdatasync median %.3f ms\n",
            median(overwrites), median(appends));
        std::printf(
            "    added cost per press / in-place sync: %.2f (goal: at most 1.20); / appending sync: %.2f\n",
            median(diff) / median(overwrites), median(diff) / median(appends));
        std::printf(
            "    WAL pages written per press's commit (the WAL index's last frame): median %.0f, min %.0f, "
            "max %.0f\n",
            median(frames), *std::min_element(frames.begin(), frames.end()),
            *std::max_element(frames.begin(), frames.end()));
        for (int b = 0; b * 100 < presses; ++b) {
            const auto from = diff.begin() + b * 100;
            const auto to = diff.begin() + std::min(presses, (b + 1) * 100);
            std::printf("      presses %4d-%4d: median difference %.3f ms\n", b * 100 + 1,
                std::min(presses, (b + 1) * 100), median(std::vector<double>(from, to)));
        }
        std::printf("    whole press with journal at %d entries: median %.3f ms (goal: under 2 ms)\n",
            entries, median(totalOn));
        std::printf("    peak RSS: with journal %s MB, without %s MB\n", doneOn[2].constData(),
            doneOff[2].constData());
        std::fflush(stdout);
    }

    // 2. The export, from the journal the window left.
    {
        journal::Reader journal(withJournal.journal());
        std::vector<journal::Record> records;
        if (!journal.open() || !journal.records(records)) {
            std::fprintf(stderr, "Das Einsatzarchiv ist nicht lesbar.\n");
            return 1;
        }
        if (records.empty())
            return 1;
        const journal::Record record = *std::max_element(
            records.begin(), records.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        QFile want(expected);
        want.open(QIODevice::ReadOnly);
        const QByteArray wantBytes = want.readAll();
        const QString out = work.filePath(QStringLiteral("export.rtf"));
        std::vector<double> read, build, save, total, plainBuild;
        for (int r = 0; r < 6; ++r) {
            // Beside it: the same build into a document that lays its blocks out only when
            // asked (as the log view's does), which a save never asks.
            {
                const std::vector<platform::LogPiece> pieces = piecesOf(journal, record.id);
                QElapsedTimer t;
                t.start();
                QTextDocument document;
                document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
                QFont font;
                font.fromString(record.baseFont);
                document.setDefaultFont(font);
                platform::LogPiece::build(document, pieces);
                const double tBuild = t.nsecsElapsed() / 1e6;
                QBuffer rtf;
                rtf.open(QIODevice::WriteOnly);
                platform::RtfFile::write(document, rtf);
                if (rtf.data() != wantBytes) {
                    std::fprintf(stderr, "Der Export mit dem einfachen Layout gibt andere Bytes.\n");
                    return 1;
                }
                if (r > 0)
                    plainBuild.push_back(tBuild);
            }
            QFile::remove(out);
            QElapsedTimer t;
            t.start();
            const std::vector<platform::LogPiece> pieces = piecesOf(journal, record.id);
            const double tRead = t.nsecsElapsed() / 1e6;
            QFont font;
            font.fromString(record.baseFont);
            QTextDocument document;
            document.setUndoRedoEnabled(false);
            document.setDefaultFont(font);
            platform::LogPiece::build(document, pieces);
            const double tBuild = t.nsecsElapsed() / 1e6;
            platform::RtfFile::save(document, out);
            const double tSave = t.nsecsElapsed() / 1e6;
            QFile got(out);
            got.open(QIODevice::ReadOnly);
            if (got.readAll() != wantBytes) {
                std::fprintf(stderr, "Der Export gibt nicht die Bytes des Fensters.\n");
                return 1;
            }
            if (r == 0)
                continue; // the first brings the file into the cache
            read.push_back(tRead);
            build.push_back(tBuild - tRead);
            save.push_back(tSave - tBuild);
            total.push_back(tSave);
        }
        std::printf("  export of the operation (%lld pieces, %d lines, %.1f MB of RTF, the window's bytes): "
                    "median %.1f ms of %zu (goal: under 500 ms)\n",
            static_cast<long long>(record.pieces), record.lines, wantBytes.size() / 1e6, median(total),
            total.size());
        std::printf("    read %.1f ms, LogPiece::build %.1f ms, RtfFile::save %.1f ms "
                    "(medians)\n",
            median(read), median(build), median(save));
        std::printf(
            "    LogPiece::build into a document with QPlainTextDocumentLayout: median %.1f ms (the same "
            "bytes)\n",
            median(plainBuild));
        std::fflush(stdout);
    }

    // 3. Resuming it, in new processes: each adds its resumption entry.
    {
        std::vector<double> total, asked;
        for (int r = 0; r <= resumes; ++r) {
            Child c(self, {QStringLiteral("--resume"), QString::number(lines)}, withJournal.path());
            const QList<QByteArray> f = fields(c.line(120000));
            if (f.size() < 4 || f[0] != "resumed" || !c.finished(60000)) {
                std::fprintf(stderr, "Das Fortsetzen ist misslungen: %s\n", f.join(' ').constData());
                return 1;
            }
            lines = f[3].toInt();
            if (r == 0)
                continue; // the first brings the journal into the cache
            total.push_back(f[1].toDouble());
            asked.push_back(f[2].toDouble());
        }
        std::printf("  resuming the operation (window made, journal opened and read, shown, painted): median "
                    "%.1f ms of %d (min %.1f, max %.1f) (goal: under 1500 ms)\n",
            median(total), resumes, *std::min_element(total.begin(), total.end()),
            *std::max_element(total.begin(), total.end()));
        std::printf("    of it until the question box: median %.1f ms\n", median(asked));
        std::fflush(stdout);
    }

    // 4. Where a press's commit goes: the journal alone, on the same archive, a record
    // of its own taking one message entry and the new line count per commit.
    {
        // What a start pays for the archive before its first show, on this archive:
        // opening it (with its check of the file) and looking for an operation to resume.
        std::vector<double> opens, looks;
        for (int r = 0; r < 6; ++r) {
            journal::Writer journal(withJournal.journal());
            QElapsedTimer t;
            t.start();
            if (!journal.open())
                return 1;
            const double opened = t.nsecsElapsed() / 1e6;
            journal.resumable();
            if (r == 0)
                continue;
            opens.push_back(opened);
            looks.push_back(t.nsecsElapsed() / 1e6 - opened);
        }
        std::printf(
            "  opening this archive (%.1f MB) at a start: median %.1f ms, looking for an operation to "
            "resume %.2f ms\n",
            QFileInfo(withJournal.journal()).size() / 1e6, median(opens), median(looks));

        journal::Writer journal(withJournal.journal());
        if (!journal.open() || !journal.begin(QStringLiteral("bench"), QString())) {
            std::fprintf(stderr, "Das Einsatzarchiv lässt sich nicht beschreiben.\n");
            return 1;
        }
        OperationState state;
        state.active = true;
        state.station = QStringList {QStringLiteral("DLK 23")};
        state.operation = QStringList {QStringLiteral("ELW 1"), QStringLiteral("HLF 1")};
        state.senders = state.operation;
        state.addressees = state.operation;
        const journal::Piece entry {
            QStringLiteral("18.12.2026 19:40:00 Rückmeldung von HLF 1 an ELW 1 : \nLage unverändert, "
                           "Nachforderung 2 RTW erforderlich"),
            true, platform::LogPiece::Bold, 12};
        const QByteArray stateBytes = state.toBytes();
        std::vector<double> commits;
        for (int i = 0; i < presses + 20; ++i) {
            journal.add(entry);
            journal.setLines(2 * i);
            journal.setState(stateBytes, state.location, state.keyword);
            QElapsedTimer t;
            t.start();
            if (!journal.commit()) {
                std::fprintf(stderr, "Ein Commit ist misslungen.\n");
                return 1;
            }
            if (i >= 20)
                commits.push_back(t.nsecsElapsed() / 1e6);
        }
        journal.markSaved(); // never offered for resuming
        journal.commit();
        std::printf("  the journal alone, one entry per commit (the state unchanged): median %.3f ms of %d "
                    "(min %.3f, max "
                    "%.3f)\n",
            median(commits), presses, *std::min_element(commits.begin(), commits.end()),
            *std::max_element(commits.begin(), commits.end()));
    }
    return 0;
}
