#pragma once

// LibreOffice as the reader of what was saved.

#include <QStringList>

namespace support {

// LibreOffice, headless, with a profile and a HOME of its own for every run, so that
// neither another conversion nor the user's settings get in its way.
class LibreOffice final {
public:
    // Converts all files in one run into outDir; filter as for --convert-to.
    // Returns an empty text on success, else what went wrong.
    static QString convert(const QStringList& files, const QString& filter, const QString& outDir);

    static bool available();
};

} // namespace support
