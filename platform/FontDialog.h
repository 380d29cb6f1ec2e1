#pragma once

#include <QFont>
#include <QObject>

namespace platform {

// The font dialog component. The program never shows it; its font is read.
class FontDialog final : public QObject {
    Q_OBJECT
public:
    explicit FontDialog(const QFont& font, QObject* parent = nullptr) : QObject(parent), m_font(font) { }

    QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }

private:
    QFont m_font;
};

} // namespace platform
