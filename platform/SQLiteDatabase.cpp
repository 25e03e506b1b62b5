/*
 * Runs SQL on one SQLite connection, held in a SQLiteConnection that result sets share. Each entry
 * point first needs an open handle, and except for open, close and setBusyTimeout it checks that
 * no transaction begun here was lost. It then records success on the connection, or records the
 * failure and throws it as an SQLiteError. Statements come from the connection's cache and go back
 * through SQLiteResultSet or a scope guard. beginTransaction, commit and rollback mark the
 * connection, so after SQLite rolls back by itself every statement fails until rollback.
 */
#include "SQLiteDatabase.h"

#include "SQLiteConnection.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <iostream>
#include <utility>

namespace quorvel {

namespace {

// The result of the matching sqlite3_bind call goes out through `result`, because std::visit
// returns nothing here; `index` counts from 1.
void bindValue(sqlite3_stmt* statement, int index, const SQLiteValue& value, int& result)
{
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                result = sqlite3_bind_null(statement, index);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                result = sqlite3_bind_int64(statement, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                result = sqlite3_bind_double(statement, index, v);
            } else if constexpr (std::is_same_v<T, Decimal>) {
                // A double holds whole numbers exactly only up to 2^53; money and share counts are
                // whole numbers of minor units, so they go in as integers.
                if (v.isNaN())
                    result = sqlite3_bind_null(statement, index);
                else if (const auto whole = v.isInteger() ? v.toInt64() : std::nullopt)
                    result = sqlite3_bind_int64(statement, index, *whole);
                else
                    result = sqlite3_bind_double(statement, index, v.toDouble());
            } else if constexpr (std::is_same_v<T, QString>) {
                const QByteArray utf8 = v.toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the local utf8
                // buffer may die at the end of this branch.
                result = sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                             SQLITE_TRANSIENT, SQLITE_UTF8);
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                if (v.isEmpty()) // a null pointer would bind NULL
                    result = sqlite3_bind_zeroblob(statement, index, 0);
                else
                    result = sqlite3_bind_blob64(statement, index, v.constData(), sqlite3_uint64(v.size()),
                                                 SQLITE_TRANSIENT);
            } else if constexpr (std::is_same_v<T, Date>) {
                // A Date is stored as a REAL number of seconds since 1970, fractions kept.
                result = sqlite3_bind_double(statement, index, v.secondsSince1970);
            }
        },
        value.storage());
}

int toSQLiteMode(SQLiteDatabase::CheckpointMode mode)
{
    switch (mode) {
    case SQLiteDatabase::CheckpointMode::passive:
        return SQLITE_CHECKPOINT_PASSIVE;
    case SQLiteDatabase::CheckpointMode::full:
        return SQLITE_CHECKPOINT_FULL;
    case SQLiteDatabase::CheckpointMode::restart:
        return SQLITE_CHECKPOINT_RESTART;
    case SQLiteDatabase::CheckpointMode::truncate:
        return SQLITE_CHECKPOINT_TRUNCATE;
    }
    // Reached only for a value outside the enumeration.
    return SQLITE_CHECKPOINT_PASSIVE;
}

} // namespace

SQLiteDatabase::SQLiteDatabase(std::optional<QString> path)
    : m_path(std::move(path)), m_connection(std::make_shared<SQLiteConnection>())
{
    // The absolute native path only names the file in errors; open uses m_path exactly as given,
    // and no path means an in-memory database.
    if (m_path)
        m_connection->setPath(QDir::toNativeSeparators(QFileInfo(*m_path).absoluteFilePath()));
}

SQLiteDatabase::~SQLiteDatabase()
{
    // close fails while result sets still hold unfinalized statements.
    if (!isOpen() || close())
        return;
    std::cout << "Failed to close database: " << lastErrorMessage().toStdString() << std::endl;
    // Leave the handle to SQLite, which frees it once the last open result set is finished.
    sqlite3* handle = m_connection->handle();
    // The handle is cleared first, so result sets sharing the connection see a closed database;
    // sqlite3_close_v2 delays the real close until their statements are finalized.
    m_connection->setHandle(nullptr);
    sqlite3_close_v2(handle);
}

void SQLiteDatabase::open()
{
    // Opening an open database does nothing.
    if (isOpen())
        return;
    const QByteArray location = m_path ? m_path->toUtf8() : QByteArrayLiteral(":memory:");
    sqlite3* handle = nullptr;
    // Without SQLite's per-connection mutex, which every call (each column read of each row) would otherwise
    // take: like this object, a connection is used by one thread at a time.
    const int result = sqlite3_open_v2(location.constData(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        // A failed open may still hand back a handle that carries the message; it is read before
        // the handle is closed, and passed on so the file's errno comes from it.
        const SQLiteError error = handle
                                      ? m_connection->recordFailure(sqlite3_errcode(handle),
                                                                    QString::fromUtf8(sqlite3_errmsg(handle)), handle)
                                      : m_connection->recordFailure(result);
        sqlite3_close(handle);
        throw error;
    }
    // Before anything reads the file.
    sqlite3_busy_timeout(handle, int(m_busyTimeout.count()));
    m_connection->setHandle(handle);
    m_connection->recordSuccess();
}

// The timeout is kept for later opens and also applied at once to an open handle.
void SQLiteDatabase::setBusyTimeout(std::chrono::milliseconds timeout)
{
    m_busyTimeout = timeout;
    if (sqlite3* handle = m_connection->handle())
        sqlite3_busy_timeout(handle, int(m_busyTimeout.count()));
}

bool SQLiteDatabase::close() noexcept
{
    sqlite3* handle = m_connection->handle();
    if (!handle)
        return true;
    // sqlite3_close refuses while any statement is unfinalized, so the idle cache is emptied
    // first. On failure the handle stays set and the database stays open, so close can be called
    // again.
    m_connection->finalizeCachedStatements();
    const int result = sqlite3_close(handle);
    if (result != SQLITE_OK) {
        m_connection->recordFailure(result);
        return false;
    }
    m_connection->setHandle(nullptr);
    m_connection->recordSuccess();
    return true;
}

bool SQLiteDatabase::isOpen() const noexcept
{
    return m_connection->handle() != nullptr;
}

void SQLiteDatabase::executeStatements(const QString& sql)
{
    sqlite3* handle = m_connection->handle();
    if (!handle)
        m_connection->throwNotOpen();
    m_connection->requireTransactionNotLost();
    char* message = nullptr;
    // sqlite3_exec runs every statement in `sql` in turn, binds nothing and caches nothing;
    // statements before a failing one have already run.
    const int result = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(result));
        sqlite3_free(message);
        throw m_connection->recordFailure(result, text);
    }
    m_connection->recordSuccess();
}

void SQLiteDatabase::bindAll(sqlite3_stmt* statement, const std::vector<SQLiteValue>& values)
{
    const int parameterCount = sqlite3_bind_parameter_count(statement);
    // Two "?" with one value throws SQLITE_RANGE, "The statement has 2 parameters, but 1 values
    // were given."
    if (size_t(parameterCount) != values.size())
        throw m_connection->recordFailure(SQLITE_RANGE,
                                          QStringLiteral("The statement has %1 parameters, but %2 values were given.")
                                              .arg(parameterCount)
                                              .arg(values.size()));
    for (int i = 0; i < parameterCount; ++i) {
        int result = SQLITE_OK;
        bindValue(statement, i + 1, values[size_t(i)], result);
        if (result != SQLITE_OK)
            throw m_connection->recordFailure(result);
    }
}

SQLiteResultSet SQLiteDatabase::executeQuery(const QString& sql, const std::vector<SQLiteValue>& values)
{
    sqlite3_stmt* statement = m_connection->takeStatement(sql);
    // The result set exists before binding, so a bind failure still gives the statement back.
    // Nothing has run yet; stepping happens in next().
    SQLiteResultSet resultSet(m_connection, sql, statement); // gives the statement back on any exit
    bindAll(statement, values);
    m_connection->recordSuccess();
    return resultSet;
}

void SQLiteDatabase::executeUpdates(const QString& sql, size_t rowCount, const RowValues& rowValues)
{
    // With no rows, no statement is even prepared.
    if (rowCount == 0)
        return;
    sqlite3_stmt* statement = m_connection->takeStatement(sql);
    // Gives the statement back on every exit, throws included; returnStatement resets it and
    // clears its bindings.
    struct GiveBack {
        SQLiteConnection& connection;
        const QString& sql;
        sqlite3_stmt* statement;
        ~GiveBack() { connection.returnStatement(sql, statement); }
    } giveBack{*m_connection, sql, statement};

    std::vector<SQLiteValue> values;
    for (size_t row = 0; row < rowCount; ++row) {
        values.clear();
        // values is cleared before each call, so rowValues appends one row's values from empty.
        rowValues(row, values);
        bindAll(statement, values);
        const int result = sqlite3_step(statement);
        // A row from the statement is no failure; the reset below drops whatever rows remain, so
        // the next row can be bound.
        if (result != SQLITE_DONE && result != SQLITE_ROW)
            throw m_connection->recordFailure(result);
        sqlite3_reset(statement);
    }
    m_connection->recordSuccess();
}

void SQLiteDatabase::executeUpdate(const QString& sql, const std::vector<SQLiteValue>& values)
{
    SQLiteResultSet resultSet = executeQuery(sql, values);
    // Steps until no row is left, so the whole statement runs.
    runToCompletion(resultSet);
}

void SQLiteDatabase::runToCompletion(SQLiteResultSet& resultSet)
{
    while (resultSet.next()) {
    }
}

uint32_t SQLiteDatabase::userVersion()
{
    SQLiteResultSet resultSet = executeQuery(QStringLiteral("PRAGMA user_version;"));
    if (!resultSet.next())
        throw m_connection->recordFailure(SQLITE_ERROR, QStringLiteral("The user version could not be read."));
    // A NULL value reads as version 0.
    return static_cast<uint32_t>(resultSet.int64ForColumn(QStringLiteral("user_version")).value_or(0));
}

void SQLiteDatabase::setUserVersion(uint32_t version)
{
    // A pragma takes no bound values; the number is formatted here, never taken from text.
    executeStatements(QStringLiteral("PRAGMA user_version = %1;").arg(static_cast<int32_t>(version)));
}

SQLiteDatabase::ContentVersion SQLiteDatabase::contentVersion()
{
    SQLiteResultSet resultSet = executeQuery(QStringLiteral("PRAGMA data_version;"));
    if (!resultSet.next())
        throw m_connection->recordFailure(SQLITE_ERROR, QStringLiteral("The data version could not be read."));
    ContentVersion version;
    // data_version changes when another connection commits, and the total of changes covers this
    // connection's own writes, so a change from either side alters the pair.
    version.dataVersion = resultSet.int64ForColumn(0).value_or(0);
    if (sqlite3* handle = m_connection->handle())
        version.changesHere = sqlite3_total_changes64(handle);
    return version;
}

int64_t SQLiteDatabase::lastInsertRowId() const noexcept
{
    sqlite3* handle = m_connection->handle();
    return handle ? sqlite3_last_insert_rowid(handle) : 0;
}

SQLiteError SQLiteDatabase::lastError() const
{
    return m_connection->lastError();
}

bool SQLiteDatabase::isInTransaction() const noexcept
{
    sqlite3* handle = m_connection->handle();
    // Autocommit off means some transaction is open, whether begun here or through SQL passed to
    // executeStatements.
    return handle && sqlite3_get_autocommit(handle) == 0;
}

void SQLiteDatabase::beginTransaction()
{
    // EXCLUSIVE takes the write lock at the start. The connection is marked only once BEGIN
    // succeeds.
    executeUpdate(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION;"));
    m_connection->transactionBegan();
}

void SQLiteDatabase::commit()
{
    executeUpdate(QStringLiteral("COMMIT TRANSACTION;"));
    // If COMMIT throws, the transaction stays marked for the caller to roll back.
    m_connection->transactionEnded();
}

void SQLiteDatabase::rollback()
{
    // After some errors SQLite has already rolled back by itself: a rollback then could only fail.
    if (m_connection->isTransactionLost()) {
        // Ends the marking without running SQL.
        m_connection->transactionEnded();
        return;
    }
    executeUpdate(QStringLiteral("ROLLBACK TRANSACTION;"));
    m_connection->transactionEnded();
}

void SQLiteDatabase::rollBackAndRethrow(std::exception_ptr failure)
{
    rollback(); // its own failure replaces the kept one
    std::rethrow_exception(failure);
}

void SQLiteDatabase::checkpoint(CheckpointMode mode)
{
    sqlite3* handle = m_connection->handle();
    if (!handle)
        m_connection->throwNotOpen();
    m_connection->requireTransactionNotLost();
    // A null database name checkpoints every attached database; the frame counts are not asked
    // for.
    const int result = sqlite3_wal_checkpoint_v2(handle, nullptr, toSQLiteMode(mode), nullptr, nullptr);
    if (result != SQLITE_OK)
        throw m_connection->recordFailure(result);
    m_connection->recordSuccess();
}

} // namespace quorvel
