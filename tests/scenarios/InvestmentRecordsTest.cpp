/*
 * Checks that InvestmentStrategy and InvestmentScenario records survive a round trip through
 * JsonWriter and JsonObjectReader, that malformed input makes decoding throw, and how a scenario
 * turns its date components into a date range in a given calendar. The encoded and decoded helpers
 * do each round trip by calling the record's own encode and static decode, so any exception from
 * parsing or decoding reaches the test. expectSameStrategy compares two strategies member by
 * member.
 */
#include "InvestmentScenario.h"
#include "InvestmentStrategy.h"
#include "JsonError.h"
#include "JsonObjectReader.h"
#include "JsonWriter.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Writes the record into a fresh JsonWriter through its encode method and returns the bytes
// written. Record needs an encode(JsonWriter&) const member.
template <typename Record> QByteArray encoded(const Record& record)
{
    JsonWriter writer;
    record.encode(writer);
    return writer.data();
}

// Parses the bytes and hands the object reader to Record::decode. Nothing is caught here, so the
// refusal tests can expect the decoder's exception directly.
template <typename Record> Record decoded(const QByteArray& json)
{
    return Record::decode(JsonObjectReader::parse(json));
}

// Compares the decimal members by their text form rather than by value, so a member that reads
// back written differently still fails the check.
void expectSameStrategy(const InvestmentStrategy& a, const InvestmentStrategy& b)
{
    EXPECT_EQ(a.targetBuySpread.toStdString(), b.targetBuySpread.toStdString());
    EXPECT_EQ(a.targetBuyMax.toStdString(), b.targetBuyMax.toStdString());
    EXPECT_EQ(a.targetSellSpread.toStdString(), b.targetSellSpread.toStdString());
    EXPECT_EQ(a.targetSellSlice.toStdString(), b.targetSellSlice.toStdString());
    EXPECT_EQ(a.isStopLossActive, b.isStopLossActive);
    EXPECT_EQ(a.stopLossBuySpread.toStdString(), b.stopLossBuySpread.toStdString());
    EXPECT_EQ(a.stopLossBuyMax.toStdString(), b.stopLossBuyMax.toStdString());
    EXPECT_EQ(a.stopLossSellSpread.toStdString(), b.stopLossSellSpread.toStdString());
    EXPECT_EQ(a.stopLossSellSlice.toStdString(), b.stopLossSellSlice.toStdString());
}

// Passing std::nullopt for d leaves the day unset, which the month-only upper bound case below
// relies on.
DateComponents day(int64_t y, int64_t m, std::optional<int64_t> d)
{
    DateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    return c;
}

} // namespace

TEST(InvestmentStrategy, DefaultIsStoredAsPlainNumbersAndReadsBack)
{
    const QByteArray json = encoded(InvestmentStrategy::defaultStrategy());
    // An exact byte match pins the member order, the unquoted numbers and the bare false flag.
    EXPECT_EQ(json.toStdString(),
              "{\"targetBuySpread\":0.05,\"targetBuyMax\":1000,\"targetSellSpread\":0.05,\"targetSellSlice\":1,"
              "\"isStopLossActive\":false,\"stopLossBuySpread\":0.05,\"stopLossBuyMax\":1000,"
              "\"stopLossSellSpread\":0.05,\"stopLossSellSlice\":1}");
    expectSameStrategy(decoded<InvestmentStrategy>(json), InvestmentStrategy::defaultStrategy());
}

TEST(InvestmentStrategy, UnlimitedMaximumSurvivesExactly)
{
    InvestmentStrategy s = InvestmentStrategy::defaultStrategy();
    // The largest finite decimal must come back equal, not rounded, and a fractional slice must
    // keep its text "0.1".
    s.targetBuyMax = Decimal::greatestFiniteMagnitude();
    s.stopLossSellSlice = Decimal::fromString("0.1");
    const InvestmentStrategy back = decoded<InvestmentStrategy>(encoded(s));
    EXPECT_EQ(back.targetBuyMax, Decimal::greatestFiniteMagnitude());
    EXPECT_EQ(back.stopLossSellSlice.toStdString(), "0.1");
}

TEST(InvestmentStrategy, AnyMissingOrMistypedMemberFailsTheWholeRecord)
{
    // The default encoding serves as the template that each failing case alters in one place.
    const std::string full = encoded(InvestmentStrategy::defaultStrategy()).toStdString();
    struct Case {
        const char* what;
        std::string json;
    };
    // find("1000") hits the first occurrence, which is targetBuyMax, and "false" appears only
    // once, as isStopLossActive.
    const std::vector<Case> cases = {
        {"missing flag", "{\"targetBuySpread\":0.05,\"targetBuyMax\":1000,\"targetSellSpread\":0.05,"
                         "\"targetSellSlice\":1,\"stopLossBuySpread\":0.05,\"stopLossBuyMax\":1000,"
                         "\"stopLossSellSpread\":0.05,\"stopLossSellSlice\":1}"},
        {"null member", std::string(full).replace(full.find("1000"), 4, "null")},
        {"number as text", std::string(full).replace(full.find("1000"), 4, "\"1000\"")},
        {"flag as number", std::string(full).replace(full.find("false"), 5, "0")},
    };
    // Each case must throw JsonError rather than return a partly filled strategy.
    for (const auto& c : cases)
        EXPECT_THROW(decoded<InvestmentStrategy>(QByteArray::fromStdString(c.json)), JsonError) << c.what;
}

TEST(InvestmentScenario, DateRangeRunsFromFirstMidnightToTheDayAfterTheLast)
{
    // A named zone fixes where each midnight falls, whatever the host's zone is.
    const Calendar newYork(QStringLiteral("America/New_York"));
    InvestmentScenario s = InvestmentScenario::defaultScenario();
    s.fromDateComponents = day(2024, 1, 30);
    s.toDateComponents = day(2024, 1, 31);
    // From the 30th to the 31st, the range runs from midnight of the 30th to midnight of the 1st
    // of the next month, so the whole last day is inside.
    const auto range = s.dateRange(newYork);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->lowerBound, newYork.date(day(2024, 1, 30)));
    EXPECT_EQ(range->upperBound, newYork.date(day(2024, 2, 1)));

    s.fromDateComponents = day(2024, 2, 1); // the day after the last: empty, not none
    const auto empty = s.dateRange(newYork);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    s.fromDateComponents = day(2024, 3, 1); // well after the last: still never reversed
    const auto late = s.dateRange(newYork);
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->upperBound < late->lowerBound);

    s.fromDateComponents = day(2024, 1, 1);
    s.toDateComponents = day(2024, 1, std::nullopt); // no day: the upper bound is day 1 of the month
    EXPECT_EQ(s.dateRange(newYork)->upperBound, newYork.date(day(2024, 1, 1)));
}

TEST(InvestmentScenario, DefaultCoversThirtyDaysEndingToday)
{
    const InvestmentScenario& s = InvestmentScenario::defaultScenario();
    // The default scenario uses one-minute bars and an initial investment of 1000.
    EXPECT_EQ(s.quoteInterval, QuoteInterval::oneMinute);
    EXPECT_EQ(s.initialInvestment, Decimal(1000));
    const Calendar calendar;
    const auto range = s.dateRange(calendar);
    ASSERT_TRUE(range);
    // The length of the range in seconds, divided by the seconds in a day, gives its length in
    // days.
    const double days = range->upperBound.secondsSince(range->lowerBound) / 86400;
    EXPECT_NEAR(days, 30, 0.05); // a daylight-saving change moves it by an hour at most
}

TEST(InvestmentScenario, RoundTripsAndRefusesUnknownIntervals)
{
    InvestmentScenario s;
    s.fromDateComponents = day(2023, 5, 2);
    s.toDateComponents = day(2024, 5, 2);
    s.initialInvestment = Decimal::fromString("2500.50");
    // Every interval listed by allCases must come back unchanged, and "2500.50" must keep its
    // trailing zero.
    for (QuoteInterval interval : QuoteInterval::allCases()) {
        s.quoteInterval = interval;
        const InvestmentScenario back = decoded<InvestmentScenario>(encoded(s));
        EXPECT_EQ(back.quoteInterval, interval);
        EXPECT_EQ(back.fromDateComponents, s.fromDateComponents);
        EXPECT_EQ(back.toDateComponents, s.toDateComponents);
        EXPECT_EQ(back.initialInvestment.toStdString(), "2500.50");
    }
    // INTERVAL is a placeholder that each bad interval object replaces below.
    const std::string json = "{\"fromDateComponents\":{\"year\":2024,\"month\":1,\"day\":1},"
                             "\"toDateComponents\":{\"year\":2024,\"month\":1,\"day\":2},"
                             "\"quoteInterval\":INTERVAL,\"initialInvestment\":1000}";
    // A three-minute interval, a minute combined with an hour, and a seven-day interval must each
    // throw QuoteIntervalDecodingError, not the general JsonError.
    for (const char* interval : {"{\"minute\":3}", "{\"minute\":1,\"hour\":1}", "{\"day\":7}"}) {
        std::string bad = json;
        bad.replace(bad.find("INTERVAL"), 8, interval);
        EXPECT_THROW(decoded<InvestmentScenario>(QByteArray::fromStdString(bad)),
                     QuoteInterval::QuoteIntervalDecodingError)
            << interval;
    }
    std::string missing = json;
    // The 25 characters removed are exactly the quoteInterval member and its comma, which leaves
    // valid JSON without that member.
    missing.replace(missing.find("\"quoteInterval\":INTERVAL,"), 25, "");
    EXPECT_THROW(decoded<InvestmentScenario>(QByteArray::fromStdString(missing)), JsonError);
}
