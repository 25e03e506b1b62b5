#include "WorkspacePackage.h"

#include "QuotedText.h"
#include "WorkspaceDocumentError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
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

// The names of a directory's top-level items, hidden ones included, in the order the system lists them.
std::vector<std::string> listItems(const QString& directory)
{
    DIR* stream = ::opendir(nativePath(directory).constData());
    if (!stream)
        throw listingFailure(directory, errno);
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
        throw listingFailure(directory, listingError);
    return names;
}

// Whether the item itself (a link is not followed) is a regular file of at least one byte. Anything that
// cannot be examined is not transferable and is skipped, as are items of unknown size.
bool isTransferable(const QByteArray& path, struct stat* status)
{
    if (::lstat(path.constData(), status) != 0)
        return false;
    return S_ISREG(status->st_mode) && status->st_size >= 1;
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

// Copies the regular file at `from` to a new file at `to` with the permission bits of copyMode, flushed to
// disk.
// The source is opened without following a link and must still be the file examined (`status`); a file that
// changed into something else meanwhile is skipped. A partial copy is removed.
void copyRegularFile(const QString& from, const QString& to, const struct stat& status)
{
    FileDescriptor in(::open(nativePath(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) {
        if (errno == ELOOP)
            return;
        throw Error::fileOperation(QStringLiteral("read"), from, errno);
    }
    struct stat opened {};
    if (::fstat(in.get(), &opened) != 0)
        throw Error::fileOperation(QStringLiteral("read"), from, errno);
    if (!S_ISREG(opened.st_mode) || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
        return;

    const QByteArray target = nativePath(to);
    FileDescriptor out(
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, copyMode(status)));
    if (out.get() < 0)
        throw Error::fileOperation(QStringLiteral("create"), to, errno);
    try {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t count = ::read(in.get(), buffer, sizeof buffer);
            if (count == 0)
                break;
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                throw Error::fileOperation(QStringLiteral("read"), from, errno);
            }
            writeAll(out.get(), buffer, size_t(count), to);
        }
        if (::fsync(out.get()) != 0)
            throw Error::fileOperation(QStringLiteral("write"), to, errno);
        if (const int closeError = out.close(); closeError != 0)
            throw Error::fileOperation(QStringLiteral("write"), to, closeError);
    } catch (...) {
        ::unlink(target.constData());
        throw;
    }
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

// What a symbolic link is, in words: where it leads, or why it leads nowhere.
QString linkDescription(const QByteArray& path)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
    target.resize(length > 0 ? length : 0);
    const QString targetText = visibleText(QFile::decodeName(target));
    struct stat followed {};
    const int followError = ::stat(path.constData(), &followed) == 0 ? 0 : errno;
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

// What an item that is not a regular file is, in words; nothing for a regular file.
std::optional<QString> kindDescription(const QByteArray& path, const struct stat& status)
{
    if (S_ISREG(status.st_mode))
        return std::nullopt;
    if (S_ISLNK(status.st_mode))
        return linkDescription(path);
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

} // namespace

void WorkspacePackage::transferItems(const QString& source, const std::optional<QString>& destination,
                                     const ItemHook& beforeEach, const std::vector<QString>& notCopied)
{
    for (const std::string& name : listItems(source)) {
        const QString item = joined(source, name);
        struct stat status {};
        if (!isTransferable(nativePath(item), &status))
            continue;
        if (destination && std::find(notCopied.begin(), notCopied.end(),
                                     QFile::decodeName(QByteArray::fromStdString(name))) != notCopied.end())
            continue;
        if (beforeEach)
            beforeEach(QFile::decodeName(QByteArray::fromStdString(name)));
        if (destination) {
            copyRegularFile(item, joined(*destination, name), status);
        } else if (::unlink(nativePath(item).constData()) != 0 && errno != ENOENT) {
            throw Error::fileOperation(QStringLiteral("remove"), item, errno);
        }
    }
    if (destination)
        syncPath(*destination);
}

void WorkspacePackage::checkItems(const QString& package, const std::vector<NamedFile>& namedFiles)
{
    for (const std::string& name : listItems(package)) {
        const QString itemName = QFile::decodeName(QByteArray::fromStdString(name));
        const QByteArray item = nativePath(joined(package, name));
        struct stat status {};
        if (::lstat(item.constData(), &status) != 0) {
            if (errno == ENOENT)
                continue; // gone since it was listed
            throw Error::fileOperation(QStringLiteral("examine"), joined(package, name), errno);
        }
        const auto named = std::find_if(namedFiles.begin(), namedFiles.end(),
                                        [&itemName](const NamedFile& file) { return file.fileName == itemName; });
        if (named == namedFiles.end() && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
            continue;
        const auto kind = kindDescription(item, status);
        if (!kind)
            continue;
        const QString role = named == namedFiles.end() ? QStringLiteral("item") : named->role;
        throw Error(Error::Code::unusableItem,
                    QStringLiteral("The workspace “%1” could not be opened because its %2 “%3” %4.")
                        .arg(visibleText(QDir::toNativeSeparators(QFileInfo(package).absoluteFilePath())), role,
                             visibleText(itemName), *kind));
    }
}

std::vector<QString> WorkspacePackage::databaseSideFileNames(const QString& databaseFileName)
{
    return {databaseFileName + QStringLiteral("-wal"), databaseFileName + QStringLiteral("-journal"),
            databaseFileName + QStringLiteral("-shm")};
}

std::optional<WorkspacePackage::PendingLog> WorkspacePackage::pendingDatabaseLog(const QString& directory,
                                                                                 const QString& databaseFileName)
{
    const PendingLog logs[] = {{databaseFileName + QStringLiteral("-wal"), QStringLiteral("write-ahead log")},
                               {databaseFileName + QStringLiteral("-journal"), QStringLiteral("rollback journal")}};
    for (const PendingLog& log : logs) {
        struct stat status {};
        if (::lstat(nativePath(directory + QLatin1Char('/') + log.fileName).constData(), &status) == 0 &&
            S_ISREG(status.st_mode) && status.st_size > 0)
            return log;
    }
    return std::nullopt;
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
    return QStringLiteral(".") + QFileInfo(path).fileName() + QStringLiteral(".saving-");
}

WorkspacePackage::HeldDirectory WorkspacePackage::makeStagingDirectory(const QString& path)
{
    return makeHeldDirectory(QFileInfo(path).absolutePath() + QLatin1Char('/') + stagingDirectoryPrefix(path) +
                             QStringLiteral("XXXXXX"));
}

void WorkspacePackage::removeAbandonedDirectories(const QString& parent, const QString& prefix)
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
        if (const auto failure = removeDirectory(item))
            std::cout << "Failed to remove the abandoned folder " << item.toStdString() << ": "
                      << failure->toStdString() << std::endl;
    }
}

void WorkspacePackage::moveIntoPlace(const QString& item, const QString& path)
{
    syncPath(item);
    const QByteArray from = nativePath(item);
    const QByteArray to = nativePath(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        const int noReplaceError = errno;
        if (noReplaceError == EEXIST) {
            if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
                throw Error::fileOperation(QStringLiteral("replace"), path, errno);
        } else if (noReplaceError == EINVAL || noReplaceError == ENOSYS) {
            // A file system that cannot exchange: set the old item aside, put the new one in its place, and
            // put the old one back should that fail.
            const QByteArray aside = nativePath(parentOf(item) + QStringLiteral("/.replaced"));
            const bool hadItem = ::rename(to.constData(), aside.constData()) == 0;
            if (!hadItem && errno != ENOENT)
                throw Error::fileOperation(QStringLiteral("replace"), path, errno);
            if (::rename(from.constData(), to.constData()) != 0) {
                const int moveError = errno;
                if (hadItem)
                    ::rename(aside.constData(), to.constData());
                throw Error::fileOperation(QStringLiteral("replace"), path, moveError);
            }
        } else {
            throw Error::fileOperation(QStringLiteral("replace"), path, noReplaceError);
        }
    }
    syncPath(parentOf(path));
}

std::optional<QString> WorkspacePackage::removeDirectory(const QString& path)
{
    struct stat status {};
    if (::lstat(nativePath(path).constData(), &status) != 0 && errno == ENOENT)
        return std::nullopt;
    // Depth first and physical: contents before their directory, links removed as links.
    static thread_local int firstError;
    firstError = 0;
    const auto removeOne = [](const char* item, const struct stat*, int, FTW*) -> int {
        if (::remove(item) != 0 && firstError == 0)
            firstError = errno;
        return 0;
    };
    if (::nftw(nativePath(path).constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS) != 0 && firstError == 0)
        firstError = errno;
    if (firstError == 0)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(firstError));
}

} // namespace quorvel
