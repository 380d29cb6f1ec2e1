#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace bench {

// A state folder of the benchmark's own, so that no run writes into the journal of the
// machine's user or meets the question of another run. It lies beside the benchmark's
// executable, on the disk of the build, not in a tmpfs: the journal's syncs are part of
// what is measured. The window's journal and every child process started later read
// XDG_STATE_HOME, which it sets.
class StateHome final {
public:
    StateHome() : m_dir(executableFolder() + QStringLiteral("/state-XXXXXX"))
    {
        if (m_dir.isValid())
            qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.path()));
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // Where the window's journal goes.
    QString journal() const { return m_dir.path() + QStringLiteral("/funkprotokoll/einsaetze.sqlite"); }

private:
    // Also before there is an application object.
    static QString executableFolder()
    {
        return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    }

    QTemporaryDir m_dir;
};

} // namespace bench
