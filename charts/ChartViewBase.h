#pragma once

#include "ChartViewDelegate.h"
#include "Highlight.h"

#include <optional>
#include <vector>

#include <QPointF>
#include <QString>

class QWidget;

namespace quorvel {

// What the combined chart and the pie chart share: the delegate, the highlights and the hit test.
class ChartViewBase {
public:
    virtual ~ChartViewBase() = default;

    virtual QWidget* widget() = 0;

    // Not owned; the delegate clears itself before it goes away.
    ChartViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ChartViewDelegate* delegate) { m_delegate = delegate; }

    // Whether any data is set; without it the chart draws noDataText().
    virtual bool hasData() const = 0;
    // Drops the data (the chart then draws its no-data text once told that its data changed).
    virtual void clearData() = 0;
    // Rereads the data and its data sets and redraws.
    virtual void notifyDataSetChanged() = 0;

    QString noDataText() const { return m_noDataText; }
    // "No chart data available.", the text a chart starts with.
    static QString plainNoDataText() { return QStringLiteral("No chart data available."); }
    void setNoDataText(const QString& text) { m_noDataText = text; }

    // The entry nearest to a point in this view's coordinates, among the data sets that may highlight;
    // nothing when there is no data or the point lies outside the plot.
    virtual std::optional<Highlight> highlightForPoint(QPointF point) const = 0;

    // Marks one entry, or none; the delegate is told only when asked to.
    void highlightValue(std::optional<Highlight> highlight, bool callDelegate);
    const std::vector<Highlight>& highlighted() const { return m_highlighted; }

protected:
    virtual void highlightChanged() = 0; // redraw
    // A click at a point: selects the entry there, or removes the selection when there is none or the
    // previous click selected that entry (highlights made by hovering do not count); tells the delegate.
    void performTap(QPointF point);

private:
    ChartViewDelegate* m_delegate = nullptr;
    std::vector<Highlight> m_highlighted;
    std::optional<Highlight> m_lastTapped;
    QString m_noDataText = plainNoDataText();
};

} // namespace quorvel
