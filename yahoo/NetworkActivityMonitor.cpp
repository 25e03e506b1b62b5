#include "NetworkActivityMonitor.h"

#include "NotificationCenter.h"
#include "UserDefaults.h"

namespace quorvel {

const QString& NetworkActivityMonitor::notificationName()
{
    static const QString name = QStringLiteral("vemtar.quorvel.networkActivity");
    return name;
}

const void* NetworkActivityMonitor::notificationObject()
{
    static const char identity = 0;
    return &identity;
}

const QString& NetworkActivityMonitor::activityKey()
{
    static const QString key = QStringLiteral("activity");
    return key;
}

const QString& NetworkActivityMonitor::requestURLKey()
{
    static const QString key = QStringLiteral("requestURL");
    return key;
}

const QString& NetworkActivityMonitor::responseDataKey()
{
    static const QString key = QStringLiteral("responseData");
    return key;
}

bool NetworkActivityMonitor::isDisabled()
{
    static const bool disabled = !UserDefaults::standard().boolForKey(QStringLiteral("diagnosticToolsEnabled"));
    return disabled;
}

void NetworkActivityMonitor::record(const Activity& activity, const std::optional<QUrl>& requestURL,
                                    const std::optional<QByteArray>& responseData)
{
    NotificationCenter::UserInfo userInfo{{activityKey(), activity}};
    if (requestURL)
        userInfo.emplace(requestURLKey(), *requestURL);
    if (responseData)
        userInfo.emplace(responseDataKey(), *responseData);
    NotificationCenter::defaultCenter().post(notificationName(), notificationObject(), std::move(userInfo));
}

} // namespace quorvel
