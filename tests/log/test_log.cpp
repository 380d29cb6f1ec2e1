// The radio log: the log view and its append operation, the first show with the
// roster file, and the line counter, driven through the real main window.

#include "mainwindow/LogEntries.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/Error.h"
#include "platform/LogView.h"
#include "platform/PageControl.h"
#include "platform/PushButton.h"
#include "platform/SortedListBox.h"
#include "platform/StatusBar.h"
#include "support/FormFixture.h"
#include "support/Input.h"
#include "support/LogLines.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

using namespace support;

namespace {

const QString Heading = QStringLiteral("   === Funkprotokoll ===");
const QString Opening = QStringLiteral("Eröffnung                17.12.2024 14:30:09");
const QString FirstShowLog = Heading + QStringLiteral("\r\n\r\n") + Opening + QStringLiteral("\r\n");
const QString Failed = QStringLiteral("Fehler bei Einfügen von RichEdit-Zeile");

// Brings the Einsatz page up and presses "&Aktivieren" with the mouse.
void pressActivate(TForm1* form)
{
    form->PageControl1->setCurrentIndex(0);
    clickThroughWindow(form->akt);
}

// Appends a line straight to a view and says whether it failed.
bool addLineFails(platform::LogView& view, const QString& line)
{
    try {
        view.addLine(line);
    } catch (const platform::Error& e) {
        if (e.message() != Failed)
            qWarning() << "unexpected message" << e.message();
        return true;
    }
    return false;
}

// The area each widget of a window has painted, summed over its paint events.
class PaintedArea final : public QObject {
public:
    QHash<QWidget*, qint64> area;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                area[static_cast<QWidget*>(watched)] += qint64(r.width()) * r.height();
        return QObject::eventFilter(watched, event);
    }
};

// What the window shows on its screen, as its paints left it.
QImage onScreen(QWidget* window)
{
    return window->screen()->grabWindow(window->winId()).toImage();
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstShow_logIsThreeBoldEntriesAt12Points_counter3_data();
    void firstShow_logIsThreeBoldEntriesAt12Points_counter3();
    void memo_baseAttributes_readOnlyCourier10Wrapped();
    void firstShow_rosterNotReadable_errorBoxThenEmptyUsableWindow_data();
    void firstShow_rosterNotReadable_errorBoxThenEmptyUsableWindow();
    void firstShow_overlongLines_othersLoad_oneBoxListsThem();
    void minimizeRestore_repeatsNothing();
    void counter_staysAfterMenuOpenedAndClosed_data();
    void counter_staysAfterMenuOpenedAndClosed();

    void append_cutByCapacity_keepsPartAndCountsIt_data();
    void append_cutByCapacity_keepsPartAndCountsIt();
    void append_onePerAppend_changeNotice_andCrLfAfterFailure();
    void append_atSmallCapacity_errorBoxPartialTextCounterNextStartsWithCrLf();
    void append_givesUpUserSelection();
    void keys_cannotChangeText_data();
    void keys_cannotChangeText();
    void contextMenu_offersNothingThatChangesText();
    void inputMethod_cannotChangeText();
    void view_followsEnd_doesNotPullUserWhoScrolledUp();
    void view_followsEnd_afterVeryLongEntries();
    void press_paintsItsLineAndCounterOnly_screenAsPaintedAfresh();
};

void TestLog::firstShow_logIsThreeBoldEntriesAt12Points_counter3_data()
{
    QTest::addColumn<QByteArray>("roster");
    QTest::addColumn<int>("units");
    QTest::newRow("two units") << QByteArray("HLF 1\r\nDLK 23\r\n") << 2;
    QTest::newRow("empty file") << QByteArray() << 0;
}

void TestLog::firstShow_logIsThreeBoldEntriesAt12Points_counter3()
{
    QFETCH(QByteArray, roster);
    QFETCH(int, units);
    FormFixture f(roster);
    QVERIFY(f.show());

    QVERIFY(f.boxes.seen.isEmpty());
    QCOMPARE(f.log(), FirstShowLog);
    QCOMPARE(Opening.size(), 44);
    QCOMPARE(f.counter(), QStringLiteral("3 Zeilen"));
    QCOMPARE(f.form->memo->lineCount(), 3);
    QCOMPARE(f.form->s2->count(), units);

    const QList<Looks> looks = fragmentsOf(f.form->memo);
    QStringList texts;
    for (const Looks& l : looks) {
        texts << l.text;
        QVERIFY2(l.bold && !l.italic && !l.underline && !l.strikeOut, qPrintable(l.text));
        QCOMPARE(l.pointSize, 12);
        QCOMPARE(l.family, QStringLiteral("Courier New"));
    }
    QCOMPARE(texts.join(QString()), Heading + Opening);
    // Attributes carry over: what comes next is bold at 12 points too.
    QCOMPARE(f.form->memo->insertionStyle(), platform::LogView::FontStyles(platform::LogView::Bold));
    QCOMPARE(f.form->memo->insertionSize(), 12);
}

void TestLog::memo_baseAttributes_readOnlyCourier10Wrapped()
{
    FormFixture f(std::nullopt);
    QVERIFY(f.show());
    platform::LogView* memo = f.form->memo;
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(memo->font().pointSize(), 10);
    QVERIFY(!memo->font().bold());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(memo->capacity() >= 10'000'000);
    QCOMPARE(memo->lineCount(), 0);
    QCOMPARE(memo->length(), 0);
}

void TestLog::firstShow_rosterNotReadable_errorBoxThenEmptyUsableWindow_data()
{
    QTest::addColumn<bool>("asDirectory");
    QTest::newRow("missing") << false;
    QTest::newRow("a directory of that name") << true;
}

void TestLog::firstShow_rosterNotReadable_errorBoxThenEmptyUsableWindow()
{
    QFETCH(bool, asDirectory);
    FormFixture f(std::nullopt);
    if (asDirectory)
        QVERIFY(QDir().mkdir(f.path(QStringLiteral("fahrzeuge.dat"))));
    QVERIFY(f.show());

    QCOMPARE(f.boxes.seen.size(), 1);
    const BoxSeen& box = f.boxes.seen.first();
    QCOMPARE(box.objectName, QStringLiteral("errorBox"));
    QCOMPARE(box.caption, QStringLiteral("Varnok Funkprotokoll"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QStringLiteral("Datei fahrzeuge.dat kann nicht geöffnet werden."));
    QCOMPARE(box.buttons, QStringList {QStringLiteral("OK")});
    QVERIFY(box.applicationModal);
    // The box comes before the window is on the screen.
    QVERIFY(!box.mainWindowOnScreen);

    // After "OK" the window shows, empty.
    QVERIFY(f.form->isVisible());
    QCOMPARE(f.form->s2->count(), 0);
    QCOMPARE(f.log(), QString());
    QCOMPARE(f.counter(), QString());
    QCOMPARE(f.form->memo->insertionStyle(), platform::LogView::FontStyles());
    QCOMPARE(f.form->memo->insertionSize(), 10);

    // And it is fully usable: the operation can be activated.
    pressActivate(f.form.get());
    QCOMPARE(f.boxes.seen.size(), 1);
    QCOMPARE(f.counter(), QStringLiteral("5 Zeilen"));
    QVERIFY(f.log().startsWith(QStringLiteral("Aktivierung              17.12.2024 14:30:09\r\n")));
    QVERIFY(f.form->ef->isEnabled());
}

void TestLog::firstShow_overlongLines_othersLoad_oneBoxListsThem()
{
    const QByteArray longest(4095, 'y');
    QByteArray roster = "Alpha\r\n" + QByteArray(4096, 'x') + "\r\nBravo\r\n" + longest + "\r\n"
        + QByteArray(5000, 'z') + "\r\nCharlie";
    FormFixture f(roster);
    QVERIFY(f.show());

    QCOMPARE(f.form->s2->names(),
        (QStringList {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie"),
            QString::fromLatin1(longest)}));
    // All seven steps ran.
    QCOMPARE(f.log(), FirstShowLog);
    QCOMPARE(f.counter(), QStringLiteral("3 Zeilen"));
    for (const Looks& l : fragmentsOf(f.form->memo))
        QVERIFY(l.bold && l.pointSize == 12);

    QCOMPARE(f.boxes.seen.size(), 1);
    const BoxSeen& box = f.boxes.seen.first();
    QCOMPARE(box.caption, QStringLiteral("Varnok Funkprotokoll"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text,
        QStringLiteral("Zeile 2 der Datei fahrzeuge.dat ist länger als 4095 Zeichen und wurde nicht "
                       "übernommen\n"
                       "Zeile 5 der Datei fahrzeuge.dat ist länger als 4095 Zeichen und wurde nicht "
                       "übernommen."));
}

void TestLog::minimizeRestore_repeatsNothing()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();

    form->showMinimized();
    QTest::qWait(20);
    form->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(form));

    // The show event that the window system sends on a restore.
    QShowEvent restored;
    QSpontaneKeyEvent::setSpontaneous(&restored);
    QApplication::instance()->notify(form, &restored);

    // Hidden and shown again by the program: still nothing repeats.
    form->hide();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCoreApplication::processEvents();

    QVERIFY(f.boxes.seen.isEmpty());
    QCOMPARE(f.log(), FirstShowLog);
    QCOMPARE(f.counter(), QStringLiteral("3 Zeilen"));
    QCOMPARE(form->s2->count(), 2);
}

void TestLog::counter_staysAfterMenuOpenedAndClosed_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("mouse") << false;
    QTest::newRow("Alt+D") << true;
}

void TestLog::counter_staysAfterMenuOpenedAndClosed()
{
    QFETCH(bool, byKeyboard);
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    QCOMPARE(f.counter(), QStringLiteral("3 Zeilen"));

    QMenuBar* bar = form->menuBar();
    QAction* datei = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == QStringLiteral("&Datei"))
            datei = a;
    QVERIFY(datei && datei->menu());
    if (byKeyboard)
        altKey(Qt::Key_D);
    else
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(datei).center());
    QTRY_VERIFY(datei->menu()->isVisible());

    // Passing over the items sends their (empty) status tips to the window.
    QMenu* menu = datei->menu();
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        QTest::mouseMove(menu, menu->actionGeometry(item).center());
        QTest::qWait(5);
    }
    QTest::keyClick(menu, Qt::Key_Escape);
    if (menu->isVisible())
        QTest::keyClick(bar, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    QCoreApplication::processEvents();

    QCOMPARE(f.counter(), QStringLiteral("3 Zeilen"));
    QVERIFY(form->sb->panel()->isVisible());
    QCOMPARE(form->sb->panel()->text(), QStringLiteral("3 Zeilen"));
    QCOMPARE(f.log(), FirstShowLog);
}

// A view of its own that takes only `room` more characters than it holds, then one
// append: what it took, the count and the notice.
void TestLog::append_cutByCapacity_keepsPartAndCountsIt_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("lines");

    const QString msg = QStringLiteral("17.12.2024 14:30:09 Rückmeldung von A an B : \nText");
    const int feed = int(msg.indexOf(u'\n'));
    QTest::newRow("whole entry fits") << msg << int(msg.size()) + 2 << msg + QStringLiteral("\r\n") << 2;
    QTest::newRow("nothing fits") << msg << 0 << QString() << 0;
    QTest::newRow("cut in the first line") << msg << 10 << msg.left(10) << 1;
    QTest::newRow("cut before the line feed") << msg << feed << msg.left(feed) << 1;
    QTest::newRow("cut just behind the line feed") << msg << feed + 1 << msg.left(feed + 1) << 1;
    QTest::newRow("entry without its CR LF") << msg << int(msg.size()) << msg << 2;
    QTest::newRow("CR alone does not go in") << msg << int(msg.size()) + 1 << msg << 2;
    QTest::newRow("blank entry") << QString() << 2 << QStringLiteral("\r\n") << 1;
    QTest::newRow("blank entry, no room") << QString() << 1 << QString() << 0;
}

void TestLog::append_cutByCapacity_keepsPartAndCountsIt()
{
    QFETCH(QString, entry);
    QFETCH(int, room);
    QFETCH(QString, kept);
    QFETCH(int, lines);

    platform::LogView view;
    QSignalSpy changes(&view, &platform::LogView::changed);
    view.setCapacity(room);
    const bool whole = kept.size() == entry.size() + 2;
    QCOMPARE(addLineFails(view, entry), !whole);
    QCOMPARE(view.logText(), kept);
    QCOMPARE(view.length(), qint64(kept.size()));
    QCOMPARE(view.lineCount(), lines);
    QCOMPARE(changes.size(), kept.isEmpty() ? 0 : 1);

    // Once the capacity is spent, every further append fails and changes nothing.
    if (!whole && view.length() == room) {
        changes.clear();
        QVERIFY(addLineFails(view, QStringLiteral("more")));
        QCOMPARE(view.logText(), kept);
        QCOMPARE(changes.size(), 0);
    }
}

void TestLog::append_onePerAppend_changeNotice_andCrLfAfterFailure()
{
    platform::LogView view;
    QSignalSpy changes(&view, &platform::LogView::changed);
    view.addLine(QStringLiteral("eins"));
    view.addLine(QString());
    view.addLine(QStringLiteral("zwei\ndrei"));
    QCOMPARE(changes.size(), 3);
    QCOMPARE(view.lineCount(), 4);
    QCOMPARE(view.logText(), QStringLiteral("eins\r\n\r\nzwei\ndrei\r\n"));

    // A cut append leaves the text without a line break: the next starts with CR LF
    // and ends with none, and so do the ones after it, each on a line of its own;
    // a blank entry ends the open line and puts things back to normal.
    view.setCapacity(view.length() + 3);
    QVERIFY(addLineFails(view, QStringLiteral("vier")));
    QCOMPARE(view.logText(), QStringLiteral("eins\r\n\r\nzwei\ndrei\r\nvie"));
    QCOMPARE(view.lineCount(), 5);
    view.setCapacity(platform::LogView::DefaultCapacity);
    view.addLine(QStringLiteral("fünf"));
    QCOMPARE(view.logText(), QStringLiteral("eins\r\n\r\nzwei\ndrei\r\nvie\r\nfünf"));
    QCOMPARE(view.lineCount(), 6);
    view.addLine(QStringLiteral("sechs"));
    QCOMPARE(view.logText(), QStringLiteral("eins\r\n\r\nzwei\ndrei\r\nvie\r\nfünf\r\nsechs"));
    QCOMPARE(view.lineCount(), 7);
    view.addLine(QString());
    view.addLine(QStringLiteral("sieben"));
    QCOMPARE(view.logText(), QStringLiteral("eins\r\n\r\nzwei\ndrei\r\nvie\r\nfünf\r\nsechs\r\nsieben\r\n"));
    QCOMPARE(view.lineCount(), 8);
    QCOMPARE(changes.size(), 8);
    QCOMPARE(view.length(), qint64(view.logText().size()));
}

void TestLog::append_atSmallCapacity_errorBoxPartialTextCounterNextStartsWithCrLf()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    platform::LogView* memo = form->memo;
    const qint64 start = memo->length();
    QCOMPARE(start, qint64(FirstShowLog.size()));

    // Room for ten characters of the activation entry.
    memo->setCapacity(start + 10);
    pressActivate(form);
    QCOMPARE(f.boxes.seen.size(), 1);
    QCOMPARE(f.boxes.seen.last().text, Failed + u'.');
    QCOMPARE(f.boxes.seen.last().caption, QStringLiteral("Varnok Funkprotokoll"));
    QCOMPARE(f.boxes.seen.last().icon, QMessageBox::Critical);
    QCOMPARE(f.log(), FirstShowLog + QStringLiteral("Aktivierun"));
    QCOMPARE(f.counter(), QStringLiteral("4 Zeilen"));
    for (const Looks& l : fragmentsOf(memo))
        QVERIFY(l.bold && l.pointSize == 12);

    // Seven more: the next append starts with CR LF, and five of its characters fit.
    memo->setCapacity(start + 10 + 7);
    pressActivate(form);
    QCOMPARE(f.boxes.seen.size(), 2);
    QCOMPARE(f.boxes.seen.last().text, Failed + u'.');
    QCOMPARE(f.log(), FirstShowLog + QStringLiteral("Aktivierun\r\nAktiv"));
    QCOMPARE(f.counter(), QStringLiteral("5 Zeilen"));

    // Spent: every further press shows the box and the log stays as it is.
    pressActivate(form);
    QCOMPARE(f.boxes.seen.size(), 3);
    QCOMPARE(f.log(), FirstShowLog + QStringLiteral("Aktivierun\r\nAktiv"));
    QCOMPARE(f.counter(), QStringLiteral("5 Zeilen"));
    QCOMPARE(memo->length(), qint64(f.log().size()));
}

void TestLog::append_givesUpUserSelection()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    platform::LogView* memo = form->memo;

    // The user selects a stretch of the heading by dragging the mouse.
    QWidget* vp = memo->viewport();
    const QRect heading = memo->cursorRect(QTextCursor(memo->document()));
    const QPoint from(heading.left() + 30, heading.center().y());
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QTest::mouseMove(vp, from + QPoint(60, 0));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, from + QPoint(60, 0));
    QVERIFY(memo->textCursor().hasSelection());
    // And by the keyboard, the whole text.
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(memo->textCursor().selectedText().size(), memo->document()->characterCount() - 1);

    pressActivate(form);
    FormFixture::settle();
    QVERIFY(f.boxes.seen.isEmpty());
    QVERIFY(!memo->textCursor().hasSelection());
    QCOMPARE(memo->textCursor().position(), memo->document()->characterCount() - 1);
    QVERIFY(f.log().startsWith(FirstShowLog + QStringLiteral("Aktivierung")));
}

void TestLog::keys_cannotChangeText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");

    QTest::newRow("typing") << int(Qt::Key_X) << int(Qt::NoModifier) << QStringLiteral("x");
    QTest::newRow("umlaut") << int(Qt::Key_unknown) << int(Qt::NoModifier) << QStringLiteral("ü");
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << QStringLiteral(" ");
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << QString();
    QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << QString();
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << QString();
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << QString();
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier) << QString();
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << QString();
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << QStringLiteral("\r");
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QStringLiteral("\r");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << QStringLiteral("\t");
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << QString();
    QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << QString();
    QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << QString();
}

void TestLog::keys_cannotChangeText()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);

    FormFixture f;
    QVERIFY(f.show());
    platform::LogView* memo = f.form->memo;
    QGuiApplication::clipboard()->setText(QStringLiteral("EINGEFÜGT"));

    // Once with the caret in the text, once with all of it selected.
    for (bool selectAll : {false, true}) {
        clickThroughWindow(memo->viewport());
        QTRY_VERIFY(memo->hasFocus());
        if (selectAll)
            QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::sendKeyEvent(
            QTest::Click, QApplication::focusWidget(), Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        FormFixture::settle();
        QCOMPARE(f.log(), FirstShowLog);
        QCOMPARE(memo->length(), qint64(FirstShowLog.size()));
        QCOMPARE(f.counter(), QStringLiteral("3 Zeilen"));
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("EINGEFÜGT"));
}

void TestLog::contextMenu_offersNothingThatChangesText()
{
    FormFixture f;
    QVERIFY(f.show());
    platform::LogView* memo = f.form->memo;
    QGuiApplication::clipboard()->setText(QStringLiteral("EINGEFÜGT"));
    clickThroughWindow(memo->viewport());
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);

    const QPoint at = memo->viewport()->rect().center();
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, memo->viewport()->mapToGlobal(at));
    QSpontaneKeyEvent::setSpontaneous(&ev);
    QApplication::instance()->notify(memo->viewport(), &ev);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());

    QStringList enabled;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isEnabled())
            continue;
        enabled << a->objectName();
        QVERIFY2(a->objectName() != QStringLiteral("edit-paste")
                && a->objectName() != QStringLiteral("edit-cut")
                && a->objectName() != QStringLiteral("edit-delete")
                && a->objectName() != QStringLiteral("edit-undo")
                && a->objectName() != QStringLiteral("edit-redo"),
            qPrintable(a->objectName()));
    }
    // Copying is what the user may do.
    QVERIFY2(enabled.contains(QStringLiteral("edit-copy")), qPrintable(enabled.join(u',')));
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(f.log(), FirstShowLog);
}

void TestLog::inputMethod_cannotChangeText()
{
    FormFixture f;
    QVERIFY(f.show());
    platform::LogView* memo = f.form->memo;
    clickThroughWindow(memo->viewport());
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(memo, &query);
    QVERIFY(!query.value(Qt::ImEnabled).toBool());
    QInputMethodEvent ime(QString(), {});
    ime.setCommitString(QStringLiteral("ß"));
    QApplication::sendEvent(memo, &ime);
    FormFixture::settle();
    QCOMPARE(f.log(), FirstShowLog);
}

void TestLog::view_followsEnd_doesNotPullUserWhoScrolledUp()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    platform::LogView* memo = form->memo;
    QScrollBar* bar = memo->verticalScrollBar();
    pressActivate(form);

    // Far more entries than the view shows, each inserted with Alt+E.
    for (int i = 0; i < 40; ++i)
        altKey(Qt::Key_E);
    FormFixture::settle();
    QCOMPARE(memo->lineCount(), 3 + 5 + 80);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // The user goes up to read; the next entry does not pull the view down.
    clickThroughWindow(memo->viewport());
    QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
    FormFixture::settle();
    QCOMPARE(bar->value(), 0);
    altKey(Qt::Key_E);
    FormFixture::settle();
    QTest::qWait(20);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(memo->lineCount(), 3 + 5 + 82);

    // Half-way by the scroll bar itself: stays there too.
    const int half = bar->maximum() / 2;
    bar->setValue(half);
    altKey(Qt::Key_E);
    FormFixture::settle();
    QTest::qWait(20);
    QCOMPARE(bar->value(), half);

    // Back at the end, the view follows again.
    bar->setValue(bar->maximum());
    const int before = bar->maximum();
    for (int i = 0; i < 3; ++i)
        altKey(Qt::Key_E);
    FormFixture::settle();
    QVERIFY(bar->maximum() > before);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestLog::view_followsEnd_afterVeryLongEntries()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    platform::LogView* memo = form->memo;
    QScrollBar* bar = memo->verticalScrollBar();
    pressActivate(form);

    // An entry that wraps over hundreds of lines of the view, laid out bit by bit as it is
    // painted; then short ones, one turn each: every time the end is in sight.
    for (int length : {32767, 40000}) {
        QString words;
        while (words.size() < length)
            words += QStringLiteral("Lage unverändert ");
        form->text->setText(words.left(length));
        altKey(Qt::Key_E);
        form->text->clear();
        FormFixture::settle();
        for (int i = 0; i < 3; ++i) {
            altKey(Qt::Key_E);
            FormFixture::settle();
            QTest::qWait(10);
            QCOMPARE(bar->value(), bar->maximum());
            QTextCursor end(memo->document());
            end.movePosition(QTextCursor::End);
            QVERIFY2(memo->viewport()->rect().contains(memo->cursorRect(end)), "the end is out of sight");
        }
    }
}

void TestLog::press_paintsItsLineAndCounterOnly_screenAsPaintedAfresh()
{
    FormFixture f;
    QVERIFY(f.show());
    TForm1* form = f.form.get();
    platform::LogView* memo = form->memo;
    QWidget* view = memo->viewport();
    platform::StatusPanel* panel = form->sb->panel();
    pressActivate(form);
    form->text->setText(QStringLiteral("Lage unverändert"));
    FormFixture::settle();

    // Once the view scrolls (the scroll bar that comes then narrows the view and lays it
    // out anew), presses each painted before the next, on until the counter has a digit
    // more: each paints its new line, the scroll and the counter's text, not the whole
    // view or the whole bar.
    for (int i = 0; i < 15; ++i) {
        altKey(Qt::Key_E);
        FormFixture::settle();
    }
    QVERIFY(memo->verticalScrollBar()->isVisible());
    QTest::qWait(20);
    PaintedArea painted;
    qApp->installEventFilter(&painted);
    const qint64 wholeView = qint64(view->width()) * view->height();
    for (int i = 0; i < 35; ++i) {
        painted.area.clear();
        altKey(Qt::Key_E);
        QTRY_VERIFY(painted.area.contains(view));
        QVERIFY2(painted.area.value(view) < wholeView / 2,
            qPrintable(QStringLiteral("press %1 painted %2 of %3 pixels of the view")
                           .arg(i)
                           .arg(painted.area.value(view))
                           .arg(wholeView)));
        QVERIFY2(painted.area.value(panel) < qint64(panel->width()) * panel->height() / 2,
            qPrintable(QStringLiteral("press %1 painted %2 pixels of the counter")
                           .arg(i)
                           .arg(painted.area.value(panel))));
        QVERIFY(!painted.area.contains(form->sb));
    }
    qApp->removeEventFilter(&painted);
    QCOMPARE(memo->lineCount(), 3 + 5 + 100);
    QCOMPARE(form->sb->panelText(), QStringLiteral("108 Zeilen"));
    QCOMPARE(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());

    // What the partial paints left on the screen is what a paint of the whole window shows,
    // following the end as when the operator has scrolled up to read. Each press is
    // waited for until its entry is in and everything it asked to paint is painted: on a
    // loaded machine a fixed wait may end before the button's delayed click.
    FormFixture::settle();
    QTest::qWait(20);
    const QImage pieced = onScreen(form);
    form->repaint();
    QCOMPARE(pieced, onScreen(form));
    const int reading = memo->verticalScrollBar()->maximum() / 2;
    memo->verticalScrollBar()->setValue(reading);
    QTest::qWait(20);
    const int lines = memo->lineCount();
    for (int i = 0; i < 2; ++i) {
        altKey(Qt::Key_E);
        QTRY_COMPARE(memo->lineCount(), lines + 2 * (i + 1));
        FormFixture::settle();
    }
    QTest::qWait(20);
    QCOMPARE(memo->verticalScrollBar()->value(), reading);
    const QImage readingUp = onScreen(form);
    form->repaint();
    QCOMPARE(readingUp, onScreen(form));
}

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    TestLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_log.moc"
