#pragma once

#include <QString>

class QIODevice;
class QTextDocument;

namespace platform {

// Saves a log document as an RTF file.
class RtfFile final {
public:
    // Writes the whole document to fileName (used as given; a relative name resolves
    // against the working directory), creating or replacing the file. Each block is a
    // paragraph, except an empty last block (the empty line behind the last line end);
    // a line separator inside a block is a line break.
    //
    // The new content is written beside the old file and replaces it only when it is
    // complete and on the disk, so a failed save leaves the previous file as it was.
    // Where a replacement would change what the name stands for (a file with several
    // links, a file of another owner, a device) or the folder takes no new file, the
    // file is written in place instead.
    //
    // Throws Error("Datei <name> kann nicht erstellt werden") when the file cannot be
    // created or opened for writing (nothing is written then), and
    // Error("Das Speichern des Streams ist mißlungen") when writing fails after that.
    static void save(const QTextDocument& document, const QString& fileName);

    // The RTF of the document into any device; false when a write to it failed.
    static bool write(const QTextDocument& document, QIODevice& device);
};

} // namespace platform
