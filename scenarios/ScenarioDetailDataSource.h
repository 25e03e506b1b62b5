#pragma once

#include "DateFormatter.h"
#include "Dispatch.h"
#include "ScenarioAnalyzer.h"
#include "ScenarioDataSource.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// The data source of the single-scenario tab: replays the strategy and buy and hold once each over the whole
// period (off the main thread), and presents the strategy's ledger entries as an eight-column table, a summary
// line, and the inputs of the return chart (quote starts, the strategy's analysis, buy-and-hold values).
class ScenarioDetailDataSource : public ScenarioDataSource {
public:
    using EventType = ScenarioPortfolio::Transaction::EventType;
    // The table's and tooltips' date formatter for an equity (the view installs the application's, which
    // honours the user's time-zone preference). Default: long date in the equity's calendar.
    using DateFormatterProvider = std::function<DateFormatter(const EquityInfo&)>;

    ScenarioDetailDataSource();

    void setDateFormatterProvider(DateFormatterProvider provider) { m_dateFormatterProvider = std::move(provider); }
    // The queue the replays run on: the global queue of user-initiated priority unless another is set.
    void setReplayQueue(std::shared_ptr<DispatchQueue> queue) { m_replayQueue = std::move(queue); }

    // Starts a run on a global queue and returns at once; the results are stored, and the completion called,
    // on the main queue. Runs are not cancelled, but only the latest leaves its results: one superseded by a later
    // run or a reset stores nothing when it ends, yet its completion is still called. A period without a
    // bar with prices leaves no rows and no chart inputs, and its summary says that it holds no prices.
    void analyze(std::shared_ptr<EquityInfo> equity, std::vector<Quote> quotes, Decimal initialInvestment,
                 InvestmentStrategy strategy, Completion completion) override;
    // Forgets the latest run's quote dates, analysis and buy-and-hold values (the summary stays); a run still
    // under way stores nothing.
    void reset() override;
    // The strategy's ledger entries: open, trades, close.
    int numberOfRows() const override;
    std::optional<Cell> objectValue(const QString& ident, int row) const override;
    // The first row whose settlement date is the quote start of the index, and back.
    std::optional<int> tableRowForChartIndex(int index) const override;
    std::optional<int> chartIndexForTableRow(int row) const override;

    // What the chart is built from: chart index i is quote i.
    const std::optional<std::vector<Date>>& quoteDates() const { return m_quoteDates; }
    const std::optional<ScenarioAnalyzer::Analysis>& analysis() const { return m_analysis; }
    const std::optional<std::vector<Decimal>>& buyAndHoldValues() const { return m_buyAndHoldValues; }
    const DateFormatter& dateFormatter() const { return m_dateFormatter; }

    // "Open", "Close", "Buy", "Sell", "Buy Stop", "Sell Stop"; "—" for none.
    static QString eventName(std::optional<EventType> event);
    static EventColour eventColour(std::optional<EventType> event);

private:
    const ScenarioPortfolio::Transaction* entry(int row) const;

    std::optional<std::vector<Date>> m_quoteDates;
    std::optional<ScenarioAnalyzer::Analysis> m_analysis;
    std::optional<std::vector<Decimal>> m_buyAndHoldValues;
    std::shared_ptr<DispatchQueue> m_replayQueue;
    DateFormatter m_dateFormatter;
    DateFormatterProvider m_dateFormatterProvider;
    // The number of the latest run (main queue only); a reset also takes a number, so that no earlier run matches.
    uint64_t m_runNumber = 0;
};

} // namespace quorvel
