/*
 * Tests ScenarioAnalyzer, which replays an investment strategy over the quote bars of one equity
 * and returns an Analysis: a ScenarioPortfolio ledger, one portfolio value per bar, trade and day
 * counts, and derived return figures. The fixture's analyze builds an analyzer over abc's equity
 * and runs it on an optional range of bar indexes with an initial investment, 1000 by default.
 * expectLedger checks each ledger entry's event, shares and price. The cases trace worked numbers,
 * edge inputs such as missing, zero or inverted prices, index ranges, refusals, a seeded
 * comparison against a recalculation from scratch, and trading-day numbering across time zones.
 */
#include "ScenarioAnalyzer.h"

#include "PortfolioManagerError.h"
#include "ScenarioSinglePortfolioManager.h"
#include "ScenarioTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using EventType = ScenarioPortfolio::Transaction::EventType;
using Analysis = ScenarioAnalyzer::Analysis;

// One expected ledger line for expectLedger.
struct Entry {
    EventType event;
    std::string shares; // the trade's shares added; "" for a transfer
    std::string price;  // mostRecentSharePrice
};

// The size is asserted first, so a ledger of the wrong length stops here before any entry is
// indexed. Each entry is cast to ScenarioPortfolio::Transaction, which these ledgers are expected
// to hold.
void expectLedger(const Analysis& analysis, const std::vector<Entry>& expected)
{
    const auto& entries = analysis.portfolio->transactions();
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = static_cast<const ScenarioPortfolio::Transaction&>(*entries[i]);
        EXPECT_EQ(entry.eventType, expected[i].event) << "entry " << i;
        const auto* trade = entry.basic.kind.trade();
        EXPECT_EQ(trade ? trade->sharesAdded.toStdString() : std::string(), expected[i].shares) << "entry " << i;
        EXPECT_EQ(entry.mostRecentSharePrice, dec(expected[i].price)) << "entry " << i;
    }
}

InvestmentStrategy defaultStrategy()
{
    return InvestmentStrategy::defaultStrategy();
}

struct ScenarioAnalyzerTest : ::testing::Test {
    ScenarioEquity abc;

    // A null range replays every bar; the investment text is parsed with dec.
    Analysis analyze(const std::vector<Quote>& quotes, const InvestmentStrategy& strategy,
                     std::optional<ScenarioAnalyzer::IndexRange> range = std::nullopt, const char* investment = "1000")
    {
        return ScenarioAnalyzer(abc.equity, quotes).analyze(range, strategy, dec(investment));
    }
};

TEST_F(ScenarioAnalyzerTest, DefaultStrategyOverTheWorkedExample)
{
    const auto quotes = workedExampleBars();
    const auto analysis = analyze(quotes, defaultStrategy());
    // The buy is 98 shares, the most that 1000 affords at 10.20, for 999.60, which leaves 0.40 in
    // cash. The first value is 0.40 + 98 × 10.00 = 980.4. After the sell and a second buy of 98 at
    // 10.20, cash is 1053.90 − 999.60 = 54.30, and the last value is 54.30 + 98 × 10.10 = 1044.1.
    // The total return is 44.10 / 1000 = 0.0441.
    EXPECT_EQ(texts(analysis.portfolioValues), (std::vector<std::string>{"980.4", "1068.6", "1053.9", "1044.1"}));
    EXPECT_EQ(analysis.lastClosePrice, dec("10.10"));
    EXPECT_EQ(analysis.totalTradesMade, 3);
    EXPECT_EQ(analysis.totalDaysTradedOn, 3);
    EXPECT_EQ(analysis.totalTradingDays, 4);
    EXPECT_EQ(analysis.portfolio->totalValue(), dec("1044.10"));
    EXPECT_EQ(analysis.totalReturn(), dec("0.0441"));
    EXPECT_EQ(analysis.netGain(), dec("44.10"));
    expectLedger(analysis, {{EventType::open, "", "10.00"},
                            {EventType::buy, "98", "10.20"},
                            {EventType::sell, "-98", "10.75"},
                            {EventType::buy, "98", "10.20"},
                            {EventType::close, "", "10.10"}});
    const auto& entries = analysis.portfolio->transactions();
    EXPECT_EQ(entries.front()->settlementDate(), quotes.front().fromDate);
    EXPECT_EQ(entries.back()->settlementDate(), quotes.back().fromDate);
    EXPECT_EQ(entries.back()->cashNet, dec("54.30"));
    // The manager is gone once the replay returns; only the portfolio lives on.
    EXPECT_TRUE(analysis.portfolio->manager.expired());
}

TEST_F(ScenarioAnalyzerTest, BuyAndHoldBuysOnceAndNeverSells)
{
    // After the one buy, cash stays at 0.40 and the values follow 98 × the close price, ending at
    // 990.2, a return of −9.80 / 1000.
    const auto analysis = analyze(workedExampleBars(), InvestmentStrategy::buyAndHold());
    EXPECT_EQ(texts(analysis.portfolioValues), (std::vector<std::string>{"980.4", "1068.6", "1088.2", "990.2"}));
    EXPECT_EQ(analysis.totalTradesMade, 1);
    EXPECT_EQ(analysis.totalDaysTradedOn, 1);
    EXPECT_EQ(analysis.totalTradingDays, 4);
    EXPECT_EQ(analysis.totalReturn(), dec("-0.0098"));
    EXPECT_EQ(analysis.netGain(), dec("-9.80"));
}

TEST_F(ScenarioAnalyzerTest, StopLossSellsASliceAndBuysBack)
{
    InvestmentStrategy strategy = defaultStrategy();
    strategy.isStopLossActive = true;
    strategy.stopLossSellSpread = dec("0.10");
    strategy.stopLossSellSlice = dec("0.5");
    strategy.stopLossBuySpread = dec("0.10");
    strategy.stopLossBuyMax = dec("500");
    const auto analysis =
        analyze(dailyBars({{"9.50", "10.20", "10.00"}, {"9.00", "9.80", "9.20"}, {"9.40", "10.00", "9.90"}}), strategy);
    EXPECT_EQ(texts(analysis.portfolioValues), (std::vector<std::string>{"980.4", "892.2", "922.1"}));
    EXPECT_EQ(analysis.totalTradesMade, 3);
    expectLedger(analysis, {{EventType::open, "", "10.00"},
                            {EventType::buy, "98", "10.20"},
                            {EventType::stopLossSell, "-49", "9.00"},
                            {EventType::stopLossBuy, "44", "10.00"},
                            {EventType::close, "", "9.90"}});
    EXPECT_EQ(analysis.portfolio->cashOnHand(), dec("1.40"));
    EXPECT_EQ(analysis.totalReturn(), dec("-0.0779"));
}

TEST_F(ScenarioAnalyzerTest, SeveralBarsOfOneTradingDayCountOneDay)
{
    // Three half-hour bars of one day, then one of the next: buy, sell (same day), nothing, nothing.
    std::vector<Quote> quotes;
    // Each bar lasts 1800 seconds from its start; other quote fields keep their defaults.
    const auto bar = [](Date from, const char* low, const char* high, const char* close) {
        Quote quote;
        quote.fromDate = from;
        quote.toDate = from.addingSeconds(1800);
        quote.low = dec(low);
        quote.high = dec(high);
        quote.close = dec(close);
        return quote;
    };
    quotes.push_back(bar(at(2024, 1, 2, 9, 30), "9.50", "10.20", "10.00"));
    quotes.push_back(bar(at(2024, 1, 2, 10, 0), "10.80", "11.00", "10.90"));
    quotes.push_back(bar(at(2024, 1, 2, 10, 30), "10.80", "11.00", "10.90"));
    quotes.push_back(bar(at(2024, 1, 3, 9, 30), "10.60", "10.70", "10.65"));
    const auto analysis = analyze(quotes, defaultStrategy());
    // Both trades fall on the first day, so one day is traded on out of the two days with bars.
    EXPECT_EQ(analysis.totalTradesMade, 2);
    EXPECT_EQ(analysis.totalDaysTradedOn, 1);
    EXPECT_EQ(analysis.totalTradingDays, 2);
}

TEST_F(ScenarioAnalyzerTest, BarsWithoutPricesRepeatTheLastValue)
{
    const auto quotes = dailyBars({{std::nullopt, "10.20", "10.00"},
                                   {"9.50", "10.20", "10.00"},
                                   {"10.60", "11.00", std::nullopt},
                                   {"10.60", "11.00", "10.90"}});
    // No value is reported before the opening, which falls on bar 2, so bar 1 reports 0. Bar 3 has
    // no close and repeats 980.4. Only the two bars with all three prices count as trading days.
    const auto analysis = analyze(quotes, defaultStrategy());
    EXPECT_EQ(texts(analysis.portfolioValues), (std::vector<std::string>{"0", "980.4", "980.4", "1068.6"}));
    EXPECT_EQ(analysis.totalTradingDays, 2);
    // The opening falls on the first bar with prices.
    EXPECT_EQ(analysis.portfolio->transactions().front()->settlementDate(), quotes[1].fromDate);
}

TEST_F(ScenarioAnalyzerTest, NoPricedBarLeavesOnlyTheClosingAtTheDistantPast)
{
    for (const auto& quotes :
         {dailyBars({{std::nullopt, std::nullopt, std::nullopt}, {"1", "2", std::nullopt}}), std::vector<Quote>{}}) {
        const auto analysis = analyze(quotes, defaultStrategy());
        // One zero value per bar, and none for the empty input.
        EXPECT_EQ(analysis.portfolioValues, std::vector<Decimal>(quotes.size(), Decimal()));
        expectLedger(analysis, {{EventType::close, "", "0"}});
        EXPECT_EQ(analysis.portfolio->transactions().front()->settlementDate(), Date::distantPast());
        EXPECT_EQ(analysis.totalTradesMade + analysis.totalDaysTradedOn + analysis.totalTradingDays, 0);
        EXPECT_EQ(analysis.lastClosePrice, Decimal());
        // With nothing invested, the total return is NaN, while the net gain is zero.
        EXPECT_TRUE(analysis.totalReturn().isNaN());
        EXPECT_EQ(analysis.netGain(), Decimal());
    }
}

TEST_F(ScenarioAnalyzerTest, EmptyRangeHasOnlyTheClosing)
{
    // A range whose start equals its end replays no bar, yet the closing entry is still written.
    const auto analysis = analyze(workedExampleBars(), defaultStrategy(), ScenarioAnalyzer::IndexRange{2, 2});
    EXPECT_TRUE(analysis.portfolioValues.empty());
    expectLedger(analysis, {{EventType::close, "", "0"}});
}

TEST_F(ScenarioAnalyzerTest, RangeReplaysOnlyItsBars)
{
    // From bar 2 on: the opening buys at bar 2's high, bar 3 cannot sell (10.75 < 11.55), bar 4 cannot buy.
    const auto analysis = analyze(workedExampleBars(), defaultStrategy(), ScenarioAnalyzer::IndexRange{1, 4});
    // Three bars, 1 to 3. The opening buy is 90 shares, the most that 1000 affords at 11.00.
    EXPECT_EQ(analysis.portfolioValues.size(), 3u);
    expectLedger(analysis,
                 {{EventType::open, "", "10.90"}, {EventType::buy, "90", "11.00"}, {EventType::close, "", "10.10"}});
    // An end of 5 lies past the four bars and throws std::out_of_range instead of being clipped.
    EXPECT_THROW(analyze(workedExampleBars(), defaultStrategy(), ScenarioAnalyzer::IndexRange{1, 5}),
                 std::out_of_range);
}

TEST_F(ScenarioAnalyzerTest, LowAboveHighIsSwapped)
{
    // With low and high swapped back, the buy still happens at 10.20 for 98 shares.
    const auto analysis = analyze(dailyBars({{"10.20", "9.50", "10.00"}}), defaultStrategy());
    expectLedger(analysis,
                 {{EventType::open, "", "10.00"}, {EventType::buy, "98", "10.20"}, {EventType::close, "", "10.00"}});
}

TEST_F(ScenarioAnalyzerTest, SliceBelowOneShareGoesOnToTheStopLossTests)
{
    // 3 shares held; a target slice of 0.25 sells whole(0.75) = 0, so the stop-loss buy trades instead.
    InvestmentStrategy strategy = defaultStrategy();
    // A buy max of 30 at 10.00 affords 3 shares; later the stop-loss buy max of 20 at 11.00
    // affords 1.
    strategy.targetBuyMax = dec("30");
    strategy.targetSellSlice = dec("0.25");
    strategy.isStopLossActive = true;
    strategy.stopLossBuySpread = dec("0.05");
    strategy.stopLossBuyMax = dec("20");
    const auto analysis = analyze(dailyBars({{"9.50", "10.00", "10.00"}, {"11.00", "11.00", "11.00"}}), strategy);
    expectLedger(analysis, {{EventType::open, "", "10.00"},
                            {EventType::buy, "3", "10.00"},
                            {EventType::stopLossBuy, "1", "11.00"},
                            {EventType::close, "", "11.00"}});
}

TEST_F(ScenarioAnalyzerTest, FirstPricedBarBuysEvenFarAboveItsClose)
{
    // 1000 / 400 gives 2 whole shares, bought even though the close is 10.00.
    const auto analysis = analyze(dailyBars({{"9.00", "400.00", "10.00"}}), defaultStrategy());
    expectLedger(analysis,
                 {{EventType::open, "", "10.00"}, {EventType::buy, "2", "400.00"}, {EventType::close, "", "10.00"}});
}

TEST_F(ScenarioAnalyzerTest, ZeroPricesNeitherTradeNorStopTheReplay)
{
    // With zero prices no trade happens, and the value stays the 1000 of cash.
    const auto analysis = analyze(dailyBars({{"0", "0", "0"}, {"0", "0", "0"}}), defaultStrategy());
    EXPECT_EQ(analysis.totalTradesMade, 0);
    EXPECT_EQ(texts(analysis.portfolioValues), (std::vector<std::string>{"1000", "1000"}));
}

TEST_F(ScenarioAnalyzerTest, RefusalsEndTheReplay)
{
    InvestmentStrategy greedy = defaultStrategy();
    // A slice of 2 asks to sell twice the 98 shares held; the manager's refusal propagates out of
    // analyze.
    greedy.targetSellSlice = dec("2");
    EXPECT_THROW(analyze(workedExampleBars(), greedy), PortfolioManagerError);

    ScenarioEquity orphan("XYZ");
    const ScenarioAnalyzer analyzer(orphan.equity, workedExampleBars());
    // The provider is released after the analyzer is built, so the error comes from analyze, not
    // from the constructor.
    orphan.provider.reset();
    EXPECT_THROW(analyzer.analyze(std::nullopt, defaultStrategy(), dec("1000")),
                 ScenarioSinglePortfolioManager::EquityMissingQuoteProviderError);
}

// A trading day is the day of the exchange's calendar a bar starts on, numbered from 1 January 1970: it turns at
// local midnight, never where the UTC day does (19:00 in New York in the winter, 9:00 in Tokyo, 10:00 in Sydney,
// 5:30 in Kolkata, 1:00 in London's summer), in a zone west of UTC or east of it, in summer time or not.
// A replay takes the holdings before each new entry from the year-end snapshot its last recalculation left, rather
// than replaying the year: seeded random replays (bars over a turn of the year, random spreads, slices and stop
// losses) end with the entries and year-end snapshots of one recalculation of the same records from scratch.
TEST_F(ScenarioAnalyzerTest, ReplaysEndAsOneRecalculationOfTheirRecordsFromScratch)
{
    // 40 seeds, with stop losses turned on for even seeds only.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        // A uniform whole number of hundredths in [low, high], so cents(800, 1200) gives 8.00 to
        // 12.00.
        const auto cents = [&](int low, int high) {
            return Decimal::fromParts(static_cast<uint64_t>(std::uniform_int_distribution<int>(low, high)(random)), -2,
                                      false);
        };
        std::vector<Quote> quotes;
        Date start = at(2023, 12, 27, 9, 30);
        for (int k = 0; k < 60; ++k) {
            Quote quote;
            // 60 one-hour bars, six hours apart, span 15 days and cross the end of the year.
            quote.fromDate = start.addingSeconds(k * 6 * 3600.0);
            quote.toDate = quote.fromDate.addingSeconds(3600);
            const Decimal low = cents(800, 1200);
            quote.low = low;
            // Both high and close are at or above low, so no bar needs its low and high swapped.
            quote.high = low + cents(0, 150);
            quote.close = low + cents(0, 100);
            quotes.push_back(quote);
        }
        InvestmentStrategy strategy = defaultStrategy();
        strategy.targetBuySpread = cents(0, 10);
        strategy.targetSellSpread = cents(0, 10);
        strategy.targetSellSlice = cents(10, 100);
        strategy.isStopLossActive = seed % 2 == 0;
        strategy.stopLossSellSpread = cents(0, 10);
        strategy.stopLossBuySpread = cents(0, 10);
        const Analysis analysis = analyze(quotes, strategy);

        // An independent manager and portfolio, with cash accounts on and negative balances off,
        // recalculate the same records from scratch.
        const auto manager = std::make_shared<PortfolioManager>(abc.provider, nullptr, Calendar::current());
        const auto portfolio = manager->createPortfolio(analysis.portfolio->primaryCurrency);
        portfolio->usesCashAccounts = true;
        portfolio->allowsNegativeBalances = false;
        std::vector<BasicTransaction> records;
        for (const auto& entry : analysis.portfolio->transactions())
            records.push_back(entry->basic);
        // All records are added in one call, which is the from-scratch recalculation the replay
        // must match.
        manager->addTransactions(records, portfolio, nullptr);

        const auto& replayed = analysis.portfolio->transactions();
        const auto& fresh = portfolio->transactions();
        ASSERT_EQ(replayed.size(), fresh.size()) << "seed " << seed;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(replayed[i]->cashNet, fresh[i]->cashNet) << "seed " << seed << ", entry " << i;
            EXPECT_EQ(replayed[i]->sharesNet, fresh[i]->sharesNet) << "seed " << seed << ", entry " << i;
            EXPECT_EQ(replayed[i]->costBasePrior, fresh[i]->costBasePrior) << "seed " << seed << ", entry " << i;
        }
        // The year-end snapshots are compared as whole maps, covering both years.
        EXPECT_TRUE(analysis.portfolio->snapshotsByYear == portfolio->snapshotsByYear) << "seed " << seed;
    }
}

TEST(ScenarioTradingDays, NumbersAreTheDaysOfTheExchangesCalendar)
{
    struct Case {
        const char* zone;
        int64_t month, day;
        int64_t expected;
        // Expected is the number of days since 1 January 1970 of the local date.
        std::vector<std::pair<int64_t, int64_t>> times; // local hours and minutes: the day's ends and the UTC turn
    };
    // 2 January 2024 is day 19724; 2 July, 19906.
    const std::vector<Case> cases{
        {"America/New_York", 1, 2, 19724, {{0, 0}, {4, 0}, {18, 59}, {19, 0}, {19, 59}, {23, 59}}},
        {"America/New_York", 7, 2, 19906, {{4, 0}, {19, 59}, {20, 0}}},
        {"Pacific/Honolulu", 1, 2, 19724, {{4, 0}, {13, 59}, {14, 0}, {23, 59}}},
        {"Europe/London", 7, 2, 19906, {{0, 0}, {0, 59}, {1, 0}, {23, 59}}},
        {"Asia/Kolkata", 1, 2, 19724, {{4, 0}, {5, 29}, {5, 30}, {23, 59}}},
        {"Asia/Tokyo", 1, 2, 19724, {{0, 0}, {8, 59}, {9, 0}, {23, 59}}},
        {"Australia/Sydney", 1, 2, 19724, {{7, 0}, {10, 59}, {11, 0}, {23, 59}}},
        {"Australia/Sydney", 7, 2, 19906, {{7, 0}, {9, 59}, {10, 0}, {23, 59}}},
    };
    for (const Case& c : cases) {
        ScenarioEquity abc;
        const Calendar exchange{QString::fromLatin1(c.zone)};
        abc.equity->setCalendar(exchange);
        std::vector<Quote> quotes;
        // Each listed local time on the same local date must map to that date's number, including
        // the minutes either side of the moment the UTC date changes.
        for (const auto& [hour, minute] : c.times) {
            DateComponents start;
            start.year = 2024;
            start.month = c.month;
            start.day = c.day;
            start.hour = hour;
            start.minute = minute;
            // Only fromDate is set; the numbering reads nothing else from the bar.
            quotes.emplace_back().fromDate = *exchange.date(start);
        }
        // One number per bar, all equal to the expected local day.
        EXPECT_EQ(ScenarioAnalyzer::makeTradingDayNumbers(quotes, *abc.equity),
                  std::vector<int64_t>(quotes.size(), c.expected))
            << c.zone << " " << c.month << "/" << c.day;
    }
}

} // namespace
