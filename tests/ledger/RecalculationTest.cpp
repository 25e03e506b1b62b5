/*
 * Exercises PortfolioManager::recalculateTransactions. It walks a portfolio's ledger from a start
 * index, fills in each entry's running cash, share and cost-base values, writes year-end
 * snapshots, saves the entries it changed and returns them. Tests append dirty entries through the
 * fixture, recalculate, and compare the stored values and snapshots with numbers worked out by
 * hand. Refusals go through refusal(), which captures a LedgerState before the call and requires
 * an identical state after the PortfolioManagerError is thrown. So every validation failure, and a
 * failing save, must put back the entries, their order and the yearly snapshots.
 */
#include "PortfolioManager.h"

#include "LedgerTestSupport.h"
#include "YearMonthDay.h"

#include <limits>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using Error = PortfolioManagerError;

namespace {

// Everything a refused recalculation must leave as it was.
struct LedgerState {
    // For each entry this keeps the computed values, the dirty flag and the record itself. A walk
    // can fill in part of the record, such as a dividend's share count, so comparing basic catches
    // a record that was left altered.
    struct Entry {
        std::optional<Decimal> cashNet;
        std::optional<Decimal> sharesNet;
        std::optional<Decimal> costBasePrior;
        bool isDirty;
        BasicTransaction basic;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    // The entry pointers in ledger order, so a refusal that reorders, adds or drops entries shows
    // up even when all the values match.
    std::vector<std::shared_ptr<PortfolioTransaction>> order;
    std::vector<Entry> entries;
    std::map<int64_t, PortfolioSnapshot> years;

    // Copies the values out at construction, because the entries are shared objects that a
    // recalculation changes in place.
    explicit LedgerState(const Portfolio& portfolio) : order(portfolio.transactions()), years(portfolio.snapshotsByYear)
    {
        for (const auto& entry : order)
            entries.push_back({entry->cashNet, entry->sharesNet, entry->costBasePrior, entry->isDirty, entry->basic});
    }
    // Defaulted equality compares the pointers in order, then each entry's copied values, then the
    // snapshots.
    friend bool operator==(const LedgerState&, const LedgerState&) = default;
};

struct RecalculationTest : ::testing::Test, LedgerFixture {
    // at() throws when the year has no snapshot, so reading a missing year fails the test instead
    // of returning a default.
    PortfolioSnapshot::CurrencySnapshot usd(int64_t year) const
    {
        return portfolio->snapshotsByYear.at(year).currencySnapshot(currency("USD"));
    }
    PortfolioSnapshot::EquitySnapshot held(const std::shared_ptr<EquityInfo>& equity, int64_t year) const
    {
        return portfolio->snapshotsByYear.at(year).equitySnapshot(equity);
    }

    // Recalculates from the position expecting a refusal that leaves the ledger exactly as it was.
    std::optional<Error> refusal(std::ptrdiff_t fromIndex = 0)
    {
        // The state is taken before the call; errorOf has already failed the test if the call
        // throws nothing.
        const LedgerState before(*portfolio);
        auto error = errorOf([&] { recalculate(fromIndex); });
        EXPECT_TRUE(LedgerState(*portfolio) == before) << "the refusal changed the ledger";
        return error;
    }
};

} // namespace

TEST_F(RecalculationTest, StoresRunningValuesAndYearEndSnapshots)
{
    // Worked values: the 1000 deposit gives cash of 1000. Buying 10 XYZ for 400 leaves 600, with a
    // prior cost base of 0. The 12.5 dividend raises cash to 612.5. Selling 4 for 200 gives 812.5
    // and 6 shares, with a prior cost base of 400. The -7.25 adjustment ends at 805.25.
    const auto made = append({
        record(deposit("1000"), day(2023, 3, 1)),
        record(trade(xyz, "10", "400"), day(2023, 3, 3), day(2023, 3, 1)),
        record(yieldOf(YieldType::dividend, xyz, std::nullopt, "12.5"), day(2023, 12, 29)),
        record(trade(xyz, "-4", "-200"), day(2024, 1, 5), day(2024, 1, 3)),
        record(Kind::cashAdjustment(money("USD", "-7.25")), day(2024, 2, 1)),
    });

    const auto changed = recalculate();

    // Every entry started dirty, so all five are returned and each is saved once, in ledger order.
    EXPECT_EQ(changed, PortfolioManager::TransactionSet(made.begin(), made.end()));
    EXPECT_EQ(manager->saved, made) << "saved in ledger order";
    for (const auto& entry : made)
        EXPECT_FALSE(entry->isDirty);

    struct Expected {
        const char* cashNet;
        const char* sharesNet;
        const char* costBasePrior;
    };
    // A null field means the entry's kind has no such value and prints as none; a cash-only entry
    // carries no share values.
    const std::vector<Expected> expected = {{"1000", nullptr, nullptr},
                                            {"600", "10", "0"},
                                            {"612.5", "10", "400"},
                                            {"812.5", "6", "400"},
                                            {"805.25", nullptr, nullptr}};
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(text(made[i]->cashNet), expected[i].cashNet ? expected[i].cashNet : "none") << i;
        EXPECT_EQ(text(made[i]->sharesNet), expected[i].sharesNet ? expected[i].sharesNet : "none") << i;
        EXPECT_EQ(text(made[i]->costBasePrior), expected[i].costBasePrior ? expected[i].costBasePrior : "none") << i;
    }
    EXPECT_EQ(made[2]->basic.kind.yield()->netShares, dec("10")) << "a dividend without shares gets the holding";
    // The sale takes 4/10 of the 400 cost base, which is 160, against proceeds of 200, for a gain
    // of 40. This leaves the 2024 cost base at 400 - 160 = 240.
    EXPECT_EQ(made[3]->capitalGain(), dec("40"));

    // There is one snapshot per year that has entries: 2023 closes after the dividend and 2024
    // after the adjustment.
    ASSERT_EQ(portfolio->snapshotsByYear.size(), 2u);
    EXPECT_EQ(usd(2023).cashOnHand, dec("612.5"));
    EXPECT_EQ(usd(2023).netCashDeposited, dec("1000"));
    EXPECT_EQ(held(xyz, 2023).sharesHeld, dec("10"));
    EXPECT_EQ(held(xyz, 2023).costBase, dec("400"));
    EXPECT_EQ(usd(2024).cashOnHand, dec("805.25"));
    EXPECT_EQ(held(xyz, 2024).sharesHeld, dec("6"));
    EXPECT_EQ(held(xyz, 2024).costBase, dec("240"));
    EXPECT_EQ(held(xyz, 2024).cumulativeCapitalGain, dec("40"));

    // Once recalculated, the entries are clean and their values agree, so walking again from 0 or
    // from 3 returns nothing and saves nothing.
    manager->saved.clear();
    EXPECT_TRUE(recalculate().empty()) << "an unchanged ledger changes nothing";
    EXPECT_TRUE(recalculate(3).empty());
    EXPECT_TRUE(manager->saved.empty());
}

TEST_F(RecalculationTest, RefusesWhatTheHoldingsCannotCover)
{
    struct Case {
        const char* what;
        std::vector<BasicTransaction> records;
        bool allowsNegativeBalances;
        bool usesCashAccounts;
        std::string message;
    };
    const Date d = day(2024, 3, 1);
    // Negative balances are off in the first four cases, so the cash and share checks apply. The
    // split and yield cases turn them on to show that those counts are checked anyway. The date
    // and precision cases show that those checks also hold when negative balances are allowed.
    const std::vector<Case> cases = {
        {"sale beyond holding",
         {record(deposit("1000"), d), record(trade(xyz, "5", "50"), d), record(trade(xyz, "-10", "-100"), d)},
         false,
         true,
         "Insufficient shares. The transaction requires 10\u00A0shares of XYZ but 5 are held."},
        {"purchase beyond cash",
         {record(deposit("60"), d), record(trade(xyz, "1", "100"), d)},
         false,
         true,
         "Insufficient cash. The transaction requires $100.00 but only $60.00 is on hand."},
        {"withdrawal beyond cash",
         {record(withdrawal("0.01"), d)},
         false,
         true,
         "Insufficient cash. The transaction requires $0.01 but only $0.00 is on hand."},
        {"journaled out beyond holding",
         {record(Kind::JournaledShares{xyz, dec("-1"), std::nullopt}, d)},
         false,
         true,
         "Insufficient shares. The transaction requires 1\u00A0shares of XYZ but 0 are held."},
        {"split of the wrong count",
         {record(deposit("1000"), d), record(trade(xyz, "99", "99"), d),
          record(Kind::Split{xyz, dec("100"), dec("200")}, d)},
         true,
         true,
         "Expecting to split 100\u00A0shares of XYZ but 99 are held."},
        {"yield on the wrong count",
         {record(deposit("1000"), d), record(trade(xyz, "99", "99"), d),
          record(yieldOf(YieldType::dividend, xyz, "100", "5"), d)},
         true,
         true,
         "The transaction declares a dividend from 100\u00A0shares of XYZ but 99 are held."},
        {"settlement before trade",
         {record(deposit("5"), day(2024, 3, 1), day(2024, 3, 2))},
         true,
         true,
         "The settlement date must be equal to or later than the trade date."},
        {"deposit finer than cents",
         {record(deposit("0.005"), d)},
         true,
         true,
         "The cash amount $0.005 is of a greater precision than can be traded. (Round to $0.00?)"},
        {"withdrawal finer than cents",
         {record(withdrawal("0.005"), d)},
         true,
         true,
         "The cash amount ($0.005) is of a greater precision than can be traded. (Round to $0.00?)"},
        {"equivalent finer than cents",
         {record(trade(xyz, "1", "1", "1.001"), d)},
         true,
         true,
         "The cash amount $1.001 is of a greater precision than can be traded. (Round to $1.00?)"},
        {"cost base finer than cents",
         {record(Kind::JournaledShares{xyz, dec("1"), dec("0.125")}, d)},
         true,
         true,
         "The cash amount $0.125 is of a greater precision than can be traded. (Round to $0.12?)"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty ledger with no snapshots, because all the cases share the
        // fixture's one portfolio.
        portfolio->setTransactions({});
        portfolio->snapshotsByYear.clear();
        portfolio->allowsNegativeBalances = c.allowsNegativeBalances;
        portfolio->usesCashAccounts = c.usesCashAccounts;
        append(c.records);
        // refusal() also requires that this case's failed walk left the ledger untouched.
        const auto error = refusal();
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(text(error->errorDescription()), c.message) << c.what;
    }
}

TEST_F(RecalculationTest, RefusalsCarryTheirPayloads)
{
    const auto made = append({record(deposit("60"), day(2024, 1, 2)), record(trade(xyz, "1", "100"), day(2024, 1, 3))});
    // The purchase needs 100 but only the 60 deposit is on hand, and the payload points at the
    // purchase entry itself.
    auto error = refusal();
    ASSERT_TRUE(error);
    const auto* cash = error->as<Error::InsufficientCash>();
    ASSERT_TRUE(cash);
    EXPECT_EQ(cash->transaction, made[1]);
    EXPECT_EQ(cash->need, dec("100"));
    EXPECT_EQ(cash->have, dec("60"));

    // The snapshots need no clearing here, because the refusal put back the empty set it started
    // with.
    portfolio->setTransactions({});
    // The JPY deposit is refused for its precision, and the payload carries that record's amount
    // and currency.
    append({record(deposit("0.005", "JPY"), day(2024, 1, 2))});
    error = refusal();
    ASSERT_TRUE(error);
    const auto* denomination = error->as<Error::InvalidCashDenomination>();
    ASSERT_TRUE(denomination);
    // The deposit as it was written, not the cash it takes out (negated).
    EXPECT_EQ(denomination->amount, dec("0.005"));
    EXPECT_EQ(denomination->currency, currency("JPY"));
}

TEST_F(RecalculationTest, NegativeBalancesRelaxOnlyTheCashAndShareChecks)
{
    portfolio->allowsNegativeBalances = true;
    const auto made =
        append({record(trade(xyz, "5", "50"), day(2024, 1, 2)), record(trade(xyz, "-10", "-120"), day(2024, 1, 3)),
                record(withdrawal("500"), day(2024, 1, 4))});
    // Selling 10 of the 5 held leaves -5 shares. At the average cost of 10 per share the sale
    // removes 100 of cost base, leaving -50 and a gain of 120 - 100 = 20. Cash goes -50 + 120 -
    // 500 = -430.
    recalculate();
    EXPECT_EQ(made[1]->sharesNet, dec("-5"));
    EXPECT_EQ(made[1]->costBaseNet(), dec("-50"));
    EXPECT_EQ(made[1]->capitalGain(), dec("20"));
    EXPECT_EQ(made[2]->cashNet, dec("-430"));
}

TEST_F(RecalculationTest, WithoutCashAccountsTradesCountAsDepositedAndTransfersAreRefused)
{
    // With cash accounts off, a deposit counts as a transfer and is refused as a ledger
    // inconsistency that ends with the entry's description.
    portfolio->usesCashAccounts = false;
    append({record(deposit("60"), day(2024, 1, 2))});
    auto error = refusal();
    ASSERT_TRUE(error && error->as<Error::LedgerInconsistency>());
    EXPECT_EQ(error->errorDescription(),
              QStringLiteral("Found a transfer but cash accounting is disabled: ") + entries().front()->description());

    portfolio->setTransactions({});
    // Cash on hand stays at the adjustment's 60. The buy counts as 100 deposited and the sale as
    // 130 taken out, which gives net deposits of 100 - 130 = -30 and a gain of 130 - 100 = 30.
    const auto made =
        append({record(Kind::cashAdjustment(money("USD", "60")), day(2024, 1, 2)),
                record(trade(xyz, "1", "100"), day(2024, 1, 3)), record(trade(xyz, "-1", "-130"), day(2024, 1, 4))});
    recalculate();
    EXPECT_EQ(made[1]->cashNet, dec("60")) << "cash on hand stays as it was";
    EXPECT_EQ(made[2]->cashNet, dec("60"));
    EXPECT_EQ(usd(2024).cashOnHand, dec("60"));
    EXPECT_EQ(usd(2024).netCashDeposited, dec("-30"));
    EXPECT_EQ(held(xyz, 2024).cumulativeCapitalGain, dec("30"));
}

TEST_F(RecalculationTest, OnlyDividendsMoveCashOnHand)
{
    // The buy spends the whole 100 deposit, so cash stays at 0 unless a yield adds to it.
    append({record(deposit("100"), day(2024, 1, 2)), record(trade(xyz, "10", "100"), day(2024, 1, 3))});
    recalculate();
    for (const auto type : {YieldType::capitalGainsDividend, YieldType::reinvestedDistribution,
                            YieldType::returnOfCapital, YieldType::dividend}) {
        const auto made = append({record(yieldOf(type, xyz, "10", "5"), day(2024, 2, 1))});
        // Each pass starts at the newly appended last entry, and the entries before it are
        // replayed to build the starting state.
        recalculate(static_cast<std::ptrdiff_t>(entries().size()) - 1);
        EXPECT_EQ(made.front()->cashNet, type == YieldType::dividend ? dec("5") : Decimal());
    }
}

TEST_F(RecalculationTest, ClosedHoldingLeavesTheSnapshotOnlyWithoutGain)
{
    // XYZ is bought for 100 and sold for 150, while ABC is bought and sold for 100; both end with
    // no shares held.
    append({record(deposit("300"), day(2024, 1, 2)), record(trade(xyz, "10", "100"), day(2024, 1, 3)),
            record(trade(abc, "10", "100"), day(2024, 1, 3)), record(trade(xyz, "-10", "-150"), day(2024, 1, 4)),
            record(trade(abc, "-10", "-100"), day(2024, 1, 4))});
    recalculate();
    const auto& equities = portfolio->snapshotsByYear.at(2024).equitySnapshots();
    EXPECT_EQ(equities.count(xyz), 1u) << "sold with a gain of 50";
    EXPECT_EQ(held(xyz, 2024).cumulativeCapitalGain, dec("50"));
    EXPECT_EQ(equities.count(abc), 0u) << "sold at cost";
}

TEST_F(RecalculationTest, RebuildsYearsFromTheEntryBeforeTheStart)
{
    append({record(deposit("100"), day(2022, 6, 1)), record(deposit("20"), day(2023, 6, 1)),
            record(deposit("3"), day(2024, 6, 1))});
    // An empty ledger walked from 0 keeps no snapshot at all.
    {
        const auto kept = entries();
        portfolio->setTransactions({});
        // A stale snapshot for a year without entries must be removed by the walk from 0.
        portfolio->snapshotsByYear[2020] = PortfolioSnapshot{};
        EXPECT_TRUE(recalculate().empty());
        EXPECT_TRUE(portfolio->snapshotsByYear.empty());
        portfolio->setTransactions(kept);
    }
    recalculate();
    ASSERT_EQ(portfolio->snapshotsByYear.size(), 3u);
    // 100 + 20 + 3 = 123 at the end of 2024.
    EXPECT_EQ(usd(2024).cashOnHand, dec("123"));

    // Taking out the only entry of the last year and recalculating from the new end drops that year, and
    // the year of the new last entry holds what follows it.
    portfolio->modifyTransactions([](Portfolio::TransactionList& list) { list.pop_back(); });
    // A start equal to the size walks no entry and changes nothing, yet the years are still
    // rebuilt from the entry before the start.
    EXPECT_TRUE(recalculate(static_cast<std::ptrdiff_t>(entries().size())).empty());
    ASSERT_EQ(portfolio->snapshotsByYear.size(), 2u);
    EXPECT_EQ(usd(2023).cashOnHand, dec("120"));

    // Taking out the middle year's entry: that year goes, the later ones follow.
    append({record(deposit("3"), day(2024, 6, 1))});
    // Recalculates the re-appended 2024 deposit and then erases the 2023 entry. Walking from 1
    // changes only the 2024 entry, which now holds 100 + 3 = 103.
    recalculate(2);
    portfolio->modifyTransactions([](Portfolio::TransactionList& list) { list.erase(list.begin() + 1); });
    const auto changed = recalculate(1);
    EXPECT_EQ(changed, PortfolioManager::TransactionSet{entries()[1]});
    EXPECT_EQ(portfolio->snapshotsByYear.count(2023), 0u);
    EXPECT_EQ(usd(2024).cashOnHand, dec("103"));
}

TEST_F(RecalculationTest, AStartOutsideTheLedgerCountsAsItsNearestEnd)
{
    append({record(deposit("100"), day(2023, 6, 1)), record(deposit("20"), day(2024, 6, 1))});
    EXPECT_EQ(recalculate(-1).size(), 2u) << "from the start";
    EXPECT_EQ(usd(2024).cashOnHand, dec("120"));

    EXPECT_TRUE(recalculate(7).empty()) << "past the end walks nothing";
    ASSERT_EQ(portfolio->snapshotsByYear.size(), 2u);
    EXPECT_EQ(usd(2024).cashOnHand, dec("120"));

    // Corrupts the stored cash of the second entry. The walk from -5 starts at 0 and rewrites only
    // that entry.
    entries()[1]->cashNet = dec("1");
    EXPECT_EQ(recalculate(-5).size(), 1u);
    EXPECT_EQ(entries()[1]->cashNet, dec("120"));

    portfolio->setTransactions({});
    EXPECT_TRUE(recalculate(-1).empty()) << "an empty ledger from −1 is an empty ledger from 0";
    EXPECT_TRUE(portfolio->snapshotsByYear.empty());
}

TEST_F(RecalculationTest, VerifiesTheEntriesItReplaysBeforeTheStart)
{
    append({record(deposit("100"), day(2024, 1, 2)), record(deposit("20"), day(2024, 2, 1)),
            record(deposit("3"), day(2024, 3, 1))});
    recalculate();
    // Corrupts an entry before the start. The walk from 2 replays entries 0 and 1 to rebuild its
    // starting state, checks their stored values, and is refused at the first mismatch.
    entries()[0]->cashNet = dec("99");
    const auto error = refusal(2);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(),
              QStringLiteral("Expected cash amount of 100 but reported 99 for USD at transaction 0!"));
}

TEST_F(RecalculationTest, RefusalPutsBackEveryEntryAndTheYears)
{
    // The walk fills in the dividend's share count and computes values before the withdrawal fails.
    append({record(deposit("1000"), day(2023, 1, 2)), record(trade(xyz, "10", "500"), day(2023, 1, 3))});
    recalculate();
    // The dividend has no share count, so the walk fills in 10 from the holding. Then the 800
    // withdrawal fails against 1000 - 500 + 20 = 520 in cash.
    const auto later = append({record(yieldOf(YieldType::dividend, xyz, std::nullopt, "20"), day(2024, 1, 4)),
                               record(withdrawal("800"), day(2024, 1, 5))});
    const auto error = refusal(2);
    ASSERT_TRUE(error && error->as<Error::InsufficientCash>());
    EXPECT_FALSE(later[0]->basic.kind.yield()->netShares) << "the share count is not left filled in";
    EXPECT_TRUE(later[0]->isDirty);
    EXPECT_FALSE(later[0]->cashNet);

    // After a valid recalculation a refused change puts the stored values back too.
    portfolio->modifyTransactions([](Portfolio::TransactionList& list) { list.pop_back(); });
    // Without the withdrawal the walk from 2 succeeds and stores 520 on the dividend.
    recalculate(2);
    ASSERT_EQ(later[0]->cashNet, dec("520"));
    // Raising the purchase to 12 shares and re-adding the 800 withdrawal makes the walk from 1
    // fail. refusal() then requires that it put back every stored value it had recomputed.
    entries()[1]->basic.kind.trade()->sharesAdded = dec("12");
    entries()[1]->isDirty = true;
    portfolio->modifyTransactions([&](Portfolio::TransactionList& list) { list.push_back(later[1]); });
    EXPECT_TRUE(refusal(1));
}

TEST_F(RecalculationTest, AFailingSavePutsEverythingBack)
{
    append({record(deposit("1000"), day(2023, 1, 2)), record(deposit("10"), day(2024, 1, 3)),
            record(yieldOf(YieldType::dividend, xyz, std::nullopt, "0"), day(2024, 1, 4))});
    // The second save throws after the first entry was already saved, so the rollback must also
    // cover an entry already handed to saveTransaction.
    manager->failingSave = 2;
    const LedgerState before(*portfolio);
    EXPECT_THROW(recalculate(), std::runtime_error);
    EXPECT_TRUE(LedgerState(*portfolio) == before);

    manager->failingSave.reset();
    manager->saved.clear();
    // The rollback left all three entries dirty, so once saves succeed they are all returned and
    // saved again.
    EXPECT_EQ(recalculate().size(), 3u);
    EXPECT_EQ(manager->saved.size(), 3u);
}

TEST_F(RecalculationTest, RefusesEntriesThatNoLaterVerificationCouldAccept)
{
    struct Case {
        const char* what;
        Kind kind;
        std::string message;
    };
    // Each bad entry follows a deposit and a purchase of 10 XYZ, so its share counts hold and only
    // the amount under test is wrong. The expected text is compared as a prefix, because some
    // messages end with the entry's description.
    const std::vector<Case> cases = {
        {"a sale that pays out", trade(xyz, "-1", "-10", "0.01"), "Found a sale that disposes of cash: "},
        {"a reinvested distribution finer than cents",
         yieldOf(YieldType::reinvestedDistribution, xyz, "10", "1", "0.005"),
         "The cash amount $0.005 is of a greater precision than can be traded. (Round to $0.00?)"},
        {"a return of capital finer than cents", yieldOf(YieldType::returnOfCapital, xyz, "10", "1", "0.125"),
         "The cash amount $0.125 is of a greater precision than can be traded. (Round to $0.12?)"},
        {"a dividend whose equivalent is finer than cents", yieldOf(YieldType::dividend, xyz, "10", "1", "0.005"),
         "The cash amount $0.005 is of a greater precision than can be traded. (Round to $0.00?)"},
        {"a capital-gains dividend finer than cents", yieldOf(YieldType::capitalGainsDividend, xyz, "10", "0.0001"),
         "The cash amount $0.0001 is of a greater precision than can be traded. (Round to $0.00?)"},
        {"an amount that is not a number", Kind::cashAdjustment(CurrencyAmount{currency("USD"), Decimal::nan()}),
         "Found an amount that is not a number: "},
    };
    for (const auto& c : cases) {
        portfolio->setTransactions({});
        portfolio->snapshotsByYear.clear();
        append({record(deposit("100"), day(2024, 1, 2)), record(trade(xyz, "10", "50"), day(2024, 1, 3)),
                record(c.kind, day(2024, 1, 4))});
        const auto error = refusal();
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(text(error->errorDescription()).substr(0, c.message.size()), c.message) << c.what;
    }

    // Trailing zeros are no precision.
    portfolio->setTransactions({});
    // 100.500, 1.000, 1.0000 and 0.10 carry digits past cents, but their values are whole cents,
    // so none of them is refused.
    append({record(deposit("100.500"), day(2024, 1, 2)), record(trade(xyz, "10", "50"), day(2024, 1, 3)),
            record(yieldOf(YieldType::dividend, xyz, "10", "1", "1.000"), day(2024, 1, 4)),
            record(yieldOf(YieldType::capitalGainsDividend, xyz, "10", "1.0000", "0.10"), day(2024, 1, 5))});
    EXPECT_NO_THROW(recalculate());
    EXPECT_NO_THROW(manager->snapshotBeforeIndex(4, portfolio));
}

TEST_F(RecalculationTest, RefusesEntriesOfAnotherPortfolioAndOutOfOrder)
{
    const auto other = manager->createPortfolio(currency("USD"));
    append({record(deposit("100"), day(2024, 1, 2))});
    // The foreign entry is made for the other portfolio and then placed into this ledger directly.
    const auto foreign = manager->recordedTransactionType()(record(deposit("5"), day(2024, 1, 3)), other, true);
    portfolio->modifyTransactions([&](Portfolio::TransactionList& list) { list.push_back(foreign); });
    auto error = refusal();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("Transactions do not belong to the same portfolio!"));

    portfolio->setTransactions({});
    // Ledger order puts 3 January before 2 January, which the walk refuses.
    append({record(deposit("100"), day(2024, 1, 3)), record(deposit("5"), day(2024, 1, 2))});
    error = refusal();
    ASSERT_TRUE(error && error->as<Error::LedgerInconsistency>());
    EXPECT_TRUE(error->errorDescription().startsWith(QStringLiteral("Transactions not ordered by date (")));
}

TEST_F(RecalculationTest, RefusesDatesOutsideTheRecordableYearsAndTakesTheirEdges)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Date traded;
        Date settled;
        std::string message; // empty: recorded
    };
    // Year bounds are checked on the dates as the calendar shows them: 30 Dec 999 and 1 Jan 10000
    // fall outside, while 1 Jan 1000 and 31 Dec 9999 fall inside. The fourth case shows that an
    // out-of-range settlement date is refused even when the trade date is in range.
    const std::vector<Case> cases = {
        {day(20020, 1, 3), day(20020, 1, 3), "The date Jan 3, 20020 is not within the years 1000 to 9999."},
        {day(2000000, 1, 3), day(2000000, 1, 3), "The date Jan 3, 2000000 is not within the years 1000 to 9999."},
        {day(999, 12, 30), day(999, 12, 30), "The date Dec 30, 999 is not within the years 1000 to 9999."},
        {day(9999, 12, 31), day(10000, 1, 1), "The date Jan 1, 10000 is not within the years 1000 to 9999."},
        // What no calendar shows is named as it was given (a calendar would show its last day for 1e300).
        {Date(kInfinity), Date(kInfinity),
         "The date “inf seconds from 1970-01-01 UTC” is not within the years 1000 to 9999."},
        {Date(-kInfinity), Date(-kInfinity),
         "The date “-inf seconds from 1970-01-01 UTC” is not within the years 1000 to 9999."},
        {Date(1e300), Date(1e300),
         "The date “1e+300 seconds from 1970-01-01 UTC” is not within the years 1000 to 9999."},
        {day(1000, 1, 1), day(1000, 1, 1), ""},
        {day(9999, 12, 31), day(9999, 12, 31), ""},
        // Noon here, already 1 January 1000 in Tokyo: recordable wherever it is shown.
        {day(999, 12, 31), day(999, 12, 31), ""},
    };
    for (const auto& c : cases) {
        portfolio->setTransactions({});
        portfolio->snapshotsByYear.clear();
        append({record(deposit("100"), c.settled, c.traded)});
        // Each case is labelled by its seconds since 1970, because some dates have no calendar
        // form.
        const std::string what = std::to_string(c.settled.secondsSince1970);
        if (c.message.empty()) {
            EXPECT_NO_THROW(recalculate()) << what;
            EXPECT_EQ(portfolio->snapshotsByYear.size(), 1u) << what;
            continue;
        }
        const auto error = refusal();
        ASSERT_TRUE(error && error->as<Error::DateOutOfRange>()) << what;
        EXPECT_EQ(text(error->errorDescription()), c.message) << what;
        // A refused date leaves no snapshot, since each case starts from an empty ledger.
        EXPECT_TRUE(portfolio->snapshotsByYear.empty()) << what;
    }
    // A record dated NaN equals no record, itself included; its refusal reads the same way.
    EXPECT_EQ(text(Error::dateOutOfRange(Date(kNaN)).errorDescription()),
              "The date “nan seconds from 1970-01-01 UTC” is not within the years 1000 to 9999.");
}

// A revision into another kind: the entry keeps only the computed values of its new kind, exactly those a
// recalculation from the start gives it; a refusal puts the old ones back.
TEST_F(RecalculationTest, AnEntryRevisedIntoAnotherKindKeepsOnlyTheValuesOfItsKind)
{
    // addTransactions places the four records and recalculates them: cash runs 1000, then 500 with
    // 10 XYZ, then 550, then 150 after the withdrawal.
    manager->addTransactions({record(deposit("1000"), day(2024, 1, 2)),
                              record(trade(xyz, "10", "500"), day(2024, 1, 3)), record(deposit("50"), day(2024, 1, 4)),
                              record(withdrawal("400"), day(2024, 1, 5))},
                             portfolio, nullptr);
    const auto buy = entries()[1];
    const auto smallDeposit = entries()[2];

    // Revising the buy into a 2727.94 deposit gives 1000 + 2727.94 = 3727.94 at that entry and
    // drops its share and cost-base values.
    manager->reviseTransactions({buy}, {record(deposit("2727.94"), day(2024, 1, 3))}, std::nullopt, portfolio, nullptr);
    EXPECT_EQ(text(buy->cashNet), "3727.94");
    EXPECT_EQ(text(buy->sharesNet), "none");
    EXPECT_EQ(text(buy->costBasePrior), "none");
    // description() appends the stored net cash to the record's own description.
    EXPECT_EQ(text(buy->description()), text(buy->basic.description()) + " (net = USD 3727.94)");

    // Journaling in 5 XYZ at zero cost: with the buy gone no shares are held before it, so the
    // journal nets 5 with a prior cost base of 0.
    manager->reviseTransactions({smallDeposit},
                                {record(Kind::JournaledShares{xyz, dec("5"), dec("0")}, day(2024, 1, 4))}, std::nullopt,
                                portfolio, nullptr);
    EXPECT_EQ(text(smallDeposit->cashNet), "none");
    EXPECT_EQ(text(smallDeposit->sharesNet), "5");
    EXPECT_EQ(text(smallDeposit->costBasePrior), "0");

    // Against a fresh recalculation of the same records.
    LedgerFixture fresh;
    std::vector<BasicTransaction> records;
    for (const auto& entry : entries())
        records.push_back(entry->basic);
    // A second fixture walks the same records from scratch, and its values must equal those the
    // revisions left in place.
    const auto again = fresh.append(records);
    fresh.recalculate();
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_TRUE(again[i]->cashNet == entries()[i]->cashNet && again[i]->sharesNet == entries()[i]->sharesNet &&
                    again[i]->costBasePrior == entries()[i]->costBasePrior)
            << i;

    // A refused revision of the journal into a withdrawal puts back the values it took from the journal.
    const LedgerState before(*portfolio);
    // The 3500 withdrawal is itself covered by the 3727.94 on hand, but it leaves 227.94. That is
    // too little for the later 400 withdrawal, so the refusal reports a violation of that existing
    // entry.
    const auto error = errorOf([&] {
        manager->reviseTransactions({smallDeposit}, {record(withdrawal("3500"), day(2024, 1, 4))}, std::nullopt,
                                    portfolio, nullptr);
    });
    ASSERT_TRUE(error && error->as<Error::ViolatesExistingTransaction>());
    EXPECT_TRUE(LedgerState(*portfolio) == before);
}
