// What we save, read back by a real word processor: LibreOffice converts the RTF files
// to text (every character, every paragraph, every line break) and to ODT (fonts,
// sizes, bold and the other styles). All files go through two LibreOffice runs, made
// once for the whole test.
#include "support/Files.h"
#include "support/LibreOffice.h"
#include "support/MainWindow.h"

#include "platform/Application.h"
#include "platform/LogView.h"

#include <QFont>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

using support::LibreOffice;
using support::readAll;

namespace {

// One log per case. Its position in the list names the files on both sides: case 3 is saved as
// text3.rtf and read back from text3.txt.
struct TextCase {
    const char* name;
    QStringList lines; // log entries; a line feed in one is the message entry's break
};

// Built anew by initTestCase, which writes the files, and by the data function, which makes the
// rows. Both must see the same cases in the same order, since the index is the only link between a
// row and its file. A case with no lines stands for an empty log and is judged by a rule of its
// own.
QList<TextCase> textCases()
{
    return {
        {"plain ascii", {QStringLiteral("Aktivierung              17.12.2024 14:30:09")}},
        {"umlauts and sharp s", {QStringLiteral("Äpfel, Öl, Übung: ä ö ü ß ẞ")}},
        {"euro and the rest of windows-1252",
            {QStringLiteral("€ 5 „Zitat“ ‚x‘ – — … ‰ ™ • Œœ Šš Žž Ÿ ƒ ˆ ˜ † ‡ ‹›")}},
        {"latin-1 upper half",
            {QStringLiteral(
                "¡¿ ©®° ±µ¶· ×÷ ¼½¾ ÀÁÂÃÅÆÇ ðñ þÿ, geschützt\u00A0Leerzeichen, Trenn\u00ADstrich")}},
        {"outside windows-1252", {QStringLiteral("Ω α → ← ≠ ∞ Łódź Őrs Пожар 消防 e\u0301 \uFB01")}},
        {"beyond the BMP", {QStringLiteral("🚒🔥 Einsatz 𝄞 ende")}},
        {"backslashes", {QStringLiteral("C:\\Einsatz\\neu\\par\\line \\\\ \\")}},
        {"braces, unbalanced too", {QStringLiteral("{}{{ }} } { {{")}},
        {"rtf control words as text",
            {QStringLiteral("{\\field{\\*\\fldinst HYPERLINK \"x\"}}"),
                QStringLiteral("{\\rtf1 \\b fett\\b0}"), QStringLiteral("\\u937? \\'e4 \\uc0 \\* \\par"),
                QStringLiteral("}\\plain{\\pard")}},
        {"tabs", {QStringLiteral("a\tb\t\tc\t")}},
        {"control characters",
            {QStringLiteral("a\x01"
                            "b\x08"
                            "c\x1b"
                            "d\x7f"
                            "e")}},
        {"message entry with its line break",
            {QStringLiteral("17.12.2024 14:31:00 Durchsage von ELW 1 an LF 20 : \nLage unter Kontrolle"),
                QStringLiteral("17.12.2024 14:32:00 Rückmeldung von  an  : \n")}},
        {"blanks and empty lines",
            {QStringLiteral("   drei vorne"), QString(), QStringLiteral("hinten drei   "),
                QStringLiteral("     "), QString()}},
        {"empty log", {}},
    };
}

// What LibreOffice's text export gives for a log: the lines, each ended by CR LF, the
// break inside a message as a bare LF. LibreOffice holds no control characters in a
// paragraph but the tab and drops the others on reading; they must not turn into
// anything else.
QString expectedText(const QStringList& lines)
{
    // The filter works on UTF-16 units. Surrogate halves are above 0x20, so characters beyond the
    // BMP pass whole. The control character case comes out as "abcd", 0x7F, "e" and CR LF: 0x01,
    // 0x08 and 0x1B are dropped, while 0x7F is not below 0x20 and has to survive.
    QString text;
    for (const QString& line : lines) {
        for (QChar c : line) {
            if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n')
                text += c;
        }
        // The last entry gets its line end too, and an empty entry is a line end alone, so the
        // number of CR LF pairs equals the number of entries.
        text += QStringLiteral("\r\n");
    }
    return text;
}

// A text export as text: UTF-8 after the byte-order mark.
QString exportedText(const QString& path)
{
    // Without the mark the start of the file is returned in the message, so a wrong export shows
    // up in the failed comparison instead of as an empty text.
    QByteArray bytes = readAll(path);
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("<no UTF-8 text export: %1>").arg(QString::fromLatin1(bytes.left(60)));
    // Skips the three bytes of the mark checked above; otherwise the text would not start with the
    // log's first character.
    return QString::fromUtf8(bytes.mid(3));
}

// A run of text in an ODT document with its character properties, as far as the
// automatic styles of content.xml set them ("fo:font-size" -> "12pt", ...).
struct Run {
    // The properties are the effective ones, the paragraph's overlaid with those of each enclosing
    // span, so a check needs to look at the run alone.
    QString text;
    QHash<QString, QString> props;
};
// An empty paragraph has no runs; its own props are then the only place where its font and size
// can be checked, which is why they are kept beside the runs.
struct Paragraph {
    QHash<QString, QString> props;
    QList<Run> runs;
    QString text() const
    {
        QString t;
        for (const Run& r : runs)
            t += r.text;
        return t;
    }
};

// Reads content.xml in one pass: the automatic styles come before the body there, so every style
// is collected by the time a paragraph refers to it. The error text is written only on failure and
// never cleared, so the caller passes an empty one and checks it before using the list.
QList<Paragraph> odtParagraphs(const QString& odtPath, QString* error)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), odtPath, QStringLiteral("content.xml")});
    // A missing unzip also ends here, as waitForFinished returns false for a process that did not
    // start.
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0) {
        *error = QStringLiteral("unzip failed for ") + odtPath;
        return {};
    }
    QXmlStreamReader xml(unzip.readAllStandardOutput());

    // Style name to its text properties. A name that is not in content.xml yields an empty map,
    // and the paragraph or span then adds nothing of its own.
    QHash<QString, QHash<QString, QString>> styles;
    QString styleName;
    QList<Paragraph> paragraphs;
    QList<QHash<QString, QString>> stack; // properties of the open paragraph and spans
    // Adds text under the innermost properties and joins it to the previous run when these are
    // equal. Blanks, tabs and line breaks arrive as elements of their own, so without joining,
    // "a", a tab and "b" of one format would be three runs instead of one.
    auto append = [&](const QString& text) {
        if (stack.isEmpty() || paragraphs.isEmpty())
            return;
        QList<Run>& runs = paragraphs.last().runs;
        if (!runs.isEmpty() && runs.last().props == stack.last())
            runs.last().text += text;
        else
            runs.append({text, stack.last()});
    };
    while (!xml.atEnd()) {
        xml.readNext();
        const QString name = xml.qualifiedName().toString();
        if (xml.isStartElement()) {
            const QXmlStreamAttributes a = xml.attributes();
            if (name == QLatin1String("style:style")) {
                // Remembered for the text-properties element nested in this style and cleared at
                // the style's end, so that text properties standing outside a style:style are not
                // credited to the last one.
                styleName = a.value(QLatin1String("style:name")).toString();
            } else if (name == QLatin1String("style:text-properties") && !styleName.isEmpty()) {
                for (const QXmlStreamAttribute& attr : a)
                    styles[styleName].insert(attr.qualifiedName().toString(), attr.value().toString());
            } else if (name == QLatin1String("text:p") || name == QLatin1String("text:h")) {
                Paragraph p;
                p.props = styles.value(a.value(QLatin1String("text:style-name")).toString());
                paragraphs.append(p);
                // Starts the stack afresh with the paragraph's properties as its bottom entry,
                // which stays until the paragraph ends.
                stack = {p.props};
            } else if (name == QLatin1String("text:span") && !stack.isEmpty()) {
                // A span takes over what surrounds it and replaces only what its own style sets:
                // in a 12pt paragraph, a span whose style says just bold gives a run with both
                // 12pt and bold.
                QHash<QString, QString> props = stack.last();
                const auto own = styles.value(a.value(QLatin1String("text:style-name")).toString());
                for (auto it = own.begin(); it != own.end(); ++it)
                    props.insert(it.key(), it.value());
                stack.append(props);
            } else if (name == QLatin1String("text:s")) {
                // ODF collapses repeated white space, so further blanks are written as text:s with
                // a count in text:c. A missing count means one blank; text:c="3" gives three.
                const int n =
                    a.hasAttribute(QLatin1String("text:c")) ? a.value(QLatin1String("text:c")).toInt() : 1;
                append(QString(n, u' '));
            } else if (name == QLatin1String("text:tab")) {
                append(QStringLiteral("\t"));
            } else if (name == QLatin1String("text:line-break")) {
                append(QStringLiteral("\n"));
            }
        } else if (xml.isEndElement()) {
            // The bottom entry belongs to the paragraph, so a span's end removes an entry only
            // while more than one is left. After the paragraph's end the stack is empty, and white
            // space between paragraphs is ignored.
            if (name == QLatin1String("style:style"))
                styleName.clear();
            else if (name == QLatin1String("text:span") && stack.size() > 1)
                stack.removeLast();
            else if (name == QLatin1String("text:p") || name == QLatin1String("text:h"))
                stack.clear();
        } else if (xml.isCharacters() && !stack.isEmpty()) {
            append(xml.text().toString());
        }
    }
    // A parse error ends the loop as well, and the paragraphs read so far are still returned; only
    // the error text tells that the list is cut short.
    if (xml.hasError())
        *error = QStringLiteral("content.xml: ") + xml.errorString();
    return paragraphs;
}

// A log view as the main window has it, filled through its own append.
std::unique_ptr<platform::LogView> makeLog()
{
    // The font is set before any line is added. The "vorher" line of the styles file relies on it:
    // it is expected in Courier New, 10pt, normal weight.
    auto view = std::make_unique<platform::LogView>();
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    return view;
}

// Turns the properties into text for failure messages. The order of a QHash is not fixed, hence
// the sorting; the variants for Asian and complex scripts are left out because no check looks at
// them.
QString describe(const QHash<QString, QString>& props)
{
    QStringList parts;
    for (auto it = props.begin(); it != props.end(); ++it)
        if (!it.key().endsWith(QLatin1String("-asian")) && !it.key().endsWith(QLatin1String("-complex")))
            parts << it.key() + u'=' + it.value();
    parts.sort();
    return parts.join(u' ');
}

} // namespace

// initTestCase writes and converts everything, and the other slots only read the results. They do
// not depend on each other and can run singly, since Qt Test runs initTestCase first in any case.
class TestRtfReadback final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void text_readsBackAsTyped_data();
    void text_readsBackAsTyped();
    void styles_comeBackInOdt();
    void savedWindowLog_readsBackAsItsLines();
    void savedWindowLog_everyEntryBoldCourier12();

private:
    // Holds the RTF files and both kinds of export. It is deleted with the test object, so it
    // lasts through all slots.
    QTemporaryDir m_out;
    QString m_conversionError;
    QString m_windowLogText; // the log's text at the moment it was saved
};

// Saves all files first and converts them afterwards in two runs, one to text and one to ODT.
// window.rtf goes through both; its results differ in their extension and do not collide in the
// folder.
void TestRtfReadback::initTestCase()
{
    // A skip in initTestCase skips the whole test, so no slot looks for exports that were never
    // made.
    if (!LibreOffice::available())
        QSKIP("LibreOffice (soffice) is not installed");
    QVERIFY(m_out.isValid());
    QStringList textFiles;
    QStringList odtFiles;

    const QList<TextCase> cases = textCases();
    for (int i = 0; i < cases.size(); ++i) {
        auto view = makeLog();
        view->setInsertionStyle(platform::LogView::Bold);
        view->setInsertionSize(12);
        for (const QString& line : cases[i].lines)
            view->addLine(line);
        // The index in the name is what text_readsBackAsTyped uses to find the export again.
        const QString file = m_out.filePath(QStringLiteral("text%1.rtf").arg(i));
        view->saveToFile(file);
        textFiles << file;
    }

    // Every style the view can give, and text from before the attributes were set.
    {
        using platform::LogView;
        // The lines and settings here must match the table in styles_comeBackInOdt entry by entry.
        // A setting counts for the lines added after it, and a new style replaces the old one:
        // "kursiv" is expected italic and no longer bold, but still 12pt, as the size was not set
        // again.
        auto view = makeLog();
        view->addLine(QStringLiteral("vorher"));
        view->setInsertionStyle(LogView::Bold);
        view->setInsertionSize(12);
        view->addLine(QStringLiteral("   === Funkprotokoll ==="));
        view->addLine(QString());
        view->addLine(QStringLiteral("Eröffnung                17.12.2024 14:30:09"));
        view->setInsertionStyle(LogView::Italic);
        view->addLine(QStringLiteral("kursiv"));
        view->setInsertionStyle(LogView::Underline);
        view->addLine(QStringLiteral("unterstrichen"));
        view->setInsertionStyle(LogView::StrikeOut);
        view->addLine(QStringLiteral("durchgestrichen"));
        view->setInsertionStyle(LogView::Bold | LogView::Italic);
        view->setInsertionSize(20);
        view->addLine(QStringLiteral("groß"));
        const QString file = m_out.filePath(QStringLiteral("styles.rtf"));
        view->saveToFile(file);
        odtFiles << file;
    }

    // The main window's log, saved through its handler.
    {
        support::MainWindow w;
        QVERIFY(w.valid());
        // The texts carry braces, a backslash word, a euro sign, an arrow and an emoji, so that
        // the path through the window meets the same difficult characters as the direct cases.
        w.activate(QStringLiteral("Hauptstraße 5 – Ecke {Süd}"), QStringLiteral("B3 \\par Feuer"));
        w.insertMessage(
            QStringLiteral("ELW 1"), QStringLiteral("LF 20"), QStringLiteral("Wasser marsch, 5 € Ω→ 🚒"));
        w.insertMessage(
            QStringLiteral("C:\\LF"), QString(), QStringLiteral("{\\field{\\*\\fldinst HYPERLINK \"x\"}}"));
        w.insertMessage(QString(), QString(), QString());
        w.typeFileName(QStringLiteral("protokoll"));
        w.clickSave();
        QVERIFY(QFile::exists(w.path(QStringLiteral("protokoll.rtf"))));
        // Taken while the window still exists; it is gone at the end of this block, and two slots
        // compare against this text.
        m_windowLogText = w.memo().logText();
        QVERIFY(QFile::copy(
            w.path(QStringLiteral("protokoll.rtf")), m_out.filePath(QStringLiteral("window.rtf"))));
        textFiles << m_out.filePath(QStringLiteral("window.rtf"));
        odtFiles << m_out.filePath(QStringLiteral("window.rtf"));
    }

    // The filter asks for UTF-8 with CR LF line ends, the form that exportedText and expectedText
    // count on. Changing it means changing both.
    m_conversionError =
        LibreOffice::convert(textFiles, QStringLiteral("txt:Text (encoded):UTF8,CRLF"), m_out.path());
    // The second run is made only after a good first one, so the message reported is that of the
    // first failure.
    if (m_conversionError.isEmpty())
        m_conversionError = LibreOffice::convert(odtFiles, QStringLiteral("odt"), m_out.path());
    QVERIFY2(m_conversionError.isEmpty(), qPrintable(m_conversionError));
}

void TestRtfReadback::text_readsBackAsTyped_data()
{
    // The row carries the index to find the file and the lines to work out the expected text.
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("lines");
    const QList<TextCase> cases = textCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << i << cases[i].lines;
}

void TestRtfReadback::text_readsBackAsTyped()
{
    QFETCH(int, index);
    QFETCH(QStringList, lines);
    const QString got = exportedText(m_out.filePath(QStringLiteral("text%1.txt").arg(index)));
    if (lines.isEmpty()) {
        // A document without text: LibreOffice shows its one empty paragraph.
        QVERIFY2(got.isEmpty() || got == QLatin1String("\r\n"), qPrintable(got));
        return;
    }
    QCOMPARE(got, expectedText(lines));
}

void TestRtfReadback::styles_comeBackInOdt()
{
    QString error;
    const QList<Paragraph> ps = odtParagraphs(m_out.filePath(QStringLiteral("styles.odt")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // A null style means that italics are not checked in that row. A null underline or strike is
    // stricter: it stands for "none", so an unwanted line fails.
    struct Want {
        QString text;
        QString size;
        QString weight;
        QString style;
        QString underline;
        QString strike;
    };
    const QList<Want> want = {
        {QStringLiteral("vorher"), QStringLiteral("10pt"), QStringLiteral("normal"), {}, {}, {}},
        {QStringLiteral("   === Funkprotokoll ==="), QStringLiteral("12pt"), QStringLiteral("bold"), {}, {},
            {}},
        {QString(), QStringLiteral("12pt"), QStringLiteral("bold"), {}, {}, {}},
        {QStringLiteral("Eröffnung                17.12.2024 14:30:09"), QStringLiteral("12pt"),
            QStringLiteral("bold"), {}, {}, {}},
        {QStringLiteral("kursiv"), QStringLiteral("12pt"), QStringLiteral("normal"), QStringLiteral("italic"),
            {}, {}},
        {QStringLiteral("unterstrichen"), QStringLiteral("12pt"), QStringLiteral("normal"),
            QStringLiteral("normal"), QStringLiteral("solid"), {}},
        {QStringLiteral("durchgestrichen"), QStringLiteral("12pt"), QStringLiteral("normal"),
            QStringLiteral("normal"), QStringLiteral("none"), QStringLiteral("solid")},
        {QStringLiteral("groß"), QStringLiteral("20pt"), QStringLiteral("bold"), QStringLiteral("italic"),
            QStringLiteral("none"), QStringLiteral("none")},
    };
    // Comes before the loop because the loop indexes both lists with the same i.
    QCOMPARE(ps.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        const Paragraph& p = ps[i];
        QCOMPARE(p.text(), want[i].text);
        // An empty paragraph has its attributes on the paragraph mark.
        const QList<Run> runs = p.runs.isEmpty() ? QList<Run> {Run {QString(), p.props}} : p.runs;
        // Every run is checked, so a paragraph that changes its format halfway fails even if its
        // text is right.
        for (const Run& r : runs) {
            const QString where =
                QStringLiteral("paragraph %1 \"%2\": %3").arg(i).arg(p.text(), describe(r.props));
            // Font and size have no default here: if the export does not state them, the empty
            // value fails the comparison. Weight, italics and lines fall back to "normal" or
            // "none", as a document may leave out what is not set.
            QVERIFY2(r.props.value(QStringLiteral("style:font-name")) == QLatin1String("Courier New"),
                qPrintable(where));
            QVERIFY2(r.props.value(QStringLiteral("fo:font-size")) == want[i].size, qPrintable(where));
            QVERIFY2(
                r.props.value(QStringLiteral("fo:font-weight"), QStringLiteral("normal")) == want[i].weight,
                qPrintable(where));
            if (!want[i].style.isNull())
                QVERIFY2(
                    r.props.value(QStringLiteral("fo:font-style"), QStringLiteral("normal")) == want[i].style,
                    qPrintable(where));
            QVERIFY2(r.props.value(QStringLiteral("style:text-underline-style"), QStringLiteral("none"))
                    == (want[i].underline.isNull() ? QStringLiteral("none") : want[i].underline),
                qPrintable(where));
            QVERIFY2(r.props.value(QStringLiteral("style:text-line-through-style"), QStringLiteral("none"))
                    == (want[i].strike.isNull() ? QStringLiteral("none") : want[i].strike),
                qPrintable(where));
        }
    }
}

void TestRtfReadback::savedWindowLog_readsBackAsItsLines()
{
    // The log's text ends with the line end of its last entry, as the export does.
    QVERIFY(m_windowLogText.endsWith(QLatin1String("\r\n")));
    // Makes sure the messages reached the log at all; the comparison below would also succeed if
    // both sides lacked them. Inside an entry the break is a bare LF, at its end CR LF. With no
    // receiver, two blanks remain between "an" and the colon.
    QVERIFY(m_windowLogText.contains(QStringLiteral(" von ELW 1 an LF 20 : \nWasser marsch, 5 € Ω→ 🚒\r\n")));
    QVERIFY(m_windowLogText.contains(
        QStringLiteral(" von C:\\LF an  : \n{\\field{\\*\\fldinst HYPERLINK \"x\"}}\r\n")));
    QCOMPARE(exportedText(m_out.filePath(QStringLiteral("window.txt"))), m_windowLogText);
}

void TestRtfReadback::savedWindowLog_everyEntryBoldCourier12()
{
    QString error;
    const QList<Paragraph> ps = odtParagraphs(m_out.filePath(QStringLiteral("window.odt")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // One paragraph per entry; a message entry is one paragraph of two lines.
    const QStringList entries = m_windowLogText.chopped(2).split(QStringLiteral("\r\n"));
    QCOMPARE(ps.size(), entries.size());
    for (int i = 0; i < ps.size(); ++i) {
        QCOMPARE(ps[i].text(), entries[i]);
        const QList<Run> runs = ps[i].runs.isEmpty() ? QList<Run> {Run {QString(), ps[i].props}} : ps[i].runs;
        for (const Run& r : runs) {
            const QString where =
                QStringLiteral("entry %1 \"%2\": %3").arg(i).arg(entries[i], describe(r.props));
            QVERIFY2(r.props.value(QStringLiteral("style:font-name")) == QLatin1String("Courier New"),
                qPrintable(where));
            QVERIFY2(
                r.props.value(QStringLiteral("fo:font-size")) == QLatin1String("12pt"), qPrintable(where));
            // No fallback to "normal" here, since every entry has to be bold and a missing weight
            // is a failure.
            QVERIFY2(
                r.props.value(QStringLiteral("fo:font-weight")) == QLatin1String("bold"), qPrintable(where));
        }
    }
}

int main(int argc, char** argv)
{
    // The application object comes first because the fonts, views and window used by the slots
    // need it; being declared before the test object, it is also destroyed after it.
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    TestRtfReadback test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_rtf_readback.moc"
