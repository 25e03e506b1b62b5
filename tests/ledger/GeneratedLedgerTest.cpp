/*
 * Checks a seeded ledger generator and the portfolio manager's recalculation on the ledgers it
 * makes. The fixture gives one QuoteProvider to both a PortfolioManager and a LedgerGenerator, and
 * its generate helper fills only the seed, the count and the cash-account flag. The tests cover
 * several things: that a seed reproduces its ledger, that ledgers vary and are accepted, that
 * stored snapshots match a replay, that recalculating from a position matches recalculating
 * everything, and that timing and price bounds hold over long histories.
 */
#include "LedgerGenerator.h"

#include "LedgerTestSupport.h"
#include "NilIfDefault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

using namespace quorvel;
using namespace quorvel::test;

namespace {

struct GeneratedLedgerTest : ::testing::Test {
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<PortfolioManager> manager = std::make_shared<PortfolioManager>(provider);
    LedgerGenerator generator{provider};

    // Options fields not set here, such as equityCount and years, keep their defaults, so ledgers
    // from this helper differ only by seed, count and cash accounts.
    LedgerGenerator::Ledger generate(uint64_t seed, std::size_t count, bool usesCashAccounts = true)
    {
        LedgerGenerator::Options options;
        options.seed = seed;
        options.transactionCount = count;
        options.usesCashAccounts = usesCashAccounts;
        return generator.generate(options);
    }
};

} // namespace

TEST_F(GeneratedLedgerTest, TheSameSeedGivesTheSameLedger)
{
    const auto first = generate(7, 600);
    const auto again = generate(7, 600);
    const auto other = generate(8, 600);
    ASSERT_EQ(first.transactions.size(), 600u);
    EXPECT_EQ(first.transactions, again.transactions);
    // A neighbouring seed must change the sequence, so the output must depend on the seed rather
    // than only on the options.
    EXPECT_NE(first.transactions, other.transactions);
}

TEST_F(GeneratedLedgerTest, LedgersAreRealisticAndAccepted)
{
    for (const bool usesCashAccounts : {true, false}) {
        const auto ledger = generate(42, 3000, usesCashAccounts);
        std::set<std::pair<Kind::Case, int>> kinds; // yields by type, trades by direction
        std::set<QString> currencies;
        for (const auto& basic : ledger.transactions) {
            EXPECT_GE(basic.settlementDate, basic.tradeDate);
            // For trades, shares, transfers and adjustments the variant is 0 for adding and 1 for
            // removing. For yields it is the numeric yield type. For kinds not listed below it
            // stays 0.
            int variant = 0;
            if (const auto* trade = basic.kind.trade()) {
                variant = trade->sharesAdded < Decimal() ? 1 : 0;
                currencies.insert(trade->cashDisposed.currency.code);
            } else if (const auto* yield = basic.kind.yield()) {
                variant = static_cast<int>(yield->type);
            } else if (const auto* split = basic.kind.split()) {
                // A split with fewer net shares than prior shares counts as a consolidation.
                variant = split->netShares < split->priorShares ? 1 : 0;
            } else if (const auto* journal = basic.kind.journaledShares()) {
                variant = journal->sharesAdded < Decimal() ? 1 : 0;
            } else if (const auto* amount = basic.kind.transferAmount()) {
                variant = amount->amount < Decimal() ? 1 : 0;
            } else if (const auto* adjustment = basic.kind.cashAdjustmentAmount()) {
                variant = adjustment->amount < Decimal() ? 1 : 0;
            }
            kinds.insert({basic.kind.kindCase(), variant});
        }
        // This is the minimum number of distinct (kind, variant) pairs. Without cash accounts the
        // bound drops from 14 to 12.
        EXPECT_GE(kinds.size(), usesCashAccounts ? 14u : 12u) << "every kind, both directions, every yield type";
        EXPECT_GE(currencies.size(), 4u);
        EXPECT_GE(ledger.equities.size(), 24u);

        // makePortfolio records and recalculates the whole ledger, so no entry may be left flagged
        // dirty afterwards.
        const auto portfolio = LedgerGenerator::makePortfolio(*manager, ledger);
        EXPECT_GE(portfolio->snapshotsByYear.size(), 14u) << "spread over years";
        for (const auto& entry : portfolio->transactions())
            ASSERT_FALSE(entry->isDirty);
    }
}

TEST_F(GeneratedLedgerTest, HoldingsBeforeAnyPositionMatchAFullReplay)
{
    const auto portfolio = LedgerGenerator::makePortfolio(*manager, generate(3, 4000));
    const auto& entries = portfolio->transactions();
    // The last year's snapshot holds the holdings after the final entry. A replay of every entry
    // from an empty snapshot must reach it, and so must the stored lookup at one past the end.
    const auto last = portfolio->snapshotsByYear.rbegin()->second;
    EXPECT_EQ(manager->rollForwardSnapshot(entries, 0, {}), last);
    EXPECT_EQ(manager->snapshotBeforeIndex(static_cast<std::ptrdiff_t>(entries.size()), portfolio), last);

    PortfolioSnapshot running;
    std::size_t done = 0;
    // The loop visits index 0, 397, 794 and so on. Each pass replays only the slice from done to
    // index, passing its offset and the running snapshot. At index 0 the slice is empty, so the
    // default snapshot must equal the one before the first entry.
    for (std::size_t index = 0; index <= entries.size(); index += 397) {
        running = manager->rollForwardSnapshot(std::span(entries).subspan(done, index - done), done, running);
        done = index;
        EXPECT_EQ(manager->snapshotBeforeIndex(static_cast<std::ptrdiff_t>(index), portfolio), running) << index;
    }
}

TEST_F(GeneratedLedgerTest, RecalculatingFromAPositionEqualsRecalculatingEverything)
{
    const auto ledger = generate(11, 3000);
    const auto partial = LedgerGenerator::makePortfolio(*manager, ledger);
    const auto full = LedgerGenerator::makePortfolio(*manager, ledger);

    // A larger deposit changes the cash from there on and refuses nothing.
    std::vector<std::size_t> deposits;
    // Only positive transfers are collected, since raising a deposit adds cash and cannot make a
    // later entry fall short.
    for (std::size_t i = 0; i < ledger.transactions.size(); ++i)
        if (const auto* amount = ledger.transactions[i].kind.transferAmount(); amount && amount->amount > Decimal())
            deposits.push_back(i);
    ASSERT_GE(deposits.size(), 10u);
    for (const std::size_t k :
         {deposits.front(), deposits[deposits.size() / 3], deposits[deposits.size() / 2], deposits.back()}) {
        // Both portfolios come from the same ledger and get the identical edit. The entry is
        // marked dirty so that recalculation takes it up.
        auto revise = [&](const std::shared_ptr<Portfolio>& portfolio) {
            const auto& entry = portfolio->transactions()[k];
            entry->basic.kind.transferAmount()->amount += dec("1000000");
            entry->isDirty = true;
        };
        revise(partial);
        revise(full);
        // partial recalculates from the edited position k, while full starts at 0. Each comparison
        // after this checks cash, shares, cost base and yearly snapshots entry by entry.
        const auto changed = manager->recalculateTransactions(static_cast<std::ptrdiff_t>(k), partial);
        manager->recalculateTransactions(0, full);
        EXPECT_GE(changed.size(), 1u);
        EXPECT_EQ(partial->snapshotsByYear, full->snapshotsByYear) << k;
        for (std::size_t i = 0; i < ledger.transactions.size(); ++i) {
            const auto& a = *partial->transactions()[i];
            const auto& b = *full->transactions()[i];
            ASSERT_TRUE(a.cashNet == b.cashNet && a.sharesNet == b.sharesNet && a.costBasePrior == b.costBasePrior)
                << "entry " << i << " after a change at " << k;
        }
    }
}

TEST_F(GeneratedLedgerTest, AHundredThousandEntriesRecalculateInSeconds)
{
#ifdef NDEBUG
    const std::size_t count = 100000;
#else
    const std::size_t count = 10000; // sanitizers and no optimiser: the size alone is checked in release builds
#endif
    LedgerGenerator::Options options;
    options.seed = 2024;
    options.transactionCount = count;
    options.equityCount = 60;
    options.years = 25;
    const auto ledger = generator.generate(options);

    const auto started = std::chrono::steady_clock::now();
    const auto portfolio = LedgerGenerator::makePortfolio(*manager, ledger);
    const std::chrono::duration<double> first = std::chrono::steady_clock::now() - started;

    const auto again = std::chrono::steady_clock::now();
    // A second recalculation from 0 of a portfolio nothing has changed must report no changed
    // entries.
    EXPECT_TRUE(manager->recalculateTransactions(0, portfolio).empty());
    const std::chrono::duration<double> second = std::chrono::steady_clock::now() - again;

    const auto nearEnd = std::chrono::steady_clock::now();
    // This starts ten entries before the end, and per the message it replays at most a year, so it
    // must take less time than the full replay above.
    EXPECT_TRUE(manager->recalculateTransactions(static_cast<std::ptrdiff_t>(count) - 10, portfolio).empty());
    const std::chrono::duration<double> tail = std::chrono::steady_clock::now() - nearEnd;

    std::cout << count << " entries: first recalculation " << first.count() << " s, unchanged " << second.count()
              << " s, last ten " << tail.count() << " s\n";
    EXPECT_LT(first.count(), 60.0);
    EXPECT_LT(tail.count(), second.count()) << "a change near the end replays at most a year";
}

// Over a long history each equity splits and consolidates hundreds of times; its price (and with it every amount
// of cash the ledger moves) must stay within what markets know, not wander off by powers of ten.
TEST_F(GeneratedLedgerTest, PricesStayRealisticOverALongHistory)
{
    LedgerGenerator::Options options;
    options.seed = 2024;
    options.transactionCount = 40000; // 20,000 a equity, as a million entries in 50 equities
    options.equityCount = 2;
    options.years = 20;
    const auto ledger = generator.generate(options);

    Decimal highestPrice;
    Decimal largestAmount;
    const auto consider = [&](const Decimal& amount) { largestAmount = std::max(largestAmount, amount.abs()); };
    for (const auto& basic : ledger.transactions) {
        if (const auto* trade = basic.kind.trade()) {
            consider(trade->cashDisposed.amount);
            // The price is the equivalent cash per share added. abs makes sales, with negative
            // shares, yield a positive price.
            highestPrice = std::max(highestPrice, (trade->equivalentCashDisposed / trade->sharesAdded).abs());
        } else if (const auto* yield = basic.kind.yield()) {
            consider(yield->netAmount.amount);
        } else if (const auto* amount = basic.kind.transferAmount()) {
            consider(amount->amount);
        }
    }
    // The first prices lie below 300 (USD) or the same in the other currencies.
    EXPECT_TRUE(highestPrice < dec("1000000")) << "a price of " << highestPrice.toString().toStdString();
    // Trades, yields and transfers all feed this bound on the largest absolute cash amount.
    EXPECT_TRUE(largestAmount < dec("1000000000")) << "an amount of " << largestAmount.toString().toStdString();
}
