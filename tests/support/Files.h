#pragma once

// Files as the saving tests meet them: whole files read and written, the entries of a
// folder, the RTF a document gives, a socket in the file system, and media of the
// test's own.

#include <QByteArray>
#include <QStringList>

class QTextDocument;

namespace support {

QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& data);

// Every entry of a folder, hidden ones too, by name.
QStringList entries(const QString& dir);

// The RTF of a document, as a save writes it.
QByteArray rtfOf(const QTextDocument& doc);

// Binds a Unix socket at path, which is then a socket in the file system; *sock is
// its descriptor (the caller closes it). Fails the test when it cannot.
void bindUnixSocket(const QByteArray& path, int* sock);

// Enters a mount namespace of the process's own (root only), so that media mounted
// for a test are seen by nobody else and vanish with the process. Must run before
// any thread exists; returns whether it did.
bool enterPrivateMountNamespace();

// This test's own program file, for starting it again as a child. Taken before the
// mount namespace is left: inside a chroot, /proc/self/exe of a process that unshared
// its mounts names the file by its path outside the chroot, which does not exist
// within, and Qt's applicationFilePath() is then empty.
QString selfExecutable();

} // namespace support
