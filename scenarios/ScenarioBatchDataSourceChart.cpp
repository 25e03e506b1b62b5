/*
 * Draws the batch tab's bar chart: for each result of the batch data source, one translucent black
 * buy-and-hold bar and one strategy bar, green for a gain and red otherwise, with a tooltip taken
 * from the data source. updateChartData rebuilds both data sets from the results and places each
 * result in its own unit slot on the x axis. It then hands the data to the chart and calls
 * drawBarColoursAndLegend last. That helper splits the strategy bars into one QCustomPlot series
 * per colour and replaces the legend with SwatchesLegendItem entries that group colour squares
 * under one label. Both the legend and the helper's lookup of the strategy plottable read the
 * labels that configureChart sets.
 */
#include "ScenarioBatchDataSourceChart.h"

#include "BaseChartView.h"
#include "CombinedChartView.h"
#include "Formatting.h"
#include "WeakCall.h"

#include <algorithm>
#include <map>

namespace quorvel {

namespace {

// One legend entry drawn as one or more colour squares side by side and then its label: an entry without a
// label of its own shares the next entry's, so the green and the red square stand together before
// "Strategy Return" rather than on a line of their own.
class SwatchesLegendItem : public QCPAbstractLegendItem {
public:
    SwatchesLegendItem(QCPLegend* legend, QList<QColor> colours, QString label)
        : QCPAbstractLegendItem(legend), m_colours(std::move(colours)), m_label(std::move(label))
    {
    }

    QSize minimumOuterSizeHint() const override
    {
        const QFontMetrics metrics(mParentLegend->font());
        const QSize icon = mParentLegend->iconSize();
        // Squares are icon-height wide, with a gap between them and none after the last. For
        // example, two colours with a 10-pixel icon height give 2 × 12 − 2 = 22.
        int width = static_cast<int>(m_colours.size()) * (icon.height() + kSwatchGap) - kSwatchGap;
        if (!m_label.isEmpty())
            width += mParentLegend->iconTextPadding() + metrics.horizontalAdvance(m_label);
        const int height = std::max(icon.height(), metrics.height());
        return QSize(width + mMargins.left() + mMargins.right(), height + mMargins.top() + mMargins.bottom());
    }

protected:
    void draw(QCPPainter* painter) override
    {
        const QSize icon = mParentLegend->iconSize();
        const QFontMetrics metrics(mParentLegend->font());
        const int side = icon.height();
        int x = mRect.left();
        // Centres the squares vertically in the item's rect.
        const int top = mRect.top() + (mRect.height() - side) / 2;
        for (const QColor& colour : m_colours) {
            painter->fillRect(QRect(x, top, side, side), colour);
            x += side + kSwatchGap;
        }
        if (m_label.isEmpty())
            return;
        // The loop left x one gap past the last square. This swaps that gap for the legend's text
        // padding, matching the width that minimumOuterSizeHint reserves.
        x += mParentLegend->iconTextPadding() - kSwatchGap;
        painter->setFont(mParentLegend->font());
        painter->setPen(mParentLegend->textColor());
        painter->drawText(QRect(x, mRect.top(), metrics.horizontalAdvance(m_label) + 1, mRect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, m_label);
    }

private:
    static constexpr int kSwatchGap = 2;
    QList<QColor> m_colours;
    QString m_label;
};

// QCustomPlot fills a bar series in one colour and lists every series in its legend: the strategy's bars
// are drawn again one series per colour, and the legend is made anew of items that each show a label's colours.
void drawBarColoursAndLegend(CombinedChartView& chart, const BarChartDataSet& strategy,
                             const std::vector<ScenarioBatchDataSourceChart::LegendEntry>& legendEntries)
{
    QCPBars* strategyBars = nullptr;
    // Takes the last bar plottable whose name equals the strategy's label. When none matches, only
    // the legend is rebuilt.
    for (int i = 0; i < chart.plottableCount(); ++i) {
        auto* bars = qobject_cast<QCPBars*>(chart.plottable(i));
        if (bars && bars->name() == strategy.label())
            strategyBars = bars;
    }
    if (strategyBars) {
        // Groups the bars by colour. The map orders the new series by RGBA value, not by bar
        // index.
        std::map<QRgb, std::pair<QVector<double>, QVector<double>>> byColour;
        for (std::size_t i = 0; i < strategy.entries().size(); ++i) {
            auto& points = byColour[strategy.color(i).rgba()];
            points.first.append(strategy.entries()[i].x);
            points.second.append(strategy.entries()[i].y);
        }
        // The original series stays in the plot but empty, so its bars are not drawn beneath the
        // coloured ones. Each new series copies its width and has no outline.
        strategyBars->data()->clear();
        for (const auto& [rgba, points] : byColour) {
            auto* bars = new QCPBars(chart.xAxis, chart.yAxis);
            bars->setWidth(strategyBars->width());
            bars->setPen(Qt::NoPen);
            bars->setBrush(QColor::fromRgba(rgba));
            bars->setData(points.first, points.second);
        }
    }
    chart.legend->clearItems();
    QList<QColor> pending;
    // A colour without a label waits for the next labelled entry. With updateChartData's three
    // entries this gives two items: the grey square with "Buy & Hold Return", and the green and
    // red squares with "Strategy Return". Every item gets at least one colour.
    for (const auto& entry : legendEntries) {
        pending.append(entry.colour);
        if (entry.label.isEmpty())
            continue;
        chart.legend->addItem(new SwatchesLegendItem(chart.legend, pending, entry.label));
        pending.clear();
    }
    // Colours left after the last label still appear, as squares with no text.
    if (!pending.isEmpty())
        chart.legend->addItem(new SwatchesLegendItem(chart.legend, pending, QString()));
    chart.replot(QCustomPlot::rpQueuedReplot);
}

} // namespace

ScenarioBatchDataSourceChart::ScenarioBatchDataSourceChart(std::shared_ptr<ScenarioBatchDataSource> dataSource)
    : ScenarioDataSourceChart(dataSource), m_batchDataSource(std::move(dataSource)),
      m_buyAndHoldPeriodReturnsDataSet(std::make_shared<BarChartDataSet>()),
      m_strategyPeriodReturnsDataSet(std::make_shared<BarChartDataSet>())
{
}

void ScenarioBatchDataSourceChart::configureChart(BaseChartView& chartView)
{
    ScenarioDataSourceChart::configureChart(chartView);
    chartView.setInteractiveDataSet(m_strategyPeriodReturnsDataSet);
    chartView.setNoninteractiveDataSets({m_buyAndHoldPeriodReturnsDataSet});
    m_buyAndHoldPeriodReturnsDataSet->setLabel(QStringLiteral("Buy & Hold Return"));
    m_buyAndHoldPeriodReturnsDataSet->setColors({QColor::fromRgbF(0, 0, 0, 0.25f)});
    m_strategyPeriodReturnsDataSet->setLabel(QStringLiteral("Strategy Return"));
    m_buyAndHoldPeriodReturnsDataSet->setDrawsValues(false);
    m_strategyPeriodReturnsDataSet->setDrawsValues(false);

    // Holds the data source weakly, so the chart view does not keep it alive. The index is the bar
    // index, which equals the result row.
    chartView.tooltipProvider =
        weakCall(std::weak_ptr(m_batchDataSource), [](ScenarioBatchDataSource& dataSource, int index) {
            return AttributedText(dataSource.tooltipText(index));
        });
}

void ScenarioBatchDataSourceChart::updateChartData(BaseChartView& chartView)
{
    CombinedChartView* chart = chartView.barLineChart();
    const auto& results = m_batchDataSource->results();
    std::vector<ChartDataEntry> buyAndHold;
    std::vector<ChartDataEntry> strategy;
    QList<QColor> colours;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const double x = static_cast<double>(i);
        // Places buy and hold 0.1 to the left of the strategy bar of the same result.
        buyAndHold.push_back({x - 0.1, results[i].buyAndHoldReturn.toDouble()});
        strategy.push_back({x, results[i].strategyPeriodReturn.toDouble()});
        // A return of exactly zero is not a gain.
        colours.append(results[i].strategyPeriodReturn > Decimal(0) ? Formatting::gainColor()
                                                                    : Formatting::lossColor());
    }
    m_buyAndHoldPeriodReturnsDataSet->replaceEntries(std::move(buyAndHold));
    m_strategyPeriodReturnsDataSet->replaceEntries(std::move(strategy));
    m_strategyPeriodReturnsDataSet->setColors(colours);

    // Each result i gets the slot from i − 0.5 to i + 0.5, so three results give −0.5 to 2.5.
    chart->chartXAxis().setAxisMinimum(-0.5);
    chart->chartXAxis().setAxisMaximum(static_cast<double>(results.size()) - 0.5);

    // The buy-and-hold set has a single colour, so colour 0 is the one its bars use.
    m_legendEntries = {{m_buyAndHoldPeriodReturnsDataSet->label(), m_buyAndHoldPeriodReturnsDataSet->color(0)},
                       {QString(), Formatting::gainColor()},
                       {m_strategyPeriodReturnsDataSet->label(), Formatting::lossColor()}};

    auto data = std::make_shared<CombinedChartData>();
    data->barData = std::make_shared<ChartData>(
        std::vector<std::shared_ptr<ChartDataSet>>{m_buyAndHoldPeriodReturnsDataSet, m_strategyPeriodReturnsDataSet});
    // drawBarColoursAndLegend runs after the data is set and notified, since it works on the
    // plottables the chart holds at that point.
    chart->setData(std::move(data));
    notifyDataChanged(*chart);
    drawBarColoursAndLegend(*chart, *m_strategyPeriodReturnsDataSet, m_legendEntries);
}

} // namespace quorvel
