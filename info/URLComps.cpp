#include "info/URLComps.h"

#include "platform/Shell.h"

#include <QFont>
#include <QMouseEvent>
#include <QPalette>

TURLLabel::TURLLabel(QWidget* parent) : QLabel(parent)
{
    // Blue and underlined, and nothing more: family and size stay inherited from the
    // window, so only these attributes are resolved in the label's own font.
    QFont linkFont;
    linkFont.setBold(false);
    linkFont.setItalic(false);
    linkFont.setStrikeOut(false);
    linkFont.setUnderline(true);
    setFont(linkFont);

    QPalette linkPalette;
    linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(linkPalette);
}

void TURLLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_leftPressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void TURLLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_leftPressed) {
        m_leftPressed = false;
        event->accept();
        // A press that was dragged off the label before the release is no click.
        if (rect().contains(event->position().toPoint()))
            Click();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TURLLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click does not start another click: a double
    // click opens the address once, not in two browser windows.
    if (event->button() == Qt::LeftButton) {
        m_leftPressed = false;
        event->accept();
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}

void TURLLabel::Click()
{
    // Opening the address is the whole reaction; the label's own click behaviour
    // (there is none to speak of in QLabel) is intentionally not run.
    platform::Shell::open(URL());
}
