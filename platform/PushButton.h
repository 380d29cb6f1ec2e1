#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

class QMenu;

namespace platform {

// The push button of the enhanced button pack: bold caption, a frame with a black
// right and bottom edge, hot tracking with a hand pointer, click on release of the
// left button, Enter clicks it and the space bar does not, never a tab stop, arrow
// keys walk the controls of its container, and accelerators that it handles
// itself and that click at once (Alt+letter from anywhere in the window, or the
// letter alone while a push button has the focus). A button with a popup menu
// opens it on the press of the left button, hanging below the button.
class PushButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString popupMenu READ popupMenuName WRITE setPopupMenuName)
public:
    static const QColor HotTrackColor; // red 128, green 64, blue 64

    explicit PushButton(QWidget* parent = nullptr);

    // Sets the caption; the accelerator is ours, not Qt's mnemonic shortcut.
    void setText(const QString& text);

    // The accelerator letter of the caption (upper case), or a null character.
    QChar accelerator() const;
    bool isHot() const { return m_hot; }
    bool isPressedLook() const;

    QString popupMenuName() const { return m_popupMenuName; }
    void setPopupMenuName(const QString& name) { m_popupMenuName = name; }
    QMenu* popupMenu() const;
    // Where the popup menu opens, in screen coordinates.
    QPoint popupPosition() const;

    // Clicks the button at once, as its accelerator and Enter do.
    void clickNow();

    // The visible and enabled button of window whose accelerator is letter, if any.
    static PushButton* findAccelerated(QWidget* window, QChar letter);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void openPopup();
    void moveFocusInContainer(bool forward);

    bool m_hot = false;
    QString m_popupMenuName;
};

} // namespace platform
