// The journal: every entry of an operation on the disk the moment it is shown, and the
// operation resumed in a later run, driven through the real main window. The kill tests
// run the window in a child process (this executable again) and end it by a signal.

#include "SyncCounter.h"
#include "journal/Reader.h"
#include "journal/Writer.h"
#include "mainwindow/OperationJournal.h"
#include "mainwindow/OperationState.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/PageControl.h"
#include "platform/PushButton.h"
#include "platform/RtfFile.h"
#include "platform/SortedListBox.h"
#include "support/ErrorBoxWatcher.h"
#include "support/Files.h"
#include "support/Input.h"
#include "support/LogLines.h"
#include "support/MainWindow.h"
#include "support/ModalWatcher.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace support;

namespace {

// Set once in main(), before the application object exists, and then just read. While it is false,
// the tests that mount a tmpfs as root skip instead, so that no mount reaches the namespace the
// rest of the system uses.
bool g_privateMounts = false;

// Five units. The tests count on that number: a fresh first show has 5 names to assign, and the
// kill test expects 5 less the one that may be in the operation. The last line stands for a roster
// line of one word, without a number behind it.
const QByteArray Roster = "HLF 1\r\nDLK 23\r\nELW 1\r\nRTW 2\r\nMTW\r\n";
// The object name that tells the question box from an error box. Window sets one watcher on each
// of the two names, so neither watcher answers the other's box.
const QString Question = QStringLiteral("questionBox");

// What the question box showed and how it was answered.
struct Asked {
    // Stays false when the show asked nothing, which is how the tests tell "not offered" from
    // "offered and declined".
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    // Empty when the box has no default button.
    QString defaultButton;
    Qt::TextFormat format = Qt::AutoText;
    // True as soon as a single button carries an icon: the value is ORed over the buttons.
    bool buttonIcons = false;
    // The close hint is set and neither the minimize nor the maximize hint is.
    bool closeBoxOnly = false;
};

// The ways to answer the question. Yes is the Return key sent to the box and not a click, so it
// also depends on "Ja" being the default button. The other three must all come out as a refusal.
// The tests carry the value through their data tables as an int.
enum class Answer { Yes, No, Escape, CloseBox };

// A window of the program on a state folder given by the test (the journal lives
// there), answering the question box of its first show when one comes.
class Window final : public MainWindow {
public:
    // The base is constructed before this body can run, so Start::Later has to leave the show to
    // the call further down: the state folder must be in the environment by then. Both watchers
    // are locals and end with the constructor. A box that comes later is no longer answered here,
    // and a test that expects one sets up its own ErrorBoxWatcher.
    Window(const QString& state, Answer answer = Answer::Yes) : MainWindow(Roster, Start::Later)
    {
        // The variable belongs to the process and keeps its value after this window is gone. The
        // next Window sets it anew, and a test that needs it unset has to do that between the
        // construction and the show, on a plain MainWindow.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        ModalWatcher watcher(
            [this, answer](QWidget* w) {
                // The cast is unchecked. It rests on the filter by object name below: nothing but
                // a QMessageBox may carry that name.
                auto* box = static_cast<QMessageBox*>(w);
                // One show can ask several times, once for each unsaved operation that is
                // declined. The texts of all the questions are kept in their order, while `asked`
                // is reset and holds the details of the last one.
                questions << box->text();
                asked = Asked();
                asked.shown = true;
                asked.caption = box->windowTitle();
                asked.text = box->text();
                asked.icon = box->icon();
                for (QAbstractButton* b : box->buttons())
                    asked.buttons << b->text();
                if (box->defaultButton())
                    asked.defaultButton = box->defaultButton()->text();
                asked.format = box->textFormat();
                for (QAbstractButton* b : box->buttons())
                    asked.buttonIcons = asked.buttonIcons || !b->icon().isNull();
                const Qt::WindowFlags flags = box->windowFlags();
                asked.closeBoxOnly = (flags & Qt::WindowCloseButtonHint)
                    && !(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
                // The answer comes last because it ends the box: everything the tests want to know
                // has been read from it before.
                switch (answer) {
                case Answer::Yes:
                    QTest::keyClick(box, Qt::Key_Return);
                    break;
                case Answer::No:
                    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
                    break;
                case Answer::Escape:
                    QTest::keyClick(box, Qt::Key_Escape);
                    break;
                case Answer::CloseBox:
                    box->close();
                    break;
                }
            },
            ModalWatcher::Times::EveryNew, activeModalNamed(Question));
        // Error boxes during the first show are recorded and closed, so that a box cannot block
        // the constructor. The list does not grow after the constructor has returned.
        ModalWatcher errors([this](QWidget* w) { boxes << answerBox(static_cast<QMessageBox*>(w)); },
            ModalWatcher::Times::EveryNew,
            [](QWidget* w) { return w->objectName() == QLatin1String("errorBox"); });
        show();
        settle();
        // A box or a notice may come a few turns after the show. The wait is inside the
        // constructor because the watchers are still alive here.
        QTest::qWait(20);
        // An error box after the first show takes the activation: the window is there all the same.
        shown = form->isVisible();
    }

    // Types place and keyword key by key, as an operator does, and clicks through the window. The
    // activation adds five lines to the log, which is the 5 in sums such as 3 + 5 all over the
    // tests; the 3 are the lines of the first show.
    void activate(const QString& ort, const QString& st)
    {
        showPageOf(form->ort);
        typeText(form->ort, ort);
        typeText(form->st, st);
        clickThroughWindow(form->akt);
        settle();
    }

    // Sets the three fields at once instead of typing them, then clicks. The operation has to be
    // active first. One message adds two lines to the log, a head line and the text, so a test
    // that sends one after the activation counts 3 + 5 + 2.
    void message(const QString& von, const QString& an, const QString& text)
    {
        form->von->setEditText(von);
        form->an->setEditText(an);
        form->text->setText(text);
        clickThroughWindow(form->ef);
        settle();
    }

    // Assigns whatever is in the first row. The assigned unit leaves the list, so a second call
    // takes the next one; each call adds one line to the log.
    void assignFirst()
    {
        showPageOf(form->s2);
        form->s2->setCurrentRow(0);
        clickThroughWindow(form->eadd);
        settle();
    }

    // A save is what makes an operation count as finished: a record saved after its last entry is
    // not offered by the next start. The run kinds of operate() are built on that.
    void save(const QString& name)
    {
        showPageOf(form->speich);
        form->datn->setText(name);
        clickThroughWindow(form->speich);
        settle();
    }

    // Works on a clone, so the window's own log is not touched. The default -1 keeps the whole
    // log. A position counts a line end as one character, while log() writes it as two: the text
    // "ab\r\ncd\r\n" has 8 characters in log() but ends at position 6 in the document, so a caller
    // subtracts one for each line end.
    QByteArray rtf(qint64 upTo = -1) const
    {
        // The RTF of the log (up to a character position), as a save would write it.
        std::unique_ptr<QTextDocument> doc(form->memo->document()->clone());
        if (upTo >= 0) {
            // Selects from the given position to the end and removes it, which leaves the first
            // `upTo` characters with their formats.
            QTextCursor c(doc.get());
            c.setPosition(int(upTo));
            c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
        return rtfOf(*doc);
    }

    bool shown = false;
    Asked asked; // the last question
    QStringList questions;
    // The boxes of the first show only, in the order they came.
    QList<BoxSeen> boxes;
};

// The lines of the log, not counting the empty one behind its last line end.
QStringList entryLines(const QString& log)
{
    QStringList lines = linesOf(log);
    // Just one empty line is taken off, the one that the final line end produces. An entry that is
    // itself empty still counts, and an empty log gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The folder and file name that the window derives from XDG_STATE_HOME. Several tests lay a file,
// a folder or a link at this path before a window exists, so the two have to agree.
QString dbPath(const QString& state)
{
    return state + QStringLiteral("/funkprotokoll/einsaetze.sqlite");
}

// The pieces an archive holds for a record, read as the archive tool reads them.
std::vector<platform::LogPiece> archivedPieces(const QString& db, qint64 id)
{
    // A fresh connection for each call: it sees what has been committed and nothing that the
    // window still holds back. A failure to open or read gives an empty list, the same as a record
    // without pieces. The callers compare with the window's log, so a failure shows up there as a
    // difference.
    journal::Reader reader(db);
    std::optional<journal::Record> record;
    std::vector<journal::Piece> pieces;
    if (!reader.open() || !reader.operation(id, record, pieces))
        return {};
    return OperationJournal::fromJournal(pieces);
}

// The state the archive holds for a record, as the window reads it back.
std::optional<OperationState> archivedState(const QString& db, qint64 id)
{
    // Nothing comes back when the archive cannot be read or the record has no state yet. The
    // callers turn that into a default OperationState, whose empty fields then fail the comparison
    // instead of ending the test in a crash.
    journal::Reader reader(db);
    QByteArray bytes;
    if (!reader.open() || !reader.state(id, bytes) || bytes.isEmpty())
        return std::nullopt;
    return OperationState::fromBytes(bytes);
}

// Rebuilds the text as log() gives it. A line may consist of several pieces, and just the one that
// ends the paragraph brings the line end: the pieces "zwei" (no end) and "Teile" (end) become
// "zweiTeile\r\n".
QString joinedText(const std::vector<platform::LogPiece>& pieces)
{
    QString joined;
    for (const auto& p : pieces)
        joined += p.text + (p.paragraphEnd ? QStringLiteral("\r\n") : QString());
    return joined;
}

// What must survive the end of a run, copied out of the window, so that it can still be compared
// after that window is gone.
struct Snapshot {
    QString log;
    QByteArray rtf;
    QStringList station;
    QStringList operation;
    QStringList senders;
    bool active = false;
    bool ds = false;
    QString ort;
    QString datn;
    QString counter;
};

// Reads the controls and not the journal, so a comparison of two snapshots tells what the operator
// sees before and after a restart.
Snapshot snapshotOf(const Window& w)
{
    Snapshot s;
    s.log = w.log();
    s.rtf = w.rtf();
    s.station = w.form->s2->names();
    s.operation = w.form->s4->names();
    for (int i = 0; i < w.form->von->count(); ++i)
        s.senders << w.form->von->itemText(i);
    // The phase is not asked for but read from three controls together: place and activation
    // locked, the message button open. A resumption that restores just some of them does not count
    // as active.
    s.active = !w.form->akt->isEnabled() && !w.form->ort->isEnabled() && w.form->ef->isEnabled();
    s.ds = w.form->ds->isChecked();
    s.ort = w.form->ort->text();
    s.datn = w.form->datn->text();
    s.counter = w.counter();
    return s;
}

// A run of the program up to its end, as far as this test knows it.
enum class Run { Crashed, ClosedUnsaved, SavedAfterLast, OnlyFirstShow, SavedThenOneMore, SavedThenTyped };

// Leaves one record behind, whichever kind is asked for. Crashed does nothing special at the end:
// the window just goes out of scope, with neither a save nor a close by the operator. With the
// activation and one message the log has 3 + 5 + 2 = 10 lines; OnlyFirstShow leaves the 3 of the
// first show.
void operate(const QString& state, Run run)
{
    Window w(state);
    if (run != Run::OnlyFirstShow) {
        w.activate(QStringLiteral("Hauptstraße 5"), QStringLiteral("B3"));
        w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("Lage erkundet"));
    }
    if (run == Run::SavedAfterLast || run == Run::SavedThenOneMore || run == Run::SavedThenTyped)
        w.save(QStringLiteral("einsatz"));
    if (run == Run::SavedThenTyped) {
        // No entry: only the state changes, and reaches the archive within a second.
        typeText(w.form->text, QStringLiteral(" und mehr"));
        // Longer than the second within which a changed state is written, so the typed text is in
        // the archive before the window goes. Without the wait this run would leave the same
        // record as SavedAfterLast.
        QTest::qWait(1200);
    }
    if (run == Run::SavedThenOneMore)
        w.message(QStringLiteral("HLF 1"), QStringLiteral("ELW 1"), QStringLiteral("Feuer aus"));
    if (run == Run::ClosedUnsaved) {
        w.form->Beenden1->trigger();
        MainWindow::settle();
    }
}

// The child of the kill tests: the operator's burst, one action a turn, each paint of the
// log reported as the number of actions whose entries it shows.
int burstChild()
{
    // The operator closes whatever box the journal's trouble brings, and types on.
    ErrorBoxWatcher boxes;
    MainWindow w(Roster, MainWindow::Start::Later);
    // Set after the construction and before the show, for the same reason as in Window: the show
    // is what opens the journal below this folder. The parent names the folder in a variable of
    // its own, since it has to start a window on the same one later.
    qputenv("XDG_STATE_HOME", qgetenv("FUNK_CHILD_STATE"));
    if (!w.show())
        return 3;
    TForm1* f = w.form.get();
    w.showPageOf(f->ort);
    typeText(f->ort, QStringLiteral("Bahnhof"));
    typeText(f->st, QStringLiteral("TH 1"));
    clickThroughWindow(f->akt);
    MainWindow::settle();
    // The unit buttons are on their page, the message button is always there.
    w.showPageOf(f->s2);

    // The number of actions that are complete. It moves on after the click has returned, so a
    // paint in the middle of an action reports the number before it. A report is therefore a lower
    // limit of what the log showed, which is what the parent needs.
    int done = 0;
    // Starts below zero so that the first paint is reported too, as "0" when nothing has been done
    // yet. The parent waits for that first line before its delay begins.
    int painted = -1;
    struct Reporter : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            // The result is passed on unchanged, so the viewport still gets its paint event. The
            // filter merely looks on.
            const bool r = QObject::eventFilter(o, e);
            if (e->type() == QEvent::Paint)
                onPaint();
            return r;
        }
    } reporter;
    reporter.onPaint = [&] {
        // Repaints without a new action in between are not reported, so the numbers in the pipe
        // rise strictly and the parent can count lines to count progress.
        if (done == painted)
            return;
        painted = done;
        // Written straight to the descriptor, without a buffer of the process: what has been
        // written stays in the pipe and can be read after a SIGKILL. The line is far shorter than
        // the size up to which a pipe write is atomic, so the parent does not find half a number.
        const QByteArray line = QByteArray::number(done) + '\n';
        (void)!::write(1, line.constData(), size_t(line.size()));
    };
    // A scroll area paints its content on its viewport, so the filter has to sit there and not on
    // the log widget.
    f->memo->viewport()->installEventFilter(&reporter);

    QTimer step;
    // An interval of zero fires once in each turn of the event loop. The paints get their chance
    // between two actions, where a plain loop would starve them.
    step.setInterval(0);
    QObject::connect(&step, &QTimer::timeout, [&] {
        // A box up takes the clicks: the operator types on once it is closed.
        if (QApplication::activeModalWidget())
            return;
        // Actions count from 1. The fourth has 4 / 4 = 1, odd, and moves a unit in; the eighth has
        // 8 / 4 = 2, even, and moves it out again. The parent replays the same arithmetic on the
        // resumed log, so a change here has to be made in both kill tests too.
        const int i = done + 1;
        if (i % 4 == 0) {
            // Every fourth action moves a unit: in, then out again.
            auto* from = (i / 4) % 2 ? f->s2 : f->s4;
            from->setCurrentRow(0);
            clickThroughWindow((i / 4) % 2 ? f->eadd : f->el);
        } else {
            // The number of the action is in the text. That is how the parent finds an entry that
            // is lost, doubled or out of order.
            f->text->setText(QStringLiteral("Meldung %1").arg(i));
            clickThroughWindow(f->ef);
        }
        done = i;
        // Asked for after the counter has moved on, so that a paint follows which reports the new
        // number even if the log has already repainted itself during the click.
        f->memo->viewport()->update();
    });
    step.start();
    // Nothing in the child ends this loop; the parent does it with a signal.
    return QCoreApplication::exec();
}

// The child of the two-starts test: another start that took the unsaved record to offer
// it, or resumed it, and holds it until its input ends.
int offerChild(bool resume)
{
    // The exit codes let the parent tell the failures apart: 3 when the archive does not open, 4
    // when there is nothing to take. The writer lives to the end of the function, and the hold on
    // the record with it.
    journal::Writer w(dbPath(QFile::decodeName(qgetenv("FUNK_CHILD_STATE"))));
    if (!w.open())
        return 3;
    const auto record = w.resumable();
    // Taking the record is enough to keep other starts from offering it; resume() is the further
    // step of going on with it. The tests run both, and the order of the conditions keeps an
    // absent record from being used.
    if (!record || (resume && !w.resume(*record)))
        return 4;
    (void)!::write(1, "ready\n", 6);
    // The read returns nothing once the parent closes its end of the pipe. Bytes that come before
    // that are ignored.
    char c = 0;
    while (::read(0, &c, 1) > 0) { }
    return 0;
}

// The child of the idle test: an operation of a few entries, then nothing but waiting.
int idleChild()
{
    ErrorBoxWatcher boxes;
    MainWindow w(Roster, MainWindow::Start::Later);
    qputenv("XDG_STATE_HOME", qgetenv("FUNK_CHILD_STATE"));
    if (!w.show())
        return 3;
    TForm1* f = w.form.get();
    w.showPageOf(f->ort);
    typeText(f->ort, QStringLiteral("Bahnhof"));
    typeText(f->st, QStringLiteral("TH 1"));
    clickThroughWindow(f->akt);
    // Ten messages of two lines each. With the first show and the activation that makes 3 + 5 + 20
    // = 28 lines, to which the later resumption adds one.
    for (int i = 1; i <= 10; ++i) {
        f->text->setText(QStringLiteral("Meldung %1").arg(i));
        clickThroughWindow(f->ef);
    }
    // The word to the parent follows the settling, not the last click: the parent deletes the -wal
    // as soon as it reads it, and expects all ten messages back.
    MainWindow::settle();
    (void)!::write(1, "ready\n", 6);
    return QCoreApplication::exec();
}

// A reader of the archive in a process of its own, holding it open until its input ends.
int readerChild()
{
    // The records are read although nobody looks at them. SQLite attaches to the -wal and -shm
    // when a connection first reads, so an open alone would not hold them in use. The reader then
    // stays alive until the input ends.
    journal::Reader reader(dbPath(QFile::decodeName(qgetenv("FUNK_CHILD_STATE"))));
    std::vector<journal::Record> records;
    if (!reader.open() || !reader.records(records))
        return 3;
    (void)!::write(1, "ready\n", 6);
    char c = 0;
    while (::read(0, &c, 1) > 0) { }
    return 0;
}

// The child of the permission test, run as an ordinary user: root writes whatever the
// modes say. It prints what went wrong, or nothing, and ends with 0 when all held.
int permissionChild(const QString& setup)
{
    const QString state = QFile::decodeName(qgetenv("FUNK_CHILD_STATE"));
    const QString db = dbPath(state);
    // Failures are gathered as text, because this process runs outside the test framework. The
    // parent takes any output as a failure and shows it.
    QStringList wrong;
    // A failed check does not end the run: the later ones are still made, and one run of the child
    // tells everything that went wrong.
    auto check = [&wrong](bool ok, const QString& what) {
        if (!ok)
            wrong << what;
    };
    if (setup == QLatin1String("readonly")) {
        operate(state, Run::SavedAfterLast);
        // Read-only for the owner too. This holds because the child is not root.
        check(::chmod(QFile::encodeName(db).constData(), 0400) == 0, QStringLiteral("chmod"));
        {
            // In a block of its own, so that the read-only window and its connection are gone
            // before the file is made writable again.
            Window w(state, Answer::No);
            check(w.boxes.isEmpty(), QStringLiteral("%1 boxes").arg(w.boxes.size()));
            check(w.notice().contains(QStringLiteral("Keine Schreibberechtigung")), w.notice());
            w.activate(QStringLiteral("Nur Lesen"), QStringLiteral("B1"));
            // The three lines of the first show and five of the activation: the log works although
            // nothing of it can be archived.
            check(entryLines(w.log()).size() == 3 + 5, w.log());
        }
        // Writable again: the next start keeps its entries and says nothing, whatever the
        // read-only start left beside the file.
        check(::chmod(QFile::encodeName(db).constData(), 0600) == 0, QStringLiteral("chmod back"));
        Window w(state, Answer::No);
        w.activate(QStringLiteral("Wieder"), QStringLiteral("B1"));
        w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("weiter"));
        QTest::qWait(30);
        check(w.boxes.isEmpty(), QStringLiteral("%1 boxes after").arg(w.boxes.size()));
        const QString archived = joinedText(archivedPieces(db, w.form->journal->journal().currentId()));
        check(archived == w.log(), QStringLiteral("archived: ") + archived);
        // Both companions are looked at after the writable window has used the archive. One that
        // does not exist is fine; one that exists has to have the modes of the database.
        for (const char* suffix : {"-wal", "-shm"}) {
            struct stat st { };
            const QByteArray name = QFile::encodeName(db) + suffix;
            check(::stat(name.constData(), &st) != 0 || (st.st_mode & 0777) == 0600,
                QStringLiteral("mode of ") + QFile::decodeName(name));
        }
    } else if (setup == QLatin1String("midrun")) {
        Window w(state, Answer::No);
        w.activate(QStringLiteral("Weg 1"), QStringLiteral("B1"));
        w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("vorher"));
        // Set up after the window's first show, so it sees just the boxes that come while the
        // operator works. The list has to stay empty.
        ErrorBoxWatcher boxes;
        // A reader of another process keeps the archive open, so that the -wal stays where
        // it is when the window's connection lets go of it.
        QProcess reader;
        reader.start(support::selfExecutable(), {QStringLiteral("--reader-child")});
        check(reader.waitForReadyRead(10000) && reader.readAll() == "ready\n", QStringLiteral("reader"));
        check(::chmod(QFile::encodeName(db).constData(), 0400) == 0, QStringLiteral("chmod"));
        const QString wal = db + QStringLiteral("-wal");
        // A rename puts the copy over the old file in one step. The name is there all along, but
        // it now stands for another file than the one the window's connection has open, and the
        // window has to notice the exchange without a gap in the names.
        check(QFile::copy(wal, wal + QStringLiteral(".copy"))
                && ::rename(QFile::encodeName(wal + QStringLiteral(".copy")).constData(),
                       QFile::encodeName(wal).constData())
                    == 0,
            QStringLiteral("-wal replaced"));
        // Neither of these two can reach the archive while the file is read-only. They have to
        // wait, in order, and arrive together with the message sent after the modes are back; the
        // comparison with the whole log at the end proves it.
        w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("nur im Fenster"));
        w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("auch"));
        QTest::qWait(30);
        check(::chmod(QFile::encodeName(db).constData(), 0600) == 0, QStringLiteral("chmod back"));
        w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("wieder"));
        QTest::qWait(30);
        QStringList told;
        for (const BoxSeen& box : boxes.seen)
            told << box.text;
        // Said in the status bar, never in a box while the operator types.
        check(told.isEmpty(), QStringLiteral("told: ") + told.join(u'\n'));
        check(w.notice().contains(QStringLiteral("Keine Schreibberechtigung")), w.notice());
        // The end of its input ends the reader. It is awaited before the archive is read, so the
        // result does not hang on the other process.
        reader.closeWriteChannel();
        reader.waitForFinished(5000);
        const QString archived = joinedText(archivedPieces(db, w.form->journal->journal().currentId()));
        check(archived == w.log(), QStringLiteral("archived: ") + archived + u'\n' + told.join(u'\n'));
    } else {
        // The remaining setup, "foreign": the folder belongs to somebody else, though it is
        // writable. The window has to come up without a box, name the folder in its notice, log as
        // ever (3 + 5 + 2 lines) and make no file there.
        Window w(state, Answer::No);
        check(w.shown, QStringLiteral("not shown"));
        check(w.boxes.isEmpty(), QStringLiteral("%1 boxes").arg(w.boxes.size()));
        const QString folder = QDir::toNativeSeparators(state + QStringLiteral("/funkprotokoll"));
        check(w.notice().contains(QStringLiteral("Der Ordner %1 gehört einem anderen Benutzer").arg(folder)),
            w.notice());
        w.activate(QStringLiteral("Weg 1"), QStringLiteral("B1"));
        w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("weiter"));
        check(entryLines(w.log()).size() == 3 + 5 + 2, w.log());
        check(!QFileInfo::exists(db), QStringLiteral("archive made"));
    }
    // Both signs are given, the text and the exit code, and the parent asks for both: a child that
    // dies early prints nothing, and its code alone would tell.
    if (!wrong.isEmpty())
        (void)!::write(1, wrong.join(u'\n').toUtf8().constData(), size_t(wrong.join(u'\n').toUtf8().size()));
    return wrong.isEmpty() ? 0 : 1;
}

} // namespace

// Qt Test runs init() and cleanup() around each row of each test, so a row starts with an empty
// state folder and no test depends on another's archive. initTestCase() runs once, and the sync
// counter it makes stays for the whole run.
class TestJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void archive_isPrivateWalWithSchemaVersion();
    void resume_yes_showsTheOperationAsItWas_andGoesOnInTheSameRecord();
    void resume_declined_newOperation_oldOneNotOfferedAgain_data();
    void resume_declined_newOperation_oldOneNotOfferedAgain();
    void offer_onlyForAnUnsavedOperationBeyondTheFirstShow_data();
    void offer_onlyForAnUnsavedOperationBeyondTheFirstShow();
    void offer_everyUnsavedOperationNewestFirst_notOneAnotherStartHolds();
    void offer_whatALaterWriteLeftUnsaved_data();
    void offer_whatALaterWriteLeftUnsaved();
    void twoInstances_eachItsOwnRecord_heldOneNotOffered();
    void twoWindowsInOneProcess_eachItsOwnRecord();
    void syncs_onlyWhereTheLogChanges_data();
    void syncs_onlyWhereTheLogChanges();
    void syncs_theCutEntryIsOnTheDiskBeforeTheErrorBoxOpens();
    void syncs_onePerPressAfterAResumeOrADecline_data();
    void syncs_onePerPressAfterAResumeOrADecline();
    void state_steadyTypingReachesTheArchiveEverySecond();
    void firstRule_nothingPaintedThatTheArchiveLacks_data();
    void firstRule_nothingPaintedThatTheArchiveLacks();
    void firstRule_aLogLaidOutInTheTurnOfItsAppend_isInTheArchive();
    void archiveOfTheFirstVersion_listedExportedResumed();
    void archiveOfAnEarlierVersion_declined_aNewOperationBesideIt_data();
    void archiveOfAnEarlierVersion_declined_aNewOperationBesideIt();
    void holder_keptWithTheRecord_anOperationTakenBackIsARecordBesideTheFirst();
    void faults_toldInGerman_windowWorks_nothingLost_data();
    void faults_toldInGerman_windowWorks_nothingLost();
    void fullDisk_entriesWait_andArriveInOrderOnceThereIsRoom();
    void linksAndForeignFolders_followedOrRefusedInGerman_data();
    void linksAndForeignFolders_followedOrRefusedInGerman();
    void companionsLeftReadOnly_takeTheJournalsModes();
    void walDeletedMidRun_whatItHeldKeptInTheArchive_toldOnce();
    void damagedMidRun_theWholeLogGoesOnInAFreshArchive();
    void damagedLeaf_everyReadableEntryResumed_theRestCounted_data();
    void twoStarts_theSecondToldTheFirstGoesOn_andBeginsItsOwn_data();
    void resumed_runsAgain_notEnded_data();
    void resumed_runsAgain_notEnded();
    void damagedUnderTheWindow_theNextTurnGoesOnWithTheWholeLog();
    void permissions_asAnOrdinaryUser_data();
    void permissions_asAnOrdinaryUser();
    void twoStarts_theSecondToldTheFirstGoesOn_andBeginsItsOwn();
    void damagedLeaf_everyReadableEntryResumed_theRestCounted();
    void killed_resumedLogHoldsEveryPaintedEntryOnceInOrder_data();
    void killed_resumedLogHoldsEveryPaintedEntryOnceInOrder();
    void walDeletedUnderABurst_killed_everyPaintedEntryBack_data();
    void walDeletedUnderABurst_killed_everyPaintedEntryBack();
    void walDeletedWhileIdle_killed_everyEntryBack();

private:
    // Made anew for each row; its removal takes the archive with it.
    std::unique_ptr<QTemporaryDir> m_state;
    // Counts on through the whole run, so the tests compare a number taken before with one taken
    // after and do not use the total.
    std::unique_ptr<SyncCounter> m_syncs;
};

void TestJournal::initTestCase()
{
    // Before any connection is opened: every file of the journal goes through it.
    m_syncs = std::make_unique<SyncCounter>();
    QVERIFY(m_syncs->isValid());
}

void TestJournal::init()
{
    m_state = std::make_unique<QTemporaryDir>();
    QVERIFY(m_state->isValid());
}

void TestJournal::cleanup()
{
    // A test that failed half way may have left a box open, which would hold the input of the next
    // one. It is closed before the folder is removed.
    closeModalWindows();
    m_state.reset();
}

void TestJournal::archive_isPrivateWalWithSchemaVersion()
{
    {
        // The block ends the window's run, so the checks below read what a finished run leaves
        // behind.
        Window w(m_state->path());
        QVERIFY(w.shown);
        QVERIFY(w.boxes.isEmpty());
        QVERIFY(!w.asked.shown);
    }
    const QString db = dbPath(m_state->path());
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(db).absolutePath()).constData(), &st), 0);
    // The mask leaves the permission bits; the mode also holds the file type, which would spoil
    // the comparison.
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(::stat(QFile::encodeName(db).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);

    sqlite3* handle = nullptr;
    // Opened read-only, so that the look at the file cannot create it or bring its schema up to
    // date.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(db).constData(), &handle, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    // Gives the first column of the first row as text. When the statement cannot be prepared, the
    // step yields no row and the result is an empty string, which fails the comparison.
    auto pragma = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(handle, sql, -1, &s, nullptr);
        QString value;
        if (sqlite3_step(s) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return value;
    };
    QCOMPARE(pragma("PRAGMA journal_mode"), QStringLiteral("wal"));
    QCOMPARE(pragma("PRAGMA user_version"), QStringLiteral("5"));
    // The first show writes three lines, each of them one piece. That is the count up to which an
    // operation is not worth an offer.
    QCOMPARE(pragma("SELECT count(*) FROM piece"), QStringLiteral("3"));
    sqlite3_close(handle);
}

void TestJournal::resume_yes_showsTheOperationAsItWas_andGoesOnInTheSameRecord()
{
    // Declared outside the block, because they have to outlive the first window.
    Snapshot before;
    qint64 record = 0;
    {
        Window w(m_state->path());
        QVERIFY(w.shown);
        w.activate(QStringLiteral("Hauptstraße 5"), QStringLiteral("B3 Y"));
        w.assignFirst();
        w.assignFirst();
        w.form->ds->trigger();
        w.message(
            QStringLiteral("DLK 23"), QStringLiteral("ELW 1"), QStringLiteral("Zwei Personen gerettet"));
        w.message(QStringLiteral("ELW 1"), QStringLiteral("DLK 23"), QStringLiteral("ätzend\tß €"));
        w.form->datn->setText(QStringLiteral("bericht"));
        // Typed for the next message, not sent: no entry, and no handler clears it.
        const std::pair<QLineEdit*, QString> typed[] = {{w.form->von->lineEdit(), QStringLiteral("HLF 20")},
            {w.form->an->lineEdit(), QStringLiteral("Leitstelle")}, {w.form->text, QStringLiteral("Lage")}};
        // The select-all replaces what the last message left in the fields; typing alone would add
        // to it.
        for (const auto& [field, text] : typed) {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            typeText(field, text);
        }
        // The id is taken now, to be compared at the end: going on in the same record means the
        // same id, not a copy of the record.
        record = w.form->journal->journal().currentId();
        // Written within a second of the last change, with no entry to carry it.
        QTRY_VERIFY_WITH_TIMEOUT(
            archivedState(dbPath(m_state->path()), record).value_or(OperationState()).message
                == QStringLiteral("Lage"),
            1500);
        // Taken after the archive has been seen to hold the message text. That field was typed
        // last, so the state written then has the two others as well, and the snapshot and the
        // archive describe the same moment.
        before = snapshotOf(w);
        // The process "dies" here: nothing more reaches the journal.
    }

    Window again(m_state->path(), Answer::Yes);
    QVERIFY(again.shown);
    QVERIFY(again.asked.shown);
    QCOMPARE(again.asked.caption, QStringLiteral("Varnok Funkprotokoll"));
    QCOMPARE(again.asked.icon, QMessageBox::Question);
    QCOMPARE(again.asked.buttons.size(), 2);
    // The caption may come with or without its mnemonic mark.
    QVERIFY(again.asked.buttons.contains(QStringLiteral("&Ja"))
        || again.asked.buttons.contains(QStringLiteral("Ja")));
    QVERIFY(again.asked.defaultButton.contains(QStringLiteral("Ja")));
    // Like the error box: the location shown as typed, no button icons, the close box only.
    QCOMPARE(again.asked.format, Qt::PlainText);
    QVERIFY(!again.asked.buttonIcons);
    QVERIFY(again.asked.closeBoxOnly);
    const int lines = entryLines(before.log).size();
    const int lineEnds = int(before.log.count(QStringLiteral("\r\n")));
    // The date is matched by its shape, a word that begins with a digit and a second word, since
    // the time of the run is not known. Place and number of lines have to be exact.
    const QRegularExpression question(
        QStringLiteral("^Das Protokoll des Einsatzes vom \\d\\S* \\S+ \\(Hauptstraße 5, %1 Zeilen\\) wurde "
                       "nicht gespeichert\\. "
                       "Einsatz fortsetzen\\?$")
            .arg(lines));
    QVERIFY2(question.match(again.asked.text).hasMatch(), qPrintable(again.asked.text));
    QVERIFY(again.boxes.isEmpty());

    const Snapshot after = snapshotOf(again);
    QVERIFY(after.log.startsWith(before.log));
    const QStringList added = entriesAdded(before.log, after.log);
    // One line more, and just one: the resumption is itself logged, and nothing of the first show
    // is repeated.
    QCOMPARE(added.size(), 1);
    QVERIFY2(added[0].startsWith(QStringLiteral("Wiederaufnahme           ")), qPrintable(added[0]));
    // The label fills 25 columns, 14 letters and 11 blanks, so the value has to begin exactly at
    // index 25.
    QVERIFY(!added[0].mid(25).isEmpty() && !added[0].at(25).isSpace());
    // The same text and formats: a save gives the bytes that the old run's save would have.
    // (In the document a line end is one character.)
    QCOMPARE(again.rtf(before.log.size() - lineEnds), before.rtf);
    QCOMPARE(after.station, before.station);
    QCOMPARE(after.operation, before.operation);
    QCOMPARE(after.senders, before.senders);
    QVERIFY(after.active);
    QVERIFY(after.ds);
    QCOMPARE(after.ort, before.ort);
    QCOMPARE(after.datn, QStringLiteral("bericht"));
    QCOMPARE(again.form->von->currentText(), QStringLiteral("HLF 20"));
    QCOMPARE(again.form->an->currentText(), QStringLiteral("Leitstelle"));
    QCOMPARE(again.form->text->text(), QStringLiteral("Lage"));
    QCOMPARE(after.counter, QStringLiteral("%1 Zeilen").arg(lines + 1));
    // The resumption entry is bold, as the opening entry.
    const QTextBlock last = again.memo().document()->lastBlock().previous();
    QVERIFY(last.begin().fragment().charFormat().font().bold());
    QCOMPARE(again.form->journal->journal().currentId(), record);
}

void TestJournal::resume_declined_newOperation_oldOneNotOfferedAgain_data()
{
    // Three ways to refuse that the window must treat alike.
    QTest::addColumn<int>("answer");
    QTest::newRow("Nein") << int(Answer::No);
    QTest::newRow("Escape") << int(Answer::Escape);
    QTest::newRow("close box") << int(Answer::CloseBox);
}

void TestJournal::resume_declined_newOperation_oldOneNotOfferedAgain()
{
    QFETCH(int, answer);
    operate(m_state->path(), Run::Crashed);
    {
        Window declined(m_state->path(), Answer(answer));
        QVERIFY(declined.asked.shown);
        // A new operation: the normal first show with the roster.
        QCOMPARE(entryLines(declined.log()).size(), 3);
        QCOMPARE(declined.form->s2->names().size(), 5);
        QVERIFY(declined.form->akt->isEnabled());
    }
    // Two records could be offered here: the old one, which was declined, and the one of the run
    // that declined it, which has nothing beyond its first show. Neither may be.
    Window next(m_state->path());
    QVERIFY(!next.asked.shown);
    QCOMPARE(entryLines(next.log()).size(), 3);
}

void TestJournal::offer_onlyForAnUnsavedOperationBeyondTheFirstShow_data()
{
    QTest::addColumn<int>("run");
    QTest::addColumn<bool>("offered");
    QTest::newRow("crashed unsaved") << int(Run::Crashed) << true;
    QTest::newRow("closed by Beenden unsaved") << int(Run::ClosedUnsaved) << true;
    // The rows differ in what comes after the save. Nothing after it: finished. An entry, or just
    // a typed field that reached the archive: there is something again that the saved file does
    // not have.
    QTest::newRow("saved after its last entry") << int(Run::SavedAfterLast) << false;
    QTest::newRow("nothing beyond the first show") << int(Run::OnlyFirstShow) << false;
    QTest::newRow("an entry after the save") << int(Run::SavedThenOneMore) << true;
    QTest::newRow("typed into a field after the save") << int(Run::SavedThenTyped) << true;
}

void TestJournal::offer_onlyForAnUnsavedOperationBeyondTheFirstShow()
{
    QFETCH(int, run);
    QFETCH(bool, offered);
    operate(m_state->path(), Run(run));
    {
        // The archive tool says the same.
        journal::Reader reader(dbPath(m_state->path()));
        std::vector<journal::Record> records;
        QVERIFY(reader.open() && reader.records(records));
        QCOMPARE(records.size(), size_t(1));
        // Being saved and being offered are two things. The run with nothing but its first show is
        // not saved either, and still is not offered, because there is nothing in it to go on
        // with.
        QCOMPARE(records[0].saved(), run == int(Run::SavedAfterLast));
    }
    // The answer matters little here; what counts is whether the question came.
    Window next(m_state->path(), Answer::No);
    QCOMPARE(next.asked.shown, offered);
}

// A record as a run that was killed left it: begun, pieces, never saved.
qint64 killedRun(const QString& db, const QString& location, int entries)
{
    // The writer goes out of scope without marking an end or a save, which frees the record for
    // the next start. Any failure gives 0, which no record has as its id, so the callers can test
    // the result as a truth value.
    journal::Writer w(db);
    if (!w.open() || !w.begin(QStringLiteral("17.12.2024 14:30:09"), QApplication::font().toString()))
        return 0;
    for (int i = 0; i < entries; ++i)
        w.add(journal::Piece {QStringLiteral("Zeile %1").arg(i), true, -1, 0});
    w.setLines(entries);
    OperationState state;
    state.location = location;
    // Location and state are set in the same commit as the pieces. The question shows the location
    // and the number of lines, so tests give each record a different pair.
    w.setState(state.toBytes(), location, QString());
    return w.commit() ? w.currentId() : 0;
}

void TestJournal::offer_everyUnsavedOperationNewestFirst_notOneAnotherStartHolds()
{
    const QString db = dbPath(m_state->path());
    // The order of these calls is the age of the records. The entry counts 6, 7 and 8 are all
    // above the three of a first show, and they differ, so a question can be traced to its record.
    const qint64 oldest = killedRun(db, QStringLiteral("Alt"), 6);
    const qint64 middle = killedRun(db, QStringLiteral("Mitte"), 7);
    const qint64 newest = killedRun(db, QStringLiteral("Neu"), 8);
    QVERIFY(oldest && middle && newest);
    {
        // Another start at the same moment took the newest to offer it: this one passes
        // over it and offers each of the others, newest first.
        journal::Writer other(db);
        // Asking for a resumable record takes hold of it, and it stays taken while this writer
        // lives or until it is released. Nothing has been decided about it by then.
        QVERIFY(other.open());
        const auto taken = other.resumable();
        QVERIFY(taken);
        QCOMPARE(taken->id, newest);
        Window beside(m_state->path(), Answer::No);
        QCOMPARE(beside.questions.size(), 2);
        QVERIFY2(beside.questions[0].contains(QStringLiteral("(Mitte, 7 Zeilen)")),
            qPrintable(beside.questions[0]));
        QVERIFY2(
            beside.questions[1].contains(QStringLiteral("(Alt, 6 Zeilen)")), qPrintable(beside.questions[1]));
        // Given back undecided. The next window therefore offers it, while the two that were
        // declined stay away.
        other.release(newest);
    }
    // A later run of nothing but its first show hides no earlier one.
    QVERIFY(killedRun(db, QStringLiteral("leer"), 3));
    {
        // Among the records now are the three-line run just made and the one of the window before,
        // both younger than "Neu". They are passed over without hiding it.
        Window next(m_state->path(), Answer::No);
        QCOMPARE(next.questions.size(), 1);
        QVERIFY2(
            next.questions[0].contains(QStringLiteral("(Neu, 8 Zeilen)")), qPrintable(next.questions[0]));
    }
    // Each was declined once: none is offered again.
    Window last(m_state->path(), Answer::No);
    QVERIFY(last.questions.isEmpty());
}

void TestJournal::offer_whatALaterWriteLeftUnsaved_data()
{
    // A run writes `first` pieces, then either saves or not, then `later` pieces with the
    // state as it was (a press that leaves every field as it stands) or typed into.
    QTest::addColumn<int>("first");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("later");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("offered");
    QTest::newRow("saved, nothing after") << 6 << true << 0 << false << false;
    QTest::newRow("saved, an entry after, the state unchanged") << 6 << true << 1 << false << true;
    QTest::newRow("saved, typed after") << 6 << true << 0 << true << true;
    // Three pieces are what a first show writes. The fourth makes the operation worth an offer,
    // even if the state has not changed by a byte.
    QTest::newRow("three pieces") << 3 << false << 0 << false << false;
    QTest::newRow("three pieces, a fourth later, the state unchanged") << 3 << false << 1 << false << true;
    // Two pieces saved, then two more. The total of four is past the limit, and the save covers
    // just the first two.
    QTest::newRow("saved short, then past the third") << 2 << true << 2 << false << true;
}

void TestJournal::offer_whatALaterWriteLeftUnsaved()
{
    QFETCH(int, first);
    QFETCH(bool, saved);
    QFETCH(int, later);
    QFETCH(bool, typed);
    QFETCH(bool, offered);
    const QString db = dbPath(m_state->path());
    qint64 id = 0;
    {
        // The block ends the first writer, so that its hold on the record is gone before the next
        // one looks for it.
        journal::Writer w(db);
        QVERIFY(w.open() && w.begin(QStringLiteral("17.12.2024 14:30:09"), QApplication::font().toString()));
        id = w.currentId();
        OperationState state;
        state.location = QStringLiteral("Ort");
        for (int i = 0; i < first; ++i)
            w.add(journal::Piece {QStringLiteral("Zeile %1").arg(i), true, -1, 0});
        w.setLines(first);
        w.setState(state.toBytes(), state.location, QString());
        // Marked before the commit, so pieces and mark are written together, and the save covers
        // exactly the pieces added so far.
        if (saved)
            w.markSaved();
        QVERIFY(w.commit());
        for (int i = 0; i < later; ++i) {
            w.add(journal::Piece {QStringLiteral("Später %1").arg(i), true, -1, 0});
            // The total so far and not the number added: with 6 pieces at first, the first later
            // one sets 7.
            w.setLines(first + i + 1);
            QVERIFY(w.commit());
        }
        // Writes a new state and no piece. This alone has to lift the earlier save.
        if (typed) {
            state.message = QStringLiteral("getippt");
            w.setState(state.toBytes(), state.location, QString());
            QVERIFY(w.commit());
        }
    }
    journal::Writer next(db);
    QVERIFY(next.open());
    const auto record = next.resumable();
    QCOMPARE(record.has_value(), offered);
    if (record)
        QCOMPARE(record->id, id);
}

void TestJournal::twoInstances_eachItsOwnRecord_heldOneNotOffered()
{
    Window first(m_state->path());
    first.activate(QStringLiteral("A-Dorf"), QStringLiteral("F2"));
    first.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("erste"));
    const QString firstLog = first.log();

    // A second program beside it: its own record, and the running one is not offered.
    journal::Writer second(dbPath(m_state->path()));
    QVERIFY(second.open());
    // The window's operation is unsaved and long past its first show, so it would be offered if it
    // were not held by a running program.
    QVERIFY(!second.resumable());
    QVERIFY(second.begin(QStringLiteral("jetzt"), QString()));
    QVERIFY(second.currentId() != first.form->journal->journal().currentId());
    second.add(journal::Piece {QStringLiteral("fremd"), true, 0, 0});
    QVERIFY(second.commit());

    // Both go on writing, each into its own record.
    first.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("zweite"));
    QVERIFY(first.boxes.isEmpty());
    std::vector<journal::Piece> pieces;
    // Pieces are numbered from 0, so "after -1" asks for all of them.
    QVERIFY(second.reader().piecesAfter(first.form->journal->journal().currentId(), -1, pieces));
    const QString joined = joinedText(OperationJournal::fromJournal(pieces));
    QCOMPARE(joined, first.log());
    QVERIFY(joined.startsWith(firstLog));
}

void TestJournal::twoWindowsInOneProcess_eachItsOwnRecord()
{
    Window a(m_state->path());
    Window b(m_state->path());
    QVERIFY(a.shown && b.shown);
    QVERIFY(!a.asked.shown && !b.asked.shown);
    a.activate(QStringLiteral("A-Dorf"), QStringLiteral("F2"));
    b.activate(QStringLiteral("B-Stadt"), QStringLiteral("TH1"));
    // The messages alternate between the windows, and B writes twice in a row, so each commit
    // finds that the other connection may have written in between. A mix-up of the records would
    // show in the joined texts.
    a.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("von A"));
    b.message(QStringLiteral("DLK 23"), QStringLiteral("ELW 1"), QStringLiteral("von B"));
    b.message(QStringLiteral("DLK 23"), QStringLiteral("ELW 1"), QStringLiteral("noch einmal B"));
    a.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("wieder A"));
    const qint64 idA = a.form->journal->journal().currentId();
    const qint64 idB = b.form->journal->journal().currentId();
    QVERIFY(idA != idB);
    QCOMPARE(joinedText(archivedPieces(dbPath(m_state->path()), idA)), a.log());
    QCOMPARE(joinedText(archivedPieces(dbPath(m_state->path()), idB)), b.log());
    QCOMPARE(archivedState(dbPath(m_state->path()), idA).value_or(OperationState()).location,
        QStringLiteral("A-Dorf"));
    QCOMPARE(archivedState(dbPath(m_state->path()), idB).value_or(OperationState()).location,
        QStringLiteral("B-Stadt"));
}

void TestJournal::syncs_onlyWhereTheLogChanges_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("syncs");
    // Typing changes the state and not the log. The state is written without a sync, and the two
    // kinds of cost are kept apart by these rows.
    QTest::newRow("20 characters into Einsatzort") << "ort" << 0;
    QTest::newRow("20 characters into the message text") << "text" << 0;
    QTest::newRow("20 characters into the file name") << "datn" << 0;
    QTest::newRow("one press of Einfügen") << "insert" << 1;
    // Five entries in one turn share one commit and so one sync.
    QTest::newRow("the activation, five entries") << "activate" << 1;
}

void TestJournal::syncs_onlyWhereTheLogChanges()
{
    QFETCH(QString, action);
    QFETCH(int, syncs);
    Window w(m_state->path());
    QVERIFY(w.shown);
    const qint64 id = w.form->journal->journal().currentId();
    // The rows that need an active operation get one here, ahead of the measurement, so its own
    // sync is not counted.
    if (action != QLatin1String("ort") && action != QLatin1String("activate")) {
        w.activate(QStringLiteral("Hauptstraße 5"), QStringLiteral("B3"));
        w.form->von->setEditText(QStringLiteral("ELW 1"));
        w.form->an->setEditText(QStringLiteral("HLF 1"));
    }
    // The fields are filled beforehand too, so that the click alone falls into the measurement.
    if (action == QLatin1String("activate")) {
        w.showPageOf(w.form->ort);
        typeText(w.form->ort, QStringLiteral("Bahnhof"));
        typeText(w.form->st, QStringLiteral("TH 1"));
    }
    // Whatever the setting up left is written (the state unsynced, within a second).
    QTest::qWait(1200);
    const QString twenty = QStringLiteral("Zwanzig Zeichen abcd");
    QCOMPARE(twenty.size(), 20);
    // Taken after the wait: a state still pending from the setup could otherwise be written in the
    // middle of the measurement.
    const int before = m_syncs->syncs();
    const int linesBefore = entryLines(w.log()).size();
    if (action == QLatin1String("ort")) {
        w.showPageOf(w.form->ort);
        typeText(w.form->ort, twenty);
    } else if (action == QLatin1String("text")) {
        typeText(w.form->text, twenty);
    } else if (action == QLatin1String("datn")) {
        w.showPageOf(w.form->datn);
        typeText(w.form->datn, twenty);
    } else if (action == QLatin1String("insert")) {
        w.form->text->setText(QStringLiteral("Lage"));
        w.key(Qt::Key_E, Qt::AltModifier);
    } else {
        clickThroughWindow(w.form->akt);
    }
    MainWindow::settle();
    // Long enough for the state to be written: it must cost no sync either.
    QTest::qWait(1200);
    QCOMPARE(m_syncs->syncs() - before, syncs);
    // Together with the sync count this shows that the action really did something: a press that
    // logged nothing would have no need of a sync.
    QCOMPARE(entryLines(w.log()).size() - linesBefore,
        action == QLatin1String("insert")         ? 2
            : action == QLatin1String("activate") ? 5
                                                  : 0);
    // What was typed and what was logged are in the archive all the same.
    QCOMPARE(joinedText(archivedPieces(dbPath(m_state->path()), id)), w.log());
    const OperationState state = archivedState(dbPath(m_state->path()), id).value_or(OperationState());
    if (action == QLatin1String("ort"))
        QCOMPARE(state.location, twenty);
    if (action == QLatin1String("text"))
        QCOMPARE(state.message, twenty);
    if (action == QLatin1String("datn"))
        QCOMPARE(state.fileName, twenty);
    if (action == QLatin1String("activate"))
        QVERIFY(state.active);
}

void TestJournal::syncs_theCutEntryIsOnTheDiskBeforeTheErrorBoxOpens()
{
    // The error box's own event loop paints the log: what the handler appended before it
    // failed must be committed, and synced, before the box is shown.
    Window w(m_state->path());
    w.activate(QStringLiteral("Ring 3"), QStringLiteral("F1"));
    const qint64 id = w.form->journal->journal().currentId();
    const QString db = dbPath(m_state->path());
    // Installed on the application, the filter sees the show event before the box itself gets it,
    // which is the latest moment before anything of the box is on the screen.
    struct AtShow : QObject {
        std::function<void()> onShow;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && o->objectName() == QLatin1String("errorBox"))
                onShow();
            return QObject::eventFilter(o, e);
        }
    } atShow;
    // Stays at -1 if the box does not come, so a test without its box cannot pass.
    int syncsAtShow = -1;
    QString archivedAtShow;
    const int before = m_syncs->syncs();
    // The archive is read through a connection of its own, so it shows what is committed at that
    // moment. The comparison at the end wants the cut entry in it too.
    atShow.onShow = [&] {
        syncsAtShow = m_syncs->syncs() - before;
        archivedAtShow = joinedText(archivedPieces(db, id));
    };
    qApp->installEventFilter(&atShow);
    ErrorBoxWatcher box;
    // Room for 30 more characters: the message does not fit, its entry is cut, and the handler
    // ends in the error box.
    w.memo().setCapacity(w.memo().length() + 30);
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("abgeschnitten"));
    qApp->removeEventFilter(&atShow);
    QCOMPARE(box.seen.size(), 1);
    QCOMPARE(syncsAtShow, 1);
    QCOMPARE(archivedAtShow, w.log());
}

// An archive as the first version of the program wrote it: its tables, a record with a
// state of the first format, and its pieces.
void TestJournal::syncs_onePerPressAfterAResumeOrADecline_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("resumed") << int(Answer::Yes);
    QTest::newRow("declined") << int(Answer::No);
}

void TestJournal::syncs_onePerPressAfterAResumeOrADecline()
{
    QFETCH(int, answer);
    operate(m_state->path(), Run::Crashed);
    Window w(m_state->path(), Answer(answer));
    QVERIFY(w.asked.shown);
    // A resumed operation is already active. A declined one has left a fresh window, where a
    // message needs the activation first.
    if (Answer(answer) == Answer::No)
        w.activate(QStringLiteral("Neu 1"), QStringLiteral("B1"));
    w.form->von->setEditText(QStringLiteral("ELW 1"));
    w.form->an->setEditText(QStringLiteral("HLF 1"));
    QTest::qWait(1200);
    // Measured twice: something left over from the start could cost the first press a second sync,
    // and something that has to be repeated would show at the second.
    for (int i = 0; i < 2; ++i) {
        const int before = m_syncs->syncs();
        w.form->text->setText(QStringLiteral("Lage %1").arg(i));
        w.key(Qt::Key_E, Qt::AltModifier);
        MainWindow::settle();
        QTest::qWait(1200);
        QCOMPARE(m_syncs->syncs() - before, 1);
    }
    QCOMPARE(
        joinedText(archivedPieces(dbPath(m_state->path()), w.form->journal->journal().currentId())), w.log());
}

void TestJournal::state_steadyTypingReachesTheArchiveEverySecond()
{
    // A key every 200 ms, never a pause of a second: what was typed is written all the same.
    Window w(m_state->path());
    w.activate(QStringLiteral("Ring 3"), QStringLiteral("F1"));
    const qint64 id = w.form->journal->journal().currentId();
    w.form->text->setFocus();
    const QString typed = QStringLiteral("abcdefghijkl");
    // Twelve keys at 200 ms take about 2.4 seconds. A write that waited for a pause of a second
    // would not have happened by the end of the loop, and the archived text would be empty.
    for (const QChar c : typed) {
        QTest::keyClick(w.form->text, c.toLatin1());
        QTest::qWait(200);
    }
    QCOMPARE(w.form->text->text(), typed);
    // Written at the latest a second after the first key, and again a second after the
    // first key that followed.
    const QString archived = archivedState(dbPath(m_state->path()), id).value_or(OperationState()).message;
    // A prefix of what was typed and not all of it, since the last keys may still wait. About five
    // keys fit into the first second, so six or more show that the writing went on after it.
    QVERIFY2(archived.size() >= 6 && typed.startsWith(archived), qPrintable(archived));
}

void TestJournal::firstRule_nothingPaintedThatTheArchiveLacks_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Einfügen clicked") << "click";
    QTest::newRow("Einfügen by Alt+E") << "key";
    QTest::newRow("a unit assigned") << "assign";
    QTest::newRow("an entry cut before its error box") << "cut";
}

void TestJournal::firstRule_nothingPaintedThatTheArchiveLacks()
{
    // Whatever paints (the log, the line count, the pressed button, the error box), the
    // archive file as a second connection reads it already holds every entry the log
    // holds: an entry is on the disk before anything shows it.
    QFETCH(QString, action);
    Window w(m_state->path());
    w.activate(QStringLiteral("Ring 3"), QStringLiteral("F1"));
    w.form->von->setEditText(QStringLiteral("ELW 1"));
    w.form->an->setEditText(QStringLiteral("HLF 1"));
    const qint64 id = w.form->journal->journal().currentId();
    // One connection for all the paints. Each query of its own sees the latest commit, and no new
    // connection has to be opened within a paint event.
    journal::Reader second(dbPath(m_state->path()));
    QVERIFY(second.open());
    struct AtPaint : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                onPaint();
            return QObject::eventFilter(o, e);
        }
    } atPaint;
    int paints = 0;
    QStringList ahead;
    // Called for each paint event in the application, whichever widget it is for. When the archive
    // is behind, the part of the log beyond the archived length is kept for the failure message.
    atPaint.onPaint = [&] {
        ++paints;
        std::optional<journal::Record> record;
        std::vector<journal::Piece> pieces;
        second.operation(id, record, pieces);
        const QString archived = joinedText(OperationJournal::fromJournal(pieces));
        if (archived != w.log())
            ahead << w.log().mid(archived.size());
    };
    ErrorBoxWatcher boxes;
    qApp->installEventFilter(&atPaint);
    for (int i = 0; i < 3; ++i) {
        const QString text = QStringLiteral("Meldung %1").arg(i);
        if (action == QLatin1String("click")) {
            w.form->text->setText(text);
            clickThroughWindow(w.form->ef);
        } else if (action == QLatin1String("key")) {
            w.form->text->setText(text);
            w.key(Qt::Key_E, Qt::AltModifier);
        } else if (action == QLatin1String("assign")) {
            w.showPageOf(w.form->s2);
            w.form->s2->setCurrentRow(0);
            clickThroughWindow(w.form->eadd);
        } else {
            // Set anew in each round from the present length, because the round before has used up
            // the room. So each of the three messages is cut and brings a box, which is the 3
            // expected below.
            w.memo().setCapacity(w.memo().length() + 30);
            w.form->text->setText(text);
            clickThroughWindow(w.form->ef);
        }
        MainWindow::settle();
    }
    qApp->removeEventFilter(&atPaint);
    // Without a single paint the list of differences would be empty too, and the test would prove
    // nothing.
    QVERIFY(paints > 0);
    QCOMPARE(boxes.seen.size(), action == QLatin1String("cut") ? 3 : 0);
    QVERIFY2(ahead.isEmpty(), qPrintable(ahead.join(u'|')));
    QCOMPARE(joinedText(archivedPieces(dbPath(m_state->path()), id)), w.log());
}

void TestJournal::firstRule_aLogLaidOutInTheTurnOfItsAppend_isInTheArchive()
{
    // A save (or a print) lays the log out at once, in the turn that appended: what it
    // lays out, and writes into the file, is in the archive before.
    Window w(m_state->path());
    w.activate(QStringLiteral("Ring 3"), QStringLiteral("F1"));
    const qint64 id = w.form->journal->journal().currentId();
    const QString file = m_state->filePath(QStringLiteral("gleich.rtf"));
    QString archivedAtSave;
    // Queued, so that the lines run inside a turn of the event loop, as a handler does. Append,
    // save and the look into the archive all happen before that turn ends; a commit left to the
    // end of the turn would come too late for them.
    QMetaObject::invokeMethod(
        w.form.get(),
        [&] {
            w.form->memo->addLine(QStringLiteral("im selben Durchgang gespeichert"));
            w.form->memo->saveToFile(file);
            archivedAtSave = joinedText(archivedPieces(dbPath(m_state->path()), id));
        },
        Qt::QueuedConnection);
    MainWindow::settle();
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(w.log().contains(QStringLiteral("im selben Durchgang gespeichert")));
    QCOMPARE(archivedAtSave, w.log());
}

// The comparisons in here return from this function alone when they fail. The caller goes on, and
// fails at its first look into the archive.
void writeFirstVersionArchive(const QString& db, const QStringList& lines)
{
    QDir().mkpath(QFileInfo(db).absolutePath());
    sqlite3* h = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
    const char* schema = R"(
PRAGMA journal_mode=WAL;
CREATE TABLE operation (id INTEGER PRIMARY KEY, begun TEXT NOT NULL, begun_iso TEXT NOT NULL,
    ended_iso TEXT, ended_normally INTEGER NOT NULL DEFAULT 0, pieces INTEGER NOT NULL DEFAULT 0,
    saved_pieces INTEGER NOT NULL DEFAULT 0, lines INTEGER NOT NULL DEFAULT 0,
    location TEXT NOT NULL DEFAULT '', keyword TEXT NOT NULL DEFAULT '',
    base_font TEXT NOT NULL DEFAULT '', declined INTEGER NOT NULL DEFAULT 0, state BLOB);
CREATE TABLE piece (operation INTEGER NOT NULL, seq INTEGER NOT NULL, text BLOB NOT NULL,
    paragraph_end INTEGER NOT NULL, styles INTEGER NOT NULL, size INTEGER NOT NULL,
    PRIMARY KEY (operation, seq)) WITHOUT ROWID;
PRAGMA user_version = 1;
)";
    QCOMPARE(sqlite3_exec(h, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    QByteArray state;
    {
        // Stream version, field order and the fixed-width integers make up the format: a value
        // written as another type would move everything behind it. The resumption test reads some
        // of the fields back through the window, among them the place, the two assigned units and
        // the file name.
        QDataStream out(&state, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << qint32(1) << true << QStringLiteral("Altbau 7") << QStringLiteral("B2")
            << QStringList {QStringLiteral("DLK 23"), QStringLiteral("ELW 1"), QStringLiteral("RTW 2")}
            << QStringList {QStringLiteral("HLF 1"), QStringLiteral("MTW")}
            << QStringList {QStringLiteral("HLF 1")} << QStringList {QStringLiteral("ELW 1")} << qint32(1)
            << QStringLiteral("altbau") << qint32(lines.size());
    }
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h,
        "INSERT INTO operation (id, begun, begun_iso, pieces, lines, location, keyword, base_font, state) "
        "VALUES (1, '17.12.2024 14:30:09', '2024-12-17T14:30:09', ?, ?, 'Altbau 7', 'B2', ?, ?)",
        -1, &s, nullptr);
    // Parameters count from 1. Pieces and lines get the same number, because each piece written
    // below ends its line.
    sqlite3_bind_int(s, 1, int(lines.size()));
    sqlite3_bind_int(s, 2, int(lines.size()));
    const QByteArray font = QApplication::font().toString().toUtf8();
    sqlite3_bind_text(s, 3, font.constData(), int(font.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 4, state.constData(), int(state.size()), SQLITE_TRANSIENT);
    QCOMPARE(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_prepare_v2(h,
        "INSERT INTO piece (operation, seq, text, paragraph_end, styles, size) VALUES (1, ?, ?, 1, -1, 0)",
        -1, &s, nullptr);
    for (int i = 0; i < lines.size(); ++i) {
        sqlite3_bind_int(s, 1, i);
        // The text goes in as UTF-16 in the byte order of the machine, two bytes for each code
        // unit: "erste Zeile" has 11 and makes a blob of 22 bytes.
        sqlite3_bind_blob(s, 2, lines[i].utf16(), int(lines[i].size() * 2), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(s), SQLITE_DONE);
        // The statement is used again for the next line and has to be reset before it can be bound
        // anew.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_close(h);
}

void TestJournal::archiveOfTheFirstVersion_listedExportedResumed()
{
    const QString db = dbPath(m_state->path());
    const QStringList lines = {QStringLiteral("   === Funkprotokoll ==="), QStringLiteral("erste Zeile"),
        QStringLiteral("zweite Zeile"), QStringLiteral("dritte Zeile"), QStringLiteral("vierte Zeile")};
    writeFirstVersionArchive(db, lines);
    const QString expected = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    {
        // Read as it is, unchanged.
        journal::Reader reader(db);
        QVERIFY(reader.open());
        std::vector<journal::Record> records;
        QVERIFY(reader.records(records));
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(records[0].pieces, qint64(5));
        QCOMPARE(records[0].lines, 5);
        QCOMPARE(records[0].location, QStringLiteral("Altbau 7"));
        QVERIFY(!records[0].saved());
        QCOMPARE(joinedText(archivedPieces(db, 1)), expected);
    }
    Window w(m_state->path(), Answer::Yes);
    QVERIFY(w.asked.shown);
    QVERIFY2(w.asked.text.contains(QStringLiteral("(Altbau 7, 5 Zeilen)")), qPrintable(w.asked.text));
    QVERIFY(w.boxes.isEmpty());
    QVERIFY(w.log().startsWith(expected));
    QCOMPARE(w.form->ort->text(), QStringLiteral("Altbau 7"));
    QCOMPARE(w.form->s4->names(), QStringList({QStringLiteral("HLF 1"), QStringLiteral("MTW")}));
    QVERIFY(w.form->ds->isChecked());
    QCOMPARE(w.form->datn->text(), QStringLiteral("altbau"));
    QCOMPARE(w.form->journal->journal().currentId(), qint64(1));
    w.message(QStringLiteral("HLF 1"), QStringLiteral("ELW 1"), QStringLiteral("weiter im alten"));
    // Brought up to this version: a UUID, and the record goes on where it stood.
    journal::Reader reader(db);
    QVERIFY(reader.open());
    std::vector<journal::Record> records;
    QVERIFY(reader.records(records));
    QCOMPARE(records.size(), size_t(1));
    // The first version had no such column. A text that does not parse would give a null UUID, so
    // this asks for a real one.
    QVERIFY(!QUuid::fromString(records[0].uuid).isNull());
    QCOMPARE(w.form->journal->journal().currentHolder(), qint64(1));
    QCOMPARE(records[0].lines, entryLines(w.log()).size());
    QCOMPARE(joinedText(archivedPieces(db, 1)), w.log());
    std::vector<journal::Piece> after;
    // The old pieces have the numbers 0 to 4, so those after 4 are the ones written by this run:
    // the resumption and the message. Their count must be the total less five.
    QVERIFY(reader.piecesAfter(1, 4, after));
    QCOMPARE(qint64(after.size()), records[0].pieces - 5);
}

void TestJournal::archiveOfAnEarlierVersion_declined_aNewOperationBesideIt_data()
{
    QTest::addColumn<int>("version");
    // Versions 2 and 3 are the first one brought up to this version and taken back to them.
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
    QTest::newRow("version 3") << 3;
}

void TestJournal::archiveOfAnEarlierVersion_declined_aNewOperationBesideIt()
{
    QFETCH(int, version);
    const QString db = dbPath(m_state->path());
    const QStringList lines = {QStringLiteral("   === Funkprotokoll ==="), QStringLiteral("erste Zeile"),
        QStringLiteral("zweite Zeile"), QStringLiteral("dritte Zeile"), QStringLiteral("vierte Zeile")};
    writeFirstVersionArchive(db, lines);
    if (version > 1) {
        {
            // Opening a writer brings the file up to the present schema. The block closes it
            // before the plain connection below changes that schema.
            journal::Writer upgrade(db);
            QVERIFY(upgrade.open());
        }
        sqlite3* h = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
        // Triggers and indexes go first: SQLite refuses to drop a column that one of them still
        // uses. The index on the UUID is made again without the holder, which has left the table
        // with its column.
        QCOMPARE(sqlite3_exec(h,
                     "DROP TRIGGER piece_unsettles; DROP TRIGGER operation_settled; "
                     "DROP INDEX operation_unsettled; ALTER TABLE operation DROP COLUMN settled; "
                     "DROP INDEX operation_uuid; ALTER TABLE operation DROP COLUMN holder; "
                     "CREATE UNIQUE INDEX operation_uuid ON operation (uuid); PRAGMA user_version = 3",
                     nullptr, nullptr, nullptr),
            SQLITE_OK);
        // One step further back, from 3 to 2. It builds on the statements before and cannot stand
        // alone.
        if (version == 2)
            QCOMPARE(sqlite3_exec(h,
                         "DROP TRIGGER operation_state_version; DROP TABLE sent; "
                         "ALTER TABLE operation DROP COLUMN state_version; PRAGMA user_version = 2",
                         nullptr, nullptr, nullptr),
                SQLITE_OK);
        sqlite3_close(h);
    }
    const QString expected = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    {
        Window w(m_state->path(), Answer::No);
        QVERIFY2(w.asked.text.contains(QStringLiteral("(Altbau 7, 5 Zeilen)")), qPrintable(w.asked.text));
        QVERIFY(w.boxes.isEmpty());
        w.activate(QStringLiteral("Neubau 1"), QStringLiteral("B1"));
        w.message(QStringLiteral("HLF 1"), QStringLiteral("ELW 1"), QStringLiteral("im neuen"));
        QTest::qWait(30);
        QVERIFY(w.boxes.isEmpty());
        const qint64 id = w.form->journal->journal().currentId();
        // The old record has the id 1, so a larger one shows that the new operation did not take
        // its place.
        QVERIFY(id > 1);
        QCOMPARE(joinedText(archivedPieces(db, id)), w.log());
    }
    // The old record as it was, its line count riding on its last piece as every later
    // record's does (the outbox and the salvage read it there).
    QCOMPARE(joinedText(archivedPieces(db, 1)), expected);
    sqlite3* h = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // Lists, for the pieces that carry a line count, the piece's number and the count. "4:5" means
    // that the last of the pieces 0 to 4 carries it, with five lines, and that no other piece
    // does.
    QCOMPARE(sqlite3_prepare_v2(h,
                 "SELECT group_concat(seq || ':' || lines) FROM piece WHERE operation = 1 "
                 "AND lines IS NOT NULL",
                 -1, &s, nullptr),
        SQLITE_OK);
    QCOMPARE(sqlite3_step(s), SQLITE_ROW);
    const QString marks = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(h);
    QCOMPARE(marks, QStringLiteral("4:5"));
}

void TestJournal::holder_keptWithTheRecord_anOperationTakenBackIsARecordBesideTheFirst()
{
    const QString db = dbPath(m_state->path());
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // One run of one entry under the same UUID; just the holder and the text change. It gives the
    // id of its record, or 0 when the record could not be begun or written.
    auto run = [&](qint64 holder, const QString& text) {
        journal::Writer w(db);
        if (!w.open() || !w.begin(QStringLiteral("19.12.2026 02:00:00"), QString(), uuid, QString(), holder))
            return qint64(0);
        w.add(journal::Piece {text, true, -1, 0});
        w.setLines(1);
        return w.commit() ? w.currentId() : 0;
    };
    // Taken over by holder 2, then taken back by holder 4: two records, each as it was.
    const qint64 first = run(2, QStringLiteral("bis zur Übernahme"));
    const qint64 back = run(4, QStringLiteral("zurückgenommen"));
    QVERIFY(first && back && first != back);
    // The same UUID with the same holder a second time: the pair has to be unique, so the begin is
    // refused and nothing is written over the record already there.
    QCOMPARE(run(4, QStringLiteral("doppelt")), qint64(0));
    QCOMPARE(joinedText(archivedPieces(db, first)), QStringLiteral("bis zur Übernahme\r\n"));
    QCOMPARE(joinedText(archivedPieces(db, back)), QStringLiteral("zurückgenommen\r\n"));

    // A run that resumes its record goes on by its holder number.
    journal::Writer w(db);
    QVERIFY(w.open());
    std::vector<journal::Record> records;
    QVERIFY(w.reader().records(records));
    for (const journal::Record& r : records) {
        if (r.id != first)
            continue;
        QVERIFY(w.resume(r));
        QCOMPARE(w.currentUuid(), uuid);
        QCOMPARE(w.currentHolder(), qint64(2));
    }
    // Asked after the loop, because a loop that did not find the record would have checked
    // nothing.
    QCOMPARE(w.currentId(), first);
}

void TestJournal::faults_toldInGerman_windowWorks_nothingLost_data()
{
    // A part of the expected notice. An empty text means that the window has to start without
    // saying anything.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("told");
    QTest::addColumn<bool>("keptAside");
    QTest::newRow("random bytes") << "random"
                                  << "war beschädigt" << true;
    QTest::newRow("truncated database") << "truncated"
                                        << "war beschädigt" << true;
    // Expected to pass in silence: SQLite checks each frame of the log by a checksum and, when it
    // reads the log again, stops at the first that does not hold.
    QTest::newRow("WAL cut in the middle") << "wal"
                                           << "" << false;
    QTest::newRow("a folder in its place") << "folder"
                                           << "An ihrer Stelle liegt ein Ordner" << false;
    QTest::newRow("newer schema version") << "newer"
                                          << "neueren Programmversion" << false;
    QTest::newRow("read-only state folder") << "readonly"
                                            << "Keine Schreibberechtigung" << false;
    QTest::newRow("no home") << "nohome"
                             << "kein Benutzerverzeichnis" << false;
}

void TestJournal::faults_toldInGerman_windowWorks_nothingLost()
{
    QFETCH(QString, fault);
    QFETCH(QString, told);
    QFETCH(bool, keptAside);
    const QString state = m_state->path();
    const QString db = dbPath(state);
    // The other faults need an archive to damage. These three are about a place where none can be
    // made, and start with an empty folder.
    if (fault != QLatin1String("folder") && fault != QLatin1String("readonly")
        && fault != QLatin1String("nohome"))
        operate(state, Run::SavedAfterLast);
    QByteArray damaged;
    if (fault == QLatin1String("random")) {
        QFile f(db);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray bytes(8192, '\0');
        for (char& c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
        f.write(bytes);
        // Kept, to prove later that the damaged file was put aside byte for byte.
        damaged = bytes;
        // The companions go as well, so that SQLite meets the random bytes and not intact pages in
        // the log.
        QFile::remove(db + QStringLiteral("-wal"));
        QFile::remove(db + QStringLiteral("-shm"));
    } else if (fault == QLatin1String("truncated")) {
        // Checkpoint first, so that the database file holds the data, then cut it.
        {
            sqlite3* h = nullptr;
            sqlite3_open(QFile::encodeName(db).constData(), &h);
            sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
            sqlite3_close(h);
        }
        QFile f(db);
        QVERIFY(f.size() > 4096);
        // The odd 100 bytes put the cut inside a page: 40960 bytes would become 20580, five whole
        // pages of 4096 and a torn one.
        QVERIFY(f.resize(f.size() / 2 + 100));
        QFile::remove(db + QStringLiteral("-wal"));
        QFile::remove(db + QStringLiteral("-shm"));
    } else if (fault == QLatin1String("wal")) {
        QFile wal(db + QStringLiteral("-wal"));
        // A clean end may have removed the log, and then there is nothing to cut and the row
        // checks an ordinary start. The 7 bytes keep the cut off a round boundary.
        if (wal.size() > 0)
            QVERIFY(wal.resize(wal.size() / 2 + 7));
    } else if (fault == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(db));
    } else if (fault == QLatin1String("newer")) {
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(db).constData(), &h);
        sqlite3_exec(h, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    } else if (fault == QLatin1String("readonly")) {
        QVERIFY(QDir().mkpath(state + QStringLiteral("/funkprotokoll")));
        if (::geteuid() == 0) {
            // root writes into any folder: a read-only medium it is.
            if (!g_privateMounts)
                QSKIP("needs a mount namespace of its own for a read-only medium");
            const QByteArray at = QFile::encodeName(state + QStringLiteral("/funkprotokoll"));
            QVERIFY(::mount("tmpfs", at.constData(), "tmpfs", 0, "size=64k") == 0);
            // A second call, since the medium must first be mounted and is then made read-only.
            // The small size does not matter for this row.
            QVERIFY(::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        } else {
            QFile::setPermissions(
                state + QStringLiteral("/funkprotokoll"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    QFileInfo dbBefore(db);
    // -1 when there is no file. The row with the newer schema compares with it: an archive of a
    // later program must keep its size.
    const qint64 sizeBefore = dbBefore.exists() ? dbBefore.size() : -1;

    // A plain MainWindow, because Window would set the state folder that this row needs to be
    // absent.
    if (fault == QLatin1String("nohome")) {
        const QByteArray oldHome = qgetenv("HOME");
        MainWindow holder(Roster, MainWindow::Start::Later);
        qunsetenv("XDG_STATE_HOME");
        qunsetenv("HOME");
        ErrorBoxWatcher errors;
        holder.show();
        MainWindow::settle();
        QTest::qWait(20);
        // Put back before the first check, since a check that fails leaves the function at once
        // and later tests need the variable.
        qputenv("HOME", oldHome);
        QVERIFY(holder.form->isVisible());
        QVERIFY(errors.seen.isEmpty());
        QVERIFY2(holder.notice().contains(told), qPrintable(holder.notice()));
        QCOMPARE(entryLines(holder.log()).size(), 3);
        return;
    }
    // Whatever the damage left of the old operation, this run begins a new one.
    auto w = std::make_unique<Window>(state, Answer::No);
    QVERIFY(w->shown);
    // Told in the status bar, where it takes no key.
    QVERIFY(w->boxes.isEmpty());
    if (told.isEmpty()) {
        QVERIFY2(w->notice().isEmpty(), qPrintable(w->notice()));
    } else {
        QVERIFY2(w->notice().contains(told), qPrintable(w->notice()));
        // The wording of SQLite or the system must not get through to the operator.
        QVERIFY(!w->notice().contains(QStringLiteral("error"), Qt::CaseInsensitive));
    }
    // The window works as ever, and says nothing more.
    QCOMPARE(entryLines(w->log()).size(), 3);
    w->activate(QStringLiteral("Weg 1"), QStringLiteral("B1"));
    w->message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("weiter"));
    QCOMPARE(entryLines(w->log()).size(), 3 + 5 + 2);
    QTest::qWait(20);
    QVERIFY(w->boxes.isEmpty());

    if (keptAside) {
        const QStringList aside = QDir(QFileInfo(db).absolutePath())
                                      .entryList({QStringLiteral("einsaetze.sqlite.defekt-*")}, QDir::Files);
        // The name carries date and time. The pattern asks for a name that ends with them, which
        // picks the database itself among the files put aside with it.
        QVERIFY2(!aside.filter(QRegularExpression(QStringLiteral("defekt-\\d{8}-\\d{6}$"))).isEmpty(),
            qPrintable(aside.join(u' ')));
        if (!damaged.isEmpty()) {
            QFile kept(QFileInfo(db).absolutePath() + u'/'
                + aside.filter(QRegularExpression(QStringLiteral("\\d$")))[0]);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), damaged);
        }
        // The fresh archive holds this run.
        journal::Reader j(db);
        std::vector<journal::Record> records;
        QVERIFY(j.open());
        QVERIFY(j.records(records));
        // One record: this run's own. Nothing of the old archive was carried over, since the
        // operation in it had been saved and this run began a new one.
        QCOMPARE(records.size(), size_t(1));
    }
    if (fault == QLatin1String("newer"))
        QCOMPARE(QFileInfo(db).size(), sizeBefore);
    if (fault == QLatin1String("readonly")) {
        w.reset();
        if (::geteuid() == 0)
            ::umount2(QFile::encodeName(state + QStringLiteral("/funkprotokoll")).constData(), MNT_DETACH);
        // Writable again, or the temporary folder could not be removed at the end of the row.
        QFile::setPermissions(state + QStringLiteral("/funkprotokoll"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

void TestJournal::fullDisk_entriesWait_andArriveInOrderOnceThereIsRoom()
{
    if (!g_privateMounts)
        QSKIP("needs root and a mount namespace of its own for the tmpfs medium");
    const QString state = m_state->path() + QStringLiteral("/klein");
    QDir().mkpath(state);
    // Small enough to be filled in a moment, and large enough for an archive with the first
    // entries.
    QVERIFY(::mount("tmpfs", QFile::encodeName(state).constData(), "tmpfs", 0, "size=400k") == 0);
    const QString filler = state + QStringLiteral("/fuellung");
    {
        // In a block, so that the window has let go of its files before the medium is taken away.
        Window w(state);
        QVERIFY(w.shown);
        QVERIFY(w.boxes.isEmpty());
        w.activate(QStringLiteral("Voll"), QStringLiteral("B2"));
        // Fill the medium to the last byte.
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // The flush belongs to the condition: QFile buffers, and a write that merely went into the
        // buffer would not notice that the medium is full.
        while (fill.write(block) == block.size() && fill.flush()) { }
        fill.close();

        ErrorBoxWatcher errors;
        // Thirty messages of two lines and some 200 characters each. They add the 60 lines counted
        // below, all of them in the window while the medium takes nothing.
        for (int i = 1; i <= 30; ++i)
            w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"),
                QStringLiteral("Meldung %1 ").arg(i) + QString(200, u'.'));
        QTest::qWait(30);
        QVERIFY(errors.seen.isEmpty());
        QVERIFY2(w.notice().startsWith(QStringLiteral("Archiv: seit ")), qPrintable(w.notice()));
        QVERIFY2(w.notice().contains(QStringLiteral("Der Datenträger ist voll")), qPrintable(w.notice()));
        QCOMPARE(entryLines(w.log()).size(), 3 + 5 + 60);

        // Room again: everything that waited arrives, in order, with the next turn.
        QVERIFY(QFile::remove(filler));
        w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("Meldung 31"));
        QTest::qWait(30);
        QVERIFY(errors.seen.isEmpty());
        // Equality with the whole log proves three things at once: nothing that waited is lost,
        // nothing came twice, and the order held.
        QCOMPARE(joinedText(archivedPieces(dbPath(state), w.form->journal->journal().currentId())), w.log());

        // Over, but not yet said in answer to the operator: the save says it, then the
        // panel is gone.
        QVERIFY2(w.notice().startsWith(QStringLiteral("Archiv: Das Einsatzarchiv ")), qPrintable(w.notice()));
        w.typeFileName(QStringLiteral("voll"));
        w.clickSave();
        // The box is awaited, as it may come some turns after the click. Its text begins with the
        // success of the save, and the news of the archive follows.
        QTRY_COMPARE(errors.seen.size(), 1);
        QVERIFY2(errors.seen[0].text.startsWith(QStringLiteral("Das Protokoll wurde gespeichert.\n")),
            qPrintable(errors.seen[0].text));
        QVERIFY2(errors.seen[0].text.contains(QStringLiteral("Der Datenträger ist voll")),
            qPrintable(errors.seen[0].text));
        QVERIFY2(w.notice().isEmpty(), qPrintable(w.notice()));
    }
    ::umount2(QFile::encodeName(state).constData(), MNT_DETACH);
}

void TestJournal::linksAndForeignFolders_followedOrRefusedInGerman_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("told"); // empty: kept without a word
    QTest::newRow("a home reached through a link") << "home"
                                                   << "";
    QTest::newRow("the state folder a link") << "folder"
                                             << "";
    QTest::newRow("the database a link") << "database"
                                         << "ist eine symbolische Verknüpfung";
    // SQLite writes its log and index through a link beside the file.
    QTest::newRow("the -wal a link") << "-wal"
                                     << "einsaetze.sqlite-wal ist eine symbolische Verknüpfung";
    QTest::newRow("the -shm a link") << "-shm"
                                     << "einsaetze.sqlite-shm ist eine symbolische Verknüpfung";
    QTest::newRow("the folder another user's, open to all") << "foreign"
                                                            << "gehört einem anderen Benutzer";
}

void TestJournal::linksAndForeignFolders_followedOrRefusedInGerman()
{
    QFETCH(QString, setup);
    QFETCH(QString, told);
    const QString base = m_state->path();
    const QByteArray oldHome = qgetenv("HOME");
    QString state = base + QStringLiteral("/state");
    // Empty for the setups that have to be refused. For the others it is the real path behind the
    // link, so the archive is looked for where it must lie and not through the link.
    QString kept; // where the archive must end up
    if (setup == QLatin1String("home")) {
        QVERIFY(QDir().mkpath(base + QStringLiteral("/wirklich")));
        QVERIFY(QFile::link(base + QStringLiteral("/wirklich"), base + QStringLiteral("/heim")));
        kept = base + QStringLiteral("/wirklich/.local/state/funkprotokoll/einsaetze.sqlite");
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(state));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/anderswo")));
        QVERIFY(QFile::link(base + QStringLiteral("/anderswo"), state + QStringLiteral("/funkprotokoll")));
        kept = base + QStringLiteral("/anderswo/einsaetze.sqlite");
    } else if (setup == QLatin1String("database") || setup.startsWith(u'-')) {
        QVERIFY(QDir().mkpath(state + QStringLiteral("/funkprotokoll")));
        QFile other(base + QStringLiteral("/fremd"));
        // A known content, so that a single byte written through the link would be found at the
        // end.
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("fremde Daten") > 0);
        other.close();
        // The setups that begin with a dash are suffixes: "-wal" puts the link beside the
        // database, under the name SQLite would use for its log.
        QVERIFY(QFile::link(other.fileName(), dbPath(state) + (setup.startsWith(u'-') ? setup : QString())));
    } else {
        QVERIFY(QDir().mkpath(state + QStringLiteral("/funkprotokoll")));
        const QByteArray folder = QFile::encodeName(state + QStringLiteral("/funkprotokoll"));
        if (::geteuid() == 0)
            QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
        else
            QSKIP("needs a folder of another user");
        // Open to everybody on purpose: the refusal has to come from the owner of the folder and
        // not from a failed write.
        QCOMPARE(::chmod(folder.constData(), 0777), 0);
    }
    {
        // The window is built by hand, because the first setup needs the state folder unset and
        // the home folder changed.
        MainWindow holder(Roster, MainWindow::Start::Later);
        if (setup == QLatin1String("home")) {
            qunsetenv("XDG_STATE_HOME");
            qputenv("HOME", QFile::encodeName(base + QStringLiteral("/heim")));
        } else {
            qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        }
        ErrorBoxWatcher errors;
        holder.show();
        MainWindow::settle();
        QTest::qWait(20);
        qputenv("HOME", oldHome);
        QVERIFY(holder.form->isVisible());
        QVERIFY2(errors.seen.isEmpty(), qPrintable(errors.seen.value(0).text));
        if (told.isEmpty())
            QVERIFY2(holder.notice().isEmpty(), qPrintable(holder.notice()));
        else
            QVERIFY2(holder.notice().contains(told), qPrintable(holder.notice()));
        // The window works as ever.
        holder.activate(QStringLiteral("Weg 1"), QStringLiteral("B1"));
        holder.insertMessage(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("weiter"));
        MainWindow::settle();
        QCOMPARE(entryLines(holder.log()).size(), 3 + 5 + 2);
        if (!kept.isEmpty()) {
            QCOMPARE(
                joinedText(archivedPieces(kept, holder.form->journal->journal().currentId())), holder.log());
            struct stat st { };
            QCOMPARE(::stat(QFile::encodeName(QFileInfo(kept).absolutePath()).constData(), &st), 0);
            // Through a link too, the folder that really holds the archive is private.
            QCOMPARE(st.st_mode & 0777, 0700u);
        }
    }
    if (setup == QLatin1String("database") || setup.startsWith(u'-')) {
        QFile other(base + QStringLiteral("/fremd"));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("fremde Daten"));
    }
    // Refused means that nothing was left in the other user's folder.
    if (setup == QLatin1String("foreign"))
        QVERIFY(!QFileInfo::exists(dbPath(state)));
}

void TestJournal::companionsLeftReadOnly_takeTheJournalsModes()
{
    // A read-only connection (a reader on a medium that was read-only) can leave the
    // -shm behind as -r--------: every later start would fail on it.
    operate(m_state->path(), Run::SavedAfterLast);
    const QString db = dbPath(m_state->path());
    // The run before has ended, so the companion may be gone; opening it for writing makes an
    // empty one, which is then set to read-only for its owner.
    QFile shm(db + QStringLiteral("-shm"));
    QVERIFY(shm.open(QIODevice::WriteOnly));
    shm.close();
    QVERIFY(shm.setPermissions(QFileDevice::ReadOwner));
    Window w(m_state->path());
    QVERIFY(w.boxes.isEmpty());
    w.activate(QStringLiteral("Weg 1"), QStringLiteral("B1"));
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(shm.fileName()).constData(), &st), 0);
    // Not just tolerated: the companion ends up with the modes of the database, so the next start
    // does not meet the same obstacle.
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(joinedText(archivedPieces(db, w.form->journal->journal().currentId())), w.log());
}

void TestJournal::walDeletedMidRun_whatItHeldKeptInTheArchive_toldOnce()
{
    Window w(m_state->path());
    w.activate(QStringLiteral("Ring 3"), QStringLiteral("F1"));
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("vorher"));
    const QString db = dbPath(m_state->path());
    // A cleanup script or a file manager: what the log file held since the last
    // checkpoint is gone with it.
    ErrorBoxWatcher errors;
    // Linux removes the name alone. The window's connection still has the file open, so what it
    // holds can be read until that connection closes.
    QVERIFY(QFile::remove(db + QStringLiteral("-wal")));
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("nachher"));
    QTest::qWait(30);
    QVERIFY(errors.seen.isEmpty());
    QVERIFY2(w.notice().contains(QStringLiteral("gelöscht oder ersetzt")), qPrintable(w.notice()));
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("weiter"));
    QTest::qWait(30);
    QVERIFY(errors.seen.isEmpty());
    QCOMPARE(joinedText(archivedPieces(db, w.form->journal->journal().currentId())), w.log());
}

void TestJournal::damagedMidRun_theWholeLogGoesOnInAFreshArchive()
{
    // What a fresh archive is begun with when the file turns out damaged while the
    // operation runs: the log's document read back into pieces builds the same document.
    Window w(m_state->path());
    w.activate(QStringLiteral("Ring 3"), QStringLiteral("F1"));
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("zwei\tTeile"));
    w.assignFirst();
    ErrorBoxWatcher capacityBox; // the append that does not fit whole
    // Room for 9 characters more: the entry is cut in the middle, and the document gets a line
    // that no ordinary append leaves. The rebuilt document has to reproduce that as well.
    w.memo().setCapacity(w.memo().length() + 9);
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("abgeschnitten"));
    QCOMPARE(capacityBox.seen.size(), 1);
    w.memo().setCapacity(platform::LogView::DefaultCapacity);
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("danach"));

    // The way there and back without an archive: document to pieces to document. The default font
    // is set first, because the pieces are built into the new document on top of it.
    QTextDocument rebuilt;
    rebuilt.setDefaultFont(w.memo().document()->defaultFont());
    platform::LogPiece::build(rebuilt, platform::LogPiece::fromDocument(*w.memo().document()));
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    platform::RtfFile::write(rebuilt, bytes);
    QCOMPARE(bytes.data(), w.rtf());

    // The archive is put aside and the operation goes on, whole, in a new one.
    journal::Writer& journal = w.form->journal->journal();
    std::vector<journal::Piece> whole;
    // The same reading of the document that was checked above, turned into the form the journal
    // stores.
    for (const auto& p : platform::LogPiece::fromDocument(*w.memo().document()))
        whole.push_back(OperationJournal::toJournal(p));
    QVERIFY(journal.startAfresh(whole));
    // The problem is asked for directly, since startAfresh() was called here and not by the
    // window.
    const auto told = journal.takeProblem();
    QVERIFY(told && told->contains(QStringLiteral("war beschädigt")));
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("im neuen Archiv"));
    QTextDocument fromArchive;
    fromArchive.setDefaultFont(w.memo().document()->defaultFont());
    // Now the same way through the archive, compared as RTF and not as text, so that lost formats
    // would be found too.
    platform::LogPiece::build(fromArchive, archivedPieces(dbPath(m_state->path()), journal.currentId()));
    QBuffer archived;
    archived.open(QIODevice::WriteOnly);
    platform::RtfFile::write(fromArchive, archived);
    QCOMPARE(archived.data(), w.rtf());
    QCOMPARE(QDir(QFileInfo(dbPath(m_state->path())).absolutePath())
                 .entryList({QStringLiteral("einsaetze.sqlite.defekt-*")}, QDir::Files)
                 .isEmpty(),
        false);
}

// Overwrites a leaf page of the pieces (the last one or one in the middle, in the order
// of their keys) in a checkpointed archive; the number of pieces it held, or -1.
int damageLeafOfPieces(const QString& db, bool last)
{
    sqlite3* h = nullptr;
    if (sqlite3_open(QFile::encodeName(db).constData(), &h) != SQLITE_OK)
        return -1;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &s, nullptr);
    // The first column of the result is 0 when the checkpoint was not blocked. It is needed: a
    // page still in the log would be read from there, and the damage to the database file would
    // have no effect.
    const bool checkpointed = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 0;
    sqlite3_finalize(s);
    if (!checkpointed) {
        sqlite3_close(h);
        return -1;
    }
    // The dbstat table lists the pages of a tree with the number of cells on each; sorting by path
    // gives the order of the keys. Where SQLite was built without it the query cannot be prepared,
    // no leaf is found, and the function returns -1.
    sqlite3_prepare_v2(h,
        "SELECT pageno, ncell, (SELECT page_size FROM pragma_page_size) FROM dbstat "
        "WHERE name = 'piece' AND pagetype = 'leaf' ORDER BY path",
        -1, &s, nullptr);
    QList<QList<qint64>> leaves;
    while (sqlite3_step(s) == SQLITE_ROW)
        leaves.append({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
    sqlite3_finalize(s);
    sqlite3_close(h);
    // With fewer than three leaves, the middle and the last could be the same page, or nothing
    // readable would be left around the damage.
    if (leaves.size() < 3)
        return -1;
    const QList<qint64> leaf = last ? leaves.last() : leaves[leaves.size() / 2];
    QFile f(db);
    // Pages are numbered from 1: page 7 of 4096 bytes begins at byte 24576.
    if (!f.open(QIODevice::ReadWrite) || !f.seek((leaf[0] - 1) * leaf[2]))
        return -1;
    f.write(QByteArray(int(leaf[2]), '\x55'));
    return int(leaf[1]);
}

void TestJournal::damagedLeaf_everyReadableEntryResumed_theRestCounted_data()
{
    QTest::addColumn<bool>("last");
    QTest::newRow("the last leaf page of the pieces") << true;
    QTest::newRow("a leaf page in the middle") << false;
}

void TestJournal::damagedLeaf_everyReadableEntryResumed_theRestCounted()
{
    QFETCH(bool, last);
    const QString db = dbPath(m_state->path());
    // Enough entries to spread over several leaf pages, so that the loss of one is a small part.
    constexpr int Entries = 400;
    {
        // As the window writes: one commit for each entry, its line count on its last piece.
        journal::Writer run(db);
        QVERIFY(
            run.open() && run.begin(QStringLiteral("17.12.2024 14:30:09"), QApplication::font().toString()));
        OperationState state;
        state.location = QStringLiteral("Tief");
        run.setState(state.toBytes(), state.location, QString());
        for (int i = 0; i < Entries; ++i) {
            run.add(journal::Piece {QStringLiteral("Zeile %1").arg(i), true, -1, 0});
            run.setLines(i + 1);
            QVERIFY(run.commit());
        }
    }
    const int lost = damageLeafOfPieces(db, last);
    // Guards the arithmetic below: there was a loss, and more than half of the entries are left.
    QVERIFY(lost > 0 && lost < Entries / 2);

    auto w = std::make_unique<Window>(m_state->path(), Answer::Yes);
    QVERIFY(w->shown);
    // Offered all the same, and resumed with every entry that could be read, in order.
    QVERIFY2(w->asked.shown && w->asked.text.contains(QStringLiteral("(Tief, ")), qPrintable(w->asked.text));
    QStringList lines = entryLines(w->log());
    QVERIFY(lines.size() > 1);
    QVERIFY2(lines.takeLast().contains(QStringLiteral("Wiederaufnahme")), qPrintable(w->log()));
    QCOMPARE(lines.size(), Entries - lost);
    QList<int> numbers;
    for (const QString& line : lines)
        numbers << line.mid(QStringLiteral("Zeile ").size()).toInt();
    int gapAt = -1;
    for (int i = 0; i < numbers.size(); ++i) {
        const int expected = gapAt < 0 ? i : i + lost;
        if (numbers[i] != expected && gapAt < 0) {
            gapAt = i;
            QCOMPARE(numbers[i], i + lost);
        } else {
            QCOMPARE(numbers[i], expected);
        }
    }
    // The lost ones are the pieces of the damaged page: the last ones, or one run in the middle.
    QCOMPARE(gapAt < 0, last);

    QTest::qWait(30);
    // What the resumption found answers the "Ja" in a box; the archive put aside is the
    // archive's news, in the status bar.
    QCOMPARE(w->boxes.size(), 1);
    const QString told = w->boxes[0].text + u' ' + w->notice();
    // Counted where the line counts of the entries around the damage tell it.
    const QString count = last
        ? QStringLiteral("Das Ende des Protokolls konnte nicht gelesen werden, mindestens 1 Zeile")
        : QString::number(lost) + QStringLiteral(" Zeilen des Protokolls konnten nicht gelesen werden");
    QVERIFY2(told.contains(count), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("beiseitegelegt")), qPrintable(told));
    QVERIFY(QDir(QFileInfo(db).absolutePath())
                .entryList({QStringLiteral("einsaetze.sqlite.defekt-*")}, QDir::Files)
                .size()
        >= 1);

    // The window works on, and the fresh archive holds the whole log as the window shows it.
    w->message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("weiter"));
    QTest::qWait(30);
    QCOMPARE(w->boxes.size(), 1);
    const qint64 id = w->form->journal->journal().currentId();
    const QString shown = w->log();
    QCOMPARE(joinedText(archivedPieces(db, id)), shown);
    // A later run offers it, whole.
    w.reset();
    // The repaired operation is an ordinary record again: unsaved, so offered, and its log comes
    // back with the entry of the first resumption in it.
    Window again(m_state->path(), Answer::Yes);
    QVERIFY(again.asked.shown);
    QVERIFY(again.log().startsWith(shown));
}

void TestJournal::twoStarts_theSecondToldTheFirstGoesOn_andBeginsItsOwn_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("the other start asking") << "offer";
    QTest::newRow("the other start resumed it") << "resume";
}

void TestJournal::twoStarts_theSecondToldTheFirstGoesOn_andBeginsItsOwn()
{
    QFETCH(QString, other);
    const QString db = dbPath(m_state->path());
    const qint64 unsaved = killedRun(db, QStringLiteral("Nord"), 6);
    QVERIFY(unsaved);
    // Temporary files of the child go in here and leave with the test.
    QTemporaryDir work;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FUNK_CHILD_STATE"), m_state->path());
    env.insert(QStringLiteral("TMPDIR"), work.path());
    child.setProcessEnvironment(env);
    child.start(support::selfExecutable(), {QStringLiteral("--offer-child"), other});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    // Waits in short steps until a whole line has come, the child has ended or ten seconds are
    // over. The comparison below tells the good case from the others.
    while (!said.contains('\n') && clock.elapsed() < 10000 && child.state() == QProcess::Running)
        child.waitForReadyRead(50), said += child.readAllStandardOutput();
    QCOMPARE(said, QByteArray("ready\n"));

    // This start asks nothing, says why, and begins an operation of its own.
    Window second(m_state->path(), Answer::Yes);
    // Answer::Yes, so that a question would have been accepted: the second window must not get
    // hold of the operation even then.
    QVERIFY(second.shown);
    QVERIFY(!second.asked.shown);
    QCOMPARE(second.boxes.size(), 1);
    QVERIFY2(second.boxes[0].text.contains(QStringLiteral(
                 "Der Einsatz vom 17.12.2024 14:30:09 (Nord) wird in einem anderen Fenster fortgesetzt")),
        qPrintable(second.boxes[0].text));
    QCOMPARE(entryLines(second.log()).size(), 3);
    QVERIFY(second.form->journal->journal().currentId() != unsaved);
    second.activate(QStringLiteral("Süd"), QStringLiteral("B2"));
    second.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("eigene"));
    QCOMPARE(joinedText(archivedPieces(db, second.form->journal->journal().currentId())), second.log());

    // The other start ends without a decision: the record is neither declined nor lost, and
    // a start beside the running window passes over that window's record without a word.
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitCode(), 0);
    // The second window is still open with an unsaved operation of its own. This start may ask
    // about "Nord" and nothing else.
    Window third(m_state->path(), Answer::No);
    QVERIFY(third.boxes.isEmpty());
    QCOMPARE(third.questions.size(), 1);
    QVERIFY2(third.questions[0].contains(QStringLiteral("(Nord, 6 Zeilen)")), qPrintable(third.questions[0]));
}

void TestJournal::permissions_asAnOrdinaryUser_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("the archive read-only at a start, writable at the next") << "readonly";
    QTest::newRow("the folder another user's, open to all") << "foreign";
    // The -wal replaced while the archive is read-only: the fresh connection can only read.
    QTest::newRow("the archive read-only under the window, then writable again") << "midrun";
}

void TestJournal::permissions_asAnOrdinaryUser()
{
    QFETCH(QString, setup);
    const bool root = ::geteuid() == 0;
    if (!root && setup == QLatin1String("foreign"))
        QSKIP("needs a folder of another user");
    // The child's folders are its own; the test's folder above them lets it through.
    const QString state = m_state->path() + QStringLiteral("/benutzer");
    const QString temp = m_state->path() + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(state) && QDir().mkpath(temp));
    // A QTemporaryDir lets in just its owner. The right to pass through is added for the others,
    // without the right to list it.
    QVERIFY(QFile::setPermissions(m_state->path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther));
    if (setup == QLatin1String("foreign")) {
        // The folder is made by the test's own user. When that is root, the change of owner below
        // reaches the folders above it and not this one, so for the child it belongs to somebody
        // else.
        const QByteArray folder = QFile::encodeName(state + QStringLiteral("/funkprotokoll"));
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        QCOMPARE(::chmod(folder.constData(), 0777), 0);
    }
    if (root) {
        for (const QString& own : {state, temp})
            QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FUNK_CHILD_STATE"), state);
    env.insert(QStringLiteral("TMPDIR"), temp);
    // The home and runtime folders of the calling user would be closed to the child; its home is
    // pointed at its own temporary folder and the runtime folder is left out.
    env.insert(QStringLiteral("HOME"), temp);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(temp);
    QStringList args {QStringLiteral("--permission-child"), setup};
    if (root) {
        // setpriv drops user, group and supplementary groups before it starts this executable.
        // Without the last one the child could keep rights through a group of root's.
        args = QStringList {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                   QStringLiteral("--clear-groups"), support::selfExecutable()}
            + args;
        child.start(QStringLiteral("setpriv"), args);
    } else {
        child.start(support::selfExecutable(), args);
    }
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    QVERIFY(child.waitForFinished(60000));
    const QByteArray said = child.readAllStandardOutput();
    // Looked at together: a child that crashed has no proper exit code, and its standard error
    // then helps to find out why.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
        qPrintable(QString::fromUtf8(said + child.readAllStandardError().right(2000))));
    QVERIFY2(said.isEmpty(), said.constData());
}

void TestJournal::resumed_runsAgain_notEnded_data()
{
    // The first of these runs marked its end, the second did not. Once resumed, both must look the
    // same.
    QTest::addColumn<int>("run");
    QTest::newRow("closed by Beenden unsaved") << int(Run::ClosedUnsaved);
    QTest::newRow("crashed unsaved") << int(Run::Crashed);
}

void TestJournal::resumed_runsAgain_notEnded()
{
    QFETCH(int, run);
    operate(m_state->path(), Run(run));
    Window w(m_state->path(), Answer::Yes);
    QVERIFY(w.asked.shown);
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("weiter"));
    // While it runs again, the archive tool lists it as not ended, whatever the earlier run did.
    journal::Reader reader(dbPath(m_state->path()));
    std::optional<journal::Record> record;
    std::vector<journal::Piece> pieces;
    QVERIFY(reader.open() && reader.operation(w.form->journal->journal().currentId(), record, pieces));
    QVERIFY(record);
    QVERIFY(!record->endedNormally);
    QVERIFY(record->endedIso.isEmpty());
    QCOMPARE(joinedText(OperationJournal::fromJournal(pieces)), w.log());
}

void TestJournal::damagedUnderTheWindow_theNextTurnGoesOnWithTheWholeLog()
{
    Window w(m_state->path());
    w.activate(QStringLiteral("Ring 3"), QStringLiteral("F1"));
    // Long messages, so that the pieces fill the several leaf pages which damageLeafOfPieces()
    // asks for.
    for (int i = 0; i < 40; ++i)
        w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"),
            QStringLiteral("Meldung %1 ").arg(i) + QString(200, u'x'));
    const QString db = dbPath(m_state->path());
    ErrorBoxWatcher errors;
    // The window's connection is open during the damage, so the file changes under a running
    // operation and not between two starts.
    QVERIFY(damageLeafOfPieces(db, true) > 0);
    {
        // A write of another connection: the window's reads its pages from the file anew.
        sqlite3* h = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
        QCOMPARE(sqlite3_exec(h, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    }
    // The next entry's commit finds the damage at the end of its turn.
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("danach"));
    QTest::qWait(30);
    QVERIFY(errors.seen.isEmpty());
    QVERIFY2(w.notice().contains(QStringLiteral("war beschädigt")), qPrintable(w.notice()));
    w.message(QStringLiteral("ELW 1"), QStringLiteral("HLF 1"), QStringLiteral("im neuen Archiv"));
    QTest::qWait(30);
    QVERIFY(errors.seen.isEmpty());
    // The fresh archive holds the whole operation, the entries before the damage too.
    QCOMPARE(joinedText(archivedPieces(db, w.form->journal->journal().currentId())), w.log());
    QVERIFY(!QDir(QFileInfo(db).absolutePath())
                 .entryList({QStringLiteral("einsaetze.sqlite.defekt-*")}, QDir::Files)
                 .isEmpty());
}

void TestJournal::killed_resumedLogHoldsEveryPaintedEntryOnceInOrder_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("delayMs");
    // A new delay for each row, from 150 up to but not including 900 ms, so the signals hit the
    // child at different points of its work from run to run.
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 20; ++i)
        QTest::addRow("SIGKILL %d", i) << int(SIGKILL) << int(random->bounded(150, 900));
    for (int i = 0; i < 3; ++i)
        QTest::addRow("SIGTERM %d", i) << int(SIGTERM) << int(random->bounded(150, 900));
    for (int i = 0; i < 3; ++i)
        QTest::addRow("SIGHUP %d", i) << int(SIGHUP) << int(random->bounded(150, 900));
}

void TestJournal::killed_resumedLogHoldsEveryPaintedEntryOnceInOrder()
{
    QFETCH(int, signal);
    QFETCH(int, delayMs);
    QTemporaryDir work;
    QProcess child;
    child.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FUNK_CHILD_STATE"), m_state->path());
    // The child's own temporary folders inside ours: a killed child removes nothing,
    // so they go when ours goes.
    const QString childTemp = work.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(childTemp));
    env.insert(QStringLiteral("TMPDIR"), childTemp);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(support::selfExecutable(), {QStringLiteral("--burst-child")});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // Let it work, then end it at once, wherever it is.
    QByteArray reports;
    QElapsedTimer clock;
    clock.start();
    // Waits for the first paint, so that the delay is spent on the burst and not on the start of
    // the program.
    while (clock.elapsed() < delayMs + 400 && !reports.contains('\n'))
        child.waitForReadyRead(20), reports += child.readAllStandardOutput();
    QTest::qWait(delayMs);
    ::kill(pid_t(child.processId()), signal);
    QVERIFY(child.waitForFinished(5000));
    // What the child wrote before its end is still in the pipe and is read after it. The last
    // number counts, since it is the largest.
    reports += child.readAllStandardOutput();
    const QList<QByteArray> lines = reports.trimmed().split('\n');
    QVERIFY2(!lines.isEmpty() && !lines.last().isEmpty(), reports.constData());
    const int painted = lines.last().toInt();

    Window resumed(m_state->path(), Answer::Yes);
    QVERIFY(resumed.asked.shown);
    const QStringList entries = entryLines(resumed.log());
    QVERIFY(entries.last().startsWith(QStringLiteral("Wiederaufnahme")));
    // After the first show and the activation: the actions, each once and in order.
    QStringList actions = entries.mid(3 + 5, entries.size() - 3 - 5 - 1);
    // Replays the counting of the child. A message takes two lines and a move one, so seven lines
    // make four actions. The index goes one further inside the loop for the text line, which has
    // to carry the number of its action.
    int action = 0;
    int moves = 0;
    for (int i = 0; i < actions.size(); ++i) {
        ++action;
        if (action % 4 == 0) {
            QVERIFY2(actions[i].endsWith(QStringLiteral(" dem Einsatz zugeordnet"))
                    || actions[i].endsWith(QStringLiteral(" aus dem Einsatz entfernt")),
                qPrintable(actions[i]));
            ++moves;
        } else {
            QVERIFY2(actions[i].contains(QStringLiteral(" : ")), qPrintable(actions[i]));
            QVERIFY(i + 1 < actions.size());
            QCOMPARE(actions[++i], QStringLiteral("Meldung %1").arg(action));
        }
    }
    // The log may be ahead of the screen, as an action can be logged and the signal come before
    // its paint. The other way round, a painted entry would be lost.
    QVERIFY2(action >= painted, qPrintable(QStringLiteral("%1 logged, %2 painted").arg(action).arg(painted)));
    // The phase and the lists are those of the killed run after its last action.
    QVERIFY(!resumed.form->akt->isEnabled() && resumed.form->ef->isEnabled());
    // Moves go in and out by turns, so an odd number of them leaves one unit in the operation.
    // After 12 actions there were three moves, and one unit is in.
    QCOMPARE(resumed.form->s4->names().size(), moves % 2);
    QCOMPARE(resumed.form->s2->names().size(), 5 - moves % 2);
    QCOMPARE(resumed.form->von->count(), moves % 2);
}

void TestJournal::walDeletedUnderABurst_killed_everyPaintedEntryBack_data()
{
    QTest::addColumn<bool>("reader");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("deleted") << false << false;
    // Another connection keeps the -shm's index of the deleted log alive (the shared
    // journal's outbox, the archive tool).
    QTest::newRow("deleted beside a reader") << true << false;
    // A copy put in its place (a backup restored, a sync tool): the name is there all along.
    QTest::newRow("replaced by a copy") << false << true;
}

void TestJournal::walDeletedUnderABurst_killed_everyPaintedEntryBack()
{
    QFETCH(bool, reader);
    QFETCH(bool, replaced);
    QTemporaryDir work;
    QProcess child;
    child.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FUNK_CHILD_STATE"), m_state->path());
    const QString childTemp = work.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(childTemp));
    env.insert(QStringLiteral("TMPDIR"), childTemp);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(support::selfExecutable(), {QStringLiteral("--burst-child")});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    QByteArray reports;
    // Counts new reports from now on and gives up after five seconds without a failure of its own.
    // The check of the last number after the kill finds a child that stood still.
    auto waitForPaints = [&](int more) {
        const int start = reports.count('\n');
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && reports.count('\n') < start + more)
            child.waitForReadyRead(20), reports += child.readAllStandardOutput();
    };
    waitForPaints(1);
    const QString db = dbPath(m_state->path());
    // Each reader keeps the archive open until the kill; one opened after a deletion
    // makes a new, empty -wal under the name.
    std::vector<std::unique_ptr<journal::Reader>> others;
    // Opens a further reader and keeps it. Reading the records makes it attach to the log that is
    // there at that moment.
    auto read = [&] {
        others.push_back(std::make_unique<journal::Reader>(db));
        std::vector<journal::Record> records;
        return others.back()->open() && others.back()->records(records);
    };
    if (reader)
        QVERIFY(read());
    // Three rounds, so the window has to recover while it is still at work and then do so again,
    // with at least 20 reported actions in between when the child keeps pace.
    for (int i = 0; i < 3; ++i) {
        waitForPaints(20);
        const QString wal = db + QStringLiteral("-wal");
        if (replaced) {
            // QFile::copy does not overwrite, so a copy left over from before has to go first.
            QFile::remove(wal + QStringLiteral(".copy"));
            QVERIFY(QFile::copy(wal, wal + QStringLiteral(".copy")));
            QCOMPARE(::rename(QFile::encodeName(wal + QStringLiteral(".copy")).constData(),
                         QFile::encodeName(wal).constData()),
                0);
        } else {
            QVERIFY(QFile::remove(wal));
        }
        if (reader)
            QVERIFY(read());
    }
    waitForPaints(20);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));
    reports += child.readAllStandardOutput();
    // The readers close before the window starts, so that the resumption is the only one to use
    // the archive.
    others.clear();
    const QList<QByteArray> lines = reports.trimmed().split('\n');
    QVERIFY2(!lines.isEmpty() && !lines.last().isEmpty(), reports.constData());
    const int painted = lines.last().toInt();
    // The first report and four waits for 20 make 81 rising numbers, which end at 80 or more. A
    // smaller value means that the child stopped writing after one of the deletions.
    QVERIFY(painted > 60);

    Window resumed(m_state->path(), Answer::Yes);
    QVERIFY(resumed.asked.shown);
    const QStringList entries = entryLines(resumed.log());
    QVERIFY(entries.last().startsWith(QStringLiteral("Wiederaufnahme")));
    QStringList actions = entries.mid(3 + 5, entries.size() - 3 - 5 - 1);
    int action = 0;
    for (int i = 0; i < actions.size(); ++i) {
        ++action;
        if (action % 4 == 0) {
            QVERIFY2(actions[i].endsWith(QStringLiteral(" dem Einsatz zugeordnet"))
                    || actions[i].endsWith(QStringLiteral(" aus dem Einsatz entfernt")),
                qPrintable(actions[i]));
        } else {
            QVERIFY2(actions[i].contains(QStringLiteral(" : ")), qPrintable(actions[i]));
            QVERIFY(i + 1 < actions.size());
            QCOMPARE(actions[++i], QStringLiteral("Meldung %1").arg(action));
        }
    }
    QVERIFY2(action >= painted, qPrintable(QStringLiteral("%1 logged, %2 painted").arg(action).arg(painted)));
}

void TestJournal::walDeletedWhileIdle_killed_everyEntryBack()
{
    // Nothing appended after the deletion: the window takes what the lost log held into
    // the archive file all the same, before a kill takes it along.
    QTemporaryDir work;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FUNK_CHILD_STATE"), m_state->path());
    const QString childTemp = work.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(childTemp));
    env.insert(QStringLiteral("TMPDIR"), childTemp);
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(work.path());
    child.start(support::selfExecutable(), {QStringLiteral("--idle-child")});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    QVERIFY(child.waitForReadyRead(20000));
    QCOMPARE(child.readAllStandardOutput(), QByteArray("ready\n"));
    QVERIFY(QFile::remove(dbPath(m_state->path()) + QStringLiteral("-wal")));
    // The time the idle window has to notice the loss by itself. Nothing is typed or clicked in
    // it, so no entry can set the rescue off.
    QTest::qWait(300);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));

    Window resumed(m_state->path(), Answer::Yes);
    QVERIFY(resumed.asked.shown);
    const QStringList entries = entryLines(resumed.log());
    // The 28 lines of the child and the resumption.
    QCOMPARE(entries.size(), 3 + 5 + 2 * 10 + 1);
    // The last entry before the resumption; with the count it shows that the end of the log is
    // there too.
    QCOMPARE(entries[entries.size() - 2], QStringLiteral("Meldung 10"));
}

int main(int argc, char** argv)
{
    // Before any thread exists: a mount namespace of our own, so that the tmpfs medium of
    // the full-disk test is seen by nobody else and vanishes with the process.
    g_privateMounts = support::enterPrivateMountNamespace();

    // Made before the branches, because the child roles that show a window need it as much as the
    // tests do.
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    // The same executable plays the other processes. These branches come before the test run,
    // which would take their switches for options of its own, and the exact number of arguments
    // keeps an ordinary call with options out of them.
    if (argc == 2 && qstrcmp(argv[1], "--burst-child") == 0)
        return burstChild();
    if (argc == 3 && qstrcmp(argv[1], "--permission-child") == 0)
        return permissionChild(QString::fromLatin1(argv[2]));
    if (argc == 2 && qstrcmp(argv[1], "--idle-child") == 0)
        return idleChild();
    if (argc == 2 && qstrcmp(argv[1], "--reader-child") == 0)
        return readerChild();
    // Anything but "resume" means that the child takes the record and leaves it undecided.
    if (argc == 3 && qstrcmp(argv[1], "--offer-child") == 0)
        return offerChild(qstrcmp(argv[2], "resume") == 0);
    // Lives until the run has returned, and with it the sync counter, so no connection of a test
    // outlasts the layer it was opened through.
    TestJournal test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_journal.moc"
