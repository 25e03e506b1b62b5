/*
 * Tests PortfolioManager's bookkeeping around portfolios: creating and deleting them, announcing
 * changes through PortfolioDidChange, the display names of orders, and how a BulkRevision rewrites
 * a record. The fixture subscribes to the manager's change notification and collects every posted
 * change in posted. This lets each test check both what was announced and that nothing was
 * announced. The order and bulk-revision tests are plain tests that build a LedgerFixture only to
 * get equities from its provider.
 */
#include "PortfolioManager.h"

#include "LedgerTestSupport.h"
#include "PortfolioDidChange.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// LedgerFixture is a base and is initialised first, so manager already exists when observe() runs
// in the member initialiser below.
struct PortfolioManagerTest : ::testing::Test, LedgerFixture {
    // Every change the fixture's manager announces.
    std::vector<PortfolioDidChange> posted;
    NotificationCenter::ObserverToken token = PortfolioDidChange::observe(
        manager.get(), [this](const PortfolioDidChange& change) { posted.push_back(change); });
};

} // namespace

TEST_F(PortfolioManagerTest, CreatesDistinctUntitledPortfoliosInCallOrderWithoutAnnouncing)
{
    // The fixture already created one portfolio, so these two become the second and third entries,
    // in call order.
    const auto second = manager->createPortfolio(currency("USD"));
    const auto third = manager->createPortfolio(currency("USD"));

    ASSERT_EQ(manager->portfolios().size(), 3u);
    EXPECT_EQ(manager->portfolios()[1], second);
    EXPECT_EQ(manager->portfolios()[2], third);
    EXPECT_NE(second, third);
    // Both get the same defaults: an untitled name, the given currency, no negative balances, cash
    // accounts on, an empty ledger, no year snapshots, and a weak link back to the manager that
    // made them.
    for (const auto& made : {second, third}) {
        EXPECT_EQ(made->name, QStringLiteral("Untitled Portfolio"));
        EXPECT_EQ(made->primaryCurrency, currency("USD"));
        EXPECT_FALSE(made->allowsNegativeBalances);
        EXPECT_TRUE(made->usesCashAccounts);
        EXPECT_TRUE(made->transactions().empty());
        EXPECT_TRUE(made->snapshotsByYear.empty());
        EXPECT_EQ(made->manager.lock(), manager);
    }
    EXPECT_TRUE(posted.empty());
}

TEST_F(PortfolioManagerTest, DeletesOnlyPortfoliosItKnows)
{
    const auto other = manager->createPortfolio(currency("CAD"));
    // A portfolio made by a different manager on the same provider is just as unknown to this one.
    const auto stranger = std::make_shared<PortfolioManager>(provider)->createPortfolio(currency("USD"));

    manager->deletePortfolio(portfolio);
    EXPECT_EQ(manager->portfolios(), PortfolioManager::PortfolioList{other});

    // Deleting the already deleted fixture portfolio and deleting the stranger must both throw
    // InvalidPortfolio and leave the list as it was.
    for (const auto& unknown : {portfolio, stranger}) {
        const auto error = errorOf([&] { manager->deletePortfolio(unknown); });
        ASSERT_TRUE(error && error->as<PortfolioManagerError::InvalidPortfolio>());
        EXPECT_EQ(error->errorDescription(), QStringLiteral("The portfolio is not known to this portfolio manager."));
    }
    EXPECT_EQ(manager->portfolios(), PortfolioManager::PortfolioList{other});
    // Neither the successful deletion nor the refused ones posts a notification.
    EXPECT_TRUE(posted.empty());
}

TEST_F(PortfolioManagerTest, UpdateAnnouncesThePortfolioWithoutTransactionChanges)
{
    // updatePortfolio must post exactly one change that names the manager and portfolio and
    // carries no transaction changes.
    manager->updatePortfolio(portfolio);

    ASSERT_EQ(posted.size(), 1u);
    const auto& change = posted.front();
    // The notification name is read through the type, not through the posted instance.
    EXPECT_EQ(PortfolioDidChange::name(), QStringLiteral("vemtar.quorvel.PortfolioManager.didChangePortfolio"));
    EXPECT_EQ(change.manager, manager);
    EXPECT_EQ(change.portfolio, portfolio);
    EXPECT_FALSE(change.transactions);
}

TEST_F(PortfolioManagerTest, ChangeNotificationCarriesTheTransactionChangesAsGiven)
{
    // The entry is appended without recalculation; postDidChangePortfolio only forwards the sets
    // it is handed.
    const auto made = append({record(deposit("100"), day(2024, 1, 2))});
    PortfolioManager::TransactionChanges changes;
    changes.inserted = PortfolioManager::TransactionSet{made.front()};
    // An empty but present recalculated set must arrive as present, which keeps it distinct from
    // the absent deleted and modified sets.
    changes.recalculated = PortfolioManager::TransactionSet{};

    manager->postDidChangePortfolio(changes, portfolio);

    ASSERT_EQ(posted.size(), 1u);
    const auto& carried = posted.front().transactions;
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->inserted, changes.inserted);
    EXPECT_EQ(carried->recalculated, PortfolioManager::TransactionSet{});
    EXPECT_FALSE(carried->deleted);
    EXPECT_FALSE(carried->modified);
}

TEST(PortfolioManagerOrder, DisplayNamesNameEachCase)
{
    const LedgerFixture fixture;
    using Order = PortfolioManager::Order;
    // Two display names differ from their case names: Withdraw shows as "Withdrawal" and Record as
    // "Record-only".
    const std::vector<std::pair<Order, QString>> cases = {
        {Order{Order::Buy{fixture.xyz, dec("1")}}, QStringLiteral("Buy")},
        {Order{Order::Sell{fixture.xyz, dec("1")}}, QStringLiteral("Sell")},
        {Order{Order::Deposit{money("USD", "1")}}, QStringLiteral("Deposit")},
        {Order{Order::Withdraw{money("USD", "1")}}, QStringLiteral("Withdrawal")},
        {Order{Order::Record{record(deposit("1"), day(2024, 1, 2))}}, QStringLiteral("Record-only")},
    };
    for (const auto& [order, name] : cases)
        EXPECT_EQ(order.displayName(), name);
}

TEST(PortfolioManagerBulkRevision, ReplacesOnlyThePresentMembers)
{
    const LedgerFixture fixture;
    const auto& xyz = fixture.xyz;
    const auto& abc = fixture.abc;
    // Takes the record by value, so each use returns a noted copy and leaves the original alone.
    auto noted = [](BasicTransaction basic, const char* note) {
        basic.note = QString::fromUtf8(note);
        return basic;
    };
    const BasicTransaction depositRecord = noted(record(deposit("100"), day(2024, 1, 2)), "salary");
    // The dividend settles on 2 July but traded on 28 June, carries a note, and has an equivalent
    // that differs from its amount. This means any member a revision wrongly drops or overwrites
    // would show in the comparison.
    const BasicTransaction dividendRecord =
        noted(record(yieldOf(YieldType::dividend, xyz, "120", "30", "29.5"), day(2024, 7, 2), day(2024, 6, 28)), "q2");
    const BasicTransaction splitRecord = record(Kind::Split{xyz, dec("100"), dec("200")}, day(2024, 6, 1));

    using Revision = PortfolioManager::BulkRevision;
    // The members of a BulkRevision are optional, and only the ones set here take part in apply().
    Revision datesOnly;
    datesOnly.tradeDate = day(2024, 2, 1);
    datesOnly.settlementDate = day(2024, 2, 5);
    Revision equityOnly;
    equityOnly.equity = abc;
    // A present but empty QString differs from an absent note: the "empty note removes it" case
    // shows that it clears the record's note.
    Revision emptyNote;
    emptyNote.note = QString();
    Revision newNote;
    newNote.note = QStringLiteral("moved");

    struct Case {
        const char* what;
        Revision revision;
        BasicTransaction input;
        BasicTransaction expected;
    };
    BasicTransaction redated = dividendRecord;
    redated.tradeDate = day(2024, 2, 1);
    redated.settlementDate = day(2024, 2, 5);
    // A deposit has no equity, so the equity revision leaves it unchanged. The dividend and the
    // split take the new equity and keep every other member.
    const std::vector<Case> cases = {
        {"nothing present", Revision{}, dividendRecord, dividendRecord},
        {"dates", datesOnly, dividendRecord, redated},
        {"equity of a deposit", equityOnly, depositRecord, depositRecord},
        {"equity of a dividend", equityOnly, dividendRecord,
         noted(record(yieldOf(YieldType::dividend, abc, "120", "30", "29.5"), day(2024, 7, 2), day(2024, 6, 28)),
               "q2")},
        {"equity of a split", equityOnly, splitRecord,
         record(Kind::Split{abc, dec("100"), dec("200")}, day(2024, 6, 1))},
        {"empty note removes it", emptyNote, depositRecord, record(deposit("100"), day(2024, 1, 2))},
        {"note replaces it", newNote, depositRecord, noted(record(deposit("100"), day(2024, 1, 2)), "moved")},
    };
    for (const auto& c : cases) {
        // apply() is called on a const copy, and the second check confirms that it returned a
        // revised copy instead of altering that copy.
        const BasicTransaction input = c.input;
        EXPECT_EQ(c.revision.apply(input), c.expected) << c.what;
        EXPECT_EQ(input, c.input) << c.what << ": the input is left as it was";
    }
    // The equity really is the new object, not merely an equal one.
    EXPECT_EQ(equityOnly.apply(splitRecord).kind.split()->equity, abc);
}
