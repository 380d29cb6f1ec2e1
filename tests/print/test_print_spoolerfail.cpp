// A spooler that fails the program after the print dialog was filled, on a
// private CUPS of its own: a queue set to reject jobs, and the spooler stopped.
// The cases run in the order written; the last one stops the spooler.

#include "support/LogSamples.h"
#include "support/ModalWatcher.h"
#include "support/Pdf.h"

#include "platform/Error.h"
#include "platform/PrintDialog.h"
#include "platform/Printer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

using namespace support;

namespace {

const QString title = QStringLiteral("Varnok  Funkprotokoll");

// The spooler's administration tools, named by their paths: sbin need not be
// on a test's PATH.
QString adminTool(const QString& name)
{
    for (const QString& dir :
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")}) {
        const QString path = dir + QLatin1Char('/') + name;
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return name;
}

} // namespace

class TestPrintSpoolerFail : public QObject {
    Q_OBJECT

private:
    QString m_spool;
    QWidget m_owner;
    QTranslator m_translator;

    // Finished jobs as the spooler's page log records them: one line each.
    int finishedJobs() const
    {
        QFile log(m_spool + QStringLiteral("/log/page_log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(log.readAll()).count(QStringLiteral("\ttotal\t"));
    }

    bool waitForJobs(int count)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            if (finishedJobs() >= count)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // The error text a print of the log ends with; empty when it ends well.
    static QString printError(const QStringList& entries)
    {
        auto log = makeLog(entries);
        try {
            log->print(title);
        } catch (const platform::Error& e) {
            return e.message();
        }
        return QString();
    }

    bool confirmDialog()
    {
        platform::PrintDialog dialog(&m_owner);
        support::ModalWatcher driver([](QWidget* modal) {
            QVERIFY(QTest::qWaitForWindowExposed(modal));
            // The confirming button ("Drucken"; Qt names it so once a printer is set up).
            auto* buttons = modal->findChild<QDialogButtonBox*>();
            QPushButton* confirm = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
            QVERIFY(confirm);
            QTest::mouseClick(confirm, Qt::LeftButton);
        });
        return dialog.execute();
    }

private slots:
    void initTestCase()
    {
        m_spool = qEnvironmentVariable("FUNK_SPOOL_DIR");
        QVERIFY2(!m_spool.isEmpty(), "FUNK_SPOOL_DIR not set: run through ctest");
        QVERIFY2(QFile::exists(m_spool + QStringLiteral("/cups.sock")), qPrintable(m_spool));
        QCOMPARE(QPrinterInfo::defaultPrinter().printerName(), QStringLiteral("PDF"));
        QVERIFY(m_translator.load(
            QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&m_translator);
        m_owner.resize(400, 300);
        m_owner.show();
    }

    void rejectingQueue_jobFailedReported_acceptingAgainPrints()
    {
        QVERIFY(confirmDialog());
        QCOMPARE(platform::Printer::instance().current()->printerName(), QStringLiteral("PDF"));

        int code = -1;
        runProgram(adminTool(QStringLiteral("cupsreject")), {QStringLiteral("PDF")}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(printError(numberedEntries(80)), QStringLiteral("Der Druckauftrag ist fehlgeschlagen"));
        QVERIFY(!platform::Printer::instance().isPrinting());
        QTest::qWait(300);
        QCOMPARE(finishedJobs(), 0);

        // Once the queue takes jobs again, the same printer prints: the refusal
        // was the spooler's answer to that job, not a state the program keeps.
        runProgram(adminTool(QStringLiteral("cupsaccept")), {QStringLiteral("PDF")}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(printError(numberedEntries(80)), QString());
        QVERIFY(waitForJobs(1));
        QCOMPARE(pdfLines(m_spool + QStringLiteral("/out/PDF.pdf")), expectedLines(numberedEntries(80)));
    }

    void spoolerStoppedAfterDialog_printerInvalid()
    {
        QVERIFY(confirmDialog());
        int code = -1;
        runProgram(QStringLiteral(FUNK_CUPS_SCRIPT), {QStringLiteral("stop"), m_spool}, &code);
        QCOMPARE(code, 0);
        QVERIFY(!QFile::exists(m_spool + QStringLiteral("/cupsd.pid")));

        QCOMPARE(printError(numberedEntries(80)), QStringLiteral("Ausgewählter Drucker ist ungültig"));
        QVERIFY(!platform::Printer::instance().isPrinting());
        // The printer chosen in the dialog stays current; a later request tests again.
        QCOMPARE(platform::Printer::instance().current()->printerName(), QStringLiteral("PDF"));
        QCOMPARE(printError(numberedEntries(3)), QStringLiteral("Ausgewählter Drucker ist ungültig"));
    }

    void cleanupTestCase() { m_owner.close(); }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestPrintSpoolerFail test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_spoolerfail.moc"
