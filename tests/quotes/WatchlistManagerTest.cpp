/*
 * Tests WatchlistManager's two timed refresh cycles, one for the watchlists of open workspaces and
 * one for the portfolios they hold, and its one-off document refresh. Each test makes equities
 * from FakeRefreshProvider instances, wraps them in workspace models, and creates a manager from a
 * function returning those workspaces plus two timer intervals; kQuiet keeps the timers from
 * firing, so only the refreshes started at creation or by the test run. Providers record each
 * request as a set of ids and answer on a dispatch worker after 5 ms, while Recorder collects the
 * announcements with their sender and receiving thread. Tests spin the event loop until
 * announcements arrive or providers go idle, then compare requests, announcements, valuations and
 * captured log output.
 */
#include "WatchlistManager.h"

#include "Dispatch.h"
#include "EventLoop.h"
#include "NotificationCenter.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "PortfolioManager.h"
#include "PortfolioManagerError.h"
#include "QuoteDataSourceDidChange.h"
#include "QuoteProvider.h"
#include "QuoteProviderError.h"
#include "WatchlistEquitiesDidRefresh.h"
#include "WorkspaceDocumentModel.h"

#include "ModelTestValues.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::spinFor;
using test::spinUntil;
using Ids = std::set<QString>;

// "{A, B} {C}": requests as a failure message reads them.
std::string shown(const std::vector<Ids>& requests)
{
    std::string text;
    for (const auto& asked : requests) {
        QStringList list(asked.begin(), asked.end());
        // std::set iterates its ids in sorted order, so equal requests always print as the same
        // text and can be compared as strings.
        text += (text.empty() ? "{" : " {") + list.join(QStringLiteral(", ")).toStdString() + "}";
    }
    return text;
}

// Reduces equities to their ids, so comparisons ignore object identity and order.
Ids ids(const WatchlistManager::EquitySet& equities)
{
    Ids result;
    for (const auto& equity : equities)
        result.insert(equity->id());
    return result;
}

// Answers every refresh on a worker thread, after a short delay, and records what it was asked. One that
// throws breaks the providers' contract, the way a faulty provider would.
class FakeRefreshProvider : public QuoteProvider {
public:
    enum class Answer { succeeds, fails, throws };

    FakeRefreshProvider(QString name, Answer answer) : m_name(std::move(name)), m_answer(answer) {}

    QString name() const override { return m_name; }

    // What a successful answer tells of the equity: its currency and recent price, written on the main thread
    // before the completion runs, as the real providers do. The provider then keeps the equity, as the quote
    // cache keeps what it stored. Main thread, before the refresh.
    void describe(const QString& id, const char* currencyCode, const char* price)
    {
        // The currency is looked up by its code and dereferenced at once; the stored pair is what
        // the worker later writes onto the equity.
        m_descriptions[id] = {*Currency::byCode(QString::fromLatin1(currencyCode)), test::dec(price)};
    }
    // A request that asks for the equity fails. Main thread, before the refresh.
    void failFor(const QString& id) { m_failing.insert(id); }

    void refreshEquities(Equities equities, RefreshCompletion completion) override
    {
        // Ids are collected and the failure decided on the calling thread, which reads m_failing,
        // a main-thread field, without the mutex.
        Ids asked;
        for (const auto& equity : equities)
            asked.insert(equity->id());
        // A request fails as a whole if it names any failing id: with only "FX USD/CAD" marked, a
        // request {U, FX USD/CAD} fails entirely.
        const bool fails = m_answer == Answer::fails || std::any_of(asked.begin(), asked.end(), [&](const QString& id) {
                               return m_failing.contains(id);
                           });
        std::lock_guard lock(m_mutex);
        // Recorded before the throw below, so a throwing provider still shows its requests.
        m_requests.push_back(asked);
        if (m_answer == Answer::throws)
            throw QuoteProviderError::notAvailable();
        // Counts scheduled answers; isIdle() is true only when no worker can still touch the
        // equities or call a completion.
        ++m_outstanding;
        // The task holds its own reference, so the provider lives until its answer has run even if
        // the test drops its pointer.
        const auto self = std::static_pointer_cast<FakeRefreshProvider>(shared_from_this());
        DispatchQueue::globalQueue()->asyncAfter(5ms, [self, completion, fails, equities] {
            {
                std::lock_guard lock(self->m_mutex);
                self->m_answerThreads.insert(std::this_thread::get_id());
            }
            if (fails) {
                completion(Result<void>::failure(QuoteProviderError::dataInconsistency(QStringLiteral("Feed down."))));
            } else {
                // The equities are changed synchronously on the main queue, so the new currency
                // and price are in place before the completion tells the manager.
                DispatchQueue::mainQueue()->sync([&] {
                    for (const auto& equity : equities) {
                        if (const auto found = self->m_descriptions.find(equity->id());
                            found != self->m_descriptions.end()) {
                            equity->setCurrency(found->second.first);
                            equity->setRecentPrice(found->second.second);
                            // Keeps each described equity alive after the request ends.
                            self->m_described.push_back(equity);
                        }
                    }
                });
                completion(Result<void>::success());
            }
            // Decremented only after the completion has returned, so a test waiting on isIdle()
            // also waits for whatever the completion set off.
            std::lock_guard lock(self->m_mutex);
            --self->m_outstanding;
        });
    }

    std::vector<Ids> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // How many requests asked for the equity.
    size_t requestsFor(const QString& id) const
    {
        std::lock_guard lock(m_mutex);
        // A request counts once however many times the equity was asked for elsewhere in it.
        return std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const Ids& asked) { return asked.contains(id); });
    }
    bool isIdle() const
    {
        std::lock_guard lock(m_mutex);
        return m_outstanding == 0;
    }
    std::set<std::thread::id> answerThreads() const
    {
        std::lock_guard lock(m_mutex);
        return m_answerThreads;
    }

private:
    const QString m_name;
    const Answer m_answer;
    // Guards the request, thread and outstanding records that workers write; the fields marked
    // main thread are left unguarded.
    mutable std::mutex m_mutex;
    std::vector<Ids> m_requests;
    std::set<std::thread::id> m_answerThreads;
    int m_outstanding = 0;
    std::map<QString, std::pair<Currency, Decimal>> m_descriptions; // main thread
    std::set<QString> m_failing;                                    // main thread
    std::vector<std::shared_ptr<EquityInfo>> m_described;           // main thread
};

std::shared_ptr<FakeRefreshProvider>
provider(const char* name, FakeRefreshProvider::Answer answer = FakeRefreshProvider::Answer::succeeds)
{
    // Providers succeed unless a test asks otherwise.
    return std::make_shared<FakeRefreshProvider>(QString::fromLatin1(name), answer);
}

// Every announcement of one type, with its sender and the thread it reached the observer on.
template <typename Announcement> class Recorder {
public:
    struct Entry {
        const void* object;
        Announcement announcement;
        std::thread::id thread;
    };

    // A null object observes every sender; with a queue the callback runs on that queue, and the
    // first test expects a recorder without one to see announcements on the answering threads.
    explicit Recorder(std::shared_ptr<DispatchQueue> queue = nullptr)
        : m_token(NotificationCenter::defaultCenter().observeWithSender<Announcement>(
              nullptr,
              [this](const Announcement& announcement, const void* sender) {
                  std::lock_guard lock(m_mutex);
                  m_entries.push_back({sender, announcement, std::this_thread::get_id()});
              },
              std::move(queue)))
    {
    }

    std::vector<Entry> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    size_t count() const { return entries().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    // Declared last, so it is destroyed first and observation ends before the entries and mutex
    // the callback uses are destroyed.
    NotificationCenter::ObserverToken m_token;
};

using WatchlistRecorder = Recorder<WatchlistEquitiesDidRefresh>;
using PortfoliosRecorder = Recorder<PortfolioEquitiesDidRefresh>;

std::shared_ptr<WorkspaceDocument::Model> workspace(std::vector<std::shared_ptr<EquityInfo>> watchlist,
                                                    WatchlistManager::PortfolioList portfolios = {})
{
    auto model = std::make_shared<WorkspaceDocument::Model>();
    model->watchlistEquities = std::move(watchlist);
    model->portfolios = std::move(portfolios);
    return model;
}

// A portfolio whose year-end snapshots hold the given equities, year by year. The equities are priced in
// its primary currency, so valuing it needs no exchange rate.
std::shared_ptr<Portfolio> portfolioHolding(const std::shared_ptr<PortfolioManager>& manager,
                                            const std::map<int64_t, std::vector<std::shared_ptr<EquityInfo>>>& byYear)
{
    // USD primary currency; each equity below is set to USD too, so valuing needs no rate.
    auto portfolio = std::make_shared<Portfolio>(manager, Currency::USD());
    for (const auto& [year, equities] : byYear) {
        PortfolioSnapshot snapshot;
        for (const auto& equity : equities) {
            equity->setCurrency(Currency::USD());
            // Every equity gets the same snapshot; these tests care only about which equities each
            // year holds.
            snapshot.setEquitySnapshot(equity, {Decimal(10), std::nullopt, Decimal(100), Decimal(0)});
        }
        portfolio->snapshotsByYear[year] = snapshot;
    }
    return portfolio;
}

void postDataSourceChanged()
{
    // Posted with no sender, which every observer registered for any sender receives.
    QuoteDataSourceDidChange{}.post(nullptr);
}

// Long enough that no timer fires within a test unless the test means it to.
constexpr WatchlistManager::Intervals kQuiet{60.0, 60.0};

TEST(WatchlistManager, RefreshesEachProviderOnceAndAnnouncesEachGroupOnItsAnsweringThread)
{
    const auto first = provider("First");
    const auto second = provider("Second");
    const auto a = first->equityInfo(QStringLiteral("A"));
    const auto b = first->equityInfo(QStringLiteral("B"));
    const auto c = second->equityInfo(QStringLiteral("C"));
    // Two workspaces watch A; only one request may ask for it.
    const auto workspaces = std::vector{workspace({a, c}), workspace({b, a})};

    WatchlistRecorder onAnsweringThread;
    // Same announcements, delivered on the main queue, where they must arrive on this thread.
    WatchlistRecorder onMainQueue(DispatchQueue::mainQueue());
    const auto manager = WatchlistManager::create([workspaces] { return workspaces; }, kQuiet);

    // Two announcements, one per answering provider, each carrying the whole refreshed set.
    ASSERT_TRUE(spinUntil([&] { return onAnsweringThread.count() == 2 && onMainQueue.count() == 2; }));
    EXPECT_EQ(first->requests(), (std::vector<Ids>{{"A", "B"}}));
    EXPECT_EQ(second->requests(), (std::vector<Ids>{{"C"}}));
    EXPECT_EQ(ids(manager->recentlyRefreshedWatchlistEquities()), (Ids{"A", "B", "C"}));

    const auto answerThreads = first->answerThreads();
    const auto allAnswerThreads = [&] {
        auto threads = answerThreads;
        threads.merge(second->answerThreads());
        return threads;
    }();
    for (const auto& entry : onAnsweringThread.entries()) {
        EXPECT_EQ(entry.object, manager.get());
        EXPECT_EQ(ids(entry.announcement.equities), (Ids{"A", "B", "C"}));
        EXPECT_NE(entry.thread, std::this_thread::get_id());
        EXPECT_TRUE(allAnswerThreads.contains(entry.thread));
    }
    for (const auto& entry : onMainQueue.entries())
        EXPECT_EQ(entry.thread, std::this_thread::get_id());
    // Waits for the workers to finish before the providers and equities go out of scope.
    EXPECT_TRUE(spinUntil([&] { return first->isIdle() && second->isIdle(); }));
}

TEST(WatchlistManager, EquityWhoseProviderIsGoneLeavesTheRefresh)
{
    const auto live = provider("Live");
    const auto a = live->equityInfo(QStringLiteral("A"));
    auto gone = provider("Gone");
    const auto orphan = gone->equityInfo(QStringLiteral("O"));
    // The orphan's weak pointer to its provider is now expired, so nothing can be asked for it.
    gone.reset();
    const auto portfolioManager = std::make_shared<PortfolioManager>(live);
    const auto held = portfolioHolding(portfolioManager, {{2023, {orphan}}});
    const auto workspaces = std::vector{workspace({orphan, a}, {held})};

    WatchlistRecorder watchlistRefreshed;
    PortfoliosRecorder portfoliosRefreshed;
    // Returns only when the refresh loop ends despite the orphan.
    const auto manager = WatchlistManager::create([workspaces] { return workspaces; }, kQuiet);
    manager->refreshDocumentEquities(workspace({orphan}, {held}));

    ASSERT_TRUE(spinUntil([&] { return watchlistRefreshed.count() == 1 && portfoliosRefreshed.count() == 1; }));
    // Leaves time for any late request or extra announcement to show before the counts are
    // checked.
    spinFor(50ms);
    EXPECT_EQ(live->requests(), (std::vector<Ids>{{"A"}}));
    EXPECT_EQ(watchlistRefreshed.count(), 1u);
    // The portfolio refresh still ends; the document refresh asked nobody and so announces nothing.
    EXPECT_EQ(portfoliosRefreshed.count(), 1u);
}

TEST(WatchlistManager, DocumentRefreshTakesWatchlistAndLatestHoldingsMinusRecentWatchlist)
{
    const auto source = provider("Source");
    const auto watched = source->equityInfo(QStringLiteral("W"));
    const auto alsoWatched = source->equityInfo(QStringLiteral("X"));
    const auto heldLately = source->equityInfo(QStringLiteral("H"));
    const auto heldEarlier = source->equityInfo(QStringLiteral("E"));
    const auto open = std::vector{workspace({watched})};
    const auto manager = WatchlistManager::create([open] { return open; }, kQuiet);
    // Waits for the initial watchlist refresh, so W counts as recently refreshed when the document
    // comes.
    ASSERT_TRUE(spinUntil([&] { return source->isIdle() && source->requests().size() == 1; }));

    const auto portfolioManager = std::make_shared<PortfolioManager>(source);
    const auto holding = portfolioHolding(portfolioManager, {{2021, {heldEarlier}}, {2023, {heldLately, watched}}});
    const auto empty = portfolioHolding(portfolioManager, {});
    // Watchlist {W, X} plus the latest year's holdings {H, W}, minus the recent {W}, gives {X, H};
    // E, held only in 2021, is left out.
    const auto read = workspace({watched, alsoWatched}, {holding, empty});

    PortfoliosRecorder onAnsweringThread;
    manager->refreshDocumentEquities(read);
    // The set is taken at the call; what the model lists later is not announced.
    read->portfolios.clear();

    ASSERT_TRUE(spinUntil([&] { return onAnsweringThread.count() == 1; }));
    EXPECT_EQ(source->requests().back(), (Ids{"X", "H"}));
    // The document refresh's set becomes the recently refreshed watchlist equities.
    EXPECT_EQ(ids(manager->recentlyRefreshedWatchlistEquities()), (Ids{"X", "H"}));
    const auto entry = onAnsweringThread.entries().front();
    EXPECT_EQ(entry.object, manager.get());
    EXPECT_EQ(entry.announcement.portfolios, (WatchlistManager::PortfolioList{holding, empty}));
    EXPECT_NE(entry.thread, std::this_thread::get_id());
    EXPECT_TRUE(source->answerThreads().contains(entry.thread));
    EXPECT_TRUE(spinUntil([&] { return source->isIdle(); }));
}

TEST(WatchlistManager, DocumentRefreshTakesTheExchangeRatesThatValueTheHoldings)
{
    const auto source = provider("Source");
    const auto manager =
        WatchlistManager::create([] { return std::vector<std::shared_ptr<WorkspaceDocument::Model>>{}; }, kQuiet);
    const auto portfolioManager = std::make_shared<PortfolioManager>(source);
    const auto inCAD = source->equityInfo(QStringLiteral("C"));
    const auto holding = portfolioHolding(portfolioManager, {{2023, {inCAD}}});
    // Set after portfolioHolding, which makes every equity USD, so the holding is now in CAD
    // against a USD portfolio.
    inCAD->setCurrency(*Currency::byCode(QStringLiteral("CAD")));

    manager->refreshDocumentEquities(workspace({}, {holding}));

    ASSERT_TRUE(spinUntil([&] { return !source->requests().empty() && source->isIdle(); }));
    // The rate pair from the holding's currency to the primary one goes in the same request as the
    // holding.
    EXPECT_EQ(source->requests(), (std::vector<Ids>{{"C", "FX CAD/USD"}}));
}

// On a first open nothing has described the holdings yet: their currency is unknown until their first answer,
// which names the rate pair that values them. That pair is asked for at once, and the portfolios are announced
// only once it has answered, so that they can be valued when they are announced; no pair of the unknown
// currency is ever asked for.
TEST(WatchlistManager, AsksForTheRatePairsTheFirstAnswersMakeKnownBeforeAnnouncingThePortfolios)
{
    // Valuation trace for USD: 10 shares × 187.25 = 1872.5, × 1.3712 = 2567.572 CAD; a CAD holding
    // stays at 1872.5 with no rate asked.
    const struct {
        const char* name;
        const char* currency; // of the holding, told by its first answer
        bool knownBefore;     // already described when the refresh begins
        bool rateFails;       // the quote service answers for the holding but not for the rate
        std::vector<Ids> requests;
        const char* value; // the portfolio's value when announced; null: no rate to value it
    } cases[] = {
        {"unknown currency", "USD", false, false, {{"U"}, {"FX USD/CAD"}}, "2567.572"},
        {"currency known", "USD", true, false, {{"U", "FX USD/CAD"}}, "2567.572"},
        {"unknown currency, turns out primary", "CAD", false, false, {{"U"}}, "1872.5"},
        {"unknown currency, rate fails", "USD", false, true, {{"U"}, {"FX USD/CAD"}}, nullptr},
    };
    // Each case runs once through a document refresh and once through the portfolio cycle started
    // at creation.
    for (const bool throughDocumentRefresh : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (throughDocumentRefresh ? ", document refresh" : ", portfolio refresh"));
            const auto source = provider("Source");
            const auto held = source->equityInfo(QStringLiteral("U"));
            source->describe(QStringLiteral("U"), c.currency, "187.25");
            source->describe(QStringLiteral("FX USD/CAD"), "CAD", "1.3712");
            if (c.rateFails)
                source->failFor(QStringLiteral("FX USD/CAD"));
            if (c.knownBefore)
                held->setCurrency(*Currency::byCode(QString::fromLatin1(c.currency)));
            const auto portfolioManager = std::make_shared<PortfolioManager>(source);
            // CAD primary, so a holding in USD needs the pair FX USD/CAD.
            const auto portfolio = std::make_shared<Portfolio>(portfolioManager, test::currency("CAD"));
            portfolio->snapshotsByYear[2024].setEquitySnapshot(held,
                                                               {Decimal(10), std::nullopt, Decimal(1500), Decimal(0)});
            const auto open = std::vector{workspace({}, {portfolio})};

            // Valued the moment the announcement arrives, on whatever thread it is posted.
            std::mutex mutex;
            std::vector<std::string> valuations;
            // Values at once on the main queue and records the error text instead when valuation
            // throws PortfolioManagerError.
            const auto token = PortfolioEquitiesDidRefresh::observe(nullptr, [&](const PortfolioEquitiesDidRefresh&) {
                std::string valued;
                DispatchQueue::mainQueue()->sync([&] {
                    try {
                        valued = portfolioManager->valuation(portfolio).totalValue.toString().toStdString();
                    } catch (const PortfolioManagerError& error) {
                        valued = error.errorDescription().toStdString();
                    }
                });
                std::lock_guard lock(mutex);
                valuations.push_back(valued);
            });
            const auto announced = [&] {
                std::lock_guard lock(mutex);
                return valuations.size();
            };
            testing::internal::CaptureStdout();
            // With no workspace function the manager's cycles find nothing, so only the document
            // refresh asks the source.
            const auto manager = throughDocumentRefresh ? WatchlistManager::create(nullptr, kQuiet)
                                                        : WatchlistManager::create([open] { return open; }, kQuiet);
            if (throughDocumentRefresh)
                manager->refreshDocumentEquities(open.front());

            // The manager without workspaces announces the end of its empty portfolio refresh first.
            const size_t expected = throughDocumentRefresh ? 2 : 1;
            const bool came = spinUntil([&] { return announced() >= expected && source->isIdle(); });
            // Catches any late request, such as a pair of the unknown currency, before the
            // requests are compared.
            spinFor(30ms);
            const std::string output = testing::internal::GetCapturedStdout();
            ASSERT_TRUE(came);
            EXPECT_EQ(shown(source->requests()), shown(c.requests));
            EXPECT_EQ(output.find("XXX"), std::string::npos) << output;
            std::lock_guard lock(mutex);
            // Exactly as many announcements as expected: no second portfolio announcement after
            // the rate answers.
            ASSERT_EQ(valuations.size(), expected);
            if (c.value) {
                // Shares × price × rate, exactly.
                const auto value = Decimal::parse(valuations.back());
                EXPECT_TRUE(value) << valuations.back();
                // A CAD holding is already in the primary currency, so its rate is 1.
                const Decimal rate = std::string_view(c.currency) == "CAD" ? Decimal(1) : test::dec("1.3712");
                if (value) {
                    EXPECT_EQ(*value, test::dec(c.value));
                    EXPECT_EQ(*value, Decimal(10) * test::dec("187.25") * rate);
                }
            } else {
                EXPECT_EQ(valuations.back(), "Foreign exchange rate is missing for USD.");
            }
        }
    }
}

TEST(WatchlistManager, PortfolioRefreshLeavesOutRecentWatchlistAndEndsOnTheMainThread)
{
    const auto source = provider("Source");
    const auto watchedAndHeld = source->equityInfo(QStringLiteral("W"));
    const auto held = source->equityInfo(QStringLiteral("H"));
    const auto soldEarlier = source->equityInfo(QStringLiteral("S"));
    const auto portfolioManager = std::make_shared<PortfolioManager>(source);
    const auto holding = portfolioHolding(portfolioManager, {{2022, {soldEarlier}}, {2023, {held, watchedAndHeld}}});
    auto goneManager = std::make_shared<PortfolioManager>(source);
    const auto orphaned = portfolioHolding(goneManager, {{2023, {soldEarlier}}});
    goneManager.reset();
    // W is watched and held; H is held only in the latest year; S is held only in 2022 and, in the
    // second workspace, by a portfolio whose manager is gone.
    const auto workspaces = std::vector{workspace({watchedAndHeld}, {holding}), workspace({}, {orphaned})};

    PortfoliosRecorder ended;
    const auto manager = WatchlistManager::create([workspaces] { return workspaces; }, kQuiet);

    ASSERT_TRUE(spinUntil([&] { return ended.count() == 1; }));
    // The watchlist refresh covered W; the orphaned portfolio is skipped but still counted and announced.
    EXPECT_EQ(source->requests(), (std::vector<Ids>{{"W"}, {"H"}}));
    const auto entry = ended.entries().front();
    EXPECT_EQ(entry.object, manager.get());
    EXPECT_EQ(entry.thread, std::this_thread::get_id());
    EXPECT_EQ(entry.announcement.portfolios, (WatchlistManager::PortfolioList{holding, orphaned}));
    // At least one provider answered this portfolio refresh.
    EXPECT_TRUE(entry.announcement.anyAnswered);
    EXPECT_TRUE(spinUntil([&] { return source->isIdle(); }));
}

TEST(WatchlistManager, WithoutWorkspacesBothCyclesKeepRunningAndAskNobody)
{
    WatchlistRecorder watchlistRefreshed;
    PortfoliosRecorder ended;
    testing::internal::CaptureStdout();
    // Intervals in seconds: each cycle runs every 50 ms.
    const auto manager = WatchlistManager::create(nullptr, {0.05, 0.05});

    const bool cycled = spinUntil([&] { return ended.count() >= 3; });
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(cycled);
    EXPECT_EQ(watchlistRefreshed.count(), 0u);
    for (const auto& entry : ended.entries())
        EXPECT_TRUE(entry.announcement.portfolios.empty());
    // Even a cycle with nothing to ask logs its end with a count of zero.
    EXPECT_NE(output.find("Watchlist finished refreshing 0 portfolios.\n"), std::string::npos) << output;
}

TEST(WatchlistManager, FailedRefreshAnnouncesNothingAndStopsNeitherCycle)
{
    using Answer = FakeRefreshProvider::Answer;
    const auto failing = provider("Failing", Answer::fails);
    const auto faulty = provider("Faulty", Answer::throws);
    const auto watched = failing->equityInfo(QStringLiteral("W"));
    const auto held = faulty->equityInfo(QStringLiteral("H"));
    const auto portfolioManager = std::make_shared<PortfolioManager>(failing);
    const auto holding = portfolioHolding(portfolioManager, {{2023, {held}}});
    const auto workspaces = std::vector{workspace({watched}, {holding})};

    WatchlistRecorder watchlistRefreshed;
    PortfoliosRecorder ended;
    testing::internal::CaptureStdout();
    auto manager = WatchlistManager::create([workspaces] { return workspaces; }, {0.05, 0.05});
    manager->refreshDocumentEquities(workspace({failing->equityInfo(QStringLiteral("D"))}));

    // Three watchlist requests and three portfolio endings show that both cycles went on after
    // failures.
    const bool cycled = spinUntil([&] { return failing->requestsFor("W") >= 3 && ended.count() >= 3; });
    // Dropping the manager stops its cycles, so waiting for idle below leaves no worker writing
    // output after the capture ends.
    manager.reset();
    spinUntil([&] { return failing->isIdle(); });
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(cycled);
    // The document refresh runs once and is not repeated by the cycles.
    EXPECT_EQ(failing->requestsFor("D"), 1u);
    // The throwing provider is asked again on each cycle; its throw stops neither cycle.
    EXPECT_GE(faulty->requestsFor("H"), 3u);
    EXPECT_EQ(watchlistRefreshed.count(), 0u);
    // Every announcement that came is the end of a portfolio refresh, none of the document refresh, and says
    // that no provider answered.
    for (const auto& entry : ended.entries()) {
        EXPECT_EQ(entry.announcement.portfolios.size(), 1u);
        EXPECT_FALSE(entry.announcement.anyAnswered);
    }
    // Each failure is logged with the request's size, the provider's name and the error text.
    for (const char* line : {"Watchlist error occurred while refreshing 1 equities in Failing: Feed down.\n",
                             "Watchlist error occurred while refreshing 1 equities in Faulty: Not available.\n",
                             "Watchlist finished refreshing 1 portfolios.\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\nin:\n" << output;
}

TEST(WatchlistManager, DataSourceChangesRefreshAtOnceAndLeaveOneTimerOfEachKind)
{
    const auto source = provider("Source");
    const auto watched = source->equityInfo(QStringLiteral("W"));
    const auto held = source->equityInfo(QStringLiteral("H"));
    const auto portfolioManager = std::make_shared<PortfolioManager>(source);
    const auto workspaces = std::vector{workspace({watched}, {portfolioHolding(portfolioManager, {{2023, {held}}})})};

    PortfoliosRecorder ended;
    // Long enough that a loaded machine (the ThreadSanitizer run) cannot stretch the quiet check below into
    // the next refresh.
    constexpr double interval = 2;
    const auto manager = WatchlistManager::create([workspaces] { return workspaces; }, {interval, interval});
    // Waits for the refresh started at creation to end, so the counts below start from one.
    ASSERT_TRUE(spinUntil([&] { return ended.count() == 1; }));

    for (int i = 0; i < 3; ++i)
        postDataSourceChanged();
    // Checked without spinning, so each post must send the watchlist request before it returns:
    // one initial plus three.
    EXPECT_EQ(source->requestsFor("W"), 4u) << "each change refreshes the watchlist at once";
    ASSERT_TRUE(spinUntil([&] { return ended.count() == 4; }));

    // One timer of each kind: one more refresh of each after the interval, then none for a while.
    ASSERT_TRUE(spinUntil([&] { return source->requestsFor("W") == 5 && ended.count() == 5; }, 10s));
    // A quarter interval, 500 ms, in which no further refresh may start.
    spinFor(std::chrono::milliseconds(static_cast<int>(interval * 1000 / 4)));
    EXPECT_EQ(source->requestsFor("W"), 5u);
    EXPECT_EQ(ended.count(), 5u);
    // H is asked in each portfolio refresh, so it matches the count of endings.
    EXPECT_EQ(source->requestsFor("H"), 5u);
    EXPECT_TRUE(spinUntil([&] { return source->isIdle(); }));
}

} // namespace
} // namespace quorvel
