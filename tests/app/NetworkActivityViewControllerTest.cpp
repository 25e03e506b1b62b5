/*
 * Drives the network activity window through the static NetworkActivityMonitor::record calls and
 * checks its entry pop-up and its request and response views. The controller picks up reports from
 * construction on and keys its entries by each activity's UUID, so a later report of the same
 * activity fills in that entry's response. It drops entries an hour old or older when pruned.
 * Closing it stops monitoring and empties it until it is shown again.
 */
#include "NetworkActivityViewController.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Each call makes a new UUID, so equal names still give separate entries, and the date lies
// secondsAgo before now.
NetworkActivityMonitor::Activity activity(const QString& name, double secondsAgo = 0)
{
    return {QUuid::createUuid(), Date::now().addingSeconds(-secondsAgo), name};
}

// A URL fills an entry's request and a body fills its response, and either may be left out.
void report(const NetworkActivityMonitor::Activity& activity, std::optional<QUrl> url = std::nullopt,
            std::optional<QByteArray> body = std::nullopt)
{
    NetworkActivityMonitor::record(activity, url, body);
}

// Reads every item of the pop-up, including the placeholder it holds when there are no entries.
QStringList popUpTitles(const NetworkActivityViewController& controller)
{
    QStringList titles;
    for (int i = 0; i < controller.entryPopUpButton()->count(); ++i)
        titles << controller.entryPopUpButton()->itemText(i);
    return titles;
}

} // namespace

TEST(NetworkActivityViewController, ShowsNoActivityUntilTheFirstReportThenSelectsIt)
{
    NetworkActivityViewController controller;
    EXPECT_EQ(popUpTitles(controller), QStringList{"No activity."});
    EXPECT_FALSE(controller.entryPopUpButton()->isEnabled());

    const auto crumb = activity("Fetch Yahoo crumb");
    report(crumb, QUrl("https://query.example/v1/test/getcrumb"));
    ASSERT_EQ(controller.entryPopUpButton()->count(), 1);
    EXPECT_TRUE(controller.entryPopUpButton()->isEnabled());
    // Only the end of the title is checked: an en dash, then the activity's name.
    EXPECT_TRUE(controller.entryPopUpButton()->itemText(0).endsWith(QStringLiteral(" \u2013 Fetch Yahoo crumb")));
    EXPECT_EQ(controller.entryPopUpButton()->currentIndex(), 0);
    EXPECT_EQ(controller.requestTextView()->toPlainText(), "https://query.example/v1/test/getcrumb");

    // The answer to the same request fills in its entry without adding one.
    report(crumb, std::nullopt, QByteArray("abc123"));
    EXPECT_EQ(controller.entryPopUpButton()->count(), 1);
    EXPECT_EQ(controller.responseTextView()->toPlainText(), "abc123");
    EXPECT_EQ(controller.requestTextView()->toPlainText(), "https://query.example/v1/test/getcrumb");
}

TEST(NetworkActivityViewController, NewRequestsFollowTheSelectionOnlyWhenTheLastEntryIsSelected)
{
    NetworkActivityViewController controller;
    report(activity("A"), QUrl("https://a.example"));
    report(activity("B"), QUrl("https://b.example"));
    // With the last entry selected, each new entry takes the selection and shows its request.
    EXPECT_EQ(controller.entryPopUpButton()->currentIndex(), 1);
    EXPECT_EQ(controller.requestTextView()->toPlainText(), "https://b.example");

    controller.entryPopUpButton()->setCurrentIndex(0);
    // The test calls showEntry itself after setting the index in code.
    controller.showEntry(0);
    report(activity("C"), QUrl("https://c.example"));
    EXPECT_EQ(controller.entryPopUpButton()->count(), 3);
    // The selected entry is not the last, so adding C leaves both the selection and the shown
    // request alone.
    EXPECT_EQ(controller.entryPopUpButton()->currentIndex(), 0);
    EXPECT_EQ(controller.requestTextView()->toPlainText(), "https://a.example");
}

TEST(NetworkActivityViewController, ResponseThatIsNotUtf8ShowsAsEmptyText)
{
    NetworkActivityViewController controller;
    // 0xff never occurs in UTF-8, and 0xc3 starts a two-byte sequence with nothing after it, so
    // the body cannot decode and the response view stays empty rather than showing replacement
    // characters.
    report(activity("Bad"), QUrl("https://a.example"), QByteArray("\xff\xfe\xc3", 3));
    EXPECT_EQ(controller.responseTextView()->toPlainText(), "");
}

TEST(NetworkActivityViewController, PruningDropsEntriesAtOrBeforeTheCutOff)
{
    NetworkActivityViewController controller;
    const Date now = Date::now();
    // This entry is exactly 3600 seconds old, so pruning at now drops it while the entry one
    // second younger stays: the cut-off is inclusive.
    const auto atCutOff = NetworkActivityMonitor::Activity{QUuid::createUuid(), now.addingSeconds(-3600), "old"};
    const auto later = NetworkActivityMonitor::Activity{QUuid::createUuid(), now.addingSeconds(-3599), "kept"};
    const auto newest = NetworkActivityMonitor::Activity{QUuid::createUuid(), now, "newest"};
    report(atCutOff, QUrl("https://old.example"));
    report(later, QUrl("https://kept.example"));
    report(newest, QUrl("https://newest.example"));
    controller.entryPopUpButton()->setCurrentIndex(0); // the entry about to go

    controller.prune(now);
    ASSERT_EQ(controller.activityEntries().size(), 2u);
    EXPECT_EQ(controller.activityEntries()[0].activity.name, "kept");
    // Indexes are renumbered after the removal: later moves from 1 to 0 and newest from 2 to 1.
    EXPECT_EQ(controller.activityEntryIndexesByUUID().value(later.uuid, -1), 0);
    EXPECT_EQ(controller.activityEntryIndexesByUUID().value(newest.uuid, -1), 1);
    EXPECT_FALSE(controller.activityEntryIndexesByUUID().contains(atCutOff.uuid));
    EXPECT_EQ(controller.entryPopUpButton()->count(), 2);
    // The selected entry was pruned: the newest one is shown.
    EXPECT_EQ(controller.entryPopUpButton()->currentIndex(), 1);
    EXPECT_EQ(controller.requestTextView()->toPlainText(), "https://newest.example");

    // An hour later nothing is left.
    controller.prune(now.addingSeconds(3600));
    EXPECT_TRUE(controller.activityEntries().empty());
    EXPECT_EQ(popUpTitles(controller), QStringList{"No activity."});
    EXPECT_FALSE(controller.entryPopUpButton()->isEnabled());
}

TEST(NetworkActivityViewController, ClearButtonAndClosingTheWindowEmptyEverything)
{
    NetworkActivityViewController controller;
    controller.show();
    report(activity("A"), QUrl("https://a.example"), QByteArray("body"));
    QTest::mouseClick(controller.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(controller.activityEntries().empty());
    EXPECT_TRUE(controller.activityEntryIndexesByUUID().isEmpty());
    EXPECT_EQ(controller.requestTextView()->toPlainText(), "");
    EXPECT_EQ(controller.responseTextView()->toPlainText(), "");
    EXPECT_EQ(popUpTitles(controller), QStringList{"No activity."});

    report(activity("B"), QUrl("https://b.example"));
    // Closing stops monitoring and drops what arrived while the window was open, B included.
    controller.close();
    EXPECT_FALSE(controller.isMonitoring());
    EXPECT_TRUE(controller.activityEntries().empty());
    report(activity("C"), QUrl("https://c.example")); // not observed while closed
    EXPECT_TRUE(controller.activityEntries().empty());

    controller.show();
    EXPECT_TRUE(controller.isMonitoring());
    // Showing the window again resumes monitoring but brings back nothing, not even C, which was
    // reported while it was closed.
    EXPECT_EQ(popUpTitles(controller), QStringList{"No activity."});
}
