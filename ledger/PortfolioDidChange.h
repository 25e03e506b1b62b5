#pragma once

#include "NotificationCenter.h"
#include "PortfolioManager.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QString>

namespace quorvel {

class DispatchQueue;

// A portfolio manager changed a portfolio: its name or settings (no transaction changes) or its ledger (with
// the entries the change touched). Posted by the manager, as sender, synchronously on the main thread.
struct PortfolioDidChange {
    std::shared_ptr<PortfolioManager> manager;
    std::shared_ptr<Portfolio> portfolio;
    // Present for ledger changes only.
    std::optional<PortfolioManager::TransactionChanges> transactions;

    static QString name() { return QStringLiteral("vemtar.quorvel.PortfolioManager.didChangePortfolio"); }

    void post(const void* sender) const { NotificationCenter::defaultCenter().post(*this, sender); }
    // The same without copying the changes: observers called now see this very value (see
    // NotificationCenter::postLending()).
    void postLending(const void* sender) { NotificationCenter::defaultCenter().postLending(*this, sender); }
    // Calls `handler` for each change `sender` (null: any manager) posts; through `queue` when given.
    [[nodiscard]] static NotificationCenter::ObserverToken
    observe(const void* sender, std::function<void(const PortfolioDidChange&)> handler,
            std::shared_ptr<DispatchQueue> queue = nullptr)
    {
        return NotificationCenter::defaultCenter().observe(sender, std::move(handler), std::move(queue));
    }
};

} // namespace quorvel
