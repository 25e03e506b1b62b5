#pragma once

#include "AssetEntriesViewController.h"
#include "PortfolioAsset.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <unordered_map>
#include <vector>

namespace quorvel {

// The table of a tab that lists asset entries: one row per entry, one column per column identifier, answering
// the roles a TextTableCellDelegate paints (text, attributed text, font, alignment, colour).
//
// Each row keeps the figures its cells are made of (the decimals the controller reads from the slice for the
// entry). A row's cells are made by the controller when the table first asks for one of them and are kept while
// its figures stay the same, so a cell is formatted once per change of its row, not once per paint and role.
// setRows() announces exactly what changed: rows removed, moved and inserted, and the rows whose figures
// changed; the table keeps its selection and scroll position. Main thread only.
class AssetEntriesTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using Figures = AssetEntriesViewController::Figures;
    struct Row {
        PortfolioAsset asset;
        Figures figures;
    };

    // The model of the controller's table, a child of the controller.
    explicit AssetEntriesTableModel(AssetEntriesViewController& controller);

    // The new rows; with `reset` (another portfolio, another currency to show amounts in) the table starts over,
    // otherwise each change is announced by itself.
    void setRows(std::vector<Row> rows, bool reset);

    // The cell of the row in the column; the name (column 0) is asked for each time, as an equity's name may
    // change while its figures do not. Invalid outside the rows and columns.
    QVariant cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Shown {
        Row row;
        mutable std::vector<QVariant> cells; // empty until asked for
    };

    static std::unordered_map<QString, size_t> positions(const std::vector<Shown>& rows);
    void removeRowsMissingFrom(const std::vector<Shown>& next);
    // The rows left are all in `next`; when their order differs from it, they take its order.
    void reorderKeptRowsAs(const std::vector<Shown>& next);
    // The rows of `next` not shown yet go to their places.
    void insertRowsNewIn(const std::vector<Shown>& next);

    AssetEntriesViewController& m_controller; // the model's parent, so it outlives the model
    std::vector<Shown> m_rows;
};

} // namespace quorvel
