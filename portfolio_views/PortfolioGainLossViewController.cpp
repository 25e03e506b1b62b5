/*
 * The realised-gains tab. columns() defines the table's identifiers and headers, and the Column
 * enum indexes them. entryFigures collects one vector of optional decimals per equity, laid out by
 * the Figure enum, and entryValue formats one cell from that vector. The two orders differ, so
 * entryValue maps each column to its figure. titleText names the length of the slice's day range
 * and its last day relative to today.
 */
#include "PortfolioGainLossViewController.h"

#include "CalendarTexts.h"
#include "DecimalNumberFormatter.h"
#include "Formatting.h"
#include "PortfolioGainLossExporter.h"
#include "UserDefaults.h"

#include <QLabel>
#include <QTableView>

namespace quorvel {

namespace {

// The table's columns, in the order of columns() below.
enum Column {
    // These values double as column indexes, so their order has to match the entries in columns().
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
    // Built once, as pairs of identifier and header title.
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

// The figures of a row, in the order entryFigures() gives them: the trading summary's (none without one), then
// the shares held at the end and the gain realised over the range.
enum Figure {
    sharesBoughtFigure,
    sharesSoldFigure,
    costBaseAddedFigure,
    costBaseDisposedFigure,
    proceedsOfSaleFigure,
    sharesNetFigure,
    capitalGainFigure
};

// The equity's record in the first or last snapshot of the slice; zeros when there is none.
PortfolioSnapshot::EquitySnapshot equitySnapshot(const PortfolioDataSlice& slice,
                                                 const std::shared_ptr<EquityInfo>& equity, bool last)
{
    // Both the missing group and an empty snapshot list lead to a zeroed record, so front() and
    // back() below are only reached on a non-empty list.
    if (!slice.snapshotGroup || slice.snapshotGroup->sortedSnapshots().empty())
        return {};
    const auto& snapshots = slice.snapshotGroup->sortedSnapshots();
    return (last ? snapshots.back() : snapshots.front()).snapshot.equitySnapshot(equity);
}

} // namespace

const QStringList& PortfolioGainLossViewController::columnIdentifiers()
{
    // Derived once from columns(), so the identifiers follow the same order.
    static const QStringList identifiers = AssetEntriesViewController::identifiers(columns());
    return identifiers;
}

PortfolioGainLossViewController::PortfolioGainLossViewController(QWidget* parent)
    : AssetEntriesViewController(columns(), Listing::tradedEquities, parent)
{
    m_summaryTableView = new QTableView(this);
    addContent(m_summaryTableView);
    setUpTable(m_summaryTableView);
    // Called here so the title is set before any slice arrives.
    reloadViews();
}

PortfolioGainLossViewController::~PortfolioGainLossViewController() = default;

std::shared_ptr<ExportBroker> PortfolioGainLossViewController::makeExportBroker() const
{
    // The exporter receives a copy of the current slice and the standard defaults.
    return PortfolioGainLossExporter::make(currentData(), &UserDefaults::standard());
}

void PortfolioGainLossViewController::reloadViews()
{
    updateTitle();
}

QString PortfolioGainLossViewController::titleText() const
{
    const auto calendar = managerCalendar();
    if (!calendar)
        return QString();
    // From the day before the range, so that the range's days count inclusively (the calendar carries a day
    // of 0 into the month before).
    const auto start = startOfDay(currentData().ymdRange.lowerBound(), *calendar, -1);
    // The end is the start of the range's last day.
    const auto end = startOfDay(currentData().ymdRange.upperBound(), *calendar);
    if (!start || !end)
        return QString();

    // When the calendar cannot describe the duration, "the period" is used.
    const QString duration = CalendarTexts::duration(*start, *end, *calendar).value_or(QStringLiteral("the period"));
    QString title = QStringLiteral("Realized gains/losses over ") + duration;
    const Date today = calendar->startOfDay(Date::now());
    // A range ending today reads "as of today"; any other end is described relative to today.
    if (*end == today)
        return title + QStringLiteral(" as of today");
    return title + QStringLiteral(" as of ") + dayFromToday(*end, today, *calendar);
}

AssetEntriesViewController::Figures PortfolioGainLossViewController::entryFigures(const PortfolioAsset& asset) const
{
    const auto equity = asset.equityInfo();
    // Cash rows get an empty vector, which entryValue treats as a blank row.
    if (!equity)
        return {};
    const PortfolioDataSlice& slice = currentData();
    const PortfolioSnapshot::EquitySnapshot last = equitySnapshot(slice, equity, true);
    // Seven slots, all empty at first; the five summary slots stay empty, and so blank in the
    // table, when the equity has no trading summary.
    Figures figures(capitalGainFigure + 1);
    figures[sharesNetFigure] = last.sharesHeld;
    figures[capitalGainFigure] =
        last.cumulativeCapitalGain - equitySnapshot(slice, equity, false).cumulativeCapitalGain;
    if (slice.snapshotGroup) {
        const auto& summaries = slice.snapshotGroup->tradingSummaryByEquity();
        if (const auto found = summaries.find(equity); found != summaries.end()) {
            const PortfolioSnapshotGroup::TradingSummary& summary = found->second;
            figures[sharesBoughtFigure] = summary.sharesBought;
            figures[sharesSoldFigure] = summary.sharesSold;
            figures[costBaseAddedFigure] = summary.costBaseAdded;
            figures[costBaseDisposedFigure] = summary.costBaseDisposed;
            figures[proceedsOfSaleFigure] = summary.proceedsOfSale;
        }
    }
    return figures;
}

QVariant PortfolioGainLossViewController::entryValue(int column, const PortfolioAsset& asset,
                                                     const Figures& figures) const
{
    // An empty vector, as made for cash rows, yields no value in any column.
    if (!asset.equityInfo() || figures.empty())
        return {};
    const Currency& primary = currentData().portfolio->primaryCurrency;
    // Amounts show as many fraction digits as the primary currency has minor units.
    const int fractionDigits = static_cast<int>(primary.minorUnits);
    const auto money = [&](const std::optional<Decimal>& amount, bool emphasized) {
        if (!amount)
            return QVariant();
        return QVariant::fromValue(Formatting::attributedAmount(*amount, primary.code, fractionDigits, emphasized));
    };
    const auto shares = [](const std::optional<Decimal>& count) {
        return count ? QVariant(DecimalNumberFormatter::shareCountText(*count)) : QVariant();
    };
    switch (Column(column)) {
    case nameColumn:
        // The name column gets no value from this method.
        return {};
    case sharesBoughtColumn:
        return shares(figures[sharesBoughtFigure]);
    case sharesSoldColumn:
        return shares(figures[sharesSoldFigure]);
    case sharesNetColumn:
        return shares(figures[sharesNetFigure]);
    case costBaseAddedColumn:
        return money(figures[costBaseAddedFigure], false);
    case costBaseDisposedColumn:
        return money(figures[costBaseDisposedFigure], false);
    case proceedsOfSaleColumn:
        return money(figures[proceedsOfSaleFigure], false);
    case capitalGainColumn:
        // Only the capital gain is drawn emphasised.
        return money(figures[capitalGainFigure], true);
    }
    // Reached for a column number outside the enum.
    return {};
}

} // namespace quorvel
