#include "info/Unit2.h"

#include "info/URLComps.h"
#include "platform/Application.h"
#include "ui_Unit2.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    Ui::Form2 ui;
    ui.setupUi(this);
    Shape1 = ui.Shape1;
    Label1 = ui.Label1;
    Label2 = ui.Label2;
    Label3 = ui.Label3;
    Label4 = ui.Label4;
    URLLabel1 = ui.URLLabel1;
    Label6 = ui.Label6;
    Label7 = ui.Label7;
    URLLabel2 = ui.URLLabel2;
    Image1 = ui.Image1;
    // Read by the PNG reader alone, as the main window's icon is (see pngResource).
    Image1->setPixmap(platform::Application::pngResource(QStringLiteral(":/funkprotokoll.png")));
    Button1 = ui.Button1;

    // A dialog frame of fixed size with the close box alone: no system menu (and with
    // it no icon), no minimize, maximize or context help buttons. Window flags are
    // not a property of the window description, so they are set here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    platform::connectHandler(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

int TForm2::ShowModal()
{
    if (!m_placed) {
        centreOnScreen();
        m_placed = true;
    }
    Button1->setFocus();
    return exec();
}

void TForm2::Button1Click(QObject* /*Sender*/)
{
    // Like the close box: ends the modal showing with the cancel result.
    close();
}

void TForm2::centreOnScreen()
{
    QScreen* s = screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    if (!s)
        return;

    // The whole window, frame included, is centred. Under X11 the frame is known
    // only once the window manager has framed the window, so before the first
    // showing the frame of a window already on screen (the main window, with the
    // same decorations) stands in for it.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!frame.isNull())
            break;
        if (w != this && w->isVisible() && w->isWindow()) {
            const QRect outer = w->frameGeometry();
            const QRect inner = w->geometry();
            frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                outer.right() - inner.right(), outer.bottom() - inner.bottom());
        }
    }
    const QSize outerSize = size().grownBy(frame);
    const QRect area = s->geometry();
    // move() places the frame's top-left corner of a top-level window.
    move(area.x() + (area.width() - outerSize.width()) / 2,
        area.y() + (area.height() - outerSize.height()) / 2);
}

bool TForm2::clickFocusedButtonByKey(QKeyEvent* event)
{
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (!focused || !focused->isVisible() || !focused->isEnabled())
        return false;
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

    // Enter clicks the focused button although no button here is a default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        focused->click();
        return true;
    }

    // While a button has the focus its accelerator letter works without Alt as well;
    // with Alt the mnemonic shortcut of the button takes care of it.
    if (mods & ~Qt::ShiftModifier)
        return false;
    if (event->key() < Qt::Key_Space || event->key() > Qt::Key_AsciiTilde)
        return false;
    const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(event->key())));
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->isVisible() && button->isEnabled() && QKeySequence::mnemonic(button->text()) == pressed) {
            button->click();
            return true;
        }
    }
    return false;
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // The dialog has no cancel button, so Escape does nothing (QDialog would reject).
    if (event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    // Alt+F4 closes the dialog like the close box; a window manager that binds the
    // key itself takes it before it reaches us, so the close never happens twice.
    if (event->key() == Qt::Key_F4 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
        close();
        return;
    }
    if (clickFocusedButtonByKey(event))
        return;
    QDialog::keyPressEvent(event);
}
