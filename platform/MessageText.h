#pragma once

#include <QSize>
#include <QTextEdit>

class QMessageBox;

namespace platform {

// The text of a message box that Qt's label cannot show whole: a word wider than
// the widest box Qt makes (a long file name) is cut off there, and a very long text
// makes the box taller than the screen. This one wraps at word boundaries and,
// where a word is too long for a line, anywhere inside it; it is as wide as its
// text up to a limit and as high as its lines, scrolling only beyond its height
// limit. It takes no focus and no input, so the keys still go to the box's buttons.
class MessageText final : public QTextEdit {
    Q_OBJECT
public:
    MessageText(const QString& text, QSize limit, QWidget* parent = nullptr);

    // The text exactly as given.
    QString text() const { return m_text; }

    // The height its lines take at the given width, without the height limit.
    int linesHeight(int width) const;
    // The width of its widest line, unwrapped.
    int naturalWidth() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Before the box is shown: when its text would not be readable whole in Qt's
    // label on the box's screen, the label (which keeps the text, for whatever asks
    // the box for it) is hidden and a MessageText takes its place. True if it did.
    static bool takeOverIfTooLong(QMessageBox* box);

protected:
    bool event(QEvent* event) override;

private:
    QString m_text;
    QSize m_limit;
    mutable int m_naturalWidth = -1;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

} // namespace platform
