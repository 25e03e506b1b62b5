// The equity tabs as the window shows them: the overview chart's date labels for every period, readable and
// apart, and the history table's prices drawn whole in their cells.
#include "HistoryViewController.h"
#include "IdentifiedColumnsTableModel.h"
#include "OverviewViewController.h"
#include "QuoteChartView.h"
#include "ScriptedQuoteProvider.h"

#include "../import_export/ScopedLocale.h"
#include "ColumnRenderCheck.h"
#include "EquityTestSupport.h"
#include "RenderedView.h"

#include <QButtonGroup>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace quorvel {
namespace {

using test::dec;
using test::newYorkDate;

// Daily quotes over the range, one each day, prices drifting up and down.
std::vector<Quote> quotesOver(const DateRange& range)
{
    std::vector<Quote> quotes;
    Date day = range.lowerBound;
    // Bars are added until the start passes the upper bound, so the last bar may reach up to a day
    // beyond it.
    for (int i = 0; day < range.upperBound; ++i) {
        Quote quote;
        quote.fromDate = day;
        // Each bar spans exactly 86400 seconds from its start.
        quote.toDate = day.addingSeconds(86400);
        // The close is 100 plus i mod 40 whole units, plus i mod 7 tenths. For example, i = 8
        // gives 108 + 0.1 = 108.1. Open, high and low are set 1 below, 2 above and 2 below the
        // close.
        const Decimal close = Decimal(100 + (i % 40)) + Decimal(i % 7) / Decimal(10);
        quote.open = close - Decimal(1);
        quote.close = close;
        quote.high = close + Decimal(2);
        quote.low = close - Decimal(2);
        quotes.push_back(quote);
        day = quote.toDate;
    }
    return quotes;
}

TEST(EquityOverviewRendering, DateLabelsOfEveryPeriodAreWholeAndApart)
{
    test::SettingsGuard settings;
    auto held = std::make_shared<test::HeldQuoteProvider>();
    auto equity = test::makeEquity(held, QStringLiteral("ACME"));
    equity->setRecentTradingPeriod(DateRange{newYorkDate(2026, 12, 14, 9, 30), newYorkDate(2026, 12, 14, 16)});
    equity->setRecentDate(newYorkDate(2026, 12, 14, 12, 30));
    equity->setFirstTradeDate(newYorkDate(1980, 1, 2));
    OverviewViewController tab;
    tab.setClock([] { return newYorkDate(2026, 12, 14, 12, 30); });
    // Errors are swallowed so that no dialog interrupts the rendering.
    tab.setErrorPresenter([](std::exception_ptr) {});
    tab.resize(820, 560);
    tab.setCurrentEquity(equity);
    // Clearing the first load's requests makes back() after each click the chosen period's query.
    held->pending.clear();

    // 1Y, 2Y, 5Y, 10Y and Max: the ranges whose lines mark months or years.
    for (int segment : {5, 6, 7, 8, 9}) {
        SCOPED_TRACE(segment);
        QTest::mouseClick(tab.periodSegmentedControl()->button(segment), Qt::LeftButton);
        ASSERT_FALSE(held->pending.empty());
        DateRange range = held->pending.back().query.dateRange;
        // "Max" reaches back two thousand years; the quotes start with the equity's first trade.
        range.lowerBound = std::max(range.lowerBound, newYorkDate(1980, 1, 2));
        QuoteFetchResult result;
        result.quotes = quotesOver(range);
        const size_t count = result.quotes->size();
        ASSERT_TRUE(held->answer([](const QuoteQuery&) { return true; }, Result<QuoteFetchResult>::success(result)));
        held->pending.clear();
        // The wait ends when the tab holds every generated bar, so the chart is drawn from the
        // full data.
        ASSERT_TRUE(test::spinUntil([&] { return tab.currentQuotes().size() == count; }));

        CombinedChartView* chart = tab.quoteChartView()->barLineChart();
        const QImage image = test::renderWindow(&tab, QStringLiteral("overview-%1").arg(segment));
        const auto& labels = chart->xLimitLineLabels();
        ASSERT_GE(labels.size(), 2u) << "the chart names at least two of its dates";
        const QRect plot = chart->axisRect()->rect();
        // Each label must lie inside the plot, start right of the previous label's end, and be
        // found drawn in a rectangle widened one pixel on each side.
        for (size_t i = 0; i < labels.size(); ++i) {
            const QRect rect = labels[i].rect.toAlignedRect();
            EXPECT_TRUE(plot.contains(rect)) << labels[i].text.toStdString();
            if (i > 0) {
                EXPECT_GT(labels[i].rect.left(), labels[i - 1].rect.right()) << labels[i].text.toStdString();
            }
            QString found;
            EXPECT_TRUE(test::showsText(image, test::inWindow(chart, rect.adjusted(-1, 0, 1, 0)), labels[i].text,
                                        labels[i].font, &found, labels[i].color))
                << found.toStdString();
        }
    }
}

// Over two years under the Persian and Islamic calendars a year line stands on the first day's bar of the year its
// label names in that calendar, as ICU's own calendar of the locale counts years in the exchange's zone, and each new
// year has its line; the window draws each label whole.
TEST(EquityOverviewRendering, YearLinesStandWhereTheLocalesYearsBegin)
{
    for (const char* locale : {"fa_IR", "ar_SA"}) {
        SCOPED_TRACE(locale);
        const test::ScopedLocale scoped(locale);
        test::SettingsGuard settings;
        auto held = std::make_shared<test::HeldQuoteProvider>();
        auto equity = test::makeEquity(held, QStringLiteral("ACME"));
        equity->setRecentTradingPeriod(DateRange{newYorkDate(2026, 12, 14, 9, 30), newYorkDate(2026, 12, 14, 16)});
        equity->setRecentDate(newYorkDate(2026, 12, 14, 12, 30));
        equity->setFirstTradeDate(newYorkDate(1980, 1, 2));
        OverviewViewController tab;
        tab.setClock([] { return newYorkDate(2026, 12, 14, 12, 30); });
        tab.setErrorPresenter([](std::exception_ptr) {});
        tab.resize(820, 560);
        tab.setCurrentEquity(equity);
        held->pending.clear();

        // Button 6 is the 2Y period, with daily bars.
        QTest::mouseClick(tab.periodSegmentedControl()->button(6), Qt::LeftButton); // 2Y, daily bars
        ASSERT_FALSE(held->pending.empty());
        QuoteFetchResult result;
        result.quotes = quotesOver(held->pending.back().query.dateRange);
        // A copy is kept because the test indexes these bars after the answer has been handed
        // over.
        const std::vector<Quote> quotes = *result.quotes;
        ASSERT_TRUE(held->answer([](const QuoteQuery&) { return true; }, Result<QuoteFetchResult>::success(result)));
        held->pending.clear();
        ASSERT_TRUE(test::spinUntil([&] { return tab.currentQuotes().size() == quotes.size(); }));
        const QImage image = test::renderWindow(&tab, QStringLiteral("overview-2Y-%1").arg(locale));

        // A daily bar stands for the day it starts on in the exchange's zone.
        UErrorCode status = U_ZERO_ERROR;
        // ICU builds the locale's own calendar, Persian or Islamic, and takes ownership of the New
        // York zone passed to it.
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
            icu::TimeZone::createTimeZone(icu::UnicodeString(u"America/New_York")), icu::Locale(locale), status));
        ASSERT_TRUE(U_SUCCESS(status));
        const auto yearOf = [&](const Quote& quote) {
            calendar->setTime(quote.fromDate.secondsSince1970 * 1000.0, status);
            // Era and year are compared together, so a change of era also counts as a new year.
            return std::pair(calendar->get(UCAL_ERA, status), calendar->get(UCAL_YEAR, status));
        };
        // Bar 0 always carries a line; each later bar whose era or year differs from the bar
        // before it adds one.
        std::vector<double> expected{0};
        for (size_t i = 1; i < quotes.size(); ++i)
            if (yearOf(quotes[i]) != yearOf(quotes[i - 1]))
                expected.push_back(double(i));
        ASSERT_GE(expected.size(), 2u) << "two years hold a new year";

        CombinedChartView* chart = tab.quoteChartView()->barLineChart();
        std::vector<double> positions;
        for (const auto& line : chart->chartXAxis().limitLines())
            positions.push_back(line.limit);
        // Each limit line's position is a bar index, so the lines must stand at exactly the
        // expected bars.
        EXPECT_EQ(positions, expected);
        // Each names the year of its bar as ICU writes it in the locale.
        std::unique_ptr<icu::DateFormat> year(
            icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"yyyy"), icu::Locale(locale), status));
        ASSERT_TRUE(U_SUCCESS(status));
        // The formatter also takes ownership of its zone, so bars are named in the exchange's
        // zone, as the calendar counts them.
        year->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"America/New_York")));
        for (const auto& line : chart->chartXAxis().limitLines()) {
            icu::UnicodeString text;
            year->format(quotes.at(size_t(line.limit)).fromDate.secondsSince1970 * 1000.0, text);
            // ICU's UTF-16 buffer is read directly as QChar data to compare with the chart's
            // label.
            EXPECT_EQ(line.label, QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length()))
                << "the line on bar " << line.limit;
        }
        const auto& labels = chart->xLimitLineLabels();
        // Each limit line has exactly one drawn label.
        EXPECT_EQ(labels.size(), expected.size());
        for (const auto& label : labels) {
            QString found;
            EXPECT_TRUE(test::showsText(image, test::inWindow(chart, label.rect.toAlignedRect().adjusted(-1, 0, 1, 0)),
                                        label.text, label.font, &found, label.color))
                << found.toStdString();
        }
    }
}

TEST(EquityHistoryRendering, PricesFromSinglePrecisionAnswersShowAsTheirShortDecimals)
{
    test::SettingsGuard settings;
    auto scripted = std::make_shared<test::ScriptedQuoteProvider>();
    auto equity = test::makeEquity(scripted, QStringLiteral("ACME"));
    // These prices carry the extra digits of single-precision values widened to double; the cells
    // must show them as $285.14, $288.42 and $290.10.
    std::vector<Quote> quotes = test::dailyQuotes(
        {{"285.1400146484375", "288.4200134277344"}, {"288.4200134277344", "290.1000061035156"}, {"10", "10.5"}});
    quotes[0].volume = 123456;
    scripted->setQuotes(equity->id(), quotes);
    HistoryViewController tab;
    tab.setErrorPresenter([](std::exception_ptr) {});
    tab.resize(900, 600);
    tab.setCurrentEquity(equity);
    ASSERT_TRUE(test::spinUntil([&] { return tab.currentQuotes().size() == 3; }));

    const QImage image = test::renderWindow(&tab, QStringLiteral("history"));
    QTableView* table = tab.quoteTableView();
    IdentifiedColumnsTableModel* model = tab.quoteTableModel();
    struct Cell {
        int row;
        const char* column;
        QString text;
    };
    for (const Cell& cell : std::vector<Cell>{{0, "open", "$285.14"},
                                              {0, "close", "$288.42"},
                                              {1, "close", "$290.10"},
                                              {0, "volume", "123456"},
                                              {2, "close", "$10.50"},
                                              {2, "change", "-96.32%"}}) {
        const QModelIndex index = model->index(cell.row, model->columnOf(QString::fromLatin1(cell.column)));
        EXPECT_EQ(model->data(index).toString(), cell.text) << cell.column;
        // The cell's rectangle is mapped from the table's viewport into the tab's coordinates,
        // because the image is of the tab.
        const QRect rect(table->viewport()->mapTo(&tab, table->visualRect(index).topLeft()),
                         table->visualRect(index).size());
        // A cell uses the model's FontRole font when it gives one, and the table's font otherwise.
        QFont font = model->data(index, Qt::FontRole).isValid() ? model->data(index, Qt::FontRole).value<QFont>()
                                                                : table->font();
        QString found;
        EXPECT_TRUE(test::showsText(image, rect.adjusted(2, 1, -2, -1), cell.text, font, &found))
            << cell.column << ": " << found.toStdString();
    }

    // At the size the tab gets in a workspace window of the default size, every title, date and price whole.
    tab.resize(800, 560);
    std::set<int> all;
    for (int column = 0; column < model->columnCount(); ++column)
        all.insert(column);
    const auto faults = test::textsCutInColumns(table, table->horizontalHeader(), all, QStringLiteral("history-pane"));
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

} // namespace
} // namespace quorvel
