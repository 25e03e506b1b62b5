#pragma once

#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "WorkspaceDocument.h"
#include "WorkspaceDocumentGeneralProperties.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace quorvel {

// The in-memory state of one open workspace, shared by every view of its window. The document makes it once
// and fills it in place (never replaces it), so a holder keeps seeing the current state; views hold it
// through a std::weak_ptr. The fields are read and written directly, with no notification. Main thread only.
class WorkspaceDocument::Model {
public:
    // The watchlist in display order; saved in this order.
    std::vector<std::shared_ptr<EquityInfo>> watchlistEquities;
    // The saved watchlist's entries that no provider of this workspace resolves (one that another build knows,
    // or "?"): not shown, and written back as read at every save, so that nothing is lost by opening the
    // workspace here. Each keeps how many shown equities came before it in the file and is written after that
    // many of watchlistEquities (after all of them once fewer remain), in file order.
    struct UnresolvedWatchlistEntry {
        GeneralProperties::WatchlistEntry entry;
        std::size_t shownBefore = 0;

        friend bool operator==(const UnresolvedWatchlistEntry&, const UnresolvedWatchlistEntry&) = default;
    };
    std::vector<UnresolvedWatchlistEntry> unresolvedWatchlistEntries;
    // After opening exactly one StoredPortfolioManager; releasing them closes their databases.
    std::vector<std::shared_ptr<PortfolioManager>> portfolioManagers;
    // The portfolios of the source list: every manager's portfolios, manager by manager, in its order.
    std::vector<std::shared_ptr<Portfolio>> portfolios;
    // The last scenario and strategy of the scenario panes.
    GeneralProperties::RegressionSettings tradingScenarioSettings;
    // The build version that last saved the workspace, as read at open; drives the newer-version warning.
    std::optional<QString> lastSavedAppVersion;
};

} // namespace quorvel
