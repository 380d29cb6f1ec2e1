/*
 * Turns test actions into Qt events in two ways. Keys go straight to a widget, while mouse input
 * goes to the native window at a point mapped by inWindow(), so that Qt picks the receiving
 * control. The mouse functions therefore need a window that already has a windowHandle(), as it
 * does once shown.
 */
#include "support/Input.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace support {

void typeText(QWidget* widget, const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair goes out as one event, since neither half is a character; an unpaired
        // high surrogate at the end goes alone.
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString piece = text.mid(i, n);
        const QChar c = text.at(i);
        Qt::Key key = Qt::Key_unknown;
        // Qt's codes for these keys equal the upper-case character: "a" gives 0x41, which is
        // Qt::Key_A. Capitals are sent without Shift.
        if (n == 1 && c.unicode() < 128 && c.isLetterOrNumber())
            key = Qt::Key(c.toUpper().unicode());
        else if (c == u' ')
            key = Qt::Key_Space;
        QTest::sendKeyEvent(QTest::Click, widget, key, piece, Qt::NoModifier);
        i += n - 1;
    }
}

void altKey(Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QTest::keyClick(target, key, Qt::AltModifier);
}

QPoint inWindow(QWidget* w, QPoint pos)
{
    // Only x decides: (-1, 7) means the centre, but (0, -3) is taken as given.
    if (pos.x() < 0)
        pos = w->rect().center();
    return w->mapTo(w->window(), pos);
}

void clickThroughWindow(QWidget* w, Qt::MouseButton button, QPoint pos)
{
    QTest::mouseClick(w->window()->windowHandle(), button, {}, inWindow(w, pos));
}

void pressThroughWindow(QWidget* w, QPoint pos)
{
    QTest::mousePress(w->window()->windowHandle(), Qt::LeftButton, {}, inWindow(w, pos));
}

void releaseThroughWindow(QWidget* w, QPoint pos)
{
    QTest::mouseRelease(w->window()->windowHandle(), Qt::LeftButton, {}, inWindow(w, pos));
}

void moveThroughWindow(QWidget* w, QPoint pos)
{
    QTest::mouseMove(w->window()->windowHandle(), inWindow(w, pos));
}

void doubleClickThroughWindow(QWidget* w)
{
    QTest::mouseDClick(w->window()->windowHandle(), Qt::LeftButton, {}, inWindow(w));
}

} // namespace support
