#pragma once

#include "platform/RtfFile.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>

namespace platform {

// The rich-text log view: read-only for the user (scroll, caret, select, copy),
// the program appends lines to it. Each line is one paragraph of the document;
// the line feed inside a line is a line break within its paragraph
// (QChar::LineSeparator). Its text, as the rest of the program sees it, is the
// lines joined by CR LF.
//
// What the view must answer fast is kept as it goes: the line count and the
// length in characters (CR and LF counting one each), so that an append costs the
// length of the line, never the length of the log. So are the character formats
// of the text, as runs of lengths (for a save, which would otherwise read them
// back out of the document block by block). Appends made in one turn of the event
// loop are laid out together once the turn ends.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    enum FontStyle { Bold = 0x1, Italic = 0x2, Underline = 0x4, StrikeOut = 0x8 };
    Q_DECLARE_FLAGS(FontStyles, FontStyle)

    static constexpr qint64 DefaultCapacity = 64LL * 1024 * 1024;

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

    // Saves the whole content as RTF to the file; throws on failure.
    void saveToFile(const QString& fileName);
    // The formats of the text as kept by the appends, or null when the document was
    // changed by anything else (then a save reads them from the document). Up to
    // date after flush().
    const RtfFile::FormatRuns* formatRuns() const { return m_runsInStep ? &m_runs : nullptr; }
    // The RTF of the whole content as kept by the appends, or null when it is not the
    // document's (changed by anything else, or the view's font changed since the
    // first append). Up to date after flush().
    RtfFile::Body* rtfBody();
    // Prints the whole content on the current printer as one job.
    void print(const QString& title);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // Once for every append that changed the text.
    void changed();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void beginTurn();
    void applyFont();
    QFont baseFont() const;
    void startBodyIfEmpty();
    void insertText(const QString& text);
    void insertBreak();
    qint64 insertPiece(const QString& piece, qint64 room);

    QTextCursor m_cursor;
    QTextCharFormat m_format;
    RtfFile::FormatRuns m_runs;
    RtfFile::Body m_body;
    int m_runFormat = 0; // m_format's index in m_runs
    bool m_runsInStep = true;
    bool m_ownChange = false;
    FontStyles m_styles;
    int m_size = 0; // 0: the base size
    qint64 m_capacity = DefaultCapacity;
    qint64 m_length = 0;
    int m_breaks = 0;
    bool m_endsWithBreak = true;
    bool m_editOpen = false;
    bool m_followEnd = false;
    bool m_moveCaret = false;
    bool m_fontPending = false; // the document has yet to take the view's font
    QTimer m_flushTimer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LogView::FontStyles)

} // namespace platform
