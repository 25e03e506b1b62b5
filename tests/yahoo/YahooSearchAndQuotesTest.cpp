// Search, the refresh of recent quote data and currency pairs.
#include "Currency.h"
#include "QuoteProviderError.h"
#include "YahooTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;
using Error = YahooQuoteProvider::YahooProviderError;

namespace {

// Builds a search body whose count matches the hits and whose news list is not empty; symbols and
// types are spliced without escaping, so they must hold no quote or backslash.
QByteArray searchAnswer(const std::vector<std::pair<const char*, const char*>>& hits)
{
    QByteArrayList items;
    for (const auto& [symbol, type] : hits)
        items.push_back(QByteArray("{\"symbol\":\"") + symbol + "\",\"quoteType\":\"" + type + "\",\"score\":100}");
    return R"({"explains":[],"count":)" + QByteArray::number(items.size()) + R"(,"quotes":[)" + items.join(',') +
           R"(],"news":[{"uuid":"x"}]})";
}

// Keeps the order of the found equities, so duplicates and ordering are part of each comparison.
QStringList symbolsOf(const QuoteProvider::Equities& equities)
{
    QStringList symbols;
    for (const auto& equity : equities)
        symbols.push_back(equity->symbol());
    return symbols;
}

// Each test builds its own fake server and a provider bound to it through makeProvider.
struct Fixture {
    FakeYahooServer server;
    std::shared_ptr<YahooQuoteProvider> provider = makeProvider(server);

    // search and refresh block on the completion through Captured and record a test failure if
    // wait reports none, then return the captured result.
    Result<QuoteProvider::Equities> search(const QString& text)
    {
        Captured<Result<QuoteProvider::Equities>> found;
        provider->search(text, found.completion());
        EXPECT_TRUE(found.wait());
        return found.value();
    }

    Result<void> refresh(const QuoteProvider::Equities& equities)
    {
        Captured<Result<void>> refreshed;
        provider->refreshEquities(equities, refreshed.completion());
        EXPECT_TRUE(refreshed.wait());
        return refreshed.value();
    }
};

} // namespace

TEST(YahooSearch, KeepsEquitiesFundsAndCurrenciesAndDescribesThemFirst)
{
    Fixture f;
    // Of the seven hits, OPTION, MUTUALFUND and the lowercase equity are dropped, so type matching
    // is case-sensitive; the repeated AAA keeps its place.
    f.server.on("/v1/finance/search", FakeYahooServer::Response{200, searchAnswer({{"AAA", "EQUITY"},
                                                                                   {"opt", "OPTION"},
                                                                                   {"BBB", "ETF"},
                                                                                   {"low", "equity"},
                                                                                   {"EURUSD=X", "CURRENCY"},
                                                                                   {"FND", "MUTUALFUND"},
                                                                                   {"AAA", "EQUITY"}})});
    // The quote answer describes only the three symbols that survive the type filter.
    f.server.on("/v7/finance/quote",
                FakeYahooServer::Response{200, quoteAnswer({quoteRecord("AAA"), quoteRecord("BBB"),
                                                            quoteRecord("EURUSD=X", {{"quoteType", "\"CURRENCY\""},
                                                                                     {"shortName", "\"EUR/USD\""}})})});
    // The search text holds '&', and the server must see it back as one q value.
    const auto found = f.search("a&b");
    ASSERT_TRUE(found.isSuccess()) << found.errorText();
    EXPECT_EQ(symbolsOf(found.value()), (QStringList{"AAA", "BBB", "EURUSD=X", "AAA"}));
    // Both AAA positions hold the same pointer: one equity object serves each symbol.
    EXPECT_EQ(found.value()[0], found.value()[3]); // one object per symbol
    EXPECT_EQ(f.server.requests("/v1/finance/search").at(0).queryValue("q"), "a&b");
    // One refresh for the hits not yet described, each symbol once.
    ASSERT_EQ(f.server.requests("/v7/finance/quote").size(), 1u);
    // The refresh lists each undescribed symbol once, in first-hit order, joined by commas.
    EXPECT_EQ(f.server.requests("/v7/finance/quote")[0].queryValue("symbols"), "AAA,BBB,EURUSD=X");

    // Now that all are described, the same search asks for nothing more.
    const auto again = f.search("a&b");
    // Hits that are already described are not refreshed again, so the quote request count stays at
    // one.
    EXPECT_EQ(symbolsOf(again.value()).size(), 4);
    EXPECT_EQ(f.server.requests("/v7/finance/quote").size(), 1u);
}

TEST(YahooSearch, RefreshFailureLeavesOnlyTheHitsAlreadyDescribed)
{
    Fixture f;
    f.server.on("/v1/finance/search",
                FakeYahooServer::Response{200, searchAnswer({{"OLD", "EQUITY"}, {"NEW", "ETF"}})});
    f.server.on("/v7/finance/quote", FakeYahooServer::Response{200, quoteAnswer({quoteRecord("OLD")})});
    // OLD is described beforehand by a successful refresh, so it needs nothing from the later
    // failing one.
    const auto old = f.provider->equityInfo("OLD");
    ASSERT_TRUE(f.refresh({old}).isSuccess());

    f.server.on("/v7/finance/quote", FakeYahooServer::Response{500, "<html>oops</html>", "text/html"});
    const auto found = f.search("x");
    ASSERT_TRUE(found.isSuccess()) << found.errorText();
    // The search still succeeds: NEW, never described, is dropped instead of failing the search.
    EXPECT_EQ(symbolsOf(found.value()), QStringList{"OLD"});
}

TEST(YahooSearch, FindsTheSecuritiesAmongSiteAndNewsEntries)
{
    Fixture f;
    // The site entry carries neither symbol nor quoteType and is passed over, leaving AAPL as the
    // only hit to describe.
    f.server.on("/v1/finance/search",
                FakeYahooServer::Response{
                    200, R"({"explains":[],"count":3,"quotes":[)"
                         R"({"exchange":"NMS","shortname":"Apple Inc.","quoteType":"EQUITY","symbol":"AAPL",)"
                         R"("index":"quotes","score":20034,"typeDisp":"Equity","isYahooFinance":true},)"
                         R"({"index":"78ddc07626ff4bbcae663e11a4ac2c10","name":"Apple","permalink":"apple",)"
                         R"("isYahooFinance":false}],"news":[{"uuid":"x","title":"Apple"}],"nav":[]})"});
    f.server.on("/v7/finance/quote", FakeYahooServer::Response{200, quoteAnswer({quoteRecord("AAPL")})});
    const auto found = f.search("apple");
    ASSERT_TRUE(found.isSuccess()) << found.errorText();
    EXPECT_EQ(symbolsOf(found.value()), QStringList{"AAPL"});
}

TEST(YahooSearch, AnswersWithoutHitsOrWithErrors)
{
    struct Case {
        const char* name;
        FakeYahooServer::Response answer;
        std::optional<Error> error; // nothing: succeeds with no hits
    };
    // A missing quotes member counts as incomplete data, an empty list is a successful empty
    // search, and a 429 status wins over a well-formed body.
    const Case cases[] = {
        {"no quotes member", {200, R"({"news":[]})"}, Error::incompleteData()},
        {"an empty quotes list", {200, R"({"quotes":[]})"}, std::nullopt},
        {"an error status", {429, R"({"quotes":[]})"}, Error::httpResponse(429)},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.server.on("/v1/finance/search", c.answer);
        const auto found = f.search("abc");
        if (c.error) {
            EXPECT_EQ(providerError(found), c.error) << c.name << ": " << found.errorText();
        } else {
            ASSERT_TRUE(found.isSuccess()) << c.name;
            EXPECT_TRUE(found.value().empty()) << c.name;
        }
        // No case leads to a quote request, since there is nothing to describe.
        EXPECT_TRUE(f.server.requests("/v7/finance/quote").empty()) << c.name;
    }
}

TEST(YahooQuotes, RecordFillsTheEquity)
{
    Fixture f;
    // The ABC record overrides currency, exchange, time zone and an entity-encoded name;
    // firstTradeDateMilliseconds is -1500 for ABC and 1500 for the pair.
    f.server.on("/v7/finance/quote",
                FakeYahooServer::Response{
                    200, quoteAnswer({quoteRecord("ABC", {{"currency", "\"EUR\""},
                                                          {"exchange", "\"GER\""},
                                                          {"exchangeTimezoneName", "\"Europe/Berlin\""},
                                                          {"longName", "\"Johnson &amp; Johnson &#x263A;\""},
                                                          {"firstTradeDateMilliseconds", "-1500"},
                                                          {"regularMarketPrice", "187.45999908447266"},
                                                          {"regularMarketPreviousClose", "0.1"},
                                                          {"regularMarketTime", "1704394800"}}),
                                      quoteRecord("CADUSD=X", {{"quoteType", "\"CURRENCY\""},
                                                               {"shortName", "\"CAD/USD\""},
                                                               {"firstTradeDateMilliseconds", "1500"}}),
                                      quoteRecord("T", {{"longName", "\"AT&T Inc.\""}})})});
    const auto abc = f.provider->equityInfo("ABC");
    // A recent trading period set before the refresh must survive it.
    abc->setRecentTradingPeriod(DateRange{Date(1), Date(2)});
    const auto pair = f.provider->currencyPairEquityInfo(Currency::byCode("CAD").value(), Currency::USD());
    const auto att = f.provider->equityInfo("T");
    const auto refreshed = f.refresh({abc, pair, att});
    ASSERT_TRUE(refreshed.isSuccess()) << refreshed.errorText();

    EXPECT_TRUE(abc->isAuthoritative());
    EXPECT_EQ(abc->currency().code, "EUR");
    EXPECT_EQ(abc->calendar().timeZoneId(), "Europe/Berlin");
    EXPECT_EQ(abc->exchange(), "GER");
    // &amp; and &#x263A; in longName are decoded into & and U+263A.
    EXPECT_EQ(abc->name(), QStringLiteral("Johnson & Johnson \u263A"));
    // -1500 ms is -1.5 s and gives Date(-1), so seconds are cut toward zero rather than floored;
    // 1500 gives Date(1).
    EXPECT_EQ(abc->firstTradeDate(), Date(-1));
    EXPECT_EQ(abc->recentPrice()->toStdString(), "187.45999908447266");
    EXPECT_EQ(abc->previousClosePrice()->toStdString(), "0.1");
    EXPECT_EQ(abc->recentDate(), Date(1704394800));
    EXPECT_EQ(abc->recentTradingPeriod(), (DateRange{Date(1), Date(2)})); // not the quote record's business

    // The pair's name is built from its two currency codes with an arrow, not taken from the
    // shortName CAD/USD.
    EXPECT_EQ(pair->name(), QStringLiteral("CAD \u2192 USD"));
    EXPECT_EQ(pair->firstTradeDate(), Date(1));
    EXPECT_EQ(att->name(), "AT&T Inc."); // a bare "&" is no entity: the name stays as it is
    // T's record was built without a regularMarketPrice override, and recentPrice stays empty.
    EXPECT_EQ(att->recentPrice(), std::nullopt);
}

TEST(YahooQuotes, OneBadRecordDoesNotStopTheOthers)
{
    struct Case {
        const char* name;
        QByteArray bad;
        QuoteProviderError error;
    };
    // Each bad record is answered before ABC; the refresh returns the bad record's error, and ABC
    // is still applied.
    const Case cases[] = {
        {"a symbol not asked for", quoteRecord("ZZZ"), QuoteProviderError::notAvailable()},
        {"an unknown time zone", quoteRecord("XYZ", {{"exchangeTimezoneName", "\"Mars/Olympus\""}}),
         QuoteProviderError::unrecognizedTimeZone("Mars/Olympus")},
        {"an unknown currency", quoteRecord("XYZ", {{"currency", "\"ZZZ\""}}),
         QuoteProviderError::unsupportedCurrency("ZZZ")},
        {"a currency pair of an unknown base",
         quoteRecord("XYZ", {{"quoteType", "\"CURRENCY\""}, {"shortName", "\"BTC/USD\""}}),
         QuoteProviderError::unsupportedCurrency("BTC")},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.server.on("/v7/finance/quote", FakeYahooServer::Response{200, quoteAnswer({c.bad, quoteRecord("ABC")})});
        const auto abc = f.provider->equityInfo("ABC");
        const auto xyz = f.provider->equityInfo("XYZ");
        const auto missing = f.provider->equityInfo("MISSING");
        // MISSING gets no record in any case and adds no error of its own: in every case the
        // returned error is the bad record's.
        const auto refreshed = f.refresh({abc, xyz, missing});
        EXPECT_EQ(refreshed.errorAs<QuoteProviderError>(), c.error) << c.name << ": " << refreshed.errorText();
        EXPECT_TRUE(abc->isAuthoritative()) << c.name;
        EXPECT_FALSE(missing->isAuthoritative()) << c.name; // left out of the answer: left alone
        // XYZ stays unauthoritative both when its record is faulty and, in the first case, when a
        // ZZZ record comes instead of its own.
        EXPECT_FALSE(xyz->isAuthoritative()) << c.name;
    }
}

TEST(YahooQuotes, RecordThatCannotBeDecodedFailsOnlyItsEquity)
{
    Fixture f;
    // The middle record lacks currency and fails decoding; its JsonError text becomes the refresh
    // error.
    f.server.on("/v7/finance/quote",
                FakeYahooServer::Response{200, quoteAnswer({quoteRecord("ABC"), quoteRecord("XYZ", {{"currency", ""}}),
                                                            quoteRecord("DEF")})});
    const auto abc = f.provider->equityInfo("ABC");
    const auto xyz = f.provider->equityInfo("XYZ");
    const auto def = f.provider->equityInfo("DEF");
    const auto refreshed = f.refresh({abc, xyz, def});
    ASSERT_TRUE(refreshed.isFailure());
    EXPECT_NE(refreshed.errorText().find("\"currency\" is missing"), std::string::npos) << refreshed.errorText();
    EXPECT_TRUE(abc->isAuthoritative());
    EXPECT_TRUE(def->isAuthoritative());
    // DEF, placed after the rejected record, is still applied, with USD as its currency.
    EXPECT_EQ(def->currency(), Currency::USD());
    EXPECT_FALSE(xyz->isAuthoritative());
}

TEST(YahooQuotes, QuoteAnswersThatFailTheRefresh)
{
    struct Case {
        const char* name;
        FakeYahooServer::Response answer;
        std::optional<Error> error; // nothing: a decoding error
    };
    // A null result is incomplete data, a record missing region fails with the decoding message,
    // and a 404 is reported by its status even though the body holds no container.
    const Case cases[] = {
        {"a null result", {200, R"({"quoteResponse":{"result":null,"error":null}})"}, Error::incompleteData()},
        {"a record without region", {200, quoteAnswer({quoteRecord("ABC", {{"region", ""}})})}, std::nullopt},
        {"an error status without a container", {404, "{}"}, Error::httpResponse(404)},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.server.on("/v7/finance/quote", c.answer);
        const auto abc = f.provider->equityInfo("ABC");
        const auto refreshed = f.refresh({abc});
        ASSERT_TRUE(refreshed.isFailure()) << c.name;
        if (c.error)
            EXPECT_EQ(providerError(refreshed), c.error) << c.name << ": " << refreshed.errorText();
        else
            EXPECT_NE(refreshed.errorText().find("\"region\" is missing"), std::string::npos) << refreshed.errorText();
        // None of these failures marks ABC authoritative.
        EXPECT_FALSE(abc->isAuthoritative()) << c.name;
    }
}

TEST(YahooQuotes, CurrencyPairIsOneEquityPerSymbolWithItsTargetCurrency)
{
    FakeYahooServer server;
    const auto provider = makeProvider(server);
    const Currency cad = Currency::byCode("CAD").value();
    // The pair's id and symbol are the base code, the target code and =X; its currency is the
    // target, and it starts unauthoritative.
    const auto pair = provider->currencyPairEquityInfo(cad, Currency::USD());
    EXPECT_EQ(pair->id(), "CADUSD=X");
    EXPECT_EQ(pair->symbol(), "CADUSD=X");
    EXPECT_EQ(pair->currency(), Currency::USD());
    EXPECT_FALSE(pair->isAuthoritative());
    // Asking again for the same pair returns the same object.
    EXPECT_EQ(provider->currencyPairEquityInfo(cad, Currency::USD()), pair);
    EXPECT_EQ(provider->name(), "YahooFinance");
}
