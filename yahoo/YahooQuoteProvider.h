#pragma once

#include "DescribedError.h"
#include "QuoteProvider.h"
#include "Result.h"
#include "YahooFinanceAPI.h"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace quorvel {

class DispatchQueue;
class UserDefaults;

// The quote provider over the Yahoo Finance web service: equity search, recent quotes, price history with
// split and dividend events, and currency pairs. One exists per process.
//
// Session: at creation the provider fetches the finance site's home page for session cookies, then a
// crumb from the query host; the cookies travel with every later request, and quote requests carry the
// crumb. Quote requests wait on the session queue (concurrent, inactive until the crumb is known). When
// the start-up fails, the waiting requests fail with its error, and so do later ones, until a later quote
// request tries the start-up again (at most once per retry interval). The crumb and the cookies are never
// printed, shown or recorded.
//
// Threads: the network manager lives on the main thread, where every request starts and every answer
// arrives; answers are checked and decoded in arrival order on a serial queue, and the equity updates they
// cause, and the completions, run on the main thread again. The operations may be called from any thread
// and never call their completion before they have returned. An answer that arrives after the provider
// has gone is dropped without calling the completion; a quote request still waiting for the crumb when the
// provider goes fails with a NetworkTransportError instead, since it was never sent.
class YahooQuoteProvider : public QuoteProvider {
    struct PrivateTag {};

public:
    // The provider's own failures.
    class YahooProviderError : public std::exception, public DescribedError {
    public:
        struct BootstrapFailed {
            QString message;
            friend bool operator==(const BootstrapFailed&, const BootstrapFailed&) = default;
        };
        struct ApiError {
            std::optional<QString> code;
            QString description;
            friend bool operator==(const ApiError&, const ApiError&) = default;
        };
        struct HttpResponse {
            int statusCode = 0;
            friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
        };
        struct IncompleteData {
            friend bool operator==(const IncompleteData&, const IncompleteData&) = default;
        };
        using Case = std::variant<BootstrapFailed, ApiError, HttpResponse, IncompleteData>;

        explicit YahooProviderError(Case errorCase);

        static YahooProviderError bootstrapFailed(const QString& message);
        static YahooProviderError apiError(std::optional<QString> code, const QString& description);
        static YahooProviderError httpResponse(int statusCode);
        static YahooProviderError incompleteData();

        const Case& errorCase() const noexcept { return m_case; }
        // The message; the description; "HTTP status 404"; "Incomplete data".
        QString errorDescription() const;
        const char* what() const noexcept override { return m_what.c_str(); }
        QString wholeDescription() const override { return errorDescription(); }

        friend bool operator==(const YahooProviderError& a, const YahooProviderError& b)
        {
            return a.m_case == b.m_case;
        }

    private:
        Case m_case;
        std::string m_what;
    };

    // Where the service is reached: scheme, host and port of each of its two hosts.
    struct Endpoints {
        QUrl financeSite; // whose home page hands out the session cookies
        QUrl queryHost;   // which answers the crumb, search, quote and chart requests

        // The real service's hosts.
        static Endpoints defaults();
        // The settings "yahooFinanceSiteURL" and "yahooQueryHostURL"; the real service's host where a
        // setting is absent or not an https address (a line on standard output says so for the latter).
        static Endpoints fromUserDefaults(const UserDefaults& defaults);
    };

    // What one request brought back: the body (absent only when the request failed), the HTTP status
    // (absent when no HTTP answer came) and the transport error (null when an answer came).
    struct DataTaskResult {
        std::optional<QByteArray> data;
        std::optional<int> statusCode;
        std::exception_ptr error;
    };
    using DataTaskCompletion = std::function<void(DataTaskResult)>;

    static constexpr std::chrono::milliseconds kBootstrapRetryInterval{std::chrono::minutes(1)};
    // The longest a request may take, from its start to the last byte of its answer, however steadily the
    // answer trickles in; a request that takes longer fails with a time-out.
    static constexpr std::chrono::milliseconds kRequestTimeout{std::chrono::seconds(60)};
    // The largest answer read, in bytes: 16 MiB. The largest real answer, a daily price history of six
    // decades, is about 2 MB, so this is far above any real one, yet small enough that decoding it stays
    // within a few hundred megabytes. An answer announced or found to be larger fails with a
    // NetworkTransportError as soon as that is known; the rest of it is not read.
    static constexpr qint64 kMaximumAnswerSize = 16 * 1024 * 1024;
    // The most of an answer the network layer reads ahead of the main thread, in bytes: what has come is taken
    // from it as it comes, and it waits for that before reading on, so that an answer sent faster than the
    // main thread takes it (in chunks, even one endless chunk, or ended by the connection's close, with no
    // length to refuse it by) is never held beyond the limit and this. The network layer keeps to it only
    // over TLS and HTTP/1.1: over plain http it reads a chunk for as long as the socket has bytes, and over
    // HTTP/2 it grants the server more data whether or not the main thread has taken the last. So every
    // request goes out over https and HTTP/1.1; a service address of any other scheme is refused.
    static constexpr qint64 kReadAheadSize = 1024 * 1024;

    // Creates the provider with the hosts from the standard settings and starts the session start-up at
    // once. Main thread only.
    static std::shared_ptr<YahooQuoteProvider> create();
    static std::shared_ptr<YahooQuoteProvider>
    create(Endpoints endpoints, std::chrono::milliseconds bootstrapRetryInterval = kBootstrapRetryInterval,
           std::chrono::milliseconds requestTimeout = kRequestTimeout);

    YahooQuoteProvider(PrivateTag, Endpoints endpoints, std::chrono::milliseconds bootstrapRetryInterval,
                       std::chrono::milliseconds requestTimeout);
    ~YahooQuoteProvider() override;

    // "YahooFinance", the name workspaces store beside a watchlist entry.
    QString name() const override;

    // The hits of the EQUITY, ETF and CURRENCY types, each as the provider's equity, after a refresh of the
    // hits not yet described; hits the refresh could not describe are left out.
    void search(const QString& text, SearchCompletion completion) override;
    // The equity "<from><to>=X", its currency set to `to`. Answers at once, without a request.
    std::shared_ptr<EquityInfo> currencyPairEquityInfo(const Currency& from, const Currency& to) override;
    // One quote request for all the equities; every record that can be applied is applied, and the
    // completion reports the last failure.
    void refreshEquities(Equities equities, RefreshCompletion completion) override;
    // One chart request for the query (none when the range ends before the equity's first trade), its
    // answer made into bars, events and a durable range, then handed to the adjuster.
    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster, FetchCompletion completion) override;
    // One-minute and current-period queries cut into pieces of 7 days at most; any other query alone.
    std::vector<QuoteQuery> subqueries(const QuoteQuery& query) const override;
    // Every interval, minus the intraday ones the service no longer keeps for data that old.
    std::unordered_set<QuoteInterval> availableIntervals(const std::shared_ptr<EquityInfo>& equity,
                                                         const DateRange& dateRange) const override;

    // Runs one request on the session and reports it to the network-activity monitor; the completion runs
    // on the main thread when the answer is in, or with a time-out error once the request has taken longer
    // than the request time-out. A request for anything but an https address is not sent: it fails with a
    // NetworkTransportError. Returns at once.
    void performDataTask(const QString& name, const QNetworkRequest& request, DataTaskCompletion completion);
    // With addsCrumb, the request waits until the crumb is known and then goes out with the query item
    // "crumb" in front of its others; otherwise (or without a URL) it goes out at once.
    void performSessionRequest(const QNetworkRequest& request, bool addsCrumb, const QString& name,
                               DataTaskCompletion completion);

    // The check of quote (key "quoteResponse") and chart (key "chart") answers. Returns the body, parsed
    // once for the decoding; throws the transport error, the JSON parser's error, or YahooProviderError
    // (apiError from the service's error object, incompleteData, httpResponse when the body does not carry
    // the container and the status is not a success).
    static YahooFinanceAPI::Document validateResponse(const DataTaskResult& response, std::string_view key);

    // "1m", "2m", "5m", "15m", "30m", "90m", "1h", "1d", "5d", "1wk", "1mo", "3mo".
    static QString chartIntervalCode(QuoteInterval interval);

    using Split = YahooFinanceAPI::ChartResponse::ChartContainer::ChartResult::Events::Split;
    using Dividend = YahooFinanceAPI::ChartResponse::ChartContainer::ChartResult::Events::Dividend;
    // Splits with their ratios made whole (1.5:1 becomes 15/10), dividends as stated; both in
    // adjustedForSplits, unsorted. A ratio beyond the 64-bit range throws a data inconsistency.
    static std::vector<EquityEvent> makeSplitEvents(const std::map<int64_t, Split>& splits);
    static std::vector<EquityEvent> makeDividendEvents(const std::map<int64_t, Dividend>& dividends);

private:
    // The fuzz targets feed answers straight to the answer handling below, without a network.
    friend struct YahooAnswerFuzzing;

    enum class SessionState { starting, ready, failed };
    struct WaitingRequest;
    // What a chart answer leads to: the equity's recent fields (when the answer got that far) and the result.
    struct ChartAnswer {
        // What the answer tells of the equity now. Applied on the main thread, where nothing of it moves the
        // equity back in time: a recent date or trading period older than the equity's own is left out.
        struct EquityUpdate {
            // Absent for an answer about the past (asked for a range that ends before the current regular
            // session begins): its latest session is only the latest of that range.
            std::optional<DateRange> recentTradingPeriod;
            Date recentDate;
            Decimal recentPrice;
            // The answer's currency, for an equity that still has the placeholder currency (not described yet).
            std::optional<Currency> currency;
        };

        std::optional<EquityUpdate> equityUpdate;
        Result<QuoteFetchResult> outcome = Result<QuoteFetchResult>::failure(YahooProviderError::incompleteData());
    };
    using ChartCompletion = std::function<void(Result<QuoteFetchResult>)>;
    using QuoteResults = std::vector<YahooFinanceAPI::Quote::QuoteResponseContainer::QuoteResult>;

    // Session start-up, on the main thread.
    void startBootstrap();
    void fetchCookies();
    void didFetchCookies(const DataTaskResult& response);
    void fetchCrumb();
    void didFetchCrumb(const DataTaskResult& response);
    void finishBootstrap(const Result<QString>& crumb);
    void submitSessionRequest(const QNetworkRequest& request, const QString& name, DataTaskCompletion completion);

    // What an answer leads to on the main thread, made by its check and decoding.
    using MainThreadStep = std::function<void(YahooQuoteProvider&)>;
    // Runs `decode` on the response queue (answers in arrival order), then the step it makes on the main
    // thread while the provider lives. `decode` reports its own failures through the step it makes.
    void decodeThenApply(std::function<MainThreadStep()> decode);
    std::weak_ptr<YahooQuoteProvider> weakFromThis();

    void handleSearchResponse(const DataTaskResult& response, SearchCompletion completion);
    void makeEquities(const std::vector<QString>& symbols, SearchCompletion completion);
    void handleQuoteResponse(const DataTaskResult& response,
                             std::map<QString, std::vector<std::shared_ptr<EquityInfo>>> equitiesBySymbol,
                             RefreshCompletion completion);
    static void updateEquity(EquityInfo& equity,
                             const YahooFinanceAPI::Quote::QuoteResponseContainer::QuoteResult& quote);

    void requestChart(const std::shared_ptr<EquityInfo>& equity, std::optional<DateRange> range,
                      std::optional<QuoteInterval> interval, const QString& what, ChartCompletion completion);
    void handleChartResponse(const DataTaskResult& response, const std::shared_ptr<EquityInfo>& equity,
                             std::optional<DateRange> range, std::optional<QuoteInterval> interval,
                             ChartCompletion completion);
    // The bars must be in the equity's currency, or, while it has the placeholder currency, in one the currency
    // list knows, which the equity then takes.
    static ChartAnswer makeChartAnswer(const YahooFinanceAPI::ChartResponse& response, const Currency& currency,
                                       const Calendar& calendar, std::optional<DateRange> range,
                                       std::optional<QuoteInterval> interval);
    // True when the equity's recent quote (price, date, trading period or currency) changed.
    static bool applyEquityUpdate(EquityInfo& equity, const ChartAnswer::EquityUpdate& update);

    QNetworkRequest makeRequest(const QUrl& url) const;
    // The text with the crumb (as written and percent-encoded) replaced.
    static QString redactingCrumb(const QString& text, const QString& crumb);

    const Endpoints m_endpoints;
    const std::chrono::milliseconds m_bootstrapRetryInterval;
    const std::chrono::milliseconds m_requestTimeout;
    std::unique_ptr<QNetworkAccessManager> m_session; // main thread; cookies in memory only
    // Written once, on the main thread, before the session queue is activated; read by the queue's work.
    const std::shared_ptr<QString> m_sessionCrumb;
    const std::shared_ptr<DispatchQueue> m_sessionQueue;
    const std::shared_ptr<DispatchQueue> m_responseQueue;

    // Main thread only.
    SessionState m_sessionState = SessionState::starting;
    std::exception_ptr m_bootstrapError;
    std::chrono::steady_clock::time_point m_bootstrapFailedAt;
    std::vector<std::shared_ptr<WaitingRequest>> m_waitingRequests;
};

} // namespace quorvel
