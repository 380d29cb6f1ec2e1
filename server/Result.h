#pragma once

#include <QByteArray>
#include <QString>

struct pg_result;

namespace server {

// The answer to one statement, cleared when it goes. Values in libpq's text format.
class Result final {
public:
    explicit Result(pg_result* result = nullptr) : m_result(result) { }
    ~Result();
    Result(Result&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(bytes(row, column)); }
    qint64 number(int row, int column) const { return bytes(row, column).toLongLong(); }
    bool boolean(int row, int column) const { return bytes(row, column) == "t"; }
    // A bytea column, from its hex form.
    QByteArray binary(int row, int column) const;
    const pg_result* handle() const { return m_result; }

private:
    pg_result* m_result;
};

} // namespace server
