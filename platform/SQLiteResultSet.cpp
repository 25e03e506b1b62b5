/*
 * Reads the rows of one prepared statement that it borrows from a shared connection. It holds the
 * connection by shared pointer and hands the statement back to it, with the SQL it was prepared
 * for, whenever it is closed: by the caller, at the end of the rows, on a failure, when
 * overwritten by a move, or on destruction. next() steps the statement, records success or failure
 * on the connection and marks whether a row is current. The readers take the current row's values
 * through valueAt and typeAt, which return nothing without a row. Column names resolve through a
 * lazily built map that also learns each spelling the caller uses.
 */
#include "SQLiteResultSet.h"

#include "SQLiteConnection.h"

#include <QLocale>

#include <sqlite3.h>

#include <cmath>
#include <utility>

namespace quorvel {

SQLiteResultSet::SQLiteResultSet(std::shared_ptr<SQLiteConnection> connection, QString sql, sqlite3_stmt* statement)
    : m_connection(std::move(connection)), m_sql(std::move(sql)), m_statement(statement)
{
}

// The source is left without a statement, so its destructor's close() returns nothing and the
// statement is handed back exactly once.
SQLiteResultSet::SQLiteResultSet(SQLiteResultSet&& other) noexcept
    : m_connection(std::move(other.m_connection)), m_sql(std::move(other.m_sql)),
      m_statement(std::exchange(other.m_statement, nullptr)), m_columnCount(std::exchange(other.m_columnCount, 0)),
      m_onRow(std::exchange(other.m_onRow, false)), m_columnIndexes(std::move(other.m_columnIndexes))
{
}

SQLiteResultSet& SQLiteResultSet::operator=(SQLiteResultSet&& other) noexcept
{
    // The guard matters for self-move: without it, close() would release the very statement about
    // to be taken over.
    if (this != &other) {
        // This object's own statement goes back to the connection before another one replaces it.
        close();
        m_connection = std::move(other.m_connection);
        m_sql = std::move(other.m_sql);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_columnCount = std::exchange(other.m_columnCount, 0);
        m_onRow = std::exchange(other.m_onRow, false);
        m_columnIndexes = std::move(other.m_columnIndexes);
    }
    return *this;
}

SQLiteResultSet::~SQLiteResultSet()
{
    close();
}

void SQLiteResultSet::close() noexcept
{
    m_onRow = false;
    // A moved-from object has no connection; clearing m_statement afterwards makes a second
    // close() do nothing.
    if (m_statement && m_connection)
        m_connection->returnStatement(m_sql, m_statement);
    m_statement = nullptr;
}

bool SQLiteResultSet::next()
{
    // Cleared first, so that a finished, failed or refused step leaves no row for the readers.
    m_onRow = false;
    if (!m_statement)
        return false;
    // The database was closed while this result set lived; the statement is released before the
    // closed connection is reported.
    if (!m_connection->handle()) {
        close();
        m_connection->throwNotOpen();
    }
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        m_connection->recordSuccess();
        m_onRow = true;
        // Stored per row for valueAt's bounds check.
        m_columnCount = sqlite3_column_count(m_statement);
        return true;
    }
    if (result == SQLITE_DONE) {
        m_connection->recordSuccess();
        close(); // a further step would start the query over
        return false;
    }
    // Recorded as the connection's last error before the statement is released and the error is
    // thrown.
    const SQLiteError error = m_connection->recordFailure(result);
    close();
    throw error;
}

const QHash<QString, int>& SQLiteResultSet::columnIndexes() const
{
    if (!m_columnIndexes) {
        QHash<QString, int> indexes;
        // Once built the map is kept, so it reflects the columns known at the first look-up; a
        // closed result set has none.
        const int count = m_statement ? sqlite3_column_count(m_statement) : 0;
        for (int i = 0; i < count; ++i) {
            const QString key = QString::fromUtf8(sqlite3_column_name(m_statement, i)).toLower();
            // With a join over "a.id, b.id" both columns are named "id", and the first, index 0,
            // wins.
            if (!indexes.contains(key))
                indexes.insert(key, i);
        }
        m_columnIndexes = std::move(indexes);
    }
    return *m_columnIndexes;
}

std::optional<int> SQLiteResultSet::columnIndex(const QString& name) const
{
    const int index = indexOfName(name);
    if (index < 0)
        return std::nullopt;
    return index;
}

int SQLiteResultSet::indexOfName(const QString& name) const
{
    // Called only to make sure m_columnIndexes exists before it is searched below.
    columnIndexes();
    // Rows are read with the same few names over and over: each name is also remembered as the caller spelled
    // it (−1 when there is no such column), so that only its first look-up makes a lower-cased copy.
    auto found = m_columnIndexes->constFind(name);
    if (found == m_columnIndexes->cend()) {
        const auto lowerCased = m_columnIndexes->constFind(name.toLower());
        // Example: the first look-up of "Price" misses, finds "price" at 2 and stores "Price"→2;
        // later look-ups of "Price" hit directly. An unknown name is stored as −1.
        found = m_columnIndexes->insert(name, lowerCased == m_columnIndexes->cend() ? -1 : *lowerCased);
    }
    return *found;
}

sqlite3_value* SQLiteResultSet::valueAt(int index) const
{
    // Also covers the −1 that indexOfName gives for a missing column.
    if (!m_onRow || index < 0 || index >= m_columnCount)
        return nullptr;
    // The row's own value, read in place: the numeric readers take its type and number from it with one
    // call into the statement instead of two.
    return sqlite3_column_value(m_statement, index);
}

int SQLiteResultSet::typeAt(int index) const
{
    sqlite3_value* value = valueAt(index);
    return value ? sqlite3_value_type(value) : SQLITE_NULL;
}

SQLiteResultSet::StorageClass SQLiteResultSet::storageClassForColumn(int index) const
{
    switch (typeAt(index)) {
    case SQLITE_INTEGER:
        return StorageClass::integer;
    case SQLITE_FLOAT:
        return StorageClass::real;
    case SQLITE_TEXT:
        return StorageClass::text;
    case SQLITE_BLOB:
        return StorageClass::blob;
    default:
        return StorageClass::null;
    }
}

bool SQLiteResultSet::columnIsNull(const QString& name) const
{
    return columnIsNull(indexOfName(name));
}

bool SQLiteResultSet::columnIsNull(int index) const
{
    return typeAt(index) == SQLITE_NULL;
}

std::optional<int64_t> SQLiteResultSet::int64ForColumn(const QString& name) const
{
    return int64ForColumn(indexOfName(name));
}

std::optional<int64_t> SQLiteResultSet::int64ForColumn(int index) const
{
    sqlite3_value* column = valueAt(index);
    switch (column ? sqlite3_value_type(column) : SQLITE_NULL) {
    case SQLITE_INTEGER:
        return sqlite3_value_int64(column);
    case SQLITE_FLOAT: {
        const double value = sqlite3_value_double(column);
        // 2^63 is exactly representable; every whole double below it converts without loss.
        if (std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
            return static_cast<int64_t>(value);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> SQLiteResultSet::doubleForColumn(const QString& name) const
{
    return doubleForColumn(indexOfName(name));
}

std::optional<double> SQLiteResultSet::doubleForColumn(int index) const
{
    sqlite3_value* column = valueAt(index);
    switch (column ? sqlite3_value_type(column) : SQLITE_NULL) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        // An INTEGER column above 2^53 reads as the nearest double.
        return sqlite3_value_double(column);
    default:
        return std::nullopt;
    }
}

std::optional<Decimal> SQLiteResultSet::decimalForColumn(const QString& name) const
{
    return decimalForColumn(indexOfName(name));
}

std::optional<Decimal> SQLiteResultSet::decimalForColumn(int index) const
{
    sqlite3_value* column = valueAt(index);
    switch (column ? sqlite3_value_type(column) : SQLITE_NULL) {
    case SQLITE_INTEGER:
        return Decimal(static_cast<int64_t>(sqlite3_value_int64(column)));
    case SQLITE_FLOAT: {
        const Decimal value = Decimal::fromDouble(sqlite3_value_double(column));
        if (value.isNaN()) // an infinity, or beyond the decimal range
            return std::nullopt;
        return value;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> SQLiteResultSet::textForColumn(const QString& name) const
{
    return textForColumn(indexOfName(name));
}

std::optional<QString> SQLiteResultSet::textForColumn(int index) const
{
    // typeAt has already checked the row and the index, so the direct column calls below only ever
    // see a valid column on the current row.
    switch (typeAt(index)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return QString::number(static_cast<qlonglong>(sqlite3_column_int64(m_statement, index)));
    case SQLITE_FLOAT:
        // Shortest round-trip text: a stored 0.1 reads "0.1", and an INTEGER 42 reads "42".
        return QString::number(sqlite3_column_double(m_statement, index), 'g', QLocale::FloatingPointShortest);
    default: {
        // TEXT and BLOB alike; the length is taken after the text call so that it counts the UTF-8
        // bytes just produced.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, index));
    }
    }
}

std::optional<Date> SQLiteResultSet::dateForColumn(const QString& name) const
{
    return dateForColumn(indexOfName(name));
}

std::optional<Date> SQLiteResultSet::dateForColumn(int index) const
{
    // Going through doubleForColumn lets INTEGER seconds count as well: 86400 is one day after the
    // epoch.
    const auto seconds = doubleForColumn(index);
    if (!seconds)
        return std::nullopt;
    return Date(*seconds);
}

std::optional<QByteArray> SQLiteResultSet::bytesForColumn(const QString& name) const
{
    return bytesForColumn(indexOfName(name));
}

std::optional<QByteArray> SQLiteResultSet::bytesForColumn(int index) const
{
    switch (typeAt(index)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, index));
        return QByteArray(bytes, sqlite3_column_bytes(m_statement, index));
    }
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        return QByteArray(text, sqlite3_column_bytes(m_statement, index));
    }
    default:
        // Reached only for INTEGER and REAL, for which textForColumn always returns a value: 2.5
        // gives the bytes "2.5".
        return textForColumn(index)->toUtf8();
    }
}

} // namespace quorvel
