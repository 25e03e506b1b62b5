#pragma once

#include <functional>
#include <optional>
#include <set>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace quorvel {

class UserDefaults;

// Checks a release feed for a newer version of the application; it never installs anything. The feed is a
// JSON object whose "releases" list holds objects with "version" (the build version, dotted numbers),
// "displayVersion" (optional text for people) and "channel" (optional; a release with a channel is offered
// only when the delegate allows that channel, so "beta" marks a prerelease). The feed's address is the
// setting "updateFeedURL"; whether the application checks by itself at launch is the setting
// "automaticallyChecksForUpdates" (off unless the user turns it on). Main thread only.
class Updater {
public:
    // Fetches the bytes at the URL and calls the completion once, on the main thread, after returning:
    // with the body, or with nothing and the reason.
    using FeedFetcher =
        std::function<void(const QUrl& url, std::function<void(std::optional<QByteArray> body, QString error)>)>;

    struct CheckResult {
        enum class Outcome { upToDate, updateAvailable, failed };
        Outcome outcome = Outcome::failed;
        QString message; // what to tell the user
    };

    static const QString& automaticallyChecksForUpdatesKey(); // "automaticallyChecksForUpdates"
    static const QString& feedURLKey();                       // "updateFeedURL"

    Updater(UserDefaults& userDefaults, QString currentVersion, FeedFetcher fetcher);

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool automaticallyChecks);
    // The configured feed; empty when the setting is absent or not an http, https or file address.
    QUrl feedURL() const;

    // Which channels besides the default one may be offered; none when unset.
    void setAllowedChannels(std::function<std::set<QString>()> allowedChannels)
    {
        m_allowedChannels = std::move(allowedChannels);
    }

    // Reads the feed and reports the outcome; returns at once.
    void checkForUpdates(std::function<void(CheckResult)> completion);

    // The outcome for a feed body, by the versions and channels above.
    CheckResult evaluateFeed(const QByteArray& body) const;
    // Negative, zero or positive as a is older than, the same as or newer than b, comparing dotted numbers
    // part by part (a missing part counts as 0).
    static int compareVersions(const QString& a, const QString& b);

private:
    UserDefaults& m_userDefaults;
    const QString m_currentVersion;
    FeedFetcher m_fetcher;
    std::function<std::set<QString>()> m_allowedChannels;
};

} // namespace quorvel
