#include "WholeRangeQuotes.h"

#include "EquityInfo.h"
#include "PartialFetchError.h"
#include "SessionDays.h"
#include "YearMonthDay.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Whether a session of the equity's market may have run within the span.
bool mayHoldASession(const EquityInfo& equity, const DateRange& span)
{
    // A week holds a weekday, and every weekday its session.
    if (span.upperBound.secondsSince(span.lowerBound) >= 7 * kSecondsPerDay)
        return true;
    const Calendar calendar = equity.calendar();
    const std::optional<DateRange> period = equity.recentTradingPeriod();
    const bool knowsHours = period && period->lowerBound < period->upperBound;
    const MarketSessions market = knowsHours ? MarketSessions::of(equity) : MarketSessions::everyWeekday(calendar);
    const double length = knowsHours ? period->upperBound.secondsSince(period->lowerBound) : kSecondsPerDay;
    // A session of the day before may run on into the span.
    const YearMonthDay first = dayOfNumber(dayNumber(YearMonthDay(span.lowerBound, calendar)) - 1);
    const YearMonthDay last(span.upperBound, calendar);
    for (const YearMonthDay& day : market.sessionsOpenedBy(span.upperBound, first, last, calendar)) {
        DateComponents opening;
        opening.year = day.year;
        opening.month = day.month;
        opening.day = day.day;
        if (market.opening) {
            opening.hour = market.opening->hour;
            opening.minute = market.opening->minute;
            opening.second = market.opening->second;
        }
        const std::optional<Date> opens = calendar.date(opening);
        if (!opens || (*opens < span.upperBound && span.lowerBound < opens->addingSeconds(length)))
            return true;
    }
    return false;
}

} // namespace

bool holdsEveryQuote(const EquityInfo& equity, const DateRange& range, std::vector<DateRange> wholeSpans)
{
    // Before the first trade there is no quote to hold.
    if (const std::optional<Date> firstTrade = equity.firstTradeDate())
        wholeSpans.push_back({std::min(range.lowerBound, *firstTrade), *firstTrade});
    std::sort(wholeSpans.begin(), wholeSpans.end(),
              [](const DateRange& a, const DateRange& b) { return a.lowerBound < b.lowerBound; });
    Date cursor = range.lowerBound;
    for (const DateRange& span : wholeSpans) {
        if (!(cursor < range.upperBound))
            break;
        if (cursor < span.lowerBound && mayHoldASession(equity, {cursor, std::min(span.lowerBound, range.upperBound)}))
            return false;
        cursor = std::max(cursor, span.upperBound);
    }
    return !(cursor < range.upperBound) || !mayHoldASession(equity, {cursor, range.upperBound});
}

const std::vector<Quote>* wholeRangeQuotes(const QuoteQuery& query, const Result<QuoteFetchResult>& answer)
{
    if (answer.isSuccess())
        return answer.value().quotes ? &*answer.value().quotes : nullptr;
    // The part lives in the error, as long as the answer holds it.
    const std::shared_ptr<const QuoteFetchResult> part = PartialFetchError::partOf(answer.error());
    if (!part || !part->quotes || !query.equity ||
        !holdsEveryQuote(*query.equity, query.dateRange, PartialFetchError::wholeRangesOf(answer.error())))
        return nullptr;
    return &*part->quotes;
}

} // namespace quorvel
