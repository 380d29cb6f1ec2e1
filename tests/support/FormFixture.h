#pragma once

// What the window tests of the log and of the operation workflow share: the main
// window with fixed regional values and a fixed clock and the error boxes answered
// as a user would, and reading back the log's character formats.

#include "support/ErrorBoxWatcher.h"
#include "support/GermanRegion.h"
#include "support/MainWindow.h"

#include <QList>

#include <optional>

namespace support {

// A main window of its own in a temporary working folder, not yet shown: the
// watcher answering the error boxes runs already when the test calls show(), since
// the error box of the first show comes up inside it. A null roster means no file.
class FormFixture final : public MainWindow {
public:
    explicit FormFixture(const std::optional<QByteArray>& roster = QByteArray("HLF 1\r\nDLK 23\r\n"));
    ~FormFixture() override;

    bool show();

    GermanRegion region;
    ErrorBoxWatcher boxes;
};

// The looks of one stretch of text in the log.
struct Looks {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int pointSize = 0;
    QString family;
    QString text;
};

// Every stretch of text of the log with the font it is shown in, block by block.
QList<Looks> fragmentsOf(const platform::LogView* memo);

} // namespace support
