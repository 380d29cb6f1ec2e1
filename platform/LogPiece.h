#pragma once

#include <QString>
#include <QTextCharFormat>

#include <vector>

class QTextCursor;
class QTextDocument;

namespace platform {

// One piece of text as it entered the log's document at its end: its characters (the
// line feed inside a line as LF), then the end of its paragraph (the CR LF of the log's
// text) when paragraphEnd is set, all in the insertion attributes of that moment.
// Inserting the pieces of a log in order into an empty document of the log's font
// gives the same document again, and so the same RTF.
struct LogPiece {
    enum Style { Bold = 0x1, Italic = 0x2, Underline = 0x4, StrikeOut = 0x8 };
    static constexpr int BaseStyle = -1; // no style was set yet: the base attributes

    QString text;
    bool paragraphEnd = false;
    int styles = BaseStyle; // Style flags, or BaseStyle
    int size = 0;           // points; 0: the base size

    bool operator==(const LogPiece& other) const
    {
        return text == other.text && paragraphEnd == other.paragraphEnd && styles == other.styles
            && size == other.size;
    }

    // The character format that text inserted with these attributes receives.
    static QTextCharFormat format(int styles, int size);

    // The two ways text enters a log document at the cursor.
    static void insertText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format);
    static void insertBreak(QTextCursor& cursor, const QTextCharFormat& format);

    // Inserts pieces at the cursor, as the log view inserted them.
    static void insertAll(QTextCursor& cursor, const std::vector<LogPiece>& pieces);
    // The pieces that build a document of the log again (not necessarily cut where the
    // appends cut them).
    static std::vector<LogPiece> fromDocument(const QTextDocument& document);
    // Builds a log document from its pieces, as the log view built it.
    static void build(QTextDocument& document, const std::vector<LogPiece>& pieces);
};

} // namespace platform
