// The day's session end to end: the quote service's answers during and after a session read through the
// provider that joins cache and service, into the quote cache, and out through the portfolio pane, whose
// holdings rows must add up to the value in its header, and through the equity pane's history and overview
// tabs, which must show each session once.
#include "BasicTransaction.h"
#include "CacheQuoteProvider.h"
#include "Calendar.h"
#include "CurrencyAmount.h"
#include "EquityViewController.h"
#include "EventLoop.h"
#include "HistoryViewController.h"
#include "IdentifiedColumnsTableModel.h"
#include "ModelTestValues.h"
#include "OverviewViewController.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioManager.h"
#include "PortfolioViewController.h"
#include "QueryDatesPicker.h"
#include "QuoteChartView.h"
#include "SmartQuoteProvider.h"
#include "UserDefaults.h"

#include "FakeYahooServer.h"
#include "RenderCheck.h"
#include "TableRenderCheck.h"
#include "YahooTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QDateEdit>
#include <QLabel>
#include <QNetworkProxy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const Calendar& newYork()
{
    static const Calendar calendar(QStringLiteral("America/New_York"));
    return calendar;
}

Date newYorkTime(int64_t month, int64_t dayOfMonth, int64_t hour, int64_t minute = 0)
{
    DateComponents components;
    components.year = 2024;
    components.month = month;
    components.day = dayOfMonth;
    components.hour = hour;
    components.minute = minute;
    return *newYork().date(components);
}

int64_t seconds(Date date)
{
    return static_cast<int64_t>(date.secondsSince1970);
}

// A market of two equities over the week before Monday 4 March 2024, whose session (9:30 to 16:00 in New York)
// runs or has closed by the market's "now". It answers chart requests as the service was seen answering them:
// the daily bars of the sessions that end after period1, from the session before the first of them, with the
// running session's bar stamped with its last trade, and after the close with the session's open.
struct Market {
    struct Listing {
        std::vector<const char*> closes; // one per past session
        const char* midday;              // Monday at noon
        const char* close;               // Monday at the close
    };
    struct Session {
        Date open, close;
    };

    std::vector<Session> sessions;
    std::map<QString, Listing> listings{
        {"ACME", {{"17.80", "18.05", "18.20", "18.40", "18.60", "18.94"}, "19.10", "19.45"}},
        {"BOLT", {{"39.50", "39.90", "40.00", "40.30", "40.50", "41.25"}, "41.80", "42.10"}},
    };
    Date now;

    Market()
    {
        for (const auto& [month, day] :
             std::vector<std::pair<int64_t, int64_t>>{{2, 23}, {2, 26}, {2, 27}, {2, 28}, {2, 29}, {3, 1}, {3, 4}})
            sessions.push_back({newYorkTime(month, day, 9, 30), newYorkTime(month, day, 16)});
    }

    const Session& monday() const { return sessions.back(); }
    bool mondayRunning() const { return now < monday().close; }
    Date marketTime() const { return std::min(now, monday().close); }
    const char* price(const QString& symbol) const
    {
        const Listing& listing = listings.at(symbol);
        return mondayRunning() ? listing.midday : listing.close;
    }

    QByteArray chartAnswer(const FakeYahooServer::Request& request) const
    {
        const QString symbol = QString::fromLatin1(request.path.mid(sizeof("/v8/finance/chart/") - 1));
        const Listing& listing = listings.at(symbol);
        ChartJson chart;
        chart.regularMarketTime = seconds(marketTime());
        chart.regularMarketPrice = QString::fromLatin1(price(symbol));
        chart.currentRegular = {seconds(monday().open), seconds(monday().close)};
        if (request.queryValue(QStringLiteral("interval")) != QLatin1String("1d"))
            return chart.json(); // the adjusters' event requests: no splits or dividends

        const int64_t period1 = request.queryValue(QStringLiteral("period1")).toLongLong();
        const int64_t period2 = request.queryValue(QStringLiteral("period2")).toLongLong();
        std::vector<size_t> answered;
        for (size_t k = 0; k < sessions.size(); ++k)
            if (seconds(sessions[k].close) > period1 && seconds(sessions[k].open) < period2 && sessions[k].open <= now)
                answered.push_back(k);
        if (!answered.empty() && answered.front() > 0)
            answered.insert(answered.begin(), answered.front() - 1);

        std::vector<int64_t> stamps;
        QStringList closes;
        for (const size_t k : answered) {
            const bool isMonday = k + 1 == sessions.size();
            stamps.push_back(isMonday && mondayRunning() ? seconds(now) : seconds(sessions[k].open));
            closes << QString::fromLatin1(isMonday ? price(symbol) : listing.closes[k]);
        }
        chart.timestamps = stamps;
        chart.open = chart.close = chart.low = chart.high = QLatin1Char('[') + closes.join(',') + QLatin1Char(']');
        chart.volume =
            QLatin1Char('[') + QStringList(closes.size(), QStringLiteral("1000")).join(',') + QLatin1Char(']');
        return chart.json();
    }

    QByteArray quoteAnswer(const FakeYahooServer::Request& request) const
    {
        std::vector<QByteArray> records;
        for (const QString& symbol : request.queryValue(QStringLiteral("symbols")).split(','))
            records.push_back(quoteRecord(
                symbol, {{"regularMarketPrice", QString::fromLatin1(price(symbol))},
                         {"regularMarketPreviousClose", QString::fromLatin1(listings.at(symbol).closes.back())},
                         {"regularMarketTime", QString::number(seconds(marketTime()))},
                         {"marketState", mondayRunning() ? "\"REGULAR\"" : "\"CLOSED\""},
                         {"firstTradeDateMilliseconds", "946909800000"}}));
        return test::quoteAnswer(records);
    }
};

// The service, the joined provider over a quote cache of its own, a portfolio of the two equities and its pane
// with the application's tabs, in a window.
struct SessionFlow {
    QTemporaryDir folder;
    Market market;
    FakeYahooServer server;
    std::shared_ptr<CacheQuoteProvider> cache;
    std::shared_ptr<SmartQuoteProvider> provider;
    std::shared_ptr<EquityInfo> acme, bolt;
    std::shared_ptr<PortfolioManager> manager;
    std::shared_ptr<Portfolio> portfolio;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PortfolioViewController> pane;
    std::vector<std::string> presentedErrors;

    SessionFlow()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        server.on("/v8/finance/chart/", [this](const FakeYahooServer::Request& request) {
            return FakeYahooServer::Response{200, market.chartAnswer(request)};
        });
        server.on("/v7/finance/quote", [this](const FakeYahooServer::Request& request) {
            return FakeYahooServer::Response{200, market.quoteAnswer(request)};
        });
        cache = std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("QuoteCache.sqlite3")));
        provider = std::make_shared<SmartQuoteProvider>(makeProvider(server), cache);
        acme = provider->equityInfo(QStringLiteral("ACME"));
        bolt = provider->equityInfo(QStringLiteral("BOLT"));
    }

    ~SessionFlow()
    {
        pane.reset();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
    }

    // What the watchlist's refresh does: recent prices from the quote service, kept in the cache.
    bool refreshQuotes()
    {
        Captured<Result<void>> refreshed;
        provider->refreshEquities({acme, bolt}, refreshed.completion());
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
    bool showPortfolio()
    {
        pane->setCurrentPortfolio(portfolio);
        return spinUntil([&] { return pane->currentData.snapshotGroup != nullptr; }, std::chrono::seconds(20));
    }

    PortfolioHoldingsViewController& holdings() const { return *pane->findChild<PortfolioHoldingsViewController*>(); }

    // The first day a daily request of ACME made since `since` asks for.
    std::optional<Date> earliestDailyRequest(size_t since) const
    {
        std::optional<Date> earliest;
        const auto requests = server.requests("/v8/finance/chart/ACME");
        for (size_t k = since; k < requests.size(); ++k)
            if (requests[k].queryValue(QStringLiteral("interval")) == QLatin1String("1d")) {
                const Date period1(requests[k].queryValue(QStringLiteral("period1")).toDouble());
                earliest = earliest ? std::min(*earliest, period1) : period1;
            }
        return earliest;
    }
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

TEST(MarketSessionFlow, HoldingsAddUpToTheHeaderDuringAndAfterTheSessionAndItsDayIsFetchedAgain)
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
    flow.market.now = reads[0].now;
    ASSERT_TRUE(flow.refreshQuotes()); // describes the equities
    flow.makePortfolio();
    flow.makePane();
    for (size_t k = 0; k < std::size(reads); ++k) {
        const Read& read = reads[k];
        SCOPED_TRACE(read.when);
        if (k > 0 && read.now != reads[k - 1].now) {
            flow.market.now = read.now;
            ASSERT_TRUE(flow.refreshQuotes());
        }
        const size_t requestsBefore = flow.server.requests("/v8/finance/chart/ACME").size();
        ASSERT_TRUE(flow.showPortfolio());
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
        EXPECT_TRUE(flow.pane->incompleteEquities.empty());

        // Every read after the first asks the service for Monday again: the cache never took its bar.
        if (k > 0) {
            const auto earliest = flow.earliestDailyRequest(requestsBefore);
            ASSERT_TRUE(earliest.has_value());
            EXPECT_LE(seconds(*earliest), seconds(flow.market.monday().open));
        }

        // The header values the holdings at their recent prices; the rows price them at Monday's bar. Rows:
        // the cash, then the equities by symbol.
        const PortfolioHoldingsViewController& tab = flow.holdings();
        ASSERT_EQ(tab.holdingsTableView()->model()->rowCount(), 3);
        const std::string header = flow.pane->currentValueLabel->text().toStdString();
        EXPECT_EQ(header, read.total);
        EXPECT_EQ(flow.acme->recentPrice(), moneyValue(read.acmePrice));
        EXPECT_EQ(flow.bolt->recentPrice(), moneyValue(read.boltPrice));
        const struct {
            int row;
            const char* column;
            const char* text;
        } cells[] = {
            {0, "marketValue", "$290.00"},      {1, "marketPrice", read.acmePrice}, {1, "marketValue", read.acmeValue},
            {2, "marketPrice", read.boltPrice}, {2, "marketValue", read.boltValue},
        };
        for (const auto& cell : cells)
            EXPECT_EQ(cellText(tab, cell.column, cell.row), cell.text) << "row " << cell.row << " " << cell.column;
        Decimal rows;
        for (int row = 0; row < 3; ++row)
            rows += moneyValue(cellText(tab, "marketValue", row));
        EXPECT_TRUE(rows == moneyValue(header)) << "the rows add up to " << rows.toStdString();

        // And so the window shows them.
        const QImage picture = grabWindow(flow.pane.get(), QSize(1400, 900));
        keepPicture(picture, QStringLiteral("market-session-%1").arg(k));
        EXPECT_EQ(cellsNotShowingTheirText(picture, *tab.holdingsTableView()), std::vector<std::string>{});
        EXPECT_TRUE(showsText(picture, rectInWindow(flow.pane->currentValueLabel, flow.pane->currentValueLabel->rect()),
                              QString::fromLatin1(read.total), flow.pane->currentValueLabel->font()));
    }

    // What the cache says it covers, it holds: the week's bars up to Friday's, and nothing of Monday.
    const QuoteQuery week{flow.acme,
                          {newYorkTime(2, 26, 0), newYorkTime(3, 5, 0)},
                          QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}};
    const auto analysis = flow.cache->analyzeCoverage(week);
    ASSERT_FALSE(analysis.missingQueries.empty());
    const DateRange& uncovered = analysis.missingQueries.back().dateRange;
    EXPECT_EQ(seconds(uncovered.lowerBound), seconds(flow.market.monday().open));
    EXPECT_EQ(seconds(uncovered.upperBound), seconds(week.dateRange.upperBound));
    std::vector<std::string> covered;
    for (const QuoteQuery& piece : analysis.cachedQueries) {
        const QuoteFetchResult stored = flow.cache->cachedFetchResult(piece);
        for (const Quote& quote : *stored.quotes)
            covered.push_back(quote.close->toStdString());
    }
    EXPECT_EQ(covered, (std::vector<std::string>{"18.05", "18.2", "18.4", "18.6", "18.94"}));
}

TEST(MarketSessionFlow, ThePaneShowsBarsStoredAfterItsAnswersWereRememberedOnceAnEntryIsAdded)
{
    // After Monday's close the pane shows the week up to Sunday: once fetched, the cache holds each of its
    // sessions whole, and the provider keeps the cache's answers at hand for the pane's next reads. (A week
    // ending on a trading day would not do: its last bar runs past the range, so the cache never holds it.)
    SessionFlow flow;
    flow.market.now = newYorkTime(3, 4, 17);
    ASSERT_TRUE(flow.refreshQuotes()); // describes the equities
    flow.makePortfolio();
    flow.makePane();
    flow.pane->queryDatesPicker->setStartDate(YearMonthDay(2024, 2, 26));
    flow.pane->queryDatesPicker->setEndDate(YearMonthDay(2024, 3, 3));
    ASSERT_TRUE(flow.showPortfolio()); // from the service, into the cache
    ASSERT_TRUE(flow.showPortfolio()); // the week's edges, before its first bar and after its last
    ASSERT_TRUE(flow.showPortfolio()); // read whole from the cache
    const QuoteQuery::Subject daily{
        QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}};
    const QuoteQuery week{flow.acme, {newYorkTime(2, 26, 0), newYorkTime(3, 4, 0)}, daily};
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

TEST(MarketSessionFlow, TheHistoryTabAndTheOverviewChartShowEachSessionOnceWhenPartlyCached)
{
    struct Read {
        const char* when;
        Date now;
        const char* mondayClose;
    };
    // Every read after the first finds the week up to Friday cached and asks the service for Monday, which
    // answers with Friday's session too.
    const Read reads[] = {
        {"noon", newYorkTime(3, 4, 12), "$19.10"},
        {"noon, again", newYorkTime(3, 4, 12), "$19.10"},
        {"after the close", newYorkTime(3, 4, 17), "$19.45"},
        {"after the close, again", newYorkTime(3, 4, 17), "$19.45"},
    };
    SessionFlow flow;
    flow.market.now = reads[0].now;
    ASSERT_TRUE(flow.refreshQuotes()); // describes the equities

    std::vector<std::string> presentedErrors;
    const auto present = [&](std::exception_ptr error) { presentedErrors.push_back(Result<int>::errorText(error)); };
    const auto now = [&flow] { return flow.market.now; };
    EquityViewController pane(nullptr, {});
    HistoryViewController& history = *pane.historyViewController();
    OverviewViewController& overview = *pane.overviewViewController();
    pane.setClock(now);
    history.setClock(now);
    overview.setClock(now);
    history.setErrorPresenter(present);
    overview.setErrorPresenter(present);
    int historyAnswers = 0;
    QObject::connect(history.quoteTableModel(), &QAbstractItemModel::modelReset, [&] { ++historyAnswers; });
    pane.resize(900, 760);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.setCurrentEquity(flow.acme);

    // The user opens the history tab and asks for daily bars over the week's sessions.
    pane.tabViewController()->setCurrentWidget(&history);
    QueryDatesPicker& picker = *history.queryDatesPicker();
    picker.setInterval(QuoteInterval::oneDay);
    picker.setStartDate(YearMonthDay(2024, 2, 23));

    const Market::Listing& acme = flow.market.listings.at("ACME");
    for (size_t k = 0; k < std::size(reads); ++k) {
        const Read& read = reads[k];
        SCOPED_TRACE(read.when);
        if (k > 0 && read.now != reads[k - 1].now) {
            flow.market.now = read.now;
            ASSERT_TRUE(flow.refreshQuotes());
        }

        const int answersBefore = historyAnswers;
        if (k == 0)
            picker.endDatePicker()->setDate(QDate(2024, 3, 4));
        else
            history.queryChangedAction();
        ASSERT_TRUE(spinUntil([&] { return historyAnswers > answersBefore; }, std::chrono::seconds(20)));
        EXPECT_EQ(presentedErrors, std::vector<std::string>{});

        // One row per session, Friday's whole from the cache, and only the running or just closed session's
        // bar incomplete.
        std::vector<std::string> closes;
        for (const char* close : acme.closes)
            closes.push_back(std::string("$") + close);
        closes.push_back(read.mondayClose);
        EXPECT_EQ(historyColumn(history, "close"), closes);
        const std::vector<std::string> dates = historyColumn(history, "date");
        ASSERT_EQ(dates.size(), closes.size());
        for (size_t row = 0; row < dates.size(); ++row)
            EXPECT_EQ(dates[row].ends_with(" (incomplete)"), row + 1 == dates.size()) << dates[row];
        EXPECT_FALSE(anyBarTwice(history.currentQuotes()));

        // And so the window shows them, in the table and as the chart's points (looked at during and after the
        // session, each time read partly from the cache).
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
    EXPECT_EQ(overview.quoteChartView()->lineDataSet()->entryCount(), acme.closes.size() + 1);
    keepPicture(grabWindow(&pane), QStringLiteral("market-session-overview"));

    // A scenario replay asks for market prices, which the cache holds only adjusted for splits: the cached week
    // is converted, and Monday's answer again brings Friday along.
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

} // namespace
