/*
 * Gives network reports one fixed sender identity, decides once per process whether monitoring is
 * off, and posts each report as a NetworkActivityDidOccur.
 */
#include "NetworkActivityMonitor.h"

#include "NetworkActivityDidOccur.h"
#include "UserDefaults.h"

namespace quorvel {

const void* NetworkActivityMonitor::notificationObject()
{
    // A function-local static has one stable address for the whole process, so observers can
    // filter reports by it.
    static const char identity = 0;
    return &identity;
}

bool NetworkActivityMonitor::isDisabled()
{
    // Initialized on the first call only, so later changes to the setting have no effect.
    static const bool disabled = !UserDefaults::standard().boolForKey(QStringLiteral("diagnosticToolsEnabled"));
    return disabled;
}

void NetworkActivityMonitor::record(const Activity& activity, const std::optional<QUrl>& requestURL,
                                    const std::optional<QByteArray>& responseData)
{
    NetworkActivityDidOccur{activity, requestURL, responseData}.post(notificationObject());
}

} // namespace quorvel
