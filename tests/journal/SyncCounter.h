#pragma once

#include <atomic>

// Counts the syncs that SQLite asks of the disk in this process: a thin file system
// layer (VFS) over the default one, made the default while it lives. Everything else
// goes to the real one unchanged.
class SyncCounter final {
public:
    SyncCounter();
    ~SyncCounter();
    SyncCounter(const SyncCounter&) = delete;
    SyncCounter& operator=(const SyncCounter&) = delete;

    bool isValid() const { return m_valid; }
    int syncs() const;

private:
    bool m_valid = false;
};
