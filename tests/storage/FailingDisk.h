#pragma once

// A file system for SQLite that fails on demand the way a full or failing disk does.

#include <optional>
#include <vector>

#include <sqlite3.h>

namespace quorvel::test {

// Installed as SQLite's default file system for its lifetime, so that every connection opened meanwhile goes
// through it to the one that was the default before. Once armed it fails the N-th write, truncation or sync of
// a database file, its write-ahead log, a journal or a temporary file (the copy a VACUUM builds, a temporary
// database or its journal) with the error given, once or from then on, as a disk that breaks or fills up does;
// SQLite then fails the statement or the commit, rolls back by itself where it must, or passes over a failure it
// can do without (a checkpoint after a commit). Syncs are counted but never reach the disk: what a power cut
// leaves is not what its users look at. One at a time, on one thread.
class FailingDisk {
public:
    enum class Operation { write, truncate, sync };
    enum class File { database, log, journal, temporary };
    struct Failure {
        Operation operation;
        File file;
    };

    FailingDisk();
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    // From now on the `at`-th operation of the kind (1 for the first) fails with `code`, and when `persists`, every
    // one of the kind after it too.
    void arm(Operation operation, int at, int code, bool persists = false);
    void disarm();

    // What failed since arm(), if anything did.
    const std::optional<Failure>& failure() const { return m_failure; }
    // The operations of the armed kind met since arm().
    int seen() const { return m_seen; }

    // How many files SQLite opened through it, since it was installed, with all of `flags` (SQLITE_OPEN_...) set:
    // SQLITE_OPEN_SUBJOURNAL for a statement journal that reached the disk, for example.
    int opened(int flags) const;
    // Called by the file system when a file opens.
    void noteOpened(int flags) { m_openFlags.push_back(flags); }

    // The file system it passes everything on to.
    sqlite3_vfs* underlying() const { return m_default; }
    // Called by the files: whether the operation fails, and with which code.
    int operate(Operation operation, File file);

private:
    sqlite3_vfs m_vfs{};
    sqlite3_vfs* m_default = nullptr;
    bool m_armed = false;
    Operation m_operation = Operation::write;
    int m_at = 0;
    int m_code = SQLITE_OK;
    bool m_persists = false;
    int m_seen = 0;
    std::optional<Failure> m_failure;
    std::vector<int> m_openFlags;
};

} // namespace quorvel::test
