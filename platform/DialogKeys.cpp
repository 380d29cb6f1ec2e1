#include "platform/DialogKeys.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QWidget>

namespace platform {

void DialogKeys::install(QWidget* dialog)
{
    dialog->installEventFilter(new DialogKeys(dialog));
}

DialogKeys::DialogKeys(QWidget* dialog) : QObject(dialog), m_dialog(dialog)
{
}

bool DialogKeys::clickFocusedButtonByKey(const QKeyEvent* event) const
{
    auto* focused = qobject_cast<QPushButton*>(m_dialog->focusWidget());
    if (!focused || !focused->isVisible() || !focused->isEnabled())
        return false;
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        focused->click();
        return true;
    }

    // With Alt the mnemonic shortcut of the button takes care of it.
    if (mods & ~Qt::ShiftModifier)
        return false;
    if (event->key() < Qt::Key_Space || event->key() > Qt::Key_AsciiTilde)
        return false;
    const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(event->key())));
    for (QPushButton* button : m_dialog->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->isEnabled() && QKeySequence::mnemonic(button->text()) == pressed) {
            button->click();
            return true;
        }
    }
    return false;
}

bool DialogKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses the focused control left alone come to the dialog last.
    if (watched != m_dialog || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // No cancel button: QDialog would reject on Escape.
    if (key->matches(QKeySequence::Cancel))
        return true;
    // A window manager that binds Alt+F4 itself takes it before it reaches us, so
    // the close never happens twice.
    if (key->key() == Qt::Key_F4 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
        m_dialog->close();
        return true;
    }
    return clickFocusedButtonByKey(key);
}

} // namespace platform
