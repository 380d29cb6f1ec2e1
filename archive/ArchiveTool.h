#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class QIODevice;

namespace platform {
struct LogPiece;
}

namespace server {
class Connection;
}

// funkprotokoll-archiv: lists the operations that the program keeps in the user's
// archive, and writes the log of one of them as RTF, the same bytes as saving it in the
// program would have written. It only reads the archive, and reads no option but its
// own; every text it shows is German.
class ArchiveTool final {
public:
    enum Exit { Success = 0, Failure = 1, WrongCall = 2 };

    // What a call asks for.
    struct Call {
        enum Kind { List, Rtf, Follow, Help, Wrong };
        Kind kind = List;
        bool server = false; // the shared journal's server, not the user's archive
        qint64 number = 0;
        QString fileName;
        bool replace = false;
        bool addendum = false; // rtf with --server: what fenced stations sent, not the log
        QString archive;       // another archive file to read, read-only as the user's
        QString problem;       // Wrong: what is wrong with the call
    };
    // The arguments without the program's name.
    static Call parse(const QStringList& arguments);

    // out and err receive UTF-8 text; archivePath is the archive to read.
    ArchiveTool(QIODevice& out, QIODevice& err, const QString& archivePath);

    // Does what the arguments ask; returns the exit code.
    int run(const QStringList& arguments);

    static QString usage();
    QString help() const;
    // The text as one terminal line shows it unchanged in meaning: control characters,
    // line and paragraph separators and the marks that turn the writing direction are
    // made visible instead of acting on the terminal.
    static QString printable(const QString& text);
    // How many terminal columns the text takes (wide East Asian characters two,
    // combining marks none).
    static int columns(const QString& text);

private:
    int list();
    int exportRtf(qint64 number, const QString& fileName, bool replace);
    int listServer();
    // The operation's log on the server, or with addendum what stations sent into it after
    // they had lost it.
    int exportServerRtf(qint64 number, const QString& fileName, bool replace, bool addendum);
    // The addendum as pieces, a headed part for each station and holder number; false
    // when there is none.
    static bool addendumPieces(
        server::Connection& connection, const QByteArray& id, std::vector<platform::LogPiece>& pieces);
    int follow(qint64 number);
    // Writes the log of operation number, built as the log view builds it, as RTF.
    int writeRtf(qint64 number, const QString& baseFont, std::vector<platform::LogPiece>& pieces,
        const QString& fileName, bool replace);
    int fail(const QString& message);
    int wrongCall(const QString& problem);
    static void write(QIODevice& device, const QString& text);

    QIODevice& m_out;
    QIODevice& m_err;
    QString m_archivePath;
};
