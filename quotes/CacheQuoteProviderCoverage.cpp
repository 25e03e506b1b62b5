// The reading side of the quote cache: coverage analysis, the end of event coverage, cached reads and the
// provider operations answered from them.
#include "CacheQuoteProvider.h"

#include "Dispatch.h"
#include "QuoteCacheCodes.h"
#include "QuoteProviderError.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include <QtGlobal>

namespace quorvel {

namespace {

using PriceAdjustment = QuoteQuery::PriceAdjustment;
using Subject = QuoteQuery::Subject;

QuoteProviderError inconsistency(const char* text)
{
    // Wraps the text as a data-inconsistency error, the error thrown below whenever a stored row
    // lacks a value it needs.
    return QuoteProviderError::dataInconsistency(QString::fromUtf8(text));
}

// The range with its upper bound no earlier than its lower bound: a range given backwards reads as the
// empty one at its start.
DateRange forwardRange(const DateRange& range)
{
    // Taking the larger bound as the end turns a range from 5 to 3 into 5 to 5, which is empty, so
    // every read below treats it as asking for nothing.
    return {range.lowerBound, std::max(range.lowerBound, range.upperBound)};
}

// What a subject looks for in the coverage table.
struct Sought {
    // The interval code of the rows the query needs; QuoteCacheCodes::eventsInterval for the two
    // event subjects.
    int64_t intervalCode;
    // The price type whose rows answer the query as they stand; rows of any other type can yield
    // only pending pieces.
    int64_t wantedPriceType;
    bool snapshotsCount; // snapshot rows cover the query too
};

// Maps each subject kind to its coverage key. Plain quotes use their own interval and adjustment.
// Current-period quotes use nominal one-minute rows, and count snapshot rows only when they use
// snapshots. Events-only use their adjustment. The remaining kind, events without adjustment, uses
// nominal events.
Sought soughtBy(const Subject& subject)
{
    const int64_t oneMinute = QuoteCacheCodes::intervalCode(QuoteInterval::oneMinute);
    const int64_t nominal = QuoteCacheCodes::priceTypeCode(PriceAdjustment::marketNominal);
    return std::visit(
        [&](const auto& s) -> Sought {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, QuoteQuery::Quotes>)
                return {QuoteCacheCodes::intervalCode(s.interval), QuoteCacheCodes::priceTypeCode(s.prices), false};
            else if constexpr (std::is_same_v<S, QuoteQuery::CurrentPeriodQuotes>)
                return {oneMinute, nominal, s.usingSnapshots};
            else if constexpr (std::is_same_v<S, QuoteQuery::EventsOnly>)
                return {QuoteCacheCodes::eventsInterval, QuoteCacheCodes::priceTypeCode(s.prices), false};
            else
                return {QuoteCacheCodes::eventsInterval, nominal, false};
        },
        subject);
}

// The subject of a piece covered by rows of the wanted price type: what reading the cache answers.
Subject normalized(const Subject& subject)
{
    // Current-period quotes read back as nominal one-minute bars and unadjusted events as nominal
    // events, the same keys soughtBy looked them up by; every other subject already names its own
    // rows.
    if (std::holds_alternative<QuoteQuery::CurrentPeriodQuotes>(subject))
        return QuoteQuery::Quotes{QuoteInterval::oneMinute, PriceAdjustment::marketNominal};
    if (std::holds_alternative<QuoteQuery::EventsWithoutAdjustment>(subject))
        return QuoteQuery::EventsOnly{PriceAdjustment::marketNominal};
    return subject;
}

// The subject of a piece covered by rows of another price type, and whether the cache answers it as it
// stands (true) or it needs converting (false).
std::pair<Subject, bool> otherPriceTypeSubject(const Subject& subject, PriceAdjustment prices)
{
    // Quotes and adjusted events held in another adjustment must be converted by the caller.
    // Current-period quotes stand as they are only from snapshot rows, and only when snapshots
    // were asked for. Unadjusted events take any type's events as they stand, relabelled with that
    // type.
    return std::visit(
        [&](const auto& s) -> std::pair<Subject, bool> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, QuoteQuery::Quotes>)
                return {QuoteQuery::Quotes{s.interval, prices}, false};
            else if constexpr (std::is_same_v<S, QuoteQuery::CurrentPeriodQuotes>)
                return {QuoteQuery::Quotes{QuoteInterval::oneMinute, prices},
                        s.usingSnapshots && prices == PriceAdjustment::marketNominalSnapshot};
            else if constexpr (std::is_same_v<S, QuoteQuery::EventsOnly>)
                return {QuoteQuery::EventsOnly{prices}, false};
            else
                return {QuoteQuery::EventsOnly{prices}, true};
        },
        subject);
}

// A piece covered by a row of another price type, not yet assigned to a list.
struct PendingPiece {
    DateRange range;
    PriceAdjustment prices;
};

} // namespace

// MARK: Coverage

CacheQuoteProvider::CoverageAnalysis CacheQuoteProvider::analyzeCoverage(const QuoteQuery& query) const
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    CoverageAnalysis analysis;
    const DateRange range = forwardRange(query.dateRange);
    // An empty range, or an equity whose rows cannot be read yet (no row id, or a deletion still
    // waiting), gives the whole range back as one missing piece with the query's own subject.
    const auto equityId = range.isEmpty() ? std::nullopt : readableRowId(*query.equity);
    if (!equityId) {
        analysis.missingQueries.push_back(QuoteQuery{query.equity, range, query.seeking});
        return analysis;
    }

    const Sought sought = soughtBy(query.seeking);
    // Fetches every coverage row of the equity and interval, in any price type, that overlaps the
    // query, with its bounds clamped to the query. The sort puts earlier starts first. At the same
    // start, the wanted type comes first, then the longest row, so the row that should claim a
    // start arrives first.
    SQLiteResultSet rows = m_database->executeQuery(
        QStringLiteral("SELECT *,\n"
                       "    MAX(fromDate, ?) AS clampedFromDate,     -- Truncate to the start of query.\n"
                       "    MIN(toDate, ?) AS clampedToDate,         -- Truncate to the end of query.\n"
                       "    IIF(priceType = ?, 0, 1) AS typeBias     -- Create a bias for favouring the target "
                       "price type as a `fromDate` tie-breaker.\n"
                       "FROM coverage\n"
                       "WHERE equityId = ?\n"
                       "AND intervalType = ?\n"
                       "AND fromDate < ?     -- starts before the query end\n"
                       "AND toDate > ?       -- ends after the query start\n"
                       "ORDER BY clampedFromDate ASC, typeBias ASC, clampedToDate DESC;"),
        {range.lowerBound, range.upperBound, sought.wantedPriceType, *equityId, sought.intervalCode, range.upperBound,
         range.lowerBound});

    // Everything before the cursor has been assigned to a piece; it only moves forward, and no piece is
    // ever made to run backwards.
    Date cursor = range.lowerBound;
    std::optional<PendingPiece> pending;
    const auto piece = [&](Date from, Date to, Subject subject) {
        return QuoteQuery{query.equity, DateRange{from, to}, std::move(subject)};
    };
    // Hands out the pending piece from the cursor up to `limit`, cut at the piece's own end.
    const auto handOut = [&](const PendingPiece& pendingPiece, Date limit) {
        // The piece never starts before the cursor, and `to` is raised to `from`, so a limit
        // before the cursor yields an empty piece rather than a backwards one.
        const Date from = std::max(pendingPiece.range.lowerBound, cursor);
        const Date to = std::max(from, std::min(limit, pendingPiece.range.upperBound));
        auto [subject, answeredAsItStands] = otherPriceTypeSubject(query.seeking, pendingPiece.prices);
        auto& list = answeredAsItStands ? analysis.cachedQueries : analysis.adjustableQueries;
        list.push_back(piece(from, to, std::move(subject)));
        cursor = to;
    };

    while (rows.next()) {
        const auto from = rows.dateForColumn(QStringLiteral("clampedFromDate"));
        const auto to = rows.dateForColumn(QStringLiteral("clampedToDate"));
        const auto priceType = rows.int64ForColumn(QStringLiteral("priceType"));
        // An unknown price type code maps to nothing and is reported as missing data, like a null
        // column.
        const auto prices = priceType ? QuoteCacheCodes::priceAdjustment(*priceType) : std::nullopt;
        if (!from || !to || !prices)
            throw inconsistency("Missing data in the coverage table.");
        // A row that ends before the cursor adds nothing; nor does one stored backwards.
        if (!(cursor < *to) || *to < *from)
            continue;
        const bool isWanted = *priceType == sought.wantedPriceType;

        // A pending other-type piece is settled only by a row that could displace it: a wanted
        // row, or one reaching past the piece's end.
        if (pending) {
            if (!isWanted && !(pending->range.upperBound < *to))
                continue; // lies within the pending piece
            const PendingPiece previous = *pending;
            pending.reset();
            // While the pending piece starts no later than this row, it goes out up to the row's
            // start. For example, pending nominal [0,6) and a wanted row [4,10) hand out an
            // adjustable [0,4) and move the cursor to 4.
            if (std::max(previous.range.lowerBound, cursor) <= *from)
                handOut(previous, *from);
            else if (!isWanted)
                // The row began before the cursor, so it interrupts nothing of the pending piece, which ends
                // before the row does: the piece goes out whole and the row carries on after it.
                handOut(previous, previous.range.upperBound);
            // A row ending inside the old piece leaves the piece's tail pending, to fill what
            // follows the row. For example, pending [0,8) and a wanted row [4,6) give adjustable
            // [0,4), cached [4,6), then adjustable [6,8) at the end.
            if (*to < previous.range.upperBound)
                pending = PendingPiece{DateRange{*to, previous.range.upperBound}, previous.prices};
        }

        // A stretch that no row covers, between the cursor and this row's start, goes to the
        // source with the query's own subject.
        if (cursor < *from) {
            analysis.missingQueries.push_back(piece(cursor, *from, query.seeking));
            cursor = *from;
        }
        // A cached piece carries the subject the read actually answers (normalized), not the
        // query's own; for a current-period query that is nominal one-minute quotes.
        if (isWanted) {
            analysis.cachedQueries.push_back(piece(cursor, *to, normalized(query.seeking)));
            cursor = *to;
            continue;
        }
        // Snapshot rows stand in only for a current-period query that uses snapshots; otherwise
        // the cursor does not move, and the stretch turns up as missing unless a later row covers
        // it.
        if (*prices == PriceAdjustment::marketNominalSnapshot && !sought.snapshotsCount)
            continue;
        // An other-type row is held back rather than listed, because a later wanted row starting
        // inside it takes precedence over its remainder.
        pending = PendingPiece{DateRange{cursor, *to}, *prices};
    }

    // A piece still pending at the end goes out whole from the cursor; whatever then lies between
    // the cursor and the query's end is missing.
    if (pending)
        handOut(*pending, pending->range.upperBound);
    if (cursor < range.upperBound)
        analysis.missingQueries.push_back(piece(cursor, range.upperBound, query.seeking));
    return analysis;
}

std::optional<Date> CacheQuoteProvider::coveredDateRange(const std::shared_ptr<EquityInfo>& equity) const
{
    // All nominal events over all time: the analysis yields every stretch the cache covers with
    // events in any price type, cached or adjustable.
    const QuoteQuery allEvents{equity, DateRange{Date::distantPast(), Date::distantFuture()},
                               QuoteQuery::EventsOnly{PriceAdjustment::marketNominal}};
    const CoverageAnalysis analysis = analyzeCoverage(allEvents);

    std::vector<DateRange> ranges;
    for (const auto* list : {&analysis.cachedQueries, &analysis.adjustableQueries})
        for (const QuoteQuery& piece : *list)
            ranges.push_back(piece.dateRange);
    if (ranges.empty())
        return std::nullopt;
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const DateRange& a, const DateRange& b) { return a.upperBound < b.upperBound; });

    // The pieces, ordered by their ends, must each start where the one before ended. For example,
    // [0,4) and [4,9) give 9, while [0,4) and [5,9) give nothing because a missing stretch
    // separates them.
    Date end = ranges.front().lowerBound;
    for (const DateRange& range : ranges) {
        if (range.lowerBound != end)
            return std::nullopt;
        end = range.upperBound;
    }
    return end;
}

// MARK: Cached reads

QuoteFetchResult CacheQuoteProvider::cachedFetchResult(const QuoteQuery& query) const
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    // These defaults stand for the cases that set nothing else: current-period quotes keep nominal
    // prices, and events keep the events interval code.
    int64_t intervalCode = QuoteCacheCodes::eventsInterval;
    PriceAdjustment prices = PriceAdjustment::marketNominal;
    bool seeksEvents = false;
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, QuoteQuery::Quotes>) {
                intervalCode = QuoteCacheCodes::intervalCode(s.interval);
                prices = s.prices;
            } else if constexpr (std::is_same_v<S, QuoteQuery::CurrentPeriodQuotes>) {
                // A current-period query using snapshots is refused here; analyzeCoverage hands
                // such pieces out as one-minute Quotes in the snapshot adjustment, which this
                // method does read.
                if (s.usingSnapshots)
                    throw QuoteProviderError::notAvailable();
                intervalCode = QuoteCacheCodes::intervalCode(QuoteInterval::oneMinute);
            } else if constexpr (std::is_same_v<S, QuoteQuery::EventsOnly>) {
                prices = s.prices;
                seeksEvents = true;
            } else {
                throw inconsistency("To retrieve unadjusted events, first seek coverage and then retrieve events "
                                    "with specific price adjustments.");
            }
        },
        query.seeking);
    const int64_t priceType = QuoteCacheCodes::priceTypeCode(prices);

    QuoteFetchResult result;
    result.prices = prices;
    // The result claims the whole requested range whatever rows exist; only the coverage analysis
    // tells whether the cache really holds it.
    result.durableDateRange = forwardRange(query.dateRange);
    // Exactly one list is engaged, empty rather than absent when no row matches or the equity is
    // unreadable.
    if (seeksEvents)
        result.events.emplace();
    else
        result.quotes.emplace();

    const DateRange& range = result.durableDateRange;
    const auto equityId = range.isEmpty() ? std::nullopt : readableRowId(*query.equity);
    if (!equityId)
        return result;

    if (seeksEvents) {
        SQLiteResultSet rows = m_database->executeQuery(QStringLiteral("SELECT * FROM events\n"
                                                                       "WHERE equityId = ?\n"
                                                                       "AND date >= ?\n"
                                                                       "AND date < ?\n"
                                                                       "AND priceType = ?\n"
                                                                       "ORDER BY date ASC;"),
                                                        {*equityId, range.lowerBound, range.upperBound, priceType});
        while (rows.next()) {
            const auto date = rows.dateForColumn(QStringLiteral("date"));
            const auto eventType = rows.int64ForColumn(QStringLiteral("eventType"));
            const auto value1 = rows.int64ForColumn(QStringLiteral("value1"));
            const auto value2 = rows.int64ForColumn(QStringLiteral("value2"));
            if (!date || !eventType || !value1 || !value2)
                throw inconsistency("Missing columns in events result.");
            // Built as an empty split only as a placeholder: its kind is replaced according to the
            // row's event type, or the row is rejected.
            EquityEvent event{*date, EquityEvent::Split{}, prices};
            if (*eventType == QuoteCacheCodes::splitEvent) {
                // A split row stores the fraction's numerator in value1 and its denominator in
                // value2.
                event.kind = EquityEvent::Split{Fraction{*value1, *value2}};
            } else if (*eventType == QuoteCacheCodes::dividendEvent) {
                // value1 × 10^value2; the significand carries the sign. An exponent beyond the decimal's
                // range gives NaN rather than wrapping.
                const bool negative = *value1 < 0;
                // Negating in unsigned arithmetic keeps the smallest int64 from overflowing. For
                // example, value1 -1234 and value2 -2 give magnitude 1234, negative, exponent -2:
                // -12.34.
                const uint64_t magnitude = negative ? 0 - uint64_t(*value1) : uint64_t(*value1);
                const int exponent =
                    int(std::clamp<int64_t>(*value2, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
                event.kind = EquityEvent::Dividend{Decimal::fromParts(magnitude, exponent, negative)};
            } else {
                throw QuoteProviderError::dataInconsistency(QStringLiteral("Unknown event type (") +
                                                            QString::number(uint64_t(*eventType)) +
                                                            QStringLiteral("."));
            }
            result.events->push_back(std::move(event));
        }
        return result;
    }

    // Bars are chosen by their start alone, so a bar starting inside the range is returned even
    // when it ends past the range's end.
    SQLiteResultSet rows =
        m_database->executeQuery(QStringLiteral("SELECT * FROM quotes\n"
                                                "WHERE equityId = ?\n"
                                                "AND intervalType = ?\n"
                                                "AND fromDate >= ?\n"
                                                "AND fromDate < ?\n"
                                                "AND priceType = ?\n"
                                                "ORDER BY fromDate ASC;"),
                                 {*equityId, intervalCode, range.lowerBound, range.upperBound, priceType});
    // A range holds thousands of bars: each column is looked up by name once, not once a row.
    const auto column = [&rows](const char* name) { return rows.columnIndex(QLatin1String(name)).value_or(-1); };
    // A column absent from the result becomes index -1.
    const int fromDateColumn = column("fromDate");
    const int toDateColumn = column("toDate");
    const int openColumn = column("open");
    const int closeColumn = column("close");
    const int lowColumn = column("low");
    const int highColumn = column("high");
    const int volumeColumn = column("volume");
    while (rows.next()) {
        const auto fromDate = rows.dateForColumn(fromDateColumn);
        const auto toDate = rows.dateForColumn(toDateColumn);
        if (!fromDate || !toDate)
            throw inconsistency("Missing dates in quote row.");
        Quote quote;
        quote.fromDate = *fromDate;
        quote.toDate = *toDate;
        quote.open = rows.decimalForColumn(openColumn);
        quote.close = rows.decimalForColumn(closeColumn);
        quote.low = rows.decimalForColumn(lowColumn);
        quote.high = rows.decimalForColumn(highColumn);
        quote.volume = rows.int64ForColumn(volumeColumn);
        // Bars of the snapshot adjustment are marked partial; every bar read here is marked
        // cached.
        quote.isPartial = prices == PriceAdjustment::marketNominalSnapshot;
        quote.isCached = true;
        result.quotes->push_back(quote);
    }
    return result;
}

void CacheQuoteProvider::fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster>, FetchCompletion completion)
{
    std::optional<Result<QuoteFetchResult>> answer;
    // Inline on the main thread, where the cache lives; from elsewhere the main queue reads.
    DispatchQueue::mainQueue()->sync([&] {
        try {
            answer = Result<QuoteFetchResult>::success(cachedFetchResult(query));
        } catch (...) {
            // Any exception from the read becomes a failure result, so `answer` is always set and
            // the completion always gets an answer.
            answer = Result<QuoteFetchResult>::failure(std::current_exception());
        }
    });
    // The answer is handed over, not copied: it holds every bar of the range.
    DispatchQueue::globalQueue()->async(
        [completion = std::move(completion), result = std::move(*answer)]() mutable { completion(std::move(result)); });
}

// Each interval is tried as nominal quotes, and it counts only when no piece is missing.
// Adjustable pieces from other non-snapshot types therefore still count. An empty range or an
// unreadable equity yields a missing piece, so nothing is offered.
std::unordered_set<QuoteInterval> CacheQuoteProvider::availableIntervals(const std::shared_ptr<EquityInfo>& equity,
                                                                         const DateRange& dateRange) const
{
    std::unordered_set<QuoteInterval> intervals;
    DispatchQueue::mainQueue()->sync([&] {
        for (const QuoteInterval interval : QuoteInterval::allCases()) {
            try {
                const QuoteQuery query{equity, dateRange, QuoteQuery::Quotes{interval, PriceAdjustment::marketNominal}};
                if (analyzeCoverage(query).missingQueries.empty())
                    intervals.insert(interval);
            } catch (...) {
                // An interval whose coverage cannot be read is simply not offered.
            }
        }
    });
    return intervals;
}

} // namespace quorvel
