/*
 * Tests an updater that reads a JSON release feed, picks the newest release of an allowed channel
 * and compares it with the running version. Each updater gets a UserDefaults for its settings and
 * a fetch function that takes a URL and a completion, or null when no fetch is made. Feeds are
 * either evaluated directly or fetched through `checkForUpdates`.
 */
#include "Updater.h"

#include "EventLoop.h"
#include "UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Each test gets its own temporary directory and settings file, so a stored feed URL or
// automatic-check setting never carries over to the next test.
class UpdaterTest : public ::testing::Test {
protected:
    QTemporaryDir directory;
    UserDefaults defaults{directory.filePath("settings.ini")};
};

// Only 1.3.0 names a channel, `beta`. The 1.0.9 release has no `displayVersion`.
const QByteArray feed = R"({"releases": [
    {"version": "1.2.0", "displayVersion": "1.2"},
    {"version": "1.3.0", "displayVersion": "1.3 beta", "channel": "beta"},
    {"version": "1.0.9"}]})";

} // namespace

TEST_F(UpdaterTest, OffersTheNewestReleaseOfAnAllowedChannel)
{
    struct Case {
        QString currentVersion;
        std::set<QString> channels;
        Updater::CheckResult::Outcome outcome;
        QString message;
    };
    using Outcome = Updater::CheckResult::Outcome;
    // With no channels, 1.1 is offered 1.2.0 under its display name "1.2", because the beta 1.3.0
    // is skipped. Versions compare by number per part, so "1.10" is newer than 1.3.0 even with
    // beta allowed, although as text it would sort below it.
    for (const auto& c : std::vector<Case>{
             {"1.1", {}, Outcome::updateAvailable, "A new version of Quorvel is available: version 1.2."},
             {"1.1", {"beta"}, Outcome::updateAvailable, "A new version of Quorvel is available: version 1.3 beta."},
             {"1.2", {}, Outcome::upToDate, "You’re up to date!"},
             {"1.10", {"beta"}, Outcome::upToDate, "You’re up to date!"},
         }) {
        Updater updater(defaults, c.currentVersion, nullptr);
        // The channels come from a function rather than a fixed set, and each case supplies its
        // own.
        updater.setAllowedChannels([&c] { return c.channels; });
        const auto result = updater.evaluateFeed(feed);
        EXPECT_EQ(result.outcome, c.outcome) << c.currentVersion.toStdString();
        EXPECT_EQ(result.message, c.message) << c.currentVersion.toStdString();
    }
}

TEST_F(UpdaterTest, BadFeedsAndMissingSettingsFailWithAMessage)
{
    // This fetcher answers at once, with the malformed text "{]" and an empty error string.
    Updater updater(defaults, "1.0", [](const QUrl&, auto completion) { completion(QByteArray("{]"), QString()); });
    // A release entry with no version makes the whole feed fail.
    EXPECT_EQ(updater.evaluateFeed(R"({"releases": [{"channel": "beta"}]})").outcome,
              Updater::CheckResult::Outcome::failed);

    std::optional<Updater::CheckResult> result;
    updater.checkForUpdates([&](Updater::CheckResult r) { result = r; });
    EXPECT_FALSE(result) << "never answers before returning";
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->message, "No update feed is configured.");

    // An ftp URL reads back as no feed URL at all, while the https one below is taken.
    defaults.set(QStringLiteral("ftp://updates.example/feed.json"), Updater::feedURLKey());
    EXPECT_TRUE(updater.feedURL().isEmpty());
    defaults.set(QStringLiteral("https://updates.example/feed.json"), Updater::feedURLKey());
    result.reset();
    updater.checkForUpdates([&](Updater::CheckResult r) { result = r; });
    // No event loop runs here: because the fetcher answers at once, the failure is already set
    // when `checkForUpdates` returns.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Updater::CheckResult::Outcome::failed);
    EXPECT_TRUE(result->message.startsWith("The update feed could not be read."));
}

TEST_F(UpdaterTest, AutomaticCheckIsAStoredSettingOffByDefault)
{
    Updater updater(defaults, "1.0", nullptr);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    updater.setAutomaticallyChecksForUpdates(true);
    // The setting is stored in the defaults, so a new updater on the same defaults reads it back.
    EXPECT_TRUE(Updater(defaults, "1.0", nullptr).automaticallyChecksForUpdates());
}
