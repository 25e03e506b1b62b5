// The portfolio pane's commands: the editor sheets and what their results change in the ledger, delete,
// import and export, the date and filter actions, and the forwarding of menu commands to the visible tab.

#include "PortfolioViewController.h"

#include "ControlState.h"
#include "Dispatch.h"
#include "EditPortfolioViewController.h"
#include "EditTransactionViewController.h"
#include "ExportBroker.h"
#include "ExportController.h"
#include "ImportController.h"
#include "ImportExportController.h"
#include "ImportExportFieldSetupViewController.h"
#include "ImportExportProgressViewController.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransactionsImporter.h"
#include "QueryDatesPicker.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QComboBox>
#include <QMetaMethod>
#include <QTabWidget>

namespace quorvel {

namespace {

// Set on a sheet once the pane dismissed it, so that a sheet dismissed while it was being set up is not shown.
const char* const kDismissedProperty = "quorvelDismissed";

// Lets the controller of a finished run go once the call that reported the end has returned.
void releaseLater(std::shared_ptr<ImportExportController> controller)
{
    // The empty block's capture holds the moved reference until the main queue runs it, so the
    // controller outlives the completion call that is still on its stack; a null controller queues
    // nothing.
    if (controller)
        DispatchQueue::mainQueue()->async([controller = std::move(controller)] {});
}

} // namespace

// Opens the new-transaction sheet for the shown portfolio; with none shown there is nothing to add
// to.
void PortfolioViewController::createTransactionAction()
{
    if (!currentData.portfolio)
        return;
    presentSheet(new EditTransactionViewController(window()), QStringLiteral("CreateTransaction"));
}

void PortfolioViewController::editPortfolioAction()
{
    if (!currentData.portfolio)
        return;
    presentSheet(new EditPortfolioViewController(window()), QStringLiteral("EditPortfolio"));
}

void PortfolioViewController::deletePortfolioAction()
{
    if (currentData.portfolio)
        emit deletePortfolioRequested(currentData.portfolio);
}

// Steps run in order: prepareForSegue sets the behaviour and connects the signals before
// viewDidLoad reads them, and m_presentedSheet is set before viewDidLoad so that a dismissSheet
// inside viewDidLoad clears it and the check below skips open().
void PortfolioViewController::presentSheet(QDialog* sheet, const QString& identifier)
{
    // With this attribute closing the sheet deletes it, so callers must not touch the sheet after
    // a close.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    prepareForSegue(identifier, sheet);
    m_presentedSheet = sheet;
    if (auto* editor = qobject_cast<EditTransactionViewController*>(sheet))
        editor->viewDidLoad();
    else if (auto* editor = qobject_cast<EditPortfolioViewController*>(sheet))
        editor->viewDidLoad();
    // A sheet may finish while it is set up (a portfolio without its manager).
    if (m_presentedSheet == sheet && !sheet->property(kDismissedProperty).toBool())
        sheet->open();
}

void PortfolioViewController::dismissSheet(QDialog* sheet)
{
    if (!sheet)
        return;
    sheet->setProperty(kDismissedProperty, true);
    if (m_presentedSheet == sheet)
        m_presentedSheet = nullptr;
    // A sheet dismissed during presentSheet was never shown; deleteLater keeps it alive until
    // control returns to the event loop, since viewDidLoad may still be running on the stack.
    if (sheet->isVisible())
        sheet->close(); // deletes it
    else
        sheet->deleteLater();
}

// Identifiers must match those presentSheet passes; an unknown identifier or a sheet of the wrong
// type is opened unconfigured.
void PortfolioViewController::prepareForSegue(const QString& identifier, QWidget* destination)
{
    if (identifier == QLatin1String("EditPortfolio")) {
        if (auto* sheet = qobject_cast<EditPortfolioViewController*>(destination)) {
            sheet->behaviour = EditPortfolioViewController::Modify{currentData.portfolio, undoManager()};
            // The lambdas hold a QPointer, so a signal arriving after the sheet is gone hands them
            // null, which the handlers check; with this as context the connections end with the
            // pane.
            QPointer<EditPortfolioViewController> weakSheet(sheet);
            connect(sheet, &EditPortfolioViewController::completed, this,
                    [this, weakSheet] { portfolioSettingsDidFinish(weakSheet); });
        }
    } else if (identifier == QLatin1String("CreateTransaction")) {
        if (auto* sheet = qobject_cast<EditTransactionViewController*>(destination)) {
            // The portfolio is fixed when the sheet opens; placeOrder uses the owner the sheet
            // sends back, not the pane's current portfolio.
            sheet->behaviour = TransactionForm::Create{currentData.portfolio};
            QPointer<EditTransactionViewController> weakSheet(sheet);
            connect(sheet, &EditTransactionViewController::orderSubmitted, this,
                    [this, weakSheet](const PortfolioManager::Order& order, const std::shared_ptr<Portfolio>& owner) {
                        placeOrder(weakSheet, std::make_pair(order, owner));
                    });
            connect(sheet, &EditTransactionViewController::cancelled, this,
                    [this, weakSheet] { placeOrder(weakSheet, std::nullopt); });
        }
    }
}

void PortfolioViewController::portfolioSettingsDidFinish(QPointer<EditPortfolioViewController> sheet)
{
    // The sheet applied the change and registered its undo action itself.
    dismissSheet(sheet);
}

// A null result means the sheet was cancelled. Otherwise the owner's manager must still exist. A
// record order is added to the ledger, and any other kind is reported as an error.
void PortfolioViewController::placeOrder(
    QPointer<EditTransactionViewController> sheet,
    std::optional<std::pair<PortfolioManager::Order, std::shared_ptr<Portfolio>>> result)
{
    // The signal can arrive after the sheet was closed and deleted; then there is nothing left to
    // dismiss.
    if (!sheet || !sheet->window())
        return;
    if (!result) {
        dismissSheet(sheet);
        return;
    }
    auto& [order, portfolio] = *result;
    // The manager is held weakly; if it is gone the order cannot be applied and the sheet just
    // closes.
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    if (!manager) {
        dismissSheet(sheet);
        return;
    }

    if (const auto* record = std::get_if<PortfolioManager::Order::Record>(&order.value)) {
        UndoManager* undo = undoManager();
        try {
            // The undo manager goes in so that the addition can be undone; the action name is only
            // set once it succeeded.
            manager->addTransactions({record->transaction}, portfolio, undo);
        } catch (...) {
            // The sheet stays open with the user's entries, so that they can be corrected.
            sheet->presentError(std::current_exception());
            return;
        }
        if (undo)
            undo->setActionName(QStringLiteral("New Transaction"));
        dismissSheet(sheet);
        return;
    }

    // The managers of this application carry out record orders only.
    const std::vector<ControlState> states = disableControls(sheet);
    // The error goes to the pane, not the sheet, and the sheet stays open.
    orderDidComplete(std::make_exception_ptr(PortfolioManagerError::invalidOrderType(order)), states, sheet);
}

void PortfolioViewController::orderDidComplete(std::exception_ptr error, const std::vector<ControlState>& states,
                                               QWidget* sheet)
{
    // Controls are restored before the error is shown, so they are usable again behind the alert.
    restoreControls(states);
    if (error && sheet)
        presentError(std::move(error));
}

// A held importExportController marks a run in progress; validateMenuItem uses the same test to
// disable the item.
void PortfolioViewController::importAction()
{
    QWidget* paneWindow = window();
    const auto portfolio = currentData.portfolio;
    // One import or export at a time: a second would take the running one's controller away.
    if (!paneWindow || !portfolio || !importRunner || importExportController)
        return;
    auto importer = std::make_shared<PortfolioTransactionsImporter>(portfolio, m_userDefaults);
    QPointer<PortfolioViewController> weakSelf(this);
    // The runner may call the completion before it returns. importDidFinish then runs while
    // importExportController is still null, and storing the controller afterwards would leave it
    // set for good, blocking every later import and export.
    auto finished = std::make_shared<bool>(false);
    // The completion keeps the importer alive for importDidFinish and goes through weakSelf, so a
    // pane destroyed mid-run is not called.
    auto controller = importRunner(paneWindow, importer, [weakSelf, importer, finished](bool succeeded) {
        *finished = true;
        if (weakSelf)
            weakSelf->importDidFinish(succeeded, importer);
    });
    if (!*finished)
        importExportController = std::move(controller);
}

void PortfolioViewController::importDidFinish(bool succeeded,
                                              const std::shared_ptr<PortfolioTransactionsImporter>& importer)
{
    // On failure only the controller is released; nothing is loaded.
    if (succeeded && currentData.portfolio) {
        const auto& recorded = importer->recordedTransactions();
        const auto manager = currentData.portfolio->manager.lock();
        if (!recorded.empty() && manager) {
            // In the file's order: a file running from the latest day to the earliest ends with one day.
            queryDatesPicker->setStartDate(YearMonthDay(recorded.front()->settlementDate(), manager->calendar()));
            queryDatesPicker->setEndDate(YearMonthDay(recorded.back()->settlementDate(), manager->calendar()));
            // The asset filter is cleared so that every imported holding is shown after the
            // reload.
            currentAsset.reset();
            reload(ReloadReason::portfolioChanged());
        }
        if (alertPresenter)
            alertPresenter(QStringLiteral("Imported ") + QString::number(recorded.size()) +
                           QStringLiteral(" transactions."));
        // The imported records cannot be undone, and no earlier action may replay over them.
        if (UndoManager* undo = undoManager())
            undo->removeAllActions();
    }
    // Runs on success and failure alike; if the completion ran inside the runner call, the pointer
    // is still null here and nothing is queued.
    releaseLater(std::move(importExportController));
}

void PortfolioViewController::exportAction()
{
    QWidget* paneWindow = window();
    if (!paneWindow || !tabViewController || !exportRunner || importExportController)
        return;
    // Only a tab implementing CurrentPortfolioHaving can provide the data to export; with any
    // other tab the command does nothing.
    auto* tab = dynamic_cast<CurrentPortfolioHaving*>(tabViewController->currentWidget());
    if (!tab)
        return;
    auto broker = tab->exportBroker();
    if (!broker)
        return;
    QPointer<PortfolioViewController> weakSelf(this);
    auto finished = std::make_shared<bool>(false);
    // Export results are not inspected; the completion only ends the run.
    auto controller = exportRunner(paneWindow, std::move(broker), [weakSelf, finished] {
        *finished = true;
        if (weakSelf)
            weakSelf->exportDidFinish();
    });
    // A broker without items may finish inside the call: the run is then already over.
    if (!*finished)
        importExportController = std::move(controller);
}

void PortfolioViewController::exportDidFinish()
{
    releaseLater(std::move(importExportController));
}

void PortfolioViewController::datePickerAction()
{
    if (!currentData.portfolio)
        return;
    // The slice's nominal range is recomputed from the new day range before the reload reads it.
    currentData.ymdRange = PortfolioDataSlice::DayRange(queryDatesPicker->startDate(), queryDatesPicker->endDate());
    currentData.updateNominalDateRange();
    reload(ReloadReason::datesChanged());
}

void PortfolioViewController::chooseAsset(int index)
{
    // An index outside the list, such as -1 from an empty pop-up, keeps the previous asset, yet
    // the data still reloads.
    if (index >= 0 && static_cast<std::size_t>(index) < availableAssets.size())
        currentAsset = availableAssets[static_cast<std::size_t>(index)];
    if (currentData.portfolio)
        reload(ReloadReason::assetFilterChanged());
}

// Forwards a menu action to the visible tab: first by a method with that exact signature, else by
// asking the tab's own supplementalTargetForAction, so that tabs can delegate further.
QObject* PortfolioViewController::supplementalTargetForAction(const QByteArray& action) const
{
    QWidget* tab = tabViewController ? tabViewController->currentWidget() : nullptr;
    if (!tab)
        return nullptr;
    // The signature is normalised so that differences in spacing or const spelling still match
    // indexOfMethod.
    const QByteArray signature = QMetaObject::normalizedSignature(action.constData());
    if (tab->metaObject()->indexOfMethod(signature.constData()) >= 0)
        return tab;
    QObject* target = nullptr;
    // A direct connection makes the call synchronous, so the result is filled in before returning;
    // a tab without this method yields null.
    if (tab->metaObject()->indexOfMethod("supplementalTargetForAction(QByteArray)") >= 0)
        QMetaObject::invokeMethod(tab, "supplementalTargetForAction", Qt::DirectConnection,
                                  Q_RETURN_ARG(QObject*, target), Q_ARG(QByteArray, signature));
    return target;
}

bool PortfolioViewController::validateMenuItem(QAction* item) const
{
    if (!item)
        return false;
    const bool hasPortfolio = currentData.portfolio != nullptr;
    const bool idle = !importExportController;
    // Items not listed below keep their current enabled state.
    bool enabled = item->isEnabled();
    // Each condition mirrors the early return in the matching action, so an enabled item never
    // does nothing when chosen.
    if (item == createTransactionMenuAction || item == portfolioSettingsMenuAction)
        enabled = hasPortfolio;
    else if (item == deleteMenuAction)
        enabled = hasPortfolio &&
                  isSignalConnected(QMetaMethod::fromSignal(&PortfolioViewController::deletePortfolioRequested));
    else if (item == importMenuAction)
        enabled = hasPortfolio && idle && importRunner;
    else if (item == exportMenuAction)
        enabled = hasPortfolio && idle && exportRunner && tabViewController &&
                  dynamic_cast<CurrentPortfolioHaving*>(tabViewController->currentWidget());
    item->setEnabled(enabled);
    return enabled;
}

// The real runners start an import or export controller on the window and return it for the pane
// to hold; they are kept replaceable through these members.
void PortfolioViewController::installDefaultImportExportRunners()
{
    importRunner = [](QWidget* window, std::shared_ptr<PortfolioTransactionsImporter> importer,
                      std::function<void(bool)> completion) {
        auto controller = std::make_shared<ImportController>(std::move(importer));
        controller->beginImport(window, std::move(completion));
        return std::shared_ptr<ImportExportController>(std::move(controller));
    };
    exportRunner = [](QWidget* window, std::shared_ptr<ExportBroker> broker, std::function<void()> completion) {
        auto controller = std::make_shared<ExportController>(std::move(broker));
        // The export controller reports success, but exportDidFinish takes no argument, so the
        // flag is dropped here.
        controller->beginExport(window, [completion = std::move(completion)](bool) { completion(); });
        return std::shared_ptr<ImportExportController>(std::move(controller));
    };
}

} // namespace quorvel
