// Saving a long log: 100,000 message entries (two lines each, bold at 12 points, as
// after start-up) saved through the main window's handler, paired in every round with
// writing the same number of bytes to a file with plain write() calls, and with the
// document's RTF made into memory alone, in parts on threads as a save makes it and in
// one part. Every round checks that the file holds exactly the RTF of the document,
// and that the parts give the bytes of one part.
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/LogView.h"
#include "platform/RtfFile.h"
#include "support/Measure.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::median;

constexpr int kEntries = 100000;
constexpr int kRounds = 9;

// Writes size bytes to path in pieces of 64 KiB with write(2); optionally syncs.
double plainWrite(const QByteArray& path, qint64 size, bool sync)
{
    static const std::vector<char> chunk(64 * 1024, 'x');
    QElapsedTimer t;
    t.start();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    qint64 left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, chunk.data(), size_t(std::min<qint64>(left, qint64(chunk.size()))));
        if (n <= 0)
            break;
        left -= n;
    }
    if (sync)
        ::fsync(fd);
    ::close(fd);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    QTextStream out(stdout);

    QTemporaryDir dir;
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
    for (int i = 0; i < kEntries; ++i)
        form.efClick(&form);
    app.processEvents();
    const QString first = form.memo->logText().section(QStringLiteral("\r\n"), 3, 3);
    out << "log: " << form.memo->lineCount() << " lines, " << form.memo->length()
        << " characters; a message entry: " << first.size() << " characters\n";

    const QString file = dir.filePath(QStringLiteral("bench.rtf"));
    const QByteArray plainFile = QFile::encodeName(dir.filePath(QStringLiteral("plain.bin")));

    std::vector<double> save, generate, generateOne, plain, plainSync;
    qint64 size = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        form.speichClick(form.speich);
        save.push_back(double(t.nsecsElapsed()) / 1e6);
        size = QFileInfo(file).size();

        plain.push_back(plainWrite(plainFile, size, false));
        plainSync.push_back(plainWrite(plainFile, size, true));

        // The document read by the one writer into memory: what making the file's
        // content costs, without the file. The file must hold exactly these bytes.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        buffer.buffer().reserve(int(size));
        t.restart();
        platform::RtfFile::write(*form.memo->document(), buffer);
        generate.push_back(double(t.nsecsElapsed()) / 1e6);
        // The same made in one part, on this thread alone: the bytes must not differ.
        QBuffer single;
        single.open(QIODevice::WriteOnly);
        single.buffer().reserve(int(size));
        t.restart();
        platform::RtfFile::write(*form.memo->document(), single, 1);
        generateOne.push_back(double(t.nsecsElapsed()) / 1e6);
        QFile saved(file);
        if (!saved.open(QIODevice::ReadOnly) || saved.readAll() != buffer.data()
            || single.data() != buffer.data()) {
            out << "the saved RTF is not the document's\n";
            return 1;
        }
    }

    const double s = median(save);
    const double p = median(plain);
    const double ps = median(plainSync);
    out << "file size: " << size << " bytes (" << QString::number(size / 1e6, 'f', 1) << " MB)\n";
    out << "speichClick (RTF, file beside, fsync, rename): median " << QString::number(s, 'f', 1) << " ms of "
        << kRounds << " (goal: under 100 ms)\n";
    out << "  of it the RTF of the document, into memory: median "
        << QString::number(median(generate), 'f', 1) << " ms\n";
    out << "  the same in one part, without threads: median " << QString::number(median(generateOne), 'f', 1)
        << " ms\n";
    out << "plain write() of the same bytes: median " << QString::number(p, 'f', 1) << " ms\n";
    out << "plain write() + fsync: median " << QString::number(ps, 'f', 1) << " ms\n";
    out << "ratio save / plain write: " << QString::number(s / p, 'f', 2) << "\n";
    out << "ratio save / plain write + fsync: " << QString::number(s / ps, 'f', 2) << "\n";
    return 0;
}
