// The status bar's panels: a new text leaves nothing of the old one on the screen, and
// the second panel, there only while it has a text, leaves the line count its place and
// room for its whole text.
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/StatusBar.h"
#include "support/FormFixture.h"

#include <QScreen>
#include <QtTest>

using namespace support;

namespace {

// What the window shows on its screen, as its paints left it.
QImage onScreen(QWidget* window)
{
    return window->screen()->grabWindow(window->winId()).toImage();
}

void painted()
{
    QCoreApplication::processEvents();
    QTest::qWait(30);
}

} // namespace

class TestStatusBar final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newText_narrower_screenAsPaintedAfresh_data();
    void newText_narrower_screenAsPaintedAfresh();
    void notice_onlyWithText_lineCountKeepsItsPlaceAndWholeText();
};

void TestStatusBar::newText_narrower_screenAsPaintedAfresh_data()
{
    QTest::addColumn<bool>("notice"); // the second panel, else the line count's
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QString>("wide");
    QTest::addColumn<QString>("narrow");
    QTest::newRow("line count") << false << false << QStringLiteral("123456 Zeilen")
                                << QStringLiteral("3 Zeilen");
    QTest::newRow("server") << true << false
                            << QStringLiteral("Server: nicht erreichbar seit 01:02:03 – 12 Einträge warten")
                            << QStringLiteral("Server: verbunden");
    // Glyphs that reach past their advance: what they reached is cleared as well.
    QTest::newRow("overhanging glyphs")
        << false << true << QStringLiteral("jeder Zugriff auf Wolf") << QStringLiteral("Zu");
}

void TestStatusBar::newText_narrower_screenAsPaintedAfresh()
{
    QFETCH(bool, notice);
    QFETCH(bool, italic);
    QFETCH(QString, wide);
    QFETCH(QString, narrow);
    // A bar tall enough for the descenders of a large font, where the glyphs overhang most.
    QWidget window;
    window.setFixedSize(752, 30);
    auto* bar = new platform::StatusBar(&window);
    bar->setGeometry(window.rect());
    bar->setPanelWidth(100);
    if (notice)
        bar->setNoticeText(QStringLiteral("Server: Verbindung wird aufgebaut"));
    platform::StatusPanel* panel = notice ? bar->notice() : bar->panel();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setItalic(italic);
    font.setPixelSize(16);
    panel->setFont(font);
    if (italic)
        QVERIFY2(
            QFontMetrics(font).leftBearing(wide.front()) < 0, "the first glyph reaches left of its advance");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    painted();

    auto set = [&](const QString& text) {
        if (notice)
            bar->setNoticeText(text);
        else
            bar->setPanelText(text);
    };
    set(wide);
    painted();
    set(narrow);
    painted();
    // The panel as its paints left it on the screen, and as it paints itself afresh.
    const QImage shown = onScreen(&window).copy(QRect(panel->mapTo(&window, QPoint()), panel->size()));
    const QImage fresh = panel->grab().toImage().convertToFormat(shown.format());
    QCOMPARE(shown, fresh);
}

void TestStatusBar::notice_onlyWithText_lineCountKeepsItsPlaceAndWholeText()
{
    FormFixture f;
    QVERIFY(f.show());
    platform::StatusBar* sb = f.form->sb;
    platform::StatusPanel* count = sb->panel();
    platform::StatusPanel* notice = sb->notice();
    QVERIFY(notice->isHidden());
    const QRect alone = count->geometry();
    QVERIFY(alone.width() >= sb->width() - 4);

    sb->setNoticeText(QStringLiteral("Server: nicht erreichbar seit 01:02:03 – 12 Einträge warten"));
    QApplication::processEvents();
    QVERIFY(notice->isVisible());
    QCOMPARE(count->pos(), alone.topLeft());
    QCOMPARE(count->height(), alone.height());
    // The longest count the log's capacity allows, whole; the notice from there to the end.
    QVERIFY(count->contentsRect().width()
        > count->fontMetrics().horizontalAdvance(QStringLiteral("99999999 Zeilen")));
    QVERIFY(notice->x() >= count->geometry().right());
    QCOMPARE(notice->geometry().right(), alone.right());
    QCOMPARE(notice->y(), alone.y());
    for (QWidget* w : {static_cast<QWidget*>(count), static_cast<QWidget*>(notice)})
        QCOMPARE(w->focusPolicy(), Qt::NoFocus);
    QCOMPARE(sb->geometry(), QRect(0, 415, 752, 19));

    sb->setNoticeText(QString());
    QApplication::processEvents();
    QVERIFY(notice->isHidden());
    QCOMPARE(count->geometry(), alone);
}

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    TestStatusBar test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_statusbar.moc"
