#include "PortfolioGainLossViewController.h"

#include "AssetEntriesTableModel.h"

#include "AttributedText.h"
#include "CalendarTexts.h"
#include "Formatting.h"
#include "PortfolioGainLossExporter.h"
#include "PortfolioManager.h"
#include "TextTableCellDelegate.h"
#include "UserDefaults.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kName = QStringLiteral("name");
const QString kSharesBought = QStringLiteral("sharesBought");
const QString kSharesSold = QStringLiteral("sharesSold");
const QString kSharesNet = QStringLiteral("sharesNet");
const QString kCostBaseAdded = QStringLiteral("costBaseAdded");
const QString kCostBaseDisposed = QStringLiteral("costBaseDisposed");
const QString kProceedsOfSale = QStringLiteral("proceedsOfSale");
const QString kCapitalGain = QStringLiteral("capitalGain");

const QStringList& columnTitles()
{
    static const QStringList titles{QStringLiteral("Equity"),           QStringLiteral("Shares Bought"),
                                    QStringLiteral("Shares Sold"),      QStringLiteral("Shares Held"),
                                    QStringLiteral("Cost Base Added"),  QStringLiteral("Cost Base Disposed"),
                                    QStringLiteral("Proceeds of Sale"), QStringLiteral("Realized Gain/Loss")};
    return titles;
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

class PortfolioGainLossViewController::TableModel : public AssetEntriesTableModel<PortfolioGainLossViewController> {
public:
    explicit TableModel(PortfolioGainLossViewController& controller)
        : AssetEntriesTableModel(controller, columnTitles())
    {
    }
};

const QStringList& PortfolioGainLossViewController::columnIdentifiers()
{
    static const QStringList identifiers{kName,          kSharesBought,     kSharesSold,     kSharesNet,
                                         kCostBaseAdded, kCostBaseDisposed, kProceedsOfSale, kCapitalGain};
    return identifiers;
}

PortfolioGainLossViewController::PortfolioGainLossViewController(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel(this);
    layout->addWidget(m_titleLabel);
    m_summaryTableView = new QTableView(this);
    m_summaryTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_summaryTableView->verticalHeader()->hide();
    m_summaryTableView->horizontalHeader()->setStretchLastSection(true);
    m_summaryTableView->setShowGrid(false);
    layout->addWidget(m_summaryTableView, 1);

    m_tableModel = new TableModel(*this);
    m_summaryTableView->setModel(m_tableModel);
    m_summaryTableView->setItemDelegate(new TextTableCellDelegate(m_summaryTableView));
    reloadViews();
}

PortfolioGainLossViewController::~PortfolioGainLossViewController() = default;

void PortfolioGainLossViewController::updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason&)
{
    m_currentData = slice;
    m_assetEntries = m_currentData.assetEntries(false, true);
    reloadViews();
}

std::shared_ptr<ExportBroker> PortfolioGainLossViewController::exportBroker() const
{
    if (!m_currentData.portfolio)
        return nullptr;
    return PortfolioGainLossExporter::make(m_currentData, &UserDefaults::standard());
}

void PortfolioGainLossViewController::reloadViews()
{
    m_tableModel->reloadData();
    m_summaryTableView->resizeColumnsToContents();
    m_titleLabel->setText(periodTitle());
}

QString PortfolioGainLossViewController::periodTitle() const
{
    if (!m_currentData.portfolio)
        return QString();
    const auto manager = m_currentData.portfolio->manager.lock();
    if (!manager)
        return QString();
    const Calendar& calendar = manager->calendar();
    const YearMonthDay& first = m_currentData.ymdRange.lowerBound();
    const YearMonthDay& last = m_currentData.ymdRange.upperBound();
    // From the day before the range, so that the range's days count inclusively (the calendar carries a day
    // of 0 into the month before).
    DateComponents startComponents;
    startComponents.year = first.year;
    startComponents.month = first.month;
    startComponents.day = first.day - 1;
    DateComponents endComponents;
    endComponents.year = last.year;
    endComponents.month = last.month;
    endComponents.day = last.day;
    const auto start = calendar.date(startComponents);
    const auto end = calendar.date(endComponents);
    if (!start || !end)
        return QString();

    const QString duration = CalendarTexts::duration(*start, *end, calendar).value_or(QStringLiteral("the period"));
    QString title = QStringLiteral("Realized gains/losses over ") + duration;
    const Date today = calendar.startOfDay(Date::now());
    if (*end == today)
        return title + QStringLiteral(" as of today");
    return title + QStringLiteral(" as of ") + CalendarTexts::longDate(*end, calendar) + QStringLiteral(" (") +
           CalendarTexts::relativeDay(*end, today, calendar) + QStringLiteral(")");
}

QVariant PortfolioGainLossViewController::cellValue(const QString& columnIdentifier, int row) const
{
    if (!m_currentData.portfolio || !columnIdentifiers().contains(columnIdentifier) || row < 0 ||
        row >= static_cast<int>(m_assetEntries.size()))
        return {};
    const PortfolioAsset& asset = m_assetEntries[static_cast<size_t>(row)];
    const auto equity = asset.equityInfo();
    if (!equity)
        return {};
    if (columnIdentifier == kName)
        return QVariant::fromValue(AttributedText::fromTitle(asset.attributedTitle()));

    const Currency& primary = m_currentData.portfolio->primaryCurrency;
    const int fractionDigits = static_cast<int>(primary.minorUnits);
    const auto money = [&](const Decimal& amount, bool emphasized) {
        return QVariant::fromValue(Formatting::attributedAmount(amount, primary.code, fractionDigits, emphasized));
    };
    if (columnIdentifier == kSharesNet)
        return equitySnapshot(m_currentData, equity, true).sharesHeld.toString();
    if (columnIdentifier == kCapitalGain) {
        const Decimal gain = equitySnapshot(m_currentData, equity, true).cumulativeCapitalGain -
                             equitySnapshot(m_currentData, equity, false).cumulativeCapitalGain;
        return money(gain, true);
    }

    if (!m_currentData.snapshotGroup)
        return {};
    const auto& summaries = m_currentData.snapshotGroup->tradingSummaryByEquity();
    const auto found = summaries.find(equity);
    if (found == summaries.end())
        return {};
    const PortfolioSnapshotGroup::TradingSummary& summary = found->second;
    if (columnIdentifier == kSharesBought)
        return summary.sharesBought.toString();
    if (columnIdentifier == kSharesSold)
        return summary.sharesSold.toString();
    if (columnIdentifier == kCostBaseAdded)
        return money(summary.costBaseAdded, false);
    if (columnIdentifier == kCostBaseDisposed)
        return money(summary.costBaseDisposed, false);
    if (columnIdentifier == kProceedsOfSale)
        return money(summary.proceedsOfSale, false);
    return {};
}

bool PortfolioGainLossViewController::isNumericColumn(const QString& columnIdentifier)
{
    return columnIdentifier != kName && columnIdentifiers().contains(columnIdentifier);
}

} // namespace quorvel
