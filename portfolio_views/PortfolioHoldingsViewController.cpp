/*
 * The holdings tab, with a pie chart above a table in a vertical splitter, both built from the
 * slice's last snapshot. reloadViews rebuilds the pie from assetEntries, ordered by value in the
 * primary currency. entryFigures produces two figures for a cash row and five for an equity row;
 * entryValue turns those figures into the row's cells.
 */
#include "PortfolioHoldingsViewController.h"

#include "BaseChartView.h"
#include "ChartData.h"
#include "DecimalNumberFormatter.h"
#include "Formatting.h"
#include "PieChartDataSet.h"
#include "PortfolioHoldingsExporter.h"
#include "UserDefaults.h"

#include <QLabel>
#include <QSplitter>
#include <QTableView>

#include <algorithm>

namespace quorvel {

namespace {

// The table's columns, in the order of columns() below.
enum Column {
    // These values are column indexes, so their order has to match columns().
    nameColumn,
    sharesHeldColumn,
    averagePriceColumn,
    marketPriceColumn,
    marketValueColumn,
    costBaseColumn,
    marketGainColumn
};

const std::vector<AssetEntriesViewController::TableColumn>& columns()
{
    static const std::vector<AssetEntriesViewController::TableColumn> columns{
        {QStringLiteral("name"), QStringLiteral("Asset")},
        {QStringLiteral("sharesHeld"), QStringLiteral("Balance / Shares")},
        {QStringLiteral("averagePrice"), QStringLiteral("Average Price")},
        {QStringLiteral("marketPrice"), QStringLiteral("Market Price")},
        {QStringLiteral("marketValue"), QStringLiteral("Market Value")},
        {QStringLiteral("costBase"), QStringLiteral("Cost Base")},
        {QStringLiteral("marketGain"), QStringLiteral("Gain / Loss")},
    };
    return columns;
}

// The amount in the currency's accounting form with exactly the given fraction digits; nothing without an
// amount or when the formatter makes no text.
QVariant moneyString(const std::optional<Decimal>& amount, const QString& currencyCode, int64_t fractionDigits)
{
    if (!amount)
        return {};
    // Passing the same number as minimum and maximum fraction digits fixes the digits exactly, so
    // 2 shows 5 as 5.00.
    const auto text = DecimalNumberFormatter::currencyAccounting(currencyCode, fractionDigits, fractionDigits)
                          .stringFromNumber(*amount);
    return text ? QVariant(*text) : QVariant();
}

// The last day's snapshot of the slice, or the empty one.
const PortfolioSnapshot& lastSnapshot(const PortfolioDataSlice& slice)
{
    // A shared empty snapshot is returned when there is no group or no snapshot.
    static const PortfolioSnapshot empty;
    if (!slice.snapshotGroup || slice.snapshotGroup->sortedSnapshots().empty())
        return empty;
    return slice.snapshotGroup->sortedSnapshots().back().snapshot;
}

// The figures of a cash row and of an equity row, in the order entryFigures() gives them.
enum CashFigure { cashOnHandFigure, cashRateFigure };
// Slot indexes into Figures. entryValue picks the cash or the equity layout by the asset's kind.
enum EquityFigure { sharesHeldFigure, sharePriceFigure, costBaseFigure, equityRateFigure, marketValueFigure };

} // namespace

const QStringList& PortfolioHoldingsViewController::columnIdentifiers()
{
    static const QStringList identifiers = AssetEntriesViewController::identifiers(columns());
    return identifiers;
}

PortfolioHoldingsViewController::PortfolioHoldingsViewController(QWidget* parent)
    : AssetEntriesViewController(columns(), Listing::heldAssets, parent)
{
    auto* splitter = new QSplitter(Qt::Vertical, this);
    // Added first to the splitter, the chart sits above the table.
    m_holdingsChartView = new BaseChartView(splitter);
    m_holdingsChartView->setMinimumHeight(200);
    m_holdingsTableView = new QTableView(splitter);
    splitter->addWidget(m_holdingsChartView);
    splitter->addWidget(m_holdingsTableView);
    addContent(splitter);

    setUpTable(m_holdingsTableView);
    // Run after both views exist, because viewDidLoad configures the chart and then reloads.
    viewDidLoad();
}

PortfolioHoldingsViewController::~PortfolioHoldingsViewController() = default;

void PortfolioHoldingsViewController::viewDidLoad()
{
    // A ring rather than a pie, without a legend: each slice carries its name and its share of the whole.
    PieChartView* pie = m_holdingsChartView->pieChart();
    // The hole takes 0.3 of the radius, and with percent values the formatter receives each
    // slice's percentage.
    pie->setHoleRadiusPercent(0.3);
    pie->setUsesPercentValues(true);
    pie->setValueFormatter(&PortfolioHoldingsViewController::sliceValueText);
    reloadViews();
}

std::shared_ptr<ExportBroker> PortfolioHoldingsViewController::makeExportBroker() const
{
    return PortfolioHoldingsExporter::make(currentData(), &UserDefaults::standard());
}

void PortfolioHoldingsViewController::reloadViews()
{
    // The chart is cleared on every reload, before it is rebuilt.
    m_holdingsChartView->clear();
    updateTitle();

    struct Slice {
        double value;
        QString label;
    };
    std::vector<Slice> slices;
    slices.reserve(assetEntries().size());
    const PortfolioSnapshot& last = lastSnapshot(currentData());
    for (const PortfolioAsset& asset : assetEntries()) {
        auto [value, label] = pieChartEntry(asset, last);
        slices.push_back({value, std::move(label)});
    }
    // Slices run in ascending order of value. The stable sort keeps assetEntries' order (cash by
    // code, then symbols) among equal values.
    std::stable_sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) { return a.value < b.value; });

    PieChartView* pie = m_holdingsChartView->pieChart();
    // With no slices, the data set is dropped and the pie shows a loading text while snapshots are
    // pending, or "No holdings." otherwise.
    if (slices.empty()) {
        m_pieDataSet = nullptr;
        m_holdingsChartView->setInteractiveDataSet(nullptr);
        pie->setNoDataText(currentData().snapshotsPending ? loadingText() : QStringLiteral("No holdings."));
        pie->update();
        return;
    }
    auto dataSet = std::make_shared<PieChartDataSet>();
    std::vector<PieChartDataSet::Entry> entries;
    for (const Slice& slice : slices)
        entries.push_back({slice.value, slice.label});
    dataSet->replaceEntries(std::move(entries));
    QList<QColor> colors;
    // One palette colour is made per asset entry.
    for (const QColor& color : Formatting::palette(static_cast<int>(assetEntries().size()), 1.0 / 9, 5.0 / 12, 0.6))
        colors.append(color);
    dataSet->setColors(colors);
    pie->setData(std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{dataSet}));
    m_holdingsChartView->setInteractiveDataSet(dataSet);
    // The set is kept both for the view's interaction and in m_pieDataSet.
    m_pieDataSet = dataSet;
}

std::pair<double, QString> PortfolioHoldingsViewController::pieChartEntry(const PortfolioAsset& asset,
                                                                          const PortfolioSnapshot& last)
{
    if (const auto currency = asset.currency()) {
        const auto found = last.currencySnapshots().find(*currency);
        Decimal value;
        if (found != last.currencySnapshots().end() && found->second.exchangeRate)
            value = found->second.cashOnHand * *found->second.exchangeRate;
        return {value.toDouble(), QStringLiteral("Cash (") + currency->code + QStringLiteral(")")};
    }
    const auto equity = asset.equityInfo();
    // An equity without a market value counts as zero.
    const Decimal value = last.marketValue(equity).value_or(Decimal());
    return {value.toDouble(), equity->symbol()};
}

QString PortfolioHoldingsViewController::sliceValueText(double percent)
{
    // The pie labels every slice at every paint, and a portfolio may hold hundreds: the formatter is made once
    // for the locale it formats in, not once per label.
    thread_local NumberFormatter formatter = [] {
        NumberFormatter made;
        made.setNumberStyle(NumberFormatter::Style::percent);
        made.setMaximumFractionDigits(0);
        return made;
    }();
    thread_local QString formatterLocale;
    // The current locale is checked on every call, and the cached formatter is reset only when it
    // has changed.
    if (const QString locale = NumberFormatter().locale(); locale != formatterLocale) {
        formatter.setLocale(locale);
        formatterLocale = locale;
    }
    // The pie passes a percentage while the formatter expects a fraction. For example, 37.4
    // becomes 0.374, which prints as "37%" with no fraction digits.
    const Decimal share = Decimal::fromDouble(percent / 100);
    if (const auto text = formatter.stringFromNumber(share); text && !share.isNaN())
        return *text;
    // If the formatter yields no text or the value is not a number, the raw percentage is printed
    // instead.
    return Decimal::fromDouble(percent).toString();
}

QString PortfolioHoldingsViewController::titleText() const
{
    const auto calendar = managerCalendar();
    if (!calendar)
        return QString();
    // Holdings are described as of the range's last day.
    const auto date = startOfDay(currentData().ymdRange.upperBound(), *calendar);
    if (!date)
        return QString();
    const Date today = calendar->startOfDay(Date::now());
    // A last day equal to today reads "Current holdings".
    if (*date == today)
        return QStringLiteral("Current holdings");
    return QStringLiteral("All holdings on ") + dayFromToday(*date, today, *calendar);
}

AssetEntriesViewController::Figures PortfolioHoldingsViewController::entryFigures(const PortfolioAsset& asset) const
{
    const PortfolioSnapshot& last = lastSnapshot(currentData());
    if (const auto currency = asset.currency()) {
        const auto found = last.currencySnapshots().find(*currency);
        if (found == last.currencySnapshots().end())
            return {Decimal(), std::nullopt};
        return {found->second.cashOnHand, found->second.exchangeRate};
    }
    const auto equity = asset.equityInfo();
    const auto found = last.equitySnapshots().find(equity);
    // The equity's rate is the one recorded for its own currency.
    const auto rate = last.currencySnapshots().find(equity->currency());
    // Defaults are zero shares, no price and zero cost base. The rate and market value are set
    // whether or not the equity has a record.
    Figures figures{Decimal(), std::nullopt, Decimal(),
                    rate == last.currencySnapshots().end() ? std::nullopt : rate->second.exchangeRate,
                    last.marketValue(equity)};
    if (found != last.equitySnapshots().end()) {
        figures[sharesHeldFigure] = found->second.sharesHeld;
        figures[sharePriceFigure] = found->second.sharePrice;
        figures[costBaseFigure] = found->second.costBase;
    }
    return figures;
}

QVariant PortfolioHoldingsViewController::entryValue(int column, const PortfolioAsset& asset,
                                                     const Figures& figures) const
{
    const Currency& primary = currentData().portfolio->primaryCurrency;
    if (const auto currency = asset.currency()) {
        // entryFigures always fills this slot for cash, so the dereference has a value.
        const Decimal& cashOnHand = *figures[cashOnHandFigure];
        const auto& rate = figures[cashRateFigure];
        if (column == sharesHeldColumn)
            return moneyString(cashOnHand, currency->code, currency->minorUnits);
        if (column == marketValueColumn && rate)
            return moneyString(cashOnHand * *rate, primary.code, primary.minorUnits);
        return {};
    }

    // Both shares held and cost base default to zero in entryFigures, so neither is empty.
    const Decimal& sharesHeld = *figures[sharesHeldFigure];
    const auto& sharePrice = figures[sharePriceFigure];
    const Decimal& costBase = *figures[costBaseFigure];
    const auto& rate = figures[equityRateFigure];
    const auto& marketValue = figures[marketValueFigure];
    const int fractionDigits = static_cast<int>(primary.minorUnits);
    if (column == sharesHeldColumn)
        return DecimalNumberFormatter::shareCountText(sharesHeld);
    if (column == averagePriceColumn) {
        // The average price is cost base divided by shares, for example 1000 / 40 = 25. It is
        // shown only above zero shares, which avoids dividing by zero.
        if (sharesHeld > Decimal())
            return moneyString(costBase / sharesHeld, primary.code, primary.minorUnits);
        return {};
    }
    if (column == marketPriceColumn) {
        if (sharePrice && rate)
            return moneyString(*sharePrice * *rate, primary.code, primary.minorUnits);
        return {};
    }
    if (column == costBaseColumn)
        return QVariant::fromValue(Formatting::attributedAmount(costBase, primary.code, fractionDigits, false));
    if (column == marketValueColumn)
        return moneyString(marketValue, primary.code, primary.minorUnits);
    // The gain is market value minus cost base, drawn emphasised; for example, 1200 − 1000 gives
    // 200. Without a market value the cell is blank.
    if (column == marketGainColumn && marketValue)
        return QVariant::fromValue(
            Formatting::attributedAmount(*marketValue - costBase, primary.code, fractionDigits, true));
    return {};
}

} // namespace quorvel
