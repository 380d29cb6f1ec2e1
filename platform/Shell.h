#pragma once

#include <QString>

namespace platform {

// The desktop's "open" operation: hands an address (a web page, a "mailto:" address)
// to whatever program the user has chosen for its kind.
class Shell final {
public:
    Shell() = delete;

    // Opens the address with the system's default handler. Whether a handler exists
    // or succeeds is not our business: nothing is reported either way, and an empty
    // address is not handed on at all.
    static void open(const QString& address);
};

} // namespace platform
