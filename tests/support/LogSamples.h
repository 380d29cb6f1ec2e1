#pragma once

// Logs as the program builds them, for the tests that print or save one without the
// main window.

#include "platform/LogView.h"

#include <QStringList>

#include <memory>

namespace support {

// A log view as the main window has it: "Courier New" 10 pt, entries bold at
// 12 pt, one paragraph per entry.
std::unique_ptr<platform::LogView> makeLog(const QStringList& entries, bool emphasis = true);

// n one-line entries with a number each, so that every line can be found again.
QStringList numberedEntries(int n, const QString& prefix = QStringLiteral("Zeile"));

// A message entry: two lines of the view in one paragraph.
QString messageEntry(int i);

} // namespace support
