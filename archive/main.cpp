#include "archive/ArchiveTool.h"

#include "journal/ArchiveFile.h"

#include <QFile>

#include <cstdio>

namespace {

// Qt's own diagnostics are English and no concern of the user; the tool says in German
// what went wrong.
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(quiet);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    ArchiveTool tool(out, err, journal::ArchiveFile::defaultPath());
    return tool.run(arguments);
}
