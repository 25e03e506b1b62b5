// The day's session end to end: the quote service's answers before, during and after a session, and the quote
// cache alone while the service cannot be reached, read through the provider that joins cache and service and
// out through the portfolio pane, whose holdings rows must add up to the value in its header, and through the
// equity pane's history and overview tabs, which must show each session once and a closed one whole. The
// application's clock stands where the market does, and moves with it through the refreshes of two sessions.
#include "BasicTransaction.h"
#include "CacheQuoteProvider.h"
#include "Calendar.h"
#include "ClockOverride.h"
#include "CurrencyAmount.h"
#include "EquityViewController.h"
#include "EventLoop.h"
#include "HistoryViewController.h"
#include "IdentifiedColumnsTableModel.h"
#include "ModelTestValues.h"
#include "OverviewViewController.h"
#include "PortfolioHoldingsViewController.h"
#include "PieChartDataSet.h"
#include "PieChartView.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "PortfolioManager.h"
#include "PortfolioViewController.h"
#include "QueryDatesPicker.h"
#include "QuoteChartView.h"
#include "SmartQuoteProvider.h"
#include "UserDefaults.h"
#include "WatchlistManager.h"
#include "WorkspaceDocumentModel.h"

#include "FakeYahooServer.h"
#include "RenderCheck.h"
#include "SessionMarket.h"
#include "TableRenderCheck.h"
#include "YahooTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QDateEdit>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The week before Monday 4 March 2024 and that Monday: two equities, each with a close per session and, for
// Monday, its price at noon.
SessionMarket weekMarket()
{
    SessionMarket market;
    for (const auto& [month, day] :
         std::vector<std::pair<int64_t, int64_t>>{{2, 23}, {2, 26}, {2, 27}, {2, 28}, {2, 29}, {3, 1}, {3, 4}})
        market.addSession(2024, month, day);
    const auto listing = [](QStringList closes, const char* mondayNoon) {
        QStringList prices = closes;
        prices.back() = QString::fromLatin1(mondayNoon);
        return SessionMarket::Listing{{closes.begin(), closes.end()}, {prices.begin(), prices.end()}};
    };
    market.listings = {
        {"ACME", listing({"17.80", "18.05", "18.20", "18.40", "18.60", "18.94", "19.45"}, "19.10")},
        {"BOLT", listing({"39.50", "39.90", "40.00", "40.30", "40.50", "41.25", "42.10"}, "41.80")},
    };
    return market;
}

Date newYorkTime(int64_t month, int64_t dayOfMonth, int64_t hour, int64_t minute = 0)
{
    return test::newYorkTime(2024, month, dayOfMonth, hour, minute);
}

// The service, the joined provider over a quote cache of its own, a portfolio of the two equities and its pane
// with the application's tabs, in a window. The application's clock reads the market's.
struct SessionFlow {
    QTemporaryDir folder;
    SessionMarket market;
    std::atomic<double> clockSeconds = 0;
    ClockOverride clock{[this] { return Date(clockSeconds.load()); }};
    FakeYahooServer server;
    std::shared_ptr<CacheQuoteProvider> cache;
    std::shared_ptr<SmartQuoteProvider> provider;
    std::vector<std::shared_ptr<EquityInfo>> listed; // one per listing of the market
    std::shared_ptr<EquityInfo> acme, bolt;
    std::shared_ptr<PortfolioManager> manager;
    std::shared_ptr<Portfolio> portfolio;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PortfolioViewController> pane;
    std::vector<std::string> presentedErrors;

    // The service's client tries its start-up again after `bootstrapRetry` when it fails.
    explicit SessionFlow(SessionMarket sessions = weekMarket(),
                         std::chrono::milliseconds bootstrapRetry = YahooQuoteProvider::kBootstrapRetryInterval)
        : market(std::move(sessions))
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        market.serve(server);
        cache = std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("QuoteCache.sqlite3")));
        provider = std::make_shared<SmartQuoteProvider>(makeProvider(server, bootstrapRetry), cache);
        for (const auto& [symbol, listing] : market.listings)
            listed.push_back(provider->equityInfo(symbol));
        acme = provider->equityInfo(QStringLiteral("ACME"));
        bolt = provider->equityInfo(QStringLiteral("BOLT"));
    }

    ~SessionFlow()
    {
        pane.reset();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
    }

    // Moves the market and the application's clock.
    void setNow(Date now)
    {
        market.now = now;
        clockSeconds = now.secondsSince1970;
    }

    // What the watchlist's refresh does: recent prices from the quote service, kept in the cache.
    bool refreshQuotes()
    {
        Captured<Result<void>> refreshed;
        provider->refreshEquities(listed, refreshed.completion());
        return refreshed.wait() && refreshed.value().isSuccess();
    }

    // $2,000 deposited on Monday 26 February; 50 ACME at 18.20 and 20 BOLT at 40.00 bought the day after.
    void makePortfolio()
    {
        manager = std::make_shared<PortfolioManager>(provider, nullptr, newYork());
        portfolio = manager->createPortfolio(currency("USD"));
        using Kind = BasicTransaction::Kind;
        const auto buy = [](const std::shared_ptr<EquityInfo>& equity, const char* amount, const char* shares) {
            return Kind(Kind::Trade{equity, CurrencyAmount{currency("USD"), dec(amount)}, dec(amount), dec(shares)});
        };
        const Date deposited = day(2024, 2, 26), bought = day(2024, 2, 27);
        manager->addTransactions({BasicTransaction{Kind::transfer(CurrencyAmount{currency("USD"), dec("2000")}),
                                                   deposited, deposited, std::nullopt},
                                  BasicTransaction{buy(acme, "910.00", "50"), bought, bought, std::nullopt},
                                  BasicTransaction{buy(bolt, "800.00", "20"), bought, bought, std::nullopt}},
                                 portfolio, nullptr);
    }

    // The pane in a window, with the holdings of the week up to Monday.
    void makePane()
    {
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.ini")));
        pane =
            std::make_unique<PortfolioViewController>(PortfolioViewController::standardTabs(), nullptr, defaults.get());
        pane->errorPresenter = [this](std::exception_ptr error) {
            presentedErrors.push_back(Result<int>::errorText(error));
        };
        pane->queryDatesPicker->setEndDate(YearMonthDay(2024, 3, 4));
        pane->tabViewController->setCurrentIndex(0);
    }

    // Selecting the portfolio in the source list: the pane shows it afresh and reads its holdings again.
    bool showPortfolio() { return show(portfolio); }
    bool show(const std::shared_ptr<Portfolio>& shown)
    {
        pane->setCurrentPortfolio(shown);
        return spinUntil([&] { return pane->currentData.snapshotGroup != nullptr; }, std::chrono::seconds(20));
    }

    PortfolioHoldingsViewController& holdings() const { return *pane->findChild<PortfolioHoldingsViewController*>(); }

    // The daily requests of ACME made since the first `since` chart requests of it.
    std::vector<FakeYahooServer::Request> dailyRequests(size_t since) const
    {
        std::vector<FakeYahooServer::Request> daily;
        const auto requests = server.requests("/v8/finance/chart/ACME");
        for (size_t k = since; k < requests.size(); ++k)
            if (requests[k].queryValue(QStringLiteral("interval")) == QLatin1String("1d"))
                daily.push_back(requests[k]);
        return daily;
    }
    // The first day a daily request of ACME made since then asks for.
    std::optional<Date> earliestDailyRequest(size_t since) const
    {
        std::optional<Date> earliest;
        for (const auto& request : dailyRequests(since)) {
            const Date period1(request.queryValue(QStringLiteral("period1")).toDouble());
            earliest = earliest ? std::min(*earliest, period1) : period1;
        }
        return earliest;
    }
    size_t chartRequests() const { return server.requests("/v8/finance/chart/").size(); }
};

std::string cellText(const PortfolioHoldingsViewController& tab, const char* column, int row)
{
    const QVariant value = tab.cellValue(QString::fromLatin1(column), row);
    if (value.metaType() == QMetaType::fromType<AttributedText>())
        return value.value<AttributedText>().string().toStdString();
    return value.toString().toStdString();
}

Decimal moneyValue(const std::string& text)
{
    QString number = QString::fromStdString(text);
    number.remove(QLatin1Char('$')).remove(QLatin1Char(','));
    return Decimal::parse(number).value_or(Decimal::nan());
}

// The holdings rows (cash, then the equities by symbol) show the prices and values, add up to the header's
// total, and so the window shows them, with each equity's slice of the pie labelled.
void expectHoldings(SessionFlow& flow, const char* acmePrice, const char* acmeValue, const char* boltPrice,
                    const char* boltValue, const char* total, const QString& pictureName)
{
    const PortfolioHoldingsViewController& tab = flow.holdings();
    ASSERT_EQ(tab.holdingsTableView()->model()->rowCount(), 3);
    const std::string header = flow.pane->currentValueLabel->text().toStdString();
    EXPECT_EQ(header, total);
    const struct {
        int row;
        const char* column;
        const char* text;
    } cells[] = {
        {0, "marketValue", "$290.00"}, {1, "marketPrice", acmePrice}, {1, "marketValue", acmeValue},
        {2, "marketPrice", boltPrice}, {2, "marketValue", boltValue},
    };
    for (const auto& cell : cells)
        EXPECT_EQ(cellText(tab, cell.column, cell.row), cell.text) << "row " << cell.row << " " << cell.column;
    Decimal rows;
    for (int row = 0; row < 3; ++row)
        rows += moneyValue(cellText(tab, "marketValue", row));
    EXPECT_TRUE(rows == moneyValue(header)) << "the rows add up to " << rows.toStdString();

    const QImage picture = grabWindow(flow.pane.get(), QSize(1400, 900));
    keepPicture(picture, pictureName);
    EXPECT_EQ(cellsNotShowingTheirText(picture, *tab.holdingsTableView()), std::vector<std::string>{});
    EXPECT_TRUE(showsText(picture, rectInWindow(flow.pane->currentValueLabel, flow.pane->currentValueLabel->rect()),
                          QString::fromLatin1(total), flow.pane->currentValueLabel->font()));
    // The pie has a slice of its value for every equity held, labelled on the slice.
    const auto pie = tab.pieDataSet();
    ASSERT_NE(pie, nullptr);
    const PieChartView* pieView = tab.holdingsChartView()->pieChart();
    for (const char* symbol : {"ACME", "BOLT"}) {
        const auto& entries = pie->entries();
        const auto slice = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& entry) { return entry.label == QLatin1String(symbol); });
        ASSERT_NE(slice, entries.end()) << symbol;
        EXPECT_GT(slice->value, 0) << symbol;
        const size_t index = static_cast<size_t>(slice - entries.begin());
        const QRect area = rectInWindow(pieView, pieView->entryLabelRect(index).toAlignedRect().adjusted(-3, -3, 3, 3));
        EXPECT_TRUE(showsText(picture, area, QString::fromLatin1(symbol), pieView->entryLabelFont(), Qt::white))
            << symbol;
    }
}

TEST(MarketSessionFlow, HoldingsAddUpToTheHeaderDuringAndAfterTheSessionWhoseClosedBarIsThenKept)
{
    struct Read {
        const char* when;
        Date now;
        const char* acmePrice;
        const char* acmeValue;
        const char* boltPrice;
        const char* boltValue;
        const char* total;
    };
    // Monday at noon, the session running, then at 17:00, after its close; each read twice.
    const Read reads[] = {
        {"noon", newYorkTime(3, 4, 12), "$19.10", "$955.00", "$41.80", "$836.00", "$2,081.00"},
        {"noon, again", newYorkTime(3, 4, 12), "$19.10", "$955.00", "$41.80", "$836.00", "$2,081.00"},
        {"after the close", newYorkTime(3, 4, 17), "$19.45", "$972.50", "$42.10", "$842.00", "$2,104.50"},
        {"after the close, again", newYorkTime(3, 4, 17), "$19.45", "$972.50", "$42.10", "$842.00", "$2,104.50"},
    };
    SessionFlow flow;
    flow.setNow(reads[0].now);
    ASSERT_TRUE(flow.refreshQuotes()); // describes the equities
    flow.makePortfolio();
    flow.makePane();
    for (size_t k = 0; k < std::size(reads); ++k) {
        const Read& read = reads[k];
        SCOPED_TRACE(read.when);
        if (k > 0 && read.now != reads[k - 1].now) {
            flow.setNow(read.now);
            ASSERT_TRUE(flow.refreshQuotes());
        }
        const size_t requestsBefore = flow.server.requests("/v8/finance/chart/ACME").size();
        ASSERT_TRUE(flow.showPortfolio());
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
        EXPECT_TRUE(flow.pane->incompleteEquities.empty());

        // While the session runs its bar is asked for on every read; the read after its close takes its last
        // bar, which the cache keeps: the next read asks for nothing.
        if (k == 1 || k == 2) {
            const auto earliest = flow.earliestDailyRequest(requestsBefore);
            ASSERT_TRUE(earliest.has_value());
            EXPECT_LE(seconds(*earliest), seconds(flow.market.sessions.back().open));
        } else if (k == 3) {
            EXPECT_TRUE(flow.dailyRequests(requestsBefore).empty());
        }

        // The header values the holdings at their recent prices; the rows price them at Monday's bar.
        EXPECT_EQ(flow.acme->recentPrice(), moneyValue(read.acmePrice));
        EXPECT_EQ(flow.bolt->recentPrice(), moneyValue(read.boltPrice));
        expectHoldings(flow, read.acmePrice, read.acmeValue, read.boltPrice, read.boltValue, read.total,
                       QStringLiteral("market-session-%1").arg(k));
    }

    // What the cache says it covers, it holds: the week's bars and Monday's, which closed.
    const QuoteQuery week{flow.acme,
                          {newYorkTime(2, 26, 0), newYorkTime(3, 5, 0)},
                          QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}};
    const auto analysis = flow.cache->analyzeCoverage(week);
    EXPECT_TRUE(analysis.missingQueries.empty());
    std::vector<std::string> covered;
    for (const QuoteQuery& piece : analysis.cachedQueries) {
        const QuoteFetchResult stored = flow.cache->cachedFetchResult(piece);
        for (const Quote& quote : *stored.quotes)
            covered.push_back(quote.close->toStdString());
    }
    EXPECT_EQ(covered, (std::vector<std::string>{"18.05", "18.2", "18.4", "18.6", "18.94", "19.45"}));
}

TEST(MarketSessionFlow, HoldingsOfADayWithoutASessionArePricedAtTheLastCloseAndAddUpToTheHeader)
{
    struct Case {
        const char* name;
        Date now;
        YearMonthDay day; // the pane's range: this day alone
        const char* acmePrice;
        const char* acmeValue;
        const char* boltPrice;
        const char* boltValue;
        const char* total;
    };
    const Case cases[] = {
        {"today before the session opens",
         newYorkTime(3, 5, 8),
         {2024, 3, 5},
         "$19.45",
         "$972.50",
         "$42.10",
         "$842.00",
         "$2,104.50"},
        // The market has no session on Tuesday 5 March: a holiday.
        {"a holiday", newYorkTime(3, 5, 12), {2024, 3, 5}, "$19.45", "$972.50", "$42.10", "$842.00", "$2,104.50"},
        {"a Saturday", newYorkTime(3, 2, 12), {2024, 3, 2}, "$18.94", "$947.00", "$41.25", "$825.00", "$2,062.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFlow flow;
        flow.setNow(c.now);
        ASSERT_TRUE(flow.refreshQuotes());
        flow.makePortfolio();
        flow.makePane();
        flow.pane->queryDatesPicker->setEndDate(c.day);
        flow.pane->queryDatesPicker->setStartDate(c.day);
        ASSERT_TRUE(flow.showPortfolio());
        EXPECT_EQ(flow.pane->currentData.ymdRange.lowerBound(), c.day);
        EXPECT_EQ(flow.pane->currentData.ymdRange.upperBound(), c.day);
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
        EXPECT_TRUE(flow.pane->incompleteEquities.empty());
        expectHoldings(flow, c.acmePrice, c.acmeValue, c.boltPrice, c.boltValue, c.total,
                       QStringLiteral("market-day-without-session-%1").arg(c.day.day));
    }
}

TEST(MarketSessionFlow, OfflineAfterASessionThePaneShowsTheCachedClosesAndMissesNothingUntilTheNextOpen)
{
    SessionFlow flow;
    flow.setNow(newYorkTime(3, 4, 17));
    ASSERT_TRUE(flow.refreshQuotes());
    flow.makePortfolio();
    flow.makePane();
    // The watchlist's refresh of the portfolio's equities, every quarter second.
    auto model = std::make_shared<WorkspaceDocument::Model>();
    model->portfolios = {flow.portfolio};
    const auto watchlist =
        WatchlistManager::create([model] { return WatchlistManager::WorkspaceModels{model}; }, {3600.0, 0.25});
    ASSERT_TRUE(flow.showPortfolio()); // after Monday's close, from the service into the cache
    expectHoldings(flow, "$19.45", "$972.50", "$42.10", "$842.00", "$2,104.50",
                   QStringLiteral("market-offline-before"));

    // The service goes away.
    flow.server.refuseConnections();
    const size_t requests = flow.server.requests().size();
    struct Read {
        const char* when;
        Date now;
        YearMonthDay lastDay;
    };
    const Read reads[] = {
        {"the same evening", newYorkTime(3, 4, 18), {2024, 3, 4}},
        {"the next morning, before the open", newYorkTime(3, 5, 8), {2024, 3, 5}},
    };
    const auto mondayBar = flow.cache->cachedFetchResult(
        {flow.acme,
         {newYorkTime(3, 4, 0), newYorkTime(3, 5, 0)},
         QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}});
    ASSERT_TRUE(mondayBar.quotes && mondayBar.quotes->size() == 1);
    EXPECT_EQ(mondayBar.quotes->front().close, dec("19.45")) << "the cache holds Monday's closing bar";
    for (const Read& read : reads) {
        SCOPED_TRACE(read.when);
        flow.setNow(read.now);
        flow.pane->updateDatePresets(); // the picker reaches today
        flow.pane->queryDatesPicker->setEndDate(read.lastDay);
        ASSERT_TRUE(flow.showPortfolio());
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
        // The cached closes price the holdings, and agree with the header's recent prices, which the cache keeps.
        expectHoldings(flow, "$19.45", "$972.50", "$42.10", "$842.00", "$2,104.50",
                       QStringLiteral("market-offline-%1").arg(read.lastDay.day));
        // The fetch failed for the day the cache does not cover, whose session has not opened: the cache holds
        // every value the chart draws, and the pane warns of nothing.
        EXPECT_TRUE(flow.pane->incompleteEquities.empty());
        EXPECT_FALSE(flow.pane->performanceWarningLabel->isVisible());
    }
    EXPECT_EQ(flow.server.requests().size(), requests) << "nothing reached the service";
}

TEST(MarketSessionFlow, ThePaneShowsBarsStoredAfterItsAnswersWereRememberedOnceAnEntryIsAdded)
{
    // After Monday's close the pane shows the week up to Friday: the first read from the service leaves the cache
    // holding each of its sessions whole, Friday's included, so that the second is read whole from the cache,
    // without a request, and the provider keeps the cache's answers at hand for the pane's next reads.
    SessionFlow flow;
    flow.setNow(newYorkTime(3, 4, 17));
    ASSERT_TRUE(flow.refreshQuotes()); // describes the equities
    flow.makePortfolio();
    flow.makePane();
    flow.pane->queryDatesPicker->setStartDate(YearMonthDay(2024, 2, 26));
    flow.pane->queryDatesPicker->setEndDate(YearMonthDay(2024, 3, 1));
    ASSERT_TRUE(flow.showPortfolio()); // from the service, into the cache
    const size_t requests = flow.chartRequests();
    ASSERT_TRUE(flow.showPortfolio()); // read whole from the cache
    EXPECT_EQ(flow.chartRequests(), requests) << "the second read asks the service nothing";
    const QuoteQuery::Subject daily{
        QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}};
    // The pane's days and the two weeks before them.
    const QuoteQuery week{flow.acme, {newYorkTime(2, 12, 0), newYorkTime(3, 2, 0)}, daily};
    ASSERT_NE(flow.provider->answerAtHand(week), nullptr) << "the pane's next read is answered at once";

    // Friday's bar as the cache holds it, to be stored again with another close.
    const DateRange friday{newYorkTime(3, 1, 0), newYorkTime(3, 2, 0)};
    const auto fridayBars = flow.cache->cachedFetchResult({flow.acme, friday, daily}).quotes;
    ASSERT_TRUE(fridayBars && fridayBars->size() == 1);
    const auto storeFriday = [&](CacheQuoteProvider& cache, const char* close) {
        Quote bar = fridayBars->front();
        bar.close = dec(close);
        const DateRange session{bar.fromDate, bar.toDate};
        cache.storeFetchResult(
            {std::vector<Quote>{bar}, QuoteQuery::PriceAdjustment::marketNominal, std::nullopt, session},
            {cache.equityInfo(QStringLiteral("ACME")), session, daily});
    };
    // Another process's cache on the same file.
    const auto otherProcess =
        std::make_shared<CacheQuoteProvider>(flow.folder.filePath(QStringLiteral("QuoteCache.sqlite3")));

    struct Step {
        const char* name;
        std::function<void()> storeQuotes;
        const char* cash; // after a deposit of $10 more than the step before
        const char* acmePrice;
        const char* acmeValue;
    };
    const Step steps[] = {
        {"an entry added", [] {}, "$300.00", "$18.94", "$947.00"},
        {"Friday's bar stored anew", [&] { storeFriday(*flow.cache, "19.00"); }, "$310.00", "$19.00", "$950.00"},
        {"Friday's bar stored by another process", [&] { storeFriday(*otherProcess, "19.20"); }, "$320.00", "$19.20",
         "$960.00"},
    };
    const PortfolioHoldingsViewController& tab = flow.holdings();
    ASSERT_EQ(cellText(tab, "marketValue", 0), "$290.00");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.storeQuotes();
        const Date deposited = day(2024, 2, 28);
        flow.manager->addTransactions(
            {BasicTransaction{BasicTransaction::Kind::transfer(CurrencyAmount{currency("USD"), dec("10")}), deposited,
                              deposited, std::nullopt}},
            flow.portfolio, nullptr);
        ASSERT_TRUE(spinUntil([&] { return cellText(tab, "marketValue", 0) == step.cash; }, std::chrono::seconds(20)))
            << cellText(tab, "marketValue", 0);
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
        EXPECT_EQ(cellText(tab, "marketPrice", 1), step.acmePrice);
        EXPECT_EQ(cellText(tab, "marketValue", 1), step.acmeValue);
        EXPECT_EQ(cellText(tab, "marketPrice", 2), "$41.25");

        // And so the window shows them.
        const QImage picture = grabWindow(flow.pane.get(), QSize(1400, 900));
        EXPECT_EQ(cellsNotShowingTheirText(picture, *tab.holdingsTableView()), std::vector<std::string>{});
    }
}

// The week before Monday 4 March 2024, that Monday and Tuesday, with a third equity.
SessionMarket twoSessionsMarket()
{
    SessionMarket market = weekMarket();
    market.addSession(2024, 3, 5);
    for (auto& [symbol, listing] : market.listings) {
        listing.closes.push_back(listing.closes.back());
        listing.prices.push_back(listing.closes.back());
    }
    const std::vector<QString> crux{"30.00", "30.20", "30.10", "30.40", "30.50", "30.80", "31.30", "31.30"};
    market.listings["CRUX"] = {crux, crux};
    return market;
}

struct Holding {
    std::shared_ptr<EquityInfo> equity;
    const char* shares;
};

// The pane is of one moment: its header values the holdings at the equities' recent prices, and every row is
// the holding valued at the price the header uses, so that the rows (cash, then the equities by symbol) add up
// to the header. The warning names exactly the equities given, and so the window shows it all.
void expectOneMoment(SessionFlow& flow, const std::vector<Holding>& held, const char* total,
                     const std::vector<std::shared_ptr<EquityInfo>>& missing, const QString& pictureName = {})
{
    const PortfolioHoldingsViewController& tab = flow.holdings();
    ASSERT_EQ(tab.holdingsTableView()->model()->rowCount(), static_cast<int>(held.size()) + 1);
    const std::string header = flow.pane->currentValueLabel->text().toStdString();
    EXPECT_EQ(header, total);
    Decimal rows = moneyValue(cellText(tab, "marketValue", 0));
    for (int row = 1; row <= static_cast<int>(held.size()); ++row) {
        const auto& [equity, shares] = held[static_cast<size_t>(row - 1)];
        SCOPED_TRACE(equity->symbol().toStdString());
        const auto price = equity->recentPrice();
        ASSERT_TRUE(price.has_value());
        EXPECT_EQ(moneyValue(cellText(tab, "marketPrice", row)), *price);
        EXPECT_EQ(moneyValue(cellText(tab, "marketValue", row)), dec(shares) * *price);
        rows += moneyValue(cellText(tab, "marketValue", row));
    }
    EXPECT_TRUE(rows == moneyValue(header)) << "the rows add up to " << rows.toStdString();

    EXPECT_EQ(flow.pane->incompleteEquities, PortfolioManager::EquitySet(missing.begin(), missing.end()));
    EXPECT_EQ(flow.pane->performanceWarningLabel->isVisible(), !missing.empty());
    QStringList symbols;
    for (const auto& equity : missing)
        symbols << equity->symbol();
    if (!missing.empty()) {
        EXPECT_EQ(flow.pane->performanceWarningLabel->text(),
                  QStringLiteral("\u26A0\uFE0F Past performance is unavailable for %1\u00A0%2 (%3). Graphed totals "
                                 "may be understated.")
                      .arg(missing.size())
                      .arg(missing.size() == 1 ? QStringLiteral("symbol") : QStringLiteral("symbols"))
                      .arg(symbols.join(QStringLiteral(", "))));
    }

    if (pictureName.isEmpty())
        return;
    const QImage picture = grabWindow(flow.pane.get(), QSize(1400, 900));
    keepPicture(picture, pictureName);
    EXPECT_EQ(cellsNotShowingTheirText(picture, *tab.holdingsTableView()), std::vector<std::string>{});
    EXPECT_TRUE(showsText(picture, rectInWindow(flow.pane->currentValueLabel, flow.pane->currentValueLabel->rect()),
                          QString::fromLatin1(total), flow.pane->currentValueLabel->font()));
}

// The clock and the market move together: on Friday evening the user looks at a portfolio of CRUX; through
// Monday's session at one of ACME and BOLT, while the watchlist refreshes the recent prices of both; after the
// close; the next morning before the open, with the service stopped, at both, CRUX's bars cached only up to Friday;
// then, still offline, enters a deposit once Tuesday's session has opened; and the service comes back.
TEST(MarketSessionFlow, TheRowsFollowTheHeaderThroughTheRefreshesOfTwoSessionsAndTheServiceGoingAwayAndBack)
{
    SessionFlow flow(twoSessionsMarket());
    const auto crux = flow.provider->equityInfo(QStringLiteral("CRUX"));
    const auto moveMarket = [&](Date now, std::vector<std::pair<const char*, const char*>> prices) {
        flow.setNow(now);
        if (const auto k = flow.market.current(); k && flow.market.isRunning(*k))
            for (const auto& [symbol, price] : prices)
                flow.market.listings.at(symbol).prices.at(*k) = QString::fromLatin1(price);
    };
    moveMarket(newYorkTime(3, 1, 17, 30), {});
    ASSERT_TRUE(flow.refreshQuotes()); // describes the equities
    flow.makePortfolio();
    const auto stocks = flow.portfolio;
    // $500 deposited on Monday 26 February, 10 CRUX bought for $301 the day after.
    const auto other = flow.manager->createPortfolio(currency("USD"));
    using Kind = BasicTransaction::Kind;
    const auto usd = [](const char* amount) { return CurrencyAmount{currency("USD"), dec(amount)}; };
    flow.manager->addTransactions(
        {BasicTransaction{Kind::transfer(usd("500")), day(2024, 2, 26), day(2024, 2, 26), std::nullopt},
         BasicTransaction{Kind::Trade{crux, usd("301"), dec("301"), dec("10")}, day(2024, 2, 27), day(2024, 2, 27),
                          std::nullopt}},
        other, nullptr);
    flow.makePane();
    // The watchlist's refresh of the portfolios' equities, every quarter second.
    auto model = std::make_shared<WorkspaceDocument::Model>();
    model->portfolios = {stocks, other};
    const auto watchlist =
        WatchlistManager::create([model] { return WatchlistManager::WorkspaceModels{model}; }, {3600.0, 0.25});
    flow.pane->queryDatesPicker->setStartDate(YearMonthDay(2024, 2, 26));
    const std::vector<Holding> stockRows{{flow.acme, "50"}, {flow.bolt, "20"}}, cruxRows{{crux, "10"}};

    // The user shows a portfolio with its range up to today.
    const auto show = [&](const std::shared_ptr<Portfolio>& portfolio) {
        return [&, portfolio] {
            flow.pane->updateDatePresets();
            flow.pane->queryDatesPicker->setEndDate(YearMonthDay(flow.market.now, newYork()));
            ASSERT_TRUE(flow.show(portfolio));
        };
    };
    const auto depositTen = [&] {
        const Date now = flow.market.now;
        flow.manager->addTransactions({BasicTransaction{Kind::transfer(usd("10")), now, now, std::nullopt}}, other,
                                      nullptr);
    };
    struct Step {
        const char* when;
        Date now;
        std::vector<std::pair<const char*, const char*>> prices; // the market's, while a session runs
        std::function<void()> user;                              // what the user does
        const std::vector<Holding>& rows;
        const char* total;
        std::vector<std::shared_ptr<EquityInfo>> missing;
    };
    const Step steps[] = {
        {"Friday 17:30", newYorkTime(3, 1, 17, 30), {}, show(other), cruxRows, "$507.00", {}},
        {"Monday 10:00",
         newYorkTime(3, 4, 10),
         {{"ACME", "19.00"}, {"BOLT", "41.50"}},
         show(stocks),
         stockRows,
         "$2,070.00",
         {}},
        // Three refreshes while the session runs: the rows follow the header each time.
        {"Monday 11:30",
         newYorkTime(3, 4, 11, 30),
         {{"ACME", "19.10"}, {"BOLT", "41.80"}},
         nullptr,
         stockRows,
         "$2,081.00",
         {}},
        {"Monday 13:00",
         newYorkTime(3, 4, 13),
         {{"ACME", "19.30"}, {"BOLT", "41.60"}},
         nullptr,
         stockRows,
         "$2,087.00",
         {}},
        {"Monday 15:00",
         newYorkTime(3, 4, 15),
         {{"ACME", "19.20"}, {"BOLT", "42.00"}},
         nullptr,
         stockRows,
         "$2,090.00",
         {}},
        {"Monday 17:30, after the close", newYorkTime(3, 4, 17, 30), {}, nullptr, stockRows, "$2,104.50", {}},
        // The cache holds every session that has opened: nothing is missing.
        {"Tuesday 8:00, before the open, the service stopped",
         newYorkTime(3, 5, 8),
         {},
         [&] {
             flow.server.refuseConnections();
             show(stocks)();
         },
         stockRows,
         "$2,104.50",
         {}},
        // The cache holds CRUX's bars up to Friday; the header values it at Monday's close, and so do the rows.
        {"Tuesday 8:00, the other portfolio", newYorkTime(3, 5, 8), {}, show(other), cruxRows, "$512.00", {}},
        // Tuesday's session has opened, and an entry makes it a day of the chart: its price is missing.
        {"Tuesday 9:45, a deposit while the service is away",
         newYorkTime(3, 5, 9, 45),
         {{"CRUX", "31.50"}},
         depositTen,
         cruxRows,
         "$522.00",
         {crux}},
        {"Tuesday 10:30, the service back",
         newYorkTime(3, 5, 10, 30),
         {{"CRUX", "31.60"}},
         [&] { flow.server.acceptConnections(); },
         cruxRows,
         "$525.00",
         {}},
    };
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        SCOPED_TRACE(step.when);
        moveMarket(step.now, step.prices);
        if (step.user)
            step.user();
        // The next refresh brings the header and the rows their new figures together.
        const auto settled = [&] {
            return flow.pane->currentValueLabel->text() == QLatin1String(step.total) &&
                   !flow.pane->currentData.snapshotsPending &&
                   moneyValue(cellText(flow.holdings(), "marketPrice", 1)) == step.rows.front().equity->recentPrice();
        };
        ASSERT_TRUE(spinUntil(settled, std::chrono::seconds(20)))
            << flow.pane->currentValueLabel->text().toStdString() << ", "
            << step.rows.front().equity->symbol().toStdString() << " at "
            << cellText(flow.holdings(), "marketPrice", 1);
        spinFor(std::chrono::milliseconds(300)); // a refresh or two more: nothing moves
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
        expectOneMoment(flow, step.rows, step.total, step.missing,
                        k == 4 || k >= 7 ? QStringLiteral("market-moving-%1").arg(k) : QString());
    }
}

// A first start with the service stopped: the equities are known by their symbols alone, and their currency is
// the placeholder XXX. The pane still finishes its fetch and names the equities without a value; no request,
// then or once the service answers again, asks for a rate of XXX; and the pane mends itself.
TEST(MarketSessionFlow, AFirstStartOfflineAsksNoRateOfAnUnknownCurrencyAndEveryFetchEnds)
{
    SessionFlow flow(weekMarket(), std::chrono::milliseconds(200));
    flow.server.refuseConnections();
    flow.setNow(newYorkTime(3, 4, 12));
    flow.makePortfolio();
    ASSERT_EQ(flow.acme->currency(), Currency::XXX());
    flow.makePane();
    testing::internal::CaptureStdout();
    const bool ended = flow.showPortfolio();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << "the fetch ended";
    EXPECT_NE(printed.find("Failed to fetch past performance for ACME"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("XXX"), std::string::npos) << printed;
    EXPECT_EQ(flow.pane->currentValueLabel->text(), QStringLiteral("\u26A0\uFE0F"));
    EXPECT_EQ(flow.pane->incompleteEquities, (PortfolioManager::EquitySet{flow.acme, flow.bolt}));
    EXPECT_EQ(flow.pane->performanceWarningLabel->text(),
              QStringLiteral("\u26A0\uFE0F Past performance is unavailable for 2\u00A0symbols (ACME, BOLT). Graphed "
                             "totals may be understated."));

    flow.server.acceptConnections();
    auto model = std::make_shared<WorkspaceDocument::Model>();
    model->portfolios = {flow.portfolio};
    const auto watchlist =
        WatchlistManager::create([model] { return WatchlistManager::WorkspaceModels{model}; }, {3600.0, 0.25});
    ASSERT_TRUE(spinUntil(
        [&] {
            return flow.pane->incompleteEquities.empty() && flow.pane->currentValueLabel->text() == "$2,081.00" &&
                   !flow.pane->currentData.snapshotsPending;
        },
        std::chrono::seconds(20)))
        << flow.pane->currentValueLabel->text().toStdString();
    expectOneMoment(flow, {{flow.acme, "50"}, {flow.bolt, "20"}}, "$2,081.00", {});
    for (const auto& request : flow.server.requests())
        EXPECT_FALSE(request.path.contains("XXX") || request.query.contains("XXX")) << request.path.toStdString();
}

std::vector<std::string> historyColumn(const HistoryViewController& tab, const char* column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < tab.quoteTableModel()->rowCount(); ++row)
        texts.push_back(tab.objectValue(QString::fromLatin1(column), row).toString().toStdString());
    return texts;
}

// Whether two quotes start on the same instant, which makes them the same bar shown twice.
bool anyBarTwice(std::vector<Quote> quotes)
{
    std::sort(quotes.begin(), quotes.end(), [](const Quote& a, const Quote& b) { return a.fromDate < b.fromDate; });
    return std::adjacent_find(quotes.begin(), quotes.end(),
                              [](const Quote& a, const Quote& b) { return a.fromDate == b.fromDate; }) != quotes.end();
}

TEST(MarketSessionFlow, TheHistoryTabShowsEachSessionOnceAndAClosedOneWholeFromTheCache)
{
    struct Read {
        const char* when;
        Date now;
        const char* mondayClose;
        bool mondayIncomplete;
        bool asksForMonday;
    };
    // Every read during the session finds the week up to Friday cached and asks the service for Monday, which
    // answers with Friday's session too; the first read after the close keeps Monday's bar, whole.
    const Read reads[] = {
        {"noon", newYorkTime(3, 4, 12), "$19.10", true, true},
        {"noon, again", newYorkTime(3, 4, 12), "$19.10", true, true},
        {"after the close", newYorkTime(3, 4, 17), "$19.45", false, true},
        {"after the close, again", newYorkTime(3, 4, 17), "$19.45", false, false},
    };
    SessionFlow flow;
    flow.setNow(reads[0].now);
    ASSERT_TRUE(flow.refreshQuotes()); // describes the equities

    std::vector<std::string> presentedErrors;
    const auto present = [&](std::exception_ptr error) { presentedErrors.push_back(Result<int>::errorText(error)); };
    EquityViewController pane(nullptr, {});
    HistoryViewController& history = *pane.historyViewController();
    OverviewViewController& overview = *pane.overviewViewController();
    history.setErrorPresenter(present);
    overview.setErrorPresenter(present);
    // Answers are told apart by what they show: the tab also empties its table when it is given an equity, and
    // today's answer may come after a later request was made (the tab then drops it).
    int historyAnswers = 0;
    QObject::connect(history.quoteTableModel(), &QAbstractItemModel::modelReset, [&] { ++historyAnswers; });
    const auto lastCloses = [&](size_t count) {
        std::vector<std::string> closes = historyColumn(history, "close");
        closes.erase(closes.begin(), closes.end() - std::min<std::ptrdiff_t>(std::ssize(closes), count));
        return closes;
    };
    pane.resize(900, 760);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.setCurrentEquity(flow.acme);

    // The user opens the history tab, which shows today's bars, and asks for daily bars.
    pane.tabViewController()->setCurrentWidget(&history);
    QueryDatesPicker& picker = *history.queryDatesPicker();
    picker.setInterval(QuoteInterval::oneDay);
    // First a past range, its last day a trading day: the first read keeps that day's bar whole, so that the
    // second takes the range from the cache, asking nothing.
    picker.setStartDate(YearMonthDay(2024, 2, 26));
    for (const char* pass : {"first", "second"}) {
        SCOPED_TRACE(pass);
        const int answersBefore = historyAnswers;
        const size_t requestsBefore = flow.server.requests("/v8/finance/chart/ACME").size();
        if (std::string_view(pass) == "first")
            picker.endDatePicker()->setDate(QDate(2024, 2, 29));
        else
            history.queryChangedAction();
        // The range's sessions (the service's answer brings the one before along), none incomplete.
        const std::vector<std::string> closes{"$18.05", "$18.20", "$18.40", "$18.60"};
        ASSERT_TRUE(spinUntil([&] { return historyAnswers > answersBefore && lastCloses(4) == closes; },
                              std::chrono::seconds(20)))
            << testing::PrintToString(historyColumn(history, "close"));
        for (const std::string& date : historyColumn(history, "date"))
            EXPECT_FALSE(date.ends_with(" (incomplete)")) << date;
        // The equity's events, asked for by both tabs when the equity was shown, may reach the service only now:
        // the read is of daily bars, and asks for none.
        if (std::string_view(pass) == "second") {
            EXPECT_EQ(flow.dailyRequests(requestsBefore).size(), 0u) << "the second read asks the service nothing";
        }
    }

    picker.setStartDate(YearMonthDay(2024, 2, 23));

    const SessionMarket::Listing& acme = flow.market.listings.at("ACME");
    for (size_t k = 0; k < std::size(reads); ++k) {
        const Read& read = reads[k];
        SCOPED_TRACE(read.when);
        if (k > 0 && read.now != reads[k - 1].now) {
            flow.setNow(read.now);
            ASSERT_TRUE(flow.refreshQuotes());
        }

        const int answersBefore = historyAnswers;
        const size_t requestsBefore = flow.server.requests("/v8/finance/chart/ACME").size();
        if (k == 0)
            picker.endDatePicker()->setDate(QDate(2024, 3, 4));
        else
            history.queryChangedAction();
        // One row per session, and only the running session's bar incomplete.
        std::vector<std::string> closes;
        for (size_t s = 0; s + 1 < acme.closes.size(); ++s)
            closes.push_back("$" + acme.closes[s].toStdString());
        closes.push_back(read.mondayClose);
        ASSERT_TRUE(
            spinUntil([&] { return historyAnswers > answersBefore && historyColumn(history, "close") == closes; },
                      std::chrono::seconds(20)))
            << testing::PrintToString(historyColumn(history, "close"));
        EXPECT_EQ(presentedErrors, std::vector<std::string>{});
        EXPECT_EQ(!flow.dailyRequests(requestsBefore).empty(), read.asksForMonday);
        const std::vector<std::string> dates = historyColumn(history, "date");
        ASSERT_EQ(dates.size(), closes.size());
        for (size_t row = 0; row < dates.size(); ++row)
            EXPECT_EQ(dates[row].ends_with(" (incomplete)"), read.mondayIncomplete && row + 1 == dates.size())
                << dates[row];
        EXPECT_FALSE(anyBarTwice(history.currentQuotes()));

        // And so the window shows them, in the table and as the chart's points, with no row incomplete once
        // the session has closed (looked at during and after the session, each time read partly from the cache).
        EXPECT_EQ(history.quoteChartView()->lineDataSet()->entryCount(), closes.size());
        if (k % 2 == 1) {
            const QImage picture = grabWindow(&pane);
            keepPicture(picture, QStringLiteral("market-session-history-%1").arg(k));
            EXPECT_EQ(cellsNotShowingTheirText(picture, *history.quoteTableView()), std::vector<std::string>{});
        }
    }

    // The overview's two years of daily bars read the same cache and service: each session once there too.
    // Its first answer (the day's minutes) comes first, so that the one asked for here is the last.
    pane.tabViewController()->setCurrentWidget(&overview);
    ASSERT_TRUE(spinUntil([&] { return !overview.dateRangeLabel()->text().isEmpty(); }, std::chrono::seconds(20)));
    QTest::mouseClick(overview.periodSegmentedControl()->button(6), Qt::LeftButton); // "2Y"
    ASSERT_TRUE(spinUntil([&] { return overview.dateRangeLabel()->text().contains(QStringLiteral(" – ")); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(presentedErrors, std::vector<std::string>{});
    EXPECT_FALSE(anyBarTwice(overview.currentQuotes()));
    EXPECT_EQ(overview.quoteChartView()->lineDataSet()->entryCount(), acme.closes.size());
    keepPicture(grabWindow(&pane), QStringLiteral("market-session-overview"));

    // A scenario replay asks for market prices, which the cache holds only adjusted for splits: the cached week
    // is converted.
    Captured<Result<QuoteFetchResult>> replayed;
    const QuoteQuery replay{flow.acme,
                            {newYorkTime(2, 23, 0), flow.market.now},
                            QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}};
    flow.provider->fetchQuotes(replay, std::make_shared<PriceAdjuster>(flow.provider), replayed.completion());
    ASSERT_TRUE(replayed.wait());
    const Result<QuoteFetchResult> replayAnswer = replayed.value();
    ASSERT_TRUE(replayAnswer.isSuccess()) << replayAnswer.errorText();
    std::vector<std::string> replayedCloses;
    for (const Quote& quote : *replayAnswer.value().quotes)
        replayedCloses.push_back(quote.close->toStdString());
    EXPECT_EQ(replayedCloses, (std::vector<std::string>{"17.8", "18.05", "18.2", "18.4", "18.6", "18.94", "19.45"}));
}

// Offline, the equity tabs show the quote cache's part of a period only when it holds every session of the period:
// on the Sunday after a week the History tab showed, that week up to Sunday, whose weekend holds no session; not the
// Overview's two years, of which the cache holds a week, and which it would label as the two years' with its
// percentage axis measuring the week's change as theirs. That chart is cleared and the pane's one alert says why.
TEST(MarketSessionFlow, OfflineTheEquityTabsShowTheCachesPartOfAPeriodOnlyWhenItHoldsEverySession)
{
    SessionFlow flow;
    flow.setNow(newYorkTime(3, 2, 12)); // Saturday noon
    ASSERT_TRUE(flow.refreshQuotes());
    EquityViewController pane(nullptr, {});
    HistoryViewController& history = *pane.historyViewController();
    OverviewViewController& overview = *pane.overviewViewController();
    int historyAnswers = 0;
    QObject::connect(history.quoteTableModel(), &QAbstractItemModel::modelReset, [&] { ++historyAnswers; });
    // The overview empties its events table as it asks for the events, and fills it with their answer.
    int overviewEventResets = 0;
    QObject::connect(overview.eventsTableView()->model(), &QAbstractItemModel::modelReset,
                     [&] { ++overviewEventResets; });
    const auto shownAlerts = [&] {
        std::vector<std::string> texts;
        for (QMessageBox* alert : pane.findChildren<QMessageBox*>())
            if (alert->isVisible())
                texts.push_back(alert->text().toStdString());
        return texts;
    };
    pane.resize(900, 760);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.setCurrentEquity(flow.acme);
    pane.tabViewController()->setCurrentWidget(&history);
    QueryDatesPicker& picker = *history.queryDatesPicker();
    picker.setInterval(QuoteInterval::oneDay);
    picker.setStartDate(YearMonthDay(2024, 2, 26));
    const std::vector<std::string> week{"$18.05", "$18.20", "$18.40", "$18.60", "$18.94"};
    const auto showsTheWeek = [&] {
        const std::vector<std::string> closes = historyColumn(history, "close");
        return closes.size() >= week.size() && std::equal(week.begin(), week.end(), closes.end() - std::ssize(week));
    };
    picker.setEndDate(YearMonthDay(2024, 3, 2));
    history.queryChangedAction();
    ASSERT_TRUE(spinUntil(showsTheWeek, std::chrono::seconds(20)))
        << testing::PrintToString(historyColumn(history, "close"));
    // The overview, loaded with the pane, has its answers too before the service goes: a request of it still
    // under way would otherwise fail and bring an alert of its own.
    ASSERT_TRUE(spinUntil([&] { return overviewEventResets >= 2 && !overview.dateRangeLabel()->text().isEmpty(); },
                          std::chrono::seconds(20)));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(shownAlerts(), std::vector<std::string>{});

    // Sunday, the service gone: the week up to today, from the cache alone, and nothing to tell.
    flow.server.refuseConnections();
    flow.setNow(newYorkTime(3, 3, 12));
    const int answersBefore = historyAnswers;
    picker.setEndDate(YearMonthDay(2024, 3, 3));
    history.queryChangedAction();
    ASSERT_TRUE(
        spinUntil([&] { return historyAnswers > answersBefore || !shownAlerts().empty(); }, std::chrono::seconds(20)));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(shownAlerts(), std::vector<std::string>{});
    EXPECT_TRUE(showsTheWeek()) << testing::PrintToString(historyColumn(history, "close"));

    // The overview's two years: nothing shown, no period named, and one alert.
    pane.tabViewController()->setCurrentWidget(&overview);
    QTest::mouseClick(overview.periodSegmentedControl()->button(6), Qt::LeftButton); // "2Y"
    ASSERT_TRUE(spinUntil([&] { return !shownAlerts().empty(); }, std::chrono::seconds(20)));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(shownAlerts(), std::vector<std::string>{"The quote service cannot be reached."});
    EXPECT_FALSE(overview.quoteChartView()->barLineChart()->hasData());
    EXPECT_TRUE(overview.dateRangeLabel()->text().isEmpty()) << overview.dateRangeLabel()->text().toStdString();
    const QImage picture = grabWindow(&pane);
    keepPicture(picture, QStringLiteral("market-offline-overview-two-years"));
    EXPECT_EQ(inkCount(picture, rectInWindow(overview.dateRangeLabel(), overview.dateRangeLabel()->rect())), 0)
        << "the label names no period";
    for (QMessageBox* alert : pane.findChildren<QMessageBox*>())
        alert->accept();
}

} // namespace
