/*
 * Clears a table's selection. The undo step re-enters the same function, so every undo or redo
 * clears again and registers the next step; a table deleted meanwhile turns the QPointer null and
 * is skipped.
 */
#include "TableSelection.h"

#include "UndoManager.h"

#include <QAbstractItemView>
#include <QPointer>

namespace quorvel {

void deselectAllWithUndo(QAbstractItemView* table, UndoManager* undoManager)
{
    if (!table)
        return;
    table->clearSelection();
    if (!undoManager)
        return;
    undoManager->registerUndo(
        table, [table = QPointer<QAbstractItemView>(table), undoManager] { deselectAllWithUndo(table, undoManager); });
}

} // namespace quorvel
