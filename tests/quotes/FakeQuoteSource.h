#pragma once

#include "Dispatch.h"
#include "PriceAdjuster.h"
#include "QuoteProvider.h"
#include "QuoteProviderError.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::test {

// Collects fetch completions, which arrive on any thread.
class FetchOutcomes {
public:
    QuoteProvider::FetchCompletion completion()
    {
        return [this](Result<QuoteFetchResult> result) {
            std::lock_guard lock(m_mutex);
            m_anyOnMainThread = m_anyOnMainThread || DispatchQueue::isMainThread();
            m_results.push_back(std::move(result));
        };
    }
    size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_results.size();
    }
    Result<QuoteFetchResult> at(size_t index) const
    {
        std::lock_guard lock(m_mutex);
        return m_results.at(index);
    }
    bool anyOnMainThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_anyOnMainThread;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Result<QuoteFetchResult>> m_results;
    bool m_anyOnMainThread = false;
};

// A network source stand-in: answers each fetch from a script, the way the web client does (a success goes
// through the caller's adjuster, on a global queue), optionally holding answers back until released, and
// counts what it is asked. Called on the main thread.
class FakeQuoteSource : public QuoteProvider {
public:
    using Script = std::function<Result<QuoteFetchResult>(const QuoteQuery&)>;

    QString name() const override { return QStringLiteral("Fake"); }

    // Quote queries come apart in pieces of `pieceLength` seconds when set, or in none at all.
    std::vector<QuoteQuery> subqueries(const QuoteQuery& query) const override
    {
        if (splitsIntoNothing)
            return {};
        if (!pieceLength || !std::holds_alternative<QuoteQuery::Quotes>(query.seeking))
            return {query};
        std::vector<QuoteQuery> pieces;
        for (Date from = query.dateRange.lowerBound; from < query.dateRange.upperBound;
             from = from.addingSeconds(*pieceLength))
            pieces.push_back({query.equity,
                              {from, std::min(from.addingSeconds(*pieceLength), query.dateRange.upperBound)},
                              query.seeking});
        return pieces;
    }

    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster, FetchCompletion completion) override
    {
        Result<QuoteFetchResult> answer =
            script ? script(query) : Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable());
        std::function<void()> deliver = [query, adjuster, completion = std::move(completion), answer]() mutable {
            if (answer.isSuccess())
                adjuster->adjust(std::move(answer).value(), query, std::move(completion));
            else
                completion(std::move(answer));
        };
        std::lock_guard lock(m_mutex);
        m_fetched.push_back(query);
        if (holdsAnswers)
            m_held.push_back(std::move(deliver));
        else
            DispatchQueue::globalQueue()->async(std::move(deliver));
    }

    // The queries asked so far.
    std::vector<QuoteQuery> fetched() const
    {
        std::lock_guard lock(m_mutex);
        return m_fetched;
    }
    size_t fetchCount() const { return fetched().size(); }
    size_t heldCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    }
    // Delivers the held answer at that index (in the order they were asked) on the calling thread, so that
    // answers released one after the other arrive in that order.
    void release(size_t index)
    {
        std::function<void()> deliver;
        {
            std::lock_guard lock(m_mutex);
            deliver = std::exchange(m_held.at(index), nullptr);
        }
        deliver();
    }

    // Answers with this provider's equities for `searchIds`, on a global queue.
    void search(const QString&, SearchCompletion completion) override
    {
        Equities found;
        for (const QString& id : searchIds)
            found.push_back(equityInfo(id));
        DispatchQueue::globalQueue()->async([found = std::move(found), completion = std::move(completion)] {
            completion(Result<Equities>::success(found));
        });
    }

    // Succeeds, or fails with `refreshError`, on a global queue.
    void refreshEquities(Equities, RefreshCompletion completion) override
    {
        DispatchQueue::globalQueue()->async([error = refreshError, completion = std::move(completion)] {
            completion(error ? Result<void>::failure(*error) : Result<void>::success());
        });
    }

    Script script;
    std::optional<double> pieceLength;
    bool splitsIntoNothing = false;
    bool holdsAnswers = false;
    std::vector<QString> searchIds;
    std::optional<QuoteProviderError> refreshError;

private:
    mutable std::mutex m_mutex;
    std::vector<QuoteQuery> m_fetched;
    std::vector<std::function<void()>> m_held;
};

} // namespace quorvel::test
