/*
 * Draws rows of tabs by hand and keeps a stacked widget with the pages below them. Clicks, arrow
 * keys and the Ctrl+Tab shortcuts all end in setCurrentIndex, which switches the stack, lays the
 * tabs out again and emits currentChanged. layoutTabs turns captions, font, width and shown page
 * into the tab rectangles and the row count. Painting, hit testing and displayRect read these
 * results, so whatever changes one of those inputs must run layoutTabs again.
 */
#include "platform/PageControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleOptionFocusRect>

namespace platform {

namespace {
constexpr int TabPadding = 6;
const QColor HotTrackColor(0, 102, 204);
} // namespace

PageControl::PageControl(QWidget* parent) : QWidget(parent), m_stack(new QStackedWidget(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held, and no tab would light up
    // under a passing pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    m_stack->setObjectName(QStringLiteral("pages"));
    // The pointer going from a tab straight into the page leaves no trace in our own
    // mouse events: the page tells us.
    m_stack->installEventFilter(this);

    // Ctrl+Tab works from anywhere in the window; Shift turns Tab into Backtab
    // on real keyboards, so both spellings go backwards.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    next->setContext(Qt::WindowShortcut);
    connect(next, &QShortcut::activated, this, [this] { selectNextPage(true); });
    for (const QKeySequence& seq : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)}) {
        auto* prev = new QShortcut(seq, this);
        prev->setContext(Qt::WindowShortcut);
        connect(prev, &QShortcut::activated, this, [this] { selectNextPage(false); });
    }
}

void PageControl::addPage(QWidget* page)
{
    // The page must be in both the list and the stack before setCurrentIndex, which checks the
    // index against the list. The first page added becomes the shown one, so currentChanged(0) is
    // emitted from inside this call.
    m_pages.append(page);
    m_stack->addWidget(page);
    // Lets eventFilter see a change of the page's title, which is its caption and so sets the
    // tab's width.
    page->installEventFilter(this);
    if (m_current < 0)
        setCurrentIndex(0);
    layoutTabs();
}

QString PageControl::caption(int index) const
{
    QWidget* p = page(index);
    return p ? p->windowTitle() : QString();
}

void PageControl::setCurrentIndex(int index)
{
    // Callers may pass an index one past either end: it is ignored, as is the page already shown,
    // so no signal is emitted.
    if (index < 0 || index >= m_pages.size() || index == m_current)
        return;
    QWidget* focus = QApplication::focusWidget();
    // Must be worked out before the switch: currentPage() follows m_current, and hiding the old
    // page takes the focus away from its child. The tab row then takes the focus itself.
    const bool focusOnOldPage = focus && currentPage() && currentPage()->isAncestorOf(focus);
    m_current = index;
    m_stack->setCurrentIndex(index);
    if (focusOnOldPage)
        setFocus(Qt::OtherFocusReason);
    layoutTabs();
    update();
    emit currentChanged(index);
}

void PageControl::selectNextPage(bool forward)
{
    if (m_pages.isEmpty())
        return;
    const int n = m_pages.size();
    // Wraps round at both ends. Adding n keeps the remainder from being negative: with 3 pages,
    // going back from 0 gives (-1 + 3) % 3 = 2.
    setCurrentIndex(((m_current + (forward ? 1 : -1)) % n + n) % n);
}

QRect PageControl::displayRect() const
{
    // Depends on m_rows, so it is right only after layoutTabs has counted the rows. One row gives
    // a top of 24, two rows 44.
    const int top = m_rows * TabHeight + 4;
    return QRect(4, top, qMax(0, width() - 8), qMax(0, height() - top - 4));
}

void PageControl::layoutTabs()
{
    const QFontMetrics fm(font());
    m_tabRects.resize(m_pages.size());
    const int available = qMax(1, width() - 4);
    int row = 0;
    int x = 2;
    QVector<int> rowOf(m_pages.size());
    for (int i = 0; i < m_pages.size(); ++i) {
        const int w = fm.horizontalAdvance(caption(i)) + 2 * TabPadding;
        // The first tab of a row stays there even when it is wider than the control; otherwise it
        // would leave an empty row. At width 200 (196 available), tabs 90 wide start at 2 and 92;
        // the third would reach 272 and opens a new row.
        if (x > 2 && x + w > available) {
            ++row;
            x = 2;
        }
        rowOf[i] = row;
        m_tabRects[i] = QRect(x, 0, w, TabHeight);
        x += w;
    }
    m_rows = row + 1;
    // The row holding the shown page stands next to the page, as on the desktop.
    const int currentRow = m_current >= 0 ? rowOf.value(m_current) : m_rows - 1;
    // The current row moves to the bottom and the rows below it move up by one. With three rows
    // and the current page in row 0, rows 0, 1, 2 are shown as 2, 0, 1.
    for (int i = 0; i < m_pages.size(); ++i) {
        int visualRow = rowOf[i];
        if (visualRow == currentRow)
            visualRow = m_rows - 1;
        else if (visualRow > currentRow)
            visualRow -= 1;
        m_tabRects[i].moveTop(visualRow * TabHeight + 2);
    }
    m_stack->setGeometry(displayRect());
    update();
}

int PageControl::tabAt(const QPoint& pos) const
{
    for (int i = 0; i < m_tabRects.size(); ++i)
        if (m_tabRects[i].contains(pos))
            return i;
    return -1;
}

bool PageControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stack && event->type() == QEvent::Enter && m_hot != -1) {
        m_hot = -1;
        update();
    }
    // The cast pointer is only compared with the stored ones, so an object that is not a page does
    // no harm here.
    if (event->type() == QEvent::WindowTitleChange && m_pages.contains(static_cast<QWidget*>(watched)))
        layoutTabs();
    return QWidget::eventFilter(watched, event);
}

void PageControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    const QColor shadow = pal.color(QPalette::Shadow);

    // The page's frame.
    const QRect page = displayRect().adjusted(-2, -2, 1, 1);
    p.setPen(light);
    p.drawLine(page.topLeft(), page.topRight());
    p.drawLine(page.topLeft(), page.bottomLeft());
    p.setPen(shadow);
    p.drawLine(page.bottomLeft(), page.bottomRight());
    p.drawLine(page.topRight(), page.bottomRight());
    p.setPen(dark);
    p.drawLine(page.bottomLeft() + QPoint(1, -1), page.bottomRight() + QPoint(-1, -1));
    p.drawLine(page.topRight() + QPoint(-1, 1), page.bottomRight() + QPoint(-1, -1));

    for (int i = 0; i < m_tabRects.size(); ++i) {
        QRect r = m_tabRects[i];
        const bool selected = i == m_current;
        if (selected)
            r.adjust(-2, -2, 2, 1);
        p.fillRect(r, pal.color(QPalette::Window));
        p.setPen(light);
        p.drawLine(r.bottomLeft(), r.topLeft() + QPoint(0, 2));
        p.drawLine(r.topLeft() + QPoint(2, 0), r.topRight() + QPoint(-2, 0));
        p.drawPoint(r.topLeft() + QPoint(1, 1));
        p.setPen(shadow);
        p.drawLine(r.topRight() + QPoint(0, 2), r.bottomRight());
        p.drawPoint(r.topRight() + QPoint(-1, 1));
        p.setPen(dark);
        p.drawLine(r.topRight() + QPoint(-1, 2), r.bottomRight() + QPoint(-1, 0));
        if (!selected) {
            p.setPen(light);
            p.drawLine(r.bottomLeft(), r.bottomRight());
        }
        QColor textColor =
            pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        if (i == m_hot && isEnabled())
            textColor = HotTrackColor;
        p.setPen(textColor);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, caption(i));
        if (selected && hasFocus()) {
            QStyleOptionFocusRect opt;
            opt.initFrom(this);
            opt.rect = r.adjusted(3, 3, -3, -2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
        }
    }
}

void PageControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTabs();
}

void PageControl::mousePressEvent(QMouseEvent* event)
{
    const int i = tabAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && i >= 0) {
        // Taking the focus first means setCurrentIndex no longer finds it on the old page, and the
        // mouse stays the reason given.
        setFocus(Qt::MouseFocusReason);
        setCurrentIndex(i);
        return;
    }
    QWidget::mousePressEvent(event);
}

void PageControl::mouseMoveEvent(QMouseEvent* event)
{
    const int i = tabAt(event->position().toPoint());
    // Repaints only when the pointer crosses to another tab or off the tabs, not on every move.
    if (i != m_hot) {
        m_hot = i;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void PageControl::leaveEvent(QEvent* event)
{
    if (m_hot != -1) {
        m_hot = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

void PageControl::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            // Unlike Ctrl+Tab, the arrows stop at the first and last page, because setCurrentIndex
            // ignores -1 and the page count. The key is used up even then.
            setCurrentIndex(m_current - 1);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            setCurrentIndex(m_current + 1);
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void PageControl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        layoutTabs();
    QWidget::changeEvent(event);
}

} // namespace platform
