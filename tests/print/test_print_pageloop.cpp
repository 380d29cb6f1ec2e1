// The page loop of the print job, on a PDF printer target (no spooler needed):
// page breaks, no line lost, doubled or cut, the log as it stood when the job
// began, and the failures Qt reports.

#include "support/LogSamples.h"
#include "support/ModalWatcher.h"
#include "support/Pdf.h"

#include "platform/Error.h"
#include "platform/Printer.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

using namespace support;

namespace {

const QString title = QStringLiteral("Varnok  Funkprotokoll");

// The height of one line of the document's first block, laid out as the job
// lays it out: measured with the printer, no document margin.
qreal lineHeightOn(QPrinter& printer, const QTextDocument& doc)
{
    std::unique_ptr<QTextDocument> copy(doc.clone());
    copy->setDocumentMargin(0);
    copy->documentLayout()->setPaintDevice(&printer);
    copy->setTextWidth(printer.width());
    copy->documentLayout()->documentSize();
    return copy->begin().layout()->lineAt(0).height();
}

// Makes the printable height of the page exactly about `lines` line heights
// of the document: at 72 dots per inch a device pixel is a point, and the
// line height is a multiple of 1/64 pixel, so the first count from `lines` on
// whose height is a whole number of points gives a page that ends exactly at
// the bottom of its last line. Returns that count.
int setPageOfLines(QPrinter& printer, const QTextDocument& doc, int lines)
{
    printer.setResolution(72);
    QPageLayout layout = printer.pageLayout();
    layout.setMargins(QMarginsF());
    printer.setPageLayout(layout);
    const qreal lineHeight = lineHeightOn(printer, doc);
    int n = lines;
    while (n < lines + 64 && std::floor(n * lineHeight) != n * lineHeight)
        ++n;
    const qreal height = n * lineHeight;
    printer.setPageSize(QPageSize(QSizeF(QPageSize(QPageSize::A4).sizePoints().width(), height),
        QPageSize::Point, QString(), QPageSize::ExactMatch));
    if (printer.height() != height)
        qWarning("page of %d lines: %d pixels, not %g", n, printer.height(), height);
    return printer.height() == height ? n : -1;
}

std::unique_ptr<QPrinter> pdfPrinter(const QString& file)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
}

} // namespace

class TestPrintPageLoop : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_linesPerPage = 0;

    QString print(const QTextDocument& doc, const QString& name, int* pages = nullptr, int pageLines = 0)
    {
        const QString file = m_dir.filePath(name);
        auto printer = pdfPrinter(file);
        if (pageLines > 0)
            setPageOfLines(*printer, doc, pageLines);
        const int n = platform::Printer::instance().printDocumentOn(*printer, doc, title);
        if (pages)
            *pages = n;
        return file;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // How many one-line entries fill a page, as the job lays them out.
        auto log = makeLog(numberedEntries(300));
        const QString file = print(*log->document(), QStringLiteral("measure.pdf"));
        m_linesPerPage = pdfLines(file, 1).size();
        QVERIFY2(m_linesPerPage > 20, qPrintable(QString::number(m_linesPerPage)));
    }

    void pages_eachLineOnceInOrder_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("uniform");  // one-line entries only: every page but the last is full
        QTest::addColumn<int>("pageLines"); // 0: an A4 page; else a page of exactly that many lines
        const int k = m_linesPerPage;

        QTest::newRow("exactly one page") << numberedEntries(k) << 1 << true << 0;
        QTest::newRow("one line longer than a page") << numberedEntries(k + 1) << 2 << true << 0;

        // A message entry whose first line is the last that fits: its second
        // line, in the same paragraph, begins the next page.
        QStringList straddling = numberedEntries(k - 1);
        straddling << messageEntry(1) << numberedEntries(3, QStringLiteral("Danach"));
        QTest::newRow("message entry on the page boundary") << straddling << 2 << false << 0;

        // The same with the message entry wholly on the second page.
        QStringList next = numberedEntries(k);
        next << messageEntry(2);
        QTest::newRow("message entry just past the boundary") << next << 2 << false << 0;

        // An entry wrapped by the page width over several lines, across the break.
        QString longEntry = QStringLiteral("Lang");
        for (int i = 0; i < 40; ++i)
            longEntry += QStringLiteral(" Wort%1").arg(i, 2, 10, QLatin1Char('0'));
        QStringList wrapped = numberedEntries(k - 1);
        wrapped << longEntry << numberedEntries(2, QStringLiteral("Danach"));
        QTest::newRow("wrapped entry across the boundary") << wrapped << 2 << false << 0;

        // Blank entries count as lines and are kept.
        QStringList blanks;
        for (int i = 1; i <= k + 5; ++i)
            blanks << (i % 2 ? QStringLiteral("Mit Text %1").arg(i) : QString());
        QTest::newRow("blank entries") << blanks << 2 << true << 0;

        QTest::newRow("several pages") << numberedEntries(3 * k + 7) << 4 << true << 0;

        // A page whose height is exactly n line heights holds n lines: the last
        // line ends at the very bottom of the page and still belongs to it.
        auto probe = makeLog(numberedEntries(1));
        auto printer = pdfPrinter(m_dir.filePath(QStringLiteral("probe.pdf")));
        const int n = setPageOfLines(*printer, *probe->document(), 20);
        QVERIFY2(n > 0, "no page height of a whole number of lines");
        QTest::newRow("page of exactly n lines") << numberedEntries(2 * n) << 2 << true << n;
        QTest::newRow("page of exactly n lines, one more") << numberedEntries(n + 1) << 2 << true << n;
    }

    void pages_eachLineOnceInOrder()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, pages);
        QFETCH(bool, uniform);
        QFETCH(int, pageLines);

        auto log = makeLog(entries);
        int printed = 0;
        const QString file = print(*log->document(), QStringLiteral("loop.pdf"), &printed, pageLines);
        const int fullPage = pageLines > 0 ? pageLines : m_linesPerPage;

        QCOMPARE(printed, pages);
        QCOMPARE(pdfPages(file), pages);
        QStringList all;
        for (int p = 1; p <= pages; ++p) {
            const QStringList onPage = pdfLines(file, p);
            QVERIFY2(!onPage.isEmpty(), qPrintable(QStringLiteral("page %1 empty").arg(p)));
            // Every page but the last is filled: it holds as many lines as fit.
            if (p < pages && uniform && !entries.contains(QString()))
                QCOMPARE(onPage.size(), fullPage);
            all += onPage;
        }
        // pdftotext reads clipped text too: a line drawn under a clip would show here twice.
        if (QTest::currentDataTag() == QLatin1String("wrapped entry across the boundary"))
            QCOMPARE(words(all), words(expectedLines(entries)));
        else
            QCOMPARE(all, expectedLines(entries));
    }

    void boundary_secondLineOfEntryStartsNextPage()
    {
        QStringList entries = numberedEntries(m_linesPerPage - 1);
        entries << messageEntry(7);
        auto log = makeLog(entries);
        const QString file = print(*log->document(), QStringLiteral("boundary.pdf"));
        const QStringList first = pdfLines(file, 1);
        const QStringList second = pdfLines(file, 2);
        QCOMPARE(first.last(), messageEntry(7).section(QLatin1Char('\n'), 0, 0).trimmed());
        QCOMPARE(second, QStringList {QStringLiteral("Nachricht 00007 Ende")});
    }

    void page_filledToTheBottom()
    {
        auto log = makeLog(numberedEntries(m_linesPerPage + 1));
        const QString file = print(*log->document(), QStringLiteral("bottom.pdf"));
        // The lowest word on page 1 ends less than one line above the page's
        // lower edge (a PDF target has no unprintable border).
        const QString bbox = runProgram(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                QStringLiteral("1"), file, QStringLiteral("-")});
        const QRegularExpression pageRe(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
        const QRegularExpression wordRe(
            QStringLiteral("yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\""));
        const QRegularExpressionMatch page = pageRe.match(bbox);
        QVERIFY(page.hasMatch());
        const double height = page.captured(2).toDouble();
        double lowest = 0, lineHeight = 0;
        for (auto it = wordRe.globalMatch(bbox); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            lowest = qMax(lowest, m.captured(2).toDouble());
            lineHeight = qMax(lineHeight, m.captured(2).toDouble() - m.captured(1).toDouble());
        }
        QVERIFY(lineHeight > 0);
        QVERIFY2(height - lowest < 1.5 * lineHeight,
            qPrintable(
                QStringLiteral("page %1, lowest %2, line %3").arg(height).arg(lowest).arg(lineHeight)));
        QVERIFY(lowest <= height);
    }

    void emptyLog_printsOneEmptyPage()
    {
        auto log = makeLog({}, false);
        int printed = 0;
        const QString file = print(*log->document(), QStringLiteral("empty.pdf"), &printed);
        QCOMPARE(printed, 1);
        QCOMPARE(pdfPages(file), 1);
        QCOMPARE(pdfLines(file), QStringList());
    }

    void job_carriesTitleAndBoldFont()
    {
        auto log = makeLog({QStringLiteral("   === Funkprotokoll ==="), QString(),
            QStringLiteral("Eröffnung                17.12.2024 14:30:09")});
        const QString file = print(*log->document(), QStringLiteral("title.pdf"));
        QCOMPARE(pdfInfoField(file, QStringLiteral("Title")), title);
        QCOMPARE(pdfLines(file),
            (QStringList {
                QStringLiteral("=== Funkprotokoll ==="), QStringLiteral("Eröffnung 17.12.2024 14:30:09")}));
        const QString fonts = runProgram(QStringLiteral("pdffonts"), {file});
        QVERIFY2(fonts.contains(QStringLiteral("Mono-Bold")), qPrintable(fonts));
    }

    void jobBegun_laterAppendsAndRequestsDoNotDisturbIt()
    {
        const QStringList entries = numberedEntries(2 * m_linesPerPage + 3);
        auto log = makeLog(entries);
        bool appended = false;
        QString secondRequest, replaceRequest;
        bool busySeen = false;
        // Runs while the job processes events between its pages.
        QTimer::singleShot(0, [&] {
            busySeen = platform::Printer::instance().isPrinting();
            log->addLine(QStringLiteral("Nachgetragen während des Drucks"));
            log->flush();
            appended = true;
            try {
                auto other = pdfPrinter(m_dir.filePath(QStringLiteral("other.pdf")));
                platform::Printer::instance().printDocumentOn(*other, *log->document(), title);
            } catch (const platform::Error& e) {
                secondRequest = e.message();
            }
            try {
                platform::Printer::instance().replaceCurrent(
                    pdfPrinter(m_dir.filePath(QStringLiteral("x.pdf"))));
            } catch (const platform::Error& e) {
                replaceRequest = e.message();
            }
        });
        int printed = 0;
        const QString file = print(*log->document(), QStringLiteral("snapshot.pdf"), &printed);
        QVERIFY(appended);
        QVERIFY(busySeen);
        QVERIFY(!platform::Printer::instance().isPrinting());
        QCOMPARE(secondRequest, QStringLiteral("Das Drucken ist im Gang"));
        QCOMPARE(replaceRequest, QStringLiteral("Das Drucken ist im Gang"));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("other.pdf"))));
        QCOMPARE(printed, 3);
        QCOMPARE(pdfLines(file), expectedLines(entries));
    }

    void failingJob_reportedAndNotLeftBusy()
    {
        auto log = makeLog(numberedEntries(3));
        auto printer = pdfPrinter(m_dir.filePath(QStringLiteral("kein/Ordner/da.pdf")));
        try {
            platform::Printer::instance().printDocumentOn(*printer, *log->document(), title);
            QFAIL("no error");
        } catch (const platform::Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Ausgewählter Drucker ist ungültig"));
        }
        QVERIFY(!platform::Printer::instance().isPrinting());
        // The next job runs normally.
        int printed = 0;
        print(*log->document(), QStringLiteral("after.pdf"), &printed);
        QCOMPARE(printed, 1);
    }

    void bench_sizedLog_layoutCountsPages()
    {
        // A log of message entries, as the benchmark prints it, keeps every line.
        QStringList entries;
        for (int i = 1; i <= 400; ++i)
            entries << messageEntry(i);
        auto log = makeLog(entries);
        int printed = 0;
        const QString file = print(*log->document(), QStringLiteral("messages.pdf"), &printed);
        QCOMPARE(pdfPages(file), printed);
        QCOMPARE(pdfLines(file), expectedLines(entries));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestPrintPageLoop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_pageloop.moc"
