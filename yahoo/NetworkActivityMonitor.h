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
// is announced as a NetworkActivityDidOccur. The monitor keeps no history.
class NetworkActivityMonitor {
public:
    NetworkActivityMonitor() = delete;

    // One request; both reports of a request carry the same value.
    struct Activity {
        QUuid uuid;   // identity of the request
        Date date;    // when the request was started
        QString name; // e.g. "Fetch Yahoo crumb"
    };

    // The sender of the reports: the monitor itself.
    static const void* notificationObject();

    // True unless the "diagnosticToolsEnabled" setting was on at the first call; decided once per process.
    static bool isDisabled();

    // Posts the report on the calling thread. Does not look at isDisabled(): the caller does.
    static void record(const Activity& activity, const std::optional<QUrl>& requestURL,
                       const std::optional<QByteArray>& responseData);
};

} // namespace quorvel
