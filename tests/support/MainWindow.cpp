/*
 * Owns the program's windows for one test and drives them with Qt's synthetic events. create()
 * builds the form and publishes it in the global Form1; show() creates it if needed, activates it
 * and brings the pointer into it. The typing and clicking methods work on the form's own controls
 * and so need it to exist. The free functions beside the class find and click tabs and list rows.
 */
#include "support/MainWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace support {

// m_dir is set up before the body runs, so the form is created with the working folder in place.
// show() is not virtual: the call here reaches this class's own, never one that a derived class
// declares.
MainWindow::MainWindow(const std::optional<QByteArray>& roster, Start start) : m_dir(roster)
{
    if (start != Start::Later)
        create();
    if (start == Start::Shown)
        show();
}

MainWindow::~MainWindow()
{
    // No popup, modal box or window of this test may outlive it.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    // The globals are cleared only if they still point at this object's windows, and before those
    // are deleted, so that nothing run by the deletion finds a half-destroyed form through them.
    if (Form2 == info.get())
        Form2 = nullptr;
    info.reset();
    if (Form1 == form.get())
        Form1 = nullptr;
    form.reset();
}

void MainWindow::create()
{
    form = std::make_unique<TForm1>();
    Form1 = form.get();
}

bool MainWindow::show()
{
    if (!form)
        create();
    form->show();
    form->activateWindow();
    // False when the window does not become active within Qt's default time; valid() then reports
    // false as well.
    m_active = QTest::qWaitForWindowActive(form.get());
    // The first pointer motion over a new window only makes the window system
    // note that the pointer is in it; the controls see enter and leave from the
    // next motion on. Move it onto the status bar, where nothing reacts (twice:
    // a motion to where the pointer already is counts for nothing).
    if (m_active) {
        QTest::mouseMove(window(), QPoint(form->width() - 5, form->height() - 5));
        QTest::mouseMove(window(), QPoint(form->width() - 6, form->height() - 6));
    }
    return m_active;
}

QPoint MainWindow::at(QWidget* w, QPoint pos) const
{
    // Unlike in inWindow(), only exactly (-1, -1) means the centre; (-1, 5) is used as it stands.
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    // The way through global coordinates also works for a widget outside the form, which mapTo()
    // does not allow.
    return form->mapFromGlobal(w->mapToGlobal(pos));
}

void MainWindow::key(Qt::Key k, Qt::KeyboardModifiers mods) const
{
    // Sent to the native window, so Qt passes the key on to the widget with the focus.
    QTest::keyClick(window(), k, mods);
}

void MainWindow::settle()
{
    QCoreApplication::processEvents();
}

void clickTab(platform::PageControl* pages, int i)
{
    // A widget that is on no page comes in as -1 from pageIndexOf(), and then nothing is clicked.
    if (i >= 0 && pages->currentIndex() != i)
        QTest::mouseClick(pages, Qt::LeftButton, Qt::NoModifier, pages->tabRect(i).center());
}

void MainWindow::showPageOf(QWidget* widget)
{
    clickTab(form->PageControl1, pageIndexOf(form->PageControl1, widget));
}

void MainWindow::typeFileName(const QString& name)
{
    QLineEdit* datn = form->datn;
    showPageOf(datn);
    QTest::mouseClick(datn, Qt::LeftButton);
    // Select all and delete first, so that the name replaces the old text instead of joining it.
    QTest::keyClick(datn, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(datn, Qt::Key_Delete);
    typeText(datn, name);
}

void MainWindow::clickSave()
{
    showPageOf(form->speich);
    QTest::mouseClick(form->speich, Qt::LeftButton);
}

void MainWindow::activate(const QString& location, const QString& keyword)
{
    // Unlike insertMessage(), this does not empty the fields: what they already hold stays beside
    // the typed text.
    showPageOf(form->ort);
    QTest::mouseClick(form->ort, Qt::LeftButton);
    typeText(form->ort, location);
    QTest::mouseClick(form->st, Qt::LeftButton);
    typeText(form->st, keyword);
    QTest::mouseClick(form->akt, Qt::LeftButton);
}

void MainWindow::insertMessage(const QString& sender, const QString& addressee, const QString& message)
{
    QTest::mouseClick(form->von, Qt::LeftButton);
    selectAllAndType(form->von, sender);
    QTest::mouseClick(form->an, Qt::LeftButton);
    selectAllAndType(form->an, addressee);
    QTest::mouseClick(form->text, Qt::LeftButton);
    selectAllAndType(form->text, message);
    QTest::mouseClick(form->ef, Qt::LeftButton);
}

void MainWindow::selectAllAndType(QWidget* w, const QString& text)
{
    // A composite control takes its keys in an inner line edit. A QLineEdit child wins over the
    // focus proxy; a widget with neither gets the keys itself.
    QWidget* target = w->focusProxy() ? w->focusProxy() : w;
    if (auto* line = w->findChild<QLineEdit*>())
        target = line;
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Delete);
    typeText(target, text);
}

int pageIndex(const platform::PageControl* pages, const QString& caption)
{
    for (int i = 0; i < pages->count(); ++i)
        if (pages->caption(i) == caption)
            return i;
    return -1;
}

int pageIndexOf(const platform::PageControl* pages, const QWidget* widget)
{
    // isAncestorOf() is false for the page itself, hence the separate comparison; a widget nested
    // deeper is found too.
    for (int i = 0; i < pages->count(); ++i)
        if (pages->page(i) == widget || pages->page(i)->isAncestorOf(widget))
            return i;
    return -1;
}

void clickName(platform::SortedListBox* list, const QString& name, int nth)
{
    int row = -1;
    for (int i = 0, seen = 0; i < list->count(); ++i) {
        // seen++ runs only for a matching name, so nth counts from 0 among equal names. With A, B,
        // A and nth = 1, row 0 raises seen to 1 and row 2 is taken.
        if (list->nameAt(i) == name && seen++ == nth) {
            row = i;
            break;
        }
    }
    // A failed check returns from this helper only, before the row is used; the calling test goes
    // on.
    QVERIFY2(row >= 0, qPrintable(name));
    QListWidgetItem* item = list->item(row);
    // Scroll first, then measure: the rectangle of an item out of view lies outside the viewport,
    // and the click would miss it.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    QCOMPARE(list->selectedIndex(), row);
}

void verifyNoWindowOpen()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

} // namespace support
