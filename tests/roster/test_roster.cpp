// The unit roster in the real main window: the station list, the operation list,
// moving units with "->" and "<-", the item lists of "von" and "an" that the moves
// refill, and adding a unit with "+" through the input box. Driven with real
// mouse and key events.

#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/Collation.h"
#include "platform/ComboBox.h"
#include "platform/LogView.h"
#include "platform/PageControl.h"
#include "platform/PushButton.h"
#include "platform/RegionalSettings.h"
#include "platform/SortedListBox.h"
#include "support/GermanRegion.h"
#include "support/Input.h"
#include "support/LogLines.h"
#include "support/MainWindow.h"
#include "support/ModalWatcher.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using platform::ComboBox;
using platform::SortedListBox;
using support::clickName;

namespace {

// One stamp serves the expected entries because the clock stands still. It is built during static
// initialisation, before initTestCase() sets the region and the clock, so it cannot come from the
// program's own settings; initTestCase() checks that both agree.
const QString kStamp = support::germanStamp();

// The name goes in untouched behind one blank, so a name that itself begins with a blank gives two
// blanks after the time.
QString assigned(const QString& unit)
{
    return kStamp + u' ' + unit + QStringLiteral(" dem Einsatz zugeordnet");
}

QString removed(const QString& unit)
{
    return kStamp + u' ' + unit + QStringLiteral(" aus dem Einsatz entfernt");
}

// Reads the item list in its order and leaves out the text in the edit field. The tests need the
// two apart: a sender can stay in the field after its item has gone.
QStringList itemsOf(const QComboBox* combo)
{
    QStringList result;
    for (int i = 0; i < combo->count(); ++i)
        result << combo->itemText(i);
    return result;
}

// An empty string stands for no selection, which lets the data rows of move() write "" for a list
// where nothing is clicked and compare it directly.
QString selectedName(const SortedListBox* list)
{
    const int i = list->selectedIndex();
    return i < 0 ? QString() : list->nameAt(i);
}

// The first two accept the box, the last three give it up. Accepting adds a unit unless the field
// is empty.
enum class Closing { OkButton, Enter, CancelButton, Escape, CloseBox };

// What the operator met in the input box.
struct InputBoxSeen {
    // Copied out while the box is open, since its widgets are not at hand after the click that
    // opened it returns. startText is read before typing, textBeforeClosing after it and just
    // before the box is closed.
    QString caption, prompt, okText, cancelText, startText, textBeforeClosing;
    bool okIsDefault = false;
    bool focusInField = false;
    bool mainWindowBlocked = false;
    int maxLength = 0;
    // The defaults differ from what inputBox_asOperatorMeetsIt() expects, so a box whose parts
    // could not be found fails there instead of passing unread.
    Qt::WindowModality modality = Qt::NonModal;
    QPoint centre, screenCentre;
};

} // namespace

// Lets Closing stand as a column of a Qt Test data table. The macro specialises a Qt template, so
// it has to be at global scope, behind the enum and outside the unnamed namespace.
Q_DECLARE_METATYPE(Closing)

class TestRoster : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test knows these two by name: initTestCase() runs once ahead of the tests, cleanup()
    // after each test function and after each of its data rows.
    void initTestCase();
    void cleanup();

    // Qt Test finds the table for a test by the suffix _data. Renaming one of such a pair without
    // the other leaves the test without its rows.
    void move_data();
    void move();
    void assign_anyOrder_sameSortedOrderEverywhere_data();
    void assign_anyOrder_sameSortedOrderEverywhere();
    void sameName_onlySelectedMoves_bothOneAfterOther();
    void remove_unitShownInVon_keepsTextNotOffered();
    void caseVariants_standSideBySide();
    void leadingBlank_twoBlanksAfterTime();
    void beforeActivation_movesDoNothing_plusWorks();
    void failedAppend_movesNothing_refillsNothing();

    void inputBox_asOperatorMeetsIt();
    void inputBox_closing_data();
    void inputBox_closing();
    void inputBox_pastedLineBreaks_becomeBlanks_data();
    void inputBox_pastedLineBreaks_becomeBlanks();
    void inputBox_altTypesNothing_altGrArrives_data();
    void inputBox_altTypesNothing_altGrArrives();
    void tabInName_shownAsGap_nameUnchanged();
    void plus_sortedPlace_notOfferedUntilAssigned();
    void restart_stationListIsRosterFileAgain();

private:
    // Plain private methods, not slots, so Qt Test does not run them as tests. A failed QVERIFY or
    // QCOMPARE in one of them marks the test as failed but returns from the helper alone; the
    // calling test carries on.
    void start(const QStringList& roster);
    void activate();
    void showUnitsPage();
    void assign(const QString& name);
    void pick(ComboBox* combo, int index);
    void type(ComboBox* combo, const QString& text);
    // Clicks "+", types `typed` into the input box and closes it the given way.
    // With probeMainWindow, it also clicks the first name of the station list while
    // the box is open.
    InputBoxSeen plus(const QString& typed, Closing how, bool* acted, bool probeMainWindow = false);
    QStringList newEntries(const QString& before) const;

    // Owns the window and its surroundings. m_form merely points into it and has to be set again
    // when the form is replaced, as the restart test does.
    std::unique_ptr<support::MainWindow> m_win;
    TForm1* m_form = nullptr; // the window of m_win
};

// Fixes region and clock before a window exists, then compares the program's timestamp with
// kStamp. If that fails, Qt Test runs none of the tests, whose expected entries would all be
// wrong.
void TestRoster::initTestCase()
{
    support::useGermanRegionalValues();
    support::setClock(support::fixedMoment());
    QCOMPARE(platform::RegionalSettings::instance().timestamp(), kStamp);
}

// Runs even when a failed check has left the test early. The pointer is cleared before its window
// is destroyed, and the check for open windows comes last, so that the main window itself is
// already gone by then.
void TestRoster::cleanup()
{
    m_form = nullptr;
    m_win.reset();
    support::verifyNoWindowOpen();
}

// Writes the names to the roster file in the order given, before the window that reads them is
// made. Tests pass them unsorted on purpose, so that comparing names() also proves the sorting.
void TestRoster::start(const QStringList& roster)
{
    m_win = std::make_unique<support::MainWindow>(support::WorkingDir::rosterFile(roster));
    m_form = m_win->form.get();
    QVERIFY(m_win->valid());
    // The log of a fresh window already has three lines. Tests therefore compare against a copy of
    // the text taken earlier and not against an empty log.
    QCOMPARE(m_form->memo->lineCount(), 3);
}

// Presses the button on the first page, hence the check for index 0: it has to come before
// showUnitsPage(), which leaves that page. Afterwards both move buttons are enabled.
void TestRoster::activate()
{
    QCOMPARE(m_form->PageControl1->currentIndex(), 0);
    QTest::mouseClick(m_form->akt, Qt::LeftButton);
    QVERIFY(m_form->eadd->isEnabled());
    QVERIFY(m_form->el->isEnabled());
}

// Switches by a click on the tab, as an operator would. The visibility checks matter because the
// mouse events of the tests are aimed at these widgets.
void TestRoster::showUnitsPage()
{
    QTest::mouseClick(m_form->PageControl1, Qt::LeftButton, {}, m_form->PageControl1->tabRect(1).center());
    QCOMPARE(m_form->PageControl1->currentIndex(), 1);
    QVERIFY(m_form->s2->isVisible());
    QVERIFY(m_form->s4->isVisible());
    QVERIFY(m_form->eneu->isVisible());
}

// Checks nothing itself, so callers compare the lists or the log afterwards. It needs activate()
// first, as the button is disabled until then.
void TestRoster::assign(const QString& name)
{
    clickName(m_form->s2, name);
    QTest::mouseClick(m_form->eadd, Qt::LeftButton);
}

void TestRoster::pick(ComboBox* combo, int index)
{
    // The arrow keys walk the drop-down list, as the operator picks with them.
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    // Walks downwards one item per key press: from -1, index 0 takes one press and index 2 takes
    // three. An index above the current one in the list cannot be reached; the comparison behind
    // the loop then fails.
    while (combo->currentIndex() < index) {
        const int was = combo->currentIndex();
        QTest::keyClick(combo, Qt::Key_Down);
        // Stops the loop when a key press does not move on, for example at the end of the list;
        // without it the loop would not end.
        QVERIFY(combo->currentIndex() > was);
    }
    QCOMPARE(combo->currentIndex(), index);
}

void TestRoster::type(ComboBox* combo, const QString& text)
{
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    // The typed text has to replace what is in the field. Without the selection it would be
    // inserted into the old text.
    combo->lineEdit()->selectAll();
    support::typeText(combo->lineEdit(), text);
    // Also catches a text that the field has cut or completed while it was typed.
    QCOMPARE(combo->currentText(), text);
}

// The click on "+" does not return while the box is open, so everything done to the box happens in
// the handler passed to withModal(). The handler fills `seen` during that call. `acted` receives
// the result of withModal(), which callers verify before they trust the rest.
InputBoxSeen TestRoster::plus(const QString& typed, Closing how, bool* acted, bool probeMainWindow)
{
    InputBoxSeen seen;
    *acted = support::withModal(
        support::activeModalNamed(QStringLiteral("inputBox")),
        [&](QWidget* w) {
            auto* box = qobject_cast<QDialog*>(w);
            auto* prompt = box->findChild<QLabel*>(QStringLiteral("prompt"));
            auto* edit = box->findChild<QLineEdit*>(QStringLiteral("edit"));
            auto* ok = box->findChild<QPushButton*>(QStringLiteral("ok"));
            auto* cancel = box->findChild<QPushButton*>(QStringLiteral("cancel"));
            // The box must be closed here too, or the click that opened it would not come back.
            // `seen` then keeps its defaults.
            if (!prompt || !edit || !ok || !cancel) {
                box->reject();
                return;
            }
            // Read before the first key or click, so that start text and focus are those the
            // operator meets.
            seen.caption = box->windowTitle();
            seen.prompt = prompt->text();
            seen.okText = ok->text();
            seen.cancelText = cancel->text();
            seen.okIsDefault = ok->isDefault() && !cancel->isDefault();
            seen.startText = edit->text();
            seen.focusInField = QApplication::focusWidget() == edit;
            seen.maxLength = edit->maxLength();
            seen.modality = box->windowModality();
            seen.centre = box->frameGeometry().center();
            seen.screenCentre = box->screen()->availableGeometry().center();

            // Needs a station list with at least one name and no selection: the probe clicks row 0
            // and takes an index still at -1 as proof that the click did not arrive.
            if (probeMainWindow) {
                SortedListBox* s2 = m_form->s2;
                // Through the window, as the window system delivers it: a click sent
                // to the widget itself would pass by the modality.
                const QPoint at = s2->viewport()->mapTo(m_form, s2->visualItemRect(s2->item(0)).center());
                QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {}, at);
                seen.mainWindowBlocked =
                    s2->selectedIndex() == -1 && QApplication::activeModalWidget() == box;
            }
            support::typeText(edit, typed);
            // Has to be read before closing. It shows what the field accepted, which is shorter
            // than `typed` when the length limit cuts it.
            seen.textBeforeClosing = edit->text();
            // The two keys go to the edit field and not to a button, so Enter has to find its way
            // to the default button and Escape to the dialog, as when the operator types.
            switch (how) {
            case Closing::OkButton:
                QTest::mouseClick(ok, Qt::LeftButton);
                break;
            case Closing::Enter:
                QTest::keyClick(edit, Qt::Key_Return);
                break;
            case Closing::CancelButton:
                QTest::mouseClick(cancel, Qt::LeftButton);
                break;
            case Closing::Escape:
                QTest::keyClick(edit, Qt::Key_Escape);
                break;
            case Closing::CloseBox:
                box->close();
                break;
            }
        },
        [this] { QTest::mouseClick(m_form->eneu, Qt::LeftButton); });
    return seen;
}

// Counts from the moment `before` was taken, not from the previous call: a test that keeps one
// `before` through three moves gets three entries.
QStringList TestRoster::newEntries(const QString& before) const
{
    return support::entriesAdded(before, m_form->memo->logText());
}

// The rows start from the state that move() sets up: three units at the station, two in the
// operation. `operation` is also the expected item list of both "von" and "an", as a press refills
// them from the operation list.
void TestRoster::move_data()
{
    QTest::addColumn<bool>("assignButton");
    QTest::addColumn<QString>("selectInSource"); // empty: nothing selected
    QTest::addColumn<QString>("selectInOther");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("station");
    QTest::addColumn<QStringList>("operation");

    // The start state, in sorted order. Rows without a selection in the source list expect it
    // unchanged.
    const QStringList station {"ELW 1", "LF 10", "RTW"};
    const QStringList operation {"HLF 20", "TLF 16"};
    QTest::newRow("-> with a selection")
        << true << "LF 10"
        << "TLF 16" << QStringList {assigned("LF 10")} << QStringList {"ELW 1", "RTW"}
        << QStringList {"HLF 20", "LF 10", "TLF 16"};
    QTest::newRow("-> with a selection, none in the operation list")
        << true << "ELW 1"
        << "" << QStringList {assigned("ELW 1")} << QStringList {"LF 10", "RTW"}
        << QStringList {"ELW 1", "HLF 20", "TLF 16"};
    QTest::newRow("-> without a selection") << true << ""
                                            << "TLF 16" << QStringList {} << station << operation;
    // HLF 20 goes back to its sorted place between ELW 1 and LF 10, not to the end. It is also the
    // unit picked in "von", so this row shows that the sender's text outlives the unit's
    // departure.
    QTest::newRow("<- with a selection")
        << false << "HLF 20"
        << "RTW" << QStringList {removed("HLF 20")} << QStringList {"ELW 1", "HLF 20", "LF 10", "RTW"}
        << QStringList {"TLF 16"};
    QTest::newRow("<- with a selection, none in the station list")
        << false << "TLF 16"
        << "" << QStringList {removed("TLF 16")} << QStringList {"ELW 1", "LF 10", "RTW", "TLF 16"}
        << QStringList {"HLF 20"};
    QTest::newRow("<- without any selection") << false << ""
                                              << "" << QStringList {} << station << operation;
    // A selection in the station list must not be taken for one in the operation list: "<-" looks
    // at its own source.
    QTest::newRow("<- without a selection") << false << ""
                                            << "RTW" << QStringList {} << station << operation;
}

void TestRoster::move()
{
    QFETCH(bool, assignButton);
    QFETCH(QString, selectInSource);
    QFETCH(QString, selectInOther);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, station);
    QFETCH(QStringList, operation);

    start({"TLF 16", "RTW", "LF 10", "HLF 20", "ELW 1"});
    activate();
    showUnitsPage();
    assign("HLF 20");
    assign("TLF 16");
    QCOMPARE(m_form->s2->names(), (QStringList {"ELW 1", "LF 10", "RTW"}));
    QCOMPARE(m_form->s4->names(), (QStringList {"HLF 20", "TLF 16"}));
    // A sender picked from the list, an addressee typed.
    pick(m_form->von, 0);
    // "von" now stands on item 0 while "an" holds a text that is no item. The checks after the
    // press tell these two cases apart.
    QCOMPARE(m_form->von->currentText(), QStringLiteral("HLF 20"));
    type(m_form->an, QStringLiteral("Leitstelle"));

    // Source and other swap with the direction, so one set of checks covers both buttons.
    SortedListBox* source = assignButton ? m_form->s2 : m_form->s4;
    SortedListBox* other = assignButton ? m_form->s4 : m_form->s2;
    platform::PushButton* button = assignButton ? m_form->eadd : m_form->el;
    if (!selectInOther.isEmpty())
        clickName(other, selectInOther);
    if (!selectInSource.isEmpty())
        clickName(source, selectInSource);
    QCOMPARE(selectedName(source), selectInSource);

    // Taken after the two units of the setup were assigned, so that their entries do not count.
    const QString before = m_form->memo->logText();
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(newEntries(before), entries);
    QCOMPARE(m_form->s2->names(), station);
    QCOMPARE(m_form->s4->names(), operation);
    QCOMPARE(itemsOf(m_form->an), operation);
    QCOMPARE(itemsOf(m_form->von), operation);
    // What the operator typed or picked stays, even a unit that has just left.
    QCOMPARE(m_form->von->currentText(), QStringLiteral("HLF 20"));
    QCOMPARE(m_form->an->currentText(), QStringLiteral("Leitstelle"));
    // Before the press this was 0. Refilling drops the current item and keeps the text, and this
    // holds in the rows that move nothing as well, because a press without a selection refills
    // too.
    QCOMPARE(m_form->von->currentIndex(), -1);
    QCOMPARE(m_form->an->currentIndex(), -1);
    // The list the unit left has no selection; the other keeps its own.
    QCOMPARE(source->selectedIndex(), -1);
    QVERIFY(source->selectedItems().isEmpty());
    QCOMPARE(selectedName(other), selectInOther);
    QCOMPARE(other->selectedItems().size(), selectInOther.isEmpty() ? 0 : 1);

    // The same button again moves nothing until another unit is selected.
    const QString afterFirst = m_form->memo->logText();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_form->memo->logText(), afterFirst);
    QCOMPARE(m_form->s2->names(), station);
    QCOMPARE(m_form->s4->names(), operation);
    QCOMPARE(itemsOf(m_form->von), operation);
    QCOMPARE(m_form->von->currentText(), QStringLiteral("HLF 20"));
    QCOMPARE(selectedName(other), selectInOther);
}

void TestRoster::assign_anyOrder_sameSortedOrderEverywhere_data()
{
    QTest::addColumn<QStringList>("order");
    QStringList units {"TLF 16", "ELW 1", "drehleiter"};
    // next_permutation() yields all six orders only if it starts from the smallest one. This sort
    // goes by character code: ELW 1, TLF 16, drehleiter, with the small letter last, unlike the
    // order the lists show.
    std::sort(units.begin(), units.end());
    do {
        QTest::newRow(qPrintable(units.join(QStringLiteral(", ")))) << units;
    } while (std::next_permutation(units.begin(), units.end()));
}

void TestRoster::assign_anyOrder_sameSortedOrderEverywhere()
{
    QFETCH(QStringList, order);
    start({"TLF 16", "drehleiter", "ELW 1", "RTW"});
    activate();
    showUnitsPage();
    const QString before = m_form->memo->logText();
    for (const QString& unit : order)
        assign(unit);

    // The small d comes first here, since the lists sort by letter regardless of case; by
    // character code drehleiter would be last.
    const QStringList sorted {"drehleiter", "ELW 1", "TLF 16"};
    QCOMPARE(m_form->s4->names(), sorted);
    QCOMPARE(itemsOf(m_form->von), sorted);
    QCOMPARE(itemsOf(m_form->an), sorted);
    QCOMPARE(m_form->s2->names(), QStringList {"RTW"});
    // The log keeps the order of assigning while the lists are sorted, so the expected entries
    // follow `order`.
    QStringList log;
    for (const QString& unit : order)
        log << assigned(unit);
    QCOMPARE(newEntries(before), log);
    // The drop-down shows the item list as it stands.
    QCOMPARE(m_form->von->view()->model()->rowCount(), 3);
}

// Two units share a name, so names alone cannot tell which one moved. The test compares item
// pointers: a move that looked up the name instead of the selection would take the first of the
// two and be caught.
void TestRoster::sameName_onlySelectedMoves_bothOneAfterOther()
{
    start({"LF 10", "DLK 23", "LF 10"});
    activate();
    showUnitsPage();
    QCOMPARE(m_form->s2->names(), (QStringList {"DLK 23", "LF 10", "LF 10"}));
    // Sorted, DLK 23 is row 0 and the two LF 10 are rows 1 and 2. The second one is moved, so this
    // item has to be in row 1 afterwards.
    const QListWidgetItem* first = m_form->s2->item(1);
    const QString before = m_form->memo->logText();

    // The second of the two: the first stays where it was.
    clickName(m_form->s2, QStringLiteral("LF 10"), 1);
    QTest::mouseClick(m_form->eadd, Qt::LeftButton);
    QCOMPARE(m_form->s2->names(), (QStringList {"DLK 23", "LF 10"}));
    QCOMPARE(m_form->s2->item(1), first);
    QCOMPARE(m_form->s4->names(), QStringList {"LF 10"});
    QCOMPARE(m_form->s2->selectedIndex(), -1);

    clickName(m_form->s2, QStringLiteral("LF 10"));
    QTest::mouseClick(m_form->eadd, Qt::LeftButton);
    const QStringList twice {"LF 10", "LF 10"};
    QCOMPARE(m_form->s2->names(), QStringList {"DLK 23"});
    QCOMPARE(m_form->s4->names(), twice);
    // Both are offered: the item lists do not merge equal names.
    QCOMPARE(itemsOf(m_form->von), twice);
    QCOMPARE(itemsOf(m_form->an), twice);
    QCOMPARE(newEntries(before), (QStringList {assigned("LF 10"), assigned("LF 10")}));

    // Back again: only the selected one of the two leaves.
    const QListWidgetItem* stays = m_form->s4->item(0);
    clickName(m_form->s4, QStringLiteral("LF 10"), 1);
    QTest::mouseClick(m_form->el, Qt::LeftButton);
    QCOMPARE(m_form->s4->names(), QStringList {"LF 10"});
    QCOMPARE(m_form->s4->item(0), stays);
    QCOMPARE(m_form->s2->names(), (QStringList {"DLK 23", "LF 10"}));
    QCOMPARE(itemsOf(m_form->von), QStringList {"LF 10"});
    // Two assignments and one removal since `before` was taken.
    QCOMPARE(newEntries(before).size(), 3);
    QCOMPARE(newEntries(before).last(), removed("LF 10"));
}

void TestRoster::remove_unitShownInVon_keepsTextNotOffered()
{
    // 23 characters, so a limit of 20 applied to the items or to the restored text would cut off
    // the end and show.
    const QString longName = QStringLiteral("Gerätewagen Gefahrgut 2"); // longer than 20
    start({"HLF 20", "ELW 1", longName});
    activate();
    showUnitsPage();
    assign("HLF 20");
    assign("ELW 1");
    assign(longName);
    QCOMPARE(itemsOf(m_form->von), (QStringList {"ELW 1", longName, "HLF 20"}));
    // The sorted items are ELW 1, the long name and HLF 20, so index 2 is the unit that leaves
    // next.
    pick(m_form->von, 2);
    QCOMPARE(m_form->von->currentText(), QStringLiteral("HLF 20"));
    // The items the program puts in are not cut to the 20 characters of typing.
    pick(m_form->an, 1);
    QCOMPARE(m_form->an->currentText(), longName);

    clickName(m_form->s4, QStringLiteral("HLF 20"));
    QTest::mouseClick(m_form->el, Qt::LeftButton);
    QCOMPARE(m_form->von->currentText(), QStringLiteral("HLF 20"));
    QCOMPARE(itemsOf(m_form->von), (QStringList {"ELW 1", longName}));
    QCOMPARE(m_form->von->findText(QStringLiteral("HLF 20")), -1);
    QCOMPARE(m_form->von->currentIndex(), -1);
    QCOMPARE(m_form->an->currentText(), longName);
    // The long name is still item 1 of "an", yet it is not the current item any more: the refill
    // puts the text back without selecting the item that matches it.
    QCOMPARE(m_form->an->currentIndex(), -1);
    QCOMPARE(m_form->s2->names(), QStringList {"HLF 20"});

    // The long name leaves too; the addressee still shows it whole.
    clickName(m_form->s4, longName);
    QTest::mouseClick(m_form->el, Qt::LeftButton);
    QCOMPARE(m_form->an->currentText(), longName);
    QCOMPARE(itemsOf(m_form->an), QStringList {"ELW 1"});
}

void TestRoster::caseVariants_standSideBySide()
{
    const QStringList variants {"rtw 2", "RTW 2", "Rtw 2"};
    start({"rtw 2", "TLF", "RTW 2", "ELW", "Rtw 2", "rtw 1", "RTW 3"});
    activate();
    showUnitsPage();
    // The three variants fill the rows between `before` and `after`, in some order.
    const auto check = [&](const QStringList& names, const QString& before, const QString& after) {
        // indexOf() gives -1 for a missing name, which makes `at` 0 and fails the next check. In
        // the station list "rtw 1" is row 1, so `at` is 2, the variants fill rows 2 to 4 and "RTW
        // 3" has to be row 5. value() returns an empty string past the end, so a short list fails
        // without a crash.
        const int at = names.indexOf(before) + 1;
        QVERIFY2(at > 0, qPrintable(names.join(u'|')));
        QCOMPARE(names.value(at + 3), after);
        QStringList middle = names.mid(at, 3);
        QStringList expected = variants;
        // Both sides are sorted the same way, with regard to case, so the order among the variants
        // does not matter but a lost or doubled one does.
        middle.sort();
        expected.sort();
        QCOMPARE(middle, expected);
    };
    check(m_form->s2->names(), QStringLiteral("rtw 1"), QStringLiteral("RTW 3"));

    // In the operation list too, whatever the order of assigning.
    assign(QStringLiteral("TLF"));
    assign(QStringLiteral("Rtw 2"));
    assign(QStringLiteral("RTW 3"));
    assign(QStringLiteral("rtw 2"));
    assign(QStringLiteral("rtw 1"));
    assign(QStringLiteral("RTW 2"));
    check(m_form->s4->names(), QStringLiteral("rtw 1"), QStringLiteral("RTW 3"));
    // Compared with the list itself and not with fixed names, since the order among the variants
    // is left open. The drop-down lists must still show the same one.
    QCOMPARE(itemsOf(m_form->von), m_form->s4->names());
    QCOMPARE(itemsOf(m_form->an), m_form->s4->names());
    QCOMPARE(m_form->s2->names(), QStringList {"ELW"});
}

void TestRoster::leadingBlank_twoBlanksAfterTime()
{
    start({"ELW", " RTW 1"});
    activate();
    showUnitsPage();
    const QString before = m_form->memo->logText();
    assign(QStringLiteral(" RTW 1"));
    QCOMPARE(m_form->s4->names(), QStringList {" RTW 1"});
    QCOMPARE(itemsOf(m_form->von), QStringList {" RTW 1"});
    clickName(m_form->s4, QStringLiteral(" RTW 1"));
    QTest::mouseClick(m_form->el, Qt::LeftButton);
    const QStringList entries = newEntries(before);
    // Written out instead of using assigned() and removed(), so that both blanks can be seen: one
    // separates the time, the other belongs to the name.
    QCOMPARE(entries,
        (QStringList {kStamp + QStringLiteral("  RTW 1 dem Einsatz zugeordnet"),
            kStamp + QStringLiteral("  RTW 1 aus dem Einsatz entfernt")}));
    QVERIFY(m_form->s2->names().contains(QStringLiteral(" RTW 1")));
}

// Leaves out activate() on purpose. The page can be opened and units added, but both move buttons
// stay disabled and the clicks on them must have no effect.
void TestRoster::beforeActivation_movesDoNothing_plusWorks()
{
    start({"HLF 20", "ELW 1"});
    showUnitsPage();
    QVERIFY(!m_form->eadd->isEnabled());
    QVERIFY(!m_form->el->isEnabled());
    QVERIFY(m_form->eneu->isEnabled());
    const QString before = m_form->memo->logText();

    // The operator can select before activation, but not move.
    clickName(m_form->s2, QStringLiteral("HLF 20"));
    QTest::mouseClick(m_form->eadd, Qt::LeftButton);
    QTest::mouseClick(m_form->el, Qt::LeftButton);
    QCOMPARE(m_form->memo->logText(), before);
    QCOMPARE(m_form->s2->names(), (QStringList {"ELW 1", "HLF 20"}));
    QCOMPARE(m_form->s4->count(), 0);
    QCOMPARE(m_form->von->count(), 0);
    QCOMPARE(m_form->an->count(), 0);
    QCOMPARE(selectedName(m_form->s2), QStringLiteral("HLF 20"));

    bool acted = false;
    plus(QStringLiteral("DLK 23"), Closing::OkButton, &acted);
    QVERIFY(acted);
    // DLK 23 goes in at row 0 and pushes HLF 20 from row 1 to row 2. A selection kept by row
    // number would now be on ELW 1.
    QCOMPARE(m_form->s2->names(), (QStringList {"DLK 23", "ELW 1", "HLF 20"}));
    // The new unit is not selected; the selection stays on its name.
    QCOMPARE(selectedName(m_form->s2), QStringLiteral("HLF 20"));
    QCOMPARE(m_form->memo->logText(), before);
    QCOMPARE(m_form->von->count(), 0);
    QCOMPARE(m_form->an->count(), 0);
}

// A move writes its log entry first and touches the lists afterwards. When the entry does not fit,
// units, selections and item lists must be as before, in both directions.
void TestRoster::failedAppend_movesNothing_refillsNothing()
{
    start({"HLF 20", "ELW 1", "LF 10"});
    activate();
    showUnitsPage();
    assign("ELW 1");
    pick(m_form->von, 0);
    type(m_form->an, QStringLiteral("Zentrale"));
    // A persistent index becomes invalid when its row is removed or the model is reset. It thus
    // reveals a refill even if the same names were put in again.
    const QPersistentModelIndex vonItem(m_form->von->model()->index(0, 0));
    const QPersistentModelIndex anItem(m_form->an->model()->index(0, 0));

    // The log has room for a few characters only.
    m_form->memo->setCapacity(m_form->memo->length() + 10);
    const QString before = m_form->memo->logText();

    // The error box is modal and holds up the click until OK is pressed in the handler. The
    // message is copied out there and compared once the box is gone.
    const auto pressFailing = [&](platform::PushButton* button) {
        QString message;
        const bool shown = support::withModal(
            support::activeModalNamed(QStringLiteral("errorBox")),
            [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                message = box->text();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            },
            [&] { QTest::mouseClick(button, Qt::LeftButton); });
        QVERIFY(shown);
        QCOMPARE(message, QStringLiteral("Fehler bei Einfügen von RichEdit-Zeile."));
    };

    clickName(m_form->s2, QStringLiteral("HLF 20"));
    pressFailing(m_form->eadd);
    // Not compared for equality: the log may have taken the part of the entry that still fitted.
    QVERIFY(m_form->memo->logText().startsWith(before));
    QCOMPARE(m_form->s2->names(), (QStringList {"HLF 20", "LF 10"}));
    QCOMPARE(selectedName(m_form->s2), QStringLiteral("HLF 20"));
    QCOMPARE(m_form->s4->names(), QStringList {"ELW 1"});
    // Not refilled: the picked item is still the current one, the items are the same.
    QVERIFY(vonItem.isValid());
    QVERIFY(anItem.isValid());
    // A refill would have made this -1, as move() shows.
    QCOMPARE(m_form->von->currentIndex(), 0);
    QCOMPARE(m_form->von->currentText(), QStringLiteral("ELW 1"));
    QCOMPARE(m_form->an->currentText(), QStringLiteral("Zentrale"));

    clickName(m_form->s4, QStringLiteral("ELW 1"));
    pressFailing(m_form->el);
    QCOMPARE(m_form->s4->names(), QStringList {"ELW 1"});
    QCOMPARE(selectedName(m_form->s4), QStringLiteral("ELW 1"));
    QCOMPARE(m_form->s2->names(), (QStringList {"HLF 20", "LF 10"}));
    QVERIFY(vonItem.isValid());
    QVERIFY(anItem.isValid());
    QCOMPARE(m_form->von->currentIndex(), 0);
}

void TestRoster::inputBox_asOperatorMeetsIt()
{
    start({"ELW 1"});
    showUnitsPage();
    // 300 characters, 45 more than the field takes. What remains is the Ä and 254 times x.
    const QString typed = QStringLiteral("Ä") + QString(299, u'x');
    bool acted = false;
    const InputBoxSeen seen = plus(typed, Closing::OkButton, &acted, true);
    QVERIFY(acted);
    QCOMPARE(seen.caption, QStringLiteral("Einheit einfügen"));
    QCOMPARE(seen.prompt, QStringLiteral("Geben Sie den Namen ein"));
    QCOMPARE(seen.okText, QStringLiteral("OK"));
    QCOMPARE(seen.cancelText, QStringLiteral("Abbrechen"));
    QVERIFY(seen.okIsDefault);
    QCOMPARE(seen.startText, QString());
    QVERIFY(seen.focusInField);
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    QVERIFY(seen.mainWindowBlocked);
    // Two pixels are allowed for the rounding of the centres.
    QVERIFY2((seen.centre - seen.screenCentre).manhattanLength() <= 2,
        qPrintable(QStringLiteral("%1,%2").arg(seen.centre.x()).arg(seen.centre.y())));
    QCOMPARE(seen.maxLength, 255);
    QCOMPARE(seen.textBeforeClosing, typed.left(255));
    // The Ä sorts with A and so comes before ELW 1, which moves to row 1.
    QCOMPARE(m_form->s2->names(), (QStringList {typed.left(255), "ELW 1"}));

    // Once the box is closed, the same click reaches the list.
    SortedListBox* s2 = m_form->s2;
    // Worked out anew because ELW 1 was in row 0 during the probe and is in row 1 now.
    const QPoint at = s2->viewport()->mapTo(m_form, s2->visualItemRect(s2->item(1)).center());
    QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {}, at);
    QCOMPARE(s2->selectedIndex(), 1);
}

void TestRoster::inputBox_closing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Closing>("how");
    QTest::addColumn<bool>("added");

    QTest::newRow("OK") << "HLF 20" << Closing::OkButton << true;
    QTest::newRow("Enter") << "HLF 20" << Closing::Enter << true;
    QTest::newRow("Abbrechen") << "HLF 20" << Closing::CancelButton << false;
    QTest::newRow("Esc") << "HLF 20" << Closing::Escape << false;
    QTest::newRow("close box") << "HLF 20" << Closing::CloseBox << false;
    // An empty field adds nothing even when the box is accepted.
    QTest::newRow("OK on an empty field") << "" << Closing::OkButton << false;
    QTest::newRow("Enter on an empty field") << "" << Closing::Enter << false;
    // Blanks count as a name and are not trimmed. The rows below show that a name may also be
    // repeated, in either list or with a different case.
    QTest::newRow("blanks only") << "   " << Closing::OkButton << true;
    QTest::newRow("a blank around a name") << " LF 8 " << Closing::Enter << true;
    QTest::newRow("already at the station") << "ELW 1" << Closing::OkButton << true;
    QTest::newRow("already in the operation") << "TLF 16" << Closing::OkButton << true;
    QTest::newRow("differs in case only") << "elw 1" << Closing::OkButton << true;
}

void TestRoster::inputBox_closing()
{
    QFETCH(QString, typed);
    QFETCH(Closing, how);
    QFETCH(bool, added);

    start({"TLF 16", "ELW 1", "LF 10"});
    activate();
    showUnitsPage();
    assign("TLF 16");
    pick(m_form->von, 0);
    // These and the picked item in "von" serve as signs that the box leaves the item lists alone;
    // a refill would invalidate the indexes and set the current index to -1.
    const QPersistentModelIndex vonItem(m_form->von->model()->index(0, 0));
    const QPersistentModelIndex anItem(m_form->an->model()->index(0, 0));
    const QString before = m_form->memo->logText();
    const QStringList stationBefore = m_form->s2->names();

    bool acted = false;
    plus(typed, how, &acted);
    QVERIFY(acted);

    QStringList station = stationBefore;
    if (added) {
        // At its sorted place: behind every name that does not come after it.
        int at = 0;
        // The size is checked first, so a name that belongs at the end does not read past the
        // list. Equal names are passed over: with ELW 1 and LF 10 at the station, a second ELW 1
        // goes in at 1, and HLF 20 at 1 as well.
        while (at < station.size() && platform::Collation::compare(station[at], typed) <= 0)
            ++at;
        station.insert(at, typed);
    }
    QCOMPARE(m_form->s2->names(), station);
    QCOMPARE(m_form->s4->names(), QStringList {"TLF 16"});
    // Nothing is logged and the item lists are not refilled.
    QCOMPARE(m_form->memo->logText(), before);
    QVERIFY(vonItem.isValid());
    QVERIFY(anItem.isValid());
    QCOMPARE(itemsOf(m_form->von), QStringList {"TLF 16"});
    QCOMPARE(m_form->von->currentIndex(), 0);
    QCOMPARE(itemsOf(m_form->an), QStringList {"TLF 16"});
}

void TestRoster::inputBox_pastedLineBreaks_becomeBlanks_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("oneLine");
    QTest::newRow("LF") << QStringLiteral("LF 10\nRTW") << QStringLiteral("LF 10 RTW");
    // CR and LF together are one break and give one blank, not two.
    QTest::newRow("CR LF") << QStringLiteral("LF 10\r\nRTW") << QStringLiteral("LF 10 RTW");
    QTest::newRow("lone CR") << QStringLiteral("LF 10\rRTW") << QStringLiteral("LF 10 RTW");
    QTest::newRow("mixed") << QStringLiteral("LF 10\r\nRTW\nDLK\rELW") << QStringLiteral("LF 10 RTW DLK ELW");
    // Breaks at the ends become blanks too and stay part of the name.
    QTest::newRow("at the ends") << QStringLiteral("\rLF 10\n") << QStringLiteral(" LF 10 ");
}

void TestRoster::inputBox_pastedLineBreaks_becomeBlanks()
{
    QFETCH(QString, pasted);
    QFETCH(QString, oneLine);

    start({"ELW 1"});
    activate();
    showUnitsPage();
    // Set before the box opens, so that Ctrl+V in the handler finds it. plus() is not used here
    // because it types its text, and typed keys would not bring in a line break.
    QApplication::clipboard()->setText(pasted);
    QString inField;
    const bool acted = support::withModal(
        support::activeModalNamed(QStringLiteral("inputBox")),
        [&](QWidget* box) {
            auto* edit = box->findChild<QLineEdit*>(QStringLiteral("edit"));
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            inField = edit->text();
            QTest::keyClick(edit, Qt::Key_Return);
        },
        [this] { QTest::mouseClick(m_form->eneu, Qt::LeftButton); });
    QVERIFY(acted);
    QCOMPARE(inField, oneLine);
    QVERIFY(m_form->s2->names().contains(oneLine));

    // Its entry stays one line of the log.
    const QString before = m_form->memo->logText();
    // A break that had survived in the name would add more than one line, even if the entry's text
    // looked right.
    const int lines = m_form->memo->lineCount();
    assign(oneLine);
    QCOMPARE(newEntries(before), QStringList {assigned(oneLine)});
    QCOMPARE(m_form->memo->lineCount(), lines + 1);
}

void TestRoster::inputBox_altTypesNothing_altGrArrives_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed"); // what arrives in the field

    // A single modifier is wrapped because the column holds Qt::KeyboardModifiers; two joined with
    // | already have that type.
    QTest::newRow("Alt+X") << int(Qt::Key_X) << Qt::KeyboardModifiers(Qt::AltModifier) << "x"
                           << "";
    // If OK took Alt+O as its shortcut, the box would close before the test types on.
    QTest::newRow("Alt+O, no button takes it")
        << int(Qt::Key_O) << Qt::KeyboardModifiers(Qt::AltModifier) << "o"
        << "";
    QTest::newRow("Alt+Shift+A") << int(Qt::Key_A) << (Qt::AltModifier | Qt::ShiftModifier) << "A"
                                 << "";
    // AltGr can arrive as Ctrl and Alt together or as the group switch modifier. Both forms have
    // to let their character through, while Alt alone or with Shift types nothing.
    QTest::newRow("@ as Ctrl+Alt+Q") << int(Qt::Key_Q) << (Qt::ControlModifier | Qt::AltModifier) << "@"
                                     << "@";
    QTest::newRow("€ as Ctrl+Alt+E") << int(Qt::Key_E) << (Qt::ControlModifier | Qt::AltModifier) << "€"
                                     << "€";
    QTest::newRow("~ as AltGr") << int(Qt::Key_AsciiTilde) << Qt::KeyboardModifiers(Qt::GroupSwitchModifier)
                                << "~"
                                << "~";
    QTest::newRow("\\ as AltGr") << int(Qt::Key_Backslash) << Qt::KeyboardModifiers(Qt::GroupSwitchModifier)
                                 << "\\"
                                 << "\\";
}

void TestRoster::inputBox_altTypesNothing_altGrArrives()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QString, text);
    QFETCH(QString, typed);

    start({"ELW 1"});
    showUnitsPage();
    QString inField;
    const bool acted = support::withModal(
        support::activeModalNamed(QStringLiteral("inputBox")),
        [&](QWidget* box) {
            auto* edit = box->findChild<QLineEdit*>(QStringLiteral("edit"));
            support::typeText(edit, QStringLiteral("LF"));
            // Sent with its text given outright, since key and character differ here: the Q key
            // brings "@".
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(key), text, mods);
            // Shows that the field still takes keys after the combination. The result is LF8 when
            // nothing was typed and LF@8 for the "@" row.
            support::typeText(edit, QStringLiteral("8"));
            inField = edit->text();
            QTest::keyClick(edit, Qt::Key_Return);
        },
        [this] { QTest::mouseClick(m_form->eneu, Qt::LeftButton); });
    QVERIFY(acted);
    const QString name = QStringLiteral("LF") + typed + QStringLiteral("8");
    QCOMPARE(inField, name);
    QCOMPARE(m_form->s2->names(), (QStringList {"ELW 1", name}));
}

void TestRoster::tabInName_shownAsGap_nameUnchanged()
{
    const QString tabbed = QStringLiteral("\tTLF");
    const QString inner = QStringLiteral("A\tB");
    start({tabbed, inner, "ELW 1"});
    activate();
    showUnitsPage();
    QVERIFY(m_form->s2->names().contains(tabbed));
    QVERIFY(m_form->s2->names().contains(inner));

    // The dark pixels of a row of a list, counted from the row's left edge.
    auto inkFrom = [](QAbstractItemView* view, const QModelIndex& index, int from, int to) {
        // Counts pixels darker than mid-grey in the columns from `from` up to but not including
        // `to`, so it relies on dark text on a light ground. The right edge is held to the width
        // of the picture, as pixel() must not be asked beyond it.
        const QRect row = view->visualRect(index);
        const QImage shown = view->viewport()->grab().toImage();
        int ink = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left() + from; x < qMin(row.left() + to, shown.width()); ++x)
                if (qGray(shown.pixel(x, y)) < 128)
                    ++ink;
        return ink;
    };
    auto rowOf = [](const SortedListBox* list, const QString& name) {
        // Takes the first row of that name. The name has to be in the list, which the two checks
        // above have made sure of.
        const QStringList names = list->names();
        return list->model()->index(int(names.indexOf(name)), 0);
    };
    // The name behind the tab is there to read, a gap after the left edge; Qt alone
    // would put it 80 pixels in and, in this narrow list, show "…" only.
    SortedListBox* s2 = m_form->s2;
    QVERIFY(inkFrom(s2, rowOf(s2, tabbed), 0, 12) == 0);
    QVERIFY(inkFrom(s2, rowOf(s2, tabbed), 12, 60) > 20);
    // The threshold is lower than for TLF because there is less to read behind this tab.
    QVERIFY(inkFrom(s2, rowOf(s2, inner), 12, 60) > 5);

    // Moved, it is written unchanged and offered in the drop-down lists the same way.
    const QString before = m_form->memo->logText();
    assign(tabbed);
    QCOMPARE(newEntries(before), QStringList {assigned(tabbed)});
    QCOMPARE(m_form->s4->names(), QStringList {tabbed});
    QVERIFY(inkFrom(m_form->s4, m_form->s4->model()->index(0, 0), 12, 60) > 20);
    for (ComboBox* combo : {m_form->von, m_form->an}) {
        QCOMPARE(itemsOf(combo), QStringList {tabbed});
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        // Showing and hiding the popup may take a few turns of the event loop, so both are waited
        // for; the picture is taken when the list is up.
        QTRY_VERIFY(view->isVisible());
        QVERIFY(inkFrom(view, combo->model()->index(0, 0), 0, 12) == 0);
        QVERIFY(inkFrom(view, combo->model()->index(0, 0), 12, 60) > 20);
        combo->hidePopup();
        QTRY_VERIFY(!view->isVisible());
        pick(combo, 0);
        // The gap is a matter of drawing alone: the field receives the name with its tab.
        QCOMPARE(combo->currentText(), tabbed);
    }
}

void TestRoster::plus_sortedPlace_notOfferedUntilAssigned()
{
    start({"TLF 16", "ELW 1"});
    activate();
    showUnitsPage();
    assign("ELW 1");
    bool acted = false;
    plus(QStringLiteral("HLF 20"), Closing::Enter, &acted);
    QVERIFY(acted);
    QCOMPARE(m_form->s2->names(), (QStringList {"HLF 20", "TLF 16"}));
    QCOMPARE(itemsOf(m_form->von), QStringList {"ELW 1"});
    QCOMPARE(itemsOf(m_form->an), QStringList {"ELW 1"});

    // A press without a selection refills, and still does not offer it.
    QTest::mouseClick(m_form->eadd, Qt::LeftButton);
    QCOMPARE(itemsOf(m_form->von), QStringList {"ELW 1"});

    const QString before = m_form->memo->logText();
    assign(QStringLiteral("HLF 20"));
    QCOMPARE(newEntries(before), QStringList {assigned("HLF 20")});
    QCOMPARE(itemsOf(m_form->von), (QStringList {"ELW 1", "HLF 20"}));
    QCOMPARE(itemsOf(m_form->an), (QStringList {"ELW 1", "HLF 20"}));
}

void TestRoster::restart_stationListIsRosterFileAgain()
{
    const QStringList roster {"TLF 16", "ELW 1", "LF 10"};
    start(roster);
    // The relative name refers to the working folder that start() has set up, so this is the file
    // the window has read.
    QFile file(QStringLiteral("fahrzeuge.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Closed so that the same object can open it again at the end and read from the beginning.
    file.close();

    activate();
    showUnitsPage();
    assign("LF 10");
    bool acted = false;
    plus(QStringLiteral("HLF 20"), Closing::OkButton, &acted);
    QVERIFY(acted);
    QCOMPARE(m_form->s2->names(), (QStringList {"ELW 1", "HLF 20", "TLF 16"}));
    // Ends the first run but keeps m_win, and with it the working folder and the roster file.
    // m_form points to nothing valid until it is set again below.
    m_win->form.reset();

    // The next run, in a state folder of its own: the journal would offer to go on with
    // the unsaved operation of the first.
    QTemporaryDir nextState;
    // Has to be set before create(), so that the new window starts with this folder.
    qputenv("XDG_STATE_HOME", QFile::encodeName(nextState.path()));
    m_win->create();
    m_form = m_win->form.get();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    // LF 10 is back although it was assigned, and the added HLF 20 is gone: neither change
    // outlives the run.
    QCOMPARE(m_form->s2->names(), (QStringList {"ELW 1", "LF 10", "TLF 16"}));
    QCOMPARE(m_form->s4->count(), 0);
    QCOMPARE(m_form->von->count(), 0);
    QCOMPARE(m_form->an->count(), 0);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte for byte, so even a rewrite with the same names in another order would be noticed.
    QCOMPARE(file.readAll(), bytes);
}

// Written by hand because the tests need platform::Application, which the usual Qt Test macro
// would not create. It has to exist before any widget. The exit code is that of qExec(), which is
// 0 when all tests pass.
int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    TestRoster test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_roster.moc"
