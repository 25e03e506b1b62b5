/*
 * Tests a progress sheet that starts as a determinate bar at 0 of 1 and takes its counts from
 * observer callbacks. The callbacks may be called from any thread, and the sheet reads the counts
 * later on the main thread, so each test spins the event loop until the shown values catch up.
 * Clicking cancel emits cancelled, drops the sheet's held observations and leaves the bar
 * spinning, ignoring later reports.
 */
#include "ImportExportProgressViewController.h"

#include "EventLoop.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvel {
namespace {

TEST(ImportExportProgressSheet, StartsDeterminateFromZeroToOne)
{
    ImportExportProgressViewController sheet;
    EXPECT_EQ(sheet.maximum(), 1.0);
    EXPECT_EQ(sheet.value(), 0.0);
    EXPECT_FALSE(sheet.isIndeterminate());
    EXPECT_EQ(sheet.progressIndicator()->value(), 0);
}

TEST(ImportExportProgressSheet, FollowsTheLatestTotalAndCompletedCountsReportedFromAnotherThread)
{
    ImportExportProgressViewController sheet;
    std::atomic<int64_t> total{10}, completed{0};
    auto totalObserver = sheet.totalUnitCountObserver([&] { return total.load(); });
    auto completedObserver = sheet.completedUnitCountObserver([&] { return completed.load(); });
    std::thread worker([&] {
        totalObserver();
        completed = 5;
        completedObserver();
        total = 20; // re-scales the bar: 5 of 20
        totalObserver();
    });
    worker.join();
    // The worker's reports reach the sheet only through the main thread, so the event loop must
    // run after the join before the new maximum appears.
    ASSERT_TRUE(test::spinUntil([&] { return sheet.maximum() == 20.0; }));
    EXPECT_EQ(sheet.value(), 5.0);
    // 5 of 20 is a quarter, so the integer indicator sits at a quarter of whatever maximum it
    // scales to.
    EXPECT_EQ(sheet.progressIndicator()->value(), sheet.progressIndicator()->maximum() / 4);
}

// A run counts every row: reports made while the main thread is busy read the count once, when it gets to them,
// instead of queueing a block each.
TEST(ImportExportProgressSheet, ReportsMadeWhileOneWaitsForTheMainThreadAreShownOnce)
{
    ImportExportProgressViewController sheet;
    std::atomic<int64_t> completed{0};
    std::atomic<int> reads{0};
    auto completedObserver = sheet.completedUnitCountObserver([&] {
        ++reads;
        return completed.load();
    });
    std::thread worker([&] {
        for (int i = 1; i <= 100'000; ++i) {
            completed = i;
            completedObserver();
        }
    });
    worker.join();
    ASSERT_TRUE(test::spinUntil([&] { return sheet.value() == 100'000.0; }));
    // One read for 100,000 reports: they coalesce into a single pending read of the latest count.
    EXPECT_EQ(reads.load(), 1);

    completed = 100'001; // a report after the block ran queues a new one
    completedObserver();
    ASSERT_TRUE(test::spinUntil([&] { return sheet.value() == 100'001.0; }));
    EXPECT_EQ(reads.load(), 2);
}

TEST(ImportExportProgressSheet, CancelSpinsEndsTheObservationsAndCallsTheHandler)
{
    ImportExportProgressViewController sheet;
    int cancels = 0;
    QObject::connect(&sheet, &ImportExportProgressViewController::cancelled, [&] { ++cancels; });
    auto token = std::make_shared<int>(1);
    sheet.observations.push_back(token);
    std::weak_ptr<int> weakToken = token;
    // After the reset, sheet.observations holds the only strong reference, so expiry below proves
    // cancel released it.
    token.reset();
    int64_t completed = 3;
    auto completedObserver = sheet.completedUnitCountObserver([&] { return completed; });

    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(weakToken.expired());
    EXPECT_TRUE(sheet.isIndeterminate());
    // A QProgressBar maximum of 0 shows the busy, indeterminate form.
    EXPECT_EQ(sheet.progressIndicator()->maximum(), 0);

    completedObserver(); // a late report leaves the bar spinning
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(sheet.isIndeterminate());
    // Value stays 0 although the count is 3, since reports after cancel are not applied.
    EXPECT_EQ(sheet.value(), 0.0);
}

} // namespace
} // namespace quorvel
