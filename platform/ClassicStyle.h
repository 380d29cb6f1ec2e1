#pragma once

#include <QPalette>
#include <QProxyStyle>

class QStyleOptionMenuItem;

namespace platform {

// The look of the classic desktop the windows were designed on, over Fusion: its
// colours (a disabled field on the button face), group boxes that ask for it with the
// property "captionOnFrame" drawn with the caption on the frame line (a style sheet
// would put every box and its children through the far slower style-sheet style),
// menu items with a check mark where they are checked and nothing where they are
// not, and standard icons made only when first needed.
class ClassicStyle final : public QProxyStyle {
    Q_OBJECT
public:
    explicit ClassicStyle(QStyle* base);

    QPalette classicPalette() const;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
        const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
        const QWidget* widget) const override;
    QIcon standardIcon(
        StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
        const QWidget* widget) const override;

private:
    static constexpr int FrameTop = 6;       // the frame's top line, half a caption down
    static constexpr int CaptionLeft = 6;    // the caption's place on it
    static constexpr int CaptionPadding = 2; // the gap in the line either side of the caption

    static bool captionOnFrame(const QWidget* widget);
    static void drawMenuCheckMark(const QStyleOptionMenuItem* item, QPainter* p);
};

} // namespace platform
