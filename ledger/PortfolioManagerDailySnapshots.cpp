// A portfolio's snapshots day by day over a range of days: what the ledger changes on each day, joined with
// the daily closing prices and exchange rates the quote provider answers with.
#include "PortfolioManager.h"

#include "BinarySearch.h"
#include "DailyMissingValues.h"
#include "Dispatch.h"
#include "PartialFetchError.h"
#include "PriceAdjuster.h"
#include "QuoteProvider.h"
#include "QuoteProviderError.h"
#include "SessionDays.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quorvel {

namespace {

using Equity = std::shared_ptr<EquityInfo>;
using Kind = BasicTransaction::Kind;

DateComponents dayComponents(int64_t year, int64_t month, int64_t day)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    return components;
}

// The day of instants in one calendar. Every instant asked for is remembered: the daily quotes of all
// equities of one exchange start at the same instant, so the calendar works once per day and exchange rather
// than once per quote.
class DayOfDate {
public:
    explicit DayOfDate(Calendar calendar) : m_calendar(std::move(calendar)) {}

    const Calendar& calendar() const { return m_calendar; }

    YearMonthDay operator()(Date date)
    {
        if (std::isnan(date.secondsSince1970))
            return YearMonthDay(date, m_calendar);
        const auto [known, isNew] = m_days.try_emplace(date.secondsSince1970);
        if (isNew)
            known->second = YearMonthDay(date, m_calendar);
        return known->second;
    }

private:
    const Calendar m_calendar;
    std::unordered_map<double, YearMonthDay> m_days;
};

// An equity's recent price and when it was quoted, with its recent trading period, as the quote provider last told
// them.
struct RecentQuote {
    Date date;
    Decimal price;
    std::optional<DateRange> period;
    friend bool operator==(const RecentQuote&, const RecentQuote&) = default;
};

// The equity's recent quote as it stands now; none while it lacks a date or a price. Main thread.
std::optional<RecentQuote> recentQuoteOf(const Equity& equity)
{
    if (!equity)
        return std::nullopt;
    const auto date = equity->recentDate();
    const auto price = equity->recentPrice();
    if (!date || !price)
        return std::nullopt;
    return RecentQuote{*date, *price, equity->recentTradingPeriod()};
}

// One quote request: an equity's prices, or (with a currency) the rates of that foreign currency through its
// currency-pair equity; with the equity's recent quote when the request was made, its exchange's calendar, and the
// hours of its market's sessions as then known.
struct Request {
    Equity equity;
    std::optional<Currency> currency;
    std::optional<RecentQuote> recent;
    Calendar exchange;
    MarketSessions market;
};

// When the session of a daily bar closed, or closes: at its market's closing hour, or at the end of the bar when that
// comes first (a running session's bar ends with its trading period).
Date closeOfBar(const Quote& bar, const MarketSessions& market)
{
    const Date close = market.closeOf(bar.fromDate);
    return bar.fromDate < bar.toDate && bar.toDate < close ? bar.toDate : close;
}

// What one request recorded: values by day, one per day in day order (the first day's open for the day before
// the range, then the closes; of two values for one day the later one).
using Series = std::vector<std::pair<YearMonthDay, Decimal>>;

// What an answer's bars give its series, kept in place of the bars: the series of the bars alone (null: none), the
// latest bar, when the latest bar's session opened, and the first moment after the bars were read at which a session
// of theirs closes or today ends, when the days they stand on move.
struct Bars {
    std::shared_ptr<const Series> series;
    std::optional<LatestBar> latest;
    std::optional<Date> latestOpen;
    Date changesAt = Date::distantFuture();
};

// What the ledger changes on one day: for each currency with entries that day the cash after its last entry
// and the amount deposited, for each equity with entries the shares and cost base after its last entry and
// the gain realised. The record of the day before the range is the whole start snapshot.
struct LedgerDay {
    PortfolioSnapshot changes;
    std::vector<Currency> cashSet;  // the currencies whose cash the day sets
    std::vector<Equity> holdingSet; // the equities whose shares and cost base it sets
};

// Whether two ledger records set the same things on their day.
bool sameLedgerDay(const LedgerDay& a, const LedgerDay& b)
{
    return a.cashSet == b.cashSet && a.holdingSet == b.holdingSet && a.changes == b.changes;
}

// One completion of a portfolio's days: what they were made of, and the days made. A later completion of the same
// range, with the same assets and the very same price series, makes the same days up to the first day whose ledger
// record differs, and takes those over instead (their records are shared, not copied).
struct CompletedDays {
    std::weak_ptr<const Portfolio> portfolio;
    Currency primary;
    bool usesCashAccounts = false;
    YearMonthDay dayBefore;
    YearMonthDay lastDay;
    // Each currency's and equity's part, in an order of their own: whether held or traded and foreign, and the
    // series of rates or prices (by identity; `series` keeps them alive).
    std::vector<std::tuple<Currency, bool, bool, const Series*>> currencies;
    std::vector<std::pair<Equity, const Series*>> equities;
    std::vector<std::shared_ptr<const Series>> series;
    std::vector<YearMonthDay> sessionDays;
    std::map<YearMonthDay, LedgerDay> ledgerDays;
    std::vector<PortfolioSnapshotGroup::DailySnapshot> days;
};

// The state of one call, shared by the call and the closures it hands to the quote provider. The calling
// thread builds it before sending any request; from then on the answers write it only inside blocks on the
// call's serial queue (each answer its own series), and the final stage reads it on the main queue once every
// answer has left the group.
class DailySnapshotsWork {
public:
    // `now` is the moment the days are made for: the sessions running then count for its day.
    DailySnapshotsWork(const Calendar& calendar, const std::shared_ptr<const Portfolio>& portfolio,
                       YearMonthDay dayBefore, YearMonthDay lastDay, Date now)
        : m_portfolio(portfolio), m_primary(portfolio->primaryCurrency),
          m_usesCashAccounts(portfolio->usesCashAccounts), m_dayBefore(dayBefore), m_lastDay(lastDay), m_now(now),
          m_dayOf(calendar)
    {
        const YearMonthDay today(now, calendar);
        m_tomorrow =
            calendar.date(dayComponents(today.year, today.month, today.day + 1)).value_or(Date::distantFuture());
    }

    // The holdings before the range are the record of the day before it; what is held there is held or traded.
    // A currency is held while it has cash or deposits to its name: what was deposited counts on every day after,
    // whatever cash is left (all of it may be in shares, or the portfolio keeps no cash accounts), and its rate with
    // it, as the valuation converts every currency of the holdings.
    void begin(PortfolioSnapshot start)
    {
        LedgerDay& record = m_ledgerDays[m_dayBefore];
        for (const auto& [currency, entry] : start.currencySnapshots())
            setsCash(record, currency);
        for (const auto& [equity, entry] : start.equitySnapshots())
            if (!entry.sharesHeld.isZero())
                setsHolding(record, equity);
        record.changes = std::move(start);
    }

    // Records what each entry settled before the range end changes on its day.
    void readLedger(const Portfolio::TransactionList& entries, std::size_t startIndex, Date rangeEnd)
    {
        // The entries settle in order, often many on one day at instants of their own: the calendar works out a
        // day and the instants it spans once, and every entry settled within them goes to the day's record (a
        // new day is added after the last one).
        LedgerDay* record = nullptr;
        Date dayStart;
        Date nextDayStart;
        for (std::size_t index = startIndex; index < entries.size(); ++index) {
            const auto& entry = *entries[index];
            const Date settled = entry.settlementDate();
            if (!(settled < rangeEnd))
                break;
            if (!record || !(dayStart <= settled && settled < nextDayStart)) {
                const YearMonthDay day = m_dayOf(settled);
                record = &m_ledgerDays.try_emplace(m_ledgerDays.end(), day)->second;
                const Calendar& calendar = m_dayOf.calendar();
                const auto start = calendar.date(dayComponents(day.year, day.month, day.day));
                const auto next = calendar.date(dayComponents(day.year, day.month, day.day + 1));
                // An instant the calendar cannot place leaves the span empty: each entry is placed by itself.
                dayStart = start.value_or(Date());
                nextDayStart = next && start ? *next : Date();
            }
            recordCash(entry, *record);
            recordHolding(entry, *record);
        }
    }

    // One request per equity held or traded and one per foreign currency: those held or traded and those the
    // equities are priced in, but the unknown currency of an equity its provider has not described yet, which no
    // pair converts. Each with the equity's recent quote as it stands now.
    const std::vector<Request>& makeRequests(QuoteProvider* provider)
    {
        for (const auto& equity : m_equitiesHeldOrTraded) {
            m_requests.push_back(
                {equity, std::nullopt, recentQuoteOf(equity), equity->calendar(), MarketSessions::of(*equity)});
            m_foreignCurrencies.insert(equity->currency());
        }
        m_foreignCurrencies.insert(m_currenciesHeldOrTraded.begin(), m_currenciesHeldOrTraded.end());
        m_foreignCurrencies.erase(m_primary);
        m_foreignCurrencies.erase(Currency::XXX());
        for (const auto& currency : m_foreignCurrencies) {
            const auto pair = provider ? provider->currencyPairEquityInfo(currency, m_primary) : nullptr;
            m_requests.push_back({pair, currency, recentQuoteOf(pair), pair ? pair->calendar() : m_dayOf.calendar(),
                                  pair ? MarketSessions::of(*pair) : MarketSessions{m_dayOf.calendar(), std::nullopt}});
        }
        m_series.resize(m_requests.size());
        m_bars.resize(m_requests.size());
        m_wholeDays.resize(m_requests.size());
        return m_requests;
    }

    // On the serial queue once requests are in flight; before that, on the calling thread.
    void recordAnswer(std::size_t requestIndex, Result<QuoteFetchResult> answer)
    {
        const Request& request = m_requests[requestIndex];
        std::shared_ptr<const std::vector<Quote>> quotes;
        if (answer.isFailure()) {
            // What the provider gathered all the same (the quote cache's part, while the quote service cannot
            // be reached) prices its days; the error says that the rest is missing.
            if (const auto part = PartialFetchError::partOf(answer.error()); part && part->quotes)
                quotes = std::shared_ptr<const std::vector<Quote>>(part, &*part->quotes);
            m_wholeDays[requestIndex] =
                daysHeldWhole(PartialFetchError::wholeRangesOf(answer.error()), m_dayOf.calendar());
            recordError(PartialFetchError::causeOf(answer.error()), request);
        } else if (answer.value().quotes) {
            quotes = std::make_shared<const std::vector<Quote>>(std::move(*answer.value().quotes));
        } else {
            recordError(std::make_exception_ptr(QuoteProviderError::queryNotSatisfied()), request);
        }
        noteSessionsTold(requestIndex, answer.isSuccess() && quotes, quotes.get());
        // The quotes go with the answer: every answer of a long range held until the last one came would hold
        // another copy of every bar read.
        m_bars[requestIndex] = barsOf(quotes.get(), request);
        m_series[requestIndex] = seriesOf(m_bars[requestIndex], request);
    }

    // Before any request is in flight: the series of a request the provider answered at once, whole, and its bars.
    void recordSeries(std::size_t requestIndex, Bars bars, std::shared_ptr<const Series> series)
    {
        m_sessionsTold[requestIndex].all = true;
        m_bars[requestIndex] = std::move(bars);
        m_series[requestIndex] = std::move(series);
    }

    // On the main queue, after every answer: an equity's recent quote may have moved on since its request was made
    // (an answer of the quote service tells the latest trade); the series follow it, as the header does.
    void takeLatestRecentQuotes()
    {
        for (std::size_t k = 0; k < m_requests.size(); ++k) {
            Request& request = m_requests[k];
            auto recent = recentQuoteOf(request.equity);
            if (recent == request.recent)
                continue;
            request.recent = std::move(recent);
            m_series[k] = seriesOf(m_bars[k], request);
        }
    }

    // The one rule that puts a session's prices on a day: a finished session's close is the user's day's on which
    // the session closed, and a session running now counts for today. Every range and every moment of asking puts a
    // finished session on the same day, every past day holds the latest closes made by its end and none made after
    // it, and the last day of a range that ends today holds the latest prices known, those valuation() takes: London's
    // currency day is that New York day's, whose evening it ends; Mumbai's session, which opens in New York's evening,
    // counts for that evening while it runs and for the next New York day, on which it closes, once it has closed.
    YearMonthDay sessionDay(Date sessionClose)
    {
        if (m_now < sessionClose)
            return m_dayOf(m_now);
        return m_dayOf(sessionClose.addingSeconds(-1));
    }

    // What an answer's quotes give: the days and values of its bars, each on its session's day. The day before the
    // range takes the last close on or before it, from the days asked for before the range; without one, the
    // opening price of the first day after it stands for that close.
    Bars barsOf(const std::vector<Quote>* quotes, const Request& request)
    {
        Bars bars;
        bars.changesAt = m_tomorrow;
        if (!quotes || quotes->empty())
            return bars;
        auto series = std::make_shared<Series>();
        series->reserve(quotes->size() + 1);
        std::optional<Decimal> closeBefore;
        bool hasDayBefore = false;
        for (const auto& quote : *quotes) {
            const Date close = closeOfBar(quote, request.market);
            if (m_now < close)
                bars.changesAt = std::min(bars.changesAt, close);
            const YearMonthDay day = sessionDay(close);
            if (quote.close && (!bars.latest || !(quote.fromDate < bars.latest->sessionOpen)))
                bars.latest = LatestBar{quote.fromDate, *quote.close, quote.isPartial || m_now < close};
            if (!(m_dayBefore < day)) {
                if (quote.close)
                    closeBefore = quote.close;
                continue;
            }
            if (!hasDayBefore) {
                hasDayBefore = true;
                if (const auto value = closeBefore ? closeBefore : quote.open)
                    series->emplace_back(m_dayBefore, *value);
            }
            // A bar of a session that opened after what was asked for would add days after the last one.
            if (quote.close && !(m_lastDay < day))
                series->emplace_back(day, *quote.close);
        }
        if (!hasDayBefore && closeBefore)
            series->emplace_back(m_dayBefore, *closeBefore);
        bars.latestOpen = quotes->back().fromDate;
        keepLastValuePerDay(*series);
        if (!series->empty())
            bars.series = std::move(series);
        return bars;
    }

    // When the session of the request's recent quote opened and closes.
    static std::pair<Date, Date> recentSession(const Bars& bars, const Request& request)
    {
        const RecentQuote& recent = *request.recent;
        const Date open = recentSessionOpen(
            recent.date, recent.period ? std::optional(recent.period->lowerBound) : std::nullopt, request.exchange,
            bars.latest ? std::optional(bars.latest->sessionOpen) : bars.latestOpen);
        const bool ofPeriod = recent.period && recent.period->lowerBound == open && open < recent.period->upperBound;
        return {open, ofPeriod ? recent.period->upperBound : request.market.closeOf(open)};
    }

    // The series of the bars with the request's recent quote, the latest price of its session, on that session's
    // day (or, for a session before the range, on the day before it) unless a bar tells a newer price: that of a
    // later session, or the finished bar of its own. So the newest price known of each equity and currency is the
    // last one, as it is valuation()'s, and a recent quote left behind by the bars (offline, or after a refresh that
    // failed) changes no finished session's close. A session whose day comes after the range's last day is not the
    // range's. The bars' own series when it changes nothing.
    std::shared_ptr<const Series> seriesOf(const Bars& bars, const Request& request)
    {
        if (!request.recent)
            return bars.series;
        const auto [open, close] = recentSession(bars, request);
        if (bars.latest && barIsNewer(*bars.latest, open, request.exchange))
            return bars.series;
        const YearMonthDay day = sessionDay(close);
        if (m_lastDay < day)
            return bars.series;
        const YearMonthDay at = m_dayBefore < day ? day : m_dayBefore;
        const Series none;
        const Series& values = bars.series ? *bars.series : none;
        const auto found = std::lower_bound(values.begin(), values.end(), at,
                                            [](const auto& value, const YearMonthDay& d) { return value.first < d; });
        const bool hasValue = found != values.end() && found->first == at;
        auto series = std::make_shared<Series>(values);
        const auto position = series->begin() + (found - values.begin());
        if (hasValue)
            position->second = request.recent->price;
        else
            series->emplace(position, at, request.recent->price);
        return series;
    }

    // Until when the series of the bars with the request's recent quote stands: the days of running sessions move
    // when they close, and today's when it ends.
    Date seriesChangesAt(const Bars& bars, const Request& request) const
    {
        Date changes = bars.changesAt;
        if (request.recent) {
            const Date close = recentSession(bars, request).second;
            if (m_now < close)
                changes = std::min(changes, close);
        }
        return std::min(changes, m_tomorrow);
    }

    // The latest bar of each equity asked about, by its identifier, for valuation(): main thread, after every answer.
    void noteLatestBars(std::unordered_map<QString, LatestBar>& latest) const
    {
        for (std::size_t k = 0; k < m_requests.size(); ++k) {
            const auto& bar = m_bars[k].latest;
            if (!m_requests[k].equity || !bar)
                continue;
            const auto [known, isNew] = latest.try_emplace(m_requests[k].equity->id(), *bar);
            if (!isNew && (known->second.sessionOpen < bar->sessionOpen ||
                           (known->second.sessionOpen == bar->sessionOpen && known->second.partial)))
                known->second = *bar;
        }
    }

    YearMonthDay dayBefore() const { return m_dayBefore; }
    YearMonthDay lastDay() const { return m_lastDay; }
    Date now() const { return m_now; }

    // On the main queue, after every answer: the days in order, each completed from the one before. Cash,
    // shares and cost base carry over days on which the ledger does not set them, prices and rates over days
    // without one, and deposits and gains accumulate.
    // `previous` is the last completion kept, if any; `kept` receives this one's.
    PortfolioManager::FetchDailySnapshotsResult complete(const CompletedDays* previous,
                                                         std::shared_ptr<CompletedDays>& kept)
    {
        takeLatestRecentQuotes();
        makeSlots();
        m_sessionDays = sessionDaysNotAnswered(m_now);

        // The days are those of the ledger records, of the series and the sessions no answer tells, merged in
        // order: each step takes the earliest day any of them has next.
        std::vector<PortfolioSnapshotGroup::DailySnapshot> completed;
        std::size_t longestSeries = 0;
        for (const auto& series : m_series)
            longestSeries = std::max(longestSeries, series ? series->size() : 0);
        completed.reserve(m_ledgerDays.size() + std::max(longestSeries, m_sessionDays.size()));
        std::map<YearMonthDay, LedgerDay>::const_iterator ledgerDay = m_ledgerDays.cbegin();
        // What this completion is made of, to match against the kept one and to be kept in its place.
        kept = std::make_shared<CompletedDays>(describe());
        if (previous && resumes(*previous, *kept))
            ledgerDay = resumeAfterUnchangedDays(*previous, completed);
        while (true) {
            std::optional<YearMonthDay> day;
            if (ledgerDay != m_ledgerDays.end())
                day = ledgerDay->first;
            for (const auto& slot : m_currencySlots)
                if (slot.rates && slot.nextRate < slot.rates->size() &&
                    (!day || (*slot.rates)[slot.nextRate].first < *day))
                    day = (*slot.rates)[slot.nextRate].first;
            for (const auto& slot : m_equitySlots)
                if (slot.prices && slot.nextPrice < slot.prices->size() &&
                    (!day || (*slot.prices)[slot.nextPrice].first < *day))
                    day = (*slot.prices)[slot.nextPrice].first;
            if (m_nextSessionDay < m_sessionDays.size() && (!day || m_sessionDays[m_nextSessionDay] < *day))
                day = m_sessionDays[m_nextSessionDay];
            if (!day)
                break;
            if (m_nextSessionDay < m_sessionDays.size() && m_sessionDays[m_nextSessionDay] == *day)
                ++m_nextSessionDay;

            // The day's records go straight into maps of their final size, the default ones left out.
            PortfolioSnapshot::CurrencySnapshots currencies;
            PortfolioSnapshot::EquitySnapshots equities;
            currencies.reserve(m_currencySlots.size());
            equities.reserve(m_equitySlots.size());
            if (ledgerDay != m_ledgerDays.end() && ledgerDay->first == *day)
                takeLedgerDay((ledgerDay++)->second, currencies, equities);
            for (auto& slot : m_currencySlots)
                if (auto record = completeCurrency(slot, *day); !(record == PortfolioSnapshot::CurrencySnapshot{}))
                    currencies.insert_or_assign(slot.currency, std::move(record));
            for (auto& slot : m_equitySlots)
                if (auto record = completeEquity(slot, *day); !(record == PortfolioSnapshot::EquitySnapshot{}))
                    equities.insert_or_assign(slot.equity, std::move(record));
            completed.push_back({*day, PortfolioSnapshot(std::move(currencies), std::move(equities),
                                                         PortfolioSnapshot::WithoutDefaultRecords{})});
        }

        kept->ledgerDays = std::move(m_ledgerDays);
        kept->days = completed;
        DailyMissingValues missing = findMissingValues(completed, histories(), m_primary, m_now, m_dayOf.calendar());
        return {PortfolioSnapshotGroup(std::move(completed), std::move(m_tradingSummaryByEquity),
                                       std::move(m_currenciesHeldOrTraded), std::move(m_equitiesHeldOrTraded)),
                std::move(m_fetchErrorsByEquity), std::move(m_fetchErrorsByCurrency),
                std::move(missing.equitiesWithoutPrice), std::move(missing.currenciesWithoutRate)};
    }

private:
    // What each request brought, for judging which values are missing. Main thread, which writes the equities.
    std::vector<DailyHistory> histories() const
    {
        std::vector<DailyHistory> made;
        made.reserve(m_requests.size());
        for (std::size_t k = 0; k < m_requests.size(); ++k) {
            const Request& request = m_requests[k];
            if (!request.equity)
                continue;
            const bool failed = request.currency ? m_fetchErrorsByCurrency.count(*request.currency) > 0
                                                 : m_fetchErrorsByEquity.count(request.equity) > 0;
            // A daily bar starts with its session, as the current trading period does.
            std::optional<Date> latestOpen = m_bars[k].latestOpen;
            if (const auto period = request.equity->recentTradingPeriod();
                period && (!latestOpen || *latestOpen < period->lowerBound))
                latestOpen = period->lowerBound;
            made.push_back({request.equity, request.currency, m_series[k].get(), failed, m_wholeDays[k], latestOpen});
        }
        return made;
    }

    // This completion's range, assets and series, as a kept completion describes them (days and records aside).
    CompletedDays describe() const
    {
        CompletedDays description;
        description.portfolio = m_portfolio;
        description.primary = m_primary;
        description.usesCashAccounts = m_usesCashAccounts;
        description.dayBefore = m_dayBefore;
        description.lastDay = m_lastDay;
        for (const auto& slot : m_currencySlots)
            description.currencies.emplace_back(slot.currency, slot.heldOrTraded, slot.foreign, slot.rates);
        for (const auto& slot : m_equitySlots)
            description.equities.emplace_back(slot.equity, slot.prices);
        std::sort(description.currencies.begin(), description.currencies.end(),
                  [](const auto& a, const auto& b) { return std::get<0>(a).code < std::get<0>(b).code; });
        std::sort(description.equities.begin(), description.equities.end(),
                  [](const auto& a, const auto& b) { return a.first.get() < b.first.get(); });
        description.series = m_series;
        description.sessionDays = m_sessionDays;
        return description;
    }

    // Whether the kept completion was of this portfolio and range, with these assets and the very same series.
    bool resumes(const CompletedDays& previous, const CompletedDays& now) const
    {
        if (previous.portfolio.owner_before(m_portfolio) || m_portfolio.owner_before(previous.portfolio) ||
            previous.portfolio.expired() || previous.days.empty())
            return false;
        return previous.primary == now.primary && previous.usesCashAccounts == now.usesCashAccounts &&
               previous.dayBefore == now.dayBefore && previous.lastDay == now.lastDay &&
               previous.currencies == now.currencies && previous.equities == now.equities &&
               previous.sessionDays == now.sessionDays;
    }

    // Takes over the kept days before the first day whose ledger record differs (all of them when none does), sets
    // every slot as it stood after the last day taken over, and gives the first ledger record after it.
    std::map<YearMonthDay, LedgerDay>::const_iterator
    resumeAfterUnchangedDays(const CompletedDays& previous, std::vector<PortfolioSnapshotGroup::DailySnapshot>& days)
    {
        std::optional<YearMonthDay> changed;
        auto before = previous.ledgerDays.begin();
        auto now = m_ledgerDays.cbegin();
        for (; before != previous.ledgerDays.end() && now != m_ledgerDays.cend(); ++before, ++now) {
            if (!(before->first == now->first) || !sameLedgerDay(before->second, now->second)) {
                changed = std::min(before->first, now->first);
                break;
            }
        }
        if (!changed && before != previous.ledgerDays.end())
            changed = before->first;
        if (!changed && now != m_ledgerDays.cend())
            changed = now->first;
        const auto byDay = [](const PortfolioSnapshotGroup::DailySnapshot& daily, const YearMonthDay& day) {
            return daily.ymd < day;
        };
        const auto end = changed ? std::lower_bound(previous.days.begin(), previous.days.end(), *changed, byDay)
                                 : previous.days.end();
        if (end == previous.days.begin())
            return m_ledgerDays.cbegin();
        days.assign(previous.days.begin(), end);

        const YearMonthDay last = days.back().ymd;
        const PortfolioSnapshot& stood = days.back().snapshot;
        const auto after = [&last](const Series* series) -> std::size_t {
            if (!series)
                return 0;
            return static_cast<std::size_t>(
                std::upper_bound(series->begin(), series->end(), last,
                                 [](const YearMonthDay& day, const auto& value) { return day < value.first; }) -
                series->begin());
        };
        for (auto& slot : m_currencySlots) {
            slot.previous = stood.currencySnapshot(slot.currency);
            slot.nextRate = after(slot.rates);
        }
        for (auto& slot : m_equitySlots) {
            slot.previous = stood.equitySnapshot(slot.equity);
            slot.nextPrice = after(slot.prices);
        }
        m_nextSessionDay = static_cast<std::size_t>(std::upper_bound(m_sessionDays.begin(), m_sessionDays.end(), last) -
                                                    m_sessionDays.begin());
        return m_ledgerDays.upper_bound(last);
    }

    // A currency's or an equity's state while the days are completed: the value of the day before, and what
    // the current day's ledger record and fetched series say.
    struct CurrencySlot {
        Currency currency;
        bool heldOrTraded = false;
        bool foreign = false;
        bool convertsEquities = false; // the primary currency, in which an equity held or traded is priced
        const Series* rates = nullptr;
        std::size_t nextRate = 0;
        PortfolioSnapshot::CurrencySnapshot previous;
        const PortfolioSnapshot::CurrencySnapshot* recorded = nullptr;
        bool cashSet = false;
    };
    struct EquitySlot {
        Equity equity;
        const Series* prices = nullptr;
        std::size_t nextPrice = 0;
        PortfolioSnapshot::EquitySnapshot previous;
        const PortfolioSnapshot::EquitySnapshot* recorded = nullptr;
        bool holdingSet = false;
    };

    static void keepLastValuePerDay(Series& series)
    {
        const auto byDay = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(series.begin(), series.end(), byDay))
            std::stable_sort(series.begin(), series.end(), byDay);
        std::size_t kept = 0;
        for (std::size_t k = 0; k < series.size(); ++k) {
            if (kept > 0 && series[kept - 1].first == series[k].first)
                --kept;
            series[kept++] = std::move(series[k]);
        }
        series.resize(kept);
    }

    void makeSlots()
    {
        // The primary currency's rate is 1 on every day while it is held or traded or an equity held or traded is
        // priced in it: the market value of such an equity needs that rate, in a portfolio that holds none of the
        // primary currency's cash (shares journaled in, or bought with another currency) as in any other.
        for (const auto& equity : m_equitiesHeldOrTraded)
            if (equity->currency() == m_primary)
                currencySlot(m_primary).convertsEquities = true;
        for (const auto& currency : m_currenciesHeldOrTraded)
            currencySlot(currency).heldOrTraded = true;
        for (const auto& currency : m_foreignCurrencies)
            currencySlot(currency).foreign = true;
        for (const auto& equity : m_equitiesHeldOrTraded)
            equitySlot(equity);
        for (std::size_t k = 0; k < m_requests.size(); ++k) {
            if (m_requests[k].currency)
                currencySlot(*m_requests[k].currency).rates = m_series[k].get();
            else
                equitySlot(m_requests[k].equity).prices = m_series[k].get();
        }
    }

    CurrencySlot& currencySlot(const Currency& currency)
    {
        const auto [found, isNew] = m_currencySlotIndex.try_emplace(currency, m_currencySlots.size());
        if (isNew)
            m_currencySlots.push_back(CurrencySlot{currency, false, false, false, nullptr, 0, {}, nullptr, false});
        return m_currencySlots[found->second];
    }

    EquitySlot& equitySlot(const Equity& equity)
    {
        const auto [found, isNew] = m_equitySlotIndex.try_emplace(equity, m_equitySlots.size());
        if (isNew)
            m_equitySlots.push_back(EquitySlot{equity, nullptr, 0, {}, nullptr, false});
        return m_equitySlots[found->second];
    }

    // Hands the day's ledger record to the slots; what no slot takes (assets of the start snapshot that are
    // neither held nor traded) goes into the day's records as it is.
    void takeLedgerDay(const LedgerDay& record, PortfolioSnapshot::CurrencySnapshots& currencies,
                       PortfolioSnapshot::EquitySnapshots& equities)
    {
        for (const auto& [currency, entry] : record.changes.currencySnapshots()) {
            if (const auto slot = m_currencySlotIndex.find(currency); slot != m_currencySlotIndex.end())
                m_currencySlots[slot->second].recorded = &entry;
            else
                currencies.insert_or_assign(currency, entry);
        }
        for (const auto& [equity, entry] : record.changes.equitySnapshots()) {
            if (const auto slot = m_equitySlotIndex.find(equity); slot != m_equitySlotIndex.end())
                m_equitySlots[slot->second].recorded = &entry;
            else
                equities.insert_or_assign(equity, entry);
        }
        for (const auto& currency : record.cashSet)
            m_currencySlots[m_currencySlotIndex.at(currency)].cashSet = true;
        for (const auto& equity : record.holdingSet)
            m_equitySlots[m_equitySlotIndex.at(equity)].holdingSet = true;
    }

    PortfolioSnapshot::CurrencySnapshot completeCurrency(CurrencySlot& slot, const YearMonthDay& day)
    {
        auto entry = slot.recorded ? *slot.recorded : PortfolioSnapshot::CurrencySnapshot{};
        if (slot.rates && slot.nextRate < slot.rates->size() && (*slot.rates)[slot.nextRate].first == day)
            entry.exchangeRate = (*slot.rates)[slot.nextRate++].second;
        if (slot.heldOrTraded) {
            if (!slot.cashSet)
                entry.cashOnHand = slot.previous.cashOnHand;
            entry.netCashDeposited += slot.previous.netCashDeposited;
        }
        if (slot.currency == m_primary && (slot.heldOrTraded || slot.convertsEquities))
            entry.exchangeRate = Decimal(1);
        if (slot.foreign && !entry.exchangeRate)
            entry.exchangeRate = slot.previous.exchangeRate;
        slot.previous = entry;
        slot.recorded = nullptr;
        slot.cashSet = false;
        return entry;
    }

    PortfolioSnapshot::EquitySnapshot completeEquity(EquitySlot& slot, const YearMonthDay& day)
    {
        auto entry = slot.recorded ? *slot.recorded : PortfolioSnapshot::EquitySnapshot{};
        if (slot.prices && slot.nextPrice < slot.prices->size() && (*slot.prices)[slot.nextPrice].first == day)
            entry.sharePrice = (*slot.prices)[slot.nextPrice++].second;
        if (!slot.holdingSet) {
            entry.sharesHeld = slot.previous.sharesHeld;
            entry.costBase = slot.previous.costBase;
        }
        if (!entry.sharePrice)
            entry.sharePrice = slot.previous.sharePrice;
        entry.cumulativeCapitalGain += slot.previous.cumulativeCapitalGain;
        slot.previous = entry;
        slot.recorded = nullptr;
        slot.holdingSet = false;
        return entry;
    }

    // A whole answer tells every session of its equity's market (its closes are they); the part a failed request
    // carries tells the sessions of its closes and of the days it holds whole; nothing else tells any.
    void noteSessionsTold(std::size_t requestIndex, bool whole, const std::vector<Quote>* quotes)
    {
        SessionsTold& told = m_sessionsTold[requestIndex];
        told.all = whole;
        if (whole)
            return;
        std::vector<YearMonthDay> closeDays;
        if (quotes) {
            closeDays.reserve(quotes->size());
            for (const Quote& quote : *quotes)
                if (quote.close)
                    closeDays.push_back(sessionDay(closeOfBar(quote, m_requests[requestIndex].market)));
        }
        told.spans = spansTold(closeDays, m_wholeDays[requestIndex]);
    }

    // The sessions of the range, opened by `now`, that no answer tells, each on the user's day on which it opened:
    // for each request without a whole answer, those of its equity's market outside the spans its part tells; with
    // nothing asked about, while a currency is held or traded, every weekday. The series has a day for each, priced or
    // not: a chart of it steps by session offline as online, the values of a day without prices carried over from the
    // day before.
    std::vector<YearMonthDay> sessionDaysNotAnswered(Date now) const
    {
        const Calendar& calendar = m_dayOf.calendar();
        UntoldSessions untold;
        if (m_requests.empty() && !m_currenciesHeldOrTraded.empty())
            untold.add(MarketSessions::everyWeekday(calendar), {});
        for (std::size_t index = 0; index < m_requests.size(); ++index) {
            const auto told = m_sessionsTold.find(index);
            if (told != m_sessionsTold.end() && told->second.all)
                continue;
            const auto& equity = m_requests[index].equity;
            untold.add(equity ? MarketSessions::of(*equity) : MarketSessions{calendar, std::nullopt},
                       told != m_sessionsTold.end() ? told->second.spans : std::vector<DaySpan>{});
        }
        const YearMonthDay firstDay = dayOfNumber(dayNumber(m_dayBefore) + 1);
        return untold.days(now, firstDay, m_lastDay, calendar);
    }

    void setsCash(LedgerDay& record, const Currency& currency)
    {
        record.cashSet.push_back(currency);
        m_currenciesHeldOrTraded.insert(currency);
    }

    void setsHolding(LedgerDay& record, const Equity& equity)
    {
        record.holdingSet.push_back(equity);
        m_equitiesHeldOrTraded.insert(equity);
    }

    void recordCash(const PortfolioTransaction& entry, LedgerDay& record)
    {
        const Kind& kind = entry.basic.kind;
        std::optional<Currency> currency;
        Decimal deposit;
        if (const auto* trade = kind.trade()) {
            currency = trade->cashDisposed.currency;
            if (!m_usesCashAccounts)
                deposit = trade->cashDisposed.amount;
        } else if (const auto* yield = kind.yield()) {
            currency = yield->netAmount.currency;
        } else if (const auto* amount = kind.transferAmount()) {
            currency = amount->currency;
            deposit = amount->amount;
        } else if (const auto* adjustment = kind.cashAdjustmentAmount()) {
            currency = adjustment->currency;
        }
        if (!currency || !entry.cashNet)
            return;
        auto cash = record.changes.currencySnapshot(*currency);
        cash.netCashDeposited += deposit;
        cash.cashOnHand = *entry.cashNet;
        record.changes.setCurrencySnapshot(*currency, std::move(cash));
        setsCash(record, *currency);
    }

    void recordHolding(const PortfolioTransaction& entry, LedgerDay& record)
    {
        const Kind& kind = entry.basic.kind;
        const Equity equity = kind.equity();
        if (!equity || !entry.sharesNet)
            return;
        const auto costBaseNet = entry.costBaseNet();
        if (!costBaseNet)
            return;

        auto holding = record.changes.equitySnapshot(equity);
        holding.sharesHeld = *entry.sharesNet;
        holding.costBase = *costBaseNet;
        holding.cumulativeCapitalGain += entry.capitalGain().value_or(Decimal());
        record.changes.setEquitySnapshot(equity, std::move(holding));
        setsHolding(record, equity);

        const auto* trade = kind.trade();
        if (!trade)
            return;
        auto& summary = m_tradingSummaryByEquity[equity];
        if (trade->sharesAdded > Decimal()) {
            summary.sharesBought += trade->sharesAdded;
            summary.costBaseAdded += trade->equivalentCashDisposed;
        } else {
            // A sale (or a trade of no shares): the cost base falls, so this sums amounts of zero or less.
            summary.sharesSold -= trade->sharesAdded;
            summary.proceedsOfSale -= trade->equivalentCashDisposed;
            if (entry.costBasePrior)
                summary.costBaseDisposed += *costBaseNet - *entry.costBasePrior;
        }
    }

    void recordError(std::exception_ptr error, const Request& request)
    {
        if (request.currency)
            m_fetchErrorsByCurrency[*request.currency] = std::move(error);
        else
            m_fetchErrorsByEquity[request.equity] = std::move(error);
    }

    const std::weak_ptr<const Portfolio> m_portfolio;
    const Currency m_primary;
    const bool m_usesCashAccounts;
    const YearMonthDay m_dayBefore;
    const YearMonthDay m_lastDay;
    const Date m_now;
    Date m_tomorrow; // the start of the day after `m_now`'s
    DayOfDate m_dayOf;

    // Built by the calling thread.
    std::map<YearMonthDay, LedgerDay> m_ledgerDays;
    PortfolioSnapshotGroup::Currencies m_currenciesHeldOrTraded;
    PortfolioSnapshotGroup::Equities m_equitiesHeldOrTraded;
    PortfolioSnapshotGroup::TradingSummaries m_tradingSummaryByEquity;
    std::unordered_set<Currency> m_foreignCurrencies;
    std::vector<Request> m_requests;

    // Written by the answers, on the serial queue.
    std::vector<std::shared_ptr<const Series>> m_series; // by request; null without quotes
    std::vector<Bars> m_bars;                            // by request: what its series is made of
    std::vector<std::vector<DaySpan>> m_wholeDays;       // by request: the days a failed one's part holds whole
    PortfolioManager::FetchDailySnapshotsResult::EquityErrors m_fetchErrorsByEquity;
    PortfolioManager::FetchDailySnapshotsResult::CurrencyErrors m_fetchErrorsByCurrency;
    // What the answers tell of their markets' sessions, by request.
    struct SessionsTold {
        bool all = false;
        std::vector<DaySpan> spans;
    };
    std::map<std::size_t, SessionsTold> m_sessionsTold;

    // The final stage's.
    std::vector<YearMonthDay> m_sessionDays;
    std::size_t m_nextSessionDay = 0;
    std::vector<CurrencySlot> m_currencySlots;
    std::vector<EquitySlot> m_equitySlots;
    std::unordered_map<Currency, std::size_t> m_currencySlotIndex;
    std::unordered_map<Equity, std::size_t, EquityInfo::Hash, EquityInfo::Equal> m_equitySlotIndex;
};

} // namespace

// The series made of answers the quote provider had at hand, by the identifier of the equity asked about, each kept
// while the provider hands out that same answer for the same days and the equity's recent quote stays the same: a
// pane that refetches a portfolio's quotes after every change to its ledger turns each answer into days once.
class PortfolioManager::DailySeriesMemo {
public:
    // An answer's bars, and the series made of them with the equity's recent quote at the moment `madeAt`, which
    // stand until a session of theirs closes or the day ends (and for no moment before they were made).
    struct Kept {
        Bars bars;
        std::optional<RecentQuote> recent;
        std::shared_ptr<const Series> series;
        Date madeAt;
        Date validUntil;
    };

    const Kept* find(const QString& equityId, const std::shared_ptr<const QuoteFetchResult>& answer,
                     YearMonthDay dayBefore, YearMonthDay lastDay, const MarketSessions& exchange, Date now) const
    {
        const auto found = m_entries.find(equityId);
        if (found == m_entries.end())
            return nullptr;
        const Entry& entry = found->second;
        // An answer since released reads as null here, so an answer made later at the same address never matches.
        if (entry.answer.lock() != answer || !(entry.dayBefore == dayBefore) || !(entry.lastDay == lastDay) ||
            !(entry.exchange == exchange) || now < entry.kept.madeAt || !(now < entry.kept.validUntil))
            return nullptr;
        return &entry.kept;
    }

    void keep(const QString& equityId, const std::shared_ptr<const QuoteFetchResult>& answer, YearMonthDay dayBefore,
              YearMonthDay lastDay, const MarketSessions& exchange, Kept kept)
    {
        m_entries.insert_or_assign(equityId, Entry{answer, dayBefore, lastDay, exchange, std::move(kept)});
    }

    // Forgets the series of answers the provider no longer holds.
    void forgetReleasedAnswers()
    {
        std::erase_if(m_entries, [](const auto& entry) { return entry.second.answer.expired(); });
    }

private:
    struct Entry {
        std::weak_ptr<const QuoteFetchResult> answer;
        YearMonthDay dayBefore;
        YearMonthDay lastDay;
        MarketSessions exchange;
        Kept kept;
    };
    std::unordered_map<QString, Entry> m_entries;
};

// The last completion of a portfolio's days, kept so that the next one can take over the days a change left alone.
class PortfolioManager::DailyCompletionMemo {
public:
    std::shared_ptr<const CompletedDays> last;
};

void PortfolioManager::fetchDailySnapshots(const std::shared_ptr<Portfolio>& portfolio, YearMonthDay firstDay,
                                           YearMonthDay lastDay, FetchDailySnapshotsCompletion completion)
{
    using Outcome = Result<FetchDailySnapshotsResult>;
    Q_ASSERT_X(DispatchQueue::isMainThread(), "PortfolioManager", "daily snapshots start on the main thread");

    // The range runs from the start of the first day up to the start of the day after the last one.
    const Date rangeStart =
        m_calendar.date(dayComponents(firstDay.year, firstDay.month, firstDay.day)).value_or(Date::distantPast());
    Date rangeEnd = m_calendar.date(dayComponents(lastDay.year, lastDay.month, lastDay.day + 1)).value_or(rangeStart);
    const YearMonthDay dayBefore =
        YearMonthDay::normalizing(firstDay.year, firstDay.month, firstDay.day - 1, m_calendar);
    YearMonthDay last = YearMonthDay::normalizing(lastDay.year, lastDay.month, lastDay.day, m_calendar);
    if (!(rangeStart < rangeEnd)) {
        // A range given backwards holds no day.
        rangeEnd = rangeStart;
        last = dayBefore;
    }

    const auto& entries = portfolio->transactions();
    const std::size_t startIndex =
        binarySearchFirstIndex(entries, [rangeStart](const std::shared_ptr<PortfolioTransaction>& entry) {
            return !(entry->settlementDate() < rangeStart);
        }).value_or(entries.size());
    PortfolioSnapshot start;
    try {
        start = snapshotBeforeIndex(static_cast<std::ptrdiff_t>(startIndex), portfolio);
    } catch (...) {
        completion(Outcome::failure(std::current_exception()));
        return;
    }

    auto work = std::make_shared<DailySnapshotsWork>(m_calendar, portfolio, dayBefore, last, Date::now());
    work->begin(std::move(start));
    work->readLedger(entries, startIndex, rangeEnd);
    const std::vector<Request>& requests = work->makeRequests(m_quoteProvider.get());

    const QuoteQuery::Subject seeking =
        QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal};
    // The quotes are asked for from two weeks before the range, so that the holdings before it are valued at the
    // last close before it even when the range's days hold no session (a day before the open, a weekend, a
    // holiday): two weeks reach past every closure of the markets in memory.
    constexpr int64_t kDaysBeforeRange = 14;
    const Date lookbackStart =
        m_calendar.date(dayComponents(firstDay.year, firstDay.month, firstDay.day - kDaysBeforeRange))
            .value_or(rangeStart);
    const DateRange range{std::min(lookbackStart, rangeStart), rangeEnd};
    // The answers the provider has at hand are recorded at once, before any request is in flight; the others are
    // fetched.
    std::vector<std::size_t> fetched;
    if (!m_dailySeries)
        m_dailySeries = std::make_shared<DailySeriesMemo>();
    for (std::size_t index = 0; index < requests.size(); ++index) {
        const Request& request = requests[index];
        const auto answer = m_quoteProvider && request.equity
                                ? m_quoteProvider->answerAtHand({request.equity, range, seeking})
                                : nullptr;
        if (!answer || !answer->quotes) {
            fetched.push_back(index);
            continue;
        }
        const QString& id = request.equity->id();
        const auto* kept =
            m_dailySeries->find(id, answer, work->dayBefore(), work->lastDay(), request.market, work->now());
        DailySeriesMemo::Kept made;
        if (kept && kept->recent == request.recent) {
            made = *kept;
        } else {
            made.bars = kept ? kept->bars : work->barsOf(&*answer->quotes, request);
            made.recent = request.recent;
            made.series = work->seriesOf(made.bars, request);
            made.madeAt = work->now();
            made.validUntil = work->seriesChangesAt(made.bars, request);
            m_dailySeries->keep(id, answer, work->dayBefore(), work->lastDay(), request.market, made);
        }
        work->recordSeries(index, std::move(made.bars), std::move(made.series));
    }
    m_dailySeries->forgetReleasedAnswers();

    DispatchGroup group;
    const auto queue = DispatchQueue::create(QStringLiteral("vemtar.quorvel.PortfolioManager.fetchDailySnapshots"));
    for (const std::size_t index : fetched) {
        const Request& request = requests[index];
        group.enter();
        // Heard once, even from a provider that answers twice or throws after taking the completion.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        // The answer is recorded on the serial queue without holding up the thread that brought it: hundreds of
        // answers arriving at once would otherwise each hold a pool thread waiting for its turn.
        auto record = [work, queue, group, index, answered](Result<QuoteFetchResult> answer) mutable {
            if (answered->exchange(true))
                return;
            queue->async([work, group, index, answer = std::move(answer)]() mutable {
                work->recordAnswer(index, std::move(answer));
                group.leave();
            });
        };
        if (!m_quoteProvider || !request.equity) {
            record(Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable()));
            continue;
        }
        try {
            m_quoteProvider->fetchQuotes(QuoteQuery{request.equity, range, seeking},
                                         std::make_shared<PriceAdjuster>(m_quoteProvider), record);
        } catch (...) {
            record(Result<QuoteFetchResult>::failure(std::current_exception()));
        }
    }

    if (!m_dailyCompletion)
        m_dailyCompletion = std::make_shared<DailyCompletionMemo>();
    if (!m_latestBars)
        m_latestBars = std::make_shared<LatestBars>();
    group.notify(DispatchQueue::mainQueue(),
                 [work, memo = m_dailyCompletion, latestBars = m_latestBars, completion = std::move(completion)] {
                     std::shared_ptr<CompletedDays> kept;
                     auto result = work->complete(memo->last.get(), kept);
                     work->noteLatestBars(latestBars->byEquity);
                     memo->last = std::move(kept);
                     completion(Outcome::success(std::move(result)));
                 });
}

} // namespace quorvel
