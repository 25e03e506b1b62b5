/*
 * Provides a fixture and helpers for tests that read and write the SQLite quote cache directly.
 * Dates are whole-day offsets from one fixed midnight, and coverage rows are read back as the same
 * offsets, so tests compare small numbers rather than timestamps. The fixture opens a
 * CacheQuoteProvider on a file in a temporary folder and stores equity ABC first, so the coverage
 * helpers can find its row id. The helpers run raw SQL through the provider's own database, which
 * lets tests plant or inspect rows without going through the provider's logic.
 */
#pragma once

#include "CacheQuoteProvider.h"
#include "QuoteCacheCodes.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quorvel::test {

using PriceAdjustment = QuoteQuery::PriceAdjustment;

// Midnight UTC of a fixed day plus n days: whole seconds, as the cache stores them.
inline Date day(double n)
{
    // Fractional n lands inside a day: day(2) is 172,800 seconds after day(0), and day(9.5) is
    // 43,200 seconds after day(9).
    return Date(1'700'006'400.0 + n * 86'400.0);
}

inline DateRange days(double from, double to)
{
    // The lower bound comes first; nothing here checks that from is not after to.
    return {day(from), day(to)};
}

// One coverage row as the tests compare it: days from the fixed day, interval code, price-type code.
struct CoverageRow {
    double fromDay;
    double toDay;
    int64_t intervalType;
    int64_t priceType;
    // The defaulted equality compares all four fields exactly, including the double day offsets,
    // so a stored date must convert back to an exact offset.
    friend bool operator==(const CoverageRow&, const CoverageRow&) = default;
};

// gtest prints mismatched rows in failure messages through this operator, in the half-open form
// the coverage rows are read in.
inline std::ostream& operator<<(std::ostream& out, const CoverageRow& row)
{
    return out << "[" << row.fromDay << ", " << row.toDay << ") interval " << row.intervalType << " price "
               << row.priceType;
}

// A cache in a temporary folder with one equity, ABC, stored in it.
class QuoteCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp skips the test body, so no test runs without a usable folder.
        ASSERT_TRUE(folder.isValid());
        cache = std::make_shared<CacheQuoteProvider>(path());
        // ABC is stored right away so that equityRowId and insertCoverage find its row.
        equity = cache->equityInfo(QStringLiteral("ABC"));
        cache->storeEquity(equity);
    }

    QString path() const { return folder.filePath(QStringLiteral("QuoteCache.sqlite3")); }
    SQLiteDatabase& db() { return cache->database(); }
    // at() throws if the provider has no row id recorded for the equity, for instance after its
    // map of ids has been cleared.
    int64_t equityRowId() { return cache->equityRowIdsById().at(equity->id()); }

    // Rows are counted by stepping through the result set rather than with COUNT(*), so any SELECT
    // can be passed.
    int64_t count(const QString& sql, const std::vector<SQLiteValue>& values = {})
    {
        SQLiteResultSet rows = db().executeQuery(sql, values);
        int64_t n = 0;
        while (rows.next())
            ++n;
        return n;
    }
    // The table name is pasted into the SQL unquoted, so it must be a plain table name.
    int64_t rowCount(const char* table) { return count(QStringLiteral("SELECT * FROM ") + QString::fromUtf8(table)); }

    std::vector<CoverageRow> coverageRows()
    {
        std::vector<CoverageRow> rows;
        // Ordering by interval, price type and start date gives the vector a fixed order to
        // compare against. Each date becomes seconds since day(0) over 86,400; a fromDate of
        // day(3) gives 3.0. All four columns are expected to be non-null.
        SQLiteResultSet set =
            db().executeQuery(QStringLiteral("SELECT * FROM coverage ORDER BY intervalType, priceType, fromDate"));
        while (set.next())
            rows.push_back({set.dateForColumn(QStringLiteral("fromDate"))->secondsSince(day(0)) / 86'400.0,
                            set.dateForColumn(QStringLiteral("toDate"))->secondsSince(day(0)) / 86'400.0,
                            *set.int64ForColumn(QStringLiteral("intervalType")),
                            *set.int64ForColumn(QStringLiteral("priceType"))});
        return rows;
    }

    void insertCoverage(Date from, Date to, int64_t intervalType, PriceAdjustment prices)
    {
        // The row is written directly into the table, without the provider's own coverage logic.
        // The interval is passed as a raw code and the adjustment is mapped to its code.
        db().executeUpdate(QStringLiteral("INSERT INTO coverage (equityId, fromDate, toDate, intervalType, priceType) "
                                          "VALUES (?, ?, ?, ?, ?)"),
                           {equityRowId(), from, to, intervalType, QuoteCacheCodes::priceTypeCode(prices)});
    }
    void insertCoverage(double fromDay, double toDay, int64_t intervalType, PriceAdjustment prices)
    {
        insertCoverage(day(fromDay), day(toDay), intervalType, prices);
    }

    QuoteQuery query(DateRange range, QuoteQuery::Subject subject) const { return {equity, range, subject}; }

    // The bar spans day n to day n + 1; the close is parsed from a decimal string so that it stays
    // exact.
    static Quote dailyQuote(double n, const char* close)
    {
        Quote quote;
        quote.fromDate = day(n);
        quote.toDate = day(n + 1);
        quote.close = Decimal::fromString(close);
        return quote;
    }

    QTemporaryDir folder;
    std::shared_ptr<CacheQuoteProvider> cache;
    std::shared_ptr<EquityInfo> equity;
};

} // namespace quorvel::test
