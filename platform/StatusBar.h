#pragma once

#include <QStatusBar>

class QLabel;

namespace platform {

// A status bar with one panel that reaches across the whole bar, text
// left-aligned in a lowered frame, and no size grip. The panel is a permanent
// widget: temporary messages (the status tips of menu items) cannot wipe it.
class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    void setPanelText(const QString& text);
    QString panelText() const;
    QLabel* panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_panel;
};

} // namespace platform
