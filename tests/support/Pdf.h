#pragma once

// Reading back a PDF with poppler's tools, and running a tool of the system.

#include <QStringList>

namespace support {

// Runs a program to its end (a minute at most) and returns what it wrote to its
// standard output; exitCode is -1 when it did not end normally.
QString runProgram(const QString& program, const QStringList& args, int* exitCode = nullptr);

int pdfPages(const QString& file);
QString pdfInfoField(const QString& file, const QString& field);

// The text lines of one page (1-based) or of the whole file (page 0), empty
// lines dropped; pdftotext in layout mode keeps each printed line on its own.
QStringList pdfLines(const QString& file, int page = 0);

// The printed lines an entry list should give: a message entry gives two.
QStringList expectedLines(const QStringList& entries);

// The words of a list of lines, in order: the same for any wrapping.
QStringList words(const QStringList& lines);

} // namespace support
