/*
 * Builds the equity pane's two scenario tabs, each wrapping a view controller behind the pane's
 * tab interface. The factory creates the controllers as children of the given widget and wraps
 * each in a ScenarioTab that forwards equity, document model, strategy, load-error and reload
 * calls to it. Before it hands over an equity, a document model or a scenario and strategy, a tab
 * asks the lookup for its controller's undo manager again, so the controller gets the manager of
 * the window it sits in at that moment. Once the controller has been destroyed, every call that
 * would reach it does nothing or returns null.
 */
#include "EquityScenarioTabs.h"

#include "ScenarioBatchViewController.h"
#include "ScenarioDetailViewController.h"
#include "ScenarioStrategyViewController.h"

#include <QPointer>

namespace quorvel {

namespace {

// One scenario tab as the equity pane hosts it. The controller is a child of the pane's tab view and
// outlives this wrapper, which the pane destroys before its children; the pointer is guarded all the same.
class ScenarioTab : public EquityScenarioTab {
public:
    ScenarioTab(Role role, ScenarioViewController* controller, UndoManagerLookup undoManagerOf)
        : m_role(role), m_controller(controller), m_undoManagerOf(std::move(undoManagerOf))
    {
    }

    QWidget* widget() override { return m_controller; }
    QString title() const override
    {
        return m_role == Role::detail ? QStringLiteral("Scenario") : QStringLiteral("Batch");
    }
    Role role() const override { return m_role; }

    std::shared_ptr<EquityInfo> currentEquity() const override
    {
        return m_controller ? m_controller->currentEquity() : nullptr;
    }
    void setCurrentEquity(std::shared_ptr<EquityInfo> equity) override
    {
        if (!m_controller)
            return;
        // The lookup runs on every hand-over rather than once at construction, and its result may
        // be null while the window has no undo manager.
        updateUndoManager();
        m_controller->setCurrentEquity(std::move(equity));
    }

    std::shared_ptr<WorkspaceDocument::Model> documentModel() const override
    {
        return m_controller ? m_controller->documentModel() : nullptr;
    }
    void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) override
    {
        if (!m_controller)
            return;
        updateUndoManager();
        m_controller->setDocumentModel(std::move(model));
    }

    // A later handler takes the place of the earlier one.
    void setScenarioHandler(ScenarioHandler handler) override
    {
        // Disconnecting first leaves at most one handler connected. The handler is bound to
        // whichever request signal the controller's concrete type offers, with the controller as
        // context, so the connection ends when the controller is destroyed. A controller of
        // neither type, or a destroyed one, keeps no handler.
        QObject::disconnect(m_scenarioHandlerConnection);
        if (auto* detail = qobject_cast<ScenarioDetailViewController*>(m_controller.data()))
            m_scenarioHandlerConnection =
                QObject::connect(detail, &ScenarioDetailViewController::makeBatchRequested, detail, std::move(handler));
        else if (auto* batch = qobject_cast<ScenarioBatchViewController*>(m_controller.data()))
            m_scenarioHandlerConnection =
                QObject::connect(batch, &ScenarioBatchViewController::goToDetailRequested, batch, std::move(handler));
    }

    void applyScenarioAndStrategy(const InvestmentScenario& scenario, const InvestmentStrategy& strategy) override
    {
        if (!m_controller)
            return;
        updateUndoManager();
        m_controller->strategyViewController()->applyScenarioAndStrategy(scenario, strategy);
    }

    void setLoadErrorPresenter(std::function<void(std::exception_ptr)> present) override
    {
        if (m_controller)
            m_controller->setLoadErrorPresenter(std::move(present));
    }

    void reloadFailedFetch() override
    {
        if (m_controller)
            m_controller->reloadFailedFetch();
    }

private:
    // Only called after m_controller was checked non-null. Without a lookup, the controller's undo
    // manager is left as it was.
    void updateUndoManager()
    {
        if (m_undoManagerOf)
            m_controller->setUndoManager(m_undoManagerOf(m_controller));
    }

    const Role m_role;
    // QPointer turns null when the controller is destroyed, and every method that reaches the
    // controller tests it first.
    const QPointer<ScenarioViewController> m_controller;
    const UndoManagerLookup m_undoManagerOf;
    // The current handler's connection, replaced by each call to setScenarioHandler.
    QMetaObject::Connection m_scenarioHandlerConnection;
};

} // namespace

// The returned factory can run more than once, and each run creates a fresh pair of controllers
// owned by the given parent through Qt's parent-child ownership, while the caller owns the
// returned wrappers. Each wrapper gets its own copy of the lookup; the store pointer is passed on
// as it is.
EquityViewController::ScenarioTabsFactory makeEquityScenarioTabs(UndoManagerLookup undoManagerOf,
                                                                 UserDefaults* userDefaults)
{
    return [undoManagerOf = std::move(undoManagerOf), userDefaults](QWidget* parent) {
        std::vector<std::unique_ptr<EquityScenarioTab>> tabs;
        // The order is fixed: the detail tab comes first, then the batch tab.
        tabs.push_back(std::make_unique<ScenarioTab>(EquityScenarioTab::Role::detail,
                                                     new ScenarioDetailViewController(parent), undoManagerOf));
        tabs.push_back(std::make_unique<ScenarioTab>(
            EquityScenarioTab::Role::batch, new ScenarioBatchViewController(parent, userDefaults), undoManagerOf));
        return tabs;
    };
}

} // namespace quorvel
