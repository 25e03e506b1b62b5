/*
 * Keeps two stacks of reversal groups plus one open group that collects registrations while
 * m_level is above zero. registerUndo() either appends to the open group or opens an event group
 * and posts its close to the main queue. undo() and redo() pop a group and pass it to replay().
 * replay() sets m_mode and reopens the open group at level 1, so the actions' own registrations
 * gather there and end up on the opposite stack. Every change to the stacks ends in changed().
 */
#include "UndoManager.h"

#include "Dispatch.h"

#include <algorithm>
#include <stdexcept>

namespace quorvel {

// m_self alone owns this pointer, and the posted close holds it only weakly, so after the manager
// is destroyed lock() fails and the close does nothing.
UndoManager::UndoManager() : m_self(std::make_shared<UndoManager*>(this)) {}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(const void* target, Action action)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "UndoManager", "used on the main thread only");
    if (!action)
        return;
    // While undoing or redoing, replay() keeps the open group at level 1, so the registration
    // skips this branch, leaves the redo stack alone and goes straight into the collected group.
    if (m_mode == Mode::normal) {
        const bool hadRedo = !m_redoStack.empty();
        m_redoStack.clear();
        // With event grouping off and nothing open, the registration becomes a closed group of its
        // own at once.
        if (m_level == 0 && !m_groupsByEvent) {
            m_undoStack.push_back(Group{{}, QString()});
            m_undoStack.back().registrations.push_back(Registration{target, std::move(action)});
            ++m_changeCount;
            changed();
            return;
        }
        if (m_level == 0)
            openEventGroup();
        // The registration only joins an open group, so nothing else would report that the redo
        // stack was just emptied.
        if (hadRedo)
            changed();
    }
    m_openGroup.registrations.push_back(Registration{target, std::move(action)});
}

void UndoManager::openEventGroup()
{
    m_openGroup = Group{};
    m_openGroupIsEventGroup = true;
    m_level = 1;
    closeEventGroupAtEndOfTurn();
}

void UndoManager::closeEventGroupAtEndOfTurn()
{
    if (m_closePosted)
        return;
    m_closePosted = true;
    // The main queue runs this once control is back in the event loop.
    DispatchQueue::mainQueue()->async([self = std::weak_ptr<UndoManager*>(m_self)] {
        const auto alive = self.lock();
        if (!alive)
            return;
        UndoManager& manager = **alive;
        manager.m_closePosted = false;
        // An explicit group opened at level 0, or a replay in progress, owns the open group, so
        // the event close leaves it alone.
        if (manager.m_mode != Mode::normal || !manager.m_openGroupIsEventGroup)
            return;
        if (manager.m_level == 1) {
            manager.m_level = 0;
            manager.closeOpenGroup();
        } else if (manager.m_level > 1) {
            manager.m_closeEventGroupWithExplicitGroup = true;
        }
    });
}

void UndoManager::beginUndoGrouping()
{
    if (m_level == 0) {
        m_openGroup = Group{};
        m_openGroupIsEventGroup = false;
    }
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    // During a replay, level 1 belongs to replay() itself, so ending it here would unbalance the
    // collected group.
    if (m_level == 0 || (m_mode != Mode::normal && m_level == 1))
        throw std::logic_error("endUndoGrouping() without a matching beginUndoGrouping()");
    --m_level;
    if (m_level == 1 && m_openGroupIsEventGroup && m_closeEventGroupWithExplicitGroup)
        m_level = 0;
    if (m_level == 0 && m_mode == Mode::normal)
        closeOpenGroup();
}

void UndoManager::closeOpenGroup()
{
    Group group = std::move(m_openGroup);
    m_openGroup = Group{};
    m_openGroupIsEventGroup = false;
    m_closeEventGroupWithExplicitGroup = false;
    // An empty group leaves the stacks, the count and the handler untouched.
    if (group.registrations.empty())
        return;
    m_undoStack.push_back(std::move(group));
    ++m_changeCount;
    changed();
}

bool UndoManager::onlyEventGroupOpen() const
{
    return m_level == 0 || (m_level == 1 && m_openGroupIsEventGroup);
}

const UndoManager::Group* UndoManager::nextUndoGroup() const
{
    if (m_mode != Mode::normal || !onlyEventGroupOpen())
        return nullptr;
    // An event group with registrations is what undo() would close and run next, so its name and
    // availability count now.
    if (m_level == 1 && !m_openGroup.registrations.empty())
        return &m_openGroup;
    return m_undoStack.empty() ? nullptr : &m_undoStack.back();
}

const UndoManager::Group* UndoManager::nextRedoGroup() const
{
    if (m_mode != Mode::normal || !onlyEventGroupOpen() || m_redoStack.empty())
        return nullptr;
    return &m_redoStack.back();
}

bool UndoManager::canUndo() const
{
    return nextUndoGroup() != nullptr;
}

bool UndoManager::canRedo() const
{
    return nextRedoGroup() != nullptr;
}

QString UndoManager::undoActionName() const
{
    const Group* group = nextUndoGroup();
    return group ? group->name : QString();
}

QString UndoManager::redoActionName() const
{
    const Group* group = nextRedoGroup();
    return group ? group->name : QString();
}

void UndoManager::setActionName(const QString& name)
{
    // During a replay the open group is the collected one, so a name set here replaces the name
    // carried over from the replayed group.
    if (m_level > 0)
        m_openGroup.name = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().name = name;
    else
        return;
    changed();
}

void UndoManager::undo()
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "UndoManager", "used on the main thread only");
    if (m_mode != Mode::normal)
        throw std::logic_error("undo() called while undoing or redoing");
    if (!onlyEventGroupOpen())
        throw std::logic_error("undo() called inside an open undo group");
    // Closing the event group first makes the changes of the current turn the ones that are
    // undone.
    if (m_level == 1) {
        m_level = 0;
        closeOpenGroup();
    }
    if (m_undoStack.empty())
        return;
    Group group = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    replay(std::move(group), Mode::undoing);
}

void UndoManager::redo()
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "UndoManager", "used on the main thread only");
    if (m_mode != Mode::normal)
        throw std::logic_error("redo() called while undoing or redoing");
    if (!onlyEventGroupOpen())
        throw std::logic_error("redo() called inside an open undo group");
    if (m_level == 1) {
        m_level = 0;
        closeOpenGroup();
    }
    if (m_redoStack.empty())
        return;
    Group group = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    replay(std::move(group), Mode::redoing);
}

void UndoManager::replay(Group group, Mode mode)
{
    // The actions' own registrations collect in one group that keeps this group's name.
    m_mode = mode;
    m_level = 1;
    m_openGroup = Group{{}, group.name};
    m_openGroupIsEventGroup = false;

    auto& source = mode == Mode::undoing ? m_undoStack : m_redoStack;
    auto& destination = mode == Mode::undoing ? m_redoStack : m_undoStack;
    const auto finish = [&](bool ranAny) {
        Group collected = std::move(m_openGroup);
        m_openGroup = Group{};
        m_level = 0;
        m_mode = Mode::normal;
        m_closeEventGroupWithExplicitGroup = false;
        // On success the group was cleared, so only a partly run group returns to its source
        // stack.
        if (!group.registrations.empty())
            source.push_back(std::move(group));
        if (!collected.registrations.empty())
            destination.push_back(std::move(collected));
        if (ranAny)
            ++m_changeCount;
        changed();
    };

    const std::size_t total = group.registrations.size();
    std::size_t remaining = total;
    try {
        // Runs newest first: with three registrations the order is indices 2, 1, 0. If index 1
        // throws, remaining is 2 and registrations 0 and 1 are kept.
        for (; remaining > 0; --remaining)
            group.registrations[remaining - 1].action();
    } catch (...) {
        // The throwing action and the ones registered before it did not take effect: they stay to be tried
        // again, and what ran stays reversible on the opposite stack.
        group.registrations.resize(remaining);
        // In that example remaining 2 is less than total 3, so one action ran and changeCount goes
        // up.
        finish(remaining < total);
        throw;
    }
    group.registrations.clear();
    finish(total > 0);
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    // An open group stays open (its begin still awaits its end), only emptied.
    m_openGroup.registrations.clear();
    changed();
}

void UndoManager::removeAllActions(const void* target)
{
    const auto dropTarget = [target](Group& group) {
        std::erase_if(group.registrations, [target](const Registration& r) { return r.target == target; });
        return group.registrations.empty();
    };
    // Groups that lose their last registration are removed from the stacks, while the open group
    // is only emptied because its level still stands.
    std::erase_if(m_undoStack, dropTarget);
    std::erase_if(m_redoStack, dropTarget);
    dropTarget(m_openGroup);
    changed();
}

void UndoManager::changed()
{
    if (m_changeHandler)
        m_changeHandler();
}

} // namespace quorvel
