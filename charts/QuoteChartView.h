#pragma once

#include "CandleChartDataSet.h"
#include "LineChartDataSet.h"
#include "MoneyChartView.h"
#include "Quote.h"
#include "QuoteQuery.h"

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// An equity's quotes on the money chart: a candle from high to low and a point of the close line per
// quote. In presentation mode (the equity tabs) with axes, grid, legend, date lines and an interactive
// close line; in thumbnail mode (watchlist rows) bare, framed and inert to the mouse. For the current
// trading period the x axis is minutes from the period's start, so a partly elapsed day fills part of
// the width; otherwise it is the quote's index. Callers set the mode once, then the currency, and
// receive quote indices in their tooltip and selection callbacks.
class QuoteChartView : public MoneyChartView {
    Q_OBJECT
public:
    enum class Mode { presentation, thumbnail };

    explicit QuoteChartView(QWidget* parent = nullptr);

    std::optional<Mode> mode() const { return m_mode; }
    // Restyles the chart for the mode; nothing for none.
    void setMode(std::optional<Mode> mode);

    // Created with the view and reused by every display.
    const std::shared_ptr<CandleChartDataSet>& candleDataSet() const { return m_candleDataSet; }
    const std::shared_ptr<LineChartDataSet>& lineDataSet() const { return m_lineDataSet; }

    // Replaces the drawing with the quotes (oldest first) that answer the query; nothing while the view
    // has no mode. A quote without high or low has no candle, one without close no line point.
    void displayQuotes(const std::vector<Quote>& quotes, const QuoteQuery& query);

    // Whether the query's bars are of a day or longer: each stands for its sessions and is dated by the day it
    // starts on at the exchange (its end is the next session's start: a Friday's bar ends on Saturday). Shorter
    // bars are dated by their ends.
    static bool barsStandForDays(const QuoteQuery& query);

private:
    std::optional<Mode> m_mode;
    std::shared_ptr<CandleChartDataSet> m_candleDataSet = std::make_shared<CandleChartDataSet>();
    std::shared_ptr<LineChartDataSet> m_lineDataSet = std::make_shared<LineChartDataSet>();
};

} // namespace quorvel
