#include "OfflineWalk.h"

#include "AppDelegate.h"
#include "AppDelegateApplication.h"
#include "EditTransactionViewController.h"
#include "EquityComboBoxDataSource.h"
#include "EquitySourceTableCellView.h"
#include "EquityViewController.h"
#include "EventLoop.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "PortfolioViewController.h"
#include "QuoteServiceUnreachable.h"
#include "ReleaseNotesViewController.h"
#include "Tour.h"
#include "WorkspaceDocumentController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

namespace quorvel::test {

namespace {

// Types into the editor's equity search, waits for the search's answer and pictures the list it shows, which
// offline holds the error in the panes' words and, beneath it, the symbol as typed. The error is a line of the list
// that cannot be chosen; the symbol is chosen and bought, and the form pictured.
void shootEquitySearchError(Tour& tour, EditTransactionViewController* editor)
{
    QComboBox* modes = editor->transactionModePopUpButton;
    for (int index = 0; index < modes->count() && !editor->form()->usesEquitySearch(); ++index) {
        modes->setCurrentIndex(index);
        emit modes->activated(index);
    }
    EquityComboBox* search = editor->equityComboBox;
    if (!search->isVisible()) {
        tour.fail(QStringLiteral("offline-equity-search"), QStringLiteral("no mode of the editor searches equities"));
        return;
    }
    EquityComboBoxDataSource* list = search->equityComboBoxDataSource();
    search->setFocus();
    // Typed over the equity the editor holds already, as a user replaces it.
    if (search->lineEdit()) {
        search->lineEdit()->selectAll();
        QTest::keyClicks(search->lineEdit(), QStringLiteral("MSF"));
    }
    const bool answered = spinUntil(
        [&] {
            return !(list->searchDelayTimer() && list->searchDelayTimer()->isActive()) && !list->isSearchInProgress() &&
                   !list->currentResult().isSuccess();
        },
        20s);
    tour.settle(200ms);
    search->showPopup();
    QAbstractItemView* popUp = search->view();
    spinUntil([&] { return popUp->isVisible(); }, 2s);
    tour.settle(200ms);
    const QRect area = editor->frameGeometry().united(popUp->window()->frameGeometry());
    tour.shootArea(QStringLiteral("offline-transaction-editor-equity-search"),
                   QStringLiteral("Offline: the transaction editor's equity search and its error"), area,
                   {{popUp->viewport(), QStringLiteral("the search's list")}});
    tour.checkTexts(editor);
    if (!answered)
        tour.fail(QStringLiteral("the equity search gave no error offline"));
    int offered = -1;
    for (int row = 0; row < list->rowCount(); ++row) {
        const Qt::ItemFlags flags = list->flags(list->index(row));
        const auto equity = list->equityAt(row);
        if (!equity && flags.testFlag(Qt::ItemIsEnabled) && flags.testFlag(Qt::ItemIsSelectable))
            tour.fail(QStringLiteral("the search lists “%1” as an item that can be chosen")
                          .arg(list->data(list->index(row), Qt::DisplayRole).toString()));
        if (equity && equity->symbol() == QLatin1String("MSF"))
            offered = row;
    }
    if (const QString error = list->data(list->index(0), Qt::DisplayRole).toString();
        error != QuoteServiceUnreachable::statement())
        tour.fail(QStringLiteral("the search says “%1” where the panes say “%2”")
                      .arg(error, QuoteServiceUnreachable::statement()));
    search->hidePopup();
    if (offered < 0) {
        tour.fail(QStringLiteral("the search offers no “MSF” beneath its error to trade offline"));
        return;
    }

    // The symbol as typed, bought in the portfolio's currency.
    search->setCurrentIndex(offered);
    emit search->activated(offered);
    for (auto [field, text] : {std::pair{editor->numberOfSharesField, QStringLiteral("10")},
                               std::pair{editor->sharePriceField, QStringLiteral("150")}}) {
        field->setText(text);
        emit field->editingFinished();
    }
    tour.settle(150ms);
    tour.shoot(QStringLiteral("offline-transaction-editor-buy-typed-symbol"),
               QStringLiteral("Offline: the transaction editor buying the symbol typed into its search"), editor);
    if (!editor->goButton->isEnabled())
        tour.fail(QStringLiteral("the editor cannot buy the symbol typed offline"));
}

// Chooses a held equity in the editor's sale, as a user does in its pop-up, and pictures the form. Offline
// the equity's currency is not known: the sale keeps the portfolio's currency, never XXX ("no currency").
void shootSaleOfAHeldEquity(Tour& tour, EditTransactionViewController* editor)
{
    QComboBox* modes = editor->transactionModePopUpButton;
    modes->setCurrentIndex(modes->findText(QStringLiteral("Sell")));
    emit modes->activated(modes->currentIndex());
    QComboBox* held = editor->equityPopUpButton;
    if (!held->isVisible() || held->count() == 0) {
        tour.fail(QStringLiteral("offline-transaction-editor-sale"), QStringLiteral("the sale offers no held equity"));
        return;
    }
    held->setCurrentIndex(0);
    emit held->activated(0);
    tour.settle(150ms);
    tour.shoot(QStringLiteral("offline-transaction-editor-sale"),
               QStringLiteral("Offline: the transaction editor selling a held equity"), editor);
}

// A purchase typed (shares, then price), then a held equity chosen that has no price offline: the price typed
// stays, with its total. Then the share count retyped as the locale does not write it: the field keeps the text,
// in red, and the total shows no figure, as nothing can be worked out from it.
void shootTypedPurchase(Tour& tour, EditTransactionViewController* editor)
{
    QComboBox* modes = editor->transactionModePopUpButton;
    modes->setCurrentIndex(modes->findText(QStringLiteral("Buy")));
    emit modes->activated(modes->currentIndex());
    const auto& held = editor->form()->defaultEquities();
    const auto unpriced =
        std::find_if(held.begin(), held.end(), [](const auto& equity) { return !equity->recentPrice(); });
    if (unpriced == held.end()) {
        tour.fail(QStringLiteral("offline-transaction-editor-typed-price"),
                  QStringLiteral("every held equity has a price offline"));
        return;
    }
    const auto type = [](QLineEdit* field, const QString& text) {
        field->setText(text);
        emit field->editingFinished();
    };
    type(editor->numberOfSharesField, QStringLiteral("10"));
    type(editor->sharePriceField, QStringLiteral("250"));
    EquityComboBox* search = editor->equityComboBox;
    search->equityComboBoxDataSource()->setCurrentResult(EquityComboBoxDataSource::SearchResult::success(held));
    emit search->activated(static_cast<int>(unpriced - held.begin()));
    tour.settle(150ms);
    tour.shoot(QStringLiteral("offline-transaction-editor-typed-price"),
               QStringLiteral("Offline: a purchase typed, then a held equity without a price chosen"), editor);
    if (editor->totalAmountField->text() != QStringLiteral("$2,500.00") || !editor->goButton->isEnabled())
        tour.fail(QStringLiteral("the typed price of 10 shares at $250.00 gave the total “%1”")
                      .arg(editor->totalAmountField->text()));

    type(editor->numberOfSharesField, QStringLiteral("1,5"));
    tour.settle(150ms);
    tour.shoot(QStringLiteral("offline-transaction-editor-refused-field"),
               QStringLiteral("Offline: the transaction editor after a share count it could not read"), editor);
    if (!editor->totalAmountField->text().isEmpty() || editor->goButton->isEnabled())
        tour.fail(QStringLiteral("the total shows “%1” for a share count that was not read")
                      .arg(editor->totalAmountField->text()));
}

// File ▸ Quit with the sample workspace changed: the prompt names the workspace as its window does; Cancel keeps
// the window open.
void shootQuitPrompt(Tour& tour, MainWindow* window)
{
    const QString name = QStringLiteral("offline-sample-quit-prompt");
    QAction* quit = menuAction(window, QStringLiteral("File"), QStringLiteral("Quit"));
    if (!quit) {
        tour.fail(name, QStringLiteral("File ▸ Quit is missing"));
        return;
    }
    window->updateChangeCount();
    if (!window->isDocumentEdited()) {
        tour.fail(name, QStringLiteral("the workspace shows no change to save"));
        return;
    }
    QString title = window->windowTitle();
    title.remove(QStringLiteral("[*]"));
    QTimer::singleShot(0, [&] {
        spinUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5s);
        auto* prompt = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!prompt) {
            tour.fail(name, QStringLiteral("quitting with changes asked nothing"));
            return;
        }
        tour.settle(150ms);
        tour.shoot(name, QStringLiteral("Offline: quitting with the sample workspace changed"), prompt);
        const QString expected =
            QStringLiteral("Do you want to save the changes made to the workspace “%1”?").arg(title);
        if (prompt->text() != expected)
            tour.fail(name, QStringLiteral("the prompt asks “%1”").arg(prompt->text()));
        for (QAbstractButton* button : prompt->buttons())
            if (button->text() == QLatin1String("Cancel")) {
                button->click();
                return;
            }
        tour.fail(name, QStringLiteral("the prompt has no Cancel button"));
        prompt->reject();
    });
    quit->trigger();
    tour.settle(100ms);
    if (!window->isVisible())
        tour.fail(name, QStringLiteral("Cancel did not keep the window open"));
}

// A watchlist row whose equity has no recent price or no previous close has no change to show: not a loss
// of everything ("-100.00% ▼ -0") nor a rise from nothing.
void checkWatchlistChanges(Tour& tour, MasterSourceViewController* sources)
{
    QTableView* table = sources->equitiesTableView();
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const auto* cell = dynamic_cast<EquitySourceTableCellView*>(table->indexWidget(table->model()->index(row, 0)));
        const auto equity = cell ? cell->objectValue() : nullptr;
        if (!equity || (equity->recentPrice() && equity->previousClosePrice()))
            continue;
        if (const QString change = cell->changeField()->text(); !change.isEmpty())
            tour.fail(QStringLiteral("the watchlist row of %1, which has no price yet, shows the change “%2”")
                          .arg(equity->symbol(), QTextDocumentFragment::fromHtml(change).toPlainText()));
    }
}

// Narrows the pane's chart to a held equity, as a user does in the asset pop-up. Offline no day has a price
// for it: the chart has no point to draw and says so, rather than drawing axes scaled to nothing.
void shootEquityFilter(Tour& tour, PortfolioViewController* pane)
{
    QComboBox* assets = pane->assetPopUpButton;
    const auto& available = pane->availableAssets;
    const auto equity =
        std::find_if(available.begin(), available.end(), [](const auto& asset) { return asset && !asset->isCash(); });
    if (equity == available.end()) {
        tour.fail(QStringLiteral("offline-sample-portfolio-equity-filter"),
                  QStringLiteral("the asset pop-up offers no equity"));
        return;
    }
    const int index = static_cast<int>(equity - available.begin());
    assets->setCurrentIndex(index);
    emit assets->activated(index);
    tour.settle(200ms);
    tour.shoot(QStringLiteral("offline-sample-portfolio-equity-filter"),
               QStringLiteral("Offline sample workspace: the portfolio's chart narrowed to an equity without prices"),
               pane);
    assets->setCurrentIndex(0);
    emit assets->activated(0);
    tour.settle(200ms);
}

// The equity pane's alert of its failed loads says the service cannot be reached as every view says it, and below it
// what is shown meanwhile, in one paragraph: the network's own words ("Connection refused", "Host … not found") are
// not the user's to read.
void checkEquityPaneAlert(Tour& tour)
{
    std::vector<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible())
            shown.push_back(alert);
    if (shown.size() != 1) {
        tour.fail(QStringLiteral("the equity pane shows %1 alerts of its failed loads, not one").arg(shown.size()));
        return;
    }
    const QString text = shown.front()->text();
    const QString below = shown.front()->informativeText();
    if (text != QuoteServiceUnreachable::statement() || below.isEmpty() || below.contains(u'\n'))
        tour.fail(QStringLiteral("the equity pane's alert says “%1” and below it “%2”, not “%3” and one paragraph")
                      .arg(text, below, QuoteServiceUnreachable::statement()));
}

// Answers the alerts of failed fetches once they are pictured; a window's alerts come one after another.
void answerAlerts()
{
    for (bool answered = true; answered;) {
        answered = false;
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<QMessageBox*>(shown); alert && alert->isVisible()) {
                alert->accept();
                answered = true;
            }
    }
}

} // namespace

void walkOffline(Tour& tour, AppDelegate& delegate)
{
    // A first start opens the sample workspace and then the welcome page.
    delegate.applicationDidFinishLaunching();
    auto& app = delegate.application();
    auto& controller = delegate.documentController();
    spinUntil([&] { return !controller.documents().empty() && app.releaseNotesWindow; }, 20s);
    if (controller.documents().empty()) {
        tour.fail(QStringLiteral("offline"), QStringLiteral("the first start opened no sample workspace"));
        return;
    }
    if (QWidget* page = app.releaseNotesWindow) {
        page->move(100, 40);
        tour.settle(300ms);
        tour.shoot(
            QStringLiteral("offline-first-start-welcome"), QStringLiteral("Offline first start: the welcome page"),
            page,
            {{static_cast<ReleaseNotesViewController*>(page)->webView()->viewport(), QStringLiteral("the page")}});
        page->close();
    } else {
        tour.fail(QStringLiteral("offline-first-start-welcome"), QStringLiteral("the first start showed no welcome"));
    }

    MainWindow* window = MainWindow::forDocument(controller.documents().back());
    Tour::placeWindow(window);
    tour.settle();
    MasterSourceViewController* sources = window->splitViewController()->masterSourceViewController();
    tour.shoot(QStringLiteral("offline-sample-source-list"),
               QStringLiteral("Offline first start: sample workspace, source list and watchlist"), window,
               {{sources->equitiesTableView()->viewport(), QStringLiteral("the watchlist")},
                {sources->portfoliosTableView()->viewport(), QStringLiteral("the portfolio list")}});

    sources->equitiesTableView()->selectRow(0, false);
    tour.settle();
    EquityViewController* equity = Tour::equityPane(window);
    if (!equity || !equity->isVisible())
        tour.fail(QStringLiteral("offline-equity"), QStringLiteral("the equity pane is not shown"));
    else {
        tour.shoot(QStringLiteral("offline-equity-overview"), QStringLiteral("Offline: equity pane, overview tab"),
                   window);
        checkEquityPaneAlert(tour);
    }
    checkWatchlistChanges(tour, sources);
    // The alert of the pane's failed fetch, answered once pictured.
    answerAlerts();
    // The other tabs, whose replays and runs have no price to work from.
    if (equity && equity->isVisible()) {
        QTabWidget* tabs = equity->tabViewController();
        for (int tab = 1; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            tour.settle();
            const QString title = tabs->tabText(tab);
            tour.shoot(QStringLiteral("offline-equity-") + title,
                       QStringLiteral("Offline: equity pane, ") + title + QStringLiteral(" tab"), window);
            // Its fetch has failed by now: nothing is loading any more.
            if (Tour::isLoading())
                tour.fail(QStringLiteral("the %1 tab still says it is loading after its fetch failed").arg(title));
            answerAlerts();
        }
        tabs->setCurrentIndex(0);
        tour.settle(100ms);
        answerAlerts();
    }

    sources->portfoliosTableView()->selectRow(0, false);
    tour.settle();
    tour.shootPortfolioTabs(window, QStringLiteral("offline-sample-portfolio"),
                            QStringLiteral("Offline sample workspace"), false);
    PortfolioViewController* pane = Tour::portfolioPane(window);
    if (!pane)
        return;
    shootEquityFilter(tour, pane);
    pane->tabViewController->setCurrentIndex(0);
    tour.settle(200ms);

    pane->createTransactionAction();
    if (auto* editor = qobject_cast<EditTransactionViewController*>(pane->presentedSheet())) {
        tour.settle(150ms);
        shootSaleOfAHeldEquity(tour, editor);
        shootEquitySearchError(tour, editor);
        shootTypedPurchase(tour, editor);
        editor->reject();
    } else {
        tour.fail(QStringLiteral("offline-equity-search"), QStringLiteral("the transaction editor did not open"));
    }
    tour.settle(100ms);
    shootQuitPrompt(tour, window);
}

} // namespace quorvel::test
