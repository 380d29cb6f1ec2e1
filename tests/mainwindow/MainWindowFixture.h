#pragma once

// The main window tests' own way to the shared main window (tests/support): a roster
// of four units by default, given as its lines.

#include "support/MainWindow.h"
#include "support/ModalWatcher.h"

#include <QStringList>

namespace testing {

inline QStringList defaultRoster()
{
    return {QStringLiteral("LF 16"), QStringLiteral("TLF 3000"), QStringLiteral("RTW 1"), QStringLiteral("ELW")};
}

class MainWindowFixture final : public support::MainWindow {
public:
    // roster: the lines of fahrzeuge.dat; writeRoster false leaves the file out.
    explicit MainWindowFixture(const QStringList& roster = defaultRoster(), bool writeRoster = true,
                               bool show = true)
        : MainWindow(writeRoster ? std::optional<QByteArray>(support::WorkingDir::rosterFile(roster)) : std::nullopt,
                     show ? Start::Shown : Start::Created)
    {
    }
};

} // namespace testing
