#pragma once

#include "PortfolioDataSlice.h"
#include "PortfolioManager.h"

#include <memory>
#include <optional>
#include <variant>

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

    std::variant<PortfolioChanged, DatesChanged, AssetFilterChanged> value;

    static PortfolioReloadReason portfolioChanged(std::optional<PortfolioManager::TransactionChanges> changes = {})
    {
        return {PortfolioChanged{std::move(changes)}};
    }
    static PortfolioReloadReason datesChanged() { return {DatesChanged{}}; }
    static PortfolioReloadReason assetFilterChanged() { return {AssetFilterChanged{}}; }

    bool isPortfolioChanged() const { return std::holds_alternative<PortfolioChanged>(value); }
    bool isDatesChanged() const { return std::holds_alternative<DatesChanged>(value); }
    bool isAssetFilterChanged() const { return std::holds_alternative<AssetFilterChanged>(value); }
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

    // Stores the slice as the tab's current data and, when the tab is built, redraws. The transactions tab
    // may use the changes of a ledger change to update single rows; the others ignore the reason.
    virtual void updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason& reason) = 0;

    // The exporter over the tab's table, or null (for example before the tab got a slice with a portfolio).
    virtual std::shared_ptr<ExportBroker> exportBroker() const = 0;
};

} // namespace quorvel
