/*
 * Tests SQLiteDatabase and its result sets against real SQLite connections, in memory or in files
 * under a temporary directory. Values go in as SQLiteValue parameters and come back through typed
 * column readers, which give an empty optional when a value is null, missing or not convertible.
 * Errors arrive as SQLiteError with SQLite's code and message and are also kept as the
 * connection's lastError. The file fixture and the helpers kindOf and values read state back,
 * often through a second connection that sees only committed data. Transaction tests cover nesting
 * in performInTransaction, rollback on exceptions and failed commits, and transactions SQLite
 * ended by itself.
 */
#include "SQLiteDatabase.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>

using namespace quorvel;

namespace {

// Returns the SQLite storage class of v in the row with id rowId, as typeof names it; the ?
// fallback only appears when no row was read, and the EXPECT flags that case as well.
QString kindOf(SQLiteDatabase& db, int64_t rowId)
{
    auto rows = db.executeQuery("SELECT typeof(v) AS kind FROM t WHERE rowid = ?", {rowId});
    EXPECT_TRUE(rows.next());
    return rows.textForColumn("kind").value_or("?");
}

// Collects every x of table t in ascending order; the dereference assumes x is never NULL, which
// holds for the tables these tests build.
std::vector<int64_t> values(SQLiteDatabase& db)
{
    std::vector<int64_t> result;
    auto rows = db.executeQuery("SELECT x FROM t ORDER BY x");
    while (rows.next())
        result.push_back(*rows.int64ForColumn("x"));
    return result;
}

// Gives each test a fresh temporary directory; test.sqlite3 inside it only exists once a test
// opens a database at that path.
class SQLiteFile : public ::testing::Test {
protected:
    QString path() const { return m_directory.filePath("test.sqlite3"); }

    // A file holding table t(x UNIQUE) with the row 1.
    void createTable()
    {
        // The connection is local and closes when the function returns, so later connections see
        // the committed table and its row.
        SQLiteDatabase db(path());
        db.open();
        db.executeStatements("CREATE TABLE t (x INTEGER UNIQUE); INSERT INTO t VALUES (1);");
    }

    std::vector<int64_t> valuesOnDisk() const
    {
        // A separate connection sees only what was committed to the file, unlike values(db) on the
        // connection that is still inside a transaction.
        SQLiteDatabase other(path());
        other.open();
        return values(other);
    }

    QTemporaryDir m_directory;
};

} // namespace

TEST(SQLiteDatabase, BindsEachKindAsItsStorageClassAndReadsItBack)
{
    SQLiteDatabase db;
    db.open();
    db.executeStatements("CREATE TABLE t (v)"); // no affinity: the bound storage class is kept

    // 2^60 fits a double exactly, while 2^60+1 needs 61 significant bits, so the pair shows whole
    // decimals are bound as integers and not through a double.
    const Decimal twoTo60 = Decimal(int64_t(1) << 60);
    const Decimal twoTo60Plus1 = Decimal((int64_t(1) << 60) + 1); // no double holds it
    struct Case {
        const char* name;
        SQLiteValue value;
        const char* kind;
    };
    // Whole decimals within int64 range become integer even when written with fraction digits, as
    // 1234.00 shows; fractional decimals and those beyond int64, like 1e20, go in as real; dates
    // are stored as real seconds, and an empty QByteArray still binds as a zero-length blob, not
    // as NULL.
    const std::vector<Case> cases{
        {"int64 max", std::numeric_limits<int64_t>::max(), "integer"},
        {"int", -7, "integer"},
        {"decimal 2^60", twoTo60, "integer"},
        {"decimal 2^60+1", twoTo60Plus1, "integer"},
        {"whole decimal with fraction digits", Decimal::fromString("1234.00"), "integer"},
        {"decimal 0.1", Decimal::fromString("0.1"), "real"},
        {"decimal beyond int64", Decimal::fromString("1e20"), "real"},
        {"double", 2.5, "real"},
        {"text", QString::fromUtf8("Zürich ✓"), "text"},
        {"bytes", QByteArray("a\0b", 3), "blob"},
        {"empty bytes", QByteArray(), "blob"},
        {"date", Date(1700000000.25), "real"},
        {"absent optional", std::optional<Decimal>(), "null"},
        {"present optional", std::optional<int64_t>(42), "integer"},
    };
    // Each insert is checked through the row id it produced, so a wrong storage class names its
    // case in the failure.
    for (const auto& c : cases) {
        db.executeUpdate("INSERT INTO t (v) VALUES (?)", {c.value});
        EXPECT_EQ(kindOf(db, db.lastInsertRowId()).toStdString(), c.kind) << c.name;
    }

    auto rows = db.executeQuery("SELECT v FROM t ORDER BY rowid");
    // Advances the shared result set one row and hands it back, so each expectation below reads
    // the next case in insertion order.
    const auto nextRow = [&] {
        EXPECT_TRUE(rows.next());
        return &rows;
    };
    EXPECT_EQ(nextRow()->int64ForColumn("v"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(nextRow()->int64ForColumn("v"), -7);
    EXPECT_EQ(nextRow()->decimalForColumn("v"), twoTo60);
    // Compared as text because the value must come back digit for digit; 1152921504606846977 is
    // 2^60+1.
    EXPECT_EQ(nextRow()->decimalForColumn("v")->toStdString(), "1152921504606846977");
    EXPECT_EQ(nextRow()->decimalForColumn("v"), Decimal(1234));
    EXPECT_EQ(nextRow()->decimalForColumn("v")->toStdString(), "0.1");
    EXPECT_EQ(nextRow()->decimalForColumn("v"), Decimal::fromString("1e20"));
    EXPECT_EQ(nextRow()->doubleForColumn("v"), 2.5);
    EXPECT_EQ(nextRow()->textForColumn("v"), QString::fromUtf8("Zürich ✓"));
    EXPECT_EQ(nextRow()->bytesForColumn("v"), QByteArray("a\0b", 3));
    // The empty blob reads back as a present but empty array, which differs from the nullopt a
    // NULL gives.
    EXPECT_EQ(nextRow()->bytesForColumn("v"), QByteArray(""));
    EXPECT_EQ(nextRow()->dateForColumn("v"), Date(1700000000.25));
    EXPECT_TRUE(nextRow()->columnIsNull("v"));
    EXPECT_EQ(nextRow()->int64ForColumn("v"), 42);
    EXPECT_FALSE(rows.next());
}

TEST(SQLiteDatabase, ReadersGiveNothingForNullMissingAndNonNumericColumns)
{
    SQLiteDatabase db;
    db.open();
    db.executeStatements("CREATE TABLE t (number NUMERIC, date DATE, text CHAR, blob BLOB, empty);"
                         "INSERT INTO t VALUES ('12abc', 1700000000, 'x', x'0102', NULL);");
    auto rows = db.executeQuery("SELECT * FROM t");
    // Readers give an empty optional instead of failing while no row is current.
    EXPECT_FALSE(rows.decimalForColumn("number")) << "before the first row";
    ASSERT_TRUE(rows.next());

    // NUMERIC affinity keeps '12abc' as text because it is not a well-formed number, so every
    // numeric reader refuses it; absent names a column the query does not have.
    for (const char* column : {"number", "text", "blob", "empty", "absent"}) {
        EXPECT_FALSE(rows.decimalForColumn(column)) << column;
        EXPECT_FALSE(rows.int64ForColumn(column)) << column;
        EXPECT_FALSE(rows.dateForColumn(column)) << column;
    }
    // Only a NULL value or a missing column counts as null, and the text and blob readers give
    // nothing for both.
    for (const char* column : {"empty", "absent"}) {
        EXPECT_TRUE(rows.columnIsNull(column)) << column;
        EXPECT_FALSE(rows.textForColumn(column)) << column;
        EXPECT_FALSE(rows.bytesForColumn(column)) << column;
    }
    // A whole number in a DATE column comes back as INTEGER and still reads as that instant.
    EXPECT_EQ(rows.dateForColumn("DATE"), Date(1700000000));
    // Column names match regardless of case, as Number and DATE show.
    EXPECT_EQ(rows.textForColumn("Number"), "12abc");
    EXPECT_EQ(rows.bytesForColumn("blob"), QByteArray("\x01\x02"));
}

// Names are looked up once per result set and then remembered; each row must still answer for its own values.
TEST(SQLiteDatabase, RememberedColumnNamesStillReadEachRowsOwnValues)
{
    SQLiteDatabase db;
    db.open();
    db.executeStatements("CREATE TABLE t (n INTEGER, label CHAR);"
                         "INSERT INTO t VALUES (1, 'one'); INSERT INTO t VALUES (NULL, 'two');"
                         "INSERT INTO t VALUES (3, NULL);");
    auto rows = db.executeQuery("SELECT * FROM t ORDER BY rowid");
    std::vector<std::pair<std::optional<int64_t>, std::optional<QString>>> read;
    while (rows.next()) {
        // Asked on every row, because a missing name must stay missing after name lookups are
        // remembered.
        EXPECT_FALSE(rows.int64ForColumn("absent"));
        EXPECT_EQ(rows.int64ForColumn("N"), rows.int64ForColumn("n")); // either spelling, same column
        read.emplace_back(rows.int64ForColumn("n"), rows.textForColumn("Label"));
    }
    // The NULL n in the second row and the NULL label in the third show that each row is read for
    // its own values.
    const decltype(read) expected{{1, "one"}, {std::nullopt, "two"}, {3, std::nullopt}};
    EXPECT_EQ(read, expected);
}

// A column found once by name and then read by index gives what reading by name gives, row after row.
TEST(SQLiteDatabase, ColumnIndexesReadWhatNamesRead)
{
    SQLiteDatabase db;
    db.open();
    db.executeStatements("CREATE TABLE a (id INTEGER, n INTEGER, label CHAR); CREATE TABLE b (id INTEGER, note CHAR);"
                         "INSERT INTO a VALUES (1, 1, 'one'); INSERT INTO a VALUES (2, NULL, 'two');"
                         "INSERT INTO b VALUES (1, 'first');");
    // Both tables have an id column, so the result holds two; the LEFT JOIN leaves b's columns
    // NULL for a's second row.
    auto rows = db.executeQuery("SELECT a.*, b.* FROM a LEFT JOIN b ON b.id = a.id ORDER BY a.id");
    const auto n = rows.columnIndex("N"); // known before the first row, whatever the spelling
    const auto id = rows.columnIndex("id");
    const auto note = rows.columnIndex("note");
    ASSERT_TRUE(n && id && note);
    // a.* comes first in the select list, so the first id is a.id at index 0.
    EXPECT_EQ(*id, 0) << "a repeated name is its first column";
    EXPECT_FALSE(rows.columnIndex("absent"));
    EXPECT_FALSE(rows.int64ForColumn(*n)) << "before the first row";

    std::vector<std::tuple<std::optional<int64_t>, std::optional<int64_t>, std::optional<QString>>> read;
    while (rows.next()) {
        EXPECT_EQ(rows.int64ForColumn(*n), rows.int64ForColumn("n"));
        EXPECT_EQ(rows.columnIsNull(*note), rows.columnIsNull("note"));
        // Indexes out of range, negative or past the last column, give nothing instead of failing.
        EXPECT_FALSE(rows.int64ForColumn(-1));
        EXPECT_FALSE(rows.textForColumn(99));
        read.emplace_back(rows.int64ForColumn(*id), rows.int64ForColumn(*n), rows.textForColumn(*note));
    }
    const decltype(read) expected{{1, 1, "first"}, {2, std::nullopt, std::nullopt}};
    EXPECT_EQ(read, expected);
    // Once next() has returned false no row is current, so reading by index gives nothing again.
    EXPECT_FALSE(rows.int64ForColumn(*id)) << "after the last row";
}

TEST(SQLiteDatabase, NumbersReadAcrossIntegerAndReal)
{
    SQLiteDatabase db;
    db.open();
    struct Case {
        const char* sql;
        std::optional<int64_t> integer;
        std::optional<Decimal> decimal;
    };
    // A real with no fraction such as 3.0 also reads as an integer; 2.5, -0.1 and 9.3e18, which is
    // past the int64 maximum of about 9.22e18, give no integer but still a decimal; 9e999
    // overflows to infinity, which gives neither.
    const std::vector<Case> cases{
        {"SELECT 1234 AS v", 1234, Decimal(1234)},
        {"SELECT 3.0 AS v", 3, Decimal(3)},
        {"SELECT 2.5 AS v", std::nullopt, Decimal::fromString("2.5")},
        {"SELECT -0.1 AS v", std::nullopt, Decimal::fromString("-0.1")},
        {"SELECT 9.3e18 AS v", std::nullopt, Decimal::fromString("9300000000000000000")}, // beyond int64
        {"SELECT 9e999 AS v", std::nullopt, std::nullopt},                                // infinity
    };
    for (const auto& c : cases) {
        auto rows = db.executeQuery(c.sql);
        ASSERT_TRUE(rows.next()) << c.sql;
        EXPECT_EQ(rows.int64ForColumn("v"), c.integer) << c.sql;
        EXPECT_EQ(rows.decimalForColumn("v"), c.decimal) << c.sql;
    }
}

TEST(SQLiteDatabase, JoinedColumnsAreFoundByTheirFirstName)
{
    SQLiteDatabase db;
    db.open();
    db.executeStatements("CREATE TABLE a (id INTEGER PRIMARY KEY, name CHAR);"
                         "CREATE TABLE b (id INTEGER PRIMARY KEY, aId INTEGER, label CHAR);"
                         "INSERT INTO a VALUES (7, 'first'); INSERT INTO b VALUES (9, 7, 'second');");
    // SELECT * yields a.id before b.id; the lookup must take the first, giving 7 rather than b's
    // 9.
    auto rows = db.executeQuery("SELECT * FROM a LEFT JOIN b ON b.aId = a.id");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.int64ForColumn("id"), 7);
    EXPECT_EQ(rows.textForColumn("label"), "second");
}

TEST(SQLiteDatabase, FailuresCarrySQLiteCodeAndMessageAndBecomeTheLastError)
{
    SQLiteDatabase db;
    db.open();
    db.executeStatements("CREATE TABLE t (x INTEGER UNIQUE); INSERT INTO t VALUES (1);");
    struct Case {
        const char* name;
        std::function<void()> call;
        int code;
        const char* message;
    };
    // Each case fails on a different path: preparing, stepping into a constraint, a
    // multi-statement script, binding fewer values than placeholders, and a commit with no
    // transaction.
    const std::vector<Case> cases{
        {"syntax", [&] { db.executeQuery("SELEC x FROM t"); }, SQLITE_ERROR, "near \"SELEC\": syntax error"},
        {"constraint", [&] { db.executeUpdate("INSERT INTO t VALUES (?)", {1}); }, SQLITE_CONSTRAINT,
         "UNIQUE constraint failed: t.x"},
        {"script", [&] { db.executeStatements("INSERT INTO t VALUES (2); INSERT INTO u VALUES (1);"); }, SQLITE_ERROR,
         "no such table: u"},
        {"too few values", [&] { db.executeUpdate("INSERT INTO t VALUES (?)"); }, SQLITE_RANGE,
         "The statement has 1 parameters, but 0 values were given."},
        {"commit outside a transaction", [&] { db.commit(); }, SQLITE_ERROR,
         "cannot commit - no transaction is active"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const SQLiteError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
            EXPECT_EQ(error.message(), c.message) << c.name;
            // Every thrown error must equal the stored lastError, so a caller can still inspect
            // the failure after the throw.
            EXPECT_EQ(db.lastError(), error) << c.name;
        }
    }
    // A script runs its statements in order up to the failing one.
    EXPECT_EQ(values(db), (std::vector<int64_t>{1, 2}));
    // The successful query in values() leaves SQLITE_OK as lastError, so an earlier error does not
    // linger.
    EXPECT_EQ(db.lastError().code(), SQLITE_OK);
}

TEST_F(SQLiteFile, FailuresOfTheFileNameItAndSayWhatIsWrongBesideSQLitesOwnWords)
{
    createTable();
    // Returns the thrown SQLiteError, or nullopt when the call succeeds, so a missing failure
    // shows through ASSERT_TRUE.
    const auto failureOf = [](const std::function<void()>& call) -> std::optional<SQLiteError> {
        try {
            call();
        } catch (const SQLiteError& error) {
            return error;
        }
        return std::nullopt;
    };
    // A write version above 2 in the header: SQLite reads the file but writes nothing to it.
    {
        // Patches the file createTable made; the QFile closes when this block ends, so the byte is
        // on disk before SQLite opens the file.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(18));
        ASSERT_EQ(file.write("\x03", 1), 1);
    }
    SQLiteDatabase readOnly(path());
    readOnly.open();
    const auto refused = failureOf([&] { readOnly.executeUpdate("INSERT INTO t VALUES (2)"); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "attempt to write a readonly database");
    EXPECT_EQ(refused->path(), path());
    // what() wraps SQLite's message in a sentence that names the file and tells the user what to
    // do; description is the text lastError gives for the same failure.
    EXPECT_STREQ(refused->what(), ("The database “" + path() +
                                   "” cannot be changed because it is read-only (attempt to write a readonly "
                                   "database). Make the file, and the folder it is in, writable, then try again.")
                                      .toUtf8()
                                      .constData());
    EXPECT_EQ(readOnly.lastError().description(), refused->description());

    const QString garbage = m_directory.filePath("garbage.sqlite3");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of x carry no valid header; open still succeeds, and the failure only comes with
    // the first read, here userVersion.
    file.write(QByteArray(4096, 'x'));
    file.close();
    SQLiteDatabase notADatabase(garbage);
    notADatabase.open();
    const auto unreadable = failureOf([&] { notADatabase.userVersion(); });
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->description(), "The database “" + garbage + "” is not a database (file is not a database).");
    // describedFor puts the caller's own subject in place of the database and its path, keeping
    // SQLite's words in parentheses.
    EXPECT_EQ(unreadable->describedFor("The cache"), "The cache is not a database (file is not a database).");

    // In memory there is no file to name; SQLite's words still say what went wrong.
    SQLiteDatabase memory;
    memory.open();
    memory.executeStatements("CREATE TABLE t (x INTEGER UNIQUE); INSERT INTO t VALUES (1);");
    const auto duplicate = failureOf([&] { memory.executeUpdate("INSERT INTO t VALUES (1)"); });
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->description(), "The database reported an error (UNIQUE constraint failed: t.x).");
}

TEST(SQLiteDatabase, CallsOnAClosedDatabaseFailWithoutCrashing)
{
    SQLiteDatabase db;
    // Without open() every call must throw SQLiteError and leave SQLITE_MISUSE as lastError, while
    // close() on a never-opened database reports success.
    EXPECT_THROW(db.executeStatements("SELECT 1"), SQLiteError);
    EXPECT_THROW(db.executeQuery("SELECT 1"), SQLiteError);
    EXPECT_EQ(db.lastError().code(), SQLITE_MISUSE);
    EXPECT_FALSE(db.isInTransaction());
    EXPECT_TRUE(db.close());
}

TEST(SQLiteDatabase, InMemoryDatabasesArePrivate)
{
    SQLiteDatabase first;
    SQLiteDatabase second;
    first.open();
    second.open();
    first.executeStatements("CREATE TABLE t (x)");
    // Each default-constructed database opens its own in-memory store, so a table created in one
    // is unknown to the other.
    EXPECT_THROW(second.executeQuery("SELECT * FROM t"), SQLiteError);
}

TEST(SQLiteDatabase, AQueryCanRunWhileTheSameQueryIsStillOpen)
{
    SQLiteDatabase db;
    db.open();
    db.executeStatements("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
    const QString sql = "SELECT x FROM t WHERE x >= ? ORDER BY x";
    // inner runs the same SQL while outer is still mid-result; outer must keep its current row 1
    // and continue to 2 afterwards.
    auto outer = db.executeQuery(sql, {1});
    ASSERT_TRUE(outer.next());
    {
        auto inner = db.executeQuery(sql, {2});
        ASSERT_TRUE(inner.next());
        EXPECT_EQ(inner.int64ForColumn("x"), 2);
    }
    EXPECT_EQ(outer.int64ForColumn("x"), 1);
    ASSERT_TRUE(outer.next());
    EXPECT_EQ(outer.int64ForColumn("x"), 2);
    EXPECT_FALSE(outer.next());
    // Calling next() again past the end must keep returning false.
    EXPECT_FALSE(outer.next());
    // The reused statement starts over with fresh values.
    auto again = db.executeQuery(sql, {2});
    ASSERT_TRUE(again.next());
    EXPECT_EQ(again.int64ForColumn("x"), 2);
}

TEST_F(SQLiteFile, OpeningCreatesTheFileAndKeepsUserVersion)
{
    {
        SQLiteDatabase db(path());
        db.open();
        // A new file starts at user_version 0; the value set in this block must survive closing
        // and reopening.
        EXPECT_EQ(db.userVersion(), 0u);
        db.setUserVersion(2);
    }
    EXPECT_TRUE(QFile::exists(path()));
    SQLiteDatabase db(path());
    db.open();
    EXPECT_EQ(db.userVersion(), 2u);
    db.setUserVersion(0xFFFFFFFFu); // stored by SQLite as −1
    EXPECT_EQ(db.userVersion(), 0xFFFFFFFFu);
}

TEST_F(SQLiteFile, OpeningAnUnusableLocationFails)
{
    // The missing subdirectory is not created, so opening fails with SQLITE_CANTOPEN and the
    // database stays closed.
    SQLiteDatabase db(m_directory.filePath("missing/test.sqlite3"));
    try {
        db.open();
        FAIL() << "opened";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
        EXPECT_EQ(db.lastError(), error);
    }
    EXPECT_FALSE(db.isOpen());
}

TEST_F(SQLiteFile, PerformInTransactionCommitsOnceWhenTheOutermostBodyReturns)
{
    createTable();
    SQLiteDatabase db(path());
    db.open();
    // Only the outermost performInTransaction commits; the inner call joins the open transaction,
    // and the body's return value passes through.
    const int64_t result = db.performInTransaction([&] {
        db.performInTransaction([&] { db.executeUpdate("INSERT INTO t VALUES (?)", {2}); });
        EXPECT_TRUE(db.isInTransaction()) << "the inner call must not commit";
        db.executeUpdate("INSERT INTO t VALUES (?)", {3});
        return db.lastInsertRowId();
    });
    // Rows 1, 2 and 3 took row ids 1 to 3, so the last insert gives 3.
    EXPECT_EQ(result, 3);
    EXPECT_FALSE(db.isInTransaction());
    EXPECT_EQ(valuesOnDisk(), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(SQLiteFile, AnErrorInANestedBodyRollsEverythingBackAndPassesUnchanged)
{
    createTable();
    SQLiteDatabase db(path());
    db.open();
    struct BodyError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // The inner throw must leave the transaction open; the outer call rolls back when the
    // exception reaches it and rethrows it unchanged.
    EXPECT_THROW(db.performInTransaction([&] {
        db.executeUpdate("INSERT INTO t VALUES (?)", {2});
        try {
            db.performInTransaction([&] {
                db.executeUpdate("INSERT INTO t VALUES (?)", {3});
                throw BodyError("refused");
            });
        } catch (const BodyError&) {
            EXPECT_TRUE(db.isInTransaction()) << "the inner call must leave the transaction open";
            EXPECT_EQ(values(db), (std::vector<int64_t>{1, 2, 3}));
            throw;
        }
    }),
                 BodyError);
    EXPECT_FALSE(db.isInTransaction());
    // Both inserts, 2 and 3, are undone, and the fresh connection after close confirms that
    // nothing reached the file.
    EXPECT_EQ(values(db), (std::vector<int64_t>{1}));
    db.close();
    EXPECT_EQ(valuesOnDisk(), (std::vector<int64_t>{1}));
}

TEST_F(SQLiteFile, AFailingStatementInTheBodyRollsBackAndThrowsItsError)
{
    createTable();
    SQLiteDatabase db(path());
    db.open();
    try {
        db.performInTransaction([&] {
            db.executeUpdate("INSERT INTO t VALUES (?)", {2});
            // The duplicate 1 breaks the UNIQUE constraint, and the rollback also undoes the
            // earlier insert of 2.
            db.executeUpdate("INSERT INTO t VALUES (?)", {1});
        });
        FAIL() << "no error";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(values(db), (std::vector<int64_t>{1}));
}

TEST_F(SQLiteFile, RepeatedUpdatesWriteEveryRowAndStopAtTheFirstFailure)
{
    createTable();
    SQLiteDatabase db(path());
    db.open();
    // Builds the per-row callback: row is the index of the execution, and the callback appends
    // that row's single parameter taken from xs.
    const auto fill = [](std::vector<int64_t> xs) {
        return [xs](size_t row, std::vector<SQLiteValue>& values) { values.push_back(xs[row]); };
    };
    // Three executions insert 4, 3 and 2 in that order; values() returns them sorted.
    db.executeUpdates("INSERT INTO t VALUES (?)", 3, fill({4, 3, 2}));
    EXPECT_EQ(values(db), (std::vector<int64_t>{1, 2, 3, 4}));

    // The duplicate 1 fails; inside a transaction nothing of the batch stays, and the statement can run again.
    try {
        // 7 goes in first, then 1 fails, so 8 is never tried; the rollback also removes the 7.
        db.performInTransaction([&] { db.executeUpdates("INSERT INTO t VALUES (?)", 3, fill({7, 1, 8})); });
        FAIL() << "no error";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(valuesOnDisk(), (std::vector<int64_t>{1, 2, 3, 4}));
    // A one-row batch afterwards shows the statement is still usable after the failure.
    db.executeUpdates("INSERT INTO t VALUES (?)", 1, fill({9}));
    EXPECT_EQ(values(db), (std::vector<int64_t>{1, 2, 3, 4, 9}));
}

TEST_F(SQLiteFile, AFailedCommitRollsBackAndThrowsTheCommitError)
{
    SQLiteDatabase db(path());
    db.open();
    // The deferred foreign key refuses the orphan child row only at commit, so it is the commit
    // itself that fails.
    db.executeStatements("PRAGMA foreign_keys = ON;"
                         "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                         "CREATE TABLE child (parentId INTEGER REFERENCES parent DEFERRABLE INITIALLY DEFERRED);");
    try {
        db.performInTransaction([&] { db.executeUpdate("INSERT INTO child VALUES (?)", {5}); });
        FAIL() << "committed";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        EXPECT_EQ(error.message(), "FOREIGN KEY constraint failed");
    }
    // After the failed commit the transaction is rolled back and ended, so the child row is gone.
    EXPECT_FALSE(db.isInTransaction());
    auto rows = db.executeQuery("SELECT count(*) AS n FROM child");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.int64ForColumn("n"), 0);
}

// After some errors (a full disk, an I/O error, RAISE(ROLLBACK)) SQLite has rolled the transaction back by
// itself. Nothing that follows inside the body may then write on its own: neither a statement nor a nested
// call, which would begin and commit a transaction of its own.
TEST_F(SQLiteFile, ATransactionSQLiteRolledBackRefusesEveryLaterStatementUntilItsOwnerEndsIt)
{
    createTable();
    SQLiteDatabase db(path());
    db.open();
    // The temporary trigger makes inserting 5 raise an error after which SQLite ends the
    // transaction by itself.
    db.executeStatements("CREATE TEMP TRIGGER diskFull BEFORE INSERT ON main.t WHEN NEW.x = 5 "
                         "BEGIN SELECT RAISE(ROLLBACK, 'disk full'); END;");
    const auto failureOf = [](const std::function<void()>& call) -> QString {
        try {
            call();
        } catch (const SQLiteError& error) {
            return error.message();
        }
        return "no error";
    };
    const QString outer = failureOf([&] {
        db.performInTransaction([&] {
            db.executeUpdate("INSERT INTO t VALUES (?)", {2});
            EXPECT_EQ(failureOf([&] { db.executeUpdate("INSERT INTO t VALUES (?)", {5}); }), "disk full");
            // SQLite has already rolled back while the body still runs; from here on every write,
            // nested call or script must be refused with the error that ended the transaction.
            EXPECT_FALSE(db.isInTransaction());
            EXPECT_EQ(failureOf([&] { db.executeUpdate("INSERT INTO t VALUES (?)", {3}); }), "disk full");
            EXPECT_EQ(
                failureOf([&] { db.performInTransaction([&] { db.executeUpdate("INSERT INTO t VALUES (?)", {4}); }); }),
                "disk full");
            EXPECT_EQ(failureOf([&] { db.executeStatements("INSERT INTO t VALUES (6)"); }), "disk full");
            EXPECT_EQ(db.lastError().message(), "disk full");
        });
    });
    EXPECT_EQ(outer, "disk full") << "the commit is refused with the error that ended the transaction";
    EXPECT_FALSE(db.isInTransaction());
    EXPECT_EQ(values(db), (std::vector<int64_t>{1}));

    // Ended by its owner, the connection works again.
    db.performInTransaction([&] { db.executeUpdate("INSERT INTO t VALUES (?)", {7}); });
    // A transaction begun by hand behaves the same: the trigger rolls it back, commit repeats the
    // stored error, and only rollback by the owner clears it.
    db.beginTransaction();
    EXPECT_EQ(failureOf([&] { db.executeUpdate("INSERT INTO t VALUES (?)", {5}); }), "disk full");
    EXPECT_EQ(failureOf([&] { db.commit(); }), "disk full");
    db.rollback(); // nothing left to roll back: it just ends the transaction
    db.executeUpdate("INSERT INTO t VALUES (?)", {8});
    db.close();
    EXPECT_EQ(valuesOnDisk(), (std::vector<int64_t>{1, 7, 8}));
}

TEST_F(SQLiteFile, AFailedBeginReportsWhyItFailed)
{
    createTable();
    SQLiteDatabase holder(path());
    holder.open();
    holder.beginTransaction(); // exclusive: the file is locked for everyone else

    SQLiteDatabase db(path());
    db.open();
    bool ran = false;
    try {
        // db cannot begin while holder keeps its lock, so the body must never run.
        db.performInTransaction([&] { ran = true; });
        FAIL() << "began";
    } catch (const SQLiteError& error) {
        // The begin's own error, not a rollback's "no transaction is active".
        EXPECT_EQ(error.code(), SQLITE_BUSY);
        EXPECT_EQ(error.message(), "database is locked");
    }
    EXPECT_FALSE(ran);
    EXPECT_FALSE(db.isInTransaction());
    // Ending holder's transaction releases its lock on the file.
    holder.rollback();
}

TEST_F(SQLiteFile, TruncatingCheckpointEmptiesTheWriteAheadLog)
{
    SQLiteDatabase db(path());
    db.open();
    // In WAL mode the committed insert first lands in the -wal file, which is why the log is not
    // empty before the checkpoint.
    db.executeStatements("PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    const QString log = path() + "-wal";
    ASSERT_GT(QFile(log).size(), 0);
    // Truncate mode copies the log into the database and cuts the log to zero bytes.
    db.checkpoint(SQLiteDatabase::CheckpointMode::truncate);
    EXPECT_EQ(QFile(log).size(), 0);
}

TEST_F(SQLiteFile, TheContentVersionMovesWithEveryWriteToTheFileAndWithNoRead)
{
    createTable();
    SQLiteDatabase db(path());
    db.open();
    SQLiteDatabase other(path()); // another connection, as another process would hold
    other.open();
    struct Case {
        const char* name;
        SQLiteDatabase* through;
        const char* sql;
        bool moves;
    };
    const std::vector<Case> cases{
        {"a read", &db, "SELECT * FROM t", false},
        {"another connection's read", &other, "SELECT * FROM t", false},
        {"an insert", &db, "INSERT INTO t VALUES (2)", true},
        {"an update", &db, "UPDATE t SET x = 3 WHERE x = 2", true},
        {"a delete", &db, "DELETE FROM t WHERE x = 3", true},
        {"emptying the table", &db, "DELETE FROM t", true},
        {"another connection's insert", &other, "INSERT INTO t VALUES (4)", true},
        {"another connection's update", &other, "UPDATE t SET x = 5", true},
        {"another connection's transaction", &other, "BEGIN; DELETE FROM t; INSERT INTO t VALUES (6); COMMIT;", true},
    };
    // Each case reads contentVersion before and after its SQL; writes through either connection
    // must change it, while reads through either must not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = db.contentVersion();
        EXPECT_TRUE(db.contentVersion() == before) << "read twice with nothing between";
        c.through->executeStatements(c.sql);
        EXPECT_EQ(db.contentVersion() == before, !c.moves);
    }
    EXPECT_EQ(values(db), std::vector<int64_t>{6});

    db.close();
    // After close there is no connection to ask, so the call throws.
    EXPECT_THROW(db.contentVersion(), SQLiteError);
}

TEST(SQLiteDatabase, CloseWaitsForOpenResultSets)
{
    SQLiteDatabase db;
    db.open();
    db.executeStatements("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
    auto rows = db.executeQuery("SELECT x FROM t");
    ASSERT_TRUE(rows.next());
    // While rows is open, close returns false with SQLITE_BUSY and leaves the database open; once
    // the result set is closed, the database closes.
    EXPECT_FALSE(db.close());
    EXPECT_EQ(db.lastError().code(), SQLITE_BUSY);
    EXPECT_TRUE(db.isOpen());
    rows.close();
    EXPECT_TRUE(db.close());
    EXPECT_FALSE(db.isOpen());
}

TEST(SQLiteDatabase, AResultSetOutlivingItsDatabaseFailsInsteadOfCrashing)
{
    std::optional<SQLiteResultSet> rows;
    {
        SQLiteDatabase db;
        db.open();
        db.executeStatements("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
        rows = db.executeQuery("SELECT x FROM t");
        ASSERT_TRUE(rows->next());
        testing::internal::CaptureStdout();
    } // prints the close failure and leaves the handle to SQLite
    // The failed close when db is destroyed writes this line to stdout; capturing starts just
    // before the scope ends.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to close database: unable to close due to unfinalized statements or unfinished backups\n");
    // The result set outlives its database object, so next() must throw and the readers must give
    // nothing.
    EXPECT_THROW(rows->next(), SQLiteError);
    EXPECT_FALSE(rows->int64ForColumn("x"));
}
