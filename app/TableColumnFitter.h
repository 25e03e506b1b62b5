#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <set>
#include <vector>

class QAbstractItemView;
class QFileDialog;
class QHeaderView;
class QTableView;
class QTreeView;

namespace quorvel {

// Keeps the columns of a table (or of a flat tree) wide enough for their titles and for the cells on screen, so
// that no column title, date or amount is cut. Before the view draws, the rows about to show are measured
// through the view's delegate, and a column whose cells need more room grows; the text columns (names, notes)
// give way first when the view is narrower than its columns want, down to the width of their title, and take
// the room that is left over. Beyond that the view scrolls sideways.
//
// Only the rows on screen are measured, and only when they or the model change, so a long table costs no more
// than a short one. While the model changes row by row the widths only grow (the columns stay put while the
// user works); a reset of the model measures afresh. A column the user resizes keeps the user's width.
//
// The fitter takes over the header's section sizes: the last section no longer stretches. It belongs to the
// view (its child) and lives as long as it. Main thread only.
class TableColumnFitter : public QObject {
    Q_OBJECT

public:
    // Fits the table's or the tree's columns; `yieldingColumns` are the text columns that give way first, by
    // their model column.
    static TableColumnFitter* install(QTableView* table, std::set<int> yieldingColumns = {});
    static TableColumnFitter* install(QTreeView* tree, std::set<int> yieldingColumns = {});
    // Fits the columns of the file list of a file dialog drawn by Qt itself (the name gives way), and widens its
    // list of places to show their names; nothing for the platform's own dialog.
    static void installOnFileDialog(QFileDialog* dialog);

    // The widths the columns take at the view's present width: measures the rows on screen now, as a paint
    // would, and lays the columns out.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TableColumnFitter(QAbstractItemView* view, QHeaderView* header, std::set<int> yieldingColumns);

    void watchModel();
    // Forgets what was measured: the next paint measures the rows on screen afresh.
    void forgetWidths();
    // The rows on screen need measuring again (a row changed, or other rows came into view).
    void invalidateShownRows() { m_measuredRows = {-1, -1}; }
    // Measures the rows on screen when they are not the ones measured last; true when a column wants more room.
    bool measureShownRows();
    // The first and last row (under the view's root) that the viewport shows; {-1, -1} when none.
    std::pair<int, int> shownRows() const;
    int cellWidth(int row, int column) const;
    void layOutColumns();

    QPointer<QAbstractItemView> m_view;
    QPointer<QAbstractItemModel> m_model; // the model whose changes are watched
    QPointer<QWidget> m_viewport;
    QHeaderView* m_header = nullptr;
    std::set<int> m_yieldingColumns;
    // Per column: the widest cell measured since the widths were last forgotten.
    std::vector<int> m_contentWidths;
    std::set<int> m_userSizedColumns;
    std::pair<int, int> m_measuredRows{-1, -1};
    int m_laidOutWidth = -1;
    bool m_settingSizes = false;
    std::vector<QMetaObject::Connection> m_modelConnections;
};

} // namespace quorvel
