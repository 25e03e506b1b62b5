/*
 * Tests the quote chart view, which draws quotes answered for a query as a close line and high/low
 * candles on a combined chart. The mode decides the look and the input: presentation has labelled
 * axes, a legend and mouse input, while thumbnail passes clicks through. With no mode set,
 * displayQuotes draws nothing. Daily queries place each quote at its index. Current-period queries
 * place quotes by minutes from the start of the equity's trading period and take the opening and
 * closing from the equity's previous close and recent price. The trend colour and limit lines
 * follow from those values.
 */
#include "QuoteChartView.h"

#include "ChartTestSupport.h"
#include "EquityInfo.h"
#include "Formatting.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Parses a decimal literal. The dereference assumes the text is valid.
Decimal dec(const char* text)
{
    return *Decimal::parse(text);
}

// One New York calendar, built on first use and shared by every test here.
const Calendar& newYork()
{
    static const Calendar calendar(QStringLiteral("America/New_York"));
    return calendar;
}

Date newYorkDate(int year, int month, int day, int hour = 0, int minute = 0)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    components.minute = minute;
    return *newYork().date(components);
}

// An ACME equity with an empty provider link, set to New York and dollars.
std::shared_ptr<EquityInfo> makeEquity()
{
    auto equity = std::make_shared<EquityInfo>(QStringLiteral("ACME"), std::weak_ptr<QuoteProvider>());
    equity->setCalendar(newYork());
    equity->setCurrency(Currency::USD());
    return equity;
}

// Daily quotes from 4 March 2024, open and close as given, high and low one either side of the close.
std::vector<Quote> dailyQuotes(const std::vector<std::pair<const char*, const char*>>& openClose)
{
    std::vector<Quote> quotes;
    for (size_t i = 0; i < openClose.size(); ++i) {
        Quote quote;
        // Quote i starts at New York midnight i days after 4 March and ends 86,400 seconds later.
        quote.fromDate = newYorkDate(2024, 3, 4 + static_cast<int>(i));
        quote.toDate = quote.fromDate.addingSeconds(86400);
        quote.open = dec(openClose[i].first);
        quote.close = dec(openClose[i].second);
        // High and low are one above and one below the close. The open plays no part in them.
        quote.high = *quote.close + Decimal(1);
        quote.low = *quote.close - Decimal(1);
        quotes.push_back(quote);
    }
    return quotes;
}

// A daily, split-adjusted query spanning from the first quote's start to the last quote's end.
QuoteQuery dailyQuery(const std::shared_ptr<EquityInfo>& equity, const std::vector<Quote>& quotes)
{
    return QuoteQuery{equity,
                      {quotes.front().fromDate, quotes.back().toDate},
                      QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::adjustedForSplits}};
}

// The first open is 10 and the last close is 14, so these quotes show a gain even though the third
// day falls.
const std::vector<std::pair<const char*, const char*>> kRising = {
    {"10", "11"}, {"11", "12"}, {"12", "11.5"}, {"11.5", "13"}, {"13", "14"}};

// Without a mode, nothing is drawn, and the prescribed opening survives displayQuotes.
TEST(QuoteChartView, WithoutModeNothingIsDrawnOrCleared)
{
    QuoteChartView view;
    view.setPrescribedOpeningValue(7);
    const auto quotes = dailyQuotes(kRising);
    view.displayQuotes(quotes, dailyQuery(makeEquity(), quotes));
    EXPECT_FALSE(view.barLineChart()->hasData());
    EXPECT_EQ(view.prescribedOpeningValue(), 7) << "not even cleared";

    view.setMode(std::nullopt);
    EXPECT_EQ(view.mode(), std::nullopt);
}

TEST(QuoteChartView, ModesDifferInAxesFrameLegendAndMouse)
{
    QuoteChartView presentation;
    presentation.setMode(QuoteChartView::Mode::presentation);
    QuoteChartView thumbnail;
    thumbnail.setMode(QuoteChartView::Mode::thumbnail);
    presentation.setMode(std::nullopt); // keeps the mode
    ASSERT_EQ(presentation.mode(), QuoteChartView::Mode::presentation);

    // Only presentation offers a set to interact with: the close line, with the candles as the one
    // noninteractive set. Thumbnail has none and no highlighting.
    EXPECT_EQ(presentation.interactiveDataSet(), presentation.lineDataSet());
    EXPECT_EQ(presentation.noninteractiveDataSets(),
              (std::vector<std::shared_ptr<ChartDataSet>>{presentation.candleDataSet()}));
    EXPECT_EQ(thumbnail.interactiveDataSet(), nullptr);
    EXPECT_FALSE(thumbnail.lineDataSet()->isHighlightEnabled());
    EXPECT_TRUE(thumbnail.testAttribute(Qt::WA_TransparentForMouseEvents)) << "a row chart leaves clicks to the row";
    EXPECT_FALSE(presentation.testAttribute(Qt::WA_TransparentForMouseEvents));

    EXPECT_EQ(presentation.lineDataSet()->lineWidth(), 2.0);
    EXPECT_EQ(thumbnail.lineDataSet()->lineWidth(), 1.0);
    CombinedChartView* big = presentation.barLineChart();
    CombinedChartView* small = thumbnail.barLineChart();
    EXPECT_TRUE(big->leftAxis().drawsLabels() && big->rightAxis().drawsLabels());
    EXPECT_TRUE(big->leftAxis().drawsGridLines() && big->rightAxis().drawsGridLines());
    EXPECT_FALSE(small->leftAxis().drawsLabels() || small->rightAxis().drawsLabels());
    EXPECT_FALSE(small->leftAxis().drawsGridLines() || small->rightAxis().drawsGridLines());
    for (CombinedChartView* chart : {big, small})
        EXPECT_FALSE(chart->leftAxis().drawsAxisLine() || chart->rightAxis().drawsAxisLine() ||
                     chart->chartXAxis().drawsAxisLine());
    EXPECT_TRUE(big->isLegendEnabled());
    EXPECT_FALSE(small->isLegendEnabled());
    EXPECT_FALSE(big->drawsBorders());
    EXPECT_TRUE(small->drawsBorders());
    EXPECT_EQ(small->borderWidth(), 2.0);
    EXPECT_EQ(small->minOffset(), 0);
    EXPECT_EQ(big->minOffset(), 10);

    EXPECT_EQ(presentation.candleDataSet()->label(), "High/Low");
    EXPECT_EQ(presentation.lineDataSet()->label(), "Close");
    EXPECT_FALSE(presentation.lineDataSet()->drawsCircles());
}

// Presentation pads indices 0 to 4 by half a slot on each side and puts a date line at each day.
// Thumbnail spans 0 to 5 with no date lines.
TEST(QuoteChartView, DailyQuotesSitAtTheirIndicesWithTheTrendOfFirstOpenAndLastClose)
{
    struct Case {
        QuoteChartView::Mode mode;
        double xMinimum, xMaximum;
        size_t dateLines;
    };
    for (const auto& c : std::vector<Case>{{QuoteChartView::Mode::presentation, -0.5, 4.5, 5},
                                           {QuoteChartView::Mode::thumbnail, 0, 5, 0}}) {
        QuoteChartView view;
        view.setMode(c.mode);
        const auto quotes = dailyQuotes(kRising);
        view.displayQuotes(quotes, dailyQuery(makeEquity(), quotes));

        CombinedChartView* chart = view.barLineChart();
        EXPECT_EQ(chart->chartXAxis().axisMinimum(), c.xMinimum);
        EXPECT_EQ(chart->chartXAxis().axisMaximum(), c.xMaximum);
        EXPECT_EQ(chart->chartXAxis().limitLines().size(), c.dateLines) << "five days: a line at every day";
        ASSERT_EQ(view.lineDataSet()->entryCount(), 5u);
        EXPECT_EQ(view.lineDataSet()->entries()[3], (ChartDataEntry{3, 13}));
        // The candle for quote 3 holds only its high of 14 and low of 12, not its open of 11.5 or
        // its close of 13.
        EXPECT_EQ(view.candleDataSet()->entries()[3], (CandleChartDataSet::Entry{3, 14, 12, 14, 12}));
        // The opening is the first quote's open, 10, and the closing is the last quote's close,
        // 14.
        EXPECT_EQ(view.prescribedOpeningValue(), 10);
        EXPECT_EQ(view.prescribedClosingValue(), 14);
        EXPECT_EQ(view.convertXFromGraphToDataIndex(3.0), 3);

        ASSERT_EQ(chart->leftAxis().limitLines().size(), 1u);
        EXPECT_EQ(chart->leftAxis().limitLines()[0].limit, 10);
        EXPECT_EQ(view.lineDataSet()->colors(), QList<QColor>{Formatting::gainColor()});
        QColor candles = Formatting::gainColor();
        candles.setAlphaF(0.4f);
        // The candles take the trend colour at 40% alpha rather than a colour per candle.
        EXPECT_EQ(view.candleDataSet()->colors(), QList<QColor>{candles}) << "whatever each candle's direction";
        ASSERT_TRUE(chart->data());
        // Two chart data are expected: the line and the candles.
        EXPECT_EQ(BaseChartView::allChartData(*view.underlyingChartView()).size(), 2u);
    }
}

TEST(QuoteChartView, MissingPricesLeaveOutOnlyTheirEntries)
{
    QuoteChartView view;
    view.setMode(QuoteChartView::Mode::presentation);
    // Quote 0 loses its open, quote 1 its high and quote 2 its close, before anything is
    // displayed.
    auto quotes = dailyQuotes({{"10", "11"}, {"11", "12"}, {"12", "9"}});
    quotes[1].high.reset();
    quotes[2].close.reset();
    quotes[0].open.reset();
    view.displayQuotes(quotes, dailyQuery(makeEquity(), quotes));

    // Only closes feed the line, so quote 2 is left out of it while quotes 0 and 1 stay.
    EXPECT_EQ(view.lineDataSet()->entries(), (std::vector<ChartDataEntry>{{0, 11}, {1, 12}}));
    ASSERT_EQ(view.candleDataSet()->entryCount(), 2u);
    // A candle needs the high, so quote 1 has none, and quote 2's candle keeps x 2.
    EXPECT_EQ(view.candleDataSet()->entries()[1].x, 2) << "an index keeps its place";
    // Neither the first open nor the last close exists: the close line's ends stand in.
    EXPECT_EQ(view.prescribedOpeningValue(), std::nullopt);
    EXPECT_EQ(view.openingValue(), 11);
    EXPECT_EQ(view.closingValue(), 12);
}

TEST(QuoteChartView, EmptyQuotesClearTheChart)
{
    QuoteChartView view;
    view.setMode(QuoteChartView::Mode::presentation);
    const auto quotes = dailyQuotes(kRising);
    const QuoteQuery query = dailyQuery(makeEquity(), quotes);
    view.displayQuotes(quotes, query);
    ASSERT_TRUE(view.barLineChart()->hasData());

    // Empty quotes with the same query clear the data, the opening limit line and the
    // prescriptions.
    view.displayQuotes({}, query);
    EXPECT_FALSE(view.barLineChart()->hasData());
    EXPECT_TRUE(view.barLineChart()->leftAxis().limitLines().empty());
    EXPECT_EQ(view.prescribedClosingValue(), std::nullopt);
}

// A 390-minute session from 9:30 with one-minute quotes for its first 120 minutes, falling while the
// equity is above its previous close.
class CurrentPeriodTest : public ::testing::Test {
protected:
    // Quote i covers minute i. Integer division lowers open and close by one every ten minutes:
    // quote 119 opens at 99 and closes at 98. High and low stay at 111 and 90.
    void SetUp() override
    {
        const Date open = newYorkDate(2024, 3, 5, 9, 30);
        equity->setRecentTradingPeriod(DateRange{open, open.addingSeconds(390 * 60.0)});
        equity->setPreviousClosePrice(dec("100"));
        equity->setRecentPrice(dec("101"));
        for (int i = 0; i < 120; ++i) {
            Quote quote;
            quote.fromDate = open.addingSeconds(i * 60.0);
            quote.toDate = quote.fromDate.addingSeconds(60);
            quote.open = Decimal(110 - i / 10);
            quote.close = Decimal(109 - i / 10);
            quote.high = Decimal(111);
            quote.low = Decimal(90);
            quotes.push_back(quote);
        }
    }

    std::shared_ptr<EquityInfo> equity = makeEquity();
    std::vector<Quote> quotes;
};

// A quote sits at its end minute, so index i lands at i + 1: index 9 at 10 and index 119 at 120.
// Graph position 200 lies after the last quote and converts to index 0.
TEST_F(CurrentPeriodTest, PositionsAreMinutesFromThePeriodStart)
{
    QuoteChartView view;
    view.setMode(QuoteChartView::Mode::presentation);
    // The query's own range is cut at the recent date; the chart spans the whole period.
    const QuoteQuery query{equity, {quotes.front().fromDate, quotes.back().toDate}, QuoteQuery::CurrentPeriodQuotes{}};
    view.displayQuotes(quotes, query);

    CombinedChartView* chart = view.barLineChart();
    // The session is 390 minutes, and the axis ends half a minute before its close.
    EXPECT_EQ(chart->chartXAxis().axisMaximum(), 389.5);
    EXPECT_EQ(view.lineDataSet()->entries().back().x, 120) << "a third of the width";
    EXPECT_EQ(view.convertXFromDataIndexToGraph(9), 10);
    EXPECT_EQ(view.convertXFromGraphToDataIndex(10), 9);
    EXPECT_EQ(view.convertXFromGraphToDataIndex(200), 0) << "no quote there";

    // Opening and closing come from the previous close of 100 and the recent price of 101, a gain,
    // although the minute quotes fall from 110 to 98.
    EXPECT_EQ(view.prescribedOpeningValue(), 100);
    EXPECT_EQ(view.prescribedClosingValue(), 101);
    EXPECT_EQ(view.trendColor(), Formatting::gainColor()) << "previous close against recent price";
    ASSERT_EQ(chart->leftAxis().limitLines().size(), 1u);
    // The hour lines counted next are 9:30, 10:00 and 11:00, the only ones before the last quote
    // ends at 11:30.
    EXPECT_EQ(chart->leftAxis().limitLines()[0].limit, 100);
    // Within the day: hour lines at the first quote and at each full hour.
    EXPECT_EQ(chart->chartXAxis().limitLines().size(), 3u);

    // A daily display afterwards brings back the index positions.
    const auto daily = dailyQuotes(kRising);
    view.displayQuotes(daily, dailyQuery(equity, daily));
    // A position of 2.7 gives index 2, so the conversion does not round to the nearest index.
    EXPECT_EQ(view.convertXFromGraphToDataIndex(2.7), 2);
    EXPECT_EQ(view.convertXFromDataIndexToGraph(4), 4);
}

TEST_F(CurrentPeriodTest, HoveringReportsQuoteIndices)
{
    // The view is the child of a shown window, so mouse events reach its chart. The query spans
    // the equity's whole recent period.
    QWidget window;
    window.resize(600, 400);
    auto* view = new QuoteChartView(&window);
    view->resize(600, 400);
    view->setMode(QuoteChartView::Mode::presentation);
    std::vector<int> asked;
    view->tooltipProvider = [&](int index) {
        asked.push_back(index);
        return AttributedText(QString::number(index));
    };
    std::optional<int> selected;
    QObject::connect(view, &BaseChartView::valueSelected, [&](std::optional<int> index) { selected = index; });
    view->displayQuotes(quotes, QuoteQuery{equity, *equity->recentTradingPeriod(), QuoteQuery::CurrentPeriodQuotes{}});
    window.show();
    CombinedChartView* chart = view->barLineChart();
    chart->replot();

    // This is the pixel for quote 42's graph position and a price of 105. Moving there asks the
    // tooltip provider once, for index 42.
    const QPointF point = chart->pixelForValues(view->convertXFromDataIndexToGraph(42), 105);
    test::moveMouse(chart, point);
    EXPECT_EQ(asked, std::vector<int>{42});
    QTest::mouseClick(chart, Qt::LeftButton, {}, point.toPoint());
    EXPECT_EQ(selected, 42) << "a click selects the point hovering highlighted";
    QTest::mouseClick(chart, Qt::LeftButton, {}, point.toPoint());
    EXPECT_EQ(selected, std::nullopt) << "a second click on it removes the selection";
}

} // namespace
} // namespace quorvel
