/*
 * Tests the SQLite file behind CacheQuoteProvider. It checks that a new file gets the version-5
 * schema in WAL mode and keeps its rows on reopening. Versions 1 to 3 are rebuilt empty, version 4
 * loses only its dividend-adjusted rows, and later versions are opened untouched. A failed
 * migration must leave the file unchanged. Through the shared QuoteCacheTest fixture it also
 * checks cascading deletes, unique indexes, how stored prices read back, and how events are
 * encoded as integer columns.
 */
#include "QuoteCacheTestSupport.h"

#include "QuoteProviderError.h"
#include "SQLiteError.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Lists the user tables and indexes from sqlite_master, skipping SQLite's own internal names, so
// schemas can be compared as sets.
std::set<QString> schemaNames(SQLiteDatabase& db)
{
    std::set<QString> names;
    SQLiteResultSet rows =
        db.executeQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'index') "
                                       "AND name NOT LIKE 'sqlite_%'"));
    while (rows.next())
        names.insert(*rows.textForColumn(QStringLiteral("name")));
    return names;
}

// The nine tables and indexes a version-5 file holds.
const std::set<QString> kSchema{"equities",      "equityIdIndex", "equityIdentifierIndex",
                                "quotes",        "quotesIndex",   "coverage",
                                "coverageIndex", "events",        "eventsIndex"};

// A file as an older version of the application left it.
void writeOldFile(const QString& path, uint32_t version, bool withCoverageTable)
{
    // Builds a minimal old file: an equities and a quotes table with one row each, optionally a
    // quoteCoverage table, and the given user version.
    SQLiteDatabase db(path);
    db.open();
    db.executeStatements(QStringLiteral("CREATE TABLE equities (id INTEGER PRIMARY KEY, identifier CHAR);\n"
                                        "CREATE TABLE quotes (id INTEGER PRIMARY KEY, equityId INTEGER);\n"
                                        "INSERT INTO equities (identifier) VALUES ('OLD');\n"
                                        "INSERT INTO quotes (equityId) VALUES (1);"));
    // Leaving this table out lets the failed-migration test make a migration step fail.
    if (withCoverageTable)
        db.executeStatements(QStringLiteral("CREATE TABLE quoteCoverage (id INTEGER PRIMARY KEY);"));
    db.setUserVersion(version);
}

// Each test gets a fresh temporary folder, so the files it creates are removed afterwards.
class QuoteCacheFile : public ::testing::Test {
protected:
    QString path() const { return folder.filePath(QStringLiteral("QuoteCache.sqlite3")); }
    QTemporaryDir folder;
};

} // namespace

// The braces close the first provider before a second one reopens the same file, so the stored
// equity must come from disk.
TEST_F(QuoteCacheFile, NewFileGetsTheCurrentSchemaAndReopeningKeepsItsRows)
{
    {
        auto cache = std::make_shared<CacheQuoteProvider>(path());
        // A newly created file is stamped with user version 5.
        EXPECT_EQ(cache->database().userVersion(), 5u);
        EXPECT_EQ(schemaNames(cache->database()), kSchema);
        cache->storeEquity(cache->equityInfo(QStringLiteral("ABC")));
    }
    auto reopened = std::make_shared<CacheQuoteProvider>(path());
    EXPECT_EQ(reopened->database().userVersion(), 5u);
    EXPECT_TRUE(reopened->equityInfo(QStringLiteral("ABC"))->isAuthoritative());

    // The file must be reopened in write-ahead-log journal mode.
    SQLiteResultSet pragmas = reopened->database().executeQuery(QStringLiteral("PRAGMA journal_mode;"));
    ASSERT_TRUE(pragmas.next());
    EXPECT_EQ(pragmas.textForColumn(QStringLiteral("journal_mode")), QStringLiteral("wal"));
}

// Each old version gets its own file; after opening, the version is 5, the schema is current, and
// every table is empty, so the OLD equity row is gone.
TEST_F(QuoteCacheFile, Versions1To3AreRebuiltEmpty)
{
    for (const uint32_t version : {1u, 2u, 3u}) {
        const QString file = folder.filePath(QStringLiteral("v%1.sqlite3").arg(version));
        writeOldFile(file, version, true);
        auto cache = std::make_shared<CacheQuoteProvider>(file);
        SQLiteDatabase& db = cache->database();
        EXPECT_EQ(db.userVersion(), 5u) << "version " << version;
        EXPECT_EQ(schemaNames(db), kSchema) << "version " << version;
        // Each current table is queried to confirm no row survived.
        for (const char* table : {"equities", "quotes", "coverage", "events"}) {
            SQLiteResultSet rows = db.executeQuery(QStringLiteral("SELECT * FROM ") + QString::fromUtf8(table));
            EXPECT_FALSE(rows.next()) << table << " of version " << version;
        }
    }
}

// A version-4 file keeps its split-adjusted rows in quotes, coverage and events, loses the
// dividend-adjusted ones, and keeps its equities.
TEST_F(QuoteCacheFile, Version4DropsOnlyItsRowsAdjustedForDividends)
{
    // Maps each priceType in a table to its row count.
    const auto countsByPriceType = [](SQLiteDatabase& db, const char* table) {
        std::map<int64_t, int64_t> counts;
        SQLiteResultSet rows = db.executeQuery(
            QStringLiteral("SELECT priceType, COUNT(*) AS n FROM %1 GROUP BY priceType").arg(QString::fromUtf8(table)));
        while (rows.next())
            counts[*rows.int64ForColumn(QStringLiteral("priceType"))] = *rows.int64ForColumn(QStringLiteral("n"));
        return counts;
    };
    {
        auto cache = std::make_shared<CacheQuoteProvider>(path());
        cache->storeEquity(cache->equityInfo(QStringLiteral("ABC")));
        SQLiteDatabase& db = cache->database();
        // Split-adjusted (2) and dividend-adjusted (3) rows, as version 4 wrote them.
        for (const int priceType : {2, 3}) {
            // equityId 1 is the row of the equity stored just above, the only one in this new
            // file.
            db.executeUpdate(QStringLiteral("INSERT INTO quotes (equityId, fromDate, toDate, intervalType, priceType, "
                                            "close) VALUES (1, 0, 86400, 31, ?, 9.5)"),
                             {priceType});
            db.executeUpdate(QStringLiteral("INSERT INTO coverage (equityId, fromDate, toDate, intervalType, "
                                            "priceType) VALUES (1, 0, 86400, 31, ?)"),
                             {priceType});
            db.executeUpdate(QStringLiteral("INSERT INTO events (equityId, date, eventType, priceType, value1, value2) "
                                            "VALUES (1, 0, 2, ?, 5, -1)"),
                             {priceType});
        }
        // Marking the file as version 4 makes the next open run the version-4 migration on these
        // rows.
        db.setUserVersion(4);
    }
    // Reopening runs that migration.
    auto cache = std::make_shared<CacheQuoteProvider>(path());
    SQLiteDatabase& db = cache->database();
    EXPECT_EQ(db.userVersion(), 5u);
    EXPECT_EQ(schemaNames(db), kSchema);
    // Only the one split-adjusted row (priceType 2) must remain in each table.
    for (const char* table : {"quotes", "coverage", "events"})
        EXPECT_EQ(countsByPriceType(db, table), (std::map<int64_t, int64_t>{{2, 1}})) << table;
    EXPECT_TRUE(cache->equityInfo(QStringLiteral("ABC"))->isAuthoritative()) << "equities stay";
}

// A user version above 5 is left as found: no current tables are created, and the version is not
// lowered.
TEST_F(QuoteCacheFile, LaterVersionsAreUsedUntouched)
{
    // -1 reads as 4294967295: a later version too.
    for (const uint32_t version : {6u, 4294967295u}) {
        const QString file = folder.filePath(QStringLiteral("later%1.sqlite3").arg(version));
        {
            SQLiteDatabase db(file);
            db.open();
            db.executeStatements(QStringLiteral("CREATE TABLE future (id INTEGER PRIMARY KEY);"));
            db.setUserVersion(version);
        }
        auto cache = std::make_shared<CacheQuoteProvider>(file);
        EXPECT_EQ(cache->database().userVersion(), version);
        // Only the table the later version wrote is present.
        EXPECT_EQ(schemaNames(cache->database()), std::set<QString>{"future"}) << "version " << version;
    }
}

// Version 2 would be migrated, but with no quoteCoverage table the migration throws. The file must
// keep version 2, its two tables and the OLD row, so the migration's steps do not persist on
// failure.
TEST_F(QuoteCacheFile, FailedMigrationLeavesTheFileAsItWas)
{
    writeOldFile(path(), 2, false); // no quoteCoverage table to drop
    // The throw comes out of the provider's constructor.
    EXPECT_THROW(std::make_shared<CacheQuoteProvider>(path()), SQLiteError);

    // The file is reopened directly to inspect what the failed open left behind.
    SQLiteDatabase db(path());
    db.open();
    EXPECT_EQ(db.userVersion(), 2u);
    EXPECT_EQ(schemaNames(db), (std::set<QString>{"equities", "quotes"}));
    SQLiteResultSet rows = db.executeQuery(QStringLiteral("SELECT identifier FROM equities"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.textForColumn(QStringLiteral("identifier")), QStringLiteral("OLD"));
}

// A path inside folders that do not exist cannot be opened, and the constructor throws
// SQLiteError.
TEST_F(QuoteCacheFile, UnopenableFileThrows)
{
    EXPECT_THROW(std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("missing/folder/cache.sqlite3"))),
                 SQLiteError);
}

// The default cache file is the source class's name plus "Cache.sqlite3" in the platform's
// writable cache folder, and that folder exists afterwards.
TEST(QuoteCacheLocation, DefaultFileIsNamedAfterTheSourceClassInTheCachesFolder)
{
    class YahooQuoteProvider : public QuoteProvider {};
    // A local subclass, so the expected file name comes from the class name alone.
    const YahooQuoteProvider source;
    const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                 .filePath(QStringLiteral("YahooQuoteProviderCache.sqlite3"));
    EXPECT_EQ(CacheQuoteProvider::defaultCacheURL(source), expected);
    EXPECT_TRUE(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).exists());
}

// Removing the equity row must also remove its quotes, coverage and events rows.
TEST_F(QuoteCacheTest, DeletingAnEquityRowCascades)
{
    const QuoteQuery daily =
        query(days(0, 2), QuoteQuery::Quotes{QuoteInterval::oneDay, PriceAdjustment::marketNominal});
    QuoteFetchResult result;
    result.quotes = std::vector<Quote>{dailyQuote(0, "10"), dailyQuote(1, "11")};
    result.events = std::vector<EquityEvent>{{day(1), EquityEvent::Split{{2, 1}}, PriceAdjustment::marketNominal}};
    result.durableDateRange = days(0, 2);
    cache->storeFetchResult(result, daily);
    ASSERT_EQ(rowCount("quotes"), 2);
    ASSERT_EQ(rowCount("events"), 1);
    // Storing two daily quotes and one event for the query leaves two coverage rows.
    ASSERT_EQ(rowCount("coverage"), 2);

    // The row is deleted with plain SQL, so only the schema's cascade can clear the other tables.
    db().executeUpdate(QStringLiteral("DELETE FROM equities WHERE id = ?"), {equityRowId()});
    for (const char* table : {"quotes", "coverage", "events"})
        EXPECT_EQ(rowCount(table), 0) << table;
}

// Each insert succeeds once, and repeating it throws SQLiteError because the named unique index
// already holds that key.
TEST_F(QuoteCacheTest, UniqueIndexesRefuseDuplicates)
{
    const int64_t id = equityRowId();
    struct Case {
        const char* index;
        QString insert;
        std::vector<SQLiteValue> values;
    };
    // The quotes, coverage and events inserts reuse the fixture's equity id and day-0 dates; the
    // equities insert uses a new identifier, XYZ.
    const std::vector<Case> cases{
        {"quotesIndex",
         "INSERT INTO quotes (equityId, fromDate, toDate, intervalType, priceType) VALUES (?,?,?,31,1)",
         {id, day(0), day(1)}},
        {"coverageIndex",
         "INSERT INTO coverage (equityId, fromDate, toDate, intervalType, priceType) VALUES (?,?,?,31,1)",
         {id, day(0), day(1)}},
        {"eventsIndex",
         "INSERT INTO events (equityId, date, eventType, priceType, value1, value2) VALUES (?,?,1,1,2,1)",
         {id, day(0)}},
        {"equityIdentifierIndex",
         "INSERT INTO equities (identifier, symbol, currencyCode) VALUES ('XYZ', 'XYZ', 'USD')",
         {}},
    };
    for (const Case& c : cases) {
        // The first insert of each case must be accepted.
        db().executeUpdate(c.insert, c.values);
        EXPECT_THROW(db().executeUpdate(c.insert, c.values), SQLiteError) << c.index;
    }
}

TEST_F(QuoteCacheTest, StoredPricesReadBackThroughTheirShortestText)
{
    struct Case {
        const char* stored;
        const char* readBack;
    };
    // 0.1 stays 0.1; a whole price SQLite keeps as an integer reads back whole; digits beyond a double's
    // precision come back as the nearest double.
    const std::vector<Case> cases{{"0.1", "0.1"},
                                  {"12.00", "12"},
                                  {"1234.5678", "1234.5678"},
                                  {"0.12345678901234567890123", "0.12345678901234568"}};
    for (const Case& c : cases) {
        // The table is cleared each time, so the single row read back belongs to this case.
        db().executeUpdate(QStringLiteral("DELETE FROM quotes"));
        QuoteFetchResult result;
        Quote quote = dailyQuote(0, c.stored);
        // All four prices get the same value, so each price column takes the same path through
        // storage.
        quote.open = quote.low = quote.high = quote.close;
        result.quotes = std::vector<Quote>{quote};
        result.durableDateRange = days(0, 1);
        const QuoteQuery daily =
            query(days(0, 1), QuoteQuery::Quotes{QuoteInterval::oneDay, PriceAdjustment::marketNominal});
        cache->storeFetchResult(result, daily);

        // Read back through the same daily query that stored it.
        const QuoteFetchResult cached = cache->cachedFetchResult(daily);
        ASSERT_EQ(cached.quotes->size(), 1u) << c.stored;
        const Quote& read = cached.quotes->front();
        for (const auto& price : {read.open, read.close, read.low, read.high})
            EXPECT_EQ(price->toStdString(), c.readBack) << c.stored;
    }
}

// A split is stored as eventType 1 with numerator and denominator in value1 and value2. A dividend
// is stored as eventType 2 with an 18-digit signed significand in value1 and a base-10 exponent in
// value2, e.g. 24 × 10^-2 = 0.24. Longer amounts round at the 18th digit: 1.2345678901234567890123
// becomes 123456789012345679 × 10^-17.
TEST_F(QuoteCacheTest, EventsAreStoredInTheirIntegerColumns)
{
    struct Case {
        EquityEvent::Kind kind;
        int64_t eventType, value1, value2;
        const char* readBack; // dividends only
    };
    // Dividends are kept to the 18 digits the significand column holds, with their sign.
    const std::vector<Case> cases{
        {EquityEvent::Split{{3, 2}}, 1, 3, 2, nullptr},
        {EquityEvent::Dividend{Decimal::fromString("0.24")}, 2, 24, -2, "0.24"},
        {EquityEvent::Dividend{Decimal::fromString("1.2345678901234567890123")}, 2, 123456789012345679, -17,
         "1.23456789012345679"},
        {EquityEvent::Dividend{Decimal::fromString("-0.123456789012345678949")}, 2, -123456789012345679, -18,
         "-0.123456789012345679"},
    };
    // Every case stores into the same day-0 span as split-adjusted events, which are written with
    // priceType 2.
    const QuoteQuery events = query(days(0, 1), QuoteQuery::EventsOnly{PriceAdjustment::adjustedForSplits});
    for (const Case& c : cases) {
        QuoteFetchResult result;
        result.events = std::vector<EquityEvent>{{day(0), c.kind, PriceAdjustment::adjustedForSplits}};
        result.durableDateRange = days(0, 1);
        // The earlier case's event is not deleted first; the size check below expects each store
        // over the same span to leave a single event.
        cache->storeFetchResult(result, events);

        // The first row of the events table is read through its raw integer columns.
        SQLiteResultSet row = db().executeQuery(QStringLiteral("SELECT * FROM events"));
        ASSERT_TRUE(row.next());
        EXPECT_EQ(row.int64ForColumn(QStringLiteral("eventType")), c.eventType);
        EXPECT_EQ(row.int64ForColumn(QStringLiteral("priceType")), 2);
        EXPECT_EQ(row.int64ForColumn(QStringLiteral("value1")), c.value1);
        EXPECT_EQ(row.int64ForColumn(QStringLiteral("value2")), c.value2);
        // The result set is closed before the cached read and the next store.
        row.close();

        const auto cached = cache->cachedFetchResult(events);
        ASSERT_EQ(cached.events->size(), 1u);
        // Dividends are compared as text because they come back rounded to 18 digits; splits must
        // come back equal.
        if (c.readBack)
            EXPECT_EQ(std::get<EquityEvent::Dividend>(cached.events->front().kind).amount.toStdString(), c.readBack);
        else
            EXPECT_EQ(cached.events->front().kind, c.kind);
    }
}
