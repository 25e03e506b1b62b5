#pragma once

#include "BaseChartView.h"
#include "Calendar.h"
#include "Currency.h"
#include "Date.h"
#include "DateRange.h"
#include "MoneyAxisRenderer.h"
#include "PercentageAxisRenderer.h"

#include <optional>
#include <utility>
#include <vector>

#include <QColor>

namespace quorvel {

// The chart of one money series over time: a combined chart whose left axis shows amounts in the
// series' currency with a scale letter, whose right axis shows the same heights as the change from the
// opening value, with a dashed opening-value line in the colour of the trend and dashed date lines
// where the year, month, day or hour changes.
//
// Typical use: clear(); setCurrency(); give the chart data to barLineChart(); setInteractiveDataSet();
// prescribe the opening and closing values where the caller knows better than the first and last
// points; addOpeningValueLimitLine(); addDateLimitLines().
class MoneyChartView : public BaseChartView {
    Q_OBJECT
public:
    explicit MoneyChartView(QWidget* parent = nullptr);

    std::optional<double> prescribedOpeningValue() const { return m_prescribedOpeningValue; }
    void setPrescribedOpeningValue(std::optional<double> value) { m_prescribedOpeningValue = value; }
    std::optional<double> prescribedClosingValue() const { return m_prescribedClosingValue; }
    void setPrescribedClosingValue(std::optional<double> value) { m_prescribedClosingValue = value; }

    // The prescribed value, else the y of the interactive data set's first (last) entry.
    std::optional<double> openingValue() const;
    std::optional<double> closingValue() const;
    // Gain colour when the series closed at or above its opening, loss colour below; black when either
    // value is missing.
    QColor trendColor() const;

    // The currency of the money axis; every assignment installs a new currency-accounting formatter in
    // the money renderer (no code for none: the locale's currency symbol).
    const std::optional<Currency>& currency() const { return m_currency; }
    void setCurrency(std::optional<Currency> currency);

    // The horizontal line at the opening value on the left axis; nothing without an opening value.
    void addOpeningValueLimitLine();
    // What the dates of the points stand for: moments, labelled in the zone the user prefers, or days of the
    // calendar (a daily bar stands for its session), labelled as the calendar's days wherever the user is.
    enum class DatePoints { moments, days };
    // Vertical lines on the x axis at the first point and wherever the year, month, day or hour (by the
    // span of the range) changes from one point to the next, labelled with the date. Years and months are
    // those the labels are written in, the locale's calendar's (a Persian month begins on its first day
    // under fa_IR), and every unit is counted in the zone the labels read in. `points` holds the x
    // position and the date of each entry, in display order.
    void addDateLimitLines(const std::vector<std::pair<double, Date>>& points, const DateRange& range,
                           const Calendar& calendar, DatePoints dates = DatePoints::moments);

    // Also forgets the prescribed values and removes the limit lines of the x and left axes.
    void clear() override;

    std::shared_ptr<MoneyAxisRenderer> moneyAxisRenderer();
    std::shared_ptr<PercentageAxisRenderer> percentageAxisRenderer();

private:
    std::optional<double> m_prescribedOpeningValue;
    std::optional<double> m_prescribedClosingValue;
    std::optional<Currency> m_currency;
};

} // namespace quorvel
