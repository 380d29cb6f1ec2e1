#pragma once

// Helpers of the saving tests: reading and writing whole files, and LibreOffice as
// the reader of what was saved. The main window and the error box are in tests/support.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace savetest {

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// LibreOffice, headless, with a profile and a HOME of its own for every run, so that
// neither another conversion nor the user's settings get in its way.
class LibreOffice final {
public:
    // Converts all files in one run into outDir; filter as for --convert-to.
    // Returns an empty text on success, else what went wrong.
    static QString convert(const QStringList& files, const QString& filter, const QString& outDir)
    {
        QTemporaryDir home;
        if (!home.isValid())
            return QStringLiteral("no temporary folder");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        p.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                         QStringLiteral("-env:UserInstallation=file://") + home.path() + QStringLiteral("/profile"),
                         QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir};
        args += files;
        p.start(QStringLiteral("soffice"), args);
        if (!p.waitForStarted(10000))
            return QStringLiteral("soffice does not start");
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished();
            return QStringLiteral("soffice did not finish");
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("soffice failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return QString();
    }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }
};

} // namespace savetest
