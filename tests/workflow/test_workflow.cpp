// The operation workflow: activating the operation and logging radio messages,
// driven by real key and mouse events on the main window.

#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/LogView.h"
#include "platform/PageControl.h"
#include "platform/PushButton.h"
#include "support/FormFixture.h"
#include "support/Input.h"
#include "support/LogLines.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

using namespace support;

namespace {

// The log after the first show with a roster. Its three line breaks are the "3 Zeilen" of the
// counter. Labels are padded to 25 columns: "Eröffnung" has 9 letters and 16 blanks. The string is
// built once, before main() runs, so its stamp is the one germanStamp() gave then, while
// messageEntry() asks for one on each call.
const QString FirstShowLog = QStringLiteral("   === Funkprotokoll ===\r\n\r\nEröffnung                ")
    + germanStamp() + QStringLiteral("\r\n");
const QString Activation = QStringLiteral("Aktivierung              ") + germanStamp();

// Five line breaks: after the activation entry, the blank entry, the location, the keyword and the
// closing blank entry. On top of the three of FirstShowLog they give the "8 Zeilen" the tests
// expect. Empty arguments leave the padded labels standing, because the program logs the lines
// even when nothing was typed.
QString activationBlock(const QString& ort, const QString& st)
{
    return Activation + QStringLiteral("\r\n\r\n") + QStringLiteral("Einsatzort               ") + ort
        + QStringLiteral("\r\n") + QStringLiteral("Stichwort                ") + st
        + QStringLiteral("\r\n\r\n");
}

// The header ends in a bare LF and only the text ends in CR LF. Keep that difference, since the
// result is compared with the raw log character by character. The two breaks raise the counter by
// 2 for each message. Empty names leave their blanks behind, as in "von  an  : ".
QString messageEntry(const QString& type, const QString& von, const QString& an, const QString& text)
{
    return germanStamp() + u' ' + type + QStringLiteral(" von ") + von + QStringLiteral(" an ") + an
        + QStringLiteral(" : \n") + text + QStringLiteral("\r\n");
}

// Clicks into a field and types into it, one real key event per character, sent
// where the keyboard sends them: to the focus widget (for the edit part of a combo
// box, that is the combo box).
void typeInto(QWidget* field, const QString& text)
{
    // The click also places the cursor, and nothing is cleared first, so a caller that expects
    // exactly the given text must start with an empty field.
    clickThroughWindow(field);
    // The line edit of an editable QComboBox has the combo box as its focus proxy, so the combo
    // box becomes the focus widget and must get the keys. For a plain field the parent is no combo
    // box and the field itself is the owner. If the focus does not come in time, the macro returns
    // from this helper only: nothing is typed, and the test goes on with a failure recorded.
    QWidget* owner = qobject_cast<QComboBox*>(field->parentWidget()) ? field->parentWidget() : field;
    QTRY_COMPARE(QApplication::focusWidget(), owner);
    typeText(owner, text);
}

// Sets the index directly, without a mouse event on the tab. Where the switch should happen as the
// operator does it, showPage() is used instead.
void showEinsatz(TForm1* form)
{
    form->PageControl1->setCurrentIndex(pageIndex(form->PageControl1, QStringLiteral("Einsatz")));
}

// The activation logs location and keyword as they stand, so a test that typed neither expects
// activationBlock() with two empty strings. The Einsatz page stays shown afterwards. Whether the
// phase really changed is left to the caller to check.
void activate(TForm1* form)
{
    showEinsatz(form);
    clickThroughWindow(form->akt);
}

// Looks at six controls: the three used up to the activation must be enabled, the three that
// belong to the running operation disabled. A window switched only half way satisfies neither this
// nor inActivePhase(), so test for the phase you expect instead of negating the other one.
bool inPreparationPhase(const TForm1* form)
{
    return form->akt->isEnabled() && form->ort->isEnabled() && form->st->isEnabled() && !form->ef->isEnabled()
        && !form->eadd->isEnabled() && !form->el->isEnabled();
}

bool inActivePhase(const TForm1* form)
{
    return !form->akt->isEnabled() && !form->ort->isEnabled() && !form->st->isEnabled()
        && form->ef->isEnabled() && form->eadd->isEnabled() && form->el->isEnabled();
}

// Joins the names of the checked types, so one comparison also proves that the choice is
// exclusive: two checked actions would give "rm,ds", none an empty string, and neither equals a
// single expected name.
QString checkedType(const TForm1* form)
{
    QStringList checked;
    if (form->rm->isChecked())
        checked << QStringLiteral("rm");
    if (form->ds->isChecked())
        checked << QStringLiteral("ds");
    if (form->al->isChecked())
        checked << QStringLiteral("al");
    return checked.join(u',');
}

// Opens the type menu as the operator does: a press of the left mouse button on
// "&Typ" (released at once), or Alt+T.
QMenu* openTypeMenu(TForm1* form, bool byKeyboard)
{
    // The result is the form's own type menu or null, so callers verify the pointer before they
    // use it. A different popup counts as a failure too.
    if (byKeyboard) {
        altKey(Qt::Key_T);
    } else {
        // The press goes to the native window in window coordinates, so that Qt itself finds the
        // button under the mouse. Sending it straight to the button would also succeed if
        // something covered it.
        QWindow* handle = form->windowHandle();
        const QPoint at = form->typ->mapTo(form, form->typ->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        // The menu is open on the press already.
        if (!qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            return nullptr;
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
    }
    // Asked again after the release: a menu that opened on the press but closed on the release
    // gives null here.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu == form->PopupMenu1 ? menu : nullptr;
}

// The edit field of a field of the window: the field itself, or the edit part of a combo box.
QLineEdit* editOf(TForm1* form, const QString& name)
{
    // Looks the field up by object name, which lets the data tables name it with a plain string.
    // "von" and "an" are combo boxes and yield their edit part, the others are line edits. An
    // unknown name gives null.
    if (auto* combo = form->findChild<platform::ComboBox*>(name))
        return combo->lineEdit();
    return form->findChild<QLineEdit*>(name);
}

// Shows the page by its caption, as a click on its tab does.
void showPage(TForm1* form, const QString& caption)
{
    clickTab(form->PageControl1, pageIndex(form->PageControl1, caption));
}

// The page a field stands on (the top bar's fields stand on none).
QString pageOf(const QString& field)
{
    // An empty result means that the field can be reached on whatever page is shown.
    // fieldReadyForInput() then falls back to Einsatz, where the buttons for activating and
    // inserting can be clicked.
    if (field == QLatin1String("ort") || field == QLatin1String("st"))
        return QStringLiteral("Einsatz");
    if (field == QLatin1String("datn"))
        return QStringLiteral("Optionen");
    return QString();
}

// Location and keyword are logged by the activation; they can be typed before it only.
bool logsAtActivation(const QString& field)
{
    return field == QLatin1String("ort") || field == QLatin1String("st");
}

// Makes the field ready for input as the operator does: the operation activated
// unless the activation logs the field, the field's page shown, a click into it and
// `typed` typed there.
QLineEdit* fieldReadyForInput(TForm1* form, const QString& field, const QString& typed)
{
    // The activation has to come before the page switch, because activate() moves to the Einsatz
    // page. In the reverse order "datn" would be hidden again before the click into it. For "ort"
    // and "st" the activation is left out, since it would disable them.
    if (!logsAtActivation(field))
        activate(form);
    showPage(form, pageOf(field).isEmpty() ? QStringLiteral("Einsatz") : pageOf(field));
    QLineEdit* edit = editOf(form, field);
    // With an empty string this only gives the field the focus, which is what the pasting tests
    // need.
    typeInto(edit, typed);
    return edit;
}

// The activation block with `value` in the field (location or keyword), the other empty.
QString activationWith(const QString& field, const QString& value)
{
    // For a field that is neither location nor keyword both values come out empty.
    return activationBlock(
        field == QLatin1String("ort") ? value : QString(), field == QLatin1String("st") ? value : QString());
}

// A key as the keyboard sends it, with its text, to what has the focus.
void keyWithText(int key, Qt::KeyboardModifiers mods, const QString& text)
{
    // Unlike QTest::keyClick(), which derives the text from the key, this sends key and text
    // separately. The AltGr tests need that: the key is Q while the text is "@".
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(key), text, mods);
}

// A drag of text from elsewhere dropped in the middle of the field.
void dropText(QWidget* field, const QString& text)
{
    // The mime data lives on the stack. That is enough because sendEvent() returns only after the
    // event was handled, so the data outlives the three events that point to it.
    QMimeData data;
    data.setText(text);
    const QPointF at = QRectF(field->rect()).center();
    // Enter, move and drop go to the field in the order a real drag delivers them, because a
    // widget decides on the first two whether it takes the data.
    QDragEnterEvent enter(
        at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
}

} // namespace

// Each test builds its own FormFixture, acts through input events and compares the whole log or
// its end with text put together by activationBlock() and messageEntry(). Qt Test calls a slot
// ending in _data first and then runs the slot of the same name once per row. The class has no
// fields, so no window or log passes from one test to the next. The clipboard is shared by the
// process, therefore tests that paste fill it right before the key press.
class TestWorkflow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void activate_logsBlockAsTyped_switchesPhase_data();
    void activate_logsBlockAsTyped_switchesPhase();
    void altA_onOtherPage_doesNothing_data();
    void altA_onOtherPage_doesNothing();
    void activate_failedHalfWay_staysInPreparation_secondPressAppendsWholeBlock();
    void beforeActivation_insertDoesNothing_menuAndFieldsCarryOver();
    void noRoster_activationAndLaterEntries_boldAt10Points();

    void message_typeByMenu_data();
    void message_typeByMenu();
    void message_firstOfRun_isRueckmeldung_fieldsAndTypeUnchanged();
    void message_emptyFields_counterRisesBy2();
    void message_longNamePickedFromList_loggedWhole();
    void combo_typingAndPasting_stopAt20_data();
    void combo_typingAndPasting_stopAt20();
    void combo_enter_addsNothingToList();
    void message_twoQuickAltE_twoEntries();
    void typ_rightButton_opensNothing();

    // Input exactly as typed, in every field.
    void combo_completesNothing_loggedAsTyped_data();
    void combo_completesNothing_loggedAsTyped();
    void altLetter_inField_typesNothing_clicksWhatTakesIt_data();
    void altLetter_inField_typesNothing_clicksWhatTakesIt();
    void altGr_characters_arrive_data();
    void altGr_characters_arrive();
    void pastedLineBreaks_oneBlankEach_loggedOnOneLine_data();
    void pastedLineBreaks_oneBlankEach_loggedOnOneLine();
    void longText_40000Characters_loggedWhole_data();
    void longText_40000Characters_loggedWhole();
    void activation_disabledFieldsOnButtonFace_othersWhite();
};

// Three pairs of texts, each activated by mouse and by keyboard. Umlauts test the encoding, the
// blanks around the text prove that nothing is trimmed, and the empty pair shows that the labels
// are logged without values.
void TestWorkflow::activate_logsBlockAsTyped_switchesPhase_data()
{
    QTest::addColumn<QString>("ort");
    QTest::addColumn<QString>("st");
    QTest::addColumn<bool>("byAltA");

    const QString umlautOrt = QStringLiteral("Hauptstraße 12, Ölmühle Äußere Übung");
    const QString umlautSt = QStringLiteral("B3 Großbrand, Gebäude über 3 Geschosse");
    QTest::newRow("umlauts, click") << umlautOrt << umlautSt << false;
    QTest::newRow("umlauts, Alt+A") << umlautOrt << umlautSt << true;
    QTest::newRow("blanks around, click")
        << QStringLiteral("  Am Bahnhof  ") << QStringLiteral(" TH 1 ") << false;
    QTest::newRow("blanks around, Alt+A")
        << QStringLiteral("  Am Bahnhof  ") << QStringLiteral(" TH 1 ") << true;
    QTest::newRow("empty, click") << QString() << QString() << false;
    QTest::newRow("empty, Alt+A") << QString() << QString() << true;
}

void TestWorkflow::activate_logsBlockAsTyped_switchesPhase()
{
    QFETCH(QString, ort);
    QFETCH(QString, st);
    QFETCH(bool, byAltA);

    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    showEinsatz(form);
    QVERIFY(inPreparationPhase(form));
    typeInto(form->ort, ort);
    typeInto(form->st, st);
    // Checked before the activation, so that a fault in typing is not mistaken for one in logging.
    QCOMPARE(form->ort->text(), ort);
    QCOMPARE(form->st->text(), st);

    if (byAltA)
        altKey(Qt::Key_A);
    else
        clickThroughWindow(form->akt);

    QVERIFY(f.boxes.seen.isEmpty());
    // Compared line by line, which makes a failure name the first line that differs.
    QCOMPARE(linesOf(f.log()), linesOf(FirstShowLog + activationBlock(ort, st)));
    // Three line breaks of the opening and five of the activation block.
    QCOMPARE(f.counter(), QStringLiteral("8 Zeilen"));
    // The formatting is checked for every fragment of the log, so the opening lines written before
    // the activation are covered as well as the new block.
    for (const Looks& l : fragmentsOf(form->memo)) {
        QVERIFY2(l.bold && !l.italic && !l.underline && !l.strikeOut, qPrintable(l.text));
        QCOMPARE(l.pointSize, 12);
    }
    QVERIFY(inActivePhase(form));
    // The greyed fields still show what was logged.
    QVERIFY(form->ort->isVisible() && form->st->isVisible());
    QCOMPARE(form->ort->text(), ort);
    QCOMPARE(form->st->text(), st);

    // Neither the button nor Alt+A nor typing does anything any more.
    const QString log = f.log();
    clickThroughWindow(form->akt);
    altKey(Qt::Key_A);
    // A disabled field takes no focus from a click, so the keys go to whatever widget has it. The
    // field must keep its text, and the log must not change wherever they land.
    clickThroughWindow(form->ort);
    typeText(QApplication::focusWidget(), QStringLiteral("xyz"));
    QCOMPARE(f.log(), log);
    QCOMPARE(form->ort->text(), ort);
    QVERIFY(inActivePhase(form));
    QCOMPARE(f.counter(), QStringLiteral("8 Zeilen"));
}

void TestWorkflow::altA_onOtherPage_doesNothing_data()
{
    // A row names either a page to show directly or a number of Ctrl+Tab presses. The page name
    // decides: only if it is empty are the presses sent.
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("ctrlTabs");
    QTest::newRow("Einheiten shown") << QStringLiteral("Einheiten") << 0;
    QTest::newRow("Optionen shown") << QStringLiteral("Optionen") << 0;
    QTest::newRow("Ctrl+Tab once") << QString() << 1;
    QTest::newRow("Ctrl+Tab twice") << QString() << 2;
}

void TestWorkflow::altA_onOtherPage_doesNothing()
{
    QFETCH(QString, page);
    QFETCH(int, ctrlTabs);

    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    platform::PageControl* pages = form->PageControl1;
    const int einsatz = pageIndex(pages, QStringLiteral("Einsatz"));
    QVERIFY(einsatz >= 0);
    pages->setCurrentIndex(einsatz);
    // Puts the focus into a field of the page that is about to be hidden, and leaves a text whose
    // survival the last comparison can prove.
    typeInto(form->ort, QStringLiteral("Nord"));
    if (!page.isEmpty()) {
        pages->setCurrentIndex(pageIndex(pages, page));
    } else {
        // The focus widget is fetched anew for each press, because a page switch can hide the
        // widget that had the focus.
        for (int i = 0; i < ctrlTabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    }
    // Guards the test itself: if two presses led round to Einsatz again, Alt+A would rightly
    // activate and the row would prove nothing.
    QVERIFY(pages->currentIndex() != einsatz);
    QVERIFY(!form->akt->isVisible());

    altKey(Qt::Key_A);
    QCOMPARE(f.log(), FirstShowLog);
    QVERIFY(inPreparationPhase(form));

    // Back on the Einsatz page, Alt+A activates.
    pages->setCurrentIndex(einsatz);
    // The same key now works, so the silence before came from the hidden page and not from a key
    // that reaches nobody.
    altKey(Qt::Key_A);
    QCOMPARE(f.log(), FirstShowLog + activationBlock(QStringLiteral("Nord"), QString()));
    QVERIFY(inActivePhase(form));
}

// Cuts the activation off in the middle by limiting the log's capacity, then repeats it with room.
// What was written stays in the log, the phase does not change, and the second press starts the
// block from its beginning.
void TestWorkflow::activate_failedHalfWay_staysInPreparation_secondPressAppendsWholeBlock()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    showEinsatz(form);
    typeInto(form->ort, QStringLiteral("Nord"));
    typeInto(form->st, QStringLiteral("B2"));

    // Room for the activation entry, the blank entry and ten characters of the location.
    platform::LogView* memo = form->memo;
    // The two 2s are the CR LF of the activation entry and of the blank entry. The ten characters
    // left are exactly the word "Einsatzort", so the log ends behind the label, before its padding
    // and the "Nord" that follows.
    memo->setCapacity(memo->length() + Activation.size() + 2 + 2 + 10);
    clickThroughWindow(form->akt);
    QCOMPARE(f.boxes.seen.size(), 1);
    QCOMPARE(f.boxes.seen.first().text, QStringLiteral("Fehler bei Einfügen von RichEdit-Zeile."));
    const QString afterFailure = FirstShowLog + Activation + QStringLiteral("\r\n\r\nEinsatzort");
    QCOMPARE(f.log(), afterFailure);
    // Five line breaks and the begun line behind them: an unfinished last line counts, while an
    // empty one after the last break does not.
    QCOMPARE(f.counter(), QStringLiteral("6 Zeilen"));
    // A failed activation must leave the button enabled, otherwise the operator could not press it
    // a second time.
    QVERIFY(inPreparationPhase(form));
    QCOMPARE(form->ort->text(), QStringLiteral("Nord"));

    // With room again, the second press appends the whole block anew. The log
    // ended inside a line: the activation entry goes behind a new line break,
    // and the blank entry after it ends that line.
    memo->setCapacity(platform::LogView::DefaultCapacity);
    clickThroughWindow(form->akt);
    // Still one box, the one from the first press: the second activation reported nothing.
    QCOMPARE(f.boxes.seen.size(), 1);
    QCOMPARE(f.log(),
        afterFailure + QStringLiteral("\r\n") + Activation + QStringLiteral("\r\n")
            + QStringLiteral("Einsatzort               Nord\r\n")
            + QStringLiteral("Stichwort                B2\r\n\r\n"));
    // The five breaks from before, one that ends the cut line, and four in the new block. That
    // block has one break less than usual, because its blank entry only ends the activation line.
    QCOMPARE(f.counter(), QStringLiteral("10 Zeilen"));
    QVERIFY(inActivePhase(form));
}

// Sender, receiver, text and type can be set before the activation, while inserting is still
// disabled. The test prepares a whole message, tries in vain to insert it, and then finds it
// unchanged in the first entry after the activation.
void TestWorkflow::beforeActivation_insertDoesNothing_menuAndFieldsCarryOver()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    QVERIFY(!form->ef->isEnabled());
    QVERIFY(!form->eadd->isEnabled() && !form->el->isEnabled());

    typeInto(form->von->lineEdit(), QStringLiteral("HLF 1"));
    typeInto(form->an->lineEdit(), QStringLiteral("Leitstelle"));
    typeInto(form->text, QStringLiteral("Lage unverändert"));
    QMenu* menu = openTypeMenu(form, false);
    QVERIFY(menu);
    QTest::keyClick(menu, Qt::Key_A);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(checkedType(form), QStringLiteral("al"));

    // Both ways to the button are tried, since a disabled button has to ignore the mouse as well
    // as its accelerator.
    clickThroughWindow(form->ef);
    altKey(Qt::Key_E);
    QCOMPARE(f.log(), FirstShowLog);
    QCOMPARE(f.counter(), QStringLiteral("3 Zeilen"));

    activate(form);
    // No field is touched between the activation and this key, so the entry can only hold what was
    // entered earlier.
    altKey(Qt::Key_E);
    QCOMPARE(f.log(),
        FirstShowLog + activationBlock(QString(), QString())
            + messageEntry(QStringLiteral("Alarmierung"), QStringLiteral("HLF 1"),
                QStringLiteral("Leitstelle"), QStringLiteral("Lage unverändert")));
    QCOMPARE(f.counter(), QStringLiteral("10 Zeilen"));
}

// Without a roster the window reports one box on opening and writes no opening lines, so the log
// and the counter start empty. Operation and messages still work, but in "Courier New" at 10
// points, where a run with a roster has 12.
void TestWorkflow::noRoster_activationAndLaterEntries_boldAt10Points()
{
    FormFixture f(std::nullopt);
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    QCOMPARE(f.boxes.seen.size(), 1);
    QCOMPARE(f.log(), QString());
    // An empty counter, not "0 Zeilen": it gets a text only when something is logged.
    QCOMPARE(f.counter(), QString());

    showEinsatz(form);
    typeInto(form->ort, QStringLiteral("Süd"));
    clickThroughWindow(form->akt);
    typeInto(form->text, QStringLiteral("Feuer aus"));
    altKey(Qt::Key_E);
    QCOMPARE(f.boxes.seen.size(), 1);
    QCOMPARE(f.log(),
        activationBlock(QStringLiteral("Süd"), QString())
            + messageEntry(QStringLiteral("Rückmeldung"), QString(), QString(), QStringLiteral("Feuer aus")));
    // Five breaks of the activation block and two of the message; the three of the opening are
    // missing in this run.
    QCOMPARE(f.counter(), QStringLiteral("7 Zeilen"));
    const QList<Looks> looks = fragmentsOf(form->memo);
    // Needed because the loop below would pass without checking anything if the log had no
    // fragments.
    QVERIFY(!looks.isEmpty());
    for (const Looks& l : looks) {
        QVERIFY2(l.bold && !l.italic && !l.underline && !l.strikeOut, qPrintable(l.text));
        QCOMPARE(l.pointSize, 10);
        QCOMPARE(l.family, QStringLiteral("Courier New"));
    }
}

void TestWorkflow::message_typeByMenu_data()
{
    QTest::addColumn<bool>("byAltT");
    QTest::addColumn<QString>("choose"); // a letter, or "left"/"right" for a mouse button on the item
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("word");

    // Six rows, each letter once for both ways of opening the menu. The rows with D choose what is
    // checked already and prove that choosing it again does not uncheck it.
    for (bool alt : {false, true}) {
        const char* how = alt ? "Alt+T" : "press on Typ";
        QTest::addRow("%s, R", how) << alt << QStringLiteral("R") << QString() << QStringLiteral("rm")
                                    << QStringLiteral("Rückmeldung");
        QTest::addRow("%s, D", how) << alt << QStringLiteral("D") << QString() << QStringLiteral("ds")
                                    << QStringLiteral("Durchsage");
        QTest::addRow("%s, A", how) << alt << QStringLiteral("A") << QString() << QStringLiteral("al")
                                    << QStringLiteral("Alarmierung");
    }
    QTest::newRow("left button on Durchsage") << false << QStringLiteral("left") << QStringLiteral("ds")
                                              << QStringLiteral("ds") << QStringLiteral("Durchsage");
    QTest::newRow("right button on Alarmierung") << false << QStringLiteral("right") << QStringLiteral("al")
                                                 << QStringLiteral("al") << QStringLiteral("Alarmierung");
    // Expects "ds" because the test itself chooses Durchsage before the menu is opened for the
    // row.
    QTest::newRow("Escape keeps the type") << true << QStringLiteral("Escape") << QString()
                                           << QStringLiteral("ds") << QStringLiteral("Durchsage");
}

void TestWorkflow::message_typeByMenu()
{
    QFETCH(bool, byAltT);
    QFETCH(QString, choose);
    QFETCH(QString, item);
    QFETCH(QString, checked);
    QFETCH(QString, word);

    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    activate(form);
    typeInto(form->von->lineEdit(), QStringLiteral("HLF 1"));
    typeInto(form->an->lineEdit(), QStringLiteral("ELW 1"));
    typeInto(form->text, QStringLiteral("Wasser marsch"));

    // Start from "Durchsage" chosen through the menu, so that every row changes
    // or keeps something.
    QMenu* menu = openTypeMenu(form, false);
    QVERIFY(menu);
    QTest::keyClick(menu, Qt::Key_D);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(checkedType(form), QStringLiteral("ds"));

    menu = openTypeMenu(form, byAltT);
    QVERIFY(menu);
    // Fixes the order of the entries too, and that the menu holds nothing besides these three.
    QCOMPARE(menu->actions(), (QList<QAction*> {form->rm, form->ds, form->al}));
    // "Escape" has to be told apart before the length is looked at. A one-letter value is used as
    // the key directly, since the Qt key codes of A to Z equal their character codes: "R" is 0x52,
    // Qt::Key_R. The remaining values, "left" and "right", name the mouse button for a click on
    // the item.
    if (choose == QStringLiteral("Escape")) {
        QTest::keyClick(menu, Qt::Key_Escape);
    } else if (choose.size() == 1) {
        QTest::keyClick(menu, Qt::Key(choose.at(0).unicode()));
    } else {
        QAction* a = item == QStringLiteral("ds") ? form->ds : form->al;
        const Qt::MouseButton button = choose == QStringLiteral("left") ? Qt::LeftButton : Qt::RightButton;
        QTest::mouseClick(menu, button, {}, menu->actionGeometry(a).center());
    }
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(checkedType(form), checked);
    // The button keeps its caption whichever type is chosen; only the check marks in the menu show
    // the choice.
    QCOMPARE(form->typ->text(), QStringLiteral("&Typ"));

    // The log is taken after the menu was used, so the comparison below covers the insert alone.
    const QString before = f.log();
    clickThroughWindow(form->ef);
    QCOMPARE(f.log(),
        before
            + messageEntry(
                word, QStringLiteral("HLF 1"), QStringLiteral("ELW 1"), QStringLiteral("Wasser marsch")));
    // Nothing is cleared or reset by the insert.
    QCOMPARE(checkedType(form), checked);
    QCOMPARE(form->von->currentText(), QStringLiteral("HLF 1"));
    QCOMPARE(form->an->currentText(), QStringLiteral("ELW 1"));
    QCOMPARE(form->text->text(), QStringLiteral("Wasser marsch"));
}

// A fresh window has Rückmeldung checked. The same message is inserted twice without touching a
// field in between, which shows that an insert clears nothing, resets nothing and does not add the
// typed names to the lists.
void TestWorkflow::message_firstOfRun_isRueckmeldung_fieldsAndTypeUnchanged()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    QCOMPARE(checkedType(form), QStringLiteral("rm"));
    activate(form);
    // A sender that is no unit of the operation is logged as typed.
    typeInto(form->von->lineEdit(), QStringLiteral("Bürgermeister"));
    // The leading blank here and the trailing one in the text must turn up in the log, as nothing
    // is trimmed.
    typeInto(form->an->lineEdit(), QStringLiteral(" Einsatzleitung"));
    typeInto(form->text, QStringLiteral("Presse trifft um 15 Uhr ein "));
    // The list is empty, so the sender can only be free text and not a picked unit.
    QCOMPARE(form->von->count(), 0);
    clickThroughWindow(form->ef);
    clickThroughWindow(form->ef);
    const QString entry = messageEntry(QStringLiteral("Rückmeldung"), QStringLiteral("Bürgermeister"),
        QStringLiteral(" Einsatzleitung"), QStringLiteral("Presse trifft um 15 Uhr ein "));
    QCOMPARE(f.log(), FirstShowLog + activationBlock(QString(), QString()) + entry + entry);
    // Eight after the activation and two for each of the two messages.
    QCOMPARE(f.counter(), QStringLiteral("12 Zeilen"));
    QCOMPARE(checkedType(form), QStringLiteral("rm"));
    QCOMPARE(form->von->currentText(), QStringLiteral("Bürgermeister"));
    QCOMPARE(form->an->currentText(), QStringLiteral(" Einsatzleitung"));
    QCOMPARE(form->text->text(), QStringLiteral("Presse trifft um 15 Uhr ein "));
    QCOMPARE(form->von->count(), 0);
    QCOMPARE(form->an->count(), 0);
}

void TestWorkflow::message_emptyFields_counterRisesBy2()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    activate(form);
    QCOMPARE(f.counter(), QStringLiteral("8 Zeilen"));
    clickThroughWindow(form->ef);
    QCOMPARE(f.counter(), QStringLiteral("10 Zeilen"));
    const QStringList lines = linesOf(f.log());
    // The header, the empty text line behind its LF, and the empty rest behind the closing CR LF.
    // The counter leaves out that last one, which is why it rises by 2 and not by 3.
    QCOMPARE(lines.mid(lines.size() - 3),
        (QStringList {germanStamp() + QStringLiteral(" Rückmeldung von  an  : "), QString(), QString()}));
    for (const Looks& l : fragmentsOf(form->memo))
        QVERIFY(l.bold && l.pointSize == 12);
}

// The limit of 20 characters holds for typing, not for a name picked from the list. The test picks
// longer names, sees them logged whole, and then types into one of them to show that the limit is
// back in force.
void TestWorkflow::message_longNamePickedFromList_loggedWhole()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    activate(form);
    const QString longVon = QStringLiteral("Hilfeleistungslöschfahrzeug 20/16 Nord");
    const QString longAn = QStringLiteral("Einsatzleitwagen 2 der Kreisbrandinspektion");
    // Names within the limit would pass whether or not picking is cut.
    QVERIFY(longVon.size() > 20 && longAn.size() > 20);

    // Picks the second item of a combo box with a click in its real drop-down list.
    auto pick = [](platform::ComboBox* combo) {
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        // A release too soon after the list opened is taken as the end of the opening click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // The list is as wide as the combo box; the long name runs on beyond it.
        const QRect r = view->visualRect(combo->model()->index(1, 0));
        const QPoint at(qMin(10, r.width() / 2), r.center().y());
        QTest::mouseMove(view->viewport(), at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!view->isVisible());
    };
    form->von->setItems({QStringLiteral("ELW 1"), longVon});
    form->an->setItems({QStringLiteral("DLK 23"), longAn});
    pick(form->von);
    // The popup was a window of its own. Focus and typed keys depend on the main window being
    // active again, so the next step waits for it.
    QVERIFY(QTest::qWaitForWindowActive(form));
    pick(form->an);
    QVERIFY(QTest::qWaitForWindowActive(form));
    // Item text and edit part are checked separately, since a limit on the edit part could cut the
    // one and leave the other whole.
    QCOMPARE(form->von->currentText(), longVon);
    QCOMPARE(form->von->lineEdit()->text(), longVon);
    QCOMPARE(form->an->lineEdit()->text(), longAn);

    typeInto(form->text, QStringLiteral("an der Einsatzstelle"));
    clickThroughWindow(form->ef);
    QVERIFY(f.log().endsWith(messageEntry(
        QStringLiteral("Rückmeldung"), longVon, longAn, QStringLiteral("an der Einsatzstelle"))));

    // Typing into the long name adds nothing: the field is over its limit already.
    clickThroughWindow(form->von->lineEdit());
    // With the cursor at the end the "X" would be appended visibly if it were accepted.
    QTest::keyClick(form->von, Qt::Key_End);
    typeText(form->von, QStringLiteral("X"));
    QCOMPARE(form->von->currentText(), longVon);
    // Typed anew over all of it, it stops at 20 again.
    QTest::keyClick(form->von, Qt::Key_A, Qt::ControlModifier);
    // The first letter replaces the selected long name, so the count starts afresh.
    // "Löschgruppenfahrzeug" has exactly 20 letters, and the blank and "Süd" behind it are
    // refused.
    typeText(form->von, QStringLiteral("Löschgruppenfahrzeug Süd"));
    QCOMPARE(form->von->currentText(), QStringLiteral("Löschgruppenfahrzeug"));
}

// The limit counts characters, not bytes: "Überörtliche Äußerungen!" has 24 and is cut to
// "Überörtliche Äußerun", although its umlauts take two bytes each in UTF-8.
void TestWorkflow::combo_typingAndPasting_stopAt20_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");

    const QString long25 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY");
    for (const char* field : {"von", "an"}) {
        QTest::addRow("%s: typed 25", field)
            << QString::fromLatin1(field) << long25 << QString() << long25.left(20);
        QTest::addRow("%s: umlauts typed 24", field)
            << QString::fromLatin1(field) << QStringLiteral("Überörtliche Äußerungen!") << QString()
            << QStringLiteral("Überörtliche Äußerun");
        QTest::addRow("%s: pasted 25", field)
            << QString::fromLatin1(field) << QString() << long25 << long25.left(20);
        // A paste that does not fit is cut, not refused as a whole. "Rettungswagen 1" has 15
        // characters, so "01234" still fits and the other five digits are dropped.
        QTest::addRow("%s: typed 15 then pasted 10", field)
            << QString::fromLatin1(field) << QStringLiteral("Rettungswagen 1") << QStringLiteral("0123456789")
            << QStringLiteral("Rettungswagen 101234");
        QTest::addRow("%s: exactly 20", field)
            << QString::fromLatin1(field) << QStringLiteral("12345678901234567890") << QString()
            << QStringLiteral("12345678901234567890");
    }
}

void TestWorkflow::combo_typingAndPasting_stopAt20()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);

    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    activate(form);
    platform::ComboBox* combo = field == QStringLiteral("von") ? form->von : form->an;
    QCOMPARE(combo->maxTypedLength(), 20);
    QLineEdit* edit = combo->lineEdit();
    // For the rows that only paste, the typed text is empty and this call just moves the focus
    // into the field.
    typeInto(edit, typed);
    if (!pasted.isEmpty()) {
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(combo, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(combo->currentText(), expected);

    // The log must show the same cut text as the field, with the other name empty.
    clickThroughWindow(form->ef);
    const QString von = combo == form->von ? expected : QString();
    const QString an = combo == form->an ? expected : QString();
    QVERIFY(f.log().endsWith(messageEntry(QStringLiteral("Rückmeldung"), von, an, QString())));
}

// An editable QComboBox by default adds its text to the list on Return. Here neither Return nor
// the Enter key of the keypad may do so, be the list empty or filled.
void TestWorkflow::combo_enter_addsNothingToList()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    activate(form);
    for (platform::ComboBox* combo : {form->von, form->an}) {
        typeInto(combo->lineEdit(), QStringLiteral("Neu"));
        QTest::keyClick(combo, Qt::Key_Return);
        QTest::keyClick(combo, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(combo->count(), 0);
        QCOMPARE(combo->currentText(), QStringLiteral("Neu"));

        // Filling the list clears the typed text and selects nothing. Tests that fill a list and
        // type a name must do it in this order.
        combo->setItems({QStringLiteral("ELW 1")});
        QCOMPARE(combo->currentText(), QString());
        typeInto(combo->lineEdit(), QStringLiteral("HLF 2"));
        QTest::keyClick(combo, Qt::Key_Return);
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->itemText(0), QStringLiteral("ELW 1"));
        QCOMPARE(combo->currentText(), QStringLiteral("HLF 2"));
    }
    // Enter inserted no message either.
    QCOMPARE(f.log(), FirstShowLog + activationBlock(QString(), QString()));
}

// Each press must have done its work when altKey() returns. A button that answered its key with a
// delayed click could merge both presses into one entry; the comparison directly after them,
// without waiting, rules that out.
void TestWorkflow::message_twoQuickAltE_twoEntries()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    activate(form);
    typeInto(form->text, QStringLiteral("Lagemeldung"));
    // Two presses in a row, with no turn of the event loop between them.
    altKey(Qt::Key_E);
    altKey(Qt::Key_E);
    const QString entry =
        messageEntry(QStringLiteral("Rückmeldung"), QString(), QString(), QStringLiteral("Lagemeldung"));
    QCOMPARE(f.log(), FirstShowLog + activationBlock(QString(), QString()) + entry + entry);
    QCOMPARE(f.counter(), QStringLiteral("12 Zeilen"));
}

void TestWorkflow::typ_rightButton_opensNothing()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    QTest::mouseClick(
        form->windowHandle(), Qt::RightButton, {}, form->typ->mapTo(form, form->typ->rect().center()));
    // Leaves time for a menu that would open with a delay, so that its absence means something.
    QTest::qWait(20);
    QVERIFY(!QApplication::activePopupWidget());
    QCOMPARE(checkedType(form), QStringLiteral("rm"));
    QCOMPARE(f.log(), FirstShowLog);
}

// The rows are chosen against the units "ELW 1" and "LF 16" set in the test. A completing combo
// box would turn "L" or "l" into "LF 16" and correct "elw 1" to "ELW 1". The full name, the longer
// one and the one that matches nothing must stay as typed too.
void TestWorkflow::combo_completesNothing_loggedAsTyped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    for (const char* field : {"von", "an"}) {
        QTest::addRow("%s: prefix of a unit", field) << QString::fromLatin1(field) << QStringLiteral("L");
        QTest::addRow("%s: prefix in another case", field)
            << QString::fromLatin1(field) << QStringLiteral("l");
        QTest::addRow("%s: a unit in another case", field)
            << QString::fromLatin1(field) << QStringLiteral("elw 1");
        QTest::addRow("%s: a unit's full name", field)
            << QString::fromLatin1(field) << QStringLiteral("LF 16");
        QTest::addRow("%s: longer than a unit", field)
            << QString::fromLatin1(field) << QStringLiteral("LF 16 Nord");
        QTest::addRow("%s: matching nothing", field)
            << QString::fromLatin1(field) << QStringLiteral("Polizei");
    }
}

void TestWorkflow::combo_completesNothing_loggedAsTyped()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);

    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    activate(form);
    const QStringList units {QStringLiteral("ELW 1"), QStringLiteral("LF 16")};
    // The lists are filled before anything is typed, because setItems() empties the field.
    form->von->setItems(units);
    form->an->setItems(units);
    auto* combo = form->findChild<platform::ComboBox*>(field);
    typeInto(combo->lineEdit(), typed);
    QCOMPARE(combo->currentText(), typed);
    // Leaving the field completes nothing either.
    QTest::keyClick(combo, Qt::Key_Tab);
    QVERIFY(!combo->hasFocus());
    QCOMPARE(combo->currentText(), typed);

    clickThroughWindow(form->ef);
    const QString von = field == QLatin1String("von") ? typed : QString();
    const QString an = field == QLatin1String("an") ? typed : QString();
    QCOMPARE(f.log(),
        FirstShowLog + activationBlock(QString(), QString())
            + messageEntry(QStringLiteral("Rückmeldung"), von, an, QString()));
    // The list still holds the two units as they were set, so the insert added nothing to it.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), units[0]);
    QCOMPARE(combo->itemText(1), units[1]);
}

// An empty page stands for the field's own page. The active column says whether the operation is
// activated first; rows for "ort" and "st" have false there, as both fields are disabled
// afterwards.
void TestWorkflow::altLetter_inField_typesNothing_clicksWhatTakesIt_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    // "nothing", or what takes the key: "akt", "ef", "speich", "Datei1", "N2", "PopupMenu1".
    QTest::addColumn<QString>("taken");

    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers altShift = Qt::AltModifier | Qt::ShiftModifier;
    // Nothing to click.
    for (const char* field : {"ort", "st"}) {
        // Of the keys in this group, some have no control at all, one belongs to a disabled button
        // and one to a button on a hidden page. The field must swallow them all the same way.
        const QString name = QString::fromLatin1(field);
        QTest::addRow("%s: Alt+E, Einfügen disabled", field)
            << name << QString() << false << int(Qt::Key_E) << alt << "nothing";
        QTest::addRow("%s: Alt+X", field) << name << QString() << false << int(Qt::Key_X) << alt << "nothing";
        QTest::addRow("%s: Alt+Shift+X", field)
            << name << QString() << false << int(Qt::Key_X) << altShift << "nothing";
        QTest::addRow("%s: Alt+1", field) << name << QString() << false << int(Qt::Key_1) << alt << "nothing";
        QTest::addRow("%s: Alt+S, Speichern on a hidden page", field)
            << name << QString() << false << int(Qt::Key_S) << alt << "nothing";
    }
    // These fields stand in the top bar, so they keep the focus on any page. That allows rows in
    // which the button belonging to the key is hidden while the field is in use.
    for (const char* field : {"text", "von", "an"}) {
        const QString name = QString::fromLatin1(field);
        QTest::addRow("%s: Alt+E before activation", field)
            << name << QStringLiteral("Einsatz") << false << int(Qt::Key_E) << alt << "nothing";
        QTest::addRow("%s: Alt+X", field)
            << name << QStringLiteral("Einsatz") << true << int(Qt::Key_X) << alt << "nothing";
        QTest::addRow("%s: Alt+A after activation", field)
            << name << QStringLiteral("Einsatz") << true << int(Qt::Key_A) << alt << "nothing";
        QTest::addRow("%s: Alt+A on Einheiten", field)
            << name << QStringLiteral("Einheiten") << false << int(Qt::Key_A) << alt << "nothing";
        QTest::addRow("%s: Alt+A on Optionen", field)
            << name << QStringLiteral("Optionen") << false << int(Qt::Key_A) << alt << "nothing";
        // Einfügen is enabled and Alt+E would click it, but with Shift added the key must do
        // nothing.
        QTest::addRow("%s: Alt+Shift+E", field)
            << name << QStringLiteral("Einsatz") << true << int(Qt::Key_E) << altShift << "nothing";
    }
    QTest::newRow("datn: Alt+A, Aktivieren on a hidden page")
        << "datn" << QString() << false << int(Qt::Key_A) << alt << "nothing";
    QTest::newRow("datn: Alt+E before activation")
        << "datn" << QString() << false << int(Qt::Key_E) << alt << "nothing";
    QTest::newRow("datn: Alt+X after activation")
        << "datn" << QString() << true << int(Qt::Key_X) << alt << "nothing";

    // Something takes it: as before.
    QTest::newRow("ort: Alt+A activates") << "ort" << QString() << false << int(Qt::Key_A) << alt << "akt";
    QTest::newRow("st: Alt+D opens Datei") << "st" << QString() << false << int(Qt::Key_D) << alt << "Datei1";
    QTest::newRow("text: Alt+E inserts")
        << "text" << QStringLiteral("Einsatz") << true << int(Qt::Key_E) << alt << "ef";
    QTest::newRow("von: Alt+T opens the type menu")
        << "von" << QStringLiteral("Einheiten") << false << int(Qt::Key_T) << alt << "PopupMenu1";
    QTest::newRow("an: Alt+? opens the help menu")
        << "an" << QStringLiteral("Optionen") << true << int(Qt::Key_Question) << alt << "N2";
    QTest::newRow("datn: Alt+S saves") << "datn" << QString() << true << int(Qt::Key_S) << alt << "speich";
}

void TestWorkflow::altLetter_inField_typesNothing_clicksWhatTakesIt()
{
    QFETCH(QString, field);
    QFETCH(QString, page);
    QFETCH(bool, active);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QString, taken);

    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    if (active)
        activate(form);
    // Shown after the activation, which itself switches to the Einsatz page.
    showPage(form, page.isEmpty() ? pageOf(field) : page);
    QLineEdit* edit = editOf(form, field);
    QVERIFY(edit && edit->isVisible() && edit->isEnabled());
    // "B3" serves three purposes below: it shows whether the field took the letter, it is the
    // logged location or message, and it is the name of the saved file.
    typeInto(edit, QStringLiteral("B3"));
    QCOMPARE(edit->text(), QStringLiteral("B3"));
    const QString before = f.log();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);

    // The field never takes the letter.
    QCOMPARE(edit->text(), QStringLiteral("B3"));
    if (taken == QLatin1String("nothing")) {
        QCOMPARE(f.log(), before);
        // Neither a menu nor a box may have opened, as a key without a taker has no effect at all.
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    } else if (taken == QLatin1String("akt")) {
        // The row that expects this has its text in "ort", so "B3" appears as the location and the
        // keyword is empty.
        QCOMPARE(f.log(), before + activationBlock(QStringLiteral("B3"), QString()));
        QVERIFY(inActivePhase(form));
    } else if (taken == QLatin1String("ef")) {
        QCOMPARE(f.log(), before + messageEntry(QStringLiteral("Rückmeldung"), QString(), QString(), "B3"));
    } else if (taken == QLatin1String("speich")) {
        // The file is waited for, while the log is compared once: saving must not write anything
        // into it.
        QTRY_VERIFY(QFile::exists(f.path(QStringLiteral("B3.rtf"))));
        QCOMPARE(f.log(), before);
    } else {
        // The remaining values are object names of menus. The menu is closed with Escape, so that
        // it does not stay open over the window when the test ends.
        QTRY_COMPARE(QApplication::activePopupWidget(), form->findChild<QMenu*>(taken));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QCOMPARE(f.log(), before);
    }
}

void TestWorkflow::altGr_characters_arrive_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<QString>("text");

    // AltGr as Windows reports it (Ctrl+Alt with the key of the letter) and as X11
    // does (the group switch with the key of the character); on a German keyboard
    // AltGr+E is the euro sign, and E is the accelerator of "Einfügen".
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    const Qt::KeyboardModifiers altGr = Qt::GroupSwitchModifier;
    // Five characters in both forms for six fields. Backslash and braces are included because on a
    // German keyboard they can only be typed with AltGr.
    for (const char* field : {"ort", "st", "text", "von", "an", "datn"}) {
        const QString name = QString::fromLatin1(field);
        QTest::addRow("%s: @ as Ctrl+Alt+Q", field)
            << name << int(Qt::Key_Q) << ctrlAlt << QStringLiteral("@");
        QTest::addRow("%s: € as Ctrl+Alt+E", field)
            << name << int(Qt::Key_E) << ctrlAlt << QStringLiteral("€");
        QTest::addRow("%s: { as Ctrl+Alt+7", field)
            << name << int(Qt::Key_7) << ctrlAlt << QStringLiteral("{");
        QTest::addRow("%s: \\ as Ctrl+Alt+ß", field)
            << name << int(Qt::Key_ssharp) << ctrlAlt << QStringLiteral("\\");
        QTest::addRow("%s: ~ as Ctrl+Alt++", field)
            << name << int(Qt::Key_Plus) << ctrlAlt << QStringLiteral("~");
        QTest::addRow("%s: @ as AltGr", field) << name << int(Qt::Key_At) << altGr << QStringLiteral("@");
        // 0x20ac is the Unicode code point of the euro sign. Qt uses the code point as key code
        // for printable characters that have no constant of their own.
        QTest::addRow("%s: € as AltGr", field) << name << 0x20ac << altGr << QStringLiteral("€");
        QTest::addRow("%s: { as AltGr", field)
            << name << int(Qt::Key_BraceLeft) << altGr << QStringLiteral("{");
        QTest::addRow("%s: \\ as AltGr", field)
            << name << int(Qt::Key_Backslash) << altGr << QStringLiteral("\\");
        QTest::addRow("%s: ~ as AltGr", field)
            << name << int(Qt::Key_AsciiTilde) << altGr << QStringLiteral("~");
    }
}

void TestWorkflow::altGr_characters_arrive()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QString, text);

    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    // In the active phase "Einfügen" is enabled, and Ctrl+Alt+E must not click it.
    QLineEdit* edit = fieldReadyForInput(form, field, QStringLiteral("a"));
    const QString before = f.log();
    // The character is framed by "a" and "b". The "b" shows that it arrived once, at the cursor,
    // and that the field still has the focus and takes further input.
    keyWithText(key, mods, text);
    keyWithText(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QCOMPARE(edit->text(), QStringLiteral("a") + text + QStringLiteral("b"));
    // An unchanged log shows for the E rows that the key was not taken for Alt+E.
    QCOMPARE(f.log(), before);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

void TestWorkflow::pastedLineBreaks_oneBlankEach_loggedOnOneLine_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("how"); // "Ctrl+V", "Shift+Insert", "menu" or "drop"
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");

    // A line break in a field would break the log's one line per entry, so it becomes one blank.
    // CR LF counts as a single break and gives one blank, not two.
    const QString shown = QStringLiteral("Nord Süd");
    for (const char* field : {"ort", "st", "text", "von", "an", "datn"}) {
        const QString name = QString::fromLatin1(field);
        QTest::addRow("%s: LF", field) << name << "Ctrl+V" << QStringLiteral("Nord\nSüd") << shown;
        QTest::addRow("%s: CR LF", field) << name << "Ctrl+V" << QStringLiteral("Nord\r\nSüd") << shown;
        QTest::addRow("%s: CR", field) << name << "Ctrl+V" << QStringLiteral("Nord\rSüd") << shown;
        // Traced through: CR LF gives one blank before A, CR LF and LF two before B, the two CR
        // two before C, and the last LF one at the end. Breaks at the ends are replaced as well,
        // not cut off.
        QTest::addRow("%s: several, at the ends", field)
            << name << "Ctrl+V" << QStringLiteral("\r\nA\r\n\nB\r\rC\n") << QStringLiteral(" A  B  C ");
        // In this order the two characters are no pair, so each gives a blank of its own.
        QTest::addRow("%s: LF CR is two breaks", field)
            << name << "Ctrl+V" << QStringLiteral("A\n\rB") << QStringLiteral("A  B");
        QTest::addRow("%s: Shift+Insert", field)
            << name << "Shift+Insert" << QStringLiteral("Nord\r\nSüd") << shown;
        QTest::addRow("%s: dropped", field) << name << "drop" << QStringLiteral("Nord\r\nSüd") << shown;
    }
}

void TestWorkflow::pastedLineBreaks_oneBlankEach_loggedOnOneLine()
{
    QFETCH(QString, field);
    QFETCH(QString, how);
    QFETCH(QString, pasted);
    QFETCH(QString, shown);

    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    QLineEdit* edit = fieldReadyForInput(form, field, QString());
    // The drop is sent to the line edit itself, also for a combo box; the key presses go to the
    // focus widget, which there is the combo box.
    if (how == QLatin1String("drop")) {
        dropText(edit, pasted);
    } else {
        QGuiApplication::clipboard()->setText(pasted);
        if (how == QLatin1String("Shift+Insert"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert, Qt::ShiftModifier);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    }
    // The field shows the blanks at once, so the operator sees what will be logged.
    QCOMPARE(edit->text(), shown);

    const QString before = f.log();
    // Each kind of field is followed to where its text ends up: location and keyword into the
    // activation block, "datn" into a file name, the others into a message.
    if (logsAtActivation(field)) {
        clickThroughWindow(form->akt);
        QCOMPARE(f.log(), before + activationWith(field, shown));
        QCOMPARE(f.counter(), QStringLiteral("8 Zeilen"));
    } else if (field == QLatin1String("datn")) {
        f.clickSave();
        // The blanks are kept in the file name as well, including those at its ends.
        QVERIFY(QFile::exists(f.path(shown + QStringLiteral(".rtf"))));
    } else {
        clickThroughWindow(form->ef);
        const QString von = field == QLatin1String("von") ? shown : QString();
        const QString an = field == QLatin1String("an") ? shown : QString();
        const QString text = field == QLatin1String("text") ? shown : QString();
        QCOMPARE(f.log(), before + messageEntry(QStringLiteral("Rückmeldung"), von, an, text));
        QCOMPARE(f.counter(), QStringLiteral("10 Zeilen"));
    }
}

// The combo boxes are left out, as they stop at 20 characters.
void TestWorkflow::longText_40000Characters_loggedWhole_data()
{
    QTest::addColumn<QString>("field");
    for (const char* field : {"text", "ort", "st", "datn"})
        QTest::newRow(field) << QString::fromLatin1(field);
}

void TestWorkflow::longText_40000Characters_loggedWhole()
{
    QFETCH(QString, field);

    QString whole;
    // Numbered pieces, "Lage 0 Lage 1 ...", make the text differ along its length, so a lost,
    // doubled or swapped part is noticed, which 40000 equal letters would hide. The loop
    // overshoots a little and truncate() sets the exact length. That is beyond the 32767
    // characters a QLineEdit takes by default.
    for (int i = 0; whole.size() < 40000; ++i)
        whole += QStringLiteral("Lage %1 ").arg(i);
    whole.truncate(40000);
    const QString typed = whole + QStringLiteral("ü");

    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    QLineEdit* edit = fieldReadyForInput(form, field, QString());
    QGuiApplication::clipboard()->setText(whole);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    // Typing goes on behind it.
    typeText(QApplication::focusWidget(), QStringLiteral("ü"));
    // The sizes come first: 40001 against a smaller number says more in a failure message than two
    // endless strings.
    QCOMPARE(edit->text().size(), typed.size());
    QCOMPARE(edit->text(), typed);

    const QString before = f.log();
    // For "datn" the test ends with the comparison of the field; such a long name is not saved.
    if (logsAtActivation(field)) {
        clickThroughWindow(form->akt);
        QCOMPARE(f.log(), before + activationWith(field, typed));
    } else if (field == QLatin1String("text")) {
        clickThroughWindow(form->ef);
        QCOMPARE(f.log(), before + messageEntry(QStringLiteral("Rückmeldung"), QString(), QString(), typed));
        QCOMPARE(f.counter(), QStringLiteral("10 Zeilen"));
    }
}

// Reads the colours from rendered pixels and not from the palette, because a style or style sheet
// may paint a field otherwise than its palette says.
void TestWorkflow::activation_disabledFieldsOnButtonFace_othersWhite()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    const QColor white(Qt::white);
    const QColor face = form->palette().color(QPalette::Active, QPalette::Button);
    // If both colours were the same, the comparisons below could not tell a disabled field from an
    // enabled one.
    QVERIFY(face != white);
    // A pixel inside the frame, left of any text.
    auto background = [](QLineEdit* edit) {
        // Four pixels from the right edge at half height, inside the frame and clear of a short
        // text such as "Nord".
        return QColor(edit->grab().toImage().pixel(edit->width() - 4, edit->height() / 2));
    };
    showEinsatz(form);
    for (const char* name : {"ort", "st", "text"})
        QCOMPARE(background(editOf(form, QString::fromLatin1(name))), white);
    typeInto(form->ort, QStringLiteral("Nord"));
    activate(form);
    QVERIFY(inActivePhase(form));
    // One field with text and one without: both turn to the button colour, while the fields of the
    // top bar stay white.
    QCOMPARE(background(form->ort), face);
    QCOMPARE(background(form->st), face);
    for (const char* name : {"text", "von", "an"})
        QCOMPARE(background(editOf(form, QString::fromLatin1(name))), white);
    // This field stands on another page, which is shown before its colour is read.
    showPage(form, QStringLiteral("Optionen"));
    QCOMPARE(background(form->datn), white);
}

// Written out instead of QTEST_MAIN, because the tests need platform::Application in place of a
// plain QApplication. It has to exist before the first window and outlive the tests. qExec()
// returns the number of failed tests, so the process ends with 0 only if none failed.
int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    TestWorkflow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_workflow.moc"
