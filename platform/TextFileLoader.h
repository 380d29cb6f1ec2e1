#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// Loads a plain-text file as a list of lines, the way the class library's
// load-from-file of a string list does.
class TextFileLoader final {
public:
    // Opens the file for reading, reads it whole and closes it. Throws
    // Error("Datei <name> kann nicht geöffnet werden") when it cannot be read,
    // with the name exactly as given.
    static QStringList loadLines(const QString& fileName);

    // Decodes (UTF-8 when valid, Windows-1252 otherwise; a UTF-8 byte-order mark
    // dropped) and splits at CR LF, CR or LF; a NUL ends the text; the last line
    // counts without a line end; a line end at the very end adds no empty line.
    static QStringList splitLines(const QByteArray& bytes);
};

} // namespace platform
