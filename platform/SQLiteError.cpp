/*
 * Turns an SQLite failure into an exception that carries SQLite's code and message, the database
 * path and the system error number, and into a sentence a person can act on. The sentence is
 * chosen by the primary result code; I/O errors are refined further by the errno behind them. A
 * bad-descriptor error is reported as read-only when the effective user may not write the file.
 * what() returns text built once, at construction, from description().
 */
#include "SQLiteError.h"

#include "QuotedText.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The system's text for an errno value, decoded from the local 8-bit encoding.
QString systemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Whether this process may not write the file: SQLite then opens it read-only, and what it cannot write or
// lock through that descriptor fails as an I/O error (EBADF) rather than as a read-only database.
bool mayNotWrite(const QString& path)
{
    // As SQLite opens it: with the effective user and its powers, not the real user's.
    if (path.isEmpty() || ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0)
        return false;
    // Any other errno, such as a missing file, is not a refusal to write, so the caller falls back
    // to the generic I/O sentence.
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

} // namespace

// m_what is declared last, so it is initialized last; description() reads the code, message, path
// and errno, which are already set by then.
SQLiteError::SQLiteError(int code, QString message, QString path, int systemErrorNumber)
    : m_code(code), m_message(std::move(message)), m_path(std::move(path)), m_systemErrorNumber(systemErrorNumber),
      m_what(description().toStdString())
{
}

bool SQLiteError::isBusy() const noexcept
{
    // The low byte is the primary code, so extended codes count too: SQLITE_BUSY_SNAPSHOT (517)
    // masks to SQLITE_BUSY (5).
    const int primary = m_code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

QString SQLiteError::description() const
{
    // An empty path, as for an in-memory database, gives the subject without a name.
    return describedFor(m_path.isEmpty() ? QStringLiteral("The database")
                                         : QStringLiteral("The database “%1”").arg(visibleText(m_path)));
}

QString SQLiteError::describedFor(const QString& subject) const
{
    // SQLite's own words stay in parentheses, for whoever has to look further.
    const QString sqlite =
        m_systemErrorNumber != 0 ? m_message + QStringLiteral(": ") + systemText(m_systemErrorNumber) : m_message;
    const auto cannotWrite = [&](const QString& because, const QString& remedy) {
        return QStringLiteral("%1 could not be written because %2 (%3). %4").arg(subject, because, sqlite, remedy);
    };
    const auto readOnly = [&] {
        return QStringLiteral("%1 cannot be changed because it is read-only (%2). Make the file, and the folder it is "
                              "in, writable, then try again.")
            .arg(subject, sqlite);
    };
    // Switching on the primary code makes extended codes such as SQLITE_IOERR_WRITE land in their
    // primary case.
    switch (m_code & 0xff) {
    case SQLITE_READONLY:
        return readOnly();
    case SQLITE_FULL:
        return cannotWrite(QStringLiteral("the disk is full"),
                           QStringLiteral("Make room on the disk, then try again."));
    case SQLITE_IOERR:
        // Every branch of this inner switch returns, so control never reaches the SQLITE_NOTADB
        // case below.
        switch (m_systemErrorNumber) {
        case EFBIG:
            return cannotWrite(QStringLiteral("it has reached the largest file size allowed here"),
                               QStringLiteral("Raise the file-size limit, then try again."));
        case ENOSPC:
            return cannotWrite(QStringLiteral("the disk is full"),
                               QStringLiteral("Make room on the disk, then try again."));
        case EDQUOT:
            return cannotWrite(QStringLiteral("the disk quota is used up"),
                               QStringLiteral("Make room within the quota, then try again."));
        case EROFS:
            return cannotWrite(QStringLiteral("its disk is read-only"),
                               QStringLiteral("Use a writable disk, then try again."));
        case EACCES:
        case EPERM:
            return cannotWrite(QStringLiteral("permission was denied"),
                               QStringLiteral("Make the file and its folder writable, then try again."));
        case EBADF:
            // A write or a lock (a write-ahead log takes one on opening) through a read-only descriptor.
            if (mayNotWrite(m_path))
                return readOnly();
            // When the file is writable, a bad descriptor says nothing about permissions and is
            // reported as a generic I/O failure.
            [[fallthrough]];
        default:
            return QStringLiteral("%1 could not be read or written (%2). Check the disk, then try again.")
                .arg(subject, sqlite);
        }
    case SQLITE_NOTADB:
        return QStringLiteral("%1 is not a database (%2).").arg(subject, sqlite);
    case SQLITE_CORRUPT:
        return QStringLiteral("%1 is damaged (%2).").arg(subject, sqlite);
    case SQLITE_CANTOPEN:
        return QStringLiteral("%1 could not be opened (%2). Check that the file and its folder exist and are readable "
                              "and writable.")
            .arg(subject, sqlite);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("%1 is in use by another program (%2). Close it there, then try again.")
            .arg(subject, sqlite);
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("%1 could not be used because permission was denied (%2).").arg(subject, sqlite);
    default:
        // Any code not matched above, such as SQLITE_CONSTRAINT, gets a neutral sentence that
        // still carries SQLite's words.
        return QStringLiteral("%1 reported an error (%2).").arg(subject, sqlite);
    }
}

} // namespace quorvel
