// Saving a long log: 100,000 message entries (two lines each, bold at 12 points, as
// after start-up) saved through the main window's handler, paired in every round with
//  - Qt's own export of the same document, QTextDocument::toHtml(), into memory, and
//  - writing the bytes the save wrote, with write() in pieces of 64 KiB and fsync(),
//    into a fresh file (one that did not exist before, so that it pays no write-back
//    of an earlier copy).
// The save and the fresh write take turns at going first. Every round checks that the
// file holds exactly the RTF of the document, and times that RTF made into memory alone. The files lie in a
// folder beside this executable, on the disk, so that the syncs cost what they cost.
//
//   bench_save [entries] [rounds]
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/LogView.h"
#include "platform/RtfFile.h"
#include "support/Measure.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::median;

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Writes bytes into a file of that name, which must not exist yet, and syncs it.
double freshWrite(const QByteArray& path, const QByteArray& bytes)
{
    constexpr qsizetype Piece = 64 * 1024;
    QElapsedTimer t;
    t.start();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(std::min(Piece, bytes.size() - at)));
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        at += n;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced ? msSince(t) : -1;
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

QString ratio(double value)
{
    return QString::number(value, 'f', 3);
}

} // namespace

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    QTextStream out(stdout);

    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/save-XXXXXX"));
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    QFile(QStringLiteral("fahrzeuge.dat")).open(QIODevice::WriteOnly);

    TForm1 form;
    form.show();
    app.processEvents();
    form.datn->setText(QStringLiteral("bench"));
    form.von->setEditText(QStringLiteral("LF 20"));
    form.an->setEditText(QStringLiteral("ELW 1"));
    form.text->setText(QStringLiteral("Lage unverändert, zwei Trupps unter PA vor"));
    for (int i = 0; i < entries; ++i)
        form.efClick(&form);
    app.processEvents();
    const QTextDocument& document = *form.memo->document();
    const QString first = form.memo->logText().section(QStringLiteral("\r\n"), 3, 3);
    out << "log: " << form.memo->lineCount() << " lines, " << form.memo->length()
        << " characters; a message entry: " << first.size() << " characters\n";
    out.flush();

    const QString file = dir.filePath(QStringLiteral("bench.rtf"));
    auto readSaved = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // A first save, unmeasured: the bytes the fresh writes write, and the file that the
    // measured saves replace.
    form.speichClick(form.speich);
    const QByteArray saved = readSaved();

    std::vector<double> save, html, fresh, memory, toHtmlRatio, freshRatio;
    qint64 htmlSize = 0;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray freshFile =
            QFile::encodeName(dir.filePath(QStringLiteral("frisch%1.rtf").arg(round)));
        double tSave = 0;
        double tFresh = 0;
        auto runSave = [&] {
            QElapsedTimer t;
            t.start();
            form.speichClick(form.speich);
            tSave = msSince(t);
        };
        if (round % 2 == 1) {
            tFresh = freshWrite(freshFile, saved);
            runSave();
        } else {
            runSave();
            tFresh = freshWrite(freshFile, saved);
        }
        QFile::remove(QFile::decodeName(freshFile));

        QElapsedTimer t;
        t.start();
        const QString exported = document.toHtml();
        const double tHtml = msSince(t);
        htmlSize = exported.size();

        // The document read by the one writer into memory: what making the file's
        // content costs, without the file. The file must hold exactly these bytes.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        buffer.buffer().reserve(saved.size());
        t.restart();
        platform::RtfFile::write(document, buffer);
        memory.push_back(msSince(t));
        if (tFresh < 0 || saved.isEmpty() || saved != buffer.data() || readSaved() != saved) {
            out << "the saved RTF is not the document's, or the fresh file could not be written\n";
            return 1;
        }
        save.push_back(tSave);
        html.push_back(tHtml);
        fresh.push_back(tFresh);
        toHtmlRatio.push_back(tSave / tHtml);
        freshRatio.push_back(tSave / tFresh);
    }

    const double s = median(save);
    const double h = median(html);
    const double f = median(fresh);
    out << "file size: " << saved.size() << " bytes (" << QString::number(saved.size() / 1e6, 'f', 1)
        << " MB); toHtml(): " << htmlSize << " characters\n";
    out << "speichClick (RTF, file beside, fsync, rename): median " << ms(s) << " of " << rounds
        << " rounds\n";
    out << "  of it the RTF of the document, into memory: median " << ms(median(memory)) << "\n";
    out << "QTextDocument::toHtml() of the same document: median " << ms(h) << "\n";
    out << "write() + fsync() of the saved bytes into a fresh file: median " << ms(f) << "\n";
    out << "save / toHtml: " << ratio(s / h) << " (median of the rounds' ratios "
        << ratio(median(toHtmlRatio)) << "; goal: at most 0.2)\n";
    out << "save / fresh write + fsync: " << ratio(s / f) << " (median of the rounds' ratios "
        << ratio(median(freshRatio)) << "; goal: at most 1.5)\n";
    return 0;
}
