#include "platform/DockPanel.h"

#include <QChildEvent>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace platform {

DockPanel::DockPanel(QWidget* parent) : QWidget(parent)
{
}

void DockPanel::realign()
{
    QRect r = contentsRect();
    const char* kinds[] = {"top", "bottom", "left", "right", "client"};
    for (const char* kind : kinds) {
        std::vector<QWidget*> docked;
        for (QObject* o : children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && w->property("align").toString() == QLatin1String(kind))
                docked.push_back(w);
        }
        const QString k = QLatin1String(kind);
        // Controls nearer to their edge come first, as they were placed.
        std::stable_sort(docked.begin(), docked.end(), [&k](QWidget* a, QWidget* b) {
            if (k == QLatin1String("top"))
                return a->y() < b->y();
            if (k == QLatin1String("bottom"))
                return a->geometry().bottom() > b->geometry().bottom();
            if (k == QLatin1String("left"))
                return a->x() < b->x();
            if (k == QLatin1String("right"))
                return a->geometry().right() > b->geometry().right();
            return false;
        });
        for (QWidget* w : docked) {
            if (k == QLatin1String("top")) {
                w->setGeometry(r.left(), r.top(), r.width(), w->height());
                r.setTop(r.top() + w->height());
            } else if (k == QLatin1String("bottom")) {
                w->setGeometry(r.left(), r.bottom() + 1 - w->height(), r.width(), w->height());
                r.setBottom(r.bottom() - w->height());
            } else if (k == QLatin1String("left")) {
                w->setGeometry(r.left(), r.top(), w->width(), r.height());
                r.setLeft(r.left() + w->width());
            } else if (k == QLatin1String("right")) {
                w->setGeometry(r.right() + 1 - w->width(), r.top(), w->width(), r.height());
                r.setRight(r.right() - w->width());
            } else {
                w->setGeometry(r);
            }
        }
    }
}

void DockPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    realign();
}

void DockPanel::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // A child polished on its own (shown later, say) may have changed its size; while
    // the panel polishes all of its children, one alignment after the last will do.
    if ((event->type() == QEvent::ChildPolished && !m_polishingChildren)
        || event->type() == QEvent::ChildRemoved)
        realign();
}

bool DockPanel::event(QEvent* event)
{
    if (event->type() == QEvent::Polish) {
        const bool handled = QWidget::event(event);
        // Qt polishes the children right after this event; doing it here instead lets
        // their ChildPolished events pass without an alignment each.
        m_polishingChildren = true;
        for (QObject* o : children())
            if (auto* w = qobject_cast<QWidget*>(o))
                w->ensurePolished();
        m_polishingChildren = false;
        realign();
        return handled;
    }
    return QWidget::event(event);
}

} // namespace platform
