#pragma once

#include "AssetEntriesViewController.h"

#include <memory>
#include <utility>

#include <QStringList>

class QTableView;

namespace quorvel {

class BaseChartView;
class PieChartDataSet;

// The holdings tab of the portfolio pane: for the last day of the pane's range a title line, a pie chart of
// the holdings by market value in the portfolio's primary currency, and a table with one row per cash
// balance and per equity held. Everything comes from the slice the pane hands over; nothing is computed
// from the ledger. Main thread only.
class PortfolioHoldingsViewController : public AssetEntriesViewController {
    Q_OBJECT

public:
    // The table's columns, in their order.
    static const QStringList& columnIdentifiers();

    explicit PortfolioHoldingsViewController(QWidget* parent = nullptr);
    ~PortfolioHoldingsViewController() override;

    BaseChartView* holdingsChartView() const { return m_holdingsChartView; }
    QTableView* holdingsTableView() const { return m_holdingsTableView; }

    // "Current holdings" when the range ends today, else "All holdings on <long date> (<relative day>)";
    // empty without a portfolio, a manager or a date.
    QString titleText() const override;
    // The text of one pie slice's value, given its share of the whole in per cent: "25%".
    static QString sliceValueText(double percent);
    // The pie's data set, or null when nothing is held.
    std::shared_ptr<PieChartDataSet> pieDataSet() const { return m_pieDataSet; }

protected:
    // Rebuilds title, chart and table.
    void reloadViews() override;
    std::shared_ptr<ExportBroker> makeExportBroker() const override;
    Figures entryFigures(const PortfolioAsset& entry) const override;
    QVariant entryValue(int column, const PortfolioAsset& entry, const Figures& figures) const override;

private:
    void viewDidLoad();
    static std::pair<double, QString> pieChartEntry(const PortfolioAsset& asset, const PortfolioSnapshot& last);

    BaseChartView* m_holdingsChartView = nullptr;
    QTableView* m_holdingsTableView = nullptr;
    std::shared_ptr<PieChartDataSet> m_pieDataSet;
};

} // namespace quorvel
