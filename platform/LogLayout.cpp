/*
 * Widens a reported append by one character before Qt's layout handles it.
 */
#include "platform/LogLayout.h"

#include <QTextBlock>
#include <QTextDocument>

namespace platform {

LogLayout::LogLayout(QTextDocument* document) : QPlainTextDocumentLayout(document)
{
}

// With "abc" and its break added at 2, the last block starts at 6, so 4 becomes 5.
void LogLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // Only insertions: the log never loses text.
    if (charsRemoved == 0 && charsAdded > 0 && from + charsAdded == document()->lastBlock().position())
        ++charsAdded;
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

} // namespace platform
