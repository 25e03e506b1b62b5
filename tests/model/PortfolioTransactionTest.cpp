/*
 * Checks how a PortfolioTransaction derives its cost base and capital gain from the kind of its
 * record and from the running values set on it, how it rounds them, how it describes itself, where
 * a new entry goes in a settled ledger, and that entries compare by identity. The fixture builds
 * entries against a USD or a JPY Portfolio whose manager is an empty weak_ptr. It then sets
 * sharesNet and costBasePrior directly, as a running pass over the ledger would. A closing test
 * pins the defaults of a freshly made Portfolio.
 */
#include "PortfolioTransaction.h"

#include "LedgerTestValues.h"
#include "Portfolio.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;
using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

namespace {

// Maps a null C string to an absent value, so the case tables can write nullptr for "not set" and
// plain text otherwise.
std::optional<Decimal> optionalDec(const char* text)
{
    return text ? std::optional<Decimal>(dec(text)) : std::nullopt;
}

// Renders an optional as its decimal text or "none", so absent and present values compare as
// strings and a failure prints readably.
std::string text(const std::optional<Decimal>& value)
{
    return value ? value->toStdString() : "none";
}

struct PortfolioTransactionTest : ::testing::Test {
    EquityFixture equities;
    // The default portfolio of every entry; one test resets this pointer to show what an entry
    // does once its portfolio is gone.
    std::shared_ptr<Portfolio> usdPortfolio =
        std::make_shared<Portfolio>(std::weak_ptr<PortfolioManager>(), currency("USD"));
    // A portfolio in JPY, used to show that rounding follows the primary currency of the
    // portfolio.
    std::shared_ptr<Portfolio> jpyPortfolio =
        std::make_shared<Portfolio>(std::weak_ptr<PortfolioManager>(), currency("JPY"));

    // Builds an entry of the given kind in the given portfolio, or in usdPortfolio when none is
    // passed. Passing nullptr for sharesNet or costBasePrior leaves that running value absent.
    std::shared_ptr<PortfolioTransaction> entry(Kind kind, const char* sharesNet, const char* costBasePrior,
                                                const std::shared_ptr<Portfolio>& portfolio = nullptr)
    {
        auto made =
            std::make_shared<PortfolioTransaction>(record(std::move(kind)), portfolio ? portfolio : usdPortfolio, true);
        made->sharesNet = optionalDec(sharesNet);
        made->costBasePrior = optionalDec(costBasePrior);
        return made;
    }

    // A yield of the given type on xyz for 10 shares, whose USD amount and decimal figure are both
    // the given text.
    Kind yield(YieldType type, const char* equivalent)
    {
        return Kind::Yield{type, equities.xyz, dec("10"), amount("USD", equivalent), dec(equivalent)};
    }
};

} // namespace

TEST_F(PortfolioTransactionTest, CostBaseAndGainFollowTheKindOfTheRecord)
{
    const auto& xyz = equities.xyz;
    struct Case {
        const char* what;
        Kind kind;
        const char* sharesNet;
        const char* costBasePrior;
        const char* costBaseNet; // nullptr: absent
        const char* gain;
    };
    // Each row gives sharesNet after the entry and the cost base before it. A sale removes the
    // sold share of the prior cost base: 4 of 10 shares sold (6 left) with 1000 prior leaves 600,
    // and the gain is the proceeds of 500 minus the 400 removed, 100. A purchase adds its amount
    // (1000 + 600 = 1600), and a trade of zero shares does the same (1000 − 5 = 995) with no gain.
    // A reinvested distribution adds 50 to 400, and a return of capital subtracts it, even below
    // zero (400 − 500 = −100).
    const std::vector<Case> cases{
        {"transfer", Kind::transfer(amount("USD", "100")), "10", "1000", nullptr, nullptr},
        {"cash adjustment", Kind::cashAdjustment(amount("USD", "-3")), "10", "1000", nullptr, nullptr},
        {"split passes the prior through unrounded", Kind::Split{xyz, dec("10"), dec("20")}, "20", "123.456", "123.456",
         nullptr},
        {"split without prior", Kind::Split{xyz, dec("10"), dec("20")}, "20", nullptr, nullptr, nullptr},
        {"dividend", yield(YieldType::dividend, "40"), "10", "400.005", "400.005", nullptr},
        {"capital-gains dividend", yield(YieldType::capitalGainsDividend, "40"), "10", "400", "400", nullptr},
        {"reinvested distribution", yield(YieldType::reinvestedDistribution, "50"), "10", "400", "450", nullptr},
        {"return of capital", yield(YieldType::returnOfCapital, "50"), "10", "400", "350", nullptr},
        {"return of capital beyond the cost base", yield(YieldType::returnOfCapital, "500"), "10", "400", "-100",
         nullptr},
        {"purchase", trade(xyz, "10", "1000"), "10", "0", "1000", nullptr},
        {"purchase adds to the prior", trade(xyz, "5", "600"), "15", "1000", "1600", nullptr},
        {"sale of part", trade(xyz, "-4", "-500"), "6", "1000", "600", "100"},
        {"sale of everything held", trade(xyz, "-10", "-1500"), "0", "1000", "0", "500"},
        {"sale with nothing held before", trade(xyz, "-5", "-300"), "-5", "0", "0", "300"},
        {"sale with a short holding before", trade(xyz, "-5", "-300"), "-8", "-20", "0", "300"},
        {"sale of more than held", trade(xyz, "-10", "-250"), "-5", "100", "-100", "50"},
        {"sale for a positive equivalent", trade(xyz, "-4", "-500", "20"), "6", "1000", "600", nullptr},
        {"sale for nothing", trade(xyz, "-4", "0"), "6", "1000", "600", "-400"},
        {"zero shares are no sale", trade(xyz, "0", "-5"), "10", "1000", "995", nullptr},
        {"journaled shares out", Kind::JournaledShares{xyz, dec("-4"), dec("77")}, "6", "1000", "600", nullptr},
        {"journaled shares in without cost", Kind::JournaledShares{xyz, dec("5"), std::nullopt}, "15", "100.005", "100",
         nullptr},
        {"journaled shares in with cost", Kind::JournaledShares{xyz, dec("5"), dec("20.5")}, "15", "100", "120.5",
         nullptr},
        {"sale without running values", trade(xyz, "-4", "-500"), nullptr, "1000", nullptr, nullptr},
        {"sale without prior", trade(xyz, "-4", "-500"), "6", nullptr, nullptr, nullptr},
        // Rounded once, at the end, half to even: 1000 × 2 ÷ 3 and 500 − 1000 × 1 ÷ 3.
        {"sale of 1 of 3", trade(xyz, "-1", "-500"), "2", "1000", "666.67", "166.67"},
        {"half to even, down", yield(YieldType::reinvestedDistribution, "0"), "10", "2.345", "2.34", nullptr},
        {"half to even, up", yield(YieldType::reinvestedDistribution, "0"), "10", "2.355", "2.36", nullptr},
    };
    // Both sides go through text(), so an absent expectation matches only an absent result.
    for (const auto& c : cases) {
        const auto made = entry(c.kind, c.sharesNet, c.costBasePrior);
        EXPECT_EQ(text(made->costBaseNet()), text(optionalDec(c.costBaseNet))) << c.what;
        EXPECT_EQ(text(made->capitalGain()), text(optionalDec(c.gain))) << c.what;
    }
}

// The USD figures of the "sale of 1 of 3" case, 1000 × 2 ÷ 3 ≈ 666.67 and 500 − 333.33… ≈ 166.67,
// are rounded once to JPY's zero minor units and become 667 and 167.
TEST_F(PortfolioTransactionTest, RoundsToThePrimaryCurrencysMinorUnits)
{
    const auto sale = entry(trade(equities.xyz, "-1", "-500"), "2", "1000", jpyPortfolio);
    EXPECT_EQ(text(sale->costBaseNet()), "667");
    EXPECT_EQ(text(sale->capitalGain()), "167");
}

// Once the portfolio is gone, the sale, which needs a currency for rounding, yields neither value.
// The split and the dividend still hand back their prior cost base unchanged.
TEST_F(PortfolioTransactionTest, WithoutItsPortfolioAnEntryComputesNothingButPassesThrough)
{
    const auto sale = entry(trade(equities.xyz, "-4", "-500"), "6", "1000");
    const auto split = entry(Kind::Split{equities.xyz, dec("10"), dec("20")}, "20", "123.456");
    const auto dividend = entry(yield(YieldType::dividend, "40"), "10", "400");
    // Drops the fixture's reference. The assertions below rely on the entries not keeping the
    // portfolio alive by themselves.
    usdPortfolio.reset();

    EXPECT_EQ(sale->costBaseNet(), std::nullopt);
    EXPECT_EQ(sale->capitalGain(), std::nullopt);
    EXPECT_EQ(text(split->costBaseNet()), "123.456");
    EXPECT_EQ(text(dividend->costBaseNet()), "400");
}

// The description starts with the trade date and then the settlement date in parentheses. A "(net
// = … shares)" part and a "(net = CURRENCY …)" part are appended only for running values that are
// set.
TEST_F(PortfolioTransactionTest, DescriptionAddsTheRunningValues)
{
    const auto purchase = std::make_shared<PortfolioTransaction>(
        record(trade(equities.xyz, "100", "1250"), day(2024, 1, 2), day(2024, 1, 4)), usdPortfolio, true);
    EXPECT_EQ(purchase->description().toStdString(), "1/2/24 (1/4/24): buy 100 @ 12.5 = USD 1250 of XYZ");
    purchase->sharesNet = dec("100");
    purchase->cashNet = dec("8750");
    EXPECT_EQ(purchase->description().toStdString(),
              "1/2/24 (1/4/24): buy 100 @ 12.5 = USD 1250 of XYZ (net = 100 shares) (net = USD 8750)");

    // Splits and journaled shares never show cash; transfers name their own currency.
    const auto split = entry(Kind::Split{equities.xyz, dec("100"), dec("200")}, "200", "5");
    split->cashNet = dec("1");
    // cashNet was set to 1 just above, yet the description of a split leaves the cash out.
    EXPECT_EQ(split->description().toStdString(), "1/2/24 (1/2/24): split 2-for-1 of XYZ (net = 200 shares)");
    const auto deposit = entry(Kind::transfer(amount("CAD", "500")), nullptr, nullptr);
    deposit->cashNet = dec("500.25");
    // The net cash is shown in CAD, the transfer's own currency, although the portfolio is in USD.
    EXPECT_EQ(deposit->description().toStdString(), "1/2/24 (1/2/24): deposit CAD 500 (net = CAD 500.25)");
    const auto dividend =
        entry(Kind::Yield{YieldType::dividend, equities.xyz, dec("10"), amount("EUR", "4"), dec("5")}, "10", "0");
    dividend->cashNet = dec("-1");
    // The dividend's amount is in EUR, so its net cash is shown in EUR as well.
    EXPECT_EQ(dividend->description().toStdString(),
              "1/2/24 (1/2/24): dividend from XYZ (10 shares) of EUR 4 (net = 10 shares) (net = EUR -1)");
}

// A new entry goes after every existing entry that settles on or before its own day. An absent
// index means the entry is appended at the end.
TEST_F(PortfolioTransactionTest, NewEntriesGoAfterEveryEntryOfTheirSettlementDate)
{
    // Settlement days of the ledger, in order; the note tells the entries apart.
    std::vector<std::shared_ptr<PortfolioTransaction>> ledger;
    // Builds ledger entries at indices 0 to 5 that settle on days 3, 5, 5, 5, 9 and 12.
    for (int dayOfMonth : {3, 5, 5, 5, 9, 12})
        ledger.push_back(std::make_shared<PortfolioTransaction>(
            record(Kind::transfer(amount("USD", "1")), day(2024, 1, 1), day(2024, 1, dayOfMonth)), usdPortfolio,
            false));
    const auto settling = [&](int dayOfMonth) {
        return PortfolioTransaction(
            record(Kind::transfer(amount("USD", "1")), day(2024, 1, 1), day(2024, 1, dayOfMonth)), usdPortfolio, true);
    };

    EXPECT_EQ(PortfolioTransaction::insertionIndexForTransaction({}, settling(5)), std::nullopt) << "empty";
    EXPECT_EQ(PortfolioTransaction::insertionIndexForTransaction(ledger, settling(20)), std::nullopt) << "latest";
    // Settling on the last day, 12, still appends, as any later day does.
    EXPECT_EQ(PortfolioTransaction::insertionIndexForTransaction(ledger, settling(12)), std::nullopt) << "last day";
    EXPECT_EQ(PortfolioTransaction::insertionIndexForTransaction(ledger, settling(1)), 0u) << "earliest";
    EXPECT_EQ(PortfolioTransaction::insertionIndexForTransaction(ledger, settling(3)), 1u) << "first day";
    // Day 5 lands at index 4, after all three day-5 entries at indices 1 to 3, not in front of
    // them.
    EXPECT_EQ(PortfolioTransaction::insertionIndexForTransaction(ledger, settling(5)), 4u) << "busy day";
    EXPECT_EQ(PortfolioTransaction::insertionIndexForTransaction(ledger, settling(7)), 4u) << "between days";
    // Day 10 falls between day 9 at index 4 and day 12 at index 5.
    EXPECT_EQ(PortfolioTransaction::insertionIndexForTransaction(ledger, settling(10)), 5u);
}

// Two entries made from equal records are still different entries: equality is by object and not
// by content.
TEST_F(PortfolioTransactionTest, EntriesAreComparedByIdentity)
{
    const auto a = entry(Kind::transfer(amount("USD", "1")), nullptr, nullptr);
    const auto b = entry(Kind::transfer(amount("USD", "1")), nullptr, nullptr);
    EXPECT_EQ(a->basic, b->basic);
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(*a == *a);
    // std::hash of a shared_ptr hashes the pointer, so the set keeps a and b and folds the
    // repeated a.
    EXPECT_EQ((std::unordered_set<std::shared_ptr<PortfolioTransaction>>{a, b, a}.size()), 2u);
}

// A new portfolio takes the given primary currency, a placeholder name, disallows negative
// balances, uses cash accounts, and starts with no transactions and no yearly snapshots.
TEST(Portfolio, NewPortfolioHasTheCreationDefaults)
{
    const Portfolio portfolio(std::weak_ptr<PortfolioManager>(), currency("EUR"));
    EXPECT_EQ(portfolio.name.toStdString(), "Untitled Portfolio");
    EXPECT_EQ(portfolio.primaryCurrency, currency("EUR"));
    EXPECT_FALSE(portfolio.allowsNegativeBalances);
    EXPECT_TRUE(portfolio.usesCashAccounts);
    EXPECT_TRUE(portfolio.transactions().empty());
    EXPECT_TRUE(portfolio.snapshotsByYear.empty());
}
