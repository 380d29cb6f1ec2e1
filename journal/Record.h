#pragma once

#include <QString>

namespace journal {

// What the archive knows of one operation besides its pieces.
struct Record {
    qint64 id = 0;
    QString uuid;     // made when the record began; the same on every station that mirrors it
    QString begun;    // the timestamp text of its first start
    QString begunIso; // the same moment, ISO 8601, local time
    QString endedIso; // empty unless the run ended normally
    bool endedNormally = false;
    qint64 pieces = 0;
    qint64 savedPieces = 0; // the pieces that the last successful save held
    int lines = 0;
    QString location;
    QString keyword;
    QString baseFont; // the log view's font, QFont::toString()
    bool declined = false;
    bool stateChangedAfterSave = false; // a change that wrote no entry
    bool saved() const { return savedPieces >= pieces && !stateChangedAfterSave; }
};

} // namespace journal
