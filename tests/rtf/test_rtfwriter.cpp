// The RTF writer and the mapping of a log document onto it, checked on the bytes they
// produce. Whether a word processor reads those bytes back as the same text is
// test_rtf_readback's matter.
#include "platform/RtfFile.h"
#include "platform/RtfWriter.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using platform::RtfCharFormat;
using platform::RtfFile;
using platform::RtfWriter;

namespace {

const QByteArray kHeader = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fmodern\\fcharset0 "
                           "Courier New;}}\n\\pard\\plain\\f0\\fs20 ";

RtfCharFormat base()
{
    return RtfCharFormat();
}

RtfCharFormat boldAt(int points)
{
    RtfCharFormat f;
    f.bold = true;
    f.halfPoints = points * 2;
    return f;
}

// The body of the document: what stands between the header and the closing brace.
QByteArray body(const QByteArray& rtf)
{
    if (!rtf.startsWith(kHeader) || !rtf.endsWith('}'))
        return "<not a log document: " + rtf.left(200) + ">";
    return rtf.mid(kHeader.size(), rtf.size() - kHeader.size() - 1);
}

QByteArray writeRuns(const QList<QPair<QString, RtfCharFormat>>& runs)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    RtfWriter w(buffer);
    w.begin(QStringLiteral("Courier New"), 10);
    for (const auto& run : runs)
        w.text(run.first, run.second);
    w.endParagraph();
    if (!w.end())
        return "<write failed>";
    return buffer.data();
}

// A log document as the log view holds it: the view's font as the default, one block
// per entry, the line feed of a message as U+2028, the empty block behind the last
// line end.
class LogDocument {
public:
    LogDocument()
    {
        m_doc.setDefaultFont(QFont(QStringLiteral("Courier New"), 10));
        m_cursor = QTextCursor(&m_doc);
    }
    LogDocument& append(const QString& entry, const QTextCharFormat& format = {})
    {
        m_cursor.movePosition(QTextCursor::End);
        QString text = entry;
        text.replace(u'\n', QChar::LineSeparator);
        m_cursor.insertText(text, format);
        m_cursor.insertBlock(QTextBlockFormat(), format);
        return *this;
    }
    LogDocument& appendUnended(const QString& text, const QTextCharFormat& format = {})
    {
        m_cursor.movePosition(QTextCursor::End);
        m_cursor.insertText(text, format);
        return *this;
    }
    QByteArray rtf() const
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!RtfFile::write(m_doc, buffer))
            return "<write failed>";
        return buffer.data();
    }

private:
    QTextDocument m_doc;
    QTextCursor m_cursor;
};

QTextCharFormat emphasis12()
{
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    f.setFontPointSize(12);
    return f;
}

} // namespace

class TestRtfWriter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void text_isEscaped_data();
    void text_isEscaped();
    void attributes_onlyChangesAreWritten();
    void longRun_sameAsManySmallRuns();
    void specialCharacter_atEveryOffsetOfPlainText();
    void failedDevice_isReported();
    void emptyLog_isDocumentWithoutText();
    void logDocument_blocksBecomeParagraphs();
    void logDocument_unendedLastBlockIsParagraph();
    void logDocument_unsetFormatIsBase();
};

void TestRtfWriter::text_isEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("rtf");

    QTest::newRow("ascii") << QStringLiteral("Aktivierung   17.12.2024 14:30:09")
                           << QByteArray("Aktivierung   17.12.2024 14:30:09");
    QTest::newRow("backslash and braces")
        << QStringLiteral("C:\\a{b}") << QByteArray("C:\\\\a\\{b\\}");
    QTest::newRow("control word lookalike")
        << QStringLiteral("\\par {\\field{\\*\\fldinst HYPERLINK \"x\"}}")
        << QByteArray("\\\\par \\{\\\\field\\{\\\\*\\\\fldinst HYPERLINK \"x\"\\}\\}");
    QTest::newRow("umlauts and sharp s")
        << QStringLiteral("äöüÄÖÜß") << QByteArray("\\'e4\\'f6\\'fc\\'c4\\'d6\\'dc\\'df");
    QTest::newRow("windows-1252 upper half")
        << QStringLiteral("€„“–—…™Œž") << QByteArray("\\'80\\'84\\'93\\'96\\'97\\'85\\'99\\'8c\\'9e");
    QTest::newRow("outside windows-1252")
        << QStringLiteral("Ω→") << QByteArray("\\u937?\\u8594?");
    QTest::newRow("negative \\u above 32767") << QStringLiteral("\uFB01") << QByteArray("\\u-1279?");
    QTest::newRow("surrogate pair as two \\u")
        << QStringLiteral("🚒") << QByteArray("\\u-10179?\\u-8558?");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("a\\tab b");
    QTest::newRow("line feed and line separator")
        << QStringLiteral("a\nb\u2028c") << QByteArray("a\\line b\\line c");
    QTest::newRow("other control characters")
        << QStringLiteral("a\x01" "b\x1f" "c\x7f" "d\r")
        << QByteArray("a\\'01b\\'1fc\\'7fd\\'0d");
    QTest::newRow("C1 control is no cp1252 character")
        << QStringLiteral("\u0081") << QByteArray("\\u129?");
}

void TestRtfWriter::text_isEscaped()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, rtf);
    QCOMPARE(body(writeRuns({{text, base()}})), rtf + "\\par\n");
}

void TestRtfWriter::attributes_onlyChangesAreWritten()
{
    RtfCharFormat italic;
    italic.italic = true;
    RtfCharFormat underStrike;
    underStrike.underline = true;
    underStrike.strikeOut = true;
    const QByteArray out = body(writeRuns({{QStringLiteral("a"), boldAt(12)},
                                           {QStringLiteral("b"), boldAt(12)},
                                           {QStringLiteral("c"), base()},
                                           {QStringLiteral("d"), italic},
                                           {QStringLiteral("e"), underStrike},
                                           {QStringLiteral("f"), base()}}));
    QCOMPARE(out, QByteArray("\\b\\fs24 ab\\b0\\fs20 c\\i d\\i0\\ul\\strike e\\ulnone\\strike0 f\\par\n"));
}

void TestRtfWriter::longRun_sameAsManySmallRuns()
{
    // Far more than the writer's buffer, with escapes of every length, so that pieces
    // meet the buffer's end at every offset.
    QString text;
    const QString pattern = QStringLiteral("ab\\{ä€Ω🚒\t\u2028}");
    while (text.size() < 400000)
        text += pattern;

    QList<QPair<QString, RtfCharFormat>> pieces;
    for (int i = 0; i < text.size(); i += 7)
        pieces.append({text.mid(i, 7), base()});

    const QByteArray whole = writeRuns({{text, base()}});
    QCOMPARE(whole.size(), writeRuns(pieces).size());
    QVERIFY(whole == writeRuns(pieces));
    QVERIFY(body(whole).startsWith("ab\\\\\\{\\'e4\\'80\\u937?\\u-10179?\\u-8558?\\tab \\line \\}ab"));
}

void TestRtfWriter::specialCharacter_atEveryOffsetOfPlainText()
{
    // Plain text is copied in blocks; a character that needs escaping must be found
    // wherever it stands in such a block, whatever its code (above 0x7FFF too).
    const QList<QPair<QString, QByteArray>> specials = {
        {QStringLiteral("{"), "\\{"},       {QStringLiteral("}"), "\\}"},
        {QStringLiteral("\\"), "\\\\"},    {QStringLiteral("\x7f"), "\\'7f"},
        {QStringLiteral("\x1f"), "\\'1f"},  {QStringLiteral("ä"), "\\'e4"},
        {QStringLiteral("\u0100"), "\\u256?"}, {QStringLiteral("\uFB01"), "\\u-1279?"},
        {QStringLiteral("\u2028"), "\\line "}, {QStringLiteral("~"), "~"},
    };
    for (const auto& special : specials) {
        for (int n = 0; n <= 24; ++n) {
            const QString text = QString(n, u'a') + special.first + QString(24 - n, u'z');
            const QByteArray want = QByteArray(n, 'a') + special.second + QByteArray(24 - n, 'z') + "\\par\n";
            QCOMPARE(body(writeRuns({{text, base()}})), want);
        }
    }
}

void TestRtfWriter::failedDevice_isReported()
{
    // A device that takes nothing: a buffer opened for reading only.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    RtfWriter w(buffer);
    w.begin(QStringLiteral("Courier New"), 10);
    for (int i = 0; i < 10000; ++i) {
        w.text(QStringLiteral("Meldung %1").arg(i), base());
        w.endParagraph();
    }
    QVERIFY(!w.end());
    QVERIFY(w.failed());
    QVERIFY(data.isEmpty());
}

void TestRtfWriter::emptyLog_isDocumentWithoutText()
{
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Courier New"), 10));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(RtfFile::write(doc, buffer));
    QCOMPARE(buffer.data(), kHeader + "}");
}

void TestRtfWriter::logDocument_blocksBecomeParagraphs()
{
    LogDocument log;
    log.append(QStringLiteral("   === Funkprotokoll ==="), emphasis12())
        .append(QString(), emphasis12())
        .append(QStringLiteral("17.12.2024 14:31:00 Durchsage von A an B : \nText"), emphasis12());
    QCOMPARE(body(log.rtf()),
             QByteArray("\\b\\fs24    === Funkprotokoll ===\\par\n"
                        "\\par\n"
                        "17.12.2024 14:31:00 Durchsage von A an B : \\line Text\\par\n"));
}

void TestRtfWriter::logDocument_unendedLastBlockIsParagraph()
{
    // What an append that failed half-way leaves: the last line without its line end.
    LogDocument log;
    log.append(QStringLiteral("eins")).appendUnended(QStringLiteral("zw"));
    QCOMPARE(body(log.rtf()), QByteArray("eins\\par\nzw\\par\n"));
}

void TestRtfWriter::logDocument_unsetFormatIsBase()
{
    // Text appended before the attributes were first set has the view's font.
    LogDocument log;
    log.append(QStringLiteral("vorher")).append(QStringLiteral("nachher"), emphasis12());
    QCOMPARE(body(log.rtf()), QByteArray("vorher\\par\n\\b\\fs24 nachher\\par\n"));
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestRtfWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_rtfwriter.moc"
