#include "SQLiteConnection.h"

#include <sqlite3.h>

namespace quorvel {

namespace {

// Statements built from varying input (IN lists of any length) must not grow the cache without end.
constexpr qsizetype kMaxCachedStatements = 64;

// The errno behind the connection's last failure of a file: SQLite's note of it, or else what the database
// file or its journal (the write-ahead log) last met, since SQLite notes the errno only when nothing has
// changed it before the failure is reported.
int systemErrorOfFailure(sqlite3* handle)
{
    if (const int noted = sqlite3_system_errno(handle); noted != 0)
        return noted;
    int errorNumber = 0;
    sqlite3_file_control(handle, "main", SQLITE_FCNTL_LAST_ERRNO, &errorNumber);
    if (errorNumber != 0)
        return errorNumber;
    sqlite3_file* journal = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK && journal &&
        journal->pMethods)
        journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &errorNumber);
    return errorNumber;
}

} // namespace

SQLiteConnection::~SQLiteConnection()
{
    finalizeCachedStatements();
}

SQLiteError SQLiteConnection::recordFailure(int code)
{
    if (m_handle)
        return recordFailure(sqlite3_errcode(m_handle), QString::fromUtf8(sqlite3_errmsg(m_handle)));
    return recordFailure(code, QString::fromUtf8(sqlite3_errstr(code)));
}

SQLiteError SQLiteConnection::recordFailure(int code, const QString& message, sqlite3* handle)
{
    // The system's error number is kept only for failures of the file itself; after others it may be left
    // over from an earlier call.
    int systemErrorNumber = 0;
    if (sqlite3* failed = handle ? handle : m_handle) {
        switch (code & 0xff) {
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_FULL:
            systemErrorNumber = systemErrorOfFailure(failed);
            break;
        default:
            break;
        }
    }
    m_lastError = SQLiteError(code, message, m_path, systemErrorNumber);
    if (!m_transactionLostBy && isTransactionLost())
        m_transactionLostBy = m_lastError;
    return m_lastError;
}

void SQLiteConnection::transactionBegan() noexcept
{
    m_inOwnTransaction = true;
    m_transactionLostBy.reset();
}

void SQLiteConnection::transactionEnded() noexcept
{
    m_inOwnTransaction = false;
    m_transactionLostBy.reset();
}

bool SQLiteConnection::isTransactionLost() const noexcept
{
    return m_inOwnTransaction && m_handle && sqlite3_get_autocommit(m_handle) != 0;
}

void SQLiteConnection::requireTransactionNotLost()
{
    if (!isTransactionLost())
        return;
    if (!m_transactionLostBy) // ended without a failure of its own (none is known to do so)
        m_transactionLostBy = SQLiteError(SQLITE_ABORT, QStringLiteral("The transaction was rolled back."), m_path);
    m_lastError = *m_transactionLostBy;
    throw m_lastError;
}

void SQLiteConnection::recordSuccess()
{
    if (m_lastError.code() != SQLITE_OK)
        m_lastError = SQLiteError(SQLITE_OK, QString::fromUtf8(sqlite3_errstr(SQLITE_OK)));
}

void SQLiteConnection::throwNotOpen()
{
    throw recordFailure(SQLITE_MISUSE, QStringLiteral("The database is not open."));
}

sqlite3_stmt* SQLiteConnection::takeStatement(const QString& sql)
{
    if (!m_handle)
        throwNotOpen();
    requireTransactionNotLost();
    if (sqlite3_stmt* cached = m_idleStatements.take(sql))
        return cached;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(m_handle, utf8.constData(), int(utf8.size()), &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw recordFailure(result);
    }
    if (!statement) // only white space or comments: nothing to run
        throw recordFailure(SQLITE_MISUSE, QStringLiteral("The statement is empty."));
    return statement;
}

void SQLiteConnection::returnStatement(const QString& sql, sqlite3_stmt* statement) noexcept
{
    if (!statement)
        return;
    // Resetting keeps no read transaction open between uses; the error it may repeat was reported
    // when the statement ran.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (!m_handle || m_idleStatements.contains(sql) || m_idleStatements.size() >= kMaxCachedStatements) {
        sqlite3_finalize(statement);
        return;
    }
    m_idleStatements.insert(sql, statement);
}

void SQLiteConnection::finalizeCachedStatements() noexcept
{
    for (sqlite3_stmt* statement : std::as_const(m_idleStatements))
        sqlite3_finalize(statement);
    m_idleStatements.clear();
}

} // namespace quorvel
