#pragma once

#include "AttributedText.h"
#include "ChartData.h"
#include "ChartDataSet.h"
#include "ChartViewDelegate.h"
#include "CombinedChartView.h"
#include "PieChartView.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QPointer>
#include <QWidget>

class QLabel;

namespace quorvel {

// The view through which every chart of the application is shown. It hosts one chart, a combined
// chart or a pie chart, made when first asked for, and adds what the charts share: one interactive
// data set that highlights under the pointer and drives a tooltip panel, data sets that never
// highlight, and selection and double-click signals that speak in data indices (positions in the
// caller's own list) rather than in chart coordinates. Two conversion functions translate between a
// data index and an x position; by default the entry for index i sits at x = i.
//
// Without an interactive data set the view is transparent to the mouse, so a thumbnail chart in a
// table row leaves the row's clicks to the row. Main thread only.
class BaseChartView : public QWidget, protected ChartViewDelegate {
    Q_OBJECT
public:
    using UnderlyingChartView = std::variant<CombinedChartView*, PieChartView*>;

    explicit BaseChartView(QWidget* parent = nullptr);
    ~BaseChartView() override;

    // The chart data objects a hosted chart shows: the combined chart's sub-data in order (empty
    // without data), or the pie chart's data as the only element (empty without data).
    static std::vector<std::shared_ptr<ChartData>> allChartData(const UnderlyingChartView& chartView);

    std::optional<UnderlyingChartView> underlyingChartView() const { return m_underlyingChartView; }
    // The hosted chart of that kind, made when needed; making one replaces a chart of the other kind
    // (which is detached and deleted). The data sets stay as they were.
    CombinedChartView* barLineChart();
    PieChartView* pieChart();

    const std::shared_ptr<ChartDataSet>& interactiveDataSet() const { return m_interactiveDataSet; }
    // Enables highlighting on the set, styles its highlight and builds the tooltip panel; nullptr hides
    // and drops the panel and makes the view transparent to the mouse again.
    void setInteractiveDataSet(std::shared_ptr<ChartDataSet> dataSet);
    const std::vector<std::shared_ptr<ChartDataSet>>& noninteractiveDataSets() const
    {
        return m_noninteractiveDataSets;
    }
    // Turns highlighting off on every set given.
    void setNoninteractiveDataSets(std::vector<std::shared_ptr<ChartDataSet>> dataSets);

    // The tooltip of a data index; without it no tooltip shows. It must accept every index
    // convertXFromGraphToDataIndex can give.
    std::function<AttributedText(int)> tooltipProvider;
    // Data index to x position, and back.
    std::function<double(int)> convertXFromDataIndexToGraph;
    std::function<int(double)> convertXFromGraphToDataIndex;

    // The tooltip panel (a frameless tool window) and its label; null when there is none.
    QWidget* mouseoverWindow() const { return m_mouseoverWindow; }
    QLabel* mouseoverLabel() const { return m_mouseoverLabel; }
    // The data index last found under the pointer.
    std::optional<int> currentMouseoverDataIndex() const { return m_currentMouseoverDataIndex; }

    // Removes the hosted chart's highlight (the delegate is not told) and data, so that it shows its
    // no-data text; nothing without a hosted chart.
    virtual void clear();

    // The default conversions.
    static double defaultDataIndexToGraph(int index) { return static_cast<double>(index); }
    static int defaultGraphToDataIndex(double x) { return static_cast<int>(x); }

signals:
    // The data index of the point the user selected, or nothing when the selection was removed.
    void valueSelected(std::optional<int> index);
    // The data index of the point under a double click.
    void valueDoubleClicked(std::optional<int> index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void chartValueSelected(const Highlight& highlight) override;
    void chartValueNothingSelected() override;
    void chartScaled(double scaleX, double scaleY) override;

private:
    ChartViewBase* hostedChart() const;
    void host(UnderlyingChartView chartView);
    void buildMouseoverWindow();
    void mouseMoved(QMouseEvent* event);
    void mouseExited();

    std::optional<UnderlyingChartView> m_underlyingChartView;
    std::shared_ptr<ChartDataSet> m_interactiveDataSet;
    std::vector<std::shared_ptr<ChartDataSet>> m_noninteractiveDataSets;
    QPointer<QWidget> m_mouseoverWindow; // owned: a child window of this view
    QPointer<QLabel> m_mouseoverLabel;
    std::optional<int> m_currentMouseoverDataIndex;
    QPointF m_lastMousePosition; // of the latest mouse event on the hosted chart, in its coordinates
};

} // namespace quorvel
