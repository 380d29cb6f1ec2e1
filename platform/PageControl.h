#pragma once

#include <QVector>
#include <QWidget>

class QStackedWidget;

namespace platform {

// A page control: a row of tabs above a stack of pages. The tabs wrap into
// further rows when the control is too narrow for them (Qt's tab bar can only
// scroll), the tab under the pointer is highlighted, the tab row takes the focus
// as a tab stop, and Ctrl+Tab / Ctrl+Shift+Tab show the next and previous page.
// A page's caption is its window title.
class PageControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentChanged)
public:
    static constexpr int TabHeight = 20;

    explicit PageControl(QWidget* parent = nullptr);

    void addPage(QWidget* page);
    int count() const { return m_pages.size(); }
    QWidget* page(int index) const { return m_pages.value(index); }
    QString caption(int index) const;
    int currentIndex() const { return m_current; }
    QWidget* currentPage() const { return page(m_current); }
    void setCurrentIndex(int index);
    void selectNextPage(bool forward);

    int rowCount() const { return m_rows; }
    QRect tabRect(int index) const { return m_tabRects.value(index); }
    int hotIndex() const { return m_hot; }
    QRect displayRect() const;

signals:
    void currentChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutTabs();
    int tabAt(const QPoint& pos) const;

    QStackedWidget* m_stack;
    QVector<QWidget*> m_pages;
    QVector<QRect> m_tabRects;
    int m_current = -1;
    int m_rows = 1;
    int m_hot = -1;
};

} // namespace platform
