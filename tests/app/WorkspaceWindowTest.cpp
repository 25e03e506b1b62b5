// The source list and the split view that holds it, driven offscreen over an in-memory workspace model.
#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "Dispatch.h"
#include "EmptyStateViewController.h"
#include "EquityComboBox.h"
#include "EquityComboBoxDataSource.h"
#include "EquityQuoteDidChange.h"
#include "EquitySourceTableCellView.h"
#include "MainSplitViewController.h"
#include "MasterSourceViewController.h"
#include "ModelTestValues.h"
#include "PortfolioDidChange.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "PortfolioManager.h"
#include "PortfolioSourceTableCellView.h"
#include "ScriptedQuoteProvider.h"
#include "UndoManager.h"
#include "WatchlistEquitiesDidRefresh.h"

#include "EventLoop.h"
#include "RenderedView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using test::currency;

namespace {

// Records the portfolio it is told to show and the delete handler that the split view installs, so
// tests can call that handler as the pane would.
struct FakePortfolioPane : MainSplitViewController::PortfolioPane {
    // The pane widget is parented to the widget it is given, so Qt deletes it together with that
    // parent.
    explicit FakePortfolioPane(QWidget* parent) : pane(new QWidget(parent)) {}
    QWidget* widget() override { return pane; }
    void setCurrentPortfolio(const std::shared_ptr<Portfolio>& portfolio) override { current = portfolio; }
    void setDeletePortfolioHandler(std::function<void(const std::shared_ptr<Portfolio>&)> handler) override
    {
        deleteHandler = std::move(handler);
    }
    QWidget* pane;
    std::shared_ptr<Portfolio> current;
    std::function<void(const std::shared_ptr<Portfolio>&)> deleteHandler;
};

// A provider without a network: every search fails as a web request does when the host cannot be found.
class OfflineQuoteProvider : public test::ScriptedQuoteProvider {
public:
    // Completes on the global dispatch queue, not inline, so the failure reaches the search box
    // only while the event loop runs.
    void search(const QString&, SearchCompletion completion) override
    {
        DispatchQueue::globalQueue()->async([completion = std::move(completion)] {
            completion(Result<Equities>::failure(std::make_exception_ptr(
                std::runtime_error("A server with the specified hostname could not be found."))));
        });
    }
};

class WorkspaceWindowTest : public ::testing::Test {
protected:
    // Each test gets a fresh scripted provider, one portfolio manager over it, and a workspace
    // model that lists that manager.
    void SetUp() override
    {
        provider = std::make_shared<test::ScriptedQuoteProvider>();
        manager = std::make_shared<PortfolioManager>(provider);
        model = std::make_shared<WorkspaceDocument::Model>();
        model->portfolioManagers.push_back(manager);
    }

    // The watchlist equities come from the scripted provider; comparisons such as the one in the
    // search test rely on the provider returning the same object each time a symbol is asked for.
    void addEquities(std::initializer_list<const char*> symbols)
    {
        for (const char* symbol : symbols)
            model->watchlistEquities.push_back(provider->equityInfo(QString::fromLatin1(symbol)));
    }
    // Portfolios are created through the manager, in US dollars, so the manager knows them too,
    // which the delete test checks.
    void addPortfolios(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            auto portfolio = manager->createPortfolio(currency("USD"));
            portfolio->name = QString::fromLatin1(name);
            model->portfolios.push_back(portfolio);
        }
    }
    QStringList watchlistSymbols() const
    {
        QStringList symbols;
        for (const auto& equity : model->watchlistEquities)
            symbols << equity->symbol();
        return symbols;
    }
    // The factory records the pane it builds in portfolioPane, which stays null until the split
    // view calls the factory.
    MainSplitViewController::DetailPanes panesWithPortfolioPane()
    {
        MainSplitViewController::DetailPanes panes;
        panes.makePortfolioPane = [this](QWidget* parent) {
            auto pane = std::make_unique<FakePortfolioPane>(parent);
            portfolioPane = pane.get();
            return pane;
        };
        return panes;
    }

    std::shared_ptr<test::ScriptedQuoteProvider> provider;
    std::shared_ptr<PortfolioManager> manager;
    std::shared_ptr<WorkspaceDocument::Model> model;
    UndoManager undoManager;
    // The split view holds the pane through the unique_ptr returned from the factory; this pointer
    // only observes it.
    FakePortfolioPane* portfolioPane = nullptr;
};

} // namespace

TEST_F(WorkspaceWindowTest, WatchlistEditsUndoAndRedoInPlace)
{
    addEquities({"A", "B", "C", "D"});
    MasterSourceViewController source;
    source.setUndoManager(&undoManager);
    source.setDocumentModel(model);
    // With grouping by event turned off, tests mark each undo step with explicit begin and end
    // calls.
    undoManager.setGroupsByEvent(false);

    const auto added = provider->equityInfo("E");
    // Inserting at row 4 appends E after D; undo removes it, and redo puts it back selected.
    source.insertWatchlistEquity(added, 4);
    EXPECT_EQ(watchlistSymbols(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(source.equitiesTableView()->model()->rowCount(), 5);
    undoManager.undo();
    EXPECT_EQ(watchlistSymbols(), (QStringList{"A", "B", "C", "D"}));
    undoManager.redo();
    EXPECT_EQ(watchlistSymbols(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_TRUE(source.equitiesTableView()->selectedRows().contains(4));

    // Unwatching three rows is one step, named for the count; undoing it restores the order.
    source.equitiesTableView()->clearSelection();
    // Rows 0, 2 and 3 are A, C and D; the second argument true adds each row to the selection
    // instead of replacing it.
    for (int row : {0, 2, 3})
        source.equitiesTableView()->selectRow(row, true);
    // The click runs inside one explicit group, so removing three rows becomes a single undo step.
    undoManager.beginUndoGrouping();
    source.removeWatchlistButton()->click();
    undoManager.endUndoGrouping();
    EXPECT_EQ(watchlistSymbols(), (QStringList{"B", "E"}));
    EXPECT_EQ(undoManager.undoActionName(), "Unwatch 3 Symbols");
    EXPECT_TRUE(source.equitiesTableView()->selectedRows().isEmpty());
    EXPECT_FALSE(source.removeWatchlistButton()->isEnabled());
    undoManager.undo();
    EXPECT_EQ(watchlistSymbols(), (QStringList{"A", "B", "C", "D", "E"}));

    // After the undo, row 1 is B again, and removing a single row names the step after its symbol.
    source.equitiesTableView()->selectRow(1, false);
    undoManager.beginUndoGrouping();
    source.removeWatchlistButton()->click();
    undoManager.endUndoGrouping();
    EXPECT_EQ(undoManager.undoActionName(), "Unwatch “B”");
}

TEST_F(WorkspaceWindowTest, DraggingRowsMovesThemTogetherAndUndoes)
{
    // dropRow is an insertion point counted before the move: dragging rows 0 and 1 to 4 puts them
    // just before the item that was at row 4, giving 2,3,0,1,4,5.
    struct Case {
        QList<int> dragged;
        int dropRow;
        QStringList order;
        QString actionName;
    };
    for (const auto& c : std::vector<Case>{
             {{0, 1}, 4, {"2", "3", "0", "1", "4", "5"}, "Move “1”"},
             {{3, 4}, 1, {"0", "3", "4", "1", "2", "5"}, "Move 2 Symbols"},
             {{5}, 0, {"5", "0", "1", "2", "3", "4"}, "Move “5”"},
         }) {
        model->watchlistEquities.clear();
        addEquities({"0", "1", "2", "3", "4", "5"});
        UndoManager undo;
        undo.setGroupsByEvent(false);
        MasterSourceViewController source;
        source.setUndoManager(&undo);
        source.setDocumentModel(model);
        // The static validation is checked first, as it would be before a real drop is accepted.
        ASSERT_TRUE(MasterSourceViewController::validateRowMoveDrop(c.dragged, c.dropRow));
        undo.beginUndoGrouping();
        EXPECT_TRUE(source.acceptWatchlistDrop(c.dragged, c.dropRow));
        undo.endUndoGrouping();
        EXPECT_EQ(watchlistSymbols(), c.order) << c.dropRow;
        EXPECT_EQ(undo.undoActionName(), c.actionName) << c.dropRow;
        undo.undo();
        EXPECT_EQ(watchlistSymbols(), (QStringList{"0", "1", "2", "3", "4", "5"})) << c.dropRow;
    }

    // Onto a row, or right above or below a dragged row, nothing would move.
    EXPECT_FALSE(MasterSourceViewController::validateRowMoveDrop({2}, std::nullopt));
    EXPECT_FALSE(MasterSourceViewController::validateRowMoveDrop({2}, 2));
    EXPECT_FALSE(MasterSourceViewController::validateRowMoveDrop({2}, 3));
    EXPECT_FALSE(MasterSourceViewController::validateRowMoveDrop({}, 1));
    EXPECT_TRUE(MasterSourceViewController::validateRowMoveDrop({2}, 4));
}

TEST_F(WorkspaceWindowTest, SelectionDecidesTheDetailPane)
{
    addEquities({"A", "B"});
    addPortfolios({"Retirement", "Savings"});
    MainSplitViewController split(panesWithPortfolioPane());
    split.resize(900, 600);
    split.show();
    split.setDocumentModel(model);
    auto* source = split.masterSourceViewController();
    // With nothing selected, the empty-state pane is shown and the remove-portfolio button stays
    // disabled.
    EXPECT_EQ(split.currentDetailViewController(), split.emptyStateViewController());
    EXPECT_EQ(split.emptyStateViewController()->messageLabel()->text(), "No equity or portfolio selected.");
    EXPECT_TRUE(source->addPortfolioButton()->isEnabled());
    EXPECT_FALSE(source->removePortfolioButton()->isEnabled());

    source->portfoliosTableView()->selectRow(1, false);
    EXPECT_EQ(split.currentDetailViewController(), portfolioPane->widget());
    EXPECT_EQ(portfolioPane->current, model->portfolios[1]);
    EXPECT_TRUE(source->removePortfolioButton()->isEnabled());

    // Clicking into the empty part of the portfolios table keeps the portfolio.
    auto* portfolios = source->portfoliosTableView();
    // The click lands 3 pixels above the bottom of a viewport that holds only two rows, so it hits
    // no row.
    QTest::mouseClick(portfolios->viewport(), Qt::LeftButton, {}, QPoint(10, portfolios->viewport()->height() - 3));
    EXPECT_EQ(portfolios->selectedRows(), QList<int>{1});

    // Without an equity pane the empty-state pane stands in; the portfolios table gives up its selection.
    source->equitiesTableView()->selectRow(0, false);
    EXPECT_TRUE(portfolios->selectedRows().isEmpty());
    EXPECT_EQ(split.currentDetailViewController(), split.emptyStateViewController());
    // Showing no detail hides the tab view controller.
    split.showDetail(nullptr);
    EXPECT_TRUE(split.detailTabViewController()->isHidden());

    // Two watchlist rows leave the detail object as it was.
    source->equitiesTableView()->selectRow(1, true);
    EXPECT_EQ(std::get<std::shared_ptr<EquityInfo>>(source->currentDetailObject()), model->watchlistEquities[0]);
    EXPECT_TRUE(source->removeWatchlistButton()->isEnabled());
}

TEST_F(WorkspaceWindowTest, MenuActionsReachTheVisiblePaneOnly)
{
    addPortfolios({"Retirement"});
    MainSplitViewController split(panesWithPortfolioPane());
    split.setDocumentModel(model);
    // The action is found by its object name, and only while the pane that owns it is the one
    // shown.
    auto* exportAction = new QAction(portfolioPane->widget());
    exportAction->setObjectName("exportAction");
    portfolioPane->widget()->addAction(exportAction);
    EXPECT_EQ(split.supplementalTargetForAction("exportAction"), nullptr) << "the pane is not shown";

    split.masterSourceViewController()->portfoliosTableView()->selectRow(0, false);
    // Focus goes to the equities table, so the lookup is shown to reach the visible pane even
    // without the focus.
    split.masterSourceViewController()->equitiesTableView()->setFocus();
    EXPECT_EQ(split.supplementalTargetForAction("exportAction"), exportAction);
    EXPECT_EQ(split.supplementalTargetForAction("printAction"), nullptr);
}

TEST_F(WorkspaceWindowTest, EmptyWorkspaceSaysHowToStart)
{
    // A split view built without panes still sets the empty-state message from an empty model.
    MainSplitViewController split;
    split.setDocumentModel(model);
    EXPECT_EQ(split.emptyStateViewController()->messageLabel()->text(),
              "Search for an equity or create a portfolio to get started!");
    EXPECT_FALSE(split.masterSourceViewController()->removeWatchlistButton()->isEnabled());
    EXPECT_TRUE(split.masterSourceViewController()->addPortfolioButton()->isEnabled());
}

TEST_F(WorkspaceWindowTest, DeletingTheShownPortfolioAfterConfirmation)
{
    addPortfolios({"Retirement", "Savings"});
    MainSplitViewController split(panesWithPortfolioPane());
    int changes = 0;
    QObject::connect(&split, &MainSplitViewController::documentChanged, [&] { ++changes; });
    split.setDocumentModel(model);
    auto* source = split.masterSourceViewController();
    source->portfoliosTableView()->selectRow(0, false);
    const auto retirement = model->portfolios[0];

    QString asked;
    // A confirmation that answers false must leave the model untouched and emit no
    // documentChanged.
    split.setDeletionConfirmation([&](const QString& message, const QString&) {
        asked = message;
        return false;
    });
    // The handler is called directly, as the pane would call it.
    portfolioPane->deleteHandler(retirement);
    EXPECT_EQ(asked, "Are you sure you wish to delete “Retirement”?");
    EXPECT_EQ(model->portfolios.size(), 2u);
    EXPECT_EQ(changes, 0);

    // Once the deletion is confirmed, the portfolio leaves the model, the manager and the table,
    // the detail falls back to the empty state, and exactly one change is announced.
    split.setDeletionConfirmation([](const QString&, const QString&) { return true; });
    portfolioPane->deleteHandler(retirement);
    ASSERT_EQ(model->portfolios.size(), 1u);
    EXPECT_EQ(model->portfolios[0]->name, "Savings");
    EXPECT_EQ(manager->portfolios().size(), 1u);
    EXPECT_EQ(source->portfoliosTableView()->model()->rowCount(), 1);
    EXPECT_EQ(split.currentDetailViewController(), split.emptyStateViewController());
    EXPECT_EQ(changes, 1);

    // A refusal of the manager is shown and changes nothing.
    std::optional<QString> shown;
    split.setErrorPresenter([&](const std::exception& error) { shown = QString::fromUtf8(error.what()); });
    // Retirement is already gone from the manager, so this third call is the one the manager
    // refuses, and the error reaches the presenter.
    portfolioPane->deleteHandler(retirement);
    EXPECT_TRUE(shown);
    EXPECT_EQ(model->portfolios.size(), 1u);
    EXPECT_EQ(changes, 1);
}

TEST_F(WorkspaceWindowTest, TheSourceListsPortfolioButtonsReachTheWindow)
{
    addPortfolios({"Retirement"});
    auto panes = panesWithPortfolioPane();
    int sheets = 0;
    // The sheet factory is only counted here, to show that the add button reaches it.
    panes.createPortfolioSheet = [&](QWidget*, const auto&, const auto&, auto) { ++sheets; };
    MainSplitViewController split(panes);
    split.setDocumentModel(model);
    auto* source = split.masterSourceViewController();
    source->addPortfolioButton()->click();
    EXPECT_EQ(sheets, 1);

    QString asked;
    split.setDeletionConfirmation([&](const QString& message, const QString&) {
        asked = message;
        return false;
    });
    source->portfoliosTableView()->selectRow(0, false);
    // The remove button goes through the same confirmation as the pane's delete handler, with the
    // same message.
    source->removePortfolioButton()->click();
    EXPECT_EQ(asked, "Are you sure you wish to delete “Retirement”?");
}

TEST_F(WorkspaceWindowTest, CreatingAPortfolioAppendsSelectsAndShowsIt)
{
    addPortfolios({"Retirement"});
    auto panes = panesWithPortfolioPane();
    std::shared_ptr<PortfolioManager> sheetManager;
    // The fake sheet records the manager it is handed and completes at once with a new CAD
    // portfolio named Travel.
    panes.createPortfolioSheet = [&](QWidget*, const auto&, const auto& creator, auto completion) {
        sheetManager = creator;
        auto portfolio = creator->createPortfolio(currency("CAD"));
        portfolio->name = "Travel";
        completion(portfolio);
    };
    MainSplitViewController split(panes);
    int changes = 0;
    QObject::connect(&split, &MainSplitViewController::documentChanged, [&] { ++changes; });
    split.setDocumentModel(model);
    // The action opens the sheet, and its completion appends, selects and shows the new portfolio,
    // announcing one change.
    split.createPortfolioAction();

    EXPECT_EQ(sheetManager, manager);
    ASSERT_EQ(model->portfolios.size(), 2u);
    EXPECT_EQ(model->portfolios[1]->name, "Travel");
    auto* source = split.masterSourceViewController();
    EXPECT_EQ(source->portfoliosTableView()->selectedRows(), QList<int>{1});
    EXPECT_EQ(portfolioPane->current, model->portfolios[1]);
    EXPECT_EQ(changes, 1);
    // Source rows are drawn by index widgets in column 0, so the cell is found through
    // indexWidget.
    auto* cell = dynamic_cast<PortfolioSourceTableCellView*>(
        source->portfoliosTableView()->indexWidget(source->portfoliosTableView()->model()->index(1, 0)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->nameField()->text(), "Travel");
}

TEST_F(WorkspaceWindowTest, AnnouncementsReloadOnlyTheRowsShown)
{
    addEquities({"A", "B"});
    addPortfolios({"Retirement"});
    MasterSourceViewController source;
    source.setDocumentModel(model);
    const auto cellAt = [&](int row) {
        return dynamic_cast<EquitySourceTableCellView*>(
            source.equitiesTableView()->indexWidget(source.equitiesTableView()->model()->index(row, 0)));
    };
    ASSERT_NE(cellAt(1), nullptr);
    // The baseline is the fetches of both watchlist rows added together, so a later reload of
    // either row counts.
    const int fetchesBefore = cellAt(0)->fetchCount() + cellAt(1)->fetchCount();

    // An announcement about an equity that is not on the watchlist reloads no row.
    WatchlistEquitiesDidRefresh{{provider->equityInfo("ZZZ")}}.post(nullptr);
    EXPECT_EQ(cellAt(0)->fetchCount() + cellAt(1)->fetchCount(), fetchesBefore);
    // Announcing B reloads only row 1, adding one fetch.
    WatchlistEquitiesDidRefresh{{model->watchlistEquities[1]}}.post(nullptr);
    EXPECT_EQ(cellAt(1)->fetchCount() + cellAt(0)->fetchCount(), fetchesBefore + 1);

    // The refresh of the workspace's equities after opening also reloads the watchlist rows.
    PortfolioEquitiesDidRefresh{model->portfolios}.post(nullptr);
    EXPECT_EQ(cellAt(1)->fetchCount() + cellAt(0)->fetchCount(), fetchesBefore + 3);

    auto* portfolioCell = dynamic_cast<PortfolioSourceTableCellView*>(
        source.portfoliosTableView()->indexWidget(source.portfoliosTableView()->model()->index(0, 0)));
    ASSERT_NE(portfolioCell, nullptr);
    model->portfolios[0]->name = "Renamed";
    // The change is posted from the manager, and the portfolio cell takes the new name from it.
    PortfolioDidChange{manager, model->portfolios[0], std::nullopt}.post(manager.get());
    EXPECT_EQ(portfolioCell->nameField()->text(), "Renamed");
}

// A recent quote that moves values again at once the rows that read it, however it is announced: a watchlist row
// shows the new price without fetching, and so do the rows of the portfolios valued at it, but the row of the
// portfolio the pane shows, which follows the pane's valuations; no row changes its value for a change of emphasis.
TEST_F(WorkspaceWindowTest, AMovedQuoteRevaluesTheRowsThatReadItButThePanesPortfolio)
{
    addEquities({"A"});
    const auto a = model->watchlistEquities[0];
    a->setCurrency(currency("USD"));
    a->setRecentPrice(test::dec("10"));
    addPortfolios({"Holds A", "Shown", "Cash"});
    using Kind = BasicTransaction::Kind;
    const Date date = test::day(2024, 1, 2);
    const auto usd = [](const char* amount) { return CurrencyAmount{currency("USD"), test::dec(amount)}; };
    const auto deposit = [&](const char* amount) {
        return BasicTransaction{Kind::transfer(usd(amount)), date, date, std::nullopt};
    };
    // Portfolios 0 and 1 each get a deposit and a trade in A that leave them valued at $100 when A
    // is at 10, moving one dollar per dollar of A's price, so a price of 12 gives $102.
    for (size_t k = 0; k < 2; ++k)
        manager->addTransactions(
            {deposit("100"),
             BasicTransaction{Kind::Trade{a, usd("10"), test::dec("10"), test::dec("1")}, date, date, std::nullopt}},
            model->portfolios[k], nullptr);
    // The Cash portfolio holds only a $50 deposit, so its value never moves with A.
    manager->addTransactions({deposit("50")}, model->portfolios[2], nullptr);
    MasterSourceViewController source;
    source.setDocumentModel(model);
    const auto watched = dynamic_cast<EquitySourceTableCellView*>(
        source.equitiesTableView()->indexWidget(source.equitiesTableView()->model()->index(0, 0)));
    const auto portfolioCell = [&](int row) {
        const auto* table = source.portfoliosTableView();
        return dynamic_cast<PortfolioSourceTableCellView*>(table->indexWidget(table->model()->index(row, 0)));
    };
    const auto values = [&] {
        QStringList texts;
        for (int row = 0; row < 3; ++row)
            texts << portfolioCell(row)->valueField()->text();
        return texts;
    };
    ASSERT_EQ(values(), (QStringList{"$100.00", "$100.00", "$50.00"}));
    // Portfolio 1 is marked as valued by the pane, so its row keeps its value until the pane
    // reports a valuation.
    source.setPortfolioValuedByPane(model->portfolios[1]);
    const int fetches = watched->fetchCount();

    const struct {
        const char* name;
        const char* price;
        std::function<void()> announce;
        QStringList values;
    } steps[] = {
        {"a fetch's answer",
         "12",
         [&] { EquityQuoteDidChange{a}.post(provider.get()); },
         {"$102.00", "$100.00", "$50.00"}},
        {"the watchlist's refresh",
         "13",
         [&] { WatchlistEquitiesDidRefresh{{a}}.post(nullptr); },
         {"$103.00", "$100.00", "$50.00"}},
        {"the pane valued its portfolio",
         "13",
         [&] { source.portfolioWasValued(model->portfolios[1]); },
         {"$103.00", "$103.00", "$50.00"}},
        {"the portfolios' refresh",
         "14",
         [&] { PortfolioEquitiesDidRefresh{model->portfolios}.post(nullptr); },
         {"$104.00", "$103.00", "$50.00"}},
        {"the pane shows something else",
         "14",
         [&] { source.setPortfolioValuedByPane(nullptr); },
         {"$104.00", "$104.00", "$50.00"}},
        {"a change of emphasis",
         "15",
         [&] {
             for (int row = 0; row < 3; ++row)
                 portfolioCell(row)->setBackgroundStyle(PortfolioSourceTableCellView::BackgroundStyle::emphasized);
         },
         {"$104.00", "$104.00", "$50.00"}},
    };
    // Each step sets A's price first and then announces it in its own way; the expected values
    // show which rows were valued again.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        a->setRecentPrice(test::dec(step.price));
        step.announce();
        EXPECT_EQ(values(), step.values);
        // Only the first step checks that the watchlist row shows the new price without fetching
        // again.
        if (&step == &steps[0]) {
            EXPECT_EQ(watched->priceField()->text(), "$12.00");
            EXPECT_EQ(watched->fetchCount(), fetches) << "a fetch's answer fetches nothing more";
        }
    }
}

TEST_F(WorkspaceWindowTest, WatchingTheSearchedEquityOnceWithUndo)
{
    addEquities({"A"});
    MasterSourceViewController source;
    source.setUndoManager(&undoManager);
    undoManager.setGroupsByEvent(false);
    source.setDocumentModel(model);
    // The combo box searches with the provider of the workspace's first manager.
    EXPECT_EQ(source.equityComboBox()->equityComboBoxDataSource()->quoteProvider(), provider);

    // The same symbol from another provider counts as watched.
    auto other = std::make_shared<test::ScriptedQuoteProvider>();
    auto* dataSource = source.equityComboBox()->equityComboBoxDataSource();
    // The result is set directly, without a search: A comes from another provider, and B from the
    // workspace's own provider.
    dataSource->setCurrentResult(
        EquityComboBoxDataSource::SearchResult::success({other->equityInfo("A"), provider->equityInfo("B")}));
    // A matches a watched symbol, so the add button stays disabled even though its provider
    // differs.
    source.equityComboBox()->setCurrentIndex(0);
    EXPECT_FALSE(source.addWatchlistButton()->isEnabled());

    source.equityComboBox()->setCurrentIndex(1);
    EXPECT_TRUE(source.addWatchlistButton()->isEnabled());
    // Go shows the chosen equity, B, as the detail object.
    source.goButton()->click();
    EXPECT_EQ(std::get<std::shared_ptr<EquityInfo>>(source.currentDetailObject()), provider->equityInfo("B"));

    undoManager.beginUndoGrouping();
    source.addWatchlistButton()->click();
    undoManager.endUndoGrouping();
    EXPECT_EQ(watchlistSymbols(), (QStringList{"A", "B"}));
    EXPECT_EQ(undoManager.undoActionName(), "Watch “B”");
    // Once B is watched, the add button disables again.
    EXPECT_FALSE(source.addWatchlistButton()->isEnabled());
    undoManager.undo();
    EXPECT_EQ(watchlistSymbols(), QStringList{"A"});
    undoManager.redo();
    EXPECT_EQ(watchlistSymbols(), (QStringList{"A", "B"}));
    // Redo selects the row it puts back, which is row 1, B.
    EXPECT_EQ(source.equitiesTableView()->selectedRows(), QList<int>{1});
}

TEST_F(WorkspaceWindowTest, OfflineTheSearchErrorIsALineToReadNotAChoice)
{
    const auto offline = std::make_shared<OfflineQuoteProvider>();
    // The workspace's only manager is replaced by one over the offline provider, so searches from
    // the box fail.
    model->portfolioManagers = {std::make_shared<PortfolioManager>(offline)};
    addEquities({"A"});
    MainSplitViewController split(panesWithPortfolioPane());
    split.resize(900, 600);
    split.show();
    // The window must be exposed before anything is rendered from it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    split.setDocumentModel(model);
    auto* source = split.masterSourceViewController();
    auto* box = source->equityComboBox();
    // A short search delay keeps the waits below brief.
    box->equityComboBoxDataSource()->setSearchDelayInterval(std::chrono::milliseconds(20));

    const QImage empty = test::renderWindow(&split);
    EXPECT_TRUE(test::showsText(empty, test::inWindow(box->lineEdit()), "Search", box->lineEdit()->font(),
                                static_cast<QString*>(nullptr)))
        << "the empty box says what it is for";

    // Typing starts a search after the delay; spinUntil runs the event loop until the failed
    // result arrives and then until the popup shows.
    QTest::keyClicks(box->lineEdit(), "AAPL");
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(test::spinUntil([&] { return box->equityComboBoxDataSource()->currentResult().isFailure(); }));
    ASSERT_TRUE(test::spinUntil([&] { return list->isVisible(); }));
    const QString error = QStringLiteral("A server with the specified hostname could not be found.");
    // The error is the popup's first line.
    const QRect line = list->visualRect(list->model()->index(0, 0));
    const QImage shown = test::renderWindow(list, QStringLiteral("equity-search-offline"));
    // The line is clipped to the viewport and mapped into window coordinates; its ink may fall up
    // to 3 pixels short of the text's own ink width.
    const QRect area = test::inWindow(list->viewport(), line.intersected(list->viewport()->rect()));
    // The line reads whole: its ink is as wide as the text's own (a list cut to the box's width shows half).
    EXPECT_GE(test::inkBounds(shown, area).width(), test::textInkSize(error, list->font()).width() - 3);

    // Neither a click on the line nor the keys that choose an entry make the error the field's value or a choice.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
    EXPECT_EQ(box->text().toStdString(), "AAPL");
    // Down and Return in the list, Return in the field, and the go button are each given the
    // chance to pick the error line.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    source->goButton()->click();
    EXPECT_EQ(box->text().toStdString(), "AAPL");
    // No index chosen, no detail object and a disabled add button together show that the error was
    // never taken as a choice.
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(source->currentDetailObject()));
    EXPECT_FALSE(source->addWatchlistButton()->isEnabled());
    box->hidePopup();
}
