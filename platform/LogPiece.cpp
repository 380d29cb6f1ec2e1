#include "platform/LogPiece.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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

void LogPiece::insertAll(QTextCursor& cursor, const std::vector<LogPiece>& pieces)
{
    // Pieces in the same attributes go in as one text, their paragraph ends as paragraph
    // separators: the same blocks and formats as inserting them one by one, in a
    // fraction of the time for a long log.
    QString run;
    QTextCharFormat f;
    int styles = BaseStyle - 1;
    int size = -1;
    auto flush = [&] {
        if (!run.isEmpty())
            cursor.insertText(run, f);
        run.clear();
    };
    for (const LogPiece& piece : pieces) {
        if (piece.styles != styles || piece.size != size) {
            flush();
            styles = piece.styles;
            size = piece.size;
            f = format(styles, size);
        }
        const qsizetype at = run.size();
        run += piece.text;
        if (piece.text.contains(u'\n'))
            std::replace(run.begin() + at, run.end(), QChar(u'\n'), QChar(QChar::LineSeparator));
        if (piece.paragraphEnd)
            run += QChar(QChar::ParagraphSeparator);
    }
    flush();
}

std::vector<LogPiece> LogPiece::fromDocument(const QTextDocument& document)
{
    auto stylesOf = [](const QTextCharFormat& f) {
        if (!f.hasProperty(QTextFormat::FontWeight))
            return int(BaseStyle);
        int s = 0;
        if (f.fontWeight() > QFont::Normal)
            s |= Bold;
        if (f.fontItalic())
            s |= Italic;
        if (f.fontUnderline())
            s |= Underline;
        if (f.fontStrikeOut())
            s |= StrikeOut;
        return s;
    };
    auto sizeOf = [](const QTextCharFormat& f) {
        return f.hasProperty(QTextFormat::FontPointSize) ? qRound(f.fontPointSize()) : 0;
    };
    std::vector<LogPiece> pieces;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const size_t first = pieces.size();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QString text = fragment.text();
            text.replace(QChar::LineSeparator, u'\n');
            const QTextCharFormat f = fragment.charFormat();
            pieces.push_back(LogPiece {text, false, stylesOf(f), sizeOf(f)});
        }
        const QTextBlock next = block.next();
        if (!next.isValid())
            break;
        // The paragraph's end is the separator that opened the next block, in its format.
        const QTextCharFormat end = next.charFormat();
        const int styles = stylesOf(end);
        const int size = sizeOf(end);
        if (pieces.size() > first && pieces.back().styles == styles && pieces.back().size == size)
            pieces.back().paragraphEnd = true;
        else
            pieces.push_back(LogPiece {QString(), true, styles, size});
    }
    return pieces;
}

void LogPiece::build(QTextDocument& document, const std::vector<LogPiece>& pieces)
{
    // Nobody undoes the building of a log: without the undo stack it takes half the time.
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    insertAll(cursor, pieces);
    cursor.endEditBlock();
}

} // namespace platform
