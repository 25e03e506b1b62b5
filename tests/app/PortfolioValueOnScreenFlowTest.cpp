// The workspace window as a user sees it: the source list beside the portfolio pane, over the quote service, the
// joined provider and its quote cache, with the watchlist manager refreshing the watchlist and the portfolios at
// moments of their own while the application's clock and the market move through two sessions. One portfolio shows
// one value: at every paint the source list's row of the portfolio shown says what the pane's header says, and so
// do its holdings rows and the value chart's end once they have come; the watchlist's row of a held equity shows
// the price its holdings row uses.
#include "BasicTransaction.h"
#include "CacheQuoteProvider.h"
#include "ClockOverride.h"
#include "CurrencyAmount.h"
#include "EquitySourceTableCellView.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "ModelTestValues.h"
#include "MoneyChartView.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioManager.h"
#include "PortfolioSourceTableCellView.h"
#include "PortfolioViewController.h"
#include "QueryDatesPicker.h"
#include "SmartQuoteProvider.h"
#include "WatchlistManager.h"
#include "WorkspaceDocumentModel.h"

#include "EventLoop.h"
#include "FakeYahooServer.h"
#include "RenderCheck.h"
#include "SessionMarket.h"
#include "YahooTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

Date at(int64_t month, int64_t dayOfMonth, int64_t hour, int64_t minute = 0)
{
    return test::newYorkTime(2024, month, dayOfMonth, hour, minute);
}

// The sessions from Friday 23 February to Tuesday 5 March 2024: two equities, the US dollar in Canadian dollars and
// the euro in US dollars, each with a close per session; a running session's price is the close until the test
// moves it.
SessionMarket twoSessions()
{
    SessionMarket market;
    for (const auto& [month, day] :
         std::vector<std::pair<int64_t, int64_t>>{{2, 23}, {2, 26}, {2, 27}, {2, 28}, {2, 29}, {3, 1}, {3, 4}, {3, 5}})
        market.addSession(2024, month, day);
    const auto listing = [](std::vector<QString> closes) { return SessionMarket::Listing{closes, closes}; };
    market.listings = {
        {"ACME", listing({"17.80", "18.05", "18.20", "18.40", "18.60", "18.94", "19.45", "19.70"})},
        {"BOLT", listing({"39.50", "39.90", "40.00", "40.30", "40.50", "41.25", "42.10", "42.40"})},
        {"USDCAD=X", listing({"1.3500", "1.3510", "1.3520", "1.3530", "1.3540", "1.3550", "1.3600", "1.3620"})},
        {"EURUSD=X", listing({"1.0800", "1.0810", "1.0820", "1.0830", "1.0840", "1.0850", "1.0860", "1.0870"})},
    };
    return market;
}

Decimal moneyValue(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[^0-9.-]")));
    return Decimal::parse(text).value_or(Decimal::nan());
}

// A workspace of portfolios in a window, its equities refreshed by a watchlist manager of its own.
struct WindowFlow {
    QTemporaryDir folder;
    SessionMarket market = twoSessions();
    std::atomic<double> clockSeconds = 0;
    ClockOverride clock{[this] { return Date(clockSeconds.load()); }};
    FakeYahooServer server;
    std::shared_ptr<CacheQuoteProvider> cache;
    std::shared_ptr<SmartQuoteProvider> provider;
    std::shared_ptr<PortfolioManager> manager;
    std::shared_ptr<WorkspaceDocument::Model> model = std::make_shared<WorkspaceDocument::Model>();
    std::unique_ptr<MainSplitViewController> window;
    PortfolioViewController* pane = nullptr;
    std::shared_ptr<WatchlistManager> watchlist;
    std::vector<std::string> presentedErrors;

    explicit WindowFlow(Date now)
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        setNow(now);
        market.serve(server);
        cache = std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("QuoteCache.sqlite3")));
        provider = std::make_shared<SmartQuoteProvider>(makeProvider(server), cache);
        manager = std::make_shared<PortfolioManager>(provider, nullptr, newYork());
        model->portfolioManagers.push_back(manager);
    }

    ~WindowFlow()
    {
        watchlist.reset();
        window.reset();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
    }

    void setNow(Date now)
    {
        market.now = now;
        clockSeconds = now.secondsSince1970;
    }
    std::shared_ptr<Portfolio> addPortfolio(const char* name, const char* primary,
                                            const std::vector<BasicTransaction>& entries, bool allowsNegative = false)
    {
        auto portfolio = manager->createPortfolio(currency(primary));
        portfolio->name = QString::fromLatin1(name);
        portfolio->allowsNegativeBalances = allowsNegative;
        manager->addTransactions(entries, portfolio, nullptr);
        model->portfolios.push_back(portfolio);
        return portfolio;
    }

    // The application's window content (without an equity pane), and the watchlist manager's cycles, which
    // refresh at once: the watchlist every `watchlistSeconds`, the portfolios `portfolioSeconds` after the last.
    void open(double watchlistSeconds, double portfolioSeconds)
    {
        MainWindow::installStandardPanes();
        MainSplitViewController::DetailPanes panes = MainSplitViewController::DetailPanes::standard();
        panes.makeEquityPane = nullptr;
        window = std::make_unique<MainSplitViewController>(panes);
        pane = dynamic_cast<PortfolioViewController*>(window->portfolioViewController()->widget());
        pane->errorPresenter = [this](std::exception_ptr error) {
            presentedErrors.push_back(Result<int>::errorText(error));
        };
        window->setDocumentModel(model);
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        watchlist = WatchlistManager::create([model = model] { return WatchlistManager::WorkspaceModels{model}; },
                                             {watchlistSeconds, portfolioSeconds});
        // What a workspace just read asks for.
        watchlist->refreshDocumentEquities(model);
    }

    MasterSourceViewController& sources() const { return *window->masterSourceViewController(); }
    // Clicking the portfolio's row in the source list.
    void click(const std::shared_ptr<Portfolio>& portfolio)
    {
        const auto& list = model->portfolios;
        const auto row = std::find(list.begin(), list.end(), portfolio) - list.begin();
        sources().portfoliosTableView()->selectRow(static_cast<int>(row), false);
    }
    PortfolioSourceTableCellView* row(const std::shared_ptr<Portfolio>& portfolio) const
    {
        const auto* table = sources().portfoliosTableView();
        for (int k = 0; k < table->model()->rowCount(); ++k)
            if (auto* cell =
                    dynamic_cast<PortfolioSourceTableCellView*>(table->indexWidget(table->model()->index(k, 0)));
                cell && cell->objectValue() == portfolio)
                return cell;
        return nullptr;
    }
    QString rowValue(const std::shared_ptr<Portfolio>& portfolio) const
    {
        const auto* cell = row(portfolio);
        return cell ? cell->valueField()->text() : QStringLiteral("(no row)");
    }
    PortfolioHoldingsViewController& holdings() const { return *pane->findChild<PortfolioHoldingsViewController*>(); }
};

using Kind = BasicTransaction::Kind;

BasicTransaction entry(Kind kind, Date date)
{
    return BasicTransaction{std::move(kind), date, date, std::nullopt};
}
CurrencyAmount money(const char* code, const char* amount)
{
    return CurrencyAmount{currency(code), dec(amount)};
}

} // namespace

// A first start with an empty quote cache: a US-dollar portfolio whose euros were deposited and then adjusted to
// nothing, or below nothing. The euro's rate converts its deposits, and its cash when there is any: the first refresh
// asks for it, and the source list shows the portfolio's value before the pane has fetched anything.
TEST(PortfolioValueOnScreenFlow, ForeignCashOfZeroOrLessIsValuedAfterTheFirstRefresh)
{
    const struct {
        const char* name;
        const char* adjustment;
        const char* total;
    } cases[] = {
        {"no euros left", "-100", "$1,000.00"}, {"fewer euros than none", "-150", "$945.70"}, // 1000 - 50 x 1.0860
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFlow flow(at(3, 4, 17));
        const Date deposited = day(2024, 2, 26), adjusted = day(2024, 2, 27);
        const auto portfolio = flow.addPortfolio("Euros", "USD",
                                                 {entry(Kind::transfer(money("USD", "1000")), deposited),
                                                  entry(Kind::transfer(money("EUR", "100")), deposited),
                                                  entry(Kind::cashAdjustment(money("EUR", c.adjustment)), adjusted)},
                                                 true);
        ASSERT_EQ(portfolio->transactions().size(), 3u);
        flow.open(3600, 3600);
        ASSERT_TRUE(
            spinUntil([&] { return flow.rowValue(portfolio) == QLatin1String(c.total); }, std::chrono::seconds(20)))
            << flow.rowValue(portfolio).toStdString();
        const auto* row = flow.row(portfolio);
        const QImage picture = grabWindow(flow.window.get());
        EXPECT_TRUE(showsText(picture, rectInWindow(row->valueField(), row->valueField()->rect()),
                              QString::fromLatin1(c.total), row->valueField()->font()));

        flow.click(portfolio);
        ASSERT_TRUE(spinUntil(
            [&] {
                const PortfolioDataSlice& shown = flow.holdings().currentData();
                return shown.portfolio == portfolio && shown.snapshotGroup && !shown.snapshotsPending;
            },
            std::chrono::seconds(20)));
        EXPECT_EQ(flow.pane->currentValueLabel->text(), QLatin1String(c.total));
        EXPECT_EQ(flow.rowValue(portfolio), QLatin1String(c.total));
        // The chart's cash band holds every balance at its rate, a debt too.
        const auto end = flow.pane->performanceChartView->prescribedClosingValue();
        ASSERT_TRUE(end.has_value());
        EXPECT_NEAR(*end, moneyValue(QString::fromLatin1(c.total)).toDouble(), 0.005);
    }
}
