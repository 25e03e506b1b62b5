/*
 * Tests NotificationCenter. Observers register for an announcement type, optionally for one sender
 * and on a dispatch queue, and get back an ObserverToken whose lifetime holds the registration.
 * The tests check which observers a post reaches and in what order, and what happens when
 * observers are added or removed during a post. They also cover delivery on the main queue or a
 * serial queue, concurrent use from several threads, and how postLending gives the announcement
 * back to the poster. Announcement types are plain structs with a static name(). Queued work is
 * awaited with spinUntil, or with a fixed spinFor where the point is that nothing arrives.
 */
#include "NotificationCenter.h"

#include "Dispatch.h"
#include "EventLoop.h"
#include "ObserveOnMainQueue.h"

#include <QObject>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::test::spinFor;
using quorvel::test::spinUntil;

namespace {

// Announcements of the shape the application's have: a name and the values they carry.
struct DidChange {
    // A shared_ptr lets a test check that the very object posted is the one received.
    std::shared_ptr<QString> portfolio;
    std::vector<int> inserted;
    static QString name() { return QStringLiteral("test.didChange"); }
};

struct DidRefresh {
    static QString name() { return QStringLiteral("test.didRefresh"); }
};

// Another type under DidChange's name.
struct Impostor {
    int value = 0;
    // Same name as DidChange; the impostor case shows that a post of one type still reaches only
    // that type's observers.
    static QString name() { return DidChange::name(); }
};

// An announcement of the default centre, as the application's are.
struct Pinged {
    int n = 0;
    static QString name() { return QStringLiteral("test.pinged"); }
    [[nodiscard]] static NotificationCenter::ObserverToken
    observe(const void* sender, std::function<void(const Pinged&)> handler, std::shared_ptr<DispatchQueue> queue)
    {
        // Forwards to the process-wide default centre, where the view test also posts.
        return NotificationCenter::defaultCenter().observe(sender, std::move(handler), std::move(queue));
    }
};

struct PingedView : QObject {
    std::vector<int> received;
    bool onMainThread = true;
    // Shared so the count can still be read after the view is destroyed, which is how the view
    // test shows a queued delivery never arrived.
    std::shared_ptr<int> deliveries = std::make_shared<int>(0); // outlives the view, for whoever counts
    void pinged(const Pinged& ping)
    {
        ++*deliveries;
        received.push_back(ping.n);
        // Once any delivery runs off the main thread this stays false.
        onMainThread = onMainThread && DispatchQueue::isMainThread();
    }
};

} // namespace

TEST(NotificationCenter, PostCallsMatchingObserversSynchronouslyInRegistrationOrder)
{
    NotificationCenter center;
    int sender = 0;
    int otherSender = 0;
    std::vector<QString> calls;
    // record builds one observer per label; each captures calls by reference and its label by
    // value.
    const auto record = [&calls](const QString& who) { return [&calls, who](const auto&) { calls.push_back(who); }; };
    auto byTypeAndSender = center.observe<DidChange>(&sender, record("type+sender"));
    auto byType = center.observe<DidChange>(nullptr, record("type"));
    auto byOtherSender = center.observe<DidChange>(&otherSender, record("other sender"));
    auto otherType = center.observe<DidRefresh>(nullptr, record("other type"));
    auto sameNameOtherType = center.observe<Impostor>(nullptr, record("impostor"));

    struct Case {
        std::function<void()> post;
        const char* what;
        std::vector<QString> expected;
    };
    // Matching observers are called in registration order. An observer with a null sender matches
    // every sender, one bound to a sender matches only that sender, and a post with no sender
    // reaches only observers with a null sender.
    const std::vector<Case> cases{
        {[&] { center.post(DidChange{}, &sender); }, "change from sender", {"type+sender", "type"}},
        {[&] { center.post(DidChange{}, nullptr); }, "change from nobody", {"type"}},
        {[&] { center.post(DidChange{}, &otherSender); }, "change from other", {"type", "other sender"}},
        {[&] { center.post(DidRefresh{}, &sender); }, "refresh", {"other type"}},
        {[&] { center.post(Impostor{}, &sender); }, "impostor", {"impostor"}},
    };
    for (const auto& c : cases) {
        // Cleared before each case so each expectation sees only that post's calls.
        calls.clear();
        c.post();
        EXPECT_EQ(calls, c.expected) << c.what;
    }
}

TEST(NotificationCenter, AnnouncementCarriesItsValuesToTheObserver)
{
    NotificationCenter center;
    auto portfolio = std::make_shared<QString>(QStringLiteral("Retirement"));
    std::optional<DidChange> received;
    auto token = center.observe<DidChange>(nullptr, [&](const DidChange& change) { received = change; });

    center.post(DidChange{portfolio, {3, 4}}, nullptr);
    ASSERT_TRUE(received);
    // Comparing the shared pointers checks that the same object arrived, not merely an equal
    // string.
    EXPECT_EQ(received->portfolio, portfolio);
    EXPECT_EQ(received->inserted, (std::vector<int>{3, 4}));
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalledAndAddedOneWaitsForTheNextPost)
{
    NotificationCenter center;
    int laterCalls = 0;
    int addedCalls = 0;
    NotificationCenter::ObserverToken later;
    NotificationCenter::ObserverToken added;
    // The first observer removes the later one and adds a new one in the middle of the post;
    // isActive stops it adding again on the second post.
    auto first = center.observe<DidChange>(nullptr, [&](const DidChange&) {
        later.reset();
        if (!added.isActive())
            added = center.observe<DidChange>(nullptr, [&](const DidChange&) { ++addedCalls; });
    });
    later = center.observe<DidChange>(nullptr, [&](const DidChange&) { ++laterCalls; });

    center.post(DidChange{}, nullptr);
    // later was removed before its turn in the same post, so it never ran, and added, registered
    // during the post, is not reached by it.
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(addedCalls, 0);
    center.post(DidChange{}, nullptr);
    // The next post does reach the added observer, exactly once.
    EXPECT_EQ(addedCalls, 1);
}

TEST(NotificationCenter, TokenRemovesItsObserverWhenDestroyedAndSurvivesMovesAndItsCentre)
{
    int calls = 0;
    auto center = std::make_unique<NotificationCenter>();
    {
        auto token = center->observe<DidChange>(nullptr, [&](const DidChange&) { ++calls; });
        // Moving hands over the registration: the moved-from token is inactive, and destroying it
        // removes nothing.
        NotificationCenter::ObserverToken moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        center->post(DidChange{}, nullptr);
        EXPECT_EQ(calls, 1);
    }
    // moved has gone out of scope, taking its observer with it.
    center->post(DidChange{}, nullptr);
    EXPECT_EQ(calls, 1);

    auto outliving = center->observe<DidChange>(nullptr, [&](const DidChange&) { ++calls; });
    // The centre is destroyed while a token for it still exists.
    center.reset();
    outliving.reset(); // the centre is gone: removal does nothing and does not crash
    EXPECT_FALSE(outliving.isActive());
}

TEST(NotificationCenter, MainQueueObserverRunsInsideAMainThreadPostAndLaterForOtherThreads)
{
    NotificationCenter center;
    int calls = 0;
    bool alwaysOnMainThread = true;
    auto token = center.observe<DidRefresh>(
        nullptr,
        [&](const DidRefresh&) {
            ++calls;
            alwaysOnMainThread = alwaysOnMainThread && DispatchQueue::isMainThread();
        },
        DispatchQueue::mainQueue());

    center.post(DidRefresh{}, nullptr);
    EXPECT_EQ(calls, 1); // inside the post, as the ledger's change notification needs

    // posted finishes when the block has run, so after the wait the post has already returned on
    // the other thread.
    DispatchGroup posted;
    DispatchQueue::globalQueue()->async(posted, [&center] { center.post(DidRefresh{}, nullptr); });
    ASSERT_TRUE(posted.wait(10s));
    EXPECT_EQ(calls, 1); // queued for the main queue, not run on the posting thread
    ASSERT_TRUE(spinUntil([&] { return calls == 2; }));
    EXPECT_TRUE(alwaysOnMainThread);

    // Removed while the delivery waits in the queue: never called.
    DispatchQueue::globalQueue()->async(posted, [&center] { center.post(DidRefresh{}, nullptr); });
    ASSERT_TRUE(posted.wait(10s));
    token.reset();
    // A fixed wait instead of spinUntil, since the point is that calls never changes.
    spinFor(50ms);
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, ObserversOnASerialQueueGetEveryPostInOrder)
{
    NotificationCenter center;
    auto queue = DispatchQueue::create(QStringLiteral("test.observer"));
    std::vector<int> received; // touched only on the queue
    auto token = center.observe<DidChange>(
        nullptr, [&](const DidChange& change) { received.push_back(change.inserted.front()); }, queue);
    for (int i = 0; i < 20; ++i)
        center.post(DidChange{nullptr, {i}}, nullptr);
    // An empty sync on the serial queue returns only after every delivery queued before it has
    // run, so received is complete and the queue no longer touches it.
    queue->sync([] {});
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(received, expected);
}

TEST(NotificationCenter, ThreadsRegisterPostAndRemoveConcurrently)
{
    NotificationCenter center;
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> missed{0};
    std::atomic<int> foreign{0};
    std::array<int, kThreads> senders{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                int received = 0;
                // Each round registers an observer bound to the thread's own sender, posts twice,
                // and drops the token at the end of the round. Registration, posting and removal
                // therefore interleave across threads.
                auto token =
                    center.observeWithSender<DidChange>(&senders[t], [&](const DidChange&, const void* sender) {
                        if (sender != &senders[t])
                            ++foreign;
                        ++received;
                    });
                center.post(DidChange{}, &senders[t]);
                center.post(DidChange{}, nullptr); // matches nobody: every observer names its sender
                // received is new each round, so exactly one call means the observer got its own
                // post and not the null-sender post or another thread's.
                if (received != 1)
                    ++missed;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(foreign, 0);
}

TEST(NotificationCenter, AViewObservesOnTheMainQueueOnlyWhileItLives)
{
    // Returns once the post has returned on a global-queue thread; the main-queue delivery may
    // still be waiting.
    const auto postFromAnotherThread = [](int n) {
        DispatchGroup posted;
        DispatchQueue::globalQueue()->async(posted,
                                            [n] { NotificationCenter::defaultCenter().post(Pinged{n}, nullptr); });
        return posted.wait(10s);
    };
    auto view = std::make_unique<PingedView>();
    // The token ties the observation to the view; the end of the test shows nothing reaches the
    // view once it is destroyed, even a delivery already queued.
    auto token = observeOnMainQueue(view.get(), &PingedView::pinged);
    NotificationCenter::defaultCenter().post(Pinged{1}, nullptr);
    ASSERT_TRUE(postFromAnotherThread(2));
    ASSERT_TRUE(spinUntil([&] { return view->received.size() == 2; }));
    EXPECT_EQ(view->received, (std::vector<int>{1, 2}));
    EXPECT_TRUE(view->onMainThread);

    // Gone while the delivery waits in the queue: nothing reaches it.
    const std::shared_ptr<int> deliveries = view->deliveries;
    ASSERT_TRUE(postFromAnotherThread(3));
    // The view is destroyed while the third ping may still be queued; deliveries keeps the count
    // readable afterwards.
    view.reset();
    spinFor(50ms);
    // Two: the earlier pings only.
    EXPECT_EQ(*deliveries, 2);
}

TEST(NotificationCenter, ALentAnnouncementReachesObserversUncopiedAndComesBackHoweverThePostEnds)
{
    NotificationCenter center;
    auto queue = DispatchQueue::create(QStringLiteral("test.lent"));
    const int* seenNow = nullptr;
    std::vector<int> seenLater; // touched only on the queue until it is synchronised
    // now runs inside the post and records the address of the vector's buffer; later runs on the
    // serial queue.
    auto now = center.observe<DidChange>(nullptr, [&](const DidChange& change) { seenNow = change.inserted.data(); });
    auto later = center.observe<DidChange>(
        nullptr, [&](const DidChange& change) { seenLater = change.inserted; }, queue);

    DidChange change{nullptr, {1, 2, 3}};
    // The buffer address identifies the vector: any copy on the way would show a different address
    // to the observer or to the poster.
    const int* data = change.inserted.data();
    center.postLending(change, nullptr);
    EXPECT_EQ(seenNow, data) << "observers called during the post see the very value";
    EXPECT_EQ(change.inserted.data(), data) << "and the poster has it back";
    // Changing the poster's vector after the post must not reach the queued observer, which is
    // checked once the queue is synchronised.
    change.inserted.assign({7}); // the poster's again: the queued observer has a copy of its own
    queue->sync([] {});
    EXPECT_EQ(seenLater, (std::vector<int>{1, 2, 3}));

    // An observer's exception ends the post and reaches the poster, who has the announcement back all the same.
    auto throwing =
        center.observe<DidChange>(nullptr, [](const DidChange&) { throw std::runtime_error("observer failed"); });
    DidChange failing{nullptr, {4, 5}};
    // later was registered before the throwing observer, so its copy was queued before the
    // exception ended the post, as the check on seenLater below shows.
    EXPECT_THROW(center.postLending(failing, nullptr), std::runtime_error);
    EXPECT_EQ(failing.inserted, (std::vector<int>{4, 5}));
    queue->sync([] {});
    EXPECT_EQ(seenLater, (std::vector<int>{4, 5}));
}
