#pragma once

#include "CurrentPortfolioHaving.h"
#include "PortfolioAsset.h"
#include "PortfolioDataSlice.h"

#include <memory>
#include <vector>

#include <QStringList>
#include <QVariant>
#include <QWidget>

class QLabel;
class QTableView;

namespace quorvel {

// The realised-gains tab of the portfolio pane: a title line naming the length of the pane's range and a
// table with one row per equity traded in it (shares bought, sold and held at the end, cost base added and
// disposed of, proceeds and the capital gain realised over the range). Everything comes from the slice the
// pane hands over. Main thread only.
class PortfolioGainLossViewController : public QWidget, public CurrentPortfolioHaving {
    Q_OBJECT

public:
    // The table's columns, in their order.
    static const QStringList& columnIdentifiers();

    explicit PortfolioGainLossViewController(QWidget* parent = nullptr);
    ~PortfolioGainLossViewController() override;

    QLabel* titleLabel() const { return m_titleLabel; }
    QTableView* summaryTableView() const { return m_summaryTableView; }
    const PortfolioDataSlice& currentData() const { return m_currentData; }
    const std::vector<PortfolioAsset>& assetEntries() const { return m_assetEntries; }

    // Keeps the slice and its traded equities, reloads the table and the title. The reason is ignored.
    void updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason& reason) override;
    // A new realised-gains exporter over the slice; null while the slice has no portfolio.
    std::shared_ptr<ExportBroker> exportBroker() const override;

    // "Realized gains/losses over <duration> as of today", or "… as of <long date> (<relative day>)"; empty
    // without a portfolio, a manager or dates.
    QString periodTitle() const;
    // The value of a cell: an AttributedText, a share count as its plain decimal text, or an invalid QVariant
    // for an empty cell or an unknown column.
    QVariant cellValue(const QString& columnIdentifier, int row) const;
    // Whether the column shows numbers (right-aligned, in the monospaced font).
    static bool isNumericColumn(const QString& columnIdentifier);

private:
    class TableModel;

    void reloadViews();

    QLabel* m_titleLabel = nullptr;
    QTableView* m_summaryTableView = nullptr;
    TableModel* m_tableModel = nullptr;
    PortfolioDataSlice m_currentData;
    std::vector<PortfolioAsset> m_assetEntries;
};

} // namespace quorvel
