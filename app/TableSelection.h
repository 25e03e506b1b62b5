#pragma once

class QAbstractItemView;

namespace quorvel {

class UndoManager;

// Deselects every row of the table and, when an undo manager is given (the one of the table's window),
// registers the same deselection as the undo step, so that undoing and redoing deselect again. No action
// name is set: the step joins the group of the action that called it.
void deselectAllWithUndo(QAbstractItemView* table, UndoManager* undoManager);

} // namespace quorvel
