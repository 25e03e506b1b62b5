// The transaction editor of a portfolio in the workspace window while the quote service cannot be reached: the
// provider joins a quote cache of its own and the fake server with the made-up market of the screenshot walk, which
// refuses every connection until the test lets it answer. A user without the service still records a trade of a
// symbol typed into the equity search, which is valued once the service answers again.
#include "CacheQuoteProvider.h"
#include "ClockOverride.h"
#include "EditTransactionViewController.h"
#include "EquityComboBox.h"
#include "EquityComboBoxDataSource.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "ModelTestValues.h"
#include "PortfolioViewController.h"
#include "QuoteServiceUnreachable.h"
#include "SmartQuoteProvider.h"
#include "TransactionForm.h"
#include "WatchlistManager.h"
#include "WorkspaceDocumentModel.h"

#include "EventLoop.h"
#include "FakeMarket.h"
#include "FakeYahooServer.h"
#include "YahooTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// Tuesday 10 March 2026, mid-session in New York.
Date midSession()
{
    return Date(static_cast<double>(
        QDateTime(QDate(2026, 3, 10), QTime(12, 30), QTimeZone("America/New_York")).toSecsSinceEpoch()));
}

Decimal moneyValue(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[^0-9.-]")));
    return Decimal::parse(text).value_or(Decimal::nan());
}

// The market lists VTI in New York and XIU.TO in Toronto, in Canadian dollars. The application's quote cache lives
// in the test's folder from one provider to the next, as from one start of the application to the next.
struct OfflineFlow {
    ClockOverride clock{[] { return midSession(); }};
    QTemporaryDir folder;
    FakeMarket market{[] { return QDateTime::fromSecsSinceEpoch(qint64(midSession().secondsSince1970), Qt::UTC); }};
    FakeYahooServer server;
    std::shared_ptr<SmartQuoteProvider> provider;
    std::shared_ptr<PortfolioManager> manager;
    std::shared_ptr<Portfolio> portfolio;
    std::shared_ptr<WorkspaceDocument::Model> model = std::make_shared<WorkspaceDocument::Model>();
    std::unique_ptr<MainSplitViewController> window;
    PortfolioViewController* pane = nullptr;
    std::vector<std::string> presentedErrors;

    OfflineFlow()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        market.list(QStringLiteral("VTI"), {QStringLiteral("Total Market Index Fund"), 240, 0.08, 0.15, 0, {}});
        market.list(QStringLiteral("XIU.TO"), {QStringLiteral("Sixty Index Fund"), 30, 0.05, 0.12, 0, {}});
        market.serve(server);
    }

    ~OfflineFlow()
    {
        window.reset();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
    }

    // A start of the application: a provider over the quote cache of the earlier ones.
    void start()
    {
        provider = std::make_shared<SmartQuoteProvider>(
            makeProvider(server, 0ms),
            std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("QuoteCache.sqlite3"))));
    }

    // A new user's workspace: one portfolio in dollars with a deposit, in its window, shown.
    void openWorkspace()
    {
        manager = std::make_shared<PortfolioManager>(provider);
        portfolio = manager->createPortfolio(currency("USD"));
        portfolio->name = QStringLiteral("First Steps");
        manager->addTransactions({BasicTransaction{BasicTransaction::Kind::transfer({currency("USD"), dec("10000")}),
                                                   day(2026, 3, 2), day(2026, 3, 2), std::nullopt}},
                                 portfolio, nullptr);
        model->portfolioManagers = {manager};
        model->portfolios = {portfolio};
        MainWindow::installStandardPanes();
        MainSplitViewController::DetailPanes panes = MainSplitViewController::DetailPanes::standard();
        panes.makeEquityPane = nullptr;
        window = std::make_unique<MainSplitViewController>(panes);
        pane = dynamic_cast<PortfolioViewController*>(window->portfolioViewController()->widget());
        pane->errorPresenter = [this](std::exception_ptr error) {
            presentedErrors.push_back(Result<int>::errorText(error));
        };
        window->setDocumentModel(model);
        window->resize(1300, 860);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->masterSourceViewController()->portfoliosTableView()->selectRow(0, false);
    }

    EditTransactionViewController* newTransaction() const
    {
        pane->createTransactionAction();
        return qobject_cast<EditTransactionViewController*>(pane->presentedSheet());
    }
};

// Types the text into the editor's equity search as a user does and waits for the search's answer.
bool search(EquityComboBox* box, const QString& text)
{
    EquityComboBoxDataSource* list = box->equityComboBoxDataSource();
    list->setSearchDelayInterval(10ms);
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
    return spinUntil([&] { return !list->searchDelayTimer() && !list->isSearchInProgress(); }, 20s);
}

void typeInto(QLineEdit* field, const QString& text)
{
    field->setText(text);
    emit field->editingFinished();
}

} // namespace

TEST(OfflineEquitySearchFlow, WithoutTheQuoteServiceANewUserBuysATypedSymbolThatIsValuedOnceItAnswers)
{
    OfflineFlow flow;
    flow.server.refuseConnections();
    flow.start();
    const auto watchlist = WatchlistManager::create(
        [model = flow.model] { return WatchlistManager::WorkspaceModels{model}; }, {3600.0, 3600.0});
    flow.openWorkspace();
    EditTransactionViewController* editor = flow.newTransaction();
    ASSERT_NE(editor, nullptr);
    EquityComboBox* box = editor->equityComboBox;
    ASSERT_TRUE(search(box, QStringLiteral("vti")));

    // The error is a grey line to read, in the words every view tells it with; the symbol as typed is offered beneath
    // it, in the portfolio's currency, as a search that finds nothing offers it.
    const EquityComboBoxDataSource& list = *box->equityComboBoxDataSource();
    ASSERT_TRUE(list.currentResult().isFailure());
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.data(list.index(0)).toString().toStdString(), QuoteServiceUnreachable::statement().toStdString());
    EXPECT_EQ(list.data(list.index(0), Qt::ToolTipRole).toString().toStdString(), "Connection refused");
    EXPECT_EQ(list.equityAt(0), nullptr);
    EXPECT_FALSE(list.flags(list.index(0)) & (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    const auto vti = list.equityAt(1);
    ASSERT_NE(vti, nullptr);
    EXPECT_EQ(list.data(list.index(1)).toString().toStdString(), "VTI");
    EXPECT_EQ(vti->currency().code.toStdString(), "USD");
    EXPECT_TRUE(list.flags(list.index(1)) & Qt::ItemIsSelectable);

    // Chosen, bought and recorded.
    box->setCurrentIndex(1);
    emit box->activated(1);
    EXPECT_EQ(editor->form()->currentEquity(), vti);
    EXPECT_EQ(box->text().toStdString(), "VTI");
    EXPECT_EQ(list.rowCount(), 2) << "the choice keeps the list it came from";
    EXPECT_FALSE(editor->goButton->isEnabled());
    typeInto(editor->numberOfSharesField, QStringLiteral("10"));
    typeInto(editor->sharePriceField, QStringLiteral("200"));
    ASSERT_TRUE(editor->goButton->isEnabled());
    QTest::mouseClick(editor->goButton, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return flow.pane->presentedSheet() == nullptr; }));
    ASSERT_EQ(flow.portfolio->transactions().size(), 2u);
    const auto* trade = flow.portfolio->transactions().back()->basic.kind.trade();
    ASSERT_NE(trade, nullptr);
    EXPECT_EQ(trade->equity, vti);
    EXPECT_EQ(trade->sharesAdded, dec("10"));
    EXPECT_EQ(trade->cashDisposed.currency.code.toStdString(), "USD");
    EXPECT_EQ(trade->cashDisposed.amount, dec("2000"));

    // The service answers again: the next refresh describes VTI and the portfolio is valued at its price.
    flow.server.acceptConnections();
    watchlist->refreshDocumentEquities(flow.model);
    ASSERT_TRUE(spinUntil([&] { return vti->recentPrice().has_value(); }, 30s));
    EXPECT_TRUE(vti->isAuthoritative());
    EXPECT_EQ(vti->currency().code.toStdString(), "USD");
    EXPECT_EQ(vti->name().value_or(QString()).toStdString(), "Total Market Index Fund");
    const Decimal value = dec("8000") + dec("10") * *vti->recentPrice();
    EXPECT_EQ(flow.manager->valuation(flow.portfolio).totalValue, value);
    EXPECT_TRUE(spinUntil(
        [&] {
            return moneyValue(flow.pane->currentValueLabel->text()) ==
                   value.rounded(2, Decimal::RoundingMode::halfEven);
        },
        10s))
        << flow.pane->currentValueLabel->text().toStdString() << " for " << value.toStdString();
}

TEST(OfflineEquitySearchFlow, WithoutTheQuoteServiceAnEquityTheQuoteCacheKnowsIsOfferedAsItHasIt)
{
    OfflineFlow flow;
    // An earlier start found XIU.TO while the service answered, which the quote cache kept.
    flow.start();
    Captured<Result<QuoteProvider::Equities>> found;
    flow.provider->search(QStringLiteral("XIU.TO"), found.completion());
    ASSERT_TRUE(found.wait(20s));
    ASSERT_TRUE(found.value().isSuccess());
    ASSERT_EQ(found.value().value().size(), 1u);

    // This start cannot reach the service.
    flow.server.refuseConnections();
    flow.start();
    flow.openWorkspace();
    EditTransactionViewController* editor = flow.newTransaction();
    ASSERT_NE(editor, nullptr);
    EquityComboBox* box = editor->equityComboBox;
    ASSERT_TRUE(search(box, QStringLiteral("xiu.to")));
    const EquityComboBoxDataSource& list = *box->equityComboBoxDataSource();
    ASSERT_TRUE(list.currentResult().isFailure());
    ASSERT_EQ(list.rowCount(), 2);
    const auto xiu = list.equityAt(1);
    ASSERT_NE(xiu, nullptr);
    // In its own currency and with its name, not relabelled in the portfolio's dollars.
    EXPECT_EQ(xiu->currency().code.toStdString(), "CAD");
    EXPECT_EQ(list.data(list.index(1)).toString().toStdString(), "XIU.TO · Sixty Index Fund");

    box->setCurrentIndex(1);
    emit box->activated(1);
    EXPECT_EQ(editor->form()->currentEquity(), xiu);
    EXPECT_EQ(editor->currencyPopUpButton->currentText().left(3).toStdString(), "CAD");
    EXPECT_EQ(xiu->currency().code.toStdString(), "CAD");
    editor->reject();
}
