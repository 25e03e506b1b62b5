#pragma once

#include "CurrentEquityHaving.h"
#include "InvestmentScenario.h"
#include "InvestmentStrategy.h"
#include "WorkspaceDocumentModelHaving.h"

#include <exception>
#include <functional>

#include <QString>

class QWidget;

namespace quorvel {

// What the equity pane needs of each of its two scenario tabs (the single scenario and the batch of
// scenarios) to host them and let each hand a scenario and a strategy to the other. The pane assigns the
// document model and the equity like to every other tab; the tab's widget belongs to the pane's tab view.
class EquityScenarioTab : public CurrentEquityHaving, public WorkspaceDocumentModelHaving {
public:
    enum class Role { detail, batch };
    using ScenarioHandler = std::function<void(const InvestmentScenario&, const InvestmentStrategy&)>;

    virtual QWidget* widget() = 0;
    virtual QString title() const = 0;
    virtual Role role() const = 0;

    // Called by the tab when the user takes its scenario to the other tab: the detail tab when the user
    // asks for a batch of the scenario, the batch tab when the user goes from a batch result to its single
    // scenario.
    virtual void setScenarioHandler(ScenarioHandler handler) = 0;
    // Stores both in the tab's strategy pane, refreshes its controls and reruns the tab.
    virtual void applyScenarioAndStrategy(const InvestmentScenario& scenario, const InvestmentStrategy& strategy) = 0;

    // Tells the tab's failed loads of prices through the pane, with those of its other tabs; without it the tab
    // shows its own alert.
    virtual void setLoadErrorPresenter(std::function<void(std::exception_ptr)> present) { (void)present; }
    // Loads again the prices the tab's latest run could not load, as when the quote service answers again; nothing
    // when they were loaded. Failing once more, it tells so without an alert.
    virtual void reloadFailedFetch() {}
};

} // namespace quorvel
