/*
 * Fills the money chart with an equity's quotes, reusing the two data sets the constructor styles.
 * setMode restyles the chart and decides which set answers the mouse. displayQuotes must install
 * the two x conversions before it builds any entry, because every entry's x comes from
 * convertXFromDataIndexToGraph. It then sets the prescribed opening and closing values, colours
 * the sets, and hands the chart fresh data. A view without a mode ignores displayQuotes, so the
 * mode has to be set first.
 */
#include "QuoteChartView.h"

#include <QApplication>

#include <cmath>

namespace quorvel {

namespace {

// A quote's end counts as the position's instant when it lies within this many seconds of it, so that
// the round trip through floating-point minutes cannot lose a quote.
constexpr double kInstantTolerance = 1e-3;

double toDouble(const Decimal& value)
{
    return value.toDouble();
}

} // namespace

QuoteChartView::QuoteChartView(QWidget* parent) : MoneyChartView(parent)
{
    m_candleDataSet->setLabel(QStringLiteral("High/Low"));
    m_candleDataSet->setDrawsValues(false);
    m_candleDataSet->setHighlightEnabled(false);
    m_lineDataSet->setLabel(QStringLiteral("Close"));
    m_lineDataSet->setLegendForm(LineChartDataSet::LegendForm::line);
    m_lineDataSet->setDrawsCircles(false);
    m_lineDataSet->setDrawsValues(false);
}

void QuoteChartView::setMode(std::optional<Mode> mode)
{
    // A null mode changes neither the stored mode nor the styling, so an earlier mode stays in
    // force.
    if (!mode)
        return;
    m_mode = mode;
    CombinedChartView* chart = barLineChart();
    const bool presentation = *mode == Mode::presentation;
    if (presentation) {
        setInteractiveDataSet(m_lineDataSet);
        setNoninteractiveDataSets({m_candleDataSet});
        m_lineDataSet->setLineWidth(2.0);
        chart->setDrawsBorders(false);
    } else {
        // Both sets go to the noninteractive list, so this branch names no interactive set.
        setNoninteractiveDataSets({m_lineDataSet, m_candleDataSet});
        m_lineDataSet->setLineWidth(1.0);
        chart->setMinOffset(0);
        chart->setDrawsBorders(true);
        chart->setBorderColor(QApplication::palette().color(QPalette::Mid));
        chart->setBorderWidth(2.0);
    }
    // Grid lines and labels on both value axes follow the mode, while the axis lines are off in
    // either mode.
    for (ChartAxis* axis : {&chart->leftAxis(), &chart->rightAxis()}) {
        axis->setDrawsGridLines(presentation);
        axis->setDrawsLabels(presentation);
        axis->setDrawsAxisLine(false);
    }
    chart->chartXAxis().setDrawsAxisLine(false);
    chart->setLegendEnabled(presentation);
}

bool QuoteChartView::barsStandForDays(const QuoteQuery& query)
{
    // get_if yields null for any other kind of seeking, such as CurrentPeriodQuotes, so those are
    // never treated as bars of days.
    const auto* quotes = std::get_if<QuoteQuery::Quotes>(&query.seeking);
    return quotes && quotes->interval >= QuoteInterval::oneDay;
}

void QuoteChartView::displayQuotes(const std::vector<Quote>& quotes, const QuoteQuery& query)
{
    if (!m_mode)
        return;
    const bool currentPeriod = std::holds_alternative<QuoteQuery::CurrentPeriodQuotes>(query.seeking);
    DateRange range = query.dateRange;
    // When the equity has no recent trading period, the query's own range stays.
    if (currentPeriod && query.equity)
        range = query.equity->recentTradingPeriod().value_or(query.dateRange);

    // The chart is cleared before the empty check, so an empty answer leaves a blank chart rather
    // than the previous quotes.
    clear();
    if (quotes.empty())
        return;

    CombinedChartView* chart = barLineChart();
    const bool barsOfDays = barsStandForDays(query);
    const double count = static_cast<double>(quotes.size());
    double xMaximum = count;
    if (currentPeriod) {
        // For example, a period of 6.5 hours gives 23400 s, so xMaximum is 390 minutes; a quote
        // ending 30 minutes in sits at x 30, so a partly elapsed period fills only part of the
        // width.
        xMaximum = range.upperBound.secondsSince(range.lowerBound) / 60;
        std::vector<Date> ends;
        ends.reserve(quotes.size());
        for (const Quote& quote : quotes)
            ends.push_back(quote.toDate);
        // The lambdas capture copies of the ends and the range, so they outlive `quotes`.
        convertXFromDataIndexToGraph = [ends, range](int index) {
            return ends.at(static_cast<size_t>(index)).secondsSince(range.lowerBound) / 60;
        };
        // A linear scan matches an x back to the quote whose end lies at that instant; an x that
        // matches no quote maps to index 0.
        convertXFromGraphToDataIndex = [ends, range](double x) {
            const Date instant = range.lowerBound.addingSeconds(x * 60);
            for (size_t i = 0; i < ends.size(); ++i)
                if (std::abs(ends[i].secondsSince(instant)) <= kInstantTolerance)
                    return static_cast<int>(i);
            return 0;
        };
    } else {
        convertXFromDataIndexToGraph = defaultDataIndexToGraph;
        convertXFromGraphToDataIndex = defaultGraphToDataIndex;
    }
    chart->chartXAxis().setAxisMinimum(0);
    chart->chartXAxis().setAxisMaximum(xMaximum);

    std::vector<CandleChartDataSet::Entry> candles;
    std::vector<ChartDataEntry> closes;
    std::vector<std::pair<double, Date>> points;
    for (size_t i = 0; i < quotes.size(); ++i) {
        const Quote& quote = quotes[i];
        // This reads the conversion installed just above.
        const double x = convertXFromDataIndexToGraph(static_cast<int>(i));
        if (quote.high && quote.low) {
            const double high = toDouble(*quote.high);
            const double low = toDouble(*quote.low);
            // The candle is built from the high and low alone; the quote's open and close are not
            // passed.
            candles.push_back({x, high, low, high, low});
        }
        if (quote.close)
            closes.push_back({x, toDouble(*quote.close)});
        // A quote lacking prices still adds a date point.
        points.emplace_back(x, barsOfDays ? quote.fromDate : quote.toDate);
    }
    m_candleDataSet->replaceEntries(std::move(candles));
    m_lineDataSet->replaceEntries(std::move(closes));
    chart->notifyDataSetChanged();

    if (*m_mode == Mode::presentation) {
        if (query.equity)
            addDateLimitLines(points, range, query.equity->calendar(),
                              barsOfDays ? DatePoints::days : DatePoints::moments);
        // Shifting both ends by half a unit moves the visible window left. With 5 quotes, for
        // example, the points lie at 0 to 4 and the axis runs from −0.5 to 4.5.
        chart->chartXAxis().setAxisMinimum(-0.5);
        chart->chartXAxis().setAxisMaximum(xMaximum - 0.5);
    }

    if (currentPeriod) {
        const auto optionalDouble = [](const std::optional<Decimal>& value) -> std::optional<double> {
            return value ? std::optional<double>(toDouble(*value)) : std::nullopt;
        };
        // In the current period the bounds come from the equity's previous close and recent price.
        // Without an equity, both bounds are none.
        setPrescribedOpeningValue(query.equity ? optionalDouble(query.equity->previousClosePrice()) : std::nullopt);
        setPrescribedClosingValue(query.equity ? optionalDouble(query.equity->recentPrice()) : std::nullopt);
    } else {
        const std::optional<Decimal>& open = quotes.front().open;
        const std::optional<Decimal>& close = quotes.back().close;
        setPrescribedOpeningValue(open ? std::optional<double>(toDouble(*open)) : std::nullopt);
        setPrescribedClosingValue(close ? std::optional<double>(toDouble(*close)) : std::nullopt);
    }

    const QColor trend = trendColor();
    QColor candleColor = trend;
    // The candles take the trend colour at 0.4 alpha, and the close line takes it opaque.
    candleColor.setAlphaF(0.4f);
    m_lineDataSet->setColors({trend});
    m_candleDataSet->setColors({candleColor});

    auto data = std::make_shared<CombinedChartData>();
    data->lineData = std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{m_lineDataSet});
    data->candleData = std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{m_candleDataSet});
    chart->setData(data);

    // The limit line is added only after the new data is on the chart.
    addOpeningValueLimitLine();
}

} // namespace quorvel
