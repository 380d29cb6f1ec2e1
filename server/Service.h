#pragma once

#include <QString>

namespace server {

// Whether libpq's connection service `funkprotokoll` is defined, read from the files
// libpq reads, in its order: $PGSERVICEFILE or ~/.pg_service.conf, then pg_service.conf
// in $PGSYSCONFDIR or the folder libpq was built for. Costs a few small file reads and
// nothing else: a station without a server starts as fast as ever and is told nothing.
class Service final {
public:
    static constexpr const char* Name = "funkprotokoll";

    static bool isDefined();
    // The service files, as above (for the tests and for the README's words).
    static QString userFile();
    static QString systemFile();
    // Whether a service file holds a section [name].
    static bool fileDefines(const QString& path, const QString& name);
};

} // namespace server
