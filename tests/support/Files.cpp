/*
 * File helpers that report trouble through return values, marker texts or QVERIFY. Entering the
 * mount namespace also stores the program's path, which selfExecutable then prefers to Qt's
 * answer.
 */
#include "support/Files.h"

#include "platform/RtfFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace support {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // The marker tells an unreadable file from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QStringList entries(const QString& dir)
{
    // QDir::System brings in sockets and broken links, which would otherwise be left out.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray rtfOf(const QTextDocument& doc)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!platform::RtfFile::write(doc, buffer))
        return "<write failed>";
    return buffer.data();
}

void bindUnixSocket(const QByteArray& path, int* sock)
{
    *sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(*sock >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Strictly less leaves a terminating zero from the zeroed address: if sun_path has 108 bytes,
    // a path of 107 fits and 108 fails.
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QVERIFY(::bind(*sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
}

namespace {
QString g_self;
}

QString selfExecutable()
{
    return g_self.isEmpty() ? QCoreApplication::applicationFilePath() : g_self;
}

bool enterPrivateMountNamespace()
{
    char self[4096];
    // readlink adds no terminator, so n must give the length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0)
        g_self = QFile::decodeName(QByteArray(self, int(n)));
    // Without root the chain stops before unshare. Recursive private propagation keeps later
    // mounts from reaching the parent namespace.
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace support
