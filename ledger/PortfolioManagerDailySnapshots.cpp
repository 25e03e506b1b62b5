// A portfolio's snapshots day by day over a range of days: what the ledger changes on each day, joined with
// the daily closing prices and exchange rates the quote provider answers with.
#include "PortfolioManager.h"

#include "BinarySearch.h"
#include "Dispatch.h"
#include "PriceAdjuster.h"
#include "QuoteProvider.h"
#include "QuoteProviderError.h"

#include <atomic>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quorvel {

namespace {

using Equity = std::shared_ptr<EquityInfo>;
using DaySet = std::unordered_set<YearMonthDay>;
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

// One quote request: an equity's prices, or (with a currency) the rates of that foreign currency through its
// currency-pair equity.
struct Request {
    Equity equity;
    std::optional<Currency> currency;
};

// The state of one call, shared by the call and the closures it hands to the quote provider. The calling
// thread builds it before sending any request; from then on the answers write it only inside blocks on the
// call's serial queue, and the final stage reads it on the main queue once every answer has left the group.
class DailySnapshotsWork {
public:
    DailySnapshotsWork(const Calendar& calendar, const Portfolio& portfolio, YearMonthDay dayBefore,
                       YearMonthDay lastDay)
        : m_primary(portfolio.primaryCurrency), m_usesCashAccounts(portfolio.usesCashAccounts), m_dayBefore(dayBefore),
          m_lastDay(lastDay), m_dayOf(calendar)
    {
    }

    // The holdings before the range are the record of the day before it; what is held there is held or traded.
    void begin(PortfolioSnapshot start)
    {
        for (const auto& [currency, record] : start.currencySnapshots())
            if (!record.cashOnHand.isZero())
                m_currencyDays[currency].insert(m_dayBefore);
        for (const auto& [equity, record] : start.equitySnapshots())
            if (!record.sharesHeld.isZero())
                m_equityDays[equity].insert(m_dayBefore);
        m_snapshotsByDay[m_dayBefore] = std::move(start);
    }

    // Records what each entry settled before the range end changes on its day.
    void readLedger(const Portfolio::TransactionList& entries, std::size_t startIndex, Date rangeEnd)
    {
        for (std::size_t index = startIndex; index < entries.size(); ++index) {
            const auto& entry = *entries[index];
            if (!(entry.settlementDate() < rangeEnd))
                break;
            const YearMonthDay day = m_dayOf(entry.settlementDate());
            PortfolioSnapshot& record = m_snapshotsByDay[day];
            recordCash(entry, day, record);
            recordHolding(entry, day, record);
        }
    }

    // One request per equity held or traded and one per foreign currency: those held or traded and those
    // the equities are priced in.
    std::vector<Request> requests(QuoteProvider* provider) const
    {
        std::vector<Request> requests;
        std::unordered_set<Currency> foreign;
        for (const auto& [equity, days] : m_equityDays) {
            requests.push_back({equity, std::nullopt});
            foreign.insert(equity->currency());
        }
        for (const auto& [currency, days] : m_currencyDays)
            foreign.insert(currency);
        foreign.erase(m_primary);
        for (const auto& currency : foreign)
            requests.push_back({provider ? provider->currencyPairEquityInfo(currency, m_primary) : nullptr, currency});
        return requests;
    }

    // On the serial queue.
    void recordAnswer(const Result<QuoteFetchResult>& answer, const Request& request)
    {
        if (answer.isFailure()) {
            recordError(answer.error(), request);
            return;
        }
        const auto& quotes = answer.value().quotes;
        if (!quotes) {
            recordError(std::make_exception_ptr(QuoteProviderError::queryNotSatisfied()), request);
            return;
        }
        if (quotes->empty())
            return;
        // The first day's opening price stands for the close of the day before.
        if (const auto& open = quotes->front().open)
            recordValue(m_dayBefore, *open, request);
        for (const auto& quote : *quotes) {
            if (!quote.close)
                continue;
            const YearMonthDay day = m_dayOf(quote.fromDate);
            // A quote outside what was asked for would add days before the first one or after the last.
            if (day < m_dayBefore || m_lastDay < day)
                continue;
            recordValue(day, *quote.close, request);
        }
    }

    // On the main queue, after every answer: each day's record completed from the day before, in day order.
    PortfolioManager::FetchDailySnapshotsResult complete()
    {
        // Each asset with the days on which the ledger sets its values, looked up once.
        std::vector<std::pair<Currency, const DaySet*>> currencies;
        PortfolioSnapshotGroup::Currencies currenciesHeldOrTraded;
        for (const auto& [currency, days] : m_currencyDays) {
            currencies.emplace_back(currency, &days);
            currenciesHeldOrTraded.insert(currency);
        }
        std::vector<std::pair<Equity, const DaySet*>> equities;
        PortfolioSnapshotGroup::Equities equitiesHeldOrTraded;
        std::unordered_set<Currency> foreign;
        for (const auto& [equity, days] : m_equityDays) {
            equities.emplace_back(equity, &days);
            equitiesHeldOrTraded.insert(equity);
            foreign.insert(equity->currency());
        }
        foreign.insert(currenciesHeldOrTraded.begin(), currenciesHeldOrTraded.end());
        foreign.erase(m_primary);

        std::vector<PortfolioSnapshotGroup::DailySnapshot> series;
        series.reserve(m_snapshotsByDay.size());
        const PortfolioSnapshot empty;
        const PortfolioSnapshot* previous = &empty;
        for (auto& [day, record] : m_snapshotsByDay) {
            PortfolioSnapshot snapshot = std::move(record);
            for (const auto& [currency, days] : currencies) {
                auto entry = snapshot.currencySnapshot(currency);
                const auto before = previous->currencySnapshot(currency);
                if (!days->contains(day))
                    entry.cashOnHand = before.cashOnHand;
                entry.netCashDeposited += before.netCashDeposited;
                if (currency == m_primary)
                    entry.exchangeRate = Decimal(1);
                snapshot.setCurrencySnapshot(currency, std::move(entry));
            }
            for (const auto& currency : foreign) {
                auto entry = snapshot.currencySnapshot(currency);
                if (!entry.exchangeRate) {
                    entry.exchangeRate = previous->currencySnapshot(currency).exchangeRate;
                    snapshot.setCurrencySnapshot(currency, std::move(entry));
                }
            }
            for (const auto& [equity, days] : equities) {
                auto entry = snapshot.equitySnapshot(equity);
                const auto before = previous->equitySnapshot(equity);
                if (!days->contains(day)) {
                    entry.sharesHeld = before.sharesHeld;
                    entry.costBase = before.costBase;
                }
                if (!entry.sharePrice)
                    entry.sharePrice = before.sharePrice;
                entry.cumulativeCapitalGain += before.cumulativeCapitalGain;
                snapshot.setEquitySnapshot(equity, std::move(entry));
            }
            series.push_back({day, std::move(snapshot)});
            previous = &series.back().snapshot; // reserved: the vector never moves
        }
        m_snapshotsByDay.clear();

        return {PortfolioSnapshotGroup(std::move(series), std::move(m_tradingSummaryByEquity),
                                       std::move(currenciesHeldOrTraded), std::move(equitiesHeldOrTraded)),
                std::move(m_fetchErrorsByEquity), std::move(m_fetchErrorsByCurrency)};
    }

private:
    void recordCash(const PortfolioTransaction& entry, const YearMonthDay& day, PortfolioSnapshot& record)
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
        auto cash = record.currencySnapshot(*currency);
        cash.netCashDeposited += deposit;
        cash.cashOnHand = *entry.cashNet;
        record.setCurrencySnapshot(*currency, std::move(cash));
        m_currencyDays[*currency].insert(day);
    }

    void recordHolding(const PortfolioTransaction& entry, const YearMonthDay& day, PortfolioSnapshot& record)
    {
        const Kind& kind = entry.basic.kind;
        Equity equity;
        if (const auto* trade = kind.trade())
            equity = trade->equity;
        else if (const auto* split = kind.split())
            equity = split->equity;
        else if (const auto* journal = kind.journaledShares())
            equity = journal->equity;
        else if (const auto* yield = kind.yield())
            equity = yield->equity;
        if (!equity || !entry.sharesNet)
            return;
        const auto costBaseNet = entry.costBaseNet();
        if (!costBaseNet)
            return;

        auto holding = record.equitySnapshot(equity);
        holding.sharesHeld = *entry.sharesNet;
        holding.costBase = *costBaseNet;
        holding.cumulativeCapitalGain += entry.capitalGain().value_or(Decimal());
        record.setEquitySnapshot(equity, std::move(holding));
        m_equityDays[equity].insert(day);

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

    void recordValue(const YearMonthDay& day, const Decimal& value, const Request& request)
    {
        PortfolioSnapshot& record = m_snapshotsByDay[day];
        if (request.currency) {
            auto entry = record.currencySnapshot(*request.currency);
            entry.exchangeRate = value;
            record.setCurrencySnapshot(*request.currency, std::move(entry));
        } else {
            auto entry = record.equitySnapshot(request.equity);
            entry.sharePrice = value;
            record.setEquitySnapshot(request.equity, std::move(entry));
        }
    }

    const Currency m_primary;
    const bool m_usesCashAccounts;
    const YearMonthDay m_dayBefore;
    const YearMonthDay m_lastDay;
    DayOfDate m_dayOf;
    // The day before the range holds the whole start snapshot; every other day only what changed on it.
    std::map<YearMonthDay, PortfolioSnapshot> m_snapshotsByDay;
    std::unordered_map<Currency, DaySet> m_currencyDays;
    std::unordered_map<Equity, DaySet, EquityInfo::Hash, EquityInfo::Equal> m_equityDays;
    PortfolioSnapshotGroup::TradingSummaries m_tradingSummaryByEquity;
    PortfolioManager::FetchDailySnapshotsResult::EquityErrors m_fetchErrorsByEquity;
    PortfolioManager::FetchDailySnapshotsResult::CurrencyErrors m_fetchErrorsByCurrency;
};

} // namespace

void PortfolioManager::fetchDailySnapshots(const std::shared_ptr<Portfolio>& portfolio, YearMonthDay firstDay,
                                           YearMonthDay lastDay, FetchDailySnapshotsCompletion completion)
{
    using Outcome = Result<FetchDailySnapshotsResult>;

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

    auto work = std::make_shared<DailySnapshotsWork>(m_calendar, *portfolio, dayBefore, last);
    work->begin(std::move(start));
    work->readLedger(entries, startIndex, rangeEnd);
    const std::vector<Request> requests = work->requests(m_quoteProvider.get());

    DispatchGroup group;
    const auto queue = DispatchQueue::create(QStringLiteral("vemtar.quorvel.PortfolioManager.fetchDailySnapshots"));
    const QuoteQuery::Subject seeking =
        QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal};
    for (const auto& request : requests) {
        group.enter();
        // Heard once, even from a provider that answers twice or throws after taking the completion.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto record = [work, queue, group, request, answered](Result<QuoteFetchResult> answer) mutable {
            if (answered->exchange(true))
                return;
            queue->sync([&] { work->recordAnswer(answer, request); });
            group.leave();
        };
        if (!m_quoteProvider || !request.equity) {
            record(Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable()));
            continue;
        }
        try {
            m_quoteProvider->fetchQuotes(QuoteQuery{request.equity, DateRange{rangeStart, rangeEnd}, seeking},
                                         std::make_shared<PriceAdjuster>(m_quoteProvider), record);
        } catch (...) {
            record(Result<QuoteFetchResult>::failure(std::current_exception()));
        }
    }

    group.notify(DispatchQueue::mainQueue(),
                 [work, completion = std::move(completion)] { completion(Outcome::success(work->complete())); });
}

} // namespace quorvel
