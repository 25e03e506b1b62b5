/*
 * Tests a batch data source that replays one strategy over many index ranges of a quote series,
 * using ranges that a provider set beforehand returns. The fixture installs a fixed list of
 * ranges, then calls analyze and spins the main event loop until the completion handler runs,
 * checking that it runs after analyze has returned and on the main thread. The tests check rows
 * sorted by start then end, cell texts, summary and tooltip, and that a failing range drops only
 * its own row while its error reaches the completion. They also check how reset meets runs in
 * flight: a cut-short run still completes once, publishes nothing, and its reset neither blocks
 * the main thread nor spills into the next run.
 */
#include "ScenarioBatchDataSource.h"

#include "Dispatch.h"
#include "EventLoop.h"
#include "PortfolioManagerError.h"
#include "ScenarioTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Range = ScenarioAnalyzer::IndexRange;
using namespace std::chrono_literals;

// One-minute bars at a flat price of 10, from 9:30 on 2 January 2024.
std::vector<Quote> flatMinuteBars(std::size_t count)
{
    // Bars are default-constructed and only dates and prices are filled in; bar i starts 60·i
    // seconds after 9:30, so bar 2 spans 9:32 to 9:33.
    std::vector<Quote> quotes(count);
    const Date start = at(2024, 1, 2, 9, 30);
    for (std::size_t i = 0; i < count; ++i) {
        quotes[i].fromDate = start.addingSeconds(60.0 * static_cast<double>(i));
        quotes[i].toDate = quotes[i].fromDate.addingSeconds(60);
        quotes[i].low = quotes[i].high = quotes[i].close = dec("10");
    }
    return quotes;
}

// Buys with all its cash on one bar and sells every share on the next: a trade through the ledger on every bar, the
// costliest replay there is.
InvestmentStrategy tradesOnEveryBar()
{
    InvestmentStrategy strategy = InvestmentStrategy::defaultStrategy();
    strategy.targetBuySpread = dec("-1");  // a buy trigger of twice the reference price
    strategy.targetSellSpread = dec("-1"); // a sell trigger of 0
    // With the buy cap lifted to the largest finite decimal, cash is the only limit on each buy.
    strategy.targetBuyMax = Decimal::greatestFiniteMagnitude();
    return strategy;
}

// Concatenates the text of each run and drops the attributes, so summaries can be compared as
// plain strings.
QString text(const ScenarioDataSource::AttributedText& runs)
{
    QString joined;
    for (const auto& run : runs)
        joined += run.text;
    return joined;
}

// Each test gets a fresh data source; abc supplies the equity passed to every analyze call.
struct ScenarioBatchDataSourceTest : ::testing::Test {
    ScenarioEquity abc;
    std::shared_ptr<ScenarioBatchDataSource> source = std::make_shared<ScenarioBatchDataSource>();

    void useRanges(std::vector<Range> ranges)
    {
        // The ranges are captured by value and returned as they are, whatever analyzer is passed,
        // so a test picks exactly which index ranges are replayed.
        source->setQuoteRangeProvider([ranges](const ScenarioAnalyzer&) { return ranges; });
    }

    std::exception_ptr run(std::vector<Quote> quotes,
                           InvestmentStrategy strategy = InvestmentStrategy::defaultStrategy())
    {
        // returned is set only after analyze comes back; the handler copies its negation, which
        // catches a completion called synchronously inside analyze.
        bool returned = false, completed = false, completedBeforeReturn = false, onMainThread = false;
        std::exception_ptr outcome;
        // Every run starts with 1000 of cash; the returned pointer is the error handed to the
        // completion, null on success.
        source->analyze(abc.equity, std::move(quotes), dec("1000"), std::move(strategy), [&](std::exception_ptr error) {
            completedBeforeReturn = !returned;
            onMainThread = DispatchQueue::isMainThread();
            outcome = error;
            completed = true;
        });
        returned = true;
        EXPECT_TRUE(spinUntil([&] { return completed; }));
        EXPECT_FALSE(completedBeforeReturn);
        EXPECT_TRUE(onMainThread);
        return outcome;
    }

    QString cell(const char* ident, int row) const
    {
        const auto value = source->objectValue(QString::fromLatin1(ident), row);
        return value ? value->text : QStringLiteral("<none>");
    }
};

TEST_F(ScenarioBatchDataSourceTest, WithoutRangeProviderCompletesAtOnceWithError999)
{
    std::exception_ptr outcome;
    bool completed = false;
    // Capture starts before analyze, because the message is printed during the call.
    testing::internal::CaptureStdout();
    source->analyze(abc.equity, workedExampleBars(), dec("1000"), InvestmentStrategy::defaultStrategy(),
                    [&](std::exception_ptr error) {
                        outcome = error;
                        completed = true;
                    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No batch methodology specified prior to analysis.\n");
    // No event loop was spun, so this passes only if the completion ran inside analyze itself.
    ASSERT_TRUE(completed);
    try {
        std::rethrow_exception(outcome);
    } catch (const ScenarioBatchDataSource::MissingMethodologyError& error) {
        EXPECT_EQ(error.code, 999);
        EXPECT_EQ(error.domain(), QStringLiteral("vemtar.quorvel.ScenarioBatchDataSource"));
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
    // A run refused for lack of a range provider stores no equity and leaves the summary absent
    // rather than empty.
    EXPECT_EQ(source->equity(), nullptr);
    EXPECT_FALSE(source->summaryString().has_value());
}

// A range without a bar with prices invested nothing: it gives no row (no final value of 0, no return that is not a
// number); when no range has prices, or there is none, the summary says the period holds no prices.
TEST_F(ScenarioBatchDataSourceTest, RangesWithoutPricesGiveNoRowAndNoneAtAllSaySo)
{
    const Bar unpriced{std::nullopt, std::nullopt, std::nullopt};
    const Bar priced{"9.50", "10.20", "10.00"};
    // Bars 0 and 1 have no prices; bars 2 and 3 do.
    const auto quotes = dailyBars({unpriced, unpriced, priced, priced});
    struct Case {
        std::vector<Range> ranges;
        int rows;
    };
    // Upper bounds are exclusive: in the second case every range covers only bars 0 and 1, so no
    // rows; in the third, {0, 2} is unpriced while {0, 3}, {1, 4} and {3, 4} each reach a priced
    // bar, giving 3 rows.
    for (const auto& c :
         std::vector<Case>{{{}, 0}, {{{0, 1}, {0, 2}, {1, 2}}, 0}, {{{0, 2}, {0, 3}, {1, 4}, {3, 4}}, 3}}) {
        useRanges(c.ranges);
        ASSERT_EQ(run(quotes), nullptr);
        ASSERT_EQ(source->numberOfRows(), c.rows) << c.ranges.size() << " ranges";
        for (const auto& result : source->results()) {
            // A row that exists must have traded on at least one day and have finite returns.
            EXPECT_GT(result.analysis.totalTradingDays, 0);
            EXPECT_FALSE(result.strategyPeriodReturn.isNaN() || result.strategyAnnualizedReturn.isNaN());
        }
        EXPECT_EQ(text(*source->summaryString()).toStdString(),
                  c.rows == 0 ? ScenarioDataSource::noPricesText().toStdString()
                              : "Yields range from -1.96% to -1.96%. Analyzed returns over 3 time periods.")
            << c.ranges.size() << " ranges";
    }
}

TEST_F(ScenarioBatchDataSourceTest, ResultsAreSortedByStartThenEndWhateverOrderTheyFinish)
{
    // Many overlapping ranges in a shuffled order, so that they finish in no particular order.
    std::vector<Quote> quotes = dailyBars(std::vector<Bar>(20, Bar{"9.50", "10.20", "10.00"}));
    std::vector<Range> ranges;
    // Lowers 0, 3, …, 18 with uppers stepping by 4 from lower + 1 up to 20 give 22 distinct ranges
    // (5, 5, 4, 3, 2, 2 and 1 per lower).
    for (std::size_t lower = 0; lower < 20; lower += 3)
        for (std::size_t upper = lower + 1; upper <= 20; upper += 4)
            ranges.push_back({lower, upper});
    // A fixed seed keeps the shuffled order the same on every run.
    std::shuffle(ranges.begin(), ranges.end(), std::mt19937(7));
    useRanges(ranges);
    ASSERT_EQ(run(quotes), nullptr);
    ASSERT_EQ(source->numberOfRows(), static_cast<int>(ranges.size()));
    for (std::size_t i = 1; i < source->results().size(); ++i) {
        const auto& a = source->results()[i - 1].dateRange;
        const auto& b = source->results()[i].dateRange;
        // The strict comparison also proves that no range is reported twice.
        EXPECT_TRUE(a.lowerBound < b.lowerBound || (a.lowerBound == b.lowerBound && a.upperBound < b.upperBound))
            << "row " << i;
    }
    // The first row is the one-bar range {0, 1}, so its dates are exactly bar 0's.
    EXPECT_EQ(source->results().front().dateRange, (DateRange{quotes[0].fromDate, quotes[0].toDate}));
}

TEST_F(ScenarioBatchDataSourceTest, CellsSummaryAndTooltipOfTheWorkedExample)
{
    // {0, 4} is the whole worked example; {3, 4} is its last bar alone.
    useRanges({{0, 4}, {3, 4}});
    ASSERT_EQ(run(workedExampleBars()), nullptr);
    ASSERT_EQ(source->numberOfRows(), 2);
    const auto& whole = source->results()[0];
    EXPECT_EQ(whole.strategyPeriodReturn, dec("0.0441"));
    EXPECT_EQ(whole.buyAndHoldReturn, dec("-0.0098"));
    EXPECT_EQ(whole.strategyAnnualizedReturn, dec("2.7783")); // 0.0441 × 252 ÷ 4

    // Without a currency formatter the money columns are dashes.
    const QString dash(QChar(0x2014));
    EXPECT_EQ(cell("tradingDays", 0), "4");
    EXPECT_EQ(cell("totalValue", 0), dash);
    EXPECT_EQ(cell("netMoneyGain", 0), dash);
    EXPECT_EQ(cell("netPercentGain", 0), "+4.41%");
    EXPECT_EQ(cell("approxARR", 0), "+277.83%");
    EXPECT_EQ(cell("unknown", 0), dash);
    // Only rows 0 and 1 exist, so row 2 has no value at all, while an unknown column on an
    // existing row gives a dash.
    EXPECT_EQ(cell("tradingDays", 2), "<none>");

    auto formatter = std::make_shared<DecimalNumberFormatter>();
    formatter->setNumberStyle(NumberFormatter::Style::currency);
    formatter->setCurrencyCode(QStringLiteral("USD"));
    formatter->setMinimumFractionDigits(2);
    source->setCurrencyFormatter(formatter);
    // Total value is 1000 × (1 + 0.0441) = 1044.10, and the net gain is the 44.10 above the
    // initial 1000.
    EXPECT_EQ(cell("totalValue", 0), "$1,044.10");
    EXPECT_EQ(cell("netMoneyGain", 0), "$44.10");

    // The date cell and the second line of the tooltip both come from this provider.
    source->setDateRangeTextProvider([](const DateRange&, const EquityInfo&) { return QStringLiteral("period"); });
    EXPECT_EQ(cell("date", 0), "period");
    // The tooltip is the period return, a newline, then the date text with the trading-day count,
    // which becomes singular at one day.
    EXPECT_EQ(source->tooltipText(0), QStringLiteral("+4.41%\nperiod (4 days)"));
    EXPECT_EQ(source->tooltipText(1).section(QLatin1Char('\n'), 1), QStringLiteral("period (1 day)"));
    EXPECT_EQ(text(*source->summaryString()),
              QStringLiteral("Yields range from -0.98% to +4.41%. Analyzed returns over 2 time periods."));
    EXPECT_TRUE((*source->summaryString())[1].isBold);
    EXPECT_TRUE((*source->summaryString())[3].isBold);

    // reset clears the rows and the equity, but the summary stays present, unlike the
    // never-analyzed source in the first test.
    source->reset();
    EXPECT_EQ(source->numberOfRows(), 0);
    EXPECT_EQ(source->equity(), nullptr);
    EXPECT_EQ(cell("date", 0), "<none>");
    EXPECT_TRUE(source->tooltipText(0).isEmpty());
    EXPECT_TRUE(source->summaryString().has_value());
}

TEST_F(ScenarioBatchDataSourceTest, FailedRangeLosesOnlyItsRow)
{
    // Selling twice the shares held is refused once a range reaches the sale on bar 3.
    InvestmentStrategy greedy = InvestmentStrategy::defaultStrategy();
    // Of the three ranges only {0, 2} stops before bar 3, yet two rows survive, so exactly one
    // range fails.
    greedy.targetSellSlice = dec("2");
    useRanges({{0, 2}, {0, 4}, {3, 4}});
    const auto error = run(workedExampleBars(), greedy);
    ASSERT_NE(error, nullptr);
    // The failing range's error is passed to the completion while the other rows are still
    // published.
    EXPECT_THROW(std::rethrow_exception(error), PortfolioManagerError);
    ASSERT_EQ(source->numberOfRows(), 2);
    EXPECT_TRUE(text(*source->summaryString()).endsWith(QLatin1String("over 2 time periods.")));
}

TEST_F(ScenarioBatchDataSourceTest, EveryRunIsAnsweredOnceAcrossAReset)
{
    std::vector<Quote> quotes = dailyBars(std::vector<Bar>(25, Bar{"9.50", "10.20", "10.00"}));
    std::vector<Range> ranges;
    // 25 ranges {0, 1} … {0, 25}, enough work that the reset comes while the run is still going.
    for (std::size_t upper = 1; upper <= 25; ++upper)
        ranges.push_back({0, upper});
    useRanges(ranges);
    int completions = 0;
    source->analyze(abc.equity, quotes, dec("1000"), InvestmentStrategy::defaultStrategy(),
                    [&](std::exception_ptr) { ++completions; });
    // The reset comes before any event-loop turn, and its effect on rows and equity is immediate.
    source->reset();
    EXPECT_EQ(source->equity(), nullptr);
    EXPECT_EQ(source->numberOfRows(), 0);
    // The cut-short run still calls its completion, exactly once.
    EXPECT_TRUE(spinUntil([&] { return completions == 1; }));
    // A new run after the reset is answered as well.
    ASSERT_EQ(run(quotes), nullptr);
    EXPECT_EQ(source->numberOfRows(), 25);
    // After the second run finishes, a further 20 ms shows the first handler is not called a
    // second time.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(completions, 1);
}

TEST_F(ScenarioBatchDataSourceTest, ARunCutShortByAResetPublishesNothingAndLeavesTheNextRunAlone)
{
    const std::vector<Quote> quotes = dailyBars(std::vector<Bar>(25, Bar{"9.50", "10.20", "10.00"}));
    std::vector<Range> ranges;
    for (std::size_t upper = 1; upper <= 25; ++upper)
        ranges.push_back({0, upper});
    useRanges(ranges);
    ASSERT_EQ(run(quotes), nullptr);
    // This summary is the reference: neither the cut-short run nor the one after it may replace
    // it.
    const QString firstSummary = text(*source->summaryString());

    // A run reset at once; its finishing step comes after the next run has started.
    int rowsWhenCutShortCompleted = -1;
    QString summaryWhenCutShortCompleted;
    bool thirdCompleted = false;
    source->analyze(abc.equity, quotes, dec("1000"), InvestmentStrategy::defaultStrategy(), [&](std::exception_ptr) {
        rowsWhenCutShortCompleted = source->numberOfRows();
        summaryWhenCutShortCompleted = text(*source->summaryString());
        // The next run is still going: a reset here must reach it.
        if (!thirdCompleted)
            source->reset();
    });
    // Resets the second run right after starting it; the third run starts before any event-loop
    // turn.
    source->reset();
    source->analyze(abc.equity, quotes, dec("1000"), InvestmentStrategy::defaultStrategy(),
                    [&](std::exception_ptr) { thirdCompleted = true; });
    EXPECT_TRUE(spinUntil([&] { return thirdCompleted && rowsWhenCutShortCompleted >= 0; }));
    EXPECT_EQ(rowsWhenCutShortCompleted, 0) << "the reset run published its results";
    // Reset leaves the previous summary in place, and the cut-short run did not overwrite it.
    EXPECT_EQ(summaryWhenCutShortCompleted, firstSummary);
    EXPECT_EQ(source->numberOfRows(), 0) << "the next run published after its own reset";
    EXPECT_EQ(text(*source->summaryString()), firstSummary);

    // A fresh run after these resets publishes normally, so no cancelled state lingers in the
    // source.
    useRanges({{0, 5}, {0, 10}});
    ASSERT_EQ(run(quotes), nullptr);
    EXPECT_EQ(source->numberOfRows(), 2);
    EXPECT_TRUE(text(*source->summaryString()).endsWith(QLatin1String("over 2 time periods.")));
}

// A reset while long replays run (a trade on every one of 19,200 minute bars, about a minute each) leaves the window
// answering: the running items stop at their next bar instead of being waited for, the run they belong to
// publishes nothing, and the next run is answered with its own results alone.
TEST_F(ScenarioBatchDataSourceTest, ResetStopsRunningReplaysWithoutHoldingTheMainThread)
{
    using Clock = std::chrono::steady_clock;
    const std::size_t bars = 19200;
    const auto quotes = flatMinuteBars(bars);
    // Four identical ranges over all 19,200 bars.
    useRanges(std::vector<Range>(4, Range{0, bars}));
    bool cutShortCompleted = false;
    source->analyze(abc.equity, quotes, dec("1000"), tradesOnEveryBar(), [&](std::exception_ptr error) {
        // A run stopped by reset completes without an error.
        EXPECT_EQ(error, nullptr);
        cutShortCompleted = true;
    });
    // After 300 ms the replays must still be running, otherwise the reset below would not be
    // cutting anything short.
    spinFor(300ms);
    ASSERT_FALSE(cutShortCompleted) << "the replays ended before the reset";

    // The main thread's longest time between two turns of its event loop, from the reset to the next run's answer.
    Clock::duration longestStall{};
    auto lastBeat = Clock::now();
    QTimer heartbeat;
    // A 1 ms timer fires on every turn of the event loop it gets, so the gap between two firings
    // measures how long the loop was blocked.
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestStall = std::max(longestStall, now - lastBeat);
        lastBeat = now;
    });
    heartbeat.start();
    spinFor(20ms);
    const auto resetAt = Clock::now();
    // The first gap is measured from the reset itself, so time spent inside reset counts as a
    // stall.
    lastBeat = resetAt;
    source->reset();
    const auto resetTook = Clock::now() - resetAt;
    EXPECT_EQ(source->numberOfRows(), 0);
    // Allows up to 10 s for the running items to notice the reset at their next bar.
    EXPECT_TRUE(spinUntil([&] { return cutShortCompleted; }, 10s)) << "the running replays did not stop";
    const auto stoppedAfter = Clock::now() - resetAt;

    const std::vector<Quote> firstBars(quotes.begin(), quotes.begin() + 10);
    useRanges({{0, 4}, {0, 10}});
    // Sorted by start then end, row 1 is {0, 10}; 10 trades over 10 bars confirms that this
    // strategy trades on every bar.
    ASSERT_EQ(run(firstBars, tradesOnEveryBar()), nullptr);
    heartbeat.stop();
    ASSERT_EQ(source->numberOfRows(), 2);
    EXPECT_EQ(source->results()[1].dateRange, (DateRange{quotes[0].fromDate, quotes[9].toDate}));
    EXPECT_EQ(source->results()[1].analysis.totalTradesMade, 10);

    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    // The timings are printed for information; only the stall bound below is asserted.
    std::printf("reset took %lld ms; the replays stopped %lld ms after it; longest stall of the main thread %lld ms\n",
                ms(resetTook), ms(stoppedAfter), ms(longestStall));
    EXPECT_LE(longestStall, 100ms) << "the main thread stalled " << ms(longestStall) << " ms";
}

} // namespace
