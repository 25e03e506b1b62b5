/*
 * Tests the conversion of quote prices, volumes and equity events between nominal, split-adjusted
 * and split-and-dividend-adjusted terms. The static PriceAdjuster::applyAdjustment is driven
 * directly with hand-built bars, events and daily closes, and requiredAdjustment is checked for
 * each query subject. A fixture then runs the asynchronous adjust path against a scripted fake
 * source. That source serves unadjusted events and split-adjusted daily bars, so the tests can
 * count how often events and closes are fetched, share and reuse them, and propagate failures.
 * Expected values follow from fourBars() (closes 10, 20, 30, 40) and a two-for-one split on day 2.
 */
#include "PriceAdjuster.h"

#include "FakeQuoteSource.h"
#include "QuoteCacheTestSupport.h"
#include "QuoteProviderError.h"

#include "EventLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Short aliases for the three adjustments, so the case tables stay readable.
constexpr auto N = PriceAdjustment::marketNominal;
constexpr auto S = PriceAdjustment::adjustedForSplits;
constexpr auto SD = PriceAdjustment::adjustedForSplitsAndDividends;

// Builds a split of numerator:denominator on day n, stated in the given adjustment (nominal by
// default); a fractional n places it inside a day.
EquityEvent split(double n, int64_t numerator, int64_t denominator, PriceAdjustment prices = N)
{
    return {day(n), EquityEvent::Split{Fraction{numerator, denominator}}, prices};
}

// Builds a dividend parsed from decimal text, so amounts such as 0.5 stay exact rather than going
// through a double.
EquityEvent dividend(double n, const char* amount, PriceAdjustment prices = N)
{
    return {day(n), EquityEvent::Dividend{Decimal::fromString(amount)}, prices};
}

// A daily bar with a close and a volume; the open stays absent to show that absent prices stay absent.
Quote bar(double n, const char* close, std::optional<int64_t> volume = 100)
{
    Quote quote;
    quote.fromDate = day(n);
    quote.toDate = day(n + 1);
    quote.close = Decimal::fromString(close);
    quote.volume = volume;
    return quote;
}

// Closes 10, 20, 30, 40 on days 0 to 3, volume 100 each.
std::vector<Quote> fourBars()
{
    return {bar(0, "10"), bar(1, "20"), bar(2, "30"), bar(3, "40")};
}

// fourBars() adjusted for a two-for-one split on day 2: the daily closes a source gives, 5, 10, 30, 40.
std::vector<Quote> splitAdjustedBars()
{
    return {bar(0, "5"), bar(1, "10"), bar(2, "30"), bar(3, "40")};
}

// Renders an event list for failure messages; an absent list prints as "absent", so it stays
// distinct from an empty one.
std::string describe(const std::optional<std::vector<EquityEvent>>& events)
{
    if (!events)
        return "absent";
    std::string text = "[";
    for (const EquityEvent& event : *events)
        text += event.description().toStdString() + "; ";
    return text + "]";
}

std::string describe(const std::vector<Quote>& quotes)
{
    std::string text;
    for (const Quote& quote : quotes)
        text += quote.description().toStdString() + "\n";
    return text;
}

// Every equity in these tests is the provider's equity for the identifier ABC.
std::shared_ptr<EquityInfo> makeEquity(const std::shared_ptr<QuoteProvider>& provider)
{
    return provider->equityInfo(QStringLiteral("ABC"));
}

// A daily-bar query over days 0 to 4 asking for the given adjustment, which the asynchronous
// adjust converts to.
QuoteQuery dailyQuery(const std::shared_ptr<EquityInfo>& equity, PriceAdjustment prices)
{
    return {equity, days(0, 4), QuoteQuery::Quotes{QuoteInterval::oneDay, prices}};
}

// The four bars stated in the given adjustment, or with no adjustment when prices is nullopt, with
// no events and a durable range of days 0 to 4.
QuoteFetchResult barsIn(std::optional<PriceAdjustment> prices)
{
    return {fourBars(), prices, std::nullopt, days(0, 4)};
}

// The events answer of a source: a dividend of 1 on day 1 and a two-for-one split on day 2, unadjusted.
QuoteFetchResult unadjustedEvents()
{
    // Spanning distant past to distant future makes this answer cover the equity's whole history,
    // so it can serve as the full events list.
    return {std::nullopt, std::nullopt, std::vector<EquityEvent>{dividend(1, "1"), split(2, 2, 1)},
            DateRange{Date::distantPast(), Date::distantFuture()}};
}

} // namespace

// MARK: Conversion

TEST(PriceAdjuster, ConvertsPricesVolumesAndEventsBetweenAdjustments)
{
    // The `from` field is the adjustment of the input bars (nullopt when they carry none),
    // `target` the one asked for, and `events` the full history the conversion uses.
    struct Case {
        const char* name;
        std::optional<PriceAdjustment> from;
        PriceAdjustment target;
        std::vector<EquityEvent> events;
        std::vector<Quote> expectedQuotes;
        std::optional<std::vector<EquityEvent>> expectedEvents; // of the answer, whose own span is days 1 to 2
        // Most cases convert fourBars(); the cases that start dividend-adjusted pass withDividends
        // instead.
        std::vector<Quote> input = fourBars();
    };
    // A dividend of 1 on day 1 (0.5 after the split) against the close of 5 before it keeps 0.9 of earlier
    // prices.
    const std::vector<Quote> withDividends{bar(0, "4.5"), bar(1, "20"), bar(2, "30"), bar(3, "40")};
    // Worked example for the second case: the nominal dividend of 1 on day 1 precedes the 2:1
    // split, so it is 0.5 per split-adjusted share. Against the split-adjusted close of 5 on day 0
    // it keeps (5 - 0.5) / 5 = 0.9. Bar 0 therefore goes 10 → 5 → 4.5 with volume 200. Bar 1 is on
    // the dividend's date, counts as after it, and only halves to 10.
    const std::vector<Case> cases{
        {"a 2:1 split halves earlier prices and doubles their volume; the bar on the split day is after it",
         N,
         S,
         {split(2, 2, 1)},
         {bar(0, "5", 200), bar(1, "10", 200), bar(2, "30"), bar(3, "40")},
         std::vector<EquityEvent>{split(2, 2, 1, S)}},
        {"a dividend before the split: bars before it also keep the share of the close it left",
         N,
         SD,
         {dividend(1, "1"), split(2, 2, 1)},
         {bar(0, "4.5", 200), bar(1, "10", 200), bar(2, "30"), bar(3, "40")},
         std::vector<EquityEvent>{dividend(1, "0.5", SD), split(2, 2, 1, SD)}},
        {"a snapshot is nominal too",
         PriceAdjustment::marketNominalSnapshot,
         S,
         {split(2, 2, 1)},
         {bar(0, "5", 200), bar(1, "10", 200), bar(2, "30"), bar(3, "40")},
         std::vector<EquityEvent>{split(2, 2, 1, S)}},
        {"back from split-adjusted to nominal",
         S,
         N,
         {dividend(1, "1"), split(2, 2, 1)},
         {bar(0, "20", 50), bar(1, "40", 50), bar(2, "30"), bar(3, "40")},
         std::vector<EquityEvent>{dividend(1, "1"), split(2, 2, 1)}},
        {"leaving the dividends undoes their share before the split scale",
         SD,
         N,
         {dividend(1, "1"), split(2, 2, 1)},
         {bar(0, "10", 50), bar(1, "40", 50), bar(2, "30"), bar(3, "40")},
         std::vector<EquityEvent>{dividend(1, "1"), split(2, 2, 1)},
         withDividends},
        {"a dividend stated split-adjusted leaves the same share",
         SD,
         N,
         {dividend(1, "0.5", S), split(2, 2, 1)},
         {bar(0, "10", 50), bar(1, "40", 50), bar(2, "30"), bar(3, "40")},
         std::vector<EquityEvent>{dividend(1, "1"), split(2, 2, 1)},
         withDividends},
        {"dropping only the dividends keeps the split scale",
         SD,
         S,
         {dividend(1, "1"), split(2, 2, 1)},
         {bar(0, "5"), bar(1, "20"), bar(2, "30"), bar(3, "40")},
         std::vector<EquityEvent>{dividend(1, "0.5", S), split(2, 2, 1, S)},
         withDividends},
        {"adding only the dividends",
         S,
         SD,
         {dividend(1, "1"), split(2, 2, 1)},
         {bar(0, "9"), bar(1, "20"), bar(2, "30"), bar(3, "40")},
         std::vector<EquityEvent>{dividend(1, "0.5", SD), split(2, 2, 1, SD)}},
        {"a split-adjusted dividend is restated in nominal terms",
         S,
         N,
         {dividend(1, "0.5", S), split(2, 2, 1)},
         {bar(0, "20", 50), bar(1, "40", 50), bar(2, "30"), bar(3, "40")},
         std::vector<EquityEvent>{dividend(1, "1"), split(2, 2, 1)}},
        {"no events only relabel the answer", N, S, {}, fourBars(), std::vector<EquityEvent>{split(1, 3, 1)}},
        {"absent prices keep their values while the events are converted",
         std::nullopt,
         SD,
         {dividend(1, "1"), split(2, 2, 1)},
         fourBars(),
         std::vector<EquityEvent>{dividend(1, "0.5", SD), split(2, 2, 1, SD)}},
    };
    // Every case passes splitAdjustedBars() as the daily closes; splits alone never read them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuoteFetchResult result = barsIn(c.from);
        result.quotes = c.input;
        // The answer's events are drawn from c.events over the days 1 to 2 that these own events
        // span; their values (3:1, 7:1) are never used.
        result.events = std::vector<EquityEvent>{split(1, 3, 1)}; // only its span counts
        result.events->push_back(split(2, 7, 1));
        // With no events to apply, the own list is cut to the single 3:1 split, which the
        // last-but-one case expects back untouched.
        if (c.events.empty())
            result.events = std::vector<EquityEvent>{split(1, 3, 1)};

        // The converted quotes must match exactly, every quote's open must stay absent, and the
        // durable range must be carried over unchanged.
        const QuoteFetchResult answer = PriceAdjuster::applyAdjustment(result, c.target, c.events, splitAdjustedBars());
        EXPECT_EQ(answer.prices, c.target);
        ASSERT_TRUE(answer.quotes);
        EXPECT_EQ(*answer.quotes, c.expectedQuotes) << describe(*answer.quotes);
        for (const Quote& quote : *answer.quotes)
            EXPECT_FALSE(quote.open) << "an absent price stays absent";
        EXPECT_EQ(answer.events, c.expectedEvents) << describe(answer.events);
        // Conversion restates prices only; the range the input was durable for is kept as it was.
        EXPECT_EQ(answer.durableDateRange, result.durableDateRange);
    }
}

// The answer's events are those of the full history dated from the earliest to the latest own
// event, inclusive, converted to the target. The own values are ignored, and absent or empty own
// lists pass through.
TEST(PriceAdjuster, AnswersTheEventsWithinTheSpanOfTheResultsOwn)
{
    const std::vector<EquityEvent> all{dividend(1, "1"), split(2, 2, 1), dividend(3, "1")};
    struct Case {
        const char* name;
        std::optional<std::vector<EquityEvent>> own;
        std::optional<std::vector<EquityEvent>> expected;
    };
    // In the converted results the day-1 dividend of 1 becomes 0.5 because the day-2 split follows
    // it. The day-3 dividend comes after the split and stays 1.
    const std::vector<Case> cases{
        {"absent stays absent", std::nullopt, std::nullopt},
        {"empty stays empty", std::vector<EquityEvent>{}, std::vector<EquityEvent>{}},
        {"one event gives the events of its date", std::vector<EquityEvent>{split(2, 5, 1)},
         std::vector<EquityEvent>{split(2, 2, 1, S)}},
        {"both ends included", std::vector<EquityEvent>{dividend(1, "9"), split(2, 5, 1)},
         std::vector<EquityEvent>{dividend(1, "0.5", S), split(2, 2, 1, S)}},
        {"a list out of order spans its earliest to its latest date",
         std::vector<EquityEvent>{dividend(3, "9"), dividend(2, "9")},
         std::vector<EquityEvent>{split(2, 2, 1, S), dividend(3, "1", S)}},
        {"events outside every fetched one", std::vector<EquityEvent>{dividend(9, "9")}, std::vector<EquityEvent>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No quotes and no daily closes are given: converting only events to split-adjusted needs
        // no close.
        const QuoteFetchResult result{std::nullopt, N, c.own, days(0, 4)};
        const QuoteFetchResult answer = PriceAdjuster::applyAdjustment(result, S, all);
        EXPECT_EQ(answer.events, c.expected) << describe(answer.events);
        EXPECT_FALSE(answer.quotes);
    }
}

// Takes nominal bars to S or SD, then through each of N, S and SD, then back to nominal. Each path
// must reproduce fourBars() exactly, volumes included.
TEST(PriceAdjuster, ConvertingThereAndBackGivesTheNominalPricesAgain)
{
    const std::vector<EquityEvent> events{dividend(1, "1"), split(2, 2, 1), dividend(3, "0.25", S)};
    for (const PriceAdjustment there : {S, SD}) {
        for (const PriceAdjustment via : {N, S, SD}) {
            // The day-3 dividend is stated split-adjusted while the others are nominal, so mixed
            // event adjustments take part in the round trip.
            QuoteFetchResult result = PriceAdjuster::applyAdjustment(barsIn(N), there, events, splitAdjustedBars());
            result = PriceAdjuster::applyAdjustment(result, via, events, splitAdjustedBars());
            result = PriceAdjuster::applyAdjustment(result, N, events, splitAdjustedBars());
            EXPECT_EQ(*result.quotes, fourBars())
                << QuoteQuery::name(there).toStdString() << " then " << QuoteQuery::name(via).toStdString() << "\n"
                << describe(*result.quotes);
        }
    }
}

// Dividends multiply earlier prices by (close − dividend) / close, using the last daily close
// strictly before the dividend's date, instead of subtracting the amount.
TEST(PriceAdjuster, DividendsScaleEarlierPricesByTheShareOfTheCloseBeforeThem)
{
    // 120 quarterly dividends of 0.25 between days 0 and 1, 30 in all against closes of 10 to 40: taking
    // them off would leave every price below zero; scaling keeps 0.975 per dividend.
    std::vector<EquityEvent> longHistory;
    // Dividend i falls at i/200 of a day, so all 120 lie inside bar 0, between days 0.005 and 0.6,
    // after its fromDate.
    for (int i = 1; i <= 120; ++i)
        longHistory.push_back(dividend(i / 200.0, "0.25", S));

    // A daily bar whose close is removed, placed between the bar of day 1 and the dividend on day
    // 2.
    Quote withoutClose = bar(1.5, "21");
    withoutClose.close.reset();

    struct Case {
        const char* name;
        PriceAdjustment from;
        PriceAdjustment target;
        std::vector<Quote> input;
        std::vector<EquityEvent> events;
        std::vector<Quote> dailyBars;
        std::vector<const char*> expectedCloses;
    };
    // First case: each of the 120 dividends sees the day-0 close of 10, so bar 0 becomes 10 ×
    // 0.975^120 ≈ 0.479, and the other bars are not before any dividend. In the split-and-dividend
    // case the nominal dividend of 1 is per new share, and the old close of 10 split to 5 gives (5
    // − 1) / 5 = 0.8, so bars 0 and 1 become 5 × 0.8 and 10 × 0.9... but the expected 4.5 and 9
    // show the close used is the split-adjusted 5 of bar 0 against the dividend 0.5.
    const std::vector<Case> cases{
        {"a long history paying more than the price stays above zero",
         S,
         SD,
         fourBars(),
         longHistory,
         fourBars(),
         {"0.47924090964137082269443525864509080502", "20", "30", "40"}},
        {"a split and a dividend on one day: the dividend is per new share, its close the old one split",
         N,
         SD,
         fourBars(),
         {split(2, 2, 1), dividend(2, "1")},
         splitAdjustedBars(),
         {"4.5", "9", "30", "40"}},
        {"a dividend before the first bar touches no price and needs no close",
         N,
         SD,
         fourBars(),
         {dividend(-1, "1")},
         {},
         {"10", "20", "30", "40"}},
        {"a dividend after the last bar scales every price by the close before it",
         S,
         SD,
         fourBars(),
         {dividend(5, "4", S)},
         {bar(0, "10"), bar(3, "40"), bar(4, "40"), bar(5, "99")},
         {"9", "18", "27", "36"}},
        {"and leaving the adjustment undoes exactly that",
         SD,
         N,
         {bar(0, "9"), bar(1, "18"), bar(2, "27"), bar(3, "36")},
         {dividend(5, "4", S)},
         {bar(0, "10"), bar(4, "40")},
         {"10", "20", "30", "40"}},
        {"the close before a dividend on a bar's own date is the bar before",
         S,
         SD,
         fourBars(),
         {dividend(2, "2", S)},
         fourBars(),
         {"9", "18", "30", "40"}},
        {"a bar without a close leaves the close before it",
         S,
         SD,
         fourBars(),
         {dividend(2, "2", S)},
         {bar(0, "10"), bar(1, "20"), withoutClose},
         {"9", "18", "30", "40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bars are stated in `from` and carry no events; the case's events and daily closes drive
        // the conversion.
        QuoteFetchResult result{c.input, c.from, std::nullopt, days(0, 4)};
        const QuoteFetchResult answer = PriceAdjuster::applyAdjustment(result, c.target, c.events, c.dailyBars);
        ASSERT_EQ(answer.quotes->size(), c.expectedCloses.size());
        for (size_t i = 0; i < c.expectedCloses.size(); ++i) {
            const Decimal close = *answer.quotes->at(i).close;
            EXPECT_GT(close, Decimal(0)) << "bar " << i;
            // Closes are compared after rounding to 30 places, because the long-history value has
            // more digits than the expected text.
            EXPECT_EQ(close.rounded(30, Decimal::RoundingMode::plain),
                      Decimal::fromString(c.expectedCloses[i]).rounded(30, Decimal::RoundingMode::plain))
                << "bar " << i << ": " << close.toStdString();
        }
        EXPECT_EQ(answer.prices, c.target);
    }
}

// A dividend is refused when no daily close precedes it (queryNotSatisfied), or when it is at
// least the close before it (DataInconsistency), since the share kept would not be positive.
TEST(PriceAdjuster, DividendsWithoutAUsableCloseAreRefused)
{
    struct Case {
        const char* name;
        std::vector<Quote> dailyBars;
        const char* amount;
        bool isMissing; // else inconsistent
    };
    // The dividend falls on day 2, so the close before it is bar 1's 20: an amount of 20 leaves a
    // share of 0, and 25 leaves a negative one.
    const std::vector<Case> cases{
        {"no bar before the dividend", {bar(2, "30"), bar(3, "40")}, "1", true},
        {"no bars at all", {}, "1", true},
        {"a dividend as large as the close", fourBars(), "20", false},
        {"a dividend above the close", fourBars(), "25", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both entering the dividend adjustment (S to SD) and leaving it (SD to N) need the close,
        // so both must refuse.
        for (const auto& [from, target] : {std::pair{S, SD}, std::pair{SD, N}}) {
            const QuoteFetchResult result{fourBars(), from, std::nullopt, days(0, 4)};
            try {
                PriceAdjuster::applyAdjustment(result, target, {dividend(2, c.amount, S)}, c.dailyBars);
                ADD_FAILURE() << "accepted";
            } catch (const QuoteProviderError& error) {
                if (c.isMissing)
                    EXPECT_EQ(error, QuoteProviderError::queryNotSatisfied());
                else
                    EXPECT_TRUE(std::holds_alternative<QuoteProviderError::DataInconsistency>(error.errorCase()))
                        << error.what();
            }
        }
    }
}

// Converting from each adjustment to every other and back must give back each input quote exactly,
// including an open and a high with many digits and volumes of 600.
TEST(PriceAdjuster, RoundTripsThroughEachAdjustmentGiveTheInputToTheLastDigit)
{
    // A three-for-two split and dividends whose shares of their closes never end in decimals.
    const std::vector<EquityEvent> events{dividend(0.5, "0.17", S), split(1.5, 3, 2), dividend(2, "0.0333", S),
                                          dividend(3.5, "1.07", S)};
    const std::vector<Quote> dailyBars{bar(0, "17.3"), bar(1, "11.9"), bar(2, "12.07"), bar(3, "13.13")};
    std::vector<Quote> input{bar(0, "17.325"), bar(1, "0.0123"), bar(2, "123456.78"), bar(3, "3")};
    // A long open taken from a single-precision value must survive the round trip digit for digit,
    // which exact decimal scaling allows.
    input[0].open = Decimal::fromString("17.325000762939453"); // the single-precision noise of a web answer
    input[1].high = Decimal::fromString("98765432109876.54321");
    for (Quote& quote : input)
        quote.volume = 600;

    for (const PriceAdjustment from : {N, S, SD}) {
        for (const PriceAdjustment via : {N, S, SD}) {
            if (from == via)
                continue;
            SCOPED_TRACE(QuoteQuery::name(from).toStdString() + " through " + QuoteQuery::name(via).toStdString());
            const QuoteFetchResult there =
                PriceAdjuster::applyAdjustment({input, from, std::nullopt, days(0, 4)}, via, events, dailyBars);
            const QuoteFetchResult back = PriceAdjuster::applyAdjustment(there, from, events, dailyBars);
            ASSERT_EQ(back.quotes->size(), input.size());
            for (size_t i = 0; i < input.size(); ++i) {
                const Quote& got = back.quotes->at(i);
                EXPECT_EQ(got, input[i]) << "bar " << i << ": " << got.description().toStdString();
                // The close must also come back as the compacted text of the input, so no trailing
                // zeros are added by the round trip.
                EXPECT_EQ(got.close->toStdString(), input[i].close->compacted().toStdString()) << "bar " << i;
            }
        }
    }
}

// Split ratios are multiplied as exact fractions. Their products up to 128 bits are accepted,
// larger ones and zero terms throw DataInconsistency, and a scaled volume that no longer fits in
// 64 bits throws too.
TEST(PriceAdjuster, LongSplitHistoriesNeitherOverflowNorStopTheProgram)
{
    constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        std::vector<EquityEvent> events;
        std::optional<const char*> expectedClose; // of the bar on day 0; nothing when refused
    };
    // Two 2^32:1 splits divide bar 0's close of 10 by 2^64, giving about 5.42e-19. The unreduced
    // ratio kHuge : (kHuge / 7 × 2) uses integer division, so it is close to 7:2 and bar 0 becomes
    // about 10 × 2 / 7.
    const std::vector<Case> cases{
        {"two 2^32:1 splits scale by 2^64",
         {split(1, 4294967296, 1), split(2, 4294967296, 1)},
         "0.00000000000000000054210108624275221700372640043497085571"},
        {"a split and its reverse cancel however large", {split(1, kHuge, 1), split(2, 1, kHuge)}, "10"},
        {"a ratio in unreduced terms", {split(1, kHuge, kHuge / 7 * 2)}, "2.8571428571428571428571428571428571429"},
        {"products beyond 128 bits are refused",
         {split(1, kHuge, 1), split(2, kHuge, 1), split(3, kHuge, 1)},
         std::nullopt},
        {"a zero numerator is refused", {split(1, 0, 1)}, std::nullopt},
        {"a zero denominator is refused", {split(1, 1, 0)}, std::nullopt},
        {"a zero term is refused even before every bar", {split(-5, 0, 1)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuoteFetchResult result = barsIn(N);
        // Volumes are cleared so that the huge ratios test price scaling alone; multiplying a
        // volume by them would refuse for its own reason.
        for (Quote& quote : *result.quotes)
            quote.volume.reset();
        if (!c.expectedClose) {
            try {
                PriceAdjuster::applyAdjustment(result, S, c.events);
                ADD_FAILURE() << "accepted";
            } catch (const QuoteProviderError& error) {
                EXPECT_TRUE(std::holds_alternative<QuoteProviderError::DataInconsistency>(error.errorCase()))
                    << error.what();
            }
            continue;
        }
        const QuoteFetchResult answer = PriceAdjuster::applyAdjustment(result, S, c.events);
        EXPECT_EQ(answer.quotes->front().close, Decimal::fromString(*c.expectedClose))
            << answer.quotes->front().close->toStdString();
    }

    // A volume of int64 max doubled by a 2:1 split cannot fit in 64 bits, so the conversion must
    // throw.
    QuoteFetchResult crowded = barsIn(N);
    crowded.quotes->front().volume = kHuge;
    EXPECT_THROW(PriceAdjuster::applyAdjustment(crowded, S, {split(1, 2, 1)}), QuoteProviderError)
        << "a volume beyond 64 bits is refused, not wrapped";
}

// requiredAdjustment gives the adjustment a result must be converted to, or nullopt when it
// already matches or holds nothing to convert.
TEST(PriceAdjuster, RequiredAdjustmentFollowsTheSubject)
{
    auto provider = std::make_shared<QuoteProvider>();
    auto equity = makeEquity(provider);
    using Subject = QuoteQuery::Subject;
    struct Case {
        const char* name;
        Subject subject;
        std::optional<PriceAdjustment> prices;
        std::optional<std::vector<EquityEvent>> events;
        std::optional<PriceAdjustment> required;
    };
    // Results without prices still require the query's adjustment, or nominal for current-period
    // quotes. Current-period quotes need nominal unless given as nominal snapshots. An events
    // query needs conversion once any event differs from its adjustment. An empty list and an
    // EventsWithoutAdjustment query need none.
    const std::vector<Case> cases{
        {"quotes already in the adjustment", QuoteQuery::Quotes{QuoteInterval::oneDay, N}, N, std::nullopt,
         std::nullopt},
        {"quotes in another", QuoteQuery::Quotes{QuoteInterval::oneDay, S}, N, std::nullopt, S},
        {"quotes without prices", QuoteQuery::Quotes{QuoteInterval::oneDay, N}, std::nullopt, std::nullopt, N},
        {"current period in snapshots", QuoteQuery::CurrentPeriodQuotes{false}, PriceAdjustment::marketNominalSnapshot,
         std::nullopt, std::nullopt},
        {"current period split-adjusted", QuoteQuery::CurrentPeriodQuotes{true}, S, std::nullopt, N},
        {"current period without prices", QuoteQuery::CurrentPeriodQuotes{true}, std::nullopt, std::nullopt, N},
        {"events all in the adjustment", QuoteQuery::EventsOnly{S}, std::nullopt,
         std::vector<EquityEvent>{split(1, 2, 1, S)}, std::nullopt},
        {"events partly in another", QuoteQuery::EventsOnly{S}, std::nullopt,
         std::vector<EquityEvent>{split(1, 2, 1, S), dividend(2, "1")}, S},
        {"no events", QuoteQuery::EventsOnly{S}, std::nullopt, std::vector<EquityEvent>{}, std::nullopt},
        {"unadjusted events", QuoteQuery::EventsWithoutAdjustment{}, std::nullopt,
         std::vector<EquityEvent>{dividend(2, "1", SD)}, std::nullopt},
    };
    for (const Case& c : cases) {
        const QuoteQuery query{equity, days(0, 4), c.subject};
        const QuoteFetchResult result{std::nullopt, c.prices, c.events, days(0, 4)};
        EXPECT_EQ(PriceAdjuster::requiredAdjustment(query, result), c.required) << c.name;
    }
}

// MARK: Fetching the events once

class PriceAdjusterFetchTest : public ::testing::Test {
protected:
    // The script answers by subject, so one source serves both the events fetch and the closes
    // fetch.
    void SetUp() override
    {
        // Daily bars for the closes, events for everything else.
        source->script = [](const QuoteQuery& query) {
            if (std::holds_alternative<QuoteQuery::Quotes>(query.seeking))
                return Result<QuoteFetchResult>::success({splitAdjustedBars(), S, std::nullopt, days(0, 4)});
            return Result<QuoteFetchResult>::success(unadjustedEvents());
        };
        equity = makeEquity(source);
    }

    // The fake source is shared by every adjuster a test makes, so its fetch and held counts
    // accumulate across cases.
    std::shared_ptr<FakeQuoteSource> source = std::make_shared<FakeQuoteSource>();
    std::shared_ptr<EquityInfo> equity;
    // Collects the completions handed to adjust, in the order they arrive.
    FetchOutcomes outcomes;
};

// An answer already nominal for a nominal query completes with the input unchanged. No fetch is
// made, and the adjuster can be released without ever loading events.
TEST_F(PriceAdjusterFetchTest, AnAnswerThatNeedsNothingPassesThroughWithoutFetchingEvents)
{
    auto adjuster = std::make_shared<PriceAdjuster>(source);
    adjuster->adjust(barsIn(N), dailyQuery(equity, N), outcomes.completion());
    ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 1; }));
    EXPECT_EQ(outcomes.at(0).value(), barsIn(N));
    // Completions are expected on a thread other than the main one.
    EXPECT_FALSE(outcomes.anyOnMainThread());
    spinFor(std::chrono::milliseconds(20));
    // The short spin gives a stray fetch time to show up before the count is checked.
    EXPECT_EQ(source->fetchCount(), 0u);
    EXPECT_FALSE(adjuster->hasFetchedEvents());
    adjuster.reset(); // released without ever needing its events
}

// Two conversions waiting together trigger a single events fetch of the equity's whole date range,
// without adjustment. After it arrives, a conversion into dividend terms adds only a closes fetch.
TEST_F(PriceAdjusterFetchTest, WaitingConversionsShareOneEventsRequest)
{
    // Holding answers keeps the events fetch pending until release, so both conversions are queued
    // behind it.
    source->holdsAnswers = true;
    auto adjuster = std::make_shared<PriceAdjuster>(source);
    adjuster->adjust(barsIn(N), dailyQuery(equity, S), outcomes.completion());
    adjuster->adjust(barsIn(S), dailyQuery(equity, N), outcomes.completion());
    ASSERT_TRUE(spinUntil([&] { return source->fetchCount() == 1; }));
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(outcomes.count(), 0u) << "conversions wait for the events";

    // The events request covers the equity's full date range and asks for events without
    // adjustment.
    const QuoteQuery asked = source->fetched().front();
    EXPECT_TRUE(asked.equity == equity);
    EXPECT_EQ(asked.dateRange, equity->fullDateRange());
    EXPECT_TRUE(std::holds_alternative<QuoteQuery::EventsWithoutAdjustment>(asked.seeking));

    // Releasing the single held events answer must complete both waiting conversions.
    source->release(0);
    ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 2; }));
    adjuster->adjust(barsIn(N), dailyQuery(equity, SD), outcomes.completion());
    // The dividend on day 1 lies after bar 0, so the conversion to SD needs a close and issues a
    // second fetch.
    ASSERT_TRUE(spinUntil([&] { return source->heldCount() == 2; })) << "a dividend reaches a price: closes";
    source->release(1);
    ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 3; }));

    EXPECT_EQ(source->fetchCount(), 2u) << "later conversions reuse the events";
    EXPECT_FALSE(outcomes.anyOnMainThread());
    // The two first completions may come in either order.
    std::vector<QuoteFetchResult> answers{outcomes.at(0).value(), outcomes.at(1).value(), outcomes.at(2).value()};
    const auto splitAdjusted =
        std::find_if(answers.begin(), answers.begin() + 2, [](const auto& a) { return a.prices == S; });
    const auto nominal =
        std::find_if(answers.begin(), answers.begin() + 2, [](const auto& a) { return a.prices == N; });
    ASSERT_NE(splitAdjusted, answers.begin() + 2);
    ASSERT_NE(nominal, answers.begin() + 2);
    // Expected closes: 10 split-adjusted is 5; 10 in S terms taken back to nominal is 20; nominal
    // 10 to SD is 5 × 0.9 = 4.5.
    EXPECT_EQ(splitAdjusted->quotes->front().close, Decimal(5));
    EXPECT_EQ(nominal->quotes->front().close, Decimal(20));
    EXPECT_EQ(answers[2].quotes->front().close, Decimal::fromString("4.5"));
}

// Once the events fetch fails, or gives no events, or gives events that cannot be applied, every
// waiting and later conversion on that adjuster fails with the same error, and no retry is made.
TEST_F(PriceAdjusterFetchTest, AFailedEventsFetchFailsEveryConversionOfThatAdjuster)
{
    struct Case {
        const char* name;
        Result<QuoteFetchResult> events;
        QuoteProviderError expected;
    };
    const std::vector<Case> cases{
        {"the provider's error", Result<QuoteFetchResult>::failure(QuoteProviderError::dataInconsistency("Down.")),
         QuoteProviderError::dataInconsistency("Down.")},
        {"an answer without events", Result<QuoteFetchResult>::success(QuoteFetchResult{}),
         QuoteProviderError::queryNotSatisfied()},
        {"events that cannot be applied",
         Result<QuoteFetchResult>::success(
             {std::nullopt, std::nullopt, std::vector<EquityEvent>{split(1, 0, 1)}, DateRange::emptyAtDistantPast()}),
         QuoteProviderError::dataInconsistency("A split of 0:1 cannot adjust prices.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchOutcomes failures;
        // The fetch count before this case, since the shared source keeps counting across cases;
        // the new events fetch is the next index.
        const size_t asked = source->fetchCount();
        source->script = [events = c.events](const QuoteQuery&) { return events; };
        source->holdsAnswers = true;
        auto adjuster = std::make_shared<PriceAdjuster>(source);
        adjuster->adjust(barsIn(N), dailyQuery(equity, S), failures.completion());
        adjuster->adjust(barsIn(N), dailyQuery(equity, SD), failures.completion());
        // Both conversions wait on the one held events request at index `asked`.
        ASSERT_TRUE(spinUntil([&] { return source->heldCount() == asked + 1; }));
        source->release(asked);
        ASSERT_TRUE(spinUntil([&] { return failures.count() == 2; }));
        // A conversion started after the failure gets the stored error at once, without a new
        // fetch.
        adjuster->adjust(barsIn(S), dailyQuery(equity, N), failures.completion());
        ASSERT_TRUE(spinUntil([&] { return failures.count() == 3; }));
        EXPECT_EQ(source->fetchCount(), asked + 1) << "no retry";
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(failures.at(i).errorAs<QuoteProviderError>(), c.expected) << failures.at(i).errorText();
    }
}

// An input that is itself an events answer for the equity's full range is used as the event
// history, so converting it needs no fetch. Its dividend of 1 becomes 0.5 in split-adjusted terms.
TEST_F(PriceAdjusterFetchTest, AFullEventQuerysOwnAnswerServesAsTheEvents)
{
    auto adjuster = std::make_shared<PriceAdjuster>(source);
    const QuoteQuery allEvents{equity, equity->fullDateRange(), QuoteQuery::EventsOnly{S}};
    // The input's events are stated without adjustment and span distant past to distant future.
    adjuster->adjust(unadjustedEvents(), allEvents, outcomes.completion());
    ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 1; }));
    EXPECT_EQ(source->fetchCount(), 0u);
    EXPECT_EQ(outcomes.at(0).value().events, (std::vector<EquityEvent>{dividend(1, "0.5", S), split(2, 2, 1, S)}));
}

// The events are fetched once. Closes are fetched once as well, only when a dividend lies after
// some bar to convert, and only up to the date of the last dividend.
TEST_F(PriceAdjusterFetchTest, ClosesAreFetchedOnceAndOnlyForConversionsADividendReaches)
{
    auto adjuster = std::make_shared<PriceAdjuster>(source);
    // Bars from day 2 on come after the day-1 dividend, so converting them to SD needs no closes.
    const QuoteFetchResult afterTheDividend{std::vector<Quote>{bar(2, "30"), bar(3, "40")}, S, std::nullopt,
                                            days(2, 4)};
    adjuster->adjust(afterTheDividend, dailyQuery(equity, SD), outcomes.completion());
    adjuster->adjust(barsIn(N), dailyQuery(equity, S), outcomes.completion());
    ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 2; }));
    // The second conversion involves splits only, so the one fetch so far is the events.
    EXPECT_EQ(source->fetchCount(), 1u) << "no dividend reached a price: the events alone";

    // These two start from bars on day 0, which precede the dividend, so between them they issue
    // exactly one closes fetch.
    adjuster->adjust(barsIn(S), dailyQuery(equity, SD), outcomes.completion());
    adjuster->adjust(barsIn(N), dailyQuery(equity, SD), outcomes.completion());
    ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 4; }));
    ASSERT_EQ(source->fetchCount(), 2u);
    const QuoteQuery closes = source->fetched().back();
    // The closes request runs from the start of the equity's range to day 1, where the last
    // dividend falls, and asks for split-adjusted daily bars.
    EXPECT_EQ(closes.dateRange, (DateRange{equity->fullDateRange().lowerBound, day(1)})) << "up to the last dividend";
    EXPECT_EQ(closes.seeking, QuoteQuery::Subject(QuoteQuery::Quotes{QuoteInterval::oneDay, S}));
    for (size_t i = 0; i < 4; ++i)
        ASSERT_TRUE(outcomes.at(i).isSuccess()) << outcomes.at(i).errorText();
    // The close of 5 before the dividend of 0.5 (split-adjusted) keeps 0.9. The two conversions share one
    // fetch and finish on its thread in either order, so their first closes are compared as a set.
    const std::vector<std::optional<Decimal>> firstCloses{outcomes.at(2).value().quotes->front().close,
                                           outcomes.at(3).value().quotes->front().close};
    EXPECT_THAT(firstCloses, ::testing::UnorderedElementsAre(std::optional(Decimal(9)),
                                                                std::optional(Decimal::fromString("4.5"))));
    EXPECT_FALSE(outcomes.anyOnMainThread());
}

// A closes fetch that fails, has no bars, or has no bar before the dividend fails the conversion
// that needs closes. A splits-only conversion on the same adjuster still succeeds.
TEST_F(PriceAdjusterFetchTest, AFailedClosesFetchFailsOnlyTheConversionsThatNeedCloses)
{
    struct Case {
        const char* name;
        Result<QuoteFetchResult> closes;
        QuoteProviderError expected;
    };
    const std::vector<Case> cases{
        {"the provider's error", Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable()),
         QuoteProviderError::notAvailable()},
        {"an answer without bars", Result<QuoteFetchResult>::success({std::nullopt, S, std::nullopt, days(0, 4)}),
         QuoteProviderError::queryNotSatisfied()},
        {"bars that end before the dividend's close",
         Result<QuoteFetchResult>::success({std::vector<Quote>{bar(1, "10")}, S, std::nullopt, days(0, 4)}),
         QuoteProviderError::queryNotSatisfied()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source->script = [closes = c.closes](const QuoteQuery& query) {
            if (std::holds_alternative<QuoteQuery::Quotes>(query.seeking))
                return closes;
            return Result<QuoteFetchResult>::success(unadjustedEvents());
        };
        FetchOutcomes results;
        auto adjuster = std::make_shared<PriceAdjuster>(source);
        // Nominal to SD needs the close before the day-1 dividend, so it goes through the scripted
        // closes answer.
        adjuster->adjust(barsIn(N), dailyQuery(equity, SD), results.completion());
        ASSERT_TRUE(spinUntil([&] { return results.count() == 1; }));
        // Nominal to S uses the already fetched events and no closes.
        adjuster->adjust(barsIn(N), dailyQuery(equity, S), results.completion());
        ASSERT_TRUE(spinUntil([&] { return results.count() == 2; }));
        EXPECT_EQ(results.at(0).errorAs<QuoteProviderError>(), c.expected) << results.at(0).errorText();
        EXPECT_TRUE(results.at(1).isSuccess()) << "splits alone need no closes";
    }
}
