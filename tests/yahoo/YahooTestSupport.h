#pragma once

#include "FakeYahooServer.h"
#include "PriceAdjuster.h"
#include "Result.h"
#include "YahooQuoteProvider.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

namespace quorvel::test {

// Runs a QEventLoop until the condition holds or the timeout passes; true when it holds. Main thread.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(timeout);
    loop.exec();
    return condition();
}

// Runs the event loop for a while, for checks that something does not happen.
inline void spin(std::chrono::milliseconds duration)
{
    waitUntil([] { return false; }, duration);
}

// Collects what a completion receives, from whatever thread it is called on.
template <typename T> class Captured {
public:
    std::function<void(T)> completion() const
    {
        return [state = m_state](T value) {
            std::lock_guard lock(state->mutex);
            state->values.push_back(std::move(value));
        };
    }
    size_t count() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->values.size();
    }
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        return waitUntil([this] { return count() > 0; }, timeout);
    }
    T value() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->values.at(0);
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<T> values;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// An adjuster that hands the provider's answer on unchanged, keeping it for the test.
class PassThroughAdjuster : public PriceAdjuster {
public:
    PassThroughAdjuster() : PriceAdjuster(std::make_shared<QuoteProvider>()) {}

    void adjust(QuoteFetchResult result, QuoteQuery query, QuoteProvider::FetchCompletion completion) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back({result, query});
        }
        completion(Result<QuoteFetchResult>::success(std::move(result)));
    }

    size_t callCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<QuoteFetchResult, QuoteQuery>> m_calls;
};

inline std::shared_ptr<YahooQuoteProvider>
makeProvider(const FakeYahooServer& server,
             std::chrono::milliseconds retryInterval = YahooQuoteProvider::kBootstrapRetryInterval,
             std::chrono::milliseconds requestTimeout = YahooQuoteProvider::kRequestTimeout)
{
    return YahooQuoteProvider::create({server.url(), server.url()}, retryInterval, requestTimeout);
}

// The provider error a result failed with, or nothing.
template <typename R> std::optional<YahooQuoteProvider::YahooProviderError> providerError(const R& result)
{
    return result.template errorAs<YahooQuoteProvider::YahooProviderError>();
}

// With QUORVEL_FUZZ_SEEDS set to a folder, keeps the body as a seed of the named decoder's fuzz target
// ("search", "quote" or "chart") in <folder>/<decoder>/, under a name drawn from its content; otherwise
// does nothing. scripts/fuzz runs the tests so to gather the answers they build.
void keepAsFuzzSeed(const char* decoder, const QByteArray& body);

// JSON of one quote record: the twelve required members with plain values, then the given members (JSON
// texts by name; an empty text leaves the member out, also a required one).
QByteArray quoteRecord(const QString& symbol, const std::map<QString, QString>& members = {});
// {"quoteResponse":{"result":[records…],"error":null}}
QByteArray quoteAnswer(const std::vector<QByteArray>& records);

// A chart answer with one result, built from its parts; instants are seconds since 1970.
struct ChartJson {
    struct Period {
        int64_t start = 0;
        int64_t end = 0;
    };

    QString currency = QStringLiteral("USD");
    int64_t firstTradeDate = 345479400; // 1980-12-12
    int64_t regularMarketTime = 0;
    QString regularMarketPrice = QStringLiteral("187.5");
    Period currentRegular;
    // Written as "tradingPeriods" only when present.
    std::optional<std::vector<std::vector<Period>>> regularPeriods;
    std::optional<std::vector<int64_t>> timestamps;
    // JSON arrays as text, so that they may hold nulls or be short; absent when not given.
    std::optional<QString> open, close, low, high, volume;
    // The JSON text of the "events" member; none when empty.
    QString events;

    QByteArray json() const;
};

} // namespace quorvel::test
