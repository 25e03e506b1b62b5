// Seeded random ledgers over the first half of 2024, in dollars (the primary currency) and euros: deposits,
// withdrawals (now and then of all the cash left), purchases that spend all of a currency's cash or a part of it,
// sales, dividends and fees, with cash accounts on or off, priced by a market with a session on every weekday. The
// daily series of any range must be that of the range from the first entry, day for day: each day of a range's
// series is a day of the whole series, with every field of every currency and equity the range holds the same
// (cash, net deposits, rate, shares, price, cost base, realised gain); a day of the whole series that the range
// leaves out, and a currency or equity that it leaves out of a day, hold nothing. So what was deposited before a
// range counts on every day of it, however little cash is left and whether or not anything happens in it.
//
// QUORVEL_DAILY_RANGES_SEQUENCES sets how many ledgers run and QUORVEL_DAILY_RANGES_SEED the seed of the first;
// ledger i has the seed first + i, which every failure names with its range. One ledger alone: SEQUENCES=1
// SEED=<seed>.

#include "PortfolioManager.h"

#include "ClockOverride.h"
#include "Dispatch.h"
#include "EventLoop.h"
#include "LedgerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <unordered_set>
#include <string>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Outcome = quorvel::Result<PortfolioManager::FetchDailySnapshotsResult>;
using Days = std::vector<PortfolioSnapshotGroup::DailySnapshot>;
namespace chrono = std::chrono;

constexpr int64_t kLedgers = 20; // about two seconds under the sanitizers
constexpr int kRangesPerLedger = 6;
constexpr int kMostEntries = 24;

int64_t environmentNumber(const char* name, int64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoll(text, nullptr, 10) : fallback;
}

YearMonthDay ymdOf(chrono::sys_days day)
{
    const chrono::year_month_day ymd(day);
    return {int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())};
}

chrono::sys_days sysDay(const YearMonthDay& ymd)
{
    return chrono::sys_days(chrono::year(int(ymd.year)) / chrono::month(unsigned(ymd.month)) /
                            chrono::day(unsigned(ymd.day)));
}

std::string label(const YearMonthDay& ymd)
{
    return std::to_string(ymd.year) + "-" + std::to_string(ymd.month) + "-" + std::to_string(ymd.day);
}

Date at(chrono::sys_days day, int64_t hour, int64_t minute = 0)
{
    const chrono::year_month_day ymd(day);
    DateComponents components;
    components.year = int(ymd.year());
    components.month = unsigned(ymd.month());
    components.day = unsigned(ymd.day());
    components.hour = hour;
    components.minute = minute;
    return *Calendar().date(components);
}

// A market with a session on every weekday, from 9:30 to 16:00 in the tests' zone, whose answers hold the bars of the
// days asked for, as the quote cache's and the service's do.
class WeekdayMarket : public QuoteProvider {
public:
    // Closes that move by up to `step` hundredths a day from `start` hundredths.
    void list(const QString& id, std::mt19937_64& random, int64_t start, int64_t step)
    {
        std::vector<Quote>& bars = m_bars[id];
        int64_t cents = start;
        for (auto d = chrono::sys_days(chrono::year(2023) / 11 / 1); d <= chrono::sys_days(chrono::year(2024) / 7 / 31);
             d += chrono::days(1)) {
            if (chrono::weekday(d) == chrono::Saturday || chrono::weekday(d) == chrono::Sunday)
                continue;
            Quote bar;
            bar.fromDate = at(d, 9, 30);
            bar.toDate = at(d, 16);
            bar.open = Decimal(cents) / Decimal(100);
            cents = std::max<int64_t>(1, cents + int64_t(random() % uint64_t(2 * step + 1)) - step);
            bar.close = Decimal(cents) / Decimal(100);
            bars.push_back(bar);
        }
    }

    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster>, FetchCompletion completion) override
    {
        QuoteFetchResult answer;
        answer.prices = QuoteQuery::PriceAdjustment::marketNominal;
        answer.quotes.emplace();
        for (const Quote& bar : m_bars[query.equity->id()])
            if (query.dateRange.contains(bar.fromDate))
                answer.quotes->push_back(bar);
        DispatchQueue::globalQueue()->async([answer = std::move(answer), completion = std::move(completion)] {
            completion(quorvel::Result<QuoteFetchResult>::success(answer));
        });
    }

private:
    std::map<QString, std::vector<Quote>> m_bars; // the main thread lists them before any fetch
};

void expectSameHoldings(const PortfolioSnapshot& range, const PortfolioSnapshot& whole, const YearMonthDay& day)
{
    const std::string where =
        " on " + label(day) + ": the range gives " + describe(range) + "; the whole series " + describe(whole);
    for (const auto& [currency, record] : range.currencySnapshots())
        EXPECT_TRUE(record == whole.currencySnapshot(currency)) << text(currency.code) << where;
    // An equity sold out before the range is in its first day alone, for its realised gain, and not priced: it
    // is worth nothing either way.
    for (const auto& [equity, record] : range.equitySnapshots())
        if (const auto other = whole.equitySnapshot(equity); !record.sharesHeld.isZero() || !other.sharesHeld.isZero())
            EXPECT_TRUE(record == other) << text(equity->id()) << where;
    // What the range leaves out holds nothing: no cash, no deposits, no shares (a rate alone, or an equity sold
    // out before the range, may stay in the whole series).
    for (const auto& [currency, record] : whole.currencySnapshots())
        if (!range.currencySnapshots().contains(currency))
            EXPECT_TRUE(record.cashOnHand.isZero() && record.netCashDeposited.isZero())
                << text(currency.code) << " left out" << where;
    for (const auto& [equity, record] : whole.equitySnapshots())
        if (!range.equitySnapshots().contains(equity))
            EXPECT_TRUE(record.sharesHeld.isZero()) << text(equity->id()) << " left out" << where;
}

void expectNothingHeld(const PortfolioSnapshot& whole, const YearMonthDay& day)
{
    bool holds = false;
    for (const auto& [currency, record] : whole.currencySnapshots())
        holds = holds || !record.cashOnHand.isZero() || !record.netCashDeposited.isZero();
    for (const auto& [equity, record] : whole.equitySnapshots())
        holds = holds || !record.sharesHeld.isZero();
    EXPECT_FALSE(holds) << "the range leaves out " << label(day) << ", which holds " << describe(whole);
}

// A range's series against the series from the first entry. Its first element, the day before the range, holds the
// holdings before it, as the whole series' latest day up to then does. A day of the whole series that the range
// leaves out holds nothing; or, where the days are those of sessions of markets a range may not ask about, what the
// range's day before it holds.
void compareWithWhole(const Days& range, const Days& whole, YearMonthDay first, YearMonthDay last,
                      bool sameMarkets = true)
{
    const auto leftOut = [&](const auto& before, const auto& day) {
        if (sameMarkets)
            expectNothingHeld(day->snapshot, day->ymd);
        else
            expectSameHoldings(before->snapshot, day->snapshot, day->ymd);
    };
    ASSERT_FALSE(range.empty());
    const auto dayBefore = ymdOf(sysDay(first) - chrono::days(1));
    ASSERT_EQ(range.front().ymd, dayBefore);

    auto w = whole.begin();
    const auto upTo = [&](const YearMonthDay& day) {
        while (std::next(w) != whole.end() && !(day < std::next(w)->ymd))
            ++w;
    };
    upTo(dayBefore);
    ASSERT_FALSE(dayBefore < w->ymd);
    expectSameHoldings(range.front().snapshot, w->snapshot, dayBefore);
    for (auto r = std::next(range.begin()); r != range.end() && !::testing::Test::HasFailure(); ++r) {
        // The days of the whole series that the range leaves out hold nothing.
        for (++w; w != whole.end() && w->ymd < r->ymd; ++w)
            leftOut(std::prev(r), w);
        ASSERT_TRUE(w != whole.end() && w->ymd == r->ymd) << label(r->ymd) << " is not a day of the whole series";
        expectSameHoldings(r->snapshot, w->snapshot, r->ymd);
    }
    if (::testing::Test::HasFailure())
        return;
    for (++w; w != whole.end() && !(last < w->ymd); ++w)
        leftOut(std::prev(range.end()), w);
}

// What the tally counts: ranges that start with a currency that has deposits to its name and no cash, the case of
// a range in which all the money is in shares, withdrawn or never held as cash.
struct Tally {
    int ledgers = 0;
    int ranges = 0;
    int rangesWithDepositsWithoutCash = 0;
    int rangesWithoutEntries = 0;
};

class RandomLedger {
public:
    RandomLedger(uint64_t seed, Tally& tally) : m_random(seed), m_tally(tally)
    {
        m_market->list(QStringLiteral("AAA"), m_random, 5000, 100);
        m_market->list(QStringLiteral("BBB"), m_random, 3000, 100);
        m_market->list(QStringLiteral("FX EUR/USD"), m_random, 110, 1);
        m_aaa->setCurrency(currency("USD"));
        m_bbb->setCurrency(currency("EUR"));
        m_portfolio->usesCashAccounts = pick(3) != 0;
        record();
    }

    void run()
    {
        const auto first = sysDay(YearMonthDay(m_portfolio->transactions().front()->settlementDate(), Calendar()));
        const auto lastEntry = sysDay(YearMonthDay(m_portfolio->transactions().back()->settlementDate(), Calendar()));
        const auto last = chrono::sys_days(chrono::year(2024) / 7 / 15);
        const Days whole = fetch(ymdOf(first), ymdOf(last));
        for (int k = 0; k < kRangesPerLedger && !::testing::Test::HasFailure(); ++k) {
            // Half of the ranges start among the entries, the others anywhere up to the end.
            const auto latestStart = chance(50) ? lastEntry : last;
            const auto from = first + chrono::days(pick(int((latestStart - first).count()) + 1));
            const auto to = from + chrono::days(pick(int((last - from).count()) + 1));
            SCOPED_TRACE("range " + label(ymdOf(from)) + " to " + label(ymdOf(to)));
            compare(fetch(ymdOf(from), ymdOf(to)), whole, ymdOf(from), ymdOf(to));
            ++m_tally.ranges;
        }
        ++m_tally.ledgers;
    }

private:
    int pick(int count) { return int(m_random() % unsigned(count)); }
    bool chance(int percent) { return pick(100) < percent; }

    // Up to kMostEntries entries on days from 2 January to the end of June, weekends among them, each chosen from the
    // holdings left by those before it, so that the ledger takes every one.
    void record()
    {
        auto d = chrono::sys_days(chrono::year(2024) / 1 / 2);
        const int count = 1 + pick(kMostEntries);
        const Currency usd = currency("USD");
        const Currency eur = currency("EUR");
        for (int k = 0; k < count; ++k) {
            d += chrono::days(chance(30) ? 0 : pick(20));
            if (d > chrono::sys_days(chrono::year(2024) / 6 / 30))
                break;
            const PortfolioSnapshot holdings = m_portfolio->snapshotsByYear.empty()
                                                   ? PortfolioSnapshot()
                                                   : m_portfolio->snapshotsByYear.rbegin()->second;
            const bool inEuros = chance(35);
            const Currency& cashCurrency = inEuros ? eur : usd;
            const auto& equity = inEuros ? m_bbb : m_aaa;
            const Decimal cash = holdings.currencySnapshot(cashCurrency).cashOnHand;
            const Decimal shares = holdings.equitySnapshot(equity).sharesHeld;
            const auto cents = [](int64_t count) { return Decimal(count) / Decimal(100); };
            const auto equivalent = [&](const Decimal& amount) {
                return inEuros ? (amount * dec("1.1")).rounded(2, Decimal::RoundingMode::halfEven) : amount;
            };
            const bool cashAccounts = m_portfolio->usesCashAccounts;
            std::optional<Kind> kind;
            const int choice = pick(100);
            if (choice < 25 && cashAccounts) {
                kind = Kind::transfer({cashCurrency, cents(10000 + pick(2000000))});
            } else if (choice < 35 && cashAccounts && cash > Decimal()) { // a part of the cash, or all of it
                kind = Kind::transfer(
                    {cashCurrency,
                     Decimal() - (chance(50) ? cash : (cash / Decimal(3)).rounded(2, Decimal::RoundingMode::down))});
            } else if (choice < 65 && (!cashAccounts || cash > Decimal())) { // a purchase, with all the cash or a part
                const Decimal spent = !cashAccounts ? cents(5000 + pick(500000))
                                      : chance(60)  ? cash
                                                    : (cash / Decimal(2)).rounded(2, Decimal::RoundingMode::down);
                if (spent > Decimal())
                    kind = Kind::Trade{equity, {cashCurrency, spent}, equivalent(spent), Decimal(1 + pick(200))};
            } else if (choice < 85 && shares > Decimal()) { // a sale of a part of the holding, or of all of it
                const Decimal sold = chance(40) ? shares : Decimal(1 + pick(int(shares.toDouble())));
                const Decimal proceeds = Decimal() - cents(100 + pick(1000000));
                kind = Kind::Trade{equity, {cashCurrency, proceeds}, equivalent(proceeds), Decimal() - sold};
            } else if (choice < 93 && shares > Decimal()) {
                const Decimal amount = cents(100 + pick(20000));
                kind = Kind::Yield{
                    Kind::Yield::YieldType::dividend, equity, shares, {cashCurrency, amount}, equivalent(amount)};
            } else if (cashAccounts && cash > Decimal(10)) {
                kind = Kind::cashAdjustment({cashCurrency, Decimal() - cents(100 + pick(900))});
            }
            if (!kind)
                continue;
            // After the entries before it, which the holdings it was chosen from hold.
            Date settled = at(d, 9 + pick(8), pick(60));
            if (!m_portfolio->transactions().empty() &&
                !(m_portfolio->transactions().back()->settlementDate() < settled))
                settled = m_portfolio->transactions().back()->settlementDate().addingSeconds(60);
            m_manager->addTransactions({BasicTransaction{std::move(*kind), settled, settled, std::nullopt}},
                                       m_portfolio, nullptr);
        }
        if (m_portfolio->transactions().empty()) {
            const Date settled = at(d, 12);
            m_manager->addTransactions(
                {BasicTransaction{m_portfolio->usesCashAccounts
                                      ? Kind::transfer({usd, dec("1000")})
                                      : Kind(Kind::Trade{m_aaa, {usd, dec("1000")}, dec("1000"), dec("20")}),
                                  settled, settled, std::nullopt}},
                m_portfolio, nullptr);
        }
    }

    Days fetch(YearMonthDay first, YearMonthDay last)
    {
        std::optional<Outcome> outcome;
        m_manager->fetchDailySnapshots(m_portfolio, first, last,
                                       [&](Outcome result) { outcome.emplace(std::move(result)); });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        if (!outcome || !outcome->isSuccess()) {
            ADD_FAILURE() << (outcome ? outcome->errorText() : "no completion");
            return {};
        }
        return outcome->value().snapshotGroup.sortedSnapshots();
    }

    // The range's series against the whole one, with what its start holds tallied.
    void compare(const Days& range, const Days& whole, YearMonthDay first, YearMonthDay last)
    {
        ASSERT_FALSE(range.empty());
        tallyStart(range.front().snapshot, first, last);
        compareWithWhole(range, whole, first, last);
    }

    void tallyStart(const PortfolioSnapshot& start, YearMonthDay first, YearMonthDay last)
    {
        for (const auto& [currency, record] : start.currencySnapshots())
            if (record.cashOnHand.isZero() && !record.netCashDeposited.isZero()) {
                ++m_tally.rangesWithDepositsWithoutCash;
                break;
            }
        const Date from = at(sysDay(first), 0);
        const Date to = at(sysDay(last) + chrono::days(1), 0);
        bool entries = false;
        for (const auto& entry : m_portfolio->transactions())
            entries = entries || (from <= entry->settlementDate() && entry->settlementDate() < to);
        m_tally.rangesWithoutEntries += entries ? 0 : 1;
    }

    std::mt19937_64 m_random;
    Tally& m_tally;
    std::shared_ptr<WeekdayMarket> m_market = std::make_shared<WeekdayMarket>();
    std::shared_ptr<PortfolioManager> m_manager = std::make_shared<PortfolioManager>(m_market);
    std::shared_ptr<Portfolio> m_portfolio = m_manager->createPortfolio(currency("USD"));
    std::shared_ptr<EquityInfo> m_aaa = m_market->equityInfo(QStringLiteral("AAA"));
    std::shared_ptr<EquityInfo> m_bbb = m_market->equityInfo(QStringLiteral("BBB"));
};

} // namespace

TEST(DailySeriesOfAnyRange, IsTheSeriesFromTheFirstEntryOnTheSameDays)
{
    // Every session of the ledgers' days has opened.
    const ClockOverride clock(day(2024, 8, 1));
    const int64_t ledgers = environmentNumber("QUORVEL_DAILY_RANGES_SEQUENCES", kLedgers);
    const auto firstSeed = static_cast<uint64_t>(environmentNumber("QUORVEL_DAILY_RANGES_SEED", 1));
    Tally tally;
    for (int64_t index = 0; index < ledgers && !::testing::Test::HasFailure(); ++index) {
        const uint64_t seed = firstSeed + static_cast<uint64_t>(index);
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomLedger ledger(seed, tally);
        ledger.run();
    }
    std::cout << tally.ledgers << " ledgers, " << tally.ranges << " ranges: " << tally.rangesWithDepositsWithoutCash
              << " start with deposits and no cash in a currency, " << tally.rangesWithoutEntries << " hold no entry"
              << std::endl;
}

// Seeded ledgers priced by markets of six time zones (New York, London, Tokyo, Sydney, Auckland and Mumbai, each
// with its own hours, holidays and currency) and currency pairs on London's days, seen by users in thirteen zones
// (half- and quarter-hour offsets among them) at an hour of a weekday, a weekend, a holiday of some markets, or a day
// on which the user's or an exchange's clocks change: the sessions that opened by the moment have their bars, the one
// still running a partial bar and a later recent quote. Recent quotes are fresh (the latest session's), stale (from
// the middle of a recent session, the answers knowing no later bar, as the quote cache offline) or older than the
// bars (from the middle of a session some bars ago). Each series must be the one from the first entry on its days;
// each day's price or rate is that of the latest session counted for it or before it where the user is, a finished
// session on the day it closed and a running one on today (the recent quote where it is newer than every bar); no
// past day holds a price made after it ended; every held equity has a value wherever it has a price; and the last day
// of a range that ends today is worth what valuation() says.
//
// QUORVEL_ZONED_RANGES_SEQUENCES sets how many ledgers run and QUORVEL_ZONED_RANGES_SEED the seed of the first;
// ledger i has the seed first + i, which picks its zone, day, hour and kind of recent quotes from the tables below.
// One ledger alone: SEQUENCES=1 SEED=<seed>.
namespace {

struct MarketHours {
    const char* id;
    const char* zone;
    const char* currency;
    int openHour, openMinute, closeHour, closeMinute;
    std::vector<std::pair<unsigned, unsigned>> holidays; // month and day, in 2024
};

const MarketHours kMarkets[] = {
    {"NYE", "America/New_York", "USD", 9, 30, 16, 0, {{1, 15}, {2, 19}, {3, 29}}},
    {"LON", "Europe/London", "GBP", 8, 0, 16, 30, {{1, 1}, {3, 29}, {4, 1}}},
    {"TYO", "Asia/Tokyo", "JPY", 9, 0, 15, 0, {{1, 1}, {1, 2}, {1, 3}, {1, 8}, {2, 12}, {2, 23}, {3, 20}}},
    {"SYD", "Australia/Sydney", "AUD", 10, 0, 16, 0, {{1, 1}, {1, 26}, {3, 29}, {4, 1}}},
    {"AKL", "Pacific/Auckland", "NZD", 10, 0, 16, 45, {{1, 1}, {1, 2}, {2, 6}, {3, 29}, {4, 1}}},
    {"BOM", "Asia/Kolkata", "INR", 9, 15, 15, 30, {{1, 26}, {3, 8}, {3, 25}, {3, 29}}},
};
constexpr const char* kPrimaries[] = {"USD", "JPY", "CAD", "EUR", "GBP", "AUD"};
constexpr const char* kCashCurrencies[] = {"USD", "EUR", "GBP", "JPY", "AUD", "NZD", "CAD", "INR"};
constexpr const char* kUserZones[] = {
    "America/New_York", "America/Los_Angeles", "Pacific/Honolulu",   "Europe/London", "Europe/Berlin",
    "Asia/Tokyo",       "Australia/Sydney",    "Pacific/Auckland",   "Asia/Kolkata",  "Asia/Kathmandu",
    "America/St_Johns", "Pacific/Chatham",     "Australia/Adelaide",
};
// Days where the user is: weekdays, a weekend and the Monday after it, holidays of some of the markets, and the days
// on which clocks change in North America, Europe, Australia and New Zealand, with the days after.
struct MomentDay {
    const char* name;
    unsigned month, day;
};
constexpr MomentDay kDays[] = {
    {"Tue 16 Jan", 1, 16},
    {"Fri 19 Jan", 1, 19},
    {"Sat 20 Jan", 1, 20},
    {"Sun 21 Jan", 1, 21},
    {"Mon 22 Jan", 1, 22},
    {"Mon 15 Jan (New York shut)", 1, 15},
    {"Fri 26 Jan (Sydney and Mumbai shut)", 1, 26},
    {"Fri 29 Mar (Good Friday)", 3, 29},
    {"Mon 1 Apr (Easter Monday)", 4, 1},
    {"Sun 10 Mar (clocks change in America)", 3, 10},
    {"Mon 11 Mar", 3, 11},
    {"Sun 31 Mar (clocks change in Europe)", 3, 31},
    {"Sun 7 Apr (clocks change in Australia and New Zealand)", 4, 7},
    {"Mon 8 Apr", 4, 8},
    {"Thu 28 Mar", 3, 28},
};
enum class ZonedLedgerRecent { fresh, stale, olderThanBars };
constexpr int64_t kZonedLedgers = int64_t(std::size(kUserZones) * std::size(kDays));
constexpr int kZonedRanges = 4;

Date wallClock(const Calendar& calendar, chrono::sys_days day, int hour, int minute)
{
    const chrono::year_month_day ymd(day);
    DateComponents components;
    components.year = int(ymd.year());
    components.month = unsigned(ymd.month());
    components.day = unsigned(ymd.day());
    components.hour = hour;
    components.minute = minute;
    return *calendar.date(components);
}

// One market's sessions up to a moment: every weekday's but its holidays', from its opening to its close in the
// market's zone (a currency pair's from midnight to midnight in London), those that opened by the moment, the last one
// running if its close is still to come.
struct Session {
    Date open;
    Date close;
    Decimal closing; // the bar's close: the final one, or the running session's at the moment its bar was made
    bool running = false;
};

class ZonedMarkets : public QuoteProvider {
public:
    struct Market {
        std::vector<Session> sessions;
        std::size_t bars = 0; // how many of the sessions the answers hold, from the first
        Decimal live;         // the running session's latest price, later than its bar's
        Calendar calendar;
    };

    Market& list(const std::shared_ptr<EquityInfo>& equity, const MarketHours& hours, Date now, std::mt19937_64& random,
                 int64_t start, int64_t step, int64_t scale)
    {
        Market& market = m_markets[equity->id()];
        market.calendar = Calendar(QString::fromLatin1(hours.zone));
        const auto value = [scale](int64_t units) { return Decimal(units) / Decimal(scale); };
        int64_t units = start;
        for (auto d = chrono::sys_days(chrono::year(2023) / 11 / 1); d <= chrono::sys_days(chrono::year(2024) / 4 / 12);
             d += chrono::days(1)) {
            if (chrono::weekday(d) == chrono::Saturday || chrono::weekday(d) == chrono::Sunday)
                continue;
            const chrono::year_month_day ymd(d);
            if (int(ymd.year()) == 2024 &&
                std::find(hours.holidays.begin(), hours.holidays.end(),
                          std::pair(unsigned(ymd.month()), unsigned(ymd.day()))) != hours.holidays.end())
                continue;
            Session session;
            session.open = wallClock(market.calendar, d, hours.openHour, hours.openMinute);
            session.close = hours.closeHour == 24 ? wallClock(market.calendar, d + chrono::days(1), 0, 0)
                                                  : wallClock(market.calendar, d, hours.closeHour, hours.closeMinute);
            if (now < session.open)
                break;
            units = std::max<int64_t>(1, units + int64_t(random() % uint64_t(2 * step + 1)) - step);
            session.closing = value(units);
            session.running = now < session.close;
            market.live = value(units + 1 + int64_t(random() % uint64_t(step + 1)));
            market.sessions.push_back(session);
        }
        market.bars = market.sessions.size();
        equity->setCalendar(market.calendar);
        return market;
    }

    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster>, FetchCompletion completion) override
    {
        QuoteFetchResult answer;
        answer.prices = QuoteQuery::PriceAdjustment::marketNominal;
        answer.quotes.emplace();
        const Market& market = m_markets[query.equity->id()];
        for (std::size_t k = 0; k < market.bars; ++k) {
            const Session& session = market.sessions[k];
            if (query.dateRange.contains(session.open)) {
                Quote bar;
                bar.fromDate = session.open;
                bar.toDate = session.close;
                bar.open = session.closing;
                bar.close = session.closing;
                bar.isPartial = session.running;
                answer.quotes->push_back(bar);
            }
        }
        DispatchQueue::globalQueue()->async([answer = std::move(answer), completion = std::move(completion)] {
            completion(quorvel::Result<QuoteFetchResult>::success(answer));
        });
    }

private:
    std::map<QString, Market> m_markets; // the main thread lists them before any fetch
};

class ZonedLedger {
public:
    // Every hour of each day comes in turn, at a quarter of the hour the seed picks.
    ZonedLedger(uint64_t seed, int64_t index)
        : m_random(seed), m_zoneName(kUserZones[index % int64_t(std::size(kUserZones))]),
          m_day(kDays[(index / int64_t(std::size(kUserZones))) % int64_t(std::size(kDays))]),
          m_hour(int((index * 11 + index / kZonedLedgers) % 24)), m_minute(15 * pick(4)),
          m_user(QString::fromLatin1(m_zoneName)), m_recentKind(ZonedLedgerRecent(index % 3)),
          m_now(wallClock(m_user, chrono::sys_days(chrono::year(2024) / m_day.month / m_day.day), m_hour, m_minute)),
          m_manager(std::make_shared<PortfolioManager>(m_markets, nullptr, m_user)),
          m_portfolio(m_manager->createPortfolio(currency(kPrimaries[pick(int(std::size(kPrimaries)))])))
    {
        for (const MarketHours& hours : kMarkets) {
            const auto equity = m_markets->equityInfo(QString::fromLatin1(hours.id));
            equity->setCurrency(currency(hours.currency));
            quoteRecently(equity, m_markets->list(equity, hours, m_now, m_random, 2000 + pick(8000), 60, 100));
            m_equities.push_back(equity);
        }
        // Pairs trade on London's days.
        const MarketHours london{"", "Europe/London", "", 0, 0, 24, 0, {{1, 1}}};
        for (const char* code : kCashCurrencies)
            if (currency(code) != m_portfolio->primaryCurrency) {
                const auto pair = m_markets->currencyPairEquityInfo(currency(code), m_portfolio->primaryCurrency);
                quoteRecently(pair, m_markets->list(pair, london, m_now, m_random, 5000 + pick(20000), 40, 10000));
                m_pairs.push_back(pair); // the provider keeps an equity only while someone holds it
            }
        record();
    }

    std::string name() const
    {
        const char* recent[] = {", fresh recent quotes", ", stale recent quotes",
                                ", recent quotes older than the bars"};
        return std::string(m_zoneName) + ", " + m_day.name + " " + std::to_string(m_hour) + ":" +
               (m_minute < 10 ? "0" : "") + std::to_string(m_minute) + recent[int(m_recentKind)] + ", primary " +
               text(m_portfolio->primaryCurrency.code);
    }

    void run()
    {
        const ClockOverride clock(m_now);
        const YearMonthDay today(m_now, m_user);
        const auto first = sysDay(YearMonthDay(m_portfolio->transactions().front()->settlementDate(), m_user));
        const Days whole = fetch(ymdOf(first), today);
        expectMarketPrices(whole);
        expectNoPriceMadeAfterItsDay(whole, today);
        for (int k = 0; k < kZonedRanges && !::testing::Test::HasFailure(); ++k) {
            // Half of the ranges end today, the others on a day of their own.
            const auto last = sysDay(today);
            const auto from = first + chrono::days(pick(int((last - first).count()) + 1));
            const auto to = k % 2 == 0 ? last : from + chrono::days(pick(int((last - from).count()) + 1));
            SCOPED_TRACE("range " + label(ymdOf(from)) + " to " + label(ymdOf(to)));
            const Days range = fetch(ymdOf(from), ymdOf(to));
            compareWithWhole(range, whole, ymdOf(from), ymdOf(to), false);
            if (to == last && !range.empty())
                expectHeaderValue(range.back());
        }
    }

private:
    int pick(int count) { return int(m_random() % unsigned(count)); }

    // The equity's recent quote: fresh, the latest session's (its latest price while it runs, else its close); stale,
    // taken in the middle of one of the latest three sessions, the answers holding no bar of it or of a later one; or
    // older than the bars, taken in the middle of a session one to three sessions before the latest. A quote taken
    // in the middle of a session is at a price its close is not.
    void quoteRecently(const std::shared_ptr<EquityInfo>& equity, ZonedMarkets::Market& market)
    {
        const auto& sessions = market.sessions;
        std::size_t index = sessions.size() - 1;
        if (m_recentKind == ZonedLedgerRecent::stale)
            index = sessions.size() - 1 - std::size_t(pick(3));
        else if (m_recentKind == ZonedLedgerRecent::olderThanBars)
            index = sessions.size() - 2 - std::size_t(pick(3));
        const Session& session = sessions[index];
        const double middle = (session.open.secondsSince1970 + session.close.secondsSince1970) / 2;
        Recent made;
        if (m_recentKind == ZonedLedgerRecent::fresh) {
            made = {index, session.running ? market.live : session.closing, session.running ? m_now : session.close};
        } else {
            made = {index, session.closing + Decimal(1) / Decimal(1000), std::min(Date(middle), m_now)};
            if (m_recentKind == ZonedLedgerRecent::stale)
                market.bars = index;
        }
        equity->setRecentDate(made.date);
        equity->setRecentPrice(made.price);
        equity->setRecentTradingPeriod(DateRange{session.open, session.close});
        m_recent[equity->id()] = made;
        m_sessions[equity->id()] = &market;
    }

    // Up to 20 entries, in whole units of money (yen have no cents), from 1 December to an hour before the moment, in
    // UTC order: deposits in the primary and in foreign currencies, purchases with some of a currency's cash, sales and
    // shares journaled in; a third of the ledgers journal shares alone, without any cash.
    void record()
    {
        const bool withoutCash = pick(3) == 0;
        const Date from =
            wallClock(Calendar(QStringLiteral("UTC")), chrono::sys_days(chrono::year(2023) / 12 / 1), 0, 0);
        const double span = m_now.addingSeconds(-3600).secondsSince(from);
        std::vector<double> instants(std::size_t(2 + pick(19)));
        for (double& instant : instants)
            instant = from.secondsSince1970 + span * double(pick(1000000)) / 1e6;
        std::sort(instants.begin(), instants.end());
        for (std::size_t k = 0; k < instants.size(); ++k) {
            const PortfolioSnapshot holdings = m_portfolio->snapshotsByYear.empty()
                                                   ? PortfolioSnapshot()
                                                   : m_portfolio->snapshotsByYear.rbegin()->second;
            const auto& equity = m_equities[std::size_t(pick(int(m_equities.size())))];
            const Decimal shares = holdings.equitySnapshot(equity).sharesHeld;
            std::optional<Currency> withCash;
            for (const auto& [code, record] : holdings.currencySnapshots())
                if (record.cashOnHand > Decimal(1000) && (!withCash || pick(2) == 0))
                    withCash = code;
            const int choice = k == 0 ? 0 : pick(100);
            std::optional<Kind> kind;
            if (withoutCash || choice < 20) {
                kind = Kind::JournaledShares{equity, Decimal(1 + pick(300)), Decimal(100 + pick(50000))};
            } else if (choice < 50 || !withCash) {
                const char* code =
                    pick(2) == 0 ? nullptr : kCashCurrencies[std::size_t(pick(int(std::size(kCashCurrencies))))];
                kind =
                    Kind::transfer({code ? currency(code) : m_portfolio->primaryCurrency, Decimal(1000 + pick(20000))});
            } else if (choice < 80) {
                const Decimal spent = (holdings.currencySnapshot(*withCash).cashOnHand / Decimal(3))
                                          .rounded(0, Decimal::RoundingMode::down);
                kind = Kind::Trade{equity, {*withCash, spent}, spent, Decimal(1 + pick(100))};
            } else if (shares > Decimal(1)) {
                const Decimal proceeds(100 + pick(1000));
                kind = Kind::Trade{equity,
                                   {equity->currency(), Decimal() - proceeds},
                                   Decimal() - proceeds,
                                   Decimal() - (shares / Decimal(2)).rounded(0, Decimal::RoundingMode::down)};
            }
            if (!kind)
                continue;
            const Date settled(instants[k] + double(k)); // one second apart at least, in order
            m_manager->addTransactions({BasicTransaction{std::move(*kind), settled, settled, std::nullopt}},
                                       m_portfolio, nullptr);
        }
    }

    Days fetch(YearMonthDay first, YearMonthDay last)
    {
        std::optional<Outcome> outcome;
        m_manager->fetchDailySnapshots(m_portfolio, first, last,
                                       [&](Outcome result) { outcome.emplace(std::move(result)); });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        if (!outcome || !outcome->isSuccess()) {
            ADD_FAILURE() << (outcome ? outcome->errorText() : "no completion");
            return {};
        }
        return outcome->value().snapshotGroup.sortedSnapshots();
    }

    // The day of the user a session's prices count for: today while it runs, else the day on which it closed.
    YearMonthDay countsFor(const Session& session) const
    {
        return m_now < session.close ? YearMonthDay(m_now, m_user)
                                     : YearMonthDay(session.close.addingSeconds(-1), m_user);
    }

    // What a day of the user takes from a market, and when that price was made: the price of the latest session
    // counted for that day or before it; the recent quote's for its session where no bar tells a newer price (a later
    // session's, or the finished bar of its own), the bar's close otherwise.
    std::optional<std::pair<Decimal, Date>> marketPrice(const std::shared_ptr<EquityInfo>& equity,
                                                        const YearMonthDay& day) const
    {
        const ZonedMarkets::Market& market = *m_sessions.at(equity->id());
        const Recent& recent = m_recent.at(equity->id());
        const auto& sessions = market.sessions;
        const bool recentIsNewest =
            recent.session + 1 >= market.bars && (recent.session >= market.bars || sessions[recent.session].running);
        for (std::size_t k = std::max(market.bars, recent.session + 1); k-- > 0;) {
            if (day < countsFor(sessions[k]))
                continue;
            if (k == recent.session && recentIsNewest)
                return std::pair(recent.price, recent.date);
            if (k < market.bars)
                return std::pair(sessions[k].closing, sessions[k].running ? m_now : sessions[k].close);
        }
        return std::nullopt;
    }

    // Every day of the whole series: each held equity at its market price, with a value (a rate for its currency,
    // the primary one included), and each foreign currency with cash at its pair's market rate.
    void expectMarketPrices(const Days& whole)
    {
        for (const auto& [day, snapshot] : whole) {
            for (const auto& [equity, holding] : snapshot.equitySnapshots()) {
                if (holding.sharesHeld.isZero())
                    continue;
                const auto price = marketPrice(equity, day);
                EXPECT_EQ(text(holding.sharePrice), text(price ? std::optional(price->first) : std::nullopt))
                    << text(equity->id()) << " on " << label(day) << ": " << describe(snapshot);
                EXPECT_TRUE(snapshot.marketValue(equity).has_value())
                    << text(equity->id()) << " has no value on " << label(day) << ": " << describe(snapshot);
            }
            std::unordered_set<Currency> converted;
            for (const auto& [code, cash] : snapshot.currencySnapshots())
                if (!cash.cashOnHand.isZero())
                    converted.insert(code);
            for (const auto& [equity, holding] : snapshot.equitySnapshots())
                if (!holding.sharesHeld.isZero())
                    converted.insert(equity->currency());
            for (const Currency& code : converted) {
                std::optional<Decimal> rate = Decimal(1);
                if (code != m_portfolio->primaryCurrency) {
                    const auto price =
                        marketPrice(m_markets->currencyPairEquityInfo(code, m_portfolio->primaryCurrency), day);
                    rate = price ? std::optional(price->first) : std::nullopt;
                }
                EXPECT_EQ(text(snapshot.currencySnapshot(code).exchangeRate), text(rate))
                    << "rate of " << text(code.code) << " on " << label(day) << ": " << describe(snapshot);
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }

    // When each price and rate of the markets was made: a finished session's close at its close, a running session's
    // bar and its latest price at the moment, a recent quote when it was quoted.
    std::multimap<std::string, Date> pricesMade() const
    {
        std::multimap<std::string, Date> made;
        for (const auto& [id, market] : m_sessions) {
            const std::string equity = text(id);
            for (std::size_t k = 0; k < market->bars; ++k) {
                const Session& session = market->sessions[k];
                made.emplace(equity + " " + text(session.closing), session.running ? m_now : session.close);
            }
            const Recent& recent = m_recent.at(id);
            made.emplace(equity + " " + text(recent.price), recent.date);
        }
        return made;
    }

    // No day before today holds a price or rate made after it ended: a price is taken for the earliest one made at
    // that value.
    void expectNoPriceMadeAfterItsDay(const Days& whole, const YearMonthDay& today)
    {
        const auto made = pricesMade();
        const auto earliest = [&](const std::string& value) -> std::optional<Date> {
            const auto [from, to] = made.equal_range(value);
            std::optional<Date> first;
            for (auto it = from; it != to; ++it)
                if (!first || it->second < *first)
                    first = it->second;
            return first;
        };
        const auto pair = [&](const Currency& code) {
            return m_markets->currencyPairEquityInfo(code, m_portfolio->primaryCurrency);
        };
        for (const auto& [day, snapshot] : whole) {
            if (!(day < today))
                continue;
            const Date dayEnd = wallClock(m_user, sysDay(day) + chrono::days(1), 0, 0);
            std::vector<std::pair<std::string, std::optional<Decimal>>> values;
            for (const auto& [equity, holding] : snapshot.equitySnapshots())
                values.emplace_back(text(equity->id()), holding.sharePrice);
            for (const auto& [code, cash] : snapshot.currencySnapshots())
                if (code != m_portfolio->primaryCurrency)
                    values.emplace_back(text(pair(code)->id()), cash.exchangeRate);
            for (const auto& [id, value] : values) {
                if (!value)
                    continue;
                const auto when = earliest(id + " " + text(*value));
                ASSERT_TRUE(when.has_value())
                    << id << " at " << text(*value) << " on " << label(day) << " is no price of its market";
                EXPECT_FALSE(dayEnd < *when)
                    << id << " on " << label(day) << " at " << text(*value) << ", a price made "
                    << when->secondsSince(dayEnd) / 3600 << " hours after the day ended";
            }
        }
    }

    // The last day of a range that ends today, valued at its prices and rates, against the header's valuation.
    void expectHeaderValue(const PortfolioSnapshotGroup::DailySnapshot& last)
    {
        Decimal value;
        Decimal deposited;
        for (const auto& [code, cash] : last.snapshot.currencySnapshots()) {
            value += cash.cashOnHand * cash.exchangeRate.value_or(Decimal());
            deposited += cash.netCashDeposited * cash.exchangeRate.value_or(Decimal());
        }
        for (const auto& [equity, holding] : last.snapshot.equitySnapshots())
            value += last.snapshot.marketValue(equity).value_or(Decimal());
        const auto header = m_manager->valuation(m_portfolio);
        EXPECT_EQ(text(value), text(header.totalValue))
            << "the value on " << label(last.ymd) << " by the series and by the header: " << describe(last.snapshot);
        EXPECT_EQ(text(deposited), text(header.netCashDeposited)) << "deposits on " << label(last.ymd);
    }

    // A recent quote: its session, price and when it was quoted.
    struct Recent {
        std::size_t session = 0;
        Decimal price;
        Date date;
    };

    std::mt19937_64 m_random;
    const char* m_zoneName;
    MomentDay m_day;
    int m_hour;
    int m_minute;
    Calendar m_user;
    ZonedLedgerRecent m_recentKind;
    Date m_now;
    std::shared_ptr<ZonedMarkets> m_markets = std::make_shared<ZonedMarkets>();
    std::shared_ptr<PortfolioManager> m_manager;
    std::shared_ptr<Portfolio> m_portfolio;
    std::vector<std::shared_ptr<EquityInfo>> m_equities;
    std::vector<std::shared_ptr<EquityInfo>> m_pairs;
    std::map<QString, Recent> m_recent; // by equity
    std::map<QString, const ZonedMarkets::Market*> m_sessions;
};

} // namespace

TEST(DailySeriesOfAnyRange, InEveryZoneAndAtEveryHourIsTheWholeSeriesAndEndsAtTheHeader)
{
    const int64_t ledgers = environmentNumber("QUORVEL_ZONED_RANGES_SEQUENCES", kZonedLedgers);
    const auto firstSeed = static_cast<uint64_t>(environmentNumber("QUORVEL_ZONED_RANGES_SEED", 0));
    for (int64_t index = 0; index < ledgers && !::testing::Test::HasFailure(); ++index) {
        const uint64_t seed = firstSeed + static_cast<uint64_t>(index);
        ZonedLedger ledger(seed, int64_t(seed));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + ledger.name());
        ledger.run();
    }
}
