// The log view keeps its text's formats as runs, and the RTF of its text itself, while
// it appends, and a save writes from them: both must give the very bytes that reading
// the document block by block gives, whatever the appends did (partial appends at the
// capacity, blank entries, attributes changed between and within lines, characters
// that start a block in the document). A change made to the document by anything else
// puts them out of step, and a save then reads the document; so does a change of the
// view's font for the RTF kept along.
#include "platform/Error.h"
#include "platform/LogView.h"
#include "platform/RtfFile.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using platform::LogView;
using platform::RtfFile;

namespace {

QByteArray readingTheDocument(const LogView& view)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!RtfFile::write(*view.document(), buffer))
        return "<write failed>";
    return buffer.data();
}

QByteArray fromRuns(const QTextDocument& doc, const RtfFile::FormatRuns& runs)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!RtfFile::write(doc, runs, buffer))
        return "<write failed>";
    return buffer.data();
}

QByteArray fromBody(LogView& view)
{
    RtfFile::Body* body = view.rtfBody();
    if (!body)
        return "<no body>";
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!body->write(buffer))
        return "<write failed>";
    return buffer.data();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Runs a script on the view, one step a word: "+text" appends a line (a failed
// append is part of the script), "b", "i", "u", "s" set that style alone and "n"
// none, "z12" sets the size, "c40" sets the capacity to 40 characters beyond the
// present length.
void play(LogView& view, const QStringList& script)
{
    for (const QString& step : script) {
        const QChar op = step.at(0);
        const QString arg = step.mid(1);
        if (op == u'+') {
            try {
                view.addLine(arg);
            } catch (const platform::Error&) {
                // What the view took of the line stays; so do the runs.
            }
        } else if (op == u'b') {
            view.setInsertionStyle(LogView::Bold);
        } else if (op == u'i') {
            view.setInsertionStyle(LogView::Italic);
        } else if (op == u'u') {
            view.setInsertionStyle(LogView::Underline);
        } else if (op == u's') {
            view.setInsertionStyle(LogView::StrikeOut);
        } else if (op == u'n') {
            view.setInsertionStyle({});
        } else if (op == u'z') {
            view.setInsertionSize(arg.toInt());
        } else if (op == u'c') {
            view.setCapacity(view.length() + arg.toInt());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    view.flush();
}

std::unique_ptr<LogView> newView()
{
    auto view = std::make_unique<LogView>();
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    return view;
}

} // namespace

class TestRtfRuns final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appends_runsGiveTheDocumentsBytes_data();
    void appends_runsGiveTheDocumentsBytes();
    void longLog_attributesChangingEveryLine_sameBytes();
    void viewFontChanged_afterAppends_sameBytes();
    void fontSetBeforeTheFirstAppend_keptRtfHolds();
    void fontOfAnEmptyView_reachesTheDocument_data();
    void fontOfAnEmptyView_reachesTheDocument();
    void foreignChange_runsOutOfStep_saveReadsDocument_data();
    void foreignChange_runsOutOfStep_saveReadsDocument();
    void runsOfAnotherLength_documentIsRead();
    void saveToFile_writesTheseBytes();
};

void TestRtfRuns::appends_runsGiveTheDocumentsBytes_data()
{
    QTest::addColumn<QStringList>("script");

    QTest::newRow("empty log") << QStringList();
    QTest::newRow("a blank line only") << QStringList{QStringLiteral("+")};
    QTest::newRow("start-up")
        << QStringList{QStringLiteral("z12"), QStringLiteral("b"), QStringLiteral("+   === Funkprotokoll ==="),
                       QStringLiteral("+"), QStringLiteral("b"),
                       QStringLiteral("+Eröffnung                17.12.2024 14:30:09"),
                       QStringLiteral("+17.12.2024 14:31:00 Durchsage von LF 20 an ELW 1 : \nLage unverändert")};
    QTest::newRow("before any attribute was set")
        << QStringList{QStringLiteral("+vorher"), QStringLiteral("b"), QStringLiteral("z12"),
                       QStringLiteral("+nachher")};
    QTest::newRow("blank entries first, in a row, in other attributes")
        << QStringList{QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("b"), QStringLiteral("z14"),
                       QStringLiteral("+"), QStringLiteral("+x"), QStringLiteral("n"), QStringLiteral("z8"),
                       QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("i"), QStringLiteral("+y")};
    QTest::newRow("every attribute")
        << QStringList{QStringLiteral("b"), QStringLiteral("+a"), QStringLiteral("i"), QStringLiteral("+b"),
                       QStringLiteral("u"), QStringLiteral("+c"), QStringLiteral("s"), QStringLiteral("+d"),
                       QStringLiteral("z8"), QStringLiteral("+e"), QStringLiteral("n"), QStringLiteral("z10"),
                       QStringLiteral("+f"), QStringLiteral("b"), QStringLiteral("+f")};
    QTest::newRow("line cut at the capacity, then in other attributes behind a new line end")
        << QStringList{QStringLiteral("b"), QStringLiteral("z12"), QStringLiteral("+eins"), QStringLiteral("c3"),
                       QStringLiteral("+abcdef"), QStringLiteral("c100"), QStringLiteral("n"),
                       QStringLiteral("z9"), QStringLiteral("+weiter"), QStringLiteral("+")};
    QTest::newRow("line fits, its line end does not; blank line behind it")
        << QStringList{QStringLiteral("b"), QStringLiteral("c5"), QStringLiteral("+abcd"), QStringLiteral("c100"),
                       QStringLiteral("i"), QStringLiteral("+"), QStringLiteral("+z")};
    QTest::newRow("room for CR alone")
        << QStringList{QStringLiteral("c7"), QStringLiteral("+abc"), QStringLiteral("u"),
                       QStringLiteral("+def"), QStringLiteral("c100"), QStringLiteral("+ghi")};
    QTest::newRow("unended last line only")
        << QStringList{QStringLiteral("b"), QStringLiteral("c3"), QStringLiteral("+abcdef")};
    QTest::newRow("characters that start a block in the document")
        << QStringList{QStringLiteral("b"), QStringLiteral("+a\rb"), QStringLiteral("n"),
                       QStringLiteral("+c\u2029d"), QStringLiteral("+\r"), QStringLiteral("i"),
                       QStringLiteral("+e\uFDD0f\uFDD1g"), QStringLiteral("+h\r\ni\n\rj"),
                       QStringLiteral("+\u2029\u2029")};
    QTest::newRow("escapes and characters outside windows-1252")
        << QStringList{QStringLiteral("+C:\\a{b} \\par {\\field}"), QStringLiteral("b"),
                       QStringLiteral("+äöüß €„“ Ω→ 🚒\t\x01\x7f"), QStringLiteral("+\u2028\n")};
}

void TestRtfRuns::appends_runsGiveTheDocumentsBytes()
{
    QFETCH(QStringList, script);
    const auto view = newView();
    play(*view, script);
    const RtfFile::FormatRuns* runs = view->formatRuns();
    QVERIFY2(runs, "the appends alone put the runs out of step");
    QCOMPARE(runs->length(), qint64(view->document()->characterCount() - 1));
    const QByteArray expected = readingTheDocument(*view);
    QCOMPARE(fromRuns(*view->document(), *runs), expected);
    QCOMPARE(fromBody(*view), expected);
    // Writing it out leaves it as it was: a second save gives the same bytes.
    QCOMPARE(fromBody(*view), expected);
}

void TestRtfRuns::longLog_attributesChangingEveryLine_sameBytes()
{
    // Far beyond the writer's buffer, with a format change at every line and blank
    // lines between.
    const auto view = newView();
    for (int i = 0; i < 3000; ++i) {
        view->setInsertionStyle(LogView::FontStyles(i % 16));
        view->setInsertionSize(8 + i % 7);
        view->addLine(i % 5 == 0 ? QString() : QStringLiteral("Meldung %1 {ä}\nNr. %1 €").arg(i));
    }
    view->flush();
    QVERIFY(view->formatRuns());
    // Each distinct format once, not once per append (6000 attribute changes).
    QVERIFY(view->formatRuns()->formats().size() <= 1 + 2 * 16 * 7);
    const QByteArray expected = readingTheDocument(*view);
    QVERIFY(expected.size() > 100000);
    QVERIFY(fromRuns(*view->document(), *view->formatRuns()) == expected);
    QVERIFY(fromBody(*view) == expected);
}

void TestRtfRuns::viewFontChanged_afterAppends_sameBytes()
{
    // What a run leaves unset is the view's font as it is at the save.
    const auto view = newView();
    play(*view, {QStringLiteral("+ohne"), QStringLiteral("z12"), QStringLiteral("+mit")});
    view->setFont(QFont(QStringLiteral("Courier New"), 14, QFont::Bold));
    QVERIFY(view->formatRuns());
    const QByteArray expected = readingTheDocument(*view);
    QVERIFY(expected.contains("\\fs28"));
    QCOMPARE(fromRuns(*view->document(), *view->formatRuns()), expected);
    QVERIFY(!view->rtfBody());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("log.rtf"));
    view->saveToFile(file);
    QCOMPARE(readAll(file), expected);

    // Back at the font the text came in, the RTF kept along holds again, for the
    // appends made meanwhile too.
    play(*view, {QStringLiteral("+danach")});
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    QVERIFY(view->rtfBody());
    QCOMPARE(fromBody(*view), readingTheDocument(*view));
}

void TestRtfRuns::fontSetBeforeTheFirstAppend_keptRtfHolds()
{
    // The window sets the view's font after making it, before anything is logged.
    LogView view;
    view.setFont(QFont(QStringLiteral("Courier New"), 10));
    play(view, {QStringLiteral("+eins")});
    view.setFont(QFont(QStringLiteral("Courier New"), 12));
    QVERIFY(!view.rtfBody());
    LogView other;
    play(other, {});
    other.setFont(QFont(QStringLiteral("Courier New"), 12));
    play(other, {QStringLiteral("+eins")});
    QVERIFY(other.rtfBody());
    QCOMPARE(fromBody(other), readingTheDocument(other));
    QVERIFY(fromBody(other).contains("\\fs24"));
}

void TestRtfRuns::fontOfAnEmptyView_reachesTheDocument_data()
{
    // An empty view takes its font into the document only when something needs it.
    QTest::addColumn<QString>("then");
    QTest::newRow("a line appended") << QStringLiteral("append");
    QTest::newRow("the empty log saved") << QStringLiteral("save");
    QTest::newRow("the empty view shown") << QStringLiteral("show");
}

void TestRtfRuns::fontOfAnEmptyView_reachesTheDocument()
{
    QFETCH(QString, then);
    LogView view;
    view.resize(300, 200);
    const QFont font(QStringLiteral("Courier New"), 14);
    view.setFont(font);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("log.rtf"));
    if (then == QLatin1String("append")) {
        play(view, {QStringLiteral("+eins")});
    } else if (then == QLatin1String("save")) {
        view.saveToFile(file);
        QVERIFY(readAll(file).contains("Courier New;}}\n\\pard\\plain\\f0\\fs28 "));
    } else {
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.document()->defaultFont(), font);
    }
    QCOMPARE(view.document()->defaultFont(), font);
    if (then == QLatin1String("append")) {
        // Once the log holds text, a change reaches the document at once.
        const QFont other(QStringLiteral("Courier New"), 9);
        view.setFont(other);
        QCOMPARE(view.document()->defaultFont(), other);
    }
}

void TestRtfRuns::foreignChange_runsOutOfStep_saveReadsDocument_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("text inserted at the start") << QStringLiteral("insert");
    QTest::newRow("format of a line changed") << QStringLiteral("format");
    QTest::newRow("text of the same length replaced") << QStringLiteral("replace");
    QTest::newRow("cleared") << QStringLiteral("clear");
}

void TestRtfRuns::foreignChange_runsOutOfStep_saveReadsDocument()
{
    QFETCH(QString, change);
    const auto view = newView();
    play(*view, {QStringLiteral("b"), QStringLiteral("z12"), QStringLiteral("+eins"), QStringLiteral("+zwei")});
    QVERIFY(view->formatRuns());

    QTextCursor c(view->document());
    if (change == QLatin1String("insert")) {
        c.insertText(QStringLiteral("fremd"));
    } else if (change == QLatin1String("format")) {
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat italic;
        italic.setFontItalic(true);
        c.mergeCharFormat(italic);
    } else if (change == QLatin1String("replace")) {
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(QStringLiteral("vier"));
    } else {
        view->clear();
    }
    QVERIFY(!view->formatRuns());
    QVERIFY(!view->rtfBody());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("log.rtf"));
    view->saveToFile(file);
    QCOMPARE(readAll(file), readingTheDocument(*view));
}

void TestRtfRuns::runsOfAnotherLength_documentIsRead()
{
    const auto view = newView();
    play(*view, {QStringLiteral("b"), QStringLiteral("+eins")});
    RtfFile::FormatRuns shorter;
    shorter.append(2, shorter.formatIndex(QTextCharFormat()));
    QCOMPARE(fromRuns(*view->document(), shorter), readingTheDocument(*view));
}

void TestRtfRuns::saveToFile_writesTheseBytes()
{
    const auto view = newView();
    play(*view, {QStringLiteral("z12"), QStringLiteral("b"), QStringLiteral("+   === Funkprotokoll ==="),
                 QStringLiteral("+"), QStringLiteral("+Eröffnung"), QStringLiteral("n"), QStringLiteral("+\u2028x")});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("log.rtf"));
    view->saveToFile(file);
    QVERIFY(view->rtfBody());
    QCOMPARE(readAll(file), readingTheDocument(*view));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestRtfRuns test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_rtfruns.moc"
