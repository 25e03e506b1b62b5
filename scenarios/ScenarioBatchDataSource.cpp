#include "ScenarioBatchDataSource.h"

#include "DateFormatter.h"
#include "WeakCall.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace quorvel {

namespace {

// The period return scaled to 252 trading days; NaN when the replay counted none.
Decimal annualized(const Decimal& periodReturn, int tradingDays)
{
    if (tradingDays == 0)
        return Decimal::nan();
    return periodReturn * Decimal::fromDouble(252.0 / static_cast<double>(tradingDays));
}

// "Yields range from -0.98% to +4.41%. Analyzed returns over 2 time periods." When no range had prices (and none
// failed) there is no return to tell, and the line says so.
ScenarioDataSource::AttributedText summaryLine(const std::vector<ScenarioBatchDataSource::BatchResult>& results,
                                               bool aRangeFailed)
{
    if (results.empty() && !aRangeFailed)
        return {{ScenarioDataSource::noPricesText(), false}};
    Decimal least = Decimal::nan();
    Decimal greatest = Decimal::nan();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Decimal& value = results[i].strategyPeriodReturn;
        if (i == 0 || value < least)
            least = value;
        if (i == 0 || value > greatest)
            greatest = value;
    }
    const auto percent = ScenarioDataSource::makePercentFormatter();
    return {{QStringLiteral("Yields range from "), false},
            {ScenarioDataSource::formatted(&percent, least, QStringLiteral("?")), true},
            {QStringLiteral(" to "), false},
            {ScenarioDataSource::formatted(&percent, greatest, QStringLiteral("?")), true},
            {QStringLiteral(". Analyzed returns over %1 time periods.").arg(results.size()), false}};
}

// The long date of the lower bound; times when the bounds lie within a day; the last day when they span
// more than one.
QString defaultDateRangeText(const DateRange& range, const EquityInfo& equity)
{
    DateFormatter dates(equity.calendar());
    dates.setDateStyle(DateFormatter::Style::longStyle);
    DateFormatter times(equity.calendar());
    times.setDateStyle(DateFormatter::Style::none);
    times.setTimeStyle(DateFormatter::Style::shortStyle);
    const double span = range.upperBound.secondsSince(range.lowerBound);
    QString text = dates.stringFromDate(range.lowerBound);
    if (span < 86400.0)
        return text + QStringLiteral(", ") + times.stringFromDate(range.lowerBound) + QStringLiteral(" → ") +
               times.stringFromDate(range.upperBound);
    if (span == 86400.0)
        return text;
    return text + QStringLiteral(" → ") + dates.stringFromDate(range.upperBound.addingSeconds(-1));
}

} // namespace

std::pair<YearMonthDay, YearMonthDay> ScenarioBatchDataSource::BatchResult::days(const Calendar& calendar) const
{
    return {ScenarioAnalyzer::tradingDay(dateRange.lowerBound, calendar),
            ScenarioAnalyzer::tradingDay(lastQuoteStart, calendar)};
}

DateRange ScenarioBatchDataSource::BatchResult::namedRange(const Calendar& calendar) const
{
    DateComponents oneDay;
    oneDay.day = 1;
    const Date lastDayStart = calendar.startOfDay(lastQuoteStart);
    const Date nextDayStart =
        calendar.startOfDay(calendar.adding(oneDay, lastDayStart).value_or(lastDayStart.addingSeconds(86400)));
    if (!(nextDayStart < dateRange.upperBound))
        return dateRange;
    return {calendar.startOfDay(dateRange.lowerBound), nextDayStart};
}

// What the work items of one run share. Results and error are written only by barrier blocks on the batch
// queue and read by the finishing step once the group is empty; `wasReset` is main-queue only. A stop requested
// through `stop` (by a reset) ends every replay of the run at its next bar.
struct ScenarioBatchDataSource::Run {
    std::vector<BatchResult> results;
    std::exception_ptr error;
    bool wasReset = false;
    std::stop_source stop;
};

const char* ScenarioBatchDataSource::MissingMethodologyError::what() const noexcept
{
    return "No batch methodology specified prior to analysis.";
}

ScenarioBatchDataSource::ScenarioBatchDataSource()
    : m_dateRangeTextProvider(defaultDateRangeText),
      m_dispatchQueue(DispatchQueue::create(QStringLiteral("vemtar.quorvel.ScenarioBatchDataSource"),
                                            DispatchQueue::Kind::concurrent, false,
                                            DispatchQueue::QualityOfService::userInitiated))
{
    setTableColumnSpecs({
        column("date", "Period", false, 1000, 100, 250),
        column("tradingDays", "# of Days", true, 90, 90, 120),
        column("totalValue", "Final Value", true, 90, 90, 120),
        column("netMoneyGain", "Gain/Loss", true, 90, 90, 120),
        column("netPercentGain", "Gain/Loss", true, 90, 90, 120),
        column("approxARR", "Annualized", true, 90, 90, 120),
    });
}

ScenarioBatchDataSource::~ScenarioBatchDataSource()
{
    // Running items hold only their run's shared state, never the data source: they stop at their next bar.
    if (m_currentWorkItems) {
        for (const auto& item : *m_currentWorkItems)
            item->cancel();
    }
    if (m_currentRun)
        m_currentRun->stop.request_stop();
}

void ScenarioBatchDataSource::analyze(std::shared_ptr<EquityInfo> equity, std::vector<Quote> quotes,
                                      Decimal initialInvestment, InvestmentStrategy strategy, Completion completion)
{
    if (!m_quoteRangeProvider) {
        std::printf("No batch methodology specified prior to analysis.\n");
        std::fflush(stdout);
        if (completion)
            completion(std::make_exception_ptr(MissingMethodologyError()));
        return;
    }
    m_equity = equity;
    auto tradingDayNumbers = ScenarioAnalyzer::makeTradingDayNumbers(quotes, *equity);
    const auto analyzer =
        std::make_shared<const ScenarioAnalyzer>(std::move(equity), std::move(quotes), std::move(tradingDayNumbers));
    const auto run = std::make_shared<Run>();
    const auto sharedStrategy = std::make_shared<const InvestmentStrategy>(std::move(strategy));
    const auto ranges = m_quoteRangeProvider(*analyzer);

    std::vector<std::shared_ptr<DispatchWorkItem>> items;
    items.reserve(ranges.size());
    const std::stop_token stop = run->stop.get_token();
    for (const auto& range : ranges) {
        auto item = std::make_shared<DispatchWorkItem>([analyzer, range, run, sharedStrategy, initialInvestment,
                                                        queue = std::weak_ptr<DispatchQueue>(m_dispatchQueue),
                                                        group = m_dispatchGroup, stop]() mutable {
            std::optional<BatchResult> result;
            std::exception_ptr error;
            try {
                const auto& quotes = analyzer->quotes();
                if (range.lowerBound >= range.upperBound)
                    throw std::out_of_range("A batch range holds no quote.");
                auto analysis = analyzer->analyze(range, *sharedStrategy, initialInvestment, stop);
                // A range without a priced bar invested nothing and has no return to tell: it gives no row.
                if (!analysis.hasPrices())
                    return;
                const auto buyAndHold =
                    analyzer->analyze(range, InvestmentStrategy::buyAndHold(), initialInvestment, stop);
                const Decimal periodReturn = analysis.totalReturn();
                const int tradingDays = analysis.totalTradingDays;
                result = BatchResult{{quotes[range.lowerBound].fromDate, quotes[range.upperBound - 1].toDate},
                                     std::move(analysis),
                                     buyAndHold.totalReturn(),
                                     periodReturn,
                                     annualized(periodReturn, tradingDays),
                                     quotes[range.upperBound - 1].fromDate};
            } catch (const ScenarioAnalyzer::Cancelled&) {
                // Stopped by a reset: the run publishes nothing, so there is nothing to record.
                return;
            } catch (...) {
                error = std::current_exception();
            }
            // Recorded in a barrier block that joins the group before this item leaves it, so the group cannot
            // empty between the replays and the recording.
            callIfAlive(queue, [&](DispatchQueue& alive) {
                alive.asyncBarrier(group, [run, result = std::move(result), error]() mutable {
                    if (result)
                        run->results.push_back(std::move(*result));
                    else
                        run->error = error;
                });
            });
        });
        m_dispatchQueue->async(m_dispatchGroup, item);
        items.push_back(std::move(item));
    }
    m_currentWorkItems = std::move(items);
    m_currentRun = run;

    std::weak_ptr<ScenarioDataSource> weakSelf = weak_from_this();
    m_dispatchGroup.notify(DispatchQueue::mainQueue(), [weakSelf, run, completion = std::move(completion)] {
        // A run cut short by a reset publishes nothing; what the data source holds by then is a later run's.
        // Its completion is still answered, once.
        if (run->wasReset) {
            if (completion)
                completion(run->error);
            return;
        }
        auto results = std::move(run->results);
        std::sort(results.begin(), results.end(), [](const BatchResult& a, const BatchResult& b) {
            if (a.dateRange.lowerBound != b.dateRange.lowerBound)
                return a.dateRange.lowerBound < b.dateRange.lowerBound;
            return a.dateRange.upperBound < b.dateRange.upperBound;
        });
        callIfAlive(weakSelf, [&](ScenarioDataSource& base) {
            auto& self = static_cast<ScenarioBatchDataSource&>(base);
            self.setSummaryString(summaryLine(results, run->error != nullptr));
            self.m_results = std::move(results);
        });
        if (completion)
            completion(run->error);
        callIfAlive(weakSelf, [&](ScenarioDataSource& base) {
            auto& self = static_cast<ScenarioBatchDataSource&>(base);
            if (self.m_currentRun == run) {
                self.m_currentWorkItems.reset();
                self.m_currentRun.reset();
            }
        });
    });
}

void ScenarioBatchDataSource::reset()
{
    // Nothing here waits for the queue: items that have not started never run, running ones end at their next
    // bar, and the run's finishing step, marked reset, publishes nothing.
    if (m_currentWorkItems) {
        for (const auto& item : *m_currentWorkItems)
            item->cancel();
        m_currentWorkItems.reset();
    }
    if (m_currentRun) {
        m_currentRun->wasReset = true;
        m_currentRun->stop.request_stop();
        m_currentRun.reset();
    }
    m_equity.reset();
    m_results.clear();
}

int ScenarioBatchDataSource::numberOfRows() const
{
    return static_cast<int>(m_results.size());
}

std::optional<ScenarioDataSource::Cell> ScenarioBatchDataSource::objectValue(const QString& ident, int row) const
{
    if (row < 0 || row >= numberOfRows())
        return std::nullopt;
    const BatchResult& result = m_results[static_cast<std::size_t>(row)];
    const auto cell = [](QString text) { return Cell{std::move(text), std::nullopt}; };
    const auto percent = makePercentFormatter();
    if (ident == QLatin1String("date"))
        return cell(m_equity ? m_dateRangeTextProvider(result.namedRange(m_equity->calendar()), *m_equity) : emDash());
    if (ident == QLatin1String("tradingDays"))
        return cell(QString::number(result.analysis.totalTradingDays));
    if (ident == QLatin1String("totalValue"))
        return cell(formatted(currencyFormatter().get(), result.analysis.portfolio->totalValue(), emDash()));
    if (ident == QLatin1String("netMoneyGain"))
        return cell(formatted(currencyFormatter().get(), result.analysis.netGain(), emDash()));
    if (ident == QLatin1String("netPercentGain"))
        return cell(formatted(&percent, result.analysis.totalReturn(), emDash()));
    if (ident == QLatin1String("approxARR"))
        return cell(
            formatted(&percent, annualized(result.analysis.totalReturn(), result.analysis.totalTradingDays), emDash()));
    return cell(emDash());
}

QString ScenarioBatchDataSource::tooltipText(int index) const
{
    if (!m_equity || index < 0 || index >= numberOfRows())
        return QString();
    const BatchResult& result = m_results[static_cast<std::size_t>(index)];
    const auto percent = makePercentFormatter();
    const int days = result.analysis.totalTradingDays;
    return formatted(&percent, result.strategyPeriodReturn, emDash()) + QLatin1Char('\n') +
           m_dateRangeTextProvider(result.namedRange(m_equity->calendar()), *m_equity) +
           QStringLiteral(" (%1 %2)").arg(days).arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
}

} // namespace quorvel
