#pragma once

#include <QLabel>

namespace platform {

// A text label that is as wide and as high as its caption in its font (the
// class library's auto-sizing label), keeping its top-left corner.
class Label : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)
public:
    explicit Label(QWidget* parent = nullptr);

    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    void setText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitToText();

    bool m_autoSize = true;
};

} // namespace platform
