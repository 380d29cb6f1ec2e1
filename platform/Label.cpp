/*
 * Resizes the label to its one-line caption when the text, font or auto-sizing changes, each path
 * ending in fitToText().
 */
#include "platform/Label.h"

#include <QEvent>

namespace platform {

Label::Label(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // fitToText() adds no room for margin or indent, so both must stay zero.
    setMargin(0);
    setIndent(0);
}

void Label::setAutoSize(bool on)
{
    m_autoSize = on;
    fitToText();
}

void Label::setText(const QString& text)
{
    QLabel::setText(text);
    fitToText();
}

void Label::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void Label::fitToText()
{
    if (!m_autoSize || wordWrap())
        return;
    const QFontMetrics fm(font());
    resize(fm.horizontalAdvance(text()), fm.height());
}

} // namespace platform
