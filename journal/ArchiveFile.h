#pragma once

#include <QByteArray>
#include <QString>

namespace journal {

// The archive on the disk: where it lies, its folder and file as the user's alone, a
// damaged file put aside, and the run lock by which a running instance holds its record.
class ArchiveFile final {
public:
    // $XDG_STATE_HOME/funkprotokoll/einsaetze.sqlite, $HOME/.local/state/... by default;
    // empty when neither names an absolute folder.
    static QString defaultPath();

    explicit ArchiveFile(const QString& path);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    QString path() const { return m_path; }
    // The file's name with every link in its folders followed (once prepare() or
    // resolve() found the folder), as SQLite is to open it.
    QByteArray native() const;
    // Follows the links in the folders of the path; false when the folder is not there.
    bool resolve();
    // The German reason why the archive file (or one of its companions) is not to be
    // written through, or empty: a file that is itself a symbolic link.
    QString linkedFile() const;
    // The file name for SQLite to open it read-only, leaving its folder as it is.
    QByteArray readOnlyUri() const;

    // Makes the folder (0700) and an empty file (0600) when they are not there. 0, or
    // the errno of what failed; a folder that is not ours alone is refused with
    // refusal() saying why.
    int prepare();
    QString refusal() const { return m_refusal; }
    // The -wal and -shm beside the file: 0600, when they are ours and no links.
    void privatizeCompanions() const;
    // Renames the file and its -wal and -shm aside as einsaetze.sqlite.defekt-<Zeitpunkt>;
    // the new name, or empty when it could not be renamed.
    QString putAside();

    // The lock file beside the archive: written by a running instance, only read by a
    // reader. 0, or the errno of what failed.
    int openLock(bool forWriting);
    void closeLock();
    // A running instance holds the record; the lock goes with the process, however it ends.
    bool isHeld(qint64 id) const;
    bool hold(qint64 id);
    void release(qint64 id);
    // A start that offers a record, or resumed it, marks it besides holding it: another
    // start then knows the record is being continued, not merely running where it began.
    bool mark(qint64 id);
    void unmark(qint64 id);

private:
    QString m_path;
    QByteArray m_resolved;
    QString m_refusal;
    int m_lockFd = -1;
};

} // namespace journal
