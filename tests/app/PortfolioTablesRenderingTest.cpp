// The portfolio pane's tables in a workspace window of the default size, as a user sees them after entering a
// first deposit and after many more entries: every column title, date and amount shows whole (the tables
// scroll sideways where they are wider than the window), and only the names and notes give way.
#include "AppDelegate.h"
#include "AppDelegateApplication.h"
#include "EventLoop.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "ModelTestValues.h"
#include "PortfolioGainLossViewController.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioTransactionsViewController.h"
#include "PortfolioViewController.h"
#include "WorkspaceDocumentController.h"

#include "ColumnRenderCheck.h"
#include "../portfolio_views/TableRenderCheck.h"

#include <QDate>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTableView>

#include <gtest/gtest.h>

using namespace quorvel;
using test::currency;
using test::dec;

namespace {

using Kind = BasicTransaction::Kind;

Date noon(QDate date)
{
    return test::day(date.year(), date.month(), date.day());
}

BasicTransaction record(Kind kind, QDate date, std::optional<QString> note = std::nullopt)
{
    return BasicTransaction{std::move(kind), noon(date), noon(date), std::move(note)};
}

class PortfolioTablesRenderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPanes = MainSplitViewController::DetailPanes::standard();
        MainWindow::installStandardPanes();
        delegate = std::make_unique<AppDelegate>(defaults);
        auto& hooks = delegate->application().hooks;
        hooks.isRunningUnderTest = true; // workspaces on the offline provider, no launch sequence
        hooks.showAlert = [](const QString&, const QString&) {};
        hooks.presentError = [](const QString&) {};
    }
    void TearDown() override
    {
        delegate.reset();
        test::spinFor(std::chrono::milliseconds(20));
        MainSplitViewController::DetailPanes::standard() = savedPanes;
    }

    // A new workspace window, left at its default size, showing a new portfolio.
    PortfolioViewController* showNewPortfolio()
    {
        window = MainWindow::forDocument(delegate->documentController().newDocument());
        const auto model = window->splitViewController()->documentModel();
        portfolio = model->portfolioManagers.front()->createPortfolio(currency("USD"));
        portfolio->name = QStringLiteral("Savings");
        model->portfolios.push_back(portfolio);
        window->splitViewController()->setDocumentModel(model);
        window->show();
        window->splitViewController()->masterSourceViewController()->portfoliosTableView()->selectRow(0, false);
        return dynamic_cast<PortfolioViewController*>(window->splitViewController()->currentDetailViewController());
    }

    std::shared_ptr<EquityInfo> equity(const char* symbol, const char* name)
    {
        auto equity = portfolio->manager.lock()->quoteProvider()->equityInfo(QString::fromLatin1(symbol));
        equity->setName(QString::fromLatin1(name));
        equity->setCurrency(currency("USD"));
        return equity;
    }

    // Records the entries as the transaction sheet does, and waits until the transactions tab lists them all.
    void add(std::vector<BasicTransaction> records, PortfolioViewController* pane)
    {
        portfolio->manager.lock()->addTransactions(std::move(records), portfolio, &window->undoManager());
        auto* transactions = qobject_cast<PortfolioTransactionsViewController*>(pane->tabViewController->widget(1));
        ASSERT_TRUE(test::spinUntil([&] {
            return transactions->transactionsTableView()->model()->rowCount() ==
                   static_cast<int>(portfolio->transactions().size());
        }));
    }

    // What each tab's table does not show whole, tab by tab as a user picks them.
    std::vector<std::string> cutTexts(PortfolioViewController* pane, const QString& name)
    {
        struct Tab {
            QTableView* table;
            std::set<int> textColumns;
        };
        const auto* holdings = qobject_cast<PortfolioHoldingsViewController*>(pane->tabViewController->widget(0));
        const auto* transactions =
            qobject_cast<PortfolioTransactionsViewController*>(pane->tabViewController->widget(1));
        const auto* gains = qobject_cast<PortfolioGainLossViewController*>(pane->tabViewController->widget(2));
        const QStringList& identifiers = PortfolioTransactionsViewController::columnIdentifiers();
        const std::vector<Tab> tabs{
            {holdings->holdingsTableView(), {0}},
            {transactions->transactionsTableView(),
             {static_cast<int>(identifiers.indexOf("name")), static_cast<int>(identifiers.indexOf("note"))}},
            {gains->summaryTableView(), {0}},
        };
        std::vector<std::string> faults;
        for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
            pane->tabViewController->setCurrentIndex(i);
            QTableView* table = tabs[size_t(i)].table;
            std::set<int> whole;
            for (int column = 0; column < table->model()->columnCount(); ++column)
                if (!tabs[size_t(i)].textColumns.count(column))
                    whole.insert(column);
            const auto pieces = [table](const QModelIndex& index) { return test::cellTextPieces(*table, index); };
            for (const std::string& fault :
                 test::textsCutInColumns(table, table->horizontalHeader(), whole, name + QString::number(i), pieces))
                faults.push_back(pane->tabViewController->tabText(i).toStdString() + ": " + fault);
        }
        return faults;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("settings.ini")};
    MainSplitViewController::DetailPanes savedPanes;
    std::unique_ptr<AppDelegate> delegate;
    MainWindow* window = nullptr;
    std::shared_ptr<Portfolio> portfolio;
};

} // namespace

TEST_F(PortfolioTablesRenderingTest, TitlesDatesAndAmountsShowWholeWithOneEntryAndWithMany)
{
    PortfolioViewController* pane = showNewPortfolio();
    ASSERT_NE(pane, nullptr);
    const QSize defaultSize = window->size();

    // A first deposit, entered while the (empty) transactions tab shows. The pane of a portfolio without entries
    // shows the current year, so the entries fall in it.
    const int year = QDate::currentDate().year();
    pane->tabViewController->setCurrentIndex(1);
    add({record(Kind::transfer({currency("USD"), dec("1000000.00")}), QDate(year, 1, 2))}, pane);
    std::vector<std::string> faults = cutTexts(pane, QStringLiteral("one-entry-tab"));
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);

    // Years of trading in four equities with long names: buys, sales, dividends, a split and notes.
    const Currency usd = currency("USD");
    const std::vector<std::shared_ptr<EquityInfo>> equities{
        equity("ACME", "Acme Rocket-Powered Products, Inc."), equity("BOLT", "Bolt Electric Vehicles Corp."),
        equity("VTI", "Vanguard Total Stock Market Index Fund ETF Shares"),
        equity("XIU.TO", "iShares S&P/TSX 60 Index ETF")};
    std::vector<BasicTransaction> records;
    QDate date(year, 1, 3);
    for (int week = 0; week < 12; ++week) {
        for (size_t e = 0; e < equities.size(); ++e) {
            const Decimal shares = Decimal(int64_t(10 + week * 3 + int(e)));
            const Decimal cash = shares * dec("123.45") + Decimal(int64_t(week * 1000 + 7));
            records.push_back(record(Kind::Trade{equities[e], {usd, cash}, cash, shares}, date,
                                     week % 4 == 0 ? std::optional<QString>(QStringLiteral(
                                                         "Monthly plan purchase, as agreed with the adviser in March"))
                                                   : std::nullopt));
            date = date.addDays(1);
        }
        if (week % 3 == 2) {
            const Decimal amount = dec("1234.56") + Decimal(int64_t(week));
            records.push_back(record(
                Kind::Yield{Kind::Yield::YieldType::dividend, equities[0], std::nullopt, {usd, amount}, amount}, date));
            date = date.addDays(1);
        }
    }
    for (size_t e = 0; e < 3; ++e) {
        records.push_back(
            record(Kind::Trade{equities[e], {usd, dec("-98765.43")}, dec("-98765.43"), dec("-25")}, date));
        date = date.addDays(1);
    }
    add(std::move(records), pane);
    // A split states the holding before it: added once the trades are in.
    const Decimal held =
        portfolio->manager.lock()
            ->snapshotBeforeIndex(static_cast<std::ptrdiff_t>(portfolio->transactions().size()), portfolio)
            .equitySnapshot(equities[1])
            .sharesHeld;
    add({record(Kind::Split{equities[1], held, held * Decimal(2)}, date.addDays(1))}, pane);
    ASSERT_GT(portfolio->transactions().size(), 50u);
    EXPECT_EQ(window->size(), defaultSize);

    faults = cutTexts(pane, QStringLiteral("many-entries-tab"));
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);

    // The last rows too, where the running amounts are largest.
    pane->tabViewController->setCurrentIndex(1);
    auto* transactions = qobject_cast<PortfolioTransactionsViewController*>(pane->tabViewController->widget(1));
    transactions->transactionsTableView()->scrollToBottom();
    faults = cutTexts(pane, QStringLiteral("many-entries-bottom-tab"));
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}
