#pragma once

#include "platform/Error.h"

namespace server {

// A failure of the shared journal, with the German text for the operator. connectionLost:
// the connection is gone (the server ended it, the network failed, it never came), so that
// a new one may succeed; otherwise the server refused what was asked.
class Problem final : public platform::Error {
public:
    enum class Kind { ConnectionLost, Refused, Interrupted };

    Problem(Kind kind, const QString& message) : platform::Error(message), m_kind(kind) { }

    Kind kind() const noexcept { return m_kind; }
    bool connectionLost() const noexcept { return m_kind == Kind::ConnectionLost; }

private:
    Kind m_kind;
};

} // namespace server
