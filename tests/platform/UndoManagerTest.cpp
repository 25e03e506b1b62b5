#include "UndoManager.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::test::spinFor;

namespace {

// A document whose changes register their own inverse, the way ledger changes do: undoing runs the
// inverse change, which registers the original again (on the redo stack, since the manager is undoing).
struct Counter {
    int value = 0;
    std::vector<int> applied;
    int failuresToInject = 0; // the next adds of this amount throw before changing anything
    int failingAmount = 0;

    void add(int amount, UndoManager& undoManager)
    {
        if (failuresToInject > 0 && amount == failingAmount) {
            --failuresToInject;
            throw std::runtime_error("refused");
        }
        value += amount;
        applied.push_back(amount);
        undoManager.registerUndo(this, [this, amount, &undoManager] { add(-amount, undoManager); });
    }
};

// Ends the current turn of the event loop, which closes the open event group.
void endTurn()
{
    spinFor(20ms);
}

} // namespace

TEST(UndoManager, GroupsEachEventLoopTurnAndUndoesAGroupInReverseOrder)
{
    UndoManager undoManager;
    Counter counter;
    counter.add(1, undoManager);
    counter.add(2, undoManager);
    endTurn();
    counter.add(4, undoManager);
    endTurn();

    undoManager.undo();
    EXPECT_EQ(counter.value, 3);
    counter.applied.clear();
    undoManager.undo();
    EXPECT_EQ(counter.value, 0);
    EXPECT_EQ(counter.applied, (std::vector<int>{-2, -1})); // last registered runs first
    EXPECT_FALSE(undoManager.canUndo());

    // The redo stack holds the two groups; the older one comes back as one step.
    undoManager.redo();
    EXPECT_EQ(counter.value, 3);
    undoManager.redo();
    EXPECT_EQ(counter.value, 7);
    EXPECT_FALSE(undoManager.canRedo());
}

TEST(UndoManager, UndoClosesTheOpenEventGroupFirst)
{
    UndoManager undoManager;
    Counter counter;
    counter.add(1, undoManager);
    endTurn();
    counter.add(2, undoManager);
    counter.add(3, undoManager); // same turn, no event loop in between
    EXPECT_TRUE(undoManager.canUndo());
    undoManager.undo();
    EXPECT_EQ(counter.value, 1);
}

TEST(UndoManager, RegistrationsWhileUndoingGoToRedoAndWhileRedoingBackToUndo)
{
    UndoManager undoManager;
    Counter counter;
    counter.add(5, undoManager);
    undoManager.setActionName(QStringLiteral("Add Five")); // the caller names the action after the change
    endTurn();
    counter.add(7, undoManager);
    undoManager.setActionName(QStringLiteral("Add Seven"));
    endTurn();
    EXPECT_EQ(undoManager.undoActionName(), QStringLiteral("Add Seven"));

    struct Step {
        bool undo;
        int value;
        QString undoName, redoName;
    };
    const std::vector<Step> steps{
        {true, 5, "Add Five", "Add Seven"},  {true, 0, "", "Add Five"},
        {false, 5, "Add Five", "Add Seven"}, // redoing keeps the rest of the redo stack
        {true, 0, "", "Add Five"},           {false, 5, "Add Five", "Add Seven"},
        {false, 12, "Add Seven", ""},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        step.undo ? undoManager.undo() : undoManager.redo();
        EXPECT_EQ(counter.value, step.value) << "step " << i;
        EXPECT_EQ(undoManager.undoActionName(), step.undoName) << "step " << i;
        EXPECT_EQ(undoManager.redoActionName(), step.redoName) << "step " << i;
        EXPECT_EQ(undoManager.canUndo(), !step.undoName.isEmpty()) << "step " << i;
        EXPECT_EQ(undoManager.canRedo(), !step.redoName.isEmpty()) << "step " << i;
        EXPECT_FALSE(undoManager.isUndoing() || undoManager.isRedoing()) << "step " << i;
    }
}

TEST(UndoManager, ReportsWhetherItIsUndoingOrRedoingToTheActions)
{
    UndoManager undoManager;
    std::vector<std::pair<bool, bool>> seen;
    std::function<void()> action = [&] {
        seen.emplace_back(undoManager.isUndoing(), undoManager.isRedoing());
        undoManager.registerUndo(nullptr, action);
    };
    undoManager.registerUndo(nullptr, action);
    undoManager.undo();
    undoManager.redo();
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
}

TEST(UndoManager, NewChangeClearsTheRedoStack)
{
    UndoManager undoManager;
    Counter counter;
    counter.add(1, undoManager);
    undoManager.undo();
    ASSERT_TRUE(undoManager.canRedo());
    counter.add(2, undoManager);
    EXPECT_FALSE(undoManager.canRedo());
    undoManager.redo(); // nothing to redo: no effect
    EXPECT_EQ(counter.value, 2);
}

TEST(UndoManager, ExplicitGroupsMergeNestedGroupsAndDropEmptyOnes)
{
    UndoManager undoManager;
    undoManager.setGroupsByEvent(false);
    Counter counter;

    undoManager.beginUndoGrouping();
    counter.add(1, undoManager);
    undoManager.beginUndoGrouping();
    counter.add(2, undoManager);
    undoManager.endUndoGrouping();
    EXPECT_EQ(undoManager.groupingLevel(), 1);
    EXPECT_FALSE(undoManager.canUndo()); // not while a group is open
    undoManager.endUndoGrouping();

    undoManager.beginUndoGrouping();
    undoManager.endUndoGrouping(); // empty: dropped

    // Without event grouping a lone registration is a group of its own.
    counter.add(4, undoManager);
    counter.add(8, undoManager);
    undoManager.setActionName(QStringLiteral("Add Eight"));
    EXPECT_EQ(undoManager.undoActionName(), QStringLiteral("Add Eight"));

    const std::vector<int> expected{7, 3, 0};
    for (int value : expected) {
        undoManager.undo();
        EXPECT_EQ(counter.value, value);
    }
    EXPECT_FALSE(undoManager.canUndo());
}

TEST(UndoManager, EventGroupSpanningAnExplicitGroupClosesWhenThatGroupEnds)
{
    UndoManager undoManager;
    Counter counter;
    counter.add(1, undoManager);
    undoManager.beginUndoGrouping();
    counter.add(2, undoManager);
    endTurn(); // the turn ends inside the explicit group: nothing closes yet
    counter.add(4, undoManager);
    undoManager.endUndoGrouping();
    EXPECT_EQ(undoManager.groupingLevel(), 0);
    counter.add(8, undoManager);
    endTurn();

    undoManager.undo();
    EXPECT_EQ(counter.value, 7);
    undoManager.undo();
    EXPECT_EQ(counter.value, 0);
}

TEST(UndoManager, RemoveAllActionsForATargetKeepsTheOthers)
{
    UndoManager undoManager;
    Counter kept;
    Counter removed;
    kept.add(1, undoManager);
    removed.add(10, undoManager);
    endTurn();
    removed.add(20, undoManager); // a group of the removed target alone
    endTurn();
    undoManager.undo(); // and its redo group
    ASSERT_EQ(removed.value, 10);

    undoManager.removeAllActions(&removed);
    EXPECT_FALSE(undoManager.canRedo());
    undoManager.undo();
    EXPECT_EQ(kept.value, 0);
    EXPECT_EQ(removed.value, 10);
    EXPECT_FALSE(undoManager.canUndo()); // emptied groups are gone

    kept.add(3, undoManager);
    endTurn();
    kept.add(4, undoManager);
    endTurn();
    undoManager.undo();
    ASSERT_TRUE(undoManager.canUndo() && undoManager.canRedo());
    undoManager.removeAllActions();
    EXPECT_FALSE(undoManager.canUndo());
    EXPECT_FALSE(undoManager.canRedo());
}

TEST(UndoManager, ThrowingInverseEndsTheStepAndKeepsBothStacksConsistent)
{
    UndoManager undoManager;
    Counter counter;
    counter.add(1, undoManager);
    counter.add(2, undoManager);
    counter.add(4, undoManager);
    undoManager.setActionName(QStringLiteral("Add Several"));
    endTurn();
    const auto countBefore = undoManager.changeCount();

    counter.failuresToInject = 1;
    counter.failingAmount = -2; // the inverse of adding 2
    EXPECT_THROW(undoManager.undo(), std::runtime_error);
    EXPECT_EQ(counter.value, 3); // adding 4 was undone, then the step ended
    EXPECT_FALSE(undoManager.isUndoing());
    EXPECT_EQ(undoManager.changeCount(), countBefore + 1);
    EXPECT_EQ(undoManager.undoActionName(), QStringLiteral("Add Several"));
    EXPECT_EQ(undoManager.redoActionName(), QStringLiteral("Add Several"));

    // The rest can be undone once the refusal is gone, and everything redone.
    undoManager.undo();
    EXPECT_EQ(counter.value, 0);
    EXPECT_FALSE(undoManager.canUndo());
    undoManager.redo();
    EXPECT_EQ(counter.value, 3);
    undoManager.redo();
    EXPECT_EQ(counter.value, 7);
    EXPECT_FALSE(undoManager.canRedo());
}

TEST(UndoManager, MisuseThrowsLogicErrorAndLeavesTheStacksUntouched)
{
    UndoManager undoManager;
    Counter counter;
    EXPECT_THROW(undoManager.endUndoGrouping(), std::logic_error);

    counter.add(1, undoManager);
    endTurn();
    undoManager.beginUndoGrouping();
    EXPECT_THROW(undoManager.undo(), std::logic_error);
    undoManager.endUndoGrouping();

    // An action that undoes again from inside an undo.
    undoManager.registerUndo(nullptr, [&] { undoManager.undo(); });
    EXPECT_THROW(undoManager.undo(), std::logic_error);
    EXPECT_FALSE(undoManager.isUndoing());
    undoManager.removeAllActions(nullptr);
    undoManager.undo();
    EXPECT_EQ(counter.value, 0);
}

TEST(UndoManager, ChangeCountAndHandlerFollowDoneUndoneAndRedoneSteps)
{
    UndoManager undoManager;
    int handlerCalls = 0;
    undoManager.setChangeHandler([&] { ++handlerCalls; });
    Counter counter;
    EXPECT_EQ(undoManager.changeCount(), 0u);

    counter.add(1, undoManager);
    counter.add(2, undoManager);
    EXPECT_EQ(undoManager.changeCount(), 0u); // the group is still open
    endTurn();
    EXPECT_EQ(undoManager.changeCount(), 1u);
    EXPECT_GE(handlerCalls, 1);

    handlerCalls = 0;
    undoManager.undo();
    undoManager.redo();
    EXPECT_EQ(undoManager.changeCount(), 3u);
    EXPECT_GE(handlerCalls, 2);
}

TEST(UndoManager, ManagerGoneBeforeItsTurnEndsIsNotTouched)
{
    auto undoManager = std::make_unique<UndoManager>();
    undoManager->registerUndo(nullptr, [] {});
    undoManager.reset();
    endTurn(); // the posted close finds no manager
    SUCCEED();
}
