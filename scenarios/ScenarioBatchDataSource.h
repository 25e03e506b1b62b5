#pragma once

#include "DateRange.h"
#include "Dispatch.h"
#include "ScenarioAnalyzer.h"
#include "ScenarioDataSource.h"
#include "YearMonthDay.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

namespace quorvel {

// The data source of the batch tab: replays the strategy and buy and hold over many sub-periods of the same
// quotes, in parallel on its own concurrent queue, and presents one result per range, sorted by date, as a
// summary line, a six-column table and the period returns the bar chart draws (chart index i is row i).
class ScenarioBatchDataSource : public ScenarioDataSource {
public:
    struct BatchResult {
        // From the start of the range's first quote to the end of its last.
        DateRange dateRange;
        // The strategy's replay over the range.
        ScenarioAnalyzer::Analysis analysis;
        Decimal buyAndHoldReturn;
        Decimal strategyPeriodReturn;
        // The period return × (252 ÷ trading days): a simple scaling, not compounded; NaN without trading days.
        Decimal strategyAnnualizedReturn;
        // The start of the range's last quote, on the day of the session it stands for, wherever its end falls: a
        // daily bar ends at the next session's opening, a day later.
        Date lastQuoteStart;

        // The range's trading days (ScenarioAnalyzer::tradingDay): its first quote's and its last quote's.
        std::pair<YearMonthDay, YearMonthDay> days(const Calendar& calendar) const;
        // What the result's row and tooltip name: its date range, or the whole days from its first to its last when
        // its last quote runs on past the day it starts (a daily bar), so that they name the days it holds.
        DateRange namedRange(const Calendar& calendar) const;
    };

    // The batch methodology: the index ranges (non-empty, within the quotes) to replay.
    using QuoteRangeProvider = std::function<std::vector<ScenarioAnalyzer::IndexRange>(const ScenarioAnalyzer&)>;
    // The text of a result's period in the equity's terms (the view installs the application's formatting).
    using DateRangeTextProvider = std::function<QString(const DateRange&, const EquityInfo&)>;

    // The error a run without a range provider completes with.
    struct MissingMethodologyError : std::exception {
        static constexpr int code = 999;
        static QString domain() { return QStringLiteral("vemtar.quorvel.ScenarioBatchDataSource"); }
        const char* what() const noexcept override;
    };

    ScenarioBatchDataSource();
    ~ScenarioBatchDataSource() override;

    const QuoteRangeProvider& quoteRangeProvider() const { return m_quoteRangeProvider; }
    void setQuoteRangeProvider(QuoteRangeProvider provider) { m_quoteRangeProvider = std::move(provider); }
    void setDateRangeTextProvider(DateRangeTextProvider provider) { m_dateRangeTextProvider = std::move(provider); }

    const std::shared_ptr<EquityInfo>& equity() const { return m_equity; }
    // The latest finished run's results, ascending by start, then by end.
    const std::vector<BatchResult>& results() const { return m_results; }

    // Without a range provider: prints a line and completes with MissingMethodologyError before returning.
    // Otherwise replays every range on the queue and finishes on the main queue: results stored, summary
    // replaced, completion called with the error of a failed range (the last one recorded), if any. A range
    // without a bar with prices gives no result; when no range gives one, the summary says the period holds no
    // prices.
    void analyze(std::shared_ptr<EquityInfo> equity, std::vector<Quote> quotes, Decimal initialInvestment,
                 InvestmentStrategy strategy, Completion completion) override;
    // Cancels what has not started, stops what has at its next bar (without waiting for it), and forgets the
    // equity and the results. The run in progress then publishes nothing (neither results nor summary) and leaves
    // a later run alone; its completion is still called, once its items have ended.
    void reset() override;
    int numberOfRows() const override;
    std::optional<Cell> objectValue(const QString& ident, int row) const override;

    // Two lines: the period return, then the period and its trading days ("(21 days)"); empty without an
    // equity or for an index outside the results.
    QString tooltipText(int index) const;

private:
    struct Run;

    QuoteRangeProvider m_quoteRangeProvider;
    DateRangeTextProvider m_dateRangeTextProvider;
    std::shared_ptr<EquityInfo> m_equity;
    std::vector<BatchResult> m_results;
    const std::shared_ptr<DispatchQueue> m_dispatchQueue;
    DispatchGroup m_dispatchGroup;
    std::optional<std::vector<std::shared_ptr<DispatchWorkItem>>> m_currentWorkItems;
    // The run in progress, which the work items above belong to.
    std::shared_ptr<Run> m_currentRun;
};

} // namespace quorvel
