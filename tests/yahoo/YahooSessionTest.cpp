// Session start-up, the holding back of quote requests until the crumb is known, the answer check, the
// activity reports and the keeping of the session's secrets.
#include "JsonError.h"
#include "NetworkActivityDidOccur.h"
#include "NetworkActivityMonitor.h"
#include "NetworkTransportError.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "YahooTestSupport.h"

#include <gtest/gtest.h>

#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes in use (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;
using Error = YahooQuoteProvider::YahooProviderError;

namespace {

// Returns the position of the first log entry equal to `entry`, or -1 when the log holds none, so
// that tests can compare the order in which two entries were logged.
qsizetype indexOf(const std::vector<QByteArray>& log, const QByteArray& entry)
{
    const auto found = std::find(log.begin(), log.end(), entry);
    return found == log.end() ? -1 : found - log.begin();
}

// The bytes the process's heap holds now: the allocations in use, not what the allocator keeps of freed ones
// (AddressSanitizer holds freed memory back for a while, which would make the resident size count it).
qint64 heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // Reads the AddressSanitizer runtime's count of bytes in live allocations; freed memory in its
    // quarantine is not included.
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    // In glibc's mallinfo2, uordblks is the bytes in chunks handed out by malloc and hblkhd the
    // bytes in blocks mapped with mmap; the large blocks of a big answer land in the second.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
#endif
}

// Everything printed on standard output while `body` runs.
std::string printedDuring(const std::function<void()>& body)
{
    ::testing::internal::CaptureStdout();
    // A failed ASSERT inside `body` only returns from `body`, so the capture below still ends and
    // standard output is restored.
    body();
    return ::testing::internal::GetCapturedStdout();
}

// What gzip makes of the bytes followed by what the shell command prints.
QByteArray gzipOf(const QByteArray& bytes, const QString& command = "true")
{
    QProcess shell;
    // The braces make `cat` (the bytes written below) and the command print into one stream, which
    // gzip compresses as one member; with the default "true" only the bytes are compressed.
    shell.start("sh", {"-c", "{ cat; " + command + "; } | gzip -c"});
    shell.write(bytes);
    // Closing the write side gives `cat` its end of input; without it the shell would wait for
    // ever and the call would hit its 60 s wait.
    shell.closeWriteChannel();
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
    // value; on a time-out the test goes on with whatever output was read.
    EXPECT_TRUE(shell.waitForFinished(60'000));
    return shell.readAllStandardOutput();
}

} // namespace

// The crumb is delayed by 300 ms and needs the home page's cookie, so a quote request that went
// out early or without the cookie would show up in the log order or as a 401.
TEST(YahooSession, QuoteRequestWaitsForTheCrumbThenCarriesItFirst)
{
    FakeYahooServer server;
    const QByteArray crumbAnswer = FakeYahooServer::kCrumb;
    // Answers 401 to a crumb request that lacks the session cookie, so the start-up only succeeds
    // if the cookie from the home page is sent on.
    server.on("/v1/test/getcrumb", [crumbAnswer](const FakeYahooServer::Request& request) {
        if (!request.header("cookie").contains(FakeYahooServer::kCookie))
            return FakeYahooServer::Response{401, "Unauthorized", "text/plain"};
        return FakeYahooServer::Response{200, crumbAnswer, "text/plain", {}, 300ms};
    });
    server.on("/v7/finance/quote",
              FakeYahooServer::Response{200, quoteAnswer({quoteRecord("ABC"), quoteRecord("XYZ")})});

    const auto provider = makeProvider(server);
    const auto abc = provider->equityInfo("ABC");
    const auto xyz = provider->equityInfo("XYZ");
    Captured<Result<void>> refreshed;
    provider->refreshEquities({abc, xyz}, refreshed.completion());
    ASSERT_TRUE(refreshed.wait());
    EXPECT_TRUE(refreshed.value().isSuccess()) << refreshed.value().errorText();

    // The crumb request carried the cookie of the home page; the quote request left only after the crumb came.
    ASSERT_EQ(server.requests("/v1/test/getcrumb").size(), 1u);
    // Only one crumb request is made, and it carries the cookie set by the home page.
    EXPECT_TRUE(server.requests("/v1/test/getcrumb")[0].header("cookie").contains(FakeYahooServer::kCookie));
    const auto& log = server.log();
    // The crumb's answer is logged before the quote request arrives: the refresh was held back
    // until the crumb was known.
    EXPECT_LT(indexOf(log, "answer /v1/test/getcrumb"), indexOf(log, "request /v7/finance/quote"));
    const auto quotes = server.requests("/v7/finance/quote");
    ASSERT_EQ(quotes.size(), 1u);
    // The crumb comes first in the query, ahead of the symbols.
    EXPECT_EQ(quotes[0].queryKeys(), (QStringList{"crumb", "symbols"}));
    // Checks the exact encoded query: in the crumb '/' and '+' are percent-encoded while '.' is
    // left as it is, and the symbols are joined by a bare comma.
    EXPECT_EQ(quotes[0].query, "crumb=cRuMb%2F7x.%2Bq&symbols=ABC,XYZ");
    EXPECT_EQ(quotes[0].queryValue("crumb"), FakeYahooServer::kCrumb);
    EXPECT_EQ(quotes[0].queryValue("symbols"), "ABC,XYZ");
    EXPECT_TRUE(quotes[0].header("cookie").contains(FakeYahooServer::kCookie));
    // A successful refresh marks the equity as authoritative.
    EXPECT_TRUE(abc->isAuthoritative());
}

TEST(YahooSession, SearchAndChartRequestsDoNotWaitForTheCrumb)
{
    FakeYahooServer server;
    // The crumb is delayed by 400 ms, long enough for the search to be seen going out before it.
    server.on("/v1/test/getcrumb", FakeYahooServer::Response{200, FakeYahooServer::kCrumb, "text/plain", {}, 400ms});
    server.on("/v1/finance/search",
              FakeYahooServer::Response{200, R"({"quotes":[{"symbol":"ABC","quoteType":"EQUITY"}]})"});
    server.on("/v7/finance/quote", FakeYahooServer::Response{200, quoteAnswer({quoteRecord("ABC")})});

    const auto provider = makeProvider(server);
    Captured<Result<QuoteProvider::Equities>> found;
    provider->search("ABC", found.completion());
    // The search is seen at the server while the crumb is still delayed.
    ASSERT_TRUE(waitUntil([&] { return !server.requests("/v1/finance/search").empty(); }));
    // The search went out while the crumb was still on its way; its refresh (and so its answer) waits.
    EXPECT_EQ(indexOf(server.log(), "answer /v1/test/getcrumb"), -1);
    // No search result has been delivered yet, because the hits are refreshed through a quote
    // request, and that waits for the crumb.
    EXPECT_EQ(found.count(), 0u);
    ASSERT_TRUE(found.wait());
    // The quote request for the hit is logged only after the crumb's answer.
    EXPECT_GT(indexOf(server.log(), "request /v7/finance/quote"), indexOf(server.log(), "answer /v1/test/getcrumb"));
    ASSERT_TRUE(found.value().isSuccess());
    EXPECT_EQ(found.value().value().size(), 1u);
}

TEST(YahooSession, FailedStartUpFailsWaitingAndLaterRequestsUntilItIsTriedAgain)
{
    FakeYahooServer server;
    // The page on the "/%20" path sets no cookie, so the start-up fails with "No cookies
    // acquired.".
    server.on("/%20", FakeYahooServer::Response{200, "<html>no cookies</html>", "text/html"});
    server.on("/v7/finance/quote", FakeYahooServer::Response{200, quoteAnswer({quoteRecord("ABC")})});
    // The second argument is the start-up retry interval, here 500 ms, short enough to run past it
    // within the test.
    const auto provider = makeProvider(server, 500ms);
    const auto equity = provider->equityInfo("ABC");

    // Made before the start-up failed: it waited, and fails with the start-up's error.
    Captured<Result<void>> waiting;
    provider->refreshEquities({equity}, waiting.completion());
    ASSERT_TRUE(waiting.wait());
    // The refresh made before the failure waited, and fails with the start-up's own error.
    EXPECT_EQ(providerError(waiting.value()), Error::bootstrapFailed("No cookies acquired."));

    // Made within the retry interval: fails at once with the same error, without a new start-up.
    Captured<Result<void>> soon;
    provider->refreshEquities({equity}, soon.completion());
    // Made at once after the failure, well inside the 500 ms interval, it has to fail within 200
    // ms without waiting.
    ASSERT_TRUE(soon.wait(200ms));
    EXPECT_EQ(providerError(soon.value()), Error::bootstrapFailed("No cookies acquired."));
    // Still a single fetch of the cookie page, and no quote request: the failure is reused rather
    // than tried again.
    EXPECT_EQ(server.requests("/%20").size(), 1u);
    EXPECT_TRUE(server.requests("/v7/finance/quote").empty());

    // Once the interval has passed, a request starts the start-up again, which now succeeds.
    server.on("/%20", FakeYahooServer::Response{
                          200, "<html>home</html>", "text/html", {QByteArray(FakeYahooServer::kCookie) + "; Path=/"}});
    // Lets 600 ms pass, more than the 500 ms retry interval, so the next request starts a new
    // start-up with the now cookie-setting page.
    spin(600ms);
    Captured<Result<void>> later;
    provider->refreshEquities({equity}, later.completion());
    ASSERT_TRUE(later.wait());
    EXPECT_TRUE(later.value().isSuccess()) << later.value().errorText();
    // The second fetch of the cookie page is the new start-up, and the quote request then carries
    // the crumb.
    EXPECT_EQ(server.requests("/%20").size(), 2u);
    EXPECT_EQ(server.requests("/v7/finance/quote").at(0).queryValue("crumb"), FakeYahooServer::kCrumb);
}

TEST(YahooSession, RequestsWaitingForTheCrumbFailWhenTheProviderGoes)
{
    FakeYahooServer server;
    // The crumb is delayed by 20 s, longer than any wait in this test, so every request that needs
    // it is still waiting when the provider goes.
    server.on("/v1/test/getcrumb", FakeYahooServer::Response{200, FakeYahooServer::kCrumb, "text/plain", {}, 20s});
    server.on("/v1/finance/search",
              FakeYahooServer::Response{200, R"({"quotes":[{"symbol":"ABC","quoteType":"EQUITY"}]})"});
    server.on("/v7/finance/quote", FakeYahooServer::Response{200, quoteAnswer({quoteRecord("ABC")})});
    auto provider = makeProvider(server);

    // Two refreshes, and a search whose hit waits for its name: all three wait for the crumb, which hangs.
    std::vector<Captured<Result<void>>> refreshes(2);
    for (auto& refreshed : refreshes)
        provider->refreshEquities({provider->equityInfo("ABC")}, refreshed.completion());
    Captured<Result<QuoteProvider::Equities>> found;
    provider->search("ABC", found.completion());
    // Waits until the search's answer has been sent, so its hit exists and its refresh is waiting
    // for the crumb.
    ASSERT_TRUE(waitUntil([&] { return indexOf(server.log(), "answer /v1/finance/search") >= 0; }));
    spin(100ms); // the answer decoded, the hit's refresh waiting

    // Drops the test's only reference to the provider while the two refreshes and the search's
    // refresh are still waiting.
    provider.reset();
    for (auto& refreshed : refreshes) {
        ASSERT_TRUE(refreshed.wait(2s));
        // Each waiting refresh ends with a transport error whose code is OperationCanceledError,
        // not with a bootstrap error.
        const auto error = refreshed.value().errorAs<NetworkTransportError>();
        ASSERT_TRUE(error.has_value()) << refreshed.value().errorText();
        EXPECT_EQ(error->code(), QNetworkReply::OperationCanceledError);
    }
    // The search ends too, with the hits described by then: none.
    ASSERT_TRUE(found.wait(2s));
    ASSERT_TRUE(found.value().isSuccess()) << found.value().errorText();
    // The search still succeeds, but with no hits, because none had been described when the
    // provider went; no quote request was ever sent.
    EXPECT_TRUE(found.value().value().empty());
    EXPECT_TRUE(server.requests("/v7/finance/quote").empty());
}

TEST(YahooSession, AnswerTricklingInFailsOnceTheWholeRequestTakesTooLong)
{
    FakeYahooServer server;
    ChartJson chart;
    chart.regularMarketTime = 1704394800;
    chart.currentRegular = {1704378600, 1704402000};
    // A byte every 20 ms: never a pause long enough for the transfer time-out, some 20 s in all.
    FakeYahooServer::Response trickling{200, chart.json()};
    // The body is sent one byte at a time, 20 ms apart.
    trickling.trickle = 20ms;
    server.on("/v8/finance/chart/", trickling);
    // The third argument is 400 ms; each 20 ms gap is far below it, so a limit set by pauses alone
    // would never end this transfer.
    const auto provider = makeProvider(server, YahooQuoteProvider::kBootstrapRetryInterval, 400ms);
    const auto equity = provider->equityInfo("ABC");

    Captured<Result<QuoteFetchResult>> fetched;
    const auto started = std::chrono::steady_clock::now();
    provider->fetchQuotes({equity, DateRange{Date(1704067200), Date(1704412800)},
                           QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::adjustedForSplits}},
                          std::make_shared<PassThroughAdjuster>(), fetched.completion());
    ASSERT_TRUE(fetched.wait(5s));
    // Under 3 s against roughly 20 s for the whole trickle shows the request was cut off by its
    // total duration, not by reaching its end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    const auto error = fetched.value().errorAs<NetworkTransportError>();
    ASSERT_TRUE(error) << fetched.value().errorText();
    // The failure is reported as a transport time-out.
    EXPECT_EQ(error->code(), QNetworkReply::TimeoutError);
}

TEST(YahooSession, AnswerLargerThanTheLimitFailsBeforeTheRestIsSent)
{
    // Far more than the limit (1 GB), sent from a thread of its own as fast as the connection takes it: with
    // the length announced, and without it, ended by the connection's close or sent in chunks (small ones, or
    // one that never ends), so that only what has come in can tell. Once the answer has begun the main thread
    // is busy for a while, as with a window being drawn: the network layer must not read on meanwhile.
    constexpr qint64 kLimit = YahooQuoteProvider::kMaximumAnswerSize;
    struct Case {
        const char* what;
        bool announcesLength;
        bool chunked;
        // When non-zero, the size the single chunk claims, which may exceed what is actually sent.
        qint64 announcedChunkSize = 0;
    };
    const Case cases[] = {
        {"ended by the connection's close", false, false},
        {"in chunks", false, true},
        {"with its length", true, false},
        {"in one chunk that announces 2^62 bytes", false, true, qint64(1) << 62},
        {"in one chunk of all of it", false, true, 64 * kLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeYahooServer server;
        FakeYahooServer::Response huge{200};
        // The server streams 64 times the limit, so a client that read it all would far exceed
        // every bound checked below.
        huge.streamedSize = 64 * kLimit;
        huge.announcesLength = c.announcesLength;
        huge.chunked = c.chunked;
        huge.announcedChunkSize = c.announcedChunkSize;
        server.on("/v8/finance/chart/", huge);
        const auto provider = makeProvider(server);
        Captured<Result<QuoteFetchResult>> fetched;
        provider->fetchQuotes(
            {provider->equityInfo("ABC"), DateRange{Date(1704067200), Date(1704412800)},
             QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::adjustedForSplits}},
            std::make_shared<PassThroughAdjuster>(), fetched.completion());

        // The heap is measured after the request is made, so the growth below counts only what the
        // answer's arrival adds.
        const qint64 heldBefore = heapInUse();
        qint64 mostHeld = heldBefore;
        const auto sample = [&] { mostHeld = std::max(mostHeld, heapInUse()); };
        // Each poll first records the heap's peak (comma operator), then waits until the server
        // has begun sending or the fetch has already ended.
        ASSERT_TRUE(waitUntil([&] { return sample(), server.streamedBytes() > 0 || fetched.count() > 0; }, 10s));
        // Blocks the main thread for a second, standing for a busy user interface; whatever the
        // network layer reads meanwhile is not counted in the peak, which is what the bounds on
        // bytes streamed and held test.
        std::this_thread::sleep_for(1s);
        // Well within the request's time-out of a minute, however busy the machine: what bounds the refusal is
        // what the server got to send and what the client held, checked below.
        ASSERT_TRUE(waitUntil([&] { return sample(), fetched.count() > 0; }, 45s));

        const auto error = fetched.value().errorAs<NetworkTransportError>();
        ASSERT_TRUE(error) << fetched.value().errorText();
        EXPECT_EQ(error->description().toStdString(),
                  "The quote service's answer is larger than 16 MB, far larger than any real answer, so it was "
                  "refused without reading the rest.");
        // The server never got to send the whole body: the client stopped reading or closed before
        // that.
        EXPECT_FALSE(server.streamFinished());
        // The client took no more than the limit and what was already on its way, and held no more than a
        // few times the limit: refused by its size, not by the time-out.
        EXPECT_LT(server.streamedBytes(), 2 * kLimit);
        if (c.announcesLength) {
            // With a Content-Length header the client refuses from the length alone, before
            // reading as much as the limit.
            EXPECT_LT(server.streamedBytes(), kLimit) << "refused by its length";
        }
        // The heap grew by less than four times the limit at any sampled moment.
        EXPECT_LT(mostHeld - heldBefore, 4 * kLimit);
    }
}

// Compressed answers. Sent as they are, without a header saying so, they fail as compressed data, not as JSON
// holding a NUL, and none is inflated: a bomb of 300 MB, a real answer padded to 15 MB. Compressed as their header
// says, the network layer inflates them: a real answer is read, and a bomb fails once it inflates beyond what the
// network layer allows, well within the answer-size limit, rather than as what it had inflated so far.
TEST(YahooSession, CompressedAnswersAreNamedAndBombsAreNeverInflatedWhole)
{
    ChartJson chart;
    chart.regularMarketTime = 1704394800;
    chart.currentRegular = {1704378600, 1704402000};
    // The chart answer gzip-compressed as it stands.
    const QByteArray compressedAnswer = gzipOf(chart.json());
    // The chart answer followed by 15,000,000 spaces, compressed: a real answer that inflates to
    // about 15 MB.
    const QByteArray paddedAnswer = gzipOf(chart.json(), "head -c 15000000 /dev/zero | tr '\\0' ' '");
    // 300,000,000 zero bytes with nothing before them, compressed: it inflates to 300 MB.
    const QByteArray bomb = gzipOf({}, "head -c 300000000 /dev/zero");
    // Every body starts with gzip's two magic bytes, which is what lets an unmarked body be named
    // as compressed.
    ASSERT_TRUE(compressedAnswer.startsWith("\x1f\x8b") && paddedAnswer.startsWith("\x1f\x8b") &&
                bomb.startsWith("\x1f\x8b"));
    // The bomb compresses to less than 1 MiB (1,048,576 bytes), so its danger lies only in
    // inflating it.
    ASSERT_LT(bomb.size(), 1 << 20);

    // Without a Content-Encoding header, all three bodies fail with this message, which names the
    // data as compressed rather than as broken JSON.
    const std::string compressed = "The data is gzip-compressed, not JSON text: Quorvel does not read compressed data.";
    struct Case {
        const char* what;
        QByteArray body;
        bool saysSo;
        std::string error; // "": the answer is read
    };
    const Case cases[] = {
        {"an answer", compressedAnswer, false, compressed},
        {"a padded answer", paddedAnswer, false, compressed},
        {"a bomb", bomb, false, compressed},
        {"an answer that says so", compressedAnswer, true, ""},
        {"a bomb that says so", bomb, true, "The quote service's answer could not be read (Decompression failed)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeYahooServer server;
        FakeYahooServer::Response response{200, c.body};
        if (c.saysSo)
            response.headers = {"Content-Encoding: gzip"};
        server.on("/v8/finance/chart/", response);
        const auto provider = makeProvider(server);
        // Taken after the server is set up and before the request is made, so the peak below
        // covers the download and any inflating.
        const qint64 heldBefore = heapInUse();
        qint64 mostHeld = heldBefore;
        Captured<Result<QuoteFetchResult>> fetched;
        provider->fetchQuotes(
            {provider->equityInfo("ABC"), DateRange{Date(1704067200), Date(1704412800)},
             QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::adjustedForSplits}},
            std::make_shared<PassThroughAdjuster>(), fetched.completion());
        // Samples the heap's peak on each poll until the fetch completes.
        ASSERT_TRUE(waitUntil([&] { return mostHeld = std::max(mostHeld, heapInUse()), fetched.count() > 0; }, 30s));
        // Even the bomb that is inflated by the network layer never makes the heap grow by four
        // times the answer limit.
        EXPECT_LT(mostHeld - heldBefore, 4 * YahooQuoteProvider::kMaximumAnswerSize);
        if (c.error.empty()) {
            EXPECT_TRUE(fetched.value().isSuccess()) << fetched.value().errorText();
            continue;
        }
        ASSERT_FALSE(fetched.value().isSuccess());
        EXPECT_EQ(fetched.value().errorText(), c.error);
    }
}

TEST(YahooSession, PlainHttpAddressIsNeverAsked)
{
    // Over plain http the network layer would read an answer ahead of the main thread without limit.
    QTcpServer plain;
    // Port 0 lets the system choose a free port, read back below for the address.
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    const QUrl address(QStringLiteral("http://127.0.0.1:%1").arg(plain.serverPort()));
    // Declared outside the lambda, so the provider outlives the printed-output capture while its
    // result is checked.
    std::shared_ptr<YahooQuoteProvider> provider;
    Captured<Result<QuoteFetchResult>> fetched;
    // The printed output is captured only to keep it off the console; its text is not checked.
    printedDuring([&] {
        // Both endpoints are the plain-http address, so the start-up and the chart request would
        // both go there if http were accepted.
        provider = YahooQuoteProvider::create({address, address}, YahooQuoteProvider::kBootstrapRetryInterval, 2s);
        provider->fetchQuotes(
            {provider->equityInfo("ABC"), DateRange{Date(1704067200), Date(1704412800)},
             QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::adjustedForSplits}},
            std::make_shared<PassThroughAdjuster>(), fetched.completion());
        ASSERT_TRUE(fetched.wait(10s));
    });
    const auto error = fetched.value().errorAs<NetworkTransportError>();
    ASSERT_TRUE(error) << fetched.value().errorText();
    // The request fails with the https-only message instead of connecting.
    EXPECT_EQ(error->description().toStdString(), "The quote service is reached over https only.");
    // No connection reached the listening socket: neither the start-up nor the chart request was
    // attempted.
    EXPECT_FALSE(plain.hasPendingConnections()) << "the start-up or the chart request went out";
}

TEST(YahooSession, CrumbAnswersThatFailTheStartUp)
{
    struct Case {
        const char* name;
        FakeYahooServer::Response crumb;
        // Holds the expected provider error; nothing means a transport error is expected instead.
        std::optional<Error> error; // nothing: the start-up fails with a transport error
    };
    const Case cases[] = {
        {"a line break after the crumb",
         {200, "abc123\n", "text/plain"},
         Error::bootstrapFailed("Crumb response: ******\n")},
        {"a page of text",
         {429, "Too Many Requests", "text/plain"},
         Error::bootstrapFailed("Crumb response: *** **** ********")},
        {"text that is not UTF-8", {200, "ab\xff", "text/plain"}, Error::bootstrapFailed("No crumb received.")},
        {"no answer at all", {0, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeYahooServer server;
        server.on("/v1/test/getcrumb", c.crumb);
        const auto provider = makeProvider(server);
        Captured<Result<void>> refreshed;
        // Captures what the failed start-up prints, so the crumb's absence from it can be checked.
        std::string printed = printedDuring([&] {
            provider->refreshEquities({provider->equityInfo("ABC")}, refreshed.completion());
            ASSERT_TRUE(refreshed.wait()) << c.name;
        });
        if (c.error)
            EXPECT_EQ(providerError(refreshed.value()), c.error) << c.name << ": " << refreshed.value().errorText();
        else
            EXPECT_TRUE(refreshed.value().errorAs<NetworkTransportError>())
                << c.name << ": " << refreshed.value().errorText();
        // Every failing case prints a start-up failure line.
        EXPECT_NE(printed.find("Yahoo bootstrapping failed: "), std::string::npos) << c.name;
        // Even the case that carries "abc123" in its body never prints it.
        EXPECT_EQ(printed.find("abc123"), std::string::npos) << c.name << ": the crumb was printed";
        // In no case is a quote request sent after the start-up fails.
        EXPECT_TRUE(server.requests("/v7/finance/quote").empty()) << c.name;
    }
}

TEST(YahooSession, EmptyCrumbIsAcceptedAndSentEmpty)
{
    FakeYahooServer server;
    // An empty body with status 200 is a valid, empty crumb.
    server.on("/v1/test/getcrumb", FakeYahooServer::Response{200, "", "text/plain"});
    server.on("/v7/finance/quote", FakeYahooServer::Response{200, quoteAnswer({})});
    const auto provider = makeProvider(server);
    Captured<Result<void>> refreshed;
    provider->refreshEquities({provider->equityInfo("ABC")}, refreshed.completion());
    ASSERT_TRUE(refreshed.wait());
    EXPECT_TRUE(refreshed.value().isSuccess());
    ASSERT_EQ(server.requests("/v7/finance/quote").size(), 1u);
    // The empty crumb is still sent, as a crumb key with no value, ahead of the symbols.
    EXPECT_TRUE(server.requests("/v7/finance/quote")[0].query.startsWith("crumb=&symbols=ABC"));
}

TEST(YahooSession, CookieAnswerWithAnErrorStatusStillCounts)
{
    FakeYahooServer server;
    // The cookie page answers 503 yet sets the cookie (given in the response's fourth field); the
    // start-up takes the cookie regardless of the status.
    server.on("/%20", FakeYahooServer::Response{503, "down", "text/html", {QByteArray(FakeYahooServer::kCookie)}});
    server.on("/v7/finance/quote", FakeYahooServer::Response{200, quoteAnswer({quoteRecord("ABC")})});
    const auto provider = makeProvider(server);
    Captured<Result<void>> refreshed;
    provider->refreshEquities({provider->equityInfo("ABC")}, refreshed.completion());
    ASSERT_TRUE(refreshed.wait());
    EXPECT_TRUE(refreshed.value().isSuccess()) << refreshed.value().errorText();
}

TEST(YahooSession, CrumbIsNeverPrintedNorRecorded)
{
    FakeYahooServer server;
    // The quote service refuses the crumb, so the request fails with an API error while its URL,
    // crumb included, is reported.
    server.on(
        "/v7/finance/quote",
        FakeYahooServer::Response{
            401, R"({"quoteResponse":{"result":null,"error":{"code":"Unauthorized","description":"Invalid Crumb"}}})"});
    std::vector<NetworkActivityDidOccur> reports;
    // Reports are collected only from the monitor's notification object, and only while `observer`
    // is kept alive.
    auto observer =
        NetworkActivityDidOccur::observe(NetworkActivityMonitor::notificationObject(),
                                         [&](const NetworkActivityDidOccur& report) { reports.push_back(report); });

    Captured<Result<void>> refreshed;
    const std::string printed = printedDuring([&] {
        // The provider is made inside the capture, so everything printed by its start-up is
        // checked below.
        const auto provider = makeProvider(server);
        provider->refreshEquities({provider->equityInfo("ABC")}, refreshed.completion());
        ASSERT_TRUE(refreshed.wait());
    });
    EXPECT_EQ(providerError(refreshed.value()), Error::apiError("Unauthorized", "Invalid Crumb"));
    // The number of cookies is printed, but neither the crumb nor the cookie's value is.
    EXPECT_NE(printed.find("Received 1 cookies from Yahoo."), std::string::npos) << printed;
    EXPECT_EQ(printed.find("cRuMb"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("fake-session-cookie"), std::string::npos) << printed;

    // Gathers the request URLs of all reports; reports without a URL are skipped.
    std::vector<QUrl> urls;
    for (const auto& report : reports)
        if (report.requestURL)
            urls.push_back(*report.requestURL);
    const auto quoteURL =
        std::find_if(urls.begin(), urls.end(), [](const QUrl& url) { return url.path() == "/v7/finance/quote"; });
    ASSERT_NE(quoteURL, urls.end());
    // In the reported quote URL the crumb's value reads REDACTED, while the symbols are kept as
    // they were.
    EXPECT_EQ(quoteURL->query(QUrl::FullyEncoded), "crumb=REDACTED&symbols=ABC");
    for (const QUrl& url : urls)
        EXPECT_FALSE(url.toEncoded().contains("cRuMb")) << url.toString().toStdString();
}

TEST(YahooSession, EveryRequestIsReportedTwiceUnderOneIdentity)
{
    FakeYahooServer server;
    // A status of 0 drops the connection, so the fetch fails with a transport error and has no
    // body to report.
    server.on("/v8/finance/chart/", FakeYahooServer::Response{0, {}}); // the connection drops: no body
    const auto provider = makeProvider(server);
    // Waits until the start-up has reached the crumb request before observing; reports of other
    // activities are filtered out by name anyway.
    ASSERT_TRUE(waitUntil([&] { return !server.requests("/v1/test/getcrumb").empty(); }));

    struct Report {
        NetworkActivityDidOccur report;
        const void* sender;
    };
    std::vector<Report> reports;
    auto observer = NotificationCenter::defaultCenter().observeWithSender<NetworkActivityDidOccur>(
        nullptr, [&](const NetworkActivityDidOccur& report, const void* sender) {
            if (report.activity.name == "Fetch events for ABC")
                reports.push_back({report, sender});
        });
    const auto equity = provider->equityInfo("ABC");
    Captured<Result<QuoteFetchResult>> fetched;
    // An events fetch over the first day (0 to 86,400 seconds), without price adjustment.
    provider->fetchQuotes({equity, {Date(0), Date(86400)}, QuoteQuery::EventsWithoutAdjustment{}},
                          std::make_shared<PassThroughAdjuster>(), fetched.completion());
    ASSERT_TRUE(fetched.wait());
    EXPECT_TRUE(fetched.value().errorAs<NetworkTransportError>()) << fetched.value().errorText();

    // One report when the request goes out and one when it ends, both carrying the same activity
    // identifier.
    ASSERT_EQ(reports.size(), 2u);
    const auto& first = reports[0].report;
    const auto& second = reports[1].report;
    EXPECT_EQ(first.activity.uuid, second.activity.uuid);
    EXPECT_EQ(first.activity.name, "Fetch events for ABC");
    // The report is posted with the monitor's notification object as its sender.
    EXPECT_EQ(reports[0].sender, NetworkActivityMonitor::notificationObject());
    EXPECT_TRUE(first.requestURL);
    EXPECT_FALSE(first.responseData);
    // The second report has neither a URL nor data: the request is not repeated, and the dropped
    // connection gave no body.
    EXPECT_FALSE(second.requestURL);
    EXPECT_FALSE(second.responseData);
}

TEST(NetworkActivityMonitor, RecordPostsOnlyWhatItIsGivenAndTheSwitchIsDecidedOnce)
{
    EXPECT_EQ(NetworkActivityDidOccur::name(), "vemtar.quorvel.networkActivity");
    std::vector<NetworkActivityDidOccur> reports;
    auto observer = NetworkActivityDidOccur::observe(
        nullptr, [&](const NetworkActivityDidOccur& report) { reports.push_back(report); });
    const NetworkActivityMonitor::Activity activity{QUuid::createUuid(), Date(5), "Fetch Yahoo crumb"};
    // Neither a URL nor data is given, and the posted report carries neither.
    NetworkActivityMonitor::record(activity, std::nullopt, std::nullopt);
    // Only data is given, and the report carries exactly those bytes.
    NetworkActivityMonitor::record(activity, std::nullopt, QByteArray("body"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[0].requestURL || reports[0].responseData);
    EXPECT_EQ(reports[0].activity.name, "Fetch Yahoo crumb");
    EXPECT_EQ(reports[1].responseData, QByteArray("body"));

    // The monitor's switch is read once; below the setting is changed, yet the monitor's answer
    // must not follow it.
    const bool disabled = NetworkActivityMonitor::isDisabled();
    // Sets diagnosticToolsEnabled to the value of isDisabled, the setting that would flip the
    // switch if it were read again.
    UserDefaults::standard().set(disabled, QStringLiteral("diagnosticToolsEnabled"));
    EXPECT_EQ(NetworkActivityMonitor::isDisabled(), disabled);
    // Sets diagnosticToolsEnabled to the opposite of isDisabled, so the setting again matches the
    // switch.
    UserDefaults::standard().set(!disabled, QStringLiteral("diagnosticToolsEnabled"));
}

TEST(UserDefaults, IsolatedStoreKeepsItsValuesToItself)
{
    QTemporaryDir directory;
    // The store lives in a file inside a temporary directory, so it neither reads nor changes the
    // standard settings.
    UserDefaults defaults(directory.filePath("settings.ini"));
    // A key that was never set reads as false.
    EXPECT_FALSE(defaults.boolForKey("diagnosticToolsEnabled"));
    defaults.set(true, "diagnosticToolsEnabled");
    defaults.set(QStringLiteral("https://127.0.0.1:9"), "yahooQueryHostURL");
    EXPECT_TRUE(defaults.boolForKey("diagnosticToolsEnabled"));
    // A missing string key gives nullopt, not an empty string.
    EXPECT_EQ(defaults.stringForKey("absent"), std::nullopt);

    // Only the query host was set, so only it changes; the finance site keeps its default.
    const auto endpoints = YahooQuoteProvider::Endpoints::fromUserDefaults(defaults);
    EXPECT_EQ(endpoints.queryHost, QUrl("https://127.0.0.1:9"));
    EXPECT_EQ(endpoints.financeSite, YahooQuoteProvider::Endpoints::defaults().financeSite);
    // Only https addresses count: the answer limit holds over TLS alone. An http address that an earlier
    // version took is not followed without a word.
    for (const char* address : {"http://127.0.0.1:9", "ftp://example", "https://"}) {
        defaults.set(QString::fromLatin1(address), "yahooQueryHostURL");
        const std::string printed = printedDuring([&] {
            EXPECT_EQ(YahooQuoteProvider::Endpoints::fromUserDefaults(defaults).queryHost,
                      YahooFinanceAPI::defaultQueryHost())
                << address;
        });
        EXPECT_EQ(printed, "The setting “yahooQueryHostURL” holds “" + std::string(address) +
                               "”, which is not an https address: the quote service’s own address is used instead.\n");
    }
    // Removing the key makes it read as false again, as if never set.
    defaults.removeObject("diagnosticToolsEnabled");
    EXPECT_FALSE(defaults.boolForKey("diagnosticToolsEnabled"));
}

TEST(YahooAnswerCheck, PassesOnlyAnswersThatCarryTheirContainer)
{
    struct Case {
        const char* name;
        YahooQuoteProvider::DataTaskResult response;
        // Checks the thrown exception; when null, the answer must pass without throwing.
        std::function<bool(std::exception_ptr)> expected; // null: passes
    };
    // Makes a check that the exception is the given provider error.
    const auto is = [](const Error& expected) {
        return
            [expected](std::exception_ptr error) { return Result<void>::failure(error).errorAs<Error>() == expected; };
    };
    const auto isJsonError = [](std::exception_ptr error) {
        return Result<void>::failure(error).errorAs<JsonError>().has_value();
    };
    // The transport error is taken as the answer's failure, so it must come back as a transport
    // error, not as a provider error.
    const auto transport = std::make_exception_ptr(NetworkTransportError(99, "Connection refused"));
    const Case cases[] = {
        {"a transport error",
         {std::nullopt, std::nullopt, transport},
         [](std::exception_ptr error) {
             return Result<void>::failure(error).errorAs<NetworkTransportError>().has_value();
         }},
        {"a body that is not JSON, status 500", {"<html>Server Error</html>", 500, nullptr}, isJsonError},
        {"an empty body", {QByteArray(), 200, nullptr}, isJsonError},
        {"an error object with code and description, status 401",
         {R"({"chart":{"result":null,"error":{"code":"Unauthorized","description":"Invalid Cookie"}}})", 401, nullptr},
         is(Error::apiError("Unauthorized", "Invalid Cookie"))},
        {"an error object whose code is a number and without description",
         {R"({"chart":{"error":{"code":404}}})", 404, nullptr},
         is(Error::apiError(std::nullopt, "no description available"))},
        {"a null result", {R"({"chart":{"result":null,"error":null}})", 200, nullptr}, nullptr},
        {"a missing result", {R"({"chart":{"error":null}})", 500, nullptr}, is(Error::incompleteData())},
        {"an empty object, status 404", {"{}", 404, nullptr}, is(Error::httpResponse(404))},
        {"an empty object, status 200", {"{}", 200, nullptr}, is(Error::incompleteData())},
        {"a container that is not an object, status 503",
         {R"({"chart":[]})", 503, nullptr},
         is(Error::httpResponse(503))},
        {"no body, status 502", {std::nullopt, 502, nullptr}, is(Error::httpResponse(502))},
    };
    for (const Case& c : cases) {
        std::exception_ptr thrown;
        try {
            // "chart" names the container key the answer must carry, as in the bodies above.
            YahooQuoteProvider::validateResponse(c.response, "chart");
        } catch (...) {
            thrown = std::current_exception();
        }
        // Without a check, the case must pass; otherwise it must throw an exception that satisfies
        // the check.
        if (!c.expected)
            EXPECT_FALSE(thrown) << c.name << ": " << Result<int>::errorText(thrown);
        else
            EXPECT_TRUE(thrown && c.expected(thrown)) << c.name << ": " << Result<int>::errorText(thrown);
    }
    // The descriptions the two errors give when they are reported.
    EXPECT_EQ(Error::httpResponse(404).errorDescription(), "HTTP status 404");
    EXPECT_EQ(Error::incompleteData().errorDescription(), "Incomplete data");
}
