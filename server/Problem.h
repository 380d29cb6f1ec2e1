#pragma once

#include "platform/Error.h"

#include <QStringList>

namespace server {

// A failure of the shared journal, with the German text for the operator. connectionLost:
// the connection is gone (the server ended it, the network failed, it never came), so that
// a new one may succeed; otherwise the server refused what was asked. The reason says why,
// as far as it is known, so that each is named once and truly.
class Problem final : public platform::Error {
public:
    enum class Kind { ConnectionLost, Refused, Interrupted };
    enum class Reason {
        Unreachable,          // no answer, or the connection went
        LoginRefused,         // the password (or its absence) or the role was not accepted
        EncryptionNotOffered, // the service demands encryption, the server offers none
        EncryptionDemanded,   // the server demands encryption, the service forbids it
        CertificateRefused,   // the server's certificate is not trusted
        ServerFull,           // no connection or resources left on the server
        NotSetUp,             // the database lacks the shared journal's schema or rights
        OtherVersion,         // the database's schema is older or newer than this program's
        Other,
    };

    Problem(Kind kind, const QString& message)
        : platform::Error(message),
          m_kind(kind),
          m_reason(kind == Kind::ConnectionLost ? Reason::Unreachable : Reason::Other)
    {
    }
    Problem(Kind kind, Reason reason, const QString& message, const QStringList& mendedBy = {})
        : platform::Error(message), m_kind(kind), m_reason(reason), m_mendedBy(mendedBy)
    {
    }

    Kind kind() const noexcept { return m_kind; }
    bool connectionLost() const noexcept { return m_kind == Kind::ConnectionLost; }
    Reason reason() const noexcept { return m_reason; }
    // Files whose change may mend the trouble (the service and password files of a login
    // refused): trying again before one changes would only be refused again.
    const QStringList& mendedBy() const noexcept { return m_mendedBy; }

private:
    Kind m_kind;
    Reason m_reason;
    QStringList m_mendedBy;
};

} // namespace server
