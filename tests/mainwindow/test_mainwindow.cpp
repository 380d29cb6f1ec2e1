// The main window as its window description lays it out, and how it answers the
// keyboard and the mouse: layout, focus and Tab cycle, push buttons, page control,
// splitters, the error box and closing. Input goes through the window system
// (QWindow), so focus, grabs, popups and double-click detection all take part.

#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/DockPanel.h"
#include "platform/Error.h"
#include "platform/InputBox.h"
#include "platform/Label.h"
#include "platform/LogView.h"
#include "platform/MessageText.h"
#include "platform/PageControl.h"
#include "platform/PushButton.h"
#include "platform/SortedListBox.h"
#include "platform/Splitter.h"
#include "platform/StatusBar.h"
#include "platform/WindowPlacement.h"
#include "support/MainWindowFixture.h"
#include "support/ModalWatcher.h"

#include <QAction>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

#include <vector>

using support::MainWindowFixture;
using support::ModalWatcher;

namespace {

// The controls that focusName() can tell apart, by object name. It reports the nearest listed
// ancestor, so a control left out here would be taken for its container: without "ort" in the
// list, the focus in that field would read "PageControl1". Buttons are listed too, since a click
// or an arrow key can give them the focus.
const QStringList kFocusNames = {QStringLiteral("PageControl1"), QStringLiteral("ort"), QStringLiteral("st"),
    QStringLiteral("s2"), QStringLiteral("s4"), QStringLiteral("datn"), QStringLiteral("text"),
    QStringLiteral("von"), QStringLiteral("an"), QStringLiteral("memo"), QStringLiteral("typ"),
    QStringLiteral("ef"), QStringLiteral("akt"), QStringLiteral("eadd"), QStringLiteral("el"),
    QStringLiteral("eneu"), QStringLiteral("speich"), QStringLiteral("druck")};

// The named control that holds the keyboard focus (the edit part of a combo box
// counts as the combo box).
QString focusName()
{
    // Starts at the widget that really has the focus, which for an editable combo box is the line
    // edit inside it, and climbs to the first listed name. Controls on a page also have
    // PageControl1 above them, so the nearest match has to win.
    QWidget* f = QApplication::focusWidget();
    while (f && !kFocusNames.contains(f->objectName()))
        f = f->parentWidget();
    return f ? f->objectName() : QStringLiteral("<none>");
}

// Reads the visible text of a control whatever its class, trying one class after the other.
// Panels, splitters, lists and the log view match none of the casts and fall through to the window
// title, which is why their rows in components_data() expect an empty caption.
QString captionOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* s = qobject_cast<platform::StatusBar*>(w))
        return s->panelText();
    return w->windowTitle();
}

// Counts the pixels that have exactly this colour. Blended pixels at the edge of smoothed text do
// not count, so the callers ask for zero or for a minimum, not for an exact number.
int countPixels(const QImage& img, const QColor& c)
{
    int n = 0;
    // Alpha is masked off on both sides below, so an image with and one without an alpha channel
    // give the same count.
    const QRgb want = c.rgb();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xffffff) == (want & 0xffffff))
                ++n;
    return n;
}

// A handler that does its first step, fails, and would do a second step.
class FailingHandler final : public QObject {
    Q_OBJECT
public:
    // How often boomClick() was entered, against how often it got past the failure.
    // errorBox_throughGuard() expects 1 and 0 after one click.
    int before = 0;
    int after = 0;
    // The text of the next failure. The test sets it before each click, so one handler serves for
    // several messages.
    QString message;
    void boomClick(QObject*)
    {
        ++before;
        // The error leaves the slot as an exception. Qt does not support exceptions that pass
        // through its signal delivery, so this handler has to be connected with
        // platform::connectHandler() and not with a plain connect.
        throw platform::Error(message);
        ++after; // never reached: the failure ends the handler
    }
};

} // namespace

// Drives one real main window through simulated input and compares what it shows with fixed
// tables. QtTest calls init() and cleanup() around each test function, and around each row where a
// function has a _data partner, so a test may disconnect handlers, move splitters or change texts
// without putting them back. In several tables the row's name is also the object name of the
// control that the test looks up. Tests that need another start of the window build their own
// fixture, and two of them drop the shared one first.
class TestMainWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // The window and its components as described.
    void window_frameFontAndClientArea();
    void placement_frameTopLeft_data();
    void placement_frameTopLeft();
    void errorBox_closeBoxOnly_okWithoutIcon();
    void boxes_centredWithTheirFrame_data();
    void boxes_centredWithTheirFrame();
    void placement_grownWhileShown_keepsItsRule();
    void components_data();
    void components();
    void labels_asWideAsTheirCaptions_data();
    void labels_asWideAsTheirCaptions();
    void fonts_ofWindowLogAndPlus();
    void panels_andStatusBar_settings();
    void pageControl_pagesAndCaptions();
    void menus_itemsSeparatorsAndChecks();
    void initialState_preparationPhase();
    void firstFocus_onTabRow();
    void commandLine_qtOptionsDoNothing();

    // Keyboard: Tab cycle, pages, arrows in a button's container.
    void tabCycle_data();
    void tabCycle();
    void tabOrder_perContainer_data();
    void tabOrder_perContainer();
    void ctrlTab_walksPagesAndWraps();
    void arrows_moveFocusInButtonContainer();

    // Push buttons.
    void button_hotTrackingAndCursor();
    void button_disabled_noHotTrackingNoClick();
    void button_clickOnLeftReleaseOnly();
    void button_doubleClick_givesTwoClicks();
    void button_focusEnterAndSpace();
    void button_tabPassesOver();
    void accelerator_altPrecedenceOverMenuBar();
    void accelerator_onlyVisibleAndEnabled();
    void accelerator_twoQuickPresses_twoClicks();
    void accelerator_letterAloneWhileButtonHasFocus();
    void typ_menuOnPressAtExactPoint();
    void typ_dragIntoMenuChoosesOnRelease();
    void typ_keyboardOpensMenu_altTThenR();
    void typ_pointerEnterTakesFocus();
    void typeMenu_checkMarkOnCheckedItemOnly_data();
    void typeMenu_checkMarkOnCheckedItemOnly();

    // Splitters and the page control's wrapping.
    void splitter_limits_data();
    void splitter_limits();
    void splitter_escapeCancels();
    void pageControl_followsPanelAndWraps();
    void pageControl_clickAndHotTracking();

    // Error box.
    void errorBoxText_fullStopRule_data();
    void errorBoxText_fullStopRule();
    void errorBox_throughGuard();
    void errorBox_missingRoster_beforeWindowIsOnScreen();
    void errorBox_longName_wholeTextWithinScreen_data();
    void errorBox_longName_wholeTextWithinScreen();

    // Closing.
    void closing_data();
    void closing();

private:
    // The window of the current test, made in init(). It is null after
    // errorBox_missingRoster_beforeWindowIsOnScreen() and closing() have dropped it, which the
    // reset in cleanup() allows for.
    std::unique_ptr<MainWindowFixture> f;
};

void TestMainWindow::init()
{
    f = std::make_unique<MainWindowFixture>();
    // Key input and focus checks depend on the window being active. When this fails, QtTest skips
    // the test function, so the cause shows here and not in some later focus comparison.
    QVERIFY(f->form->isActiveWindow());
}

void TestMainWindow::cleanup()
{
    // The shared window goes first, so that the check after it sees just what a test has left
    // open, such as a menu or a box that was not closed.
    f.reset();
    support::verifyNoWindowOpen();
}

// --- The window -----------------------------------------------------------------

void TestMainWindow::commandLine_qtOptionsDoNothing()
{
    // main() hands the application Qt's own options; none of them acts.
    QCOMPARE(QCoreApplication::arguments().size(), 1);
    // main() puts -reverse on the application's command line, which in Qt turns the layout from
    // right to left. The direction is checked as a setting here, then on the window and on real
    // positions.
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QVERIFY(!f->form->isRightToLeft());
    // Positions are mapped to the window because the pairs compared do not all share a parent. By
    // the layout table von stands at 96 and an at 232, text at 384 and ef at 664, memo at 0 and
    // Panel1 at 544; a mirrored layout would turn each pair round.
    auto leftOf = [this](const char* name) { return f->get(name)->mapTo(f->form.get(), QPoint()).x(); };
    QVERIFY(leftOf("von") < leftOf("an"));
    QVERIFY(leftOf("text") < leftOf("ef"));
    QVERIFY(leftOf("memo") < leftOf("Panel1"));
    // The environment still chooses the window system.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
}

void TestMainWindow::window_frameFontAndClientArea()
{
    TForm1* w = f->form.get();
    QCOMPARE(w->windowTitle(), QStringLiteral("Varnok - Funkprotokoll 1.0"));
    QVERIFY(!w->windowIcon().isNull());
    QCOMPARE(w->windowIcon().pixmap(32, 32).size(), QSize(32, 32));

    // 96 dpi is the design base.
    QCOMPARE(qRound(w->screen()->logicalDotsPerInch()), 96);

    // The client area: 752 by 434 below the menu bar.
    QWidget* client = w->centralWidget();
    QVERIFY(client);
    QCOMPARE(client->size(), QSize(752, 434));
    QCOMPARE(client->x(), 0);
    // The client area begins right under the menu bar. The bar's height depends on font and style,
    // so it is read from the bar and not written down as a number.
    QCOMPARE(client->y(), w->menuBar()->height());
    QCOMPARE(w->menuBar()->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(w->size(), QSize(752, w->menuBar()->height() + 434));

    // A fixed frame: no sizing, no minimize or maximize box; the system menu and close box stay.
    QCOMPARE(w->minimumSize(), w->size());
    // With the minimum equal to the maximum, no resize can take effect. The attempt at 900 by 700
    // below proves it on the running window.
    QCOMPARE(w->maximumSize(), w->size());
    const Qt::WindowFlags flags = w->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    const QSize before = w->size();
    w->resize(900, 700);
    // Lets a late resize arrive before the size is read, so that a change which comes through the
    // event loop is caught as well.
    QApplication::processEvents();
    QCOMPARE(w->size(), before);

    // Centred on the screen when first shown.
    const QRect screen = w->screen()->availableGeometry();
    const QPoint centre = w->frameGeometry().center();
    // One pixel of play, because halving an odd number of free pixels rounds and QRect::center()
    // rounds too.
    QVERIFY2(qAbs(centre.x() - screen.center().x()) <= 1 && qAbs(centre.y() - screen.center().y()) <= 1,
        qPrintable(QStringLiteral("frame centre %1,%2 screen centre %3,%4")
                       .arg(centre.x())
                       .arg(centre.y())
                       .arg(screen.center().x())
                       .arg(screen.center().y())));
}

void TestMainWindow::placement_frameTopLeft_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QPoint>("topLeft");

    using Rule = platform::WindowPlacement::Rule;
    // The main window under openbox: 752 by 452 inside a frame of 1, 1, 20, 1.
    QTest::newRow("main window 1280x1024")
        << QRect(0, 0, 1280, 1024) << QSize(754, 473) << int(Rule::Centred) << QPoint(263, 275);
    // 1280 - 311 leaves 969, half of it 484.5, and 1024 - 255 leaves 769, half of it 384.5. Both
    // are rounded down, so the odd pixel ends up right and below.
    QTest::newRow("odd free space") << QRect(0, 0, 1280, 1024) << QSize(311, 255) << int(Rule::Centred)
                                    << QPoint(484, 384);
    // A screen that does not begin at 0. Its left edge is added to the result: (1024 - 311) / 2 =
    // 356 from that edge, and (768 - 255) / 2 = 256 down.
    QTest::newRow("second screen") << QRect(1280, 0, 1024, 768) << QSize(311, 255) << int(Rule::Centred)
                                   << QPoint(1280 + 356, 256);
    // Across, this rule centres like the other one: (1280 - 500) / 2 = 390. Down, a third of the
    // free space goes above the frame: (1024 - 424) / 3 = 200.
    QTest::newRow("print dialog, a third")
        << QRect(0, 0, 1280, 1024) << QSize(500, 424) << int(Rule::UpperThird) << QPoint(390, 200);
    // 1024 - 423 leaves 601 free rows, a third of which is 200.33, so the place is the same as in
    // the row before.
    QTest::newRow("a third, rounded down")
        << QRect(0, 0, 1280, 1024) << QSize(500, 423) << int(Rule::UpperThird) << QPoint(390, 200);
    // Negative free space is halved like any other: (800 - 900) / 2 = -50 and (600 - 700) / 2 =
    // -50. The frame is not pushed back to the screen's corner, it sticks out equally on both
    // sides.
    QTest::newRow("larger than the screen")
        << QRect(0, 0, 800, 600) << QSize(900, 700) << int(Rule::Centred) << QPoint(-50, -50);
}

void TestMainWindow::placement_frameTopLeft()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, frame);
    QFETCH(int, rule);
    QFETCH(QPoint, topLeft);
    const QPoint got =
        platform::WindowPlacement::frameTopLeft(screen, frame, platform::WindowPlacement::Rule(rule));
    QCOMPARE(got, topLeft);
    // Free space: equal on both sides across; above and below by the rule.
    const int above = got.y() - screen.top();
    // QRect::bottom() is the last row inside the rectangle, hence the - 1. For the main window:
    // 1023 - (275 + 473 - 1) = 276 rows below against 275 above.
    const int below = screen.bottom() - (got.y() + frame.height() - 1);
    // The play is the largest remainder of the division: 1 when the space is halved, 2 when it is
    // cut in three. With 601 free rows there are 200 above and 401 below, and 2 * 200 - 401 = -1.
    if (platform::WindowPlacement::Rule(rule) == platform::WindowPlacement::Rule::Centred)
        QVERIFY(qAbs(above - below) <= 1);
    else
        QVERIFY(qAbs(2 * above - below) <= 2);
}

void TestMainWindow::errorBox_closeBoxOnly_okWithoutIcon()
{
    Qt::WindowFlags flags;
    QStringList buttons;
    // Starts as true so that the test fails when the box never comes up and the lambda never runs.
    bool okHasIcon = true;
    support::withModal(
        support::activeModalNamed(QStringLiteral("errorBox")),
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // The values are copied out and checked after the box has gone. A QCOMPARE inside the
            // lambda would return from the lambda alone, before the click that ends the box.
            flags = box->windowFlags();
            okHasIcon = !box->button(QMessageBox::Ok)->icon().isNull();
            // showError() in the lambda below returns once the box is closed, so this click has to
            // come last or the test would hang there.
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        },
        [&]() { platform::Application::instance()->showError(QStringLiteral("Probe")); });
    // The window type is a value in the low bits and not a flag of its own, so it is cut out with
    // the mask and compared as a whole.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!okHasIcon);
}

void TestMainWindow::boxes_centredWithTheirFrame_data()
{
    // The object name of the box. The test uses it twice: to choose the call that opens the box
    // and to recognise the box once it is the active modal window.
    QTest::addColumn<QString>("box");
    QTest::newRow("error box") << "errorBox";
    QTest::newRow("question box") << "questionBox";
    QTest::newRow("input box") << "inputBox";
}

void TestMainWindow::boxes_centredWithTheirFrame()
{
    QFETCH(QString, box);
    // A frame for the boxes to be centred with: the main window's.
    QWidget main;
    main.resize(300, 200);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    // Filled while the box is open and checked afterwards. An empty frame, as it stands here,
    // would fail the size check below.
    QRect frame;
    QRect screen;
    Qt::WindowFlags flags;
    const bool acted = support::withModal(
        support::activeModalNamed(box),
        [&](QWidget* w) {
            frame = w->frameGeometry();
            screen = w->screen()->geometry();
            flags = w->windowFlags();
            // Escape ends each of the three kinds of box, so one lambda can close them all
            // whatever buttons they have.
            QTest::keyClick(w, Qt::Key_Escape);
        },
        [&]() {
            if (box == QLatin1String("errorBox"))
                platform::Application::instance()->showError(QStringLiteral("Probe"));
            else if (box == QLatin1String("questionBox"))
                platform::Application::instance()->ask(QStringLiteral("Probe?"));
            else
                platform::InputBox::query(
                    QStringLiteral("Einheit einfügen"), QStringLiteral("Geben Sie den Namen ein"), QString());
        });
    main.close();
    // Tells a box that never appeared from one in the wrong place, before the measurements are
    // looked at.
    QVERIFY(acted);
    QVERIFY(frame.height() > 0 && frame.width() > 0);
    // Two pixels of play: the centre of the frame and that of the screen are each rounded to whole
    // pixels, and so is the placing itself.
    QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 2
            && qAbs(frame.center().y() - screen.center().y()) <= 2,
        qPrintable(QStringLiteral("frame %1,%2 %3x%4, screen centre %5,%6")
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(frame.width())
                       .arg(frame.height())
                       .arg(screen.center().x())
                       .arg(screen.center().y())));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
}

void TestMainWindow::placement_grownWhileShown_keepsItsRule()
{
    // As the print dialog grows by its options: placed again, by the same rule.
    QWidget w;
    w.resize(300, 160);
    // Called once, before the window is shown. The rest of the test relies on that single call:
    // growing the window later must place it again without another one.
    platform::WindowPlacement::place(&w, platform::WindowPlacement::Rule::UpperThird);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect screen = w.screen()->geometry();
    // Measures the window afresh at each call, so it serves before and after the growth. On a
    // screen 1024 high, 160 rows of window leave 864 free and belong at 288; grown to 360 rows,
    // the window belongs at (1024 - 360) / 3 = 221.
    const auto placedByRule = [&]() {
        const QRect f = w.frameGeometry();
        const int left = f.left() - screen.left();
        const int right = screen.right() - f.right();
        const int above = f.top() - screen.top();
        const int free = screen.height() - f.height();
        return qAbs(left - right) <= 2 && qAbs(above - free / 3) <= 2;
    };
    // Polled instead of checked once, since moves and size changes of a shown window can arrive
    // through the event loop.
    QTRY_VERIFY(placedByRule());
    w.resize(460, 360);
    QTRY_VERIFY2(placedByRule(),
        qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                       .arg(w.frameGeometry().x())
                       .arg(w.frameGeometry().y())
                       .arg(w.frameGeometry().width())
                       .arg(w.frameGeometry().height())));
    // A place given by hand stays while the size does.
    w.move(w.pos() + QPoint(40, 30));
    // Reads the place back instead of working it out, so the comparison below asks one thing:
    // whether the window moves again by itself.
    const QPoint byHand = w.pos();
    // Gives a placing that was put off until later the time to run. Without the wait, a window
    // that jumps back a moment afterwards would pass.
    QTest::qWait(50);
    QCOMPARE(w.pos(), byHand);
}

void TestMainWindow::components_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("enabled");

    // The row's name is the object name that components() looks up, so it has to match the window
    // description letter for letter. The place is relative to the container, not to the window.
    auto row = [](const char* name, const char* kind, const char* container, const QString& caption, QRect r,
                   bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromLatin1(container) << caption << r
                            << enabled;
    };
    // The regions of the client area.
    row("Panel2", "QFrame", "clientArea", QString(), QRect(0, 0, 752, 41));
    // From top to bottom the regions fill the client area without a gap: 41 + 3 + 371 + 19 = 434.
    // Whoever changes one height has to change its neighbours' rows too.
    row("Splitter2", "platform::Splitter", "clientArea", QString(), QRect(0, 41, 752, 3));
    row("sb", "platform::StatusBar", "clientArea", QStringLiteral("3 Zeilen"), QRect(0, 415, 752, 19));
    // Across, the middle region adds up in the same way: 541 for memo, 3 for Splitter1 and 208 for
    // Panel1 make 752.
    row("Panel1", "platform::DockPanel", "clientArea", QString(), QRect(544, 44, 208, 371));
    row("Splitter1", "platform::Splitter", "clientArea", QString(), QRect(541, 44, 3, 371));
    row("memo", "platform::LogView", "clientArea", QString(), QRect(0, 44, 541, 371));
    // The top bar.
    row("von", "platform::ComboBox", "Panel2", QString(), QRect(96, 8, 97, 21));
    row("an", "platform::ComboBox", "Panel2", QString(), QRect(232, 8, 97, 21));
    row("text", "platform::Edit", "Panel2", QString(), QRect(384, 8, 177, 21));
    row("typ", "platform::PushButton", "Panel2", QStringLiteral("&Typ"), QRect(576, 8, 75, 25));
    // One of the three buttons that start disabled; eadd and el are the others.
    // accelerator_onlyVisibleAndEnabled() shows that ef is enabled once akt has been clicked.
    row("ef", "platform::PushButton", "Panel2", QStringLiteral("&Einfügen"), QRect(664, 8, 75, 25), false);
    // The page control fills the right panel.
    row("PageControl1", "platform::PageControl", "Panel1", QString(), QRect(0, 0, 208, 371));
    // Page "Einsatz".
    row("GroupBox1", "QGroupBox", "ens", QStringLiteral("Einsatzort"), QRect(4, 0, 189, 49));
    row("ort", "platform::Edit", "GroupBox1", QString(), QRect(8, 16, 177, 21));
    row("akt", "platform::PushButton", "ens", QStringLiteral("&Aktivieren"), QRect(8, 112, 185, 25));
    row("GroupBox2", "QGroupBox", "ens", QStringLiteral("Stichwort"), QRect(4, 56, 189, 49));
    row("st", "platform::Edit", "GroupBox2", QString(), QRect(8, 16, 177, 21));
    // Page "Einheiten".
    row("Panel3", "QLabel", "TabSheet3", QStringLiteral("In Wache"), QRect(0, 0, 81, 25));
    row("s2", "platform::SortedListBox", "TabSheet3", QString(), QRect(0, 32, 81, 311));
    row("eadd", "platform::PushButton", "TabSheet3", QStringLiteral("->"), QRect(87, 40, 28, 25), false);
    row("el", "platform::PushButton", "TabSheet3", QStringLiteral("<-"), QRect(87, 72, 28, 25), false);
    row("eneu", "platform::PushButton", "TabSheet3", QStringLiteral("+"), QRect(87, 104, 28, 25));
    row("Panel4", "QLabel", "TabSheet3", QStringLiteral("Einsatz"), QRect(120, 0, 80, 25));
    row("s4", "platform::SortedListBox", "TabSheet3", QString(), QRect(120, 32, 80, 313));
    // Page "Optionen".
    row("speich", "platform::PushButton", "TabSheet2", QStringLiteral("&Speichern"), QRect(5, 8, 156, 25));
    row("GroupBox3", "QGroupBox", "TabSheet2", QStringLiteral("Dateiname"), QRect(8, 40, 153, 49));
    row("datn", "platform::Edit", "GroupBox3", QString(), QRect(8, 16, 121, 21));
    row("druck", "platform::PushButton", "TabSheet2", QStringLiteral("&Drucken"), QRect(5, 96, 156, 25));
}

void TestMainWindow::components()
{
    QFETCH(QString, kind);
    QFETCH(QString, container);
    QFETCH(QString, caption);
    QFETCH(QRect, place);
    QFETCH(bool, enabled);

    QWidget* w = f->form->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(w, QTest::currentDataTag());
    // The class name is compared exactly, with its namespace, so a plain Qt control in place of
    // the program's own class is noticed even where it looks the same.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), container);
    QCOMPARE(captionOf(w), caption);
    // Geometry is set on hidden pages as well, so the controls of the two pages that are not shown
    // can be checked without turning to them.
    QCOMPARE(w->geometry(), place);
    QCOMPARE(w->isEnabled(), enabled);
    // The settings below hold for each button, so they are checked by class and need no columns in
    // the table.
    if (auto* b = qobject_cast<platform::PushButton*>(w)) {
        // Every button of the pack has the same settings.
        QCOMPARE(b->focusPolicy(), Qt::ClickFocus);
        QVERIFY(!b->autoRepeat());
        QVERIFY(!b->isCheckable());
        // Qt gives a button a shortcut of its own when its caption has an "&", as "&Typ" does. It
        // must be empty here, or Qt would answer Alt+T beside the program's own accelerators,
        // which the keyboard tests below rely on.
        QVERIFY(b->shortcut().isEmpty());
        QVERIFY(b->icon().isNull());
        QCOMPARE(b->toolTip(), QString());
    }
}

void TestMainWindow::labels_asWideAsTheirCaptions_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QPoint>("topLeft");
    // The width in the window description. It is compared with 3 pixels of play, so for "Einfügen"
    // with 42 anything from 39 to 45 passes.
    QTest::addColumn<int>("designWidth");
    QTest::newRow("Label1") << QStringLiteral("Einfügen") << QPoint(8, 16) << 42;
    QTest::newRow("Label2") << QStringLiteral("von:") << QPoint(64, 16) << 21;
    QTest::newRow("Label3") << QStringLiteral("an") << QPoint(208, 16) << 12;
    QTest::newRow("Label4") << QStringLiteral("Text") << QPoint(352, 16) << 21;
}

void TestMainWindow::labels_asWideAsTheirCaptions()
{
    QFETCH(QString, caption);
    QFETCH(QPoint, topLeft);
    QFETCH(int, designWidth);
    auto* l = f->form->findChild<platform::Label*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(l);
    QCOMPARE(l->parentWidget()->objectName(), QStringLiteral("Panel2"));
    QCOMPARE(l->text(), caption);
    QCOMPARE(l->pos(), topLeft);
    const QFontMetrics fm(l->font());
    // The label is exactly as wide as its caption in its own font, with no margin. The measured
    // width is therefore the firm rule, and the design width a check on the font.
    QCOMPARE(l->width(), fm.horizontalAdvance(caption));
    QCOMPARE(l->height(), fm.height());
    // The design sizes are those of the desktop's bitmap font (text height 13);
    // ours is its metric twin, so they may differ by a pixel or two, never more.
    QVERIFY2(qAbs(l->width() - designWidth) <= 3,
        qPrintable(QStringLiteral("%1 px, designed %2 px").arg(l->width()).arg(designWidth)));
    // Text height may be 12, 13 or 14. A substitute font of another size would show up here first.
    QVERIFY2(qAbs(l->height() - 13) <= 1, qPrintable(QString::number(l->height())));
    // Labels take no focus and have no accelerators.
    QCOMPARE(l->focusPolicy(), Qt::NoFocus);
    // With plain text and no "&" in the caption, the characters shown are the characters given.
    QVERIFY(!caption.contains(u'&'));
    QCOMPARE(l->textFormat(), Qt::PlainText);
}

void TestMainWindow::fonts_ofWindowLogAndPlus()
{
    const QFont windowFont = f->form->font();
    // Two names for one font: QFont holds the family that was asked for, QFontInfo the one that is
    // really drawn. The test pins both, so it depends on the substitution being in force where it
    // runs.
    QCOMPARE(windowFont.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(windowFont.pointSize(), 8);
    QVERIFY(!windowFont.bold());
    QCOMPARE(QFontInfo(windowFont).family(), QStringLiteral("Liberation Sans"));
    // 8 points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11. The same sum gives 13 for
    // the log's 10 points and 16 for the 12 points of eneu.
    QCOMPARE(QFontInfo(windowFont).pixelSize(), 11);
    // Every control uses the window font unless its table says otherwise.
    for (const char* name :
        {"ort", "text", "von", "s2", "GroupBox1", "Label1", "akt", "PageControl1", "sb"}) {
        // The real size is read from each control, because a style or a parent could give it
        // another font although the window's own is right.
        QWidget* w = f->get(name);
        QVERIFY2(w, name);
        QCOMPARE(QFontInfo(w->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(QFontInfo(w->font()).pixelSize(), 11);
    }

    auto* memo = f->get<platform::LogView>("memo");
    QCOMPARE(memo->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(memo->font().pointSize(), 10);
    QCOMPARE(QFontInfo(memo->font()).family(), QStringLiteral("Liberation Mono"));
    QCOMPARE(QFontInfo(memo->font()).pixelSize(), 13);

    auto* eneu = f->get<platform::PushButton>("eneu");
    QCOMPARE(eneu->font().pointSize(), 12);
    QCOMPARE(QFontInfo(eneu->font()).pixelSize(), 16);
    QCOMPARE(QFontInfo(eneu->font()).family(), QStringLiteral("Liberation Sans"));
}

void TestMainWindow::panels_andStatusBar_settings()
{
    // The frame settings are read as properties and not from pixels, so they hold whatever style
    // draws them.
    auto* panel2 = f->get<QFrame>("Panel2");
    QCOMPARE(panel2->frameShape(), QFrame::Panel);
    QCOMPARE(panel2->frameShadow(), QFrame::Raised);
    QCOMPARE(panel2->lineWidth(), 1);
    for (const char* name : {"Panel3", "Panel4"}) {
        auto* p = f->get<QLabel>(name);
        QCOMPARE(p->frameShape(), QFrame::Panel);
        QCOMPARE(p->frameShadow(), QFrame::Raised);
        QCOMPARE(p->lineWidth(), 1);
        QCOMPARE(p->alignment(), Qt::AlignCenter);
        QCOMPARE(p->focusPolicy(), Qt::NoFocus);
    }
    for (const char* name : {"Splitter1", "Splitter2"})
        QCOMPARE(f->get(name)->focusPolicy(), Qt::NoFocus);
    // The two splitters have cursors from different sets: split arrows for the one that moves
    // sideways, sizing arrows for the one that moves up and down.
    QCOMPARE(f->get("Splitter1")->cursor().shape(), Qt::SplitHCursor);
    QCOMPARE(f->get("Splitter2")->cursor().shape(), Qt::SizeVerCursor);

    // One panel across the whole bar, no size grip, left-aligned text; a long
    // text is shown whole.
    auto* sb = f->get<platform::StatusBar>("sb");
    QVERIFY(!sb->isSizeGripEnabled());
    QCOMPARE(sb->focusPolicy(), Qt::NoFocus);
    QVERIFY(sb->panel()->alignment() & Qt::AlignLeft);
    QCOMPARE(sb->panel()->frameShadow(), QFrame::Sunken);
    // The panel may lose up to 4 pixels to the bar's own margins: of 752 pixels it has to cover at
    // least 748.
    QVERIFY2(sb->panel()->width() >= sb->width() - 4,
        qPrintable(QStringLiteral("panel %1 of %2").arg(sb->panel()->width()).arg(sb->width())));
    // Set on the bar directly and not through the log, so the text can be longer than any line
    // count would make it.
    const QString longText = QStringLiteral("123456 Zeilen und noch viel mehr Text, weit über fünfzig Pixel");
    sb->setPanelText(longText);
    QApplication::processEvents();
    QCOMPARE(sb->panelText(), longText);
    // Room for the whole text inside the panel's frame, measured in the panel's own font.
    // panelText() alone would also be right if the text were cut off on screen.
    QVERIFY(sb->panel()->contentsRect().width() >= sb->panel()->fontMetrics().horizontalAdvance(longText));
    // The long text must not make the bar grow, as that would push the regions above it out of
    // place.
    QCOMPARE(sb->geometry(), QRect(0, 415, 752, 19));

    // The log view: read-only for the user, word wrap, scroll bars only when needed.
    auto* memo = f->get<platform::LogView>("memo");
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(memo->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(memo->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QVERIFY(!(memo->textInteractionFlags() & Qt::TextEditable));

    // The lists: one item selectable at a time.
    for (const char* name : {"s2", "s4"})
        QCOMPARE(f->get<QListWidget>(name)->selectionMode(), QAbstractItemView::SingleSelection);
}

void TestMainWindow::pageControl_pagesAndCaptions()
{
    auto* pc = f->get<platform::PageControl>("PageControl1");
    QCOMPARE(pc->count(), 3);
    // The object names do not follow the order of the tabs: TabSheet3 is the second page and
    // TabSheet2 the third. Tests that turn to a page by its name therefore ask
    // support::pageIndexOf() for the index.
    QCOMPARE(pc->page(0)->objectName(), QStringLiteral("ens"));
    QCOMPARE(pc->page(1)->objectName(), QStringLiteral("TabSheet3"));
    QCOMPARE(pc->page(2)->objectName(), QStringLiteral("TabSheet2"));
    QCOMPARE(pc->caption(0), QStringLiteral("Einsatz"));
    QCOMPARE(pc->caption(1), QStringLiteral("Einheiten"));
    QCOMPARE(pc->caption(2), QStringLiteral("Optionen"));
    QCOMPARE(pc->currentIndex(), 0);
    // Exactly one page is visible at a time. The accelerator tests build on this, since a button
    // on a hidden page must not react.
    QVERIFY(pc->page(0)->isVisible());
    QVERIFY(!pc->page(1)->isVisible());
    QVERIFY(!pc->page(2)->isVisible());
    QCOMPARE(pc->focusPolicy(), Qt::StrongFocus);
    // Tabs at the top, in order, on one row at the panel's width.
    QCOMPARE(pc->rowCount(), 1);
    // right() is the last column inside a tab, so a strict comparison means that the tabs do not
    // overlap even by a pixel.
    QVERIFY(pc->tabRect(0).right() < pc->tabRect(1).left());
    QVERIFY(pc->tabRect(1).right() < pc->tabRect(2).left());
    QVERIFY(pc->tabRect(2).bottom() < pc->displayRect().top());
}

void TestMainWindow::menus_itemsSeparatorsAndChecks()
{
    QMenuBar* bar = f->form->menuBar();
    QCOMPARE(bar->objectName(), QStringLiteral("MainMenu1"));
    const QList<QAction*> top = bar->actions();
    QCOMPARE(top.size(), 2);
    auto* datei = f->get<QMenu>("Datei1");
    auto* help = f->get<QMenu>("N2");
    QVERIFY(datei && help);
    QCOMPARE(top[0], datei->menuAction());
    QCOMPARE(top[1], help->menuAction());
    QCOMPARE(datei->title(), QStringLiteral("&Datei"));
    QCOMPARE(help->title(), QStringLiteral("&?"));

    // Turns a menu into one comparable list: "name=caption" for an item and "-name" for a
    // separator. Order, names, captions and separators are then checked in a single comparison.
    auto names = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << (a->isSeparator() ? QStringLiteral("-%1").arg(a->objectName())
                                     : a->objectName() + u'=' + a->text());
        return out;
    };
    QCOMPARE(names(datei),
        (QStringList {QStringLiteral("Speichern1=&Speichern"), QStringLiteral("-N3"),
            QStringLiteral("Drucken1=&Drucken"), QStringLiteral("-N1"),
            QStringLiteral("Beenden1=&Beenden")}));
    QCOMPARE(names(help), QStringList {QStringLiteral("Info1=&Info")});
    for (QMenu* m : {datei, help})
        for (QAction* a : m->actions()) {
            // No item has a key of its own beside the letter in its caption, so Alt with a letter
            // has to be shared out between menu bar and buttons, as
            // accelerator_altPrecedenceOverMenuBar() checks.
            QVERIFY(a->shortcut().isEmpty());
            QVERIFY(a->isEnabled());
            QVERIFY(!a->isChecked());
        }

    auto* popup = f->get<QMenu>("PopupMenu1");
    QVERIFY(popup);
    QCOMPARE(names(popup),
        (QStringList {QStringLiteral("rm=&Rückmeldung"), QStringLiteral("ds=&Durchsage"),
            QStringLiteral("al=&Alarmierung")}));
    // The menu hangs on the program's own button class. Qt's button menu is not used, so where and
    // when it opens is up to that class; typ_menuOnPressAtExactPoint() pins both.
    QCOMPARE(f->get<platform::PushButton>("typ")->popupMenu(), popup);
    const QList<QAction*> items = popup->actions();
    for (QAction* a : items) {
        QVERIFY(a->isCheckable());
        QVERIFY(a->isEnabled());
        QVERIFY(a->shortcut().isEmpty());
        // Plain check marks, not a radio group of the menu's own.
        QVERIFY(!a->actionGroup());
    }
    // The message type is rm at the start. With no action group, Qt does not uncheck the others by
    // itself; the typ_ tests check that the form does so when another item is chosen.
    QVERIFY(items[0]->isChecked());
    QVERIFY(!items[1]->isChecked());
    QVERIFY(!items[2]->isChecked());
    // typ has no context menu of the class library's kind.
    QCOMPARE(f->get("typ")->contextMenuPolicy(), Qt::DefaultContextMenu);
}

void TestMainWindow::initialState_preparationPhase()
{
    for (const char* name : {"ef", "eadd", "el"})
        QVERIFY2(!f->get(name)->isEnabled(), name);
    for (const char* name : {"akt", "ort", "st", "typ", "eneu", "speich", "druck", "text", "von", "an",
             "datn", "s2", "s4", "memo", "PageControl1"})
        QVERIFY2(f->get(name)->isEnabled(), name);
    for (const char* name : {"ort", "st", "datn", "text"})
        QVERIFY2(f->get<QLineEdit>(name)->text().isEmpty(), name);
    for (const char* name : {"von", "an"}) {
        auto* c = f->get<platform::ComboBox>(name);
        QVERIFY(c->isEditable());
        QCOMPARE(c->count(), 0);
        QCOMPARE(c->currentText(), QString());
        QCOMPARE(c->insertPolicy(), QComboBox::NoInsert);
        QCOMPARE(c->maxTypedLength(), 20);
    }
    // 32767 is the limit a QLineEdit has from the start, so this fails as soon as someone sets a
    // shorter one. The combo boxes above do have a limit, of 20 characters.
    QVERIFY(f->get<QLineEdit>("text")->maxLength() >= 32767);
    // The first show filled the station list and opened the log.
    QCOMPARE(f->get<platform::SortedListBox>("s2")->names(),
        (QStringList {QStringLiteral("ELW"), QStringLiteral("LF 16"), QStringLiteral("RTW 1"),
            QStringLiteral("TLF 3000")}));
    QCOMPARE(f->get<platform::SortedListBox>("s4")->count(), 0);
    // Log and status bar have to agree: three lines in the log, "3 Zeilen" below it. The list
    // above holds the four names of the default roster sorted, although the file has LF 16 first.
    QCOMPARE(f->get<platform::LogView>("memo")->lineCount(), 3);
    QCOMPARE(f->get<platform::StatusBar>("sb")->panelText(), QStringLiteral("3 Zeilen"));

    // Before the first show, everything is empty.
    MainWindowFixture unshown(support::defaultRoster(), true, false);
    // The roster file exists for this second window too, so an empty list means that filling it
    // belongs to the first show and not to construction.
    QCOMPARE(unshown.get<platform::SortedListBox>("s2")->count(), 0);
    QCOMPARE(unshown.get<platform::LogView>("memo")->lineCount(), 0);
    QCOMPARE(unshown.get<platform::StatusBar>("sb")->panelText(), QString());
}

void TestMainWindow::firstFocus_onTabRow()
{
    QCOMPARE(focusName(), QStringLiteral("PageControl1"));
}

// --- Keyboard ------------------------------------------------------------------------

void TestMainWindow::tabCycle_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("cycle");
    // The part of the cycle that does not depend on the page. The buttons typ and ef stand in the
    // same bar but are missing here, because Tab does not stop at buttons.
    const QStringList top = {
        QStringLiteral("text"), QStringLiteral("von"), QStringLiteral("an"), QStringLiteral("memo")};
    QTest::newRow("Einsatz")
        << QStringLiteral("ens")
        << (QStringList {QStringLiteral("PageControl1"), QStringLiteral("ort"), QStringLiteral("st")} + top);
    QTest::newRow("Einheiten")
        << QStringLiteral("TabSheet3")
        << (QStringList {QStringLiteral("PageControl1"), QStringLiteral("s2"), QStringLiteral("s4")} + top);
    QTest::newRow("Optionen") << QStringLiteral("TabSheet2")
                              << (QStringList {QStringLiteral("PageControl1"), QStringLiteral("datn")} + top);
}

void TestMainWindow::tabCycle()
{
    QFETCH(QString, page);
    QFETCH(QStringList, cycle);
    auto* pc = f->get<platform::PageControl>("PageControl1");
    // The page comes as an object name. It is turned to before the focus is set, so that hiding
    // the old page cannot move the focus afterwards.
    pc->setCurrentIndex(support::pageIndexOf(pc, f->get(page.toLatin1().constData())));
    pc->setFocus(Qt::OtherFocusReason);
    QCOMPARE(focusName(), QStringLiteral("PageControl1"));

    QStringList forward {focusName()};
    // As many steps as there are stops bring the focus back to where it began. For "Optionen" that
    // is 6 steps and 7 names, the first one twice, which proves that the cycle closes.
    for (int i = 0; i < cycle.size(); ++i) {
        f->key(Qt::Key_Tab);
        forward << focusName();
    }
    QCOMPARE(forward, cycle + QStringList {cycle.first()});

    QStringList backward {focusName()};
    for (int i = 0; i < cycle.size(); ++i) {
        // Shift+Tab reaches Qt as Key_Backtab with Shift held, so that is what is sent. The walk
        // starts at the tab row, where the forward one ended.
        f->key(Qt::Key_Backtab, Qt::ShiftModifier);
        backward << focusName();
    }
    QStringList expected = cycle + QStringList {cycle.first()};
    // The way back is the forward list reversed. It begins and ends with the same name, so no step
    // has to be added or dropped.
    std::reverse(expected.begin(), expected.end());
    QCOMPARE(backward, expected);
    // The page shown stays as it was.
    QCOMPARE(pc->currentPage()->objectName(), page);

    // Disabled controls are passed over (the active phase disables ort and st).
    if (page == QLatin1String("ens")) {
        // Set by hand, so that the rest of the active phase plays no part. With both fields
        // disabled, one Tab goes from the tab row straight to text.
        f->get("ort")->setEnabled(false);
        f->get("st")->setEnabled(false);
        pc->setFocus(Qt::OtherFocusReason);
        f->key(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("text"));
    }
}

void TestMainWindow::tabOrder_perContainer_data()
{
    // Each container's focusable controls in their tab order (buttons included:
    // they are no tab stops, but the arrow keys walk this order).
    QTest::addColumn<QStringList>("order");
    // The row names are the containers. Panel1 takes no part by itself: it counts where the first
    // focusable control inside it comes in the chain.
    QTest::newRow("clientArea") << QStringList {
        QStringLiteral("Panel1"), QStringLiteral("Panel2"), QStringLiteral("memo")};
    QTest::newRow("Panel2") << QStringList {QStringLiteral("text"), QStringLiteral("ef"),
        QStringLiteral("typ"), QStringLiteral("von"), QStringLiteral("an")};
    QTest::newRow("ens") << QStringList {
        QStringLiteral("GroupBox1"), QStringLiteral("akt"), QStringLiteral("GroupBox2")};
    QTest::newRow("TabSheet3") << QStringList {QStringLiteral("s2"), QStringLiteral("s4"),
        QStringLiteral("eadd"), QStringLiteral("el"), QStringLiteral("eneu")};
    QTest::newRow("TabSheet2") << QStringList {
        QStringLiteral("speich"), QStringLiteral("druck"), QStringLiteral("GroupBox3")};
}

void TestMainWindow::tabOrder_perContainer()
{
    QFETCH(QStringList, order);
    QWidget* container = f->form->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(container);
    // The order in which the window's focus chain passes the container's children
    // (a child counts where the first control inside it stands).
    auto memberOf = [container](QWidget* w) {
        // Climbs until the parent is the container, which gives the direct child that holds this
        // control. A widget outside the container climbs to null and gives an empty name, which no
        // order list contains.
        while (w && w->parentWidget() != container)
            w = w->parentWidget();
        return w ? w->objectName() : QString();
    };
    // The chain is a cycle: walk it once from the first control of the container's first member.
    QWidget* start = f->form.get();
    // Qt's focus chain is a ring, so a search for a missing name would go round for ever. The
    // counter ends the first loop after 1000 steps and both together at 2000; the final comparison
    // then fails with the names found so far.
    int guard = 0;
    // Where the walk begins matters in a ring: starting in the middle of the container would give
    // the right names in a rotated order. Labels and the like are in the chain as well, so the
    // start has to be a widget that takes the focus.
    while ((memberOf(start) != order.first() || start->focusPolicy() == Qt::NoFocus) && ++guard < 1000)
        start = start->nextInFocusChain();
    QStringList seen;
    QWidget* w = start;
    do {
        const QString member = memberOf(w);
        // A child is noted at its first focusable control. Panel1 has many controls in the chain
        // and would otherwise be listed again for each of them.
        if (order.contains(member) && !seen.contains(member) && w->focusPolicy() != Qt::NoFocus)
            seen << member;
        w = w->nextInFocusChain();
    } while (w && w != start && ++guard < 2000);
    QCOMPARE(seen, order);
}

void TestMainWindow::ctrlTab_walksPagesAndWraps()
{
    auto* pc = f->get<platform::PageControl>("PageControl1");
    auto current = [pc] { return pc->currentPage()->objectName(); };
    QCOMPARE(current(), QStringLiteral("ens"));
    f->key(Qt::Key_Tab, Qt::ControlModifier);
    // Ctrl+Tab follows the order of the tabs, so the page named TabSheet3 comes before TabSheet2;
    // the third press goes round to the first page.
    QCOMPARE(current(), QStringLiteral("TabSheet3"));
    f->key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(current(), QStringLiteral("TabSheet2"));
    f->key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(current(), QStringLiteral("ens"));
    // Backwards, both as X11 sends it (Backtab) and as Tab with Shift.
    f->key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(current(), QStringLiteral("TabSheet2"));
    f->key(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(current(), QStringLiteral("TabSheet3"));
    f->key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(current(), QStringLiteral("ens"));

    // From anywhere in the window: the message text, the log view, a combo box.
    for (const char* name : {"text", "memo", "von"}) {
        f->get(name)->setFocus(Qt::OtherFocusReason);
        const QString before = current();
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY2(current() != before, name);
        // The page changes behind the focus: a control outside the page control keeps it. Just
        // this one comparison tells Ctrl+Tab from a plain Tab.
        QCOMPARE(focusName(), QString::fromLatin1(name));
        f->key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(current(), before);
    }
    // The focus on a page that goes away moves to the tab row.
    pc->setCurrentIndex(0);
    // ort is on the page that is about to be hidden. A hidden widget cannot keep the focus, so it
    // has to go somewhere definite, and the keyboard user goes on from the tab row.
    f->get("ort")->setFocus(Qt::OtherFocusReason);
    f->key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(current(), QStringLiteral("TabSheet3"));
    QCOMPARE(focusName(), QStringLiteral("PageControl1"));
}

void TestMainWindow::arrows_moveFocusInButtonContainer()
{
    // The arrow keys walk the button's own container in the order of tabOrder_perContainer_data().
    // The focus is set anew before most steps, since the arrows belong to the button and mean
    // something else in a field or list.
    auto* pc = f->get<platform::PageControl>("PageControl1");
    // Top bar: text(0), ef(1, disabled), typ(2), von(3), an(4).
    f->get("typ")->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Right);
    QCOMPARE(focusName(), QStringLiteral("von"));
    f->get("typ")->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Down);
    QCOMPARE(focusName(), QStringLiteral("von"));
    f->get("typ")->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Left);
    QCOMPARE(focusName(), QStringLiteral("text")); // passing over the disabled ef
    f->get("typ")->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Up);
    QCOMPARE(focusName(), QStringLiteral("text"));

    // Page "Einsatz": GroupBox1(0) with ort, akt(1), GroupBox2(2) with st.
    f->get("akt")->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Right);
    // The next member after akt is GroupBox2, which is a frame and no target itself. The focus
    // goes to the field inside it, so st is expected and not the box.
    QCOMPARE(focusName(), QStringLiteral("st"));
    f->get("akt")->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Left);
    QCOMPARE(focusName(), QStringLiteral("ort"));

    // Page "Einheiten": s2(0), s4(3), eadd(4), el(5), eneu(6); wrapping around and taking buttons.
    pc->setCurrentIndex(support::pageIndexOf(pc, f->get("TabSheet3")));
    // Both buttons are disabled at the start and would be passed over as ef was above. Enabled,
    // they show that an arrow, unlike Tab, does stop at a button.
    f->get("eadd")->setEnabled(true);
    f->get("el")->setEnabled(true);
    f->get("eneu")->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Right);
    // eneu is the last member, so Right goes round to the first, s2.
    QCOMPARE(focusName(), QStringLiteral("s2"));
    f->get("eadd")->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Right);
    QCOMPARE(focusName(), QStringLiteral("el"));
    f->key(Qt::Key_Down);
    QCOMPARE(focusName(), QStringLiteral("eneu"));
    f->key(Qt::Key_Left);
    QCOMPARE(focusName(), QStringLiteral("el"));
    f->key(Qt::Key_Up);
    QCOMPARE(focusName(), QStringLiteral("eadd"));
    f->key(Qt::Key_Left);
    QCOMPARE(focusName(), QStringLiteral("s4"));

    // Page "Optionen": speich(0), druck(1), GroupBox3(2) with datn.
    pc->setCurrentIndex(support::pageIndexOf(pc, f->get("TabSheet2")));
    f->get("speich")->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Right);
    QCOMPARE(focusName(), QStringLiteral("druck"));
    f->key(Qt::Key_Left);
    QCOMPARE(focusName(), QStringLiteral("speich"));
    f->key(Qt::Key_Left);
    QCOMPARE(focusName(), QStringLiteral("datn")); // wraps around to the group box's field
}

// --- Push buttons ------------------------------------------------------------------

void TestMainWindow::button_hotTrackingAndCursor()
{
    auto* typ = f->get<platform::PushButton>("typ");
    auto* akt = f->get<platform::PushButton>("akt");
    auto* memo = f->get("memo");
    for (platform::PushButton* b : {akt, typ}) {
        // The pointer is first taken to a known place off the button. The test then starts cold
        // whatever came before, and the next move really enters the button.
        QTest::mouseMove(f->window(), f->at(memo));
        QVERIFY(!b->isHot());
        QCOMPARE(b->cursor().shape(), Qt::ArrowCursor);
        // grab() draws the button into an image, so the colour is checked as painted and not just
        // as a state. No pixel of the hot colour may be there before the pointer comes.
        QCOMPARE(countPixels(b->grab().toImage(), platform::PushButton::HotTrackColor), 0);

        QTest::mouseMove(f->window(), f->at(b));
        QTRY_VERIFY(b->isHot());
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(countPixels(b->grab().toImage(), platform::PushButton::HotTrackColor) > 0);
        // The colour is pinned by value. The pixel counts use the same constant and would go on
        // passing if it were changed.
        QCOMPARE(platform::PushButton::HotTrackColor, QColor(128, 64, 64));

        QTest::mouseMove(f->window(), f->at(memo));
        QTRY_VERIFY(!b->isHot());
        QCOMPARE(b->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(countPixels(b->grab().toImage(), platform::PushButton::HotTrackColor), 0);
    }
    // Also when the window system sends only enter and leave.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), akt->mapToGlobal(QPointF(3, 3)));
    // Sent straight to the button, past the window system, so no mouse move comes with it. The hot
    // state therefore has to follow enter and leave alone; no waiting is needed, as sendEvent()
    // returns when the event has been handled.
    QApplication::sendEvent(akt, &enter);
    QVERIFY(akt->isHot());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(akt, &leave);
    QVERIFY(!akt->isHot());
    QCOMPARE(akt->cursor().shape(), Qt::ArrowCursor);
}

void TestMainWindow::button_disabled_noHotTrackingNoClick()
{
    auto* ef = f->get<platform::PushButton>("ef");
    QVERIFY(!ef->isEnabled());
    // Counts clicks at the button itself. The line count of the log is kept as well, so an entry
    // made by some other way than the signal would also be noticed.
    QSignalSpy clicks(ef, &QAbstractButton::clicked);
    const int lines = f->get<platform::LogView>("memo")->lineCount();

    QTest::mouseMove(f->window(), f->at(ef));
    QApplication::processEvents();
    QVERIFY(!ef->isHot());
    QCOMPARE(ef->cursor().shape(), Qt::ArrowCursor);
    // Both ways to a click are tried, the mouse and Alt+E. Either would add an entry to the log if
    // it got through.
    QTest::mouseClick(f->window(), Qt::LeftButton, {}, f->at(ef));
    f->key(Qt::Key_E, Qt::AltModifier);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(f->get<platform::LogView>("memo")->lineCount(), lines);
    QVERIFY(ef->hasFocus() == false);

    // The embossed caption: shadow colour with a highlight copy, never the hot colour.
    const QImage img = ef->grab().toImage();
    QCOMPARE(countPixels(img, platform::PushButton::HotTrackColor), 0);
    // The caption must really be drawn in the shadow colour: a blank button would also have no
    // pixel of the hot colour and pass the check above.
    QVERIFY(countPixels(img, ef->palette().color(QPalette::Dark)) > 20);

    // Enabled while the pointer rests on it, it tracks; disabled again, it stops at once.
    ef->setEnabled(true);
    // Another point than before: the pointer already rests on the button, and a move to the same
    // place might not count as a move.
    QTest::mouseMove(f->window(), f->at(ef, QPoint(5, 5)));
    QTRY_VERIFY(ef->isHot());
    // Checked at once and without polling. No mouse event comes when a button is disabled under a
    // resting pointer, so the change of state itself has to end the hot look.
    ef->setEnabled(false);
    QVERIFY(!ef->isHot());
    QCOMPARE(ef->cursor().shape(), Qt::ArrowCursor);
}

void TestMainWindow::button_clickOnLeftReleaseOnly()
{
    auto* akt = f->get<platform::PushButton>("akt");
    // Cuts the form off from this button, so that clicks are counted without running aktClick(),
    // which would disable akt after the first one. The spy is made afterwards and is not affected.
    QObject::disconnect(akt, nullptr, f->form.get(), nullptr);
    QSignalSpy clicks(akt, &QAbstractButton::clicked);

    QTest::mousePress(f->window(), Qt::LeftButton, {}, f->at(akt));
    // Nothing may happen on the press yet; the click belongs to the release. typ is the exception,
    // as its menu opens on the press.
    QCOMPARE(clicks.count(), 0);
    QVERIFY(akt->isPressedLook());
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, f->at(akt));
    QCOMPARE(clicks.count(), 1);
    QVERIFY(!akt->isPressedLook());
    QCOMPARE(focusName(), QStringLiteral("akt"));

    // The right button does nothing, neither does the middle one.
    QTest::mouseClick(f->window(), Qt::RightButton, {}, f->at(akt));
    QTest::mouseClick(f->window(), Qt::MiddleButton, {}, f->at(akt));
    QCOMPARE(clicks.count(), 1);
    QVERIFY(!akt->isPressedLook());

    // Released away from the button: no click.
    QTest::mousePress(f->window(), Qt::LeftButton, {}, f->at(akt));
    QTest::mouseMove(f->window(), f->at(f->get("memo")));
    // A press ties the mouse to the button until the release, so akt hears of this release
    // although it is over the log. It has to look at the position before it clicks.
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, f->at(f->get("memo")));
    QCOMPARE(clicks.count(), 1);

    // The pressed look: frame colours swap (black top-left) and the caption moves.
    QTest::mousePress(f->window(), Qt::LeftButton, {}, f->at(akt));
    // The picture is taken while the mouse button is held; after the release the pressed look is
    // gone.
    const QImage down = akt->grab().toImage();
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, f->at(akt));
    QCOMPARE(clicks.count(), 2);
    // The click gave akt the focus. It is taken away so that the picture of the raised button
    // shows no mark of the focus.
    akt->clearFocus();
    const QImage up = akt->grab().toImage();
    // The raised bevel is light at the top left and black at the bottom right; pressed, the black
    // is at the top left. Single corner and edge pixels are enough to tell the two apart.
    QCOMPARE(QColor(up.pixel(0, 0)), akt->palette().color(QPalette::Light));
    QCOMPARE(QColor(up.pixel(akt->width() - 1, akt->height() - 1)), QColor(Qt::black));
    QCOMPARE(QColor(up.pixel(akt->width() - 1, 5)), QColor(Qt::black));
    QCOMPARE(QColor(down.pixel(0, 0)), QColor(Qt::black));
    QCOMPARE(QColor(down.pixel(5, 0)), QColor(Qt::black));
    QVERIFY(QColor(down.pixel(akt->width() - 1, akt->height() - 1)) != QColor(Qt::black));
}

void TestMainWindow::button_doubleClick_givesTwoClicks()
{
    auto* akt = f->get<platform::PushButton>("akt");
    QObject::disconnect(akt, nullptr, f->form.get(), nullptr);
    QSignalSpy clicks(akt, &QAbstractButton::clicked);
    // In the second half of a double click Qt sends a double-click event in place of a normal
    // press. A button that ignored it would give one click here and lose the second of two quick
    // ones.
    QTest::mouseDClick(f->window(), Qt::LeftButton, {}, f->at(akt));
    QCOMPARE(clicks.count(), 2);

    // Through the real handler: two messages in the log.
    auto* memo = f->get<platform::LogView>("memo");
    auto* ef = f->get<platform::PushButton>("ef");
    // Enabled by hand to reach the handler without first going through the active phase.
    ef->setEnabled(true);
    const int lines = memo->lineCount();
    QTest::mouseDClick(f->window(), Qt::LeftButton, {}, f->at(ef));
    // The log is flushed before its lines are counted, so that both entries are in the count.
    memo->flush();
    QCOMPARE(memo->lineCount(), lines + 4); // a message entry is two lines
}

void TestMainWindow::button_focusEnterAndSpace()
{
    auto* akt = f->get<platform::PushButton>("akt");
    QObject::disconnect(akt, nullptr, f->form.get(), nullptr);
    QSignalSpy clicks(akt, &QAbstractButton::clicked);
    QTest::mouseClick(f->window(), Qt::LeftButton, {}, f->at(akt));
    QCOMPARE(clicks.count(), 1);
    QVERIFY(akt->hasFocus());

    // The dotted focus rectangle 3 pixels inside the edges.
    const QImage focused = akt->grab().toImage();
    const QColor face = akt->palette().color(QPalette::Button);
    int dots = 0;
    for (int x = 3; x < akt->width() - 3; ++x)
        if (QColor(focused.pixel(x, 3)) != face)
            ++dots;
    // Row 3 is scanned between the corners, which for a width of 185 is 179 pixels. No rectangle
    // gives 0 and a solid line gives 179, so a number in between means dots.
    QVERIFY2(dots > 10 && dots < akt->width() - 6, qPrintable(QString::number(dots)));
    // Nothing of it on the bevel outside.
    QCOMPARE(QColor(focused.pixel(akt->width() / 2, 2)), QColor(focused.pixel(akt->width() / 2 + 1, 2)));

    f->key(Qt::Key_Return);
    QCOMPARE(clicks.count(), 2);
    // A Return held down repeats, and the repeats click nothing.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    // The last argument of the event marks it as a repeat, which f->key() does not do. Without the
    // check for repeats, holding Return down would go on saving or adding entries.
    QApplication::sendEvent(akt, &repeat);
    QCOMPARE(clicks.count(), 2);
    f->key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(clicks.count(), 3);
    // Qt's own buttons click on Space. This one must not, so the count stays at 3.
    f->key(Qt::Key_Space);
    QCOMPARE(clicks.count(), 3);
    // Return clicks without modifiers only. The count is compared after each one, so a failure
    // points to the modifier that got through.
    for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        f->key(Qt::Key_Return, m);
        QCOMPARE(clicks.count(), 3);
    }
    QVERIFY(akt->hasFocus()); // the button keeps the focus
}

void TestMainWindow::button_tabPassesOver()
{
    // A button clicked with the mouse keeps the focus; Tab goes on to a tab stop, never a button.
    auto* akt = f->get<platform::PushButton>("akt");
    QObject::disconnect(akt, nullptr, f->form.get(), nullptr);
    QTest::mouseClick(f->window(), Qt::LeftButton, {}, f->at(akt));
    QCOMPARE(focusName(), QStringLiteral("akt"));
    for (int i = 0; i < 16; ++i) {
        // One step back and two forward in turn: i = 0, 3, 6 and so on go back, the others
        // forward. The walk gets on by one stop in three keys and crosses the places of the
        // buttons in both directions.
        f->key(i % 3 ? Qt::Key_Tab : Qt::Key_Backtab, i % 3 ? Qt::NoModifier : Qt::ShiftModifier);
        QVERIFY2(!qobject_cast<platform::PushButton*>(QApplication::focusWidget()), qPrintable(focusName()));
    }
    QTest::mouseClick(f->window(), Qt::LeftButton, {}, f->at(akt));
    f->key(Qt::Key_Tab);
    // akt stands between GroupBox1 and GroupBox2 in the order of its page. Tab goes on from the
    // button's own place and not from the start of the cycle, so it lands in st.
    QCOMPARE(focusName(), QStringLiteral("st"));
}

void TestMainWindow::accelerator_altPrecedenceOverMenuBar()
{
    auto* pc = f->get<platform::PageControl>("PageControl1");
    auto* druck = f->get<platform::PushButton>("druck");
    // The form is cut off so that the clicks are just counted and its handler for druck does not
    // run. Both "&Drucken" and "&Datei" claim the D, which is the point of this test.
    QObject::disconnect(druck, nullptr, f->form.get(), nullptr);
    QSignalSpy clicks(druck, &QAbstractButton::clicked);

    // "Optionen" shown: Alt+D clicks druck, the menu stays shut.
    pc->setCurrentIndex(support::pageIndexOf(pc, f->get("TabSheet2")));
    f->key(Qt::Key_D, Qt::AltModifier);
    // The button on the shown page wins over the menu bar. The checks below make sure that the key
    // was not used twice, for the click and for the menu.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(!f->get<QMenu>("Datei1")->isVisible());
    // From the edit field on the same page too.
    f->get("datn")->setFocus(Qt::OtherFocusReason);
    f->key(Qt::Key_D, Qt::AltModifier);
    QCOMPARE(clicks.count(), 2);
    // The key must not reach the field as a letter either: datn has the focus and would show a
    // "d".
    QCOMPARE(f->get<QLineEdit>("datn")->text(), QString());

    // Another page shown: Alt+D opens "Datei".
    for (const char* page : {"ens", "TabSheet3"}) {
        pc->setCurrentIndex(support::pageIndexOf(pc, f->get(page)));
        // The tab row is on no page, so the focus is somewhere visible whichever page is shown.
        pc->setFocus(Qt::OtherFocusReason);
        f->key(Qt::Key_D, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), f->get<QMenu>("Datei1"));
        QCOMPARE(clicks.count(), 2);
        f->key(Qt::Key_Escape);
        QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
        // The first Escape shuts the menu, but the menu bar can stay in keyboard mode with its
        // title marked. The second one lets it go, so the next round starts with the keys going to
        // the window.
        f->key(Qt::Key_Escape);
    }
    // Alt+? opens the other menu whatever the page (the offscreen key map knows no
    // Shift level, so "?" comes without it here).
    f->key(Qt::Key_Question, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), f->get<QMenu>("N2"));
    f->key(Qt::Key_Escape);
    QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
}

void TestMainWindow::accelerator_onlyVisibleAndEnabled()
{
    auto* pc = f->get<platform::PageControl>("PageControl1");
    auto* akt = f->get<platform::PushButton>("akt");
    auto* speich = f->get<platform::PushButton>("speich");
    QObject::disconnect(akt, nullptr, f->form.get(), nullptr);
    QObject::disconnect(speich, nullptr, f->form.get(), nullptr);
    QSignalSpy aktClicks(akt, &QAbstractButton::clicked);
    QSignalSpy speichClicks(speich, &QAbstractButton::clicked);

    // Alt+A while "Einheiten" or "Optionen" is shown does nothing.
    for (const char* page : {"TabSheet3", "TabSheet2"}) {
        // The spies were made before the pages are turned, so a click by a hidden button would be
        // counted from the first key on.
        pc->setCurrentIndex(support::pageIndexOf(pc, f->get(page)));
        f->key(Qt::Key_A, Qt::AltModifier);
        QCOMPARE(aktClicks.count(), 0);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }
    // Alt+S on "Einsatz" reaches no hidden button either.
    pc->setCurrentIndex(support::pageIndexOf(pc, f->get("ens")));
    f->key(Qt::Key_S, Qt::AltModifier);
    QCOMPARE(speichClicks.count(), 0);
    f->key(Qt::Key_A, Qt::AltModifier);
    // The counter-check: the same key does click once the page is shown. Without it, the zeros
    // above could also mean that the key never arrived.
    QCOMPARE(aktClicks.count(), 1);

    // A button in a disabled container does not react.
    f->get("ens")->setEnabled(false);
    f->key(Qt::Key_A, Qt::AltModifier);
    QCOMPARE(aktClicks.count(), 1);
    // Enabled again before akt itself is disabled, so that each of the two cases is tested for its
    // own reason.
    f->get("ens")->setEnabled(true);
    // Nor a disabled button.
    akt->setEnabled(false);
    f->key(Qt::Key_A, Qt::AltModifier);
    QCOMPARE(aktClicks.count(), 1);
    akt->setEnabled(true);

    // In the real window: Alt+A activates, then akt is disabled and Alt+A does nothing more.
    QObject::disconnect(akt, nullptr, nullptr, nullptr);
    // The call above removed every connection of akt, the spy's as well. From here on the test
    // looks at the state of the buttons and the log, and the form's real handler is put back
    // through the guard.
    platform::connectHandler(akt, &QAbstractButton::clicked, f->form.get(), &TForm1::aktClick);
    f->key(Qt::Key_A, Qt::AltModifier);
    QVERIFY(!akt->isEnabled());
    QVERIFY(f->get("ef")->isEnabled());
    auto* memo = f->get<platform::LogView>("memo");
    memo->flush();
    // Flushed first, so that the lines written by the activation are in the count. Otherwise they
    // could arrive later and look like the work of the second Alt+A.
    const int lines = memo->lineCount();
    f->key(Qt::Key_A, Qt::AltModifier);
    memo->flush();
    QCOMPARE(memo->lineCount(), lines);
}

void TestMainWindow::accelerator_twoQuickPresses_twoClicks()
{
    auto* ef = f->get<platform::PushButton>("ef");
    auto* memo = f->get<platform::LogView>("memo");
    ef->setEnabled(true);
    QSignalSpy clicks(ef, &QAbstractButton::clicked);
    f->get("text")->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(f->get("text"), QStringLiteral("Lage"));
    const int lines = memo->lineCount();
    // Two presses with no event processing between them.
    QTest::keyClick(f->window(), Qt::Key_E, Qt::AltModifier, 0);
    // The 0 is the delay, so both presses are handed over back to back. If the first one left
    // something to the event loop that blocks the second, the count would stop at 1.
    QTest::keyClick(f->window(), Qt::Key_E, Qt::AltModifier, 0);
    QCOMPARE(clicks.count(), 2);
    memo->flush();
    // Two message entries of two lines each. The clicks reached the handler and not just the spy.
    QCOMPARE(memo->lineCount(), lines + 4);
    // The typed text is untouched and keeps the focus.
    QCOMPARE(f->get<QLineEdit>("text")->text(), QStringLiteral("Lage"));
    QCOMPARE(focusName(), QStringLiteral("text"));
    // An auto-repeated key does not click again.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_E, Qt::AltModifier, QStringLiteral("e"), true);
    // The repeat goes to the field because that is where the focus is. An accelerator key arrives
    // at the focused control first, not at the button.
    QApplication::sendEvent(f->get("text"), &repeat);
    QCOMPARE(clicks.count(), 2);
}

void TestMainWindow::accelerator_letterAloneWhileButtonHasFocus()
{
    auto* akt = f->get<platform::PushButton>("akt");
    auto* typ = f->get<platform::PushButton>("typ");
    auto* text = f->get<QLineEdit>("text");
    auto* popup = f->get<QMenu>("PopupMenu1");
    QObject::disconnect(akt, nullptr, f->form.get(), nullptr);
    QSignalSpy aktClicks(akt, &QAbstractButton::clicked);

    // In an edit field, the letter is typed.
    text->setFocus(Qt::OtherFocusReason);
    f->key(Qt::Key_A);
    // A field takes letters for itself. The plain letter may work as an accelerator only while a
    // button has the focus, or nobody could type an "a".
    QCOMPARE(text->text(), QStringLiteral("a"));
    QCOMPARE(aktClicks.count(), 0);

    // The pointer over typ takes the focus from the field: the next letter clicks
    // the button whose accelerator it is, without Alt.
    QTest::mouseMove(f->window(), f->at(typ));
    // Entering typ moves the focus, which is what changes the meaning of the next letter. The wait
    // is for the enter event.
    QTRY_VERIFY(typ->hasFocus());
    f->key(Qt::Key_A);
    QCOMPARE(aktClicks.count(), 1);
    QCOMPARE(text->text(), QStringLiteral("a"));
    // Shifted letters too; a letter that no button has does nothing.
    typ->setFocus(Qt::MouseFocusReason);
    // Each key starts with the focus on typ, whatever the key before it did with the focus.
    f->key(Qt::Key_A, Qt::ShiftModifier);
    QCOMPARE(aktClicks.count(), 2);
    typ->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_X);
    QCOMPARE(aktClicks.count(), 2);
    QCOMPARE(text->text(), QStringLiteral("a"));
    // S belongs to a button on a page that is not shown: nothing.
    f->key(Qt::Key_S);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    // T opens the message type menu again.
    typ->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_T);
    QTRY_COMPARE(QApplication::activePopupWidget(), popup);
    // The menu is a window of its own and is closed here, since cleanup() checks that no window is
    // left open.
    popup->close();
}

void TestMainWindow::typ_menuOnPressAtExactPoint()
{
    auto* typ = f->get<platform::PushButton>("typ");
    auto* popup = f->get<QMenu>("PopupMenu1");
    // The menu items are actions and not widgets, so they are looked up among the form's children
    // by name.
    auto* ds = f->form->findChild<QAction*>(QStringLiteral("ds"));
    QVERIFY(ds);

    // The right button does not open it.
    QTest::mouseClick(f->window(), Qt::RightButton, {}, f->at(typ));
    QCOMPARE(QApplication::activePopupWidget(), nullptr);

    QTest::mousePress(f->window(), Qt::LeftButton, {}, f->at(typ));
    // Compared at once: the menu has to be open when the press has been handled. The test goes on
    // while it is open, so opening it must not wait for the choice.
    QCOMPARE(QApplication::activePopupWidget(), popup);
    // One pixel left of the button and right below it. typ is 25 high at (576, 8), so the menu's
    // corner is at (575, 33) in the client area.
    QCOMPARE(popup->pos(), typ->mapToGlobal(QPoint(-1, typ->height())));
    QVERIFY(typ->hasFocus());
    // Releasing on the button leaves the menu open; an item is chosen by clicking it.
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, f->at(typ));
    QCOMPARE(QApplication::activePopupWidget(), popup);
    // The menu has its own window, so the click goes to that window and in its coordinates, not
    // through the main window like the other clicks.
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {}, popup->actionGeometry(ds).center());
    QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(ds->isChecked());
    // Choosing one type takes the mark from the other. rm was marked at the start, and no action
    // group does this for the form.
    QVERIFY(!f->form->findChild<QAction*>(QStringLiteral("rm"))->isChecked());

    // typ looks like the other buttons: no drop-down mark, no Qt button menu.
    QVERIFY(!qobject_cast<QPushButton*>(typ));
    QCOMPARE(typ->geometry(), QRect(576, 8, 75, 25));
}

void TestMainWindow::typ_dragIntoMenuChoosesOnRelease()
{
    auto* typ = f->get<platform::PushButton>("typ");
    auto* popup = f->get<QMenu>("PopupMenu1");
    auto* al = f->form->findChild<QAction*>(QStringLiteral("al"));
    QTest::mousePress(f->window(), Qt::LeftButton, {}, f->at(typ));
    QCOMPARE(QApplication::activePopupWidget(), popup);
    const QPoint item = popup->mapToGlobal(popup->actionGeometry(al).center());
    // While the mouse button stays down, the moves go on arriving at the window in which it was
    // pressed. The item's place is therefore worked out on the screen and turned back into main
    // window coordinates.
    const QPoint inWindow = f->form->mapFromGlobal(item);
    // Two moves, the first 8 pixels above the target, so that the menu sees the pointer travel and
    // marks the item before the release.
    QTest::mouseMove(f->window(), inWindow - QPoint(0, 8));
    QTest::mouseMove(f->window(), inWindow);
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, inWindow);
    QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(al->isChecked());
    QVERIFY(!f->form->findChild<QAction*>(QStringLiteral("rm"))->isChecked());
}

void TestMainWindow::typ_keyboardOpensMenu_altTThenR()
{
    auto* typ = f->get<platform::PushButton>("typ");
    auto* popup = f->get<QMenu>("PopupMenu1");
    auto* rm = f->form->findChild<QAction*>(QStringLiteral("rm"));
    auto* ds = f->form->findChild<QAction*>(QStringLiteral("ds"));
    auto* al = f->form->findChild<QAction*>(QStringLiteral("al"));
    // rm is marked from the start, so choosing it would prove nothing. Another type is set first
    // to make the change visible.
    f->form->dsClick(nullptr);
    QVERIFY(ds->isChecked() && !rm->isChecked());

    // Alt+T followed at once by R chooses "Rückmeldung".
    f->get("text")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(f->window(), Qt::Key_T, Qt::AltModifier, 0);
    QCOMPARE(QApplication::activePopupWidget(), popup);
    QCOMPARE(popup->pos(), typ->mapToGlobal(QPoint(-1, typ->height())));
    // R is sent to the main window right after Alt+T and has to find the menu already open. If the
    // menu opened later, the letter would be lost or typed into the field.
    QTest::keyClick(f->window(), Qt::Key_R, Qt::NoModifier, 0);
    QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(rm->isChecked());
    QVERIFY(!ds->isChecked() && !al->isChecked());
    // Neither the T nor the R may end up in text, which had the focus before the menu opened.
    QCOMPARE(f->get<QLineEdit>("text")->text(), QString());

    // Enter on the focused typ opens it at the same place; A chooses "Alarmierung".
    typ->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Return);
    QCOMPARE(QApplication::activePopupWidget(), popup);
    QCOMPARE(popup->pos(), typ->mapToGlobal(QPoint(-1, typ->height())));
    // "&Alarmierung" and the button "&Aktivieren" share the letter. While the menu is open the
    // letter belongs to the menu.
    f->key(Qt::Key_A);
    QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(al->isChecked() && !rm->isChecked() && !ds->isChecked());
    // Space does not open it.
    typ->setFocus(Qt::MouseFocusReason);
    f->key(Qt::Key_Space);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

void TestMainWindow::typ_pointerEnterTakesFocus()
{
    auto* typ = f->get<platform::PushButton>("typ");
    auto* text = f->get<QLineEdit>("text");
    text->setFocus(Qt::OtherFocusReason);
    // The pointer is first put on the log, so that the next move is a real entry into typ.
    QTest::mouseMove(f->window(), f->at(f->get("memo")));
    QTest::mouseMove(f->window(), f->at(typ));
    QTRY_VERIFY(typ->hasFocus());
    f->key(Qt::Key_K);
    // A letter typed now no longer reaches the field. K is no accelerator of a button, so nothing
    // else is set off.
    QCOMPARE(text->text(), QString());
    // Only typ does this: entering another button leaves the focus where it is.
    text->setFocus(Qt::OtherFocusReason);
    QTest::mouseMove(f->window(), f->at(f->get("akt")));
    QTRY_VERIFY(f->get<platform::PushButton>("akt")->isHot());
    // Waiting for the hot state of akt proves that the pointer has arrived; after that, the focus
    // has had its chance to move and must not have done so.
    QVERIFY(text->hasFocus());
}

// --- Splitters and the page control --------------------------------------------------

void TestMainWindow::typeMenu_checkMarkOnCheckedItemOnly_data()
{
    // The object name of the action. The row's name is what the user reads, the value is what the
    // test looks up.
    QTest::addColumn<QString>("checked");
    QTest::newRow("Rückmeldung") << "rm";
    QTest::newRow("Durchsage") << "ds";
    QTest::newRow("Alarmierung") << "al";
}

void TestMainWindow::typeMenu_checkMarkOnCheckedItemOnly()
{
    QFETCH(QString, checked);
    auto* popup = f->get<QMenu>("PopupMenu1");
    auto* typ = f->get<platform::PushButton>("typ");
    // Triggered like a choice by the user, so that the form sets and clears the marks itself.
    // Setting the check by hand would skip that part.
    f->form->findChild<QAction*>(checked)->trigger();
    QTest::mousePress(f->window(), Qt::LeftButton, {}, f->at(typ));
    QTRY_COMPARE(QApplication::activePopupWidget(), popup);
    // Letting go on the button leaves the menu open, as typ_menuOnPressAtExactPoint() checks, so
    // it can be drawn in peace.
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, f->at(typ));
    const QImage shown = popup->grab().toImage();
    for (QAction* a : popup->actions()) {
        const QRect item = popup->actionGeometry(a);
        // The item's background, right of its caption.
        const QRgb background = shown.pixel(item.right() - 4, item.center().y());
        // The check column: everything left of the caption.
        int marked = 0;
        // Counts what differs from the background in the first 24 columns of the item, leaving out
        // its outermost pixels, where a neighbour or a frame could show.
        for (int y = item.top() + 1; y < item.bottom(); ++y)
            for (int x = item.left() + 1; x < item.left() + 24; ++x)
                if (shown.pixel(x, y) != background)
                    ++marked;
        // A check mark alone, with no box around it; nothing at all where unchecked.
        const QString seen = QStringLiteral("%1: %2").arg(a->objectName()).arg(marked);
        // The upper limit matters as much as the lower one: a frame drawn around the mark would go
        // beyond 30 pixels, while a missing mark stays below 10.
        if (a->objectName() == checked)
            QVERIFY2(marked >= 10 && marked <= 30, qPrintable(seen));
        else
            QVERIFY2(marked == 0, qPrintable(seen));
    }
    popup->close();
}

void TestMainWindow::splitter_limits_data()
{
    QTest::addColumn<QString>("splitter");
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QSize>("panel1");
    QTest::addColumn<QSize>("panel2");
    QTest::addColumn<QRect>("memo");
    // The expected sizes follow from the smallest size of 30. Pulled far left, memo keeps 30 and
    // Panel1 gets the rest: 752 - 3 - 30 = 719.
    QTest::newRow("Splitter1 far left")
        << "Splitter1" << QPoint(-2000, 0) << QSize(719, 371) << QSize(752, 41) << QRect(0, 44, 30, 371);
    QTest::newRow("Splitter1 far right")
        << "Splitter1" << QPoint(2000, 0) << QSize(30, 371) << QSize(752, 41) << QRect(0, 44, 719, 371);
    // Within the limits the drag counts pixel by pixel: Panel1 grows from 208 to 308 and memo
    // shrinks from 541 to 441.
    QTest::newRow("Splitter1 by 100")
        << "Splitter1" << QPoint(-100, 0) << QSize(308, 371) << QSize(752, 41) << QRect(0, 44, 441, 371);
    // Downwards, memo keeps 30 rows and the status bar its 19, so Panel2 gets 434 - 19 - 3 - 30 =
    // 382 and memo begins at 385. Panel1 is in the same middle region and is 30 high as well.
    QTest::newRow("Splitter2 far down")
        << "Splitter2" << QPoint(0, 2000) << QSize(208, 30) << QSize(752, 382) << QRect(0, 385, 541, 30);
    QTest::newRow("Splitter2 far up")
        << "Splitter2" << QPoint(0, -2000) << QSize(208, 382) << QSize(752, 30) << QRect(0, 33, 541, 382);
}

void TestMainWindow::splitter_limits()
{
    QFETCH(QString, splitter);
    QFETCH(QPoint, drag);
    QFETCH(QSize, panel1);
    QFETCH(QSize, panel2);
    QFETCH(QRect, memo);
    auto* s = f->form->findChild<platform::Splitter*>(splitter);
    QWidget* p1 = f->get("Panel1");
    QWidget* p2 = f->get("Panel2");
    QWidget* m = f->get("memo");
    QWidget* pc = f->get("PageControl1");
    auto* band = f->form->findChild<QRubberBand*>();

    QWidget* area = s->parentWidget();
    // The area before the drag, kept to compare the drawn bar with it pixel by pixel.
    const QImage before = area->grab().toImage();
    const QPoint start = f->at(s);
    QTest::mousePress(f->window(), Qt::LeftButton, {}, start);
    QVERIFY(s->isDragging());
    // Half the way first, so that the bar has been drawn in one place and moved on. Remains of it
    // in the old place would be a fault that a single move cannot show.
    QTest::mouseMove(f->window(), start + drag / 2);
    QTest::mouseMove(f->window(), start + drag);
    // While the button is held only the bar moves.
    band = f->form->findChild<QRubberBand*>();
    QVERIFY(band && band->isVisible());
    // The bar is the pixels under it inverted; the pixels beside it are as they were.
    QCOMPARE(band->parentWidget(), area);
    const QImage during = area->grab().toImage();
    const QRect bar = band->geometry();
    // The bar is as thick as the splitter, 3 pixels. Which side measures 3 also tells the
    // direction for the check of the pixels beside it.
    QVERIFY(bar.width() == 3 || bar.height() == 3);
    int inverted = 0, other = 0;
    // The exclusive or turns each colour part round and leaves the alpha byte alone. Every pixel
    // of the bar has to match, so a bar in one plain colour fails except on its exact opposite.
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right(); ++x)
            (during.pixel(x, y) == (before.pixel(x, y) ^ 0x00ffffffu) ? inverted : other) += 1;
    QCOMPARE(other, 0);
    QCOMPARE(inverted, bar.width() * bar.height());
    // A strip of the same size right beside the bar, normally to the left or above. Within 3
    // pixels of the edge there is no room for it, and the other side is taken.
    const QRect beside = bar.width() == 3 ? bar.translated(bar.left() > 3 ? -3 : 3, 0)
                                          : bar.translated(0, bar.top() > 3 ? -3 : 3);
    for (int y = beside.top(); y <= beside.bottom(); ++y)
        for (int x = beside.left(); x <= beside.right(); ++x)
            QCOMPARE(during.pixel(x, y), before.pixel(x, y));
    // Still the sizes from the start: the regions change on release and not while the bar is being
    // moved.
    QCOMPARE(p1->size(), QSize(208, 371));
    QCOMPARE(p2->size(), QSize(752, 41));
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, start + drag);
    QVERIFY(!s->isDragging());
    QVERIFY(!band->isVisible());

    QCOMPARE(p1->size(), panel1);
    QCOMPARE(p2->size(), panel2);
    QCOMPARE(m->geometry(), memo);
    // The regions still tile the client area.
    QCOMPARE(f->get("Splitter1")->geometry(), QRect(m->geometry().right() + 1, m->y(), 3, m->height()));
    // The parts are worked out from each other and not from the table, so a gap or an overlap
    // shows even if each size taken alone were right.
    QCOMPARE(p1->geometry(), QRect(752 - panel1.width(), m->y(), panel1.width(), m->height()));
    QCOMPARE(f->get("Splitter2")->geometry(), QRect(0, panel2.height(), 752, 3));
    QCOMPARE(f->get("sb")->geometry(), QRect(0, 415, 752, 19));
    // The page control follows its panel; the other controls keep their places.
    QCOMPARE(pc->geometry(), QRect(QPoint(0, 0), panel1));
    QCOMPARE(f->get("typ")->geometry(), QRect(576, 8, 75, 25));
    QCOMPARE(f->get("akt")->geometry(), QRect(8, 112, 185, 25));
    QCOMPARE(f->form->centralWidget()->size(), QSize(752, 434));

    // A second drag from the new place goes on from there.
    const QPoint again = f->at(s);
    QTest::mousePress(f->window(), Qt::LeftButton, {}, again);
    // The way back is as long as the way there, but the first drag may have been cut short at a
    // limit. From far left, 2000 to the right ends at the other limit and not at the start, so
    // just the limits are checked here.
    QTest::mouseMove(f->window(), again - drag);
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, again - drag);
    QVERIFY(p1->width() >= 30 && p1->width() <= 719);
    QVERIFY(p2->height() >= 30 && p2->height() <= 382);
    QVERIFY(m->width() >= 30 && m->height() >= 30);
}

void TestMainWindow::splitter_escapeCancels()
{
    for (const char* name : {"Splitter1", "Splitter2"}) {
        auto* s = f->form->findChild<platform::Splitter*>(QLatin1String(name));
        const QRect memoBefore = f->get("memo")->geometry();
        const QRect p1Before = f->get("Panel1")->geometry();
        const QRect p2Before = f->get("Panel2")->geometry();
        const QRect sBefore = s->geometry();
        // Gives the keyboard to a field first. During the drag Escape has to reach the splitter
        // all the same, and afterwards the field has to have its keys back.
        f->get("text")->setFocus(Qt::OtherFocusReason);
        const QPoint start = f->at(s);
        QTest::mousePress(f->window(), Qt::LeftButton, {}, start);
        // Slanting on purpose: Splitter1 takes the sideways part and Splitter2 the downward part,
        // so the same move drags either one.
        QTest::mouseMove(f->window(), start + QPoint(-150, 150));
        f->key(Qt::Key_Escape);
        QVERIFY(!s->isDragging());
        auto* band = f->form->findChild<QRubberBand*>();
        QVERIFY(!band || !band->isVisible());
        // The release after the cancel does nothing either.
        QTest::mouseMove(f->window(), start + QPoint(-200, 200));
        // The mouse button is still down after Escape. Its release must not finish the drag that
        // was just called off.
        QTest::mouseRelease(f->window(), Qt::LeftButton, {}, start + QPoint(-200, 200));
        QCOMPARE(f->get("memo")->geometry(), memoBefore);
        QCOMPARE(f->get("Panel1")->geometry(), p1Before);
        QCOMPARE(f->get("Panel2")->geometry(), p2Before);
        QCOMPARE(s->geometry(), sBefore);
        // The Escape went to the drag, not to the field; keys reach the field again.
        QCOMPARE(focusName(), QStringLiteral("text"));
        f->key(Qt::Key_Z);
        QCOMPARE(f->get<QLineEdit>("text")->text(), QStringLiteral("z"));
        // Emptied for the second round, which would otherwise find "zz" where it expects "z".
        f->get<QLineEdit>("text")->clear();
    }
}

void TestMainWindow::pageControl_followsPanelAndWraps()
{
    auto* pc = f->get<platform::PageControl>("PageControl1");
    auto* s1 = f->form->findChild<platform::Splitter*>(QStringLiteral("Splitter1"));
    QCOMPARE(pc->rowCount(), 1);
    const QRect ortBefore = f->get("ort")->geometry();
    const QRect aktBefore = f->get("akt")->geometry();

    // Narrow: the tabs wrap into further rows, and the shown page's row stands next to the page.
    const QPoint start = f->at(s1);
    QTest::mousePress(f->window(), Qt::LeftButton, {}, start);
    // 208 - 130 leaves a panel of 78 pixels, well above the limit of 30 but too narrow for three
    // tabs side by side.
    QTest::mouseMove(f->window(), start + QPoint(130, 0));
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, start + QPoint(130, 0));
    QCOMPARE(f->get("Panel1")->width(), 78);
    QCOMPARE(pc->size(), QSize(78, 371));
    QVERIFY2(pc->rowCount() >= 2, qPrintable(QString::number(pc->rowCount())));
    for (int i = 0; i < pc->count(); ++i) {
        // Whatever the number of rows, each tab has to lie fully inside the width and above the
        // page, or it could not be clicked.
        QVERIFY(pc->tabRect(i).right() < pc->width());
        QVERIFY(pc->tabRect(i).bottom() < pc->displayRect().top());
    }
    // The row of the shown page stands lowest, with two pixels between it and the page area.
    // bottom() is the tab's last row, so + 1 gives the first row below it.
    QCOMPARE(pc->tabRect(pc->currentIndex()).bottom() + 1, pc->displayRect().top() - 2);
    // The controls on the page keep their places and are cut off at the page's edge.
    QCOMPARE(f->get("ort")->geometry(), ortBefore);
    QCOMPARE(f->get("akt")->geometry(), aktBefore);
    // akt reaches to column 192 on its page, and the page is now narrower than that: the button is
    // cut off and neither moved nor made smaller.
    QVERIFY(pc->currentPage()->width() < aktBefore.right());
    // Each tab still chooses its page with the mouse.
    for (int i = pc->count() - 1; i >= 0; --i) {
        // The place of the tab is asked for in each round. Choosing a page brings its row down to
        // the page, so rectangles noted before the first click would point at other tabs.
        QTest::mouseClick(f->window(), Qt::LeftButton, {}, f->at(pc, pc->tabRect(i).center()));
        QCOMPARE(pc->currentIndex(), i);
    }

    // Wide again: one row.
    const QPoint back = f->at(s1);
    QTest::mousePress(f->window(), Qt::LeftButton, {}, back);
    // The same 130 pixels back give 208 again. The single row shows that the rows are worked out
    // afresh from the width and not just added to.
    QTest::mouseMove(f->window(), back - QPoint(130, 0));
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, back - QPoint(130, 0));
    QCOMPARE(pc->size(), QSize(208, 371));
    QCOMPARE(pc->rowCount(), 1);
}

void TestMainWindow::pageControl_clickAndHotTracking()
{
    auto* pc = f->get<platform::PageControl>("PageControl1");
    f->get("text")->setFocus(Qt::OtherFocusReason);
    QTest::mouseMove(f->window(), f->at(pc, pc->tabRect(2).center()));
    // hotIndex() is the tab under the pointer and -1 where there is none. It is polled, since the
    // moves can arrive through the event loop.
    QTRY_COMPARE(pc->hotIndex(), 2);
    QTest::mouseMove(f->window(), f->at(pc, pc->tabRect(1).center()));
    QTRY_COMPARE(pc->hotIndex(), 1);
    QTest::mouseMove(f->window(), f->at(f->get("memo")));
    QTRY_COMPARE(pc->hotIndex(), -1);
    // From a tab straight down into the page: the tab is no longer under the pointer.
    QTest::mouseMove(f->window(), f->at(pc, pc->tabRect(0).center()));
    QTRY_COMPARE(pc->hotIndex(), 0);
    QTest::mouseMove(f->window(), f->at(f->get("akt")));
    // The pointer is still within the page control's area here but over a button on its page, so
    // the page control gets no ordinary leave event to go by.
    QTRY_COMPARE(pc->hotIndex(), -1);
    QTest::mouseMove(f->window(), f->at(pc, pc->tabRect(0).center()));
    QTRY_COMPARE(pc->hotIndex(), 0);
    // The same again at a point given by the page itself, 60 pixels below its upper edge and half
    // way across, instead of on akt.
    QTest::mouseMove(f->window(), f->at(pc, QPoint(pc->width() / 2, pc->displayRect().top() + 60)));
    QTRY_COMPARE(pc->hotIndex(), -1);
    QTest::mouseClick(f->window(), Qt::LeftButton, {}, f->at(pc, pc->tabRect(2).center()));
    QCOMPARE(pc->currentPage()->objectName(), QStringLiteral("TabSheet2"));
    // The click on the tab takes the focus from text, so that the arrow keys below reach the tab
    // row.
    QCOMPARE(focusName(), QStringLiteral("PageControl1"));
    QVERIFY(f->get("datn")->isVisible());
    QVERIFY(!f->get("ort")->isVisible());
    // The arrow keys on the tab row walk the pages.
    f->key(Qt::Key_Left);
    QCOMPARE(pc->currentPage()->objectName(), QStringLiteral("TabSheet3"));
    f->key(Qt::Key_Right);
    QCOMPARE(pc->currentPage()->objectName(), QStringLiteral("TabSheet2"));
}

// --- Error box -----------------------------------------------------------------------

void TestMainWindow::errorBoxText_fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << QStringLiteral("Datei x kann nicht geöffnet werden")
                            << QStringLiteral("Datei x kann nicht geöffnet werden.");
    QTest::newRow("digit") << QStringLiteral("Fehler 42") << QStringLiteral("Fehler 42.");
    QTest::newRow("full stop") << QStringLiteral("Fertig.") << QStringLiteral("Fertig.");
    QTest::newRow("comma") << QStringLiteral("a,") << QStringLiteral("a,");
    QTest::newRow("minus") << QStringLiteral("a-") << QStringLiteral("a-");
    QTest::newRow("exclamation") << QStringLiteral("Achtung!") << QStringLiteral("Achtung!");
    QTest::newRow("parenthesis") << QStringLiteral("(x)") << QStringLiteral("(x)");
    QTest::newRow("blank") << QStringLiteral("Text ") << QStringLiteral("Text ");
    // There is no last character to look at, and an empty message stays empty instead of turning
    // into a lone full stop.
    QTest::newRow("empty") << QString() << QString();
    // In this table the last character's code decides: up to the full stop (0x2E) the text is left
    // alone, above it one is added. The minus is 0x2D and stays, the slash is 0x2F and gets one,
    // and so does the colon, odd as "Datei:." looks.
    QTest::newRow("slash") << QStringLiteral("a/") << QStringLiteral("a/.");
    QTest::newRow("colon") << QStringLiteral("Datei:") << QStringLiteral("Datei:.");
    // Letters beyond ASCII lie above the full stop as well and count like any other letter.
    QTest::newRow("umlaut") << QStringLiteral("Fehler beim Öffnen: ä")
                            << QStringLiteral("Fehler beim Öffnen: ä.");
    QTest::newRow("sharp s") << QStringLiteral("Straße") << QStringLiteral("Straße.");
    QTest::newRow("line feed") << QStringLiteral("Zeile\n") << QStringLiteral("Zeile\n");
    // A full stop inside the text changes nothing, because the rule looks at the last character
    // alone.
    QTest::newRow("full stop inside") << QStringLiteral("a.b") << QStringLiteral("a.b.");
}

void TestMainWindow::errorBoxText_fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // The rule can be asked for by itself, without opening a box; errorBox_throughGuard() then
    // checks that the box uses it.
    QCOMPARE(platform::Application::errorBoxText(message), shown);
}

void TestMainWindow::errorBox_throughGuard()
{
    // A handler connected through the guard, on a button of the real window.
    auto* akt = f->get<platform::PushButton>("akt");
    QObject::disconnect(akt, nullptr, f->form.get(), nullptr);
    FailingHandler handler;
    handler.message = QStringLiteral("Datei test.rtf kann nicht erstellt werden");
    // The failing handler takes the place of the form's own, which was cut off above. The
    // connection goes through the guard, which has to turn the exception into the error box.
    platform::connectHandler(akt, &QAbstractButton::clicked, &handler, &FailingHandler::boomClick);
    auto* speich = f->get<platform::PushButton>("speich");
    QObject::disconnect(speich, nullptr, f->form.get(), nullptr);

    QString caption, text, objectName;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    Qt::WindowModality modality = Qt::NonModal;
    bool formBlocked = false;
    // The watcher has to be in place before the click. The box is shown inside the click, and
    // mouseClick() does not return until the box has been closed.
    ModalWatcher watcher([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        objectName = box->objectName();
        modality = box->windowModality();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        // Every window of the program takes no input while the box is shown.
        formBlocked = QApplication::activeModalWidget() == box && !f->form->isActiveWindow();
        // A second click on the same button while the box is open. It must not arrive: it would
        // start the handler again and put a second box on top of the first.
        QSignalSpy aktClicks(akt, &QAbstractButton::clicked);
        QTest::mouseClick(f->window(), Qt::LeftButton, {}, f->at(akt));
        formBlocked = formBlocked && aktClicks.count() == 0;
        QAbstractButton* ok = box->buttons().value(0);
        // Ends the box, and with it the click in the test that opened it.
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QTest::mouseClick(f->window(), Qt::LeftButton, {}, f->at(akt));
    // Without this, a box that never came would show up as a row of wrong texts and not as what it
    // is.
    QVERIFY(watcher.seen());
    QCOMPARE(caption, QStringLiteral("Varnok Funkprotokoll"));
    QCOMPARE(text, QStringLiteral("Datei test.rtf kann nicht erstellt werden."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QStringList {QStringLiteral("OK")});
    QCOMPARE(objectName, QStringLiteral("errorBox"));
    QCOMPARE(modality, Qt::ApplicationModal);
    QVERIFY(formBlocked);
    // The handler stopped at the failure; the program goes on with the next event.
    QCOMPARE(handler.before, 1);
    // Nothing after the failure was run, so the handler cannot have done half of its second step.
    QCOMPARE(handler.after, 0);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // A window manager gives the activation back to the window; offscreen, the test does.
    f->form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f->form.get()));
    auto* pc = f->get<platform::PageControl>("PageControl1");
    f->key(Qt::Key_Tab, Qt::ControlModifier);
    // A key that does its work after the failure shows that the event loop runs on and the window
    // takes input again.
    QCOMPARE(pc->currentIndex(), 1);

    // A message ending in a full stop gets none added; Enter closes the box too.
    handler.message = QStringLiteral("Schon fertig.");
    // The Ctrl+Tab above has turned the page. akt is on the first one and has to be visible before
    // it can be clicked again.
    pc->setCurrentIndex(0);
    ModalWatcher second([&](QWidget* modal) {
        text = qobject_cast<QMessageBox*>(modal)->text();
        QTest::keyClick(modal, Qt::Key_Return);
    });
    QTest::mouseClick(f->window(), Qt::LeftButton, {}, f->at(akt));
    QVERIFY(second.seen());
    QCOMPARE(text, QStringLiteral("Schon fertig."));
    // The handler ran a second time: one failure does not undo the connection.
    QCOMPARE(handler.before, 2);
}

void TestMainWindow::errorBox_missingRoster_beforeWindowIsOnScreen()
{
    // The shared window goes first, so that the focus and the box belong to the window under test.
    f.reset();
    MainWindowFixture g(QStringList(), false, false);
    QString text, caption;
    // Starts as true, so the check below fails if the box is never seen.
    bool onScreen = true;
    // Set up before the show, because the box comes up during it and show() does not go on until
    // the box is closed.
    ModalWatcher watcher([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        text = box->text();
        caption = box->windowTitle();
        // Asks the native window and not the widget. There may be no native window yet at this
        // point, which counts as not on screen.
        onScreen = g.form->windowHandle() && g.form->windowHandle()->isVisible();
        QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
    });
    QVERIFY(g.show());
    QVERIFY(watcher.seen());
    QCOMPARE(text, QStringLiteral("Datei fahrzeuge.dat kann nicht geöffnet werden."));
    QCOMPARE(caption, QStringLiteral("Varnok Funkprotokoll"));
    QVERIFY(!onScreen);
    // After OK the window is there, with an empty station list, log and line counter.
    QVERIFY(g.form->isVisible());
    QCOMPARE(g.get<platform::SortedListBox>("s2")->count(), 0);
    // The normal first show writes three lines and sets "3 Zeilen". Here the failure has ended it
    // before that, so log and status bar are as empty as in a window that was not shown.
    QCOMPARE(g.get<platform::LogView>("memo")->lineCount(), 0);
    QCOMPARE(g.get<platform::StatusBar>("sb")->panelText(), QString());
    QCOMPARE(focusName(), QStringLiteral("PageControl1"));
}

void TestMainWindow::errorBox_longName_wholeTextWithinScreen_data()
{
    QTest::addColumn<QString>("name");
    // Whether the program's own text field stands in for Qt's label. Exactly one of the two may be
    // visible; the test checks the label against the opposite of this value.
    QTest::addColumn<bool>("ownText");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("short name: Qt's label") << QStringLiteral("bericht") << false << false;
    // Checked against the literal text: a label that took the name for markup would drop the tags
    // and show bold letters.
    QTest::newRow("markup is shown as typed") << QStringLiteral("<b>fett</b>") << false << false;
    // Without a blank there is no place to break a line, so the text has to be broken inside the
    // word or the box would grow beyond the screen.
    QTest::newRow("name of 5,000 characters") << QString(5000, u'x') << true << false;
    QTest::newRow("long name with blanks")
        << QString(300, u'y') + QStringLiteral(" a ") + QString(300, u'z') << true << false;
    // 2000 times 5 characters with a blank after each word: easy to break, but too many lines for
    // the screen, so this is the row that has to scroll.
    QTest::newRow("many words, taller than the screen")
        << QStringLiteral("Wort ").repeated(2000) << true << true;
}

void TestMainWindow::errorBox_longName_wholeTextWithinScreen()
{
    QFETCH(QString, name);
    QFETCH(bool, ownText);
    QFETCH(bool, scrolls);
    // Ends in a full stop already, so the text in the box has to be this one without another stop
    // added.
    const QString message = QStringLiteral("Datei fehlt/%1.rtf kann nicht erstellt werden.").arg(name);
    // The name goes in as a user would type it, with a folder in front. The file cannot be created
    // there, and the message has to name the whole path as typed.
    f->typeFileName(QStringLiteral("fehlt/") + name);

    QString text, ownTextShown;
    bool labelVisible = false, ownVisible = false, scrollBarShown = false, ownInsideBox = false;
    int linesHeight = 0, ownHeight = 0, laidOutWidth = 0, lineWidth = 0;
    QRect frame;
    const QRect screen = f->form->screen()->availableGeometry();
    support::withModal(
        support::activeModalNamed(QStringLiteral("errorBox")),
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            text = box->text();
            frame = box->frameGeometry();
            // This is the object name that QMessageBox gives to its own text label.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            labelVisible = label && label->isVisible() && label->text() == message;
            // Not found for the short names, which leaves the measurements at 0. They are used for
            // long texts alone, after the early return below.
            if (const auto* own = box->findChild<platform::MessageText*>()) {
                ownVisible = own->isVisible();
                ownTextShown = own->text();
                scrollBarShown = own->verticalScrollBar()->isVisible();
                // Measured in the box's coordinates, so a field that sticks out of the box is
                // found even if its own size is right.
                ownInsideBox = box->rect().contains(QRect(own->mapTo(box, QPoint(0, 0)), own->size()));
                lineWidth = own->viewport()->width();
                laidOutWidth = qCeil(own->document()->size().width());
                // The height the whole text needs at the width it really has. Set against the
                // visible height, it says whether lines are hidden.
                linesHeight = own->linesHeight(lineWidth);
                ownHeight = own->viewport()->height();
            }
            // The keys still go to the box: Enter closes it.
            QTest::keyClick(box, Qt::Key_Return);
        },
        [&]() { f->clickSave(); });

    QCOMPARE(text, message);
    QVERIFY2(frame.width() <= screen.width(),
        qPrintable(QStringLiteral("box %1 wide, screen %2").arg(frame.width()).arg(screen.width())));
    // Both limits are taken from the screen's free area and include the frame, so the title bar
    // has to be within reach as well.
    QVERIFY2(frame.height() <= screen.height(),
        qPrintable(QStringLiteral("box %1 high, screen %2").arg(frame.height()).arg(screen.height())));
    QCOMPARE(labelVisible, !ownText);
    QCOMPARE(ownVisible, ownText);
    if (!ownText)
        return;
    QCOMPARE(ownTextShown, message);
    QVERIFY(ownInsideBox);
    // Every line fits the width; every line is on the screen, or a scroll away.
    QVERIFY2(
        laidOutWidth <= lineWidth, qPrintable(QStringLiteral("%1 > %2").arg(laidOutWidth).arg(lineWidth)));
    // The scroll bar must be there for the overlong text, and also be absent for the others, where
    // it would take away width for nothing.
    QCOMPARE(scrollBarShown, scrolls);
    if (scrolls)
        QVERIFY(linesHeight > ownHeight);
    else
        QVERIFY2(
            linesHeight <= ownHeight, qPrintable(QStringLiteral("%1 > %2").arg(linesHeight).arg(ownHeight)));
}

// --- Closing -------------------------------------------------------------------------

void TestMainWindow::closing_data()
{
    QTest::addColumn<QString>("how");
    // Whether akt has been clicked before closing. Both phases must close without a question, so
    // the table has Beenden in each.
    QTest::addColumn<bool>("active");
    QTest::newRow("Beenden, preparation") << QStringLiteral("menu") << false;
    QTest::newRow("Beenden, active phase") << QStringLiteral("menu") << true;
    QTest::newRow("close operation") << QStringLiteral("close") << false;
    // Alt+F4 and the close box are the window manager's: it turns both into a close
    // request to the window, which is what is sent here (the offscreen platform has
    // no window manager; the end-to-end test presses Alt+F4 under a real one).
    QTest::newRow("close request (close box, Alt+F4)") << QStringLiteral("request") << true;
}

void TestMainWindow::closing()
{
    QFETCH(QString, how);
    QFETCH(bool, active);
    // A window of its own that is the application's main window.
    f.reset();
    // Not shown yet: the application shows its main form when run() starts, as in the real
    // program.
    MainWindowFixture g(support::defaultRoster(), true, false);
    auto* app = platform::Application::instance();
    app->addForm(g.form.get());
    QCOMPARE(app->mainForm(), g.form.get());
    if (active)
        g.form->aktClick(nullptr);
    // Text that was typed and not yet added to the log, so a question about unsaved input would
    // have a cause to appear.
    g.get<QLineEdit>("text")->setText(QStringLiteral("ungespeichert"));

    bool asked = false;
    QTimer modalCheck;
    modalCheck.setInterval(10);
    QObject::connect(&modalCheck, &QTimer::timeout, [&]() {
        // Any modal window counts as a question. It is closed at once so that the loop can go on;
        // the test then fails on the note and not by hanging.
        if (QWidget* m = QApplication::activeModalWidget()) {
            asked = true;
            m->close();
        }
    });
    modalCheck.start();
    // Should the close not end the loop, the test ends it with a code of its own.
    QTimer::singleShot(5000, app, [app]() { app->exit(99); });

    QTimer::singleShot(0, g.form.get(), [&]() {
        // This runs from a timer of 0, so the loop of run() is already turning. Before that, there
        // would be nothing for the close to end.
        g.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(g.form.get()));
        if (how == QLatin1String("menu")) {
            g.key(Qt::Key_D, Qt::AltModifier);
            QTRY_COMPARE(QApplication::activePopupWidget(), g.get<QMenu>("Datei1"));
            g.key(Qt::Key_B);
        } else if (how == QLatin1String("close")) {
            // Goes the way of a close called from within the program; the request below goes the
            // way of one from outside, through the native window.
            g.form->close();
        } else {
            QCloseEvent request;
            QApplication::sendEvent(g.window(), &request);
        }
    });
    // Returns when closing the main form ends the loop. The lambdas above hold the test's local
    // variables by reference, which is sound because they outlast this call.
    const int code = app->run();
    // 0 stands for an ordinary end, against the 99 with which the time limit would stop the loop.
    QCOMPARE(code, 0);
    QVERIFY(!asked);
    QVERIFY(!g.form->isVisible());
}

int main(int argc, char* argv[])
{
    // Qt's own options on the command line, as a user might give them: the program
    // reads no command line, so none of them may act (commandLine_qtOptionsDoNothing).
    char reverse[] = "-reverse";
    // A copy of the pointers with one more after the program name: from {"test"} it becomes
    // {"test", "-reverse", null}. With no arguments at all, the option goes to the front, as there
    // is no name to follow.
    std::vector<char*> withQtOptions(argv, argv + argc);
    withQtOptions.insert(withQtOptions.begin() + (argc > 0 ? 1 : 0), reverse);
    // An argument list ends with a null pointer that does not count. The vector in the example has
    // 3 entries, so the count passed on is 2.
    withQtOptions.push_back(nullptr);
    int appArgc = int(withQtOptions.size()) - 1;
    // The count and the vector are locals of main() declared before the application, so they
    // outlive it, as Qt requires of the argument list.
    platform::Application app(appArgc, withQtOptions.data());
    // The caption that errorBox_throughGuard() and errorBox_missingRoster_beforeWindowIsOnScreen()
    // expect on the error box.
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    TestMainWindow test;
    // QtTest gets the original arguments, without the added option: it reads the command line
    // itself and would not know -reverse.
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow.moc"
