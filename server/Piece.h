#pragma once

#include <QString>

namespace server {

// One piece of an operation's log as the stations keep it: its characters, whether its
// paragraph ends after them, and its attributes (style flags or -1 for the base ones, the
// size in points or 0 for the base size). seq counts the pieces of an operation from 1.
struct Piece {
    qint64 seq = 0;
    QString text;
    bool paragraphEnd = false;
    int styles = -1;
    int size = 0;

    bool operator==(const Piece& other) const
    {
        return seq == other.seq && text == other.text && paragraphEnd == other.paragraphEnd
            && styles == other.styles && size == other.size;
    }
    bool operator!=(const Piece& other) const { return !(*this == other); }
};

} // namespace server
