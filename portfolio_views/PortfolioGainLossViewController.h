#pragma once

#include "AssetEntriesViewController.h"

#include <QStringList>

class QTableView;

namespace quorvel {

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
    QString titleText() const override;

protected:
    void reloadViews() override;
    std::shared_ptr<ExportBroker> makeExportBroker() const override;
    Figures entryFigures(const PortfolioAsset& entry) const override;
    QVariant entryValue(int column, const PortfolioAsset& entry, const Figures& figures) const override;

private:
    QTableView* m_summaryTableView = nullptr;
};

} // namespace quorvel
