// "&Drucken" in the main window, by real clicks on the button on the page
// "Optionen" and on the menu item, on a private CUPS spooler: the whole log as
// one job, cancelling, a second request while a job is sent, and (run against a
// socket where no spooler listens) the error box without a dialog.

#include "support/ErrorBoxWatcher.h"
#include "support/LogSamples.h"
#include "support/MainWindow.h"
#include "support/ModalWatcher.h"
#include "support/Pdf.h"

#include "platform/Application.h"
#include "platform/Printer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QtTest>

using namespace support;

namespace {

// Starts printing the way the operator does in the main window and compares what the window showed
// with what the spooler recorded. drive() performs the click while a watcher answers the modal
// windows that open, and returns them as a Seen. jobCount() taken before the click and
// waitForJob() after it tie the printed text to that click. initTestCase() finds out whether there
// is a default printer; the cases made for the other situation skip themselves, so covering them
// all takes two runs. Each case builds its own main window, but platform::Printer is shared by the
// whole process.
const QString title = QStringLiteral("Varnok  Funkprotokoll");

// Compares without the mnemonic '&', so the caller passes the text as the operator reads it; null
// when no button matches.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text().remove(QLatin1Char('&')) == text)
            return b;
    return nullptr;
}

// What showed up while an action ran: the print dialogs and the error boxes.
struct Seen {
    int dialogs = 0;
    // This list and the three below grow together, one entry for each error box, so the same index
    // in each belongs to the same box.
    QStringList boxes;
    QStringList captions;
    QList<QMessageBox::Icon> icons;
    QStringList boxButtons;
};

// Runs the action; every print dialog is confirmed (or cancelled), every error
// box read and closed with "OK". onDialog runs before a dialog is closed.
Seen drive(const std::function<void()>& action, bool confirm, const std::function<void()>& onDialog = {})
{
    Seen seen;
    // Created before the action runs, because a click that opens a modal window doesn't return
    // until that window is closed.
    support::ModalWatcher driver(
        [&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                const support::BoxSeen b = support::answerBox(box);
                seen.boxes << b.text;
                seen.captions << b.caption;
                seen.icons << b.icon;
                seen.boxButtons << b.buttons;
                return;
            }
            if (qobject_cast<QPrintDialog*>(modal)) {
                // Counted before the click, so a dialog is recorded whatever its confirmation
                // leads to, be it a job or an error box.
                ++seen.dialogs;
                // The default is an empty std::function, and calling one throws.
                if (onDialog)
                    onDialog();
                if (QPushButton* b =
                        button(modal, confirm ? QStringLiteral("Drucken") : QStringLiteral("Abbrechen")))
                    QTest::mouseClick(b, Qt::LeftButton);
            }
        },
        support::ModalWatcher::Times::EveryNew);
    action();
    // Gives a window that opens shortly after the action a chance to be seen while the watcher
    // still exists.
    QTest::qWait(100);
    return seen;
}

void chooseFromMenu(TForm1& form, QAction* item)
{
    // Finds the top-level menu that holds the item directly; an item in a submenu would not be
    // found.
    QMenuBar* bar = form.menuBar();
    QAction* menuAction = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->menu()->actions().contains(item))
            menuAction = a;
    QVERIFY(menuAction);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menuAction).center());
    // The item can be clicked once its menu is open, so the test waits for the popup instead of
    // relying on the first click having taken effect at once.
    QTRY_VERIFY(QApplication::activePopupWidget() == menuAction->menu());
    QMenu* menu = menuAction->menu();
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
}

} // namespace

class TestPrintWindow : public QObject {
    Q_OBJECT

private:
    QString m_spool;
    // Set once in initTestCase(); each case skips itself by it.
    bool m_havePrinter = false;

    int jobCount() const
    {
        QFile log(m_spool + QStringLiteral("/log/page_log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        // Counts the field with its tabs, so the word "total" inside a job title doesn't add to
        // the number.
        return QString::fromUtf8(log.readAll()).count(QStringLiteral("\ttotal\t"));
    }

    // The last finished job: its id and name, once the spooler has more than `before`.
    QStringList waitForJob(int before) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && jobCount() <= before)
            QTest::qWait(50);
        QFile log(m_spool + QStringLiteral("/log/page_log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        // Empty parts are left out so that last() is the last record, not the empty text after the
        // final newline.
        const QStringList lines =
            QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The raw fields of the record: index 1 is the job id and index 5 the title. Callers read
        // them with value(), which gives an empty string where a field is missing.
        return lines.isEmpty() ? QStringList() : lines.last().split(QLatin1Char('\t'));
    }

    QString spooled(const QStringList& job) const
    {
        // Job 12 becomes "d00012-001".
        return m_spool + QStringLiteral("/spool/d%1-001").arg(job.value(1).toInt(), 5, 10, QLatin1Char('0'));
    }

    // The log's lines as the printout must show them.
    static QStringList logLines(platform::LogView& log)
    {
        // The log's text separates its lines with "\r\n"; splitting at the pair leaves no stray
        // '\r' at the line ends.
        return expectedLines(log.logText().split(QStringLiteral("\r\n")));
    }

private slots:
    void initTestCase()
    {
        m_spool = qEnvironmentVariable("FUNK_SPOOL_DIR");
        m_havePrinter = !QPrinterInfo::defaultPrinter().isNull();
        // Which half runs is the spooler's matter, but a spooler that is there
        // and names no default must not pass as the no-spooler run.
        QCOMPARE(m_havePrinter, QFile::exists(m_spool + QStringLiteral("/cups.sock")));
    }

    void druckButton_printsWholeLogAsOneJob()
    {
        if (!m_havePrinter)
            QSKIP("needs the spooler with a default queue");
        support::MainWindow w;
        QVERIFY(w.valid());
        w.activate(QStringLiteral("Marktplatz 1"), QStringLiteral("B2"));
        QCOMPARE(w.memo().lineCount(), 8);
        const int before = jobCount();

        const Seen seen = drive(
            [&] {
                // The button sits on a tab page, which has to be in front before the button can be
                // clicked.
                w.showPageOf(w.form->druck);
                QCOMPARE(w.form->PageControl1->caption(w.form->PageControl1->currentIndex()),
                    QStringLiteral("Optionen"));
                QTest::mouseClick(w.form->druck, Qt::LeftButton);
            },
            true);
        QCOMPARE(seen.dialogs, 1);
        QCOMPARE(seen.boxes, QStringList());

        const QStringList job = waitForJob(before);
        QCOMPARE(job.value(5), title);
        QCOMPARE(pdfLines(spooled(job)), logLines(w.memo()));
        QCOMPARE(jobCount(), before + 1);
    }

    void menuItem_cancelled_printsNothingShowsNothing()
    {
        if (!m_havePrinter)
            QSKIP("needs the spooler with a default queue");
        support::MainWindow w;
        QVERIFY(w.valid());
        const QString logBefore = w.memo().logText();
        const int before = jobCount();
        const Seen seen = drive([&] { chooseFromMenu(*w.form, w.form->Drucken1); }, false);
        QCOMPARE(seen.dialogs, 1);
        QCOMPARE(seen.boxes, QStringList());
        // Leaves time for a job sent in spite of the cancelling to reach the page log before the
        // count is compared.
        QTest::qWait(400);
        QCOMPARE(jobCount(), before);
        QCOMPARE(w.memo().logText(), logBefore);
    }

    void menuItem_confirmed_printsLikeTheButton()
    {
        if (!m_havePrinter)
            QSKIP("needs the spooler with a default queue");
        support::MainWindow w;
        QVERIFY(w.valid());
        const int before = jobCount();
        const Seen seen = drive([&] { chooseFromMenu(*w.form, w.form->Drucken1); }, true);
        QCOMPARE(seen.dialogs, 1);
        QCOMPARE(seen.boxes, QStringList());
        const QStringList job = waitForJob(before);
        QCOMPARE(job.value(5), title);
        QCOMPARE(pdfLines(spooled(job)), logLines(w.memo()));
    }

    void secondRequestWhilePrinting_errorBox_firstJobGoesOn()
    {
        if (!m_havePrinter)
            QSKIP("needs the spooler with a default queue");
        support::MainWindow w;
        QVERIFY(w.valid());
        w.activate(QStringLiteral("Marktplatz 1"), QStringLiteral("B2"));
        // Makes the first job long enough for the timer below to fire while it is still running.
        for (int i = 1; i <= 2500; ++i)
            w.memo().addLine(messageEntry(i));
        w.memo().flush();
        // Taken before the click, so it is the log as it stands when the job starts.
        const QStringList printedLines = logLines(w.memo());
        const int before = jobCount();

        // While the first job sends its pages the window still takes clicks: a
        // second click on "&Drucken", confirmed, is refused with the error box.
        bool clickedAgain = false;
        QTimer again;
        again.setInterval(5);
        QObject::connect(&again, &QTimer::timeout, [&] {
            // The timer also ticks while the first dialog is open; isPrinting() holds the click
            // back until the job is really under way.
            if (clickedAgain || !platform::Printer::instance().isPrinting())
                return;
            // Set before the click, not after: the click opens the second dialog, whose event loop
            // keeps this timer ticking, and further clicks would follow.
            clickedAgain = true;
            QTest::mouseClick(w.form->druck, Qt::LeftButton);
        });
        again.start();
        const Seen seen = drive(
            [&] {
                w.showPageOf(w.form->druck);
                QTest::mouseClick(w.form->druck, Qt::LeftButton);
            },
            true);
        again.stop();

        // Fails if the job ended before the timer found it running, as the refusal would then not
        // have been tested.
        QVERIFY(clickedAgain);
        // Two, because the second request still gets its dialog; the refusal comes when that
        // dialog is confirmed.
        QCOMPARE(seen.dialogs, 2);
        QCOMPARE(seen.boxes, QStringList {QStringLiteral("Das Drucken ist im Gang.")});
        QCOMPARE(seen.captions, QStringList {QStringLiteral("Varnok Funkprotokoll")});
        QCOMPARE(seen.icons, QList<QMessageBox::Icon> {QMessageBox::Critical});
        QCOMPARE(seen.boxButtons, QStringList {QStringLiteral("OK")});

        const QStringList job = waitForJob(before);
        QCOMPARE(job.value(5), title);
        QCOMPARE(pdfLines(spooled(job)), printedLines);
        QTest::qWait(300);
        QCOMPARE(jobCount(), before + 1);
    }

    void noDefaultPrinter_errorBoxAndNoDialog()
    {
        if (m_havePrinter)
            QSKIP("runs against a socket where no spooler listens");
        support::MainWindow w;
        QVERIFY(w.valid());
        // Tried twice, since a failed request must leave nothing behind that makes the next one
        // behave differently.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Seen seen = drive(
                [&] {
                    w.showPageOf(w.form->druck);
                    QTest::mouseClick(w.form->druck, Qt::LeftButton);
                },
                true);
            QCOMPARE(seen.dialogs, 0);
            QCOMPARE(seen.boxes, QStringList {QStringLiteral("Zur Zeit ist kein Standard-Drucker gewählt.")});
            QCOMPARE(seen.captions, QStringList {QStringLiteral("Varnok Funkprotokoll")});
            QCOMPARE(seen.icons, QList<QMessageBox::Icon> {QMessageBox::Critical});
        }
        const Seen viaMenu = drive([&] { chooseFromMenu(*w.form, w.form->Drucken1); }, true);
        QCOMPARE(viaMenu.dialogs, 0);
        QCOMPARE(viaMenu.boxes, QStringList {QStringLiteral("Zur Zeit ist kein Standard-Drucker gewählt.")});
    }
};

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    // This is the caption the error boxes are checked for. It has one blank, while the job title
    // has two, so the two texts can't be swapped for each other.
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    TestPrintWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_window.moc"
