#pragma once

#include <QString>

#include <functional>
#include <vector>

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
    // A name that stands for anything but a regular file (a folder, a pipe, a socket, a
    // device) is refused without being opened.
    //
    // Throws Error("Datei <name> kann nicht erstellt werden") when the file cannot be
    // created or opened for writing (nothing is written then), and
    // Error("Das Speichern des Streams ist mißlungen") when writing fails after that.
    static void save(const QTextDocument& document, const QString& fileName);
    // The same for a log document given in consecutive parts, as LogPiece::buildInParts
    // makes them: every part but the last ends with a line end, and every part but the
    // first begins with a line that is not empty. The bytes are those of the whole.
    static void save(const std::vector<const QTextDocument*>& parts, const QString& fileName);

    // What save() writes: content puts the file's whole content into the device it is
    // given and returns false when a write to the device failed.
    using Content = std::function<bool(QIODevice&)>;
    // The file handling of save() for any content, with the same guarantees.
    static void save(const Content& content, const QString& fileName);

    // The RTF of the document into any device; false when a write to it failed.
    static bool write(const QTextDocument& document, QIODevice& device);
    // The same bytes, made in the given number of parts at once (0: as many as the
    // document's length calls for, up to platform::MaxParts).
    static bool write(const QTextDocument& document, QIODevice& device, int parts);
    // The RTF of a document given in parts, as save() takes them, into any device.
    static bool write(const std::vector<const QTextDocument*>& parts, QIODevice& device);

    // The blocks each part is given at the least when the number of parts is chosen.
    static constexpr int BlocksPerPart = 20000;
};

} // namespace platform
