// Printing a long log: a 10,000-entry log (message entries, two lines each, bold
// 12 pt) printed to a PDF file through the program's page loop, paired in one run
// against LibreOffice (headless) converting the same log, saved as RTF by the
// program, to PDF. Prints the median of each, the ratio and the page counts.
//
//   bench_print [entries] [rounds]

#include "platform/Application.h"
#include "platform/LogView.h"
#include "platform/Printer.h"
#include "platform/RtfFile.h"
#include "support/Measure.h"
#include "support/StateHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::median;

// Runs pdfinfo and takes the number from its "Pages:" line. The multiline option lets ^ match at
// the start of every output line, since that line need not come first. Without a match, for
// instance when pdfinfo cannot be started, the result is -1.
int pdfPages(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(60000);
    const auto m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Returns seconds and hands the page count back through pages. The clock starts only after the
// printer is set up, so removing the old file and configuring the printer are not counted.
double printOnce(const QTextDocument& log, const QString& file, int* pages)
{
    QFile::remove(file);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QElapsedTimer t;
    t.start();
    *pages =
        platform::Printer::instance().printDocumentOn(printer, log, QStringLiteral("Varnok  Funkprotokoll"));
    return t.nsecsElapsed() / 1e9;
}

// The time returned covers the whole life of the soffice process, start and exit included. A
// number also comes back when the conversion failed or ran past five minutes, so callers must look
// at *ok before using it.
double libreOfficeOnce(
    const QString& soffice, const QString& profile, const QString& rtf, const QString& outDir, bool* ok)
{
    // Emptied before each run and before the clock starts, so that a PDF found here afterwards can
    // only come from this run.
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(soffice,
        {QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless"),
            QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
            QStringLiteral("--outdir"), outDir, rtf});
    *ok = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs without a display, as the tests do.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin in this constructor, so QT_QPA_PLATFORM has to be set before
    // it.
    platform::Application app(argc, argv);
    bench::StateHome state;
    const QStringList args = QCoreApplication::arguments();
    const int entries = args.size() > 1 ? args[1].toInt() : 10000;
    const int rounds = args.size() > 2 ? args[2].toInt() : 5;

    QTemporaryDir dir;
    platform::LogView view;
    view.setFont(QFont(QStringLiteral("Courier New"), 10));
    view.setInsertionStyle(platform::LogView::Bold);
    view.setInsertionSize(12);
    // The clock time stays within hour 14 and repeats after 3,600 entries, while the number keeps
    // counting: i = 3661 gives 14:01:01 and number 3661. The last arg fills all three %3 places.
    for (int i = 1; i <= entries; ++i)
        view.addLine(
            QStringLiteral("17.12.2024 14:%1:%2 Durchsage von ELW 1/%3 an RTW 2/%3 : \nLage unverändert, "
                           "Nachricht Nummer %3")
                .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0'))
                .arg(i));
    view.flush();
    // A reference into the view, which therefore has to outlive every print below.
    const QTextDocument& log = *view.document();

    const QString pdf = dir.filePath(QStringLiteral("log.pdf"));
    const QString rtf = dir.filePath(QStringLiteral("log.rtf"));
    // Saved once, outside all timing. The base name matters: LibreOffice names its output after
    // it, and log.pdf is looked up in loOut at the end.
    platform::RtfFile::save(log, rtf);

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString profile = dir.filePath(QStringLiteral("lo-profile"));
    const QString loOut = dir.filePath(QStringLiteral("lo"));
    bool loOk = !soffice.isEmpty();
    if (loOk) // the first start builds LibreOffice's profile; not counted
        libreOfficeOnce(soffice, profile, rtf, loOut, &loOk);

    std::vector<double> ours, theirs;
    int pages = 0, loPages = -1;
    int warmPages = 0;
    printOnce(log, pdf, &warmPages); // fonts and caches warmed; not counted
    // Both programs run in turn within each round, so a slow spell of the machine tends to hit
    // both medians.
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(printOnce(log, pdf, &pages));
        if (loOk) {
            bool ok = false;
            // The time of a failed run is stored too, but loOk then turns false, which stops
            // further conversions and drops the whole comparison.
            theirs.push_back(libreOfficeOnce(soffice, profile, rtf, loOut, &ok));
            loOk = ok;
        }
    }
    if (loOk)
        loPages = pdfPages(loOut + QStringLiteral("/log.pdf"));

    std::printf("print: %d entries (%d lines), %d rounds\n", entries, 2 * entries, rounds);
    // The page loop's own count stands beside the count read from the file of the last round, so a
    // difference between them shows.
    std::printf("  page loop to PDF:        median %.3f s, %d pages (pdfinfo: %d)\n", median(ours), pages,
        pdfPages(pdf));
    if (loOk && !theirs.empty()) {
        // Below 1 means the page loop is faster: 1.5 s against 10 s gives 0.150 and meets the
        // goal. A missed goal is only printed; the exit code stays 0.
        const double ratio = median(ours) / median(theirs);
        std::printf("  LibreOffice RTF -> PDF:  median %.3f s, %d pages\n", median(theirs), loPages);
        std::printf("  ratio ours/LibreOffice:  %.3f (goal: at most 0.200) %s\n", ratio,
            ratio <= 0.2 ? "met" : "NOT met");
    } else {
        std::printf("  LibreOffice: not available or failed, no comparison\n");
    }
    return 0;
}
