/*
 * Tests for the single-portfolio manager of a scenario. The manager is built from a scenario
 * equity and makes one portfolio in that equity's currency. recordEvent appends cash transfers and
 * recordTrade appends trades, each as a ScenarioPortfolio::Transaction carrying its event type,
 * running share count and latest share price. The tests cover half-to-even cash rounding and the
 * carrying on of shares and price. They also check that a refused trade leaves the ledger
 * unchanged and that recording posts no PortfolioDidChange.
 */
#include "ScenarioPortfolio.h"

#include "PortfolioDidChange.h"
#include "PortfolioManagerError.h"
#include "ScenarioSinglePortfolioManager.h"
#include "ScenarioTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using EventType = ScenarioPortfolio::Transaction::EventType;

// A manager built from the default scenario equity, whose portfolio is named after ABC.
struct ScenarioPortfolioTest : ::testing::Test {
    ScenarioEquity abc;
    std::shared_ptr<ScenarioSinglePortfolioManager> manager =
        std::make_shared<ScenarioSinglePortfolioManager>(abc.equity);

    // Records a USD cash transfer on the given date; the event type defaults to an opening
    // deposit.
    void deposit(const char* amount, Date date, EventType event = EventType::open)
    {
        manager->recordEvent(BasicTransaction::Kind::transfer(CurrencyAmount{currency("USD"), dec(amount)}), date,
                             event);
    }
};

TEST_F(ScenarioPortfolioTest, PortfolioIsMadeOnceInTheEquityCurrencyWhateverIsAsked)
{
    const auto portfolio = manager->singlePortfolio();
    EXPECT_EQ(manager->singlePortfolio(), portfolio);
    // The requested currency is ignored: the same portfolio comes back, and it is not listed among
    // portfolios().
    EXPECT_EQ(manager->createPortfolio(currency("EUR")), portfolio);
    EXPECT_TRUE(manager->portfolios().empty());
    EXPECT_EQ(portfolio->name, QStringLiteral("ABC Scenario"));
    EXPECT_EQ(portfolio->primaryCurrency, currency("USD"));
    EXPECT_FALSE(portfolio->allowsNegativeBalances);
    EXPECT_TRUE(portfolio->usesCashAccounts);
    EXPECT_EQ(portfolio->manager.lock(), manager);
    EXPECT_EQ(portfolio->totalValue(), Decimal());
}

TEST_F(ScenarioPortfolioTest, EquityWithoutProviderCannotHaveAManager)
{
    ScenarioEquity other("XYZ");
    auto orphan = other.equity;
    // Dropping the ScenarioEquity's provider leaves the equity without one, so the constructor
    // throws.
    other.provider.reset();
    EXPECT_THROW(std::make_shared<ScenarioSinglePortfolioManager>(orphan),
                 ScenarioSinglePortfolioManager::EquityMissingQuoteProviderError);
}

TEST_F(ScenarioPortfolioTest, TradesRoundCashHalfToEvenAndAnnotateTheEntry)
{
    deposit("1000", day(2024, 1, 2));
    const auto opening = manager->singlePortfolio()->transactions().front();
    const auto& open = static_cast<const ScenarioPortfolio::Transaction&>(*opening);
    EXPECT_EQ(open.eventType, EventType::open);
    EXPECT_EQ(open.runningNetShares, Decimal());
    EXPECT_EQ(open.mostRecentSharePrice, Decimal());

    // 3 × 10.005 = 30.015, which rounds half to even to 30.02.
    const auto buy = manager->recordTrade(dec("3"), dec("10.005"), day(2024, 1, 3), EventType::buy);
    const auto* trade = buy->basic.kind.trade();
    ASSERT_NE(trade, nullptr);
    EXPECT_EQ(trade->cashDisposed.amount.toStdString(), "30.02");
    EXPECT_EQ(trade->equivalentCashDisposed.toStdString(), "30.02");
    EXPECT_EQ(trade->sharesAdded, dec("3"));
    // The price is derived from the rounded cash, 30.02 / 3, not the quoted 10.005.
    EXPECT_EQ(buy->mostRecentSharePrice, dec("30.02") / dec("3"));
    EXPECT_EQ(buy->runningNetShares, dec("3"));
    EXPECT_EQ(buy->eventType, EventType::buy);

    manager->recordTrade(dec("2"), dec("12.50"), day(2024, 1, 4), EventType::buy);
    // A sale disposes of negative cash: −4 × 12.50 = −50.00, and the shares go from 3 + 2 to 1.
    const auto sell = manager->recordTrade(dec("-4"), dec("12.50"), day(2024, 1, 5), EventType::sell);
    EXPECT_EQ(sell->basic.kind.trade()->cashDisposed.amount, dec("-50.00"));
    EXPECT_EQ(sell->mostRecentSharePrice, dec("12.50"));
    EXPECT_EQ(sell->runningNetShares, dec("1"));

    // A transfer after a trade carries the trade's shares and price on.
    deposit("0", day(2024, 1, 6), EventType::close);
    const auto& close =
        static_cast<const ScenarioPortfolio::Transaction&>(*manager->singlePortfolio()->transactions().back());
    EXPECT_EQ(close.runningNetShares, dec("1"));
    EXPECT_EQ(close.mostRecentSharePrice, dec("12.50"));

    const auto portfolio = manager->singlePortfolio();
    // 1000 − 30.02 − 25.00 + 50.00 in cash, one share at 12.50.
    EXPECT_EQ(portfolio->sharesHeld(), dec("1"));
    EXPECT_EQ(portfolio->totalValue(), dec("994.98") + dec("12.50"));
}

TEST_F(ScenarioPortfolioTest, CashWithoutSharesIsTheWholeValueAndSameDayEventsKeepTheirOrder)
{
    deposit("100", day(2024, 1, 2));
    deposit("50", day(2024, 1, 2), EventType::close);
    const auto& entries = manager->singlePortfolio()->transactions();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(static_cast<const ScenarioPortfolio::Transaction&>(*entries[0]).eventType, EventType::open);
    EXPECT_EQ(static_cast<const ScenarioPortfolio::Transaction&>(*entries[1]).eventType, EventType::close);
    EXPECT_EQ(manager->singlePortfolio()->totalValue(), dec("150"));
}

// A sale of six when five are held is refused.
TEST_F(ScenarioPortfolioTest, RefusedSaleLeavesThePortfolioAsItWas)
{
    deposit("1000", day(2024, 1, 2));
    manager->recordTrade(dec("5"), dec("10"), day(2024, 1, 3), EventType::buy);
    EXPECT_THROW(manager->recordTrade(dec("-6"), dec("10"), day(2024, 1, 4), EventType::sell), PortfolioManagerError);
    // A purchase beyond the cash on hand is refused too: negative balances are not allowed.
    EXPECT_THROW(manager->recordTrade(dec("100"), dec("10"), day(2024, 1, 4), EventType::buy), PortfolioManagerError);
    const auto portfolio = manager->singlePortfolio();
    // Only the deposit and the first purchase remain: the cash is 1000 − 50, the shares 5.
    EXPECT_EQ(portfolio->transactions().size(), 2u);
    EXPECT_EQ(portfolio->sharesHeld(), dec("5"));
    EXPECT_EQ(portfolio->cashOnHand(), dec("950"));
}

TEST_F(ScenarioPortfolioTest, RecordingAnnouncesNothing)
{
    int posts = 0;
    // Counts every PortfolioDidChange post while the ledger is written.
    auto token = PortfolioDidChange::observe(nullptr, [&](const auto&) { ++posts; });
    deposit("1000", day(2024, 1, 2));
    manager->recordTrade(dec("5"), dec("10"), day(2024, 1, 3), EventType::buy);
    EXPECT_EQ(posts, 0);
}

} // namespace
