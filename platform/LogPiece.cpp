#include "platform/LogPiece.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace platform {

QTextCharFormat LogPiece::format(int styles, int size)
{
    QTextCharFormat f;
    if (styles != BaseStyle) {
        f.setFontWeight(styles & Bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(styles & Italic);
        f.setFontUnderline(styles & Underline);
        f.setFontStrikeOut(styles & StrikeOut);
    }
    if (size > 0)
        f.setFontPointSize(size);
    return f;
}

void LogPiece::insertText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format)
{
    // A lone line feed is a line break inside the paragraph. With the line feeds
    // replaced, every character becomes one character of the document (a CR or
    // paragraph separator in the text starts a new block there).
    if (!text.contains(u'\n')) {
        cursor.insertText(text, format);
        return;
    }
    QString shown = text;
    shown.replace(u'\n', QChar::LineSeparator);
    cursor.insertText(shown, format);
}

void LogPiece::insertBreak(QTextCursor& cursor, const QTextCharFormat& format)
{
    // The new block's attributes are those of the separator that opens it.
    cursor.insertBlock(QTextBlockFormat(), format);
}

void LogPiece::build(QTextDocument& document, const std::vector<LogPiece>& pieces)
{
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    int styles = BaseStyle - 1;
    int size = -1;
    QTextCharFormat f;
    for (const LogPiece& piece : pieces) {
        if (piece.styles != styles || piece.size != size) {
            styles = piece.styles;
            size = piece.size;
            f = format(styles, size);
        }
        if (!piece.text.isEmpty())
            insertText(cursor, piece.text, f);
        if (piece.paragraphEnd)
            insertBreak(cursor, f);
    }
    cursor.endEditBlock();
}

} // namespace platform
