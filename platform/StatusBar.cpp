#include "platform/StatusBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOption>

namespace platform {

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent), m_panel(new StatusPanel(this)), m_notice(new StatusPanel(this))
{
    setSizeGripEnabled(false);
    setContentsMargins(0, 0, 0, 0);
    m_panel->setObjectName(QStringLiteral("sbPanel"));
    m_notice->setObjectName(QStringLiteral("sbNotice"));
    for (StatusPanel* p : {m_panel, m_notice}) {
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        p->setFocusPolicy(Qt::NoFocus);
    }
    addPermanentWidget(m_panel, 1);
    addPermanentWidget(m_notice, 1);
    m_notice->hide();
    placePanels();
}

void StatusBar::placePanels()
{
    // The last panel reaches the right end of the bar; one beside another keeps its width.
    if (m_notice->isHidden()) {
        m_panel->setMinimumWidth(m_panelWidth);
        m_panel->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_panel->setFixedWidth(m_panelWidth);
    }
}

void StatusBar::setPanelWidth(int width)
{
    m_panelWidth = width;
    placePanels();
}

void StatusBar::setNoticeText(const QString& text)
{
    m_notice->setText(text);
    if (text.isEmpty() != m_notice->isHidden()) {
        m_notice->setHidden(text.isEmpty());
        placePanels();
    }
}

QString StatusBar::noticeText() const
{
    return m_notice->text();
}

void StatusBar::paintEvent(QPaintEvent*)
{
    // QStatusBar's own painting, less the frame it draws around every item: the panel
    // brings its own. (A style sheet could say the same, at the price of putting the bar
    // and its panel through the style-sheet style.)
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &opt, &p, this);
    const QString message = currentMessage();
    if (!message.isEmpty()) {
        // Where QStatusBar puts a temporary message: left of the permanent panel.
        int right = width() - 12;
        if (m_panel->isVisible())
            right = qMin(right, m_panel->x() - 2);
        const int left = 6;
        p.setPen(palette().windowText().color());
        p.drawText(QRect(left, 0, right - left, height()),
            Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, message);
    }
}

void StatusBar::setPanelText(const QString& text)
{
    m_panel->setText(text);
}

QString StatusBar::panelText() const
{
    return m_panel->text();
}

} // namespace platform
