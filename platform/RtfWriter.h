#pragma once

#include <QString>
#include <QStringView>

#include <memory>

class QIODevice;

namespace platform {

// The character attributes of one run of text as RTF knows them.
struct RtfCharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int halfPoints = 20; // the size in half-points, the unit of \fs

    bool operator==(const RtfCharFormat& o) const
    {
        return bold == o.bold && italic == o.italic && underline == o.underline && strikeOut == o.strikeOut
            && halfPoints == o.halfPoints;
    }
    bool operator!=(const RtfCharFormat& o) const { return !(*this == o); }
};

// Writes one RTF document, piece by piece, into a device: a font table with a single
// font, Windows-1252 as the code page, paragraphs of text runs and line breaks.
//
// Every character of a run reaches the reader as that character and never as markup:
// backslash and braces are escaped, Windows-1252 characters above 127 go out as \'xx,
// all others as \uN with "?" as the fallback for readers without Unicode.
//
// The writer collects its output in a buffer of its own and hands it to the device in
// large pieces. A failed write is remembered (failed(), errorString()); everything
// after it is dropped, so the caller checks once, at end().
class RtfWriter final {
public:
    explicit RtfWriter(QIODevice& device);
    ~RtfWriter();

    RtfWriter(const RtfWriter&) = delete;
    RtfWriter& operator=(const RtfWriter&) = delete;

    // The header, the font table with fontName as font 0, and the base attributes:
    // regular at basePointSize. Runs whose attributes equal the base need no markup.
    void begin(const QString& fontName, double basePointSize);

    // A run of text with its attributes. A line feed or a line separator (U+2028) in
    // the run is a line break within the paragraph. An empty run only sets the
    // attributes, which then also hold for the paragraph mark that follows.
    void text(QStringView run, const RtfCharFormat& format);
    void lineBreak();
    void endParagraph();

    // Closes the document and hands the rest of the buffer to the device.
    // Returns false when any write to the device failed.
    bool end();

    bool failed() const { return m_failed; }
    QString errorString() const { return m_errorString; }

private:
    static constexpr int BufferSize = 64 * 1024;
    // The longest piece written for one character ("\u-32768?", "\line ") fits in this.
    static constexpr int MaxPiece = 16;

    // Hands what the buffer holds to the device.
    void flush();
    void switchTo(const RtfCharFormat& format);
    void escaped(QStringView s);
    void raw(const char* s, int n);
    void raw(const char* s);
    void number(int n);
    void reserve(int n)
    {
        if (m_pos + n > BufferSize)
            flush();
    }

    QIODevice& m_device;
    std::unique_ptr<char[]> m_buffer;
    int m_pos = 0;
    RtfCharFormat m_base;
    RtfCharFormat m_current;
    bool m_failed = false;
    QString m_errorString;
};

} // namespace platform
