#pragma once

#include <QLabel>
#include <QString>

class QMouseEvent;

// A text label that opens the address in URL when it is clicked with the left mouse
// button. The caption and the address are independent: the label may show
// "info@varnok.example" while URL holds "mailto:info@varnok.example".
class TURLLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
public:
    explicit TURLLabel(QWidget* parent = nullptr);

    QString URL() const { return m_url; }
    void setURL(const QString& url) { m_url = url; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    // The label's reaction to a completed click of the left button.
    virtual void Click();

private:
    QString m_url;
    bool m_leftPressed = false;
};
