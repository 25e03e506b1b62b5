/*
 * Exercises Progress through observers of its total and completed counts, cancellation with its
 * handler, and counting from several threads. Each test builds its own Progress, so no test shares
 * state with another. The observation handles from the observe calls are kept in locals and
 * invalidated explicitly where a test needs reporting to stop.
 */
#include "Progress.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(Progress, ObserversSeeInitialAndChangedCountsUntilInvalidated)
{
    Progress progress;
    std::vector<int64_t> totals;
    std::vector<int64_t> completed;
    auto totalObservation = progress.observeTotalUnitCount([&](int64_t v) { totals.push_back(v); });
    auto completedObservation = progress.observeCompletedUnitCount([&](int64_t v) { completed.push_back(v); });

    progress.setTotalUnitCount(25);
    progress.addTotalUnitCount(2);
    progress.setTotalUnitCount(27); // unchanged: not reported
    progress.addCompletedUnitCount(1);
    completedObservation.invalidate();
    progress.addCompletedUnitCount(1);

    // Traced: 0 is reported on registration, 25 comes from the set, 27 from adding 2, and setting
    // 27 again adds nothing because the value did not change.
    EXPECT_EQ(totals, (std::vector<int64_t>{0, 25, 27}));
    // Only 0 and 1 are reported; the second increment happens after invalidate, so it is counted
    // but no longer reported.
    EXPECT_EQ(completed, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(progress.completedUnitCount(), 2);
    // 2 completed out of the current total of 27 gives about 0.074; the 25 set first no longer
    // matters.
    EXPECT_DOUBLE_EQ(progress.fractionCompleted(), 2.0 / 27.0);
}

TEST(Progress, ObservationOutlivingItsProgressIsHarmless)
{
    Progress::Observation observation;
    {
        Progress progress;
        observation = progress.observeCompletedUnitCount([](int64_t) {}, false);
    }
    observation.invalidate();
    EXPECT_FALSE(observation.isValid());
}

TEST(Progress, CancellationIsFinalAndRunsItsHandlerOnce)
{
    Progress progress;
    int calls = 0;
    progress.setCancellationHandler([&] { ++calls; });
    EXPECT_NO_THROW(progress.throwIfCancelled());
    progress.cancel();
    progress.cancel();
    EXPECT_TRUE(progress.isCancelled());
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(progress.throwIfCancelled(), Progress::UserCancelledError);

    progress.setCancellationHandler([&] { ++calls; }); // set late: runs at once
    EXPECT_EQ(calls, 2);
}

TEST(Progress, CountsFromSeveralThreadsAddUp)
{
    Progress progress(4000);
    std::atomic<int64_t> reports{0};
    // Passing false skips the immediate report of the current value, so the initial 0 does not add
    // to the count of reports.
    auto observation = progress.observeCompletedUnitCount([&](int64_t) { ++reports; }, false);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                progress.addCompletedUnitCount(1);
        });
    // Cancelling while the workers count must not stop or lose their increments.
    std::thread canceller([&] { progress.cancel(); });
    for (auto& worker : workers)
        worker.join();
    canceller.join();
    EXPECT_EQ(progress.completedUnitCount(), 4000);
    // One report per increment, 4 threads times 1000, with no report of the initial 0.
    EXPECT_EQ(reports.load(), 4000);
    EXPECT_TRUE(progress.isCancelled());
}
