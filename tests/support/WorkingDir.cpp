/*
 * Moves the process into a temporary folder, with a state folder of its own, for as long as the
 * object lives. Both settings are process-wide, so overlapping objects must end in reverse order.
 */
#include "support/WorkingDir.h"

#include <QDir>
#include <QFile>

namespace support {

WorkingDir::WorkingDir(const std::optional<QByteArray>& roster)
    : m_oldDir(QDir::currentPath()), m_oldState(qgetenv("XDG_STATE_HOME"))
{
    if (!m_dir.isValid() || !m_state.isValid())
        return;
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    if (roster) {
        QFile f(m_dir.filePath(QStringLiteral("fahrzeuge.dat")));
        m_valid = f.open(QIODevice::WriteOnly) && f.write(*roster) == roster->size();
    } else {
        m_valid = true;
    }
    m_valid = QDir::setCurrent(m_dir.path()) && m_valid;
}

WorkingDir::~WorkingDir()
{
    // This runs before the members are destroyed, so the folder is no longer current when
    // QTemporaryDir removes it.
    QDir::setCurrent(m_oldDir);
    qputenv("XDG_STATE_HOME", m_oldState);
}

QByteArray WorkingDir::rosterFile(const QStringList& names)
{
    QByteArray bytes;
    for (const QString& name : names)
        bytes += name.toUtf8() + "\r\n";
    return bytes;
}

} // namespace support
