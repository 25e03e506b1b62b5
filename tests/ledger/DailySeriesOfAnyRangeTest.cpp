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

    // The range's series against the whole one. Its first element, the day before the range, holds the holdings
    // before it, as the whole series' latest day up to then does.
    void compare(const Days& range, const Days& whole, YearMonthDay first, YearMonthDay last)
    {
        ASSERT_FALSE(range.empty());
        const auto dayBefore = ymdOf(sysDay(first) - chrono::days(1));
        ASSERT_EQ(range.front().ymd, dayBefore);
        tallyStart(range.front().snapshot, first, last);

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
                expectNothingHeld(w->snapshot, w->ymd);
            ASSERT_TRUE(w != whole.end() && w->ymd == r->ymd) << label(r->ymd) << " is not a day of the whole series";
            expectSameHoldings(r->snapshot, w->snapshot, r->ymd);
        }
        if (::testing::Test::HasFailure())
            return;
        for (++w; w != whole.end() && !(last < w->ymd); ++w)
            expectNothingHeld(w->snapshot, w->ymd);
    }

    void expectSameHoldings(const PortfolioSnapshot& range, const PortfolioSnapshot& whole, const YearMonthDay& day)
    {
        const std::string where =
            " on " + label(day) + ": the range gives " + describe(range) + "; the whole series " + describe(whole);
        for (const auto& [currency, record] : range.currencySnapshots())
            EXPECT_TRUE(record == whole.currencySnapshot(currency)) << text(currency.code) << where;
        // An equity sold out before the range is in its first day alone, for its realised gain, and not priced: it
        // is worth nothing either way.
        for (const auto& [equity, record] : range.equitySnapshots())
            if (const auto other = whole.equitySnapshot(equity);
                !record.sharesHeld.isZero() || !other.sharesHeld.isZero())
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

    static void expectNothingHeld(const PortfolioSnapshot& whole, const YearMonthDay& day)
    {
        bool holds = false;
        for (const auto& [currency, record] : whole.currencySnapshots())
            holds = holds || !record.cashOnHand.isZero() || !record.netCashDeposited.isZero();
        for (const auto& [equity, record] : whole.equitySnapshots())
            holds = holds || !record.sharesHeld.isZero();
        EXPECT_FALSE(holds) << "the range leaves out " << label(day) << ", which holds " << describe(whole);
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
