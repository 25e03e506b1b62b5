/*
 * Tests RandomTrader::populatePortfolio, which records deposits into a portfolio followed by the
 * requested number of generated transfers and trades, spaced over a period. The fixture builds a
 * quote provider, a manager on that provider and a USD portfolio from the manager. It also makes
 * equities with a chosen currency and an optional recent price. ScriptedRandom stands in for the
 * random source: it answers from queued values and records the bounds of every integer draw, so a
 * test can check both the entries written and the ranges the trader computed before drawing.
 */
#include "RandomTrader.h"

#include "PortfolioManager.h"
#include "PortfolioManagerError.h"
#include "ScenarioTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Answers with the scripted values in order and records the bounds it was asked for.
class ScriptedRandom : public RandomTrader::RandomSource {
public:
    // Answers for integer(), taken from the front in call order.
    std::deque<int64_t> integers;
    std::deque<double> reals;
    // The (lower, upper) pair of every integer() call in order, kept even when no answer was
    // queued.
    std::vector<std::pair<int64_t, int64_t>> integerBounds;

    // An empty queue records a test failure and returns lower, so the run goes on and its later
    // checks still report.
    int64_t integer(int64_t lower, int64_t upper) override
    {
        integerBounds.emplace_back(lower, upper);
        EXPECT_FALSE(integers.empty()) << "unscripted integer draw";
        if (integers.empty())
            return lower;
        const int64_t value = integers.front();
        integers.pop_front();
        return value;
    }
    // The upper bound is unused; lower is only the fallback answer when no value is queued.
    double real(double lower, double) override
    {
        EXPECT_FALSE(reals.empty()) << "unscripted real draw";
        if (reals.empty())
            return lower;
        const double value = reals.front();
        reals.pop_front();
        return value;
    }
};

struct RandomTraderTest : ::testing::Test {
    // Members initialize in declaration order, so the provider exists before the manager that uses
    // it, and the manager before the portfolio it creates.
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<PortfolioManager> manager = std::make_shared<PortfolioManager>(provider);
    std::shared_ptr<Portfolio> portfolio = manager->createPortfolio(currency("USD"));
    Date start = day(2021, 1, 4);

    // Sets the recent price only when one is given; an equity left without a price counts as 1 in
    // the trader's sizing, as the scripted test notes.
    std::shared_ptr<EquityInfo> equity(const char* symbol, Currency currency, std::optional<const char*> price)
    {
        auto made = provider->equityInfo(QString::fromLatin1(symbol));
        made->setCurrency(currency);
        if (price)
            made->setRecentPrice(dec(*price));
        return made;
    }

    // Runs from start to start plus the given number of calendar days.
    DateRange period(int64_t days) const
    {
        DateComponents step;
        step.day = days;
        return {start, *Calendar().adding(step, start)};
    }

    const Portfolio::TransactionList& entries() const { return portfolio->transactions(); }
};

TEST_F(RandomTraderTest, SpreadsTheTransactionsEvenlyAfterOneDepositPerCurrency)
{
    const auto abc = equity("ABC", currency("USD"), "50.00");
    const auto xyz = equity("XYZ", currency("USD"), "30.00");
    RandomTrader::populatePortfolio({abc, xyz}, portfolio, 100, period(1095));

    // One deposit plus the 100 generated entries.
    ASSERT_EQ(entries().size(), 101u);
    const auto* deposit = entries().front()->basic.kind.transferAmount();
    ASSERT_NE(deposit, nullptr);
    // 400000 is the average of 50 and 30, which is 40, times 100, times the count of 100
    // transactions.
    EXPECT_EQ(deposit->amount, dec("400000")); // the average price 40 × 100 × 100
    EXPECT_EQ(entries().front()->settlementDate(), start);
    EXPECT_FALSE(entries().front()->basic.note.has_value());
    // 1095 days for 100 transactions gives a step of 10 whole days, so entry i trades 10 × i days
    // after start.
    for (std::size_t i = 1; i < entries().size(); ++i) {
        const auto& basic = entries()[i]->basic;
        DateComponents step;
        step.day = static_cast<int64_t>(10 * i);
        EXPECT_EQ(basic.tradeDate, *Calendar().adding(step, start)) << "entry " << i;
        step.day = static_cast<int64_t>(10 * i + 2);
        // Trades settle two days after their trade date; transfers settle on the day they are
        // made.
        const Date settlement = basic.kind.trade() ? *Calendar().adding(step, start) : basic.tradeDate;
        EXPECT_EQ(basic.settlementDate, settlement) << "entry " << i;
        // Every generated entry carries generatedNote, while the deposit has no note.
        EXPECT_EQ(basic.note, RandomTrader::generatedNote());
    }
}

TEST_F(RandomTraderTest, PeriodShorterThanTheCountPutsEverythingOnItsStart)
{
    const auto abc = equity("ABC", currency("USD"), "50.00");
    // 10 days for 20 transactions gives a step of zero days, so all 21 entries land on start.
    RandomTrader::populatePortfolio({abc}, portfolio, 20, period(10));
    ASSERT_EQ(entries().size(), 21u);
    for (const auto& entry : entries())
        EXPECT_EQ(entry->tradeDate(), start);
}

TEST_F(RandomTraderTest, NothingHappensWithoutEquitiesOrManager)
{
    // With no equities nothing is recorded, not even a deposit.
    RandomTrader::populatePortfolio({}, portfolio, 10, period(100));
    EXPECT_TRUE(entries().empty());

    const auto abc = equity("ABC", currency("USD"), "50.00");
    // This portfolio's manager pointer is empty from the start, so nothing can be recorded into
    // it.
    auto orphan = std::make_shared<Portfolio>(std::weak_ptr<PortfolioManager>(), currency("USD"));
    RandomTrader::populatePortfolio({abc}, orphan, 10, period(100));
    EXPECT_TRUE(orphan->transactions().empty());
}

TEST_F(RandomTraderTest, ScriptedTransfersAndTradesFollowTheirRules)
{
    const auto abc = equity("ABC", currency("USD"), "50.00");
    const auto eur = equity("EUX", currency("EUR"), std::nullopt); // no price: counts as 1
    // A currency that no deposit is made in, so trades in it have neither cash nor shares to work
    // with.
    const Currency unknownCurrency{QStringLiteral("ZZZ"), 999, 2};
    const auto zzz = equity("ZZZ", unknownCurrency, "7");

    ScriptedRandom random;
    // Period calendar from abc, then five transactions:
    // 1. abc transfer: v = -250 of ±5000 → −200.
    // 2. abc trade at 50 × 1.0: held 0, cash 24800 affords 496 → n drawn in [0, 248] = 3.
    // 3. eur trade at 1 × 1.2: cash 500 affords 416 → n in [0, 208] = 5; equivalent 6.00 × 1.25 = 7.50.
    // 4. abc trade at 50 × 0.8 = 40: held 3, cash 24650 affords 616 → n in [−1, 308] = −1.
    // 5. zzz trade: no deposit in its currency, so no cash and no shares: n in [0, 0].
    random.integers = {0, 0, 3, -250, 0, 50, 3, 1, 50, 5, 0, 50, -1, 2, 50, 0};
    // The price multipliers for the four trades, in order: 50 × 1.0, 1 × 1.2, 50 × 0.8 and 1.0 for
    // zzz.
    random.reals = {1.0, 1.2, 0.8, 1.0};
    RandomTrader::populatePortfolio({abc, eur, zzz}, portfolio, 5, period(50), random);

    ASSERT_EQ(entries().size(), 7u); // two deposits (EUR and USD; no ZZZ), five generated
    // Collected by code, so the order of the two deposits does not matter.
    std::map<QString, Decimal> depositsByCode;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto* amount = entries()[i]->basic.kind.transferAmount();
        ASSERT_NE(amount, nullptr);
        depositsByCode[amount->currency.code] = amount->amount;
    }
    // USD gets 50 × 100 × 5 = 25000 from abc's price, and EUR gets 1 × 100 × 5 = 500 because EUX
    // has no price.
    EXPECT_EQ(depositsByCode,
              (std::map<QString, Decimal>{{QStringLiteral("EUR"), dec("500")}, {QStringLiteral("USD"), dec("25000")}}));

    const auto* withdrawal = entries()[2]->basic.kind.transferAmount();
    ASSERT_NE(withdrawal, nullptr);
    EXPECT_EQ(withdrawal->amount, dec("-200"));

    struct Expected {
        std::string cash, equivalent, shares;
    };
    // Each trade's cash in its own currency, its equivalent in the portfolio's currency, and its
    // shares. The EUR trade is 5 × 1.2 = 6, which becomes 7.5 at 1.25, and the zzz trade is still
    // recorded, with zeros.
    const std::vector<Expected> trades{{"150", "150", "3"}, {"6", "7.5", "5"}, {"-40", "-40", "-1"}, {"0", "0", "0"}};
    for (std::size_t i = 0; i < trades.size(); ++i) {
        const auto* trade = entries()[3 + i]->basic.kind.trade();
        ASSERT_NE(trade, nullptr) << "trade " << i;
        EXPECT_EQ(trade->cashDisposed.amount.toStdString(), trades[i].cash) << "trade " << i;
        EXPECT_EQ(trade->equivalentCashDisposed.toStdString(), trades[i].equivalent) << "trade " << i;
        EXPECT_EQ(trade->sharesAdded.toStdString(), trades[i].shares) << "trade " << i;
    }
    // The bounds asked for: the transfer's ±100 × price, then each trade's share range.
    const std::vector<std::pair<int64_t, int64_t>> bounds{{-5000, 5000}, {0, 248}, {0, 208}, {-1, 308}, {0, 0}};
    std::vector<std::pair<int64_t, int64_t>> asked;
    for (std::size_t i = 0; i < random.integerBounds.size(); ++i) {
        const auto& b = random.integerBounds[i];
        // Drops the draws bounded by [0, 2] and [0, 100], which leaves only the transfer amount
        // and the share ranges to compare.
        if (!(b.first == 0 && (b.second == 2 || b.second == 100)))
            asked.push_back(b);
    }
    EXPECT_EQ(asked, bounds);
}

TEST_F(RandomTraderTest, RefusalStopsTheRunAndKeepsWhatWasRecorded)
{
    const auto abc = equity("ABC", currency("USD"), "50.00");
    ScriptedRandom random;
    // Deposit 50 × 100 × 3 = 15000; buy 150 at 50 (the most allowed), leaving 7500; withdraw 5000, leaving
    // 2500; withdraw 5000 more: refused.
    random.integers = {0, 0, 50, 150, 0, 3, -5000, 0, 3, -5000};
    // The single trade is priced at 50 × 1.0.
    random.reals = {1.0};
    // The third generated entry is the second withdrawal of 5000, which is larger than the 2500
    // left, and the manager's refusal escapes populatePortfolio.
    EXPECT_THROW(RandomTrader::populatePortfolio({abc}, portfolio, 3, period(30), random), PortfolioManagerError);
    // The deposit, the buy and the first withdrawal stay recorded; the refused withdrawal is not
    // added.
    ASSERT_EQ(entries().size(), 3u);
    // 15000 − 150 × 50 − 5000 = 2500 in the latest year-end snapshot.
    EXPECT_EQ(portfolio->snapshotsByYear.rbegin()->second.currencySnapshot(currency("USD")).cashOnHand, dec("2500"));
    // The fourth integer draw is the buy's share range: 15000 at 50 affords 300 shares, and half
    // of that, 150, is the top of the range.
    EXPECT_EQ(random.integerBounds[3], (std::pair<int64_t, int64_t>{0, 150}));
}

} // namespace
