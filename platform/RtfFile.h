#pragma once

#include "platform/RtfWriter.h"

#include <QBuffer>
#include <QFont>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>

#include <memory>
#include <vector>

class QIODevice;
class QTextDocument;

namespace platform {

// Saves a log document as an RTF file.
class RtfFile final {
public:
    // The character formats of a document's text as runs over its raw text
    // (QTextDocument::toRawText(): the blocks joined by U+2029), kept by whoever
    // appends to the document, as it appends. Reading the formats back out of a long
    // document block by block costs far more than writing it; with the runs, a save
    // reads the document's text in one piece.
    class FormatRuns final {
    public:
        struct Run {
            qint64 end; // the offset behind the run's last character
            int format; // an index into formats()
        };

        // The index of format, added to the formats when it is new. A log has a
        // handful of formats.
        int formatIndex(const QTextCharFormat& format);
        // length characters appended at the end of the text, all in that format.
        void append(qint64 length, int formatIndex);

        qint64 length() const { return m_runs.empty() ? 0 : m_runs.back().end; }
        const std::vector<Run>& runs() const { return m_runs; }
        const std::vector<QTextCharFormat>& formats() const { return m_formats; }

    private:
        std::vector<Run> m_runs;
        std::vector<QTextCharFormat> m_formats;
    };

    // The RTF of a document, written as text is appended at the document's end, by
    // whoever appends, with the same characters and formats. A save then hands over
    // bytes it already has instead of reading and escaping a long log at once. It
    // holds for the base font (the document's default font) it was begun with.
    class Body final {
    public:
        Body();
        ~Body();
        Body(const Body&) = delete;
        Body& operator=(const Body&) = delete;

        // Starts again with no text, for a document with this default font whose first
        // block has these character attributes.
        void reset(const QFont& base, const QTextCharFormat& firstBlock);
        bool isFor(const QFont& base) const { return m_started && base == m_base; }

        // text appended in format as QTextCursor::insertText() appends it: a carriage
        // return, a paragraph separator and the frame marks each start a new block
        // there, a line separator is a line break.
        void appendText(QStringView text, const QTextCharFormat& format);
        // A new block, its separator in format (QTextCursor::insertBlock()).
        void appendBlock(const QTextCharFormat& format);

        // The characters of the document's raw text covered so far.
        qint64 length() const { return m_length; }
        // The whole document so far; false when a write to the device failed.
        bool write(QIODevice& device);

    private:
        RtfCharFormat formatOf(const QTextCharFormat& format);

        QFont m_base;
        double m_basePointSize = 10.0;
        bool m_started = false;
        QBuffer m_bytes;
        std::unique_ptr<RtfWriter> m_writer;
        // The formats met so far and their RTF attributes; a log has a handful.
        std::vector<std::pair<QTextCharFormat, RtfCharFormat>> m_formats;
        RtfCharFormat m_blockFormat; // of the separator that opened the present block
        bool m_blockEmpty = true;
        qint64 m_length = 0;
    };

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
    // The same, with the document's formats taken from runs kept in step with it
    // (where their length is not the document's, the document's own are read).
    static void save(const QTextDocument& document, const FormatRuns& runs, const QString& fileName);
    // The same, with the RTF kept in step with the document.
    static void save(Body& body, const QString& fileName);

    // The RTF of the document into any device; false when a write to it failed.
    static bool write(const QTextDocument& document, QIODevice& device);
    // The same bytes, with the formats taken from the runs.
    static bool write(const QTextDocument& document, const FormatRuns& runs, QIODevice& device);
};

} // namespace platform
