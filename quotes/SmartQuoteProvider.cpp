#include "SmartQuoteProvider.h"

#include "Dispatch.h"
#include "PartialFetchError.h"
#include "PriceAdjuster.h"
#include "QuoteProviderError.h"
#include "SQLiteDatabase.h"
#include "SQLiteError.h"
#include "WeakCall.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include <QtGlobal>

namespace quorvel {

namespace {

using PriceAdjustment = QuoteQuery::PriceAdjustment;

// The adjustment of the answer to a subject; nothing for an event query.
std::optional<PriceAdjustment> wantedPricesFor(const QuoteQuery::Subject& subject)
{
    return std::visit(
        [](const auto& s) -> std::optional<PriceAdjustment> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, QuoteQuery::Quotes>)
                return s.prices;
            else if constexpr (std::is_same_v<S, QuoteQuery::CurrentPeriodQuotes>)
                return s.usingSnapshots ? PriceAdjustment::marketNominalSnapshot : PriceAdjustment::marketNominal;
            else
                return std::nullopt;
        },
        subject);
}

} // namespace

// The working state of one fetch. Filled on the calling thread with the cached pieces before any
// asynchronous piece starts, then only on the merging queue, and read by the final step once the group is
// empty.
struct SmartQuoteProvider::FetchState {
    explicit FetchState(std::optional<PriceAdjustment> wanted) : wantedPrices(wanted) {}

    const std::shared_ptr<DispatchQueue> mergingQueue =
        DispatchQueue::create(QStringLiteral("vemtar.quorvel.SmartQuoteProvider.fetchQuotes-coalescing"));
    DispatchGroup group;
    const std::optional<PriceAdjustment> wantedPrices;
    std::optional<Date> eventsCoveredUntil;

    std::vector<Quote> mergedQuotes;
    // Bars an asynchronous answer holds outside the range it was asked for, as the quote service sends the
    // session before the first one asked for. Such a bar belongs to the piece whose range it starts in, which
    // holds it whole where this copy may be partial: it joins the answer only when no piece holds it.
    std::vector<Quote> borrowedQuotes;
    std::vector<EquityEvent> mergedEvents;
    std::vector<std::pair<QuoteFetchResult, QuoteQuery>> pendingStores;
    std::exception_ptr recordedError;
    Date earliestBound = Date::distantFuture();
    Date latestBound = Date::distantPast();
    // The ranges of the pieces that answered, each whole: a failure's part answers these and no more.
    std::vector<DateRange> answeredRanges;
    bool needsReload = false;
    // For a price query that the cache answers whole: the cache's content version it was read at.
    std::optional<SQLiteDatabase::ContentVersion> readWhollyFromCacheAt;

    // Takes in the range of a piece that answered. A range given backwards counts as the empty one at its start,
    // so the bounds never cross once a piece has widened them.
    void widen(const DateRange& range)
    {
        earliestBound = std::min(earliestBound, range.lowerBound);
        latestBound = std::max(latestBound, std::max(range.lowerBound, range.upperBound));
        if (range.lowerBound < range.upperBound)
            answeredRanges.push_back(range);
    }

    // A piece the caller no longer needs: the first one's quotes are taken over rather than copied.
    void merge(QuoteFetchResult&& result)
    {
        if (wantedPrices && result.quotes && mergedQuotes.empty()) {
            mergedQuotes = std::move(*result.quotes);
            result.quotes.emplace(); // taken: the rest of the merge adds no quote
        }
        merge(std::as_const(result));
    }

    // Throws queryNotSatisfied when the answer lacks what the query seeks. With the range the answer was asked
    // for, its bars that start outside it are kept apart (see borrowedQuotes).
    void merge(const QuoteFetchResult& result, const DateRange* askedRange = nullptr)
    {
        if (wantedPrices) {
            if (!result.quotes)
                throw QuoteProviderError::queryNotSatisfied();
            if (!askedRange)
                mergedQuotes.insert(mergedQuotes.end(), result.quotes->begin(), result.quotes->end());
            else
                for (const Quote& quote : *result.quotes)
                    (askedRange->contains(quote.fromDate) ? mergedQuotes : borrowedQuotes).push_back(quote);
        } else {
            if (!result.events)
                throw QuoteProviderError::queryNotSatisfied();
            mergedEvents.insert(mergedEvents.end(), result.events->begin(), result.events->end());
        }
        if (result.events && !result.events->empty() && eventsCoveredUntil) {
            const auto latest =
                std::max_element(result.events->begin(), result.events->end(),
                                 [](const EquityEvent& a, const EquityEvent& b) { return a.date < b.date; });
            if (latest->date > *eventsCoveredUntil)
                needsReload = true;
        }
    }

    // On the merging queue: one asynchronous answer, converted or fetched.
    void mergeAnswer(const Result<QuoteFetchResult>& answer, const QuoteQuery& query, const DateRange& widening)
    {
        if (answer.isFailure()) {
            recordedError = answer.error();
            return;
        }
        try {
            widen(widening);
            merge(answer.value(), &query.dateRange);
            pendingStores.emplace_back(answer.value(), query);
        } catch (...) {
            recordedError = std::current_exception();
        }
    }

    // Once every piece is in and the merged bars are sorted: the borrowed bars that no piece holds, one copy
    // of each, join them in order. Two bars of one query that start at the same instant are the same bar.
    void addUnheldBorrowedQuotes()
    {
        if (borrowedQuotes.empty())
            return;
        const auto byFromDate = [](const Quote& a, const Quote& b) { return a.fromDate < b.fromDate; };
        std::stable_sort(borrowedQuotes.begin(), borrowedQuotes.end(), byFromDate);
        const size_t held = mergedQuotes.size();
        const auto heldEnd = [&] { return mergedQuotes.begin() + static_cast<std::ptrdiff_t>(held); };
        mergedQuotes.reserve(held + borrowedQuotes.size());
        for (Quote& quote : borrowedQuotes) {
            const bool heldByAPiece = std::binary_search(mergedQuotes.begin(), heldEnd(), quote, byFromDate);
            const bool alreadyTaken = mergedQuotes.size() > held && mergedQuotes.back().fromDate == quote.fromDate;
            if (!heldByAPiece && !alreadyTaken)
                mergedQuotes.push_back(std::move(quote));
        }
        borrowedQuotes.clear();
        std::inplace_merge(mergedQuotes.begin(), heldEnd(), mergedQuotes.end(), byFromDate);
    }

    // The recorded error, with the quotes (for a price query) or events the other pieces gathered, once they are
    // merged in order, and the ranges those pieces answer whole; the error alone when they gathered nothing.
    // Nothing of it is durable.
    std::exception_ptr partialFailure()
    {
        auto part = std::make_shared<QuoteFetchResult>();
        if (wantedPrices) {
            if (mergedQuotes.empty())
                return recordedError;
            part->quotes = std::move(mergedQuotes);
            part->prices = wantedPrices;
        } else {
            if (mergedEvents.empty())
                return recordedError;
            part->events = std::move(mergedEvents);
        }
        return std::make_exception_ptr(PartialFetchError(recordedError, std::move(part), std::move(answeredRanges)));
    }

    // No piece at all (a source that splits a missing piece into none) leaves nothing durable.
    DateRange durableDateRange() const
    {
        if (latestBound < earliestBound)
            return DateRange::emptyAtDistantPast();
        return {earliestBound, latestBound};
    }
};

// The answers the cache gave to price queries, one per equity, interval and adjustment (for the latest range asked),
// kept while the cache's content version stays the one they were read at, and at most kMostQuotes quotes in all.
class SmartQuoteProvider::RememberedAnswers {
public:
    using Version = SQLiteDatabase::ContentVersion;

    // Forgets every answer when the cache has been written since they were read.
    void noteVersion(const Version& version)
    {
        if (m_version == version)
            return;
        m_answers.clear();
        m_quoteCount = 0;
        m_version = version;
    }

    std::shared_ptr<const QuoteFetchResult> find(const QuoteQuery& query) const
    {
        const auto key = keyOf(query);
        const auto found = key ? m_answers.find(*key) : m_answers.end();
        if (found == m_answers.end() || !(found->second.range == query.dateRange))
            return nullptr;
        return found->second.result;
    }

    // Keeps the answer read at `version`, unless the cache has changed since.
    void remember(const QuoteQuery& query, const Version& version, std::shared_ptr<const QuoteFetchResult> result)
    {
        const auto key = keyOf(query);
        const std::size_t count = result && result->quotes ? result->quotes->size() : 0;
        if (!key || !result || m_version != version || count > kMostQuotes)
            return;
        if (const auto replaced = m_answers.find(*key); replaced != m_answers.end()) {
            m_quoteCount -= replaced->second.quoteCount;
            m_answers.erase(replaced);
        }
        while (m_quoteCount + count > kMostQuotes && !m_answers.empty()) {
            m_quoteCount -= m_answers.begin()->second.quoteCount;
            m_answers.erase(m_answers.begin());
        }
        m_answers.emplace(*key, Answer{query.dateRange, std::move(result), count});
        m_quoteCount += count;
    }

    // Only price queries are kept.
    static bool keeps(const QuoteQuery& query) { return keyOf(query).has_value(); }

private:
    // About 140 MB of quotes: the daily prices of a few thousand equities over a few years.
    static constexpr std::size_t kMostQuotes = 1'000'000;

    struct Key {
        QString equityId;
        QuoteInterval interval;
        PriceAdjustment prices;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            return qHash(key.equityId) ^ (std::hash<QuoteInterval>()(key.interval) << 3) ^
                   static_cast<std::size_t>(key.prices);
        }
    };
    struct Answer {
        DateRange range;
        std::shared_ptr<const QuoteFetchResult> result;
        std::size_t quoteCount = 0;
    };

    static std::optional<Key> keyOf(const QuoteQuery& query)
    {
        const auto* quotes = std::get_if<QuoteQuery::Quotes>(&query.seeking);
        if (!quotes || !query.equity)
            return std::nullopt;
        return Key{query.equity->id(), quotes->interval, quotes->prices};
    }

    std::optional<Version> m_version;
    std::unordered_map<Key, Answer, KeyHash> m_answers;
    std::size_t m_quoteCount = 0;
};

SmartQuoteProvider::SmartQuoteProvider(std::shared_ptr<QuoteProvider> sourceProvider,
                                       std::shared_ptr<CacheQuoteProvider> cacheProvider)
    : m_sourceProvider(std::move(sourceProvider)), m_cacheProvider(std::move(cacheProvider)),
      m_rememberedAnswers(std::make_unique<RememberedAnswers>())
{
    Q_ASSERT(m_sourceProvider && m_cacheProvider);
    const auto table = equitiesById();
    m_sourceProvider->setEquitiesById(table);
    m_cacheProvider->setEquitiesById(table);
}

SmartQuoteProvider::~SmartQuoteProvider() = default;

std::weak_ptr<SmartQuoteProvider> SmartQuoteProvider::weakSelf()
{
    return std::static_pointer_cast<SmartQuoteProvider>(shared_from_this());
}

QString SmartQuoteProvider::name() const
{
    return m_sourceProvider->name();
}

std::vector<QuoteQuery> SmartQuoteProvider::subqueries(const QuoteQuery& query) const
{
    return m_sourceProvider->subqueries(query);
}

std::unordered_set<QuoteInterval> SmartQuoteProvider::availableIntervals(const std::shared_ptr<EquityInfo>& equity,
                                                                         const DateRange& dateRange) const
{
    auto intervals = m_cacheProvider->availableIntervals(equity, dateRange);
    intervals.merge(m_sourceProvider->availableIntervals(equity, dateRange));
    return intervals;
}

// MARK: Equities

std::shared_ptr<EquityInfo> SmartQuoteProvider::equityInfo(const QString& id)
{
    std::shared_ptr<EquityInfo> equity;
    // Equities are written on the main thread only.
    DispatchQueue::mainQueue()->sync([&] {
        equity = m_sourceProvider->equityInfo(id);
        if (!equity->isAuthoritative()) {
            const CacheQuoteProvider::WithoutWaiting withoutWaiting(*m_cacheProvider);
            equity = m_cacheProvider->equityInfo(id);
        }
        equity->setQuoteProvider(weak_from_this());
    });
    return equity;
}

std::shared_ptr<EquityInfo> SmartQuoteProvider::currencyPairEquityInfo(const Currency& from, const Currency& to)
{
    std::shared_ptr<EquityInfo> equity;
    DispatchQueue::mainQueue()->sync([&] {
        equity = m_sourceProvider->currencyPairEquityInfo(from, to);
        if (!equity->isAuthoritative()) {
            const CacheQuoteProvider::WithoutWaiting withoutWaiting(*m_cacheProvider);
            equity = m_cacheProvider->equityInfo(equity->id());
            equity->setCurrency(to);
        }
        equity->setQuoteProvider(weak_from_this());
    });
    return equity;
}

namespace {

// Runs `store` on the main queue with the provider, if it is still there, and gives back whether it was
// and what the store threw. The stores wait for no other program: what another program's lock keeps out is
// stored later.
std::pair<bool, std::exception_ptr> storeOnMainQueue(const std::weak_ptr<SmartQuoteProvider>& weakSelf,
                                                     const std::function<void(SmartQuoteProvider&)>& store)
{
    bool isAlive = false;
    std::exception_ptr storeError;
    DispatchQueue::mainQueue()->sync([&] {
        isAlive = callIfAlive(weakSelf, [&](SmartQuoteProvider& self) {
            try {
                store(self);
            } catch (...) {
                storeError = std::current_exception();
            }
        });
    });
    return {isAlive, storeError};
}

} // namespace

void SmartQuoteProvider::search(const QString& text, SearchCompletion completion)
{
    m_sourceProvider->search(
        text, [weakSelf = weakSelf(), completion = std::move(completion)](Result<Equities> result) {
            if (weakSelf.expired())
                return;
            if (result.isFailure()) {
                completion(std::move(result));
                return;
            }
            const auto [isAlive, storeError] = storeOnMainQueue(weakSelf, [&](SmartQuoteProvider& self) {
                for (const auto& equity : result.value()) {
                    self.m_cacheProvider->storeEquityWithoutWaiting(equity);
                    equity->setQuoteProvider(self.shared_from_this());
                }
            });
            if (!isAlive)
                return;
            completion(storeError ? Result<Equities>::failure(storeError) : std::move(result));
        });
}

void SmartQuoteProvider::refreshEquities(Equities equities, RefreshCompletion completion)
{
    m_sourceProvider->refreshEquities(
        equities, [weakSelf = weakSelf(), equities, completion = std::move(completion)](Result<void> result) {
            if (weakSelf.expired())
                return;
            if (result.isFailure()) {
                completion(std::move(result));
                return;
            }
            const auto [isAlive, storeError] = storeOnMainQueue(weakSelf, [&](SmartQuoteProvider& self) {
                for (const auto& equity : equities) {
                    if (const auto recentDate = equity->recentDate()) {
                        const auto period = equity->recentTradingPeriod();
                        if (period && *recentDate > period->upperBound)
                            equity->setRecentTradingPeriod(std::nullopt); // the period is stale
                        else if (equity->recentPrice())
                            self.m_cacheProvider->storeSnapshotQuoteWithoutWaiting(equity);
                    }
                    self.m_cacheProvider->storeEquityWithoutWaiting(equity);
                }
            });
            if (!isAlive)
                return;
            completion(storeError ? Result<void>::failure(storeError) : Result<void>::success());
        });
}

// MARK: Fetching

void SmartQuoteProvider::fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster,
                                     FetchCompletion completion)
{
    startFetch(std::move(query), std::move(adjuster), std::move(completion), CacheUse::read);
}

void SmartQuoteProvider::startFetch(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster,
                                    FetchCompletion completion, CacheUse cacheUse)
{
    if (!adjuster) // every caller passes one; converting cached pieces needs one all the same
        adjuster = std::make_shared<PriceAdjuster>(shared_from_this());

    auto state = std::make_shared<FetchState>(wantedPricesFor(query.seeking));
    std::vector<std::pair<QuoteFetchResult, QuoteQuery>> toConvert; // cached answer, query in the wanted subject
    std::vector<QuoteQuery> missingQueries;
    std::shared_ptr<const QuoteFetchResult> remembered;
    std::exception_ptr failure;
    // The cache is read on the main thread (inline when called there, as every caller does), without waiting for
    // another program: what its lock keeps from being read is missed, and asked of the source.
    const auto readCache = [&] {
        // The version is read before the rows: a write in between makes what is read stale, and forgets it.
        const auto version = m_cacheProvider->database().contentVersion();
        m_rememberedAnswers->noteVersion(version);
        if ((remembered = m_rememberedAnswers->find(query)))
            return;
        auto analysis = m_cacheProvider->analyzeCoverage(query);
        if (analysis.adjustableQueries.empty() && analysis.missingQueries.empty() && RememberedAnswers::keeps(query))
            state->readWhollyFromCacheAt = version;
        state->eventsCoveredUntil = m_cacheProvider->coveredDateRange(query.equity);
        for (const QuoteQuery& piece : analysis.cachedQueries) {
            state->widen(piece.dateRange);
            state->merge(m_cacheProvider->cachedFetchResult(piece));
        }
        for (const QuoteQuery& piece : analysis.adjustableQueries)
            toConvert.emplace_back(m_cacheProvider->cachedFetchResult(piece),
                                   QuoteQuery{piece.equity, piece.dateRange, query.seeking});
        missingQueries = std::move(analysis.missingQueries);
    };
    DispatchQueue::mainQueue()->sync([&] {
        // Rows waiting to be deleted (or the cache emptied, or the file opened) are stale: remembered or not,
        // nothing of them is read.
        if (cacheUse == CacheUse::ignore || !m_cacheProvider->isReadable(*query.equity)) {
            missingQueries = {query};
            return;
        }
        const CacheQuoteProvider::WithoutWaiting withoutWaiting(*m_cacheProvider);
        try {
            readCache();
        } catch (const SQLiteError& error) {
            if (!error.isBusy()) {
                failure = std::current_exception();
                return;
            }
            m_cacheProvider->reportInUse(error);
            state = std::make_shared<FetchState>(wantedPricesFor(query.seeking));
            toConvert.clear();
            remembered.reset();
            missingQueries = {query};
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) {
        DispatchQueue::globalQueue()->async(
            [completion = std::move(completion), failure] { completion(Result<QuoteFetchResult>::failure(failure)); });
        return;
    }
    if (remembered) {
        DispatchQueue::globalQueue()->async([completion = std::move(completion), remembered] {
            completion(Result<QuoteFetchResult>::success(*remembered));
        });
        return;
    }

    for (auto& [cached, converting] : toConvert) {
        state->group.enter();
        // The adjuster is alive while it calls back; held weakly, the completion it keeps holds no cycle.
        std::weak_ptr<PriceAdjuster> weakAdjuster = adjuster;
        adjuster->adjust(std::move(cached), converting,
                         [source = m_sourceProvider, state, converting,
                          weakAdjuster = std::move(weakAdjuster)](Result<QuoteFetchResult> answer) {
                             const auto converter = weakAdjuster.lock();
                             if (answer.isFailure() && converter)
                                 fetchFromSource(source, state, converting, converter);
                             else
                                 state->mergingQueue->sync(
                                     [&] { state->mergeAnswer(answer, converting, converting.dateRange); });
                             state->group.leave();
                         });
    }

    for (const QuoteQuery& missing : missingQueries)
        fetchFromSource(m_sourceProvider, state, missing, adjuster);

    state->group.notify(DispatchQueue::globalQueue(),
                        [weakSelf = weakSelf(), state, query = std::move(query), completion = std::move(completion)] {
                            finishFetch(weakSelf, *state, query, completion);
                        });
}

std::shared_ptr<const QuoteFetchResult> SmartQuoteProvider::answerAtHand(const QuoteQuery& query)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "SmartQuoteProvider", "the cache lives on the main thread");
    if (!query.equity || !m_cacheProvider->isReadable(*query.equity))
        return nullptr;
    try {
        const CacheQuoteProvider::WithoutWaiting withoutWaiting(*m_cacheProvider);
        m_rememberedAnswers->noteVersion(m_cacheProvider->database().contentVersion());
        return m_rememberedAnswers->find(query);
    } catch (...) {
        // A cache whose version cannot be read is read by the fetch, which reports what fails.
        return nullptr;
    }
}

void SmartQuoteProvider::fetchFromSource(const std::shared_ptr<QuoteProvider>& source,
                                         const std::shared_ptr<FetchState>& state, const QuoteQuery& missing,
                                         const std::shared_ptr<PriceAdjuster>& adjuster)
{
    for (const QuoteQuery& piece : source->subqueries(missing)) {
        state->group.enter();
        // The source hands its answer to the adjuster, so it arrives converted.
        source->fetchQuotes(piece, adjuster, [state, piece](Result<QuoteFetchResult> answer) {
            state->mergingQueue->sync([&] {
                const DateRange durable =
                    answer.isSuccess() ? answer.value().durableDateRange : DateRange::emptyAtDistantPast();
                state->mergeAnswer(answer, piece, durable);
            });
            state->group.leave();
        });
    }
}

void SmartQuoteProvider::finishFetch(const std::weak_ptr<SmartQuoteProvider>& weakSelf, FetchState& state,
                                     const QuoteQuery& query, const FetchCompletion& completion)
{
    // A single cached piece arrives in order already; sorting it would copy every quote for nothing.
    const auto byFromDate = [](const Quote& a, const Quote& b) { return a.fromDate < b.fromDate; };
    if (!std::is_sorted(state.mergedQuotes.begin(), state.mergedQuotes.end(), byFromDate))
        std::stable_sort(state.mergedQuotes.begin(), state.mergedQuotes.end(), byFromDate);
    state.addUnheldBorrowedQuotes();
    const auto byDate = [](const EquityEvent& a, const EquityEvent& b) { return a.date < b.date; };
    if (!std::is_sorted(state.mergedEvents.begin(), state.mergedEvents.end(), byDate))
        std::stable_sort(state.mergedEvents.begin(), state.mergedEvents.end(), byDate);

    if (state.recordedError) {
        // What the other pieces gathered goes with the error, for a caller that can show part of an answer.
        completion(Result<QuoteFetchResult>::failure(state.partialFailure()));
        return;
    }

    if (state.needsReload) {
        // What was gathered is stale; the reload's fetch answers instead.
        bool isAlive = false;
        DispatchQueue::mainQueue()->sync(
            [&] { isAlive = callIfAlive(weakSelf, &SmartQuoteProvider::reloadQuotes, query, completion); });
        if (!isAlive)
            completion(Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable()));
        return;
    }

    if (!state.pendingStores.empty()) {
        std::exception_ptr storeError;
        DispatchQueue::mainQueue()->sync([&] {
            callIfAlive(weakSelf, [&](SmartQuoteProvider& self) {
                try {
                    // What another program's lock keeps out now is stored later: the answer is here all the same.
                    for (const auto& [answer, answered] : state.pendingStores)
                        self.m_cacheProvider->storeFetchResultWithoutWaiting(answer, answered);
                } catch (...) {
                    storeError = std::current_exception();
                }
            });
        });
        if (storeError) {
            completion(Result<QuoteFetchResult>::failure(storeError));
            return;
        }
    }

    QuoteFetchResult result;
    if (state.wantedPrices)
        result.quotes = std::move(state.mergedQuotes);
    else
        result.events = std::move(state.mergedEvents);
    result.prices = state.wantedPrices;
    result.durableDateRange = state.durableDateRange();
    if (state.readWhollyFromCacheAt) {
        auto kept = std::make_shared<const QuoteFetchResult>(result);
        DispatchQueue::mainQueue()->async([weakSelf, query, version = *state.readWhollyFromCacheAt, kept] {
            callIfAlive(weakSelf,
                        [&](SmartQuoteProvider& self) { self.m_rememberedAnswers->remember(query, version, kept); });
        });
    }
    completion(Result<QuoteFetchResult>::success(std::move(result)));
}

void SmartQuoteProvider::reloadQuotes(const QuoteQuery& query, FetchCompletion completion)
{
    Q_ASSERT(DispatchQueue::isMainThread());
    CacheQuoteProvider::Written deleted = CacheQuoteProvider::Written::now;
    try {
        deleted = m_cacheProvider->deleteQuotesAndCoverageWithoutWaiting(*query.equity);
    } catch (...) {
        completion(Result<QuoteFetchResult>::failure(std::current_exception()));
        return;
    }
    // With every coverage row of the equity gone, the new fetch cannot ask for a further reload. While another
    // program keeps the stale rows from being deleted, the new fetch asks the source for the whole query instead.
    startFetch(query, std::make_shared<PriceAdjuster>(shared_from_this()), std::move(completion),
               deleted == CacheQuoteProvider::Written::now ? CacheUse::read : CacheUse::ignore);
}

} // namespace quorvel
