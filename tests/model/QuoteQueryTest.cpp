/*
 * Exercises QuoteQuery as a value. It checks the order and names of its price adjustments, and the
 * query currentPeriod builds by cutting an equity's recent trading period at its recent date. It
 * also checks which subjects and ranges count as a full event query, and which parts equality
 * compares. Each test builds EquityInfo objects directly and sets their dates through setters.
 */
#include "QuoteProvider.h"
#include "QuoteQuery.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace quorvel;
using PriceAdjustment = QuoteQuery::PriceAdjustment;

namespace {

// Gives the instant n days of 86,400 seconds after a fixed base, so fractional days fall within a
// day: day(10.5) is twelve hours after day(10).
Date day(double n)
{
    return Date(1'700'000'000.0 + n * 86'400.0);
}

} // namespace

TEST(QuoteQuery, PriceAdjustmentsListInOrderWithTheirNames)
{
    std::vector<QString> names;
    for (PriceAdjustment adjustment : QuoteQuery::allPriceAdjustments())
        names.push_back(QuoteQuery::name(adjustment));
    // The expected vector pins both the order allPriceAdjustments yields and each enumerator's
    // name.
    EXPECT_EQ(names, (std::vector<QString>{"marketNominal", "marketNominalSnapshot", "adjustedForSplits",
                                           "adjustedForSplitsAndDividends"}));
}

TEST(QuoteQuery, CurrentPeriodIsTheTradingPeriodCutAtTheRecentDate)
{
    struct Case {
        const char* what;
        std::optional<DateRange> period;
        std::optional<Date> recentDate;
        DateRange expected;
    };
    const DateRange period{day(10), day(11)};
    // The cut keeps [start, recent date] when the recent date is inside the period, and the whole
    // period when it is later. It gives a zero-length range at day(10) when they coincide. A
    // recent date before the start, or a missing recent date or period, gives the empty range at
    // the distant past instead.
    const std::vector<Case> cases{
        {"recent date inside", period, day(10.5), {day(10), day(10.5)}},
        {"recent date after the end", period, day(12), {day(10), day(11)}},
        {"recent date at the start", period, day(10), {day(10), day(10)}},
        {"recent date before the start", period, day(9), DateRange::emptyAtDistantPast()},
        {"no recent date", period, std::nullopt, DateRange::emptyAtDistantPast()},
        {"no trading period", std::nullopt, day(10.5), DateRange::emptyAtDistantPast()},
    };
    for (const auto& c : cases) {
        auto equity = std::make_shared<EquityInfo>("ABC", std::weak_ptr<QuoteProvider>());
        equity->setRecentTradingPeriod(c.period);
        equity->setRecentDate(c.recentDate);
        const QuoteQuery query = QuoteQuery::currentPeriod(equity, true);
        EXPECT_EQ(query.dateRange, c.expected) << c.what;
        EXPECT_EQ(query.equity, equity) << c.what;
        // The second argument to currentPeriod reappears as the flag inside the
        // CurrentPeriodQuotes subject.
        EXPECT_EQ(query.seeking, QuoteQuery::Subject(QuoteQuery::CurrentPeriodQuotes{true})) << c.what;
    }
}

TEST(QuoteQuery, FullEventQueryNeedsAnEventsSubjectOverTheWholeHistory)
{
    auto equity = std::make_shared<EquityInfo>("ABC", std::weak_ptr<QuoteProvider>());
    equity->setFirstTradeDate(day(0));
    equity->setRecentDate(day(100));
    // Derived by the equity from the dates just set; partial starts a day after the first trade
    // date.
    const DateRange full = equity->fullDateRange();
    const DateRange partial{day(1), day(100)};
    struct Case {
        DateRange range;
        QuoteQuery::Subject subject;
        bool full;
    };
    // Only event subjects over the full range qualify, whatever their adjustment; quote subjects
    // over it, and event subjects over the narrower range, do not.
    const std::vector<Case> cases{
        {full, QuoteQuery::EventsWithoutAdjustment{}, true},
        {full, QuoteQuery::EventsOnly{PriceAdjustment::marketNominal}, true},
        {full, QuoteQuery::EventsOnly{PriceAdjustment::adjustedForSplitsAndDividends}, true},
        {full, QuoteQuery::Quotes{QuoteInterval::oneDay, PriceAdjustment::marketNominal}, false},
        {full, QuoteQuery::CurrentPeriodQuotes{false}, false},
        {partial, QuoteQuery::EventsWithoutAdjustment{}, false},
        {partial, QuoteQuery::EventsOnly{PriceAdjustment::adjustedForSplits}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(QuoteQuery({equity, cases[i].range, cases[i].subject}).isFullEventQuery(), cases[i].full)
            << "case " << i;
}

TEST(QuoteQuery, EqualityUsesTheEquityRuleRangeAndSubject)
{
    auto provider = std::make_shared<QuoteProvider>();
    auto equity = std::make_shared<EquityInfo>("ABC", provider);
    auto sameId = std::make_shared<EquityInfo>("ABC", provider);
    auto otherProvider = std::make_shared<EquityInfo>("ABC", std::make_shared<QuoteProvider>());
    const DateRange range{day(0), day(5)};
    const QuoteQuery::Subject daily = QuoteQuery::Quotes{QuoteInterval::oneDay, PriceAdjustment::adjustedForSplits};
    const QuoteQuery query{equity, range, daily};

    EXPECT_TRUE(query == QuoteQuery({equity, range, daily}));
    // A separate EquityInfo with the same symbol and provider still gives an equal query, so
    // equity is not compared by pointer. The same symbol under another provider object makes the
    // queries differ.
    EXPECT_TRUE(query == QuoteQuery({sameId, range, daily}));
    EXPECT_FALSE(query == QuoteQuery({otherProvider, range, daily}));
    EXPECT_FALSE(query == QuoteQuery({equity, {day(0), day(6)}, daily}));
    EXPECT_FALSE(query == QuoteQuery({equity, range,
                                      QuoteQuery::Quotes{QuoteInterval::oneWeek, PriceAdjustment::adjustedForSplits}}));
    EXPECT_FALSE(QuoteQuery({equity, range, QuoteQuery::EventsOnly{PriceAdjustment::adjustedForSplits}}) ==
                 QuoteQuery({equity, range, QuoteQuery::EventsOnly{PriceAdjustment::marketNominal}}));
    EXPECT_TRUE(QuoteQuery({equity, range, QuoteQuery::EventsWithoutAdjustment{}}) ==
                QuoteQuery({equity, range, QuoteQuery::EventsWithoutAdjustment{}}));
}
