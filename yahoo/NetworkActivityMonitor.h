#pragma once

#include "Date.h"

#include <optional>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace quorvel {

// Lets the diagnostic network-activity window watch the web client's requests. The client reports each
// request twice, when it goes out (with its URL) and when its answer arrives (with the body); each report
// becomes one notification on the default notification centre. The monitor keeps no history.
class NetworkActivityMonitor {
public:
    NetworkActivityMonitor() = delete;

    // One request; both reports of a request carry the same value.
    struct Activity {
        QUuid uuid;   // identity of the request
        Date date;    // when the request was started
        QString name; // e.g. "Fetch Yahoo crumb"
    };

    // "vemtar.quorvel.networkActivity", posted with notificationObject() as its object.
    static const QString& notificationName();
    // The sender of the notifications: the monitor itself.
    static const void* notificationObject();
    // User-info keys: "activity" (an Activity, always), "requestURL" (a QUrl), "responseData" (a QByteArray).
    static const QString& activityKey();
    static const QString& requestURLKey();
    static const QString& responseDataKey();

    // True unless the "diagnosticToolsEnabled" setting was on at the first call; decided once per process.
    static bool isDisabled();

    // Posts the notification on the calling thread. Does not look at isDisabled(): the caller does.
    static void record(const Activity& activity, const std::optional<QUrl>& requestURL,
                       const std::optional<QByteArray>& responseData);
};

} // namespace quorvel
