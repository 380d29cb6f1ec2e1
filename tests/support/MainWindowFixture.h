#pragma once

// The main window tests' own way to the shared main window: a roster of four units
// by default, given as its lines.

#include "support/MainWindow.h"

#include <QStringList>

namespace support {

inline QStringList defaultRoster()
{
    return {
        QStringLiteral("LF 16"), QStringLiteral("TLF 3000"), QStringLiteral("RTW 1"), QStringLiteral("ELW")};
}

class MainWindowFixture final : public MainWindow {
public:
    // roster: the lines of fahrzeuge.dat; writeRoster false leaves the file out.
    explicit MainWindowFixture(
        const QStringList& roster = defaultRoster(), bool writeRoster = true, bool show = true)
        : MainWindow(writeRoster ? std::optional<QByteArray>(WorkingDir::rosterFile(roster)) : std::nullopt,
            show ? Start::Shown : Start::Created)
    {
    }
};

} // namespace support
