/*
 * Replays one strategy over an equity's quotes on a background queue, along with buy and hold for
 * comparison, and hands the outcome back on the main queue. There, a run number drops any result
 * that a later run or a reset has superseded. Table rows are the strategy portfolio's
 * transactions, and chart indices are the quotes. A quote's start date pairs each chart point with
 * the transaction settled at that moment. A run with no priced bar leaves no rows and no chart,
 * only a summary line.
 */
#include "ScenarioDetailDataSource.h"

#include "Dispatch.h"
#include "WeakCall.h"

#include <utility>

namespace quorvel {

namespace {

ScenarioDataSource::AttributedText summaryLine(const ScenarioAnalyzer::Analysis& analysis,
                                               const Decimal& initialInvestment)
{
    const auto percent = ScenarioDataSource::makePercentFormatter();
    // The return is total value over the initial investment, less one: 10,000 grown to 10,441
    // gives 0.0441, shown bold as +4.41%, or as ? if the formatter gives no text.
    const Decimal strategyReturn = analysis.portfolio->totalValue() / initialInvestment - Decimal(1);
    return {{QStringLiteral("Yielded "), false},
            {ScenarioDataSource::formatted(&percent, strategyReturn, QStringLiteral("?")), true},
            {QStringLiteral(". Made %1 trades over %2 of the %3 trading days.")
                 .arg(analysis.totalTradesMade)
                 .arg(analysis.totalDaysTradedOn)
                 .arg(analysis.totalTradingDays),
             false}};
}

} // namespace

// Replays run on a shared background queue; by default dates are written in the equity's calendar,
// with long date and time styles.
ScenarioDetailDataSource::ScenarioDetailDataSource()
    : m_replayQueue(DispatchQueue::globalQueue(DispatchQueue::QualityOfService::userInitiated)),
      m_dateFormatterProvider([](const EquityInfo& equity) {
          DateFormatter formatter(equity.calendar());
          formatter.setDateStyle(DateFormatter::Style::longStyle);
          formatter.setTimeStyle(DateFormatter::Style::longStyle);
          return formatter;
      })
{
    setTableColumnSpecs({
        column("date", "Date", false, 1000, 100, 250),
        column("transaction", "Transaction", false, 80, 80, 120),
        column("quantity", "Qty", true, 60, 60, 120),
        column("price", "Price", true, 90, 90, 120),
        column("netShares", "Net Qty", true, 60, 60, 120),
        column("netEquity", "Net Equity", true, 90, 90, 120),
        column("netCash", "Net Cash", true, 90, 90, 120),
        column("totalValue", "Total Value", true, 90, 90, 120),
    });
}

QString ScenarioDetailDataSource::eventName(std::optional<EventType> event)
{
    if (!event)
        return emDash();
    switch (*event) {
    case EventType::open:
        return QStringLiteral("Open");
    case EventType::close:
        return QStringLiteral("Close");
    case EventType::buy:
        return QStringLiteral("Buy");
    case EventType::sell:
        return QStringLiteral("Sell");
    case EventType::stopLossBuy:
        return QStringLiteral("Buy Stop");
    case EventType::stopLossSell:
        return QStringLiteral("Sell Stop");
    }
    // Reached only for a value outside the enumerators.
    return emDash();
}

ScenarioDataSource::EventColour ScenarioDetailDataSource::eventColour(std::optional<EventType> event)
{
    if (!event)
        return EventColour::white;
    switch (*event) {
    case EventType::buy:
        return EventColour::systemBlue;
    case EventType::sell:
        return EventColour::systemGreen;
    case EventType::stopLossBuy:
        return EventColour::systemPurple;
    case EventType::stopLossSell:
        return EventColour::systemYellow;
    // Open and close rows keep a white glyph, like a missing event.
    case EventType::open:
    case EventType::close:
        break;
    }
    return EventColour::white;
}

void ScenarioDetailDataSource::analyze(std::shared_ptr<EquityInfo> equity, std::vector<Quote> quotes,
                                       Decimal initialInvestment, InvestmentStrategy strategy, Completion completion)
{
    // Built on the calling thread before equity is moved into the replay; the date stays long but
    // the time is narrowed to the short style. equity is dereferenced, so it must not be null.
    m_dateFormatter = m_dateFormatterProvider(*equity);
    m_dateFormatter.setTimeStyle(DateFormatter::Style::shortStyle);

    // This run supersedes any still under way: whichever order they end in, only this one's results are kept.
    const uint64_t run = ++m_runNumber;
    // Held weakly so a queued replay does not keep the data source alive.
    std::weak_ptr<ScenarioDataSource> weakSelf = weak_from_this();
    m_replayQueue->async([weakSelf, run, equity = std::move(equity), quotes = std::move(quotes), initialInvestment,
                          strategy = std::move(strategy), completion = std::move(completion)]() mutable {
        // Stores the outcome on the main queue; a data source that is gone stores nothing, but the
        // completion is still answered.
        const auto publish = [&](std::exception_ptr error, std::optional<ScenarioAnalyzer::Analysis> analysis,
                                 std::optional<std::vector<Decimal>> buyAndHoldValues,
                                 std::optional<std::vector<Date>> quoteDates, std::optional<AttributedText> summary) {
            // completion is moved into the main-queue task, so only the first publish call carries
            // it.
            DispatchQueue::mainQueue()->async([weakSelf, run, error, analysis = std::move(analysis),
                                               buyAndHoldValues = std::move(buyAndHoldValues),
                                               quoteDates = std::move(quoteDates), summary = std::move(summary),
                                               completion = std::move(completion)]() mutable {
                callIfAlive(weakSelf, [&](ScenarioDataSource& base) {
                    // The cast holds because weakSelf was taken from this object.
                    auto& self = static_cast<ScenarioDetailDataSource&>(base);
                    // A later run, or a reset, has superseded this one: what the fields hold is not its.
                    if (run != self.m_runNumber)
                        return;
                    // A success always replaces the analysis, so a run without prices clears it
                    // and leaves zero rows. A failure replaces it only when the strategy replay
                    // got far enough to produce one.
                    if (!error || analysis)
                        self.m_analysis = std::move(analysis);
                    // Buy-and-hold values and quote dates change only on success; a failure leaves
                    // them as they were.
                    if (!error) {
                        self.m_buyAndHoldValues = std::move(buyAndHoldValues);
                        self.m_quoteDates = std::move(quoteDates);
                    }
                    // Always set, so a failed run, which passes none, clears the summary.
                    self.setSummaryString(std::move(summary));
                });
                // Answered even when the data source is gone or the run was superseded.
                if (completion)
                    completion(error);
            });
        };

        // Declared outside the try so the catch can pass on an analysis that finished before the
        // error.
        std::optional<ScenarioAnalyzer::Analysis> strategyAnalysis;
        try {
            const ScenarioAnalyzer analyzer(equity, std::move(quotes));
            strategyAnalysis = analyzer.analyze(std::nullopt, strategy, initialInvestment);
            // Without a bar with prices nothing was invested or traded: no row (its only entry would be the
            // closing one, dated the distant past), no chart and no return, only a line that says so.
            if (!strategyAnalysis->hasPrices()) {
                publish(nullptr, std::nullopt, std::nullopt, std::nullopt, AttributedText{{noPricesText(), false}});
                return;
            }
            // Uses the same analyzer and investment as the strategy, so the two replays differ
            // only in strategy.
            auto buyAndHold = analyzer.analyze(std::nullopt, InvestmentStrategy::buyAndHold(), initialInvestment);
            auto summary = summaryLine(*strategyAnalysis, initialInvestment);
            std::vector<Date> starts;
            // Read from the analyzer because quotes was moved into it; entry i pairs with chart
            // index i.
            starts.reserve(analyzer.quotes().size());
            for (const auto& quote : analyzer.quotes())
                starts.push_back(quote.fromDate);
            publish(nullptr, std::move(strategyAnalysis), std::move(buyAndHold.portfolioValues), std::move(starts),
                    std::move(summary));
        } catch (...) {
            publish(std::current_exception(), std::move(strategyAnalysis), std::nullopt, std::nullopt, std::nullopt);
        }
    });
}

void ScenarioDetailDataSource::reset()
{
    // Bumping the number makes any replay still under way store nothing; the summary line is left
    // untouched.
    ++m_runNumber;
    m_quoteDates.reset();
    m_analysis.reset();
    m_buyAndHoldValues.reset();
}

int ScenarioDetailDataSource::numberOfRows() const
{
    // One row per transaction, and none before a run or after a run without prices.
    return m_analysis ? static_cast<int>(m_analysis->portfolio->transactions().size()) : 0;
}

const ScenarioPortfolio::Transaction* ScenarioDetailDataSource::entry(int row) const
{
    // Null for a row outside the transactions or when there is no analysis.
    if (!m_analysis || row < 0 || row >= numberOfRows())
        return nullptr;
    return static_cast<const ScenarioPortfolio::Transaction*>(
        m_analysis->portfolio->transactions()[static_cast<std::size_t>(row)].get());
}

std::optional<ScenarioDataSource::Cell> ScenarioDetailDataSource::objectValue(const QString& ident, int row) const
{
    const auto* e = entry(row);
    if (!e)
        return std::nullopt;
    const auto money = [&](const Decimal& amount) {
        // Money reads as a dash while no currency formatter is set.
        return Cell{formatted(currencyFormatter().get(), amount, emDash()), std::nullopt};
    };
    // An entry without a cash figure counts as zero cash. For example, 10 shares at a latest price
    // of 25 with 750 cash read Net Equity 250 and Total Value 1,000.
    const Decimal cash = e->cashNet.value_or(Decimal());
    const Decimal equity = e->runningNetShares * e->mostRecentSharePrice;
    if (ident == QLatin1String("date"))
        return Cell{m_dateFormatter.stringFromDate(e->settlementDate()), std::nullopt};
    if (ident == QLatin1String("transaction"))
        return Cell{QString(QChar(0x25CF)) + QLatin1Char(' ') + eventName(e->eventType), eventColour(e->eventType)};
    if (ident == QLatin1String("quantity")) {
        const auto* trade = e->basic.kind.trade();
        // Entries that are not trades read 0.
        return Cell{trade ? trade->sharesAdded.toString() : QStringLiteral("0"), std::nullopt};
    }
    if (ident == QLatin1String("price"))
        return money(e->mostRecentSharePrice);
    if (ident == QLatin1String("netShares"))
        return Cell{e->runningNetShares.toString(), std::nullopt};
    if (ident == QLatin1String("netEquity"))
        return money(equity);
    if (ident == QLatin1String("netCash"))
        return money(cash);
    if (ident == QLatin1String("totalValue"))
        return money(cash + equity);
    // An unknown column reads as a dash.
    return Cell{emDash(), std::nullopt};
}

std::optional<int> ScenarioDetailDataSource::tableRowForChartIndex(int index) const
{
    if (!m_quoteDates || !m_analysis || index < 0 || index >= static_cast<int>(m_quoteDates->size()))
        return std::nullopt;
    const Date date = (*m_quoteDates)[static_cast<std::size_t>(index)];
    const auto& entries = m_analysis->portfolio->transactions();
    // The first transaction settled at the quote's start wins, and a quote with no such
    // transaction maps to no row. The search is linear in the transactions.
    for (std::size_t row = 0; row < entries.size(); ++row) {
        if (entries[row]->settlementDate() == date)
            return static_cast<int>(row);
    }
    return std::nullopt;
}

std::optional<int> ScenarioDetailDataSource::chartIndexForTableRow(int row) const
{
    const auto* e = entry(row);
    if (!e || !m_quoteDates)
        return std::nullopt;
    // The inverse of the above: the first quote that starts at the entry's settlement date, or
    // none when no quote starts then.
    for (std::size_t index = 0; index < m_quoteDates->size(); ++index) {
        if ((*m_quoteDates)[index] == e->settlementDate())
            return static_cast<int>(index);
    }
    return std::nullopt;
}

} // namespace quorvel
