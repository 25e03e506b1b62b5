/*
 * Wraps SQLite's default VFS in a registered VFS that can fail write, truncate or sync calls on
 * demand, while every other call goes unchanged to the default file system. open places the
 * default file right after a ShimFile header in the memory SQLite allocates, tags it with a File
 * kind taken from its open flags, and installs kMethods. write, truncate and sync ask operate,
 * which counts calls of the armed operation and returns the armed code on the chosen call,
 * recording a Failure. The constructor makes this VFS the default, and the destructor restores the
 * previous one; each connection reaches this object through pAppData.
 */
#include "FailingDisk.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace quorvel::test {

namespace {

// A file opened through the failing disk: the default file system's file follows it in the same memory.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;
    FailingDisk* disk;
    std::optional<FailingDisk::File> counted; // none: a file whose operations are never failed
};

// Rounds the header size up to a multiple of 16 so the default file starts aligned; a 40-byte
// ShimFile gives (40 + 15) / 16 * 16 = 48.
constexpr std::size_t kRealOffset = (sizeof(ShimFile) + 15) / 16 * 16;

// The cast holds because base is the first member and SQLite hands back the szOsFile-byte block
// that open filled in.
ShimFile& shim(sqlite3_file* file)
{
    return *reinterpret_cast<ShimFile*>(file);
}

sqlite3_file* real(sqlite3_file* file)
{
    return shim(file).real;
}

FailingDisk& diskOf(sqlite3_vfs* vfs)
{
    return *static_cast<FailingDisk*>(vfs->pAppData);
}

sqlite3_vfs* defaultOf(sqlite3_vfs* vfs)
{
    return diskOf(vfs).underlying();
}

// Uncounted files yield SQLITE_OK (zero), so callers treat it as "go on" and only a nonzero code
// stops them.
int failed(sqlite3_file* file, FailingDisk::Operation operation)
{
    const ShimFile& opened = shim(file);
    return opened.counted ? opened.disk->operate(operation, *opened.counted) : SQLITE_OK;
}

int close(sqlite3_file* file)
{
    return real(file)->pMethods->xClose(real(file));
}

int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    if (const int code = failed(file, FailingDisk::Operation::write))
        return code;
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}

int truncate(sqlite3_file* file, sqlite3_int64 size)
{
    if (const int code = failed(file, FailingDisk::Operation::truncate))
        return code;
    return real(file)->pMethods->xTruncate(real(file), size);
}

// The default file's xSync is never called; sync reports only the injected code or SQLITE_OK.
int sync(sqlite3_file* file, int)
{
    return failed(file, FailingDisk::Operation::sync);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}

int lock(sqlite3_file* file, int level)
{
    return real(file)->pMethods->xLock(real(file), level);
}

int unlock(sqlite3_file* file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}

int checkReservedLock(sqlite3_file* file, int* result)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), result);
}

int fileControl(sqlite3_file* file, int operation, void* argument)
{
    return real(file)->pMethods->xFileControl(real(file), operation, argument);
}

int sectorSize(sqlite3_file* file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}

int deviceCharacteristics(sqlite3_file* file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
    const auto* methods = real(file)->pMethods;
    // Method tables below version 2 have no shared-memory entries, so calling through them is not
    // possible; an I/O error is reported instead.
    return methods->iVersion >= 2 ? methods->xShmMap(real(file), region, size, extend, memory) : SQLITE_IOERR;
}

int shmLock(sqlite3_file* file, int offset, int count, int flags)
{
    const auto* methods = real(file)->pMethods;
    return methods->iVersion >= 2 ? methods->xShmLock(real(file), offset, count, flags) : SQLITE_IOERR;
}

void shmBarrier(sqlite3_file* file)
{
    if (real(file)->pMethods->iVersion >= 2)
        real(file)->pMethods->xShmBarrier(real(file));
}

int shmUnmap(sqlite3_file* file, int deleteFlag)
{
    const auto* methods = real(file)->pMethods;
    return methods->iVersion >= 2 ? methods->xShmUnmap(real(file), deleteFlag) : SQLITE_OK;
}

int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page)
{
    const auto* methods = real(file)->pMethods;
    // A null page on return makes SQLite fall back to xRead for that page.
    if (methods->iVersion >= 3)
        return methods->xFetch(real(file), offset, amount, page);
    *page = nullptr;
    return SQLITE_OK;
}

int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    const auto* methods = real(file)->pMethods;
    return methods->iVersion >= 3 ? methods->xUnfetch(real(file), offset, page) : SQLITE_OK;
}

// Version 3 lets SQLite call every shared-memory and fetch entry; each one checks the default
// file's own version before forwarding.
const sqlite3_io_methods kMethods = {3,
                                     close,
                                     read,
                                     write,
                                     truncate,
                                     sync,
                                     fileSize,
                                     lock,
                                     unlock,
                                     checkReservedLock,
                                     fileControl,
                                     sectorSize,
                                     deviceCharacteristics,
                                     shmMap,
                                     shmLock,
                                     shmBarrier,
                                     shmUnmap,
                                     fetch,
                                     unfetch};

int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    ShimFile& opened = shim(file);
    // SQLite calls xClose after a failed open only if pMethods is set, so it stays null until
    // success, and a half-opened default file is closed here instead.
    opened.base.pMethods = nullptr;
    opened.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
    opened.real->pMethods = nullptr;
    opened.disk = &diskOf(vfs);
    const int result = defaultOf(vfs)->xOpen(defaultOf(vfs), name, opened.real, flags, outFlags);
    if (result != SQLITE_OK) {
        if (opened.real->pMethods)
            opened.real->pMethods->xClose(opened.real);
        return result;
    }
    // Flags are recorded for every successful open, counted or not, so opened() can query them
    // later.
    opened.disk->noteOpened(flags);
    opened.counted.reset();
    // Order decides overlapping flags: the main database wins over the log, then journals, then
    // temporary files; any other kind stays uncounted and is never failed.
    if (flags & SQLITE_OPEN_MAIN_DB)
        opened.counted = FailingDisk::File::database;
    else if (flags & SQLITE_OPEN_WAL)
        opened.counted = FailingDisk::File::log;
    else if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_SUPER_JOURNAL))
        opened.counted = FailingDisk::File::journal;
    else if (flags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB))
        opened.counted = FailingDisk::File::temporary;
    // Set last so every early return above leaves the shim without methods.
    opened.base.pMethods = &kMethods;
    return SQLITE_OK;
}

int deleteFile(sqlite3_vfs* vfs, const char* name, int syncDirectory)
{
    return defaultOf(vfs)->xDelete(defaultOf(vfs), name, syncDirectory);
}

int access(sqlite3_vfs* vfs, const char* name, int flags, int* result)
{
    return defaultOf(vfs)->xAccess(defaultOf(vfs), name, flags, result);
}

int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return defaultOf(vfs)->xFullPathname(defaultOf(vfs), name, size, out);
}

void* dlOpen(sqlite3_vfs* vfs, const char* name)
{
    return defaultOf(vfs)->xDlOpen(defaultOf(vfs), name);
}

void dlError(sqlite3_vfs* vfs, int size, char* message)
{
    defaultOf(vfs)->xDlError(defaultOf(vfs), size, message);
}

void (*dlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void)
{
    return defaultOf(vfs)->xDlSym(defaultOf(vfs), library, symbol);
}

void dlClose(sqlite3_vfs* vfs, void* library)
{
    defaultOf(vfs)->xDlClose(defaultOf(vfs), library);
}

int randomness(sqlite3_vfs* vfs, int size, char* out)
{
    return defaultOf(vfs)->xRandomness(defaultOf(vfs), size, out);
}

int sleep(sqlite3_vfs* vfs, int microseconds)
{
    return defaultOf(vfs)->xSleep(defaultOf(vfs), microseconds);
}

int currentTime(sqlite3_vfs* vfs, double* now)
{
    return defaultOf(vfs)->xCurrentTime(defaultOf(vfs), now);
}

int lastError(sqlite3_vfs* vfs, int size, char* message)
{
    return defaultOf(vfs)->xGetLastError(defaultOf(vfs), size, message);
}

int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now)
{
    sqlite3_vfs* real = defaultOf(vfs);
    if (real->iVersion >= 2 && real->xCurrentTimeInt64)
        return real->xCurrentTimeInt64(real, now);
    // Julian days become milliseconds, the unit xCurrentTimeInt64 returns; 1.5 days gives
    // 129600000.
    double days = 0;
    const int result = real->xCurrentTime(real, &days);
    *now = static_cast<sqlite3_int64>(days * 86400000.0);
    return result;
}

} // namespace

FailingDisk::FailingDisk()
{
    // A null name asks SQLite for the current default VFS.
    m_default = sqlite3_vfs_find(nullptr);
    if (!m_default)
        throw std::runtime_error("SQLite has no default file system");
    // Version 2 adds xCurrentTimeInt64 but not the system-call hooks of version 3, which are left
    // unset.
    m_vfs.iVersion = 2;
    // Each file block holds the aligned header plus the default file's own storage.
    m_vfs.szOsFile = static_cast<int>(kRealOffset) + m_default->szOsFile;
    m_vfs.mxPathname = m_default->mxPathname;
    m_vfs.zName = "quorvel-failing-disk";
    m_vfs.pAppData = this;
    m_vfs.xOpen = open;
    m_vfs.xDelete = deleteFile;
    m_vfs.xAccess = access;
    m_vfs.xFullPathname = fullPathname;
    m_vfs.xDlOpen = dlOpen;
    m_vfs.xDlError = dlError;
    m_vfs.xDlSym = dlSym;
    m_vfs.xDlClose = dlClose;
    m_vfs.xRandomness = randomness;
    m_vfs.xSleep = sleep;
    m_vfs.xCurrentTime = currentTime;
    m_vfs.xGetLastError = lastError;
    m_vfs.xCurrentTimeInt64 = currentTimeInt64;
    // The second argument makes this the default, so connections opened without naming a VFS go
    // through it.
    if (sqlite3_vfs_register(&m_vfs, 1) != SQLITE_OK)
        throw std::runtime_error("SQLite refused the failing disk");
}

FailingDisk::~FailingDisk()
{
    sqlite3_vfs_unregister(&m_vfs);
    // Makes the VFS that was default at construction the default again.
    sqlite3_vfs_register(m_default, 1);
}

// Each call starts a fresh count and clears the recorded failure; at counts from 1, so at = 3
// fails the third matching call.
void FailingDisk::arm(Operation operation, int at, int code, bool persists)
{
    m_armed = true;
    m_persists = persists;
    m_operation = operation;
    m_at = at;
    m_code = code;
    m_seen = 0;
    m_failure.reset();
}

// Leaves the count and any recorded failure untouched.
void FailingDisk::disarm()
{
    m_armed = false;
}

// Counts opens whose flags include every bit of flags; with MAIN_DB | CREATE only opens carrying
// both count, and flags of 0 counts every open.
int FailingDisk::opened(int flags) const
{
    return static_cast<int>(std::count_if(m_openFlags.begin(), m_openFlags.end(),
                                          [flags](int opened) { return (opened & flags) == flags; }));
}

int FailingDisk::operate(Operation operation, File file)
{
    // The File kind never filters: any counted file's matching call advances the count.
    if (!m_armed || operation != m_operation)
        return SQLITE_OK;
    if (m_failure)
        return m_persists ? m_code : SQLITE_OK;
    if (++m_seen != m_at)
        return SQLITE_OK;
    m_failure = Failure{operation, file};
    return m_code;
}

} // namespace quorvel::test
