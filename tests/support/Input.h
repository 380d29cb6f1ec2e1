#pragma once

// Input as the keyboard and the mouse deliver it.

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

namespace support {

// Types text into a widget one character (or surrogate pair) at a time, as the
// keyboard would; QTest::keyClicks cannot send characters outside ASCII. Letters,
// digits and the blank of ASCII carry their key code, everything else only its text.
void typeText(QWidget* widget, const QString& text);

// Presses a key with Alt on whatever has the keyboard focus, as the keyboard does.
void altKey(Qt::Key key);

// Mouse input through the window, as the window system delivers it: modality,
// disabled controls, implicit grabs and double-click detection all take part.
// A point with a negative x stands for the widget's centre.
QPoint inWindow(QWidget* w, QPoint pos = QPoint(-1, -1));
void clickThroughWindow(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint pos = QPoint(-1, -1));
void pressThroughWindow(QWidget* w, QPoint pos);
void releaseThroughWindow(QWidget* w, QPoint pos);
void moveThroughWindow(QWidget* w, QPoint pos);
void doubleClickThroughWindow(QWidget* w);

} // namespace support
