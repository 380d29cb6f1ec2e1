// The roster file as text: loading a file, decoding and splitting it into unit
// names, and the order in which the sorted lists keep those names.

#include "platform/Collation.h"
#include "platform/Error.h"
#include "platform/TextFileLoader.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using platform::Collation;
using platform::TextFileLoader;

namespace {

// Builds a byte array of exactly the given size, NUL bytes included; the constructor that takes
// only a pointer would stop at the first NUL. The size must count every byte of the literal except
// its closing NUL: "a\nb\0c\nd" is 7.
QByteArray bytes(const char* data, int size)
{
    return QByteArray(data, size);
}

// Makes the current directory the given one for the test's duration, so that a
// file name without a folder resolves as it does in the program.
class CurrentDir final {
public:
    // The old directory is saved in the initializer, before the body changes it, so the destructor
    // has the right one to go back to.
    explicit CurrentDir(const QString& path) : m_old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentDir() { QDir::setCurrent(m_old); }
    // Not copyable, because a copy's destructor would restore the directory a second time, perhaps
    // while the first object is still in use.
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    QString m_old;
};

// Switches the process-wide default locale for one scope and puts the previous one back on every
// way out, including the early return of a failed QCOMPARE. Nested or successive uses therefore
// cannot leak a locale into the next row.
class DefaultLocale final {
public:
    explicit DefaultLocale(const QLocale& locale) : m_old(QLocale()) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_old); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale m_old;
};

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not on its size:
// 7 gives 1 - 0 = 1, -3 gives 0 - 1 = -1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot with the suffix _data first, to fill
// the rows its partner then runs once each. Renaming one of a pair without the other separates
// them.
class TestRosterText final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitLines_data();
    void splitLines();
    void loadLines_realFile_readsAllNames();
    void loadLines_emptyFile_givesNoNames();
    void loadLines_cannotOpen_throwsWithNameAsGiven_data();
    void loadLines_cannotOpen_throwsWithNameAsGiven();
    void compare_data();
    void compare();
    void compare_sortsRosterAlphabetically_data();
    void compare_sortsRosterAlphabetically();
    void compare_localeChanged_followsNewLocale();
};

void TestRosterText::splitLines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    const QStringList ab {QStringLiteral("a"), QStringLiteral("b")};
    // The empty entry is a null QString here and "" in other rows; QString's == treats the two as
    // equal, so either form can be expected.
    const QStringList aEmptyB {QStringLiteral("a"), QString(), QStringLiteral("b")};

    // No bytes means no lines at all, unlike a lone line end further down, which closes one empty
    // line.
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("one line without end") << QByteArray("LF 1") << QStringList {QStringLiteral("LF 1")};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << ab;
    QTest::newRow("LF") << QByteArray("a\nb\n") << ab;
    QTest::newRow("CR") << QByteArray("a\rb\r") << ab;
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\rd") << QStringList {"a", "b", "c", "d"};
    QTest::newRow("last line without end") << QByteArray("a\r\nb") << ab;
    QTest::newRow("only a line end") << QByteArray("\n") << QStringList {QString()};
    QTest::newRow("only CR LF") << QByteArray("\r\n") << QStringList {QString()};
    // A line end closes a line and does not open another: the first LF closes "a", the second
    // closes an empty line, and nothing follows. Two entries result, not three.
    QTest::newRow("two line ends at the end") << QByteArray("a\n\n") << QStringList {"a", ""};
    QTest::newRow("two CR LF only") << QByteArray("\r\n\r\n") << QStringList {"", ""};
    QTest::newRow("empty line in the middle") << QByteArray("a\n\nb") << aEmptyB;
    QTest::newRow("empty line first") << QByteArray("\na") << QStringList {"", "a"};
    // Only CR directly followed by LF counts as one end. Here LF closes "a", CR closes an empty
    // line, and "b" is the rest.
    QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << aEmptyB;
    // The first CR stands alone and closes "a"; the second pairs with the LF and closes the empty
    // line.
    QTest::newRow("CR CR LF is two line ends") << QByteArray("a\r\r\nb") << aEmptyB;
    QTest::newRow("LF CR at the end") << QByteArray("a\n\r") << QStringList {"a", ""};

    QTest::newRow("NUL ends the text") << bytes("a\nb\0c\nd", 7) << ab;
    QTest::newRow("NUL first") << bytes("\0a\nb", 4) << QStringList();
    QTest::newRow("NUL after a line") << bytes("a\0", 2) << QStringList {"a"};
    // The CR has already closed "a" when the NUL ends the text, so the LF and "b" behind it add
    // nothing.
    QTest::newRow("NUL between CR and LF") << bytes("a\r\0\nb", 5) << QStringList {"a"};
    // The text has to be cut at the NUL before its encoding is judged. If the 0xFF behind it
    // counted, the name would be read as Windows-1252 and come out as "LÃ¶schfahrzeug".
    QTest::newRow("NUL hides invalid UTF-8 behind it")
        << bytes("L\xC3\xB6schfahrzeug\0\xFF", 16) << QStringList {QStringLiteral("Löschfahrzeug")};

    QTest::newRow("byte-order mark dropped")
        << QByteArray("\xEF\xBB\xBFLF 1\nLF 2") << QStringList {"LF 1", "LF 2"};
    // The mark is removed before splitting, so a file holding nothing else is as empty as one of
    // zero bytes.
    QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << QStringList();
    QTest::newRow("byte-order mark and a line end") << QByteArray("\xEF\xBB\xBF\r\n") << QStringList {""};
    // Just one leading mark is dropped; the next stays in the name as U+FEFF. The literal is
    // broken before "a" because that letter would otherwise be read as a further hex digit of
    // \xBF.
    QTest::newRow("second byte-order mark kept") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                               "a")
                                                 << QStringList {QStringLiteral("\uFEFFa")};
    QTest::newRow("byte-order mark inside kept") << QByteArray(
        "a\n\xEF\xBB\xBF"
        "b") << QStringList {QStringLiteral("a"), QStringLiteral("\uFEFFb")};

    QTest::newRow("blanks and tabs kept")
        << QByteArray("  LF 1 \t\n\tRTW \r\n   ") << QStringList {"  LF 1 \t", "\tRTW ", "   "};
    QTest::newRow("duplicates kept, file order")
        << QByteArray("LF 2\nLF 1\nLF 2\n") << QStringList {"LF 2", "LF 1", "LF 2"};

    QTest::newRow("Windows-1252 umlauts")
        << QByteArray("L\xF6schfahrzeug\r\nStra\xDF"
                      "e\r\n\xC4rzte")
        << QStringList {QStringLiteral("Löschfahrzeug"), QStringLiteral("Straße"), QStringLiteral("Ärzte")};
    // A leading 0x80 is not valid UTF-8, which forces the fallback. 0x81 and 0x8D have no
    // printable character in Windows-1252 and come through as the control codes U+0081 and U+008D,
    // not as replacement characters.
    QTest::newRow("Windows-1252 upper half") << QByteArray("\x80 \x8A \x9F \x81 \x8D \xA0\xFF")
                                             << QStringList {QStringLiteral("€ Š Ÿ \u0081 \u008D \u00A0ÿ")};
    QTest::newRow("UTF-8 umlauts") << QByteArray("L\xC3\xB6schfahrzeug\nStra\xC3\x9F"
                                                 "e\n\xE2\x82\xAC")
                                   << QStringList {QStringLiteral("Löschfahrzeug"), QStringLiteral("Straße"),
                                          QStringLiteral("€")};
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBF\xC3\x84rzte\r\n") << QStringList {QStringLiteral("Ärzte")};
    QTest::newRow("UTF-8 outside the BMP")
        << QByteArray("\xF0\x9F\x9A\x92 LF") << QStringList {QStringLiteral("\U0001F692 LF")};
    // One byte that is not UTF-8 makes the whole file Windows-1252.
    QTest::newRow("invalid UTF-8 falls back for the whole file") << QByteArray(
        "L\xC3\xB6sch\nM\xFCll") << QStringList {QStringLiteral("LÃ¶sch"), QStringLiteral("Müll")};
    // 0xC3 starts a two-byte sequence, but the text ends there, so the whole input is taken as
    // Windows-1252, where 0xC3 is "Ã".
    QTest::newRow("truncated UTF-8 sequence") << QByteArray("a\xC3") << QStringList {QStringLiteral("aÃ")};
    // These two bytes would spell "/" in a longer form than needed. UTF-8 forbids that, so they
    // are read as two Windows-1252 characters.
    QTest::newRow("overlong UTF-8") << QByteArray("\xC0\xAF") << QStringList {QStringLiteral("À¯")};
    // The bytes would decode to the surrogate U+D800, which UTF-8 does not allow, so each becomes
    // a Windows-1252 character of its own.
    QTest::newRow("UTF-8 surrogate") << QByteArray("\xED\xA0\x80")
                                     << QStringList {QStringLiteral("í\u00A0€")};
    // The mark does not commit the file to UTF-8: it is dropped, yet 0xFC still causes the
    // fallback. Were it kept, the name would begin with "ï»¿".
    QTest::newRow("byte-order mark, then invalid UTF-8")
        << QByteArray("\xEF\xBB\xBFM\xFCll") << QStringList {QStringLiteral("Müll")};
}

void TestRosterText::splitLines()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    QCOMPARE(TextFileLoader::splitLines(input), expected);
}

void TestRosterText::loadLines_realFile_readsAllNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("fahrzeuge.dat")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One file combines CR LF ends, an empty line, outer blanks, a Windows-1252 byte and a
    // repeated name, and all of them must survive loading.
    file.write("LF 1\r\n\r\n  RTW Nord \r\nL\xF6schfahrzeug\r\nLF 1\r\n");
    // Closing writes out the buffered bytes; without it the loader could find the file still
    // empty.
    file.close();

    const QStringList expected {QStringLiteral("LF 1"), QString(), QStringLiteral("  RTW Nord "),
        QStringLiteral("Löschfahrzeug"), QStringLiteral("LF 1")};
    QCOMPARE(TextFileLoader::loadLines(file.fileName()), expected);

    // Declared after the temporary directory and so destroyed before it: the process leaves the
    // folder before the folder is removed.
    CurrentDir cd(dir.path());
    QCOMPARE(TextFileLoader::loadLines(QStringLiteral("fahrzeuge.dat")), expected);
}

void TestRosterText::loadLines_emptyFile_givesNoNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("fahrzeuge.dat")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(TextFileLoader::loadLines(file.fileName()), QStringList());
}

void TestRosterText::loadLines_cannotOpen_throwsWithNameAsGiven_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("makeDirectory");

    QTest::newRow("missing file") << QStringLiteral("fahrzeuge.dat") << false;
    // Something of that name exists here but cannot be read as a file, so a mere check for
    // existence would not be enough.
    QTest::newRow("directory of that name") << QStringLiteral("fahrzeuge.dat") << true;
    QTest::newRow("missing file in a missing folder") << QStringLiteral("fehlt/fahrzeuge.dat") << false;
    QTest::newRow("name with umlaut") << QStringLiteral("Fahrzeugübersicht.dat") << false;
}

void TestRosterText::loadLines_cannotOpen_throwsWithNameAsGiven()
{
    QFETCH(QString, name);
    QFETCH(bool, makeDirectory);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (makeDirectory)
        QVERIFY(QDir(dir.path()).mkdir(name));
    // The name stays relative, so the expected message shows whether the loader reports it as
    // given or expanded to a full path.
    CurrentDir cd(dir.path());

    QString message;
    try {
        TextFileLoader::loadLines(name);
        // QFAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        QFAIL("loading did not fail");
    } catch (const platform::Error& e) {
        message = e.message();
    }
    QCOMPARE(message, QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(name));
}

void TestRosterText::compare_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");

    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale c = QLocale::c();
    for (const QLocale& locale : {de, c}) {
        // The prefix keeps row names distinct, as every case is added once for each of the two
        // locales with the same expected result.
        const QString tag = locale == c ? QStringLiteral("C: ") : QStringLiteral("de: ");
        auto row = [&](const char* name, const QString& a, const QString& b, int expected) {
            QTest::newRow(qPrintable(tag + QLatin1String(name))) << locale << a << b << expected;
        };
        row("case ignored", QStringLiteral("Auto"), QStringLiteral("auto"), 0);
        row("capitals ignored", QStringLiteral("AUTO"), QStringLiteral("auto"), 0);
        row("umlaut case ignored", QStringLiteral("ärzte"), QStringLiteral("ÄRZTE"), 0);
        // By character code "B" (0x42) would come before "a" (0x61); the expected order goes by
        // letter.
        row("lower before capital of a later letter", QStringLiteral("a"), QStringLiteral("B"), -1);
        row("capital before lower of a later letter", QStringLiteral("A"), QStringLiteral("b"), -1);
        row("umlaut with its letter", QStringLiteral("Ärzte"), QStringLiteral("Auto"), -1);
        row("umlaut before the next letter", QStringLiteral("Ärzte"), QStringLiteral("Bus"), -1);
        // "ö" ranks with "o" and so before "z", although its code, 0xF6, is higher than that of
        // "z", 0x7A.
        row("umlaut before z", QStringLiteral("Löschzug"), QStringLiteral("Lz"), -1);
        row("Zug after Ärzte", QStringLiteral("Zug"), QStringLiteral("Ärzte"), 1);
        row("Auto before Bus", QStringLiteral("Auto"), QStringLiteral("Bus"), -1);
        row("empty first", QString(), QStringLiteral("A"), -1);
        row("empty before a blank", QString(), QStringLiteral(" "), -1);
        // U+00AD is the soft hyphen, which collation rules usually ignore. The two would then tie,
        // but an empty name has to come strictly first.
        row("empty before an ignorable character", QString(), QStringLiteral("\u00AD"), -1);
        row("empty after nothing", QStringLiteral("LF"), QString(), 1);
        row("two empty names", QString(), QString(), 0);
        row("equal names", QStringLiteral("LF 10"), QStringLiteral("LF 10"), 0);
        row("blank counts", QStringLiteral(" Zug"), QStringLiteral("Auto"), -1);
        row("prefix first", QStringLiteral("LF"), QStringLiteral("LF 1"), -1);
        // Digits are compared one by one, not as numbers: "1" is below "2", so "LF 10" precedes
        // "LF 2".
        row("digits as text", QStringLiteral("LF 10"), QStringLiteral("LF 2"), -1);
    }
}

void TestRosterText::compare()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);

    DefaultLocale use(locale);
    QCOMPARE(sign(Collation::compare(a, b)), expected);
    // Swapping the arguments must flip the sign, and equal names must give 0 both ways. Sorting
    // relies on this consistency.
    QCOMPARE(sign(Collation::compare(b, a)), -expected);
    // Equal names must yield false; a comparison that is true for equal elements breaks the
    // ordering the standard sort algorithms require.
    QCOMPARE(Collation::lessThan(a, b), expected < 0);
}

void TestRosterText::compare_sortsRosterAlphabetically_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("firstLocale"); // switched from, to see the collator follow
    QTest::newRow("de") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("sv_SE");
    QTest::newRow("C") << QLocale::c() << QStringLiteral("de_DE");
}

void TestRosterText::compare_sortsRosterAlphabetically()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, firstLocale);

    {
        DefaultLocale before {QLocale(firstLocale)};
        // Called for its effect alone: the comparison runs under the first locale, so the sort
        // below fails if anything from that locale is still in use.
        Collation::compare(QStringLiteral("a"), QStringLiteral("b"));
    }
    DefaultLocale use(locale);
    QStringList names = TextFileLoader::splitLines("Bus\r\n\xC3\xA4rzte\r\nAuto\r\n\r\nauto\r\n"
                                                   "\xC3\x84rzte\r\nZug\r\nLF 2\r\nlf 1\r\n");
    // The sort has to be stable because names differing only in case compare equal, and std::sort
    // could put "Ärzte" before "ärzte".
    std::stable_sort(names.begin(), names.end(), &Collation::lessThan);
    // Equal names keep the file's order, side by side.
    const QStringList expected {QString(), QStringLiteral("ärzte"), QStringLiteral("Ärzte"),
        QStringLiteral("Auto"), QStringLiteral("auto"), QStringLiteral("Bus"), QStringLiteral("lf 1"),
        QStringLiteral("LF 2"), QStringLiteral("Zug")};
    QCOMPARE(names, expected);
}

// Goes from Swedish to German and back, so a collator that notices only the first change fails at
// the last step.
void TestRosterText::compare_localeChanged_followsNewLocale()
{
    // Swedish puts Ä behind Z; the one collator must be made anew for German.
    const QString umlaut = QStringLiteral("Ärzte");
    const QString z = QStringLiteral("Zug");
    {
        DefaultLocale sv {QLocale(QLocale::Swedish, QLocale::Sweden)};
        QVERIFY(Collation::compare(umlaut, z) > 0);
    }
    {
        DefaultLocale de {QLocale(QLocale::German, QLocale::Germany)};
        QVERIFY(Collation::compare(umlaut, z) < 0);
    }
    {
        DefaultLocale sv {QLocale(QLocale::Swedish, QLocale::Sweden)};
        QVERIFY(Collation::compare(umlaut, z) > 0);
    }
}

// Makes a main function with a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestRosterText)
#include "test_roster_text.moc"
