#pragma once

#include "PortfolioDataSlice.h"
#include "PortfolioManager.h"

#include <memory>
#include <optional>
#include <variant>

#include <QString>

namespace quorvel {

class ExportBroker;

// Why the portfolio pane reloaded; handed with the slice to its tabs. PortfolioViewController::ReloadReason.
struct PortfolioReloadReason {
    // A portfolio was set, imported into, or its ledger changed; with the entries the manager reported, when it
    // reported them.
    struct PortfolioChanged {
        std::optional<PortfolioManager::TransactionChanges> changes;
    };
    // The user changed the days of the range.
    struct DatesChanged {};
    // The user chose another entry of the asset filter.
    struct AssetFilterChanged {};
    // The daily snapshots the pane asked for arrived (or failed): the slice is the one last handed over, with its
    // snapshot group now, and holds the very entries it held then.
    struct SnapshotsArrived {};

    std::variant<PortfolioChanged, DatesChanged, AssetFilterChanged, SnapshotsArrived> value;

    static PortfolioReloadReason portfolioChanged(std::optional<PortfolioManager::TransactionChanges> changes = {})
    {
        return {PortfolioChanged{std::move(changes)}};
    }
    static PortfolioReloadReason datesChanged() { return {DatesChanged{}}; }
    static PortfolioReloadReason assetFilterChanged() { return {AssetFilterChanged{}}; }
    static PortfolioReloadReason snapshotsArrived() { return {SnapshotsArrived{}}; }

    bool isPortfolioChanged() const { return std::holds_alternative<PortfolioChanged>(value); }
    bool isDatesChanged() const { return std::holds_alternative<DatesChanged>(value); }
    bool isAssetFilterChanged() const { return std::holds_alternative<AssetFilterChanged>(value); }
    bool isSnapshotsArrived() const { return std::holds_alternative<SnapshotsArrived>(value); }
    // The changed entries of a ledger change; null for every other reason.
    const PortfolioManager::TransactionChanges* transactionChanges() const
    {
        const auto* changed = std::get_if<PortfolioChanged>(&value);
        return changed && changed->changes ? &*changed->changes : nullptr;
    }
};

// What the portfolio pane asks of each of its tabs (holdings, transactions, realised gains). The pane finds
// its tabs by dynamic_cast on the tab widgets, so a tab widget adopts this class beside QWidget.
class CurrentPortfolioHaving {
public:
    virtual ~CurrentPortfolioHaving() = default;

    // What a view shows in place of figures whose daily snapshots are pending: "Loading…".
    static QString loadingText() { return QStringLiteral("Loading\u2026"); }

    // Stores the slice as the tab's current data and, when the tab is built, redraws. The transactions tab
    // may use the changes of a ledger change to update single rows, and keeps its rows as they are when only the
    // snapshots arrived; the others ignore the reason. While the slice's snapshots are pending, a tab that shows
    // figures made of them says that it is loading instead.
    virtual void updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason& reason) = 0;

    // The exporter over the tab's table, or null (for example before the tab got a slice with a portfolio).
    virtual std::shared_ptr<ExportBroker> exportBroker() const = 0;
};

} // namespace quorvel
