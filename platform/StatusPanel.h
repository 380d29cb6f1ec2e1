#pragma once

#include <QFrame>
#include <QString>

namespace platform {

// The panel of the status bar: one line of text, left-aligned, in a lowered frame. A new
// text repaints the stretch of the panel that the old and the new text cover and nothing
// else: the panel paints what lies behind it itself (the window's and the bar's
// background), so nothing beneath it is painted again, and its size does not follow its
// text (the bar gives it its whole width), so no text makes the bar lay itself out anew.
class StatusPanel final : public QFrame {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    Qt::Alignment alignment() const { return Qt::AlignLeft | Qt::AlignVCenter; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textArea() const;
    // Where the text stands, wide enough for the widest of its glyphs.
    QRect textBounds(const QString& text) const;

    QString m_text;
};

} // namespace platform
