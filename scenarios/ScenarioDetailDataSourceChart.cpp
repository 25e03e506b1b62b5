/*
 * Builds the single-scenario chart from the detail data source's latest run. configureChart styles
 * the three reused data sets once and installs the tooltip; updateChartData then fills them from
 * the stored quote dates, analysis and buy-and-hold values. Both curves are returns on the
 * analysis's opening amount, thinned to the chart's width, and each ledger entry gets a marker at
 * the quote index of its settlement date, coloured by its event. The x axis is then widened so end
 * markers show whole, and per-colour overlay graphs are drawn over the markers. tooltipText maps a
 * chart index back to a ledger row through the data source.
 */
#include "ScenarioDetailDataSourceChart.h"

#include "BaseChartView.h"
#include "CombinedChartView.h"
#include "Formatting.h"
#include "WeakCall.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace quorvel {

namespace {

// About what the two value axes' labels take of the chart's width.
constexpr double kAxisLabelsWidth = 140;

// The value of the portfolio just after the entry, as a return on the opening amount.
Decimal entryReturn(const ScenarioPortfolio::Transaction& entry, const Decimal& openingAmount)
{
    // Cash net counts as 0 when absent. Example: cash 20 and 98 shares at 10.20 give 1019.60, a
    // return of 0.0196 on an opening amount of 1000.
    const Decimal value = entry.cashNet.value_or(Decimal()) + entry.runningNetShares * entry.mostRecentSharePrice;
    return value / openingAmount - Decimal(1);
}

// QCustomPlot draws one scatter colour per graph: the markers' graph keeps the data set's colour (which the
// legend shows) and a disc-only graph per event colour is laid over it.
void drawMarkerColours(CombinedChartView& chart, const LineChartDataSet& markers, const std::vector<QColor>& colours)
{
    // The markers' graph is found by name; with several matches the last one wins, and with none
    // nothing is drawn.
    QCPGraph* markersGraph = nullptr;
    for (int i = 0; i < chart.graphCount(); ++i) {
        if (chart.graph(i)->name() == markers.label())
            markersGraph = chart.graph(i);
    }
    if (!markersGraph)
        return;
    // With markerRadius 8 every disc is 16 points across.
    const double diameter = 2 * ScenarioDetailDataSourceChart::markerRadius;
    markersGraph->setLineStyle(QCPGraph::lsNone);
    markersGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, markers.color(), diameter));
    // Points are grouped by rgba value, so overlays come out in colour-value order, not marker
    // order; only as many markers as there are colours are paired.
    std::map<QRgb, std::pair<QVector<double>, QVector<double>>> byColour;
    for (std::size_t i = 0; i < markers.entries().size() && i < colours.size(); ++i) {
        auto& points = byColour[colours[i].rgba()];
        points.first.append(markers.entries()[i].x);
        points.second.append(markers.entries()[i].y);
    }
    for (const auto& [rgba, points] : byColour) {
        QCPGraph* graph = chart.addGraph(chart.xAxis, chart.yAxis);
        // Overlays stay out of the legend, which keeps showing only the Buy/Sell data set's
        // colour.
        graph->removeFromLegend();
        graph->setLineStyle(QCPGraph::lsNone);
        const QColor colour = QColor::fromRgba(rgba);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::darkGray, 0.5), colour, diameter));
        graph->setData(points.first, points.second);
    }
    chart.replot(QCustomPlot::rpQueuedReplot);
}

} // namespace

// The base chart and this class share one data source; the three data sets start empty and are
// refilled on every update.
ScenarioDetailDataSourceChart::ScenarioDetailDataSourceChart(std::shared_ptr<ScenarioDetailDataSource> dataSource)
    : ScenarioDataSourceChart(dataSource), m_detailDataSource(std::move(dataSource)),
      m_transactionsDataSet(std::make_shared<LineChartDataSet>()),
      m_portfolioValueDataSet(std::make_shared<LineChartDataSet>()),
      m_buyAndHoldValuesDataSet(std::make_shared<LineChartDataSet>())
{
}

void ScenarioDetailDataSourceChart::configureChart(BaseChartView& chartView)
{
    // The base configuration runs first, then this chart's own data sets are handed to the view.
    ScenarioDataSourceChart::configureChart(chartView);
    chartView.setInteractiveDataSet(m_transactionsDataSet);
    chartView.setNoninteractiveDataSets({m_portfolioValueDataSet, m_buyAndHoldValuesDataSet});

    m_transactionsDataSet->setLabel(QStringLiteral("Buy/Sell"));
    // Line width 0 with circles drawn makes the ledger entries plain points.
    m_transactionsDataSet->setLineWidth(0);
    m_transactionsDataSet->setDrawsCircles(true);
    m_transactionsDataSet->setColors({QColor(Qt::blue)});
    m_transactionsDataSet->setDrawsValues(false);

    m_portfolioValueDataSet->setLabel(QStringLiteral("Strategy Return"));
    m_portfolioValueDataSet->setLineWidth(2);
    m_portfolioValueDataSet->setDrawsCircles(false);
    m_portfolioValueDataSet->setLegendForm(LineChartDataSet::LegendForm::line);
    m_portfolioValueDataSet->setDrawsValues(false);

    m_buyAndHoldValuesDataSet->setLabel(QStringLiteral("Buy & Hold Return"));
    m_buyAndHoldValuesDataSet->setColors({QColor(Qt::black)});
    m_buyAndHoldValuesDataSet->setDrawsCircles(false);
    m_buyAndHoldValuesDataSet->setLegendForm(LineChartDataSet::LegendForm::line);
    m_buyAndHoldValuesDataSet->setDrawsValues(false);

    // The tooltip gets a weak reference to this chart; the lambda receives the base type and casts
    // it back to reach tooltipText.
    chartView.tooltipProvider = weakCall(weak_from_this(), [](ScenarioDataSourceChart& self, int index) {
        return static_cast<ScenarioDetailDataSourceChart&>(self).tooltipText(index);
    });
}

void ScenarioDetailDataSourceChart::updateChartData(BaseChartView& chartView)
{
    const auto& quoteDates = m_detailDataSource->quoteDates();
    const auto& buyAndHoldValues = m_detailDataSource->buyAndHoldValues();
    const auto& analysis = m_detailDataSource->analysis();
    // After a reset or before any complete run one part is missing, and the chart keeps what it
    // shows.
    if (!quoteDates || !buyAndHoldValues || !analysis)
        return;
    const Decimal openingAmount = analysis->openingAmount();

    // Thinned to about two points per pixel column of the chart; a chart too narrow to count any column
    // plots every quote.
    const auto pixelColumns = static_cast<std::size_t>(std::max(0.0, std::floor(2.0 * chartView.width())));
    const std::size_t count = analysis->portfolioValues.size();
    // The step comes from the strategy's value count and is used for both curves.
    const std::size_t step = pixelColumns == 0 ? 1 : std::max<std::size_t>(count / pixelColumns, 1);
    const auto curve = [&](const std::vector<Decimal>& values, LineChartDataSet& dataSet) {
        std::vector<ChartDataEntry> entries;
        for (std::size_t k = 0; k < values.size(); k += step)
            entries.push_back({static_cast<double>(k), (values[k] / openingAmount - Decimal(1)).toDouble()});
        dataSet.replaceEntries(std::move(entries));
    };
    curve(*buyAndHoldValues, *m_buyAndHoldValuesDataSet);
    curve(analysis->portfolioValues, *m_portfolioValueDataSet);

    // Markers: the cursor only moves forward, so entries of one date share its index and an entry that
    // matches no later quote date lands past the last quote.
    std::vector<ChartDataEntry> markers;
    std::vector<QColor> colours;
    std::size_t cursor = 0;
    // Entries and quote dates are both walked in order, so this pass is linear in their combined
    // length.
    for (const auto& transaction : analysis->portfolio->transactions()) {
        const auto& entry = static_cast<const ScenarioPortfolio::Transaction&>(*transaction);
        while (cursor < quoteDates->size() && (*quoteDates)[cursor] != entry.settlementDate())
            ++cursor;
        markers.push_back({static_cast<double>(cursor), entryReturn(entry, openingAmount).toDouble()});
        colours.push_back(colour(ScenarioDetailDataSource::eventColour(entry.eventType)));
    }
    m_transactionsDataSet->replaceEntries(std::move(markers));
    // The colours are kept so drawMarkerColours can overlay them once the chart holds the new
    // data.
    m_markerColours = colours;

    const auto& strategyEntries = m_portfolioValueDataSet->entries();
    const auto& buyAndHoldEntries = m_buyAndHoldValuesDataSet->entries();
    // The verdict uses the last plotted points, which after thinning need not be the final quote.
    if (!strategyEntries.empty() && !buyAndHoldEntries.empty()) {
        const double strategy = strategyEntries.back().y;
        const double buyAndHold = buyAndHoldEntries.back().y;
        // A strategy that did not grow is a loss; one that grew less than buying and holding a caution.
        QColor colour = Formatting::cautionColor();
        // Examples: strategy 0 or NaN gives a loss; strategy 0.12 against buy-and-hold 0.15 a
        // caution; 0.15 against 0.12 a gain.
        if (!(strategy > 0))
            colour = Formatting::lossColor();
        else if (buyAndHold <= strategy)
            colour = Formatting::gainColor();
        m_portfolioValueDataSet->setColors({colour});
    }

    // The first and last quotes' markers stand whole inside the plot: the x axis reaches a marker's radius
    // (in points, at the chart's width) beyond them.
    double lastX = count > 0 ? static_cast<double>(count - 1) : 0;
    for (const auto& marker : m_transactionsDataSet->entries())
        lastX = std::max(lastX, marker.x);
    const double margin = markerRadius + 2;
    const double plotWidth = std::max(chartView.width() - kAxisLabelsWidth - 2 * margin, 50.0);
    // Padding is in index units. Example: width 800 gives plotWidth 800 − 140 − 20 = 640; with
    // lastX 999 the padding is 10 × 999 / 640 ≈ 15.6, never below half an index.
    const double padding = std::max(0.5, margin * std::max(lastX, 1.0) / plotWidth);
    CombinedChartView* chart = chartView.barLineChart();
    chart->chartXAxis().setAxisMinimum(-padding);
    chart->chartXAxis().setAxisMaximum(lastX + padding);

    auto data = std::make_shared<CombinedChartData>();
    data->lineData = std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{
        m_buyAndHoldValuesDataSet, m_portfolioValueDataSet, m_transactionsDataSet});
    chart->setData(std::move(data));
    notifyDataChanged(*chart);
    // The overlay runs after the chart has its new data, since it looks the markers' graph up by
    // name.
    drawMarkerColours(*chart, *m_transactionsDataSet, m_markerColours);
}

AttributedText ScenarioDetailDataSourceChart::tooltipText(int chartIndex) const
{
    // No row means no entry starts at that quote, and the tooltip is empty.
    const auto row = m_detailDataSource->tableRowForChartIndex(chartIndex);
    const auto& analysis = m_detailDataSource->analysis();
    if (!row || !analysis)
        return AttributedText();
    const auto& entry = static_cast<const ScenarioPortfolio::Transaction&>(
        *analysis->portfolio->transactions()[static_cast<std::size_t>(*row)]);
    const QString name = entry.eventType ? ScenarioDetailDataSource::eventName(entry.eventType) : QString();
    const auto* trade = entry.basic.kind.trade();
    // A sale shows its negative sharesAdded; transfers, which are not trades, show "0".
    const QString quantity = trade ? trade->sharesAdded.toString() : QStringLiteral("0");
    // "?" is passed as the fallback text for the price and the gain.
    const QString price = ScenarioDataSource::formatted(m_detailDataSource->currencyFormatter().get(),
                                                        entry.mostRecentSharePrice, QStringLiteral("?"));
    const auto percent = ScenarioDataSource::makePercentFormatter();
    const QString gain =
        ScenarioDataSource::formatted(&percent, entryReturn(entry, analysis->openingAmount()), QStringLiteral("?"));
    return AttributedText(name + QStringLiteral(" (") + quantity + QStringLiteral(" @ ") + price +
                          QStringLiteral("); net gain/loss: ") + gain + QLatin1Char('\n') +
                          m_detailDataSource->dateFormatter().stringFromDate(entry.settlementDate()));
}

} // namespace quorvel
