#include "WorkspacePackage.h"

#include "QuotedText.h"
#include "WorkspaceDocumentError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

using Error = WorkspaceDocument::Error;

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Hands the descriptor over to the caller.
    int release() { return std::exchange(m_fd, -1); }
    // Closes now, reporting the errno of a failed close (0 on success).
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// The XXH3 128-bit digest of bytes fed in pieces: fast enough to read a package at the speed of its disk.
class ContentDigest {
public:
    ContentDigest() : m_state(XXH3_createState())
    {
        if (!m_state)
            throw std::bad_alloc();
        XXH3_128bits_reset(m_state);
    }
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;
    ~ContentDigest() { XXH3_freeState(m_state); }

    void add(const char* data, size_t size) { XXH3_128bits_update(m_state, data, size); }
    QByteArray result() const
    {
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(m_state));
        return QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest);
    }

private:
    XXH3_state_t* m_state;
};

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

QString joined(const QString& directory, const std::string& name)
{
    return directory + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(name));
}

Error listingFailure(const QString& directory, int errorNumber)
{
    return Error(Error::Code::fileEnumerationError,
                 QStringLiteral("Could not list the items of “%1”: %2.")
                     .arg(visibleText(directory), QString::fromLocal8Bit(std::strerror(errorNumber))));
}

// A directory and the descriptor through which its items are reached by name: the directory it was when it was
// opened, whatever is moved to or from its path later. The path names it in messages.
struct Folder {
    int fd;
    QString path;

    QString item(const std::string& name) const { return joined(path, name); }
};

// The directory at the path (through links), opened for reaching its items. Throws Error when it cannot be.
FileDescriptor openedFolder(const QString& path)
{
    FileDescriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw listingFailure(path, errno);
    return fd;
}

// The names of a directory's top-level items, hidden ones included, in the order the system lists them.
std::vector<std::string> listItems(const Folder& directory)
{
    // A stream of its own over the directory, read from the start.
    const int duplicate = ::fcntl(directory.fd, F_DUPFD_CLOEXEC, 0);
    DIR* stream = duplicate < 0 ? nullptr : ::fdopendir(duplicate);
    if (!stream) {
        const int error = errno;
        if (duplicate >= 0)
            ::close(duplicate);
        throw listingFailure(directory.path, error);
    }
    ::rewinddir(stream);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int listingError = errno;
    ::closedir(stream);
    if (listingError != 0)
        throw listingFailure(directory.path, listingError);
    return names;
}

std::vector<std::string> listItems(const QString& directory)
{
    const FileDescriptor fd = openedFolder(directory);
    return listItems(Folder{fd.get(), directory});
}

void writeAll(int fd, const char* data, size_t size, const QString& path)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw Error::fileOperation(QStringLiteral("write"), path, errno);
        }
        data += written;
        size -= size_t(written);
    }
}

// The permission bits of a copy: the original's, readable and writable by its owner, since the working copy
// of a read-only database must still take the workspace's changes.
mode_t copyMode(const struct stat& status)
{
    return (status.st_mode & 07777) | S_IRUSR | S_IWUSR;
}

// The permission bits of a folder's copy: the original's, readable, writable and searchable by its owner, as every
// folder this program fills and removes must be.
mode_t folderCopyMode(const struct stat& status)
{
    return (status.st_mode & 07777) | S_IRWXU;
}

// What opening an item that is gone since it was examined means: a failure (a copy must not go on without it),
// or that it is no longer the file examined (what is read for telling whether something changed).
enum class Gone { fails, isChanged };

// The regular file of that name in the folder opened for reading, without following a link; -1 when it is no
// longer the file examined (`device`, `inode`): a link or something else now, or another file, or, as `gone`
// says, nothing. Throws when it cannot be read.
int openedExaminedFile(const Folder& folder, const std::string& name, dev_t device, ino_t inode,
                       Gone gone = Gone::fails)
{
    FileDescriptor in(::openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) {
        if (errno == ELOOP || (gone == Gone::isChanged && errno == ENOENT))
            return -1;
        throw Error::fileOperation(QStringLiteral("read"), folder.item(name), errno);
    }
    struct stat opened {};
    if (::fstat(in.get(), &opened) != 0)
        throw Error::fileOperation(QStringLiteral("read"), folder.item(name), errno);
    if (!S_ISREG(opened.st_mode) || opened.st_dev != device || opened.st_ino != inode)
        return -1;
    return in.release();
}

// Reads what is left of the open file in pieces, handing each to `take`.
template <typename Take> void readAll(int fd, const QString& path, Take take)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            return;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw Error::fileOperation(QStringLiteral("read"), path, errno);
        }
        take(buffer, size_t(count));
    }
}

// The digest of the regular file of that name in the folder, which must still be the file examined; nothing
// when it is not, or is gone.
std::optional<QByteArray> digestOf(const Folder& folder, const std::string& name, dev_t device, ino_t inode)
{
    FileDescriptor in(openedExaminedFile(folder, name, device, inode, Gone::isChanged));
    if (in.get() < 0)
        return std::nullopt;
    ContentDigest digest;
    readAll(in.get(), folder.item(name), [&digest](const char* data, size_t size) { digest.add(data, size); });
    return digest.result();
}

// Copies what is left to read of `in` to `out`: within the kernel where the file system can, then through a
// buffer, which finds nothing more to read unless the kernel stopped short (as some file systems do, reporting no
// error).
void copyContents(int in, int out, const QString& from, const QString& to)
{
    for (;;) {
        const ssize_t count = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                throw Error::fileOperation(QStringLiteral("write"), to, errno);
            break;
        }
    }
    readAll(in, from, [&](const char* data, size_t size) { writeAll(out, data, size, to); });
}

// Copies the regular file of that name in `source` to a new file of the same name in `destination` with the
// permission bits of copyMode, flushed to disk when asked. With a `digest`, the bytes pass through it as they are
// copied; without, the kernel copies them where it can.
// The source is opened without following a link and must still be the file examined (`status`); a file that
// changed into something else meanwhile is skipped (false). A partial copy is removed.
bool copyRegularFile(const Folder& source, const Folder& destination, const std::string& name,
                     const struct stat& status, ContentDigest* digest, bool flush)
{
    FileDescriptor in(openedExaminedFile(source, name, status.st_dev, status.st_ino));
    if (in.get() < 0)
        return false;

    const QString from = source.item(name);
    const QString to = destination.item(name);
    FileDescriptor out(
        ::openat(destination.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, copyMode(status)));
    if (out.get() < 0)
        throw Error::fileOperation(QStringLiteral("create"), to, errno);
    try {
        // The bits themselves, which the umask narrowed at the creation.
        if (::fchmod(out.get(), copyMode(status)) != 0)
            throw Error::fileOperation(QStringLiteral("write"), to, errno);
        if (digest)
            readAll(in.get(), from, [&](const char* data, size_t size) {
                digest->add(data, size);
                writeAll(out.get(), data, size, to);
            });
        else
            copyContents(in.get(), out.get(), from, to);
        if (flush && ::fsync(out.get()) != 0)
            throw Error::fileOperation(QStringLiteral("write"), to, errno);
        if (const int closeError = out.close(); closeError != 0)
            throw Error::fileOperation(QStringLiteral("write"), to, closeError);
    } catch (...) {
        ::unlinkat(destination.fd, name.c_str(), 0);
        throw;
    }
    return true;
}

void syncPath(const QString& path)
{
    FileDescriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        throw Error::fileOperation(QStringLiteral("write"), path, errno);
}

// The directory at the path, never through a link; -1 when it cannot be opened.
int openedDirectory(const QByteArray& path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The directory at the path (never through a link) opened and locked for this open file: -1 when it cannot
// be opened or locked, another holder having it or the file system having no locks. The lock lasts until the
// descriptor is closed, or the process ends.
int lockedDirectory(const QByteArray& path)
{
    const int fd = openedDirectory(path);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// What the symbolic link of that name in the folder is, in words: where it leads, or why it leads nowhere.
QString linkDescription(const Folder& folder, const std::string& name)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlinkat(folder.fd, name.c_str(), target.data(), size_t(target.size()));
    target.resize(length > 0 ? length : 0);
    const QString targetText = visibleText(QFile::decodeName(target));
    struct stat followed {};
    const int followError = ::fstatat(folder.fd, name.c_str(), &followed, 0) == 0 ? 0 : errno;
    if (followError == 0)
        return QStringLiteral("is a symbolic link to “%1”, not a file of the workspace itself. Put a copy of the "
                              "file in place of the link")
            .arg(targetText);
    if (followError == ELOOP)
        return QStringLiteral("is a symbolic link that leads round in a loop (to “%1”) and never to a file. "
                              "Remove the link")
            .arg(targetText);
    return QStringLiteral("is a symbolic link to “%1”, which cannot be reached (%2). Put the file itself in place "
                          "of the link")
        .arg(targetText, QString::fromLocal8Bit(std::strerror(followError)));
}

// What an item of the folder that is not a regular file is, in words; nothing for a regular file.
std::optional<QString> kindDescription(const Folder& folder, const std::string& name, const struct stat& status)
{
    if (S_ISREG(status.st_mode))
        return std::nullopt;
    if (S_ISLNK(status.st_mode))
        return linkDescription(folder, name);
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("is a folder, not a file");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("is a named pipe, not a file");
    if (S_ISSOCK(status.st_mode))
        return QStringLiteral("is a socket, not a file");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return QStringLiteral("is a device, not a file");
    return QStringLiteral("is not a file");
}

std::int64_t nanoseconds(const struct timespec& time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

WorkspacePackage::Stamp stampOf(const QByteArray& relative, const struct stat& status)
{
    return {relative,
            std::uint64_t(status.st_dev),
            std::uint64_t(status.st_ino),
            std::uint32_t(status.st_mode),
            std::int64_t(status.st_size),
            nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

// The path of an item of a folder, relative to the top of the tree walked, as the bytes of its names.
QByteArray relativePath(const QByteArray& prefix, const std::string& name)
{
    const QByteArray itemName = QByteArray::fromStdString(name);
    return prefix.isEmpty() ? itemName : prefix + '/' + itemName;
}

// The folder of that name in `parent`, opened without following a link; -1 when it is no longer the folder
// examined (`status`): gone, or something else in its place. Throws Error when it cannot be opened.
int openedSubfolder(const Folder& parent, const std::string& name, const struct stat& status)
{
    FileDescriptor fd(::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return -1;
        throw listingFailure(parent.item(name), errno);
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        throw listingFailure(parent.item(name), errno);
    if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
        return -1;
    return fd.release();
}

// Visits every item under the folder, at any depth, in name order and each folder before its items, as
// `visit(folder holding it, its name, its path relative to the top, its status)`; an item gone since it was
// listed is visited without a status. Links are never followed, and a folder is entered only while it is still the
// folder examined. Throws Error when a folder cannot be listed or an item examined.
template <typename Visit> void walkTree(const Folder& folder, const QByteArray& prefix, const Visit& visit)
{
    std::vector<std::string> names = listItems(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const QByteArray relative = relativePath(prefix, name);
        struct stat status {};
        if (::fstatat(folder.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                throw Error::fileOperation(QStringLiteral("examine"), folder.item(name), errno);
            visit(folder, name, relative, static_cast<const struct stat*>(nullptr));
            continue;
        }
        visit(folder, name, relative, &status);
        if (!S_ISDIR(status.st_mode))
            continue;
        const FileDescriptor subfolder(openedSubfolder(folder, name, status));
        if (subfolder.get() >= 0)
            walkTree(Folder{subfolder.get(), folder.item(name)}, relative, visit);
    }
}

// The stamps of every item under the directory, at any depth, by relative path; but for the top-level item named
// `notStamped`. An item gone between listing and examining keeps an empty stamp.
std::vector<WorkspacePackage::Stamp> stampsOf(const Folder& directory, const QString& notStamped = {})
{
    std::vector<WorkspacePackage::Stamp> stamps;
    const QByteArray skipped = nativePath(notStamped);
    walkTree(directory, {},
             [&](const Folder&, const std::string&, const QByteArray& relative, const struct stat* status) {
                 if (!skipped.isEmpty() && relative == skipped)
                     return;
                 stamps.push_back(status ? stampOf(relative, *status) : WorkspacePackage::Stamp{relative});
             });
    return stamps;
}

std::vector<WorkspacePackage::Stamp> stampsOf(const QString& directory, const QString& notStamped)
{
    const FileDescriptor fd = openedFolder(directory);
    return stampsOf(Folder{fd.get(), directory}, notStamped);
}

// The text the symbolic link of that name in the folder holds; nothing (with errno set) when it cannot be read.
std::optional<QByteArray> linkText(const Folder& folder, const std::string& name)
{
    // Linux keeps a link's text to 4095 bytes.
    QByteArray text(4096, '\0');
    const ssize_t length = ::readlinkat(folder.fd, name.c_str(), text.data(), size_t(text.size()));
    if (length < 0)
        return std::nullopt;
    if (length >= text.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    text.truncate(length);
    return text;
}

// What Contents holds for each kind of item.
QByteArray modeText(mode_t mode)
{
    return QByteArray::number(unsigned(mode & 07777), 8);
}
QByteArray fileEntry(const QByteArray& digest, mode_t mode)
{
    return QByteArrayLiteral("file ") + modeText(mode) + ' ' + digest;
}
QByteArray folderEntry(mode_t mode)
{
    return QByteArrayLiteral("folder ") + modeText(mode);
}
QByteArray linkEntry(const QByteArray& text)
{
    return QByteArrayLiteral("link ") + text;
}
QByteArray otherEntry(const struct stat& status)
{
    return QByteArrayLiteral("other ") + QByteArray::number(unsigned(status.st_mode & S_IFMT));
}

// Reads exactly `size` bytes at the offset; false at the end of the file or on an error.
bool readAt(int fd, char* data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t count = ::pread(fd, data, size, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= size_t(count);
        offset += count;
    }
    return true;
}

uint32_t bigEndian32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// SQLite's write-ahead log: a 32-byte header, then frames of a 24-byte header and a page each. Every frame carries
// the header's salts and a checksum that runs on from the previous frame's; a frame with a page count ends a
// committed transaction. SQLite reads the frames up to the first that fails these checks, and takes from them the
// transactions committed by then.
constexpr uint32_t kLogMagic = 0x377f0682; // the low bit says the checksums read words big-endian
constexpr uint32_t kLogVersion = 3007000;
constexpr size_t kLogHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 24;

// The log's checksum over whole 8-byte pairs of words, running on from `sum`.
void addLogChecksum(const unsigned char* bytes, size_t size, bool bigEndianWords, uint32_t sum[2])
{
    const auto word = [bigEndianWords](const unsigned char* w) {
        return bigEndianWords ? bigEndian32(w)
                              : uint32_t(w[3]) << 24 | uint32_t(w[2]) << 16 | uint32_t(w[1]) << 8 | uint32_t(w[0]);
    };
    for (size_t at = 0; at + 8 <= size; at += 8) {
        sum[0] += word(bytes + at) + sum[1];
        sum[1] += word(bytes + at + 4) + sum[0];
    }
}

// Whether SQLite, opening the database with the write-ahead log beside it, would read anything other than the
// database file alone: a transaction the log holds as committed that puts into some page what the file does not
// hold there, or that makes the database longer or shorter than the file. A log of no valid header, of its header
// alone, of frames that never reach a commit, or whose committed pages the file holds already (a checkpoint copied
// them and left the log behind) changes nothing. A log SQLite would refuse to read (of another format version)
// is taken as changing the database, as what it holds cannot be told.
bool logChangesDatabase(const Folder& folder, const QString& logName, const QString& databaseName)
{
    FileDescriptor log(
        ::openat(folder.fd, nativePath(logName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat logStatus {};
    if (log.get() < 0 || ::fstat(log.get(), &logStatus) != 0)
        return true; // cannot be read here, but might be by SQLite
    unsigned char header[kLogHeaderSize];
    if (logStatus.st_size < off_t(kLogHeaderSize) ||
        !readAt(log.get(), reinterpret_cast<char*>(header), sizeof header, 0))
        return false;
    const uint32_t magic = bigEndian32(header);
    const uint32_t pageSize = bigEndian32(header + 8);
    if ((magic & ~1u) != kLogMagic || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return false;
    const bool bigEndianWords = (magic & 1) != 0;
    uint32_t sum[2] = {0, 0};
    addLogChecksum(header, 24, bigEndianWords, sum);
    if (sum[0] != bigEndian32(header + 24) || sum[1] != bigEndian32(header + 28))
        return false;
    if (bigEndian32(header + 4) != kLogVersion)
        return true;

    // The page of each frame, up to the last valid one, and how far the transactions committed by then reach.
    const size_t frameSize = kFrameHeaderSize + pageSize;
    std::vector<unsigned char> frame(frameSize);
    std::vector<uint32_t> pages;
    size_t committedFrames = 0;
    uint32_t committedPageCount = 0;
    for (off_t at = kLogHeaderSize; at + off_t(frameSize) <= logStatus.st_size; at += off_t(frameSize)) {
        if (!readAt(log.get(), reinterpret_cast<char*>(frame.data()), frameSize, at))
            return true;
        const uint32_t page = bigEndian32(frame.data());
        if (page == 0 || std::memcmp(frame.data() + 8, header + 16, 8) != 0)
            break;
        addLogChecksum(frame.data(), 8, bigEndianWords, sum);
        addLogChecksum(frame.data() + kFrameHeaderSize, pageSize, bigEndianWords, sum);
        if (sum[0] != bigEndian32(frame.data() + 16) || sum[1] != bigEndian32(frame.data() + 20))
            break;
        pages.push_back(page);
        if (const uint32_t pageCount = bigEndian32(frame.data() + 4); pageCount != 0) {
            committedFrames = pages.size();
            committedPageCount = pageCount;
        }
    }
    if (committedFrames == 0)
        return false;

    // The database as SQLite would read it: committedPageCount pages, each from the last committed frame that
    // holds it, else from the file.
    FileDescriptor database(
        ::openat(folder.fd, nativePath(databaseName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat databaseStatus {};
    if (database.get() < 0 || ::fstat(database.get(), &databaseStatus) != 0 || !S_ISREG(databaseStatus.st_mode) ||
        databaseStatus.st_size != off_t(committedPageCount) * off_t(pageSize))
        return true;
    std::map<uint32_t, size_t> lastFrameOfPage;
    for (size_t k = 0; k < committedFrames; ++k)
        lastFrameOfPage[pages[k]] = k;
    std::vector<unsigned char> stored(pageSize);
    for (const auto& [page, index] : lastFrameOfPage) {
        if (page > committedPageCount)
            continue;
        const off_t frameAt = off_t(kLogHeaderSize) + off_t(index) * off_t(frameSize) + off_t(kFrameHeaderSize);
        if (!readAt(log.get(), reinterpret_cast<char*>(frame.data()), pageSize, frameAt) ||
            !readAt(database.get(), reinterpret_cast<char*>(stored.data()), pageSize,
                    off_t(page - 1) * off_t(pageSize)) ||
            std::memcmp(frame.data(), stored.data(), pageSize) != 0)
            return true;
    }
    return false;
}

// SQLite's rollback journal starts with this signature when it holds pages to write back; a journal without it
// (one whose header a commit has zeroed, as journal_mode PERSIST leaves it) is never played back.
bool journalMayChangeDatabase(const Folder& folder, const QString& journalName)
{
    static const unsigned char signature[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    FileDescriptor journal(
        ::openat(folder.fd, nativePath(journalName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (journal.get() < 0)
        return true;
    unsigned char start[sizeof signature];
    return readAt(journal.get(), reinterpret_cast<char*>(start), sizeof start, 0) &&
           std::memcmp(start, signature, sizeof signature) == 0;
}

// The folder of that name in `parent` (examined as `status`), opened for removing what it holds: made readable,
// writable and searchable by its owner first where it is not, as a read-only folder of a package is. -1 when it is
// no longer that folder.
int openedForRemoval(const Folder& parent, const std::string& name, const struct stat& status)
{
    if ((status.st_mode & S_IRWXU) != S_IRWXU &&
        ::fchmodat(parent.fd, name.c_str(), (status.st_mode & 07777) | S_IRWXU, 0) != 0 && errno != ENOENT)
        throw Error::fileOperation(QStringLiteral("remove"), parent.item(name), errno);
    return openedSubfolder(parent, name, status);
}

// Removes the folder of that name in `parent` with everything in it, never following a link. Every step goes
// through the descriptor of the folder that holds the item, so that depth has no limit.
void removeTree(const Folder& parent, const std::string& name)
{
    struct stat status {};
    if (::fstatat(parent.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        throw Error::fileOperation(QStringLiteral("remove"), parent.item(name), errno);
    }
    const FileDescriptor folder(openedForRemoval(parent, name, status));
    if (folder.get() >= 0) {
        const Folder inside{folder.get(), parent.item(name)};
        for (const std::string& item : listItems(inside)) {
            if (::unlinkat(inside.fd, item.c_str(), 0) == 0 || errno == ENOENT)
                continue;
            if (errno != EISDIR)
                throw Error::fileOperation(QStringLiteral("remove"), inside.item(item), errno);
            removeTree(inside, item);
        }
    }
    if (::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw Error::fileOperation(QStringLiteral("remove"), parent.item(name), errno);
}

// Whether the item is still the one stamped: a folder by its identity alone (removing what it holds changes its
// times), anything else by its whole stamp.
bool isStampedItem(const WorkspacePackage::Stamp& stamp, const struct stat& status)
{
    if (stamp.device != std::uint64_t(status.st_dev) || stamp.inode != std::uint64_t(status.st_ino) ||
        (stamp.mode & S_IFMT) != (status.st_mode & S_IFMT))
        return false;
    return S_ISDIR(status.st_mode) || stamp == stampOf(stamp.name, status);
}

// removeItems of the folder `name` in `parent`, whose items are at `prefix`; true when it was removed.
bool removeStampedTree(const Folder& parent, const std::string& name, const QByteArray& prefix,
                       const std::map<QByteArray, WorkspacePackage::Stamp>& removable,
                       const WorkspacePackage::ItemHook& beforeEach, std::vector<QByteArray>& kept)
{
    struct stat status {};
    if (::fstatat(parent.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        throw Error::fileOperation(QStringLiteral("remove"), parent.item(name), errno);
    }
    const FileDescriptor folder(openedForRemoval(parent, name, status));
    if (folder.get() < 0) {
        kept.push_back(prefix);
        return false;
    }
    const Folder inside{folder.get(), parent.item(name)};
    std::vector<std::string> items = listItems(inside);
    std::sort(items.begin(), items.end());
    for (const std::string& item : items) {
        const QByteArray relative = relativePath(prefix, item);
        if (beforeEach)
            beforeEach(QFile::decodeName(relative));
        struct stat itemStatus {};
        if (::fstatat(inside.fd, item.c_str(), &itemStatus, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            throw Error::fileOperation(QStringLiteral("remove"), inside.item(item), errno);
        }
        const auto stamp = removable.find(relative);
        if (stamp == removable.end() || !isStampedItem(stamp->second, itemStatus))
            kept.push_back(relative);
        else if (S_ISDIR(itemStatus.st_mode))
            removeStampedTree(inside, item, relative, removable, beforeEach, kept);
        else if (::unlinkat(inside.fd, item.c_str(), 0) != 0 && errno != ENOENT) {
            throw Error::fileOperation(QStringLiteral("remove"), inside.item(item), errno);
        }
    }
    // What another program put in the folder since it was listed keeps it.
    if (::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    if (errno != ENOTEMPTY && errno != EEXIST)
        throw Error::fileOperation(QStringLiteral("remove"), parent.item(name), errno);
    // Named by what keeps it: the items put in since it was listed.
    for (const std::string& item : listItems(inside)) {
        const QByteArray relative = relativePath(prefix, item);
        if (std::none_of(kept.begin(), kept.end(), [&relative](const QByteArray& known) {
                return known == relative || known.startsWith(relative + '/');
            }))
            kept.push_back(relative);
    }
    return false;
}

// Copies every item of `source` into `target`, at any depth; `prefix` is the path of `source` relative to the top
// of the copy, and `notCopied` names top-level items. See WorkspacePackage::transferItems.
void copyTree(const Folder& source, const Folder& target, const QByteArray& prefix,
              const WorkspacePackage::ItemHook& beforeEach, const std::vector<QString>& notCopied,
              WorkspacePackage::Contents* contents, bool flush)
{
    for (const std::string& name : listItems(source)) {
        const QByteArray relative = relativePath(prefix, name);
        if (prefix.isEmpty() && std::any_of(notCopied.begin(), notCopied.end(),
                                            [&relative](const QString& item) { return nativePath(item) == relative; }))
            continue;
        struct stat status {};
        if (::fstatat(source.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // gone since it was listed
            throw Error::fileOperation(QStringLiteral("examine"), source.item(name), errno);
        }
        if (beforeEach)
            beforeEach(QFile::decodeName(relative));
        if (S_ISREG(status.st_mode)) {
            std::optional<ContentDigest> digest;
            if (contents)
                digest.emplace();
            if (copyRegularFile(source, target, name, status, digest ? &*digest : nullptr, flush) && digest)
                (*contents)[relative] = fileEntry(digest->result(), status.st_mode);
        } else if (S_ISDIR(status.st_mode)) {
            const FileDescriptor from(openedSubfolder(source, name, status));
            if (from.get() < 0)
                continue; // not the folder listed any more: a reader that must not miss it compares stamps
            if (::mkdirat(target.fd, name.c_str(), S_IRWXU) != 0)
                throw Error::fileOperation(QStringLiteral("create"), target.item(name), errno);
            const FileDescriptor to(::openat(target.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (to.get() < 0)
                throw Error::fileOperation(QStringLiteral("open the folder"), target.item(name), errno);
            copyTree(Folder{from.get(), source.item(name)}, Folder{to.get(), target.item(name)}, relative, beforeEach,
                     {}, contents, flush);
            if (::fchmod(to.get(), folderCopyMode(status)) != 0 || (flush && ::fsync(to.get()) != 0))
                throw Error::fileOperation(QStringLiteral("write"), target.item(name), errno);
            if (contents)
                (*contents)[relative] = folderEntry(status.st_mode);
        } else if (S_ISLNK(status.st_mode)) {
            const auto text = linkText(source, name);
            if (!text) {
                if (errno == ENOENT || errno == EINVAL)
                    continue; // gone, or no link any more
                throw Error::fileOperation(QStringLiteral("read"), source.item(name), errno);
            }
            if (::symlinkat(text->constData(), target.fd, name.c_str()) != 0)
                throw Error::fileOperation(QStringLiteral("create"), target.item(name), errno);
            if (contents)
                (*contents)[relative] = linkEntry(*text);
        } else {
            throw Error(Error::Code::unusableItem, QStringLiteral("“%1” %2, and cannot be copied.")
                                                       .arg(visibleText(QDir::toNativeSeparators(source.item(name))),
                                                            kindDescription(source, name, status).value_or(QString())));
        }
    }
}

// transferItems from the folder.
void transferItemsOf(const Folder& source, const std::optional<QString>& destination,
                     const WorkspacePackage::ItemHook& beforeEach, const std::vector<QString>& notCopied,
                     WorkspacePackage::Contents* contents, WorkspacePackage::Flush flush)
{
    if (contents)
        contents->clear();
    if (!destination) {
        for (const std::string& name : listItems(source)) {
            if (beforeEach)
                beforeEach(QFile::decodeName(QByteArray::fromStdString(name)));
            if (::unlinkat(source.fd, name.c_str(), 0) == 0 || errno == ENOENT)
                continue;
            if (errno != EISDIR)
                throw Error::fileOperation(QStringLiteral("remove"), source.item(name), errno);
            removeTree(source, name);
        }
        return;
    }
    const FileDescriptor destinationFd(
        ::open(nativePath(*destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (destinationFd.get() < 0)
        throw Error::fileOperation(QStringLiteral("open the folder"), *destination, errno);
    const Folder target{destinationFd.get(), *destination};
    copyTree(source, target, {}, beforeEach, notCopied, contents, flush == WorkspacePackage::Flush::toDisk);
    if (flush == WorkspacePackage::Flush::toDisk && ::fsync(target.fd) != 0)
        throw Error::fileOperation(QStringLiteral("write"), target.path, errno);
}

// checkItems of the folder; `package` names it in the refusal.
void checkItemsOf(const Folder& folder, const QString& package,
                  const std::vector<WorkspacePackage::NamedFile>& namedFiles)
{
    walkTree(folder, {},
             [&](const Folder& holder, const std::string& name, const QByteArray& relative, const struct stat* status) {
                 if (!status)
                     return; // gone since it was listed
                 const auto named = relative.contains('/')
                                        ? namedFiles.end()
                                        : std::find_if(namedFiles.begin(), namedFiles.end(),
                                                       [&relative](const WorkspacePackage::NamedFile& file) {
                                                           return nativePath(file.fileName) == relative;
                                                       });
                 if (named == namedFiles.end() &&
                     (S_ISREG(status->st_mode) || S_ISDIR(status->st_mode) || S_ISLNK(status->st_mode)))
                     return;
                 const auto kind = kindDescription(holder, name, *status);
                 if (!kind)
                     return;
                 const QString role = named == namedFiles.end() ? QStringLiteral("item") : named->role;
                 throw Error(Error::Code::unusableItem,
                             QStringLiteral("The workspace “%1” could not be opened because its %2 “%3” %4.")
                                 .arg(visibleText(QDir::toNativeSeparators(QFileInfo(package).absoluteFilePath())),
                                      role, visibleText(QFile::decodeName(relative)), *kind));
             });
}

// pendingDatabaseLog of the folder.
std::optional<WorkspacePackage::PendingLog> pendingLogIn(const Folder& folder, const QString& databaseFileName)
{
    using Kind = WorkspacePackage::PendingLog::Kind;
    const WorkspacePackage::PendingLog logs[] = {
        {databaseFileName + QStringLiteral("-wal"), Kind::writeAheadLog},
        {databaseFileName + QStringLiteral("-journal"), Kind::rollbackJournal}};
    for (const WorkspacePackage::PendingLog& log : logs) {
        struct stat status {};
        if (::fstatat(folder.fd, nativePath(log.fileName).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || status.st_size == 0)
            continue;
        if (log.kind == Kind::writeAheadLog ? logChangesDatabase(folder, log.fileName, databaseFileName)
                                            : journalMayChangeDatabase(folder, log.fileName))
            return log;
    }
    return std::nullopt;
}

} // namespace

void WorkspacePackage::transferItems(const QString& source, const std::optional<QString>& destination,
                                     const ItemHook& beforeEach, const std::vector<QString>& notCopied,
                                     Contents* contents, Flush flush)
{
    const FileDescriptor sourceFd = openedFolder(source);
    transferItemsOf(Folder{sourceFd.get(), source}, destination, beforeEach, notCopied, contents, flush);
}

void WorkspacePackage::copyScratchFile(const QString& from, const QString& to)
{
    FileDescriptor in(::open(nativePath(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (in.get() < 0 || ::fstat(in.get(), &status) != 0)
        throw Error::fileOperation(QStringLiteral("read"), from, errno);
    if (!S_ISREG(status.st_mode))
        throw Error::fileOperation(QStringLiteral("read"), from, EINVAL);
    const QByteArray target = nativePath(to);
    FileDescriptor out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        throw Error::fileOperation(QStringLiteral("create"), to, errno);
    try {
        copyContents(in.get(), out.get(), from, to);
        if (const int closeError = out.close(); closeError != 0)
            throw Error::fileOperation(QStringLiteral("write"), to, closeError);
    } catch (...) {
        ::unlink(target.constData());
        throw;
    }
}

std::vector<QString> WorkspacePackage::databaseSideFileNames(const QString& databaseFileName)
{
    return {databaseFileName + QStringLiteral("-wal"), databaseFileName + QStringLiteral("-journal"),
            databaseFileName + QStringLiteral("-shm")};
}

QString WorkspacePackage::PendingLog::kindName() const
{
    switch (kind) {
    case Kind::writeAheadLog:
        return QStringLiteral("write-ahead log");
    case Kind::rollbackJournal:
        return QStringLiteral("rollback journal");
    }
    return {};
}

std::optional<WorkspacePackage::PendingLog> WorkspacePackage::pendingDatabaseLog(const QString& directory,
                                                                                 const QString& databaseFileName)
{
    const FileDescriptor fd = openedFolder(directory);
    return pendingLogIn(Folder{fd.get(), directory}, databaseFileName);
}

WorkspacePackage::HeldDirectory::HeldDirectory(HeldDirectory&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1))
{
}

WorkspacePackage::HeldDirectory& WorkspacePackage::HeldDirectory::operator=(HeldDirectory&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

WorkspacePackage::HeldDirectory::~HeldDirectory()
{
    // Closing the descriptor releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

WorkspacePackage::HeldDirectory WorkspacePackage::makeHeldDirectory(const QString& pattern)
{
    // A sweep of another instance may find the new directory before it is locked, lock it first and remove
    // it: then it is gone, or held, or replaced by the time it is opened or locked, and a new one is made. On
    // a file system without locks the directory is used unheld: no sweep can take it there either.
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray path = nativePath(pattern);
        if (!::mkdtemp(path.data()))
            throw Error::fileOperation(QStringLiteral("create the folder"), pattern, errno);
        FileDescriptor fd(openedDirectory(path));
        if (fd.get() < 0) {
            const int error = errno;
            if (error == ENOENT)
                continue;
            ::rmdir(path.constData());
            throw Error::fileOperation(QStringLiteral("open the folder"), QFile::decodeName(path), error);
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            continue;
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0 || ::lstat(path.constData(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
            continue;
        return HeldDirectory(QFile::decodeName(path), fd.release());
    }
    throw Error::fileOperation(QStringLiteral("create the folder"), pattern, EBUSY);
}

QString WorkspacePackage::stagingDirectoryPrefix(const QString& path)
{
    const QByteArray name = nativePath(QFileInfo(path).fileName());
    const QByteArray prefix = '.' + name + ".saving-";
    // mkdtemp's six characters must fit too.
    constexpr qsizetype longestName = 255;
    if (prefix.size() + 6 <= longestName)
        return QFile::decodeName(prefix);
    // One name per package still: its first bytes (whole characters) and a digest of all of them.
    QByteArray head = name.left(180);
    while (!head.isEmpty() && (uchar(head.back()) & 0xc0) == 0x80)
        head.chop(1);
    if (!head.isEmpty() && uchar(head.back()) >= 0xc0)
        head.chop(1);
    const QByteArray digest =
        QByteArray::number(qulonglong(XXH3_64bits(name.constData(), size_t(name.size()))), 16).rightJustified(16, '0');
    return QFile::decodeName('.' + head + '~' + digest + ".saving-");
}

WorkspacePackage::HeldDirectory WorkspacePackage::makeStagingDirectory(const QString& path)
{
    return makeHeldDirectory(QFileInfo(path).absolutePath() + QLatin1Char('/') + stagingDirectoryPrefix(path) +
                             QStringLiteral("XXXXXX"));
}

void WorkspacePackage::removeAbandonedDirectories(const QString& parent, const QString& prefix,
                                                  const ItemHook& beforeRemoval)
{
    std::vector<std::string> items;
    try {
        items = listItems(parent);
    } catch (const Error&) {
        return;
    }
    const std::string namePrefix = QFile::encodeName(prefix).toStdString();
    for (const std::string& name : items) {
        if (name.compare(0, namePrefix.size(), namePrefix) != 0)
            continue;
        const QString item = joined(parent, name);
        const QByteArray path = nativePath(item);
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        // Held while it is removed, so that no instance starts using it meanwhile.
        FileDescriptor fd(lockedDirectory(path));
        struct stat opened {};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != status.st_dev ||
            opened.st_ino != status.st_ino)
            continue;
        if (beforeRemoval)
            beforeRemoval(item);
        if (const auto failure = removeDirectory(item))
            std::cout << "Failed to remove the abandoned folder " << item.toStdString() << ": "
                      << failure->toStdString() << std::endl;
    }
}

namespace {

// The database's shared-memory index, which SQLite's readers write into while they read: none without a database.
QString sharedMemoryIndexOf(const QString& databaseFileName)
{
    return databaseFileName.isEmpty() ? QString() : databaseFileName + QStringLiteral("-shm");
}

} // namespace

WorkspacePackage::Standing WorkspacePackage::examine(const QString& path, const ItemHook& beforeEach,
                                                     const QString& databaseFileName)
{
    Standing standing;
    standing.databaseFileName = databaseFileName;
    struct stat status {};
    if (::lstat(nativePath(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return standing;
        throw Error::fileOperation(QStringLiteral("examine"), path, errno);
    }
    standing.device = std::uint64_t(status.st_dev);
    standing.inode = std::uint64_t(status.st_ino);
    if (!S_ISDIR(status.st_mode)) {
        standing.kind = Standing::Kind::other;
        return standing;
    }
    standing.kind = Standing::Kind::package;
    const FileDescriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        // Moved or removed since, or something else in its place: caught while it changes.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
            standing.settled = false;
            return standing;
        }
        throw listingFailure(path, errno);
    }
    const Folder folder{fd.get(), path};
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
        standing.settled = false;
    standing.mode = unsigned(opened.st_mode & 07777);
    std::vector<QByteArray> sideFiles;
    if (!databaseFileName.isEmpty())
        for (const QString& sideFile : databaseSideFileNames(databaseFileName))
            sideFiles.push_back(nativePath(sideFile));
    const QByteArray notStamped = nativePath(sharedMemoryIndexOf(databaseFileName));
    walkTree(folder, {},
             [&](const Folder& holder, const std::string& name, const QByteArray& relative, const struct stat* item) {
                 if (relative != notStamped)
                     standing.items.push_back(item ? stampOf(relative, *item) : Stamp{relative});
                 if (!item) {
                     standing.settled = false; // gone while it was read
                     return;
                 }
                 if (std::find(sideFiles.begin(), sideFiles.end(), relative) != sideFiles.end())
                     return;
                 if (S_ISREG(item->st_mode)) {
                     if (beforeEach)
                         beforeEach(relative);
                     if (auto digest = digestOf(holder, name, item->st_dev, item->st_ino))
                         standing.contents[relative] = fileEntry(*digest, item->st_mode);
                     else
                         standing.settled = false;
                 } else if (S_ISDIR(item->st_mode)) {
                     standing.contents[relative] = folderEntry(item->st_mode);
                 } else if (S_ISLNK(item->st_mode)) {
                     if (auto text = linkText(holder, name))
                         standing.contents[relative] = linkEntry(*text);
                     else
                         standing.settled = false;
                 } else {
                     standing.contents[relative] = otherEntry(*item);
                 }
             });
    if (!databaseFileName.isEmpty())
        standing.pendingLog = pendingLogIn(folder, databaseFileName).has_value();
    // Stamped before and after: a write while the contents were read shows.
    standing.settled = standing.settled && isUnchanged(standing, path);
    return standing;
}

bool WorkspacePackage::isUnchanged(const Standing& standing, const std::optional<QString>& path)
{
    if (standing.kind == Standing::Kind::nothing || !path)
        return standing.kind == Standing::Kind::nothing && !path;
    struct stat status {};
    if (::lstat(nativePath(*path).constData(), &status) != 0 || std::uint64_t(status.st_dev) != standing.device ||
        std::uint64_t(status.st_ino) != standing.inode)
        return false;
    if (standing.kind == Standing::Kind::other)
        return true;
    if (unsigned(status.st_mode & 07777) != standing.mode)
        return false;
    try {
        return stampsOf(*path, sharedMemoryIndexOf(standing.databaseFileName)) == standing.items;
    } catch (const Error&) {
        return false;
    }
}

namespace {

// The device and inode of what stands under the name in the folder, never through a link; nothing when nothing
// does.
using Identity = std::pair<dev_t, ino_t>;
std::optional<Identity> identityAt(int folder, const QByteArray& name)
{
    struct stat status {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

} // namespace

QByteArray WorkspacePackage::keptName(int folder, const QByteArray& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray suffix = dot > 0 ? name.mid(dot) : QByteArray();
    QByteArray stem = name.left(name.size() - suffix.size());
    for (int number = 1;; ++number) {
        const QByteArray tail =
            " (kept" + (number == 1 ? QByteArray() : ' ' + QByteArray::number(number)) + ')' + suffix;
        // Shortened, where it must be, to fit the system's 255 bytes (not within a character of several bytes).
        QByteArray head = stem;
        while (head.size() + tail.size() > 255 && !head.isEmpty()) {
            head.chop(1);
            while (!head.isEmpty() && (uchar(head.back()) & 0xc0) == 0x80)
                head.chop(1);
            if (!head.isEmpty() && uchar(head.back()) >= 0xc0)
                head.chop(1);
        }
        const QByteArray candidate = head + tail;
        if (!identityAt(folder, candidate) || number == 1000)
            return candidate;
    }
}

int WorkspacePackage::Renames::rename(int fromFolder, const char* from, int toFolder, const char* to,
                                      unsigned flags) const
{
    return ::renameat2(fromFolder, from, toFolder, to, flags);
}

const WorkspacePackage::Renames& WorkspacePackage::Renames::system()
{
    static const Renames renames;
    return renames;
}

namespace {

// Whether a rename was refused for its flag, as a file system that cannot do what the flag asks answers.
bool flagRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Moves the item without replacing anything: with RENAME_NOREPLACE where the file system takes it, else with a
// plain rename once nothing stands at the target. False, with errno set, when it did not move.
bool movedWithoutReplacing(const WorkspacePackage::Renames& renames, int from, const QByteArray& fromName, int to,
                           const QByteArray& toName)
{
    if (renames.rename(from, fromName.constData(), to, toName.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (!flagRefused(errno))
        return false;
    if (identityAt(to, toName)) {
        errno = EEXIST;
        return false;
    }
    return renames.rename(from, fromName.constData(), to, toName.constData(), 0) == 0;
}

// The failure of a save whose move into place could not be undone, another program having moved the items since:
// its reason, then where each item now is.
Error notUndoneError(std::exception_ptr failure, const QString& path, int fromFolder, int toFolder,
                     const QByteArray& toName, const Identity& ours, const std::optional<QByteArray>& replacedName,
                     const WorkspacePackage::Renames& renames)
{
    QString reason;
    Error::Code code = Error::Code::fileOperationFailed;
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        reason = error.description();
        code = error.code();
    } catch (const std::exception& error) {
        reason = QString::fromLocal8Bit(error.what());
    }
    const QString shownPath = QStringLiteral("“%1”").arg(visibleText(QDir::toNativeSeparators(path)));
    const auto standing = identityAt(toFolder, toName);
    const bool oursInPlace = standing == ours;
    QString where = oursInPlace ? QStringLiteral("the new workspace stands at %1").arg(shownPath)
                                : QStringLiteral("the new workspace is no longer at %1: another application moved it "
                                                 "away")
                                      .arg(shownPath);
    // What the save took from the path stays out of the staging folder, which is removed: it is kept beside the
    // path under a name of its own.
    if (replacedName) {
        const auto left = identityAt(fromFolder, *replacedName);
        if (left && left != ours) {
            const QByteArray kept = WorkspacePackage::keptName(toFolder, toName);
            const QString keptPath = parentOf(path) + QLatin1Char('/') + QFile::decodeName(kept);
            if (movedWithoutReplacing(renames, fromFolder, *replacedName, toFolder, kept))
                where += QStringLiteral(", and the item that stood at %1 when the save replaced it is kept at “%2”")
                             .arg(shownPath, visibleText(QDir::toNativeSeparators(keptPath)));
            else
                where += QStringLiteral(", and the item that stood at %1 when the save replaced it is kept in the "
                                        "folder “%2”")
                             .arg(shownPath, visibleText(QDir::toNativeSeparators(parentOf(path))));
        } else if (!left) {
            where += QStringLiteral(", and the item that stood at %1 when the save replaced it was moved away by "
                                    "another application")
                         .arg(shownPath);
        }
    }
    return Error(code, reason +
                           QStringLiteral(" Another application moved items during the save, so it was not "
                                          "undone: ") +
                           where + QLatin1Char('.'));
}

} // namespace

void WorkspacePackage::moveIntoPlace(const QString& item, const QString& path, const ReplacedCheck& checkReplaced,
                                     const Renames& renames)
{
    syncPath(item);
    // Both folders are held open, so that the move, its undo and what is kept act on the same two folders whatever
    // another program moves to or from their paths meanwhile (a folder swapped for a link included).
    const FileDescriptor fromFolder = openedFolder(parentOf(item));
    const FileDescriptor toFolder = openedFolder(parentOf(path));
    const QByteArray fromName = nativePath(QFileInfo(item).fileName());
    const QByteArray toName = nativePath(QFileInfo(path).fileName());
    const QByteArray asideName = setAsideName();
    const std::optional<Identity> ours = identityAt(fromFolder.get(), fromName);
    if (!ours)
        throw Error::fileOperation(QStringLiteral("replace"), item, ENOENT);
    const auto renamed = [&](int from, const QByteArray& fromItem, int to, const QByteArray& toItem, unsigned flags) {
        return renames.rename(from, fromItem.constData(), to, toItem.constData(), flags) == 0;
    };
    // How the move went, so that it can be undone.
    enum class Move { placed, exchanged, setAside } move = Move::placed;
    // Whether the file system refuses to exchange two items: exFAT, CIFS and NTFS3 refuse RENAME_EXCHANGE, NFS
    // every flag.
    bool cannotExchange = false;
    if (!renamed(fromFolder.get(), fromName, toFolder.get(), toName, RENAME_NOREPLACE)) {
        const int noReplaceError = errno;
        if (noReplaceError == EEXIST) {
            if (renamed(fromFolder.get(), fromName, toFolder.get(), toName, RENAME_EXCHANGE))
                move = Move::exchanged;
            else if (flagRefused(errno))
                cannotExchange = true;
            else
                throw Error::fileOperation(QStringLiteral("replace"), path, errno);
        } else if (flagRefused(noReplaceError)) {
            cannotExchange = true;
        } else {
            throw Error::fileOperation(QStringLiteral("replace"), path, noReplaceError);
        }
    }
    if (cannotExchange) {
        // Set the old item aside in the staging folder, put the new one in its place, and put the old one back
        // should that fail. A run killed in between leaves the old one there, and the next sweep of abandoned saves
        // puts it back (WorkspaceDocument).
        const bool hadItem = renamed(toFolder.get(), toName, fromFolder.get(), asideName, 0);
        if (!hadItem && errno != ENOENT)
            throw Error::fileOperation(QStringLiteral("replace"), path, errno);
        if (!movedWithoutReplacing(renames, fromFolder.get(), fromName, toFolder.get(), toName)) {
            const int moveError = errno;
            if (hadItem)
                movedWithoutReplacing(renames, fromFolder.get(), asideName, toFolder.get(), toName);
            throw Error::fileOperation(QStringLiteral("replace"), path, moveError);
        }
        if (hadItem)
            move = Move::setAside;
    }
    // Where the replaced item went, and which item it is.
    const std::optional<QByteArray> replacedName = move == Move::exchanged  ? std::optional(fromName)
                                                   : move == Move::setAside ? std::optional(asideName)
                                                                            : std::nullopt;
    const std::optional<Identity> replacedItem =
        replacedName ? identityAt(fromFolder.get(), *replacedName) : std::nullopt;
    if (checkReplaced) {
        try {
            checkReplaced(replacedName
                              ? std::optional(parentOf(item) + QLatin1Char('/') + QFile::decodeName(*replacedName))
                              : std::nullopt);
        } catch (...) {
            // Undone only while both items stand where the move put them: what another program moved since is
            // not the save's to move back.
            const bool replacedInPlace = replacedName
                                             ? identityAt(fromFolder.get(), *replacedName) == replacedItem &&
                                                   (move != Move::setAside || !identityAt(fromFolder.get(), fromName))
                                             : !identityAt(fromFolder.get(), fromName);
            bool undone = false;
            if (identityAt(toFolder.get(), toName) == ours && replacedInPlace) {
                switch (move) {
                case Move::placed:
                    undone = movedWithoutReplacing(renames, toFolder.get(), toName, fromFolder.get(), fromName);
                    break;
                case Move::exchanged:
                    undone = renamed(fromFolder.get(), fromName, toFolder.get(), toName, RENAME_EXCHANGE);
                    break;
                case Move::setAside:
                    undone = movedWithoutReplacing(renames, toFolder.get(), toName, fromFolder.get(), fromName) &&
                             movedWithoutReplacing(renames, fromFolder.get(), asideName, toFolder.get(), toName);
                    break;
                }
                undone = undone && identityAt(fromFolder.get(), fromName) == ours &&
                         identityAt(toFolder.get(), toName) == replacedItem;
            }
            if (undone)
                throw;
            throw notUndoneError(std::current_exception(), path, fromFolder.get(), toFolder.get(), toName, *ours,
                                 replacedName, renames);
        }
    }
    if (::fsync(toFolder.get()) != 0)
        throw Error::fileOperation(QStringLiteral("write"), parentOf(path), errno);
}

namespace {

// A path followed link by link: the places it passed through (the path itself first, then where each link led)
// and where it ends; nothing for links that lead round in a loop.
struct FollowedPath {
    std::vector<QString> places;
    std::optional<QString> end;
};

// The path with every link on it followed and every "." and ".." taken away, as the system resolves it; nothing
// when no item stands there, or links lead round in a loop.
std::optional<QString> realPath(const QString& path)
{
    char* real = ::realpath(nativePath(path).constData(), nullptr);
    if (!real)
        return std::nullopt;
    QString resolved = QFile::decodeName(real);
    std::free(real);
    return resolved;
}

FollowedPath followed(const QString& path)
{
    // As many links as the system follows in one path before it gives up.
    constexpr int maximumLinks = 40;
    FollowedPath result;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (int link = 0; link <= maximumLinks; ++link) {
        result.places.push_back(current);
        const QFileInfo info(current);
        if (auto real = realPath(current)) {
            result.end = std::move(real);
            return result;
        }
        // Nothing stands at the end of the path, or a link that leads nowhere (yet), or round in a loop: it is
        // named through its folder, and a link is followed on from there.
        const QString parent = realPath(info.absolutePath()).value_or(info.absolutePath());
        const QString item = parent + QLatin1Char('/') + info.fileName();
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(nativePath(item).constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
            result.end = item;
            return result;
        }
        const QString targetPath = QFile::decodeName(target.left(length));
        current =
            QDir::cleanPath(QDir::isAbsolutePath(targetPath) ? targetPath : parent + QLatin1Char('/') + targetPath);
        // Back at a place passed already: round in a loop.
        if (std::find(result.places.begin(), result.places.end(), current) != result.places.end()) {
            result.places.push_back(current);
            return result;
        }
    }
    return result;
}

QString shownPath(const QString& path)
{
    return QStringLiteral("“%1”").arg(visibleText(QDir::toNativeSeparators(path)));
}

} // namespace

std::optional<QString> WorkspacePackage::resolvedPath(const QString& path)
{
    return followed(path).end;
}

std::optional<QString> WorkspacePackage::brokenLinkDescription(const QString& path)
{
    const FollowedPath route = followed(path);
    const std::vector<QString>& places = route.places;
    if (places.size() < 2)
        return std::nullopt; // no link on the way to the end
    if (!route.end) {
        QStringList chain;
        for (const QString& place : places)
            chain << shownPath(place);
        return QStringLiteral("a symbolic link that leads round in a loop (%1) and never to a workspace")
            .arg(chain.join(QStringLiteral(" → ")));
    }
    struct stat status {};
    if (::lstat(nativePath(*route.end).constData(), &status) == 0 || errno != ENOENT)
        return std::nullopt;
    if (places.size() == 2)
        return QStringLiteral("a symbolic link to %1, where nothing stands").arg(shownPath(*route.end));
    QStringList through;
    for (size_t k = 1; k + 1 < places.size(); ++k)
        through << shownPath(places[k]);
    return QStringLiteral("a symbolic link that leads through %1 to %2, where nothing stands")
        .arg(through.join(QStringLiteral(" and ")), shownPath(*route.end));
}

bool WorkspacePackage::isLink(const QString& path)
{
    struct stat status {};
    return ::lstat(nativePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).constData(), &status) == 0 &&
           S_ISLNK(status.st_mode);
}

std::optional<std::vector<QString>> WorkspacePackage::itemNames(const QString& path)
{
    const FileDescriptor fd(openedDirectory(nativePath(path)));
    if (fd.get() < 0)
        return std::nullopt;
    // A stream of its own over the folder, as listItems reads it, keeping the reason of a failure.
    const int duplicate = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    DIR* stream = duplicate < 0 ? nullptr : ::fdopendir(duplicate);
    if (!stream) {
        const int error = errno;
        if (duplicate >= 0)
            ::close(duplicate);
        errno = error;
        return std::nullopt;
    }
    std::vector<QString> names;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(QFile::decodeName(QByteArray::fromStdString(name)));
        errno = 0;
    }
    const int listingError = errno;
    ::closedir(stream);
    if (listingError != 0) {
        errno = listingError;
        return std::nullopt;
    }
    return names;
}

bool WorkspacePackage::isPackageHolding(const QString& path, const QString& fileName)
{
    const FileDescriptor fd(openedDirectory(nativePath(path)));
    struct stat status {};
    return fd.get() >= 0 && ::fstatat(fd.get(), nativePath(fileName).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

QString WorkspacePackage::canonicalPath(const QString& path)
{
    if (auto resolved = resolvedPath(path))
        return std::move(*resolved);
    // Links that lead round in a loop: the last one names the package.
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (parent.isEmpty() ? info.absolutePath() : parent) + QLatin1Char('/') + info.fileName();
}

WorkspacePackage::OpenedPackage::OpenedPackage(const QString& path) : m_path(path)
{
    const auto resolved = WorkspacePackage::resolvedPath(path);
    if (!resolved)
        throw Error::fileOperation(QStringLiteral("open"), path, ELOOP);
    m_resolvedPath = *resolved;
    FileDescriptor fd = openedFolder(m_resolvedPath);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        throw listingFailure(path, errno);
    m_device = std::uint64_t(status.st_dev);
    m_inode = std::uint64_t(status.st_ino);
    m_mode = unsigned(status.st_mode & 07777);
    m_items = stampsOf(Folder{fd.get(), m_path});
    m_fd = fd.release();
}

WorkspacePackage::OpenedPackage::~OpenedPackage()
{
    ::close(m_fd);
}

void WorkspacePackage::OpenedPackage::checkItems(const std::vector<NamedFile>& namedFiles) const
{
    checkItemsOf(Folder{m_fd, m_path}, m_path, namedFiles);
}

std::optional<std::vector<QString>>
WorkspacePackage::OpenedPackage::itemsOtherThanAWorkspace(const std::vector<NamedFile>& namedFiles) const
{
    const Folder folder{m_fd, m_path};
    std::vector<QString> names;
    for (const std::string& name : listItems(folder))
        names.push_back(QFile::decodeName(QByteArray::fromStdString(name)));
    if (names.empty())
        return std::nullopt;
    for (const NamedFile& file : namedFiles) {
        struct stat status {};
        if (::fstatat(m_fd, nativePath(file.fileName).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
            return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<WorkspacePackage::PendingLog>
WorkspacePackage::OpenedPackage::pendingDatabaseLog(const QString& databaseFileName) const
{
    return pendingLogIn(Folder{m_fd, m_path}, databaseFileName);
}

void WorkspacePackage::OpenedPackage::copyItems(const QString& destination, const ItemHook& beforeEach,
                                                const std::vector<QString>& notCopied, Contents* contents,
                                                Flush flush) const
{
    transferItemsOf(Folder{m_fd, m_path}, destination, beforeEach, notCopied, contents, flush);
}

bool WorkspacePackage::OpenedPackage::isUnchanged() const noexcept
{
    try {
        struct stat status {};
        return WorkspacePackage::resolvedPath(m_path) == m_resolvedPath &&
               ::lstat(nativePath(m_resolvedPath).constData(), &status) == 0 &&
               std::uint64_t(status.st_dev) == m_device && std::uint64_t(status.st_ino) == m_inode &&
               unsigned(status.st_mode & 07777) == m_mode && stampsOf(Folder{m_fd, m_path}) == m_items;
    } catch (...) {
        return false;
    }
}

std::optional<QString> WorkspacePackage::removeDirectory(const QString& path)
{
    try {
        const QFileInfo info(path);
        const FileDescriptor parent(
            ::open(nativePath(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0) {
            if (errno == ENOENT)
                return std::nullopt;
            throw Error::fileOperation(QStringLiteral("remove"), path, errno);
        }
        removeTree(Folder{parent.get(), info.absolutePath()}, nativePath(info.fileName()).toStdString());
    } catch (const Error& error) {
        return error.description();
    }
    return std::nullopt;
}

std::vector<WorkspacePackage::Stamp> WorkspacePackage::itemStamps(const QString& path)
{
    return quorvel::stampsOf(path, {});
}

std::vector<QByteArray> WorkspacePackage::removeItems(const QString& path, const std::vector<Stamp>& removable,
                                                      const ItemHook& beforeEach)
{
    std::map<QByteArray, Stamp> byPath;
    for (const Stamp& stamp : removable)
        byPath.emplace(stamp.name, stamp);
    const QFileInfo info(path);
    const FileDescriptor parent = openedFolder(info.absolutePath());
    std::vector<QByteArray> kept;
    removeStampedTree(Folder{parent.get(), info.absolutePath()}, nativePath(info.fileName()).toStdString(), {}, byPath,
                      beforeEach, kept);
    return kept;
}

QByteArray WorkspacePackage::setAsideName()
{
    return QByteArrayLiteral(".replaced");
}

} // namespace quorvel
