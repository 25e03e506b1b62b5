/*
 * Turns equities, fetch results and a recent price into cache rows, and writes them through
 * whatever SQLite connection the caller gives. fetchResult checks a QuoteFetchResult against its
 * query, picks the interval and price-type codes, and keeps only the quotes and events that may be
 * stored. writeFetchResult then replaces the stored rows of those spans and reports each written
 * span to the caller's CoverageWriter. mergeCoverage folds such a span into the coverage rows it
 * overlaps or touches. snapshot builds a one-bar result and query that go through the same path.
 */
#include "QuoteCacheRows.h"

#include "Calendar.h"
#include "EquityInfo.h"
#include "QuoteCacheCodes.h"
#include "QuoteProviderError.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include <QStringList>

namespace quorvel {

namespace {

using PriceAdjustment = QuoteQuery::PriceAdjustment;

// The eleven columns an equity row is written with, in the order of their names.
const char* const kEquityColumns = "(currencyCode, exchange, identifier, name, previousClosePrice, recentDate, "
                                   "recentPeriodCloseDate, recentPeriodOpenDate, recentPrice, symbol, timeZoneName)";
// Eleven placeholders, one per name in kEquityColumns; writeEquity uses the same pair for INSERT
// and for the UPDATE's row-value assignment, so both must keep the same count.
const char* const kEquityPlaceholders = "(?,?,?,?,?,?,?,?,?,?,?)";

// The integer significand column holds 18 digits whatever the amount.
constexpr int kStoredDividendDigits = 18;

// Every check in this file fails with this error kind, so a caller can tell bad input from a
// database error.
QuoteProviderError inconsistency(const char* text)
{
    return QuoteProviderError::dataInconsistency(QString::fromUtf8(text));
}

// Dates are fractional seconds; 1.5 floors to 1 and fails, while 2.0 passes.
bool isWholeSecond(Date date)
{
    return std::floor(date.secondsSince1970) == date.secondsSince1970;
}

// A dividend amount as the events table keeps it: a signed whole significand (at most 18 digits, so that it
// fits the integer column) and a power of ten.
std::pair<int64_t, int64_t> storedDividend(const Decimal& amount)
{
    // Only amounts longer than 18 digits are rounded. With 20 digits at exponent -25, the argument
    // is -(-25 + 20 - 18) = 23, so that 18 digits remain.
    Decimal stored = amount;
    const int digits = stored.significantDigits();
    if (digits > kStoredDividendDigits)
        stored = stored.rounded(-(stored.exponent() + digits - kStoredDividendDigits), Decimal::RoundingMode::plain);
    // The significand is taken as a magnitude, and the sign comes back from isNegative.
    const auto magnitude = static_cast<int64_t>(stored.significand());
    return {stored.isNegative() ? -magnitude : magnitude, stored.exponent()};
}

} // namespace

// The values follow the alphabetical column order of kEquityColumns: the period's upper bound goes
// to recentPeriodCloseDate and its lower bound to recentPeriodOpenDate. Without a recent period,
// both are null.
QuoteCacheRows::Equity QuoteCacheRows::equity(const EquityInfo& equity)
{
    const auto period = equity.recentTradingPeriod();
    return {equity.id(),
            {
                equity.currency().code,
                equity.exchange(),
                equity.id(),
                equity.name(),
                equity.previousClosePrice(),
                equity.recentDate(),
                period ? SQLiteValue(period->upperBound) : SQLiteValue(),
                period ? SQLiteValue(period->lowerBound) : SQLiteValue(),
                equity.recentPrice(),
                equity.symbol(),
                equity.calendar().timeZoneId(),
            }};
}

// Yields nothing when no row has the identifier, and the first row found when several have it.
std::optional<int64_t> QuoteCacheRows::findEquityRowId(SQLiteDatabase& database, const QString& identifier)
{
    SQLiteResultSet row =
        database.executeQuery(QStringLiteral("SELECT id FROM equities WHERE identifier = ? LIMIT 1;"), {identifier});
    if (!row.next())
        return std::nullopt;
    return row.int64ForColumn(QStringLiteral("id"));
}

int64_t QuoteCacheRows::writeEquity(SQLiteDatabase& database, std::optional<int64_t> rowId, const Equity& equity)
{
    const QString columns = QString::fromUtf8(kEquityColumns);
    const QString placeholders = QString::fromUtf8(kEquityPlaceholders);
    if (rowId) {
        // The row id is appended as a twelfth value, bound to the WHERE clause after the eleven
        // columns.
        std::vector<SQLiteValue> values = equity.values;
        values.emplace_back(*rowId);
        database.executeUpdate(QStringLiteral("UPDATE equities SET ") + columns + QStringLiteral(" = ") + placeholders +
                                   QStringLiteral(" WHERE id = ?;"),
                               values);
        return *rowId;
    }
    database.executeUpdate(QStringLiteral("INSERT INTO equities ") + columns + QStringLiteral(" VALUES ") +
                               placeholders + QStringLiteral(";"),
                           equity.values);
    // Without a row id, the new row's id comes from the connection's last insert, so nothing may
    // insert in between.
    return database.lastInsertRowId();
}

QuoteCacheRows::FetchResult QuoteCacheRows::fetchResult(const QuoteFetchResult& result, const QuoteQuery& query)
{
    FetchResult rows;
    // What the rows are stored under. Events carry one adjustment throughout: the query's for quote
    // subjects, the first event's for event subjects.
    int64_t intervalCode = QuoteCacheCodes::eventsInterval;
    PriceAdjustment eventPrices = PriceAdjustment::marketNominal;
    std::visit(
        [&](const auto& subject) {
            using Subject = std::decay_t<decltype(subject)>;
            // A quote subject stores under its own interval and adjustment. Current-period quotes
            // store as one-minute bars at the plain market price. Any other subject stores events
            // only.
            if constexpr (std::is_same_v<Subject, QuoteQuery::Quotes>) {
                intervalCode = QuoteCacheCodes::intervalCode(subject.interval);
                eventPrices = subject.prices;
            } else if constexpr (std::is_same_v<Subject, QuoteQuery::CurrentPeriodQuotes>) {
                intervalCode = QuoteCacheCodes::intervalCode(QuoteInterval::oneMinute);
                eventPrices = PriceAdjustment::marketNominal;
            } else {
                intervalCode = QuoteCacheCodes::eventsInterval;
                if (result.events && !result.events->empty())
                    eventPrices = result.events->front().priceAdjustment;
            }
        },
        query.seeking);
    rows.intervalCode = intervalCode;
    rows.priceType = QuoteCacheCodes::priceTypeCode(eventPrices);
    rows.queryRange = query.dateRange;

    // An empty range, or one that runs backwards, holds nothing to store.
    const DateRange range = result.durableDateRange;
    rows.range = range;
    // An empty result keeps isEmpty true but still carries its codes and ranges, and
    // writeFetchResult then writes nothing.
    if (range.isEmpty())
        return rows;
    // The range is checked before any quote, so a bad range throws even when there are no quotes.
    if (!isWholeSecond(range.lowerBound) || !isWholeSecond(range.upperBound))
        throw inconsistency("Date range does not represent an integral number of seconds.");

    // The quotes wholly inside the range, by reference: answers run to hundreds of thousands of bars. A bar that
    // starts inside the range but runs past its end is not kept, so the quotes' coverage ends where it starts:
    // a read would otherwise find its span covered and take the missing bar for one that never was.
    rows.quoteRange = range;
    if (result.quotes) {
        for (const Quote& quote : *result.quotes) {
            if (!isWholeSecond(quote.fromDate) || !isWholeSecond(quote.toDate))
                throw inconsistency("Quote dates do not represent an integral number of seconds.");
            // Example: for the range 1000 to 2000, a bar from 1980 to 2040 starts inside but ends
            // past 2000. quoteRange then ends at 1980, and only bars lying wholly between 1000 and
            // 1980 are kept.
            if (range.contains(quote.fromDate) && range.upperBound < quote.toDate)
                rows.quoteRange.upperBound = std::min(rows.quoteRange.upperBound, quote.fromDate);
        }
        // The list is made even if no bar fits, so writeFetchResult still clears and covers a
        // non-empty quoteRange.
        rows.quotes.emplace();
        rows.quotes->reserve(result.quotes->size());
        for (const Quote& quote : *result.quotes)
            if (rows.quoteRange.lowerBound <= quote.fromDate && quote.toDate <= rows.quoteRange.upperBound)
                rows.quotes->push_back(&quote);
    }

    if (result.events) {
        rows.events.emplace();
        for (const EquityEvent& event : *result.events) {
            // Every event is checked, even one outside the range, so a single mismatched event
            // throws for the whole result.
            if (event.priceAdjustment != eventPrices)
                throw inconsistency("Events have heterogeneous price adjustments and/or do not match the query.");
            if (range.contains(event.date))
                rows.events->push_back(event);
        }
    }
    rows.isEmpty = false;
    return rows;
}

void QuoteCacheRows::writeFetchResult(SQLiteDatabase& database, int64_t equityId, const FetchResult& rows,
                                      const CoverageWriter& addCoverage)
{
    if (rows.isEmpty)
        return;
    const int64_t intervalCode = rows.intervalCode;
    const int64_t priceType = rows.priceType;
    // Stored bars lying wholly inside quoteRange, with the same interval and price type, are
    // deleted first. A repeated fetch therefore replaces bars instead of adding a second copy.
    if (rows.quotes && !rows.quoteRange.isEmpty()) {
        database.executeUpdate(
            QStringLiteral("DELETE FROM quotes\n"
                           "WHERE equityId = ?\n"
                           "AND intervalType = ?\n"
                           "AND fromDate >= ?\n"
                           "AND toDate <= ?\n"
                           "AND priceType = ?;"),
            {equityId, intervalCode, rows.quoteRange.lowerBound, rows.quoteRange.upperBound, priceType});
        const std::vector<const Quote*>& quotes = *rows.quotes;
        database.executeUpdates(QStringLiteral("INSERT INTO quotes\n"
                                               "(equityId, fromDate, toDate, intervalType, priceType, open, close, "
                                               "low, high, volume)\n"
                                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                quotes.size(), [&](size_t row, std::vector<SQLiteValue>& values) {
                                    // Made in place: a list assigned would build and copy every value once more,
                                    // per row.
                                    const Quote& quote = *quotes[row];
                                    values.emplace_back(equityId);
                                    values.emplace_back(quote.fromDate);
                                    values.emplace_back(quote.toDate);
                                    values.emplace_back(intervalCode);
                                    values.emplace_back(priceType);
                                    values.emplace_back(quote.open);
                                    values.emplace_back(quote.close);
                                    values.emplace_back(quote.low);
                                    values.emplace_back(quote.high);
                                    values.emplace_back(quote.volume);
                                });
        // Quote coverage is quoteRange, which may end before the result's range where a bar
        // crossed its end.
        addCoverage(equityId, intervalCode, priceType, rows.quoteRange);
    }
    if (rows.events) {
        // Stored events are cleared over the query's whole range, but new ones are kept, and
        // coverage recorded, only within the result's range.
        database.executeUpdate(QStringLiteral("DELETE FROM events\n"
                                              "WHERE equityId = ?\n"
                                              "AND date >= ?\n"
                                              "AND date < ?\n"
                                              "AND priceType = ?;"),
                               {equityId, rows.queryRange.lowerBound, rows.queryRange.upperBound, priceType});
        for (const EquityEvent& event : *rows.events) {
            // The column order is equityId, date, eventType, priceType, value1, value2. A split
            // stores numerator and denominator, and a dividend stores significand and exponent.
            std::vector<SQLiteValue> values{equityId, event.date};
            if (const auto* split = std::get_if<EquityEvent::Split>(&event.kind)) {
                values.insert(values.end(), {QuoteCacheCodes::splitEvent, priceType, split->ratio.numerator,
                                             split->ratio.denominator});
            } else {
                const auto [significand, exponent] = storedDividend(std::get<EquityEvent::Dividend>(event.kind).amount);
                values.insert(values.end(), {QuoteCacheCodes::dividendEvent, priceType, significand, exponent});
            }
            database.executeUpdate(QStringLiteral("INSERT INTO events\n"
                                                  "(equityId, date, eventType, priceType, value1, value2)\n"
                                                  "VALUES (?, ?, ?, ?, ?, ?)"),
                                   values);
        }
        addCoverage(equityId, QuoteCacheCodes::eventsInterval, priceType, rows.range);
    }
}

void QuoteCacheRows::mergeCoverage(SQLiteDatabase& database, int64_t equityId, int64_t intervalType, int64_t priceType,
                                   const DateRange& dateRange)
{
    // A backward range would merge into a row that claims what was never stored.
    if (dateRange.upperBound < dateRange.lowerBound)
        throw inconsistency("Coverage date range runs backwards.");

    Date mergedFrom = dateRange.lowerBound;
    Date mergedTo = dateRange.upperBound;
    std::vector<SQLiteValue> mergedIds;
    {
        // The conditions match rows that overlap or merely touch the range. Example: rows 100–200
        // and 300–400 with a new range of 200–300 both match and become one row, 100–400.
        SQLiteResultSet rows =
            database.executeQuery(QStringLiteral("SELECT * FROM coverage\n"
                                                 "WHERE equityId = ?\n"
                                                 "AND intervalType = ?\n"
                                                 "AND fromDate <= ?    -- starts at or before the query end\n"
                                                 "AND toDate >= ?      -- ends at or after the query start\n"
                                                 "AND priceType = ?\n"
                                                 "ORDER BY fromDate ASC, toDate ASC;"),
                                  {equityId, intervalType, dateRange.upperBound, dateRange.lowerBound, priceType});
        while (rows.next()) {
            const auto fromDate = rows.dateForColumn(QStringLiteral("fromDate"));
            const auto toDate = rows.dateForColumn(QStringLiteral("toDate"));
            if (!fromDate || !toDate)
                throw inconsistency("Missing dates in the coverage table.");
            if (*fromDate < mergedFrom)
                mergedFrom = *fromDate;
            if (*toDate >= mergedTo)
                mergedTo = *toDate;
            mergedIds.emplace_back(rows.int64ForColumn(QStringLiteral("id")));
        }
    }

    // One placeholder per matched id. The old rows go before the merged row is inserted, so no two
    // coverage rows of the span exist at once.
    if (!mergedIds.empty()) {
        QStringList placeholders;
        for (size_t i = 0; i < mergedIds.size(); ++i)
            placeholders << QStringLiteral("?");
        database.executeUpdate(QStringLiteral("DELETE FROM coverage\nWHERE id IN (") +
                                   placeholders.join(QLatin1Char(',')) + QStringLiteral(");"),
                               mergedIds);
    }
    // The row is inserted even when nothing matched, holding the range as given.
    database.executeUpdate(QStringLiteral("INSERT INTO coverage\n"
                                          "(equityId, intervalType, priceType, fromDate, toDate)\n"
                                          "VALUES (?, ?, ?, ?, ?)"),
                           {equityId, intervalType, priceType, mergedFrom, mergedTo});
}

void QuoteCacheRows::deleteQuotesAndCoverage(SQLiteDatabase& database, int64_t equityId)
{
    // Deletes every interval and price type of the equity, coverage first.
    for (const char* table : {"coverage", "quotes"})
        database.executeUpdate(QStringLiteral("DELETE FROM ") + QString::fromUtf8(table) +
                                   QStringLiteral("\nWHERE equityId = ?;"),
                               {equityId});
}

std::pair<QuoteFetchResult, QuoteQuery> QuoteCacheRows::snapshot(const std::shared_ptr<EquityInfo>& equity)
{
    const auto recentDate = equity->recentDate();
    const auto recentPrice = equity->recentPrice();
    if (!recentDate || !recentPrice)
        throw inconsistency("Equity is missing date and/or price for recent snapshot quote.");

    // The bar is the minute before the recent date: it starts at the latest earlier instant whose seconds,
    // in the equity's calendar, are zero.
    const Calendar calendar = equity->calendar();
    // Seconds are taken from the whole second at or before the recent date, in the equity's
    // calendar.
    const Date wholeSecond(std::floor(recentDate->secondsSince1970));
    std::optional<Date> start;
    // When the calendar gives no seconds component, start stays empty and the check below throws.
    if (const auto second = calendar.components(wholeSecond).second) {
        Date candidate = wholeSecond.addingSeconds(-double(*second));
        // Example: a recent date of 10:05:30.4 gives 10:05:00, which is earlier, so the bar runs
        // from 10:05 to 10:06. A recent date of exactly 10:05:00 is not earlier than itself, so
        // the bar steps back to 10:04–10:05.
        if (!(candidate < *recentDate))
            candidate = candidate.addingSeconds(-60);
        start = candidate;
    }
    std::optional<Date> end;
    if (start) {
        DateComponents oneMinute;
        oneMinute.minute = 1;
        end = calendar.adding(oneMinute, *start);
    }
    if (!start || !end)
        throw inconsistency("Failed to construct date for a snapshot quote.");

    Quote quote;
    quote.fromDate = *start;
    quote.toDate = *end;
    quote.close = *recentPrice;
    // The bar has only a close price and is marked partial.
    quote.isPartial = true;

    QuoteFetchResult result;
    result.quotes = std::vector<Quote>{quote};
    result.prices = PriceAdjustment::marketNominalSnapshot;
    // The durable range is exactly the bar, so fetchResult keeps the bar: it starts at the range's
    // start and ends at its end.
    result.durableDateRange = DateRange{*start, *end};
    QuoteQuery query{equity, result.durableDateRange,
                     QuoteQuery::Quotes{QuoteInterval::oneMinute, PriceAdjustment::marketNominalSnapshot}};
    return {std::move(result), std::move(query)};
}

} // namespace quorvel
