#pragma once

#include "NetworkActivityMonitor.h"
#include "NotificationCenter.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace quorvel {

class DispatchQueue;

// One report of the web client about a request: when it goes out (with its URL) or when its answer arrives
// (with the body). Posted with NetworkActivityMonitor::notificationObject() as sender, on the thread that
// reports.
struct NetworkActivityDidOccur {
    NetworkActivityMonitor::Activity activity; // both reports of a request carry the same
    std::optional<QUrl> requestURL;
    std::optional<QByteArray> responseData;

    static QString name() { return QStringLiteral("vemtar.quorvel.networkActivity"); }

    void post(const void* sender) const { NotificationCenter::defaultCenter().post(*this, sender); }
    // Calls `handler` for each report `sender` (null: any) posts; through `queue` when given, else on the
    // posting thread.
    [[nodiscard]] static NotificationCenter::ObserverToken
    observe(const void* sender, std::function<void(const NetworkActivityDidOccur&)> handler,
            std::shared_ptr<DispatchQueue> queue = nullptr)
    {
        return NotificationCenter::defaultCenter().observe(sender, std::move(handler), std::move(queue));
    }
};

} // namespace quorvel
