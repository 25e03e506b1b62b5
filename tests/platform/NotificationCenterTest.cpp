#include "NotificationCenter.h"

#include "Dispatch.h"
#include "EventLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::test::spinFor;
using quorvel::test::spinUntil;

namespace {

const QString kDidChange = QStringLiteral("vemtar.quorvel.PortfolioManager.didChangePortfolio");
const QString kDidRefresh = QStringLiteral("vemtar.quorvel.WatchlistManager.didRefreshWatchlistEquities");

struct Changes {
    std::vector<int> inserted;
};

} // namespace

TEST(NotificationCenter, PostCallsMatchingObserversSynchronouslyInRegistrationOrder)
{
    NotificationCenter center;
    int sender = 0;
    int otherSender = 0;
    std::vector<QString> calls;
    const auto record = [&calls](const QString& who) {
        return [&calls, who](const NotificationCenter::Notification&) { calls.push_back(who); };
    };
    auto byNameAndSender = center.addObserver(kDidChange, &sender, record("name+sender"));
    auto byName = center.addObserver(kDidChange, nullptr, record("name"));
    auto byOtherSender = center.addObserver(kDidChange, &otherSender, record("other sender"));
    auto anyName = center.addObserver(QString(), nullptr, record("any"));
    auto otherName = center.addObserver(kDidRefresh, nullptr, record("other name"));

    struct Case {
        QString name;
        const void* object;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases{
        {kDidChange, &sender, {"name+sender", "name", "any"}},
        {kDidChange, nullptr, {"name", "any"}},
        {kDidChange, &otherSender, {"name", "other sender", "any"}},
        {kDidRefresh, &sender, {"any", "other name"}},
        {QStringLiteral("unheard"), &sender, {"any"}},
    };
    for (const auto& c : cases) {
        calls.clear();
        center.post(c.name, c.object);
        EXPECT_EQ(calls, c.expected) << c.name.toStdString();
    }
}

TEST(NotificationCenter, UserInfoCarriesSharedObjectsAndStructsToTheObserver)
{
    NotificationCenter center;
    auto portfolio = std::make_shared<QString>(QStringLiteral("Retirement"));
    std::shared_ptr<QString> receivedPortfolio;
    std::optional<std::vector<int>> receivedInserted;
    bool wrongTypeIsNull = false;
    bool missingIsNull = false;
    auto token = center.addObserver(kDidChange, nullptr, [&](const NotificationCenter::Notification& notification) {
        if (const auto* value = notification.value<std::shared_ptr<QString>>(QStringLiteral("portfolio")))
            receivedPortfolio = *value;
        if (const auto* changes = notification.value<Changes>(QStringLiteral("changes")))
            receivedInserted = changes->inserted;
        wrongTypeIsNull = notification.value<int>(QStringLiteral("portfolio")) == nullptr;
        missingIsNull = notification.value<int>(QStringLiteral("manager")) == nullptr;
    });

    center.post(kDidChange, nullptr,
                {{QStringLiteral("portfolio"), portfolio}, {QStringLiteral("changes"), Changes{{3, 4}}}});
    EXPECT_EQ(receivedPortfolio, portfolio);
    EXPECT_EQ(receivedInserted, (std::vector<int>{3, 4}));
    EXPECT_TRUE(wrongTypeIsNull);
    EXPECT_TRUE(missingIsNull);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalledAndAddedOneWaitsForTheNextPost)
{
    NotificationCenter center;
    int laterCalls = 0;
    int addedCalls = 0;
    NotificationCenter::ObserverToken later;
    NotificationCenter::ObserverToken added;
    auto first = center.addObserver(kDidChange, nullptr, [&](const NotificationCenter::Notification&) {
        later.reset();
        if (!added.isActive())
            added = center.addObserver(kDidChange, nullptr, [&](const auto&) { ++addedCalls; });
    });
    later = center.addObserver(kDidChange, nullptr, [&](const auto&) { ++laterCalls; });

    center.post(kDidChange);
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(addedCalls, 0);
    center.post(kDidChange);
    EXPECT_EQ(addedCalls, 1);
}

TEST(NotificationCenter, TokenRemovesItsObserverWhenDestroyedAndSurvivesMovesAndItsCentre)
{
    int calls = 0;
    auto center = std::make_unique<NotificationCenter>();
    {
        auto token = center->addObserver(kDidChange, nullptr, [&](const auto&) { ++calls; });
        NotificationCenter::ObserverToken moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        center->post(kDidChange);
        EXPECT_EQ(calls, 1);
    }
    center->post(kDidChange);
    EXPECT_EQ(calls, 1);

    auto outliving = center->addObserver(kDidChange, nullptr, [&](const auto&) { ++calls; });
    center.reset();
    outliving.reset(); // the centre is gone: removal does nothing and does not crash
    EXPECT_FALSE(outliving.isActive());
}

TEST(NotificationCenter, MainQueueObserverRunsInsideAMainThreadPostAndLaterForOtherThreads)
{
    NotificationCenter center;
    int calls = 0;
    bool alwaysOnMainThread = true;
    auto token = center.addObserver(
        kDidRefresh, nullptr,
        [&](const auto&) {
            ++calls;
            alwaysOnMainThread = alwaysOnMainThread && DispatchQueue::isMainThread();
        },
        DispatchQueue::mainQueue());

    center.post(kDidRefresh);
    EXPECT_EQ(calls, 1); // inside the post, as the ledger's change notification needs

    DispatchGroup posted;
    DispatchQueue::globalQueue()->async(posted, [&center] { center.post(kDidRefresh); });
    ASSERT_TRUE(posted.wait(10s));
    EXPECT_EQ(calls, 1); // queued for the main queue, not run on the posting thread
    ASSERT_TRUE(spinUntil([&] { return calls == 2; }));
    EXPECT_TRUE(alwaysOnMainThread);

    // Removed while the delivery waits in the queue: never called.
    DispatchQueue::globalQueue()->async(posted, [&center] { center.post(kDidRefresh); });
    ASSERT_TRUE(posted.wait(10s));
    token.reset();
    spinFor(50ms);
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, ObserversOnASerialQueueGetEveryPostInOrder)
{
    NotificationCenter center;
    auto queue = DispatchQueue::create(QStringLiteral("test.observer"));
    std::vector<int> received; // touched only on the queue
    auto token = center.addObserver(
        kDidChange, nullptr,
        [&](const NotificationCenter::Notification& notification) {
            received.push_back(*notification.value<int>(QStringLiteral("n")));
        },
        queue);
    for (int i = 0; i < 20; ++i)
        center.post(kDidChange, nullptr, {{QStringLiteral("n"), i}});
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
                auto token = center.addObserver(kDidChange, &senders[t], [&](const auto& notification) {
                    if (notification.object != &senders[t])
                        ++foreign;
                    ++received;
                });
                center.post(kDidChange, &senders[t]);
                center.post(kDidChange, nullptr); // matches nobody: every observer names its sender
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
