#pragma once

#include <QPlainTextDocumentLayout>

namespace platform {

// The layout of the log view's document. The log's text ends with a line end, so its
// last block is the empty line behind it, and an append puts its line and a new line end
// in front of that block: the change ends just where the new empty last block begins.
// Qt's plain-text layout lays out and repaints only the new blocks of a change that adds
// one block and reaches the last block; a change that stops short of it makes the layout
// repaint the whole view. So a change that ends where the last block begins is told with
// that block counted in, as what it is: a block the change has made.
class LogLayout final : public QPlainTextDocumentLayout {
public:
    explicit LogLayout(QTextDocument* document);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
};

} // namespace platform
