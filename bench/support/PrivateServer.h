#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace bench {

// A benchmark of the shared journal runs against a private PostgreSQL: started without
// one (FUNK_PG_ADMIN unset), it runs itself again under scripts/pg, which starts the
// server around it, and returns that run's exit code; under scripts/pg, nothing.
inline std::optional<int> runUnderPrivateServer(int argc, char** argv, const QString& pgScript)
{
    if (!qEnvironmentVariableIsEmpty("FUNK_PG_ADMIN"))
        return std::nullopt;
    QCoreApplication app(argc, argv);
    QStringList args = {QStringLiteral("run"), QCoreApplication::applicationFilePath()};
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(pgScript, args);
    run.waitForFinished(-1);
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : 1;
}

} // namespace bench
