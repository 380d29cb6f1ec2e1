// Printing on a real, private CUPS spooler (two PDF queues, "PDF" the default):
// the first request takes the default printer, Qt's real print dialog with its
// settings, the job as the spooler sees it (title, copies, pages, text), the
// choice carried over to the next dialog, and a confirmation while a job runs.
//
// The cases build on each other in the order written: the printer object keeps
// its current printer for the whole run, as in the program.

#include "support/LogSamples.h"
#include "support/ModalWatcher.h"
#include "support/Pdf.h"

#include "platform/Error.h"
#include "platform/PrintDialog.h"
#include "platform/Printer.h"

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTranslator>
#include <QtTest>

using namespace support;

namespace {

// Checks printing from both ends: what the dialog and the printer object report, and what the
// spooler's page log, spool files and PDF output hold. Dialog cases go through runDialog(), which
// passes the modal QPrintDialog to a handler that works it with mouse and keys. Print cases read
// the number of finished jobs first, call log->print(title) and then poll waitForJob() with that
// number. The platform::Printer singleton is shared, so the queue and copy count left by one case
// are the starting state of the next. Buttons are found by their German texts, so the translator
// has to be installed before the first dialog opens.
const QString title = QStringLiteral("Varnok  Funkprotokoll");

// One finished job as the spooler's page log records it.
struct Job {
    QString printer;
    // Names the document in the spool directory, see spooledDocument(). An id of 0 with an empty
    // printer name is what a timed-out waitForJob() returns.
    int id = 0;
    int sheets = 0;
    QString name;
    int copies = 0;
};

// Finds a button by its text without the mnemonic, so "&Drucken" matches "Drucken"; text() returns
// a copy, so the button keeps its own. The result is null when nothing matches: accept() and
// cancel() treat that as a failure, showOptions() as nothing to unfold.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text().remove(QLatin1Char('&')) == text)
            return b;
    return nullptr;
}

} // namespace

// QtTest runs the slots in the order of their declaration, and several need what an earlier one
// left: the first needs a printer object with no current printer, threeCopies leaves the count of
// 3 that chosenPrinter reads back, and chosenPrinter leaves PDF2 for confirmWhilePrinting. Moving
// a case, or running one alone by name, takes that preparation away.
class TestPrintSystem : public QObject {
    Q_OBJECT

private:
    // Root directory of the private spooler, read from FUNK_SPOOL_DIR in initTestCase(). The paths
    // of the page log, the spooled documents and the PDF output are all built on it.
    QString m_spool;
    QWidget m_owner;
    // A member, because installTranslator() keeps just the pointer: the object has to live as long
    // as dialogs are opened.
    QTranslator m_translator;

    // Reads the whole page log anew on each call, so the size of the list can serve as the
    // "before" count for waitForJob(). A log that can't be opened, such as one not yet created,
    // counts as no jobs.
    QList<Job> jobs() const
    {
        QList<Job> result;
        QFile log(m_spool + QStringLiteral("/log/page_log"));
        if (!log.open(QIODevice::ReadOnly))
            return result;
        for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
            // A line "PDF, 7, user, total, 5, title, -" (tabs for the commas) becomes job 7 on PDF
            // with 5 sheets and 1 copy. Splitting at tabs keeps the blanks inside the title. The
            // empty text after the last newline has too few fields and is dropped.
            const QStringList f = line.split(QLatin1Char('\t'));
            // printer, job id, user, "total", sheets, job name, copies
            if (f.size() >= 7 && f[3] == QLatin1String("total"))
                // The spooler records no copies attribute ("-") for a job of one copy.
                result.append(
                    {f[0], f[1].toInt(), f[4].toInt(), f[5], f[6] == QLatin1String("-") ? 1 : f[6].toInt()});
        }
        return result;
    }

    // Waits until the spooler has finished one more job than before.
    Job waitForJob(int before)
    {
        QElapsedTimer t;
        t.start();
        // Polls for up to 30 seconds, with qWait() keeping events going between two looks. The
        // caller must take `before` ahead of the print call: taken later, it could already include
        // the new job, and the wait would run to its end.
        while (t.elapsed() < 30000) {
            const QList<Job> all = jobs();
            if (all.size() > before)
                return all.last();
            QTest::qWait(50);
        }
        // After a timeout the caller gets a default Job. Its empty printer and name make the
        // caller's next comparison fail, so no separate check for a timeout is needed.
        return {};
    }

    QString spooledDocument(int jobId) const
    {
        // The id is padded with zeros to five digits: job 7 is "d00007-001". This is the document
        // as the program sent it, before the spooler's filters apply copies or page options.
        return m_spool + QStringLiteral("/spool/d%1-001").arg(jobId, 5, 10, QLatin1Char('0'));
    }

    // The file is named after the queue, not the job, so it has to be read after waitForJob() and
    // before another job goes to the same queue.
    QString output(const QString& queue) const { return m_spool + QStringLiteral("/out/%1.pdf").arg(queue); }

    // Runs the print dialog once; handle() sees the real dialog and closes it.
    bool runDialog(const std::function<void(QPrintDialog*)>& handle, int* dialogsSeen = nullptr)
    {
        platform::PrintDialog dialog(&m_owner);
        // The watcher has to exist before execute(), which doesn't return until the dialog is
        // closed. The handler therefore runs inside that call, and the locals it captures by
        // reference are still alive.
        support::ModalWatcher driver(
            [&](QWidget* modal) {
                auto* pd = qobject_cast<QPrintDialog*>(modal);
                // Another kind of modal window is closed without calling handle(); left open, it
                // would keep execute() from returning.
                if (!pd) {
                    modal->close();
                    return;
                }
                // QVERIFY and QCOMPARE return just from the function they stand in, here the
                // handler or one of its helpers. The failure is recorded, but control comes back
                // to this point, which is why the test state is looked at next.
                handle(pd);
                // A failed check leaves the dialog open: close it, so the run goes on.
                if (QTest::currentTestFailed() && pd->isVisible())
                    pd->reject();
            },
            support::ModalWatcher::Times::EveryNew);
        // A platform::Error passes through to the caller, and dialogsSeen then stays unwritten.
        // confirmWhilePrinting relies on this to read the refusal.
        const bool confirmed = dialog.execute();
        if (dialogsSeen)
            *dialogsSeen = driver.seen();
        return confirmed;
    }

    // Clicks the real button instead of calling the dialog's accept(), so that the confirmation
    // takes the operator's path, including the checks Qt makes on it.
    static void accept(QPrintDialog* d)
    {
        QPushButton* print = button(d, QStringLiteral("Drucken"));
        QVERIFY(print);
        QTest::mouseClick(print, Qt::LeftButton);
    }

    static void cancel(QPrintDialog* d)
    {
        QPushButton* cancelButton = button(d, QStringLiteral("Abbrechen"));
        QVERIFY(cancelButton);
        QTest::mouseClick(cancelButton, Qt::LeftButton);
    }

    static void chooseQueue(QPrintDialog* d, const QString& queue)
    {
        auto* printers = d->findChild<QComboBox*>(QStringLiteral("printers"));
        QVERIFY(printers);
        printers->setFocus();
        // Home goes to the first entry and Down walks on from there, so the start position doesn't
        // matter. With the entries PDF and PDF2, PDF needs no step and PDF2 needs one. The bound
        // count() ends the loop for a queue that isn't listed, and the comparison after it then
        // fails.
        QTest::keyClick(printers, Qt::Key_Home);
        for (int i = 0; i < printers->count() && printers->currentText() != queue; ++i)
            QTest::keyClick(printers, Qt::Key_Down);
        QCOMPARE(printers->currentText(), queue);
    }

    static void showOptions(QPrintDialog* d)
    {
        // The button bears this text just while the options are folded away, so a call on an
        // unfolded dialog does nothing.
        if (QPushButton* more = button(d, QStringLiteral("Einstellungen >>")))
            QTest::mouseClick(more, Qt::LeftButton);
    }

    static void setCopies(QPrintDialog* d, int n)
    {
        auto* copies = d->findChild<QSpinBox*>(QStringLiteral("copies"));
        QVERIFY(copies);
        copies->setFocus();
        // Selects the old number so that the typed digits replace it. Without this, typing 1 into
        // a box showing 3 would add a digit instead of setting 1.
        QTest::keyClick(copies, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(copies, QString::number(n));
        QCOMPARE(copies->value(), n);
    }

    // Only "all pages" can be chosen: every other range and the page set are
    // disabled (or hidden), "all pages" is checked and the page set is "all".
    static void verifyOnlyAllPages(QPrintDialog* d)
    {
        auto* all = d->findChild<QRadioButton*>(QStringLiteral("printAll"));
        QVERIFY(all && all->isChecked());
        for (const char* name : {"printRange", "pagesRadioButton", "printSelection", "printCurrentPage"}) {
            auto* range = d->findChild<QRadioButton*>(QLatin1String(name));
            QVERIFY2(range, name);
            QVERIFY2(!range->isChecked(), name);
            // Either state is enough, as the operator can reach neither a hidden nor a disabled
            // button. Requiring both would tie the test to how Qt lays out its options.
            QVERIFY2(!range->isVisible() || !range->isEnabled(), name);
        }
        for (const char* name : {"from", "to", "pagesLineEdit", "pageSetCombo"}) {
            auto* field = d->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(field, name);
            // Stricter than for the radio buttons: an input field has to be disabled even where it
            // is hidden.
            QVERIFY2(!field->isEnabled(), name);
        }
        auto* pageSet = d->findChild<QComboBox*>(QStringLiteral("pageSetCombo"));
        // A disabled combo box still has a current entry, so its value is checked apart from its
        // state. The loop above has already made sure that the box exists.
        QCOMPARE(pageSet->currentIndex(), 0);
    }

    // Tries a page choice as the operator would, with the mouse and keys.
    static void tryToPick(QPrintDialog* d, const QString& pick)
    {
        auto* rangeButton = d->findChild<QRadioButton*>(QStringLiteral("printRange"));
        auto* pagesButton = d->findChild<QRadioButton*>(QStringLiteral("pagesRadioButton"));
        auto* pagesEdit = d->findChild<QLineEdit*>(QStringLiteral("pagesLineEdit"));
        auto* from = d->findChild<QSpinBox*>(QStringLiteral("from"));
        auto* to = d->findChild<QSpinBox*>(QStringLiteral("to"));
        auto* pageSet = d->findChild<QComboBox*>(QStringLiteral("pageSetCombo"));
        // The fields are expected to be disabled, and a disabled widget ignores mouse and key
        // input, so nothing below should take effect. The function checks no outcome itself: the
        // caller has to run verifyOnlyAllPages() afterwards.
        QVERIFY(rangeButton && pagesButton && pagesEdit && from && to && pageSet);
        if (pick == QLatin1String("Seiten")) {
            QTest::mouseClick(pagesButton, Qt::LeftButton);
            QTest::mouseClick(pagesEdit, Qt::LeftButton);
            QTest::keyClicks(pagesEdit, QStringLiteral("2-3"));
        } else if (pick == QLatin1String("Bereich")) {
            QTest::mouseClick(rangeButton, Qt::LeftButton);
            QTest::mouseClick(from, Qt::LeftButton);
            QTest::keyClick(from, Qt::Key_Up);
            QTest::mouseClick(to, Qt::LeftButton);
            QTest::keyClick(to, Qt::Key_Up);
            QTest::keyClick(to, Qt::Key_Up);
        } else {
            // "Ungerade Seiten" or "Gerade Seiten" from the page set.
            QTest::mouseClick(pageSet, Qt::LeftButton);
            // A combo box that does react opens its list, which would take the key presses meant
            // for the box. A disabled one opens nothing, and the step is skipped.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                QTest::keyClick(popup, Qt::Key_Escape);
            }
            pageSet->setFocus();
            // On a disabled box the text never changes, so it is the bound that ends this loop.
            for (int i = 0; i < pageSet->count() && pageSet->currentText() != pick; ++i)
                QTest::keyClick(pageSet, Qt::Key_Down);
        }
    }

    // A log of several pages printed on the current printer: the job must hold
    // every line once, in order, on as many pages as the program sent.
    void printAndVerifyEveryPageOnce(const QString& queue)
    {
        QStringList entries;
        for (int i = 1; i <= 120; ++i)
            entries << messageEntry(i);
        auto log = makeLog(entries);
        // Taken before print(), as waitForJob() looks for a list longer than this.
        const int before = jobs().size();
        log->print(title);
        const Job job = waitForJob(before);
        QCOMPARE(job.printer, queue);
        QCOMPARE(job.copies, 1);
        const int pages = platform::Printer::instance().pagesOfLastJob();
        // The log has to be long enough for a page choice to show: with five or more pages, a
        // leftover "2 to 3" or "even pages" would drop some of them and break the counts below.
        QVERIFY2(pages >= 5, qPrintable(QString::number(pages)));
        // What left the spooler, after its filters applied the job's options.
        QCOMPARE(pdfPages(output(queue)), pages);
        QCOMPARE(job.sheets, pages);
        // The page count alone would not notice a page sent twice in place of another; comparing
        // the lines in order does.
        QCOMPARE(pdfLines(output(queue)), expectedLines(entries));
    }

private slots:
    // If a check fails here, QtTest runs none of the cases. They can therefore take the socket,
    // the German texts and PDF as the default queue for granted.
    void initTestCase()
    {
        m_spool = qEnvironmentVariable("FUNK_SPOOL_DIR");
        QVERIFY2(!m_spool.isEmpty(), "FUNK_SPOOL_DIR not set: run through ctest");
        QVERIFY2(QFile::exists(m_spool + QStringLiteral("/cups.sock")), qPrintable(m_spool));
        QVERIFY(m_translator.load(
            QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        // Has to come before the first dialog: button() and the page-set entries are matched
        // against the German texts.
        QCoreApplication::installTranslator(&m_translator);
        QCOMPARE(QPrinterInfo::defaultPrinter().printerName(), QStringLiteral("PDF"));
        m_owner.resize(400, 300);
        m_owner.show();
    }

    void firstRequest_takesDefault_dialogOffersOnlyAllPagesOnPrinters()
    {
        // True just at the start of the run. The dialog below sets the current printer even though
        // it is cancelled, as the checks after it show.
        QVERIFY(platform::Printer::instance().current() == nullptr);
        const int before = jobs().size();
        int seen = 0;
        const bool confirmed = runDialog(
            [&](QPrintDialog* d) {
                QCOMPARE(d->windowTitle(), QStringLiteral("Drucken"));
                QVERIFY(d->isModal());
                // Placed centred across the screen, its top at a third of the free height.
                const QRect screen = d->screen()->geometry();
                // frameGeometry() includes the window's title bar and border, so it is the whole
                // window that is placed, not just its contents.
                const QRect frame = d->frameGeometry();
                QCOMPARE(frame.x(), screen.x() + (screen.width() - frame.width()) / 2);
                // Integer division, as for x: on a screen 1080 high, a frame of 480 leaves 600
                // free, and the top lies 200 below the screen's upper edge.
                QCOMPARE(frame.y(), screen.y() + (screen.height() - frame.height()) / 3);

                // The options tell what the dialog was asked to offer; the widgets are checked
                // separately below, because Qt can show page choices that these options don't
                // cover.
                QVERIFY(!d->testOption(QAbstractPrintDialog::PrintToFile));
                QVERIFY(!d->testOption(QAbstractPrintDialog::PrintPageRange));
                QVERIFY(!d->testOption(QAbstractPrintDialog::PrintSelection));
                QVERIFY(!d->testOption(QAbstractPrintDialog::PrintCurrentPage));
                QCOMPARE(d->printRange(), QAbstractPrintDialog::AllPages);

                // Only the spooler's queues: no "print to file (PDF)" entry.
                auto* printers = d->findChild<QComboBox*>(QStringLiteral("printers"));
                QVERIFY(printers);
                QStringList items;
                // A separator in the list is an item with empty text, so empty entries are not
                // queues.
                for (int i = 0; i < printers->count(); ++i)
                    if (!printers->itemText(i).isEmpty())
                        items << printers->itemText(i);
                QCOMPARE(items, (QStringList {QStringLiteral("PDF"), QStringLiteral("PDF2")}));
                QCOMPARE(printers->currentText(), QStringLiteral("PDF"));
                auto* fileName = d->findChild<QWidget*>(QStringLiteral("filename"));
                QVERIFY(!fileName || !fileName->isVisible());

                // The options must be unfolded before the visibility checks. While they are folded
                // away, the buttons in them are invisible, and the checks would pass whatever
                // their state.
                showOptions(d);
                auto* all = d->findChild<QRadioButton*>(QStringLiteral("printAll"));
                QVERIFY(all && all->isChecked());
                // No page range (Qt offers one for the spooler to pick), no odd or
                // even pages, no selection, no current page.
                for (const char* name :
                    {"printRange", "pagesRadioButton", "printSelection", "printCurrentPage"}) {
                    auto* range = d->findChild<QRadioButton*>(QLatin1String(name));
                    QVERIFY2(range, name);
                    QVERIFY2(!range->isVisible() || !range->isEnabled(), name);
                }
                for (const char* name : {"from", "to", "pagesLineEdit", "pageSetCombo"}) {
                    auto* field = d->findChild<QWidget*>(QLatin1String(name));
                    QVERIFY2(field, name);
                    QVERIFY2(!field->isEnabled(), name);
                }
                // The loop above has found both buttons, so the pointers need no check here.
                QVERIFY(!d->findChild<QRadioButton*>(QStringLiteral("printRange"))->isChecked());
                QVERIFY(!d->findChild<QRadioButton*>(QStringLiteral("pagesRadioButton"))->isChecked());
                auto* collate = d->findChild<QCheckBox*>(QStringLiteral("collate"));
                QVERIFY(collate && !collate->isChecked());
                auto* copies = d->findChild<QSpinBox*>(QStringLiteral("copies"));
                QVERIFY(copies && copies->value() == 1);
                cancel(d);
            },
            &seen);
        // All checks on the dialog sit in the handler. Without this count, a run in which no
        // dialog came up would skip them and still pass.
        QCOMPARE(seen, 1);
        QVERIFY(!confirmed);
        QVERIFY(platform::Printer::instance().current() != nullptr);
        QPrinter* current = platform::Printer::instance().current();
        QCOMPARE(current->printerName(), QStringLiteral("PDF"));
        // With the queue's own defaults, not Qt's.
        const QPrinterInfo queue = QPrinterInfo::printerInfo(QStringLiteral("PDF"));
        QCOMPARE(current->pageLayout().pageSize().id(), queue.defaultPageSize().id());
        QCOMPARE(current->duplex(), queue.defaultDuplexMode());
        QCOMPARE(current->copyCount(), 1);
        // Cancelled: no job reached the spooler.
        QTest::qWait(500);
        QCOMPARE(jobs().size(), before);
        // The page log lists finished jobs, so a job still waiting would not show there. "lpstat
        // -o" lists the waiting ones, and its empty output rules them out.
        QCOMPARE(runProgram(QStringLiteral("lpstat"), {QStringLiteral("-o")}), QString());
    }

    void job_reachesSpoolerWithTitle_everyLineOnceInOrder()
    {
        QStringList entries;
        // Makes 140 entries, messages and plain lines in turn, each with its number, so that a
        // lost, doubled or swapped line shows in the comparison.
        for (int i = 1; i <= 70; ++i)
            entries << messageEntry(i) << QStringLiteral("Zeile %1 dazwischen").arg(i);
        auto log = makeLog(entries);
        const int before = jobs().size();
        // No dialog is needed: the job goes to PDF, which the cancelled dialog of the first case
        // left as the current printer.
        log->print(title);

        const Job job = waitForJob(before);
        // The title has two blanks in a row, so equality also shows that neither the program nor
        // the spooler joins them.
        QCOMPARE(job.name, title);
        QCOMPARE(job.printer, QStringLiteral("PDF"));
        QCOMPARE(job.copies, 1);
        const int pages = platform::Printer::instance().pagesOfLastJob();
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        QCOMPARE(pdfPages(output(QStringLiteral("PDF"))), pages);
        QCOMPARE(pdfPages(spooledDocument(job.id)), pages);
        QCOMPARE(pdfLines(output(QStringLiteral("PDF"))), expectedLines(entries));
    }

    void threeCopies_reachTheJobSettings_pagesSentOnce()
    {
        const bool confirmed = runDialog([&](QPrintDialog* d) {
            showOptions(d);
            auto* copies = d->findChild<QSpinBox*>(QStringLiteral("copies"));
            QVERIFY(copies);
            copies->setFocus();
            QTest::keyClick(copies, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(copies, QStringLiteral("3"));
            QCOMPARE(copies->value(), 3);
            accept(d);
        });
        QVERIFY(confirmed);
        // This count stays on the printer. The next case expects to read 3 in its dialog, and the
        // later page-choice cases set it back to 1.
        QCOMPARE(platform::Printer::instance().current()->copyCount(), 3);

        auto log = makeLog(numberedEntries(90));
        const int before = jobs().size();
        log->print(title);
        const Job job = waitForJob(before);
        QCOMPARE(job.name, title);
        QCOMPARE(job.copies, 3);
        // The program sent each page once; the copies are the driver's business.
        const int pages = platform::Printer::instance().pagesOfLastJob();
        QVERIFY(pages >= 2);
        // Reads the spooled document, not the queue's output, where the filters may already have
        // repeated pages for the copies. For a log of 4 pages the document must hold 4, not 12.
        QCOMPARE(pdfPages(spooledDocument(job.id)), pages);
        QCOMPARE(pdfLines(spooledDocument(job.id)), expectedLines(numberedEntries(90)));
    }

    void chosenPrinter_isPreselectedInTheNextDialog()
    {
        QVERIFY(runDialog([&](QPrintDialog* d) {
            chooseQueue(d, QStringLiteral("PDF2"));
            accept(d);
        }));
        QCOMPARE(platform::Printer::instance().current()->printerName(), QStringLiteral("PDF2"));

        // The next dialog opens with that printer and the settings kept so far.
        QVERIFY(!runDialog([&](QPrintDialog* d) {
            auto* printers = d->findChild<QComboBox*>(QStringLiteral("printers"));
            QVERIFY(printers);
            QCOMPARE(printers->currentText(), QStringLiteral("PDF2"));
            showOptions(d);
            auto* copies = d->findChild<QSpinBox*>(QStringLiteral("copies"));
            QVERIFY(copies);
            // The 3 was set while PDF was chosen, so this shows that the copy count survives a
            // change of queue as well as a new dialog.
            QCOMPARE(copies->value(), 3);
            cancel(d);
        }));
        QCOMPARE(platform::Printer::instance().current()->printerName(), QStringLiteral("PDF2"));

        auto log = makeLog(numberedEntries(5));
        const int before = jobs().size();
        log->print(title);
        const Job job = waitForJob(before);
        QCOMPARE(job.printer, QStringLiteral("PDF2"));
        QCOMPARE(pdfLines(spooledDocument(job.id)), expectedLines(numberedEntries(5)));
    }

    void confirmWhilePrinting_refused_runningJobKeepsItsPrinter()
    {
        QPrinter* inUse = platform::Printer::instance().current();
        QVERIFY(inUse);
        QCOMPARE(inUse->printerName(), QStringLiteral("PDF2"));

        QStringList entries;
        for (int i = 1; i <= 150; ++i)
            entries << messageEntry(i);
        auto log = makeLog(entries);
        QString refusal;
        bool dialogShown = false;
        // Runs while the job processes events between its pages: a second
        // request, with another printer chosen, is confirmed.
        QTimer::singleShot(0, [&] {
            QVERIFY(platform::Printer::instance().isPrinting());
            // The error is caught inside the timer's callback, because an exception must not
            // travel through Qt's event loop.
            try {
                runDialog([&](QPrintDialog* d) {
                    dialogShown = true;
                    chooseQueue(d, QStringLiteral("PDF"));
                    accept(d);
                });
            } catch (const platform::Error& e) {
                refusal = e.message();
            }
            // This text is not in `entries`, so if it got into the running job, the comparison at
            // the end would fail.
            log->addLine(QStringLiteral("Während des Drucks angefügt"));
        });
        const int before = jobs().size();
        log->print(title);
        // Still false if print() handled no events while it ran: the timer could not have fired,
        // and the refusal would not have been tested.
        QVERIFY(dialogShown);
        QCOMPARE(refusal, QStringLiteral("Das Drucken ist im Gang"));
        // Compares the object itself, so a new printer object of the same name would fail too. The
        // line after it rules out that the old object was moved to the other queue.
        QCOMPARE(platform::Printer::instance().current(), inUse);
        QCOMPARE(inUse->printerName(), QStringLiteral("PDF2"));

        const Job job = waitForJob(before);
        QCOMPARE(job.printer, QStringLiteral("PDF2"));
        QCOMPARE(job.name, title);
        // The running job went on to its end, with the log as it stood at its start.
        QCOMPARE(pdfLines(spooledDocument(job.id)), expectedLines(entries));
        QTest::qWait(300);
        // Exactly one more job: the refused request has sent nothing of its own.
        QCOMPARE(jobs().size(), before + 1);
    }

    void changedPrinter_pageChoicesStayDisabled_jobHoldsEveryPage_data()
    {
        // "Seiten" and "Bereich" are just keys for the branches of tryToPick(). The two page-set
        // values must equal the entries of Qt's German combo box, as they are compared with its
        // text.
        QTest::addColumn<QString>("pick");
        QTest::newRow("Seiten") << QStringLiteral("Seiten");
        QTest::newRow("Bereich von bis") << QStringLiteral("Bereich");
        QTest::newRow("Ungerade Seiten") << QStringLiteral("Ungerade Seiten");
        QTest::newRow("Gerade Seiten") << QStringLiteral("Gerade Seiten");
    }

    void changedPrinter_pageChoicesStayDisabled_jobHoldsEveryPage()
    {
        QFETCH(QString, pick);
        // Each row starts from the printer the row before it left, so the rows alternate: coming
        // from PDF2, they print on PDF, PDF2, PDF and PDF2.
        const QString from = platform::Printer::instance().current()->printerName();
        const QString other = from == QLatin1String("PDF") ? QStringLiteral("PDF2") : QStringLiteral("PDF");
        QVERIFY(runDialog([&](QPrintDialog* d) {
            showOptions(d);
            verifyOnlyAllPages(d);
            // Each change of printer makes Qt set up its page choices anew.
            chooseQueue(d, other);
            verifyOnlyAllPages(d);
            chooseQueue(d, from);
            chooseQueue(d, other);
            verifyOnlyAllPages(d);
            tryToPick(d, pick);
            verifyOnlyAllPages(d);
            // Takes back the three copies set earlier; printAndVerifyEveryPageOnce() expects a job
            // of one copy.
            setCopies(d, 1);
            accept(d);
        }));
        QCOMPARE(platform::Printer::instance().current()->printerName(), other);
        printAndVerifyEveryPageOnce(other);
    }

    void dialogHandsBackPageChoice_jobStillHoldsEveryPage_data()
    {
        QTest::addColumn<QString>("choice");
        // First page of the range; the last is one more. The "Auswahl" row uses neither this nor
        // the page set. Taken at its word, "2 to 3, even" would print page 2 alone and "1 to 2,
        // odd" page 1 alone, far from the five or more pages expected.
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("pageSetText");
        QTest::newRow("von 2 bis 3, gerade")
            << QStringLiteral("Bereich") << 2 << QStringLiteral("Gerade Seiten");
        QTest::newRow("von 1 bis 2, ungerade")
            << QStringLiteral("Bereich") << 1 << QStringLiteral("Ungerade Seiten");
        QTest::newRow("Auswahl") << QStringLiteral("Auswahl") << 0 << QString();
    }

    // Should a page choice ever reach the dialog's result (a later Qt that
    // enables another widget), the job still prints the whole log.
    void dialogHandsBackPageChoice_jobStillHoldsEveryPage()
    {
        QFETCH(QString, choice);
        QFETCH(int, first);
        QFETCH(QString, pageSetText);
        const QString queue = platform::Printer::instance().current()->printerName();
        QVERIFY(runDialog([&](QPrintDialog* d) {
            showOptions(d);
            auto* pageSet = d->findChild<QComboBox*>(QStringLiteral("pageSetCombo"));
            QVERIFY(pageSet);
            pageSet->setEnabled(true);
            if (choice == QLatin1String("Bereich")) {
                auto* range = d->findChild<QRadioButton*>(QStringLiteral("printRange"));
                auto* from = d->findChild<QSpinBox*>(QStringLiteral("from"));
                auto* to = d->findChild<QSpinBox*>(QStringLiteral("to"));
                QVERIFY(range && from && to);
                // The casts give the three different widget classes one common type, which a
                // braced list in a range-for needs.
                for (QWidget* w :
                    {static_cast<QWidget*>(range), static_cast<QWidget*>(from), static_cast<QWidget*>(to)})
                    w->setEnabled(true);
                range->setChecked(true);
                from->setValue(first);
                to->setValue(first + 1);
                pageSet->setCurrentIndex(pageSet->findText(pageSetText));
            } else {
                auto* selection = d->findChild<QRadioButton*>(QStringLiteral("printSelection"));
                QVERIFY(selection);
                selection->setVisible(true);
                selection->setEnabled(true);
                selection->setChecked(true);
            }
            // findText() gives -1 for a text that isn't in the list, and setting that index would
            // leave the box without a choice, so the row would test less than it claims.
            QVERIFY(pageSet->currentIndex() >= 0);
            setCopies(d, 1);
            // A choice that Qt's own checks refuse would show a warning inside
            // the confirmation; it is read and closed, and the row fails.
            QString warning;
            // A warning box would hold accept() in an event loop of its own. The timer keeps
            // firing in that loop, so the box can be read and closed from there.
            QTimer closer;
            closer.setInterval(20);
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    warning = box->text();
                    box->reject();
                }
            });
            closer.start();
            accept(d);
            QVERIFY2(warning.isEmpty(), qPrintable(warning));
        }));
        QPrinter* current = platform::Printer::instance().current();
        QCOMPARE(current->printRange(), QPrinter::AllPages);
        // QPrinter uses 0 for both ends to say that no range is set.
        QCOMPARE(current->fromPage(), 0);
        QCOMPARE(current->toPage(), 0);
        printAndVerifyEveryPageOnce(queue);
    }

    void cleanupTestCase() { m_owner.close(); }
};

int main(int argc, char** argv)
{
    // Must be created before the test object, which holds a QWidget as a member: Qt allows no
    // widget without an application.
    QApplication app(argc, argv);
    TestPrintSystem test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_system.moc"
