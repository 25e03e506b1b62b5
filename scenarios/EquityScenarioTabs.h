#pragma once

#include "EquityScenarioTab.h"
#include "EquityViewController.h"

#include <functional>

namespace quorvel {

class UndoManager;
class UserDefaults;

// Where a scenario tab finds the undo manager of the window it sits in (null while it has none).
using UndoManagerLookup = std::function<UndoManager*(QWidget* tab)>;

// The equity pane's scenario tabs: the single-scenario tab titled "Scenario" and the batch tab titled
// "Batch", each behind the pane's tab interface. Every tab asks the lookup for its window's undo manager
// whenever it receives a document model or an equity; the batch tab keeps its batch type in the given
// store (the standard one without). Main thread only.
EquityViewController::ScenarioTabsFactory makeEquityScenarioTabs(UndoManagerLookup undoManagerOf = {},
                                                                 UserDefaults* userDefaults = nullptr);

} // namespace quorvel
