#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// A failure of a platform operation. It carries the German text that the error
// box shows; handlers let it pass, the application's guard catches it.
class Error : public std::exception {
public:
    explicit Error(const QString& message) : m_message(message), m_utf8(message.toUtf8()) { }

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace platform
