/*
 * Runs soffice as a child process, waits for it and turns a failed start, a timeout or a bad exit
 * into a text for the caller.
 */
#include "support/LibreOffice.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace support {

QString LibreOffice::convert(const QStringList& files, const QString& filter, const QString& outDir)
{
    QTemporaryDir home;
    if (!home.isValid())
        return QStringLiteral("no temporary folder");
    // Declared after home, so it is destroyed before the temporary folder it works in is removed.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    p.setProcessEnvironment(env);
    QStringList args {QStringLiteral("--headless"), QStringLiteral("--norestore"),
        QStringLiteral("-env:UserInstallation=file://") + home.path() + QStringLiteral("/profile"),
        QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir};
    args += files;
    p.start(QStringLiteral("soffice"), args);
    if (!p.waitForStarted(10000))
        return QStringLiteral("soffice does not start");
    if (!p.waitForFinished(180000)) {
        p.kill();
        // kill() does not wait, so this second wait lets the process really end before its folder
        // goes.
        p.waitForFinished();
        return QStringLiteral("soffice did not finish");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("soffice failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString();
}

bool LibreOffice::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

} // namespace support
