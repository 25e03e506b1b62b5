#pragma once

#include "CurrentPortfolioHaving.h"
#include "PortfolioAsset.h"
#include "PortfolioDataSlice.h"

#include <memory>
#include <optional>
#include <vector>

#include <QStringList>
#include <QVariant>
#include <QWidget>

class QLabel;
class QTableView;

namespace quorvel {

class BaseChartView;
class Decimal;
class PieChartDataSet;

// The holdings tab of the portfolio pane: for the last day of the pane's range a title line, a pie chart of
// the holdings by market value in the portfolio's primary currency, and a table with one row per cash
// balance and per equity held. Everything comes from the slice the pane hands over; nothing is computed
// from the ledger. Main thread only.
class PortfolioHoldingsViewController : public QWidget, public CurrentPortfolioHaving {
    Q_OBJECT

public:
    // The table's columns, in their order.
    static const QStringList& columnIdentifiers();

    explicit PortfolioHoldingsViewController(QWidget* parent = nullptr);
    ~PortfolioHoldingsViewController() override;

    QLabel* titleLabel() const { return m_titleLabel; }
    BaseChartView* holdingsChartView() const { return m_holdingsChartView; }
    QTableView* holdingsTableView() const { return m_holdingsTableView; }
    const PortfolioDataSlice& currentData() const { return m_currentData; }
    const std::vector<PortfolioAsset>& assetEntries() const { return m_assetEntries; }

    // Keeps the slice and its held assets (cash, then equities) and rebuilds title, chart and table. The
    // reason is ignored.
    void updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason& reason) override;
    // A new holdings exporter over the slice; null while the slice has no portfolio.
    std::shared_ptr<ExportBroker> exportBroker() const override;

    // "Current holdings" when the range ends today, else "All holdings on <long date> (<relative day>)";
    // empty without a portfolio, a manager or a date.
    QString titleText() const;
    // The value of a cell: a QString, an AttributedText, a share count as its plain decimal text, or an
    // invalid QVariant for an empty cell or an unknown column.
    QVariant cellValue(const QString& columnIdentifier, int row) const;
    // Whether the column shows numbers (right-aligned, in the monospaced font).
    static bool isNumericColumn(const QString& columnIdentifier);
    // The text of one pie slice's value, given its share of the whole in per cent: "25%".
    static QString sliceValueText(double percent);
    // The pie's data set, or null when nothing is held.
    std::shared_ptr<PieChartDataSet> pieDataSet() const { return m_pieDataSet; }

private:
    class TableModel;

    void viewDidLoad();
    void updateViews();
    std::pair<double, QString> pieChartEntry(const PortfolioAsset& asset) const;

    QLabel* m_titleLabel = nullptr;
    BaseChartView* m_holdingsChartView = nullptr;
    QTableView* m_holdingsTableView = nullptr;
    TableModel* m_tableModel = nullptr;
    PortfolioDataSlice m_currentData;
    std::vector<PortfolioAsset> m_assetEntries;
    std::shared_ptr<PieChartDataSet> m_pieDataSet;
};

} // namespace quorvel
