/*
 * Checks the Yahoo Finance client's URL builders and JSON decoders without any network traffic.
 * URLs are compared as encoded bytes against a loopback host. Answer bodies, built by the
 * test-support helpers or spliced into a minimal chart answer, go through Document::parse and then
 * the Quote, Search or Chart decode. Decoding failures arrive as JsonError, and the failure helper
 * turns them into text so each case can look for a fragment, often the JSON path it names. Faulty
 * quote records are expected in rejectedResults beside the kept ones, while faulty containers
 * throw, and a closing test feeds compressed copies of an answer to both JSON readers.
 */
#include "JsonError.h"
#include "JsonObjectReader.h"
#include "YahooFinanceAPI.h"
#include "YahooTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <functional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Loopback host and port only form the expected prefix of built URLs; no test in this file opens a
// connection to it.
const QUrl kHost(QStringLiteral("http://127.0.0.1:8123"));

// Each decode helper first hands the raw body to keepAsFuzzSeed under a label for its answer kind,
// then parses and decodes the root type, so parse errors and decode errors both leave as thrown
// exceptions.
YahooFinanceAPI::Quote decodeQuote(const QByteArray& body)
{
    keepAsFuzzSeed("quote", body);
    return YahooFinanceAPI::Quote::decode(YahooFinanceAPI::Document::parse(body));
}

YahooFinanceAPI::Search::ResponseContainer decodeSearch(const QByteArray& body)
{
    keepAsFuzzSeed("search", body);
    return YahooFinanceAPI::Search::ResponseContainer::decode(YahooFinanceAPI::Document::parse(body));
}

YahooFinanceAPI::ChartResponse decodeChart(const QByteArray& body)
{
    keepAsFuzzSeed("chart", body);
    return YahooFinanceAPI::ChartResponse::decode(YahooFinanceAPI::Document::parse(body));
}

// The message of the JsonError that `decode` throws, or "" when it throws none.
std::string failure(const std::function<void()>& decode)
{
    // Only JsonError is caught; any other exception escapes and fails the calling test instead of
    // being read as a message.
    try {
        decode();
    } catch (const JsonError& error) {
        return error.what();
    }
    // Returning empty when decode completes is how cases with an empty messagePart assert success.
    return {};
}

// A minimal chart answer with the given text spliced into its result (after "meta").
QByteArray chartWith(const QString& resultMembers, const QString& metaMembers = {})
{
    // Only the regular market time and the current regular period are set; 1704378600 to
    // 1704402000 is the half-open range later expected back from currentTradingPeriod.regular.
    ChartJson chart;
    chart.regularMarketTime = 1704394800;
    chart.currentRegular = {1704378600, 1704402000};
    QString json = QString::fromUtf8(chart.json());
    // QString::replace rewrites every occurrence and does nothing when the anchor is absent, so
    // these splices rely on chart.json() writing "symbol":"ABC" and a comma before "indicators".
    if (!metaMembers.isEmpty())
        json.replace(QStringLiteral("\"symbol\":\"ABC\""), QStringLiteral("\"symbol\":\"ABC\",") + metaMembers);
    // Result members go just ahead of indicators so they stay inside the first result object; the
    // spliced text carries its own inner commas but no trailing one.
    if (!resultMembers.isEmpty())
        json.replace(QStringLiteral(",\"indicators\""), "," + resultMembers + ",\"indicators\"");
    return json.toUtf8();
}

} // namespace

TEST(YahooFinanceAPI, ChartURLCarriesTruncatedPeriodsAndFixedItemsInOrder)
{
    struct Case {
        std::optional<Date> from, to;
        const char* query;
    };
    // Bounds are cut toward zero, not floored: -0.5 gives 0, 2.5 gives 2 and -1.9 gives -1, the
    // same -1 an absent bound produces; the fixed items follow the periods, with the pipe in
    // events percent-encoded.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "period1=-1&period2=-1&interval=1d&includePrePost=true&events=split%7Cdiv"},
        {Date(-0.5), Date(2.5), "period1=0&period2=2&interval=1d&includePrePost=true&events=split%7Cdiv"},
        {Date(-1.9), Date(1704394800.9),
         "period1=-1&period2=1704394800&interval=1d&includePrePost=true&events=split%7Cdiv"},
    };
    for (const Case& c : cases) {
        const QUrl url = YahooFinanceAPI::chartURL(kHost, QStringLiteral("ABC"), c.from, c.to, QStringLiteral("1d"));
        // Comparing toEncoded bytes checks the exact escaping and the order of items, not just the
        // decoded values.
        EXPECT_EQ(url.toEncoded(), "http://127.0.0.1:8123/v8/finance/chart/ABC?" + QByteArray(c.query));
    }
}

TEST(YahooFinanceAPI, ValuesFromOutsideArePercentEncodedWhereverTheyEnterAURL)
{
    struct Case {
        QUrl url;
        const char* expected;
    };
    // Only a prefix right after the host is compared, so trailing query items are not checked; in
    // quotes, only the separating commas stay bare, so A&crumb=x becomes A%26crumb%3Dx.
    const Case cases[] = {
        {YahooFinanceAPI::quoteURL(kHost, {"ABC", "XYZ"}), "/v7/finance/quote?symbols=ABC,XYZ"},
        {YahooFinanceAPI::quoteURL(kHost, {}), "/v7/finance/quote?symbols="},
        // A symbol cannot add query items or split the symbols list.
        {YahooFinanceAPI::quoteURL(kHost, {"A&crumb=x", "C,D", "E#F", "G+H"}),
         "/v7/finance/quote?symbols=A%26crumb%3Dx,C%2CD,E%23F,G%2BH"},
        {YahooFinanceAPI::quoteURL(kHost, {"EURUSD=X", "^GSPC"}), "/v7/finance/quote?symbols=EURUSD%3DX,%5EGSPC"},
        {YahooFinanceAPI::searchURL(kHost, "AT&T #1 ü"), "/v1/finance/search?q=AT%26T%20%231%20%C3%BC"},
        // A symbol stays one path segment and cannot reach another endpoint or the query.
        {YahooFinanceAPI::chartURL(kHost, "../../v7/finance/quote?x", std::nullopt, std::nullopt, "1d"),
         "/v8/finance/chart/..%2F..%2Fv7%2Ffinance%2Fquote%3Fx?period1=-1"},
        {YahooFinanceAPI::chartURL(kHost, "EURUSD=X", std::nullopt, std::nullopt, "1d"), "/v8/finance/chart/EURUSD=X?"},
        {YahooFinanceAPI::chartURL(kHost, "BRK A%20", std::nullopt, std::nullopt, "1d"),
         "/v8/finance/chart/BRK%20A%2520?"},
    };
    // In the chart path, '=' stays as is while '/', '?' and a literal '%' are escaped, so "BRK
    // A%20" becomes BRK%20A%2520 and is not read back as an already escaped space.
    for (const Case& c : cases) {
        const QByteArray encoded = c.url.toEncoded();
        EXPECT_TRUE(encoded.startsWith("http://127.0.0.1:8123" + QByteArray(c.expected)))
            << encoded.toStdString() << " should start with " << c.expected;
    }
}

TEST(YahooFinanceAPI, TimePeriodRangeIsHalfOpenAndAbsentWhenReversed)
{
    // A period whose two dates are equal gives a range that is present but empty, as the half-open
    // rule requires.
    const YahooFinanceAPI::TimePeriod empty{Date(100), -18000, Date(100), "EST"};
    EXPECT_EQ(empty.dateRange(), (DateRange{Date(100), Date(100)}));
    EXPECT_TRUE(empty.dateRange()->isEmpty());
    // Only the first date changes, to one below the third; that order counts as reversed, and
    // dateRange gives nullopt rather than a backwards range.
    const YahooFinanceAPI::TimePeriod reversed{Date(99), -18000, Date(100), "EST"};
    EXPECT_EQ(reversed.dateRange(), std::nullopt);
}

TEST(YahooFinanceAPI, DecodingFailsTheWholeAnswerOnABrokenContainer)
{
    // Faults at the root, in quoteResponse itself, or in its error or result members throw for the
    // whole answer, unlike a faulty element of result, which the next test shows being set aside.
    const QByteArray good = quoteRecord("GOOD");
    struct Case {
        const char* name;
        QByteArray body;
        const char* messagePart; // "" when the answer decodes
    };
    const Case cases[] = {
        {"every member valid", quoteAnswer({good}), ""},
        {"the error member not an object", R"({"quoteResponse":{"result":[],"error":"boom"}})", "Expected an object"},
        {"the result member not a list", R"({"quoteResponse":{"result":{},"error":null}})", "Expected an array"},
        {"the root container missing", R"({"finance":{}})", "\"quoteResponse\" is missing"},
        {"the root not an object", R"([1,2])", "Expected an object at the top level"},
    };
    for (const Case& c : cases) {
        const std::string message = failure([&] { decodeQuote(c.body); });
        // An empty messagePart marks the answer that must decode; the others need only contain the
        // fragment, so the wording around it may change.
        if (*c.messagePart == '\0')
            EXPECT_EQ(message, "") << c.name;
        else
            EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.name << ": " << message;
    }
}

TEST(YahooFinanceAPI, QuoteRecordThatBreaksTheRulesIsRejectedAloneAndTheOthersKept)
{
    struct Case {
        const char* name;
        QByteArray bad;
        const char* messagePart;
    };
    // quoteRecord overrides give a member's raw JSON text; per the first case's name, an empty
    // text leaves the member out. 9223372036854775808 is one above the largest signed 64-bit
    // integer, so it fails as not a whole number though it has no fraction.
    const Case cases[] = {
        {"a required member missing", quoteRecord("BAD", {{"currency", ""}}),
         "\"currency\" is missing at \"quoteResponse.result[1]\""},
        {"a required member null", quoteRecord("BAD", {{"symbol", "null"}}), "is null"},
        {"a string where a decimal belongs", quoteRecord("BAD", {{"marketCap", "\"12\""}}),
         "Expected a number at \"quoteResponse.result[1].marketCap\""},
        {"a number where text belongs", quoteRecord("BAD", {{"longName", "12"}}), "Expected a string"},
        {"a number where a truth value belongs", quoteRecord("BAD", {{"tradeable", "1"}}), "Expected a Boolean"},
        {"an integer with a fraction", quoteRecord("BAD", {{"gmtOffSetMilliseconds", "1.5"}}), "not a whole number"},
        {"an integer beyond 64 bits", quoteRecord("BAD", {{"sharesOutstanding", "9223372036854775808"}}),
         "not a whole number"},
        {"not an object", "null", "Expected an object at \"quoteResponse.result[1]\""},
    };
    for (const Case& c : cases) {
        // The bad record sits between two good ones, so the kept list must close the gap: ONE and
        // TWO end at 0 and 1, while the rejection keeps position 1 of the original list.
        const auto quote = decodeQuote(quoteAnswer({quoteRecord("ONE"), c.bad, quoteRecord("TWO")}));
        const auto& container = quote.quoteResponse;
        ASSERT_TRUE(container.result) << c.name;
        ASSERT_EQ(container.result->size(), 2u) << c.name;
        EXPECT_EQ(container.result->at(0).symbol, "ONE") << c.name;
        EXPECT_EQ(container.result->at(1).symbol, "TWO") << c.name;
        ASSERT_EQ(container.rejectedResults.size(), 1u) << c.name;
        EXPECT_EQ(container.rejectedResults[0].position, 1u) << c.name;
        // The rejection stores the exception itself; rethrowing it through failure recovers the
        // message with the record's JSON path.
        const std::string message = failure([&] { std::rethrow_exception(container.rejectedResults[0].error); });
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.name << ": " << message;
    }
    // A whole number written with a fraction is a whole number.
    EXPECT_TRUE(
        decodeQuote(quoteAnswer({quoteRecord("OK", {{"priceHint", "2.0"}})})).quoteResponse.rejectedResults.empty());
}

TEST(YahooFinanceAPI, BodyCutOffInsideACharacterFailsWithoutReadingPastIt)
{
    // AddressSanitizer catches a read past the end of the parsed copy.
    struct Case {
        const char* name;
        QByteArray body;
        bool valid;
    };
    // Explicit lengths end each body exactly at the cut, with no terminating byte counted: 11 in
    // the name case is the nine bytes of {"name":" plus the two bytes of the partial character.
    const Case cases[] = {
        {"a quote and the lead byte of four", QByteArray("\"\xF2", 2), false},
        {"a string cut after two bytes of three", QByteArray("{\"name\":\"\xE2\x82", 11), false},
        {"a key cut after three bytes of four", QByteArray("{\"\xF0\x9F\x98", 5), false},
        {"a lead byte alone after a number", QByteArray("[1,\xC3", 4), false},
        {"a whole character closing the text", QByteArray("\"\xE2\x82\xAC\"", 5), true},
    };
    for (const Case& c : cases) {
        // Only Document::parse runs here, so these failures come from reading the text, not from
        // any record rule.
        const std::string message = failure([&] { YahooFinanceAPI::Document::parse(c.body); });
        if (c.valid)
            EXPECT_EQ(message, "") << c.name;
        else
            EXPECT_NE(message, "") << c.name;
    }
}

TEST(YahooFinanceAPI, QuoteRecordKeepsDecimalsExactAndTellsIntegersFromDates)
{
    // Overrides give each member's raw JSON: the price as 0.1, an ask with many digits, a null
    // market cap, and an unknown member with nested values that decoding must skip.
    const auto quote = decodeQuote(quoteAnswer({quoteRecord("ABC", {{"regularMarketPrice", "0.1"},
                                                                    {"ask", "187.45999908447266"},
                                                                    {"marketCap", "null"},
                                                                    {"earningsTimestamp", "1704394800"},
                                                                    {"regularMarketTime", "1704394800.5"},
                                                                    {"trailingAnnualDividendYield", "0.0052"},
                                                                    {"unknownMember", "[1,{\"x\":null}]"}})}));
    const auto& record = quote.quoteResponse.result->at(0);
    // Decimals keep the written digits, so 0.1 equals exactly one tenth, which a double could not
    // hold.
    EXPECT_EQ(record.regularMarketPrice->toStdString(), "0.1");
    EXPECT_EQ(*record.regularMarketPrice, Decimal(1) / Decimal(10));
    EXPECT_EQ(record.ask->toStdString(), "187.45999908447266");
    EXPECT_EQ(record.marketCap, std::nullopt);
    // earningsTimestamp decodes as a plain integer, while regularMarketTime becomes a Date that
    // keeps the half second.
    EXPECT_EQ(record.earningsTimestamp, 1704394800);
    EXPECT_EQ(record.regularMarketTime, Date(1704394800.5));
    EXPECT_DOUBLE_EQ(*record.trailingAnnualDividendYield, 0.0052);
    EXPECT_EQ(record.symbol, "ABC");
    EXPECT_EQ(quote.quoteResponse.error.has_value(), false);
}

TEST(YahooFinanceAPI, ChartDecodingFollowsTheRecordRules)
{
    struct Case {
        const char* name;
        QByteArray body;
        const char* messagePart;
    };
    // Map keys under events must parse as whole numbers: "1704292200" is accepted, while "a1" and
    // "1.5" are rejected, with the key and its path in the message.
    const Case cases[] = {
        {"a split keyed by a whole number",
         chartWith(
             R"("events":{"splits":{"1704292200":{"date":1704292200,"numerator":4,"denominator":1,"splitRatio":"4:1"}}})"),
         ""},
        {"a map key that is not a number",
         chartWith(
             R"("events":{"splits":{"a1":{"date":1704292200,"numerator":4,"denominator":1,"splitRatio":"4:1"}}})"),
         "The key \"a1\" at \"chart.result[0].events.splits\" is not a whole number"},
        {"a map key with a fraction", chartWith(R"("events":{"dividends":{"1.5":{"date":1704292200,"amount":0.24}}})"),
         "is not a whole number"},
        {"a map value that is null", chartWith(R"("events":{"dividends":{"1":null}})"), "is null"},
        {"a dividend without its amount", chartWith(R"("events":{"dividends":{"1":{"date":1704292200}}})"),
         "\"amount\" is missing"},
        {"a volume element that is text", chartWith({}).replace(R"("quote":[{}])", R"("quote":[{"volume":[1,"2"]}])"),
         "Expected a number at \"chart.result[0].indicators.quote[0].volume[1]\""},
        {"a volume element with a fraction", chartWith({}).replace(R"("quote":[{}])", R"("quote":[{"volume":[1.5]}])"),
         "not a whole number"},
        {"a timestamp that is null", chartWith(R"("timestamp":[1704292200,null])"), "Expected a number"},
        {"a valid range that is a number",
         chartWith({}).replace(R"("validRanges":["1d","5d"])", R"("validRanges":[1])"), "Expected a string"},
        {"a trading period without its end",
         chartWith({}, R"("tradingPeriods":{"regular":[[{"start":1,"timezone":"EST","gmtoffset":0}]]})"),
         "\"end\" is missing"},
        {"the indicators without quote", chartWith({}).replace(R"("quote":[{}])", R"("other":[])"),
         "\"quote\" is missing"},
        {"a body that is not JSON", "<html>Internal error</html>", "not valid JSON"},
        {"values nested beyond any answer", QByteArray(600, '[') + QByteArray(600, ']'), "nested too deeply"},
    };
    for (const Case& c : cases) {
        // The last two cases fail before any record rule: an HTML page is not JSON, and 600 nested
        // arrays exceed the parser's nesting limit.
        const std::string message = failure([&] { decodeChart(c.body); });
        if (*c.messagePart == '\0')
            EXPECT_EQ(message, "") << c.name;
        else
            EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.name << ": " << message;
    }
}

TEST(YahooFinanceAPI, ChartResultKeepsNullElementsInPlaceAndAbsentMembersEmpty)
{
    // The splice adds three timestamps, one with a fraction, and a split with a fractional
    // numerator; the quote series gets nulls at different positions, and adjclose an empty object.
    const QByteArray body =
        chartWith(
            R"("timestamp":[1704292200,1704378600.25,1704465000],)"
            R"("events":{"splits":{"1704292200":{"date":1704292200,"numerator":1.5,"denominator":1,"splitRatio":"3:2"}}})")
            .replace(R"("quote":[{}])", R"("quote":[{"close":[10.5,null,11],"volume":[null,2,3]}],"adjclose":[{}])");
    const auto result = decodeChart(body).chart.result->at(0);
    const auto& series = result.indicators.quote.at(0);
    ASSERT_TRUE(series.close);
    // Null elements keep their index as nullopt, so close stays three long and lines up with
    // timestamp.
    ASSERT_EQ(series.close->size(), 3u);
    EXPECT_EQ((*series.close)[0]->toStdString(), "10.5");
    EXPECT_EQ((*series.close)[1], std::nullopt);
    EXPECT_EQ((*series.close)[2], Decimal(11));
    EXPECT_EQ((*series.volume)[0], std::nullopt);
    // A series member absent from the object, like open, is nullopt as a whole rather than an
    // empty list.
    EXPECT_EQ(series.open, std::nullopt);
    EXPECT_EQ(result.timestamp->at(1), Date(1704378600.25));
    // Splits are looked up by the integer value of their map key.
    const auto& split = result.events->splits->at(1704292200);
    EXPECT_EQ(split.numerator.toStdString(), "1.5");
    EXPECT_EQ(result.events->dividends, std::nullopt);
    EXPECT_EQ(result.meta.tradingPeriods, std::nullopt);
    // 187.5 comes from ChartJson's own content, not from the splice.
    EXPECT_EQ(result.meta.regularMarketPrice.toStdString(), "187.5");
    EXPECT_EQ(result.meta.currentTradingPeriod.regular.dateRange(), (DateRange{Date(1704378600), Date(1704402000)}));

    // Without a splice, neither timestamp nor events appears, and both decode as absent.
    const auto bare = decodeChart(chartWith({})).chart.result->at(0);
    EXPECT_EQ(bare.timestamp, std::nullopt);
    EXPECT_EQ(bare.events.has_value(), false);
}

TEST(YahooFinanceAPI, SearchAnswerToleratesUnknownMembersButNeedsEachHitsTypeAndSymbol)
{

    // A missing quotes member decodes as nullopt, while an empty list is present with no hits; the
    // search tests in the next file expect different outcomes for the two.
    EXPECT_EQ(decodeSearch(R"({"news":[{"title":"x"}],"count":0})").quotes.has_value(), false);
    EXPECT_EQ(decodeSearch(R"({"quotes":[]})").quotes->size(), 0u);
    // Unknown members like extra are skipped, and longname keeps its HTML entity undecoded at this
    // level.
    const auto hits =
        decodeSearch(R"({"quotes":[{"symbol":"ABC","quoteType":"EQUITY","score":20034,"longname":"A &amp; B",)"
                     R"("isYahooFinance":true,"extra":{"a":[1]}}],"news":[]})");
    EXPECT_EQ(hits.quotes->at(0).symbol, "ABC");
    EXPECT_EQ(hits.quotes->at(0).longname, "A &amp; B");
    // One hit lacking quoteType fails the whole search answer, and the message names index 0.
    EXPECT_NE(failure([&] {
                  decodeSearch(R"({"quotes":[{"symbol":"ABC"},{"symbol":"X","quoteType":"ETF"}]})");
              }).find("\"quoteType\" is missing at \"quotes[0]\""),
              std::string::npos);
}

TEST(YahooFinanceAPI, SearchPassesOverHitsThatAreNotSecurities)
{

    // As the service answers a search for a common name: a site entry and an entry without either key
    // stand among the securities.
    const auto hits = decodeSearch(
        R"({"quotes":[{"exchange":"NMS","shortname":"Apple Inc.","quoteType":"EQUITY","symbol":"AAPL","index":"quotes",)"
        R"("score":20034,"isYahooFinance":true},)"
        R"({"index":"78ddc07626ff4bbcae663e11a4ac2c10","name":"Apple","permalink":"apple","isYahooFinance":false},)"
        R"({"index":"quotes","score":3,"quoteType":null,"symbol":null},)"
        R"({"symbol":"APC.F","quoteType":"EQUITY","isYahooFinance":false},)"
        R"({"symbol":"AAPL.MX","quoteType":"EQUITY"}],"news":[{"uuid":"x","title":"Apple"}]})");
    ASSERT_TRUE(hits.quotes);
    ASSERT_EQ(hits.quotes->size(), 2u);
    EXPECT_EQ(hits.quotes->at(0).symbol, "AAPL");
    EXPECT_EQ(hits.quotes->at(1).symbol, "AAPL.MX");

    // A hit that names one of the two keys is a security hit, and must have both.
    EXPECT_NE(failure([&] {
                  decodeSearch(R"({"quotes":[{"quoteType":"EQUITY","isYahooFinance":true}]})");
              }).find("\"symbol\" is missing at \"quotes[0]\""),
              std::string::npos);
    // A null element is not passed over like a non-security; it fails as a non-object.
    EXPECT_NE(failure([&] { decodeSearch(R"({"quotes":[null]})"); }).find("Expected an object"), std::string::npos);
}

// Compressed data handed to the JSON readers (the service's answers; stored settings, the update feed and
// everything else read as a JSON object): each names it as compressed data rather than as JSON holding a NUL
// or a syntax error, whatever it holds inside. Made by Python's own compressors; zstd's by its frame header.
TEST(YahooFinanceAPI, CompressedDataIsNamedAsSuchByEveryJsonReader)
{
    // The plain chart answer is the payload for every compressor, so a failure here comes from the
    // format check and not from the JSON inside.
    const QByteArray answer = chartWith({});
    QProcess python;
    // QUORVEL_PYTHON can name an interpreter; otherwise python3 is started by name.
    const QByteArray interpreter = qgetenv("QUORVEL_PYTHON");
    // The script reads the answer from standard input and writes one hex line per compressed form,
    // in the order the cases below index them.
    python.start(interpreter.isEmpty() ? QStringLiteral("python3") : QString::fromLocal8Bit(interpreter),
                 {"-c", "import sys, gzip, zlib, bz2, lzma, zipfile, io\n"
                        "data = sys.stdin.buffer.read()\n"
                        "archive = io.BytesIO()\n"
                        "with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('a.json', data)\n"
                        "for made in [gzip.compress(data), zlib.compress(data, 1), zlib.compress(data, 4),\n"
                        "             zlib.compress(data, 6), zlib.compress(data, 9), archive.getvalue(),\n"
                        "             bz2.compress(data), lzma.compress(data)]:\n"
                        "    sys.stdout.write(made.hex() + '\\n')\n"});
    python.write(answer);
    // Closing the write channel ends the script's read of standard input; without it the child
    // would wait until the 30-second limit.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30'000)) << "cannot run Python (set QUORVEL_PYTHON)";
    const QList<QByteArray> made = python.readAllStandardOutput().trimmed().split('\n');
    // Eight lines are expected: gzip, four zlib levels, zip, bzip2 and xz.
    ASSERT_EQ(made.size(), 8);
    struct Case {
        const char* what;
        QByteArray data;
        const char* kind;
    };
    // The zstd case needs no compressor: its frame header placed before the plain answer is enough
    // for the readers to name it.
    const Case cases[] = {
        {"gzip", QByteArray::fromHex(made[0]), "gzip-compressed"},
        {"zlib, fastest", QByteArray::fromHex(made[1]), "zlib-compressed"},
        {"zlib, fast", QByteArray::fromHex(made[2]), "zlib-compressed"},
        {"zlib, default", QByteArray::fromHex(made[3]), "zlib-compressed"},
        {"zlib, smallest", QByteArray::fromHex(made[4]), "zlib-compressed"},
        {"zip", QByteArray::fromHex(made[5]), "a zip archive"},
        {"bzip2", QByteArray::fromHex(made[6]), "bzip2-compressed"},
        {"xz", QByteArray::fromHex(made[7]), "xz-compressed"},
        {"zstd", QByteArray::fromHex("28b52ffd2400") + answer, "zstd-compressed"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any failure from either reader with the format.
        SCOPED_TRACE(c.what);
        const std::string named =
            "The data is " + std::string(c.kind) + ", not JSON text: Quorvel does not read compressed data.";
        // Both decodeChart and JsonObjectReader::parse must produce the identical sentence.
        EXPECT_EQ(failure([&] { decodeChart(c.data); }), named);
        EXPECT_EQ(failure([&] { JsonObjectReader::parse(c.data); }), named);
    }
    // What only looks like the start of compressed data is read as text.
    EXPECT_EQ(failure([] { JsonObjectReader::parse("\x1f"); }),
              "The data is not valid JSON at offset 0: Invalid value.");
    // Texts that merely begin like a header, and a lone first byte, fail as ordinary invalid JSON
    // at offset 0.
    for (const char* text : {"x^2 = 4", "BZh91AY&SY"})
        EXPECT_EQ(failure([text] { JsonObjectReader::parse(text); }),
                  "The data is not valid JSON at offset 0: Invalid value.")
            << text;
    // An embedded NUL has its own message, apart from the compressed-data one; the explicit length
    // keeps the NUL in the data.
    EXPECT_EQ(failure([] { JsonObjectReader::parse(QByteArray("x\0", 2)); }),
              "The data is not valid JSON: it contains a NUL character.");
}
