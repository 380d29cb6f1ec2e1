// The RTF writer and the mapping of a log document onto it, checked on the bytes they
// produce, for documents made directly and for what the log view's appends make
// (partial appends at the capacity, blank entries, attributes changed between lines,
// characters that start a block). Besides the bytes, a small reader of the few control
// words we write reads them back against the document. Whether a word processor reads
// them back as the same text is test_rtf_readback's matter.
#include "support/FailDevice.h"
#include "support/Files.h"

#include "platform/Error.h"
#include "platform/LogView.h"
#include "platform/RtfFile.h"
#include "platform/RtfWriter.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using platform::LogView;
using platform::RtfCharFormat;
using platform::RtfFile;
using platform::RtfWriter;
using support::readAll;
using support::rtfOf;

namespace {

// What body() strips off, so expected bytes in the tests cover the text alone. The \fs20 is 10
// points in half points, and the last space ends that control word and is no text. A document made
// with another base size does not match it, so those tests search the whole file instead.
const QByteArray kHeader = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fmodern\\fcharset0 "
                           "Courier New;}}\n\\pard\\plain\\f0\\fs20 ";

// The default format stands for the base given to begin() in writeRuns(): text in it carries no
// control words, and going back to it from 12 points writes \fs20.
RtfCharFormat base()
{
    return RtfCharFormat();
}

// RTF counts sizes in half points, so 12 points become \fs24.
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
    // Anything without the exact header and closing brace, a failed write included, comes back as
    // a marked message with its first 200 bytes. It then differs from the expected bytes and shows
    // up in the failed comparison.
    if (!rtf.startsWith(kHeader) || !rtf.endsWith('}'))
        return "<not a log document: " + rtf.left(200) + ">";
    return rtf.mid(kHeader.size(), rtf.size() - kHeader.size() - 1);
}

// Writes all runs into one paragraph, so the result ends in a single \par however many runs there
// are. The bytes are returned only if end() reports success.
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
    // The default font is the base that text without a format falls back to; at 10 points it
    // matches the \fs20 of kHeader.
    LogDocument()
    {
        m_doc.setDefaultFont(QFont(QStringLiteral("Courier New"), 10));
        // A default-made cursor belongs to no document and inserts nothing, so it is bound here.
        // It is declared behind m_doc and so goes away before it.
        m_cursor = QTextCursor(&m_doc);
    }
    // The format goes to the text and also to the new block behind it. If the next entry is empty,
    // that block is the whole paragraph, and this is where its attributes come from. Returns the
    // object itself so that calls can be chained.
    LogDocument& append(const QString& entry, const QTextCharFormat& format = {})
    {
        m_cursor.movePosition(QTextCursor::End);
        QString text = entry;
        // insertText() starts a new block at a line feed, which would split one entry into two
        // paragraphs. As a line separator it stays inside the block.
        text.replace(u'\n', QChar::LineSeparator);
        m_cursor.insertText(text, format);
        m_cursor.insertBlock(QTextBlockFormat(), format);
        return *this;
    }
    // Leaves the last block holding text, where append() leaves an empty one behind it.
    LogDocument& appendUnended(const QString& text, const QTextCharFormat& format = {})
    {
        m_cursor.movePosition(QTextCursor::End);
        m_cursor.insertText(text, format);
        return *this;
    }
    const QTextDocument& document() const { return m_doc; }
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

// One character of a paragraph with the attributes it is shown in; an empty paragraph
// is one entry with the character 0 and the attributes of its paragraph mark.
struct Shown {
    // The default 0 marks an empty paragraph; readBack() and shownInDocument() both put exactly
    // one such entry there, so that its attributes are compared too.
    char16_t c = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int halfPoints = 0;
    bool operator==(const Shown& o) const
    {
        return c == o.c && bold == o.bold && italic == o.italic && underline == o.underline
            && strikeOut == o.strikeOut && halfPoints == o.halfPoints;
    }
};
using Paragraphs = QList<QList<Shown>>;

// Text for the warning of a failed comparison: brackets around each paragraph, then code in hex,
// style letters and half points. A bold "a" at 12 points reads 61:b---24.
QString describe(const Paragraphs& paragraphs)
{
    QString s;
    for (const auto& p : paragraphs) {
        s += u'[';
        for (const Shown& c : p)
            s += QStringLiteral("%1:%2%3%4%5%6 ")
                     .arg(int(c.c), 0, 16)
                     .arg(c.bold ? u'b' : u'-')
                     .arg(c.italic ? u'i' : u'-')
                     .arg(c.underline ? u'u' : u'-')
                     .arg(c.strikeOut ? u's' : u'-')
                     .arg(c.halfPoints);
        s += u']';
    }
    return s;
}

// What the document shows, read through the fonts Qt resolves for its text: the line
// separator inside a block as U+2028, the empty block behind the last line end left out.
Paragraphs shownInDocument(const QTextDocument& doc)
{
    auto shown = [&](char16_t c, const QTextCharFormat& format) {
        // What the format sets wins, and what it leaves unset comes from the document's default
        // font. Text without attributes therefore changes its look when the default font does,
        // which the test of the changed view font relies on.
        const QFont f = format.font().resolve(doc.defaultFont());
        return Shown {c, f.bold(), f.italic(), f.underline(), f.strikeOut(), qRound(f.pointSizeF() * 2)};
    };
    Paragraphs result;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // A block's length counts its separator, so 1 means empty. Only the last block is dropped
        // when empty; empty blocks before it are blank entries and must appear. A document without
        // text thus gives no paragraphs at all.
        if (b.length() <= 1 && !b.next().isValid())
            break;
        QList<Shown> p;
        // An empty block has no fragments to take a format from, so the block's own character
        // format stands in.
        if (b.length() <= 1)
            p.append(shown(0, b.charFormat()));
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            for (QChar c : it.fragment().text())
                p.append(shown(c.unicode(), it.fragment().charFormat()));
        }
        result.append(p);
    }
    return result;
}

// Reads back the RTF we write: the header with its base size, then text with \b \i \ul
// \strike and \fs (and their ends), \par, \line, \tab, \'xx in Windows-1252, \uN with
// its fallback, and the escaped backslash and braces.
Paragraphs readBack(const QByteArray& rtf, QString* error)
{
    // Looked up with the byte minus 0x80: \'80 takes entry 0, which is 0x20AC, the euro sign.
    // Bytes outside 0x80 to 0x9F need no entry because their value is already the Unicode code.
    static const char16_t cp1252High[32] = {0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D,
        0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
    const QByteArray start = "\\pard\\plain\\f0\\fs";
    // The first match is the one in the header. Reading starts behind it, so the font table with
    // its unescaped braces is never parsed.
    qsizetype i = rtf.indexOf(start);
    if (!rtf.startsWith("{\\rtf1") || i < 0 || !rtf.endsWith('}')) {
        *error = QStringLiteral("no log document");
        return {};
    }
    i += start.size();
    Shown attr;
    // The header's size is what text has until the first \fs, so it must be taken before any
    // character is put. For \fs20 the digits give 2, then 2 * 10 + 0 = 20.
    while (i < rtf.size() && std::isdigit(uchar(rtf[i])))
        attr.halfPoints = attr.halfPoints * 10 + (rtf[i++] - '0');
    // One space belongs to the control word and is skipped; any further space is text of the first
    // entry.
    if (i < rtf.size() && rtf[i] == ' ')
        ++i;
    Paragraphs result;
    QList<Shown> paragraph;
    // Takes a copy of the attributes in force now; later control words do not change characters
    // already put.
    auto put = [&](char16_t c) {
        Shown s = attr;
        s.c = c;
        paragraph.append(s);
    };
    // Leaves out the closing brace, so that every unescaped brace met in the loop is an error.
    const qsizetype end = rtf.size() - 1;
    while (i < end) {
        const char c = rtf[i++];
        // Raw line breaks mean nothing in RTF; the one the writer puts behind each \par is only
        // layout.
        if (c == '\n' || c == '\r')
            continue;
        if (c == '{' || c == '}') {
            *error = QStringLiteral("unescaped brace at %1").arg(i - 1);
            return {};
        }
        if (c != '\\') {
            // Through uchar, since a plain char may be signed and a byte above 0x7F would turn
            // into a wrong code.
            put(uchar(c));
            continue;
        }
        const char n = rtf[i];
        if (n == '\\' || n == '{' || n == '}') {
            put(uchar(n));
            ++i;
            continue;
        }
        if (n == '\'') {
            const int byte = rtf.mid(i + 1, 2).toInt(nullptr, 16);
            // \'e4 gives 0xE4, which is the code of ä itself, while \'84 goes through the table
            // and gives 0x201E.
            put(byte >= 0x80 && byte < 0xA0 ? cp1252High[byte - 0x80] : char16_t(byte));
            // The quote and its two hex digits.
            i += 3;
            continue;
        }
        qsizetype j = i;
        while (j < end && std::isalpha(uchar(rtf[j])))
            ++j;
        const QByteArray word = rtf.mid(i, j - i);
        qsizetype k = j;
        if (k < end && rtf[k] == '-')
            ++k;
        while (k < end && std::isdigit(uchar(rtf[k])))
            ++k;
        const QByteArray digits = rtf.mid(j, k - j);
        const bool hasNumber = !digits.isEmpty();
        const int number = digits.toInt();
        i = k;
        // Only one space ends a control word. In "\fs24    ===" there are four, and the other
        // three are the entry's own indentation.
        if (i < end && rtf[i] == ' ')
            ++i;
        if (word == "b") {
            attr.bold = !hasNumber || number != 0;
        } else if (word == "i") {
            attr.italic = !hasNumber || number != 0;
        } else if (word == "ul") {
            attr.underline = true;
        } else if (word == "ulnone") {
            attr.underline = false;
        } else if (word == "strike") {
            attr.strikeOut = !hasNumber || number != 0;
        } else if (word == "fs") {
            attr.halfPoints = number;
        } else if (word == "par") {
            // Marks an empty paragraph with the attributes in force at its \par, as
            // shownInDocument() does with the block's format. Without it, a blank entry in wrong
            // attributes would go unnoticed.
            if (paragraph.isEmpty())
                put(0);
            result.append(paragraph);
            paragraph.clear();
        } else if (word == "line") {
            put(0x2028);
        } else if (word == "tab") {
            put(u'\t');
        } else if (word == "u") {
            put(char16_t(short(number)));
            if (i < end && rtf[i] == '?')
                ++i;
            else
                *error = QStringLiteral("\\u without its fallback");
        } else {
            *error = QStringLiteral("unknown control word ") + QString::fromLatin1(word);
            return {};
        }
    }
    // Even a last line without a line end is written with \par, so characters left over here mean
    // that a paragraph was not closed.
    if (!paragraph.isEmpty())
        *error = QStringLiteral("text behind the last paragraph");
    return result;
}

// The RTF of a document reads back as what the document shows.
bool readsBackAsShown(const QTextDocument& doc, const QByteArray& rtf)
{
    // Both sides are lists of the same type, built independently: one from the bytes, one from the
    // fonts Qt resolves. On a difference both are printed in full, since the caller's QVERIFY
    // would show only a false.
    QString error;
    const Paragraphs back = readBack(rtf, &error);
    const Paragraphs shown = shownInDocument(doc);
    if (error.isEmpty() && back == shown)
        return true;
    qWarning("%s\nread back: %s\nshown:     %s", qPrintable(error), qPrintable(describe(back)),
        qPrintable(describe(shown)));
    return false;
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
            // Scripts lower the capacity on purpose, and addLine() then throws. The error ends
            // here so that the following steps append to the cut line.
            try {
                view.addLine(arg);
            } catch (const platform::Error&) {
                // What the view took of the line stays.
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
            // Relative to the present length, so a script need not know how much the earlier steps
            // put in: "c3" leaves room for three characters whatever stands before.
            view.setCapacity(view.length() + arg.toInt());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    // Once behind the whole script, also when it is empty. The tests look at the document or save
    // right after play() and do not flush again.
    view.flush();
}

// The font has to be Courier New at 10 points, because body() accepts only the header that goes
// with it.
std::unique_ptr<LogView> newView()
{
    auto view = std::make_unique<LogView>();
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    return view;
}

// The document-side twin of boldAt(12): the log document tests expect it as \b\fs24.
QTextCharFormat emphasis12()
{
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    f.setFontPointSize(12);
    return f;
}

} // namespace

// Qt Test runs the private slots one after another. A slot ending in _data only fills a table, and
// the slot it is named after runs once for each row. There are no members, and every test builds
// its own view or document, so no test depends on another.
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
    void failingDevice_takesThePrefixUpToTheFailure_data();
    void failingDevice_takesThePrefixUpToTheFailure();
    void viewAppends_writtenAsShown_data();
    void viewAppends_writtenAsShown();
    void longLog_attributesChangingEveryLine_readsBackAsShown();
    void viewFontChanged_afterAppends_unsetAttributesFollowIt();
    void fontOfAnEmptyView_reachesTheDocument_data();
    void fontOfAnEmptyView_reachesTheDocument();
};

// The expected bytes are for the text alone; text_isEscaped() adds the \par that writeRuns()
// causes.
void TestRtfWriter::text_isEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("rtf");

    QTest::newRow("ascii") << QStringLiteral("Aktivierung   17.12.2024 14:30:09")
                           << QByteArray("Aktivierung   17.12.2024 14:30:09");
    QTest::newRow("backslash and braces") << QStringLiteral("C:\\a{b}") << QByteArray("C:\\\\a\\{b\\}");
    QTest::newRow("control word lookalike")
        << QStringLiteral("\\par {\\field{\\*\\fldinst HYPERLINK \"x\"}}")
        << QByteArray("\\\\par \\{\\\\field\\{\\\\*\\\\fldinst HYPERLINK \"x\"\\}\\}");
    QTest::newRow("umlauts and sharp s")
        << QStringLiteral("äöüÄÖÜß") << QByteArray("\\'e4\\'f6\\'fc\\'c4\\'d6\\'dc\\'df");
    QTest::newRow("windows-1252 upper half")
        << QStringLiteral("€„“–—…™Œž") << QByteArray("\\'80\\'84\\'93\\'96\\'97\\'85\\'99\\'8c\\'9e");
    QTest::newRow("outside windows-1252") << QStringLiteral("Ω→") << QByteArray("\\u937?\\u8594?");
    // U+FB01 is 64257, and 64257 - 65536 = -1279.
    QTest::newRow("negative \\u above 32767") << QStringLiteral("\uFB01") << QByteArray("\\u-1279?");
    // The halves 0xD83D and 0xDE92 are written separately, as -10179 and -8558, each with its own
    // fallback.
    QTest::newRow("surrogate pair as two \\u") << QStringLiteral("🚒") << QByteArray("\\u-10179?\\u-8558?");
    // The space is needed to end the word; without it the following "b" would become part of it.
    QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("a\\tab b");
    QTest::newRow("line feed and line separator")
        << QStringLiteral("a\nb\u2028c") << QByteArray("a\\line b\\line c");
    // The literal is split because a hex escape takes in all hex digits that follow: "\x01b" would
    // be one character, not two. Given straight to the writer, a carriage return is an ordinary
    // control character, whereas one appended to the view starts a new block.
    QTest::newRow("other control characters") << QStringLiteral("a\x01"
                                                                "b\x1f"
                                                                "c\x7f"
                                                                "d\r")
                                              << QByteArray("a\\'01b\\'1fc\\'7fd\\'0d");
    QTest::newRow("C1 control is no cp1252 character") << QStringLiteral("\u0081") << QByteArray("\\u129?");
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
    // The runs "a" and "b" share a format, so nothing stands between them. Each later change names
    // only what differs: after "c" in the base format, italic adds \i without a size, and the step
    // to underline and strike-out first ends italic. One space closes each group of control words.
    const QByteArray out = body(writeRuns({{QStringLiteral("a"), boldAt(12)},
        {QStringLiteral("b"), boldAt(12)}, {QStringLiteral("c"), base()}, {QStringLiteral("d"), italic},
        {QStringLiteral("e"), underStrike}, {QStringLiteral("f"), base()}}));
    QCOMPARE(out, QByteArray("\\b\\fs24 ab\\b0\\fs20 c\\i d\\i0\\ul\\strike e\\ulnone\\strike0 f\\par\n"));
}

void TestRtfWriter::longRun_sameAsManySmallRuns()
{
    // Far more than the writer's buffer, with escapes of every length, so that pieces
    // meet the buffer's end at every offset.
    QString text;
    // Twelve UTF-16 units that become 50 bytes of RTF, so the whole text gives more than 1.6
    // million bytes.
    const QString pattern = QStringLiteral("ab\\{ä€Ω🚒\t\u2028}");
    while (text.size() < 400000)
        text += pattern;

    QList<QPair<QString, RtfCharFormat>> pieces;
    // Seven and twelve share no factor, so the cuts fall at every place in the pattern, also
    // inside the surrogate pair: the cut at 56 is 8 units into a pattern, between the two halves.
    // Both halves must still come out as they do in the uncut text.
    for (int i = 0; i < text.size(); i += 7)
        pieces.append({text.mid(i, 7), base()});

    const QByteArray whole = writeRuns({{text, base()}});
    // The sizes are compared first because a failure then shows two numbers; the bytes are
    // compared with QVERIFY to keep them out of the output.
    QCOMPARE(whole.size(), writeRuns(pieces).size());
    QVERIFY(whole == writeRuns(pieces));
    QVERIFY(body(whole).startsWith("ab\\\\\\{\\'e4\\'80\\u937?\\u-10179?\\u-8558?\\tab \\line \\}ab"));
}

void TestRtfWriter::specialCharacter_atEveryOffsetOfPlainText()
{
    // Plain text is copied in blocks; a character that needs escaping must be found
    // wherever it stands in such a block, whatever its code (above 0x7FFF too).
    const QList<QPair<QString, QByteArray>> specials = {
        {QStringLiteral("{"), "\\{"},
        {QStringLiteral("}"), "\\}"},
        {QStringLiteral("\\"), "\\\\"},
        {QStringLiteral("\x7f"), "\\'7f"},
        {QStringLiteral("\x1f"), "\\'1f"},
        {QStringLiteral("ä"), "\\'e4"},
        {QStringLiteral("\u0100"), "\\u256?"},
        {QStringLiteral("\uFB01"), "\\u-1279?"},
        {QStringLiteral("\u2028"), "\\line "},
        {QStringLiteral("~"), "~"},
    };
    // With n letters before the character and 24 - n behind it, each text is 25 characters long
    // and the character takes every position from first to last. The tilde is the counter-check:
    // it is the neighbour of 0x7F and must pass unescaped.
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
    // Comes to roughly 169000 bytes, more than twice 64 KiB, so writing does not fail only in
    // end(): text() and endParagraph() keep being called after the device has refused data.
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
    // Even an empty QTextDocument has one block. It must not become a paragraph, so the closing
    // brace follows the header directly.
    QCOMPARE(buffer.data(), kHeader + "}");
}

void TestRtfWriter::logDocument_blocksBecomeParagraphs()
{
    LogDocument log;
    log.append(QStringLiteral("   === Funkprotokoll ==="), emphasis12())
        .append(QString(), emphasis12())
        .append(QStringLiteral("17.12.2024 14:31:00 Durchsage von A an B : \nText"), emphasis12());
    // Three entries make four blocks, and the empty fourth gives no \par. The blank entry has the
    // same attributes as its neighbours and so needs no control words. Of the four spaces behind
    // \fs24, one ends the word and three are text.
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
    // The last block holds text this time, so it gets its \par like an ended line; compare the
    // empty last block, which is left out.
    QCOMPARE(body(log.rtf()), QByteArray("eins\\par\nzw\\par\n"));
}

void TestRtfWriter::logDocument_unsetFormatIsBase()
{
    // Text appended before the attributes were first set has the view's font.
    LogDocument log;
    log.append(QStringLiteral("vorher")).append(QStringLiteral("nachher"), emphasis12());
    // The change of attributes stands behind the first \par, directly before the text it applies
    // to.
    QCOMPARE(body(log.rtf()), QByteArray("vorher\\par\n\\b\\fs24 nachher\\par\n"));
}

void TestRtfWriter::failingDevice_takesThePrefixUpToTheFailure_data()
{
    QTest::addColumn<int>("failAfter"); // bytes the device takes; -1: one less than the whole
    QTest::newRow("nothing") << 0;
    QTest::newRow("part of the header") << 10;
    // These three rows put the failure at 65535, 65536 and 65537 bytes, on either side of the
    // point where a full buffer has gone out.
    QTest::newRow("a byte short of the writer's buffer") << 64 * 1024 - 1;
    QTest::newRow("the writer's buffer") << 64 * 1024;
    QTest::newRow("a byte more than the writer's buffer") << 64 * 1024 + 1;
    QTest::newRow("all but the closing brace") << -1;
}

void TestRtfWriter::failingDevice_takesThePrefixUpToTheFailure()
{
    QFETCH(int, failAfter);
    LogDocument log;
    for (int i = 0; i < 3000; ++i)
        log.append(QStringLiteral("17.12.2024 14:31:00 Durchsage von A an B : \nMeldung %1 {ä} €").arg(i),
            emphasis12());
    const QByteArray whole = log.rtf();
    // Makes sure that every limit in the table lies inside the document; with a shorter one the
    // write could succeed and the test would check nothing.
    QVERIFY(whole.size() > 3 * 64 * 1024);
    const qint64 limit = failAfter < 0 ? whole.size() - 1 : failAfter;

    support::FailDevice device(limit);
    QVERIFY(!RtfFile::write(log.document(), device));
    // What the device took is the beginning of the document, as far as it got;
    // nothing more is tried once a write failed.
    QCOMPARE(device.taken(), limit);
    QVERIFY(device.data() == whole.left(limit));
    QCOMPARE(device.writesAfterFailure(), 0);

    // With room for every byte, the same document goes through whole.
    support::FailDevice roomy(whole.size());
    QVERIFY(RtfFile::write(log.document(), roomy));
    QVERIFY(roomy.data() == whole);
}

// The rows state the exact bytes by hand, so that a mistake made alike in the view and in the
// reader used by readsBackAsShown() is still found.
void TestRtfWriter::viewAppends_writtenAsShown_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QByteArray>("expected"); // between the header and the closing brace

    QTest::newRow("empty log") << QStringList() << QByteArray();
    QTest::newRow("a blank line only") << QStringList {QStringLiteral("+")} << QByteArray("\\par\n");
    // The second "b" sets the style already in force and so must leave no trace in the bytes.
    QTest::newRow("start-up")
        << QStringList {QStringLiteral("z12"), QStringLiteral("b"),
               QStringLiteral("+   === Funkprotokoll ==="), QStringLiteral("+"), QStringLiteral("b"),
               QStringLiteral("+Eröffnung                17.12.2024 14:30:09"),
               QStringLiteral("+17.12.2024 14:31:00 Durchsage von LF 20 an ELW 1 : \nLage unverändert")}
        << QByteArray(
               "\\b\\fs24    === Funkprotokoll ===\\par\n"
               "\\par\n"
               "Er\\'f6ffnung                17.12.2024 14:30:09\\par\n"
               "17.12.2024 14:31:00 Durchsage von LF 20 an ELW 1 : \\line Lage unver\\'e4ndert\\par\n");
    QTest::newRow("before any attribute was set") << QStringList {QStringLiteral("+vorher"),
        QStringLiteral("b"), QStringLiteral("z12"), QStringLiteral("+nachher")}
                                                  << QByteArray("vorher\\par\n"
                                                                "\\b\\fs24 nachher\\par\n");
    // A blank entry shows the attributes of the line end before it, not those set for it. The
    // third blank line, appended after "b" and "z14", is still written without them, and they
    // appear only at "x". Likewise the first blank line behind "x" stays bold at 14 points, and
    // \b0\fs16 comes before the second.
    QTest::newRow("blank entries first, in a row, in other attributes")
        << QStringList {QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("b"), QStringLiteral("z14"),
               QStringLiteral("+"), QStringLiteral("+x"), QStringLiteral("n"), QStringLiteral("z8"),
               QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("i"), QStringLiteral("+y")}
        << QByteArray("\\par\n"
                      "\\par\n"
                      "\\par\n"
                      "\\b\\fs28 x\\par\n"
                      "\\par\n"
                      "\\b0\\fs16 \\par\n"
                      "\\i y\\par\n");
    // Each style letter replaces the style before it, so the old one is ended as the new one
    // starts. The size is separate: "z8" keeps strike-out, and "n" ends it without touching the
    // size.
    QTest::newRow("every attribute") << QStringList {QStringLiteral("b"), QStringLiteral("+a"),
        QStringLiteral("i"), QStringLiteral("+b"), QStringLiteral("u"), QStringLiteral("+c"),
        QStringLiteral("s"), QStringLiteral("+d"), QStringLiteral("z8"), QStringLiteral("+e"),
        QStringLiteral("n"), QStringLiteral("z10"), QStringLiteral("+f"), QStringLiteral("b"),
        QStringLiteral("+f")}
                                     << QByteArray("\\b a\\par\n"
                                                   "\\b0\\i b\\par\n"
                                                   "\\i0\\ul c\\par\n"
                                                   "\\ulnone\\strike d\\par\n"
                                                   "\\fs16 e\\par\n"
                                                   "\\strike0\\fs20 f\\par\n"
                                                   "\\b f\\par\n");
    // Only "abc" fits, without a line end. The next append puts the missing line end before
    // "weiter", and the final "+" merely ends that line, so it adds no blank paragraph.
    QTest::newRow("line cut at the capacity, then in other attributes behind a new line end")
        << QStringList {QStringLiteral("b"), QStringLiteral("z12"), QStringLiteral("+eins"),
               QStringLiteral("c3"), QStringLiteral("+abcdef"), QStringLiteral("c100"), QStringLiteral("n"),
               QStringLiteral("z9"), QStringLiteral("+weiter"), QStringLiteral("+")}
        << QByteArray("\\b\\fs24 eins\\par\n"
                      "abc\\par\n"
                      "\\b0\\fs18 weiter\\par\n");
    // Here the "+" supplies the line end that "abcd" lacks, and again no blank paragraph results.
    QTest::newRow("line fits, its line end does not; blank line behind it")
        << QStringList {QStringLiteral("b"), QStringLiteral("c5"), QStringLiteral("+abcd"),
               QStringLiteral("c100"), QStringLiteral("i"), QStringLiteral("+"), QStringLiteral("+z")}
        << QByteArray("\\b abcd\\par\n"
                      "\\b0\\i z\\par\n");
    // A line end counts as two characters: "abc" with its own uses five of the seven, and the two
    // left hold "de".
    QTest::newRow("room for CR alone") << QStringList {QStringLiteral("c7"), QStringLiteral("+abc"),
        QStringLiteral("u"), QStringLiteral("+def"), QStringLiteral("c100"), QStringLiteral("+ghi")}
                                       << QByteArray("abc\\par\n"
                                                     "\\ul de\\par\n"
                                                     "ghi\\par\n");
    QTest::newRow("unended last line only") << QStringList {QStringLiteral("b"), QStringLiteral("c3"),
        QStringLiteral("+abcdef")} << QByteArray("\\b abc\\par\n");
    // Carriage return, U+2029, U+FDD0 and U+FDD1 each begin a new paragraph, while a line feed
    // stays inside one as \line. In "h\r\ni\n\rj" this gives "h", then a paragraph of \line, "i"
    // and \line, then "j". The last entry, two separators and nothing else, gives three empty
    // paragraphs.
    QTest::newRow("characters that start a block in the document") << QStringList {QStringLiteral("b"),
        QStringLiteral("+a\rb"), QStringLiteral("n"), QStringLiteral("+c\u2029d"), QStringLiteral("+\r"),
        QStringLiteral("i"), QStringLiteral("+e\uFDD0f\uFDD1g"), QStringLiteral("+h\r\ni\n\rj"),
        QStringLiteral("+\u2029\u2029")}
                                                                   << QByteArray("\\b a\\par\n"
                                                                                 "b\\par\n"
                                                                                 "\\b0 c\\par\n"
                                                                                 "d\\par\n"
                                                                                 "\\par\n"
                                                                                 "\\par\n"
                                                                                 "\\i e\\par\n"
                                                                                 "f\\par\n"
                                                                                 "g\\par\n"
                                                                                 "h\\par\n"
                                                                                 "\\line i\\line \\par\n"
                                                                                 "j\\par\n"
                                                                                 "\\par\n"
                                                                                 "\\par\n"
                                                                                 "\\par\n");
    QTest::newRow("escapes and characters outside windows-1252")
        << QStringList {QStringLiteral("+C:\\a{b} \\par {\\field}"), QStringLiteral("b"),
               QStringLiteral("+äöüß €„“ Ω→ 🚒\t\x01\x7f"), QStringLiteral("+\u2028\n")}
        << QByteArray("C:\\\\a\\{b\\} \\\\par \\{\\\\field\\}\\par\n"
                      "\\b \\'e4\\'f6\\'fc\\'df \\'80\\'84\\'93 \\u937?\\u8594? \\u-10179?\\u-8558?\\tab "
                      "\\'01\\'7f\\par\n"
                      "\\line \\line \\par\n");
}

void TestRtfWriter::viewAppends_writtenAsShown()
{
    QFETCH(QStringList, script);
    QFETCH(QByteArray, expected);
    const auto view = newView();
    play(*view, script);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("log.rtf"));
    view->saveToFile(file);
    const QByteArray saved = readAll(file);
    QCOMPARE(body(saved), expected);
    // The row's bytes say what was written; this checks that they also mean what the document
    // shows, attributes of blank lines included.
    QVERIFY(readsBackAsShown(*view->document(), saved));
    // Writing it out leaves the log as it was: a second save gives the same bytes.
    view->saveToFile(file);
    QCOMPARE(readAll(file), saved);
}

void TestRtfWriter::longLog_attributesChangingEveryLine_readsBackAsShown()
{
    // Far beyond the writer's buffer, with a format change at every line and blank
    // lines between.
    const auto view = newView();
    // Style values repeat every 16 lines, sizes 8 to 14 every 7 and blank lines every 5, so all
    // combinations come up within 560 lines and 3000 lines go through them several times.
    for (int i = 0; i < 3000; ++i) {
        view->setInsertionStyle(LogView::FontStyles(i % 16));
        view->setInsertionSize(8 + i % 7);
        view->addLine(i % 5 == 0 ? QString() : QStringLiteral("Meldung %1 {ä}\nNr. %1 €").arg(i));
    }
    view->flush();
    // Taken from the document itself, not through the view's saveToFile().
    const QByteArray rtf = rtfOf(*view->document());
    QVERIFY(rtf.size() > 100000);
    QVERIFY(readsBackAsShown(*view->document(), rtf));
}

void TestRtfWriter::viewFontChanged_afterAppends_unsetAttributesFollowIt()
{
    // What an append leaves unset is the view's font as it is at the save.
    const auto view = newView();
    play(*view, {QStringLiteral("+ohne"), QStringLiteral("z12"), QStringLiteral("+mit")});
    view->setFont(QFont(QStringLiteral("Courier New"), 14, QFont::Bold));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("log.rtf"));
    view->saveToFile(file);
    const QByteArray saved = readAll(file);
    // The header takes over the new size, 14 points as \fs28, but no style. The bold that "ohne"
    // now inherits is therefore written as \b before the text.
    QVERIFY(saved.contains("Courier New;}}\n\\pard\\plain\\f0\\fs28 \\b ohne\\par\n"));
    QVERIFY(readsBackAsShown(*view->document(), saved));

    // Appended while the bold font is in force, then read back under the old one, so it has to
    // lose the bold again like the earlier unset text.
    play(*view, {QStringLiteral("+danach")});
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    view->saveToFile(file);
    QVERIFY(readAll(file).contains("\\pard\\plain\\f0\\fs20 ohne\\par\n"));
    QVERIFY(readsBackAsShown(*view->document(), readAll(file)));
}

void TestRtfWriter::fontOfAnEmptyView_reachesTheDocument_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("a line appended") << QStringLiteral("append");
    QTest::newRow("the empty log saved") << QStringLiteral("save");
    QTest::newRow("the empty view shown") << QStringLiteral("show");
}

void TestRtfWriter::fontOfAnEmptyView_reachesTheDocument()
{
    QFETCH(QString, then);
    // Made directly and not by newView(), which would already have set a font.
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
        // Retries for a while, as the font may reach the document only some time after the window
        // is exposed.
        QTRY_COMPARE(view.document()->defaultFont(), font);
    }
    // Holds for all three ways, whichever branch ran.
    QCOMPARE(view.document()->defaultFont(), font);
    if (then == QLatin1String("append")) {
        // Once the log holds text, a change reaches the document at once.
        const QFont other(QStringLiteral("Courier New"), 9);
        view.setFont(other);
        QCOMPARE(view.document()->defaultFont(), other);
        view.saveToFile(file);
        // 9 points give \fs18. The line was appended without attributes, so it follows the new
        // base and no control word stands before it; the brace at the end shows that nothing else
        // is in the log.
        QVERIFY(readAll(file).contains("Courier New;}}\n\\pard\\plain\\f0\\fs18 eins\\par\n}"));
    }
}

int main(int argc, char** argv)
{
    // The log view is a widget and needs a QApplication, which has to exist before the first view
    // and outlive the last. The result of qExec() becomes the exit code, which is not 0 if a test
    // failed.
    QApplication app(argc, argv);
    TestRtfWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_rtfwriter.moc"
