#pragma once

#include "platform/StatusPanel.h"

#include <QStatusBar>

namespace platform {

// A status bar with one panel that reaches across the whole bar, text
// left-aligned in a lowered frame, and no size grip. The panel is a permanent
// widget: temporary messages (the status tips of menu items) cannot wipe it. A new
// panel text repaints that text alone (see StatusPanel).
//
// A second panel, right of the first, is there only while it has a text: the first then
// keeps its place and the width panelWidth, the second takes the rest of the bar. Neither
// ever takes the focus, so that what either says costs the operator no key.
class StatusBar : public QStatusBar {
    Q_OBJECT
    Q_PROPERTY(int panelWidth READ panelWidth WRITE setPanelWidth)
public:
    explicit StatusBar(QWidget* parent = nullptr);

    void setPanelText(const QString& text);
    QString panelText() const;
    StatusPanel* panel() const { return m_panel; }

    // The second panel's text; empty: the second panel is not there.
    void setNoticeText(const QString& text);
    QString noticeText() const;
    StatusPanel* notice() const { return m_notice; }

    // The width of the first panel beside the second.
    int panelWidth() const { return m_panelWidth; }
    void setPanelWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void placePanels();

    StatusPanel* m_panel;
    StatusPanel* m_notice;
    int m_panelWidth = 50;
};

} // namespace platform
