#include "platform/StatusPanel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace platform {

namespace {
constexpr int Indent = 2;
constexpr Qt::Alignment TextFlags = Qt::AlignLeft | Qt::AlignVCenter;
} // namespace

StatusPanel::StatusPanel(QWidget* parent) : QFrame(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusPanel::setText(const QString& text)
{
    if (text == m_text)
        return;
    const QRect before = textBounds(m_text);
    m_text = text;
    update(before.united(textBounds(m_text)) & contentsRect());
}

QRect StatusPanel::textArea() const
{
    return contentsRect().adjusted(Indent, 0, 0, 0);
}

QRect StatusPanel::textBounds(const QString& text) const
{
    if (text.isEmpty())
        return QRect();
    // The glyphs may reach a little past their advance (bold, italic, hinting): a few
    // pixels to spare on both sides.
    const QFontMetrics fm = fontMetrics();
    QRect r = style()->itemTextRect(fm, textArea(), int(TextFlags), isEnabled(), text);
    return r.adjusted(-fm.maxWidth() / 2 - 1, 0, fm.maxWidth() / 2 + 1, 0);
}

QSize StatusPanel::sizeHint() const
{
    return minimumSizeHint();
}

QSize StatusPanel::minimumSizeHint() const
{
    const int frame = 2 * frameWidth();
    return QSize(frame + Indent, fontMetrics().height() + frame);
}

void StatusPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // What shows behind a panel that paints only its frame and text: the window's
    // background and the bar's own panel, as the bar paints it there.
    p.fillRect(rect(), palette().brush(QPalette::Window));
    if (QWidget* bar = parentWidget()) {
        QStyleOption opt;
        opt.initFrom(bar);
        p.save();
        p.translate(-pos());
        bar->style()->drawPrimitive(QStyle::PE_PanelStatusBar, &opt, &p, bar);
        p.restore();
    }
    drawFrame(&p);
    QStyleOption opt;
    opt.initFrom(this);
    // A text longer than the panel ends in an ellipsis at its edge rather than in a cut glyph.
    const QRect area = textArea();
    style()->drawItemText(&p, area, int(TextFlags | Qt::TextForceLeftToRight), opt.palette, isEnabled(),
        fontMetrics().elidedText(m_text, Qt::ElideRight, area.width()), foregroundRole());
}

} // namespace platform
