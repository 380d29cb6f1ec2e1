/*
 * Draws a push button by hand and steers its keyboard, mouse and menu handling around Qt's
 * defaults. Keys come in two ways: an application-wide event filter takes Alt combinations before
 * menus see them, while the focused button's own key handler takes Enter, arrows and bare letters.
 * Both look up the target with findAccelerated() and end in clickNow(), which either opens the
 * menu or emits the click synchronously. Painting reads the down, hot, enabled and focus states
 * afresh, so the handlers that change m_hot must also call update().
 */
#include "platform/PushButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace platform {

const QColor PushButton::HotTrackColor(128, 64, 64);

namespace {

// Works from the key code, not the typed text, so Shift makes no difference: Key_C gives 'C'
// either way. Keys outside A-Z and 0-9 give a null character, which callers must test before
// searching.
QChar letterOf(const QKeyEvent* e)
{
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return QChar(u'A' + (e->key() - Qt::Key_A));
    if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9)
        return QChar(u'0' + (e->key() - Qt::Key_0));
    return {};
}

// Alt+letter reaches the buttons before the menu bar: a visible, enabled button of
// the window whose accelerator it is takes the key and the menu bar never sees it.
class AcceleratorFilter final : public QObject {
public:
    // Called by the button constructor; the static pointer keeps it to one filter, as a second one
    // would be a second handler for the same key. The application object owns the filter.
    static void ensureInstalled()
    {
        static AcceleratorFilter* filter = nullptr;
        if (!filter && qApp) {
            filter = new AcceleratorFilter;
            filter->setParent(qApp);
            qApp->installEventFilter(filter);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends ShortcutOverride ahead of the key press. Accepting it claims the key, so it
        // comes back as an ordinary KeyPress instead of triggering a menu or shortcut; the click
        // waits for that KeyPress.
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt must be the only modifier, apart from the keypad bit: Ctrl+Alt+S passes through
        // untouched.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier)
            return false;
        const QChar letter = letterOf(key);
        if (letter.isNull())
            return false;
        QWidget* window = w->window();
        // An open menu is a popup window and keeps its letters for its own entries.
        if (window->windowType() == Qt::Popup)
            return false;
        PushButton* button = PushButton::findAccelerated(window, letter);
        if (!button)
            return false;
        event->accept();
        // A held key is still swallowed on repeats but clicks once. The click runs its slots
        // before returning, so button is not touched afterwards.
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            button->clickNow();
        return true;
    }
};

} // namespace

PushButton::PushButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setAutoRepeat(false);
    setAttribute(Qt::WA_Hover);
    AcceleratorFilter::ensureInstalled();
}

// The base setText() is not virtual, so this version runs only for calls through PushButton. It
// derives a shortcut from the '&', which is why the clearing has to follow it.
void PushButton::setText(const QString& text)
{
    QAbstractButton::setText(text);
    // Qt's own mnemonic would click through animateClick(), later and only once
    // for two quick presses; the accelerator filter does it instead.
    setShortcut(QKeySequence());
}

// A doubled '&' is a literal ampersand and is stepped over as a pair: "A && &B" skips indexes 2
// and 3, then finds '&' at 5 and returns 'B'. An '&' at the very end has no letter and is ignored.
QChar PushButton::accelerator() const
{
    const QString t = text();
    for (int i = 0; i + 1 < t.size(); ++i) {
        if (t[i] == u'&') {
            if (t[i + 1] == u'&') {
                ++i;
                continue;
            }
            return t[i + 1].toUpper();
        }
    }
    return {};
}

bool PushButton::isPressedLook() const
{
    return isDown();
}

// Looked up by object name on each call, so the menu may be created after the name is set, but it
// must be a descendant of this window. When none is found, the button behaves as a plain one.
QMenu* PushButton::popupMenu() const
{
    if (m_popupMenuName.isEmpty())
        return nullptr;
    return window()->findChild<QMenu*>(m_popupMenuName);
}

QPoint PushButton::popupPosition() const
{
    return mapToGlobal(QPoint(-1, height()));
}

// click() ignores a disabled button by itself, but the menu branch does not, hence the test up
// front. With a menu, no clicked signal is emitted.
void PushButton::clickNow()
{
    if (!isEnabled())
        return;
    if (popupMenu()) {
        openPopup();
        return;
    }
    click();
}

void PushButton::openPopup()
{
    if (QMenu* menu = popupMenu())
        menu->popup(popupPosition());
}

// The letter must not be null, since a caption without an accelerator yields null too and would
// match. If two buttons share a letter, the first in child order wins.
PushButton* PushButton::findAccelerated(QWidget* window, QChar letter)
{
    if (!window)
        return nullptr;
    const QChar wanted = letter.toUpper();
    const auto buttons = window->findChildren<PushButton*>();
    for (PushButton* b : buttons) {
        // findChildren() also descends into child dialogs, whose buttons belong to another window;
        // the window() test leaves them out.
        if (b->window() == window && b->accelerator() == wanted && b->isVisible() && b->isEnabled())
            return b;
    }
    return nullptr;
}

// Measured in bold because paintEvent() draws in bold. A caption 60 wide and 15 high gives 76 by
// 27.
QSize PushButton::sizeHint() const
{
    QFont f = font();
    f.setBold(true);
    const QFontMetrics fm(f);
    return QSize(fm.horizontalAdvance(text()) + 16, fm.height() + 12);
}

// QAbstractButton would answer a Shortcut event with an animated click; it is swallowed here so
// that accelerators have one path only.
bool PushButton::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut)
        return true;
    return QAbstractButton::event(event);
}

void PushButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor face = pal.color(QPalette::Button);
    const QColor highlight = pal.color(QPalette::Light); // clBtnHighlight
    const QColor shadow = pal.color(QPalette::Dark);     // clBtnShadow
    const QColor black(0, 0, 0);
    const bool down = isDown();
    const QRect r = rect();

    p.fillRect(r, face);
    // The outer frame: highlight top and left, black right and bottom; swapped while pressed.
    const QColor topLeft = down ? black : highlight;
    const QColor bottomRight = down ? highlight : black;
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, so the bottom left and top right corner pixels take this colour.
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    // The inner bevel, raised or sunken.
    const QRect in = r.adjusted(1, 1, -1, -1);
    p.setPen(down ? shadow : face.lighter(104));
    p.drawLine(in.topLeft(), in.topRight());
    p.drawLine(in.topLeft(), in.bottomLeft());
    p.setPen(down ? face.lighter(104) : shadow);
    p.drawLine(in.bottomLeft(), in.bottomRight());
    p.drawLine(in.topRight(), in.bottomRight());

    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    QRect textRect = r;
    if (down)
        textRect.translate(1, 1);
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    // The disabled caption looks engraved: a light copy one pixel lower right, then the dark one
    // over it.
    if (!isEnabled()) {
        p.setPen(highlight);
        p.drawText(textRect.translated(1, 1), flags, text());
        p.setPen(shadow);
        p.drawText(textRect, flags, text());
    } else {
        p.setPen(m_hot ? HotTrackColor : pal.color(QPalette::Active, QPalette::WindowText));
        p.drawText(textRect, flags, text());
    }

    if (hasFocus()) {
        // drawRect() with a one-pixel pen reaches one pixel beyond the rectangle's right and
        // bottom, so -4 there matches 3 at the left: at width 100 the frame spans 3 to 96, leaving
        // three pixels on both sides.
        const QRect focusRect = r.adjusted(3, 3, -4, -4);
        QPen pen(pal.color(QPalette::WindowText), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(focusRect);
    }
}

void PushButton::enterEvent(QEnterEvent* event)
{
    if (isEnabled()) {
        m_hot = true;
        setCursor(Qt::PointingHandCursor);
        // The button with a menu takes the focus as soon as the pointer is over it.
        if (!m_popupMenuName.isEmpty())
            setFocus(Qt::MouseFocusReason);
        update();
    }
    QAbstractButton::enterEvent(event);
}

void PushButton::leaveEvent(QEvent* event)
{
    m_hot = false;
    unsetCursor();
    update();
    QAbstractButton::leaveEvent(event);
}

void PushButton::mousePressEvent(QMouseEvent* event)
{
    // The base handler is skipped, so a menu button does not go down and emits no click.
    if (event->button() == Qt::LeftButton && popupMenu()) {
        setFocus(Qt::MouseFocusReason);
        openPopup();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void PushButton::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier) {
            if (!event->isAutoRepeat())
                clickNow();
            return;
        }
        break;
    case Qt::Key_Space:
    case Qt::Key_Select:
        // Ignored, the key travels on to the parent widget; the base class would press the button.
        event->ignore();
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        moveFocusInContainer(true);
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        moveFocusInContainer(false);
        return;
    default:
        break;
    }
    if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) {
        const QChar letter = letterOf(event);
        if (!letter.isNull()) {
            if (PushButton* b = findAccelerated(window(), letter)) {
                if (!event->isAutoRepeat())
                    b->clickNow();
                return;
            }
        }
    }
    QAbstractButton::keyPressEvent(event);
}

void PushButton::keyReleaseEvent(QKeyEvent* event)
{
    // The base class clicks on this release if the button is down, which the mouse alone can
    // cause.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) {
        event->ignore();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void PushButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Enabled or disabled while the pointer rests on it: the look and the
        // pointer follow at once, not only at the next crossing of the edge.
        m_hot = isEnabled() && underMouse();
        if (m_hot)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        update();
    }
    QAbstractButton::changeEvent(event);
}

void PushButton::moveFocusInContainer(bool forward)
{
    QWidget* container = parentWidget();
    if (!container)
        return;
    // The container's own controls in its tab order, push buttons included. A
    // control that is a container itself (a group box) counts once, where the
    // first control inside it stands, and gives the focus to that control.
    QList<QWidget*> order;   // where the focus goes
    QList<QWidget*> members; // the container's child it belongs to
    QWidget* w = this;
    do {
        QWidget* member = w;
        // Climbs to the container's direct child; null means the widget lies elsewhere in the
        // window, as the focus chain rings the whole window.
        while (member && member->parentWidget() != container)
            member = member->parentWidget();
        if (member && !members.contains(member) && w->isVisible() && w->isEnabled()
            && w->focusPolicy() != Qt::NoFocus && !w->focusProxy()) {
            order.append(w);
            members.append(member);
        }
        w = w->nextInFocusChain();
    } while (w && w != this);
    const int n = order.size();
    if (n < 2)
        return;
    // With four entries, forward takes index 1 and backward index 3, the one before this button in
    // the ring.
    const int next = forward ? 1 : n - 1; // order starts at this button
    order[next % n]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace platform
