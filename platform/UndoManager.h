#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

namespace quorvel {

// Records how to reverse the changes a user makes, in groups that undo() and redo() replay as one step.
//
// - A change registers its reversal with registerUndo() after it succeeded. A registration made while
//   undoing goes to the redo stack and one made while redoing to the undo stack, so an action that calls the
//   inverse change (which registers its own inverse) makes redo work the same way. Any other registration
//   clears the redo stack.
// - Grouping: with groupsByEvent (the default) the first registration opens a group that closes when control
//   returns to the event loop (a close posted on the main queue), so everything one user action registers
//   undoes together. beginUndoGrouping()/endUndoGrouping() make explicit groups; nested groups merge into the
//   outermost one. Without groupsByEvent a registration outside an explicit group is a group of its own.
//   Empty groups are dropped.
// - undo() closes the event's open group first, then runs the actions of the newest group in reverse order
//   of registration; redo() does the same with the redo stack.
// - setActionName() names the open group, or the newest undo group when none is open; callers name the
//   action after the change returned. The name moves with the group between the stacks.
// - changeCount() goes up by one for each group closed with actions in it and for each undo() or redo() that
//   ran an action; the change handler is called whenever the stacks, the names or the counts change.
// - An action that throws while undoing (or redoing) ends that step: the actions that ran keep their
//   registrations on the opposite stack, the throwing action and those not yet run go back onto the stack
//   they came from (as one group, same name), the manager is idle again, and the exception reaches the
//   caller of undo()/redo(). A throwing action is expected to have changed nothing.
// - Calling undo()/redo() while undoing, redoing or inside an explicit group, or endUndoGrouping() without a
//   matching begin, is a programming error and throws std::logic_error.
// Main thread only.
class UndoManager {
public:
    using Action = std::function<void()>;

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // The target names who the action changes, for removeAllActions(target); it is never dereferenced.
    void registerUndo(const void* target, Action action);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_level; }
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groupsByEvent) { m_groupsByEvent = groupsByEvent; }

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    bool isUndoing() const { return m_mode == Mode::undoing; }
    bool isRedoing() const { return m_mode == Mode::redoing; }

    void setActionName(const QString& name);
    QString undoActionName() const;
    QString redoActionName() const;

    void removeAllActions();
    void removeAllActions(const void* target);

    std::uint64_t changeCount() const { return m_changeCount; }
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

private:
    enum class Mode { normal, undoing, redoing };
    struct Registration {
        const void* target;
        Action action;
    };
    struct Group {
        std::vector<Registration> registrations;
        QString name;
    };

    void openEventGroup();
    void closeEventGroupAtEndOfTurn();
    // Closes the outermost open group (normal mode) and keeps it on the undo stack unless it is empty.
    void closeOpenGroup();
    // Whether the open group, if any, is an event group that undo() and redo() may close.
    bool onlyEventGroupOpen() const;
    const Group* nextUndoGroup() const;
    const Group* nextRedoGroup() const;
    void replay(Group group, Mode mode);
    void changed();

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    Group m_openGroup;
    int m_level = 0;
    bool m_openGroupIsEventGroup = false;
    bool m_closePosted = false;
    // The turn ended while an explicit group was nested in the event group: close both when it ends.
    bool m_closeEventGroupWithExplicitGroup = false;
    bool m_groupsByEvent = true;
    Mode m_mode = Mode::normal;
    std::uint64_t m_changeCount = 0;
    std::function<void()> m_changeHandler;
    // Lets the posted close find out whether the manager still exists.
    std::shared_ptr<UndoManager*> m_self;
};

} // namespace quorvel
