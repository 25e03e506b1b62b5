#pragma once

#include <QHash>
#include <QString>

#include <optional>

#include "SQLiteError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel {

// The state a database shares with the result sets it hands out: the SQLite handle, the last error
// and the prepared statements kept for reuse. Result sets hold it shared, so a result set that
// outlives its database finds the handle gone instead of dangling. Used by SQLiteDatabase and
// SQLiteResultSet only; one thread at a time.
class SQLiteConnection {
public:
    SQLiteConnection() = default;
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    sqlite3* handle() const noexcept { return m_handle; }
    void setHandle(sqlite3* handle) noexcept { m_handle = handle; }
    // The database file that errors name; empty for an in-memory database.
    void setPath(QString path) { m_path = std::move(path); }

    const SQLiteError& lastError() const noexcept { return m_lastError; }
    // Records the handle's current error (or `code` with SQLite's text for it when there is no
    // handle) and returns it for throwing. `handle` is the one a failed open left, when there is one.
    SQLiteError recordFailure(int code);
    SQLiteError recordFailure(int code, const QString& message, sqlite3* handle = nullptr);
    void recordSuccess();
    // Throws, after recording it, the failure of calling into a closed database.
    [[noreturn]] void throwNotOpen();

    // A transaction this connection began is open until it commits or rolls back. After some errors (a full
    // disk, an I/O error, SQLITE_BUSY, SQLITE_NOMEM, RAISE(ROLLBACK)) SQLite has already rolled it back by
    // itself; until its owner ends it, every statement then fails with the error that ended it, so that nothing
    // meant for the transaction is written outside it, in a transaction of its own.
    void transactionBegan() noexcept;
    void transactionEnded() noexcept;
    // Whether a transaction this connection began was rolled back by SQLite and not yet ended by its owner.
    bool isTransactionLost() const noexcept;
    // Throws the error that ended the transaction when it is lost.
    void requireTransactionNotLost();

    // A statement for `sql`, reset and unbound, from the cache or freshly prepared; throws on a
    // preparation error. Give it back with returnStatement when done.
    sqlite3_stmt* takeStatement(const QString& sql);
    void returnStatement(const QString& sql, sqlite3_stmt* statement) noexcept;
    void finalizeCachedStatements() noexcept;

private:
    sqlite3* m_handle = nullptr;
    QString m_path;
    SQLiteError m_lastError{0, QStringLiteral("not an error")};
    bool m_inOwnTransaction = false;
    std::optional<SQLiteError> m_transactionLostBy;
    QHash<QString, sqlite3_stmt*> m_idleStatements;
};

} // namespace quorvel
