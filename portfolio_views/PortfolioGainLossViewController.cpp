#include "PortfolioGainLossViewController.h"

#include "AssetEntriesTableModel.h"

#include "CalendarTexts.h"
#include "Formatting.h"
#include "PortfolioGainLossExporter.h"
#include "UserDefaults.h"

#include <QLabel>
#include <QTableView>

namespace quorvel {

namespace {

// The table's columns, in the order of columns() below.
enum Column {
    nameColumn,
    sharesBoughtColumn,
    sharesSoldColumn,
    sharesNetColumn,
    costBaseAddedColumn,
    costBaseDisposedColumn,
    proceedsOfSaleColumn,
    capitalGainColumn
};

const std::vector<AssetEntriesViewController::TableColumn>& columns()
{
    static const std::vector<AssetEntriesViewController::TableColumn> columns{
        {QStringLiteral("name"), QStringLiteral("Equity")},
        {QStringLiteral("sharesBought"), QStringLiteral("Shares Bought")},
        {QStringLiteral("sharesSold"), QStringLiteral("Shares Sold")},
        {QStringLiteral("sharesNet"), QStringLiteral("Shares Held")},
        {QStringLiteral("costBaseAdded"), QStringLiteral("Cost Base Added")},
        {QStringLiteral("costBaseDisposed"), QStringLiteral("Cost Base Disposed")},
        {QStringLiteral("proceedsOfSale"), QStringLiteral("Proceeds of Sale")},
        {QStringLiteral("capitalGain"), QStringLiteral("Realized Gain/Loss")},
    };
    return columns;
}

// The equity's record in the first or last snapshot of the slice; zeros when there is none.
PortfolioSnapshot::EquitySnapshot equitySnapshot(const PortfolioDataSlice& slice,
                                                 const std::shared_ptr<EquityInfo>& equity, bool last)
{
    if (!slice.snapshotGroup || slice.snapshotGroup->sortedSnapshots().empty())
        return {};
    const auto& snapshots = slice.snapshotGroup->sortedSnapshots();
    return (last ? snapshots.back() : snapshots.front()).snapshot.equitySnapshot(equity);
}

} // namespace

const QStringList& PortfolioGainLossViewController::columnIdentifiers()
{
    static const QStringList identifiers = AssetEntriesViewController::identifiers(columns());
    return identifiers;
}

PortfolioGainLossViewController::PortfolioGainLossViewController(QWidget* parent)
    : AssetEntriesViewController(columns(), Listing::tradedEquities, parent)
{
    m_summaryTableView = new QTableView(this);
    addContent(m_summaryTableView);
    m_tableModel = new AssetEntriesTableModel<PortfolioGainLossViewController>(*this, columnTitles());
    setUpTable(m_summaryTableView, m_tableModel);
    reloadViews();
}

PortfolioGainLossViewController::~PortfolioGainLossViewController() = default;

std::shared_ptr<ExportBroker> PortfolioGainLossViewController::makeExportBroker() const
{
    return PortfolioGainLossExporter::make(currentData(), &UserDefaults::standard());
}

void PortfolioGainLossViewController::reloadViews()
{
    m_tableModel->reloadData();
    titleLabel()->setText(periodTitle());
}

QString PortfolioGainLossViewController::periodTitle() const
{
    const auto calendar = managerCalendar();
    if (!calendar)
        return QString();
    // From the day before the range, so that the range's days count inclusively (the calendar carries a day
    // of 0 into the month before).
    const auto start = startOfDay(currentData().ymdRange.lowerBound(), *calendar, -1);
    const auto end = startOfDay(currentData().ymdRange.upperBound(), *calendar);
    if (!start || !end)
        return QString();

    const QString duration = CalendarTexts::duration(*start, *end, *calendar).value_or(QStringLiteral("the period"));
    QString title = QStringLiteral("Realized gains/losses over ") + duration;
    const Date today = calendar->startOfDay(Date::now());
    if (*end == today)
        return title + QStringLiteral(" as of today");
    return title + QStringLiteral(" as of ") + dayFromToday(*end, today, *calendar);
}

QVariant PortfolioGainLossViewController::entryValue(int column, const PortfolioAsset& asset) const
{
    const auto equity = asset.equityInfo();
    if (!equity)
        return {};
    const PortfolioDataSlice& slice = currentData();
    const Currency& primary = slice.portfolio->primaryCurrency;
    const int fractionDigits = static_cast<int>(primary.minorUnits);
    const auto money = [&](const Decimal& amount, bool emphasized) {
        return QVariant::fromValue(Formatting::attributedAmount(amount, primary.code, fractionDigits, emphasized));
    };
    if (column == sharesNetColumn)
        return equitySnapshot(slice, equity, true).sharesHeld.toString();
    if (column == capitalGainColumn) {
        const Decimal gain = equitySnapshot(slice, equity, true).cumulativeCapitalGain -
                             equitySnapshot(slice, equity, false).cumulativeCapitalGain;
        return money(gain, true);
    }

    if (!slice.snapshotGroup)
        return {};
    const auto& summaries = slice.snapshotGroup->tradingSummaryByEquity();
    const auto found = summaries.find(equity);
    if (found == summaries.end())
        return {};
    const PortfolioSnapshotGroup::TradingSummary& summary = found->second;
    if (column == sharesBoughtColumn)
        return summary.sharesBought.toString();
    if (column == sharesSoldColumn)
        return summary.sharesSold.toString();
    if (column == costBaseAddedColumn)
        return money(summary.costBaseAdded, false);
    if (column == costBaseDisposedColumn)
        return money(summary.costBaseDisposed, false);
    if (column == proceedsOfSaleColumn)
        return money(summary.proceedsOfSale, false);
    return {};
}

bool PortfolioGainLossViewController::isNumericColumn(const QString& columnIdentifier)
{
    return AssetEntriesViewController::isNumericColumn(columnIdentifier, columnIdentifiers());
}

} // namespace quorvel
