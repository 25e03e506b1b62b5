// Price history and events: chart requests, their answers made into fetch results, the sub-queries and
// the intervals the service keeps.
#include "YahooQuoteProvider.h"

#include "Calendar.h"
#include "Currency.h"
#include "Dispatch.h"
#include "EquityQuoteDidChange.h"
#include "PriceAdjuster.h"
#include "QuoteProviderError.h"
#include "WeakCall.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvel {

namespace {

using ChartResult = YahooFinanceAPI::ChartResponse::ChartContainer::ChartResult;

// The period's date range; a period that ends before it starts makes the whole answer inconsistent.
DateRange periodRange(const YahooFinanceAPI::TimePeriod& period)
{
    const auto range = period.dateRange();
    if (!range)
        throw QuoteProviderError::dataInconsistency(QStringLiteral("A trading period ends before it starts."));
    return *range;
}

// Five days and three months: their bars never make a durable range.
bool isCoarse(QuoteInterval interval)
{
    return interval == QuoteInterval::fiveDays || interval == QuoteInterval::threeMonths;
}

// Whole days from `start` to `end` in the calendar (a day across a daylight-saving change is still one),
// and the whole seconds left over.
std::pair<int64_t, int64_t> daysAndSeconds(const Calendar& calendar, Date start, Date end)
{
    constexpr double kSecondsPerDay = 86400;
    // Far enough for every instant the calendar holds, near enough for its day arithmetic.
    constexpr double kDayLimit = 100'000'000;
    const double estimate = std::floor(std::clamp(end.secondsSince(start) / kSecondsPerDay, -kDayLimit, kDayLimit));
    int64_t days = std::isnan(estimate) ? 0 : static_cast<int64_t>(estimate);
    const auto afterDays = [&](int64_t count) {
        DateComponents components;
        components.day = count;
        return calendar.adding(components, start);
    };
    for (int step = 0; step < 2; ++step) {
        if (const auto next = afterDays(days + 1); next && *next <= end)
            ++days;
        else if (const auto here = afterDays(days); here && *here > end)
            --days;
    }
    const Date dayStart = afterDays(days).value_or(start.addingSeconds(static_cast<double>(days) * kSecondsPerDay));
    return {days, static_cast<int64_t>(std::trunc(end.secondsSince(dayStart)))};
}

} // namespace

QString YahooQuoteProvider::chartIntervalCode(QuoteInterval interval)
{
    switch (interval) {
    case QuoteInterval::oneMinute:
        return QStringLiteral("1m");
    case QuoteInterval::twoMinutes:
        return QStringLiteral("2m");
    case QuoteInterval::fiveMinutes:
        return QStringLiteral("5m");
    case QuoteInterval::fifteenMinutes:
        return QStringLiteral("15m");
    case QuoteInterval::thirtyMinutes:
        return QStringLiteral("30m");
    case QuoteInterval::ninetyMinutes:
        return QStringLiteral("90m");
    case QuoteInterval::oneHour:
        return QStringLiteral("1h");
    case QuoteInterval::oneDay:
        return QStringLiteral("1d");
    case QuoteInterval::fiveDays:
        return QStringLiteral("5d");
    case QuoteInterval::oneWeek:
        return QStringLiteral("1wk");
    case QuoteInterval::oneMonth:
        return QStringLiteral("1mo");
    case QuoteInterval::threeMonths:
        return QStringLiteral("3mo");
    }
    return QStringLiteral("3mo");
}

// Fetch

void YahooQuoteProvider::fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster,
                                     FetchCompletion completion)
{
    std::optional<DateRange> range = query.dateRange;
    std::optional<QuoteInterval> interval;
    QString what;
    if (const auto* quotes = std::get_if<QuoteQuery::Quotes>(&query.seeking)) {
        interval = quotes->interval;
        what = QStringLiteral("quotes");
    } else if (std::holds_alternative<QuoteQuery::CurrentPeriodQuotes>(query.seeking)) {
        if (query.dateRange.isEmpty())
            range.reset();
        interval = QuoteInterval::oneMinute;
        what = QStringLiteral("current quotes");
    } else {
        what = QStringLiteral("events");
    }
    const auto equity = query.equity;
    requestChart(equity, range, interval, what,
                 [query = std::move(query), adjuster = std::move(adjuster),
                  completion = std::move(completion)](Result<QuoteFetchResult> result) {
                     if (result.isFailure())
                         completion(std::move(result));
                     else
                         adjuster->adjust(std::move(result).value(), query, completion);
                 });
}

void YahooQuoteProvider::requestChart(const std::shared_ptr<EquityInfo>& equity, std::optional<DateRange> range,
                                      std::optional<QuoteInterval> interval, const QString& what,
                                      ChartCompletion completion)
{
    // Nothing traded before the first trade date: answered without asking.
    const auto firstTradeDate = equity->firstTradeDate();
    if (range && firstTradeDate && range->upperBound <= *firstTradeDate) {
        DispatchQueue::globalQueue()->async([range = *range, completion = std::move(completion)] {
            completion(
                Result<QuoteFetchResult>::success({std::vector<Quote>{}, QuoteQuery::PriceAdjustment::adjustedForSplits,
                                                   std::vector<EquityEvent>{}, range}));
        });
        return;
    }

    const QString symbol = equity->symbol();
    const QUrl url = YahooFinanceAPI::chartURL(m_endpoints.queryHost, symbol,
                                               range ? std::optional(range->lowerBound) : std::nullopt,
                                               range ? std::optional(range->upperBound) : std::nullopt,
                                               chartIntervalCode(interval.value_or(QuoteInterval::threeMonths)));
    performDataTask(QStringLiteral("Fetch ") + what + QStringLiteral(" for ") + symbol, makeRequest(url),
                    weakCall(weakFromThis(), [equity, range, interval, completion = std::move(completion)](
                                                 YahooQuoteProvider& self, const DataTaskResult& response) {
                        self.handleChartResponse(response, equity, range, interval, completion);
                    }));
}

void YahooQuoteProvider::handleChartResponse(const DataTaskResult& response, const std::shared_ptr<EquityInfo>& equity,
                                             std::optional<DateRange> range, std::optional<QuoteInterval> interval,
                                             ChartCompletion completion)
{
    decodeThenApply([response, equity, range, interval, completion]() -> MainThreadStep {
        try {
            const auto chart = YahooFinanceAPI::ChartResponse::decode(validateResponse(response, "chart"));
            auto answer = makeChartAnswer(chart, equity->currency(), equity->calendar(), range, interval);
            return [answer = std::move(answer), equity, completion](YahooQuoteProvider& self) {
                // The recent fields are refreshed even when the bars then fail. Views showing the equity's
                // price learn it here, whoever asked for the chart.
                if (answer.equityUpdate && applyEquityUpdate(*equity, *answer.equityUpdate))
                    EquityQuoteDidChange{equity}.post(&self);
                completion(answer.outcome);
            };
        } catch (...) {
            return [error = std::current_exception(), completion](YahooQuoteProvider&) {
                completion(Result<QuoteFetchResult>::failure(error));
            };
        }
    });
}

bool YahooQuoteProvider::applyEquityUpdate(EquityInfo& equity, const ChartAnswer::EquityUpdate& update)
{
    // Answers arrive in any order, and one about the past still tells the present price: what the equity
    // knows of a later moment stays. A refresh may have described the equity since the answer was read.
    bool changed = false;
    if (update.currency && equity.currency() == Currency::XXX()) {
        changed = *update.currency != Currency::XXX();
        equity.setCurrency(*update.currency);
    }
    const auto period = equity.recentTradingPeriod();
    if (update.recentTradingPeriod && (!period || period->lowerBound <= update.recentTradingPeriod->lowerBound)) {
        changed = changed || period != update.recentTradingPeriod;
        equity.setRecentTradingPeriod(update.recentTradingPeriod);
    }
    if (const auto date = equity.recentDate(); !date || *date <= update.recentDate) {
        changed = changed || date != update.recentDate || equity.recentPrice() != update.recentPrice;
        equity.setRecentDate(update.recentDate);
        equity.setRecentPrice(update.recentPrice);
    }
    return changed;
}

YahooQuoteProvider::ChartAnswer YahooQuoteProvider::makeChartAnswer(const YahooFinanceAPI::ChartResponse& response,
                                                                    const Currency& currency, const Calendar& calendar,
                                                                    std::optional<DateRange> range,
                                                                    std::optional<QuoteInterval> interval)
{
    const auto& results = response.chart.result;
    if (!results || results->empty() || results->front().indicators.quote.empty())
        throw YahooProviderError::incompleteData();
    const ChartResult& result = results->front();
    const ChartResult::Indicators::Quote& series = result.indicators.quote.front();
    const ChartResult::Meta& meta = result.meta;

    const DateRange currentRegularPeriod = periodRange(meta.currentTradingPeriod.regular);
    std::vector<DateRange> regularPeriods;
    if (meta.tradingPeriods && meta.tradingPeriods->regular)
        for (const auto& periods : *meta.tradingPeriods->regular)
            for (const auto& period : periods)
                regularPeriods.push_back(periodRange(period));

    // The latest regular period when it has ended before the current one begins, else the current one.
    const DateRange* latest = nullptr;
    for (const DateRange& period : regularPeriods)
        if (!latest || period.upperBound > latest->upperBound)
            latest = &period;
    const DateRange recentPeriod =
        latest && latest->upperBound < currentRegularPeriod.lowerBound ? *latest : currentRegularPeriod;

    // Asked for days before the current session, the answer's latest session is only the latest it was asked
    // for: it says nothing of the equity's recent one.
    const bool isAboutThePast = range && range->upperBound <= currentRegularPeriod.lowerBound;
    // An equity not described yet has the placeholder currency: its prices are in the answer's.
    const bool takesCurrency = currency == Currency::XXX();
    const std::optional<Currency> answerCurrency = takesCurrency ? Currency::byCode(meta.currency) : std::nullopt;

    ChartAnswer answer;
    answer.equityUpdate =
        ChartAnswer::EquityUpdate{isAboutThePast ? std::nullopt : std::optional<DateRange>(recentPeriod),
                                  meta.regularMarketTime, meta.regularMarketPrice, answerCurrency};

    try {
        std::vector<Date> periodEnds;
        periodEnds.reserve(regularPeriods.size() + 1);
        for (const DateRange& period : regularPeriods)
            periodEnds.push_back(period.upperBound);
        periodEnds.push_back(meta.regularMarketTime);
        std::sort(periodEnds.begin(), periodEnds.end());

        // Provisional durable range.
        Date upper = std::min(meta.regularMarketTime, range ? range->upperBound : recentPeriod.upperBound);
        Date lower = std::max(meta.firstTradeDate, range ? range->lowerBound : recentPeriod.lowerBound);
        lower = std::min(lower, upper);

        std::vector<EquityEvent> events;
        if (result.events) {
            if (result.events->splits)
                events = makeSplitEvents(*result.events->splits);
            if (result.events->dividends) {
                auto dividends = makeDividendEvents(*result.events->dividends);
                events.insert(events.end(), dividends.begin(), dividends.end());
            }
            // Stable, so that a split stays before a dividend of the same date.
            std::stable_sort(events.begin(), events.end(),
                             [](const EquityEvent& a, const EquityEvent& b) { return a.date < b.date; });
        }

        if (!interval) {
            answer.outcome =
                Result<QuoteFetchResult>::success({std::nullopt, std::nullopt, std::move(events), {lower, upper}});
            return answer;
        }
        const bool coarse = isCoarse(*interval);
        const auto prices = QuoteQuery::PriceAdjustment::adjustedForSplits;

        if (!result.timestamp || !series.open || !series.close || !series.low || !series.high || !series.volume) {
            answer.outcome =
                Result<QuoteFetchResult>::success({std::vector<Quote>{}, prices, std::move(events),
                                                   coarse ? DateRange{lower, lower} : DateRange{lower, upper}});
            return answer;
        }

        const auto& timestamps = *result.timestamp;
        const size_t count = std::min({timestamps.size(), series.open->size(), series.close->size(), series.low->size(),
                                       series.high->size(), series.volume->size()});
        if (count > 0 && takesCurrency && !answerCurrency)
            throw QuoteProviderError::unsupportedCurrency(meta.currency);
        if (count > 0 && !takesCurrency && currency.code != meta.currency)
            throw QuoteProviderError::currencyMismatch(currency.code, meta.currency);

        const bool dailyOrLonger = *interval >= QuoteInterval::oneDay;
        const bool daily = *interval == QuoteInterval::oneDay;
        // A daily bar stands for one session and runs on to the next day's opening, past the last trade. Its
        // figures are final once its session has closed: a session before the recent one, or the recent one
        // once the last trade is at or after its close.
        const bool recentSessionClosed = meta.regularMarketTime >= recentPeriod.upperBound;
        const auto sessionHasClosed = [&](Date fromDate) {
            return fromDate < recentPeriod.lowerBound || (fromDate < recentPeriod.upperBound && recentSessionClosed);
        };
        const DateComponents intervalComponents = interval->dateComponents();
        std::vector<Quote> quotes;
        quotes.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const Date timestamp = timestamps[i];
            // The running day's bar is stamped with the last trade; it starts with its trading period.
            const Date fromDate =
                dailyOrLonger && timestamp == meta.regularMarketTime ? recentPeriod.lowerBound : timestamp;
            Date toDate = calendar.adding(intervalComponents, fromDate).value_or(fromDate);
            const auto containing = std::find_if(regularPeriods.begin(), regularPeriods.end(),
                                                 [&](const DateRange& period) { return period.contains(fromDate); });
            if (containing != regularPeriods.end())
                toDate = std::min(toDate, containing->upperBound);
            if (std::binary_search(periodEnds.begin(), periodEnds.end(), fromDate))
                continue;
            // A bar reaching out of the provisional range is partial, unless it is a closed session's.
            const bool sticksOut = fromDate < lower || toDate > upper;
            const bool isPartial = sticksOut && !(daily && sessionHasClosed(fromDate));
            quotes.push_back({fromDate, toDate, (*series.open)[i], (*series.close)[i], (*series.low)[i],
                              (*series.high)[i], (*series.volume)[i], isPartial, false});
        }
        // Bars come in time order; should the service ever mix them up, order them, so that the list keeps
        // its ascending order and the durable range its lower bound at or before its upper one.
        if (!std::is_sorted(quotes.begin(), quotes.end(),
                            [](const Quote& a, const Quote& b) { return a.fromDate < b.fromDate; }))
            std::stable_sort(quotes.begin(), quotes.end(),
                             [](const Quote& a, const Quote& b) { return a.fromDate < b.fromDate; });

        DateRange durable{lower, lower};
        if (!coarse) {
            // The service answered every bar that starts from where it was asked, up to the last trade: that
            // much is durable, and so is the whole span of every whole bar starting in it, which may run past
            // the range (a closed session's bar runs on to the next day's opening, when the next bar starts).
            // A bar starting before the range (the session before it, which the service sends along) is
            // nobody's to keep here.
            durable = {lower, upper};
            for (const Quote& quote : quotes)
                if (!quote.isPartial && lower <= quote.fromDate)
                    durable.upperBound = std::max(durable.upperBound, quote.toDate);
            // A partial bar is kept by nobody, so the range must not take it in: it ends where the first one
            // starting inside it starts, the running session's.
            const auto inside = std::find_if(quotes.begin(), quotes.end(), [&](const Quote& quote) {
                return quote.isPartial && durable.contains(quote.fromDate);
            });
            if (inside != quotes.end())
                durable.upperBound = inside->fromDate;
        }
        answer.outcome = Result<QuoteFetchResult>::success({std::move(quotes), prices, std::move(events), durable});
    } catch (...) {
        answer.outcome = Result<QuoteFetchResult>::failure(std::current_exception());
    }
    return answer;
}

std::vector<EquityEvent> YahooQuoteProvider::makeSplitEvents(const std::map<int64_t, Split>& splits)
{
    std::vector<EquityEvent> events;
    events.reserve(splits.size());
    for (const auto& [key, split] : splits) {
        // Both terms scaled by one power of ten until neither has a fraction: 1.5:1 becomes 15/10.
        const int exponent = std::min({0, split.numerator.exponent(), split.denominator.exponent()});
        const auto numerator = split.numerator.scaledByPowerOfTen(-exponent).toInt64();
        const auto denominator = split.denominator.scaledByPowerOfTen(-exponent).toInt64();
        if (!numerator || !denominator)
            throw QuoteProviderError::dataInconsistency(
                QStringLiteral("The split ratio %1:%2 is out of range.")
                    .arg(split.numerator.toString(), split.denominator.toString()));
        events.push_back({split.date, EquityEvent::Split{{*numerator, *denominator}},
                          QuoteQuery::PriceAdjustment::adjustedForSplits});
    }
    return events;
}

std::vector<EquityEvent> YahooQuoteProvider::makeDividendEvents(const std::map<int64_t, Dividend>& dividends)
{
    std::vector<EquityEvent> events;
    events.reserve(dividends.size());
    for (const auto& [key, dividend] : dividends)
        events.push_back(
            {dividend.date, EquityEvent::Dividend{dividend.amount}, QuoteQuery::PriceAdjustment::adjustedForSplits});
    return events;
}

// Sub-queries and intervals

std::vector<QuoteQuery> YahooQuoteProvider::subqueries(const QuoteQuery& query) const
{
    const auto* quotes = std::get_if<QuoteQuery::Quotes>(&query.seeking);
    const bool isCut = std::holds_alternative<QuoteQuery::CurrentPeriodQuotes>(query.seeking) ||
                       (quotes && quotes->interval == QuoteInterval::oneMinute);
    if (!isCut)
        return {query};

    // The service gives one-minute bars for at most seven days per request.
    const Calendar calendar = query.equity->calendar();
    DateComponents week;
    week.day = 7;
    const Date upper = query.dateRange.upperBound;
    std::vector<QuoteQuery> pieces;
    Date start = query.dateRange.lowerBound;
    do {
        Date end = std::min(calendar.adding(week, start).value_or(upper), upper);
        if (end <= start && start < upper)
            end = upper; // a calendar that cannot step ahead ends the cutting
        pieces.push_back({query.equity, {start, end}, query.seeking});
        start = end;
    } while (start < upper);
    return pieces;
}

std::unordered_set<QuoteInterval> YahooQuoteProvider::availableIntervals(const std::shared_ptr<EquityInfo>& equity,
                                                                         const DateRange& dateRange) const
{
    // How long the service keeps intraday bars: older data loses these intervals.
    struct Age {
        int64_t days;
        QuoteInterval shortestKept;
    };
    static constexpr Age kAges[] = {
        {730, QuoteInterval::oneDay},
        {60, QuoteInterval::oneHour},
        {30, QuoteInterval::twoMinutes},
    };

    const auto [days, seconds] = daysAndSeconds(equity->calendar(), dateRange.lowerBound, Date::now());
    std::unordered_set<QuoteInterval> intervals;
    QuoteInterval shortest = QuoteInterval::oneMinute;
    for (const Age& age : kAges) {
        if (days > age.days || (days == age.days && seconds > 0)) {
            shortest = age.shortestKept;
            break;
        }
    }
    for (const QuoteInterval interval : QuoteInterval::allCases())
        if (interval >= shortest)
            intervals.insert(interval);
    return intervals;
}

} // namespace quorvel
