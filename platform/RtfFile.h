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
    // The new content is written to a file of its own beside the old one and replaces
    // it only when it is complete and on the disk, so a failed save leaves the previous
    // file as it was. Where a replacement would change what the name stands for (a file
    // with several links, a file of another owner) or the folder takes no new file, the
    // file is written in place instead, once the room for the new content is reserved.
    // A replacement carries the old file's permissions, group, access-control list and
    // extended attributes; where one of them cannot be carried over, the file is
    // written in place, so that nothing of it is lost.
    // A name that stands for anything but a regular file (a folder, a pipe, a socket, a
    // device) is refused without being opened.
    //
    // Throws Error("Datei <name> kann nicht erstellt werden") when the file cannot be
    // created or opened for writing (nothing is written then), and
    // Error("Das Speichern des Streams ist mißlungen") when writing fails after that.
    static void save(const QTextDocument& document, const QString& fileName);

    // The RTF of the document into any device; false when a write to it failed.
    static bool write(const QTextDocument& document, QIODevice& device);
};

} // namespace platform
