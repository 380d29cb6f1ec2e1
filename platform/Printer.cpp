#include "platform/Printer.h"

#include "platform/Error.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QLibrary>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <iterator>
#include <vector>

namespace platform {

namespace {

// The job options that Qt's print dialog collects for CUPS (job hold, priority,
// banner pages, PPD choices, and the spooler's page range and page set) live in
// this engine property, a flat list of option names and values. Qt has no public
// API for it: neither to carry the options from one printer object to the next,
// nor to clear a page choice. Its name is PPK_CupsOptions, defined in Qt 6.4.2
// (Debian 12) in src/printsupport/kernel/qcups_p.h; QCUPSSupport writes it in
// src/printsupport/kernel/qcups.cpp (setPageSet: "page-set", setPageRange:
// "page-ranges"), the dialog in src/printsupport/dialogs/qprintdialog_unix.cpp,
// and QCupsPrintEngine in src/plugins/printsupport/cups/qcupsprintengine.cpp
// hands each pair to cupsPrintFile. On a Qt upgrade, check all four.
const auto cupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The spooler's options that would print only part of the job.
const char* const pageChoiceOptions[] = {"page-ranges", "page-set"};

// The log is always printed whole: whatever page choice a dialog left in the
// printer (print range, page ranges, the spooler's page range or page set) goes.
void keepWholeLog(QPrinter& printer)
{
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    QPrintEngine* engine = printer.printEngine();
    const QStringList options = engine->property(cupsOptionsKey).toStringList();
    QStringList kept;
    for (int i = 0; i + 1 < options.size(); i += 2) {
        if (std::find(std::begin(pageChoiceOptions), std::end(pageChoiceOptions), options[i])
            == std::end(pageChoiceOptions))
            kept << options[i] << options[i + 1];
    }
    if (kept.size() != options.size())
        engine->setProperty(cupsOptionsKey, kept);
}

// Qt's CUPS engine hands the finished job to the spooler in QPainter::end() and
// drops cupsPrintFile's answer (qcupsprintengine.cpp, Qt 6.4.2). libcups keeps
// the status of this thread's last request; read right after end(), it is the
// spooler's answer to the job: a queue that rejects jobs, or a spooler gone.
// Resolved at run time from the libcups that Qt's CUPS plugin has loaded, so the
// program needs no CUPS headers; without libcups nothing can be learnt.
bool spoolerRefusedLastJob()
{
    using LastError = int (*)();
    static const auto lastError =
        reinterpret_cast<LastError>(QLibrary::resolve(QStringLiteral("cups"), 2, "cupsLastError"));
    if (!lastError)
        return false;
    // IPP status codes from 0x0400 on are client and server errors.
    return lastError() >= 0x0400;
}

// One laid-out line of the log, in device pixels from the top of the document.
struct LaidOutLine {
    const QTextLayout* layout;
    int index; // within its block's layout
    int start; // document position of its first character
    qreal top;
    qreal bottom;
};

// The flag that tells a second request that a job is running; it drops whatever
// way the job ends.
class PrintingFlag final {
public:
    explicit PrintingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~PrintingFlag() { m_flag = false; }
    PrintingFlag(const PrintingFlag&) = delete;
    PrintingFlag& operator=(const PrintingFlag&) = delete;

private:
    bool& m_flag;
};

Error jobFailed()
{
    return Error(QStringLiteral("Der Druckauftrag ist fehlgeschlagen"));
}

Error invalidPrinter()
{
    return Error(QStringLiteral("Ausgewählter Drucker ist ungültig"));
}

} // namespace

Printer& Printer::instance()
{
    static Printer printer;
    return printer;
}

Printer::Printer()
{
    // A QPrinter must not outlive the application object: it is dropped while
    // the application still stands, not at the end of the process.
    qAddPostRoutine([] { instance().m_current.reset(); });
}

Printer::~Printer() = default;

QPrinter* Printer::current()
{
    return m_current.get();
}

QPrinter& Printer::establishCurrent()
{
    if (m_current)
        return *m_current;
    // Without this test a QPrinter quietly becomes a PDF printer with no file.
    const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
    if (defaultPrinter.isNull()
        || !QPrinterInfo::availablePrinterNames().contains(defaultPrinter.printerName()))
        throw Error(QStringLiteral("Zur Zeit ist kein Standard-Drucker gewählt"));
    auto printer = std::make_unique<QPrinter>(defaultPrinter, QPrinter::HighResolution);
    // Qt starts every printer on its own paper size (A4); the queue's defaults
    // are what the first job of the run is to use.
    const QPageSize paper = defaultPrinter.defaultPageSize();
    if (paper.isValid())
        printer->setPageSize(paper);
    printer->setDuplex(defaultPrinter.defaultDuplexMode());
    printer->setColorMode(defaultPrinter.defaultColorMode());
    // The first dialog of the run opens without the collate request.
    printer->setCollateCopies(false);
    m_current = std::move(printer);
    return *m_current;
}

std::unique_ptr<QPrinter> Printer::copyOfCurrent()
{
    QPrinter& from = establishCurrent();
    auto copy =
        std::make_unique<QPrinter>(QPrinterInfo::printerInfo(from.printerName()), QPrinter::HighResolution);
    copySettings(from, *copy);
    return copy;
}

void Printer::copySettings(const QPrinter& from, QPrinter& to)
{
    if (to.printerName() != from.printerName())
        to.setPrinterName(from.printerName());
    to.setPageLayout(from.pageLayout());
    to.setCopyCount(from.copyCount());
    to.setCollateCopies(from.collateCopies());
    to.setDuplex(from.duplex());
    to.setColorMode(from.colorMode());
    to.setPageOrder(from.pageOrder());
    to.setFullPage(from.fullPage());
    to.setDocName(from.docName());
    QPrinter& source = const_cast<QPrinter&>(from);
    const QVariant cupsOptions = source.printEngine()->property(cupsOptionsKey);
    if (cupsOptions.isValid())
        to.printEngine()->setProperty(cupsOptionsKey, cupsOptions);
}

void Printer::replaceCurrent(std::unique_ptr<QPrinter> printer)
{
    if (m_printing)
        throw Error(QStringLiteral("Das Drucken ist im Gang"));
    if (printer)
        keepWholeLog(*printer);
    m_current = std::move(printer);
}

void Printer::printDocument(const QTextDocument& log, const QString& title)
{
    if (m_printing)
        throw Error(QStringLiteral("Das Drucken ist im Gang"));
    printDocumentOn(establishCurrent(), log, title);
}

int Printer::printDocumentOn(QPrinter& printer, const QTextDocument& log, const QString& title)
{
    if (m_printing)
        throw Error(QStringLiteral("Das Drucken ist im Gang"));
    if (!printer.isValid())
        throw invalidPrinter();
    PrintingFlag printing(m_printing);

    // The job prints the log as it stands now: entries appended or a save made
    // while pages are sent do not reach this copy.
    std::unique_ptr<QTextDocument> doc(log.clone());
    const int length = doc->characterCount() - 1; // without the closing paragraph separator

    printer.setDocName(title);
    // The page is the printer's whole printable area: no margins of our own.
    printer.setFullPage(false);
    QPageLayout pageLayout = printer.pageLayout();
    pageLayout.setMargins(pageLayout.minimumMargins());
    printer.setPageLayout(pageLayout);
    keepWholeLog(printer);
    // A job for a spooler queue (not for a file) goes to CUPS when it ends; only
    // such a job has a spooler's answer to check.
    const bool toSpooler =
        printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty();

    // A queue that the spooler no longer knows, or a spooler that stopped since
    // the dialog, gives no drawing context for the job: nothing is started.
    if (toSpooler && !QPrinterInfo::availablePrinterNames().contains(printer.printerName()))
        throw invalidPrinter();

    QPainter painter;
    if (!painter.begin(&printer))
        throw invalidPrinter();

    const qreal pageWidth = printer.width();
    const qreal pageHeight = printer.height();

    // Laid out for the page width, measured with the printer's own metrics. No
    // document margin: the log starts at the top left of the printable area.
    doc->setDocumentMargin(0);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    doc->documentLayout()->setPaintDevice(&printer);
    doc->setTextWidth(pageWidth);
    doc->documentLayout()->documentSize(); // lays out the whole copy once

    std::vector<LaidOutLine> lines;
    lines.reserve(static_cast<size_t>(doc->blockCount()) * 2);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const qreal blockTop = layout->position().y();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines.push_back({layout, i, block.position() + line.textStart(), blockTop + line.y(),
                blockTop + line.y() + line.height()});
        }
    }

    painter.setPen(Qt::black);
    // Each page takes the lines from the first one not yet printed down to the
    // last whose bottom still fits; only those lines are drawn, so a line at a
    // page break is neither cut nor drawn twice (not even hidden under a clip).
    int pages = 0;
    size_t first = 0;
    for (;;) {
        ++pages;
        size_t last = first;
        if (!lines.empty()) {
            const qreal top = lines[first].top;
            while (last + 1 < lines.size() && lines[last + 1].bottom - top <= pageHeight)
                ++last;
            painter.save();
            painter.setClipRect(QRectF(0, 0, pageWidth, pageHeight));
            for (size_t i = first; i <= last; ++i) {
                const LaidOutLine& l = lines[i];
                l.layout->lineAt(l.index).draw(&painter, l.layout->position() - QPointF(0, top));
            }
            painter.restore();
        }
        const size_t next = last + 1;
        if (lines.empty() || next >= lines.size() || lines[next].start >= length)
            break;
        first = next;
        // The window keeps repainting and reacting while a long job is sent.
        QCoreApplication::processEvents();
        if (!printer.newPage())
            throw jobFailed();
    }

    if (!painter.end())
        throw jobFailed();
    if (toSpooler && spoolerRefusedLastJob())
        throw jobFailed();
    m_lastPages = pages;
    return pages;
}

} // namespace platform
