#include "PortfolioPaneTestSupport.h"

#include "ClockOverride.h"
#include "Formatting.h"
#include "LineChartDataSet.h"
#include "../import_export/ScopedLocale.h"
#include "MoneyChartView.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioManagerError.h"
#include "QueryDatesPicker.h"
#include "QuoteProviderError.h"
#include "RenderedView.h"
#include "ScriptedQuoteProvider.h"
#include "TableRenderCheck.h"

#include <QDateTime>
#include <QLabel>
#include <QTableView>

#include <qcustomplot.h>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <tuple>
#include <map>
#include <set>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using CurrencySnapshot = PortfolioSnapshot::CurrencySnapshot;
using EquitySnapshot = PortfolioSnapshot::EquitySnapshot;

// One day: cash per currency (amount, deposited, rate) and equities (shares, price).
struct Day {
    std::vector<std::tuple<const char*, const char*, const char*, std::optional<const char*>>> cash;
    std::vector<std::tuple<std::shared_ptr<EquityInfo>, const char*, std::optional<const char*>>> equities;
};

using MissingRate = PortfolioManager::FetchDailySnapshotsResult::MissingRate;

// The days, with the fetch's errors and the values it says are missing.
PortfolioManager::FetchDailySnapshotsResult
fetched(const std::vector<Day>& days, PortfolioSnapshotGroup::Equities equities,
        PortfolioManager::FetchDailySnapshotsResult::EquityErrors equityErrors = {},
        PortfolioManager::FetchDailySnapshotsResult::CurrencyErrors currencyErrors = {},
        PortfolioManager::EquitySet withoutPrice = {},
        PortfolioManager::FetchDailySnapshotsResult::MissingRates withoutRate = {})
{
    std::vector<PortfolioSnapshotGroup::DailySnapshot> snapshots;
    PortfolioSnapshotGroup::Currencies currencies;
    int64_t dayOfMonth = 2;
    for (const auto& d : days) {
        PortfolioSnapshot::CurrencySnapshots cash;
        for (const auto& [code, amount, deposited, rate] : d.cash) {
            cash[currency(code)] =
                CurrencySnapshot{dec(amount), dec(deposited), rate ? std::optional<Decimal>(dec(*rate)) : std::nullopt};
            currencies.insert(currency(code));
        }
        PortfolioSnapshot::EquitySnapshots held;
        for (const auto& [equity, shares, price] : d.equities)
            held[equity] = EquitySnapshot{dec(shares), price ? std::optional<Decimal>(dec(*price)) : std::nullopt,
                                          dec("1"), Decimal()};
        snapshots.push_back({YearMonthDay(2024, 1, dayOfMonth++), PortfolioSnapshot(cash, held)});
    }
    return {PortfolioSnapshotGroup(std::move(snapshots), {}, std::move(currencies), std::move(equities)),
            std::move(equityErrors), std::move(currencyErrors), std::move(withoutPrice), std::move(withoutRate)};
}

struct Series {
    QString label;
    std::vector<ChartDataEntry> entries;
    friend bool operator==(const Series&, const Series&) = default;
};

void PrintTo(const Series& series, std::ostream* out)
{
    *out << series.label.toStdString() << ":";
    for (const auto& entry : series.entries)
        *out << " (" << entry.x << ", " << entry.y << ")";
}

std::vector<Series> drawnSeries(PortfolioViewController& pane)
{
    std::vector<Series> result;
    const auto& data = pane.performanceChartView->barLineChart()->data();
    if (!data || !data->lineData)
        return result;
    for (const auto& set : data->lineData->dataSets()) {
        const auto& line = dynamic_cast<const LineChartDataSet&>(*set);
        result.push_back({line.label(), line.entries()});
    }
    return result;
}

std::exception_ptr notAvailable()
{
    return std::make_exception_ptr(QuoteProviderError::notAvailable());
}

struct PerformanceChart : ::testing::Test {
    PaneWorkspace workspace;
    std::shared_ptr<EquityInfo> aaa = workspace.equity("AAA", "USD");
    std::shared_ptr<EquityInfo> bbb = workspace.equity("BBB", "EUR");
    std::unique_ptr<PortfolioViewController> pane = workspace.makePane(1);

    void SetUp() override
    {
        workspace.record({Kind::transfer(money("USD", "100"))});
        workspace.show(*pane);
    }
    void deliver(PortfolioManager::FetchDailySnapshotsResult result)
    {
        pane->didFetchDailySnapshots(PortfolioViewController::FetchResult::success(std::move(result)));
    }
};

} // namespace

TEST_F(PerformanceChart, CashAloneDrawsTheCashBandAndTheNetDeposits)
{
    // Cash in every currency counts at the day's rate, and so do its deposits; a missing rate drops both.
    deliver(fetched({{{{"USD", "100", "100", "1"}, {"EUR", "50", "50", "1.2"}}, {}},
                     {{{"USD", "80", "100", "1"}, {"EUR", "50", "50", std::nullopt}}, {}}},
                    {}));
    EXPECT_EQ(drawnSeries(*pane),
              (std::vector<Series>{{"USD", {{0, 160}, {1, 80}}}, {"Net Deposits", {{0, 160}, {1, 100}}}}));
    EXPECT_TRUE(pane->performanceWarningLabel->isHidden());
    EXPECT_EQ(pane->performanceChartView->prescribedOpeningValue(), 160);
    EXPECT_EQ(pane->performanceChartView->prescribedClosingValue(), 80);
    EXPECT_EQ(pane->performanceChartView->currency(), currency("USD"));
    EXPECT_FALSE(pane->performanceChartView->barLineChart()->isLegendEnabled());
    // The tabs get the slice with the new group, as the snapshots arrived.
    const auto& update = workspace.tabs.front()->updates.back();
    EXPECT_TRUE(update.reason.isSnapshotsArrived());
    EXPECT_EQ(update.slice.snapshotGroup, pane->currentData.snapshotGroup);
}

TEST_F(PerformanceChart, EquityBandsStackOnTheCashAndSkipDaysWithoutAValue)
{
    // AAA has no price on the second day, BBB's currency no rate on the third; BBB is missing on the fourth.
    deliver(
        fetched({{{{"USD", "10", "100", "1"}, {"EUR", "0", "0", "2"}}, {{aaa, "2", "5"}, {bbb, "1", "20"}}},
                 {{{"USD", "10", "100", "1"}, {"EUR", "0", "0", "2"}}, {{aaa, "2", std::nullopt}, {bbb, "1", "20"}}},
                 {{{"USD", "10", "100", "1"}, {"EUR", "0", "0", std::nullopt}}, {{aaa, "2", "5"}, {bbb, "1", "20"}}},
                 {{{"USD", "10", "100", "1"}, {"EUR", "0", "0", "2"}}, {{aaa, "2", "6"}}}},
                {bbb, aaa}));
    EXPECT_EQ(drawnSeries(*pane), (std::vector<Series>{{"USD", {{0, 10}, {1, 10}, {2, 10}, {3, 10}}},
                                                       {"AAA", {{0, 20}, {2, 20}, {3, 22}}},
                                                       {"BBB", {{0, 60}, {1, 50}}},
                                                       {"Net Deposits", {{0, 100}, {1, 100}, {2, 100}, {3, 100}}}}));
    EXPECT_EQ(pane->performanceChartView->prescribedOpeningValue(), 60);
    EXPECT_EQ(pane->performanceChartView->prescribedClosingValue(), 22);
    // The cash band is the interactive one; the bands are filled, the net-deposits line is not.
    EXPECT_EQ(pane->performanceChartView->interactiveDataSet()->label(), "USD");
    auto* chart = pane->performanceChartView->barLineChart();
    ASSERT_EQ(chart->graphCount(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(chart->graph(i)->brush().color().alphaF(), 0.5, 0.01) << i;
    EXPECT_EQ(chart->graph(3)->brush().style(), Qt::NoBrush);
    EXPECT_EQ(chart->leftAxis().axisMinimum(), 0.0);
}

// Shares journaled in count as put in at the cost base they brought, from the day they settle, and shares journaled
// out as taken out at the cost base they took away: the cost base is in the primary currency already, whatever
// currency the equity trades in (BBB's euros at 2 dollars here). An equity filter draws no net deposits.
TEST(PerformanceChartOfJournaledShares, TheNetDepositsCountTheCostBaseJournaledInAndOut)
{
    PaneWorkspace workspace;
    const auto bbb = workspace.equity("BBB", "EUR");
    using Journal = Kind::JournaledShares;
    workspace.manager->addTransactions(
        {BasicTransaction{Kind::transfer(money("USD", "100")), day(2024, 1, 2), day(2024, 1, 2), std::nullopt},
         BasicTransaction{Journal{bbb, dec("10"), dec("300")}, day(2024, 1, 3), day(2024, 1, 3), std::nullopt},
         BasicTransaction{Journal{bbb, dec("-4"), std::nullopt}, day(2024, 1, 5), day(2024, 1, 5), std::nullopt}},
        workspace.portfolio, nullptr);
    auto pane = workspace.makePane(1);
    workspace.show(*pane);
    const Day before{{{"USD", "100", "100", "1"}, {"EUR", "0", "0", "2"}}, {}};
    const Day held{{{"USD", "100", "100", "1"}, {"EUR", "0", "0", "2"}}, {{bbb, "10", "16"}}};
    const Day kept{{{"USD", "100", "100", "1"}, {"EUR", "0", "0", "2"}}, {{bbb, "6", "16"}}};
    pane->didFetchDailySnapshots(
        PortfolioViewController::FetchResult::success(fetched({before, held, held, kept, kept}, {bbb})));
    // The cost base of 300 from 3 January, 180 of it from 5 January.
    EXPECT_EQ(drawnSeries(*pane),
              (std::vector<Series>{{"USD", {{0, 100}, {1, 100}, {2, 100}, {3, 100}, {4, 100}}},
                                   {"BBB", {{1, 420}, {2, 420}, {3, 292}, {4, 292}}},
                                   {"Net Deposits", {{0, 100}, {1, 400}, {2, 400}, {3, 280}, {4, 280}}}}));

    pane->currentAsset = PortfolioAsset::equity(bbb);
    pane->updatePerformanceChart();
    EXPECT_EQ(drawnSeries(*pane), (std::vector<Series>{{"BBB", {{1, 320}, {2, 320}, {3, 192}, {4, 192}}}}));
}

TEST_F(PerformanceChart, TheFilterNarrowsTheChart)
{
    const auto days = std::vector<Day>{{{{"USD", "10", "100", "1"}}, {{aaa, "2", "5"}}},
                                       {{{"USD", "10", "100", "1"}}, {{aaa, "3", "5"}}}};
    deliver(fetched(days, {aaa}));

    // An equity alone: its own values, no cash and no deposits.
    pane->currentAsset = PortfolioAsset::equity(aaa);
    pane->updatePerformanceChart();
    EXPECT_EQ(drawnSeries(*pane), (std::vector<Series>{{"AAA", {{0, 10}, {1, 15}}}}));
    EXPECT_EQ(pane->performanceChartView->prescribedOpeningValue(), 10);
    EXPECT_EQ(pane->performanceChartView->prescribedClosingValue(), 15);
    EXPECT_EQ(pane->performanceChartView->interactiveDataSet()->label(), "AAA");

    // Any currency: the cash and the deposits.
    pane->currentAsset = PortfolioAsset::cash(currency("EUR"));
    pane->updatePerformanceChart();
    EXPECT_EQ(drawnSeries(*pane),
              (std::vector<Series>{{"USD", {{0, 10}, {1, 10}}}, {"Net Deposits", {{0, 100}, {1, 100}}}}));
}

// Offline no day has a price for a held equity: filtered to it, the chart has no point to draw, and says so
// rather than drawing axes scaled to nothing, with "+0%" on every label of the percentage axis.
TEST_F(PerformanceChart, WindowShowsNoDataForAnEquityWithoutAPriceOnAnyDay)
{
    deliver(fetched({{{{"USD", "10", "100", "1"}}, {{aaa, "2", std::nullopt}}},
                     {{{"USD", "10", "100", "1"}}, {{aaa, "2", std::nullopt}}}},
                    {aaa}, {{aaa, notAvailable()}}, {}, {aaa}));
    pane->currentAsset = PortfolioAsset::equity(aaa);
    pane->updatePerformanceChart();
    EXPECT_EQ(drawnSeries(*pane), (std::vector<Series>{{"AAA", {}}}));
    const QImage picture = grabWindow(pane.get(), QSize(1000, 700));
    keepPicture(picture, QStringLiteral("value-chart-without-prices"));
    // The chart's whole area holds its no-data text and nothing else.
    CombinedChartView* chart = pane->performanceChartView->barLineChart();
    QString found;
    EXPECT_TRUE(showsText(picture, rectInWindow(chart, chart->rect().adjusted(2, 2, -2, -2)), chart->noDataText(),
                          chart->font(), &found))
        << found.toStdString();
    EXPECT_FALSE(pane->performanceWarningLabel->isHidden());
}

TEST_F(PerformanceChart, APortfolioThatMayGoNegativeHasFreeAxes)
{
    workspace.portfolio->allowsNegativeBalances = true;
    deliver(fetched({{{{"USD", "-10", "0", "1"}}, {}}}, {}));
    auto* chart = pane->performanceChartView->barLineChart();
    EXPECT_EQ(chart->leftAxis().axisMinimum(), std::nullopt);
    EXPECT_EQ(chart->rightAxis().axisMinimum(), std::nullopt);
    // One day: single points at x = 0, with a first date line.
    EXPECT_EQ(drawnSeries(*pane), (std::vector<Series>{{"USD", {{0, -10}}}, {"Net Deposits", {{0, 0}}}}));
    EXPECT_EQ(pane->performanceChartView->prescribedOpeningValue(), -10);
    EXPECT_EQ(pane->performanceChartView->prescribedClosingValue(), -10);
    EXPECT_FALSE(chart->chartXAxis().limitLines().empty());
}

TEST_F(PerformanceChart, TheWarningNamesDrawnEquitiesAndTheCurrenciesThatLeaveDrawnValuesMissing)
{
    std::vector<std::shared_ptr<EquityInfo>> equities;
    for (const char* symbol : {"FFF", "EEE", "DDD", "CCC", "GGG", "HHH"})
        equities.push_back(workspace.equity(symbol, "USD"));
    const auto jpy = workspace.equity("JJJ", "JPY");
    const auto cad = workspace.equity("KKK", "CAD");
    const QString prefix = QStringLiteral("\u26A0\uFE0F Past performance is unavailable for ");
    const QString suffix = QStringLiteral(". Graphed totals may be understated.");
    struct Case {
        const char* what;
        size_t incomplete;
        PortfolioManager::FetchDailySnapshotsResult::MissingRates rates;
        std::vector<std::shared_ptr<EquityInfo>> drawn;
        bool drawsCash;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"nothing missing", 0, {}, equities, true, std::nullopt},
        {"one", 1, {}, equities, true, QStringLiteral("1\u00A0symbol (FFF)")},
        {"five, sorted", 5, {}, equities, true, QStringLiteral("5\u00A0symbols (CCC, DDD, EEE, FFF, GGG)")},
        {"six, counted", 6, {}, equities, true, QStringLiteral("6\u00A0symbols")},
        {"not drawn", 1, {}, {equities[1]}, true, std::nullopt},
        // A rate is named when what it leaves without a value is drawn: a held equity priced in it, or cash.
        {"the rate of a drawn equity",
         0,
         {{currency("JPY"), MissingRate{{jpy}, false}}, {currency("CAD"), MissingRate{{cad}, false}}},
         {jpy, aaa},
         true,
         QStringLiteral("1\u00A0currency (JPY)")},
        {"the rate of drawn cash",
         0,
         {{currency("EUR"), MissingRate{{}, true}}, {currency("JPY"), MissingRate{{jpy}, false}}},
         {},
         true,
         QStringLiteral("1\u00A0currency (EUR)")},
        {"the rate of cash, an equity drawn alone",
         0,
         {{currency("EUR"), MissingRate{{}, true}}},
         {aaa},
         false,
         std::nullopt},
        {"both",
         3,
         {{currency("JPY"), MissingRate{{jpy}, false}}, {currency("CAD"), MissingRate{{cad}, true}}},
         {equities[0], equities[1], equities[2], jpy},
         true,
         QStringLiteral("3\u00A0symbols (DDD, EEE, FFF) and 2\u00A0currencies (CAD, JPY)")},
    };
    for (const auto& c : cases) {
        pane->incompleteEquities.clear();
        pane->incompleteEquities.insert(equities.begin(), equities.begin() + static_cast<long>(c.incomplete));
        pane->incompleteCurrencies = c.rates;
        const auto text = pane->performanceWarningText(c.drawn, c.drawsCash);
        EXPECT_EQ(text, c.expected ? std::optional<QString>(prefix + *c.expected + suffix) : std::nullopt) << c.what;
    }
}

// Offline, a held equity is known by its symbol alone: its prices fail, and its currency is the placeholder XXX
// ("no currency"), which no rate converts. The window names the equity, once, and no currency code.
TEST_F(PerformanceChart, WindowNamesAnEquityWhoseCurrencyIsNotKnownInsteadOfXXX)
{
    const auto unknown = workspace.equity("VTI", "XXX");
    deliver(fetched({{{{"USD", "10", "10", "1"}}, {{unknown, "100", std::nullopt}}}}, {unknown},
                    {{unknown, notAvailable()}}, {}, {unknown}));
    const QString warning = QStringLiteral(
        "\u26A0\uFE0F Past performance is unavailable for 1\u00A0symbol (VTI). Graphed totals may be understated.");
    EXPECT_EQ(pane->performanceWarningLabel->text(), warning);
    const QImage picture = grabWindow(pane.get(), QSize(1000, 700));
    keepPicture(picture, QStringLiteral("value-chart-unknown-currency"));
    // The whole line, drawn at its length: a longer text naming a currency too would not pass.
    QLabel* label = pane->performanceWarningLabel;
    QString found;
    EXPECT_TRUE(showsText(picture, rectInWindow(label, label->rect()), warning, label->font(), &found))
        << found.toStdString();
}

TEST_F(PerformanceChart, MissingValuesShowInTheWarningFailuresInDiagnosticsAndAFailedFetchKeepsTheLastDrawing)
{
    testing::internal::CaptureStdout();
    // BBB's request failed too, but left no value missing (the quote cache held every session it needs).
    deliver(fetched({{{{"USD", "10", "10", "1"}, {"EUR", "1", "1", std::nullopt}}, {{aaa, "1", std::nullopt}}}},
                    {aaa, bbb}, {{aaa, notAvailable()}, {bbb, notAvailable()}}, {{currency("EUR"), notAvailable()}},
                    {aaa}, {{currency("EUR"), MissingRate{{}, true}}}));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Failed to fetch past performance for AAA: Not available.\n"), std::string::npos);
    EXPECT_NE(printed.find("Failed to fetch past performance for BBB: Not available.\n"), std::string::npos);
    EXPECT_NE(printed.find("Failed to fetch exchange rates for EUR: Not available.\n"), std::string::npos);
    const QString warning = QStringLiteral("\u26A0\uFE0F Past performance is unavailable for 1\u00A0symbol (AAA) and "
                                           "1\u00A0currency (EUR). Graphed totals may be understated.");
    EXPECT_EQ(pane->performanceWarningLabel->text(), warning);
    EXPECT_FALSE(pane->performanceWarningLabel->isHidden());
    const auto group = pane->currentData.snapshotGroup;
    const auto series = drawnSeries(*pane);

    const size_t updates = workspace.tabs.front()->updates.size();
    pane->didFetchDailySnapshots(PortfolioViewController::FetchResult::failure(
        PortfolioManagerError::ledgerInconsistency(QStringLiteral("broken"))));
    ASSERT_EQ(workspace.presentedErrors.size(), 1u);
    EXPECT_NE(errorText(workspace.presentedErrors[0]).find("broken"), std::string::npos);
    EXPECT_EQ(pane->currentData.snapshotGroup, group);
    EXPECT_EQ(drawnSeries(*pane), series);
    EXPECT_EQ(pane->performanceWarningLabel->text(), warning);
    EXPECT_EQ(pane->incompleteEquities.size(), 1u);
    EXPECT_EQ(workspace.tabs.front()->updates.size(), updates + 1);
}

namespace {

// Daily snapshots from the first day on: USD cash and deposits by day, and AAA's shares at a price by day.
PortfolioManager::FetchDailySnapshotsResult dailyValues(YearMonthDay first, int days, std::shared_ptr<EquityInfo> aaa,
                                                        const std::function<double(int)>& cash, double deposited,
                                                        const std::function<double(int)>& price)
{
    std::vector<PortfolioSnapshotGroup::DailySnapshot> snapshots;
    for (int i = 0; i < days; ++i) {
        PortfolioSnapshot::CurrencySnapshots money{
            {currency("USD"),
             CurrencySnapshot{Decimal::fromDouble(cash(i)), Decimal::fromDouble(deposited), dec("1")}}};
        PortfolioSnapshot::EquitySnapshots held{
            {aaa, EquitySnapshot{dec("10"), Decimal::fromDouble(price(i)), dec("1000"), Decimal()}}};
        snapshots.push_back({YearMonthDay::normalizing(first.year, first.month, first.day + i, Calendar::current()),
                             PortfolioSnapshot(money, held)});
    }
    return {PortfolioSnapshotGroup(std::move(snapshots), {}, {currency("USD")}, {aaa}), {}, {}};
}

} // namespace

TEST_F(PerformanceChart, WindowShowsTheStackedBandsTheDepositsAndTheMonthLines)
{
    // 2 January to 31 March 2024: cash 1,000, AAA 10 shares at 100 + day, deposits 500.
    pane->queryDatesPicker->setStartDate(YearMonthDay(2024, 1, 2));
    pane->queryDatesPicker->setEndDate(YearMonthDay(2024, 3, 31));
    deliver(dailyValues(
        YearMonthDay(2024, 1, 2), 90, aaa, [](int) { return 1000.0; }, 500, [](int i) { return 100.0 + i; }));
    const QImage picture = grabWindow(pane.get(), QSize(1000, 700));
    keepPicture(picture, QStringLiteral("value-chart"));
    // The header, the date pickers and the asset pop-up show their texts whole.
    EXPECT_EQ(pane->currentValueLabel->text(), "$100.00");
    EXPECT_EQ(controlsNotShowingTheirText(picture, pane.get(), attributedComboPieces), std::vector<std::string>{});
    CombinedChartView* chart = pane->performanceChartView->barLineChart();
    // A line of one pixel lies across two rows wherever the plot's size (which the axis labels' font decides) puts
    // it between them, each row tinted only partly: the line passes the point when, in a strip of a column beside
    // it (a month line may cross the point's own), the pixel nearest the line's colour lies within two pixels of it.
    const auto near = [&](QPointF point, const QColor& colour) {
        const QPoint at = rectInWindow(chart, QRect(point.toPoint(), QSize(1, 1))).topLeft();
        for (int x = at.x() - 2; x <= at.x() + 2; ++x) {
            int bestY = at.y(), best = std::numeric_limits<int>::max();
            for (int y = at.y() - 8; y <= at.y() + 8; ++y)
                if (const int distance = colourDistance(picture.pixel(x, y), colour.rgb()); distance < best)
                    std::tie(best, bestY) = std::tie(distance, y);
            if (best < 100 && std::abs(bestY - at.y()) <= 2)
                return true;
        }
        return false;
    };
    const QColor blue(0, 122, 255);
    for (int i : {1, 30, 59, 88}) {
        // The AAA band's outline is the total; the cash band's outline lies under it; the deposits line in green.
        EXPECT_TRUE(near(chart->pixelForValues(i, 2000 + 10 * i), blue)) << "total on day " << i;
        EXPECT_TRUE(near(chart->pixelForValues(i, 1000), blue)) << "cash on day " << i;
        EXPECT_TRUE(near(chart->pixelForValues(i, 500), Formatting::gainColor())) << "deposits on day " << i;
    }
    // A month line where February and March begin, labelled at the top right of the line.
    const auto& lines = chart->chartXAxis().limitLines();
    ASSERT_EQ(lines.size(), 3u);
    const struct {
        double x;
        const char* label;
    } months[]{{30, "Feb"}, {59, "Mar"}};
    for (const auto& month : months) {
        const QPointF top = chart->pixelForValues(month.x, chart->yAxis->range().upper);
        // The thin dashed red line tints white and blue alike towards red.
        const QRect strip = rectInWindow(chart, QRect(int(top.x()) - 2, int(top.y()) + 16, 5, 180));
        int reddish = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                reddish += qRed(picture.pixel(x, y)) - qGreen(picture.pixel(x, y)) > 12;
        EXPECT_GE(reddish, 6) << month.label;
        const QRect label = rectInWindow(chart, QRect(int(top.x()), int(top.y()), 60, 24));
        EXPECT_TRUE(showsText(picture, label, QString::fromLatin1(month.label), lines[1].labelFont, std::nullopt))
            << month.label;
    }
}

namespace {

// The days of a range, counted from its first, on which the field (the day of the month or of the year) is 1 in the
// locale's own calendar as ICU counts it: where its months or years begin.
std::vector<double> daysBeginning(const char* locale, QDate first, int days, UCalendarDateFields field)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale(locale), status));
    std::vector<double> beginnings;
    for (int i = 1; i < days && U_SUCCESS(status); ++i) {
        calendar->setTime(double(QDateTime(first.addDays(i), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()),
                          status);
        if (calendar->get(field, status) == 1)
            beginnings.push_back(i);
    }
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return beginnings;
}

// The day's month or year (by the skeleton) as ICU writes it in the locale.
QString writtenIn(const char* locale, QDate day, const char16_t* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton), icu::Locale(locale), status));
    if (U_FAILURE(status))
        return {};
    format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    icu::UnicodeString text;
    format->format(double(QDateTime(day, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

// Under the Persian and Islamic calendars a month or year line stands on the first day of the month or year its label
// names in that calendar, and every such first day of the range has its line, as ICU's own calendar of the locale
// counts them; the window draws each label whole just right of its line.
TEST_F(PerformanceChart, WindowShowsEachMonthAndYearLineOnTheFirstDayOfTheLocalesMonthOrYear)
{
    struct Range {
        const char* name;
        QDate first;
        int days;
        UCalendarDateFields field;
        const char16_t* skeleton;
    };
    for (const char* locale : {"fa_IR", "ar_SA"})
        for (const Range& range : {Range{"40 days", QDate(2024, 1, 15), 40, UCAL_DATE, u"LLL"},
                                   Range{"two years", QDate(2024, 2, 1), 731, UCAL_DAY_OF_YEAR, u"yyyy"}}) {
            SCOPED_TRACE(std::string(locale) + ", " + range.name);
            const ScopedLocale scoped(locale);
            const QDate last = range.first.addDays(range.days - 1);
            pane->queryDatesPicker->setStartDate(
                YearMonthDay(range.first.year(), range.first.month(), range.first.day()));
            pane->queryDatesPicker->setEndDate(YearMonthDay(last.year(), last.month(), last.day()));
            deliver(dailyValues(
                YearMonthDay(range.first.year(), range.first.month(), range.first.day()), range.days, aaa,
                [](int) { return 1000.0; }, 500, [](int i) { return 100.0 + i % 50; }));
            const QImage picture = grabWindow(pane.get(), QSize(1000, 700));
            keepPicture(picture, QStringLiteral("value-chart-%1-%2").arg(locale).arg(range.days));
            CombinedChartView* chart = pane->performanceChartView->barLineChart();

            const auto& lines = chart->chartXAxis().limitLines();
            ASSERT_FALSE(lines.empty());
            std::vector<double> positions;
            for (const auto& line : lines)
                positions.push_back(line.limit);
            std::vector<double> expected{0};
            const std::vector<double> beginnings = daysBeginning(locale, range.first, range.days, range.field);
            ASSERT_FALSE(beginnings.empty()) << "the range holds a first day";
            expected.insert(expected.end(), beginnings.begin(), beginnings.end());
            EXPECT_EQ(positions, expected);
            for (const auto& line : lines)
                EXPECT_EQ(line.label.toStdString(),
                          writtenIn(locale, range.first.addDays(int(line.limit)), range.skeleton).toStdString())
                    << "the line on day " << line.limit;

            const auto& placed = chart->xLimitLineLabels();
            EXPECT_EQ(placed.size(), lines.size()) << "every label has room";
            for (const auto& label : placed) {
                const auto line = std::find_if(lines.begin(), lines.end(),
                                               [&](const ChartLimitLine& l) { return l.label == label.text; });
                ASSERT_NE(line, lines.end()) << label.text.toStdString();
                const double lineX = chart->pixelForValues(line->limit, 0).x();
                EXPECT_GE(label.rect.left(), lineX - 1) << label.text.toStdString();
                EXPECT_LE(label.rect.left(), lineX + 8) << label.text.toStdString();
                QString found;
                EXPECT_TRUE(showsText(picture, rectInWindow(chart, label.rect.toAlignedRect().adjusted(-1, 0, 1, 0)),
                                      label.text, label.font, &found, label.color))
                    << found.toStdString();
            }
        }
}

// Days that hold nothing and saw nothing deposited, as a portfolio without transactions has them (no cash at all, or
// cash of zero): the chart shows its no-data text alone, no axis scaled to nothing and no month label.
TEST_F(PerformanceChart, WindowShowsNoDataForDaysThatHoldAndDepositedNothing)
{
    pane->queryDatesPicker->setStartDate(YearMonthDay(2024, 1, 2));
    pane->queryDatesPicker->setEndDate(YearMonthDay(2024, 2, 20));
    const auto nothing = [](int) { return 0.0; };
    PortfolioManager::FetchDailySnapshotsResult withoutCash =
        dailyValues(YearMonthDay(2024, 1, 2), 50, aaa, nothing, 0, nothing);
    std::vector<PortfolioSnapshotGroup::DailySnapshot> bare;
    for (const auto& daily : withoutCash.snapshotGroup.sortedSnapshots())
        bare.push_back({daily.ymd, PortfolioSnapshot()});
    withoutCash.snapshotGroup = PortfolioSnapshotGroup(std::move(bare), {}, {}, {});
    const std::pair<const char*, PortfolioManager::FetchDailySnapshotsResult> cases[]{
        {"no cash", std::move(withoutCash)},
        {"cash and shares of zero", dailyValues(YearMonthDay(2024, 1, 2), 50, aaa, nothing, 0, nothing)},
    };
    for (const auto& [name, result] : cases) {
        SCOPED_TRACE(name);
        deliver(result);
        const QImage picture = grabWindow(pane.get(), QSize(1000, 700));
        keepPicture(picture, QStringLiteral("value-chart-of-nothing"));
        CombinedChartView* chart = pane->performanceChartView->barLineChart();
        EXPECT_FALSE(chart->hasEntries());
        QString found;
        EXPECT_TRUE(showsText(picture, rectInWindow(chart, chart->rect().adjusted(2, 2, -2, -2)), chart->noDataText(),
                              chart->font(), &found))
            << found.toStdString();
    }
}

TEST_F(PerformanceChart, ARangeOpeningWithNothingGivesNoPercentageLabels)
{
    // The first day holds nothing: no change from it can be told, and no label reads "NaN".
    pane->queryDatesPicker->setStartDate(YearMonthDay(2024, 1, 2));
    pane->queryDatesPicker->setEndDate(YearMonthDay(2024, 1, 11));
    deliver(dailyValues(
        YearMonthDay(2024, 1, 2), 10, aaa, [](int i) { return i == 0 ? 0.0 : 1000.0; }, 1000,
        [](int i) { return i == 0 ? 0.0 : 50.0; }));
    grabWindow(pane.get(), QSize(1000, 700));
    CombinedChartView* chart = pane->performanceChartView->barLineChart();
    EXPECT_EQ(pane->performanceChartView->prescribedOpeningValue(), 0);
    ASSERT_FALSE(chart->yAxis2->tickVectorLabels().isEmpty());
    for (const QString& label : chart->yAxis2->tickVectorLabels())
        EXPECT_FALSE(label.contains(QStringLiteral("NaN")) || label.contains(QStringLiteral("∞")))
            << label.toStdString();
    EXPECT_TRUE(chart->yAxis->tickVectorLabels().join(QString()).contains(QStringLiteral("$")));
}

// Forty days, so several runs of days are worked out apart: each band's points are its running total on the days
// its equity has a value, whichever run the day falls in, and no point on the others.
TEST_F(PerformanceChart, EquityBandsOverManyDaysSkipExactlyTheDaysWithoutAValue)
{
    constexpr int kDays = 40;
    const std::set<int> aaaWithoutPrice{0, 15, 16, 33};
    const std::set<int> eurWithoutRate{16, 31, 32};
    const int bbbGone = 39; // sold: BBB is not in the last day's snapshot
    std::vector<PortfolioSnapshotGroup::DailySnapshot> snapshots;
    for (int i = 0; i < kDays; ++i) {
        const auto optional = [](bool known, Decimal value) { return known ? std::optional(value) : std::nullopt; };
        PortfolioSnapshot::CurrencySnapshots cash{
            {currency("USD"), CurrencySnapshot{Decimal(100), Decimal(100), Decimal(1)}},
            {currency("EUR"),
             CurrencySnapshot{Decimal(), Decimal(), optional(!eurWithoutRate.contains(i), Decimal(2))}}};
        PortfolioSnapshot::EquitySnapshots held{
            {aaa, EquitySnapshot{Decimal(2), optional(!aaaWithoutPrice.contains(i), Decimal(10 + i)), dec("1"), {}}}};
        if (i != bbbGone)
            held[bbb] = EquitySnapshot{Decimal(3), dec("0.5"), dec("1"), {}};
        snapshots.push_back({YearMonthDay::normalizing(2024, 1, 2 + i, Calendar()),
                             PortfolioSnapshot(std::move(cash), std::move(held))});
    }
    deliver({PortfolioSnapshotGroup(std::move(snapshots), {}, {currency("USD"), currency("EUR")}, {aaa, bbb}), {}, {}});

    const std::vector<Series> drawn = drawnSeries(*pane);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].label, "USD");
    EXPECT_EQ(drawn[0].entries.size(), std::size_t(kDays));
    std::vector<ChartDataEntry> aaaBand, bbbBand;
    for (int i = 0; i < kDays; ++i) {
        // Cash 100; AAA 2 × (10 + day); BBB 3 × 0.5 EUR at 2 USD, stacked on whatever lies below.
        const double belowBbb = aaaWithoutPrice.contains(i) ? 100 : 100 + 2 * (10 + i);
        if (!aaaWithoutPrice.contains(i))
            aaaBand.push_back({double(i), belowBbb});
        if (!eurWithoutRate.contains(i) && i != bbbGone)
            bbbBand.push_back({double(i), belowBbb + 3});
    }
    EXPECT_EQ(drawn[1], (Series{"AAA", aaaBand}));
    EXPECT_EQ(drawn[2], (Series{"BBB", bbbBand}));
    // A few points spelled out: day 1 in the first run, 17 and 34 in later ones.
    EXPECT_EQ(drawn[1].entries[0], (ChartDataEntry{1, 122}));
    EXPECT_EQ(drawn[2].entries[0], (ChartDataEntry{0, 103}));
    EXPECT_EQ(drawn[2].entries[16], (ChartDataEntry{17, 157}));
    EXPECT_EQ(drawn[1].entries.back(), (ChartDataEntry{39, 198}));
    EXPECT_EQ(drawn[2].entries.back(), (ChartDataEntry{38, 199}));
    EXPECT_EQ(pane->performanceChartView->prescribedOpeningValue(), 103);
    EXPECT_EQ(pane->performanceChartView->prescribedClosingValue(), 198);
}

namespace {

// The top outline of the drawn bands on each day: on a day, the running total of the highest band with a point.
std::map<double, double> chartTops(const std::vector<Series>& drawn)
{
    std::map<double, double> tops;
    for (const Series& series : drawn)
        if (series.label != QStringLiteral("Net Deposits"))
            for (const ChartDataEntry& entry : series.entries)
                tops[entry.x] = entry.y;
    return tops;
}

// Whether the picture shows the colour within two pixels of the chart's point.
bool drawnNear(const QImage& picture, CombinedChartView* chart, double x, double y, const QColor& colour)
{
    const QPoint point = chart->pixelForValues(x, y).toPoint();
    return colourShare(picture, rectInWindow(chart, QRect(point - QPoint(2, 2), QSize(5, 5))), colour, 40) > 0;
}

// The first row of the picture, from the top of the plot down, that the blue bands fill in the chart's column.
std::optional<int> filledFrom(const QImage& picture, CombinedChartView* chart, int column)
{
    const QRect plot = rectInWindow(chart, chart->axisRect()->rect());
    const int x = rectInWindow(chart, QRect(column, 0, 1, 1)).x();
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        const QRgb pixel = picture.pixel(x, y);
        if (qBlue(pixel) >= 200 && qRed(pixel) <= 170 && qGreen(pixel) <= 215)
            return y;
    }
    return std::nullopt;
}

// The sum of the market values the holdings table shows, as it formats them ("CA$1,234.56", "(CA$1.00)").
double holdingsTotal(const PortfolioHoldingsViewController& holdings)
{
    const QAbstractItemModel& model = *holdings.holdingsTableView()->model();
    const int column = static_cast<int>(PortfolioHoldingsViewController::columnIdentifiers().indexOf("marketValue"));
    double total = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString text = model.index(row, column).data(Qt::DisplayRole).toString();
        QString digits;
        for (const QChar c : text)
            if (c.isDigit() || c == QLatin1Char('.'))
                digits += c;
        const double value = digits.toDouble();
        total += text.contains(QLatin1Char('(')) || text.contains(QLatin1Char('-')) ? -value : value;
    }
    return total;
}

} // namespace

// A portfolio in Canadian dollars holding US dollars, a US and a Canadian equity, valued day by day from closes and
// rates with more places than cents: on each day the chart's top outline is the total of the holdings tab showing
// that day, US dollars and all, and the window draws it there.
TEST(ValueChart, ItsTopIsTheHoldingsTotalOnEveryDay)
{
    QTemporaryDir directory;
    UserDefaults defaults(directory.filePath(QStringLiteral("defaults.ini")));
    const auto provider = std::make_shared<ScriptedQuoteProvider>();
    const auto manager = std::make_shared<PortfolioManager>(provider);
    const auto portfolio = manager->createPortfolio(currency("CAD"));
    const auto usa = provider->equityInfo(QStringLiteral("USA"));
    const auto can = provider->equityInfo(QStringLiteral("CAN"));
    usa->setCurrency(currency("USD"));
    can->setCurrency(currency("CAD"));
    const auto on = [](int64_t dayOfMonth, Kind kind) {
        return BasicTransaction{std::move(kind), day(2024, 1, dayOfMonth), day(2024, 1, dayOfMonth), std::nullopt};
    };
    manager->addTransactions({on(2, Kind::transfer(money("CAD", "50000"))),
                              on(2, Kind::transfer(money("USD", "20000"))),
                              on(3, Kind(Kind::Trade{usa, money("USD", "9354.82"), dec("12467.31"), dec("37")})),
                              on(4, Kind(Kind::Trade{can, money("CAD", "6450"), dec("6450"), dec("215")})),
                              on(17, Kind(Kind::Trade{usa, money("USD", "-2600.10"), dec("-3501.23"), dec("-10")}))},
                             portfolio, nullptr);
    // Every weekday's session but Martin Luther King Day's, from 9:30 in the tests' zone.
    std::vector<Quote> usaBars, canBars, rates;
    for (int64_t d = 2; d <= 31; ++d) {
        DateComponents opening;
        opening.year = 2024, opening.month = 1, opening.day = d, opening.hour = 9, opening.minute = 30;
        const Date from = *Calendar().date(opening);
        if (const int64_t weekday = Calendar().components(from).weekday.value_or(1);
            weekday == 1 || weekday == 7 || d == 15)
            continue;
        const auto bar = [&](Decimal close) {
            Quote quote;
            quote.fromDate = from;
            quote.toDate = from.addingSeconds(6.5 * 3600);
            quote.open = quote.close = close;
            return quote;
        };
        usaBars.push_back(bar(dec("250.17") + dec("2.37") * Decimal(d)));
        canBars.push_back(bar(dec("30.05") + dec("0.11") * Decimal(d)));
        rates.push_back(bar(dec("1.3412") + dec("0.0013") * Decimal(d)));
    }
    provider->setQuotes(QStringLiteral("USA"), usaBars);
    provider->setQuotes(QStringLiteral("CAN"), canBars);
    provider->setQuotes(QStringLiteral("FX USD/CAD"), rates);

    PortfolioViewController pane(PortfolioViewController::standardTabs(), nullptr, &defaults);
    std::vector<std::string> presentedErrors;
    pane.errorPresenter = [&](std::exception_ptr error) { presentedErrors.push_back(Result<int>::errorText(error)); };
    pane.resize(1400, 900);
    const auto showDays = [&](YearMonthDay first, YearMonthDay last) {
        pane.queryDatesPicker->setStartDate(first);
        pane.queryDatesPicker->setEndDate(last);
        pane.datePickerAction();
        return spinUntil([&] { return !pane.currentData.snapshotsPending; });
    };
    pane.setCurrentPortfolio(portfolio);
    ASSERT_TRUE(showDays({2024, 1, 8}, {2024, 1, 31}));
    ASSERT_TRUE(pane.currentData.snapshotGroup);
    const auto group = pane.currentData.snapshotGroup;
    const std::map<double, double> tops = chartTops(drawnSeries(pane));
    ASSERT_EQ(tops.size(), group->sortedSnapshots().size());

    // The filled bands reach each day's top and no higher (looked at halfway to the next day, clear of the day
    // labels, where the top lies halfway between the two days' tops).
    const QImage picture = grabWindow(&pane);
    keepPicture(picture, QStringLiteral("value-chart-foreign-cash"));
    CombinedChartView* chart = pane.performanceChartView->barLineChart();
    for (auto top = tops.begin(); std::next(top) != tops.end(); ++top) {
        const QPointF halfway = chart->pixelForValues(top->first + 0.5, (top->second + std::next(top)->second) / 2);
        const auto filled = filledFrom(picture, chart, int(halfway.x()));
        ASSERT_TRUE(filled) << "after day " << top->first;
        EXPECT_NEAR(*filled, rectInWindow(chart, QRect(halfway.toPoint(), QSize(1, 1))).y(), 2)
            << "after day " << top->first;
    }

    const auto* holdings = pane.findChild<PortfolioHoldingsViewController*>();
    ASSERT_NE(holdings, nullptr);
    for (const auto& [x, top] : tops) {
        const YearMonthDay ymd = group->sortedSnapshots()[static_cast<std::size_t>(x)].ymd;
        SCOPED_TRACE(ymd.description().toStdString());
        ASSERT_TRUE(showDays(ymd, ymd));
        ASSERT_EQ(holdings->holdingsTableView()->model()->rowCount(), 4); // CAD and USD cash, CAN, USA
        EXPECT_NEAR(top, holdingsTotal(*holdings), 0.01 + 1e-9);
    }
    EXPECT_TRUE(presentedErrors.empty());
}

// One deposit of $10,000 on Monday 2 March 2026 and no quote to be had, shown from its day to Tuesday 15 December: the
// chart has a point on every weekday, each at the deposit, after the opening point at nothing; no ramp across the
// range.
TEST(ValueChart, ADepositWithoutQuotesIsFlatFromItsDayWithAPointOnEverySessionDay)
{
    DateComponents afternoon;
    afternoon.year = 2026, afternoon.month = 12, afternoon.day = 15, afternoon.hour = 14;
    const ClockOverride clock(*Calendar().date(afternoon));
    PaneWorkspace workspace;
    const Date deposited = day(2026, 3, 2);
    workspace.manager->addTransactions(
        {BasicTransaction{Kind::transfer(money("USD", "10000")), deposited, deposited, std::nullopt}},
        workspace.portfolio, nullptr);
    auto pane = workspace.makePane(1);
    workspace.show(*pane);
    ASSERT_TRUE(workspace.showDays(*pane, {2026, 3, 2}, {2026, 12, 15}));

    using namespace std::chrono;
    std::vector<YearMonthDay> weekdays{{2026, 3, 1}}; // the opening point: the day before the range
    for (sys_days d = sys_days(2026y / March / 2); d <= sys_days(2026y / December / 15); d += days(1)) {
        const year_month_day ymd(d);
        if (weekday(d) != Saturday && weekday(d) != Sunday)
            weekdays.emplace_back(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    }
    std::vector<YearMonthDay> shown;
    for (const auto& daily : pane->currentData.snapshotGroup->sortedSnapshots())
        shown.push_back(daily.ymd);
    EXPECT_EQ(shown, weekdays);

    const std::vector<Series> drawn = drawnSeries(*pane);
    ASSERT_EQ(drawn.size(), 2u);
    std::vector<ChartDataEntry> flat{{0, 0}};
    for (std::size_t x = 1; x < weekdays.size(); ++x)
        flat.push_back({double(x), 10000});
    EXPECT_EQ(drawn[0], (Series{"USD", flat}));
    EXPECT_EQ(drawn[1], (Series{"Net Deposits", flat}));

    const QImage picture = grabWindow(pane.get(), QSize(1000, 700));
    keepPicture(picture, QStringLiteral("value-chart-deposit-offline"));
    CombinedChartView* chart = pane->performanceChartView->barLineChart();
    const double last = double(weekdays.size() - 1);
    for (const double x : {1.0, last / 4, last / 2, last})
        EXPECT_TRUE(drawnNear(picture, chart, x, 10000, Formatting::gainColor())) << "flat at the deposit on day " << x;
    // Halfway through the range a ramp from nothing would cross half the deposit.
    EXPECT_FALSE(drawnNear(picture, chart, last / 2, 5000, QColor(0, 122, 255)));
}

// Ten thousand dollars deposited on Tuesday 2 January 2024 and spent whole on 100 XYZ the next day, and nothing after:
// from 1 to 5 February the net-deposits line stands at the deposit on every day, the day before the range included,
// above no cash and beside XYZ's band; with cash accounts, and without them, where the purchase is what is deposited.
TEST(ValueChart, WhatWasDepositedBeforeARangeWithoutEntriesIsItsNetDepositsOnEveryDay)
{
    for (const bool usesCashAccounts : {true, false}) {
        SCOPED_TRACE(usesCashAccounts ? "cash accounts" : "no cash accounts");
        PaneWorkspace workspace;
        workspace.portfolio->usesCashAccounts = usesCashAccounts;
        const auto xyz = workspace.equity("XYZ");
        std::vector<BasicTransaction> records;
        const auto on = [&](int64_t dayOfMonth, Kind kind) {
            records.push_back({std::move(kind), day(2024, 1, dayOfMonth), day(2024, 1, dayOfMonth), std::nullopt});
        };
        if (usesCashAccounts)
            on(2, Kind::transfer(money("USD", "10000")));
        on(3, Kind::Trade{xyz, money("USD", "10000"), dec("10000"), dec("100")});
        workspace.manager->addTransactions(records, workspace.portfolio, nullptr);
        QuoteFetchResult answer;
        answer.prices = QuoteQuery::PriceAdjustment::marketNominal;
        answer.quotes.emplace();
        for (const auto& [month, dayOfMonth, close] :
             {std::tuple{1, 31, "98"}, std::tuple{2, 1, "101"}, std::tuple{2, 2, "103"}, std::tuple{2, 5, "104"}}) {
            Quote bar;
            bar.fromDate = day(2024, month, dayOfMonth);
            bar.toDate = bar.fromDate.addingSeconds(3600);
            bar.close = dec(close);
            answer.quotes->push_back(bar);
        }
        workspace.countingProvider().answer = answer;

        auto pane = workspace.makePane(1);
        workspace.show(*pane);
        ASSERT_TRUE(workspace.showDays(*pane, {2024, 2, 1}, {2024, 2, 5}));

        const std::vector<ChartDataEntry> deposited{{0, 10000}, {1, 10000}, {2, 10000}, {3, 10000}};
        EXPECT_EQ(drawnSeries(*pane), (std::vector<Series>{{"USD", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
                                                           {"XYZ", {{0, 9800}, {1, 10100}, {2, 10300}, {3, 10400}}},
                                                           {"Net Deposits", deposited}}));

        const QImage picture = grabWindow(pane.get(), QSize(1000, 700));
        keepPicture(picture, usesCashAccounts ? QStringLiteral("value-chart-deposits-before-the-range")
                                              : QStringLiteral("value-chart-deposits-before-the-range-no-cash"));
        CombinedChartView* chart = pane->performanceChartView->barLineChart();
        for (const double x : {0.0, 1.5, 3.0})
            EXPECT_TRUE(drawnNear(picture, chart, x, 10000, Formatting::gainColor())) << "at the deposit at " << x;
    }
}
