#pragma once

#include <QPointer>
#include <QWidget>

class QRubberBand;

namespace platform {

// A docked splitter bar: dragging it with the left button sets the size of the
// control docked next to it on the same edge; the control that fills the rest
// takes up the difference. While the button is held an inverted bar shows where
// it will land; Escape cancels the drag. Neither side becomes smaller than MinSize.
class Splitter : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinSize = 30;

    explicit Splitter(QWidget* parent = nullptr);

    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool vertical() const; // a bar across the width, moved up and down
    QWidget* neighbour() const;
    QWidget* client() const;
    int sizeOf(const QWidget* w) const;
    int landingSize(const QPoint& globalPos) const;
    QRect barRect(int size) const;
    void endDrag();

    bool m_dragging = false;
    QPoint m_pressPos;
    int m_startSize = 0;
    int m_maxSize = 0;
    int m_newSize = 0;
    QPointer<QWidget> m_neighbour;
    QRubberBand* m_bar = nullptr;
};

} // namespace platform
