#include "platform/LogView.h"

#include "platform/Error.h"
#include "platform/LogLayout.h"
#include "platform/Printer.h"
#include "platform/RtfFile.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace platform {

namespace {
const QString CrLf = QStringLiteral("\r\n");
} // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent)
{
    // An append lays out and paints its new line alone (see LogLayout).
    auto* log = new QTextDocument(this);
    auto* layout = new LogLayout(log);
    log->setDocumentLayout(layout);
    log->setDefaultFont(font());
    setDocument(log);
    layout->setPaintDevice(viewport());
    m_cursor = QTextCursor(document());

    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAcceptDrops(false);
    document()->setUndoRedoEnabled(false);

    // The view lays out a long entry bit by bit as it is painted, so the end can move
    // away from a view that was put at it: one that stays where it was put follows.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_endValue >= 0 && bar->value() == m_endValue && maximum != m_endValue)
            scrollToEnd();
    });

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogView::flush);
}

void LogView::setInsertionStyle(FontStyles styles)
{
    m_styles = styles;
    m_styled = true;
    updateFormat();
}

void LogView::updateFormat()
{
    // Built the same way for every append and every replay, so that equal attributes
    // give equal formats (Qt compares a format's properties in the order they were set).
    m_format = LogPiece::format(m_styled ? int(m_styles) : LogPiece::BaseStyle, m_size);
}

LogView::FontStyles LogView::insertionStyle() const
{
    return m_styles;
}

void LogView::setInsertionSize(int points)
{
    m_size = points;
    updateFormat();
}

int LogView::insertionSize() const
{
    return m_size > 0 ? m_size : font().pointSize();
}

LogView::FontStyles LogView::stylesOf(const QFont& font)
{
    FontStyles s;
    if (font.bold())
        s |= Bold;
    if (font.italic())
        s |= Italic;
    if (font.underline())
        s |= Underline;
    if (font.strikeOut())
        s |= StrikeOut;
    return s;
}

int LogView::lineCount() const
{
    return m_breaks + (m_length > 0 && !m_endsWithBreak ? 1 : 0);
}

void LogView::beginTurn()
{
    if (m_editOpen)
        return;
    // Whoever watched the end of the log keeps watching it; whoever scrolled up to read
    // is not pulled down.
    const QScrollBar* bar = verticalScrollBar();
    m_followEnd = bar->value() >= bar->maximum() || bar->value() == m_endValue;
    m_cursor.beginEditBlock();
    m_editOpen = true;
    m_flushTimer.start();
}

void LogView::insertText(const QString& text)
{
    LogPiece::insertText(m_cursor, text, m_format);
    m_breaks += int(text.count(u'\n'));
    m_endsWithBreak = text.back() == u'\n';
}

void LogView::insertBreak()
{
    LogPiece::insertBreak(m_cursor, m_format);
}

void LogView::hand(const QString& text, bool paragraphEnd)
{
    if (m_sink)
        m_sink->appended(Piece {text, paragraphEnd, m_styled ? int(m_styles) : LogPiece::BaseStyle, m_size});
}

qint64 LogView::insertPiece(const QString& piece, qint64 room)
{
    // CR LF ends a paragraph.
    if (piece == CrLf) {
        if (room < 2)
            return 0;
        insertBreak();
        ++m_breaks;
        m_endsWithBreak = true;
        hand(QString(), true);
        return 2;
    }
    const qint64 take = qMin<qint64>(room, piece.size());
    if (take <= 0)
        return 0;
    const QString taken = piece.left(int(take));
    insertText(taken);
    hand(taken, false);
    return take;
}

void LogView::addLine(const QString& line)
{
    // The last line is empty when the text ends with a line break (or there is
    // no text yet): the line goes in front of it. Otherwise an earlier append
    // failed half-way, and the line goes behind a new line break.
    const bool lineBehindExists = m_length == 0 || m_endsWithBreak;
    const qint64 wanted = qint64(line.size()) + 2;

    beginTurn();
    // Only the append operation writes, always at the end, so the insertion
    // cursor stays there. Moving it would lay out the block it stands in first.
    if (!m_cursor.atEnd())
        m_cursor.movePosition(QTextCursor::End);
    m_moveCaret = true;

    if (lineBehindExists && wanted <= m_capacity - m_length) {
        // The usual case: the line and its line break fit whole.
        if (!line.isEmpty())
            insertText(line);
        insertBreak();
        ++m_breaks;
        m_endsWithBreak = true;
        m_length += wanted;
        hand(line, true);
        emit changed();
        return;
    }

    const QString first = lineBehindExists ? line : CrLf;
    const QString second = lineBehindExists ? CrLf : line;
    qint64 taken = insertPiece(first, m_capacity - m_length);
    m_length += taken;
    if (taken == first.size()) {
        const qint64 more = insertPiece(second, m_capacity - m_length);
        m_length += more;
        taken += more;
    }
    if (taken > 0)
        emit changed();
    if (taken != wanted)
        throw Error(QStringLiteral("Fehler bei Einfügen von RichEdit-Zeile"));
}

void LogView::flush()
{
    m_flushTimer.stop();
    if (!m_editOpen)
        return;
    m_editOpen = false;
    if (m_sink)
        m_sink->showing();
    // The document tells of the turn's appends, and lays them out, only now.
    m_cursor.endEditBlock();
    if (m_moveCaret) {
        // The caret goes to the end with an empty selection, without scrolling there.
        m_moveCaret = false;
        const int keep = verticalScrollBar()->value();
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        setTextCursor(end);
        verticalScrollBar()->setValue(keep);
    }
    if (m_followEnd)
        scrollToEnd();
}

void LogView::scrollToEnd()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    m_endValue = bar->value();
}

QString LogView::logText() const
{
    QString result;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        if (b != document()->firstBlock())
            result += CrLf;
        QString t = b.text();
        t.replace(QChar::LineSeparator, u'\n');
        result += t;
    }
    return result;
}

void LogView::replay(const std::vector<Piece>& pieces)
{
    if (pieces.empty())
        return;
    beginTurn();
    if (!m_cursor.atEnd())
        m_cursor.movePosition(QTextCursor::End);
    m_moveCaret = true;
    for (const Piece& piece : pieces) {
        if (!piece.text.isEmpty()) {
            m_length += piece.text.size();
            m_breaks += int(piece.text.count(u'\n'));
            m_endsWithBreak = piece.text.back() == u'\n';
        }
        if (piece.paragraphEnd) {
            ++m_breaks;
            m_endsWithBreak = true;
            m_length += 2;
        }
    }
    LogPiece::insertAll(m_cursor, pieces);
    const Piece& last = pieces.back();
    m_styled = last.styles != LogPiece::BaseStyle;
    m_styles = m_styled ? FontStyles(last.styles) : FontStyles();
    m_size = last.size;
    updateFormat();
    emit changed();
}

void LogView::saveToFile(const QString& fileName)
{
    flush();
    RtfFile::save(*document(), fileName);
}

void LogView::print(const QString& title)
{
    flush();
    Printer::instance().printDocument(*document(), title);
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    // Read-only already refuses typing; cutting, pasting and deleting go nowhere too.
    if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)
        || event->matches(QKeySequence::Delete) || event->matches(QKeySequence::Undo)
        || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Nothing can be composed into the log: no input method is to offer its text here.
    if (query == Qt::ImEnabled)
        return false;
    return QPlainTextEdit::inputMethodQuery(query);
}

void LogView::inputMethodEvent(QInputMethodEvent* event)
{
    // Qt lets a read-only view that is selectable by mouse take an input method's
    // text; only the append operation may change the log (and its counts).
    event->ignore();
}

} // namespace platform
