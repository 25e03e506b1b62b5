#include "StorageTestSupport.h"

#include "JsonError.h"
#include "SQLiteError.h"
#include "StoredSchema.h"

#include <QFile>

#include <sqlite3.h>

#include <stdexcept>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The declared columns of a table, one "name TYPE [NOT NULL] [DEFAULT x] [PK]" text each.
QStringList columnsOf(SQLiteDatabase& database, const QString& table)
{
    QStringList columns;
    auto rows =
        database.executeQuery("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", {table});
    while (rows.next()) {
        // For example, the transactions column sequence comes out as "sequence INTEGER NOT NULL
        // DEFAULT 0". pk is 1 only for a table's first key column, and every table here has a
        // single INTEGER PRIMARY KEY.
        QString column = *rows.textForColumn("name") + " " + *rows.textForColumn("type");
        if (rows.int64ForColumn("notnull") == 1)
            column += " NOT NULL";
        // dflt_value is NULL for a column with no default, so the optional is empty and no DEFAULT
        // part is added.
        if (const auto value = rows.textForColumn("dflt_value"))
            column += " DEFAULT " + *value;
        if (rows.int64ForColumn("pk") == 1)
            column += " PK";
        columns << column;
    }
    return columns;
}

// Every schema object as "type name: sql", in name order.
QStringList schemaOf(SQLiteDatabase& database)
{
    QStringList objects;
    // sql is NULL for indexes SQLite makes by itself, hence the value_or. Sorting by name makes a
    // before/after comparison independent of the order in which objects were created.
    auto rows = database.executeQuery("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    while (rows.next())
        objects << *rows.textForColumn("type") + " " + *rows.textForColumn("name") + ": " +
                       rows.textForColumn("sql").value_or("");
    return objects;
}

QStringList namesOf(SQLiteDatabase& database, const QString& type)
{
    QStringList names;
    // Leaving out rows whose sql is NULL drops SQLite's automatic indexes, so only declared tables
    // and indexes are named.
    auto rows = database.executeQuery("SELECT name FROM sqlite_master WHERE type = ? AND sql IS NOT NULL "
                                      "ORDER BY name",
                                      {type});
    while (rows.next())
        names << *rows.textForColumn("name");
    return names;
}

// The value of a pragma that answers with one text, such as journal_mode.
QString pragmaText(SQLiteDatabase& database, const QString& pragma)
{
    auto rows = database.executeQuery("PRAGMA " + pragma + ";");
    return rows.next() ? rows.textForColumn(pragma).value_or(QString()) : QString();
}

// The format before settings and the order of same-dated entries were stored.
const char* const kVersion1Schema = R"(
CREATE TABLE portfolios (id INTEGER PRIMARY KEY, name CHAR, dateCreated DATE NOT NULL,
    primaryCurrency INTEGER NOT NULL, sharesFactor INTEGER NOT NULL);
CREATE UNIQUE INDEX portfolioIdIndex ON portfolios (id);
CREATE TABLE equities (id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE, equityIdentifier CHAR NOT NULL);
CREATE INDEX equityPortfolioIndex ON equities (portfolioId);
CREATE UNIQUE INDEX equityPortfolioEquityIndex ON equities (portfolioId, equityIdentifier);
CREATE TABLE equitiesByYear (id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE, year INTEGER NOT NULL,
    equityId INTEGER REFERENCES equities NOT NULL, shareUnitsHeld INTEGER NOT NULL, costBase INTEGER NOT NULL,
    grossCapitalGain INTEGER NOT NULL);
CREATE INDEX equityByYearPortfolioIndex ON equitiesByYear (portfolioId);
CREATE UNIQUE INDEX equityByYearPortfolioYearSecurityIndex ON equitiesByYear (portfolioId, year, equityId);
CREATE TABLE cashByYear (id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE, year INTEGER NOT NULL,
    currency INTEGER NOT NULL, cashOnHand INTEGER NOT NULL, netDeposited INTEGER NOT NULL);
CREATE INDEX cashByYearPortfolioIndex ON cashByYear (portfolioId);
CREATE UNIQUE INDEX cashByYearPortfolioYearCurrencyIndex ON cashByYear (portfolioId, year, currency);
CREATE TABLE transactions (id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE, type INTEGER NOT NULL,
    tradeDate DATE NOT NULL, settlementDate DATE NOT NULL, currency INTEGER NOT NULL, cashAdded INTEGER NOT NULL,
    cashNet INTEGER NOT NULL, equityId INTEGER REFERENCES equities, shareUnitsAdded INTEGER, shareUnitsNet INTEGER,
    equivalentCashAdded INTEGER, costBasePrior INTEGER, note CHAR);
CREATE INDEX transactionPortfolioIndex ON transactions (portfolioId);
CREATE INDEX transactionSettlementDateIndex ON transactions (settlementDate);
)";

// Reaches the migration steps, which the manager runs while it opens.
struct Migration : StoredPortfolioManager {
    using StoredPortfolioManager::migrateIfNeeded;
};

class PortfolioDatabaseFormat : public StoredPortfolioTest {
protected:
    // A file made with a raw connection, as an earlier build or another program left it.
    void writeRawFile(const QString& statements, uint32_t version)
    {
        // The bare connection runs no migration and no schema check. It lives only for this scope,
        // so the file is free again when the manager later opens it.
        SQLiteDatabase database(path());
        database.open();
        database.executeStatements(statements);
        // The version is set after the statements; it is the value the manager reads to decide
        // which migration steps, if any, a file needs.
        database.setUserVersion(version);
    }
};

} // namespace

TEST_F(PortfolioDatabaseFormat, ANewFileGetsTheCurrentSchemaAndConnectionSettings)
{
    auto manager = open();
    SQLiteDatabase& database = manager->database();
    EXPECT_TRUE(manager->portfolios().empty());
    // 2 is the current format, so a new file is created at that version and needs no later
    // migration.
    EXPECT_EQ(database.userVersion(), 2u);
    // Opening must not leave a transaction pending, or the caller's first write would join it.
    EXPECT_FALSE(database.isInTransaction());

    EXPECT_EQ(namesOf(database, "table"),
              QStringList({"cashByYear", "equities", "equitiesByYear", "portfolios", "transactions"}));
    EXPECT_EQ(
        namesOf(database, "index"),
        QStringList({"cashByYearPortfolioIndex", "cashByYearPortfolioYearCurrencyIndex", "equityByYearPortfolioIndex",
                     "equityByYearPortfolioYearSecurityIndex", "equityPortfolioEquityIndex", "equityPortfolioIndex",
                     "portfolioIdIndex", "transactionPortfolioIndex", "transactionSettlementDateIndex"}));
    // settings is the last column of portfolios. In transactions, sequence sits after
    // settlementDate with a default of 0.
    EXPECT_EQ(columnsOf(database, "portfolios"),
              QStringList({"id INTEGER PK", "name CHAR", "dateCreated DATE NOT NULL",
                           "primaryCurrency INTEGER NOT NULL", "sharesFactor INTEGER NOT NULL", "settings CHAR"}));
    EXPECT_EQ(columnsOf(database, "equities"),
              QStringList({"id INTEGER PK", "portfolioId INTEGER NOT NULL", "equityIdentifier CHAR NOT NULL"}));
    EXPECT_EQ(columnsOf(database, "equitiesByYear"),
              QStringList({"id INTEGER PK", "portfolioId INTEGER NOT NULL", "year INTEGER NOT NULL",
                           "equityId INTEGER NOT NULL", "shareUnitsHeld INTEGER NOT NULL", "costBase INTEGER NOT NULL",
                           "grossCapitalGain INTEGER NOT NULL"}));
    EXPECT_EQ(
        columnsOf(database, "cashByYear"),
        QStringList({"id INTEGER PK", "portfolioId INTEGER NOT NULL", "year INTEGER NOT NULL",
                     "currency INTEGER NOT NULL", "cashOnHand INTEGER NOT NULL", "netDeposited INTEGER NOT NULL"}));
    EXPECT_EQ(
        columnsOf(database, "transactions"),
        QStringList({"id INTEGER PK", "portfolioId INTEGER NOT NULL", "type INTEGER NOT NULL",
                     "tradeDate DATE NOT NULL", "settlementDate DATE NOT NULL", "sequence INTEGER NOT NULL DEFAULT 0",
                     "currency INTEGER NOT NULL", "cashAdded INTEGER NOT NULL", "cashNet INTEGER NOT NULL",
                     "equityId INTEGER", "shareUnitsAdded INTEGER", "shareUnitsNet INTEGER",
                     "equivalentCashAdded INTEGER", "costBasePrior INTEGER", "note CHAR"}));

    // WAL journaling with exclusive locking keeps the file to this one connection. Foreign keys
    // are switched on for every connection, and temp_store 2 keeps temporary tables and indices in
    // memory.
    EXPECT_EQ(pragmaText(database, "journal_mode"), "wal");
    EXPECT_EQ(pragmaText(database, "locking_mode"), "exclusive");
    EXPECT_EQ(integer(database, "SELECT foreign_keys AS value FROM pragma_foreign_keys"), 1);
    EXPECT_EQ(integer(database, "SELECT temp_store AS value FROM pragma_temp_store"), 2) << "in memory";
}

TEST_F(PortfolioDatabaseFormat, TheFileStaysLockedWhileTheManagerLives)
{
    auto manager = open();
    SQLiteDatabase other(path());
    other.open();
    // With exclusive locking the manager's connection holds its lock, so even a read by a second
    // connection fails with SQLITE_BUSY rather than waiting.
    try {
        other.userVersion();
        FAIL() << "another connection read the file";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_BUSY);
    }
    // Destroying the manager releases the lock, after which the same second connection can read
    // the version.
    manager.reset();
    EXPECT_EQ(other.userVersion(), 2u);
}

TEST_F(PortfolioDatabaseFormat, AVersion1FileGainsSettingsAndSequence)
{
    // Both transactions share one date and, once migrated, the same sequence 0, so only their row
    // ids order them: 2500 first, then the -500 entry with cashNet 2000.
    writeRawFile(QString(kVersion1Schema) +
                     "INSERT INTO portfolios VALUES (7, 'Old', 100, 840, 1);"
                     "INSERT INTO transactions (portfolioId, type, tradeDate, settlementDate, currency, cashAdded, "
                     "cashNet) VALUES (7, 1, 100, 100, 840, 2500, 2500), (7, 1, 100, 100, 840, -500, 2000);",
                 1);
    auto manager = open();
    SQLiteDatabase& database = manager->database();
    EXPECT_EQ(database.userVersion(), 2u);
    // The migration adds settings without filling it, and gives every existing transaction the
    // column default 0.
    EXPECT_EQ(integer(database, "SELECT count(*) AS value FROM portfolios WHERE settings IS NULL"), 1);
    EXPECT_EQ(integer(database, "SELECT count(*) AS value FROM transactions WHERE sequence = 0"), 2);

    ASSERT_EQ(manager->portfolios().size(), 1u);
    const auto& portfolio = *manager->portfolios().front();
    EXPECT_EQ(portfolio.name, "Old");
    // A NULL settings value yields the same defaults as decoding "{}": no negative balances, cash
    // accounts in use.
    EXPECT_FALSE(portfolio.allowsNegativeBalances);
    EXPECT_TRUE(portfolio.usesCashAccounts);
    // Same-dated entries of the old format keep the order of their rows.
    ASSERT_EQ(portfolio.transactions().size(), 2u);
    // Stored cash 2500 reads as 25 and 2000 as 20, so amounts in this currency are kept in
    // hundredths.
    EXPECT_EQ(portfolio.transactions()[0]->cashNet, dec("25"));
    EXPECT_EQ(portfolio.transactions()[1]->cashNet, dec("20"));
}

TEST_F(PortfolioDatabaseFormat, AFileOfALaterVersionIsRefusedUnchanged)
{
    // A later build's file: the current tables with something more, which this build cannot know the use of.
    {
        auto manager = open();
        // The inserted row fills all seven columns: the five of version 1, settings as NULL, and
        // the unknown colour.
        manager->database().executeStatements("ALTER TABLE portfolios ADD COLUMN colour CHAR;"
                                              "INSERT INTO portfolios VALUES (1, 'P', 1, 840, 1, NULL, 'red');");
        manager->database().setUserVersion(3);
    }
    // The bytes are taken after the writing manager is gone, so they include everything it wrote.
    const QByteArray before = bytesOf(path());
    try {
        open();
        ADD_FAILURE() << "opened";
    } catch (const StoredPortfolioManager::ForeignSchemaError& error) {
        EXPECT_EQ(error.what(), "The portfolio database “" + path().toStdString() +
                                    "” has the schema version 3, which this version of Quorvel does not know (it "
                                    "reads versions 0 to 2).");
    }
    // The refusal comes before any write, including the version, so the file stays byte for byte
    // as it was.
    EXPECT_EQ(bytesOf(path()), before);
}

TEST_F(PortfolioDatabaseFormat, AFailedMigrationLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        QString statements;
        uint32_t version;
        QString error;
        std::string refusal; // of the open, which refuses the schema before it migrates
    };
    const std::vector<Case> cases = {
        // The creation script fails at its last table, after creating the others.
        {"version 0 with a table in the way", "CREATE TABLE transactions (x);", 0, "table transactions already exists",
         "holds the table “transactions” though its schema version 0 is that of a new, empty file."},
        // The second upgrade statement fails after the first added its column.
        {"version 1 that already has sequence",
         QString(kVersion1Schema) + "ALTER TABLE transactions ADD COLUMN sequence INTEGER;", 1,
         "duplicate column name: sequence",
         "holds the table “transactions” with the column “sequence”, which Quorvel does not make."},
    };
    for (const auto& c : cases) {
        // The -wal file is removed too; a leftover one would otherwise be replayed into the fresh
        // file of the next case.
        QFile::remove(path());
        QFile::remove(path() + "-wal");
        writeRawFile(c.statements, c.version);
        QStringList schemaBefore;
        {
            SQLiteDatabase database(path());
            database.open();
            schemaBefore = schemaOf(database);
        }
        try {
            open();
            ADD_FAILURE() << c.name << ": opened";
        } catch (const StoredPortfolioManager::ForeignSchemaError& error) {
            // The open is refused by the schema check, so the migration never runs on this path.
            EXPECT_EQ(error.what(), "The portfolio database “" + path().toStdString() + "” " + c.refusal) << c.name;
        }
        SQLiteDatabase database(path());
        database.open(); // the failed manager has released the file
        EXPECT_EQ(database.userVersion(), c.version) << c.name;
        EXPECT_EQ(schemaOf(database), schemaBefore) << c.name;
        try {
            // Calling the migration directly skips the schema check, so its own failure and
            // rollback can be seen: the SQLite message must match, and the version and schema must
            // be unchanged afterwards.
            Migration::migrateIfNeeded(database);
            ADD_FAILURE() << c.name << ": migrated";
        } catch (const SQLiteError& error) {
            EXPECT_EQ(error.message(), c.error) << c.name;
        }
        // An unchanged version and schema after a statement failed midway show that every step of
        // a migration runs in one transaction, which is rolled back as a whole.
        EXPECT_EQ(database.userVersion(), c.version) << c.name;
        EXPECT_EQ(schemaOf(database), schemaBefore) << c.name;
    }
}

TEST_F(PortfolioDatabaseFormat, MigrationInsideAnOpenTransactionJoinsIt)
{
    SQLiteDatabase database(path());
    database.open();
    struct Abandoned : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // performInTransaction is expected to roll back and rethrow the lambda's exception, which
    // EXPECT_THROW then checks by its type.
    EXPECT_THROW(database.performInTransaction([&] {
        // The caller writes first, so the rollback checked below must also undo work that is not
        // the migration's.
        database.executeUpdate("CREATE TABLE mine (x)");
        Migration::migrateIfNeeded(database);
        // Inside a caller's transaction the migration neither commits nor ends it, and its new
        // version is already visible.
        EXPECT_TRUE(database.isInTransaction()) << "the migration committed the caller's transaction";
        EXPECT_EQ(database.userVersion(), 2u);
        throw Abandoned("caller gives up");
    }),
                 Abandoned);
    // Version 0 and an empty schema show that the caller's table and every migration step were
    // undone together.
    EXPECT_EQ(database.userVersion(), 0u);
    EXPECT_TRUE(schemaOf(database).isEmpty());
}

TEST_F(PortfolioDatabaseFormat, OpeningAnUnusableLocationFails)
{
    // The directory "missing" does not exist, so SQLite cannot create the file and the open itself
    // throws.
    EXPECT_THROW(StoredPortfolioManager::open(m_provider, m_directory.filePath("missing/LocalPortfolios.sqlite3")),
                 SQLiteError);
}

TEST_F(PortfolioDatabaseFormat, WithoutALocationTheDatabaseIsPrivateAndInMemory)
{
    // Without a path each manager gets its own in-memory database. The second one sees none of the
    // first's portfolios, yet is still created at version 2.
    auto first = StoredPortfolioManager::open(m_provider);
    first->createPortfolio(currencyCoded("USD"));
    auto second = StoredPortfolioManager::open(m_provider);
    EXPECT_EQ(second->database().userVersion(), 2u);
    EXPECT_TRUE(second->portfolios().empty());
}

TEST_F(PortfolioDatabaseFormat, UniqueIndexesAllowOneRowPerKey)
{
    auto manager = open();
    SQLiteDatabase& database = manager->database();
    const int64_t portfolioId = insertPortfolio(database, "P", 1);
    const int64_t equityId = insertEquity(database, portfolioId, "AAA");
    // These first rows take the keys that the duplicates below reuse; the equity AAA already
    // exists from insertEquity.
    database.executeUpdate("INSERT INTO equitiesByYear (portfolioId, year, equityId, shareUnitsHeld, costBase, "
                           "grossCapitalGain) VALUES (?, 2021, ?, 1, 1, 0)",
                           {portfolioId, equityId});
    database.executeUpdate("INSERT INTO cashByYear (portfolioId, year, currency, cashOnHand, netDeposited) "
                           "VALUES (?, 2021, 840, 1, 1)",
                           {portfolioId});

    // Each duplicate repeats only the key of its unique index and changes other values, so the key
    // alone causes the conflict.
    const std::vector<std::pair<QString, std::vector<SQLiteValue>>> duplicates = {
        {"INSERT INTO equities (portfolioId, equityIdentifier) VALUES (?, 'AAA')", {portfolioId}},
        {"INSERT INTO equitiesByYear (portfolioId, year, equityId, shareUnitsHeld, costBase, grossCapitalGain) "
         "VALUES (?, 2021, ?, 2, 2, 0)",
         {portfolioId, equityId}},
        {"INSERT INTO cashByYear (portfolioId, year, currency, cashOnHand, netDeposited) VALUES (?, 2021, 840, 2, 2)",
         {portfolioId}},
    };
    for (const auto& [sql, values] : duplicates) {
        try {
            database.executeUpdate(sql, values);
            ADD_FAILURE() << sql.toStdString() << ": accepted";
        } catch (const SQLiteError& error) {
            // The low byte of an extended result code is its primary code. For example,
            // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff = 19, which is SQLITE_CONSTRAINT.
            EXPECT_EQ(error.code() & 0xff, SQLITE_CONSTRAINT) << sql.toStdString();
        }
    }
}

// Schema statements are compared as SQLite reads them: layout, comments, the case of keywords and names and the
// quoting of names do not matter; a string's text, a number as written and any other word do.
TEST(StoredSchema, StatementsAreComparedAsSQLiteReadsThem)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // A blob literal's hex digits ignore case, while a text literal's content does not. A comma is
    // a token of its own, and a comment counts as nothing at all.
    const std::vector<Case> cases = {
        {"CREATE TABLE t (a INTEGER NOT NULL)", "create   table T(\n  a integer -- the count\n  not /* ever */ null)",
         true},
        {"CREATE INDEX i ON t (a)", "CREATE INDEX \"I\" ON [t] (`A`)", true},
        {"CREATE TABLE t (a DEFAULT 'x')", "CREATE TABLE t (a DEFAULT 'X')", false},
        {"CREATE TABLE t (a DEFAULT 'it''s')", "CREATE TABLE t (a DEFAULT 'it')", false},
        {"CREATE TABLE t (a DEFAULT 0)", "CREATE TABLE t (a DEFAULT 0.0)", false},
        {"CREATE TABLE t (a DEFAULT x'0A')", "CREATE TABLE t (a DEFAULT X'0a')", true},
        {"CREATE TABLE t (k INTEGER)", "CREATE TABLE t (\u212A INTEGER)", false}, // no Unicode case folding
        {"CREATE TABLE t (a INTEGER)", "CREATE TABLE t (a INTEGER NOT NULL)", false},
        {"CREATE TABLE t (a, b)", "CREATE TABLE t (a b)", false},
        {"CREATE TABLE t (a -- b\n)", "CREATE TABLE t (a b)", false},
    };
    // Two statements count as the same only if their whole token lists are equal.
    for (const Case& c : cases)
        EXPECT_EQ(StoredSchema::tokens(QString::fromUtf8(c.a)) == StoredSchema::tokens(QString::fromUtf8(c.b)), c.same)
            << c.a << " | " << c.b;
}

TEST(PortfolioSettings, DecodesEachMemberWithItsDefault)
{
    using Settings = StoredPortfolioManager::PortfolioSettings;
    struct Case {
        const char* json;
        std::optional<Settings> expected; // nothing: a decoding error
    };
    // A member that is null or missing takes its default, and an unknown member is ignored. A
    // member of the wrong JSON type, a document that is not an object, and text that does not
    // parse all raise JsonError.
    const std::vector<Case> cases = {
        {"{}", Settings{false, true}},
        {R"({"allowsNegativeBalances":true})", Settings{true, true}},
        {R"({"usesCashAccounts":false,"allowsNegativeBalances":true})", Settings{true, false}},
        {R"({"allowsNegativeBalances":null,"other":1})", Settings{false, true}},
        {R"({"allowsNegativeBalances":"yes"})", std::nullopt},
        {R"({"usesCashAccounts":1})", std::nullopt},
        {"[]", std::nullopt},
        {"true", std::nullopt},
        {"", std::nullopt},
        {"{\"allowsNegativeBalances\":true", std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            const Settings settings = Settings::decoded(c.json);
            // An expected error leaves expected empty, so a decode that succeeds in that case
            // fails here.
            EXPECT_TRUE(c.expected && settings == *c.expected) << c.json;
        } catch (const JsonError&) {
            // Only JsonError counts as a decoding failure; any other exception escapes and fails
            // the test.
            EXPECT_FALSE(c.expected) << c.json;
        }
    }
    // Both members are always written, with allowsNegativeBalances first, even when they hold the
    // defaults.
    EXPECT_EQ(Settings({true, false}).encoded(), R"({"allowsNegativeBalances":true,"usesCashAccounts":false})");
    EXPECT_EQ(Settings::decoded(Settings({true, false}).encoded()), Settings({true, false}));
}
