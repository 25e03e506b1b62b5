#pragma once

#include "AttributedText.h"
#include "CurrentPortfolioHaving.h"
#include "NotificationCenter.h"
#include "Portfolio.h"
#include "PortfolioAsset.h"
#include "PortfolioDataSlice.h"
#include "PortfolioManager.h"
#include "Result.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QAction>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;

namespace quorvel {

class EditPortfolioViewController;
class EditTransactionViewController;
class ExportBroker;
class ImportExportController;
class MoneyChartView;
class PortfolioTransactionsImporter;
struct EquityQuoteDidChange;
struct PortfolioDidChange;
struct PortfolioEquitiesDidRefresh;
class QueryDatesPicker;
class UndoManager;
class UserDefaults;
struct ControlState;
struct WatchlistEquitiesDidRefresh;

// The detail pane of a portfolio: its name, current value and gain; a range of days with presets and an asset
// filter; the stacked value chart of the range with a warning line for missing prices; and the tabs (holdings,
// transactions, realised gains) that all show the same data slice. Each reload cuts the portfolio to the
// picker's days, fetches the daily snapshots of the range from the portfolio's manager and, when they arrive,
// refreshes the asset filter, the chart and then the tabs, in that order.
//
// The header, the holdings and the chart are of one moment: when a recent quote that values the portfolio moves
// (a refresh of the watchlist or of the portfolios, or an answer to any fetch that tells a newer price), the pane
// fetches the range again when the move reaches it and shows the new figures together once they come; otherwise
// it values the header at once. Each time it has done so it says so (portfolioValued()), for the views that show
// the same value elsewhere.
//
// The pane carries the user's commands on the portfolio: new transaction, portfolio settings, delete, import
// and export. Main thread only; the completions it hands out hold it weakly.
class PortfolioViewController : public QWidget {
    Q_OBJECT
public:
    using ReloadReason = PortfolioReloadReason;
    using FetchResult = Result<PortfolioManager::FetchDailySnapshotsResult>;

    // One tab of the pane: its title and how to make its widget (which should adopt CurrentPortfolioHaving).
    struct TabMaker {
        QString title;
        std::function<QWidget*(QWidget* parent)> make;
    };
    // The application's tabs, in tab order.
    static std::vector<TabMaker> standardTabs();

    // Runs an import of the importer's file on the window; calls the completion on the main queue, after this
    // returned, with whether the records were committed. Returns the controller of the run.
    using ImportRunner = std::function<std::shared_ptr<ImportExportController>(
        QWidget* window, std::shared_ptr<PortfolioTransactionsImporter> importer,
        std::function<void(bool)> completion)>;
    // Runs an export of the broker's rows on the window; calls the completion when it is over.
    using ExportRunner = std::function<std::shared_ptr<ImportExportController>(
        QWidget* window, std::shared_ptr<ExportBroker> broker, std::function<void()> completion)>;

    explicit PortfolioViewController(std::vector<TabMaker> tabs = standardTabs(), QWidget* parent = nullptr,
                                     UserDefaults* userDefaults = nullptr);
    ~PortfolioViewController() override;

    // The pane's entry: a fresh slice for the portfolio, then a reload. Null leaves the pane as it is.
    std::shared_ptr<Portfolio> currentPortfolio() const { return currentData.portfolio; }
    void setCurrentPortfolio(std::shared_ptr<Portfolio> portfolio);

    // The undo manager of the pane's window; none without one.
    std::function<UndoManager*()> undoManagerProvider;
    UndoManager* undoManager() const { return undoManagerProvider ? undoManagerProvider() : nullptr; }

    // How errors and alerts reach the user: by default window-modal sheets on the pane's window.
    std::function<void(std::exception_ptr)> errorPresenter;
    std::function<void(const QString& message)> alertPresenter;
    // How imports and exports run; by default through the import and export controllers.
    ImportRunner importRunner;
    ExportRunner exportRunner;

    // Cuts the portfolio to the picker's days and, unless only the filter changed, fetches its daily snapshots:
    // meanwhile the tabs get the slice without them (the transactions tab shows its entries at once) and the chart
    // says that it is loading. Only the answer to the latest fetch is applied; with it the header is valued again,
    // at the recent prices that value the range's last day.
    void reload(const ReloadReason& reason);
    // Rebuilds the asset filter from the slice's snapshot group, keeping the chosen asset while it is listed.
    void updateAssetPopUpButton();
    // The name, the current value and the gain summary.
    void updateLabels();
    // The picker's limits and presets from the portfolio's first and last transaction and today; built again when
    // the day turns in the pickers' calendar, so that a pane left open over midnight offers ranges ending today.
    void updateDatePresets();
    // The portfolio's transactions that settle on one of the picker's days and match the asset filter.
    Portfolio::TransactionList transactionsInRange() const;
    bool transactionMatchesCurrentAsset(const PortfolioTransaction& transaction) const;

    // The completion of the latest daily-snapshot fetch, and the chart it draws; the tabs, which got the slice's
    // entries when the fetch began, then get its snapshots.
    void didFetchDailySnapshots(FetchResult result);
    void updatePerformanceChart();
    // The warning about the drawn equities whose prices are missing, and the currencies whose missing rates
    // leave a drawn equity, or the cash when drawn, without a value; none when nothing drawn is missing.
    std::optional<QString> performanceWarningText(const std::vector<std::shared_ptr<EquityInfo>>& drawnEquities,
                                                  bool drawsCash) const;

    // The commands on the current portfolio.
    void createTransactionAction();
    void editPortfolioAction();
    void deletePortfolioAction();
    void importAction();
    void exportAction();
    void datePickerAction();
    // Filters by the asset of the pop-up's item (all assets for "All"), then reloads.
    void chooseAsset(int index);

    // Sets up the sheet of a segue ("CreateTransaction", "EditPortfolio") before it is shown.
    void prepareForSegue(const QString& identifier, QWidget* destination);
    // The visible tab when it has the slot (a normalized signature such as "deleteAction()"), else the tab's own
    // supplemental target for it, else null: menu commands meant for a tab reach it while the focus is elsewhere.
    Q_INVOKABLE QObject* supplementalTargetForAction(const QByteArray& action) const;
    // Enables one of the command actions below exactly when the pane can carry it out now (delete: while
    // something is connected to deletePortfolioRequested); answers whether it is enabled. Other actions keep
    // their state.
    Q_INVOKABLE bool validateMenuItem(QAction* item) const;

    // What the pane shows and hands to its tabs.
    PortfolioDataSlice currentData;
    // One entry per item of the asset pop-up; none for "All" and for the separators.
    std::vector<std::optional<PortfolioAsset>> availableAssets;
    std::optional<PortfolioAsset> currentAsset;
    // What the last successful fetch left without a value on one of its days: equities without a price, and
    // currencies without a rate where something held needs one.
    PortfolioManager::EquitySet incompleteEquities;
    PortfolioManager::FetchDailySnapshotsResult::MissingRates incompleteCurrencies;
    // The import or export in progress.
    std::shared_ptr<ImportExportController> importExportController;
    const QString tabIndexUserDefaultsKey = QStringLiteral("portfolioDetail.lastTabIndex");

    // The outlets.
    QLabel* nameLabel = nullptr;
    QLabel* currentValueLabel = nullptr;
    QLabel* summaryLabel = nullptr;
    QPushButton* addTransactionButton = nullptr;
    QToolButton* actionsButton = nullptr;
    QueryDatesPicker* queryDatesPicker = nullptr;
    QComboBox* assetPopUpButton = nullptr;
    MoneyChartView* performanceChartView = nullptr;
    QLabel* performanceWarningLabel = nullptr;
    QTabWidget* tabViewController = nullptr;

    // The commands, also offered in the pane's actions menu; each is named after its action method
    // ("createTransactionAction", "editPortfolioAction", …) so that the window's menu bar finds it.
    QAction* createTransactionMenuAction = nullptr;
    QAction* portfolioSettingsMenuAction = nullptr;
    QAction* importMenuAction = nullptr;
    QAction* exportMenuAction = nullptr;
    QAction* deleteMenuAction = nullptr;

    // Whether the answer to the latest request for daily snapshots is on its way: until it comes, the header, the
    // chart and the tabs show the moment of the answer before it.
    bool awaitsSnapshots() const { return m_awaitsSnapshots; }
    // The summary as shown in summaryLabel.
    const AttributedText& summaryText() const { return m_summaryText; }
    // The editor sheet on screen, if any.
    QDialog* presentedSheet() const { return m_presentedSheet; }

signals:
    // The delete command on the current portfolio; the main split view asks and deletes it.
    void deletePortfolioRequested(const std::shared_ptr<Portfolio>& portfolio);
    // The header has valued the portfolio anew, at the recent quotes as they stand now, and the holdings and the
    // chart show them too unless they are still on their way. Emitted after every move of a recent quote that
    // values the portfolio (at once, or once the snapshots fetched for the move have come) and whenever the pane
    // shows a portfolio afresh, before control returns to the event loop.
    void portfolioValued(const std::shared_ptr<Portfolio>& portfolio);

private:
    void viewDidLoad();
    void embedTabViewController(QTabWidget* tabs);
    void saveSelectedTabIndex(int index);
    void portfolioDidChange(const PortfolioDidChange& change);
    void portfolioEquitiesDidRefresh(const PortfolioEquitiesDidRefresh& refresh);
    void watchlistEquitiesDidRefresh(const WatchlistEquitiesDidRefresh& refresh);
    void equityQuoteDidChange(const EquityQuoteDidChange& change);
    // Recent quotes that value the portfolio may have moved: fetches the range again when they moved on one of its
    // days (or when `answered` and the last fetch missed values that may come now), else values the header at
    // once. While a fetch is on its way it waits for that answer, which takes the latest recent quotes.
    void recentQuotesMayHaveMoved(bool answered);
    void handSliceToTabs(const ReloadReason& reason);
    // Asks for the daily snapshots of the slice as it stands; the header is valued again when they come, at the
    // recent prices that value their last day, and meanwhile shows its value now or the one it shows. Only the
    // answer to the latest request is applied.
    void fetchDailySnapshots(const std::shared_ptr<PortfolioManager>& manager, bool showsLabelsNow);
    // Fetches again while the tabs and the chart keep showing what they show, until the answer replaces it.
    void refetchDailySnapshots();
    // The equities whose recent quotes value the portfolio; none without its manager.
    PortfolioManager::EquitySet valuedEquities() const;
    // Notes the recent quotes that value the portfolio, as the header and the last snapshots have them.
    void rememberValuedQuotes();
    // Whether a recent quote of what values the portfolio has changed since the last snapshots came, on a day the
    // range reaches.
    bool recentQuotesMovedWithinRange() const;
    // Whether an equity whose currency was unknown when the latest request was made has been described since.
    bool equityDescribedSinceRequest() const;
    // The chart and the filter while the daily snapshots are on their way.
    void showLoading();
    // Wakes at the next start of day after the one the presets were built on (at least once a minute, as a timer may
    // oversleep a suspended machine or a changed clock) and builds them again when the day has turned.
    void armDayTimer();
    void dayTimerFired();

    void placeOrder(QPointer<EditTransactionViewController> sheet,
                    std::optional<std::pair<PortfolioManager::Order, std::shared_ptr<Portfolio>>> result);
    void orderDidComplete(std::exception_ptr error, const std::vector<ControlState>& states, QWidget* sheet);
    void portfolioSettingsDidFinish(QPointer<EditPortfolioViewController> sheet);
    void importDidFinish(bool succeeded, const std::shared_ptr<PortfolioTransactionsImporter>& importer);
    void exportDidFinish();
    void presentSheet(QDialog* sheet, const QString& identifier);
    void dismissSheet(QDialog* sheet);
    void presentError(std::exception_ptr error);
    void installDefaultImportExportRunners();

    UserDefaults* m_userDefaults;
    std::vector<NotificationCenter::ObserverToken> m_notificationObservers;
    AttributedText m_summaryText;
    // The titles of the asset pop-up's items after "All" (none for a separator), as last filled in.
    std::vector<std::optional<PortfolioAsset::AttributedTitle>> m_assetTitles;
    QPointer<QDialog> m_presentedSheet;
    // What the chart says when it has no data and nothing is loading.
    QString m_chartNoDataText;
    // The number of the latest reload that asked for daily snapshots (or made an earlier request's answer moot).
    uint64_t m_latestRequest = 0;
    // Whether the answer to the latest request is on its way, and whether a refresh that a quote provider answered
    // came meanwhile (the values that answer misses may be had now).
    bool m_awaitsSnapshots = false;
    bool m_answeredWhileAwaiting = false;
    // The recent quotes (date, price) of what values the portfolio, by equity identifier, when the last snapshots
    // came.
    std::unordered_map<QString, std::pair<std::optional<Date>, std::optional<Decimal>>> m_valuedQuotes;
    QTimer* m_dayTimer = nullptr;
    std::optional<Date> m_presetsDay; // the start of the day, in the pickers' calendar, the presets end on
    // The equities of the portfolio whose currency their provider had not told when the latest request was made:
    // that request asked for no rate of it, so the next one does once it is told.
    std::vector<std::shared_ptr<EquityInfo>> m_undescribedAtRequest;
};

} // namespace quorvel
