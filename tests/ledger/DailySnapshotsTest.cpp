#include "PortfolioManager.h"

#include "ClockOverride.h"
#include "Dispatch.h"
#include "EventLoop.h"
#include "LedgerGenerator.h"
#include "LedgerTestSupport.h"
#include "PartialFetchError.h"
#include "QuoteProviderError.h"
#include "ScriptedQuoteProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Outcome = quorvel::Result<PortfolioManager::FetchDailySnapshotsResult>;

Date instant(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour = 0, int64_t minute = 0)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = dayOfMonth;
    components.hour = hour;
    components.minute = minute;
    return *Calendar().date(components);
}

// A daily bar of January 2024 opening at 9:30 in the tests' zone (the manager's calendar).
Quote bar(int64_t dayOfMonth, std::optional<std::string> close, std::optional<std::string> open = std::nullopt)
{
    Quote quote;
    quote.fromDate = instant(2024, 1, dayOfMonth, 9, 30);
    quote.toDate = instant(2024, 1, dayOfMonth, 16);
    if (open)
        quote.open = dec(*open);
    if (close)
        quote.close = dec(*close);
    return quote;
}

std::string label(const YearMonthDay& ymd)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(ymd.year),
                  static_cast<long long>(ymd.month), static_cast<long long>(ymd.day));
    return text;
}

// The scripted provider, which also hands out the answers set at hand for an equity's identifier.
class ProviderWithAnswersAtHand : public ScriptedQuoteProvider {
public:
    std::map<QString, std::shared_ptr<const QuoteFetchResult>> atHand;
    std::vector<QuoteQuery> askedAtHand;

    std::shared_ptr<const QuoteFetchResult> answerAtHand(const QuoteQuery& query) override
    {
        askedAtHand.push_back(query);
        const auto found = atHand.find(query.equity->id());
        return found == atHand.end() ? nullptr : found->second;
    }
};

std::shared_ptr<const QuoteFetchResult> answerWith(std::vector<Quote> quotes)
{
    QuoteFetchResult answer;
    answer.quotes = std::move(quotes);
    answer.prices = QuoteQuery::PriceAdjustment::marketNominal;
    return std::make_shared<const QuoteFetchResult>(std::move(answer));
}

struct DailySnapshotsTest : ::testing::Test {
    std::shared_ptr<ProviderWithAnswersAtHand> provider = std::make_shared<ProviderWithAnswersAtHand>();
    std::shared_ptr<PortfolioManager> manager = std::make_shared<PortfolioManager>(provider);
    std::shared_ptr<Portfolio> portfolio = manager->createPortfolio(currency("USD"));
    std::shared_ptr<EquityInfo> xyz = provider->equityInfo(QStringLiteral("XYZ"));
    std::shared_ptr<EquityInfo> abc = provider->equityInfo(QStringLiteral("ABC"));

    DailySnapshotsTest()
    {
        xyz->setCurrency(currency("USD"));
        abc->setCurrency(currency("EUR"));
    }

    void add(std::vector<BasicTransaction> records)
    {
        manager->addTransactions(std::move(records), portfolio, nullptr);
    }

    // Fetches January 1 to 30 of 2024 (unless told otherwise) and waits for the completion, which must come
    // on the main thread and not before the call returned.
    Outcome fetch(YearMonthDay first = {2024, 1, 1}, YearMonthDay last = {2024, 1, 30}, PortfolioManager* by = nullptr)
    {
        std::optional<Outcome> outcome;
        bool onMainThread = false;
        (by ? by : manager.get())->fetchDailySnapshots(portfolio, first, last, [&](Outcome result) {
            onMainThread = DispatchQueue::isMainThread();
            outcome.emplace(std::move(result));
        });
        EXPECT_FALSE(outcome.has_value()) << "completed inside the call";
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        EXPECT_TRUE(onMainThread);
        return outcome ? std::move(*outcome) : Outcome::failure(std::runtime_error("no completion"));
    }

    // Each day holds what the ledger holds after the last entry settled on or before it, as the ledger rebuilds it:
    // the cash and deposits of every currency the ledger has, held on that day or not.
    static void expectDaysAgreeWithTheLedger(const PortfolioSnapshotGroup& group, PortfolioManager& manager,
                                             const std::shared_ptr<Portfolio>& generated)
    {
        const Calendar calendar = manager.calendar();
        const auto& entries = generated->transactions();
        for (const auto& [ymd, snapshot] : group.sortedSnapshots()) {
            DateComponents nextDay;
            nextDay.year = ymd.year;
            nextDay.month = ymd.month;
            nextDay.day = ymd.day + 1;
            const Date end = *calendar.date(nextDay);
            const auto index =
                std::partition_point(entries.begin(), entries.end(),
                                     [end](const auto& entry) { return entry->settlementDate() < end; }) -
                entries.begin();
            const PortfolioSnapshot expected = manager.snapshotBeforeIndex(index, generated);
            std::set<Currency, bool (*)(const Currency&, const Currency&)> currencies(
                [](const Currency& a, const Currency& b) { return a.code < b.code; });
            for (const auto& [currency, record] : expected.currencySnapshots())
                currencies.insert(currency);
            for (const auto& [currency, record] : snapshot.currencySnapshots())
                currencies.insert(currency);
            for (const auto& currency : currencies) {
                const auto have = snapshot.currencySnapshot(currency);
                const auto want = expected.currencySnapshot(currency);
                EXPECT_EQ(have.cashOnHand, want.cashOnHand) << label(ymd) << " " << text(currency.code);
                EXPECT_EQ(have.netCashDeposited, want.netCashDeposited) << label(ymd) << " " << text(currency.code);
            }
            for (const auto& equity : group.equitiesHeldOrTraded()) {
                const auto have = snapshot.equitySnapshot(equity);
                const auto want = expected.equitySnapshot(equity);
                EXPECT_EQ(have.sharesHeld, want.sharesHeld) << label(ymd) << " " << text(equity->id());
                EXPECT_EQ(have.costBase, want.costBase) << label(ymd) << " " << text(equity->id());
                EXPECT_EQ(have.cumulativeCapitalGain, want.cumulativeCapitalGain)
                    << label(ymd) << " " << text(equity->id());
            }
            if (::testing::Test::HasFailure())
                break;
        }
    }

    static std::vector<std::string> rows(const PortfolioManager::FetchDailySnapshotsResult& result)
    {
        std::vector<std::string> lines;
        for (const auto& daily : result.snapshotGroup.sortedSnapshots())
            lines.push_back(label(daily.ymd) + ": " + describe(daily.snapshot));
        return lines;
    }

    static std::vector<std::string> days(const PortfolioManager::FetchDailySnapshotsResult& result)
    {
        std::vector<std::string> labels;
        for (const auto& daily : result.snapshotGroup.sortedSnapshots())
            labels.push_back(label(daily.ymd));
        return labels;
    }

    static std::set<QString> ids(const PortfolioSnapshotGroup::Equities& equities)
    {
        std::set<QString> result;
        for (const auto& equity : equities)
            result.insert(equity->id());
        return result;
    }
};

std::string errorText(const std::exception_ptr& error)
{
    return quorvel::Result<int>::errorText(error);
}

} // namespace

TEST_F(DailySnapshotsTest, ThirtyDaysJoinTheLedgerWithClosesCarriedOverDaysWithoutQuotes)
{
    add({record(deposit("10000"), day(2023, 12, 15)), record(deposit("2000", "EUR"), day(2023, 12, 18)),
         record(trade(xyz, "100", "5000"), day(2023, 12, 20)),
         // At the very start of the range: inside it.
         record(Kind::cashAdjustment(money("USD", "5")), instant(2024, 1, 1)),
         // A Saturday.
         record(Kind::Trade{abc, money("EUR", "1000"), dec("1100"), dec("10")}, day(2024, 1, 6)),
         // Two sales of one equity on one day.
         record(trade(xyz, "-40", "-2400"), day(2024, 1, 10)), record(trade(xyz, "-10", "-650"), day(2024, 1, 10)),
         record(withdrawal("500"), day(2024, 1, 20)),
         // At the very start of the day after the range: outside it.
         record(deposit("1"), instant(2024, 1, 31))});

    // Weekdays but New Year's Day and January 15; the first bar's open stands for December 31.
    std::vector<Quote> xyzBars, abcBars, eurBars;
    for (int64_t d : {2, 3, 4, 5, 8, 9, 10, 11, 12, 16, 17, 18, 19, 22, 23, 24, 25, 26, 29, 30}) {
        const bool first = d == 2;
        xyzBars.push_back(bar(d, d == 24 ? std::nullopt : std::optional(std::to_string(50 + d)),
                              first ? std::optional<std::string>("49.5") : std::nullopt));
        abcBars.push_back(bar(d, std::to_string(100 + d), first ? std::optional<std::string>("101") : std::nullopt));
        eurBars.push_back(bar(d, d < 16 ? "1.1" : "1.12", first ? std::optional<std::string>("1.09") : std::nullopt));
    }
    provider->setQuotes(QStringLiteral("XYZ"), xyzBars);
    provider->setQuotes(QStringLiteral("ABC"), abcBars);
    provider->setQuotes(QStringLiteral("FX EUR/USD"), eurBars);

    const Outcome result = fetch();
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    const auto& value = result.value();

    const std::vector<std::string> expected{
        "2023-12-31: EUR 2000/2000@1.09, USD 5000/10000@1, ABC 0@101 cb0 g0, XYZ 100@49.5 cb5000 g0",
        "2024-01-01: EUR 2000/2000@1.09, USD 5005/10000@1, ABC 0@101 cb0 g0, XYZ 100@49.5 cb5000 g0",
        "2024-01-02: EUR 2000/2000@1.1, USD 5005/10000@1, ABC 0@102 cb0 g0, XYZ 100@52 cb5000 g0",
        "2024-01-03: EUR 2000/2000@1.1, USD 5005/10000@1, ABC 0@103 cb0 g0, XYZ 100@53 cb5000 g0",
        "2024-01-04: EUR 2000/2000@1.1, USD 5005/10000@1, ABC 0@104 cb0 g0, XYZ 100@54 cb5000 g0",
        "2024-01-05: EUR 2000/2000@1.1, USD 5005/10000@1, ABC 0@105 cb0 g0, XYZ 100@55 cb5000 g0",
        "2024-01-06: EUR 1000/2000@1.1, USD 5005/10000@1, ABC 10@105 cb1100 g0, XYZ 100@55 cb5000 g0",
        "2024-01-08: EUR 1000/2000@1.1, USD 5005/10000@1, ABC 10@108 cb1100 g0, XYZ 100@58 cb5000 g0",
        "2024-01-09: EUR 1000/2000@1.1, USD 5005/10000@1, ABC 10@109 cb1100 g0, XYZ 100@59 cb5000 g0",
        "2024-01-10: EUR 1000/2000@1.1, USD 8055/10000@1, ABC 10@110 cb1100 g0, XYZ 50@60 cb2500 g550",
        "2024-01-11: EUR 1000/2000@1.1, USD 8055/10000@1, ABC 10@111 cb1100 g0, XYZ 50@61 cb2500 g550",
        "2024-01-12: EUR 1000/2000@1.1, USD 8055/10000@1, ABC 10@112 cb1100 g0, XYZ 50@62 cb2500 g550",
        "2024-01-16: EUR 1000/2000@1.12, USD 8055/10000@1, ABC 10@116 cb1100 g0, XYZ 50@66 cb2500 g550",
        "2024-01-17: EUR 1000/2000@1.12, USD 8055/10000@1, ABC 10@117 cb1100 g0, XYZ 50@67 cb2500 g550",
        "2024-01-18: EUR 1000/2000@1.12, USD 8055/10000@1, ABC 10@118 cb1100 g0, XYZ 50@68 cb2500 g550",
        "2024-01-19: EUR 1000/2000@1.12, USD 8055/10000@1, ABC 10@119 cb1100 g0, XYZ 50@69 cb2500 g550",
        "2024-01-20: EUR 1000/2000@1.12, USD 7555/9500@1, ABC 10@119 cb1100 g0, XYZ 50@69 cb2500 g550",
        "2024-01-22: EUR 1000/2000@1.12, USD 7555/9500@1, ABC 10@122 cb1100 g0, XYZ 50@72 cb2500 g550",
        "2024-01-23: EUR 1000/2000@1.12, USD 7555/9500@1, ABC 10@123 cb1100 g0, XYZ 50@73 cb2500 g550",
        "2024-01-24: EUR 1000/2000@1.12, USD 7555/9500@1, ABC 10@124 cb1100 g0, XYZ 50@73 cb2500 g550",
        "2024-01-25: EUR 1000/2000@1.12, USD 7555/9500@1, ABC 10@125 cb1100 g0, XYZ 50@75 cb2500 g550",
        "2024-01-26: EUR 1000/2000@1.12, USD 7555/9500@1, ABC 10@126 cb1100 g0, XYZ 50@76 cb2500 g550",
        "2024-01-29: EUR 1000/2000@1.12, USD 7555/9500@1, ABC 10@129 cb1100 g0, XYZ 50@79 cb2500 g550",
        "2024-01-30: EUR 1000/2000@1.12, USD 7555/9500@1, ABC 10@130 cb1100 g0, XYZ 50@80 cb2500 g550",
    };
    EXPECT_EQ(rows(value), expected);

    const auto& group = value.snapshotGroup;
    EXPECT_EQ(group.currenciesHeldOrTraded(), (PortfolioSnapshotGroup::Currencies{currency("USD"), currency("EUR")}));
    EXPECT_EQ(ids(group.equitiesHeldOrTraded()), (std::set<QString>{"ABC", "XYZ"}));
    ASSERT_EQ(group.tradingSummaryByEquity().size(), 2u);
    const auto& sold = group.tradingSummaryByEquity().at(xyz);
    EXPECT_EQ(std::vector<Decimal>(
                  {sold.sharesBought, sold.sharesSold, sold.costBaseAdded, sold.costBaseDisposed, sold.proceedsOfSale}),
              std::vector<Decimal>({dec("0"), dec("50"), dec("0"), dec("-2500"), dec("3050")}));
    const auto& bought = group.tradingSummaryByEquity().at(abc);
    EXPECT_EQ(std::vector<Decimal>({bought.sharesBought, bought.sharesSold, bought.costBaseAdded,
                                    bought.costBaseDisposed, bought.proceedsOfSale}),
              std::vector<Decimal>({dec("10"), dec("0"), dec("1100"), dec("0"), dec("0")}));
    EXPECT_TRUE(value.fetchErrorsByEquity.empty());
    EXPECT_TRUE(value.fetchErrorsByCurrency.empty());

    // One daily market-nominal request per equity and per foreign currency, over the whole days asked for and
    // the two weeks before them, each with an adjuster of its own that would fetch events from the manager's
    // provider.
    std::set<QString> requested;
    std::set<std::weak_ptr<PriceAdjuster>, std::owner_less<>> adjusters;
    for (const auto& request : provider->requests()) {
        requested.insert(request.query.equity->id());
        EXPECT_EQ(request.query.dateRange, (DateRange{instant(2023, 12, 18), instant(2024, 1, 31)}));
        EXPECT_EQ(request.query.seeking, QuoteQuery::Subject(QuoteQuery::Quotes{
                                             QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}));
        EXPECT_EQ(request.adjusterEventsProvider, provider.get());
        adjusters.insert(request.adjuster);
    }
    EXPECT_EQ(requested, (std::set<QString>{"ABC", "XYZ", "FX EUR/USD"}));
    EXPECT_EQ(adjusters.size(), 3u);
}

TEST_F(DailySnapshotsTest, APortfolioWithoutHoldingsGivesTheDayBeforeAlone)
{
    const Outcome result = fetch({2024, 1, 1}, {2024, 1, 30});
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    const auto& value = result.value();
    EXPECT_EQ(rows(value), std::vector<std::string>{"2023-12-31: "});
    EXPECT_TRUE(value.snapshotGroup.tradingSummaryByEquity().empty());
    EXPECT_TRUE(value.snapshotGroup.currenciesHeldOrTraded().empty());
    EXPECT_TRUE(value.snapshotGroup.equitiesHeldOrTraded().empty());
    EXPECT_TRUE(value.fetchErrorsByEquity.empty() && value.fetchErrorsByCurrency.empty());
    EXPECT_TRUE(provider->requests().empty());
}

TEST_F(DailySnapshotsTest, FailedRequestsLeaveTheirErrorsAndNoPrices)
{
    // GBX is priced in pounds, which the portfolio holds only through it.
    const auto gbx = provider->equityInfo(QStringLiteral("GBX"));
    gbx->setCurrency(currency("GBP"));
    add({record(deposit("1000"), day(2023, 12, 1)), record(trade(xyz, "10", "500"), day(2023, 12, 2)),
         record(Kind::JournaledShares{gbx, dec("5"), dec("50")}, day(2023, 12, 3)),
         record(deposit("100"), day(2024, 1, 3))});
    provider->setQuotes(QStringLiteral("XYZ"), {}); // an empty history: no error, no prices
    QuoteFetchResult withoutQuotes;
    provider->setAnswer(QStringLiteral("FX GBP/USD"), quorvel::Result<QuoteFetchResult>::success(withoutQuotes));
    // GBX has no answer set: it fails with notAvailable.

    const Outcome result = fetch();
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    const auto& value = result.value();
    // Nothing tells GBX's sessions: every weekday is one, with the holdings carried over and no price.
    std::vector<std::string> expected{"2023-12-31: USD 500/1000@1, GBX 5 cb50 g0, XYZ 10 cb500 g0"};
    for (int64_t d = 1; d <= 30; ++d)
        if (const int64_t weekday = Calendar().components(instant(2024, 1, d)).weekday.value_or(1);
            weekday != 1 && weekday != 7)
            expected.push_back(label({2024, 1, d}) + (d < 3 ? ": USD 500/1000@1" : ": USD 600/1100@1") +
                               ", GBX 5 cb50 g0, XYZ 10 cb500 g0");
    EXPECT_EQ(rows(value), expected);
    EXPECT_EQ(value.snapshotGroup.currenciesHeldOrTraded(), PortfolioSnapshotGroup::Currencies{currency("USD")});

    ASSERT_EQ(value.fetchErrorsByEquity.size(), 1u);
    ASSERT_TRUE(value.fetchErrorsByEquity.contains(gbx));
    EXPECT_EQ(errorText(value.fetchErrorsByEquity.at(gbx)), QuoteProviderError::notAvailable().what());
    // Keyed by the currency, not by its pair.
    ASSERT_EQ(value.fetchErrorsByCurrency.size(), 1u);
    ASSERT_TRUE(value.fetchErrorsByCurrency.contains(currency("GBP")));
    EXPECT_EQ(errorText(value.fetchErrorsByCurrency.at(currency("GBP"))),
              QuoteProviderError::queryNotSatisfied().what());
    // Without a price or a rate on any day, whether the request failed or not, the values are missing.
    EXPECT_EQ(value.equitiesWithoutPrice, (PortfolioManager::EquitySet{xyz, gbx}));
    EXPECT_EQ(value.currenciesWithoutRate,
              (PortfolioManager::FetchDailySnapshotsResult::MissingRates{
                  {currency("GBP"), PortfolioManager::FetchDailySnapshotsResult::MissingRate{{gbx}, false}}}));
}

TEST_F(DailySnapshotsTest, HoldingsBeforeTheRangeAreValuedAtTheLastCloseOnOrBeforeIt)
{
    add({record(deposit("1000"), day(2023, 12, 1)), record(trade(xyz, "10", "500"), day(2023, 12, 2))});
    // Sessions from Tuesday 2 to Friday 5 January, each opening a dollar below the close before it.
    std::vector<Quote> week;
    for (int64_t d = 2; d <= 5; ++d)
        week.push_back(bar(d, std::to_string(50 + d), std::to_string(49 + d)));
    provider->setQuotes(QStringLiteral("XYZ"), week);
    const std::string held = "USD 500/1000@1, XYZ 10";
    struct Case {
        const char* name;
        YearMonthDay first, last;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        // A day without a session (a weekend, a holiday, today before the open): Friday's close.
        {"a Saturday", {2024, 1, 6}, {2024, 1, 6}, {"2024-01-05: " + held + "@55 cb500 g0"}},
        {"a Monday before its session", {2024, 1, 8}, {2024, 1, 8}, {"2024-01-07: " + held + "@55 cb500 g0"}},
        // Wednesday's session prices Wednesday; Tuesday's close, not Wednesday's open, the day before.
        {"a day with a session",
         {2024, 1, 3},
         {2024, 1, 3},
         {"2024-01-02: " + held + "@52 cb500 g0", "2024-01-03: " + held + "@53 cb500 g0"}},
        // Nothing before the range: the first day's open stands for the close before it.
        {"the first session",
         {2024, 1, 2},
         {2024, 1, 2},
         {"2024-01-01: " + held + "@51 cb500 g0", "2024-01-02: " + held + "@52 cb500 g0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t asked = provider->requests().size();
        const Outcome result = fetch(c.first, c.last);
        ASSERT_TRUE(result.isSuccess()) << result.errorText();
        EXPECT_EQ(rows(result.value()), c.rows);
        // Asked from two weeks before the range.
        ASSERT_EQ(provider->requests().size(), asked + 1);
        EXPECT_EQ(provider->requests().back().query.dateRange.lowerBound,
                  instant(c.first.year, c.first.month, c.first.day - 14));
    }
}

TEST_F(DailySnapshotsTest, ThePartOfAnAnswerAFailedRequestCarriesPricesItsDaysBesideItsError)
{
    add({record(deposit("1000"), day(2023, 12, 1)), record(trade(xyz, "10", "500"), day(2023, 12, 2))});
    // What the quote cache held while the service could not be reached: the first week's sessions.
    auto part = std::make_shared<QuoteFetchResult>();
    part->quotes = std::vector<Quote>{bar(2, "52", "51"), bar(3, "53"), bar(4, "54")};
    part->prices = QuoteQuery::PriceAdjustment::marketNominal;
    const auto offline = QuoteProviderError::dataInconsistency("Could not connect to the server.");
    provider->setAnswer(QStringLiteral("XYZ"), quorvel::Result<QuoteFetchResult>::failure(
                                                   PartialFetchError(std::make_exception_ptr(offline), part)));

    const Outcome result = fetch({2024, 1, 1}, {2024, 1, 10});
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    const std::string held = "USD 500/1000@1, XYZ 10";
    // The sessions the part does not tell (before its first close and after its last) carry the price over.
    EXPECT_EQ(rows(result.value()),
              (std::vector<std::string>{"2023-12-31: " + held + "@51 cb500 g0", "2024-01-01: " + held + "@51 cb500 g0",
                                        "2024-01-02: " + held + "@52 cb500 g0", "2024-01-03: " + held + "@53 cb500 g0",
                                        "2024-01-04: " + held + "@54 cb500 g0", "2024-01-05: " + held + "@54 cb500 g0",
                                        "2024-01-08: " + held + "@54 cb500 g0", "2024-01-09: " + held + "@54 cb500 g0",
                                        "2024-01-10: " + held + "@54 cb500 g0"}));
    // The error that kept the rest away is the equity's, as it says it.
    ASSERT_TRUE(result.value().fetchErrorsByEquity.contains(xyz));
    const auto error = result.value().fetchErrorsByEquity.at(xyz);
    EXPECT_EQ(errorText(error), "Could not connect to the server.");
    EXPECT_EQ(quorvel::Result<int>::errorAs<QuoteProviderError>(error), offline);
}

TEST_F(DailySnapshotsTest, AnInconsistentLedgerBeforeTheRangeFailsAtOnceWithoutRequests)
{
    add({record(deposit("1000"), day(2024, 1, 5)), record(trade(xyz, "1", "10"), day(2024, 1, 6)),
         record(deposit("5"), day(2024, 1, 10))});
    portfolio->transactions().front()->cashNet = dec("999"); // replayed to rebuild the holdings before the range

    std::optional<Outcome> outcome;
    manager->fetchDailySnapshots(portfolio, {2024, 1, 8}, {2024, 1, 12},
                                 [&](Outcome result) { outcome.emplace(std::move(result)); });
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->isFailure());
    const auto error = outcome->errorAs<PortfolioManagerError>();
    ASSERT_TRUE(error && error->as<PortfolioManagerError::LedgerInconsistency>());
    EXPECT_EQ(text(error->errorDescription()),
              "Expected cash amount of 1000 but reported 999 for USD at transaction 0!");
    EXPECT_TRUE(provider->requests().empty());
}

// With cash accounts, and without them, where every currency's cash stays at nothing and what was deposited goes
// into shares.
TEST_F(DailySnapshotsTest, EveryDayAgreesWithTheLedgerOfAGeneratedPortfolio)
{
    for (const bool usesCashAccounts : {true, false}) {
        SCOPED_TRACE(usesCashAccounts ? "cash accounts" : "no cash accounts");
        LedgerGenerator::Options options;
        options.seed = 11;
        options.transactionCount = 1500;
        options.firstYear = 2010;
        options.years = 5;
        options.usesCashAccounts = usesCashAccounts;
        const auto ledger = LedgerGenerator(provider).generate(options);
        const auto generated = LedgerGenerator::makePortfolio(*manager, ledger);
        portfolio = generated;

        const Outcome result = fetch({2012, 3, 1}, {2013, 2, 28});
        ASSERT_TRUE(result.isSuccess()) << result.errorText();
        const auto& group = result.value().snapshotGroup;
        ASSERT_GT(group.sortedSnapshots().size(), 200u);
        EXPECT_EQ(group.sortedSnapshots().front().ymd, (YearMonthDay{2012, 2, 29}));

        expectDaysAgreeWithTheLedger(group, *manager, generated);
        // Nothing answered: every request left its error.
        EXPECT_EQ(result.value().fetchErrorsByEquity.size(), group.equitiesHeldOrTraded().size());
        EXPECT_FALSE(result.value().fetchErrorsByCurrency.empty());
    }
}

// Entries about an hour apart, through days of 23 and 25 hours, a change of half an hour and a midnight that does not
// exist, each on the day of its calendar.
TEST_F(DailySnapshotsTest, EveryDayAgreesWithTheLedgerWhereDaysAreNotTwentyFourHoursLong)
{
    struct Case {
        const char* zone;
        int64_t year;
    };
    for (const Case& c :
         {Case{"America/New_York", 2021}, Case{"Australia/Lord_Howe", 2021}, Case{"America/Sao_Paulo", 2017}}) {
        SCOPED_TRACE(c.zone);
        const auto zoned = std::make_shared<PortfolioManager>(provider, nullptr, Calendar(QString::fromLatin1(c.zone)));
        LedgerGenerator::Options options;
        options.seed = 45;
        options.transactionCount = 9'000;
        options.equityCount = 5;
        options.firstYear = c.year;
        options.years = 1;
        const auto generated = LedgerGenerator::makePortfolio(*zoned, LedgerGenerator(provider).generate(options));
        portfolio = generated;

        // The changes of each zone's clocks in the year: in February to April, and in October and November.
        for (const auto& [first, last] : {std::pair{YearMonthDay{c.year, 2, 1}, YearMonthDay{c.year, 4, 30}},
                                          std::pair{YearMonthDay{c.year, 10, 1}, YearMonthDay{c.year, 11, 10}}}) {
            const Outcome result = fetch(first, last, zoned.get());
            ASSERT_TRUE(result.isSuccess()) << result.errorText();
            expectDaysAgreeWithTheLedger(result.value().snapshotGroup, *zoned, generated);
        }
    }
}

TEST_F(DailySnapshotsTest, AnswersAtHandAreTakenWithoutAFetchAndGiveTheDaysAFetchGives)
{
    add({record(deposit("10000"), day(2023, 12, 15)), record(deposit("2000", "EUR"), day(2023, 12, 18)),
         record(trade(xyz, "100", "5000"), day(2023, 12, 20)),
         record(Kind::Trade{abc, money("EUR", "1000"), dec("1100"), dec("10")}, day(2024, 1, 6)),
         record(trade(xyz, "-40", "-2400"), day(2024, 1, 10))});
    std::map<QString, std::vector<Quote>> bars;
    for (int64_t d : {2, 3, 4, 5, 8, 9, 10, 11, 12, 16, 29, 30}) {
        const auto open = [d](const char* price) { return d == 2 ? std::optional<std::string>(price) : std::nullopt; };
        bars["XYZ"].push_back(bar(d, std::to_string(50 + d), open("49.5")));
        bars["ABC"].push_back(bar(d, std::to_string(100 + d), open("101")));
        bars["FX EUR/USD"].push_back(bar(d, d < 16 ? "1.1" : "1.12", open("1.09")));
    }
    bars["XYZ"].push_back(bar(30, "81")); // a second bar for the last day, whose close is the day's
    for (const auto& [id, quotes] : bars)
        provider->setQuotes(id, quotes);
    const Outcome fetched = fetch();
    ASSERT_TRUE(fetched.isSuccess()) << fetched.errorText();
    const auto fetchedRequests = provider->requests();
    ASSERT_EQ(fetchedRequests.size(), 3u);

    // XYZ and the rate are at hand; ABC's answer at hand holds no quotes, so it is fetched as before.
    provider->atHand = {{"XYZ", answerWith(bars["XYZ"])},
                        {"FX EUR/USD", answerWith(bars["FX EUR/USD"])},
                        {"ABC", std::make_shared<const QuoteFetchResult>()}};
    provider->askedAtHand.clear();
    const Outcome atHand = fetch();
    ASSERT_TRUE(atHand.isSuccess()) << atHand.errorText();
    EXPECT_EQ(rows(atHand.value()), rows(fetched.value()));
    EXPECT_EQ(rows(atHand.value()).back(),
              "2024-01-30: EUR 1000/2000@1.12, USD 7400/10000@1, ABC 10@130 cb1100 g0, XYZ 60@81 cb3000 g400");
    EXPECT_TRUE(atHand.value().fetchErrorsByEquity.empty() && atHand.value().fetchErrorsByCurrency.empty());
    ASSERT_EQ(provider->requests().size(), 4u);
    EXPECT_EQ(provider->requests().back().query.equity->id(), QString("ABC"));

    // Each answer at hand is asked for with the query a fetch would send.
    ASSERT_EQ(provider->askedAtHand.size(), 3u);
    for (const QuoteQuery& asked : provider->askedAtHand) {
        EXPECT_EQ(asked.dateRange, fetchedRequests.front().query.dateRange) << text(asked.equity->id());
        EXPECT_EQ(asked.seeking, fetchedRequests.front().query.seeking) << text(asked.equity->id());
    }
}

TEST_F(DailySnapshotsTest, TheDaysOfAnAnswerAtHandFollowTheAnswerTheProviderHandsOut)
{
    add({record(deposit("1000"), day(2023, 12, 1)), record(trade(xyz, "10", "500"), day(2023, 12, 2))});
    const auto closesFrom = [](int64_t base) {
        std::vector<Quote> quotes;
        for (int64_t d : {2, 10, 30})
            quotes.push_back(bar(d, std::to_string(base + d)));
        return answerWith(std::move(quotes));
    };
    const auto first = closesFrom(50);
    const auto second = closesFrom(60); // prices changed: the provider hands out a new answer
    struct Step {
        const char* name;
        std::shared_ptr<const QuoteFetchResult> answer;
        YearMonthDay firstDay;
        std::vector<std::string> rows;
    };
    const std::string held = "USD 500/1000@1, XYZ 10";
    const std::vector<Step> steps{
        {"an answer",
         first,
         {2024, 1, 1},
         {"2023-12-31: " + held + " cb500 g0", "2024-01-02: " + held + "@52 cb500 g0",
          "2024-01-10: " + held + "@60 cb500 g0", "2024-01-30: " + held + "@80 cb500 g0"}},
        {"the same answer again",
         first,
         {2024, 1, 1},
         {"2023-12-31: " + held + " cb500 g0", "2024-01-02: " + held + "@52 cb500 g0",
          "2024-01-10: " + held + "@60 cb500 g0", "2024-01-30: " + held + "@80 cb500 g0"}},
        {"another answer",
         second,
         {2024, 1, 1},
         {"2023-12-31: " + held + " cb500 g0", "2024-01-02: " + held + "@62 cb500 g0",
          "2024-01-10: " + held + "@70 cb500 g0", "2024-01-30: " + held + "@90 cb500 g0"}},
        // The day before the range takes the last close before it, which the answer holds.
        {"that answer for fewer days",
         second,
         {2024, 1, 5},
         {"2024-01-04: " + held + "@62 cb500 g0", "2024-01-10: " + held + "@70 cb500 g0",
          "2024-01-30: " + held + "@90 cb500 g0"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        provider->atHand["XYZ"] = step.answer;
        const Outcome result = fetch(step.firstDay);
        ASSERT_TRUE(result.isSuccess()) << result.errorText();
        EXPECT_EQ(rows(result.value()), step.rows);
    }
    EXPECT_TRUE(provider->requests().empty()) << "every answer was at hand";
}

// A fetch after a change to the ledger, with the very same series at hand, takes over the days before the first day
// the change touches and makes the others again: every day must be the one a manager that never saw the ledger before
// makes.
TEST_F(DailySnapshotsTest, AFetchAfterALedgerChangeGivesTheDaysOfAFreshFetchSharingThoseBeforeTheChange)
{
    const auto fresh = provider->equityInfo(QStringLiteral("NEW"));
    fresh->setCurrency(currency("USD"));
    add({record(deposit("10000"), day(2023, 12, 15)), record(deposit("2000", "EUR"), day(2023, 12, 18)),
         record(trade(xyz, "100", "5000"), day(2023, 12, 20)),
         record(Kind::Trade{abc, money("EUR", "1000"), dec("1100"), dec("10")}, day(2024, 1, 6)),
         record(trade(xyz, "-40", "-2400"), day(2024, 1, 10)), record(withdrawal("500"), day(2024, 1, 20))});
    std::map<QString, std::vector<Quote>> bars;
    for (int64_t d : {2, 3, 4, 5, 8, 9, 10, 11, 12, 16, 17, 22, 29, 30}) {
        const auto open = [d](const char* price) { return d == 2 ? std::optional<std::string>(price) : std::nullopt; };
        bars["XYZ"].push_back(bar(d, std::to_string(50 + d), open("49.5")));
        bars["ABC"].push_back(bar(d, std::to_string(100 + d), open("101")));
        bars["NEW"].push_back(bar(d, std::to_string(10 + d), open("11")));
        bars["FX EUR/USD"].push_back(bar(d, d < 16 ? "1.1" : "1.12", open("1.09")));
    }
    for (const auto& [id, quotes] : bars)
        provider->atHand[id] = answerWith(quotes);

    const auto entryOn = [this](const Date& settled) {
        for (const auto& entry : portfolio->transactions())
            if (entry->settlementDate() == settled)
                return entry;
        ADD_FAILURE() << "no entry settled then";
        return portfolio->transactions().back();
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::optional<YearMonthDay> firstChanged; // none: every day is taken over
    };
    const std::vector<Step> steps{
        {"nothing changed", [] {}, std::nullopt},
        {"an entry at the end, on the last day", [&] { add({record(deposit("30"), day(2024, 1, 30))}); },
         YearMonthDay{2024, 1, 30}},
        {"an entry in the middle, on a day without quotes", [&] { add({record(deposit("13"), day(2024, 1, 13))}); },
         YearMonthDay{2024, 1, 13}},
        {"an entry on a day with entries", [&] { add({record(trade(xyz, "-10", "-600"), day(2024, 1, 10))}); },
         YearMonthDay{2024, 1, 10}},
        {"the last entry deleted",
         [&] { manager->deleteTransactions({entryOn(day(2024, 1, 30))}, portfolio, nullptr); },
         YearMonthDay{2024, 1, 30}},
        {"an entry in the middle deleted",
         [&] { manager->deleteTransactions({entryOn(day(2024, 1, 13))}, portfolio, nullptr); },
         YearMonthDay{2024, 1, 13}},
        {"the holdings at the start changed", [&] { add({record(deposit("7"), day(2023, 12, 16))}); },
         YearMonthDay{2023, 12, 31}},
        {"a new equity traded", [&] { add({record(trade(fresh, "5", "100"), day(2024, 1, 16))}); },
         YearMonthDay{2023, 12, 31}},
        // A recent quote older than the latest bar (of a session without its bar, the 26th) tells no newest price: the
        // series stand.
        {"XYZ's recent quote moves behind the bars",
         [&] {
             xyz->setRecentDate(instant(2024, 1, 26, 11));
             xyz->setRecentPrice(dec("79.5"));
         },
         std::nullopt},
        {"the same recent quote", [] {}, std::nullopt},
        {"nothing changed again", [] {}, std::nullopt},
    };
    Outcome previous = fetch();
    ASSERT_TRUE(previous.isSuccess()) << previous.errorText();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Outcome again = fetch();
        const auto unseen = std::make_shared<PortfolioManager>(provider);
        const Outcome expected = fetch({2024, 1, 1}, {2024, 1, 30}, unseen.get());
        ASSERT_TRUE(again.isSuccess() && expected.isSuccess()) << again.errorText() << expected.errorText();
        EXPECT_EQ(rows(again.value()), rows(expected.value()));
        const auto& days = again.value().snapshotGroup.sortedSnapshots();
        const auto& expectedDays = expected.value().snapshotGroup.sortedSnapshots();
        ASSERT_EQ(days.size(), expectedDays.size());
        for (std::size_t i = 0; i < days.size(); ++i)
            EXPECT_TRUE(days[i].ymd == expectedDays[i].ymd && days[i].snapshot == expectedDays[i].snapshot)
                << label(days[i].ymd);

        // The days before the change are the previous fetch's own records; those from it on are made anew.
        std::map<std::string, const PortfolioSnapshot*> before;
        for (const auto& daily : previous.value().snapshotGroup.sortedSnapshots())
            before.emplace(label(daily.ymd), &daily.snapshot);
        for (const auto& daily : days) {
            const bool takenOver = !step.firstChanged || daily.ymd < *step.firstChanged;
            const auto found = before.find(label(daily.ymd));
            EXPECT_EQ(found != before.end() && found->second->sharesRecordsWith(daily.snapshot), takenOver)
                << label(daily.ymd);
        }
        previous = again;
    }
    EXPECT_EQ(rows(previous.value()).back(),
              "2024-01-30: EUR 1000/2000@1.12, USD 7407/9507@1, ABC 10@130 cb1100 g0, NEW 5@40 cb100 g0, "
              "XYZ 50@80 cb2500 g500");
    EXPECT_TRUE(provider->requests().empty()) << "every answer was at hand";
}

namespace {

// A daily bar opening at 9:30 in the tests' zone on the day.
Quote barOn(int64_t year, int64_t month, int64_t dayOfMonth, const std::string& close)
{
    Quote quote;
    quote.fromDate = instant(year, month, dayOfMonth, 9, 30);
    quote.toDate = instant(year, month, dayOfMonth, 16);
    quote.close = dec(close);
    return quote;
}

// XYZ's sessions from Friday 29 December 2023 to Wednesday 10 January 2024: none on New Year's Day.
std::vector<Quote> sessionsToJanuary10()
{
    std::vector<Quote> quotes{barOn(2023, 12, 29, "49")};
    for (int64_t d : {2, 3, 4, 5, 8, 9, 10})
        quotes.push_back(barOn(2024, 1, d, std::to_string(50 + d)));
    return quotes;
}

quorvel::Result<QuoteFetchResult> offlineWith(std::vector<Quote> cached, std::vector<DateRange> wholeRanges)
{
    auto part = std::make_shared<QuoteFetchResult>();
    part->quotes = std::move(cached);
    part->prices = QuoteQuery::PriceAdjustment::marketNominal;
    const auto offline = QuoteProviderError::dataInconsistency("Could not connect to the server.");
    return quorvel::Result<QuoteFetchResult>::failure(
        PartialFetchError(std::make_exception_ptr(offline), part, std::move(wholeRanges)));
}

// January's bars of those days, each closing at 50 + its day; the first one's open stands for the close before.
// The bars, the last one that of a session still running.
std::vector<Quote> running(std::vector<Quote> quotes)
{
    quotes.back().isPartial = true;
    return quotes;
}

std::vector<Quote> bars(std::initializer_list<int64_t> days)
{
    std::vector<Quote> quotes;
    for (const int64_t d : days)
        quotes.push_back(
            bar(d, std::to_string(50 + d), quotes.empty() ? std::optional(std::to_string(49 + d)) : std::nullopt));
    return quotes;
}

} // namespace

// Whether or not its market answers, every session of the range that opened has its day, as does the day before it:
// the sessions a whole answer holds are the market's own; where no answer tells them, every weekday of the market's
// calendar whose session opened by now is one, on the user's day on which it opened.
TEST_F(DailySnapshotsTest, EverySessionOfTheRangeThatOpenedHasItsDay)
{
    add({record(deposit("1000"), day(2023, 12, 1)), record(trade(xyz, "10", "500"), day(2023, 12, 2))});
    const auto failed = [](std::shared_ptr<const QuoteFetchResult> part, std::vector<DateRange> whole = {}) {
        const auto offline = std::make_exception_ptr(QuoteProviderError::notAvailable());
        return quorvel::Result<QuoteFetchResult>::failure(
            part ? std::make_exception_ptr(PartialFetchError(offline, part, std::move(whole))) : offline);
    };
    const std::vector<std::string> toJanuary11{"2023-12-31", "2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04",
                                               "2024-01-05", "2024-01-08", "2024-01-09", "2024-01-10", "2024-01-11"};
    const auto plus = [](std::vector<std::string> days, std::vector<std::string> more) {
        days.insert(days.end(), more.begin(), more.end());
        return days;
    };
    struct Case {
        const char* name;
        QString zone;
        std::optional<DateRange> recentPeriod; // gives the hour the market opens
        quorvel::Result<QuoteFetchResult> answer;
        Date now;
        std::vector<std::string> days;
    };
    const QString newYork = QStringLiteral("America/New_York");
    const DateRange nineThirty{instant(2024, 1, 10, 9, 30), instant(2024, 1, 10, 16)};
    const std::vector<Case> cases{
        {"nothing answered, before today's open", newYork, nineThirty, failed(nullptr), instant(2024, 1, 12, 9, 29),
         toJanuary11},
        {"nothing answered, once today's session opened", newYork, nineThirty, failed(nullptr),
         instant(2024, 1, 12, 9, 30), plus(toJanuary11, {"2024-01-12"})},
        {"nothing answered, the opening unknown", newYork, std::nullopt, failed(nullptr), instant(2024, 1, 12, 15),
         toJanuary11},
        // The part tells the closures of the days it holds whole (New Year's Day), not the sessions after them.
        {"a failed request's part",
         newYork,
         nineThirty,
         failed(answerWith(sessionsToJanuary10()), {{instant(2023, 12, 17, 0), instant(2024, 1, 10, 16)}}),
         instant(2024, 1, 12, 10),
         {"2023-12-31", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-08", "2024-01-09",
          "2024-01-10", "2024-01-11", "2024-01-12"}},
        // Between closes of days it does not hold whole, the part tells no closure: every weekday is a session.
        {"a failed request's part with a hole", newYork, nineThirty,
         failed(answerWith(sessionsToJanuary10()), {{instant(2023, 12, 17, 0), instant(2023, 12, 30, 0)}}),
         instant(2024, 1, 12, 10), plus(toJanuary11, {"2024-01-12"})},
        {"a whole answer",
         newYork,
         nineThirty,
         quorvel::Result<QuoteFetchResult>::success(*answerWith(sessionsToJanuary10())),
         instant(2024, 1, 12, 10),
         {"2023-12-31", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-08", "2024-01-09",
          "2024-01-10"}},
        // Tokyo trades from 9:00 to 15:00, 19:00 to 1:00 in New York: each session closes on the New York day of its
        // own date, Monday's on Monday although it opens on Sunday evening here, and Friday's at 1:00 this morning.
        {"nothing answered, a market in another zone",
         QStringLiteral("Asia/Tokyo"),
         DateRange{instant(2024, 1, 9, 19), instant(2024, 1, 10, 1)},
         failed(nullptr),
         instant(2024, 1, 12, 10),
         {"2023-12-31", "2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-08",
          "2024-01-09", "2024-01-10", "2024-01-11", "2024-01-12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xyz->setCalendar(Calendar(c.zone));
        xyz->setRecentTradingPeriod(c.recentPeriod);
        provider->setAnswer(QStringLiteral("XYZ"), c.answer);
        const ClockOverride clock(c.now);
        const Outcome result = fetch({2024, 1, 1}, {2024, 1, 12});
        ASSERT_TRUE(result.isSuccess()) << result.errorText();
        EXPECT_EQ(days(result.value()), c.days);
        // A day without a price of its own carries the holdings and the last price over.
        const auto& last = result.value().snapshotGroup.sortedSnapshots().back().snapshot;
        EXPECT_EQ(last.equitySnapshot(xyz).sharesHeld, dec("10"));
        EXPECT_EQ(last.equitySnapshot(xyz).sharePrice,
                  c.answer.isSuccess() || PartialFetchError::partOf(c.answer.error()) ? std::optional(dec("60"))
                                                                                      : std::nullopt);
    }
}

// Fetches after random changes to the ledger, the answers, the recent quote and the clock, by a manager that takes
// over the days of its last fetch that a change left alone, and by one that never fetched: both give the same days.
// Each step may change what the quote provider answers, a failure among them.
TEST_F(DailySnapshotsTest, RandomChangesOfTheLedgerTheAnswersAndTheClockGiveTheDaysOfAFreshFetch)
{
    xyz->setRecentTradingPeriod(DateRange{instant(2024, 1, 10, 9, 30), instant(2024, 1, 10, 16)});
    std::vector<Quote> sessions;
    for (int64_t d = 2; d <= 31; ++d)
        if (const int64_t weekday = Calendar().components(instant(2024, 1, d)).weekday.value_or(1);
            d != 15 && weekday != 1 && weekday != 7) // Martin Luther King Day, Sundays and Saturdays
            sessions.push_back(barOn(2024, 1, d, std::to_string(50 + d)));
    const auto whole = answerWith(sessions);
    const auto offline = std::make_exception_ptr(QuoteProviderError::notAvailable());

    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        portfolio = manager->createPortfolio(currency("USD"));
        add({record(deposit("1000"), day(2023, 12, 1)), record(trade(xyz, "10", "500"), day(2023, 12, 2))});
        std::mt19937 random(seed);
        const auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        std::atomic<double> now = instant(2024, 1, 3, 8).secondsSince1970;
        const ClockOverride clock([&now] { return Date(now.load()); });
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            switch (pick(6)) {
            case 0: // an entry on a day of the range or before it
                add({record(deposit(std::to_string(1 + pick(90))), day(2024, 1, pick(34) - 2))});
                break;
            case 1: // an entry deleted, when the holdings remain
                if (portfolio->transactions().size() > 2)
                    manager->deleteTransactions(
                        {portfolio->transactions()[2 + static_cast<std::size_t>(pick(
                                                           static_cast<int>(portfolio->transactions().size() - 2)))]},
                        portfolio, nullptr);
                break;
            case 2: // the clock moves on by up to two days
                now = now.load() + 3600.0 * (1 + pick(48));
                break;
            case 3: // the equity's recent quote moves to a moment of the range, or goes
                if (pick(4) == 0) {
                    xyz->setRecentDate(std::nullopt);
                } else {
                    xyz->setRecentDate(instant(2024, 1, 1 + pick(31), 9 + pick(8)));
                    xyz->setRecentPrice(dec(std::to_string(60 + pick(20))));
                }
                break;
            default: { // the provider has the whole answer at hand, fails, or fails with a part
                provider->atHand.clear();
                const int answer = pick(3);
                if (answer == 0) {
                    provider->atHand["XYZ"] = whole;
                } else if (answer == 1) {
                    provider->setAnswer(QStringLiteral("XYZ"), quorvel::Result<QuoteFetchResult>::failure(offline));
                } else {
                    const std::size_t count = static_cast<std::size_t>(pick(12));
                    const auto part = answerWith({sessions.begin(), sessions.begin() + static_cast<long>(count)});
                    // Held whole up to the last session it has, or not at all.
                    std::vector<DateRange> held;
                    if (count > 0 && pick(2) == 0)
                        held.push_back({instant(2023, 12, 18), sessions[count - 1].toDate});
                    provider->setAnswer(QStringLiteral("XYZ"), quorvel::Result<QuoteFetchResult>::failure(
                                                                   PartialFetchError(offline, part, std::move(held))));
                }
            }
            }
            const Outcome again = fetch({2024, 1, 1}, {2024, 1, 31});
            const auto unseen = std::make_shared<PortfolioManager>(provider);
            const Outcome expected = fetch({2024, 1, 1}, {2024, 1, 31}, unseen.get());
            ASSERT_TRUE(again.isSuccess() && expected.isSuccess()) << again.errorText() << expected.errorText();
            ASSERT_EQ(rows(again.value()), rows(expected.value()));
        }
    }
}

// The header values the holdings at each equity's and pair's recent quote: it is the latest value of its session's
// day while no finished bar tells that session, so that the range's last day is valued as the header is, online
// while a session runs and offline from the cache. Where the service did not answer, every session of the range
// that has opened keeps a day, valued at the latest price known for it.
TEST_F(DailySnapshotsTest, ARecentQuoteIsTheLatestValueOfItsDay)
{
    add({record(deposit("1000"), day(2023, 12, 1)), record(trade(xyz, "10", "500"), day(2023, 12, 2)),
         record(deposit("100", "EUR"), day(2023, 12, 3))});
    const std::string cash = "EUR 100/100@1.1, USD 500/1000@1, XYZ 10";
    struct Case {
        const char* name;
        quorvel::Result<QuoteFetchResult> answer; // XYZ's; the euro's rates are 1.1 from 2 to 4 January
        std::optional<std::pair<Date, const char*>> recent, recentRate;
        YearMonthDay first, last;
        std::vector<std::string> rows;
    };
    const auto answered = [](std::vector<Quote> quotes) {
        return quorvel::Result<QuoteFetchResult>::success(*answerWith(std::move(quotes)));
    };
    const std::vector<Case> cases{
        {"its running session's bar, stamped with its start",
         answered(running(bars({2, 3, 4}))),
         std::pair(instant(2024, 1, 4, 11, 30), "60"),
         std::pair(instant(2024, 1, 4, 11, 30), "1.2"),
         {2024, 1, 3},
         {2024, 1, 10},
         {"2024-01-02: " + cash + "@52 cb500 g0", "2024-01-03: " + cash + "@53 cb500 g0",
          "2024-01-04: EUR 100/100@1.2, USD 500/1000@1, XYZ 10@60 cb500 g0"}},
        {"cached bars ending before it, the service away",
         offlineWith(bars({2, 3}), {}),
         std::pair(instant(2024, 1, 5, 16), "58"),
         std::nullopt,
         {2024, 1, 3},
         {2024, 1, 10},
         {"2024-01-02: " + cash + "@52 cb500 g0", "2024-01-03: " + cash + "@53 cb500 g0",
          "2024-01-04: " + cash + "@53 cb500 g0", "2024-01-05: " + cash + "@58 cb500 g0",
          "2024-01-08: " + cash + "@58 cb500 g0", "2024-01-09: " + cash + "@58 cb500 g0",
          "2024-01-10: " + cash + "@58 cb500 g0"}},
        {"of a session that has its finished bar",
         answered(bars({2, 3, 4})),
         std::pair(instant(2024, 1, 3, 11, 30), "40"),
         std::nullopt,
         {2024, 1, 3},
         {2024, 1, 10},
         {"2024-01-02: " + cash + "@52 cb500 g0", "2024-01-03: " + cash + "@53 cb500 g0",
          "2024-01-04: " + cash + "@54 cb500 g0"}},
        {"after the range",
         answered(bars({2, 3, 4})),
         std::pair(instant(2024, 1, 5, 16), "58"),
         std::nullopt,
         {2024, 1, 3},
         {2024, 1, 3},
         {"2024-01-02: " + cash + "@52 cb500 g0", "2024-01-03: " + cash + "@53 cb500 g0"}},
        {"the day before the range, after its last close",
         answered(bars({2, 3, 4})),
         std::pair(instant(2024, 1, 5, 16), "57"),
         std::nullopt,
         {2024, 1, 6},
         {2024, 1, 6},
         {"2024-01-05: " + cash + "@57 cb500 g0"}},
        {"a request that brought nothing",
         quorvel::Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable()),
         std::pair(instant(2024, 1, 4, 16), "58"),
         std::nullopt,
         {2024, 1, 3},
         {2024, 1, 10},
         {"2024-01-02: " + cash + " cb500 g0", "2024-01-03: " + cash + " cb500 g0",
          "2024-01-04: " + cash + "@58 cb500 g0", "2024-01-05: " + cash + "@58 cb500 g0",
          "2024-01-08: " + cash + "@58 cb500 g0", "2024-01-09: " + cash + "@58 cb500 g0",
          "2024-01-10: " + cash + "@58 cb500 g0"}},
    };
    const auto pair = provider->currencyPairEquityInfo(currency("EUR"), currency("USD"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider->setAnswer(QStringLiteral("XYZ"), c.answer);
        provider->setQuotes(QStringLiteral("FX EUR/USD"), running({bar(2, "1.1"), bar(3, "1.1"), bar(4, "1.1")}));
        for (const auto& [equity, quote] : {std::pair(xyz, c.recent), std::pair(pair, c.recentRate)}) {
            equity->setRecentDate(quote ? std::optional(quote->first) : std::nullopt);
            equity->setRecentPrice(quote ? std::optional(dec(quote->second)) : std::nullopt);
        }
        const Outcome result = fetch(c.first, c.last);
        ASSERT_TRUE(result.isSuccess()) << result.errorText();
        EXPECT_EQ(rows(result.value()), c.rows);
    }
}

// A currency pair trades on London's days: a London day's session closes at 18:59 in New York and is that New York
// day's; from 19:00 the next London day's session runs, and counts for today while it runs, its recent quote valuing
// today as it values the header. Once it has closed it is the next New York day's.
TEST_F(DailySnapshotsTest, APairsSessionOfALondonDayIsTheNewYorkDayItClosesOnAndTodaysWhileItRuns)
{
    add({record(deposit("100", "EUR"), day(2023, 12, 1))});
    const auto pair = provider->currencyPairEquityInfo(currency("EUR"), currency("USD"));
    const Calendar london(QStringLiteral("Europe/London"));
    pair->setCalendar(london);
    // London's sessions of 3, 4 and 5 January, from midnight to 23:59 there, the last one running unless told
    // otherwise.
    const auto sessions = [&](bool fifthRunning) {
        std::vector<Quote> quotes;
        for (const auto& [dayOfMonth, close] : {std::pair(3, "1.10"), std::pair(4, "1.11"), std::pair(5, "1.12")}) {
            DateComponents midnight;
            midnight.year = 2024;
            midnight.month = 1;
            midnight.day = dayOfMonth;
            Quote quote;
            quote.fromDate = *london.date(midnight);
            quote.toDate = Date(quote.fromDate.secondsSince1970 + 86340);
            quote.open = dec("1.09");
            quote.close = dec(close);
            quotes.push_back(quote);
        }
        quotes.back().isPartial = fifthRunning;
        return quotes;
    };
    const struct {
        const char* name;
        bool fifthRunning;
        Date now;
        Date quoted; // at 1.125
        const char* lastDay;
    } cases[] = {
        {"at 19:30 on the 4th, the 5th's session running", true, instant(2024, 1, 4, 19, 30),
         instant(2024, 1, 4, 19, 30), "EUR 100/100@1.125"},
        {"on the 6th, the 5th's session since finished", false, instant(2024, 1, 6, 12), instant(2024, 1, 4, 19, 30),
         "EUR 100/100@1.11"},
        {"on the 5th, the session running after the range", true, instant(2024, 1, 5, 10), instant(2024, 1, 5, 10),
         "EUR 100/100@1.11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClockOverride clock(c.now);
        provider->setQuotes(QStringLiteral("FX EUR/USD"), sessions(c.fifthRunning));
        pair->setRecentDate(c.quoted);
        pair->setRecentPrice(dec("1.125"));
        const Outcome result = fetch({2024, 1, 3}, {2024, 1, 4});
        ASSERT_TRUE(result.isSuccess()) << result.errorText();
        // Before the range, the first session's opening price stands for the close it has not had.
        EXPECT_EQ(rows(result.value()),
                  (std::vector<std::string>{"2024-01-02: EUR 100/100@1.09", "2024-01-03: EUR 100/100@1.10",
                                            std::string("2024-01-04: ") + c.lastDay}));
    }
}

// A dollar portfolio that holds no dollars, its shares journaled in from another broker or bought with euros: the
// dollar's rate is 1 on every day all the same, so its dollar equity has a value on each, as valuation() gives it.
TEST_F(DailySnapshotsTest, AnEquityPricedInThePrimaryCurrencyHasAValueWithoutThatCurrencysCash)
{
    const auto pair = provider->currencyPairEquityInfo(currency("EUR"), currency("USD"));
    const struct {
        const char* name;
        std::vector<BasicTransaction> records;
        const char* lastDay;
    } cases[] = {
        {"journaled in",
         {record(Kind::JournaledShares{xyz, dec("100"), dec("4000")}, day(2023, 12, 1))},
         "2024-01-04: USD 0/0@1, XYZ 100@54 cb4000 g0"},
        {"bought with euros",
         {record(deposit("1000", "EUR"), day(2023, 12, 1)),
          record(Kind::Trade{xyz, money("EUR", "500"), dec("550"), dec("10")}, day(2023, 12, 2))},
         "2024-01-04: EUR 500/1000@1.1, USD 0/0@1, XYZ 10@54 cb550 g0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        portfolio = manager->createPortfolio(currency("USD"));
        add(c.records);
        provider->setQuotes(QStringLiteral("XYZ"), bars({2, 3, 4}));
        provider->setQuotes(QStringLiteral("FX EUR/USD"), {bar(2, "1.1"), bar(3, "1.1"), bar(4, "1.1")});
        const Outcome result = fetch({2024, 1, 2}, {2024, 1, 4});
        ASSERT_TRUE(result.isSuccess()) << result.errorText();
        EXPECT_EQ(rows(result.value()).back(), c.lastDay);
        for (const auto& [ymd, snapshot] : result.value().snapshotGroup.sortedSnapshots())
            EXPECT_EQ(text(snapshot.marketValue(xyz)),
                      text(snapshot.equitySnapshot(xyz).sharesHeld * *snapshot.equitySnapshot(xyz).sharePrice))
                << label(ymd);
        pair->setRecentPrice(dec("1.1"));
        xyz->setRecentPrice(dec("54"));
        const auto& last = result.value().snapshotGroup.sortedSnapshots().back().snapshot;
        Decimal cash;
        for (const auto& [code, record] : last.currencySnapshots())
            cash += record.cashOnHand * *record.exchangeRate;
        EXPECT_EQ(text(cash + *last.marketValue(xyz)), text(manager->valuation(portfolio).totalValue));
    }
}

// An equity its provider has not described yet is priced in the placeholder XXX ("no currency"): no pair converts
// it, so no rate is asked for, and its value is missing on the days it is held.
TEST_F(DailySnapshotsTest, NoRateIsAskedForAnUnknownCurrencyWhoseEquityHasNoValue)
{
    const auto unknown = provider->equityInfo(QStringLiteral("NEW"));
    ASSERT_EQ(unknown->currency(), Currency::XXX());
    add({record(deposit("1000"), day(2023, 12, 1)), record(trade(unknown, "10", "500"), day(2023, 12, 2))});
    provider->setQuotes(QStringLiteral("NEW"), bars({2, 3}));
    const Outcome result = fetch();
    ASSERT_TRUE(result.isSuccess()) << result.errorText();
    std::set<QString> requested;
    for (const auto& request : provider->requests())
        requested.insert(request.query.equity->id());
    EXPECT_EQ(requested, std::set<QString>{"NEW"});
    EXPECT_TRUE(result.value().fetchErrorsByCurrency.empty());
    EXPECT_EQ(result.value().equitiesWithoutPrice, PortfolioManager::EquitySet{unknown});
    EXPECT_TRUE(result.value().currenciesWithoutRate.empty());
}

// A held equity's value is missing on a day of the series when its market traded then and no value of that day
// came: not on a day the answer's part holds whole (the equity did not trade), on a weekend, or on a day whose
// session has not opened yet.
TEST_F(DailySnapshotsTest, ValuesAreMissingOnTheDaysTheirMarketTradedWithoutThem)
{
    const auto qqq = provider->equityInfo(QStringLiteral("QQQ"));
    qqq->setCurrency(currency("USD"));
    add({record(deposit("1000"), day(2023, 12, 1)), record(trade(xyz, "10", "500"), day(2023, 12, 2)),
         record(trade(qqq, "5", "100"), day(2023, 12, 2)), record(deposit("100", "EUR"), day(2023, 12, 3)),
         record(Kind::JournaledShares{abc, dec("5"), dec("50")}, day(2023, 12, 4)),
         // A Saturday: a day of the series without a session; and Wednesday 10 January, "today".
         record(deposit("1"), day(2024, 1, 6)), record(deposit("1"), day(2024, 1, 10))});
    // Sessions open at 9:30, as the equities' latest (Tuesday 9 January's) did.
    for (const auto& equity : {xyz, qqq, abc})
        equity->setRecentTradingPeriod(DateRange{instant(2024, 1, 9, 9, 30), instant(2024, 1, 9, 16)});
    const DateRange toFriday{instant(2023, 12, 15), instant(2024, 1, 6)};
    const DateRange toTuesday{instant(2023, 12, 15), instant(2024, 1, 10)};
    using MissingRate = PortfolioManager::FetchDailySnapshotsResult::MissingRate;
    using MissingRates = PortfolioManager::FetchDailySnapshotsResult::MissingRates;
    struct Case {
        const char* name;
        Date now;
        quorvel::Result<QuoteFetchResult> xyzAnswer, qqqAnswer, eurAnswer, abcAnswer;
        PortfolioManager::EquitySet withoutPrice;
        MissingRates withoutRate;
    };
    const auto answered = [](std::vector<Quote> quotes) {
        return quorvel::Result<QuoteFetchResult>::success(*answerWith(std::move(quotes)));
    };
    const auto notAvailable = quorvel::Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable());
    const std::vector<Quote> throughTuesday = bars({2, 3, 4, 5, 8, 9});
    const Date wednesdayMorning = instant(2024, 1, 10, 8);
    const auto toFridayOffline = offlineWith(bars({2, 3, 4, 5}), {toFriday});
    const std::vector<Case> cases{
        {"every request answered",
         wednesdayMorning,
         answered(throughTuesday),
         answered(throughTuesday),
         answered(throughTuesday),
         answered(throughTuesday),
         {},
         {}},
        {"nothing came for XYZ",
         wednesdayMorning,
         notAvailable,
         answered(throughTuesday),
         answered(throughTuesday),
         answered(throughTuesday),
         {xyz},
         {}},
        {"the cache's part ends on Thursday, QQQ traded on",
         wednesdayMorning,
         offlineWith(bars({2, 3, 4}), {{instant(2023, 12, 15), instant(2024, 1, 5)}}),
         answered(throughTuesday),
         answered(throughTuesday),
         answered(throughTuesday),
         {xyz},
         {}},
        {"the part holds every session; XYZ did not trade on Friday; Wednesday's session has not opened",
         wednesdayMorning,
         offlineWith(bars({2, 3, 4, 8, 9}), {toTuesday}),
         answered(throughTuesday),
         answered(throughTuesday),
         answered(throughTuesday),
         {},
         {}},
        {"Wednesday's session opened, QQQ trades",
         instant(2024, 1, 10, 10),
         offlineWith(bars({2, 3, 4, 5, 8, 9}), {toTuesday}),
         answered(bars({2, 3, 4, 5, 8, 9, 10})),
         answered(throughTuesday),
         answered(throughTuesday),
         {xyz},
         {}},
        {"every part ends on Friday: the weekend had no session, Monday's has not opened",
         instant(2024, 1, 8, 8),
         toFridayOffline,
         toFridayOffline,
         toFridayOffline,
         toFridayOffline,
         {},
         {}},
        {"every part ends on Friday, Monday's session opened and nothing tells of it",
         instant(2024, 1, 8, 10),
         toFridayOffline,
         toFridayOffline,
         toFridayOffline,
         toFridayOffline,
         {xyz, qqq, abc},
         {{currency("EUR"), MissingRate{{abc}, true}}}},
        {"every part ends on Friday, Monday's session opened",
         instant(2024, 1, 8, 10),
         toFridayOffline,
         toFridayOffline,
         toFridayOffline,
         answered(bars({2, 3, 4, 5, 8})),
         {xyz, qqq},
         {{currency("EUR"), MissingRate{{abc}, true}}}},
        {"no rate came: the euro cash and ABC lack it",
         wednesdayMorning,
         answered(throughTuesday),
         answered(throughTuesday),
         notAvailable,
         answered(throughTuesday),
         {},
         {{currency("EUR"), MissingRate{{abc}, true}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClockOverride clock(c.now);
        provider->setAnswer(QStringLiteral("XYZ"), c.xyzAnswer);
        provider->setAnswer(QStringLiteral("QQQ"), c.qqqAnswer);
        provider->setAnswer(QStringLiteral("FX EUR/USD"), c.eurAnswer);
        provider->setAnswer(QStringLiteral("ABC"), c.abcAnswer);
        const Outcome result = fetch({2024, 1, 1}, YearMonthDay(c.now, Calendar()));
        ASSERT_TRUE(result.isSuccess()) << result.errorText();
        EXPECT_EQ(ids(result.value().equitiesWithoutPrice), ids(c.withoutPrice));
        EXPECT_EQ(result.value().currenciesWithoutRate, c.withoutRate);
    }
}

// Dollars and euros deposited in January and spent whole on shares, and nothing after: every day of a range in
// February still shows what was deposited, at its rate (1 for dollars), with cash accounts or without them (where the
// purchases are what is deposited).
TEST_F(DailySnapshotsTest, WhatWasDepositedBeforeARangeCountsOnEveryDayOfIt)
{
    std::vector<Quote> xyzBars, abcBars, eurBars;
    for (const int64_t d : {1, 2, 5}) {
        xyzBars.push_back(barOn(2024, 2, d, std::to_string(100 + d)));
        abcBars.push_back(barOn(2024, 2, d, std::to_string(200 + d)));
        eurBars.push_back(barOn(2024, 2, d, d < 5 ? "1.1" : "1.2"));
    }
    xyzBars.insert(xyzBars.begin(), barOn(2024, 1, 31, "99"));
    abcBars.insert(abcBars.begin(), barOn(2024, 1, 31, "199"));
    eurBars.insert(eurBars.begin(), barOn(2024, 1, 31, "1.05"));
    provider->setQuotes(QStringLiteral("XYZ"), xyzBars);
    provider->setQuotes(QStringLiteral("ABC"), abcBars);
    provider->setQuotes(QStringLiteral("FX EUR/USD"), eurBars);

    for (const bool usesCashAccounts : {true, false}) {
        SCOPED_TRACE(usesCashAccounts ? "cash accounts" : "no cash accounts");
        portfolio = manager->createPortfolio(currency("USD"));
        portfolio->usesCashAccounts = usesCashAccounts;
        const std::vector<BasicTransaction> purchases{
            record(trade(xyz, "100", "10000"), day(2024, 1, 3)),
            record(Kind::Trade{abc, money("EUR", "2000"), dec("2180"), dec("10")}, day(2024, 1, 4))};
        if (usesCashAccounts)
            add({record(deposit("10000"), day(2024, 1, 2)), record(deposit("2000", "EUR"), day(2024, 1, 2))});
        add(purchases);

        const Outcome result = fetch({2024, 2, 1}, {2024, 2, 5});
        ASSERT_TRUE(result.isSuccess()) << result.errorText();
        const auto held = [](const char* rate, const char* xyzPrice, const char* abcPrice) {
            return std::string("EUR 0/2000@") + rate + ", USD 0/10000@1, ABC 10@" + abcPrice + " cb2180 g0, XYZ 100@" +
                   xyzPrice + " cb10000 g0";
        };
        EXPECT_EQ(rows(result.value()), (std::vector<std::string>{"2024-01-31: " + held("1.05", "99", "199"),
                                                                  "2024-02-01: " + held("1.1", "101", "201"),
                                                                  "2024-02-02: " + held("1.1", "102", "202"),
                                                                  "2024-02-05: " + held("1.2", "105", "205")}));
        EXPECT_EQ(result.value().snapshotGroup.currenciesHeldOrTraded(),
                  (PortfolioSnapshotGroup::Currencies{currency("USD"), currency("EUR")}));
    }
}
