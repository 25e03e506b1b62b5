/*
 * Reads its two settings through UserDefaults and checks for a newer release by handing the feed
 * URL to the injected fetcher, whose completion passes the body to evaluateFeed(). evaluateFeed()
 * parses the JSON and skips releases on disallowed channels or not newer than the current version.
 * It keeps the newest remaining release by compareVersions() and turns the result into a
 * CheckResult with a message for the user.
 */
#include "Updater.h"

#include "Dispatch.h"
#include "JsonArrayReader.h"
#include "JsonError.h"
#include "JsonObjectReader.h"
#include "UserDefaults.h"

#include <QStringList>

namespace quorvel {

const QString& Updater::automaticallyChecksForUpdatesKey()
{
    static const QString key = QStringLiteral("automaticallyChecksForUpdates");
    return key;
}

const QString& Updater::feedURLKey()
{
    static const QString key = QStringLiteral("updateFeedURL");
    return key;
}

Updater::Updater(UserDefaults& userDefaults, QString currentVersion, FeedFetcher fetcher)
    : m_userDefaults(userDefaults), m_currentVersion(std::move(currentVersion)), m_fetcher(std::move(fetcher))
{
}

bool Updater::automaticallyChecksForUpdates() const
{
    return m_userDefaults.boolForKey(automaticallyChecksForUpdatesKey());
}

void Updater::setAutomaticallyChecksForUpdates(bool automaticallyChecks)
{
    m_userDefaults.set(automaticallyChecks, automaticallyChecksForUpdatesKey());
}

QUrl Updater::feedURL() const
{
    const auto text = m_userDefaults.stringForKey(feedURLKey());
    if (!text)
        return {};
    // StrictMode rejects malformed text instead of tolerating it, and a valid URL with any scheme
    // other than http, https or file also yields an empty QUrl.
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file")))
        return {};
    return url;
}

void Updater::checkForUpdates(std::function<void(CheckResult)> completion)
{
    const QUrl url = feedURL();
    if (url.isEmpty() || !m_fetcher) {
        // Even the failure is posted, so the completion always runs after checkForUpdates()
        // returns, just as the fetcher's does.
        DispatchQueue::mainQueue()->async([completion = std::move(completion)] {
            completion({CheckResult::Outcome::failed, QStringLiteral("No update feed is configured.")});
        });
        return;
    }
    m_fetcher(url, [this, completion = std::move(completion)](std::optional<QByteArray> body, QString error) {
        if (!body) {
            completion(
                {CheckResult::Outcome::failed, QStringLiteral("The update feed could not be read. (%1)").arg(error)});
            return;
        }
        completion(evaluateFeed(*body));
    });
}

Updater::CheckResult Updater::evaluateFeed(const QByteArray& body) const
{
    // Asked once per evaluation; with no delegate the set is empty, so every release with a
    // non-empty channel is skipped.
    const std::set<QString> allowed = m_allowedChannels ? m_allowedChannels() : std::set<QString>{};
    std::optional<std::pair<QString, QString>> newest; // version, display version
    try {
        const auto feed = JsonObjectReader::parse(body);
        const auto releases = feed.required<JsonArrayReader>("releases");
        for (size_t i = 0; i < releases.size(); ++i) {
            const auto release = releases.at<JsonObjectReader>(i);
            const auto version = release.required<QString>("version");
            const auto channel = release.optional<QString>("channel");
            // A missing or empty channel is the default one and is always considered.
            if (channel && !channel->isEmpty() && !allowed.contains(*channel))
                continue;
            if (compareVersions(version, m_currentVersion) <= 0)
                continue;
            // Strictly greater, so among equal versions the first one listed wins; its display
            // version falls back to the version text.
            if (!newest || compareVersions(version, newest->first) > 0)
                newest = std::pair{version, release.optional<QString>("displayVersion").value_or(version)};
        }
    } catch (const JsonError& error) {
        // Any JsonError while reading, such as a missing "releases" list, fails the whole check,
        // including releases already seen.
        return {CheckResult::Outcome::failed,
                QStringLiteral("The update feed could not be read. (%1)").arg(error.message())};
    }
    if (!newest)
        return {CheckResult::Outcome::upToDate, QStringLiteral("You’re up to date!")};
    return {CheckResult::Outcome::updateAvailable,
            QStringLiteral("A new version of Quorvel is available: version %1.").arg(newest->second)};
}

int Updater::compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // toLongLong() gives 0 for a non-numeric part. So "1.10" beats "1.9" because 10 > 9, and
        // "2" equals "2.0" because the missing part counts as 0.
        const qlonglong l = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong r = i < right.size() ? right[i].toLongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

} // namespace quorvel
