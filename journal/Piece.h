#pragma once

#include <QString>

namespace journal {

// One piece of text as it entered a log: its characters, whether a paragraph ends
// behind them, and the attributes it was inserted with, as the log's side numbers them.
// The journal keeps pieces as they come and hands them back unchanged.
struct Piece {
    QString text;
    bool paragraphEnd = false;
    int styles = -1;
    int size = 0;

    bool operator==(const Piece& other) const
    {
        return text == other.text && paragraphEnd == other.paragraphEnd && styles == other.styles
            && size == other.size;
    }
};

} // namespace journal
