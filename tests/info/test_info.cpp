// The info dialog and its link labels, driven with real mouse and key events.

#include "info/URLComps.h"
#include "info/Unit2.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/Shell.h"
#include "support/Input.h"
#include "support/MainWindow.h"
#include "support/ModalWatcher.h"

#include <QAction>
#include <QDesktopServices>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Stands in for the browser and the mail program: remembers every address handed on.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }
};

constexpr int kTimeoutMs = 3000;

// Keeps the failure message short: the driven action is a lambda.
#define CHECK_SHOWN_AND_CLOSED(expr)                                                                         \
    do {                                                                                                     \
        const bool closedInTime = (expr);                                                                    \
        QVERIFY2(closedInTime, "the dialog was not shown, or not closed in time");                           \
    } while (false)

// Shows the dialog modally and runs `action` once it is the active modal window with
// the focus inside. Returns true when ShowModal returned before the time-out; on a
// time-out the dialog is closed by force so that no test leaves it open.
bool runModal(TForm2& dlg, const std::function<void()>& action, int* result = nullptr,
    const std::function<int()>& open = {})
{
    int r = 0;
    bool timedOut = false;
    const bool acted = support::withModal(
        support::activeModal(&dlg), [&](QWidget*) { action(); },
        [&]() { r = open ? open() : dlg.ShowModal(); }, kTimeoutMs, &timedOut);
    if (result)
        *result = r;
    return acted && !timedOut;
}

QWidget* focusTarget()
{
    return QApplication::focusWidget();
}

} // namespace

class TestInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void window_isFixedInfoDialog();
    void controls_data();
    void controls();
    void controls_standInDrawingOrder();
    void shape_whiteBandWithBlackOutline_underTransparentLabels();
    void image_iconAtTopLeftUnscaled();
    void button_onlyFocusableControl_noDefaultRole();

    void show_firstCentredFocusOnButton_resultIgnored();
    void show_afterMove_keepsPlace();
    void close_data();
    void close();
    void escape_doesNotClose();
    void otherLetters_doNotClose();
    void mainWindow_takesNoInputWhileShown();
    void programMainWindow_menuInfo_blocksItUntilClosed();
    void minimizedAnyway_comesBackWhenMainWindowActivated();

    void links_data();
    void links();
    void link_pressDraggedOff_orRightButton_opensNothing();
    void links_takeNoFocus();
    void urlLabel_new_blueUnderlinedEmptyUrl();
    void urlLabel_emptyUrl_opensNothing();
    void shell_open_passesAddressOnce_emptyNothing();

private:
    UrlRecorder m_recorder;
    std::unique_ptr<TForm2> m_dlg;
};

void TestInfo::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &m_recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("funktest"), &m_recorder, "open");
}

void TestInfo::init()
{
    m_recorder.opened.clear();
    m_dlg = std::make_unique<TForm2>();
}

void TestInfo::cleanup()
{
    m_dlg.reset();
    support::verifyNoWindowOpen();
}

void TestInfo::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("funktest"));
}

void TestInfo::window_isFixedInfoDialog()
{
    TForm2& dlg = *m_dlg;
    QCOMPARE(dlg.objectName(), QStringLiteral("Form2"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Info"));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.size(), QSize(309, 234));
    QCOMPARE(dlg.minimumSize(), QSize(309, 234));
    QCOMPARE(dlg.maximumSize(), QSize(309, 234));
    QVERIFY(!dlg.isSizeGripEnabled());
    QCOMPARE(dlg.windowModality(), Qt::ApplicationModal);

    const Qt::WindowFlags flags = dlg.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

    // The window font and the button face colour of the application.
    QCOMPARE(dlg.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(dlg.font().pointSize(), 8);
    QVERIFY(!dlg.font().bold());
    QCOMPARE(QFontInfo(dlg.font()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(dlg.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    const QImage img = dlg.grab().toImage();
    QCOMPARE(img.pixelColor(300, 140), QApplication::palette().color(QPalette::Window));
}

void TestInfo::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("widthOfText");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("handCursor");

    const QColor text(0, 0, 0);
    const QColor blue(0, 0, 255);
    QTest::newRow("Label1") << "Label1"
                            << "QLabel" << QRect(56, 8, 0, 13) << "Varnok Funkprotokoll" << true << true
                            << false << text << false;
    QTest::newRow("Label2") << "Label2"
                            << "QLabel" << QRect(56, 32, 0, 13) << "Version 1.0.1" << true << false << false
                            << text << false;
    QTest::newRow("Label3") << "Label3"
                            << "QLabel" << QRect(8, 64, 0, 13)
                            << QStringLiteral("Copyright © 2026 Varnok Software, alle Rechte vorbehalten.")
                            << true << false << false << text << false;
    QTest::newRow("Label4") << "Label4"
                            << "QLabel" << QRect(8, 88, 293, 26)
                            << QStringLiteral("Das Programm darf frei kopiert und weitergegeben werden. "
                                              "Eine Haftung für Folgen der Nutzung ist ausgeschlossen.")
                            << false << false << false << text << false;
    QTest::newRow("URLLabel1") << "URLLabel1"
                               << "TURLLabel" << QRect(88, 152, 0, 13) << "https://www.varnok.example/"
                               << true << false << true << blue << true;
    QTest::newRow("Label6") << "Label6"
                            << "QLabel" << QRect(8, 152, 0, 13) << "Homepage" << true << true << false << text
                            << false;
    QTest::newRow("Label7") << "Label7"
                            << "QLabel" << QRect(8, 176, 0, 13) << "e-Mail" << true << true << false << text
                            << false;
    QTest::newRow("URLLabel2") << "URLLabel2"
                               << "TURLLabel" << QRect(88, 176, 0, 13) << "info@varnok.example" << true
                               << false << true << blue << true;
    QTest::newRow("Image1") << "Image1"
                            << "QLabel" << QRect(8, 8, 41, 41) << QString() << false << false << false << text
                            << false;
    QTest::newRow("Button1") << "Button1"
                             << "QPushButton" << QRect(8, 200, 289, 25) << "&OK" << false << false << false
                             << text << false;
}

void TestInfo::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, widthOfText);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(QColor, colour);
    QFETCH(bool, handCursor);

    auto* w = m_dlg->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), m_dlg.get());
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->pos(), geometry.topLeft());
    QCOMPARE(w->height(), geometry.height());

    QString shown;
    if (auto* label = qobject_cast<QLabel*>(w))
        shown = label->text();
    else if (auto* button = qobject_cast<QPushButton*>(w))
        shown = button->text();
    QCOMPARE(shown, text);

    if (widthOfText) {
        // As wide as its caption in its font: nothing cut off, nothing to spare.
        auto* label = qobject_cast<QLabel*>(w);
        QCOMPARE(w->width(), label->sizeHint().width());
        QVERIFY(w->width() >= QFontMetrics(w->font()).horizontalAdvance(text));
        QVERIFY(w->geometry().right() < m_dlg->width());
    } else {
        QCOMPARE(w->width(), geometry.width());
    }

    const QFont f = w->font();
    QCOMPARE(f.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(f.pointSize(), 8);
    QCOMPARE(f.bold(), bold);
    QCOMPARE(f.underline(), underline);
    QVERIFY(!f.italic());
    QVERIFY(!f.strikeOut());
    QCOMPARE(w->palette().color(QPalette::WindowText), colour);
    QCOMPARE(w->cursor().shape(), handCursor ? Qt::PointingHandCursor : Qt::ArrowCursor);

    if (name == QLatin1String("Label4")) {
        // Word-wrapped into exactly the two lines its height holds.
        auto* label = qobject_cast<QLabel*>(w);
        QVERIFY(label->wordWrap());
        const int line = QFontMetrics(f).lineSpacing();
        QVERIFY(label->heightForWidth(293) > line);
        QVERIFY(label->heightForWidth(293) <= 26);
    }
}

void TestInfo::controls_standInDrawingOrder()
{
    // Later children are drawn over earlier ones: the header band lies under the rest.
    QStringList names;
    for (QObject* child : m_dlg->children())
        if (child->isWidgetType())
            names << child->objectName();
    QCOMPARE(names,
        (QStringList {"Shape1", "Label1", "Label2", "Label3", "Label4", "URLLabel1", "Label6", "Label7",
            "URLLabel2", "Image1", "Button1"}));

    QCOMPARE(m_dlg->URLLabel1->URL(), QStringLiteral("https://www.varnok.example/"));
    QCOMPARE(m_dlg->URLLabel2->URL(), QStringLiteral("mailto:info@varnok.example"));
}

void TestInfo::shape_whiteBandWithBlackOutline_underTransparentLabels()
{
    QFrame* shape = m_dlg->Shape1;
    QCOMPARE(shape->geometry(), QRect(0, 0, 309, 57));

    const QImage img = m_dlg->grab().toImage();
    const QColor black(0, 0, 0), white(255, 255, 255);
    // The one-pixel outline on all four sides, white inside.
    for (const QPoint& p : {QPoint(0, 30), QPoint(308, 30), QPoint(150, 0), QPoint(150, 56)})
        QCOMPARE(img.pixelColor(p), black);
    for (const QPoint& p : {QPoint(1, 30), QPoint(307, 30), QPoint(150, 1), QPoint(150, 55), QPoint(250, 20)})
        QCOMPARE(img.pixelColor(p), white);
    // Below the band the face colour shows again.
    QCOMPARE(img.pixelColor(150, 57), QApplication::palette().color(QPalette::Window));

    // The labels on the band are transparent: the white shows around their text.
    for (QLabel* label : {m_dlg->Label1, m_dlg->Label2}) {
        QVERIFY(!label->autoFillBackground());
        const QRect r = label->geometry();
        QCOMPARE(img.pixelColor(r.right(), r.top()), white);
        QCOMPARE(img.pixelColor(r.left(), r.bottom()), white);
    }
    // And the text itself is drawn there (dark pixels inside Label1).
    bool dark = false;
    const QRect r1 = m_dlg->Label1->geometry();
    for (int y = r1.top(); y <= r1.bottom() && !dark; ++y)
        for (int x = r1.left(); x <= r1.right() && !dark; ++x)
            dark = img.pixelColor(x, y).lightness() < 100;
    QVERIFY(dark);
}

void TestInfo::image_iconAtTopLeftUnscaled()
{
    QLabel* image = m_dlg->Image1;
    QVERIFY(!image->hasScaledContents());
    QCOMPARE(image->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask),
        Qt::AlignLeft | Qt::AlignTop);
    // On a screen scaled by 2 (run so as test_info_scale2) the icon is the image with
    // twice the pixels, drawn one to one: sharp, not the small one enlarged.
    const bool doubled = m_dlg->devicePixelRatioF() >= 2;
    QPixmap icon(doubled ? QStringLiteral(":/funkprotokoll@2x.png") : QStringLiteral(":/funkprotokoll.png"));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), doubled ? QSize(64, 64) : QSize(32, 32));
    icon.setDevicePixelRatio(doubled ? 2 : 1);
    QCOMPARE(image->pixmap().size(), icon.size());
    QCOMPARE(image->pixmap().deviceIndependentSize(), QSizeF(32, 32));
    QCOMPARE(image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
        icon.toImage().convertToFormat(QImage::Format_ARGB32));

    // What a user sees: the icon in its own size at the box's top-left corner over
    // whatever lies beneath the box (the header band), nothing stretched or moved.
    image->hide();
    QImage expected =
        m_dlg->grab(image->geometry()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image->show();
    {
        QPainter p(&expected);
        p.drawPixmap(0, 0, icon);
    }
    const QImage drawn = m_dlg->grab(image->geometry()).toImage().convertToFormat(expected.format());
    QCOMPARE(drawn, expected);
}

void TestInfo::button_onlyFocusableControl_noDefaultRole()
{
    QPushButton* button = m_dlg->Button1;
    QVERIFY(!button->autoDefault());
    QVERIFY(!button->isDefault());
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    QVERIFY(!button->isFlat());
    QVERIFY(button->menu() == nullptr);

    QStringList focusable;
    for (QWidget* w : m_dlg->findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus)
            focusable << w->objectName();
    QCOMPARE(focusable, QStringList {"Button1"});
}

void TestInfo::show_firstCentredFocusOnButton_resultIgnored()
{
    // The main window is on screen when the dialog is first shown; its frame tells
    // how large the dialog's frame will be.
    QWidget main;
    main.resize(300, 200);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    TForm2& dlg = *m_dlg;
    QRect frame;
    QWidget* focus = nullptr;
    int result = -1;
    CHECK_SHOWN_AND_CLOSED(runModal(
        dlg,
        [&]() {
            frame = dlg.frameGeometry();
            focus = focusTarget();
            support::clickThroughWindow(dlg.Button1);
        },
        &result));
    QCOMPARE(focus, dlg.Button1);
    const QRect screen = dlg.screen()->geometry();
    QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1,
        qPrintable(QStringLiteral("%1 in %2").arg(frame.center().x()).arg(screen.center().x())));
    QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
    // Closing ends the modal showing with the cancel result.
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!dlg.isVisible());
    main.close();
}

void TestInfo::show_afterMove_keepsPlace()
{
    TForm2& dlg = *m_dlg;
    const QPoint movedTo(37, 52);
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        dlg.move(movedTo);
        dlg.Button1->click();
    }));
    QPoint second;
    QWidget* focus = nullptr;
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        second = dlg.pos();
        focus = focusTarget();
        dlg.Button1->click();
    }));
    QCOMPARE(second, movedTo);
    QCOMPARE(focus, dlg.Button1);
    // A third showing, not moved in between, stays there too.
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        second = dlg.pos();
        dlg.Button1->click();
    }));
    QCOMPARE(second, movedTo);
}

void TestInfo::close_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click OK") << "click";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Return") << "return";
    QTest::newRow("space bar") << "space";
    QTest::newRow("letter o alone") << "o";
    QTest::newRow("letter O with Shift") << "O";
    QTest::newRow("Alt+O") << "alt+o";
    QTest::newRow("close box") << "closebox";
    QTest::newRow("Alt+F4") << "alt+f4";
}

void TestInfo::close()
{
    QFETCH(QString, how);
    TForm2& dlg = *m_dlg;
    int clicks = 0;
    connect(dlg.Button1, &QPushButton::clicked, this, [&]() { ++clicks; });

    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        QWindow* win = dlg.windowHandle();
        QCOMPARE(focusTarget(), dlg.Button1);
        if (how == "click")
            support::clickThroughWindow(dlg.Button1);
        else if (how == "enter")
            QTest::keyClick(win, Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == "return")
            QTest::keyClick(win, Qt::Key_Return);
        else if (how == "space")
            QTest::keyClick(win, Qt::Key_Space);
        else if (how == "o")
            QTest::keyClick(win, Qt::Key_O);
        else if (how == "O")
            QTest::keyClick(win, Qt::Key_O, Qt::ShiftModifier);
        else if (how == "alt+o")
            QTest::keyClick(win, Qt::Key_O, Qt::AltModifier);
        else if (how == "closebox")
            // What the window manager's close box delivers: a close request.
            dlg.close();
        else if (how == "alt+f4")
            QTest::keyClick(win, Qt::Key_F4, Qt::AltModifier);
    }));
    QVERIFY(!dlg.isVisible());
    const bool viaButton = how != "closebox" && how != "alt+f4";
    QCOMPARE(clicks, viaButton ? 1 : 0);

    // Closed only hides it: it opens again, the same window.
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() { dlg.Button1->click(); }));
}

void TestInfo::escape_doesNotClose()
{
    TForm2& dlg = *m_dlg;
    bool visibleAfterEscape = false;
    QWidget* focusAfterEscape = nullptr;
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        QTest::keyClick(dlg.windowHandle(), Qt::Key_Escape);
        // Give a late reject a chance to happen before looking.
        QTimer::singleShot(150, &dlg, [&]() {
            visibleAfterEscape = dlg.isVisible();
            focusAfterEscape = focusTarget();
            support::clickThroughWindow(dlg.Button1);
        });
    }));
    QVERIFY(visibleAfterEscape);
    QCOMPARE(focusAfterEscape, dlg.Button1);
}

void TestInfo::otherLetters_doNotClose()
{
    // Only the button's own letter clicks it; other letters and Ctrl+O do nothing.
    TForm2& dlg = *m_dlg;
    int clicks = 0;
    connect(dlg.Button1, &QPushButton::clicked, this, [&]() { ++clicks; });
    bool visible = false;
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        QWindow* win = dlg.windowHandle();
        QTest::keyClick(win, Qt::Key_K);
        QTest::keyClick(win, Qt::Key_I);
        QTest::keyClick(win, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(win, Qt::Key_Tab);
        QTest::keyClick(win, Qt::Key_Return, Qt::ControlModifier);
        QTimer::singleShot(150, &dlg, [&]() {
            visible = dlg.isVisible();
            dlg.close();
        });
    }));
    QVERIFY(visible);
    QCOMPARE(clicks, 0);
}

void TestInfo::mainWindow_takesNoInputWhileShown()
{
    // A window of the program standing behind the dialog, as the main window does.
    QWidget main;
    main.setObjectName(QStringLiteral("mainStandIn"));
    main.resize(400, 300);
    auto* button = new QPushButton(QStringLiteral("&Drucken"), &main);
    button->setGeometry(10, 10, 100, 25);
    auto* edit = new QLineEdit(&main);
    edit->setGeometry(10, 50, 100, 21);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    edit->setFocus();
    QSignalSpy clicked(button, &QPushButton::clicked);

    TForm2& dlg = *m_dlg;
    QWidget* modal = nullptr;
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        modal = QApplication::activeModalWidget();
        support::clickThroughWindow(button);
        QTest::keyClick(main.windowHandle(), Qt::Key_X);
        QTest::keyClick(main.windowHandle(), Qt::Key_D, Qt::AltModifier);
        dlg.Button1->click();
    }));
    QCOMPARE(modal, &dlg);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(edit->text(), QString());

    // After the dialog has closed the same input reaches the window again.
    support::clickThroughWindow(button);
    QCOMPARE(clicked.count(), 1);
    main.close();
}

void TestInfo::programMainWindow_menuInfo_blocksItUntilClosed()
{
    // The program's own main window, in a working folder with an empty roster file.
    TForm2* const oldForm2 = Form2;
    support::MainWindow window;
    QVERIFY(window.valid());
    const std::unique_ptr<TForm1>& form = window.form;
    Form2 = m_dlg.get();

    auto* akt = form->findChild<QAbstractButton*>(QStringLiteral("akt"));
    auto* ort = form->findChild<QLineEdit*>(QStringLiteral("ort"));
    auto* memo = form->findChild<QPlainTextEdit*>(QStringLiteral("memo"));
    auto* menuBar = form->findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
    auto* info = form->findChild<QAction*>(QStringLiteral("Info1"));
    QVERIFY(akt && ort && memo && menuBar && info);
    const QString logBefore = memo->toPlainText();
    ort->setFocus();

    TForm2& dlg = *m_dlg;
    bool returned = false;
    QWidget* popupWhileShown = nullptr;
    CHECK_SHOWN_AND_CLOSED(runModal(
        dlg,
        [&]() {
            QWindow* main = form->windowHandle();
            support::clickThroughWindow(akt);
            QTest::keyClick(main, Qt::Key_X);
            QTest::keyClick(main, Qt::Key_A, Qt::AltModifier);
            QTest::mouseClick(main, Qt::LeftButton, {},
                menuBar->mapTo(form.get(), menuBar->rect().topLeft() + QPoint(10, 5)));
            popupWhileShown = QApplication::activePopupWidget();
            support::clickThroughWindow(dlg.Button1);
        },
        nullptr,
        [&]() {
            // "Info" from the menu "?" runs the handler, which returns only when
            // the dialog is closed again.
            info->trigger();
            returned = true;
            return 0;
        }));
    QVERIFY(returned);
    QVERIFY(popupWhileShown == nullptr);
    QVERIFY(akt->isEnabled());
    QCOMPARE(ort->text(), QString());
    QCOMPARE(memo->toPlainText(), logBefore);

    // Closing the dialog gives the main window back its input. (Handing the
    // activation back is the window manager's part; there is none here.)
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    support::clickThroughWindow(akt);
    QVERIFY(!akt->isEnabled());

    form->hide();
    Form2 = oldForm2;
}

void TestInfo::links_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<QStringList>("expected");
    const QPoint centre(-1, -1);
    QTest::newRow("home page link") << "URLLabel1" << centre << QStringList {"https://www.varnok.example/"};
    QTest::newRow("home page link, first pixel")
        << "URLLabel1" << QPoint(0, 0) << QStringList {"https://www.varnok.example/"};
    QTest::newRow("mail link") << "URLLabel2" << centre << QStringList {"mailto:info@varnok.example"};
    QTest::newRow("caption Homepage") << "Label6" << centre << QStringList {};
    QTest::newRow("caption e-Mail") << "Label7" << centre << QStringList {};
    QTest::newRow("right of the home page link") << "" << QPoint(88 + 150, 158) << QStringList {};
    QTest::newRow("gap between caption and link") << "" << QPoint(80, 182) << QStringList {};
}

void TestInfo::links()
{
    QFETCH(QString, target);
    QFETCH(QPoint, where);
    QFETCH(QStringList, expected);
    TForm2& dlg = *m_dlg;
    bool stillOpen = false;
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        if (target.isEmpty()) {
            support::clickThroughWindow(&dlg, Qt::LeftButton, where);
        } else {
            auto* w = dlg.findChild<QWidget*>(target);
            support::clickThroughWindow(w, Qt::LeftButton, where);
        }
        stillOpen = dlg.isVisible();
        dlg.Button1->click();
    }));
    // The dialog stays open while the link is being opened.
    QVERIFY(stillOpen);
    QCOMPARE(m_recorder.opened, expected);
}

void TestInfo::link_pressDraggedOff_orRightButton_opensNothing()
{
    TForm2& dlg = *m_dlg;
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        TURLLabel* link = dlg.URLLabel1;
        // Pressed on the link but released beside it: no click.
        support::pressThroughWindow(link, link->rect().center());
        support::moveThroughWindow(link, QPoint(link->width() + 20, 5));
        support::releaseThroughWindow(link, QPoint(link->width() + 20, 5));
        // The right and middle buttons do nothing.
        support::clickThroughWindow(link, Qt::RightButton);
        support::clickThroughWindow(dlg.URLLabel2, Qt::MiddleButton);
        dlg.Button1->click();
    }));
    QCOMPARE(m_recorder.opened, QStringList {});

    // A double click opens the address once: its second press is no new click.
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        support::doubleClickThroughWindow(dlg.URLLabel2);
        dlg.Button1->click();
    }));
    QCOMPARE(m_recorder.opened, QStringList {"mailto:info@varnok.example"});
}

void TestInfo::links_takeNoFocus()
{
    TForm2& dlg = *m_dlg;
    for (TURLLabel* link : {dlg.URLLabel1, dlg.URLLabel2}) {
        QCOMPARE(link->focusPolicy(), Qt::NoFocus);
        QVERIFY(link->buddy() == nullptr);
        QVERIFY(!link->text().contains(QLatin1Char('&')));
        QVERIFY(!link->openExternalLinks());
    }
    QWidget* afterClick = nullptr;
    QWidget* afterTab = nullptr;
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        support::clickThroughWindow(dlg.URLLabel1);
        afterClick = focusTarget();
        QTest::keyClick(dlg.windowHandle(), Qt::Key_Tab);
        QTest::keyClick(dlg.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        afterTab = focusTarget();
        dlg.Button1->click();
    }));
    QCOMPARE(afterClick, dlg.Button1);
    QCOMPARE(afterTab, dlg.Button1);
}

void TestInfo::urlLabel_new_blueUnderlinedEmptyUrl()
{
    QWidget host;
    QFont hostFont(QStringLiteral("MS Sans Serif"));
    hostFont.setPointSize(8);
    hostFont.setBold(true);
    host.setFont(hostFont);
    auto* link = new TURLLabel(&host);

    QCOMPARE(link->URL(), QString());
    QCOMPARE(link->text(), QString());
    // Underlined alone: the window's bold is switched off, its family and size kept.
    QVERIFY(link->font().underline());
    QVERIFY(!link->font().bold());
    QVERIFY(!link->font().italic());
    QVERIFY(!link->font().strikeOut());
    QCOMPARE(link->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(link->font().pointSize(), 8);
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // The pointer comes from the window description, not from the label itself.
    QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(link->focusPolicy(), Qt::NoFocus);

    // Caption and address are independent of each other.
    link->setURL(QStringLiteral("mailto:a@b.example"));
    QCOMPARE(link->text(), QString());
    link->setText(QStringLiteral("a@b.example"));
    QCOMPARE(link->URL(), QStringLiteral("mailto:a@b.example"));
    QCOMPARE(link->property("URL").toString(), QStringLiteral("mailto:a@b.example"));
    QVERIFY(link->setProperty("URL", QStringLiteral("https://x.example/")));
    QCOMPARE(link->URL(), QStringLiteral("https://x.example/"));
    QCOMPARE(link->text(), QStringLiteral("a@b.example"));
}

void TestInfo::urlLabel_emptyUrl_opensNothing()
{
    QWidget host;
    host.resize(200, 50);
    auto* link = new TURLLabel(&host);
    link->setText(QStringLiteral("leer"));
    link->setGeometry(10, 10, 100, 13);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const int windowsBefore = QApplication::topLevelWidgets().size();
    support::clickThroughWindow(link);
    QCOMPARE(m_recorder.opened, QStringList {});
    // Nothing visible happens: no message, no new window.
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // The same label with an address opens it exactly once per click.
    link->setURL(QStringLiteral("funktest:eins"));
    support::clickThroughWindow(link);
    QCOMPARE(m_recorder.opened, QStringList {"funktest:eins"});
    host.close();
}

void TestInfo::shell_open_passesAddressOnce_emptyNothing()
{
    platform::Shell::open(QString());
    QCOMPARE(m_recorder.opened, QStringList {});
    platform::Shell::open(QStringLiteral("funktest:zwei"));
    QCOMPARE(m_recorder.opened, QStringList {"funktest:zwei"});
    platform::Shell::open(QStringLiteral("https://www.varnok.example/"));
    QCOMPARE(m_recorder.opened, (QStringList {"funktest:zwei", "https://www.varnok.example/"}));
    // No program for the scheme: silently nothing (and no exception).
    platform::Shell::open(QStringLiteral("gibtesnicht:nirgends"));
    QCOMPARE(m_recorder.opened.size(), 2);
}

void TestInfo::minimizedAnyway_comesBackWhenMainWindowActivated()
{
    // The program's main window, registered as such: while a modal box is open the
    // main window takes nothing, so a box that a window manager minimizes all the same
    // must come back when the main window is activated (or clicked, which activates it).
    TForm2* const oldForm2 = Form2;
    support::MainWindow window;
    QVERIFY(window.valid());
    platform::Application::instance()->addForm(window.form.get());
    QCOMPARE(platform::Application::instance()->mainForm(), window.form.get());
    Form2 = m_dlg.get();
    TForm2& dlg = *m_dlg;

    bool minimized = false;
    bool back = false;
    CHECK_SHOWN_AND_CLOSED(runModal(dlg, [&]() {
        dlg.showMinimized();
        QTRY_VERIFY(dlg.isMinimized());
        minimized = true;
        window.form->activateWindow();
        QTRY_VERIFY(!dlg.isMinimized() && dlg.isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), &dlg);
        back = true;
        // It takes the keys again: Enter on its button closes it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }));
    QVERIFY(minimized);
    QVERIFY(back);
    Form2 = oldForm2;
}

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    TestInfo test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_info.moc"
