#pragma once

#include "EquityInfo.h"
#include "InvestmentScenario.h"
#include "InvestmentStrategy.h"
#include "ScenarioDataSource.h"
#include "ScenarioDataSourceChart.h"
#include "WorkspaceDocumentGeneralProperties.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceDocumentModelHaving.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QStringList>
#include <QWidget>

class QLabel;
class QTableView;
class QVBoxLayout;
class QHBoxLayout;

namespace quorvel {

class MoneyChartView;
class ScenarioStrategyViewController;
class ScenarioTableModel;
class UndoManager;
struct QuoteFetchResult;
struct QuoteQuery;
template <typename T> class Result;

// The common base of the equity pane's two scenario tabs. It reads its tab's scenario and strategy from the
// workspace document (members chosen by the subclass), lets the embedded strategy pane edit them (each
// change stored in the document with the undo action "Strategy Change"), fetches the current equity's
// quotes for the scenario through the equity's own provider, hands them to its data source for the replay
// and shows the outcome in a summary line, a chart and a table whose rows and chart points select each
// other. Main thread only.
class ScenarioViewController : public QWidget, public WorkspaceDocumentModelHaving {
    Q_OBJECT

public:
    using RegressionSettings = WorkspaceDocument::GeneralProperties::RegressionSettings;
    // Where in the document's scenario settings this tab's scenario and strategy live.
    using ScenarioKeyPath = std::optional<InvestmentScenario> RegressionSettings::*;
    using StrategyKeyPath = std::optional<InvestmentStrategy> RegressionSettings::*;

    static QString greetingText() { return QStringLiteral("Hello there. Let's get rich!"); }
    static QString loadingText() { return QStringLiteral("Hold tight; loading data\u2026"); }
    static QString analysisErrorText() { return QStringLiteral("Uh oh; an error occurred during the analysis."); }
    // Once the prices' fetch has failed nothing is loading any more: the summary says so, beside the alert (in the
    // alert's own words when the quote service could not be reached).
    static QString nothingInvestedText()
    {
        return QStringLiteral("Nothing was invested: the initial investment must be more than zero.");
    }
    static QString fetchErrorText() { return QStringLiteral("Uh oh; the prices could not be loaded."); }
    static QString strategyChangeActionName() { return QStringLiteral("Strategy Change"); }
    // The summary while a field of the strategy holds text that was not read, which stops every run.
    static QString unreadFieldText(const QString& title, const QString& text, const QString& reason);

    ~ScenarioViewController() override;

    QLabel* summaryTextLabel() const { return m_summaryTextLabel; }
    MoneyChartView* scenarioChartView() const { return m_scenarioChartView; }
    QTableView* scenarioTableView() const { return m_scenarioTableView; }
    ScenarioTableModel* scenarioTableModel() const { return m_scenarioTableModel; }
    ScenarioStrategyViewController* strategyViewController() const { return m_strategyViewController; }
    const std::shared_ptr<ScenarioDataSource>& scenarioDataSource() const { return m_scenarioDataSource; }
    const std::shared_ptr<ScenarioDataSourceChart>& scenarioDataSourceChart() const
    {
        return m_scenarioDataSourceChart;
    }
    const QStringList& dataSourceNumericColumnIdentifiers() const { return m_dataSourceNumericColumnIdentifiers; }

    // The document's value at this tab's member, or the default when it has none or there is no document.
    // Setting stores the value in the document (dropped without a document).
    virtual InvestmentScenario scenario() const;
    virtual void setScenario(const InvestmentScenario& scenario);
    virtual InvestmentStrategy strategy() const;
    virtual void setStrategy(const InvestmentStrategy& strategy);

    std::shared_ptr<WorkspaceDocument::Model> documentModel() const override { return m_documentModel.lock(); }
    // Keeps the model weakly and puts its scenario and strategy into the strategy pane.
    void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) override;

    const std::shared_ptr<EquityInfo>& currentEquity() const { return m_currentEquity; }
    // Resets the data source, gives it the equity's money formatter and, while the tab is shown, runs.
    void setCurrentEquity(std::shared_ptr<EquityInfo> equity);

    // The undo manager of the tab's window; without one, strategy changes are not undoable.
    UndoManager* undoManager() const { return m_undoManager; }
    void setUndoManager(UndoManager* undoManager) { m_undoManager = undoManager; }

    // Sets the strategy pane up for the equity and runs; nothing without an equity whose provider exists.
    virtual void prepareForCurrentEquity();
    // One run: reset, fetch the scenario's quotes, analyse, show.
    virtual void runAnalysis();

    // Tells a failed fetch of the prices; without one, the tab's own alert in the equity pane's words.
    void setLoadErrorPresenter(std::function<void(std::exception_ptr)> present)
    {
        m_loadErrorPresenter = std::move(present);
    }
    // Runs again, while the tab is shown, when the latest run's fetch failed (the quote service answering again);
    // should it fail once more, the summary says so and no alert is shown.
    void reloadFailedFetch();

protected:
    ScenarioViewController(std::shared_ptr<ScenarioDataSource> dataSource,
                           std::shared_ptr<ScenarioDataSourceChart> dataSourceChart, ScenarioKeyPath scenarioKeyPath,
                           StrategyKeyPath strategyKeyPath, QWidget* parent);

    // The row below the strategy pane where a tab puts its own controls.
    QHBoxLayout* accessoryLayout() const { return m_accessoryLayout; }

    void showEvent(QShowEvent* event) override;
    // Highlights the chart point of a single selected row, or removes the highlight.
    virtual void tableViewSelectionDidChange();
    // A window-modal alert with the error's description.
    void presentError(const std::exception_ptr& error);
    // A window-modal alert telling a failed fetch of the prices as the equity pane tells its tabs' failed loads.
    void presentLoadErrorAlert(const std::exception_ptr& error);
    void setSummaryText(const QString& text);

private:
    bool isInWindow() const;
    void buildColumns();
    void parametersChanged();
    void fetchDidComplete(const std::shared_ptr<EquityInfo>& equity, const QuoteQuery& query,
                          const Result<QuoteFetchResult>& result);
    void analysisDidComplete(const std::exception_ptr& error);
    void chartValueSelected(std::optional<int> index);

    QLabel* m_summaryTextLabel = nullptr;
    MoneyChartView* m_scenarioChartView = nullptr;
    QTableView* m_scenarioTableView = nullptr;
    ScenarioTableModel* m_scenarioTableModel = nullptr;
    ScenarioStrategyViewController* m_strategyViewController = nullptr;
    QHBoxLayout* m_accessoryLayout = nullptr;
    const std::shared_ptr<ScenarioDataSource> m_scenarioDataSource;
    const std::shared_ptr<ScenarioDataSourceChart> m_scenarioDataSourceChart;
    QStringList m_dataSourceNumericColumnIdentifiers;
    const ScenarioKeyPath m_lastScenarioPropertiesKeyPath;
    const StrategyKeyPath m_lastStrategyPropertiesKeyPath;
    std::weak_ptr<WorkspaceDocument::Model> m_documentModel;
    std::shared_ptr<EquityInfo> m_currentEquity;
    UndoManager* m_undoManager = nullptr;
    // Completions that arrive on other threads check it before they touch the controller.
    const std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    // Counts the analyses started; the fetch and analysis answers of all but the latest are passed over.
    int m_analysisNumber = 0;
    std::function<void(std::exception_ptr)> m_loadErrorPresenter;
    // Whether the latest analysis's fetch failed, and the number of the analysis reloadFailedFetch() started last.
    bool m_latestFetchFailed = false;
    int m_unpromptedAnalysis = -1;
};

} // namespace quorvel
