/*
 * Tests for PortfolioPropertyChanger, which sets a portfolio's name, its negative-balance switch
 * and its cash-account switch in one call and registers the change for undo. The fixture's refusal
 * helper snapshots the three properties, attempts the change, and on a thrown Error checks that
 * nothing moved and no undo was registered. Refusals are checked for their case, the offending
 * transaction and their user-facing text. Tests also cover undo and redo of an accepted change,
 * the ledger replay a cash-accounting change triggers, and an undo that the ledger itself refuses.
 */
#include "PortfolioPropertyChanger.h"

#include "EditorTestSupport.h"
#include "PortfolioManagerError.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace quorvel::test;
using Properties = PortfolioPropertyChanger::Properties;
using ErrorCase = PortfolioPropertyChanger::Error::Case;

class PropertyChanger : public ::testing::Test {
protected:
    EditorWorkspace workspace;
    UndoManager undoManager;

    // Grouping by event is off because these tests run no event loop, so canUndo and undo are
    // checked right after each change.
    PropertyChanger() { undoManager.setGroupsByEvent(false); }

    Properties current() const { return PortfolioPropertyChanger::properties(*workspace.portfolio); }

    // Returns the thrown error so each test can inspect it; a change that goes through is a test
    // failure.
    std::optional<PortfolioPropertyChanger::Error> refusal(const Properties& properties)
    {
        // Snapshot taken before the attempt, so a partly applied change would show up in the
        // comparisons below.
        const Properties before = current();
        try {
            PortfolioPropertyChanger().setProperties(properties, workspace.portfolio, &undoManager);
        } catch (const PortfolioPropertyChanger::Error& error) {
            EXPECT_EQ(current().name, before.name);
            EXPECT_EQ(current().allowsNegativeBalances, before.allowsNegativeBalances);
            EXPECT_EQ(current().usesCashAccounts, before.usesCashAccounts);
            EXPECT_FALSE(undoManager.canUndo());
            return error;
        }
        ADD_FAILURE() << "the change was not refused";
        // Returning nullopt makes the caller's ASSERT_TRUE stop the test instead of dereferencing
        // an empty optional.
        return std::nullopt;
    }
};

TEST_F(PropertyChanger, NegativeBalancesCannotBeTurnedOffWhileAnEntryIsBelowZero)
{
    workspace.portfolio->allowsNegativeBalances = true;
    // Running balances are 100, -50 and 450, so the second entry (index 1) is the one named, with
    // its -50 shown as ($50.00).
    workspace.record({Kind::transfer(money("USD", "100")), Kind::transfer(money("USD", "-150")),
                      Kind::transfer(money("USD", "500"))});
    // Properties read as name, allows negative balances, uses cash accounts: this turns negatives
    // off and leaves cash accounts on.
    auto error = refusal({"Mine", false, true});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ErrorCase::existingNegativeBalanceTransaction);
    EXPECT_EQ(error->transaction(), workspace.portfolio->transactions()[1]);
    EXPECT_EQ(error->errorDescription(), "A transaction settled on Jan 3, 2024 has a negative balance of ($50.00).");
    EXPECT_EQ(error->recoverySuggestion(),
              "Ensure that all existing transactions balance in order to change this setting.");

    // Shares below zero are named by their equity.
    EditorWorkspace shares;
    shares.portfolio->allowsNegativeBalances = true;
    auto abc = shares.equity("ABC");
    // A sale of 5 shares never bought leaves the holding at -5, which the message reports in
    // shares of the equity, not in money.
    shares.record({Kind::Trade{abc, money("USD", "-50"), dec("-50"), dec("-5")}});
    try {
        PortfolioPropertyChanger().setProperties({"x", false, true}, shares.portfolio, nullptr);
        ADD_FAILURE() << "not refused";
    } catch (const PortfolioPropertyChanger::Error& e) {
        EXPECT_EQ(e.errorDescription(),
                  "A transaction settled on Jan 2, 2024 has a negative balance of -5 shares of ABC.");
    }
}

TEST_F(PropertyChanger, CashAccountsCannotBeTurnedOffWhileTransfersExist)
{
    struct Case {
        const char* amount;
        const char* expected;
    };
    // Both a withdrawal and a zero-amount transfer block the change; a zero amount is worded as a
    // deposit.
    for (const auto& c : std::vector<Case>{{"-100", "A withdrawal of $100.00 exists on Jan 3, 2024."},
                                           {"0", "A deposit of $0.00 exists on Jan 3, 2024."}}) {
        EditorWorkspace ws;
        // Negative balances stay allowed, so the -95 cash after the withdrawal is not what gets
        // the change refused.
        ws.portfolio->allowsNegativeBalances = true;
        ws.record({Kind::cashAdjustment(money("USD", "5")), Kind::transfer(money("USD", c.amount))});
        try {
            PortfolioPropertyChanger().setProperties({"x", true, false}, ws.portfolio, nullptr);
            ADD_FAILURE() << "not refused: " << c.amount;
        } catch (const PortfolioPropertyChanger::Error& error) {
            EXPECT_EQ(error.errorCase(), ErrorCase::existingTransferTransaction);
            EXPECT_EQ(error.errorDescription(), c.expected);
            EXPECT_EQ(error.recoverySuggestion(),
                      "First remove all deposit and withdrawal transactions in order to change this setting.");
        }
    }
}

TEST_F(PropertyChanger, TurningSwitchesOnOrRenamingNeedsNoCheckAndUndoesAndRedoes)
{
    workspace.record({Kind::transfer(money("USD", "100"))});
    PortfolioPropertyChanger changer;
    // A blank name is accepted, and turning a switch on is not checked against the ledger.
    changer.setProperties({" ", true, true}, workspace.portfolio, &undoManager);
    EXPECT_EQ(current().name, " ");
    EXPECT_TRUE(current().allowsNegativeBalances);
    ASSERT_TRUE(undoManager.canUndo());

    undoManager.undo();
    // Undo restores the workspace defaults, name and negatives off.
    EXPECT_EQ(current().name, "Untitled Portfolio");
    EXPECT_FALSE(current().allowsNegativeBalances);
    undoManager.redo();
    EXPECT_EQ(current().name, " ");
    EXPECT_TRUE(current().allowsNegativeBalances);
}

TEST_F(PropertyChanger, ChangingCashAccountingReplaysTheLedger)
{
    auto xyz = workspace.equity("XYZ");
    workspace.portfolio->usesCashAccounts = false;
    // A purchase of 10 shares for $100 with cash accounts off.
    workspace.record({Kind::Trade{xyz, money("USD", "100"), dec("100"), dec("10")}});
    const auto entry = workspace.portfolio->transactions()[0];
    ASSERT_TRUE(entry->cashNet);
    const Decimal before = *entry->cashNet;

    // With cash accounts the purchase needs cash the portfolio never had: refused, and everything as before.
    try {
        // Turning cash accounts on replays the ledger; the purchase would take cash below zero,
        // which negatives-off forbids.
        PortfolioPropertyChanger().setProperties({"x", false, true}, workspace.portfolio, &undoManager);
        ADD_FAILURE() << "not refused";
    } catch (const PortfolioManagerError&) {
    }
    EXPECT_FALSE(current().usesCashAccounts);
    EXPECT_EQ(current().name, "Untitled Portfolio");
    EXPECT_EQ(*entry->cashNet, before);
    EXPECT_FALSE(undoManager.canUndo());

    // Allowing negative balances at the same time lets the replay through, with the new cash accounting.
    PortfolioPropertyChanger().setProperties({"x", true, true}, workspace.portfolio, &undoManager);
    EXPECT_TRUE(current().usesCashAccounts);
    EXPECT_EQ(entry->cashNet->toStdString(), "-100");
}

TEST_F(PropertyChanger, AnUndoTheLedgerRefusesChangesNothing)
{
    PortfolioPropertyChanger().setProperties({"Loose", true, true}, workspace.portfolio, &undoManager);
    // The -20 withdrawal is only legal while negatives are allowed, so undoing the switch back to
    // off must fail.
    workspace.record({Kind::transfer(money("USD", "-20"))}); // cash now below zero
    EXPECT_THROW(undoManager.undo(), PortfolioPropertyChanger::Error);
    EXPECT_EQ(current().name, "Loose");
    EXPECT_TRUE(current().allowsNegativeBalances);
    // The refused undo stays on the stack and the properties keep their changed values.
    EXPECT_TRUE(undoManager.canUndo());
}

} // namespace
} // namespace quorvel
