/*
 * Finds out whether a service is defined by scanning libpq's service files for its section line,
 * without connecting. The environment decides the paths, and the user's file is asked before the
 * system's, which is read only when the first has no match. An empty path or a file that cannot be
 * opened counts as not defined.
 */
#include "server/Service.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace server {

namespace {

QString environment(const char* name)
{
    return QFile::decodeName(qgetenv(name));
}

QString homeFolder()
{
    const QString home = environment("HOME");
    if (!home.isEmpty())
        return home;
    if (const passwd* pw = getpwuid(geteuid()))
        return QFile::decodeName(pw->pw_dir);
    return {};
}

} // namespace

QString Service::userFile()
{
    const QString file = environment("PGSERVICEFILE");
    if (!file.isEmpty())
        return file;
    const QString home = homeFolder();
    // Without a home folder the path stays empty, which fileDefines takes as no file; appending
    // the name would point into the root folder.
    return home.isEmpty() ? QString() : home + QStringLiteral("/.pg_service.conf");
}

QString Service::systemFile()
{
    QString folder = environment("PGSYSCONFDIR");
    if (folder.isEmpty())
        folder = QStringLiteral(FUNK_PG_SYSCONFDIR);
    return folder + QStringLiteral("/pg_service.conf");
}

bool Service::fileDefines(const QString& path, const QString& name)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray section = '[' + name.toUtf8() + ']';
    while (!file.atEnd()) {
        // libpq reads the lines with the white space around them removed, and a #
        // begins a comment line.
        const QByteArray line = file.readLine().trimmed();
        if (line == section)
            return true;
    }
    return false;
}

bool Service::isDefined()
{
    const QString name = QString::fromLatin1(Name);
    return fileDefines(userFile(), name) || fileDefines(systemFile(), name);
}

} // namespace server
