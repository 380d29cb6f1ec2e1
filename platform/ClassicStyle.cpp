#include "platform/ClassicStyle.h"

#include <QComboBox>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGroupBox>
#include <QStyleOptionMenuItem>
#include <QWidget>

namespace platform {

namespace {

// A standard icon of the style that is made only when it is first needed. Qt's own
// standard icons are read by file name, and the first such read loads every image
// format plugin to ask each whether it knows the file. The menu bar asks for the icon of
// its overflow button when it is made, a button that this program's fixed window never
// shows: made lazily, the icon costs nothing at start-up.
class LazyStandardIcon final : public QIconEngine {
public:
    LazyStandardIcon(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : m_style(style), m_which(which), m_widget(widget)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("LazyStandardIcon"); }
    QIconEngine* clone() const override
    {
        auto* copy = new LazyStandardIcon(m_style, m_which, m_widget);
        copy->m_icon = m_icon;
        copy->m_made = m_made;
        return copy;
    }

private:
    const QIcon& icon()
    {
        if (!m_made) {
            m_made = true;
            if (m_style)
                m_icon = m_style->standardIcon(m_which, nullptr, m_widget);
        }
        return m_icon;
    }

    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QPointer<const QWidget> m_widget;
    QIcon m_icon;
    bool m_made = false;
};

} // namespace

ClassicStyle::ClassicStyle(QStyle* base) : QProxyStyle(base)
{
}

bool ClassicStyle::captionOnFrame(const QWidget* widget)
{
    return widget && widget->property("captionOnFrame").toBool();
}

void ClassicStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* p, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->checkType != QStyleOptionMenuItem::NonExclusive
        || qobject_cast<const QComboBox*>(widget)) {
        QProxyStyle::drawControl(element, option, p, widget);
        return;
    }
    // Fusion draws a check box on every checkable item, an empty one where it is not
    // checked. The item is drawn as a plain one (the text keeps its place: the menu
    // still has checkable items) and a checked one gets its check mark.
    QStyleOptionMenuItem plain(*item);
    plain.checkType = QStyleOptionMenuItem::NotCheckable;
    plain.checked = false;
    plain.state &= ~(State_On | State_Off);
    QProxyStyle::drawControl(element, &plain, p, widget);
    if (item->checked)
        drawMenuCheckMark(item, p);
}

void ClassicStyle::drawMenuCheckMark(const QStyleOptionMenuItem* item, QPainter* p)
{
    // The classic check mark, 7 by 7 pixels, in the middle of the check column.
    static constexpr const char* kMark[] = {
        "......#",
        ".....##",
        "#...###",
        "##.###.",
        "#####..",
        ".###...",
        "..#....",
    };
    const QRect r = item->rect;
    const int column = qMax(qMax(21, item->maxIconWidth), int(r.height() * 0.79));
    const int left = r.left() + 4 + (column - 7) / 2;
    const int top = r.top() + (r.height() - 7) / 2;
    const bool selected = (item->state & State_Selected) && (item->state & State_Enabled);
    const QColor colour = !(item->state & State_Enabled)
        ? item->palette.color(QPalette::Disabled, QPalette::Text)
        : item->palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    p->save();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            if (kMark[y][x] == '#')
                p->fillRect(QRect(left + x, top + y, 1, 1), colour);
    p->restore();
}

void ClassicStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* p, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || !captionOnFrame(widget)) {
        QProxyStyle::drawComplexControl(control, option, p, widget);
        return;
    }
    const QPalette& pal = box->palette;
    const QColor dark = pal.color(QPalette::Dark);
    const QColor light = dark.lighter(150);
    const QRect f = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
    const int l = f.left(), t = f.top(), r = f.right(), b = f.bottom();
    p->save();
    p->setPen(dark);
    p->drawLine(l, t, r, t);
    p->drawLine(l, t, l, b);
    p->drawLine(r - 1, t + 2, r - 1, b - 1);
    p->drawLine(l + 2, b - 1, r - 1, b - 1);
    p->setPen(light);
    p->drawLine(l + 1, t + 1, r - 1, t + 1);
    p->drawLine(l + 1, t + 1, l + 1, b - 1);
    p->drawLine(r, t + 1, r, b);
    p->drawLine(l + 1, b, r, b);
    if (!box->text.isEmpty()) {
        const QRect label = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
        p->fillRect(label, pal.color(QPalette::Window));
        drawItemText(p, label.adjusted(CaptionPadding, 0, -CaptionPadding, 0),
            Qt::AlignCenter | Qt::TextShowMnemonic, pal, box->state & State_Enabled, box->text,
            QPalette::WindowText);
    }
    p->restore();
}

QIcon ClassicStyle::standardIcon(
    StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    // An option cannot be kept for later; icons asked for with one are made at once.
    if (option)
        return QProxyStyle::standardIcon(which, option, widget);
    return QIcon(new LazyStandardIcon(baseStyle(), which, widget));
}

QRect ClassicStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl sc, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || !captionOnFrame(widget))
        return QProxyStyle::subControlRect(control, option, sc, widget);
    const QRect frame = box->rect.adjusted(0, FrameTop, 0, 0);
    switch (sc) {
    case SC_GroupBoxFrame:
        return frame;
    case SC_GroupBoxContents:
        return frame.adjusted(2, 2, -2, -2);
    case SC_GroupBoxLabel: {
        if (box->text.isEmpty())
            return {};
        // Room for a blank more than the caption, which stands in the middle of it.
        const QSize text = box->fontMetrics.size(Qt::TextShowMnemonic, box->text + u' ');
        return QRect(box->rect.left() + CaptionLeft, box->rect.top(), text.width() + 2 * CaptionPadding,
            box->fontMetrics.height());
    }
    default:
        return {};
    }
}

QPalette ClassicStyle::classicPalette() const
{
    // The colours of the classic desktop the windows were designed on.
    const QColor btnFace(240, 240, 240);
    const QColor windowText(0, 0, 0);
    QPalette p = standardPalette();
    p.setColor(QPalette::Window, btnFace);
    p.setColor(QPalette::Button, btnFace);
    p.setColor(QPalette::WindowText, windowText);
    p.setColor(QPalette::ButtonText, windowText);
    p.setColor(QPalette::Text, windowText);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Dark, QColor(160, 160, 160));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(160, 160, 160));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(160, 160, 160));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(109, 109, 109));
    // A disabled edit field stands on the button face, an enabled one on white.
    p.setColor(QPalette::Disabled, QPalette::Base, btnFace);
    return p;
}

} // namespace platform
