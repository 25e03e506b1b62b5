#include "PortfolioHoldingsViewController.h"

#include "AssetEntriesTableModel.h"

#include "AttributedText.h"
#include "BaseChartView.h"
#include "CalendarTexts.h"
#include "ChartData.h"
#include "DecimalNumberFormatter.h"
#include "Formatting.h"
#include "PieChartDataSet.h"
#include "PortfolioHoldingsExporter.h"
#include "PortfolioManager.h"
#include "TextTableCellDelegate.h"
#include "UserDefaults.h"

#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

const QString kName = QStringLiteral("name");
const QString kSharesHeld = QStringLiteral("sharesHeld");
const QString kAveragePrice = QStringLiteral("averagePrice");
const QString kMarketPrice = QStringLiteral("marketPrice");
const QString kCostBase = QStringLiteral("costBase");
const QString kMarketValue = QStringLiteral("marketValue");
const QString kMarketGain = QStringLiteral("marketGain");

const QStringList& columnTitles()
{
    static const QStringList titles{QStringLiteral("Asset"),         QStringLiteral("Balance / Shares"),
                                    QStringLiteral("Average Price"), QStringLiteral("Market Price"),
                                    QStringLiteral("Market Value"),  QStringLiteral("Cost Base"),
                                    QStringLiteral("Gain / Loss")};
    return titles;
}

// The amount in the currency's accounting form with exactly the given fraction digits; nothing without an
// amount or when the formatter makes no text.
QVariant moneyString(const std::optional<Decimal>& amount, const QString& currencyCode, int64_t fractionDigits)
{
    if (!amount)
        return {};
    DecimalNumberFormatter formatter;
    formatter.setCurrencyCode(currencyCode);
    formatter.setNumberStyle(NumberFormatter::Style::currencyAccounting);
    formatter.setMinimumFractionDigits(fractionDigits);
    formatter.setMaximumFractionDigits(fractionDigits);
    formatter.setLenient(true);
    const auto text = formatter.stringFromNumber(*amount);
    return text ? QVariant(*text) : QVariant();
}

// The last day's snapshot of the slice, or the empty one.
PortfolioSnapshot lastSnapshot(const PortfolioDataSlice& slice)
{
    if (!slice.snapshotGroup || slice.snapshotGroup->sortedSnapshots().empty())
        return PortfolioSnapshot();
    return slice.snapshotGroup->sortedSnapshots().back().snapshot;
}

} // namespace

// The table's rows are the controller's asset entries; every cell asks the controller.
class PortfolioHoldingsViewController::TableModel : public AssetEntriesTableModel<PortfolioHoldingsViewController> {
public:
    explicit TableModel(PortfolioHoldingsViewController& controller)
        : AssetEntriesTableModel(controller, columnTitles())
    {
    }
};

const QStringList& PortfolioHoldingsViewController::columnIdentifiers()
{
    static const QStringList identifiers{kName,        kSharesHeld, kAveragePrice, kMarketPrice,
                                         kMarketValue, kCostBase,   kMarketGain};
    return identifiers;
}

PortfolioHoldingsViewController::PortfolioHoldingsViewController(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel(this);
    layout->addWidget(m_titleLabel);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_holdingsChartView = new BaseChartView(splitter);
    m_holdingsChartView->setMinimumHeight(200);
    m_holdingsTableView = new QTableView(splitter);
    m_holdingsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_holdingsTableView->verticalHeader()->hide();
    m_holdingsTableView->horizontalHeader()->setStretchLastSection(true);
    m_holdingsTableView->setShowGrid(false);
    splitter->addWidget(m_holdingsChartView);
    splitter->addWidget(m_holdingsTableView);
    layout->addWidget(splitter, 1);

    m_tableModel = new TableModel(*this);
    m_holdingsTableView->setModel(m_tableModel);
    m_holdingsTableView->setItemDelegate(new TextTableCellDelegate(m_holdingsTableView));
    viewDidLoad();
}

PortfolioHoldingsViewController::~PortfolioHoldingsViewController() = default;

void PortfolioHoldingsViewController::viewDidLoad()
{
    // A ring rather than a pie, without a legend: each slice carries its name and its share of the whole.
    PieChartView* pie = m_holdingsChartView->pieChart();
    pie->setHoleRadiusPercent(0.3);
    pie->setUsesPercentValues(true);
    pie->setValueFormatter(&PortfolioHoldingsViewController::sliceValueText);
    updateViews();
}

void PortfolioHoldingsViewController::updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason&)
{
    m_currentData = slice;
    m_assetEntries = m_currentData.assetEntries(true, false);
    updateViews();
}

std::shared_ptr<ExportBroker> PortfolioHoldingsViewController::exportBroker() const
{
    if (!m_currentData.portfolio)
        return nullptr;
    return PortfolioHoldingsExporter::make(m_currentData, &UserDefaults::standard());
}

void PortfolioHoldingsViewController::updateViews()
{
    m_tableModel->reloadData();
    m_holdingsTableView->resizeColumnsToContents();
    m_holdingsChartView->clear();
    m_titleLabel->setText(titleText());

    struct Slice {
        double value;
        QString label;
    };
    std::vector<Slice> slices;
    for (const PortfolioAsset& asset : m_assetEntries) {
        auto [value, label] = pieChartEntry(asset);
        slices.push_back({value, std::move(label)});
    }
    std::stable_sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) { return a.value < b.value; });

    PieChartView* pie = m_holdingsChartView->pieChart();
    if (slices.empty()) {
        m_pieDataSet = nullptr;
        m_holdingsChartView->setInteractiveDataSet(nullptr);
        pie->setNoDataText(QStringLiteral("No holdings."));
        pie->update();
        return;
    }
    auto dataSet = std::make_shared<PieChartDataSet>();
    std::vector<PieChartDataSet::Entry> entries;
    for (const Slice& slice : slices)
        entries.push_back({slice.value, slice.label});
    dataSet->replaceEntries(std::move(entries));
    QList<QColor> colors;
    for (const QColor& color : Formatting::palette(static_cast<int>(m_assetEntries.size()), 1.0 / 9, 5.0 / 12, 0.6))
        colors.append(color);
    dataSet->setColors(colors);
    pie->setData(std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{dataSet}));
    m_holdingsChartView->setInteractiveDataSet(dataSet);
    m_pieDataSet = dataSet;
}

std::pair<double, QString> PortfolioHoldingsViewController::pieChartEntry(const PortfolioAsset& asset) const
{
    const PortfolioSnapshot last = lastSnapshot(m_currentData);
    if (const auto currency = asset.currency()) {
        const auto found = last.currencySnapshots().find(*currency);
        Decimal value;
        if (found != last.currencySnapshots().end() && found->second.exchangeRate)
            value = found->second.cashOnHand * *found->second.exchangeRate;
        return {value.toDouble(), QStringLiteral("Cash (") + currency->code + QStringLiteral(")")};
    }
    const auto equity = asset.equityInfo();
    const Decimal value = last.marketValue(equity).value_or(Decimal());
    return {value.toDouble(), equity->symbol()};
}

QString PortfolioHoldingsViewController::sliceValueText(double percent)
{
    NumberFormatter formatter;
    formatter.setNumberStyle(NumberFormatter::Style::percent);
    formatter.setMaximumFractionDigits(0);
    const Decimal share = Decimal::fromDouble(percent / 100);
    if (const auto text = formatter.stringFromNumber(share); text && !share.isNaN())
        return *text;
    return Decimal::fromDouble(percent).toString();
}

QString PortfolioHoldingsViewController::titleText() const
{
    if (!m_currentData.portfolio)
        return QString();
    const auto manager = m_currentData.portfolio->manager.lock();
    if (!manager)
        return QString();
    const Calendar& calendar = manager->calendar();
    const YearMonthDay& last = m_currentData.ymdRange.upperBound();
    DateComponents components;
    components.year = last.year;
    components.month = last.month;
    components.day = last.day;
    const auto date = calendar.date(components);
    if (!date)
        return QString();
    const Date today = calendar.startOfDay(Date::now());
    if (*date == today)
        return QStringLiteral("Current holdings");
    return QStringLiteral("All holdings on ") + CalendarTexts::longDate(*date, calendar) + QStringLiteral(" (") +
           CalendarTexts::relativeDay(*date, today, calendar) + QStringLiteral(")");
}

QVariant PortfolioHoldingsViewController::cellValue(const QString& columnIdentifier, int row) const
{
    if (!m_currentData.portfolio || !columnIdentifiers().contains(columnIdentifier) || row < 0 ||
        row >= static_cast<int>(m_assetEntries.size()))
        return {};
    const PortfolioAsset& asset = m_assetEntries[static_cast<size_t>(row)];
    if (columnIdentifier == kName)
        return QVariant::fromValue(AttributedText::fromTitle(asset.attributedTitle()));

    const Currency& primary = m_currentData.portfolio->primaryCurrency;
    const PortfolioSnapshot last = lastSnapshot(m_currentData);
    if (const auto currency = asset.currency()) {
        const PortfolioSnapshot::CurrencySnapshot cash = last.currencySnapshot(*currency);
        if (columnIdentifier == kSharesHeld)
            return moneyString(cash.cashOnHand, currency->code, currency->minorUnits);
        if (columnIdentifier == kMarketValue && cash.exchangeRate)
            return moneyString(cash.cashOnHand * *cash.exchangeRate, primary.code, primary.minorUnits);
        return {};
    }

    const auto equity = asset.equityInfo();
    const PortfolioSnapshot::EquitySnapshot holding = last.equitySnapshot(equity);
    const auto marketValue = last.marketValue(equity);
    const int fractionDigits = static_cast<int>(primary.minorUnits);
    if (columnIdentifier == kSharesHeld)
        return holding.sharesHeld.toString();
    if (columnIdentifier == kAveragePrice) {
        if (holding.sharesHeld > Decimal())
            return moneyString(holding.costBase / holding.sharesHeld, primary.code, primary.minorUnits);
        return {};
    }
    if (columnIdentifier == kMarketPrice) {
        const auto rate = last.currencySnapshot(equity->currency()).exchangeRate;
        if (holding.sharePrice && rate)
            return moneyString(*holding.sharePrice * *rate, primary.code, primary.minorUnits);
        return {};
    }
    if (columnIdentifier == kCostBase)
        return QVariant::fromValue(Formatting::attributedAmount(holding.costBase, primary.code, fractionDigits, false));
    if (columnIdentifier == kMarketValue)
        return moneyString(marketValue, primary.code, primary.minorUnits);
    if (columnIdentifier == kMarketGain && marketValue)
        return QVariant::fromValue(
            Formatting::attributedAmount(*marketValue - holding.costBase, primary.code, fractionDigits, true));
    return {};
}

bool PortfolioHoldingsViewController::isNumericColumn(const QString& columnIdentifier)
{
    return columnIdentifier != kName && columnIdentifiers().contains(columnIdentifier);
}

} // namespace quorvel
