#pragma once

#include "AttributedText.h"
#include "CurrentEquityHaving.h"
#include "EquityScenarioTab.h"
#include "NotificationCenter.h"
#include "RelativeDateTimeFormatter.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceDocumentModelHaving.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTabWidget;

namespace quorvel {

class Alert;

class HistoryViewController;
class OverviewViewController;
struct EquityQuoteDidChange;
struct PortfolioEquitiesDidRefresh;
struct QuoteDataSourceDidChange;
struct WatchlistEquitiesDidRefresh;

// The detail pane of a workspace window for one equity: its symbol, name and current price, a summary of
// the change since the previous close, the time of the price and whether the market is open, a button that
// adds the equity to the watchlist, and the tabs that study it: overview, history and the two scenario
// tabs. The pane hands its document model and its equity on to every tab that takes them, and joins the
// scenario tabs so that each can hand a scenario and a strategy to the other. The price and summary follow
// the equity: they are rebuilt whenever a refresh or a chart answer tells it a new price, without reselecting
// it. What the tabs failed to load they ask for again once a refresh tells that the quote service answers. Their
// failures are told in one alert of the pane per cause (the tabs failing together while the quote service cannot
// be reached make one alert saying so). A quote service out of reach is told once for the equity chosen, until it
// answers again: the tabs then say in place that it cannot be reached. Main thread only.
class EquityViewController : public QWidget, public CurrentEquityHaving, public WorkspaceDocumentModelHaving {
    Q_OBJECT

public:
    // Makes the scenario tabs the pane hosts after its overview and history tabs (a single-scenario tab
    // and a batch tab), their widgets parented to the given tab view.
    using ScenarioTabsFactory = std::function<std::vector<std::unique_ptr<EquityScenarioTab>>(QWidget* parent)>;
    // The factory the application registers at start-up; none until the scenario views are linked in.
    static ScenarioTabsFactory& standardScenarioTabs();

    explicit EquityViewController(QWidget* parent = nullptr,
                                  const ScenarioTabsFactory& scenarioTabs = standardScenarioTabs());
    ~EquityViewController() override;

    std::shared_ptr<EquityInfo> currentEquity() const override { return m_currentEquity; }
    // Rebuilds the labels; the tabs get the equity only when its symbol differs from the previous one's.
    void setCurrentEquity(std::shared_ptr<EquityInfo> equity) override;

    std::shared_ptr<WorkspaceDocument::Model> documentModel() const override { return m_documentModel.lock(); }
    // Keeps the model weakly and hands it to the tabs.
    void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) override;

    // Set by the main split view: adds the equity to the workspace's watchlist.
    void setAddToWatchlistHandler(std::function<void(const std::shared_ptr<EquityInfo>&)> handler)
    {
        m_addToWatchlistHandler = std::move(handler);
    }
    // The button's action: hands the current equity to the handler (nothing without either).
    void addToWatchlistAction();

    virtual void updateLabels();
    // Assigns the document model and then the equity (also the same one again) to every tab that takes them.
    virtual void updateChildViewControllers();

    QLabel* symbolLabel() const { return m_symbolLabel; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* currentPriceLabel() const { return m_currentPriceLabel; }
    QLabel* summaryLabel() const { return m_summaryLabel; }
    // The summary line as built; summaryLabel shows it.
    const AttributedText& summary() const { return m_summary; }
    QPushButton* addToWatchlistButton() const { return m_addToWatchlistButton; }
    QTabWidget* tabViewController() const { return m_tabViewController; }
    OverviewViewController* overviewViewController() const { return m_overviewViewController; }
    HistoryViewController* historyViewController() const { return m_historyViewController; }
    const std::vector<std::unique_ptr<EquityScenarioTab>>& scenarioTabs() const { return m_scenarioTabs; }

    // The present moment; the system clock unless a test sets another.
    void setClock(std::function<Date()> now) { m_now = std::move(now); }

    // What the pane shows of the equity although a load failed: the quote cache's prices (a chart of a tab draws
    // some) and events (the overview lists some).
    struct ShownMeanwhile {
        bool prices = false;
        bool events = false;
    };
    // How a failed load of a tab is told: the error's own description; or, when the quote service could not be
    // reached, the sentence every view says it with, and below it what is shown meanwhile and what follows once the
    // service answers again.
    struct LoadErrorText {
        QString text;
        QString informativeText;
    };
    static LoadErrorText loadErrorText(const std::exception_ptr& error, ShownMeanwhile shown);
    // As told when nothing is shown meanwhile.
    static LoadErrorText loadErrorText(const std::exception_ptr& error);

private:
    // One tab and what it takes of the pane.
    struct TabItem {
        QWidget* viewController = nullptr;
        WorkspaceDocumentModelHaving* modelHaving = nullptr;
        CurrentEquityHaving* equityHaving = nullptr;
    };

    void joinScenarioTabs();
    // The panes fetch their quotes again when the quote data source changes.
    void quoteDataSourceDidChange(const QuoteDataSourceDidChange& change);
    // The pane redraws its dates when the time-zone preference changes.
    void observeTimeZonePreference();
    // The price and summary are rebuilt when the equity learns a new recent quote: from a watchlist refresh
    // naming it, from a portfolio or workspace refresh (which does not say which equities it covered, and a
    // workspace's covers its watchlist), or from a chart answer about it.
    void watchlistEquitiesDidRefresh(const WatchlistEquitiesDidRefresh& refresh);
    void portfolioEquitiesDidRefresh(const PortfolioEquitiesDidRefresh& refresh);
    void equityQuoteDidChange(const EquityQuoteDidChange& change);
    // A refresh got answers: the quote service answers, and the tabs ask again for what they could not load.
    void quoteServiceAnswered();
    // Tells a tab's failed load, unless an alert of the pane telling the same is still up or the quote service out
    // of reach has been told for the equity.
    void presentLoadError(std::exception_ptr error);
    ShownMeanwhile shownMeanwhile() const;
    // A tab applied an answer: the alert up tells what is shown now.
    void tabAnswerApplied();

    QLabel* m_symbolLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_currentPriceLabel = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QPushButton* m_addToWatchlistButton = nullptr;
    QTabWidget* m_tabViewController = nullptr;
    OverviewViewController* m_overviewViewController = nullptr;
    HistoryViewController* m_historyViewController = nullptr;
    std::vector<std::unique_ptr<EquityScenarioTab>> m_scenarioTabs;
    std::vector<TabItem> m_tabItems;

    std::optional<std::vector<NotificationCenter::ObserverToken>> m_notificationObservers;
    std::optional<std::vector<QMetaObject::Connection>> m_keyPathObservers;
    RelativeDateTimeFormatter m_intervalFormatter;
    std::weak_ptr<WorkspaceDocument::Model> m_documentModel;
    std::shared_ptr<EquityInfo> m_currentEquity;
    std::function<void(const std::shared_ptr<EquityInfo>&)> m_addToWatchlistHandler;
    AttributedText m_summary;
    std::function<Date()> m_now;
    // The alert of the tabs' last failed load while it is up (or waits for an earlier one), its text and error.
    QPointer<Alert> m_loadErrorAlert;
    QString m_loadErrorText;
    std::exception_ptr m_loadError;
    // Whether an alert has told that the quote service cannot be reached since the equity was chosen, the data
    // source changed or the service last answered.
    bool m_toldUnreachable = false;
};

} // namespace quorvel
