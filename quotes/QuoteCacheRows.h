#pragma once

#include "DateRange.h"
#include "EquityEvent.h"
#include "Quote.h"
#include "QuoteFetchResult.h"
#include "QuoteQuery.h"
#include "SQLiteValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace quorvel {

class EquityInfo;
class SQLiteDatabase;

// The rows the quote cache writes, worked out apart from any connection and written through the one given: the
// cache's own connection on the main thread, or the connection that writes later what the cache could not write
// at once (QuoteCacheDeferredWriter). Values, so that they may be made on one thread and written on another.
struct QuoteCacheRows {
    // An equity's row: its identifier and the eleven column values.
    struct Equity {
        QString identifier;
        std::vector<SQLiteValue> values;
    };

    // What a fetch result stores: its quotes wholly inside the range they cover, its events inside the result's
    // range, and the codes they are stored under. Refers to the result's quotes, which must outlive it.
    struct FetchResult {
        int64_t intervalCode = 0;
        int64_t priceType = 0;
        // Nothing to store when the result's range is empty.
        bool isEmpty = true;
        DateRange range;
        DateRange quoteRange;
        // The query's own range, over which stored events are replaced.
        DateRange queryRange;
        std::optional<std::vector<const Quote*>> quotes;
        std::optional<std::vector<EquityEvent>> events;
    };

    // Adds a covered range of the equity row: interval code, price-type code, range.
    using CoverageWriter =
        std::function<void(int64_t equityId, int64_t intervalType, int64_t priceType, const DateRange& range)>;

    // Read on the thread that writes the equity's fields (the main thread).
    static Equity equity(const EquityInfo& equity);
    // The row id of the identifier's equity; throws the database's error.
    static std::optional<int64_t> findEquityRowId(SQLiteDatabase& database, const QString& identifier);
    // Rewrites the row with that id, or inserts a new one without; gives the row id.
    static int64_t writeEquity(SQLiteDatabase& database, std::optional<int64_t> rowId, const Equity& equity);

    // Checks and sorts out what the result stores for the query. Throws dataInconsistency, writing nothing, when
    // the range or a quote's dates are not whole seconds, or an event's adjustment is not the one expected.
    static FetchResult fetchResult(const QuoteFetchResult& result, const QuoteQuery& query);
    // The quotes and events of the result for the equity row, each with its coverage; inside the caller's
    // transaction.
    static void writeFetchResult(SQLiteDatabase& database, int64_t equityId, const FetchResult& rows,
                                 const CoverageWriter& addCoverage);
    // Merges the range with the coverage rows of the same equity, interval and price type that it overlaps or
    // touches, into one row.
    static void mergeCoverage(SQLiteDatabase& database, int64_t equityId, int64_t intervalType, int64_t priceType,
                              const DateRange& dateRange);
    // Every quote and coverage row of the equity row, the coverage first.
    static void deleteQuotesAndCoverage(SQLiteDatabase& database, int64_t equityId);

    // The snapshot bar of the equity's recent price and the query it answers: the minute before the recent date.
    // Throws dataInconsistency without a recent date and price, or when the minute cannot be formed.
    static std::pair<QuoteFetchResult, QuoteQuery> snapshot(const std::shared_ptr<EquityInfo>& equity);
};

} // namespace quorvel
