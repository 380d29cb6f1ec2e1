// funkprotokoll-archiv run as a process on the archive that the real main window kept:
// the listing, the RTF export against the bytes that "&Speichern" wrote for the same
// log, the refusal to overwrite, the wrong calls, and archives that are missing,
// damaged or newer. Every run of the tool goes without a display and under the C and
// the German locale alike.

#include "archive/ArchiveTool.h"
#include "journal/Writer.h"
#include "mainwindow/OperationJournal.h"
#include "mainwindow/OperationState.h"
#include "platform/Application.h"
#include "platform/SortedListBox.h"
#include "support/Files.h"
#include "support/GermanRegion.h"
#include "support/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

namespace {

using support::clickName;
using support::readAll;
using support::writeAll;
using Window = support::MainWindow;

// The units in the window's lists. keepOperation() clicks "RTW 1" and "LF 16/12" by name, so both
// must stay in here.
const QStringList Roster {QStringLiteral("LF 16/12"), QStringLiteral("RTW 1"), QStringLiteral("ELW 1")};
// Serves twice: as the value of LANG and LC_ALL, and as the name of the folder that localedef
// fills. glibc finds the locale under LOCPATH by that name, so the two must agree.
const QString German = QStringLiteral("de_DE.UTF-8");

// Every file of a folder with its bytes.
QMap<QString, QByteArray> folderContents(const QString& dir)
{
    // Comparing two of these maps finds changed bytes as well as files that came or went, hidden
    // ones included. A subfolder is noted by a marker alone; what lies in it is not compared.
    QMap<QString, QByteArray> result;
    const QDir d(dir);
    for (const QString& name :
        d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        result.insert(
            name, QFileInfo(d.filePath(name)).isDir() ? QByteArray("<folder>") : readAll(d.filePath(name)));
    return result;
}

// code stays at -1 when the tool crashed, hung or did not start, and no test expects -1, so such a
// run fails at the first check of the code.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The German locale compiled into a folder of the test's own.
QString g_localeDir;

// Runs the tool to its end and collects its exit code and both output streams. workDir matters to
// calls that name a file relatively; when it is empty the tool inherits the test's own folder.
Run runTool(const QStringList& arguments, const QString& lang, const QString& workDir = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display and no platform named: the tool chooses its own.
    for (const char* name : {"QT_QPA_PLATFORM", "QT_QPA_OFFSCREEN_NO_GLX", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_STATE_HOME"), qEnvironmentVariable("XDG_STATE_HOME"));
    env.insert(QStringLiteral("LANG"), lang);
    // LC_ALL outranks LANG and every single LC_ variable, so a setting inherited from the tester's
    // session cannot change the locale under test.
    env.insert(QStringLiteral("LC_ALL"), lang);
    // LOCPATH sends glibc to the test's own folder for locales. initTestCase() puts the German one
    // there, so it need not be installed on the machine; the C run keeps the system's search path.
    if (lang == German)
        env.insert(QStringLiteral("LOCPATH"), g_localeDir);
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(FUNK_ARCHIVE_TOOL), arguments);
    Run r;
    // A crash counts like a hang of more than 30 seconds or a failed start. The second wait lets
    // the killed process go before p is destroyed.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("<the tool did not finish>");
        return r;
    }
    r.code = p.exitCode();
    // Both locales used here are UTF-8, so one decoding fits either run.
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The listing's lines, each split into its columns.
QList<QStringList> rowsOf(const QString& listing)
{
    // Two or more blanks separate columns, while a single blank belongs to the cell: "2
    // 17.12.2024 14:30:09  nicht beendet" gives three columns. An empty cell leaves no trace, so a
    // row with empty cells comes out shorter than the heading.
    QList<QStringList> rows;
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts))
        rows << line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}")));
    return rows;
}

// An operation as the operator keeps it: activation, messages, units assigned and one
// taken back.
void keepOperation(Window& w, const QString& location, const QString& keyword)
{
    // Fills the log with what an export can get wrong: umlauts and ß in the texts, lines from
    // assigning units, and characters that mean something to RTF. The caller's window must be
    // shown and its roster must contain the units clicked here.
    w.activate(location, keyword);
    w.insertMessage(
        QStringLiteral("RTW 1"), QStringLiteral("ELW 1"), QStringLiteral("Patient übergeben, Straße frei"));
    w.showPageOf(w.form->s2);
    clickName(w.form->s2, QStringLiteral("RTW 1"));
    QTest::mouseClick(w.form->eadd, Qt::LeftButton);
    clickName(w.form->s2, QStringLiteral("LF 16/12"));
    QTest::mouseClick(w.form->eadd, Qt::LeftButton);
    clickName(w.form->s4, QStringLiteral("RTW 1"));
    QTest::mouseClick(w.form->el, Qt::LeftButton);
    w.showPageOf(w.form->text);
    // Braces and the backslash are RTF's own syntax and have to be escaped in the file, so a byte
    // comparison of two exports covers the escaping too.
    w.insertMessage(QStringLiteral("LF 16/12"), QStringLiteral("ELW 1"),
        QStringLiteral("Feuer aus {Nachlöschen} \\ 100 %"));
    Window::settle();
}

// The number under which the tool lists the window's current record. It is read through the form,
// so it must be fetched before the form is reset.
qint64 recordOf(const Window& w)
{
    return w.form->journal->journal().currentId();
}

// The name goes in without an ending; the file then stands in the window's folder as name.rtf.
void saveThroughWindow(Window& w, const QString& name)
{
    w.typeFileName(name);
    w.clickSave();
    Window::settle();
}

// Checks the shape dd.mm.yyyy hh:mm:ss and not the calendar: "99.99.2024 99:99:99" would pass.
// This is enough to tell a moment from words such as "nicht beendet".
bool isMoment(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    return re.match(text).hasMatch();
}

} // namespace

// The listing and export tests fill an archive through the window or a journal::Writer and then
// start the tool as a process of its own, so the two meet in the files alone.
// printable_controlsVisible_restKept() calls ArchiveTool directly. The German runs depend on the
// folder that initTestCase() fills, which QTest runs before the tests.
class TestArchive final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void listing_newestFirst_endAndSaveShown_data();
    void listing_newestFirst_endAndSaveShown();
    void listing_controlCharacters_oneLineEach_archiveUnchanged();
    void listing_endedRecordStillHeld_notEnded_data();
    void listing_endedRecordStillHeld_notEnded();
    void rtf_sameBytesAsSpeichern_data();
    void rtf_sameBytesAsSpeichern();
    void rtf_existingFile_refusedUnchanged_replacedWithErsetzen();
    void rtf_wrongNumber_germanError_noFile();
    void rtf_damagedLeaf_everyReadableLine_theMissingOnesSaid_data();
    void rtf_damagedLeaf_everyReadableLine_theMissingOnesSaid();
    void call_exitCodes_data();
    void call_exitCodes();
    void badArchive_germanError_leftAsItWas_data();
    void badArchive_germanError_leftAsItWas();
    void printable_controlsVisible_restKept_data();
    void printable_controlsVisible_restKept();
};

void TestArchive::initTestCase()
{
    // Static, because g_localeDir keeps nothing but the path: the folder has to outlast this
    // function and stay for every later run of the tool.
    static QTemporaryDir localeDir;
    QVERIFY(localeDir.isValid());
    g_localeDir = localeDir.path();
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    QVERIFY2(!localedef.isEmpty(), "localedef (libc-bin) is needed");
    QProcess p;
    // An output name with a slash in it makes localedef write a folder at that place instead of
    // adding to the system's locale archive, so the test needs no special rights.
    p.start(localedef,
        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
            localeDir.filePath(German)});
    QVERIFY(p.waitForFinished(60000));
    // The folder's presence decides, not the exit status, since localedef also returns nonzero for
    // mere warnings. What it wrote to stderr becomes the failure message.
    QVERIFY2(QFileInfo::exists(localeDir.filePath(German)),
        qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
}

// Both rows share all expectations: the German words and the form of the dates must not follow the
// locale the tool runs in.
void TestArchive::listing_newestFirst_endAndSaveShown_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("C") << QStringLiteral("C.UTF-8");
    QTest::newRow("deutsch") << German;
}

// Leaves two records in one archive, the first saved and closed, the second still open in the
// window while the tool reads. This shows both values of the end and save columns in a single
// listing.
void TestArchive::listing_newestFirst_endAndSaveShown()
{
    QFETCH(QString, lang);
    support::GermanRegion region;
    Window w(support::WorkingDir::rosterFile(Roster));
    QVERIFY(w.valid());

    // A first run, saved and ended with the close box.
    keepOperation(w, QStringLiteral("Hauptstraße 5"), QStringLiteral("B3 Brand"));
    saveThroughWindow(w, QStringLiteral("erster"));
    QVERIFY(QFileInfo::exists(w.path(QStringLiteral("erster.rtf"))));
    // The number and the line count are taken now, as there is no form to ask once it has been
    // reset.
    const qint64 first = recordOf(w);
    const int firstLines = w.memo().lineCount();
    // Closing marks the end, yet a record that its run still holds is listed as not ended. The
    // form is therefore destroyed as well before the tool looks.
    w.form->close();
    w.form.reset();

    // A second one, still running and not saved.
    QVERIFY(w.show());
    const qint64 second = recordOf(w);
    // Later records get higher numbers, so finding the second one in the first data row below
    // proves the order.
    QVERIFY(second > first);
    w.activate(QStringLiteral("Am Markt 1"), QStringLiteral("THL 1"));
    w.insertMessage(QStringLiteral("ELW 1"), QStringLiteral("LF 16/12"), QStringLiteral("Anfahrt"));
    Window::settle();

    // No arguments means the listing. Standard error must stay empty too, so a stray warning from
    // a library would fail the test.
    const Run r = runTool({}, lang);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    const QList<QStringList> rows = rowsOf(r.out);
    // The heading and one row for each of the two records.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(
        rows[0], QStringList({"Nr.", "Beginn", "Ende", "Zeilen", "Gespeichert", "Einsatzort", "Stichwort"}));

    QCOMPARE(rows[1].size(), 7);
    QCOMPARE(rows[1][0], QString::number(second));
    QVERIFY2(isMoment(rows[1][1]), qPrintable(rows[1][1]));
    QCOMPARE(rows[1][2], QStringLiteral("nicht beendet"));
    // The window is still open here, so this count shows that the tool sees the lines a running
    // operation has already committed.
    QCOMPARE(rows[1][3], QString::number(w.memo().lineCount()));
    QCOMPARE(rows[1][4], QStringLiteral("nicht gespeichert"));
    QCOMPARE(rows[1][5], QStringLiteral("Am Markt 1"));
    QCOMPARE(rows[1][6], QStringLiteral("THL 1"));

    QCOMPARE(rows[2].size(), 7);
    QCOMPARE(rows[2][0], QString::number(first));
    QVERIFY2(isMoment(rows[2][1]), qPrintable(rows[2][1]));
    QVERIFY2(isMoment(rows[2][2]), qPrintable(rows[2][2]));
    QCOMPARE(rows[2][3], QString::number(firstLines));
    QCOMPARE(rows[2][4], QStringLiteral("gespeichert"));
    QCOMPARE(rows[2][5], QStringLiteral("Hauptstraße 5"));
    QCOMPARE(rows[2][6], QStringLiteral("B3 Brand"));

    // The columns stand one under the other.
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // In every row the character at the heading's position must be filled and the one before it
    // blank. If "Beginn" stood at index 5, each row would need a blank at 4 and text at 5. The
    // check that at is above 0 keeps at - 1 inside the line.
    for (const QString& column : {QStringLiteral("Beginn"), QStringLiteral("Einsatzort")}) {
        const int at = int(lines[0].indexOf(column));
        QVERIFY(at > 0);
        for (int i = 1; i < lines.size(); ++i)
            QVERIFY2(lines[i].at(at - 1) == u' ' && lines[i].at(at) != u' ', qPrintable(lines[i]));
    }
}

// Writes hostile texts into a record and expects each control character to be shown as a visible
// sign. It then checks that neither the listing nor an export touched the archive's folder.
void TestArchive::listing_controlCharacters_oneLineEach_archiveUnchanged()
{
    support::WorkingDir dir;
    QVERIFY(dir.isValid());
    {
        // A run that ended without a word (killed): begun, written, never marked ended.
        journal::Writer journal;
        // The writer lives in this block alone. It has to be gone before the folder is recorded
        // below, or its own closing could change the files between the two snapshots.
        QVERIFY(journal.open());
        QVERIFY(journal.begin(
            QStringLiteral("17.12.2024 14:30:09"), QFont(QStringLiteral("Courier New"), 10).toString()));
        journal.add({QStringLiteral("   === Funkprotokoll ==="), true, platform::LogPiece::BaseStyle, 0});
        OperationState state;
        // Tab, line feed, escape, carriage return and the C1 control 0x9B, two of which can start
        // terminal commands. The last is joined on as a QChar because \x9B31 inside a literal
        // would be read as one longer escape.
        state.location = QStringLiteral("Weg\t1\nZeile\x1b[2J\r") + QChar(0x9B) + QStringLiteral("31m");
        // A right-to-left override, a Unicode line separator and DEL: characters beyond the C0
        // range that can still turn or break a line, or vanish from it.
        state.keyword =
            QChar(0x202E) + QStringLiteral("dnarB") + QChar(0x2028) + QStringLiteral("B") + QChar(0x7F);
        journal.setLines(1);
        journal.setState(state.toBytes(), state.location, state.keyword);
        QVERIFY(journal.commit());
    }
    const QString folder = QFileInfo(journal::ArchiveFile::defaultPath()).absolutePath();
    // Taken after the writer has closed and before the tool's first run, so any difference at the
    // end comes from the tool.
    const QMap<QString, QByteArray> before = folderContents(folder);
    QVERIFY(before.contains(QStringLiteral("einsaetze.sqlite")));

    const Run r = runTool({}, QStringLiteral("C.UTF-8"));
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // One heading and one record. A line feed let through from the location would make a third
    // line.
    QCOMPARE(lines.size(), 2);
    // Line feed is the one control character allowed. A tab fails as well, so the columns have to
    // be padded with blanks.
    for (const QChar c : r.out)
        QVERIFY2(c == u'\n'
                || (c.unicode() >= 0x20 && c.unicode() != 0x7F && (c.unicode() < 0x80 || c.unicode() > 0x9F)
                    && c.unicode() != 0x202E && c.unicode() != 0x2028),
            qPrintable(QString::number(c.unicode(), 16)));
    QVERIFY2(lines[1].contains(QStringLiteral("nicht beendet")), qPrintable(lines[1]));
    // C0 controls and DEL appear as their Unicode pictures, the others by code point. The two
    // blanks before <U+202E> are the gap between the columns, and endsWith also requires that
    // nothing pads the last column.
    QVERIFY2(lines[1].endsWith(QStringLiteral("Weg␉1␊Zeile␛[2J␍<U+009B>31m  <U+202E>dnarB<U+2028>B␡")),
        qPrintable(lines[1]));

    // The first record of a fresh archive has number 1. A record that was never marked as ended
    // can be exported like any other.
    QCOMPARE(runTool({QStringLiteral("rtf"), QStringLiteral("1"), dir.filePath(QStringLiteral("k.rtf"))},
                 QStringLiteral("C.UTF-8"))
                 .code,
        0);
    QVERIFY(readAll(dir.filePath(QStringLiteral("k.rtf"))).contains("=== Funkprotokoll ==="));
    // Read, never written: not even the files of a write-ahead log appear.
    QCOMPARE(folderContents(folder), before);
}

// The record is marked as ended in all three rows; they differ in who holds it while the tool
// lists it. The mark alone is not enough: a moment of ending is shown once nobody holds the record
// any longer.
void TestArchive::listing_endedRecordStillHeld_notEnded_data()
{
    QTest::addColumn<QString>("heldBy");
    QTest::addColumn<bool>("ended");
    QTest::newRow("its run is over") << "nobody" << true;
    QTest::newRow("its run is still closing") << "its run" << false;
    QTest::newRow("a later run sends its rest") << "a later run" << false;
}

void TestArchive::listing_endedRecordStillHeld_notEnded()
{
    QFETCH(QString, heldBy);
    QFETCH(bool, ended);
    support::WorkingDir dir;
    QVERIFY(dir.isValid());
    // On the heap, so that the first run can end in the middle of the test by a reset.
    auto writer = std::make_unique<journal::Writer>();
    QVERIFY(writer->open());
    QVERIFY(writer->begin(QStringLiteral("17.12.2024 14:30:09"), QFont().toString()));
    writer->add({QStringLiteral("   === Funkprotokoll ==="), true, platform::LogPiece::BaseStyle, 0});
    writer->setLines(1);
    writer->markEnded();
    // The mark reaches the file with the commit, so it has to come after markEnded().
    QVERIFY(writer->commit());
    const qint64 id = writer->currentId();
    // Declared out here so that the later run's hold lasts until the tool has finished.
    std::unique_ptr<journal::Writer> later;
    // The row "its run" keeps this writer open across the tool's run. In the other two it lets go
    // here, which comes before the later run takes hold of the same record.
    if (heldBy != QLatin1String("its run"))
        writer.reset();
    if (heldBy == QLatin1String("a later run")) {
        later = std::make_unique<journal::Writer>();
        QVERIFY(later->open());
        QVERIFY(later->hold(id));
    }

    const Run r = runTool({}, QStringLiteral("C.UTF-8"));
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    const QList<QStringList> rows = rowsOf(r.out);
    QCOMPARE(rows.size(), 2);
    // No location or keyword was set, so the row is shorter than the heading. The number and the
    // end stand before the empty cells and keep their indexes.
    QCOMPARE(rows[1][0], QString::number(id));
    if (ended)
        QVERIFY2(isMoment(rows[1][2]), qPrintable(r.out));
    else
        QCOMPARE(rows[1][2], QStringLiteral("nicht beendet"));
}

// "first show" exports the log as the window begins it, with no operation activated; the others
// add messages and units.
void TestArchive::rtf_sameBytesAsSpeichern_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("operation");
    QTest::newRow("first show, C") << QStringLiteral("C.UTF-8") << false;
    QTest::newRow("operation, C") << QStringLiteral("C.UTF-8") << true;
    QTest::newRow("operation, deutsch") << German << true;
}

// The window's own file is the measure: whatever the tool writes for the record must equal it byte
// for byte, while the operation runs, after it ended, and from an archive that was moved.
void TestArchive::rtf_sameBytesAsSpeichern()
{
    QFETCH(QString, lang);
    QFETCH(bool, operation);
    support::GermanRegion region;
    Window w(support::WorkingDir::rosterFile(Roster));
    QVERIFY(w.valid());
    if (operation)
        keepOperation(w, QStringLiteral("Ölmühle, Äußere Straße 3"), QStringLiteral("B4 Großbrand"));
    saveThroughWindow(w, QStringLiteral("bericht"));
    const QByteArray saved = readAll(w.path(QStringLiteral("bericht.rtf")));
    QVERIFY(saved.startsWith("{\\rtf1"));
    const QString number = QString::number(recordOf(w));

    // While the operation runs, and after it ended.
    Run r = runTool({QStringLiteral("rtf"), number, QStringLiteral("ausgabe.rtf")}, lang, w.dir());
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QString());
    // The test reads the export back from the window's folder, so a file written elsewhere fails
    // too.
    QCOMPARE(readAll(w.path(QStringLiteral("ausgabe.rtf"))), saved);

    // The file saved while the operation ran stays the measure, so ending the operation must add
    // nothing to the exported log.
    w.form->close();
    w.form.reset();
    r = runTool({QStringLiteral("rtf"), number, w.path(QStringLiteral("später.rtf"))}, lang);
    QCOMPARE(r.code, 0);
    QCOMPARE(readAll(w.path(QStringLiteral("später.rtf"))), saved);

    // From an archive file put aside, named with --archiv.
    const QString archive = journal::ArchiveFile::defaultPath();
    // The name no longer ends in .sqlite: with --archiv the tool has to accept a file whatever its
    // ending.
    const QString aside = archive + QStringLiteral(".defekt-20261219-043000");
    QVERIFY(QFile::rename(archive, aside));
    r = runTool({QStringLiteral("--archiv"), aside, QStringLiteral("rtf"), number,
                    w.path(QStringLiteral("beiseite.rtf"))},
        lang);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(readAll(w.path(QStringLiteral("beiseite.rtf"))), saved);
    // --archiv without a command lists that archive, just as a call without arguments lists the
    // usual one.
    r = runTool({QStringLiteral("--archiv"), aside}, lang);
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("gespeichert")), qPrintable(r.out));
    QVERIFY(QFile::rename(aside, archive));
}

// Without --ersetzen an existing target is left alone and the message names the option that would
// replace it. With the option, the file ends up with the same bytes the window saved.
void TestArchive::rtf_existingFile_refusedUnchanged_replacedWithErsetzen()
{
    support::GermanRegion region;
    Window w(support::WorkingDir::rosterFile(Roster));
    QVERIFY(w.valid());
    keepOperation(w, QStringLiteral("Bahnhof"), QStringLiteral("THL 2"));
    saveThroughWindow(w, QStringLiteral("bericht"));
    const QByteArray saved = readAll(w.path(QStringLiteral("bericht.rtf")));
    const QString number = QString::number(recordOf(w));
    const QString target = w.path(QStringLiteral("vorhanden.rtf"));
    QVERIFY(writeAll(target, "alter Inhalt"));

    Run r = runTool({QStringLiteral("rtf"), number, target}, QStringLiteral("C.UTF-8"));
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(QStringLiteral("Die Datei ") + target + QStringLiteral(" gibt es schon")),
        qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("--ersetzen")), qPrintable(r.err));
    QCOMPARE(readAll(target), QByteArray("alter Inhalt"));

    // A link to nothing counts as there: writing through it would make a file elsewhere.
    const QString link = w.path(QStringLiteral("verweis.rtf"));
    // QFileInfo::exists() follows links and reports false for one that leads nowhere, so a plain
    // check of that kind would miss this target. The check below for nirgends.rtf shows that
    // nothing was written through the link.
    QVERIFY(QFile::link(w.path(QStringLiteral("nirgends.rtf")), link));
    QCOMPARE(runTool({QStringLiteral("rtf"), number, link}, German).code, 1);
    QVERIFY(!QFileInfo::exists(w.path(QStringLiteral("nirgends.rtf"))));

    // The option stands before the command here and after the file name in the folder case below;
    // both places must work.
    r = runTool({QStringLiteral("--ersetzen"), QStringLiteral("rtf"), number, target}, German);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(readAll(target), saved);

    // A folder is no file to replace: the writer's own message.
    QVERIFY(QDir(w.dir()).mkdir(QStringLiteral("ordner.rtf")));
    r = runTool({QStringLiteral("rtf"), number, QStringLiteral("ordner.rtf"), QStringLiteral("--ersetzen")},
        QStringLiteral("C.UTF-8"), w.dir());
    // --ersetzen does not reach as far as a folder. The message repeats the name as it was given,
    // without making it absolute.
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QStringLiteral("funkprotokoll-archiv: Datei ordner.rtf kann nicht erstellt werden.\n"));
}

// The window is shown first so that an archive exists. The error is then about the number and not
// about a missing archive, and the target must not have been created before the number was looked
// up.
void TestArchive::rtf_wrongNumber_germanError_noFile()
{
    support::GermanRegion region;
    Window w(support::WorkingDir::rosterFile(Roster));
    QVERIFY(w.valid());
    Window::settle();
    const Run r =
        runTool({QStringLiteral("rtf"), QStringLiteral("7"), QStringLiteral("x.rtf")}, German, w.dir());
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QStringLiteral("funkprotokoll-archiv: Einsatz Nummer 7 gibt es im Archiv nicht.\n"));
    QVERIFY(!QFileInfo::exists(w.path(QStringLiteral("x.rtf"))));
}

void TestArchive::rtf_damagedLeaf_everyReadableLine_theMissingOnesSaid_data()
{
    // The last leaf takes the end of the log with it: how many lines were on it is not
    // known, only that there were some.
    QTest::addColumn<bool>("last");
    QTest::newRow("a leaf in the middle") << false;
    QTest::newRow("the last leaf") << true;
}

// Destroys one database page below a finished log. The tool must still write every line it can
// reach, say what is missing, and return a failure although the file was made.
void TestArchive::rtf_damagedLeaf_everyReadableLine_theMissingOnesSaid()
{
    QFETCH(bool, last);
    support::WorkingDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/alt.sqlite");
    qint64 id = 0;
    {
        journal::Writer journal(path);
        QVERIFY(journal.open());
        QVERIFY(journal.begin(QStringLiteral("17.12.2024 14:30:09"), QFont().toString()));
        for (int i = 0; i < 400; ++i) {
            journal.add({QStringLiteral("Zeile %1").arg(i), true, 1, 12});
            journal.setLines(i + 1);
            QVERIFY(journal.commit());
        }
        id = journal.currentId();
    }
    // A leaf page of the pieces overwritten.
    sqlite3* h = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &h), SQLITE_OK);
    // Moves what is left in the write-ahead log into the main file and empties the log. Otherwise
    // SQLite could read a good copy of the page from there and the damage would go unseen.
    QCOMPARE(sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // Ordering by path follows the tree from left to right, so the last leaf holds the end of the
    // log; ncell is the number of rows on a leaf. dbstat exists only in an SQLite built with it.
    // Without it the statement stays null, no row is read, and the check of the size fails.
    sqlite3_prepare_v2(h,
        "SELECT pageno, ncell FROM dbstat WHERE name = 'piece' AND pagetype = 'leaf' ORDER BY path", -1, &s,
        nullptr);
    QList<QPair<qint64, int>> leaves;
    while (sqlite3_step(s) == SQLITE_ROW)
        leaves.append({sqlite3_column_int64(s, 0), sqlite3_column_int(s, 1)});
    sqlite3_finalize(s);
    sqlite3_close(h);
    // With three leaves, index 3 / 2 = 1 is neither the first nor the last. With two, the middle
    // would be the last leaf and both rows would test the same thing.
    QVERIFY(leaves.size() >= 3);
    const auto leaf = last ? leaves.back() : leaves[leaves.size() / 2];
    {
        QFile f(path);
        // SQLite counts pages from 1, so page 5 starts at 4 * 4096 = 16384. The sum holds for a
        // page size of 4096 bytes.
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek((leaf.first - 1) * 4096));
        // The first byte of a tree page names its kind and 0x55 is none of the valid ones, so
        // SQLite reports the page as corrupt instead of returning odd rows.
        QCOMPARE(f.write(QByteArray(4096, '\x55')), qint64(4096));
    }
    const Run r = runTool({QStringLiteral("--archiv"), path, QStringLiteral("rtf"), QString::number(id),
                              dir.path() + QStringLiteral("/rest.rtf")},
        German);
    QCOMPARE(r.code, int(ArchiveTool::Failure));
    // For a middle leaf the number of lost lines is known exactly, one for each row of the page.
    // At the end of the log the message can give no more than a lower bound, so the text is
    // compared up to "mindestens".
    const QString missing = last
        ? QStringLiteral(
            "das Ende des Protokolls von Einsatz Nummer %1 konnte nicht gelesen werden, mindestens ")
              .arg(id)
        : QStringLiteral("%1 Zeilen des Protokolls von Einsatz Nummer %2 konnten nicht gelesen werden")
              .arg(leaf.second)
              .arg(id);
    QVERIFY2(r.err.contains(missing), qPrintable(r.err));
    QFile rtf(dir.path() + QStringLiteral("/rest.rtf"));
    QVERIFY(rtf.open(QIODevice::ReadOnly));
    const QByteArray written = rtf.readAll();
    QVERIFY(written.contains("Zeile 0\\par"));
    QVERIFY(written.contains(QStringLiteral("Zeile %1\\par").arg(last ? 399 - leaf.second : 399).toUtf8()));
}

// Exit code 2 stands for a wrong call, in contrast to 1 for a call that was right but failed. The
// problem is given without the program's name and the final full stop, which call_exitCodes()
// adds.
void TestArchive::call_exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("problem");
    QTest::newRow("--help") << QStringList {"--help"} << 0 << QString();
    // Help wins over a command that is otherwise complete, so no export is tried.
    QTest::newRow("--help with rtf") << QStringList {"rtf", "1", "x.rtf", "--help"} << 0 << QString();
    QTest::newRow("unknown option") << QStringList {"-v"} << 2 << "Unbekannte Option »-v«";
    // Qt's application class knows this option and would take it out of the arguments. The tool
    // must refuse it like any unknown one.
    QTest::newRow("Qt's own option") << QStringList {"-platform", "xcb"} << 2
                                     << "Unbekannte Option »-platform«";
    // One letter short of --ersetzen: abbreviated options are not completed.
    QTest::newRow("unknown long option")
        << QStringList {"--ersetze", "rtf", "1", "x"} << 2 << "Unbekannte Option »--ersetze«";
    QTest::newRow("unknown command") << QStringList {"liste"} << 2 << "Unbekannter Befehl »liste«";
    QTest::newRow("rtf alone") << QStringList {"rtf"} << 2
                               << "»rtf« braucht eine Einsatznummer und einen Dateinamen";
    QTest::newRow("rtf without file")
        << QStringList {"rtf", "1"} << 2 << "»rtf« braucht eine Einsatznummer und einen Dateinamen";
    QTest::newRow("rtf, one too many") << QStringList {"rtf", "1", "a.rtf", "b.rtf"} << 2
                                       << "»rtf« braucht eine Einsatznummer und einen Dateinamen";
    QTest::newRow("no number") << QStringList {"rtf", "eins", "a.rtf"} << 2
                               << "»eins« ist keine Einsatznummer";
    // After "--" nothing counts as an option, so "-1" gets as far as the check of the number.
    // Without it the call would fail as an unknown option, like "-v".
    QTest::newRow("negative number") << QStringList {"rtf", "--", "-1", "a.rtf"} << 2
                                     << "»-1« ist keine Einsatznummer";
    QTest::newRow("--ersetzen alone") << QStringList {"--ersetzen"} << 2 << "--ersetzen gilt nur für »rtf«";
    QTest::newRow("--archiv without a file")
        << QStringList {"--archiv"} << 2 << "--archiv braucht den Namen einer Archivdatei";
    QTest::newRow("--archiv and --server") << QStringList {"--archiv", "a.sqlite", "--server"} << 2
                                           << "--archiv und --server schließen einander aus";
    QTest::newRow("folgen without --server")
        << QStringList {"folgen", "1"} << 2 << "»folgen« gilt nur mit --server";
    QTest::newRow("--nachtrag without --server")
        << QStringList {"rtf", "1", "a.rtf", "--nachtrag"} << 2 << "--nachtrag gilt nur mit --server";
    QTest::newRow("--nachtrag for the listing")
        << QStringList {"--server", "--nachtrag"} << 2 << "--nachtrag gilt nur für »rtf«";
    QTest::newRow("--nachtrag with folgen")
        << QStringList {"--server", "folgen", "1", "--nachtrag"} << 2 << "--nachtrag gilt nur für »rtf«";
}

void TestArchive::call_exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, problem);
    // Begins as an empty folder and is the tool's working folder, so a file made by a wrong call,
    // such as a.rtf, shows in the comparison at the end.
    support::WorkingDir dir(std::nullopt);
    QVERIFY(dir.isValid());
    for (const QString& lang : {QStringLiteral("C.UTF-8"), German}) {
        const Run r = runTool(arguments, lang, dir.path());
        QCOMPARE(r.code, code);
        if (code == 0) {
            QCOMPARE(r.err, QString());
            // Help was asked for and goes to standard output. After a wrong call the same usage
            // text follows the message on standard error, and standard output stays empty.
            QVERIFY(r.out.startsWith(QStringLiteral("Aufruf: funkprotokoll-archiv [--archiv ARCHIV]\n")));
            QVERIFY(r.out.contains(QStringLiteral("--ersetzen")));
            QVERIFY(r.out.contains(QStringLiteral("--nachtrag")));
            // The path is worked out in this process and must equal the one the tool prints, so
            // both have to find the archive by the same rule.
            QVERIFY2(r.out.contains(QDir::toNativeSeparators(journal::ArchiveFile::defaultPath())),
                qPrintable(r.out));
        } else {
            QCOMPARE(r.out, QString());
            QCOMPARE(r.err,
                QStringLiteral("funkprotokoll-archiv: ") + problem + QStringLiteral(".\n")
                    + ArchiveTool::usage() + u'\n');
        }
    }
    QCOMPARE(folderContents(dir.path()), (QMap<QString, QByteArray>()));
}

// The empty file is the one row whose listing succeeds: to SQLite a file of no bytes is a valid
// database without tables. An export from it still fails, as there is no record to export.
void TestArchive::badArchive_germanError_leftAsItWas_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("listCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing" << 1 << "gibt es nicht; es wurde noch kein Einsatz aufgezeichnet";
    QTest::newRow("random bytes") << "random" << 1 << "ist beschädigt";
    QTest::newRow("truncated") << "truncated" << 1 << "ist beschädigt";
    QTest::newRow("newer version") << "newer" << 1 << "stammt von einer neueren Programmversion";
    QTest::newRow("folder in its place")
        << "folder" << 1 << "kann nicht gelesen werden. An seiner Stelle liegt ein Ordner";
    QTest::newRow("empty file") << "empty" << 0 << QString();
}

// Makes one kind of bad archive, then lists and exports from it. Both calls must give the same
// message about the archive, and the folder must be as before, with nothing repaired, created or
// put aside.
void TestArchive::badArchive_germanError_leftAsItWas()
{
    QFETCH(QString, kind);
    QFETCH(int, listCode);
    QFETCH(QString, message);
    support::WorkingDir dir;
    QVERIFY(dir.isValid());
    const QString path = journal::ArchiveFile::defaultPath();
    const QString folder = QFileInfo(path).absolutePath();
    // Made for every row, so the snapshots compare an existing folder. For "missing" nothing
    // further is done.
    QVERIFY(QDir().mkpath(folder));
    if (kind == QLatin1String("newer") || kind == QLatin1String("truncated")) {
        {
            journal::Writer journal;
            QVERIFY(journal.open());
            QVERIFY(journal.begin(QStringLiteral("17.12.2024 14:30:09"), QFont().toString()));
            // Enough text for many pages, so that half of the file still has its whole header but
            // lacks pages behind it.
            for (int i = 0; i < 2000; ++i)
                journal.add(
                    {QStringLiteral("Zeile %1 mit etwas Text, damit die Datei wächst").arg(i), true, 1, 12});
            QVERIFY(journal.commit());
        }
        // The file is changed after the writer above has gone, so closing the writer cannot write
        // over the damage.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (kind == QLatin1String("newer")) {
            // The schema version stands at offset 60 of the header, big-endian.
            QVERIFY(f.seek(60));
            // Big-endian 00 00 00 63 is version 99.
            QVERIFY(f.write(QByteArray::fromHex("00000063")) == 4);
        } else {
            QVERIFY(f.resize(f.size() / 2));
        }
    } else if (kind == QLatin1String("random")) {
        QByteArray bytes(8192, '\0');
        // New bytes on each run. SQLite wants a fixed text of 16 bytes at the start, which random
        // bytes practically never form.
        for (char& c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
        QVERIFY(writeAll(path, bytes));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(writeAll(path, QByteArray()));
    }
    // Taken after the damage was done, so the tool is measured against the damaged state.
    const QMap<QString, QByteArray> before = folderContents(folder);

    const QString shown = QStringLiteral("funkprotokoll-archiv: Das Einsatzarchiv ") + path + u' ';
    Run r = runTool({}, QStringLiteral("C.UTF-8"));
    QCOMPARE(r.code, listCode);
    if (listCode == 0) {
        QCOMPARE(r.err, QString());
        QCOMPARE(
            r.out, QStringLiteral("Im Einsatzarchiv %1 ist noch kein Einsatz aufgezeichnet.\n").arg(path));
    } else {
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, shown + message + QStringLiteral(".\n"));
    }

    const QString target = dir.filePath(QStringLiteral("x.rtf"));
    r = runTool({QStringLiteral("rtf"), QStringLiteral("1"), target}, German);
    // The export returns 1 for every row, including the empty file, whose listing returned 0.
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QString());
    if (listCode == 0)
        QCOMPARE(r.err, QStringLiteral("funkprotokoll-archiv: Einsatz Nummer 1 gibt es im Archiv nicht.\n"));
    else
        QCOMPARE(r.err, shown + message + QStringLiteral(".\n"));
    QVERIFY(!QFileInfo::exists(target));
    // Also catches files SQLite might put beside the archive, such as a write-ahead log.
    QCOMPARE(folderContents(folder), before);
}

// The third column counts the terminal cells of the shown text, not its characters. In the row
// "wide and emoji" two ideographs and one emoji take 3 * 2 = 6 cells though the string has four
// UTF-16 units, and a combining mark takes none.
void TestArchive::printable_controlsVisible_restKept_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("columns");
    QTest::newRow("umlauts and ß") << QStringLiteral("Äußere Straße") << QStringLiteral("Äußere Straße")
                                   << 13;
    QTest::newRow("tab and line feed") << QStringLiteral("a\tb\nc") << QStringLiteral("a␉b␊c") << 5;
    QTest::newRow("escape sequence") << QStringLiteral("\x1b[31mrot") << QStringLiteral("␛[31mrot") << 8;
    QTest::newRow("C1 control") << QString(QChar(0x85)) << QStringLiteral("<U+0085>") << 8;
    QTest::newRow("direction mark") << QChar(0x202E) + QStringLiteral("x") << QStringLiteral("<U+202E>x")
                                    << 9;
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QString(QChar(0xFFFD)) << 1;
    QTest::newRow("wide and emoji") << QStringLiteral("消防🚒") << QStringLiteral("消防🚒") << 6;
    QTest::newRow("combining mark") << QStringLiteral("e\u0301") << QStringLiteral("e\u0301") << 1;
}

void TestArchive::printable_controlsVisible_restKept()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(int, columns);
    QCOMPARE(ArchiveTool::printable(text), shown);
    // The width is measured on the text after printable(), since that is what fills a column: the
    // single character U+0085 becomes <U+0085> and needs 8 cells.
    QCOMPARE(ArchiveTool::columns(shown), columns);
}

// Written out because the tests that open the real window need a platform::Application, which must
// exist before the test object runs. The result is the number of failed tests, so 0 means success.
int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    TestArchive test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_archive.moc"
