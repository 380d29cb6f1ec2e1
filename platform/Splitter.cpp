/*
 * Turns a mouse drag on the bar into a new size for the widget docked beside it, which it finds
 * through the dynamic property "align" that both carry. A press fixes the neighbour, the starting
 * size and the upper limit; moves only shift an inverted bar drawn over the parent; the release
 * writes the geometry. Until then the splitter itself stays put, which the size and bar
 * calculations rely on. Release and Escape both finish through endDrag, which gives the keyboard
 * back.
 */
#include "platform/Splitter.h"

#include "platform/DockPanel.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRubberBand>
#include <QVariant>
#include <algorithm>

namespace platform {

namespace {

// The bar of a drag: the pixels under it inverted, as the desktop's splitters draw
// it with XOR. A child widget cannot read what lies beneath it, so the container is
// taken as a picture when the drag begins (nothing under the bar changes while the
// button is held) and the bar shows its part of the picture inverted.
class InvertedBar final : public QRubberBand {
public:
    explicit InvertedBar(QWidget* parent) : QRubberBand(QRubberBand::Line, parent) { }

    void takePicture()
    {
        // Hidden first, so that the grab does not contain the bar, and so that hideEvent, which
        // empties m_inverted, runs before the new picture is stored.
        hide();
        QImage image = parentWidget()->grab().toImage();
        image.invertPixels();
        m_inverted = QPixmap::fromImage(image);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The picture starts at the parent's origin; drawing it at -pos() brings the part under
        // the bar to the bar's own origin.
        p.drawPixmap(-pos(), m_inverted);
    }
    void hideEvent(QHideEvent*) override { m_inverted = QPixmap(); }

private:
    QPixmap m_inverted;
};

} // namespace

Splitter::Splitter(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

bool Splitter::vertical() const
{
    const QString a = property("align").toString();
    return a == QLatin1String("top") || a == QLatin1String("bottom");
}

QWidget* Splitter::neighbour() const
{
    const QString a = property("align").toString();
    if (!parentWidget())
        return nullptr;
    for (QObject* o : parentWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w == this || w->isWindow() || w->property("align").toString() != a)
            continue;
        // QRect::right() and bottom() name the last pixel inside, hence the + 1: a left neighbour
        // at x 0 and 100 wide has right() 99 and touches a splitter at x 100.
        const QRect g = w->geometry();
        if ((a == QLatin1String("top") && g.bottom() + 1 == y())
            || (a == QLatin1String("bottom") && g.top() == geometry().bottom() + 1)
            || (a == QLatin1String("left") && g.right() + 1 == x())
            || (a == QLatin1String("right") && g.left() == geometry().right() + 1))
            return w;
    }
    return nullptr;
}

QWidget* Splitter::client() const
{
    if (!parentWidget())
        return nullptr;
    for (QObject* o : parentWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && w->property("align").toString() == QLatin1String("client"))
            return w;
    }
    return nullptr;
}

int Splitter::sizeOf(const QWidget* w) const
{
    return vertical() ? w->height() : w->width();
}

void Splitter::paintEvent(QPaintEvent*)
{
    // A flat bar: the face colour, no bevel lines.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

void Splitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_neighbour = neighbour();
    QWidget* rest = client();
    if (!m_neighbour)
        return;
    m_dragging = true;
    m_pressPos = event->globalPosition().toPoint();
    m_startSize = sizeOf(m_neighbour);
    m_newSize = m_startSize;
    // The neighbour can grow by what the client has above MinSize: 200 beside a client of 300
    // gives 200 + 300 - 30 = 470. Without a client the limit is the starting size.
    m_maxSize = m_startSize + (rest ? sizeOf(rest) - MinSize : 0);
    if (!m_bar)
        m_bar = new InvertedBar(parentWidget());
    static_cast<InvertedBar*>(m_bar)->takePicture();
    m_bar->setGeometry(barRect(m_newSize));
    m_bar->show();
    // The splitter takes no focus, so it needs the grab to receive Escape.
    grabKeyboard();
}

int Splitter::landingSize(const QPoint& globalPos) const
{
    const QPoint d = globalPos - m_pressPos;
    const QString a = property("align").toString();
    // Right and bottom neighbours lie beyond the splitter, so moving towards them shrinks them:
    // from 200, a drag of 50 pixels to the left makes a right neighbour 250.
    int size = m_startSize;
    if (a == QLatin1String("top"))
        size += d.y();
    else if (a == QLatin1String("bottom"))
        size -= d.y();
    else if (a == QLatin1String("left"))
        size += d.x();
    else
        size -= d.x();
    // std::clamp needs its bounds in order: a start of 40 beside a client of 10 gives an m_maxSize
    // of 20, which is raised to 30 here.
    return std::clamp(size, MinSize, std::max(MinSize, m_maxSize));
}

QRect Splitter::barRect(int size) const
{
    const int shift = size - m_startSize;
    const QString a = property("align").toString();
    QRect r = geometry();
    if (a == QLatin1String("top"))
        r.translate(0, shift);
    else if (a == QLatin1String("bottom"))
        r.translate(0, -shift);
    else if (a == QLatin1String("left"))
        r.translate(shift, 0);
    else
        r.translate(-shift, 0);
    return r;
}

void Splitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    m_newSize = landingSize(event->globalPosition().toPoint());
    m_bar->setGeometry(barRect(m_newSize));
}

void Splitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_newSize = landingSize(event->globalPosition().toPoint());
    endDrag();
    if (m_neighbour && m_newSize != m_startSize) {
        // The neighbour keeps the edge it is docked to and grows or shrinks
        // towards the splitter.
        const QString a = property("align").toString();
        QRect g = m_neighbour->geometry();
        if (a == QLatin1String("top"))
            g.setHeight(m_newSize);
        else if (a == QLatin1String("bottom"))
            g.setTop(g.bottom() + 1 - m_newSize);
        else if (a == QLatin1String("left"))
            g.setWidth(m_newSize);
        else
            g.setLeft(g.right() + 1 - m_newSize);
        m_neighbour->setGeometry(g);
        // The bar moves with the edge of its neighbour.
        const QRect target = barRect(m_newSize);
        // barRect starts from geometry(), so the target is taken before this move; afterwards the
        // shift would count twice.
        move(target.topLeft());
        if (auto* dock = qobject_cast<DockPanel*>(parentWidget()))
            dock->realign();
    }
}

void Splitter::keyPressEvent(QKeyEvent* event)
{
    if (m_dragging && event->key() == Qt::Key_Escape) {
        // The size reached so far is not applied: with m_dragging false, later moves and the
        // release return early.
        endDrag();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Splitter::endDrag()
{
    m_dragging = false;
    if (m_bar)
        m_bar->hide();
    releaseKeyboard();
}

} // namespace platform
