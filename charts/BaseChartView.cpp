/*
 * Implements the hosting view: host() makes a combined or pie chart a child widget, filters its
 * events and becomes its delegate, detaching and deleting any chart hosted before. Pointer moves
 * reach mouseMoved through the filter, which turns the highlight under the pointer into a data
 * index and refreshes the tooltip panel only when that index changes. Delegate callbacks convert x
 * positions to data indices before emitting signals, and the position kept by the filter lets
 * chartScaled find the point under a double click.
 */
#include "BaseChartView.h"

#include "BarChartDataSet.h"
#include "CandleChartDataSet.h"
#include "LineChartDataSet.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quorvel {

BaseChartView::BaseChartView(QWidget* parent)
    : QWidget(parent), convertXFromDataIndexToGraph(defaultDataIndexToGraph),
      convertXFromGraphToDataIndex(defaultGraphToDataIndex)
{
    // The view starts transparent to the mouse; setInteractiveDataSet lifts that once a set is
    // given.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

BaseChartView::~BaseChartView()
{
    // Unhooks the chart so it stops calling back into, or sending filtered events to, a view being
    // destroyed.
    if (ChartViewBase* chart = hostedChart()) {
        chart->setDelegate(nullptr);
        chart->widget()->removeEventFilter(this);
    }
}

std::vector<std::shared_ptr<ChartData>> BaseChartView::allChartData(const UnderlyingChartView& chartView)
{
    if (auto* const* combined = std::get_if<CombinedChartView*>(&chartView)) {
        if (!(*combined)->data())
            return {};
        return (*combined)->data()->allData();
    }
    // std::get is reached only when the variant does not hold the combined chart, so it holds the
    // pie chart and cannot throw.
    PieChartView* pie = std::get<PieChartView*>(chartView);
    if (!pie->data())
        return {};
    return {pie->data()};
}

ChartViewBase* BaseChartView::hostedChart() const
{
    if (!m_underlyingChartView)
        return nullptr;
    return std::visit([](auto* chart) -> ChartViewBase* { return chart; }, *m_underlyingChartView);
}

void BaseChartView::host(UnderlyingChartView chartView)
{
    // The old chart is unhooked before deleteLater, so it sends nothing here while its deletion
    // waits for the event loop.
    if (ChartViewBase* old = hostedChart()) {
        old->setDelegate(nullptr);
        QWidget* oldWidget = old->widget();
        oldWidget->removeEventFilter(this);
        oldWidget->setParent(nullptr);
        oldWidget->deleteLater();
    }
    m_underlyingChartView = chartView;
    ChartViewBase* chart = hostedChart();
    QWidget* widget = chart->widget();
    widget->setParent(this);
    widget->setGeometry(rect());
    // Tracking delivers move events with no button pressed, which the tooltip relies on.
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    widget->show();
    chart->setDelegate(this);
}

CombinedChartView* BaseChartView::barLineChart()
{
    // An existing combined chart is returned as is; a pie chart in its place is replaced through
    // host().
    if (m_underlyingChartView)
        if (auto* const* combined = std::get_if<CombinedChartView*>(&*m_underlyingChartView))
            return *combined;
    auto* chart = new CombinedChartView;
    host(chart);
    // Zooming by gesture is off, but a double click still reaches chartScaled(): the double-click signal.
    chart->setScaleEnabled(false);
    chart->setDoubleClickToZoomEnabled(true);
    return chart;
}

PieChartView* BaseChartView::pieChart()
{
    if (m_underlyingChartView)
        if (auto* const* pie = std::get_if<PieChartView*>(&*m_underlyingChartView))
            return *pie;
    auto* chart = new PieChartView;
    host(chart);
    return chart;
}

void BaseChartView::setInteractiveDataSet(std::shared_ptr<ChartDataSet> dataSet)
{
    m_interactiveDataSet = std::move(dataSet);
    // The view is transparent exactly when there is no interactive set, leaving clicks to the
    // widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_interactiveDataSet);
    if (!m_interactiveDataSet) {
        if (m_mouseoverWindow) {
            m_mouseoverWindow->hide();
            // Deleting the panel also deletes its child label, so both QPointer fields turn null;
            // mouseMoved then returns early, and a later set rebuilds the panel.
            delete m_mouseoverWindow.data();
        }
        return;
    }
    m_interactiveDataSet->setHighlightEnabled(true);
    // Only sets other than pie sets get the palette's highlight colour, a width of 1 and dashes of
    // 5 on, 3 off.
    if (m_interactiveDataSet->kind() != ChartDataSet::Kind::pie) {
        m_interactiveDataSet->setHighlightColor(QApplication::palette().color(QPalette::Highlight));
        m_interactiveDataSet->setHighlightLineWidth(1.0);
        m_interactiveDataSet->setHighlightDashLengths({5, 3});
    }
    if (!m_mouseoverWindow)
        buildMouseoverWindow();
}

void BaseChartView::setNoninteractiveDataSets(std::vector<std::shared_ptr<ChartDataSet>> dataSets)
{
    m_noninteractiveDataSets = std::move(dataSets);
    for (const auto& dataSet : m_noninteractiveDataSets)
        dataSet->setHighlightEnabled(false);
}

void BaseChartView::buildMouseoverWindow()
{
    // A tool-tip window parented to this view, so it is deleted with the view and floats above
    // other windows.
    auto* panel = new QFrame(this, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setBackgroundRole(QPalette::ToolTipBase);
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* label = new QLabel(panel);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(label);
    m_mouseoverWindow = panel;
    m_mouseoverLabel = label;
}

void BaseChartView::clear()
{
    if (ChartViewBase* chart = hostedChart()) {
        chart->highlightValue(std::nullopt, false);
        chart->clearData();
    }
}

void BaseChartView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (ChartViewBase* chart = hostedChart())
        chart->widget()->setGeometry(rect());
}

bool BaseChartView::eventFilter(QObject* watched, QEvent* event)
{
    ChartViewBase* chart = hostedChart();
    if (!chart || watched != chart->widget())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        m_lastMousePosition = static_cast<QMouseEvent*>(event)->position();
        mouseMoved(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Clicks only record the position; chartScaled uses it to find the point under a double
        // click.
        m_lastMousePosition = static_cast<QMouseEvent*>(event)->position();
        break;
    case QEvent::Leave:
        mouseExited();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void BaseChartView::mouseMoved(QMouseEvent* event)
{
    ChartViewBase* chart = hostedChart();
    if (!chart || !isVisible() || !m_mouseoverWindow || !m_mouseoverLabel)
        return;
    const std::optional<Highlight> highlight = chart->highlightForPoint(event->position());
    if (highlight) {
        // With the default conversion a highlight at x = 12.7 gives index 12; further moves within
        // that entry return here without redrawing.
        const int index = convertXFromGraphToDataIndex(highlight->x);
        if (m_currentMouseoverDataIndex == index)
            return;
        m_currentMouseoverDataIndex = index;
    } else {
        if (!m_currentMouseoverDataIndex)
            return;
        m_currentMouseoverDataIndex.reset();
    }
    chart->highlightValue(highlight, false);
    // The panel shows only with both a provider and an index; otherwise it is hidden, for instance
    // when the pointer leaves every entry.
    if (tooltipProvider && m_currentMouseoverDataIndex) {
        m_mouseoverLabel->setText(tooltipProvider(*m_currentMouseoverDataIndex).toHtml());
        m_mouseoverWindow->adjustSize();
        // The panel sits 15 px right of and below the pointer's screen position, keeping it off
        // the cursor.
        m_mouseoverWindow->move(event->globalPosition().toPoint() + QPoint(15, 15));
        m_mouseoverWindow->show();
    } else {
        m_mouseoverWindow->hide();
    }
}

void BaseChartView::mouseExited()
{
    // Clears the highlight and hides the panel but keeps the last data index.
    if (ChartViewBase* chart = hostedChart())
        chart->highlightValue(std::nullopt, false);
    if (m_mouseoverWindow)
        m_mouseoverWindow->hide();
}

void BaseChartView::chartValueSelected(const Highlight& highlight)
{
    emit valueSelected(convertXFromGraphToDataIndex(highlight.x));
}

void BaseChartView::chartValueNothingSelected()
{
    emit valueSelected(std::nullopt);
}

void BaseChartView::chartScaled(double, double)
{
    ChartViewBase* chart = hostedChart();
    if (!chart)
        return;
    Highlight highlight;
    // With nothing highlighted, the point under the last recorded position is highlighted and
    // reported as selected first, so a double click also selects; a miss emits nothing.
    if (chart->highlighted().empty()) {
        const std::optional<Highlight> found = chart->highlightForPoint(m_lastMousePosition);
        if (!found)
            return;
        highlight = *found;
        chart->highlightValue(highlight, false);
        emit valueSelected(convertXFromGraphToDataIndex(highlight.x));
    } else {
        highlight = chart->highlighted().front();
    }
    emit valueDoubleClicked(convertXFromGraphToDataIndex(highlight.x));
}

} // namespace quorvel
