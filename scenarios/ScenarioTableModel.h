#pragma once

#include "ScenarioDataSource.h"

#include <memory>

#include <QAbstractTableModel>

namespace quorvel {

// The table of a scenario tab as a Qt item model over its data source: one column per column spec, one row
// per result. The display role holds the cell's text; EventColourRole the colour of a cell's leading glyph
// (an int of ScenarioDataSource::EventColour) where it has one; header alignment follows isNumeric. The tab
// calls reload() after every run and reset. Main thread.
class ScenarioTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role { EventColourRole = Qt::UserRole + 1, IdentRole };

    explicit ScenarioTableModel(std::shared_ptr<ScenarioDataSource> dataSource, QObject* parent = nullptr);

    const std::shared_ptr<ScenarioDataSource>& dataSource() const { return m_dataSource; }
    // Re-reads the rows (and the columns) from the data source.
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<ScenarioDataSource> m_dataSource;
};

} // namespace quorvel
