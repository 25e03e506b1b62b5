#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>

#include "Date.h"
#include "Decimal.h"

struct sqlite3_stmt;

namespace quorvel {

class SQLiteConnection;

// The rows of one query, read forward only. Call next() before reading the first row; columns are
// found by name (case-insensitively; where a join repeats a name, the first such column). Every
// reader gives nothing for a missing column, for NULL and when no row is current; the numeric readers
// also give nothing for text and blobs. Move-only; keep it no longer than its database.
class SQLiteResultSet {
public:
    SQLiteResultSet(SQLiteResultSet&& other) noexcept;
    SQLiteResultSet& operator=(SQLiteResultSet&& other) noexcept;
    ~SQLiteResultSet();

    // Advances to the next row; false once the rows are exhausted. Throws SQLiteError when SQLite
    // fails while stepping (the database records it as its last error).
    bool next();
    // Ends the query early and releases the statement; also done on destruction.
    void close() noexcept;

    bool columnIsNull(const QString& name) const;
    // INTEGER as is; REAL only when it is a whole number within range.
    std::optional<int64_t> int64ForColumn(const QString& name) const;
    std::optional<double> doubleForColumn(const QString& name) const;
    // INTEGER exactly; REAL through the double's shortest round-trip text, so a stored 0.1 reads 0.1.
    std::optional<Decimal> decimalForColumn(const QString& name) const;
    // TEXT and BLOB as UTF-8; numbers as their plain text.
    std::optional<QString> textForColumn(const QString& name) const;
    // REAL (or whole INTEGER) seconds since 1970-01-01 UTC.
    std::optional<Date> dateForColumn(const QString& name) const;
    // BLOB and TEXT bytes; numbers as the bytes of their text. A zero-length BLOB gives empty bytes.
    std::optional<QByteArray> bytesForColumn(const QString& name) const;

private:
    friend class SQLiteDatabase;
    SQLiteResultSet(std::shared_ptr<SQLiteConnection> connection, QString sql, sqlite3_stmt* statement);

    // The index of the named column with a value on the current row, or nothing.
    std::optional<int> valueIndex(const QString& name) const;

    std::shared_ptr<SQLiteConnection> m_connection;
    QString m_sql;
    sqlite3_stmt* m_statement = nullptr;
    bool m_onRow = false;
    mutable std::optional<QHash<QString, int>> m_columnIndexes; // lower-cased name → index, built on first read
};

} // namespace quorvel
