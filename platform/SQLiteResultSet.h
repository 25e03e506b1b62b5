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
struct sqlite3_value;

namespace quorvel {

class SQLiteConnection;

// The rows of one query, read forward only. Call next() before reading the first row; columns are
// found by name (case-insensitively; where a join repeats a name, the first such column), or by the
// index columnIndex() found for a name, which reads many rows without a look-up per value. Every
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

    // The index of the named column, found as the readers by name find it; nothing when there is none.
    std::optional<int> columnIndex(const QString& name) const;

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

    // The storage class of a value as SQLite holds it.
    enum class StorageClass { null, integer, real, text, blob };

    // The same readers by column index; an index outside the result's columns reads as a missing column.
    bool columnIsNull(int index) const;
    // Null for a missing column or when no row is current.
    StorageClass storageClassForColumn(int index) const;
    std::optional<int64_t> int64ForColumn(int index) const;
    std::optional<double> doubleForColumn(int index) const;
    std::optional<Decimal> decimalForColumn(int index) const;
    std::optional<QString> textForColumn(int index) const;
    std::optional<Date> dateForColumn(int index) const;
    std::optional<QByteArray> bytesForColumn(int index) const;

private:
    friend class SQLiteDatabase;
    SQLiteResultSet(std::shared_ptr<SQLiteConnection> connection, QString sql, sqlite3_stmt* statement);

    // The index of the named column, or −1 when there is none.
    int indexOfName(const QString& name) const;
    // The column's value on the current row; null without a row or such a column.
    sqlite3_value* valueAt(int index) const;
    // The SQLite type of the column's value on the current row; SQLITE_NULL without a row or such a column.
    int typeAt(int index) const;
    const QHash<QString, int>& columnIndexes() const;

    std::shared_ptr<SQLiteConnection> m_connection;
    QString m_sql;
    sqlite3_stmt* m_statement = nullptr;
    int m_columnCount = 0; // of the current row's statement
    bool m_onRow = false;
    mutable std::optional<QHash<QString, int>> m_columnIndexes; // lower-cased name → index, built on first read
};

} // namespace quorvel
