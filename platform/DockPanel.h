#pragma once

#include <QWidget>

namespace platform {

// A container that docks its children the way the class library aligns controls:
// each child with the dynamic property "align" ("top", "bottom", "left", "right",
// "client") takes its edge of what is left, in that order of kinds; children of
// one kind keep the order of their places. Children without it keep their place.
class DockPanel : public QWidget {
    Q_OBJECT
public:
    explicit DockPanel(QWidget* parent = nullptr);

    // Lays the docked children out anew (after one of them changed its size).
    void realign();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_polishingChildren = false;
};

} // namespace platform
