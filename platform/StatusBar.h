#pragma once

#include "platform/StatusPanel.h"

#include <QStatusBar>

namespace platform {

// A status bar with one panel that reaches across the whole bar, text
// left-aligned in a lowered frame, and no size grip. The panel is a permanent
// widget: temporary messages (the status tips of menu items) cannot wipe it. A new
// panel text repaints that text alone (see StatusPanel).
class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    void setPanelText(const QString& text);
    QString panelText() const;
    StatusPanel* panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusPanel* m_panel;
};

} // namespace platform
