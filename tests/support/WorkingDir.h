#pragma once

// A temporary working folder for one test: the program reads fahrzeuge.dat from
// the current folder, so the test moves there and moves back when it ends. The
// program's journal goes to a state folder of the test's own (beside, not inside
// the working folder), so that no test writes into the machine's home or meets
// another test's operations.

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace support {

class WorkingDir final {
public:
    // roster: the bytes of fahrzeuge.dat; no value leaves the file out.
    explicit WorkingDir(const std::optional<QByteArray>& roster = QByteArray());
    ~WorkingDir();
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

    // The roster file as the program expects it: one name a line, each ended by CR LF.
    static QByteArray rosterFile(const QStringList& names);

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // XDG_STATE_HOME while the folder is there.
    QString statePath() const { return m_state.path(); }

private:
    QString m_oldDir;
    QByteArray m_oldState;
    QTemporaryDir m_dir;
    QTemporaryDir m_state;
    bool m_valid = false;
};

} // namespace support
