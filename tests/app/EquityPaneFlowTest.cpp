// The equity pane and the watchlist beside it in a workspace window, over the provider that joins the quote
// cache and the quote service, the service being the fake server with the made-up market of the screenshot walk
// and every clock standing at a moment the test sets: what the pane and the watchlist show belongs to the equity
// named above it and to one moment.
#include "CacheQuoteProvider.h"
#include "ClockOverride.h"
#include "CombinedChartView.h"
#include "EquitySourceTableCellView.h"
#include "EquityViewController.h"
#include "Formatting.h"
#include "HistoryViewController.h"
#include "IdentifiedColumnsTableModel.h"
#include "MainSplitViewController.h"
#include "MasterSourceViewController.h"
#include "OverviewViewController.h"
#include "QueryDatesPicker.h"
#include "QuoteChartView.h"
#include "SmartQuoteProvider.h"
#include "WatchlistEquitiesDidRefresh.h"
#include "WatchlistManager.h"
#include "WorkspaceDocumentModel.h"

#include "EventLoop.h"
#include "FakeMarket.h"
#include "FakeYahooServer.h"
#include "RenderCheck.h"
#include "YahooTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// A moment in New York; 10 March 2026 is a Tuesday.
Date newYork(int hour, int minute, QDate day = QDate(2026, 3, 10))
{
    return Date(
        static_cast<double>(QDateTime(day, QTime(hour, minute), QTimeZone("America/New_York")).toSecsSinceEpoch()));
}

// The equity pane as the window shows it, without the scenario tabs, which these flows do not reach.
class EquityPane : public MainSplitViewController::EquityPane {
public:
    explicit EquityPane(QWidget* parent) : pane(new EquityViewController(parent, {})) {}
    QWidget* widget() override { return pane; }
    void setCurrentEquity(const std::shared_ptr<EquityInfo>& equity) override { pane->setCurrentEquity(equity); }
    void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) override
    {
        pane->setDocumentModel(std::move(model));
    }
    void updateChildViewControllers() override { pane->updateChildViewControllers(); }
    void setAddToWatchlistHandler(std::function<void(const std::shared_ptr<EquityInfo>&)> handler) override
    {
        pane->setAddToWatchlistHandler(std::move(handler));
    }

    EquityViewController* pane;
};

// The market, the service serving it, the provider over a quote cache of its own, a workspace watching AAPL and
// MSFT, and its window: the source list beside the equity pane. One clock for the market and the application.
struct EquityPaneFlow {
    std::atomic<double> now{newYork(12, 30).secondsSince1970};
    ClockOverride clock{[this] { return Date(now.load()); }};
    // How many seconds the service's answers lag behind that clock, as a stale copy of its data would.
    std::atomic<double> serviceLag{0};
    QTemporaryDir folder;
    FakeMarket market{[this] {
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(Date::now().secondsSince1970 - serviceLag.load()),
                                             Qt::UTC);
    }};
    FakeYahooServer server;
    std::shared_ptr<SmartQuoteProvider> provider;
    std::shared_ptr<EquityInfo> aapl, msft;
    std::shared_ptr<WorkspaceDocument::Model> model = std::make_shared<WorkspaceDocument::Model>();
    std::unique_ptr<MainSplitViewController> window;
    EquityViewController* pane = nullptr;

    // With the service refusing connections until it is told to accept them; a quote refresh tries a failed
    // session start-up again once the retry interval has passed.
    explicit EquityPaneFlow(bool serviceListens = true,
                            std::chrono::milliseconds startUpRetry = YahooQuoteProvider::kBootstrapRetryInterval)
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        market.list(QStringLiteral("AAPL"), {QStringLiteral("Apple Inc."), 30, 0.2, 0.25, 0.0012, {}});
        market.list(QStringLiteral("MSFT"), {QStringLiteral("Microsoft Corporation"), 25, 0.15, 0.2, 0.002, {}});
        market.serve(server);
        if (!serviceListens)
            server.refuseConnections();
        provider = std::make_shared<SmartQuoteProvider>(
            makeProvider(server, startUpRetry),
            std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("QuoteCache.sqlite3"))));
        aapl = provider->equityInfo(QStringLiteral("AAPL"));
        msft = provider->equityInfo(QStringLiteral("MSFT"));
        model->watchlistEquities = {aapl, msft};
    }

    ~EquityPaneFlow()
    {
        answerAlerts();
        window.reset();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
    }

    void setNow(Date date) { now = date.secondsSince1970; }

    // What the watchlist manager's refresh asks of the provider.
    bool refreshQuotes()
    {
        Captured<Result<void>> refreshed;
        provider->refreshEquities({aapl, msft}, refreshed.completion());
        return refreshed.wait() && refreshed.value().isSuccess();
    }

    void showWindow()
    {
        MainSplitViewController::DetailPanes panes;
        panes.makeEquityPane = [this](QWidget* parent) {
            auto equityPane = std::make_unique<EquityPane>(parent);
            pane = equityPane->pane;
            return equityPane;
        };
        window = std::make_unique<MainSplitViewController>(panes);
        window->resize(1300, 860);
        window->setDocumentModel(model);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    MasterSourceViewController& sources() const { return *window->masterSourceViewController(); }
    OverviewViewController& overview() const { return *pane->overviewViewController(); }
    HistoryViewController& history() const { return *pane->historyViewController(); }
    EquitySourceTableCellView* watchlistCell(int row) const
    {
        QTableView* table = sources().equitiesTableView();
        return dynamic_cast<EquitySourceTableCellView*>(table->indexWidget(table->model()->index(row, 0)));
    }

    // Clicks the watchlist row: the pane shows its equity.
    void select(int row)
    {
        sources().equitiesTableView()->selectRow(row, false);
        ASSERT_EQ(window->currentDetailViewController(), pane);
    }

    // The chart requests for the symbol at the interval, in the order they came.
    std::vector<FakeYahooServer::Request> chartRequests(const char* symbol, const char* interval) const
    {
        std::vector<FakeYahooServer::Request> found;
        for (const auto& request : server.requests(QByteArray("/v8/finance/chart/") + symbol))
            if (request.queryValue(QStringLiteral("interval")) == QLatin1String(interval))
                found.push_back(request);
        return found;
    }

    // What the watchlist manager's refresh makes the source list do: its rows reload.
    void announceWatchlistRefresh() const
    {
        WatchlistEquitiesDidRefresh{{model->watchlistEquities.begin(), model->watchlistEquities.end()}}.post(nullptr);
    }

    // Clicks a period of the overview and waits for its answer or for an alert.
    bool showPeriod(int segment, const std::function<bool()>& shown)
    {
        QTest::mouseClick(overview().periodSegmentedControl()->button(segment), Qt::LeftButton);
        return spinUntil([&] { return shown() || !shownAlerts().empty(); }, 30s);
    }

    // The texts of the alerts on the screen.
    static std::vector<std::string> shownAlerts()
    {
        std::vector<std::string> texts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible())
                texts.push_back(alert->text().toStdString());
        return texts;
    }
    // Answers the alerts on the screen, as a user does, and gives their texts.
    static std::vector<std::string> answerAlerts()
    {
        const std::vector<std::string> texts = shownAlerts();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible())
                alert->accept();
        return texts;
    }
};

QString plainText(const QLabel* label)
{
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

// An amount as the window writes it: "$1,234.50", "-$1.70", "+$0.25".
Decimal moneyValue(QString text)
{
    const bool negative = text.contains(u'-') || text.contains(u'\u2212') || text.contains(u'(');
    text.remove(QRegularExpression(QStringLiteral("[^0-9.]")));
    const Decimal value = Decimal::parse(text).value_or(Decimal::nan());
    return negative ? Decimal(0) - value : value;
}

// The chart's curve in the window's picture: pixels of its trend colour inside its plot.
bool drawsCurve(const QImage& picture, QuoteChartView* chart)
{
    CombinedChartView* plot = chart->barLineChart();
    return plot->hasEntries() && colourShare(picture, rectInWindow(plot, plot->rect()), chart->trendColor(), 40) > 0;
}

// Answers every alert, also those that show only once an earlier one is answered, and gives their texts.
std::vector<std::string> answerEveryAlert()
{
    std::vector<std::string> texts;
    for (int round = 0; round < 10; ++round) {
        spinFor(300ms);
        const std::vector<std::string> answered = EquityPaneFlow::answerAlerts();
        if (answered.empty())
            break;
        texts.insert(texts.end(), answered.begin(), answered.end());
    }
    return texts;
}

// The pane shows AAPL's recent price and its change since the previous close, both as the equity holds them
// now, and the time of the price, `time` past noon in New York mid-session; and the window shows them.
void expectPaneShows(const EquityPaneFlow& flow, const QString& time, const QString& pictureName)
{
    const EquityViewController& pane = *flow.pane;
    const EquityInfo& equity = *flow.aapl;
    ASSERT_TRUE(equity.recentPrice());
    EXPECT_EQ(pane.symbolLabel()->text(), "AAPL");
    const QString price = pane.currentPriceLabel()->text();
    EXPECT_TRUE(moneyValue(price) ==
                Formatting::displayedPrice(*equity.recentPrice()).rounded(5, Decimal::RoundingMode::halfEven))
        << price.toStdString() << " shown for " << equity.recentPrice()->toStdString();
    // Without a previous close there is no change to tell.
    const QString change =
        Formatting::attributedPriceChange(equity, equity.previousClosePrice(), equity.recentPrice()).string();
    const QString asOf = QStringLiteral("\u2068March 10, 2026 at ") + time +
                         QStringLiteral("\u202FPM EDT\u2069. Market opened \u20683 hours ago\u2069; closing \u2068in 3 "
                                        "hours\u2069.");
    const QString summary = change.isEmpty() ? QStringLiteral("As of ") + asOf
                                             : QStringLiteral("(") + change + QStringLiteral(") as of ") + asOf;
    EXPECT_EQ(pane.summary().string().toStdString(), summary.toStdString());

    const QImage picture = grabWindow(flow.window.get());
    keepPicture(picture, pictureName);
    // The check's stamp of the large bold price comes out wider than the label that fits it: the label's
    // surroundings are searched too.
    const QLabel* priceLabel = pane.currentPriceLabel();
    EXPECT_TRUE(showsText(picture, rectInWindow(priceLabel, priceLabel->rect()).adjusted(-4, -4, 4, 4), price,
                          priceLabel->font()))
        << price.toStdString();
    EXPECT_TRUE(showsText(picture, rectInWindow(pane.summaryLabel(), pane.summaryLabel()->rect()), summary,
                          pane.summaryLabel()->font()))
        << summary.toStdString();
}

} // namespace

TEST(EquityPaneFlow, AOneYearChartLeavesTheOneDayChartAndTheThumbnailTheirSession)
{
    // Mid-session. The one-year chart in hours after the six-month one: the cache holds the later half, so the
    // service is asked for the earlier half alone, which ends in September.
    EquityPaneFlow flow;
    ASSERT_TRUE(flow.refreshQuotes());
    flow.showWindow();
    flow.select(0);
    OverviewViewController& overview = flow.overview();
    const auto labelled = [&](const char* from) {
        return [&overview, from] { return overview.dateRangeLabel()->text().startsWith(QString::fromUtf8(from)); };
    };
    ASSERT_TRUE(spinUntil([&] { return overview.quoteChartView()->barLineChart()->hasEntries(); }, 30s));
    ASSERT_TRUE(flow.showPeriod(4, labelled("September 11, 2025 – ")));
    ASSERT_TRUE(flow.showPeriod(5, labelled("March 11, 2025 – ")));
    EXPECT_EQ(EquityPaneFlow::answerAlerts(), std::vector<std::string>{});
    const auto hourly = flow.chartRequests("AAPL", "1h");
    ASSERT_TRUE(std::any_of(hourly.begin(), hourly.end(), [](const FakeYahooServer::Request& request) {
        return request.queryValue(QStringLiteral("period2")).toLongLong() <
               static_cast<qint64>(newYork(0, 0, QDate(2025, 9, 12)).secondsSince1970);
    })) << "the year was asked for in a piece ending in September";
    // The equity's session is still today's.
    EXPECT_EQ(flow.aapl->recentTradingPeriod(), (DateRange{newYork(9, 30), newYork(16, 0)}));

    // The day's chart: its minutes up to now, without an alert.
    ASSERT_TRUE(flow.showPeriod(0, labelled("March 10, 2026")));
    EXPECT_EQ(EquityPaneFlow::answerAlerts(), std::vector<std::string>{});
    EXPECT_EQ(overview.dateRangeLabel()->text(), "March 10, 2026");
    EXPECT_GT(overview.currentQuotes().size(), 170u); // a bar a minute from 9:30 to 12:30
    for (const FakeYahooServer::Request& request : flow.chartRequests("AAPL", "1m")) {
        const qint64 start = request.queryValue(QStringLiteral("period1")).toLongLong();
        EXPECT_TRUE(start == -1 || start >= static_cast<qint64>(newYork(9, 30).secondsSince1970)) // -1: the current
            << "minutes asked for " << request.query.toStdString();
    }

    // The watchlist's next refresh draws the row's thumbnail of the day.
    EquitySourceTableCellView* cell = flow.watchlistCell(0);
    ASSERT_NE(cell, nullptr);
    const int fetches = cell->fetchCount();
    flow.announceWatchlistRefresh();
    ASSERT_TRUE(spinUntil([&] { return cell->fetchCount() > fetches; }, 10s));
    ASSERT_TRUE(spinUntil([&] { return cell->quoteChartView()->barLineChart()->hasEntries(); }, 30s));
    EXPECT_EQ(EquityPaneFlow::answerAlerts(), std::vector<std::string>{});

    const QImage picture = grabWindow(flow.window.get());
    keepPicture(picture, QStringLiteral("equity-pane-one-day-after-one-year"));
    EXPECT_TRUE(drawsCurve(picture, overview.quoteChartView()));
    EXPECT_TRUE(drawsCurve(picture, cell->quoteChartView()));
    EXPECT_TRUE(showsText(picture, rectInWindow(overview.dateRangeLabel(), overview.dateRangeLabel()->rect()),
                          QStringLiteral("March 10, 2026"), overview.dateRangeLabel()->font()));
}

TEST(EquityPaneFlow, AFailedLoadOfAnotherEquityLeavesNoFigureOfTheFirst)
{
    // AAPL's past year in the history tab; then, offline, MSFT.
    EquityPaneFlow flow;
    ASSERT_TRUE(flow.refreshQuotes());
    flow.showWindow();
    flow.select(0);
    flow.pane->tabViewController()->setCurrentWidget(&flow.history());
    HistoryViewController& history = flow.history();
    // The day's bars it shows first, so that its answer cannot come after the year's.
    ASSERT_TRUE(spinUntil([&] { return history.quoteTableModel()->rowCount() > 0; }, 30s));
    QComboBox* presets = history.queryDatesPicker()->presetPopUpButton();
    const int pastYear = presets->findText(QStringLiteral("Past year"));
    ASSERT_GT(pastYear, 0);
    presets->setCurrentIndex(pastYear);
    emit presets->activated(pastYear);
    ASSERT_TRUE(spinUntil([&] { return history.quoteTableModel()->rowCount() > 200; }, 30s));
    EXPECT_EQ(EquityPaneFlow::answerAlerts(), std::vector<std::string>{});

    flow.server.refuseConnections();
    flow.select(1);
    ASSERT_TRUE(spinUntil([&] { return !EquityPaneFlow::shownAlerts().empty(); }, 30s)) << "MSFT's load fails";
    spinFor(1s); // every refused request has failed by then
    EXPECT_FALSE(EquityPaneFlow::answerAlerts().empty());
    EXPECT_EQ(flow.pane->symbolLabel()->text(), "MSFT");

    // The tab shows nothing of AAPL: no row, no curve, no axis; the chart says, line by line, why it has no data.
    EXPECT_EQ(history.quoteTableModel()->rowCount(), 0);
    QuoteChartView* chart = history.quoteChartView();
    EXPECT_FALSE(chart->barLineChart()->hasEntries());
    const QImage picture = grabWindow(flow.window.get());
    keepPicture(picture, QStringLiteral("equity-pane-history-after-failed-load"));
    CombinedChartView* plot = chart->barLineChart();
    const QRect noDataText = QFontMetrics(plot->font())
                                 .boundingRect(plot->rect(), Qt::AlignCenter | Qt::TextWordWrap, plot->noDataText())
                                 .adjusted(-6, -6, 6, 6);
    EXPECT_TRUE(plot->noDataText().startsWith(QStringLiteral("The quote service cannot be reached.")))
        << plot->noDataText().toStdString();
    for (const QString& line : plot->noDataText().split(u'\n'))
        EXPECT_TRUE(showsText(picture, rectInWindow(plot, noDataText), line, plot->font())) << line.toStdString();
    EXPECT_EQ(colourShare(picture, rectInWindow(plot, plot->rect()), chart->trendColor(), 40), 0.0);
    const QTableView* table = history.quoteTableView();
    EXPECT_EQ(inkCount(picture, rectInWindow(table->viewport(), table->viewport()->rect())), 0);
}

TEST(EquityPaneFlow, AFirstStartWhileTheServiceIsUnreachableShowsTheEquityOnceItIsReachable)
{
    // The application starts before the service listens: the session start-up fails, and the quote refresh
    // with it, so that AAPL is not described, not even its currency, until the start-up is tried again a minute
    // later.
    EquityPaneFlow flow(false);
    EXPECT_FALSE(flow.refreshQuotes());
    flow.showWindow();
    EXPECT_EQ(flow.aapl->currency(), Currency::XXX());

    // The service listens; the user clicks AAPL.
    flow.server.acceptConnections();
    flow.select(0);
    OverviewViewController& overview = flow.overview();
    ASSERT_TRUE(spinUntil(
        [&] {
            return (overview.quoteChartView()->barLineChart()->hasEntries() &&
                    overview.eventsTableView()->model()->rowCount() > 0 &&
                    flow.history().quoteTableModel()->rowCount() > 0) ||
                   !EquityPaneFlow::shownAlerts().empty();
        },
        30s));
    EXPECT_EQ(EquityPaneFlow::answerAlerts(), std::vector<std::string>{});
    EXPECT_EQ(flow.aapl->currency().code, "USD");

    // Every dividend shows its amount in dollars and cents, none of them as nothing.
    ASSERT_FALSE(overview.filteredEquityEvents().empty());
    const QImage picture = grabWindow(flow.window.get());
    keepPicture(picture, QStringLiteral("equity-pane-first-start-offline"));
    QTableView* events = overview.eventsTableView();
    const int amountColumn = 2;
    for (int row = 0; row < events->model()->rowCount(); ++row) {
        const auto* dividend =
            std::get_if<EquityEvent::Dividend>(&overview.filteredEquityEvents()[static_cast<size_t>(row)].kind);
        ASSERT_NE(dividend, nullptr);
        ASSERT_FALSE(dividend->amount.isZero());
        QString cents = dividend->amount.rounded(2, Decimal::RoundingMode::halfEven).toString();
        if (!cents.contains(u'.'))
            cents += u'.';
        while (cents.section(u'.', 1).size() < 2)
            cents += u'0';
        const QString expected = QStringLiteral("$") + cents;
        const QModelIndex index = events->model()->index(row, amountColumn);
        EXPECT_EQ(index.data().toString(), expected) << "row " << row;
        // The rows on the screen show it.
        if (events->visualRect(index).bottom() < events->viewport()->height()) {
            EXPECT_TRUE(showsText(picture, cellRectInWindow(events, index), expected, events->font())) << "row " << row;
        }
    }
    EXPECT_TRUE(drawsCurve(picture, overview.quoteChartView()));
}

TEST(EquityPaneFlow, AfterAFirstStartOfflineThePaneFillsItselfOnceTheServiceAnswers)
{
    // The application starts while the service refuses connections, its watchlist refreshing every quarter of a
    // second (every 30 seconds in the application), and the user clicks AAPL: every load of its tabs fails.
    EquityPaneFlow flow(false, 0ms);
    flow.showWindow();
    const auto watchlist = WatchlistManager::create(
        [model = flow.model] { return WatchlistManager::WorkspaceModels{model}; }, {0.25, 3600.0});
    flow.select(0);
    ASSERT_TRUE(spinUntil([] { return !EquityPaneFlow::shownAlerts().empty(); }, 30s));
    spinFor(1s); // every refused load has failed by then
    // One alert tells why, in words the user reads, and what follows; the network's own words ("Connection
    // refused") are not among them.
    std::vector<std::string> alerts;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible())
            alerts.push_back(alert->text().toStdString() + " / " + alert->informativeText().toStdString());
    EXPECT_EQ(alerts, std::vector<std::string>{"The quote service cannot be reached. / The equity's prices and events "
                                               "are shown once it answers again."});
    EXPECT_EQ(answerEveryAlert(), std::vector<std::string>{"The quote service cannot be reached."});
    OverviewViewController& overview = flow.overview();
    HistoryViewController& history = flow.history();
    EXPECT_FALSE(overview.quoteChartView()->barLineChart()->hasEntries());

    // The service answers again: the next refresh fills the pane, chart, dividends and history, without a click.
    flow.server.acceptConnections();
    ASSERT_TRUE(spinUntil(
        [&] {
            return (overview.quoteChartView()->barLineChart()->hasEntries() &&
                    overview.eventsTableView()->model()->rowCount() > 0 && history.quoteTableModel()->rowCount() > 0) ||
                   !EquityPaneFlow::shownAlerts().empty();
        },
        30s));
    EXPECT_EQ(EquityPaneFlow::answerAlerts(), std::vector<std::string>{});
    ASSERT_EQ(flow.window->currentDetailViewController(), flow.pane);
    EXPECT_EQ(flow.pane->symbolLabel()->text(), "AAPL");
    EXPECT_FALSE(flow.pane->currentPriceLabel()->text().isEmpty());

    // And so the window shows them: the day's curve and the latest dividend.
    const QImage picture = grabWindow(flow.window.get());
    keepPicture(picture, QStringLiteral("equity-pane-mended-after-offline-start"));
    EXPECT_TRUE(drawsCurve(picture, overview.quoteChartView()));
    QTableView* events = overview.eventsTableView();
    const QModelIndex latest = events->model()->index(0, 2);
    EXPECT_TRUE(latest.data().toString().startsWith(u'$')) << latest.data().toString().toStdString();
    EXPECT_TRUE(showsText(picture, cellRectInWindow(events, latest), latest.data().toString(), events->font()));
}

TEST(EquityPaneFlow, AWatchlistRowShowsTheChangeOfThePriceItShows)
{
    // The refresh reads AAPL at 12:35; the row's chart is fetched a minute later and brings that minute's price.
    EquityPaneFlow flow;
    ASSERT_TRUE(flow.refreshQuotes());
    flow.showWindow();
    EquitySourceTableCellView* cell = flow.watchlistCell(0);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(spinUntil([&] { return cell->quoteChartView()->barLineChart()->hasEntries(); }, 30s));

    flow.setNow(newYork(12, 35));
    ASSERT_TRUE(flow.refreshQuotes());
    const Decimal refreshed = *flow.aapl->recentPrice();
    flow.setNow(newYork(12, 36));
    const size_t minutesBefore = cell->quoteChartView()->lineDataSet()->entryCount();
    flow.announceWatchlistRefresh();
    ASSERT_TRUE(spinUntil([&] { return cell->quoteChartView()->lineDataSet()->entryCount() > minutesBefore; }, 30s));
    ASSERT_NE(*flow.aapl->recentPrice(), refreshed) << "the chart's answer told a later price";

    // The price shown and the change beside it: the change is the price's less the previous close.
    const QString price = cell->priceField()->text();
    const QString change = plainText(cell->changeField());
    const Decimal previousClose = Formatting::displayedPrice(*flow.aapl->previousClosePrice());
    const QString changeAmount = change.section(QLatin1Char(' '), -1);
    EXPECT_TRUE(moneyValue(price) - previousClose == moneyValue(changeAmount))
        << price.toStdString() << " beside " << change.toStdString();
    EXPECT_TRUE(moneyValue(price) == Formatting::displayedPrice(*flow.aapl->recentPrice()))
        << price.toStdString() << " shown for " << flow.aapl->recentPrice()->toStdString();

    // And so the window shows them.
    const QImage picture = grabWindow(flow.window.get());
    keepPicture(picture, QStringLiteral("watchlist-row-price-and-change"));
    EXPECT_TRUE(showsText(picture, rectInWindow(cell->priceField(), cell->priceField()->rect()), price,
                          cell->priceField()->font()));
    EXPECT_TRUE(showsText(picture, rectInWindow(cell->changeField(), cell->changeField()->rect()), change,
                          cell->changeField()->font()));
}

TEST(EquityPaneFlow, ThePaneFollowsThePriceItsEquityLearnsWithoutBeingSelectedAgain)
{
    // The application starts while the service refuses connections, and the user clicks AAPL: nothing is known
    // of it yet, and every load of its tabs fails.
    EquityPaneFlow flow(false, 0ms);
    EXPECT_FALSE(flow.refreshQuotes());
    flow.showWindow();
    flow.select(0);
    ASSERT_TRUE(spinUntil([] { return !EquityPaneFlow::shownAlerts().empty(); }, 30s));
    answerEveryAlert();
    const EquityViewController& pane = *flow.pane;
    EXPECT_EQ(pane.symbolLabel()->text(), "AAPL");
    EXPECT_TRUE(pane.currentPriceLabel()->text().isEmpty());
    EXPECT_TRUE(pane.summary().isEmpty());

    // The service answers the overview's next chart, which tells AAPL's price but not its previous close.
    flow.server.acceptConnections();
    OverviewViewController& overview = flow.overview();
    ASSERT_TRUE(flow.showPeriod(1, [&] { return overview.quoteChartView()->barLineChart()->hasEntries(); }));
    EXPECT_EQ(EquityPaneFlow::answerAlerts(), std::vector<std::string>{});
    ASSERT_TRUE(spinUntil([&] { return !pane.currentPriceLabel()->text().isEmpty(); }, 5s))
        << "the pane shows no price until AAPL is selected again";
    expectPaneShows(flow, QStringLiteral("12:30:00"), QStringLiteral("equity-pane-after-first-chart"));

    // The quote refresh, tried again, brings the previous close: the summary tells the change.
    ASSERT_TRUE(flow.refreshQuotes());
    ASSERT_TRUE(flow.aapl->previousClosePrice());
    flow.announceWatchlistRefresh();
    ASSERT_TRUE(spinUntil([&] { return pane.summary().string().startsWith(u'('); }, 5s))
        << pane.summary().string().toStdString();
    expectPaneShows(flow, QStringLiteral("12:30:00"), QStringLiteral("equity-pane-after-first-refresh"));

    // A later refresh reads AAPL at 12:45; the row's chart, fetched a minute later, tells that minute's price.
    // The pane and the row show the same price.
    EquitySourceTableCellView* row = flow.watchlistCell(0);
    ASSERT_NE(row, nullptr);
    flow.setNow(newYork(12, 45));
    ASSERT_TRUE(flow.refreshQuotes());
    flow.setNow(newYork(12, 46));
    const int fetches = row->fetchCount();
    flow.announceWatchlistRefresh();
    ASSERT_TRUE(
        spinUntil([&] { return row->fetchCount() > fetches && flow.aapl->recentDate() == newYork(12, 46); }, 30s));
    ASSERT_TRUE(spinUntil(
        [&] {
            return pane.summary().string().contains(QStringLiteral(" at 12:46:00")) &&
                   moneyValue(row->priceField()->text()) == moneyValue(pane.currentPriceLabel()->text());
        },
        5s))
        << pane.currentPriceLabel()->text().toStdString() << " " << pane.summary().string().toStdString()
        << "; the row shows " << row->priceField()->text().toStdString();
    expectPaneShows(flow, QStringLiteral("12:46:00"), QStringLiteral("equity-pane-after-later-refresh"));

    // The user asks for the past year while the service answers from a copy eight minutes old: its answer
    // tells 12:38's price, and a session of the past year too. The pane keeps 12:46's price and change.
    const Decimal price = *flow.aapl->recentPrice();
    const QString summary = pane.summary().string();
    flow.serviceLag = 8 * 60;
    const size_t hourlyBefore = flow.chartRequests("AAPL", "1h").size();
    ASSERT_TRUE(flow.showPeriod(5, [&] { return overview.currentQuotes().size() > 1000; })); // a year in hours
    EXPECT_EQ(EquityPaneFlow::answerAlerts(), std::vector<std::string>{});
    ASSERT_GT(flow.chartRequests("AAPL", "1h").size(), hourlyBefore);
    spinFor(200ms);
    EXPECT_EQ(flow.aapl->recentDate(), newYork(12, 46));
    EXPECT_TRUE(*flow.aapl->recentPrice() == price);
    EXPECT_EQ(flow.aapl->recentTradingPeriod(), (DateRange{newYork(9, 30), newYork(16, 0)}));
    EXPECT_EQ(pane.summary().string().toStdString(), summary.toStdString());
    expectPaneShows(flow, QStringLiteral("12:46:00"), QStringLiteral("equity-pane-after-answer-about-the-past"));
}
