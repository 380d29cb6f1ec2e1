// "&Speichern" in the main window: the file name formed from "Dateiname", what the
// file holds, and the error box for each failure and for targets that are no regular
// file or have names as long as the system allows, driven with real mouse and key
// events. Full and read-only media are tmpfs mounts in a mount namespace of this
// process's own (root only).
#include "support/ErrorBoxWatcher.h"
#include "support/Files.h"
#include "support/MainWindow.h"
#include "support/PipeRescue.h"

#include "platform/Application.h"
#include "platform/RtfFile.h"

#include <QBuffer>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include <cstring>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using support::bindUnixSocket;
using support::entries;
using support::readAll;
using support::rtfOf;
using support::runExpectingErrorBox;
using support::writeAll;
using Box = support::BoxSeen;
using Window = support::MainWindow;

namespace {

// main sets this once before the tests start. The rows that mount a tmpfs read it and skip when it
// is false; all other rows run without the namespace.
bool g_privateMounts = false;

// This file lies in the window's directory before any save, so each expected directory listing has
// to include it.
const QString kRoster = QStringLiteral("fahrzeuge.dat");

// Everything a save must leave as it was.
struct Controls {
    QString log;
    QString status;
    QString fileName;
    bool operator==(const Controls& o) const
    {
        return log == o.log && status == o.status && fileName == o.fileName;
    }
};

// The strings are copied by value, so a snapshot stays valid while the window changes. Take it
// after typing the name and before the save; otherwise the typing itself counts as a change.
Controls controlsOf(Window& w)
{
    return {w.memo().logText(), w.counter(), w.form->datn->text()};
}

// The menu is found through the action it contains, not through its title, so renaming the menu
// does no harm. The function has to stay void, because QVERIFY leaves it with a plain return; a
// failure here is recorded, but the caller carries on.
void chooseSaveFromMenu(Window& w)
{
    // A click on "&Datei" in the menu bar, then on "&Speichern" in its menu.
    QMenuBar* bar = w.form->menuBar();
    QAction* datei = nullptr;
    for (QAction* a : bar->actions()) {
        if (a->menu() && a->menu()->actions().contains(w.form->Speichern1))
            datei = a;
    }
    QVERIFY(datei);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(datei).center());
    // The popup opens through the event loop. The second click depends on the menu being on
    // screen, so this polls until it is the active popup instead of checking once.
    QTRY_VERIFY(QApplication::activePopupWidget() == datei->menu());
    QMenu* menu = datei->menu();
    QTest::mouseClick(
        menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(w.form->Speichern1).center());
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus _data and runs it once per row.
// Every run builds its own Window, and the exact directory comparisons rely on that directory
// starting out without files from earlier rows.
class TestSaveWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileName_isFieldPlusSuffix_data();
    void fileName_isFieldPlusSuffix();
    void saveTwice_secondFileHoldsWholeLog();
    void saveBeforeActivation_holdsTheOpeningLines();
    void failure_showsErrorBoxKeepsFiles_data();
    void failure_showsErrorBoxKeepsFiles();
    void oddTarget_errorAtOnceOldContentKept_data();
    void oddTarget_errorAtOnceOldContentKept();
};

void TestSaveWindow::fileName_isFieldPlusSuffix_data()
{
    // Column names and types must agree with the QFETCH calls in the test, since they are matched
    // at run time and not by the compiler.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("viaMenu");
    QTest::newRow("name") << QStringLiteral("bericht") << QStringLiteral("bericht.rtf") << false;
    // The suffix is appended without looking at what was typed, so "bericht.rtf" becomes
    // "bericht.rtf.rtf".
    QTest::newRow("suffix typed too")
        << QStringLiteral("bericht.rtf") << QStringLiteral("bericht.rtf.rtf") << false;
    // An empty field is no error: the name is then the bare suffix, which on Unix is a hidden file
    // that the directory listing still has to show.
    QTest::newRow("empty field") << QString() << QStringLiteral(".rtf") << false;
    QTest::newRow("blanks are part of the name")
        << QStringLiteral("  Einsatz 17 ") << QStringLiteral("  Einsatz 17 .rtf") << false;
    QTest::newRow("name with a folder")
        << QStringLiteral("ablage/bericht") << QStringLiteral("ablage/bericht.rtf") << false;
    // This row does double duty: it goes through the menu instead of the button, and its umlaut
    // checks a file name outside ASCII.
    QTest::newRow("menu item") << QStringLiteral("aus dem Menü") << QStringLiteral("aus dem Menü.rtf")
                               << true;
}

void TestSaveWindow::fileName_isFieldPlusSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    QFETCH(bool, viaMenu);
    Window w;
    QVERIFY(w.valid());
    // The folder is made for every row, not just the one that saves into it, so the expected
    // listing can start from the same two entries each time.
    QVERIFY(QDir(w.dir()).mkdir(QStringLiteral("ablage")));
    w.typeFileName(typed);
    QCOMPARE(w.form->datn->text(), typed);
    const Controls before = controlsOf(w);

    // The save runs under the watcher although no box is expected, so that an unwelcome box is
    // reported with its own text.
    const Box box = runExpectingErrorBox([&] {
        if (viaMenu)
            chooseSaveFromMenu(w);
        else
            w.clickSave();
    });
    QVERIFY2(!box.shown, qPrintable(box.text));

    QVERIFY2(QFile::exists(w.path(file)), qPrintable(entries(w.dir()).join(u'|')));
    // The comparison is byte for byte against RTF generated from the document as it stands after
    // the save.
    QCOMPARE(readAll(w.path(file)), rtfOf(*w.memo().document()));
    // The listing covers the top level, so only the first path part counts. "ablage/bericht.rtf"
    // gives "ablage", which is already expected and leaves two entries; "bericht.rtf" gives itself
    // and makes three.
    const QString top = file.section(u'/', 0, 0);
    QStringList expected {QStringLiteral("ablage"), kRoster};
    if (!expected.contains(top))
        expected << top;
    expected.sort();
    // Comparing the whole listing also catches temporary files left behind by the save.
    QCOMPARE(entries(w.dir()), expected);
    QVERIFY(controlsOf(w) == before);
}

// Saves the same name twice with a longer log the second time. Equality with the full document
// shows that the second save replaces the file: appended text or remains of the first save would
// both fail.
void TestSaveWindow::saveTwice_secondFileHoldsWholeLog()
{
    Window w;
    QVERIFY(w.valid());
    w.typeFileName(QStringLiteral("log"));
    w.clickSave();
    const QByteArray first = readAll(w.path(QStringLiteral("log.rtf")));
    QCOMPARE(first, rtfOf(*w.memo().document()));

    w.activate(QStringLiteral("Marktplatz 1"), QStringLiteral("B2"));
    // Makes sure the activation really added to the log; without that, the second save would prove
    // nothing.
    QVERIFY(w.memo().logText().contains(QStringLiteral("Einsatzort               Marktplatz 1")));
    // The name is typed again so that the second save hits the same file whatever the activation
    // did to the field.
    w.typeFileName(QStringLiteral("log"));
    w.clickSave();
    const QByteArray second = readAll(w.path(QStringLiteral("log.rtf")));
    QCOMPARE(second, rtfOf(*w.memo().document()));
    QVERIFY(second.contains("Einsatzort               Marktplatz 1\\par"));
    QVERIFY(second.size() > first.size());
    QCOMPARE(entries(w.dir()), (QStringList {kRoster, QStringLiteral("log.rtf")}));
}

void TestSaveWindow::saveBeforeActivation_holdsTheOpeningLines()
{
    Window w;
    QVERIFY(w.valid());
    const QStringList lines = w.memo().logText().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 4); // three lines and the empty one behind the last line end
    // The label column is 25 characters wide: nine letters of "Eröffnung" and sixteen blanks. The
    // rest is the time stamp, taken from the window and not from the clock, so the test does not
    // depend on when it runs.
    const QString stamp = lines[2].mid(25);
    QVERIFY(lines[2].startsWith(QStringLiteral("Eröffnung                ")));

    // No name has been typed, so the file is the bare ".rtf".
    w.clickSave();
    const QByteArray rtf = readAll(w.path(QStringLiteral(".rtf")));
    // The three lines, bold at 12 points, each its own paragraph, and nothing else.
    const QByteArray body = "\\b\\fs24    === Funkprotokoll ===\\par\n\\par\nEr\\'f6ffnung                "
        + stamp.toLatin1() + "\\par\n}";
    QVERIFY2(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"), rtf.constData());
    // The match runs up to the closing brace, so nothing may follow the last paragraph. In the
    // expected text \fs24 counts half points, hence 12 points, and \'f6 is the ö as its
    // Windows-1252 byte.
    QVERIFY2(rtf.endsWith(body), rtf.constData());
    QVERIFY(rtf.contains("{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}"));
}

void TestSaveWindow::failure_showsErrorBoxKeepsFiles_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("medium"); // "", "full", "readonly"
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("message");
    // The message repeats the name as typed plus the suffix, not the absolute path.
    QTest::newRow("folder missing") << QStringLiteral("fehlt/bericht") << QString() << QString()
                                    << QStringLiteral("Datei fehlt/bericht.rtf kann nicht erstellt werden.");
    // The error is expected for root as well, whom the mode bits 0444 alone do not keep from
    // opening a file for writing.
    QTest::newRow("write-protected file") << QStringLiteral("alt") << QString() << QStringLiteral("alt.rtf")
                                          << QStringLiteral("Datei alt.rtf kann nicht erstellt werden.");
    QTest::newRow("read-only medium")
        << QStringLiteral("medium/alt") << QStringLiteral("readonly") << QStringLiteral("medium/alt.rtf")
        << QStringLiteral("Datei medium/alt.rtf kann nicht erstellt werden.");
    // The one row here with the other message: the target could be created, but its content does
    // not fit.
    QTest::newRow("disk full") << QStringLiteral("medium/alt") << QStringLiteral("full")
                               << QStringLiteral("medium/alt.rtf")
                               << QStringLiteral("Das Speichern des Streams ist mißlungen.");
}

void TestSaveWindow::failure_showsErrorBoxKeepsFiles()
{
    QFETCH(QString, typed);
    QFETCH(QString, medium);
    QFETCH(QString, existing);
    QFETCH(QString, message);
    if (!medium.isEmpty() && !g_privateMounts)
        QSKIP("needs root and a mount namespace of its own for the tmpfs media");

    Window w;
    QVERIFY(w.valid());
    const QString mediumPath = w.path(QStringLiteral("medium"));
    // mount and umount2 take bytes in the file system's encoding, not a QString.
    const QByteArray mediumDir = QFile::encodeName(mediumPath);
    bool mounted = false;
    if (!medium.isEmpty()) {
        QVERIFY(QDir().mkdir(mediumPath));
        // The small size lets the loops below fill the medium quickly.
        QVERIFY(::mount("tmpfs", mediumDir.constData(), "tmpfs", 0, "size=64k") == 0);
        mounted = true;
    }
    // Runs on every way out, including the early returns of QVERIFY and QCOMPARE. Locals are
    // destroyed in reverse order, so the medium is detached before the Window declared above goes
    // away. MNT_DETACH succeeds even if something on the medium is still in use.
    auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(mediumDir.constData(), MNT_DETACH);
    });

    const QByteArray old = "{\\rtf1 der vorige Bericht}";
    if (!existing.isEmpty()) {
        // The previous file has to be written while the medium is still writable and has room, so
        // this comes before the remount and the filling.
        QVERIFY(writeAll(w.path(existing), old));
        // Only the file in the ordinary directory loses its write permission. On a medium it stays
        // writable, so that the medium itself is the cause of the error.
        if (medium.isEmpty())
            QVERIFY(::chmod(QFile::encodeName(w.path(existing)).constData(), 0444) == 0);
    }
    // A remount changes the flags of the mount already at this path, which is why source, type and
    // data can be null.
    if (medium == QLatin1String("readonly"))
        QVERIFY(::mount(nullptr, mediumDir.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    if (medium == QLatin1String("full")) {
        // Fill the medium up to the last byte, beside the previous file.
        QFile filler(mediumPath + QStringLiteral("/belegt"));
        // Unbuffered, so each write reaches the kernel at once and its return value shows whether
        // the bytes found room.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        // Blocks of 512 bytes go in until one is cut short or refused, at most 128 for 64k. Single
        // bytes then take up whatever remains.
        while (filler.write(block) == block.size()) { }
        while (filler.write("x", 1) == 1) { }
    }
    // Taken after the whole setup, so the previous file and the mount point belong to the state
    // that must be kept.
    const QStringList filesBefore = entries(w.dir());
    const QStringList mediumBefore = medium.isEmpty() ? QStringList() : entries(mediumPath);

    w.typeFileName(typed);
    const Controls before = controlsOf(w);
    const Box box = runExpectingErrorBox([&] { w.clickSave(); });

    QVERIFY(box.shown);
    QCOMPARE(box.text, message);
    // This is the title that main gives the application.
    QCOMPARE(box.caption, QStringLiteral("Varnok Funkprotokoll"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList {QStringLiteral("OK")});
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    QVERIFY(controlsOf(w) == before);
    QCOMPARE(entries(w.dir()), filesBefore);
    // The listing of the window's directory shows just the folder "medium", so the inside of the
    // medium is compared separately.
    if (!medium.isEmpty())
        QCOMPARE(entries(mediumPath), mediumBefore);
    // On the full medium this rules out a save that empties the old file first and then finds no
    // room for the new one.
    if (!existing.isEmpty())
        QCOMPARE(readAll(w.path(existing)), old);
}

void TestSaveWindow::oddTarget_errorAtOnceOldContentKept_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("setup");   // what stands under the name before the save
    QTest::addColumn<QString>("message"); // empty: the save succeeds
    // The lengths count the suffix: 244 + 4 = 248, 251 + 4 = 255 and 252 + 4 = 256 bytes. Linux
    // allows 255 bytes for one name, so the last is one too long. The letter n takes one byte, so
    // characters and bytes agree.
    const QString of248 = QString(244, u'n');
    const QString of255 = QString(251, u'n');
    const QString of256 = QString(252, u'n');
    const auto cannotCreate = [](const QString& name) {
        return QStringLiteral("Datei %1.rtf kann nicht erstellt werden.").arg(name);
    };
    // Opening a pipe for writing normally blocks until a reader appears; the save has to report an
    // error instead of waiting.
    QTest::newRow("pipe") << QStringLiteral("funk") << QStringLiteral("fifo")
                          << cannotCreate(QStringLiteral("funk"));
    QTest::newRow("pipe behind a link") << QStringLiteral("verweis") << QStringLiteral("link to fifo")
                                        << cannotCreate(QStringLiteral("verweis"));
    // The null device accepts any write and discards it, so a save through this link could look
    // successful with nothing stored.
    QTest::newRow("character device behind a link")
        << QStringLiteral("null") << QStringLiteral("link to a character device")
        << cannotCreate(QStringLiteral("null"));
    QTest::newRow("socket") << QStringLiteral("sock") << QStringLiteral("socket")
                            << cannotCreate(QStringLiteral("sock"));
    QTest::newRow("248 bytes, new") << of248 << QString() << QString();
    QTest::newRow("248 bytes, existing") << of248 << QStringLiteral("file") << QString();
    QTest::newRow("255 bytes, new") << of255 << QString() << QString();
    QTest::newRow("255 bytes, existing") << of255 << QStringLiteral("file") << QString();
    QTest::newRow("256 bytes, new") << of256 << QString() << cannotCreate(of256);
    // Cutting the name down to 255 bytes would hit the neighbouring file, whose content must
    // therefore stay as it was.
    QTest::newRow("256 bytes, beside an existing one of 255")
        << of256 << QStringLiteral("file of 255") << cannotCreate(of256);
    QTest::newRow("hard-linked file on a full medium")
        << QStringLiteral("medium/hl") << QStringLiteral("hard link, full")
        << QStringLiteral("Das Speichern des Streams ist mißlungen.");
}

void TestSaveWindow::oddTarget_errorAtOnceOldContentKept()
{
    QFETCH(QString, typed);
    QFETCH(QString, setup);
    QFETCH(QString, message);
    if (setup.endsWith(QLatin1String("full")) && !g_privateMounts)
        QSKIP("needs root and a mount namespace of its own for the tmpfs media");

    Window w;
    QVERIFY(w.valid());
    const QString file = w.path(typed + QStringLiteral(".rtf"));
    const QByteArray native = QFile::encodeName(file);
    const QByteArray old = "{\\rtf1 der vorige Bericht}";
    QString oldFile; // a file whose content must stay
    QString pipe;
    int sock = -1;
    // A descriptor of -1 means that no socket was opened, as in all rows but one.
    auto closeSocket = qScopeGuard([&] {
        if (sock >= 0)
            ::close(sock);
    });
    const QString mediumPath = w.path(QStringLiteral("medium"));
    const QByteArray mediumDir = QFile::encodeName(mediumPath);
    bool mounted = false;
    auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(mediumDir.constData(), MNT_DETACH);
    });

    if (setup == QLatin1String("fifo") || setup == QLatin1String("link to fifo")) {
        // In the link row the pipe gets a name of its own and the target becomes a symbolic link
        // to it. The variable holds the real pipe in both cases, for the rescue further down.
        pipe = setup == QLatin1String("fifo") ? file : w.path(QStringLiteral("rohr"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0666) == 0);
        if (pipe != file)
            QVERIFY(QFile::link(pipe, file));
    } else if (setup == QLatin1String("link to a character device")) {
        // A node of our own with the null device's numbers, never the machine's /dev/null.
        const QString node = w.path(QStringLiteral("geraet"));
        if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no right to make a device node here");
        QVERIFY(QFile::link(node, file));
    } else if (setup == QLatin1String("socket")) {
        bindUnixSocket(native, &sock);
        // The helper reports trouble by failing the test, which does not end this function, so the
        // failure has to be checked here.
        if (QTest::currentTestFailed())
            return;
    } else if (setup == QLatin1String("file")) {
        oldFile = file;
    } else if (setup == QLatin1String("file of 255")) {
        // The typed name has 252 letters. Its first 251 plus the suffix give the 255-byte
        // neighbour.
        oldFile = w.path(typed.left(251) + QStringLiteral(".rtf"));
    } else if (setup == QLatin1String("hard link, full")) {
        QVERIFY(QDir().mkdir(mediumPath));
        QVERIFY(::mount("tmpfs", mediumDir.constData(), "tmpfs", 0, "size=64k") == 0);
        mounted = true;
        oldFile = file;
    }
    // Written after the mount, so that in the hard link row the file lies on the tmpfs and not
    // beneath it.
    if (!oldFile.isEmpty())
        QVERIFY(writeAll(oldFile, old));
    if (setup == QLatin1String("hard link, full")) {
        // The second name must exist before the medium is full. Both names share one content, so
        // an overwrite in place would show under "zweit.rtf" too.
        QVERIFY(::link(native.constData(),
                    QFile::encodeName(mediumPath + QStringLiteral("/zweit.rtf")).constData())
            == 0);
        QFile filler(mediumPath + QStringLiteral("/belegt"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) { }
        while (filler.write("x", 1) == 1) { }
    }
    // Each entry has at least 60 characters, so 300 of them give more than 18,000 bytes. The old
    // file has 26 bytes, and the space already allotted to it is far smaller than the new text.
    if (setup == QLatin1String("hard link, full")) {
        // Enough of a log that its RTF cannot fit into what the old file holds.
        for (int i = 0; i < 300; ++i)
            w.memo().addLine(
                QStringLiteral("17.12.2024 14:31:00 Durchsage von ELW 1 an LF 20 : \nMeldung %1").arg(i));
        w.settle();
    }
    const QStringList filesBefore = entries(w.dir());
    const QStringList mediumBefore = mounted ? entries(mediumPath) : QStringList();

    w.typeFileName(typed);
    const Controls before = controlsOf(w);
    std::optional<support::PipeRescue> rescue;
    // Must stand ready before the click, because a save that blocks on the pipe would not return
    // to this function.
    if (!pipe.isEmpty())
        rescue.emplace(pipe);
    const Box box = runExpectingErrorBox([&] { w.clickSave(); });
    if (rescue)
        QVERIFY2(rescue->finish(), "the save waited for a reader of the pipe");

    // An empty message marks the rows where the save has to succeed.
    if (message.isEmpty()) {
        QVERIFY2(!box.shown, qPrintable(box.text));
        QCOMPARE(readAll(file), rtfOf(*w.memo().document()));
        QStringList expected = filesBefore;
        // A new file adds one name to the listing; overwriting an existing one leaves the listing
        // unchanged.
        if (!expected.contains(typed + QStringLiteral(".rtf")))
            expected << typed + QStringLiteral(".rtf");
        expected.sort();
        QCOMPARE(entries(w.dir()), expected);
    } else {
        QVERIFY(box.shown);
        QCOMPARE(box.text, message);
        QCOMPARE(box.caption, QStringLiteral("Varnok Funkprotokoll"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(entries(w.dir()), filesBefore);
        if (mounted)
            QCOMPARE(entries(mediumPath), mediumBefore);
        if (!oldFile.isEmpty())
            QCOMPARE(readAll(oldFile), old);
        // The hard link row is the one that mounts here, so "zweit.rtf" exists whenever this is
        // reached.
        if (mounted)
            QCOMPARE(readAll(mediumPath + QStringLiteral("/zweit.rtf")), old);
    }
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(controlsOf(w) == before);

    // The window takes the next input at once.
    w.typeFileName(QStringLiteral("weiter"));
    QCOMPARE(w.form->datn->text(), QStringLiteral("weiter"));
}

int main(int argc, char** argv)
{
    // Before any thread exists: a mount namespace of our own, so that the tmpfs media
    // are seen by nobody else and vanish with the process.
    g_privateMounts = support::enterPrivateMountNamespace();

    platform::Application app(argc, argv);
    // Both error tests compare the box caption with this title, so the texts must change together.
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    TestSaveWindow test;
    // The result is the number of failed tests, so the process ends with zero when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_save_window.moc"
