#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace platform {

// Places a top-level window on its screen with its frame counted, as the class
// library places a form: centred, or centred across with the top at a third of the
// free height (the print dialog). Under X11 the frame is the window manager's: what
// it tells in _NET_FRAME_EXTENTS, asked for before the window is mapped and told
// again whenever it changes. Until it is told, the frame of another window it has
// framed stands in. While the window is shown, it is placed again whenever its
// frame or its size changes; a place the user gave it by hand stays.
class WindowPlacement final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum class Rule {
        Centred,    // the free width and height shared equally on both sides
        UpperThird, // centred across; a third of the free height above, two thirds below
    };

    ~WindowPlacement() override;

    // Where the frame's top-left corner goes: the arithmetic alone.
    static QPoint frameTopLeft(const QRect& screen, const QSize& frameSize, Rule rule);

    // The frame of window as far as it is known now: the window manager's, once it
    // has told it; before, that of another framed top-level window; without one, no
    // frame.
    static QMargins knownFrame(const QWidget* window);

    // The frame the window manager has told for window itself; none before.
    static std::optional<QMargins> toldFrame(const QWidget* window);

    // Places window by rule on its screen, now, and again while it is shown the next
    // time (or now): once its size is final, when the window manager tells its frame
    // or a new one, and when its size changes.
    static void place(QWidget* window, Rule rule);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowPlacement(QWidget* window, Rule rule);
    void placeNow(const QSize& size);
    void placeIfFrameChanged();
    QSize currentSize() const;
    static void moveFrameTo(QWidget* window, const QSize& size, const QMargins& frame, Rule rule);

    QPointer<QWidget> m_window;
    Rule m_rule;
    QMargins m_frame;                // the frame it was last placed with
    QSize m_size;                    // the size it was last placed with
    bool m_shown = false;            // shown since it was placed
    bool m_placedWhenFramed = false; // placed on the screen with a frame the window manager told
};

} // namespace platform
