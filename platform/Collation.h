#pragma once

#include <QString>

namespace platform {

// The order of the sorted lists: ascending alphabetical, without regard to upper
// and lower case, in the user's locale. An empty name comes first; names that
// differ only in case are equal, so a sorted list keeps them side by side.
class Collation final {
public:
    // Negative when a comes before b, 0 when they are equal, positive otherwise.
    static int compare(const QString& a, const QString& b);
    static bool lessThan(const QString& a, const QString& b) { return compare(a, b) < 0; }

    Collation() = delete;
};

} // namespace platform
