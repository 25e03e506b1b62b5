/*
 * Checks that rolling a snapshot forward over a run of ledger entries gives the same holdings,
 * cash and gains that a full recalculation stores for the year. It also checks that the roll
 * forward refuses entries whose recorded values do not follow from the ledger. The fixture turns a
 * half-open range of positions [from, to) into a span over the portfolio's entries and passes the
 * starting position on, so error messages number transactions by their place in the whole ledger.
 * GainReportingTransaction lets a test plant a capital gain on one entry while keeping its other
 * recorded values, to see which mismatch is reported first.
 */
#include "PortfolioManager.h"

#include "InstantText.h"
#include "LedgerTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// An entry that reports a capital gain of its own, as a corrupted store might.
class GainReportingTransaction : public PortfolioTransaction {
public:
    GainReportingTransaction(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, Decimal gain)
        : PortfolioTransaction(std::move(basic), std::move(portfolio), false), m_gain(gain)
    {
    }
    // The roll forward compares this value against the gain it derives itself, so any value
    // returned here is checked, even a zero on a purchase.
    std::optional<Decimal> capitalGain() const override { return m_gain; }

private:
    Decimal m_gain;
};

// LedgerFixture supplies the manager, the portfolio and the entries() used by the helpers below.
struct RollForwardTest : ::testing::Test, LedgerFixture {
    PortfolioSnapshot rollForward(std::size_t from, std::size_t to, PortfolioSnapshot start = {})
    {
        // The subspan needs from ≤ to ≤ the number of entries; from == to gives an empty run.
        const std::span<const std::shared_ptr<PortfolioTransaction>> all(entries());
        // The starting position is passed as the index of the run's first entry, so a run from 1
        // still calls its first entry transaction 1. The start defaults to an empty snapshot, as
        // if nothing were held before the run.
        return manager->rollForwardSnapshot(all.subspan(from, to - from), from, std::move(start));
    }

    QString inconsistency(std::size_t from, std::size_t to)
    {
        const auto error = errorOf([&] { rollForward(from, to); });
        // Any other error kind, or no error, yields a marker string that can never equal an
        // expected message, so the comparison fails.
        if (!error || !error->as<PortfolioManagerError::LedgerInconsistency>())
            return QStringLiteral("<no inconsistency>");
        return error->errorDescription();
    }

    // Replaces the entry at the position by one that reports the gain, keeping its record and values.
    void reportGain(std::size_t position, const char* gain)
    {
        const auto& original = entries()[position];
        // The replacement keeps the original record and portfolio. Its recorded net values are
        // copied below because this constructor does not take them.
        auto replacement = std::make_shared<GainReportingTransaction>(original->basic, portfolio, dec(gain));
        replacement->cashNet = original->cashNet;
        replacement->sharesNet = original->sharesNet;
        replacement->costBasePrior = original->costBasePrior;
        // After this swap, entries() at that position returns the replacement.
        portfolio->modifyTransactions([&](Portfolio::TransactionList& list) { list[position] = replacement; });
    }
};

} // namespace

TEST_F(RollForwardTest, EmptyRunReturnsTheStartingSnapshot)
{
    PortfolioSnapshot start;
    start.setCurrencySnapshot(currency("USD"), {dec("5"), dec("5"), std::nullopt});
    // An empty run hands back its starting snapshot unchanged, whether that snapshot holds cash or
    // is default-built.
    EXPECT_EQ(rollForward(0, 0, start), start);
    EXPECT_EQ(rollForward(0, 0), PortfolioSnapshot{});
}

TEST_F(RollForwardTest, AgreesWithTheRecalculationForEveryKind)
{
    // buy 100 for 400, then one entry of each kind that moves shares or cost base.
    struct Case {
        const char* what;
        Kind kind;
        const char* shares;
        const char* costBase;
        const char* gain;
        const char* cash;
    };
    // Depositing 1000 and buying 100 for 400 leaves 600 cash and a cost base of 400. A sale of 40
    // for 300 then keeps 60/100 of that cost base, 240, gains 300 − 160 = 140 and raises cash to
    // 900. Journaling out 25 keeps 75/100 of the cost base, 300.
    const std::vector<Case> cases = {
        {"return of capital", yieldOf(YieldType::returnOfCapital, xyz, "100", "50"), "100", "350", "0", "600"},
        {"reinvested distribution", yieldOf(YieldType::reinvestedDistribution, xyz, "100", "50"), "100", "450", "0",
         "600"},
        {"dividend", yieldOf(YieldType::dividend, xyz, "100", "30"), "100", "400", "0", "630"},
        {"capital gains dividend", yieldOf(YieldType::capitalGainsDividend, xyz, "100", "30"), "100", "400", "0",
         "600"},
        {"split 2-for-1", Kind::Split{xyz, dec("100"), dec("200")}, "200", "400", "0", "600"},
        {"consolidation", Kind::Split{xyz, dec("100"), dec("10")}, "10", "400", "0", "600"},
        {"sale of 40", trade(xyz, "-40", "-300"), "60", "240", "140", "900"},
        {"sale of all at cost", trade(xyz, "-100", "-400"), "0", "0", "0", "1000"},
        {"journaled out", Kind::JournaledShares{xyz, dec("-25"), std::nullopt}, "75", "300", "0", "600"},
        {"journaled in", Kind::JournaledShares{xyz, dec("25"), dec("99.99")}, "125", "499.99", "0", "600"},
        {"purchase", trade(xyz, "1.5", "9.99"), "101.5", "409.99", "0", "590.01"},
    };
    for (const auto& c : cases) {
        // Clearing both the entries and the year snapshots lets each case start from an empty
        // ledger, so the last check sees only this case's recalculation.
        portfolio->setTransactions({});
        portfolio->snapshotsByYear.clear();
        append({record(deposit("1000"), day(2024, 1, 2)), record(trade(xyz, "100", "400"), day(2024, 1, 3)),
                record(c.kind, day(2024, 2, 1))});
        ASSERT_NO_THROW(recalculate()) << c.what;

        PortfolioSnapshot snapshot;
        ASSERT_NO_THROW(snapshot = rollForward(0, 3)) << c.what;
        const auto held = snapshot.equitySnapshot(xyz);
        EXPECT_EQ(held.sharesHeld.toStdString(), c.shares) << c.what;
        EXPECT_EQ(held.costBase.toStdString(), c.costBase) << c.what;
        EXPECT_EQ(held.cumulativeCapitalGain.toStdString(), c.gain) << c.what;
        EXPECT_EQ(snapshot.currencySnapshot(currency("USD")).cashOnHand.toStdString(), c.cash) << c.what;
        // Rolled forward from an empty start over the whole ledger, the result must equal the
        // snapshot that recalculation stored for 2024.
        EXPECT_EQ(snapshot, portfolio->snapshotsByYear.at(2024)) << c.what;
    }
}

TEST_F(RollForwardTest, ASaleWithoutSharesHeldGainsTheWholeProceeds)
{
    // The sale drives the holding to −10 shares, so the portfolio is first set to allow negative
    // balances.
    portfolio->allowsNegativeBalances = true;
    append({record(trade(xyz, "-10", "-500"), day(2024, 1, 2))});
    recalculate();
    const auto snapshot = rollForward(0, 1);
    const auto held = snapshot.equitySnapshot(xyz);
    EXPECT_EQ(held.sharesHeld, dec("-10"));
    EXPECT_EQ(held.costBase, Decimal());
    // With no shares and no cost base to set against it, all 500 of the proceeds count as gain.
    EXPECT_EQ(held.cumulativeCapitalGain, dec("500"));
}

TEST_F(RollForwardTest, ReportsTheFirstValueThatDoesNotFollowFromTheLedger)
{
    // The ledger is: deposit 1000, buy 10 for 1000, sell 4 for 500, then a 30 dividend. The sale
    // leaves 6 shares, a cost base of 1000 × 6/10 = 600 and a gain of 500 − 400 = 100, and cash
    // ends at 530. Each case rebuilds this ledger before altering one value.
    auto setUp = [this] {
        portfolio->setTransactions({});
        append({record(deposit("1000"), day(2024, 1, 2)), record(trade(xyz, "10", "1000"), day(2024, 1, 3)),
                record(trade(xyz, "-4", "-500"), day(2024, 1, 4)),
                record(yieldOf(YieldType::dividend, xyz, "6", "30"), day(2024, 1, 5))});
        recalculate();
    };

    setUp();
    // Left unaltered, every recorded value follows, so no error is raised.
    EXPECT_NO_THROW(rollForward(0, 4));

    setUp();
    reportGain(2, "100.01");
    EXPECT_EQ(inconsistency(0, 4),
              QStringLiteral("Expected capital gain of 100 but reported 100.01 for XYZ at transaction 2!"));

    setUp();
    // A purchase expects no gain at all, so even a reported zero is a mismatch.
    reportGain(1, "0");
    EXPECT_EQ(inconsistency(0, 4), QStringLiteral("Expected no capital gain but 0 reported for XYZ at transaction 1!"));

    setUp();
    entries()[3]->cashNet = dec("500");
    EXPECT_EQ(inconsistency(0, 4),
              QStringLiteral("Expected cash amount of 530 but reported 500 for USD at transaction 3!"));

    setUp();
    entries()[0]->cashNet.reset();
    EXPECT_EQ(inconsistency(0, 4),
              QStringLiteral("Expected cash amount of 1000 but none reported for USD at transaction 0!"));

    setUp();
    entries()[2]->sharesNet = dec("7");
    EXPECT_EQ(inconsistency(0, 4),
              QStringLiteral("Expected share count of 6 but reported 7 for XYZ at transaction 2!"));

    setUp();
    entries()[1]->sharesNet.reset();
    // This run starts at 1 with an empty snapshot, and the message still names transaction 1 by
    // its place in the ledger.
    EXPECT_EQ(inconsistency(1, 4),
              QStringLiteral("Expected share count of 10 but none reported for XYZ at transaction 1!"));

    // A wrong prior cost base shows in the cost base after the entry, which is checked before the gain.
    setUp();
    // A prior cost base of 900 gives 900 × 6/10 = 540 after the sale of 4, instead of the expected
    // 600.
    entries()[2]->costBasePrior = dec("900");
    EXPECT_EQ(inconsistency(0, 4),
              QStringLiteral("Expected net cost base of 600 but reported 540 for XYZ at transaction 2!"));
}

TEST_F(RollForwardTest, RefusesRunsThatAreNotOneOrderedLedger)
{
    const auto unordered = append({record(deposit("10"), day(2024, 1, 3)), record(deposit("10"), day(2024, 1, 2))});
    // Recorded cash of 10 and then 20 follows from the two deposits, so the order of dates is the
    // only mismatch.
    unordered[0]->cashNet = dec("10");
    unordered[1]->cashNet = dec("20");
    EXPECT_EQ(inconsistency(0, 2), QStringLiteral("Transactions not ordered by date (") + instantText(day(2024, 1, 2)) +
                                       QStringLiteral(" found after ") + instantText(day(2024, 1, 3)) +
                                       QStringLiteral(")!"));

    const auto otherPortfolio = manager->createPortfolio(currency("USD"));
    portfolio->setTransactions({});
    append({record(deposit("10"), day(2024, 1, 2))});
    recalculate();
    auto foreign = manager->recordedTransactionType()(record(deposit("10"), day(2024, 1, 3)), otherPortfolio, true);
    // Cash of 20 follows from two deposits of 10, so the entry's portfolio is the only mismatch
    // left.
    foreign->cashNet = dec("20");
    portfolio->modifyTransactions([&](Portfolio::TransactionList& list) { list.push_back(foreign); });
    EXPECT_EQ(inconsistency(0, 2), QStringLiteral("Transactions do not belong to the same portfolio!"));

    std::shared_ptr<PortfolioTransaction> orphan;
    {
        auto gone = manager->createPortfolio(currency("USD"));
        orphan = manager->recordedTransactionType()(record(deposit("10"), day(2024, 1, 2)), gone, true);
        // The manager deletes this portfolio, and the test's last reference to it goes at the end
        // of the block, which leaves the orphan entry without a portfolio.
        manager->deletePortfolio(gone);
    }
    const std::vector<std::shared_ptr<PortfolioTransaction>> run{orphan};
    // This is called directly rather than through inconsistency(), since this error is checked by
    // its message only, not by its kind.
    const auto error = errorOf([&] { manager->rollForwardSnapshot(run, 0, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("Transactions lack a portfolio."));
}

TEST_F(RollForwardTest, AppliesTransfersWhateverTheCashAccounting)
{
    append({record(deposit("250"), day(2024, 1, 2))});
    recalculate();
    // Cash accounts are switched off only after recalculating, so the roll forward itself must
    // still apply the deposit to cash on hand and to deposits.
    portfolio->usesCashAccounts = false;
    const auto cash = rollForward(0, 1).currencySnapshot(currency("USD"));
    EXPECT_EQ(cash.cashOnHand, dec("250"));
    EXPECT_EQ(cash.netCashDeposited, dec("250"));
}
