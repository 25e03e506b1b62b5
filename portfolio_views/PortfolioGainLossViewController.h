#pragma once

#include "AssetEntriesViewController.h"

#include <QStringList>

class QTableView;

namespace quorvel {

template <typename Controller> class AssetEntriesTableModel;

// The realised-gains tab of the portfolio pane: a title line naming the length of the pane's range and a
// table with one row per equity traded in it (shares bought, sold and held at the end, cost base added and
// disposed of, proceeds and the capital gain realised over the range). Everything comes from the slice the
// pane hands over. Main thread only.
class PortfolioGainLossViewController : public AssetEntriesViewController {
    Q_OBJECT

public:
    // The table's columns, in their order.
    static const QStringList& columnIdentifiers();

    explicit PortfolioGainLossViewController(QWidget* parent = nullptr);
    ~PortfolioGainLossViewController() override;

    QTableView* summaryTableView() const { return m_summaryTableView; }

    // "Realized gains/losses over <duration> as of today", or "… as of <long date> (<relative day>)"; empty
    // without a portfolio, a manager or dates.
    QString periodTitle() const;
    // Whether the column shows numbers (right-aligned, in the monospaced font).
    static bool isNumericColumn(const QString& columnIdentifier);

protected:
    void reloadViews() override;
    std::shared_ptr<ExportBroker> makeExportBroker() const override;
    QVariant entryValue(int column, const PortfolioAsset& entry) const override;

private:
    QTableView* m_summaryTableView = nullptr;
    AssetEntriesTableModel<PortfolioGainLossViewController>* m_tableModel = nullptr;
};

} // namespace quorvel
