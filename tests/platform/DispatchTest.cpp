/*
 * Tests of DispatchQueue, DispatchGroup and DispatchWorkItem, covering serial, concurrent and
 * inactive queues, barriers, delayed blocks, the main queue, sync, cancellation, escaping
 * exceptions and concurrentPerform. The test body runs on the main thread, and the main queue's
 * blocks run only while it waits in spinUntil or spinFor. Gates, atomics and groups let pool
 * threads hold still or report what they saw, so each ordering claim is checked from the test
 * thread afterwards. DispatchContext::holdsUpMainThread tells a block whether the main thread is
 * blocked waiting for it.
 */
#include "Dispatch.h"

#include "DispatchContext.h"
#include "EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::test::spinFor;
using quorvel::test::spinUntil;

namespace {

// A one-way gate that blocks threads until it is opened.
class Gate {
public:
    void open()
    {
        // The flag is set under the mutex before notifying, so a waiter cannot check it, miss the
        // wakeup and then sleep.
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m_mutex);
        // Returns true at once if already open, otherwise true when opened or false once the
        // timeout passes. The predicate also absorbs spurious wakeups. The gate never closes
        // again.
        return m_opened.wait_for(lock, timeout, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace

TEST(DispatchQueue, SerialQueueRunsBlocksOneAtATimeInSubmissionOrderOffTheMainThread)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.serial"));
    constexpr int kBlocks = 200;
    std::vector<int> order; // touched only by the queue's blocks, read after sync()
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> ranOnMainThread{false};
    for (int i = 0; i < kBlocks; ++i) {
        // Each block records whether another block was running beside it and whether it ran on the
        // main thread. Sleeping on every 16th block widens the window in which an overlap would
        // show.
        queue->async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            if (DispatchQueue::isMainThread())
                ranOnMainThread = true;
            order.push_back(i);
            if (i % 16 == 0)
                std::this_thread::sleep_for(1ms);
            running.fetch_sub(1);
        });
    }
    // An empty sync returns only after every earlier block has run, which is what lets order be
    // read here without a lock.
    queue->sync([] {});

    std::vector<int> expected(kBlocks);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(ranOnMainThread);
    EXPECT_EQ(queue->label(), QStringLiteral("test.serial"));
}

TEST(DispatchQueue, InactiveConcurrentQueueRunsNothingUntilActivatedThenRunsItsBlocksTogether)
{
    // The third argument creates the queue inactive.
    auto queue = DispatchQueue::create(QStringLiteral("test.inactive"), DispatchQueue::Kind::concurrent, true);
    constexpr int kBlocks = 3;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int sawAllRunning = 0;
    DispatchGroup group;
    for (int i = 0; i < kBlocks; ++i) {
        queue->async(group, [&] {
            // The condition-variable wait releases the mutex while waiting, so the other blocks
            // can take it and count themselves in.
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // Only blocks that run at the same time can all see each other start.
            if (changed.wait_for(lock, 10s, [&] { return started == kBlocks; }))
                ++sawAllRunning;
        });
    }
    // The timed wait returning false shows the group still has work, and started being 0 shows
    // none of it began before activate().
    EXPECT_FALSE(group.wait(100ms));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(started, 0);
    }

    queue->activate();
    queue->activate(); // later activations do nothing
    ASSERT_TRUE(group.wait(20s));
    std::lock_guard lock(mutex);
    EXPECT_EQ(sawAllRunning, kBlocks);
}

TEST(DispatchQueue, SyncOnAnInactiveQueueWaitsForActivation)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.inactive.sync"), DispatchQueue::Kind::serial, true);
    std::atomic<bool> ran{false};
    std::atomic<bool> activated{false};
    std::atomic<bool> ranBeforeActivation{false};
    DispatchGroup caller;
    // The sync is issued from a pool thread because it blocks until activation. On the test
    // thread, nothing would be left to call activate().
    DispatchQueue::globalQueue()->async(caller, [&] {
        queue->sync([&] {
            ranBeforeActivation = !activated.load();
            ran = true;
        });
    });
    EXPECT_FALSE(caller.wait(100ms));
    // activated is set before activate(), so a block that still reads false ran too early.
    activated = true;
    queue->activate();
    ASSERT_TRUE(caller.wait(20s));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ranBeforeActivation);
}

TEST(DispatchQueue, BarrierWaitsForEarlierBlocksAndHoldsBackLaterOnes)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.barrier"), DispatchQueue::Kind::concurrent);
    Gate earlierMayFinish;
    std::atomic<int> running{0};
    std::atomic<int> earlierFinished{0};
    std::atomic<bool> barrierFinished{false};
    std::atomic<int> laterBeforeBarrier{0};
    int finishedSeenByBarrier = -1;
    int runningBesideBarrier = -1;
    DispatchGroup group;

    for (int i = 0; i < 4; ++i) {
        queue->async(group, [&] {
            ++running;
            // The four earlier blocks park at the gate, so the barrier cannot legitimately start
            // until it opens.
            earlierMayFinish.wait();
            ++earlierFinished;
            --running;
        });
    }
    queue->asyncBarrier(group, [&] {
        finishedSeenByBarrier = earlierFinished.load();
        runningBesideBarrier = running.load();
        std::this_thread::sleep_for(20ms);
        barrierFinished = true;
    });
    for (int i = 0; i < 4; ++i) {
        queue->async(group, [&] {
            // Later blocks count themselves if they run before the barrier has finished.
            if (!barrierFinished)
                ++laterBeforeBarrier;
        });
    }
    // The pause gives a faulty queue time to start the barrier or the later blocks early, before
    // the earlier ones are released.
    std::this_thread::sleep_for(30ms);
    earlierMayFinish.open();

    ASSERT_TRUE(group.wait(20s));
    EXPECT_EQ(finishedSeenByBarrier, 4);
    EXPECT_EQ(runningBesideBarrier, 0);
    EXPECT_EQ(laterBeforeBarrier, 0);
}

TEST(DispatchGroup, NotifiesOnceOnTheMainQueueAfterWorkAnsweredOnPoolThreads)
{
    DispatchGroup group;
    constexpr int kRequests = 8;
    std::atomic<int> answered{0};
    int notifications = 0;
    int answeredWhenNotified = -1;
    bool notifiedOnMainThread = false;

    // Requests answered later on pool threads, the way providers call back.
    for (int i = 0; i < kRequests; ++i) {
        // Entering before each submission keeps the group non-empty while requests are
        // outstanding. The block leaves through its captured copy, which the test expects to act
        // on the same count.
        group.enter();
        DispatchQueue::globalQueue(DispatchQueue::QualityOfService::userInitiated)
            ->asyncAfter(std::chrono::milliseconds(5 * i), [group, &answered]() mutable {
                ++answered;
                group.leave();
            });
    }
    // notify is registered after all enters, so it fires when the last leave brings the count to
    // zero.
    group.notify(DispatchQueue::mainQueue(), [&] {
        ++notifications;
        answeredWhenNotified = answered.load();
        notifiedOnMainThread = DispatchQueue::isMainThread();
    });

    ASSERT_TRUE(spinUntil([&] { return notifications > 0; }));
    // Spinning another 50 ms gives a second, wrong notification time to show up.
    spinFor(50ms);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(answeredWhenNotified, kRequests);
    EXPECT_TRUE(notifiedOnMainThread);
}

TEST(DispatchGroup, NotifyOnAnEmptyGroupRunsAfterTheCallReturns)
{
    DispatchGroup group;
    bool ran = false;
    // Even with nothing outstanding, notify queues the block on the main queue rather than calling
    // it inline.
    group.notify(DispatchQueue::mainQueue(), [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(spinUntil([&] { return ran; }));
}

TEST(DispatchGroup, WaitTimesOutWhileWorkIsOutstandingAndReturnsOnceItLeft)
{
    DispatchGroup group;
    // An empty group's wait succeeds at once, even with a zero timeout.
    EXPECT_TRUE(group.wait(0ms));
    group.enter();
    EXPECT_FALSE(group.wait(20ms));
    // The captured copy of the group is leaved on a pool thread 20 ms later, which ends the
    // untimed wait.
    DispatchQueue::globalQueue()->asyncAfter(20ms, [group]() mutable { group.leave(); });
    EXPECT_TRUE(group.wait());
}

TEST(DispatchWorkItem, CancelledItemThatHasNotStartedNeverRunsButStillLeavesItsGroup)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.cancel"));
    Gate release;
    // The serial queue is held by this block, so both items are still waiting when cancel() is
    // called.
    queue->async([&] { release.wait(); }); // holds the queue so the items cannot start yet

    std::atomic<bool> cancelledRan{false};
    std::atomic<bool> keptRan{false};
    auto cancelled = std::make_shared<DispatchWorkItem>([&] { cancelledRan = true; });
    auto kept = std::make_shared<DispatchWorkItem>([&] { keptRan = true; });
    DispatchGroup group;
    queue->async(group, cancelled);
    queue->async(group, kept);
    cancelled->cancel();
    release.open();

    // The wait succeeds only if the cancelled item still left the group, even though its block
    // never ran.
    ASSERT_TRUE(group.wait(20s));
    EXPECT_FALSE(cancelledRan);
    EXPECT_TRUE(keptRan);
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_FALSE(kept->isCancelled());

    // A delayed item is cancelled the same way, whether or not its delay has passed yet.
    Gate releaseAgain;
    queue->async([&] { releaseAgain.wait(); });
    std::atomic<bool> delayedRan{false};
    auto delayed = std::make_shared<DispatchWorkItem>([&] { delayedRan = true; });
    DispatchGroup delayedGroup;
    delayedGroup.enter();
    queue->asyncAfter(20ms, delayed);
    // This block's later deadline on the serial queue puts it after the delayed item's slot, so
    // when it leaves the group the cancelled item has already had its chance.
    queue->asyncAfter(40ms, [delayedGroup]() mutable { delayedGroup.leave(); });
    delayed->cancel();
    releaseAgain.open();
    ASSERT_TRUE(delayedGroup.wait(20s));
    EXPECT_FALSE(delayedRan);
}

TEST(DispatchWorkItem, CancellingARunningItemLetsItFinish)
{
    Gate started;
    Gate cancelled;
    std::atomic<bool> sawCancellation{false};
    std::shared_ptr<DispatchWorkItem> item;
    // The block captures item by reference so it can ask its own item whether it was cancelled.
    item = std::make_shared<DispatchWorkItem>([&] {
        started.open();
        cancelled.wait();
        sawCancellation = item->isCancelled();
    });
    DispatchGroup group;
    DispatchQueue::globalQueue()->async(group, item);
    ASSERT_TRUE(started.wait());
    // cancel() lands while the block is parked at the gate, so the block sees the flag yet still
    // runs to its end.
    item->cancel();
    cancelled.open();
    ASSERT_TRUE(group.wait(20s));
    EXPECT_TRUE(sawCancellation);
}

TEST(DispatchQueue, MainQueueRunsBlocksInOrderOnTheMainThreadAfterTheSubmittingCallReturns)
{
    std::vector<int> order;
    bool offMainThread = false;
    for (int i = 0; i < 50; ++i) {
        DispatchQueue::mainQueue()->async([&, i] {
            offMainThread = offMainThread || !DispatchQueue::isMainThread();
            order.push_back(i);
        });
    }
    // Nothing has run yet because main-queue blocks wait for the main thread to spin.
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(spinUntil([&] { return order.size() == 50; }));
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(offMainThread);

    // Blocks from pool threads keep each thread's order.
    std::vector<std::pair<int, int>> received;
    DispatchGroup senders;
    for (int sender = 0; sender < 4; ++sender) {
        // Each sender posts its 25 blocks in index order. received is touched only by main-queue
        // blocks, so the main thread alone writes it.
        DispatchQueue::globalQueue()->async(senders, [&received, sender] {
            for (int i = 0; i < 25; ++i)
                DispatchQueue::mainQueue()->async([&received, sender, i] { received.emplace_back(sender, i); });
        });
    }
    ASSERT_TRUE(senders.wait(20s));
    ASSERT_TRUE(spinUntil([&] { return received.size() == 100; }));
    for (int sender = 0; sender < 4; ++sender) {
        std::vector<int> fromSender;
        for (const auto& [from, i] : received)
            if (from == sender)
                fromSender.push_back(i);
        // Only each sender's own order is checked, because blocks from different senders may
        // interleave.
        EXPECT_TRUE(std::is_sorted(fromSender.begin(), fromSender.end())) << "sender " << sender;
    }
}

TEST(DispatchQueue, AsyncAfterRunsNoEarlierThanItsDelayInDeadlineOrder)
{
    using Clock = std::chrono::steady_clock;
    std::vector<int> order;
    Clock::duration longRanAfter{};
    Clock::duration shortRanAfter{};
    // The plain async block is queued before either delayed block is due, so it records 0 first.
    DispatchQueue::mainQueue()->async([&] { order.push_back(0); });
    const auto longSubmitted = Clock::now();
    DispatchQueue::mainQueue()->asyncAfter(500ms, [&] {
        order.push_back(2);
        longRanAfter = Clock::now() - longSubmitted;
    });
    // Submitted later with the earlier deadline: runs first.
    const auto shortSubmitted = Clock::now();
    DispatchQueue::mainQueue()->asyncAfter(20ms, [&] {
        order.push_back(1);
        shortRanAfter = Clock::now() - shortSubmitted;
    });

    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // The delays are checked only as lower bounds, since a block may run later than its deadline
    // while spinning.
    EXPECT_GE(shortRanAfter, 20ms);
    EXPECT_GE(longRanAfter, 500ms);
}

TEST(DispatchQueue, SyncToTheMainQueueRunsInlineOnTheMainThread)
{
    bool ran = false;
    // A sync to the main queue from the main thread runs inline, so ran is already true without
    // spinning.
    DispatchQueue::mainQueue()->sync([&] { ran = true; });
    EXPECT_TRUE(ran);

    // Also from inside a block the main queue is running.
    bool nestedRan = false;
    bool outerFinished = false;
    DispatchQueue::mainQueue()->async([&] {
        // Inside a running main-queue block, the nested sync also runs inline instead of waiting
        // for the current block to end.
        DispatchQueue::mainQueue()->sync([&] { nestedRan = true; });
        outerFinished = nestedRan;
    });
    EXPECT_TRUE(spinUntil([&] { return outerFinished; }));
}

TEST(DispatchQueue, SyncToTheMainQueueFromAPoolThreadRunsThereAndReturnsItsEffects)
{
    std::atomic<bool> ranOnMainThread{false};
    int writtenOnMain = 0;
    std::atomic<int> readBack{-1};
    DispatchGroup group;
    DispatchQueue::globalQueue()->async(group, [&] {
        DispatchQueue::mainQueue()->sync([&] {
            ranOnMainThread = DispatchQueue::isMainThread();
            writtenOnMain = 42;
        });
        // writtenOnMain is a plain int written on the main thread and read here after sync
        // returns, so the test depends on sync's return making that write visible.
        readBack = writtenOnMain;
    });
    // Polling with wait(0ms) inside spinUntil keeps the main thread spinning the main queue; an
    // untimed wait here would block the sync forever.
    ASSERT_TRUE(spinUntil([&] { return group.wait(0ms); }));
    EXPECT_TRUE(ranOnMainThread);
    EXPECT_EQ(readBack, 42);
}

TEST(DispatchQueue, OnlyTheBlocksTheMainThreadIsBlockedOnHoldItUp)
{
    struct Case {
        const char* wait;
        // Submits `block` to what the main thread then waits for, and waits.
        std::function<void(const std::function<void()>& block)> submitAndWait;
    };
    const std::vector<Case> cases{
        {"sync with a serial queue",
         [](const std::function<void()>& block) {
             auto queue = DispatchQueue::create(QStringLiteral("test.heldUp"));
             queue->async(block);
             queue->sync([] {});
         }},
        {"untimed wait for a group",
         [](const std::function<void()>& block) {
             DispatchGroup group;
             DispatchQueue::globalQueue()->async(group, block);
             group.wait();
         }},
    };
    for (const auto& c : cases) {
        std::atomic<bool> seenByAwaitedBlock{false};
        // Each flag starts at the opposite of its expected value, so a block that never ran fails
        // the check.
        std::atomic<bool> seenByOtherBlock{true};
        c.submitAndWait([&] {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            // The awaited block polls for up to 10 s until the main thread's wait has marked it.
            while (!DispatchContext::holdsUpMainThread() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            seenByAwaitedBlock = DispatchContext::holdsUpMainThread();
            DispatchGroup other; // waited for off the main thread: marks nothing
            DispatchQueue::globalQueue()->async(other,
                                                [&] { seenByOtherBlock = DispatchContext::holdsUpMainThread(); });
            other.wait();
        });
        EXPECT_TRUE(seenByAwaitedBlock) << c.wait;
        EXPECT_FALSE(seenByOtherBlock) << c.wait;

        // Once the wait is over nothing holds the main thread up (a timed wait marks nothing).
        std::atomic<bool> seenAfterwards{true};
        DispatchGroup after;
        DispatchQueue::globalQueue()->async(after, [&] { seenAfterwards = DispatchContext::holdsUpMainThread(); });
        ASSERT_TRUE(spinUntil([&] { return after.wait(0ms); }));
        EXPECT_FALSE(seenAfterwards) << c.wait;
    }
}

TEST(DispatchQueueDeathTest, SyncToTheMainQueueFromABlockTheMainThreadWaitsForFailsInsteadOfHanging)
{
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "the check is a debug-build assertion";
#else
    // The threadsafe style runs the death test in a fresh process, because this process already
    // has pool threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::create(QStringLiteral("test.deadlock"));
            queue->async([] {
                // The block waits until the main thread is blocked in the queue's sync, then syncs
                // to the main queue, which could never run. A debug assertion aborts with a
                // message containing "never returns".
                while (!DispatchContext::holdsUpMainThread())
                    std::this_thread::sleep_for(1ms);
                DispatchQueue::mainQueue()->sync([] {});
            });
            queue->sync([] {});
        },
        "never returns");
#endif
}

TEST(DispatchQueue, SyncWaitsForEarlierBlocksRunsInlineFromTheQueueItselfAndPassesExceptionsOn)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.sync"));
    std::vector<int> order;
    queue->async([&] {
        std::this_thread::sleep_for(20ms);
        order.push_back(1);
    });
    // sync first waits for the sleeping async block, so 1 is pushed before 2.
    queue->sync([&] {
        order.push_back(2);
        queue->sync([&] { order.push_back(3); }); // from inside: inline, no deadlock
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // The exception thrown in the block passes out of sync to the caller.
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("refused"); }), std::runtime_error);
    // The queue goes on after the exception.
    bool ranAfter = false;
    queue->sync([&] { ranAfter = true; });
    EXPECT_TRUE(ranAfter);

    std::atomic<bool> mainRethrew{false};
    DispatchGroup group;
    DispatchQueue::globalQueue()->async(group, [&] {
        try {
            // A block run on the main thread for a pool thread's sync throws there, and the
            // exception is rethrown in the waiting pool thread.
            DispatchQueue::mainQueue()->sync([] { throw std::runtime_error("refused on main"); });
        } catch (const std::runtime_error&) {
            mainRethrew = true;
        }
    });
    ASSERT_TRUE(spinUntil([&] { return group.wait(0ms); }));
    EXPECT_TRUE(mainRethrew);
}

TEST(DispatchQueue, ExceptionEscapingAnAsyncBlockDoesNotStopTheQueue)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.throwing"));
    std::atomic<bool> nextRan{false};
    // The escaping exception is dropped, and the next block still runs.
    queue->async([] { throw std::runtime_error("lost block"); });
    queue->async([&] { nextRan = true; });
    queue->sync([] {});
    EXPECT_TRUE(nextRan);

    bool mainNextRan = false;
    DispatchQueue::mainQueue()->async([] { throw std::runtime_error("lost main block"); });
    DispatchQueue::mainQueue()->async([&] { mainNextRan = true; });
    EXPECT_TRUE(spinUntil([&] { return mainNextRan; }));
}

TEST(DispatchQueue, PoolKeepsRunningWorkWhileManyOfItsThreadsWait)
{
    // More waiting blocks than the machine has cores: the block they wait for must still get a thread.
    const int waiting = 4 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
    DispatchGroup released;
    released.enter();
    DispatchGroup finished;
    for (int i = 0; i < waiting; ++i)
        DispatchQueue::globalQueue()->async(finished, [released]() mutable { released.wait(); });
    auto serial = DispatchQueue::create(QStringLiteral("test.starved"));
    // This block needs a pool thread despite all the waiters, and its sync needs another one for
    // serial's block. Only after both run is released left.
    DispatchQueue::globalQueue()->async([serial, released]() mutable {
        // A sync from a pool thread waits as well.
        serial->sync([] {});
        released.leave();
    });
    EXPECT_TRUE(finished.wait(30s));
    // If the releasing block never ran, the test leaves the group itself so the parked pool
    // threads are not stuck for later tests.
    if (!released.wait(0ms))
        released.leave(); // let the waiting threads go even when the test failed
}

TEST(DispatchQueue, ConcurrentPerformRunsEveryIterationOnceAndReturnsOnlyAfterTheLastEnded)
{
    const auto caller = std::this_thread::get_id();
    // No iteration, one (the caller's alone), a few, and more than the pool has threads.
    const std::size_t many = 4 * std::max<std::size_t>(4, std::thread::hardware_concurrency()) + 3;
    for (const std::size_t iterations : {std::size_t(0), std::size_t(1), std::size_t(5), many}) {
        SCOPED_TRACE(iterations);
        std::vector<std::atomic<int>> runs(iterations);
        std::atomic<std::size_t> ended{0};
        std::atomic<bool> elsewhereOnOne{false};
        // Iterations may run on the caller and on pool threads, and each index must be passed
        // exactly once.
        DispatchQueue::concurrentPerform(iterations, [&](std::size_t index) {
            // A failing ASSERT inside the lambda returns only from that iteration, not from the
            // test.
            ASSERT_LT(index, iterations);
            runs[index].fetch_add(1);
            // Iterations taken by pool threads end late: the call must still wait for them.
            if (std::this_thread::get_id() != caller) {
                if (iterations == 1)
                    elsewhereOnOne = true;
                // Iterations on pool threads end late, so a call that returned early would show
                // ended below iterations.
                std::this_thread::sleep_for(5ms);
            }
            ended.fetch_add(1);
        });
        EXPECT_EQ(ended.load(), iterations);
        EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const auto& count) { return count.load() == 1; }));
        EXPECT_FALSE(elsewhereOnOne) << "a single iteration runs on the calling thread";
    }
}

TEST(DispatchQueue, ConcurrentPerformPassesTheFirstExceptionOnOnceTheRunningIterationsEnded)
{
    constexpr std::size_t kIterations = 64;
    std::atomic<int> running{0};
    std::atomic<int> runningAtThrow{-1};
    try {
        DispatchQueue::concurrentPerform(kIterations, [&](std::size_t index) {
            running.fetch_add(1);
            // Sleeping keeps many iterations in flight when index 7 throws.
            std::this_thread::sleep_for(1ms);
            running.fetch_sub(1);
            if (index == 7)
                throw std::runtime_error("iteration 7 failed");
        });
        ADD_FAILURE() << "no exception reached the caller";
    } catch (const std::runtime_error& error) {
        // running is read as soon as the exception arrives. It must be 0, since the rethrow has to
        // wait for iterations already running.
        runningAtThrow = running.load();
        EXPECT_STREQ(error.what(), "iteration 7 failed");
    }
    EXPECT_EQ(runningAtThrow.load(), 0) << "an iteration was still running when the exception reached the caller";

    // The pool is not held up by the failed call.
    std::atomic<std::size_t> ran{0};
    // A second full call shows the pool's threads were all given back after the failed one.
    DispatchQueue::concurrentPerform(kIterations, [&](std::size_t) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), kIterations);
}
