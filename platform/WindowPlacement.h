#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;
class QWindow;

namespace platform {

// Places a top-level window on its screen with its frame counted, as the class
// library places a form: centred, or centred across with the top at a third of the
// free height (the print dialog). Under X11 the frame is the window manager's and
// is known only once it has framed the window (_NET_FRAME_EXTENTS); until then the
// frame of a window already framed stands in, and when the real frame arrives on
// the first showing the window is placed once more.
class WindowPlacement final : public QObject {
    Q_OBJECT
public:
    enum class Rule {
        Centred,    // the free width and height shared equally on both sides
        UpperThird, // centred across; a third of the free height above, two thirds below
    };

    // Where the frame's top-left corner goes: the arithmetic alone.
    static QPoint frameTopLeft(const QRect& screen, const QSize& frameSize, Rule rule);

    // The frame of window as far as it is known now: the window manager's, once it
    // has framed the window; before, that of another framed top-level window;
    // without one, no frame.
    static QMargins knownFrame(const QWidget* window);

    // Places window by rule on its screen, now; for a window not yet framed, once
    // more when its real frame arrives, while it is shown the first time after this.
    static void place(QWidget* window, Rule rule);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowPlacement(QWidget* window, Rule rule, const QMargins& assumed);
    static void moveFrameTo(QWidget* window, const QMargins& frame, Rule rule);

    QPointer<QWidget> m_window;
    Rule m_rule;
    QMargins m_assumed;
    bool m_shown = false;
    bool m_framed = false; // placed once with a frame the window manager told
};

} // namespace platform
