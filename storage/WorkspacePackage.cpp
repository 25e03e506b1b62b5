#include "WorkspacePackage.h"

#include "WorkspaceDocumentError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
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

// The names of a directory's top-level items, hidden ones included, in the order the system lists them.
std::vector<std::string> listItems(const QString& directory)
{
    DIR* stream = ::opendir(nativePath(directory).constData());
    if (!stream)
        throw Error(Error::Code::fileEnumerationError);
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
        throw Error(Error::Code::fileEnumerationError);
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

// Copies the regular file at `from` to a new file at `to` with the same permission bits, flushed to disk.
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
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, status.st_mode & 07777));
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

QString parentOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

void WorkspacePackage::transferItems(const QString& source, const std::optional<QString>& destination,
                                     const ItemHook& beforeEach)
{
    for (const std::string& name : listItems(source)) {
        const QString item = joined(source, name);
        struct stat status {};
        if (!isTransferable(nativePath(item), &status))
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

QString WorkspacePackage::makeStagingDirectory(const QString& path)
{
    const QFileInfo info(path);
    QByteArray pattern =
        nativePath(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".saving-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        throw Error::fileOperation(QStringLiteral("create a folder beside"), path, errno);
    return QFile::decodeName(pattern);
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
