// The portfolio pane's value chart: the completion of the daily-snapshot fetch, the stacked bands of cash and
// equities with the net-deposits line, and the warning about missing prices and rates.

#include "PortfolioViewController.h"

#include "CombinedChartData.h"
#include "Dispatch.h"
#include "Formatting.h"
#include "LineChartDataSet.h"
#include "MoneyChartView.h"
#include "PortfolioTransaction.h"
#include "QueryDatesPicker.h"
#include "QuotedText.h"
#include "YearMonthDay.h"

#include <QLabel>
#include <QTabWidget>

#include <qcustomplot.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

const QColor kBandColor(0, 122, 255); // the system blue
const QString kNoBreakSpace = QStringLiteral("\u00A0");

std::shared_ptr<LineChartDataSet> makeBand(const QString& label)
{
    auto band = std::make_shared<LineChartDataSet>(label);
    band->setColors({kBandColor});
    band->setDrawsCircles(false);
    band->setDrawsValues(false);
    return band;
}

// "1 symbol (XYZ)", "3 symbols (A, B, C)", "6 symbols".
QString countedNames(std::vector<QString> names, const QString& singular, const QString& plural)
{
    const auto count = names.size();
    if (count == 1)
        return QStringLiteral("1") + kNoBreakSpace + singular + QStringLiteral(" (") + names.front() +
               QStringLiteral(")");
    const QString counted = QString::number(count) + kNoBreakSpace + plural;
    if (count > 5)
        return counted;
    std::sort(names.begin(), names.end());
    QStringList list(names.begin(), names.end());
    return counted + QStringLiteral(" (") + list.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// The day's cash in every currency at the day's rates, in the primary currency: the value of the cash the holdings
// list. Cash in a currency without a rate that day has no value and is left out.
Decimal cashValue(const PortfolioSnapshot& snapshot, const Currency& primaryCurrency)
{
    Decimal value;
    for (const auto& [currency, cash] : snapshot.currencySnapshots()) {
        if (currency == primaryCurrency)
            value = value + cash.cashOnHand;
        else if (cash.exchangeRate)
            value = value + cash.cashOnHand * *cash.exchangeRate;
    }
    return value;
}

// The last second of the day: the next day at midnight less one second.
Date lastSecondOfDay(const YearMonthDay& day, const Calendar& calendar)
{
    DateComponents components;
    components.year = day.year;
    components.month = day.month;
    components.day = day.day + 1;
    components.second = -1;
    return calendar.date(components).value_or(Date::distantPast());
}

} // namespace

void PortfolioViewController::didFetchDailySnapshots(FetchResult result)
{
    // An equity whose currency was not known when the days were asked for, which its own answer has told since (a
    // holding just journaled or imported): the days lack its rates, so they are asked for again before any of them is
    // shown, and the rows, the pie and the chart value it when the header does.
    if (result.isSuccess() && equityDescribedSinceRequest()) {
        refetchDailySnapshots();
        return;
    }
    currentData.snapshotsPending = false;
    m_awaitsSnapshots = false;
    performanceChartView->barLineChart()->setNoDataText(m_chartNoDataText);
    assetPopUpButton->setEnabled(true);
    if (result.isSuccess()) {
        auto& value = result.value();
        currentData.snapshotGroup = std::make_shared<const PortfolioSnapshotGroup>(std::move(value.snapshotGroup));
        for (const auto& [equity, error] : value.fetchErrorsByEquity)
            std::printf("Failed to fetch past performance for %s: %s\n", qUtf8Printable(visibleText(equity->id())),
                        FetchResult::errorText(error).c_str());
        for (const auto& [currency, error] : value.fetchErrorsByCurrency)
            std::printf("Failed to fetch exchange rates for %s: %s\n", qPrintable(currency.code),
                        FetchResult::errorText(error).c_str());
        std::fflush(stdout);
        // A failed request need not leave a value missing: the quote cache may hold every session of the range
        // that has opened.
        incompleteEquities = std::move(value.equitiesWithoutPrice);
        incompleteCurrencies = std::move(value.currenciesWithoutRate);
    } else {
        // The slice keeps what it has, which since the fetch began is no snapshots: those the pane had were of
        // other days, an older ledger or another portfolio.
        presentError(result.error());
    }

    // The header of the same moment as the snapshots: the recent prices they took on their last day.
    updateLabels();
    rememberValuedQuotes();
    updateAssetPopUpButton();
    updatePerformanceChart();
    // The tabs got the slice's entries when the fetch began.
    handSliceToTabs(ReloadReason::snapshotsArrived());

    // A refresh answered while this answer was on its way: what it missed may be had now.
    if (std::exchange(m_answeredWhileAwaiting, false) && (!incompleteEquities.empty() || !incompleteCurrencies.empty()))
        refetchDailySnapshots();
}

void PortfolioViewController::updatePerformanceChart()
{
    performanceChartView->clear();
    const auto group = currentData.snapshotGroup;
    const auto& portfolio = currentData.portfolio;
    if (!group || !portfolio)
        return;

    std::vector<std::shared_ptr<EquityInfo>> drawnEquities;
    bool drawsCash = true;
    if (!currentAsset) {
        drawnEquities.assign(group->equitiesHeldOrTraded().begin(), group->equitiesHeldOrTraded().end());
        std::stable_sort(drawnEquities.begin(), drawnEquities.end(),
                         [](const auto& a, const auto& b) { return a->symbol() < b->symbol(); });
    } else if (const auto equity = currentAsset->equityInfo()) {
        drawnEquities.push_back(equity);
        drawsCash = false;
    }

    if (const auto warning = performanceWarningText(drawnEquities, drawsCash)) {
        performanceWarningLabel->setText(*warning);
        performanceWarningLabel->show();
    } else {
        performanceWarningLabel->setText(QString());
        performanceWarningLabel->hide();
    }

    const Currency& primaryCurrency = portfolio->primaryCurrency;
    std::vector<std::shared_ptr<LineChartDataSet>> bands;
    if (drawsCash)
        bands.push_back(makeBand(primaryCurrency.code));
    for (const auto& equity : drawnEquities)
        bands.push_back(makeBand(equity->symbol()));
    std::shared_ptr<LineChartDataSet> netDeposits;
    if (drawsCash) {
        netDeposits = std::make_shared<LineChartDataSet>(QStringLiteral("Net Deposits"));
        netDeposits->setColors({Formatting::gainColor()});
        netDeposits->setLineWidth(2.0);
        netDeposits->setDrawsCircles(false);
        netDeposits->setDrawsValues(false);
    }

    // The currencies the drawn equities are priced in, each equity's by its place in that list: a day's rates are
    // looked up once per currency rather than once per equity.
    std::vector<Currency> currencies;
    std::vector<std::size_t> currencyOfEquity;
    currencyOfEquity.reserve(drawnEquities.size());
    for (const auto& equity : drawnEquities) {
        const Currency currency = equity->currency();
        const auto known = std::find(currencies.begin(), currencies.end(), currency);
        currencyOfEquity.push_back(static_cast<std::size_t>(known - currencies.begin()));
        if (known == currencies.end())
            currencies.push_back(currency);
    }

    // A day's holdings are matched to their bands through the equity objects the snapshots hold, each looked up by
    // its identifier once, rather than every drawn equity looked up by identifier every day.
    std::unordered_map<std::shared_ptr<EquityInfo>, std::size_t, EquityInfo::Hash, EquityInfo::Equal> drawnIndex;
    for (std::size_t e = 0; e < drawnEquities.size(); ++e)
        drawnIndex.emplace(drawnEquities[e], e);
    constexpr std::size_t kNotDrawn = static_cast<std::size_t>(-1);

    const auto& snapshots = group->sortedSnapshots();
    // Put in besides the cash deposited, up to each day: the cost base journal entries settled by its end (in the
    // manager's calendar, as the snapshots' days are) moved in or out, already in the primary currency.
    std::vector<Decimal> journaled(drawsCash ? snapshots.size() : 0);
    if (const auto manager = portfolio->manager.lock(); manager && drawsCash) {
        // Journal entries are few among many: the day of each is worked out, not the day of every entry. The
        // ledger is in settlement order, so their days come in order.
        const Calendar& days = manager->calendar();
        std::vector<std::pair<YearMonthDay, Decimal>> moves;
        for (const auto& entry : portfolio->transactions())
            if (entry->basic.kind.journaledShares())
                moves.emplace_back(YearMonthDay(entry->settlementDate(), days),
                                   PortfolioManager::journaledCostBase(*entry));
        Decimal sum;
        std::size_t next = 0;
        for (std::size_t i = 0; i < snapshots.size(); ++i) {
            for (; next < moves.size() && !(snapshots[i].ymd < moves[next].first); ++next)
                sum += moves[next].second;
            journaled[i] = sum;
        }
    }

    // Each day's stacked totals, one per band, whether the band has a point that day, and its net deposits.
    // The days do not depend on one another: runs of days are worked out on several threads, each reading the
    // group only.
    const std::size_t bandCount = bands.size();
    std::vector<double> totals(snapshots.size() * bandCount);
    std::vector<char> hasPoint(snapshots.size() * bandCount, 0);
    std::vector<std::optional<double>> dayTotals(snapshots.size());
    std::vector<double> deposits(snapshots.size());
    constexpr std::size_t kDaysPerRun = 16;
    DispatchQueue::concurrentPerform((snapshots.size() + kDaysPerRun - 1) / kDaysPerRun, [&](std::size_t run) {
        std::unordered_map<const EquityInfo*, std::size_t> drawnIndexByObject;
        std::vector<const PortfolioSnapshot::EquitySnapshot*> heldByDrawn(drawnEquities.size());
        std::vector<std::optional<Decimal>> rates(currencies.size());
        const std::size_t end = std::min(snapshots.size(), (run + 1) * kDaysPerRun);
        for (std::size_t i = run * kDaysPerRun; i < end; ++i) {
            const auto& snapshot = snapshots[i].snapshot;
            double* const row = totals.data() + i * bandCount;
            char* const rowHasPoint = hasPoint.data() + i * bandCount;
            std::optional<Decimal> total;
            std::size_t band = 0;
            if (drawsCash) {
                total = cashValue(snapshot, primaryCurrency);
                rowHasPoint[band] = 1;
                row[band++] = total->toDouble();
            }
            for (std::size_t c = 0; c < currencies.size(); ++c) {
                const auto found = snapshot.currencySnapshots().find(currencies[c]);
                rates[c] = found == snapshot.currencySnapshots().end() ? std::nullopt : found->second.exchangeRate;
            }
            std::fill(heldByDrawn.begin(), heldByDrawn.end(), nullptr);
            for (const auto& [equity, held] : snapshot.equitySnapshots()) {
                auto known = drawnIndexByObject.find(equity.get());
                if (known == drawnIndexByObject.end()) {
                    const auto drawn = drawnIndex.find(equity);
                    known =
                        drawnIndexByObject.emplace(equity.get(), drawn == drawnIndex.end() ? kNotDrawn : drawn->second)
                            .first;
                }
                if (known->second != kNotDrawn)
                    heldByDrawn[known->second] = &held;
            }
            for (std::size_t e = 0; e < drawnEquities.size(); ++e) {
                // The holding's market value (shares × price × rate, as PortfolioSnapshot::marketValue has it).
                // Without one the equity's band has no point that day; the bands above keep the running total.
                const PortfolioSnapshot::EquitySnapshot* held = heldByDrawn[e];
                const auto& rate = rates[currencyOfEquity[e]];
                if (held && held->sharePrice && rate) {
                    const Decimal value = held->sharesHeld * *held->sharePrice * *rate;
                    total = total ? *total + value : value;
                    rowHasPoint[band] = 1;
                    row[band] = total->toDouble();
                }
                ++band;
            }
            if (total)
                dayTotals[i] = total->toDouble();
            if (drawsCash) {
                Decimal deposited = journaled[i];
                for (const auto& [currency, record] : snapshot.currencySnapshots())
                    deposited = deposited + record.netCashDeposited * record.exchangeRate.value_or(Decimal());
                deposits[i] = deposited.toDouble();
            }
        }
    });

    std::vector<std::vector<ChartDataEntry>> bandEntries(bandCount);
    for (std::size_t band = 0; band < bandCount; ++band) {
        for (std::size_t i = 0; i < snapshots.size(); ++i)
            if (hasPoint[i * bandCount + band])
                bandEntries[band].push_back({static_cast<double>(i), totals[i * bandCount + band]});
    }
    std::vector<ChartDataEntry> depositEntries;
    const Calendar calendar = queryDatesPicker->calendar();
    std::vector<std::pair<double, Date>> datePoints;
    datePoints.reserve(snapshots.size());
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        const double x = static_cast<double>(i);
        if (netDeposits)
            depositEntries.push_back({x, deposits[i]});
        datePoints.emplace_back(x, lastSecondOfDay(snapshots[i].ymd, calendar));
    }
    // Nothing held and nothing deposited on any day (a portfolio without transactions, or a range before its
    // first): the series keep no point, and the chart shows its no-data text rather than axes scaled to nothing.
    const auto isZero = [](const ChartDataEntry& entry) { return entry.y == 0; };
    const bool drawsAValue = !std::all_of(depositEntries.begin(), depositEntries.end(), isZero) ||
                             !std::all_of(bandEntries.begin(), bandEntries.end(), [&](const auto& entries) {
                                 return std::all_of(entries.begin(), entries.end(), isZero);
                             });
    if (!drawsAValue) {
        for (auto& entries : bandEntries)
            entries.clear();
        depositEntries.clear();
    }

    if (!snapshots.empty() && drawsAValue) {
        if (dayTotals.front())
            performanceChartView->setPrescribedOpeningValue(*dayTotals.front());
        if (dayTotals.back())
            performanceChartView->setPrescribedClosingValue(*dayTotals.back());
    }

    std::vector<std::shared_ptr<ChartDataSet>> dataSets;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        bands[i]->replaceEntries(std::move(bandEntries[i]));
        dataSets.push_back(bands[i]);
    }
    if (netDeposits) {
        netDeposits->replaceEntries(std::move(depositEntries));
        dataSets.push_back(netDeposits);
    }

    CombinedChartView* chart = performanceChartView->barLineChart();
    auto data = std::make_shared<CombinedChartData>();
    data->lineData = std::make_shared<ChartData>(dataSets);
    chart->setLegendEnabled(false);
    const std::optional<double> minimum = portfolio->allowsNegativeBalances ? std::nullopt : std::optional<double>(0.0);
    chart->leftAxis().setAxisMinimum(minimum);
    chart->rightAxis().setAxisMinimum(minimum);
    chart->setData(data);
    // The bands are filled down to the axis, half transparent; the net-deposits line is not filled. The chart
    // makes one graph per line data set, in order.
    QColor fill = kBandColor;
    fill.setAlphaF(0.5);
    // Hundreds of bands each fill the plot down to the axis: their edges are drawn without antialiasing, and the
    // antialiased outline drawn over each edge hides the steps. Of one colour, the chart fills them in one pass.
    for (std::size_t i = 0; i < bands.size() && static_cast<int>(i) < chart->graphCount(); ++i) {
        chart->graph(static_cast<int>(i))->setBrush(fill);
        chart->graph(static_cast<int>(i))->setAntialiasedFill(false);
    }
    chart->replot(QCustomPlot::rpQueuedReplot);

    performanceChartView->addOpeningValueLimitLine();
    performanceChartView->addDateLimitLines(datePoints, queryDatesPicker->dateRange(), calendar);
    performanceChartView->setCurrency(primaryCurrency);
    performanceChartView->setInteractiveDataSet(dataSets.front());
}

std::optional<QString>
PortfolioViewController::performanceWarningText(const std::vector<std::shared_ptr<EquityInfo>>& drawnEquities,
                                                bool drawsCash) const
{
    // An equity whose currency is not known yet (the placeholder XXX, "no currency") is among the equities
    // without a price: it is named, rather than a currency code.
    std::vector<QString> symbols;
    for (const auto& equity : drawnEquities)
        if (incompleteEquities.count(equity))
            symbols.push_back(equity->symbol());
    std::set<QString> codes;
    for (const auto& [currency, missing] : incompleteCurrencies) {
        const bool leavesDrawnEquity = std::any_of(drawnEquities.begin(), drawnEquities.end(),
                                                   [&](const auto& equity) { return missing.equities.count(equity); });
        if (leavesDrawnEquity || (drawsCash && missing.cash))
            codes.insert(currency.code);
    }
    QStringList parts;
    if (!symbols.empty())
        parts << countedNames(symbols, QStringLiteral("symbol"), QStringLiteral("symbols"));
    if (!codes.empty())
        parts << countedNames({codes.begin(), codes.end()}, QStringLiteral("currency"), QStringLiteral("currencies"));
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("\u26A0\uFE0F Past performance is unavailable for ") + parts.join(QStringLiteral(" and ")) +
           QStringLiteral(". Graphed totals may be understated.");
}

} // namespace quorvel
