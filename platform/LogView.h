#pragma once

#include "platform/LogPiece.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>

#include <vector>

namespace platform {

// The rich-text log view: read-only for the user (scroll, caret, select, copy),
// the program appends lines to it. Each line is one paragraph of the document;
// the line feed inside a line is a line break within its paragraph
// (QChar::LineSeparator). Its text, as the rest of the program sees it, is the
// lines joined by CR LF.
//
// What the view must answer fast is kept as it goes: the line count and the
// length in characters (CR and LF counting one each), so that an append costs the
// length of the line, never the length of the log. It keeps no second copy of its
// text: what enters the document leaves the view once more through one stream, the
// sink, which the journal reads. Appends made in one turn of the event loop are laid
// out together once the turn ends.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    enum FontStyle { Bold = 0x1, Italic = 0x2, Underline = 0x4, StrikeOut = 0x8 };
    Q_DECLARE_FLAGS(FontStyles, FontStyle)

    static constexpr qint64 DefaultCapacity = 64LL * 1024 * 1024;

    using Piece = LogPiece;

    // Whoever must see every piece that enters the document, in order.
    class Sink {
    public:
        virtual void appended(const Piece& piece) = 0;
        // The pieces handed over since the last time are about to be laid out, and so
        // can be painted from now on.
        virtual void showing() { }

    protected:
        ~Sink() = default;
    };
    void setSink(Sink* sink) { m_sink = sink; }

    explicit LogView(QWidget* parent = nullptr);

    // The insertion attributes: what the next appended text receives.
    void setInsertionStyle(FontStyles styles);
    FontStyles insertionStyle() const;
    void setInsertionSize(int points);
    int insertionSize() const;
    static FontStyles stylesOf(const QFont& font);

    // Adds a line at the end of the log. Throws "Fehler bei Einfügen von
    // RichEdit-Zeile" when the view does not take the whole text; what it took stays.
    void addLine(const QString& line);

    // The number of lines, not counting a last empty line.
    int lineCount() const;
    qint64 length() const { return m_length; }
    qint64 capacity() const { return m_capacity; }
    void setCapacity(qint64 characters) { m_capacity = characters; }

    // The whole text, lines joined by CR LF, the line feed inside a line as LF.
    QString logText() const;

    // Finishes the appends of this turn of the event loop (layout, caret, scrolling).
    void flush();

    // Puts pieces that an earlier run appended back at the end, as they were, with no
    // capacity test (they fitted then) and without handing them to the sink. The
    // insertion attributes become those of the last piece.
    void replay(const std::vector<Piece>& pieces);

    // Saves the whole content as RTF to the file; throws on failure.
    void saveToFile(const QString& fileName);
    // Prints the whole content on the current printer as one job.
    void print(const QString& title);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // Once for every append that changed the text.
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void beginTurn();
    void insertText(const QString& text);
    void insertBreak();
    qint64 insertPiece(const QString& piece, qint64 room);
    void hand(const QString& text, bool paragraphEnd);
    void scrollToEnd();
    void updateFormat();

    QTextCursor m_cursor;
    QTextCharFormat m_format;
    Sink* m_sink = nullptr;
    FontStyles m_styles;
    bool m_styled = false; // an insertion style was set
    int m_size = 0;        // 0: the base size
    qint64 m_capacity = DefaultCapacity;
    qint64 m_length = 0;
    int m_breaks = 0;
    bool m_endsWithBreak = true;
    bool m_editOpen = false;
    bool m_followEnd = false;
    int m_endValue = -1; // where the view last put the scroll bar at the end
    bool m_moveCaret = false;
    QTimer m_flushTimer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LogView::FontStyles)

} // namespace platform
