/*
 * Puts a counting layer between SQLite and its default VFS. The constructor copies that VFS, swaps
 * in its own xOpen and registers the copy as the default. Files opened through it carry g_methods,
 * whose functions pass the call on to the real file behind File, with xSync raising g_syncs on the
 * way. The globals belong to the whole process, so the code allows for one counter at a time, and
 * it must be registered before the connections it is to count are opened.
 */
#include "SyncCounter.h"

#include <sqlite3.h>

#include <cstring>

namespace {

std::atomic<int> g_syncs {0};
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_counting;

// Our file: the real one follows it in the same block.
struct File {
    // Must stay the first member: SQLite hands over sqlite3_file pointers, and of() casts them
    // straight back to File.
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* of(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f);
}

const sqlite3_io_methods* realMethods(sqlite3_file* f)
{
    return of(f)->real()->pMethods;
}

int xClose(sqlite3_file* f)
{
    return realMethods(f)->xClose(of(f)->real());
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o)
{
    return realMethods(f)->xRead(of(f)->real(), p, n, o);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o)
{
    return realMethods(f)->xWrite(of(f)->real(), p, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return realMethods(f)->xTruncate(of(f)->real(), size);
}
int xSync(sqlite3_file* f, int flags)
{
    ++g_syncs;
    return realMethods(f)->xSync(of(f)->real(), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realMethods(f)->xFileSize(of(f)->real(), size);
}
int xLock(sqlite3_file* f, int l)
{
    return realMethods(f)->xLock(of(f)->real(), l);
}
int xUnlock(sqlite3_file* f, int l)
{
    return realMethods(f)->xUnlock(of(f)->real(), l);
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return realMethods(f)->xCheckReservedLock(of(f)->real(), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return realMethods(f)->xFileControl(of(f)->real(), op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    return realMethods(f)->xSectorSize(of(f)->real());
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    return realMethods(f)->xDeviceCharacteristics(of(f)->real());
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p)
{
    return realMethods(f)->xShmMap(of(f)->real(), region, size, extend, p);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realMethods(f)->xShmLock(of(f)->real(), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f)
{
    realMethods(f)->xShmBarrier(of(f)->real());
}
int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realMethods(f)->xShmUnmap(of(f)->real(), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p)
{
    return realMethods(f)->xFetch(of(f)->real(), o, n, p);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p)
{
    return realMethods(f)->xUnfetch(of(f)->real(), o, p);
}

// The 3 is the table version that includes the shared memory and the fetch functions; with a lower
// one SQLite would not call them.
const sqlite3_io_methods g_methods = {3, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock,
    xCheckReservedLock, xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier,
    xShmUnmap, xFetch, xUnfetch};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    File* file = of(f);
    // SQLite calls xClose even after a failed open when pMethods is set, so it stays null until
    // the real open has set its own.
    file->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, file->real(), flags, outFlags);
    // A file the real layer did not open needs no close.
    if (file->real()->pMethods)
        file->base.pMethods = &g_methods;
    return rc;
}

} // namespace

SyncCounter::SyncCounter()
{
    g_real = sqlite3_vfs_find(nullptr);
    if (!g_real || g_real->iVersion < 1)
        return;
    // The copy keeps the real functions for deleting, access checks and the like, so these need no
    // wrapper.
    std::memcpy(&g_counting, g_real, sizeof g_counting);
    g_counting.zName = "syncs-counted";
    // SQLite allocates this many bytes for a file: ours in front, the real one directly behind it,
    // where real() looks.
    g_counting.szOsFile = int(sizeof(File)) + g_real->szOsFile;
    g_counting.xOpen = xOpen;
    m_valid = sqlite3_vfs_register(&g_counting, 1) == SQLITE_OK;
}

SyncCounter::~SyncCounter()
{
    if (m_valid) {
        sqlite3_vfs_unregister(&g_counting);
        sqlite3_vfs_register(g_real, 1);
    }
}

int SyncCounter::syncs() const
{
    return g_syncs.load();
}
