#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace quorvel {
class AppDelegate;
}

namespace quorvel::test {

class FakeYahooServer;
class Tour;

// The walk of the quote cache standing in for the quote service, after a session's close: the delegate has
// launched with the market standing after the close; the walk opens the generated workspace, shows its first
// portfolio and an equity's History tab (daily bars of the past year) while the service answers, which fills the
// cache, then stops the service and pictures both again from the cache alone, and the portfolio once more the
// next morning, before the open; then, the service back, the portfolio during the next session after each of two
// refreshes between which the market moves. `setMoment` moves the market and the application's clock. Its
// pictures' names start with "cached", and those of the moving market with "moving".
void walkCached(Tour& tour, AppDelegate& delegate, const QString& workspacePath, FakeYahooServer& server,
                const std::function<void(const QDateTime&)>& setMoment);

} // namespace quorvel::test
