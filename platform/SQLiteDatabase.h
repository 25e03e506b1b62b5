#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <QString>

#include "SQLiteError.h"
#include "SQLiteResultSet.h"
#include "SQLiteValue.h"

namespace quorvel {

class SQLiteConnection;

// One connection to an SQLite database: a file, created when missing, or, without a location, a
// private in-memory database. Failing calls throw SQLiteError with SQLite's code and message and
// record it as the last error. Destroying an open database closes it; a close failure is printed.
// One thread at a time.
class SQLiteDatabase {
public:
    enum class CheckpointMode { passive, full, restart, truncate };

    explicit SQLiteDatabase(std::optional<QString> path = std::nullopt);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    const std::optional<QString>& path() const noexcept { return m_path; }

    // How long a call waits for a lock that another connection (of this process or another) holds on the file
    // before it fails with SQLITE_BUSY; none by default. Set before open(), it covers opening too: the reads of
    // the schema and the pragmas that meet another program's lock (its write, its recovery of a log, its closing
    // checkpoint).
    void setBusyTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds busyTimeout() const noexcept { return m_busyTimeout; }

    void open();
    // False when SQLite refuses (a result set is still open); the database then stays open and the
    // last error says why.
    bool close() noexcept;
    bool isOpen() const noexcept;

    // Runs every statement of `sql` in order, stopping at the first failure.
    void executeStatements(const QString& sql);
    // One statement with positional ("?") values; the number of values must match its parameters.
    SQLiteResultSet executeQuery(const QString& sql, const std::vector<SQLiteValue>& values = {});
    void executeUpdate(const QString& sql, const std::vector<SQLiteValue>& values = {});
    // Runs one statement once for each of `rowCount` rows, prepared once, the values of row i given by
    // `rowValues(i, values)` into an emptied list: the way to write many rows. Throws the first failure.
    using RowValues = std::function<void(size_t row, std::vector<SQLiteValue>& values)>;
    void executeUpdates(const QString& sql, size_t rowCount, const RowValues& rowValues);

    // The user_version pragma, read as SQLite's signed 32 bits taken unsigned (−1 reads 4294967295).
    uint32_t userVersion();
    void setUserVersion(uint32_t version);

    // What tells whether two reads saw the same content: the rows this connection has changed so far, and the
    // data version that commits by other connections (other processes included) move on. Equal versions mean
    // nothing was written in between. Throws when the data version cannot be read.
    struct ContentVersion {
        int64_t changesHere = 0;
        int64_t dataVersion = 0;
        friend bool operator==(const ContentVersion&, const ContentVersion&) = default;
    };
    ContentVersion contentVersion();

    int64_t lastInsertRowId() const noexcept;
    SQLiteError lastError() const;
    QString lastErrorMessage() const { return lastError().message(); }

    // Asks SQLite itself, so a transaction that SQLite rolled back on its own (disk full, I/O error)
    // is not mistaken for an open one.
    bool isInTransaction() const noexcept;
    // A transaction begun here stays this connection's until commit() or rollback() ends it. When SQLite has
    // rolled it back by itself in the meantime, every statement fails with the error that ended it (a commit
    // and a new begin included), so that nothing meant for it is written in a transaction of its own; rollback()
    // then just ends it.
    void beginTransaction(); // exclusive
    void commit();
    void rollback();

    // Runs `body` inside one transaction. Inside an open transaction it just runs the body, whose
    // error passes unchanged and is left to the outermost call; so does a transaction that SQLite has
    // rolled back by itself, whose error the body's statements (and a nested call) meet. Otherwise it
    // begins an exclusive transaction, runs the body and commits; when the body or the commit fails, it
    // rolls back whatever is still open and rethrows that failure, or the rollback's error when the
    // rollback fails too. A failed begin leaves nothing to roll back and throws its own error.
    template <typename Body> std::invoke_result_t<Body&> performInTransaction(Body&& body);

    void checkpoint(CheckpointMode mode);

private:
    [[noreturn]] void rollBackAndRethrow(std::exception_ptr failure);
    void bindAll(sqlite3_stmt* statement, const std::vector<SQLiteValue>& values);
    void runToCompletion(SQLiteResultSet& resultSet);

    std::optional<QString> m_path;
    std::chrono::milliseconds m_busyTimeout{0};
    std::shared_ptr<SQLiteConnection> m_connection;
};

template <typename Body> std::invoke_result_t<Body&> SQLiteDatabase::performInTransaction(Body&& body)
{
    using Result = std::invoke_result_t<Body&>;
    if (isInTransaction())
        return body();
    // Refused, with its error, while a transaction begun earlier is one that SQLite rolled back: whoever began
    // that one ends it.
    beginTransaction();
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<Result>) {
            body();
            commit();
            return;
        } else {
            Result result = body();
            commit();
            return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rollBackAndRethrow(failure);
}

} // namespace quorvel
