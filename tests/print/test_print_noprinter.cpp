// A print request while the system names no default printer: nothing listening
// on the spooler's socket, a spooler whose queue is not the default, a spooler
// with no queue. Each run of this test gets one of them through CTest.

#include "support/LogSamples.h"
#include "support/ModalWatcher.h"
#include "support/Pdf.h"

#include "platform/Error.h"
#include "platform/PrintDialog.h"
#include "platform/Printer.h"

#include <QApplication>
#include <QPrinterInfo>
#include <QtTest>

using namespace support;

class TestPrintNoPrinter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("CUPS_SERVER"), "run through ctest");
        QVERIFY(QPrinterInfo::defaultPrinter().isNull());
    }

    void printRequest_noDefaultPrinter_errorAndNoDialog()
    {
        QWidget owner;
        owner.show();
        platform::PrintDialog dialog(&owner);
        support::ModalWatcher driver(
            [](QWidget* modal) { modal->close(); }, support::ModalWatcher::Times::EveryNew);
        // Each request tests again, and fails again in the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                dialog.execute();
                QFAIL("no error");
            } catch (const platform::Error& e) {
                QCOMPARE(e.message(), QStringLiteral("Zur Zeit ist kein Standard-Drucker gewählt"));
            }
            QTest::qWait(60);
            QCOMPARE(driver.seen(), 0);
            QVERIFY(platform::Printer::instance().current() == nullptr);
        }
    }

    void printOperation_noDefaultPrinter_sameError()
    {
        auto log = makeLog(numberedEntries(3));
        try {
            log->print(QStringLiteral("Varnok  Funkprotokoll"));
            QFAIL("no error");
        } catch (const platform::Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Zur Zeit ist kein Standard-Drucker gewählt"));
        }
        QVERIFY(!platform::Printer::instance().isPrinting());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestPrintNoPrinter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_noprinter.moc"
