#pragma once

// Input as the keyboard and the mouse deliver it.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace support {

// Types text into a widget one character (or surrogate pair) at a time, as the
// keyboard would; QTest::keyClicks cannot send characters outside ASCII. Letters,
// digits and the blank of ASCII carry their key code, everything else only its text.
inline void typeText(QWidget* widget, const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString piece = text.mid(i, n);
        const QChar c = text.at(i);
        Qt::Key key = Qt::Key_unknown;
        if (n == 1 && c.unicode() < 128 && c.isLetterOrNumber())
            key = Qt::Key(c.toUpper().unicode());
        else if (c == u' ')
            key = Qt::Key_Space;
        QTest::sendKeyEvent(QTest::Click, widget, key, piece, Qt::NoModifier);
        i += n - 1;
    }
}

// Presses a key with Alt on whatever has the keyboard focus, as the keyboard does.
inline void altKey(Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QTest::keyClick(target, key, Qt::AltModifier);
}

// Mouse input through the window, as the window system delivers it: modality,
// disabled controls, implicit grabs and double-click detection all take part.
// A point with a negative x stands for the widget's centre.
inline QPoint inWindow(QWidget* w, QPoint pos = QPoint(-1, -1))
{
    if (pos.x() < 0)
        pos = w->rect().center();
    return w->mapTo(w->window(), pos);
}

inline void clickThroughWindow(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint pos = QPoint(-1, -1))
{
    QTest::mouseClick(w->window()->windowHandle(), button, {}, inWindow(w, pos));
}

inline void pressThroughWindow(QWidget* w, QPoint pos)
{
    QTest::mousePress(w->window()->windowHandle(), Qt::LeftButton, {}, inWindow(w, pos));
}

inline void releaseThroughWindow(QWidget* w, QPoint pos)
{
    QTest::mouseRelease(w->window()->windowHandle(), Qt::LeftButton, {}, inWindow(w, pos));
}

inline void moveThroughWindow(QWidget* w, QPoint pos)
{
    QTest::mouseMove(w->window()->windowHandle(), inWindow(w, pos));
}

inline void doubleClickThroughWindow(QWidget* w)
{
    QTest::mouseDClick(w->window()->windowHandle(), Qt::LeftButton, {}, inWindow(w));
}

} // namespace support
