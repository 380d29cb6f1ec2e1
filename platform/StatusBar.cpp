#include "platform/StatusBar.h"

#include <QLabel>

namespace platform {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent), m_panel(new QLabel(this))
{
    setSizeGripEnabled(false);
    setContentsMargins(0, 0, 0, 0);
    m_panel->setObjectName(QStringLiteral("sbPanel"));
    m_panel->setFrameShape(QFrame::Panel);
    m_panel->setFrameShadow(QFrame::Sunken);
    m_panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_panel->setMinimumWidth(50);
    m_panel->setIndent(2);
    addPermanentWidget(m_panel, 1);
    // The bar draws no item frames of its own around the panel.
    setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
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
