// Chart answers made into bars, partial flags, events and durable ranges; sub-queries and intervals.
#include "Calendar.h"
#include "Currency.h"
#include "EquityQuoteDidChange.h"
#include "QuoteProviderError.h"
#include "YahooTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// 2024-01-02 … 2024-01-05 in New York (UTC-5): the regular session runs 14:30 to 21:00 UTC.
constexpr int64_t kHour = 3600;
constexpr int64_t kMinute = 60;
// Seconds since 1970. kJan3Close lies 6.5 hours (23,400 s) after kJan3Open.
constexpr int64_t kJan3Open = 1704292200;  // 2024-01-03 14:30 UTC
constexpr int64_t kJan3Close = 1704315600; // 21:00
// Midnight in New York.
constexpr int64_t kJan4Midnight = 1704344400;
// kJan3Open + kDay (1704292200 + 86400). kJan4Midnight lies 9.5 hours (34,200 s) before it, since
// New York is five hours behind UTC.
constexpr int64_t kJan4Open = 1704378600;
constexpr int64_t kJan4Close = 1704402000;
// Two hours before kJan4Close (1704402000 − 7200). Cases that take it as the last trade therefore
// see a session still running.
constexpr int64_t kJan4Trade = 1704394800; // 19:00, the market still open
// Plain seconds. Consecutive days' session constants differ by exactly this much because no
// daylight-saving change falls between 3 and 4 January.
constexpr int64_t kDay = 86400;

// Builds a Date from whole seconds since 1970, the unit of every constant above.
Date at(int64_t seconds)
{
    return Date(static_cast<double>(seconds));
}

// Members initialize in declaration order, and each needs the one before: makeProvider needs the
// server, and the equity comes from the provider. The equity gets USD and the New York calendar,
// so that answers in USD pass the currency check and sessions fall on New York days.
struct Fixture {
    FakeYahooServer server;
    std::shared_ptr<YahooQuoteProvider> provider = makeProvider(server);
    std::shared_ptr<EquityInfo> equity = [this] {
        auto equity = provider->equityInfo("ABC");
        equity->setCurrency(Currency::USD());
        equity->setCalendar(Calendar(QStringLiteral("America/New_York")));
        return equity;
    }();

    // Runs one query to its completion and hands back its result. A wait that fails is recorded
    // with EXPECT_TRUE, which lets the calling test go on and report later checks too.
    Result<QuoteFetchResult> fetch(DateRange range, QuoteQuery::Subject subject)
    {
        Captured<Result<QuoteFetchResult>> fetched;
        provider->fetchQuotes({equity, range, subject}, std::make_shared<PassThroughAdjuster>(), fetched.completion());
        EXPECT_TRUE(fetched.wait());
        return fetched.value();
    }
};

// Every quote query built here asks for split-adjusted prices, and the results are checked to
// report that same adjustment.
QuoteQuery::Subject quotesAt(QuoteInterval interval)
{
    return QuoteQuery::Quotes{interval, QuoteQuery::PriceAdjustment::adjustedForSplits};
}

// A quote cut down to its bounds in whole seconds and its partial flag, so expected bars can be
// written as plain numbers.
struct Bar {
    int64_t from, to;
    bool partial;
};

// Converts each quote's Date bounds to integer seconds, keeping the order in which the result
// lists them.
std::vector<Bar> barsOf(const QuoteFetchResult& result)
{
    std::vector<Bar> bars;
    for (const Quote& quote : *result.quotes)
        bars.push_back(
            {int64_t(quote.fromDate.secondsSince1970), int64_t(quote.toDate.secondsSince1970), quote.isPartial});
    return bars;
}

// Failure text for bar lists. Each bar prints as from-to with a trailing p when partial, such as
// 1704378600-1704465000p for 4 January's running day.
std::string describe(const std::vector<Bar>& bars)
{
    std::string text;
    for (const Bar& bar : bars)
        text += std::to_string(bar.from) + "-" + std::to_string(bar.to) + (bar.partial ? "p " : " ");
    return text;
}

// EXPECT_EQ on std::vector<Bar> needs this. Argument-dependent lookup finds it because it shares
// the anonymous namespace with Bar.
bool operator==(const Bar& a, const Bar& b)
{
    return a.from == b.from && a.to == b.to && a.partial == b.partial;
}

} // namespace

TEST(YahooChart, DailySeriesBecomesBarsWithTheRunningDayPartial)
{
    Fixture f;
    ChartJson chart;
    chart.regularMarketTime = kJan4Trade;
    chart.currentRegular = {kJan4Open, kJan4Close};
    // Three daily stamps: 2 January's open, 3 January's open, and 4 January's last trade rather
    // than its open.
    chart.timestamps = {{kJan3Open - kDay, kJan3Open, kJan4Trade}};
    chart.open = "[10.5,11,12]";
    chart.high = "[11,12,13.25]";
    chart.low = "[10,10.5,11.5]";
    chart.close = "[10.75,0.1,12.5]";
    // A null entry must become a missing volume, not zero.
    chart.volume = "[100,null,300]";
    // The 4:1 split's key 1704205800 equals kJan3Open − kDay. The 3:2 split and the dividend both
    // fall on kJan3Open, so their order exercises the split-before-dividend rule.
    chart.events = QStringLiteral(
        R"({"dividends":{"1704292200":{"amount":0.24,"date":1704292200}},)"
        R"("splits":{"1704292200":{"date":1704292200,"numerator":1.5,"denominator":1,"splitRatio":"3:2"},)"
        R"("1704205800":{"date":1704205800,"numerator":4,"denominator":1,"splitRatio":"4:1"}}})");
    f.server.on("/v8/finance/chart/", FakeYahooServer::Response{200, chart.json()});

    // Midnight of 2 January to midnight of 5 January in New York.
    const DateRange range{at(1704171600), at(1704430800)};
    const auto result = f.fetch(range, quotesAt(QuoteInterval::oneDay));
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    const QuoteFetchResult& fetched = result.value();

    // period1 and period2 are the range's bounds in seconds, and interval=1d follows the daily
    // interval. The "|" between split and div is percent-encoded as %7C.
    const auto request = f.server.requests("/v8/finance/chart/").at(0);
    EXPECT_EQ(request.path, "/v8/finance/chart/ABC");
    EXPECT_EQ(request.query,
              "period1=1704171600&period2=1704430800&interval=1d&includePrePost=true&events=split%7Cdiv");

    // The bar stamped with the last trade starts with its trading period and runs past the provisional end.
    const std::vector<Bar> expected{
        {kJan3Open - kDay, kJan3Open, false}, {kJan3Open, kJan4Open, false}, {kJan4Open, kJan4Open + kDay, true}};
    // Each bar ends where the next one starts. The last bar is stamped kJan4Trade but moved back
    // to kJan4Open, the current session's start, and given a full day. It ends at 1704465000, past
    // the range end of 1704430800, and is marked partial.
    EXPECT_EQ(barsOf(fetched), expected) << describe(barsOf(fetched));
    // Durable from where the service was asked up to the running day's bar.
    EXPECT_EQ(fetched.durableDateRange, (DateRange{range.lowerBound, at(kJan4Open)}));
    // The result reports the adjustment the query asked for.
    EXPECT_EQ(fetched.prices, QuoteQuery::PriceAdjustment::adjustedForSplits);
    const Quote& second = fetched.quotes->at(1);
    // Compared as text, so 0.1 must come through without binary rounding.
    EXPECT_EQ(second.close->toStdString(), "0.1");
    EXPECT_EQ(second.volume, std::nullopt);
    EXPECT_EQ(fetched.quotes->at(2).high->toStdString(), "13.25");
    EXPECT_FALSE(second.isCached);

    // Events sorted by date, a split before a dividend of the same day; ratios made whole, unreduced.
    ASSERT_EQ(fetched.events->size(), 3u);
    // The earliest event is the 4:1 split of 2 January, with whole numerator and denominator.
    EXPECT_EQ(fetched.events->at(0), (EquityEvent{at(1704205800), EquityEvent::Split{{4, 1}},
                                                  QuoteQuery::PriceAdjustment::adjustedForSplits}));
    // Numerator 1.5 over 1 comes out as 15/10: it is scaled to whole numbers and left unreduced
    // rather than becoming 3/2.
    const auto* split = std::get_if<EquityEvent::Split>(&fetched.events->at(1).kind);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->ratio.numerator, 15);
    EXPECT_EQ(split->ratio.denominator, 10);
    EXPECT_TRUE(std::holds_alternative<EquityEvent::Dividend>(fetched.events->at(2).kind));

    // The answer refreshed the equity's recent fields, on the main thread.
    EXPECT_EQ(f.equity->recentTradingPeriod(), (DateRange{at(kJan4Open), at(kJan4Close)}));
    // The recent date is the answer's regular market time. The price 187.5 appears in no series
    // here, so the recent price is read apart from the bars.
    EXPECT_EQ(f.equity->recentDate(), at(kJan4Trade));
    EXPECT_EQ(f.equity->recentPrice()->toStdString(), "187.5");
}

TEST(YahooChart, OneMinuteSeriesSkipsPeriodEndsAndClampsToTheSession)
{
    Fixture f;
    ChartJson chart;
    chart.regularMarketTime = kJan4Trade;
    chart.currentRegular = {kJan4Open, kJan4Close};
    chart.regularPeriods = {{{kJan3Open, kJan3Close}}, {{kJan4Open, kJan4Close}}};
    // Six stamps: two minutes before 3 January's close, one minute before, the close itself, five
    // minutes after it, the minute before 4 January's last trade, and the trade itself.
    chart.timestamps = {{kJan3Close - 2 * kMinute, kJan3Close - kMinute, kJan3Close, kJan3Close + 5 * kMinute,
                         kJan4Trade - kMinute, kJan4Trade}};
    chart.open = chart.close = chart.low = chart.high = "[1,2,3,4,5,6]";
    chart.volume = "[1,2,3,4,5,6]";
    f.server.on("/v8/finance/chart/", FakeYahooServer::Response{200, chart.json()});

    // The range starts 20 s after the first stamp. That bar lies only partly inside the range and
    // so comes out partial.
    const DateRange range{at(kJan3Close - 2 * kMinute + 20), at(kJan4Close)};
    const auto result = f.fetch(range, quotesAt(QuoteInterval::oneMinute));
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    // No bar for the end of a session nor for the last trade; the first starts before the range.
    const std::vector<Bar> expected{{kJan3Close - 2 * kMinute, kJan3Close - kMinute, true},
                                    {kJan3Close - kMinute, kJan3Close, false},
                                    {kJan3Close + 5 * kMinute, kJan3Close + 6 * kMinute, false},
                                    {kJan4Trade - kMinute, kJan4Trade, false}};
    // The stamps at kJan3Close and kJan4Trade give no bar: one is a session's end, the other the
    // last trade's instant. The stamp five minutes after the close lies outside every listed
    // session and keeps its full minute.
    EXPECT_EQ(barsOf(result.value()), expected) << describe(barsOf(result.value()));
    // Durable up to the last trade, where the last whole minute bar ends; later minutes can still
    // arrive.
    EXPECT_EQ(result.value().durableDateRange, (DateRange{range.lowerBound, at(kJan4Trade)}));
    EXPECT_EQ(f.server.requests("/v8/finance/chart/").at(0).queryValue("interval"), "1m");
}

TEST(YahooChart, FiveMinuteBarsEndWithTheirSessionUnlessOutsideIt)
{
    Fixture f;
    ChartJson chart;
    chart.regularMarketTime = kJan4Trade;
    chart.currentRegular = {kJan4Open, kJan4Close};
    chart.regularPeriods = {{{kJan3Open, kJan3Close}}};
    chart.timestamps = {{kJan3Close - 3 * kMinute, kJan3Close + kHour}};
    chart.open = chart.close = chart.low = chart.high = "[1,2]";
    chart.volume = "[1,2]";
    f.server.on("/v8/finance/chart/", FakeYahooServer::Response{200, chart.json()});
    // A five-minute bar from three minutes before the close would end two minutes past it, so it
    // is cut at kJan3Close. The stamp an hour after the close lies outside the session and keeps
    // all five minutes.
    const auto result = f.fetch({at(kJan3Open), at(kJan4Close)}, quotesAt(QuoteInterval::fiveMinutes));
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    const std::vector<Bar> expected{{kJan3Close - 3 * kMinute, kJan3Close, false},
                                    {kJan3Close + kHour, kJan3Close + kHour + 5 * kMinute, false}};
    EXPECT_EQ(barsOf(result.value()), expected) << describe(barsOf(result.value()));
}

TEST(YahooChart, DurableRangeFollowsTheWholeBarsOrIsEmptyForCoarseIntervals)
{
    struct Case {
        const char* name;
        QuoteInterval interval;
        std::vector<int64_t> timestamps;
        DateRange range;
        DateRange durable;
        std::vector<bool> partial; // of each bar, in time order
        int64_t marketTime = kJan4Trade;
    };
    // In the five-days and three-months cases, the single bar starting kJan3Open − kDay is partial
    // and the durable range is empty at the asked lower bound: nothing counts as durable for those
    // intervals.
    const Case cases[] = {
        // Every bar sticks out of the range: the provisional range stands up to the first bar that starts in it,
        // which nobody keeps. The one before the range is an earlier session's, whole.
        {"every bar sticking out",
         QuoteInterval::oneDay,
         {kJan3Open - kHour, kJan4Open},
         {at(kJan3Open), at(kJan4Open + kHour)},
         {at(kJan3Open), at(kJan4Open)},
         {false, true}},
        // Asked from the day's midnight, the service answers with the session before it and the day's: the
        // day's bar runs past the last trade, so the day is not durable until its bar is whole.
        {"the day's session running",
         QuoteInterval::oneDay,
         {kJan3Open, kJan4Trade},
         {at(kJan4Midnight), at(kJan4Trade + kMinute)},
         {at(kJan4Midnight), at(kJan4Open)},
         {false, true}},
        // Once its session has closed, the day's bar is whole, and durable up to the next day's opening, when
        // the next bar starts.
        {"the day's session just closed",
         QuoteInterval::oneDay,
         {kJan3Open, kJan4Open},
         {at(kJan4Midnight), at(kJan4Close + kHour)},
         {at(kJan4Midnight), at(kJan4Open + kDay)},
         {false, false},
         kJan4Close},
        // A past range ends at midnight, before its last session's bar does: that session closed long ago.
        {"a past range's last session",
         QuoteInterval::oneDay,
         {kJan3Open - kDay, kJan3Open},
         {at(kJan3Open - kDay - 10 * kHour), at(kJan4Midnight)},
         {at(kJan3Open - kDay - 10 * kHour), at(kJan4Open)},
         {false, false}},
        {"five days",
         QuoteInterval::fiveDays,
         {kJan3Open - kDay},
         {at(kJan3Open - 2 * kDay), at(kJan4Open)},
         {at(kJan3Open - 2 * kDay), at(kJan3Open - 2 * kDay)},
         {true}},
        {"three months",
         QuoteInterval::threeMonths,
         {kJan3Open - kDay},
         {at(kJan3Open - 2 * kDay), at(kJan4Open)},
         {at(kJan3Open - 2 * kDay), at(kJan3Open - 2 * kDay)},
         {true}},
        // Bars out of order are put in order, so the range keeps its lower bound first.
        {"bars out of order",
         QuoteInterval::oneDay,
         {kJan3Open, kJan3Open - kDay},
         {at(kJan3Open - 2 * kDay), at(kJan4Open)},
         {at(kJan3Open - 2 * kDay), at(kJan4Open)},
         {false, false}},
    };
    // Each case builds a fresh server, provider and equity, so requests and recent fields never
    // carry from one case into the next.
    for (const Case& c : cases) {
        Fixture f;
        ChartJson chart;
        chart.regularMarketTime = c.marketTime;
        chart.currentRegular = {kJan4Open, kJan4Close};
        chart.timestamps = c.timestamps;
        // Series are exactly as long as the timestamps (one or two values in every case), so each
        // stamp can yield a bar.
        chart.open = chart.close = chart.low = chart.high = chart.volume = c.timestamps.size() == 1 ? "[1]" : "[1,2]";
        f.server.on("/v8/finance/chart/", FakeYahooServer::Response{200, chart.json()});
        const auto result = f.fetch(c.range, quotesAt(c.interval));
        ASSERT_TRUE(result.isSuccess()) << c.name << ": " << result.errorText();
        EXPECT_EQ(result.value().durableDateRange, c.durable)
            << c.name << ": " << result.value().durableDateRange.lowerBound.secondsSince1970 << ".."
            << result.value().durableDateRange.upperBound.secondsSince1970;
        // Bars must come out in time order even when the stamps do not, as in the
        // bars-out-of-order case.
        EXPECT_TRUE(std::is_sorted(result.value().quotes->begin(), result.value().quotes->end(),
                                   [](const Quote& a, const Quote& b) { return a.fromDate < b.fromDate; }))
            << c.name;
        std::vector<bool> partial;
        for (const Quote& quote : *result.value().quotes)
            partial.push_back(quote.isPartial);
        EXPECT_EQ(partial, c.partial) << c.name;
    }
}

TEST(YahooChart, AnswersWithoutSeriesOrForEventsOnly)
{
    Fixture f;
    ChartJson chart;
    chart.regularMarketTime = kJan4Trade;
    chart.currentRegular = {kJan4Open, kJan4Close};
    // Two stamps but only one close value and no other series. The common series length is zero,
    // so no bars come out, yet the fetch still succeeds.
    chart.timestamps = {{kJan3Open, kJan4Open}};
    chart.close = "[1]"; // the other series are missing
    // The dividend's key "1" differs from its date field. Only the count of events is checked.
    chart.events = R"({"dividends":{"1":{"amount":0.5,"date":1704292200}}})";
    f.server.on("/v8/finance/chart/", FakeYahooServer::Response{200, chart.json()});

    const DateRange range{at(kJan3Open - kDay), at(kJan4Close)};
    const auto quotes = f.fetch(range, quotesAt(QuoteInterval::oneDay));
    ASSERT_TRUE(quotes.isSuccess()) << quotes.errorText();
    EXPECT_EQ(quotes.value().quotes, std::vector<Quote>{});
    EXPECT_EQ(quotes.value().prices, QuoteQuery::PriceAdjustment::adjustedForSplits);
    EXPECT_EQ(quotes.value().events->size(), 1u);
    // Durable up to the last trade even though the answer yielded no bars.
    EXPECT_EQ(quotes.value().durableDateRange, (DateRange{range.lowerBound, at(kJan4Trade)}));

    // An events-only query returns neither quotes nor a price adjustment. It is sent as the
    // server's second chart request, with interval 3mo.
    const auto events = f.fetch(range, QuoteQuery::EventsOnly{QuoteQuery::PriceAdjustment::marketNominal});
    ASSERT_TRUE(events.isSuccess()) << events.errorText();
    EXPECT_EQ(events.value().quotes, std::nullopt);
    EXPECT_EQ(events.value().prices, std::nullopt);
    EXPECT_EQ(events.value().events->size(), 1u);
    EXPECT_EQ(f.server.requests("/v8/finance/chart/").at(1).queryValue("interval"), "3mo");
}

TEST(YahooChart, ShortSeriesGiveBarsForTheCommonLength)
{
    Fixture f;
    ChartJson chart;
    chart.regularMarketTime = kJan4Trade;
    chart.currentRegular = {kJan4Open, kJan4Close};
    chart.timestamps = {{kJan3Open - 2 * kDay, kJan3Open - kDay, kJan3Open}};
    chart.open = chart.low = chart.high = chart.volume = "[1,2,3]";
    // close has two values while the stamps and the other series have three. Bars come out for the
    // shortest length, two.
    chart.close = "[1,2]";
    f.server.on("/v8/finance/chart/", FakeYahooServer::Response{200, chart.json()});
    const auto result = f.fetch({at(kJan3Open - 3 * kDay), at(kJan4Close)}, quotesAt(QuoteInterval::oneDay));
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    EXPECT_EQ(result.value().quotes->size(), 2u);
}

TEST(YahooChart, CurrentPeriodQueryWithoutRangeAsksForEverythingAndUsesTheRecentPeriod)
{
    Fixture f;
    ChartJson chart;
    chart.regularMarketTime = kJan4Trade;
    chart.currentRegular = {kJan4Open + kDay, kJan4Close + kDay}; // the next session, not begun yet
    chart.regularPeriods = {{{kJan3Open, kJan3Close}, {kJan4Open, kJan4Close}}};
    chart.firstTradeDate = 0;
    chart.timestamps = {{kJan4Trade - kMinute}};
    chart.open = chart.close = chart.low = chart.high = chart.volume = "[1]";
    f.server.on("/v8/finance/chart/", FakeYahooServer::Response{200, chart.json()});
    // A range empty at the distant past, with a current-period query: the request sends −1 for
    // both period bounds and asks for one-minute bars.
    const auto result = f.fetch(DateRange::emptyAtDistantPast(), QuoteQuery::CurrentPeriodQuotes{true});
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    const auto request = f.server.requests("/v8/finance/chart/").at(0);
    EXPECT_TRUE(request.query.startsWith("period1=-1&period2=-1&interval=1m&")) << request.query.toStdString();
    // The latest session ended before the current one begins, so it is the recent one.
    EXPECT_EQ(f.equity->recentTradingPeriod(), (DateRange{at(kJan4Open), at(kJan4Close)}));
    // Durable from the recent session's open, not from the empty asked range, up to the last
    // trade.
    EXPECT_EQ(result.value().durableDateRange, (DateRange{at(kJan4Open), at(kJan4Trade)}));
}

TEST(YahooChart, FailuresOfChartAnswers)
{
    struct Case {
        const char* name;
        FakeYahooServer::Response answer;
        std::function<bool(const Result<QuoteFetchResult>&)> expected;
        bool updatesEquity;
    };
    ChartJson placeholder;
    placeholder.regularMarketTime = kJan4Trade;
    placeholder.currentRegular = {kJan4Open, kJan4Close};
    placeholder.timestamps = {{kJan3Open}};
    placeholder.open = placeholder.close = placeholder.low = placeholder.high = placeholder.volume = "[1]";
    ChartJson reversed = placeholder;
    reversed.regularPeriods = {{{kJan3Close, kJan3Open}}};
    // Turns an expected error into a predicate. errorAs is asked for the expected value's own
    // type, with references and const removed by decay, and its answer is compared with that
    // value.
    const auto isError = [](const auto& expected) {
        return [expected](const Result<QuoteFetchResult>& result) {
            return result.template errorAs<std::decay_t<decltype(expected)>>() == expected;
        };
    };
    using Error = YahooQuoteProvider::YahooProviderError;
    // Only the currency-mismatch case expects the equity's recent date to be set after the fetch
    // fails; every other failure must leave it unset.
    const Case cases[] = {
        {"prices in another currency",
         {200, QString::fromUtf8(placeholder.json()).replace("\"USD\"", "\"EUR\"").toUtf8()},
         isError(QuoteProviderError::currencyMismatch("USD", "EUR")),
         true},
        {"an empty result list",
         {200, R"({"chart":{"result":[],"error":null}})"},
         isError(Error::incompleteData()),
         false},
        {"a service error with status 404",
         {404,
          R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data found, symbol may be delisted"}}})"},
         isError(Error::apiError("Not Found", "No data found, symbol may be delisted")),
         false},
        {"an HTML page with status 500",
         {500, "<html><body>Internal</body></html>", "text/html"},
         [](const Result<QuoteFetchResult>& r) { return r.errorText().find("not valid JSON") != std::string::npos; },
         false},
        {"a trading period that ends before it starts",
         {200, reversed.json()},
         isError(QuoteProviderError::dataInconsistency(QStringLiteral("A trading period ends before it starts."))),
         false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.server.on("/v8/finance/chart/", c.answer);
        const auto result = f.fetch({at(kJan3Open - kDay), at(kJan4Close)}, quotesAt(QuoteInterval::oneDay));
        // Each case must fail and satisfy its predicate. The HTML page is judged by its error text
        // alone, since it is not valid JSON.
        EXPECT_TRUE(result.isFailure() && c.expected(result)) << c.name << ": " << result.errorText();
        EXPECT_EQ(f.equity->recentDate().has_value(), c.updatesEquity) << c.name;
    }
}

TEST(YahooChart, AnEquityNotDescribedYetTakesTheCurrencyOfTheAnswer)
{
    // Before its first quote refresh an equity has the placeholder currency: the answer's bars are in the
    // currency the answer names, which the equity takes, unless the currency list does not know it. The
    // refusal names the code whole, what would act on the message written visibly.
    struct Case {
        const char* currency; // as the answer's JSON writes it
        std::optional<QuoteProviderError> error;
        const char* message;
        const char* currencyAfter;
    };
    const Case cases[] = {
        {"USD", std::nullopt, "", "USD"},
        {"ZZZ", QuoteProviderError::unsupportedCurrency("ZZZ"), "Currency code \"ZZZ\" is not recognized.", "XXX"},
        {"US\\u0000D", QuoteProviderError::unsupportedCurrency(QString::fromUtf16(u"US\0D", 4)),
         "Currency code \"US\\u0000D\" is not recognized.", "XXX"},
        {"U\\u001b[2J\\nS", QuoteProviderError::unsupportedCurrency(QStringLiteral("U\x1b[2J\nS")),
         "Currency code \"U\\u001b[2J\\u000aS\" is not recognized.", "XXX"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // XXX is the placeholder currency an equity holds before its first refresh.
        f.equity->setCurrency(Currency::XXX());
        ChartJson chart;
        chart.currency = QString::fromLatin1(c.currency);
        chart.regularMarketTime = kJan4Trade;
        chart.currentRegular = {kJan4Open, kJan4Close};
        chart.timestamps = {{kJan3Open}};
        chart.open = chart.close = chart.low = chart.high = chart.volume = "[1]";
        f.server.on("/v8/finance/chart/", FakeYahooServer::Response{200, chart.json()});
        const auto result = f.fetch({at(kJan3Open - kDay), at(kJan4Close)}, quotesAt(QuoteInterval::oneDay));
        if (c.error) {
            EXPECT_EQ(result.errorAs<QuoteProviderError>(), c.error) << c.currency << ": " << result.errorText();
            EXPECT_EQ(result.errorText(), c.message) << c.currency;
        } else
            EXPECT_TRUE(result.isSuccess() && result.value().quotes->size() == 1)
                << c.currency << ": " << result.errorText();
        // A refused code leaves XXX in place. USD is taken by the equity.
        EXPECT_EQ(f.equity->currency().code, c.currencyAfter) << c.currency;
    }
}

TEST(YahooChart, AnswersNeverMoveTheRecentFieldsBackInTimeAndAnnounceWhatTheyMove)
{
    // The equity knows the session of 4 January and a trade at 19:00 at 200. An answer that moves any of its
    // recent fields announces it, on the main thread; the same answer again moves nothing and announces nothing.
    struct Case {
        const char* name;
        bool describedBefore;
        DateRange asked;
        ChartJson::Period current;
        std::vector<std::vector<ChartJson::Period>> periods;
        int64_t marketTime;
        std::optional<DateRange> period;
        int64_t date;
        const char* price;
        bool announced;
    };
    // jan4 is the session a described equity starts with; jan5 is the next day's session, at the
    // same hours.
    const DateRange jan4{at(kJan4Open), at(kJan4Close)};
    const DateRange jan5{at(kJan4Open + kDay), at(kJan4Close + kDay)};
    // In the case read before a later one, the market time lies an hour before the known trade.
    // Date, price 200 and period therefore stay, and nothing is announced.
    const Case cases[] = {
        // A piece of a longer range, as the cache asks for what it lacks: its last session is 3 January, but
        // the price it tells is the latest.
        {"an answer about the past",
         true,
         {at(kJan3Open - kDay), at(kJan3Close)},
         {kJan4Open, kJan4Close},
         {{{kJan3Open - kDay, kJan3Close - kDay}}, {{kJan3Open, kJan3Close}}},
         kJan4Trade + kMinute,
         jan4,
         kJan4Trade + kMinute,
         "187.5",
         true},
        {"an answer about the past to an equity without a session",
         false,
         {at(kJan3Open - kDay), at(kJan3Close)},
         {kJan4Open, kJan4Close},
         {{{kJan3Open, kJan3Close}}},
         kJan4Trade,
         std::nullopt,
         kJan4Trade,
         "187.5",
         true},
        // Before the next session opens, the latest session is the recent one.
        {"an answer without range before the open",
         false,
         DateRange::emptyAtDistantPast(),
         {kJan4Open + kDay, kJan4Close + kDay},
         {{{kJan4Open, kJan4Close}}},
         kJan4Close,
         jan4,
         kJan4Close,
         "187.5",
         true},
        {"an answer read before a later one",
         true,
         {at(kJan4Open), at(kJan4Close)},
         {kJan4Open, kJan4Close},
         {{{kJan4Open, kJan4Close}}},
         kJan4Trade - kHour,
         jan4,
         kJan4Trade,
         "200",
         false},
        {"an answer of the next session",
         true,
         {at(kJan4Open + kDay), at(kJan4Close + kDay)},
         {kJan4Open + kDay, kJan4Close + kDay},
         {{{kJan4Open + kDay, kJan4Close + kDay}}},
         kJan4Trade + kDay,
         jan5,
         kJan4Trade + kDay,
         "187.5",
         true},
    };
    for (const Case& c : cases) {
        Fixture f;
        // A described equity starts with the 4 January session, a trade at kJan4Trade, and a price
        // of 200.
        if (c.describedBefore) {
            f.equity->setRecentTradingPeriod(jan4);
            f.equity->setRecentDate(at(kJan4Trade));
            f.equity->setRecentPrice(Decimal(200));
        }
        ChartJson chart;
        chart.regularMarketTime = c.marketTime;
        chart.currentRegular = c.current;
        chart.regularPeriods = c.periods;
        f.server.on("/v8/finance/chart/", FakeYahooServer::Response{200, chart.json()});
        int announcements = 0;
        // Counts announcements and checks that each one names this equity and arrives on the
        // application's main thread.
        const auto token = EquityQuoteDidChange::observe(f.provider.get(), [&](const EquityQuoteDidChange& change) {
            EXPECT_EQ(change.equity, f.equity) << c.name;
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread()) << c.name;
            ++announcements;
        });
        // An empty range asks for the current period; any other range asks for hourly bars.
        const auto subject = c.asked.isEmpty() ? QuoteQuery::Subject(QuoteQuery::CurrentPeriodQuotes{false})
                                               : quotesAt(QuoteInterval::oneHour);
        const auto result = f.fetch(c.asked, subject);
        ASSERT_TRUE(result.isSuccess()) << c.name << ": " << result.errorText();
        EXPECT_EQ(f.equity->recentTradingPeriod(), c.period) << c.name;
        EXPECT_EQ(f.equity->recentDate(), at(c.date)) << c.name;
        EXPECT_EQ(f.equity->recentPrice()->toStdString(), c.price) << c.name;
        EXPECT_EQ(announcements, c.announced ? 1 : 0) << c.name;
        // Sends the same answer again. Nothing moves this time, so the count must stay where it
        // was.
        ASSERT_TRUE(f.fetch(c.asked, subject).isSuccess()) << c.name;
        EXPECT_EQ(announcements, c.announced ? 1 : 0) << c.name << ", asked again";
    }
}

TEST(YahooChart, RangeBeforeTheFirstTradeIsAnsweredWithoutAsking)
{
    Fixture f;
    // The first trade is at kJan4Open and the range ends exactly there, so no bar can fall inside
    // it.
    f.equity->setFirstTradeDate(at(kJan4Open));
    const DateRange range{at(kJan3Open), at(kJan4Open)};
    auto adjuster = std::make_shared<PassThroughAdjuster>();
    Captured<Result<QuoteFetchResult>> fetched;
    f.provider->fetchQuotes({f.equity, range, quotesAt(QuoteInterval::oneDay)}, adjuster, fetched.completion());
    ASSERT_TRUE(fetched.wait());
    ASSERT_TRUE(fetched.value().isSuccess());
    // Answered with empty quotes and events and the whole range durable, without any request.
    EXPECT_EQ(fetched.value().value(),
              (QuoteFetchResult{std::vector<Quote>{}, QuoteQuery::PriceAdjustment::adjustedForSplits,
                                std::vector<EquityEvent>{}, range}));
    // The adjuster is still called, once, on the empty answer.
    EXPECT_EQ(adjuster->callCount(), 1u);
    EXPECT_TRUE(f.server.requests("/v8/finance/chart/").empty());
}

TEST(YahooChart, OneMinuteQueriesAreCutIntoWeeks)
{
    FakeYahooServer server;
    const auto provider = makeProvider(server);
    const auto equity = provider->equityInfo("ABC");
    equity->setCalendar(Calendar(QStringLiteral("America/New_York")));
    const Calendar calendar(QStringLiteral("America/New_York"));
    // 20 days across the change to daylight-saving time on 10 March 2024: days, not 86,400 seconds.
    const Date start = at(1709269200); // 2024-03-01 00:00 in New York
    // Adds calendar days in New York. The day that crosses the change on 10 March is 23 hours of
    // seconds, not 86,400.
    const auto daysLater = [&](int64_t days) {
        DateComponents c;
        c.day = days;
        return calendar.adding(c, start).value();
    };
    const QuoteQuery query{equity, {start, daysLater(20)}, quotesAt(QuoteInterval::oneMinute)};
    const auto pieces = provider->subqueries(query);
    // 20 days are cut at day 7 and day 14: two weeks and a six-day remainder.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].dateRange, (DateRange{start, daysLater(7)}));
    EXPECT_EQ(pieces[1].dateRange, (DateRange{daysLater(7), daysLater(14)}));
    EXPECT_EQ(pieces[2].dateRange, (DateRange{daysLater(14), daysLater(20)}));
    // The last piece keeps the query's seeking.
    EXPECT_EQ(pieces[2].seeking, query.seeking);

    const QuoteQuery daily{equity, {start, daysLater(20)}, quotesAt(QuoteInterval::oneDay)};
    // Daily queries are not cut, and neither is an empty current-period query.
    EXPECT_EQ(provider->subqueries(daily), std::vector<QuoteQuery>{daily});
    const QuoteQuery emptyCurrent{equity, DateRange::emptyAtDistantPast(), QuoteQuery::CurrentPeriodQuotes{false}};
    EXPECT_EQ(provider->subqueries(emptyCurrent), std::vector<QuoteQuery>{emptyCurrent});
}

TEST(YahooChart, OlderDataLosesTheShortIntervals)
{
    FakeYahooServer server;
    const auto provider = makeProvider(server);
    const auto equity = provider->equityInfo("ABC");
    equity->setCalendar(Calendar(QStringLiteral("America/New_York")));
    const Calendar calendar(QStringLiteral("America/New_York"));
    // A date that many days and seconds before now, counted by the New York calendar.
    const auto ago = [&](int64_t days, int64_t seconds) {
        DateComponents c;
        c.day = -days;
        c.second = -seconds;
        return calendar.adding(c, Date::now()).value();
    };
    using I = QuoteInterval;
    const std::unordered_set<QuoteInterval> daily{I::oneDay, I::fiveDays, I::oneWeek, I::oneMonth, I::threeMonths};
    auto withHour = daily;
    withHour.insert(I::oneHour);
    std::unordered_set<QuoteInterval> all(QuoteInterval::allCases().begin(), QuoteInterval::allCases().end());
    auto allButMinute = all;
    allButMinute.erase(I::oneMinute);
    struct Case {
        int64_t days, seconds;
        std::unordered_set<QuoteInterval> expected;
    };
    // 30 days back keeps every interval, and one second more loses only the one-minute one. At 61
    // days only the hour and the daily intervals remain, and at 731 days only the daily ones. A
    // start 5 days in the future keeps all of them.
    const Case cases[] = {{30, 0, all}, {30, 1, allButMinute}, {61, 0, withHour}, {731, 0, daily}, {-5, 0, all}};
    for (const Case& c : cases) {
        // Each range runs from the case's start to the distant future.
        const auto intervals = provider->availableIntervals(equity, {ago(c.days, c.seconds), Date::distantFuture()});
        EXPECT_EQ(intervals, c.expected) << c.days << " days and " << c.seconds << " s ago";
    }
}
