// The workspace window as a user sees it: the source list beside the portfolio pane, over the quote service, the
// joined provider and its quote cache, with the watchlist manager refreshing the watchlist and the portfolios at
// moments of their own while the application's clock and the market move through two sessions. One portfolio shows
// one value: at every paint the source list's row of the portfolio shown says what the pane's header says, and so
// do its holdings rows and the value chart's end once they have come; the watchlist's row of a held equity shows
// the price its holdings row uses.
#include "AttributedText.h"
#include "BasicTransaction.h"
#include "CacheQuoteProvider.h"
#include "ClockOverride.h"
#include "CombinedChartView.h"
#include "CurrencyAmount.h"
#include "EquitySourceTableCellView.h"
#include "LineChartDataSet.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "ModelTestValues.h"
#include "MoneyChartView.h"
#include "PieChartDataSet.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioManager.h"
#include "PortfolioSourceTableCellView.h"
#include "PortfolioTransactionsImporter.h"
#include "PortfolioViewController.h"
#include "QueryDatesPicker.h"
#include "SmartQuoteProvider.h"
#include "WatchlistManager.h"
#include "WorkspaceDocumentModel.h"

#include "EventLoop.h"
#include "FakeYahooServer.h"
#include "RenderCheck.h"
#include "SessionMarket.h"
#include "TableRenderCheck.h"
#include "TestEnvironment.h"
#include "YahooTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <algorithm>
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

// The weekdays from `first` to `last` (by default Friday 23 February to Monday 11 March 2024) on three exchanges: ACME
// in New York (9:30 to 16:00), TOYO in Tokyo in yen (9:00 to 15:00 there, 19:00 to 1:00 in New York), and the US
// dollar and the yen in Canadian dollars, which trade on London's days (from midnight to 23:59 there, 19:00 to 18:59
// in New York). Each closes a little higher every session; a running session's price is its close until the test
// moves it.
SessionMarket threeExchanges(QDate first = QDate(2024, 2, 23), QDate last = QDate(2024, 3, 11))
{
    const Calendar tokyo(QStringLiteral("Asia/Tokyo")), london(QStringLiteral("Europe/London"));
    SessionMarket market;
    SessionMarket::Exchange tse{QStringLiteral("JPY"), tokyo.timeZoneId(), {}},
        forex{QStringLiteral("CAD"), london.timeZoneId(), {}};
    SessionMarket::Listing acme, toyo, usd, yen;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        if (day.dayOfWeek() > 5)
            continue;
        market.addSession(day.year(), day.month(), day.day());
        tse.sessions.push_back({timeIn(tokyo, day.year(), day.month(), day.day(), 9),
                                timeIn(tokyo, day.year(), day.month(), day.day(), 15)});
        forex.sessions.push_back({timeIn(london, day.year(), day.month(), day.day(), 0),
                                  timeIn(london, day.year(), day.month(), day.day(), 23, 59)});
        const auto k = static_cast<double>(market.sessions.size() - 1);
        acme.closes.push_back(QString::number(18 + 0.25 * k, 'f', 2));
        toyo.closes.push_back(QString::number(2500 + 10 * k, 'f', 0));
        usd.closes.push_back(QString::number(1.35 + 0.001 * k, 'f', 4));
        yen.closes.push_back(QString::number(0.009 + 0.00001 * k, 'f', 6));
    }
    for (auto* listing : {&acme, &toyo, &usd, &yen})
        listing->prices = listing->closes;
    market.listings = {{"ACME", acme}, {"TOYO", toyo}, {"USDCAD=X", usd}, {"JPYCAD=X", yen}};
    market.exchanges = {{"TOYO", tse}, {"USDCAD=X", forex}, {"JPYCAD=X", forex}};
    return market;
}

// The weekdays from Monday 26 February to Friday 8 March 2024: GOOG in New York, FPH.NZ in Auckland in New Zealand
// dollars (10:00 to 16:45 there, 16:00 to 22:45 the evening before in New York), and the New Zealand dollar in US
// dollars, which trades on London's days. Each closes a little higher every session.
SessionMarket movedShares()
{
    const Calendar auckland(QStringLiteral("Pacific/Auckland")), london(QStringLiteral("Europe/London"));
    SessionMarket market;
    SessionMarket::Exchange nzx{QStringLiteral("NZD"), auckland.timeZoneId(), {}},
        forex{QStringLiteral("USD"), london.timeZoneId(), {}};
    SessionMarket::Listing goog, fph, nzd;
    for (QDate day(2024, 2, 26); day <= QDate(2024, 3, 8); day = day.addDays(1)) {
        if (day.dayOfWeek() > 5)
            continue;
        market.addSession(day.year(), day.month(), day.day());
        nzx.sessions.push_back({timeIn(auckland, day.year(), day.month(), day.day(), 10),
                                timeIn(auckland, day.year(), day.month(), day.day(), 16, 45)});
        forex.sessions.push_back({timeIn(london, day.year(), day.month(), day.day(), 0),
                                  timeIn(london, day.year(), day.month(), day.day(), 23, 59)});
        const auto k = static_cast<double>(market.sessions.size() - 1);
        goog.closes.push_back(QString::number(138 + 0.5 * k, 'f', 2));
        fph.closes.push_back(QString::number(33.1 + 0.05 * k, 'f', 2));
        nzd.closes.push_back(QString::number(0.6100 + 0.0005 * k, 'f', 4));
    }
    for (auto* listing : {&goog, &fph, &nzd})
        listing->prices = listing->closes;
    market.listings = {{"GOOG", goog}, {"FPH.NZ", fph}, {"NZDUSD=X", nzd}};
    market.exchanges = {{"FPH.NZ", nzx}, {"NZDUSD=X", forex}};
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
    SessionMarket market;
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

    // The manager's calendar is the user's: days, ranges and "today" are counted in its time zone.
    explicit WindowFlow(Date now, SessionMarket sessions = twoSessions(), Calendar calendar = newYork())
        : market(std::move(sessions))
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        setNow(now);
        market.serve(server);
        cache = std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("QuoteCache.sqlite3")));
        provider = std::make_shared<SmartQuoteProvider>(makeProvider(server), cache);
        manager = std::make_shared<PortfolioManager>(provider, nullptr, std::move(calendar));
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
    // Moves the clock, and the market's prices while a session runs.
    void moveMarket(Date now, const std::map<QString, QString>& prices)
    {
        setNow(now);
        for (const auto& [symbol, price] : prices)
            if (const auto k = market.current(symbol); k && market.isRunning(*k, symbol))
                market.listings.at(symbol).prices.at(*k) = price;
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
        pane->tabViewController->setCurrentIndex(0); // the holdings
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
    // Choosing a preset of the pane's range, as a user does in its pop-up.
    void choosePreset(const char* title)
    {
        QComboBox* presets = pane->queryDatesPicker->presetPopUpButton();
        const int index = presets->findText(QString::fromLatin1(title));
        ASSERT_GE(index, 0) << title;
        presets->setCurrentIndex(index);
        emit presets->activated(index);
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
    EquitySourceTableCellView* watchlistRow(const std::shared_ptr<EquityInfo>& equity) const
    {
        const auto* table = sources().equitiesTableView();
        for (int k = 0; k < table->model()->rowCount(); ++k)
            if (auto* cell = dynamic_cast<EquitySourceTableCellView*>(table->indexWidget(table->model()->index(k, 0)));
                cell && cell->objectValue() == equity)
                return cell;
        return nullptr;
    }
    PortfolioHoldingsViewController& holdings() const { return *pane->findChild<PortfolioHoldingsViewController*>(); }
    // The holdings row's price of the equity; none while the holdings do not list it.
    std::optional<Decimal> heldPrice(const std::shared_ptr<EquityInfo>& equity) const
    {
        const auto& entries = holdings().assetEntries();
        for (size_t k = 0; k < entries.size(); ++k)
            if (entries[k].equityInfo() == equity)
                return moneyValue(holdings().cellValue(QStringLiteral("marketPrice"), static_cast<int>(k)).toString());
        return std::nullopt;
    }

    // Whether the holdings tab holds the snapshots of the portfolio shown over a range up to today.
    bool holdsSnapshotsUpToToday() const
    {
        const PortfolioDataSlice& slice = holdings().currentData();
        return slice.portfolio && slice.portfolio == pane->currentPortfolio() && slice.snapshotGroup &&
               !slice.snapshotsPending &&
               !(slice.ymdRange.upperBound() < YearMonthDay(market.now, manager->calendar()));
    }

    // What parts the figures of the portfolio shown, if anything: its row in the source list and the header; the
    // holdings rows, which add up to the header within their rounding, and the value chart, which ends at it, once
    // the range's snapshots up to today are there; and, while no answer is on its way, the holdings row of a held
    // equity on the watchlist and its watchlist row, when both are in dollars.
    std::optional<std::string> disagreement() const
    {
        const auto portfolio = pane->currentPortfolio();
        if (!portfolio || !pane->isVisible())
            return std::nullopt;
        const QString header = pane->currentValueLabel->text();
        if (rowValue(portfolio) != header)
            return "the source list shows " + rowValue(portfolio).toStdString() + ", the header " +
                   header.toStdString();
        // A header that shows no value (indeterminate, or an empty portfolio) has nothing to agree with.
        if (!holdsSnapshotsUpToToday() || moneyValue(header).isNaN())
            return std::nullopt;
        Decimal rows;
        const int count = static_cast<int>(holdings().assetEntries().size());
        for (int k = 0; k < count; ++k)
            rows += moneyValue(holdings().cellValue(QStringLiteral("marketValue"), k).toString());
        const Decimal total = moneyValue(header);
        if ((rows - total).abs() > Decimal(count) * dec("0.005"))
            return "the holdings add up to " + rows.toStdString() + ", the header shows " + header.toStdString();
        const auto end = pane->performanceChartView->prescribedClosingValue();
        if (!end || std::abs(*end - total.toDouble()) > 0.005)
            return "the value chart ends at " + (end ? std::to_string(*end) : "nothing") + ", the header shows " +
                   header.toStdString();
        for (const auto& equity : model->watchlistEquities) {
            const auto held = heldPrice(equity);
            const auto* watched = watchlistRow(equity);
            if (pane->awaitsSnapshots() || !held || !watched || portfolio->primaryCurrency != equity->currency())
                continue;
            if (*held != moneyValue(watched->priceField()->text()))
                return "the holdings price " + equity->symbol().toStdString() + " at " + held->toStdString() +
                       ", the watchlist at " + watched->priceField()->text().toStdString();
        }
        return std::nullopt;
    }
};

// Looks at the figures of the portfolio shown each time the window paints its header or a row of the source list.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const WindowFlow& flow) : m_flow(flow) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }

    int paints = 0;
    std::vector<std::string> disagreements; // the first few, with the step they happened in
    std::string step;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !isWatched(watched))
            return false;
        ++paints;
        if (const auto what = m_flow.disagreement(); what && disagreements.size() < 5)
            disagreements.push_back(step + ": " + *what);
        return false;
    }

private:
    bool isWatched(QObject* watched) const
    {
        if (!m_flow.pane || !m_flow.window)
            return false;
        if (watched == m_flow.pane->currentValueLabel)
            return true;
        const auto* label = qobject_cast<QLabel*>(watched);
        const auto* cell = label ? dynamic_cast<PortfolioSourceTableCellView*>(label->parentWidget()) : nullptr;
        return cell && cell->valueField() == label;
    }

    const WindowFlow& m_flow;
};

using Kind = BasicTransaction::Kind;

// Makes the user's time zone the named one until the guard goes.
auto userTimeZone(const char* zone)
{
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    return qScopeGuard([] { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(kTimeZone)); });
}

BasicTransaction entry(Kind kind, Date date)
{
    return BasicTransaction{std::move(kind), date, date, std::nullopt};
}
CurrencyAmount money(const char* code, const char* amount)
{
    return CurrencyAmount{currency(code), dec(amount)};
}
Kind buy(const std::shared_ptr<EquityInfo>& equity, const char* cost, const char* shares, const char* code = "USD",
         const char* costBase = nullptr)
{
    return Kind(Kind::Trade{equity, money(code, cost), dec(costBase ? costBase : cost), dec(shares)});
}

} // namespace

// The watchlist holds ACME, which both portfolios hold: the watchlist's refresh moves it every 0.2 s, the
// portfolios' refresh moves BOLT and the rate 0.4 s after its last run, and the pane's fetches move whatever their
// answers tell. The user clicks the portfolios while the refreshes run, changes the range, looks after the close,
// the next morning with the service stopped, and once it is back.
TEST(PortfolioValueOnScreenFlow, OnePortfolioShowsOneValueAtEveryPaintWhileQuotesMove)
{
    WindowFlow flow(at(3, 4, 10));
    const auto acme = flow.provider->equityInfo(QStringLiteral("ACME"));
    const auto bolt = flow.provider->equityInfo(QStringLiteral("BOLT"));
    const Date deposited = day(2024, 2, 26), bought = day(2024, 2, 27);
    // $2,000, of which 50 ACME for $910 and 20 BOLT for $800.
    const auto stocks =
        flow.addPortfolio("Stocks", "USD",
                          {entry(Kind::transfer(money("USD", "2000")), deposited),
                           entry(buy(acme, "910.00", "50"), bought), entry(buy(bolt, "800.00", "20"), bought)});
    // A Canadian portfolio of US dollars: US$1,000, of which 20 ACME for US$364.
    const auto loonie = flow.addPortfolio(
        "Loonie", "CAD",
        {entry(Kind::transfer(money("USD", "1000")), deposited), entry(buy(acme, "364.00", "20"), bought)});
    flow.model->watchlistEquities = {acme};
    PaintWatch watch(flow);
    flow.open(0.2, 0.4);

    struct Step {
        const char* when;
        Date now;
        std::map<QString, QString> prices; // while a session runs
        std::function<void()> user;
        std::shared_ptr<Portfolio> shown;
        const char* shownTotal;
        const char* otherTotal;
    };
    const Step steps[] = {
        {"Monday 10:00, Stocks clicked",
         at(3, 4, 10),
         {{"ACME", "19.00"}, {"BOLT", "41.50"}, {"USDCAD=X", "1.3580"}},
         [&] { flow.click(stocks); },
         stocks,
         "$2,070.00",
         "CA$1,379.73"},
        {"Monday 11:30, Loonie clicked and Stocks again",
         at(3, 4, 11, 30),
         {{"ACME", "19.10"}, {"BOLT", "41.80"}, {"USDCAD=X", "1.3590"}},
         [&] {
             flow.click(loonie);
             spinFor(std::chrono::milliseconds(400));
             flow.click(stocks);
         },
         stocks,
         "$2,081.00",
         "CA$1,383.46"},
        {"Monday 13:00, Loonie clicked",
         at(3, 4, 13),
         {{"ACME", "19.30"}, {"BOLT", "41.60"}, {"USDCAD=X", "1.3592"}},
         [&] { flow.click(loonie); },
         loonie,
         "CA$1,389.10",
         "$2,087.00"},
        {"Monday 15:00, the past month chosen",
         at(3, 4, 15),
         {{"ACME", "19.20"}, {"BOLT", "42.00"}, {"USDCAD=X", "1.3595"}},
         [&] { flow.choosePreset("Past month"); },
         loonie,
         "CA$1,386.69",
         "$2,090.00"},
        {"Monday 17:30, after the close", at(3, 4, 17, 30), {}, nullptr, loonie, "CA$1,394.00", "$2,104.50"},
        {"Tuesday 8:00, the service stopped, Stocks clicked",
         at(3, 5, 8),
         {},
         [&] {
             flow.server.refuseConnections();
             flow.click(stocks);
             flow.choosePreset("Past month"); // up to today
         },
         stocks,
         "$2,104.50",
         "CA$1,394.00"},
        {"Tuesday 10:30, the service back",
         at(3, 5, 10, 30),
         {{"ACME", "19.60"}, {"BOLT", "42.30"}, {"USDCAD=X", "1.3610"}},
         [&] { flow.server.acceptConnections(); },
         stocks,
         "$2,116.00",
         "CA$1,399.11"},
    };
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        SCOPED_TRACE(step.when);
        watch.step = step.when;
        flow.moveMarket(step.now, step.prices);
        if (step.user)
            step.user();
        const auto other = step.shown == stocks ? loonie : stocks;
        const QString marketAcme = flow.market.price(QStringLiteral("ACME"));
        // The holdings of the portfolio in dollars price ACME as the watchlist does (the other's, in Canadian dollars).
        const auto settled = [&] {
            return flow.pane->currentPortfolio() == step.shown &&
                   flow.pane->currentValueLabel->text() == QLatin1String(step.shownTotal) &&
                   flow.rowValue(other) == QLatin1String(step.otherTotal) && !flow.disagreement() &&
                   (step.shown != stocks || flow.heldPrice(acme) == moneyValue(marketAcme)) &&
                   moneyValue(flow.watchlistRow(acme)->priceField()->text()) == moneyValue(marketAcme);
        };
        ASSERT_TRUE(spinUntil(settled, std::chrono::seconds(20)))
            << "header " << flow.pane->currentValueLabel->text().toStdString() << ", rows "
            << flow.rowValue(stocks).toStdString() << " and " << flow.rowValue(loonie).toStdString() << ", "
            << flow.disagreement().value_or("") << ", ACME held at "
            << flow.heldPrice(acme).value_or(Decimal::nan()).toStdString() << ", watched at "
            << flow.watchlistRow(acme)->priceField()->text().toStdString();
        spinFor(std::chrono::milliseconds(500)); // a refresh of each kind more: nothing moves
        EXPECT_TRUE(settled());
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});

        // And so the window shows them: the source list's rows, the header and the holdings.
        const QImage picture = grabWindow(flow.window.get());
        keepPicture(picture, QStringLiteral("value-on-screen-%1").arg(k));
        EXPECT_EQ(cellsNotShowingTheirText(picture, *flow.holdings().holdingsTableView()), std::vector<std::string>{});
        const auto* shownRow = flow.row(step.shown);
        const auto* otherRow = flow.row(other);
        EXPECT_TRUE(showsText(picture, rectInWindow(shownRow->valueField(), shownRow->valueField()->rect()),
                              QString::fromLatin1(step.shownTotal), shownRow->valueField()->font()));
        EXPECT_TRUE(showsText(picture, rectInWindow(otherRow->valueField(), otherRow->valueField()->rect()),
                              QString::fromLatin1(step.otherTotal), otherRow->valueField()->font()));
        EXPECT_TRUE(showsText(picture, rectInWindow(flow.pane->currentValueLabel, flow.pane->currentValueLabel->rect()),
                              QString::fromLatin1(step.shownTotal), flow.pane->currentValueLabel->font()));
    }

    // While the user looks at an equity the portfolio pane, behind it, fetches nothing; the source list follows the
    // market, and the pane shown again is of the same moment.
    watch.step = "Tuesday 11:00, an equity looked at";
    flow.sources().equitiesTableView()->selectRow(0, false);
    ASSERT_FALSE(flow.pane->isVisible());
    const auto dailyRequests = [&] {
        const auto requests = flow.server.requests("/v8/finance/chart/");
        return std::count_if(requests.begin(), requests.end(), [](const FakeYahooServer::Request& request) {
            return request.queryValue(QStringLiteral("interval")) == QLatin1String("1d");
        });
    };
    const auto daily = dailyRequests();
    flow.moveMarket(at(3, 5, 11), {{"ACME", "19.80"}, {"BOLT", "42.50"}, {"USDCAD=X", "1.3630"}});
    ASSERT_TRUE(
        spinUntil([&] { return flow.rowValue(stocks) == "$2,130.00" && flow.rowValue(loonie) == "CA$1,406.62"; },
                  std::chrono::seconds(20)))
        << flow.rowValue(stocks).toStdString() << ", " << flow.rowValue(loonie).toStdString();
    EXPECT_EQ(dailyRequests(), daily);
    flow.click(stocks);
    ASSERT_TRUE(
        spinUntil([&] { return flow.pane->currentValueLabel->text() == "$2,130.00" && !flow.pane->awaitsSnapshots(); },
                  std::chrono::seconds(20)));
    EXPECT_EQ(flow.disagreement(), std::nullopt);

    EXPECT_GT(watch.paints, 0);
    EXPECT_EQ(watch.disagreements, std::vector<std::string>{});
}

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

// A portfolio in Canadian dollars holding dollars and a New York equity, and yen and a Tokyo equity, looked at through
// a whole day and a weekend. The rates trade on London's days and Tokyo's session runs in New York's evening, so from
// 19:00 the sessions of the next day quote the header's prices while New York's day goes on: the holdings rows and the
// value chart's end of a range up to today agree with the header at every moment.
TEST(PortfolioValueOnScreenFlow, AForeignPortfolioShowsOneValueAtEveryHourOfTheDay)
{
    WindowFlow flow(at(3, 4, 17, 30), threeExchanges());
    const auto acme = flow.provider->equityInfo(QStringLiteral("ACME"));
    const auto toyo = flow.provider->equityInfo(QStringLiteral("TOYO"));
    const Date deposited = day(2024, 2, 26), bought = day(2024, 2, 27);
    // CA$500, US$1,000 and ¥200,000, of which 20 ACME for US$364 and 40 TOYO for ¥100,400.
    const auto portfolio = flow.addPortfolio(
        "Abroad", "CAD",
        {entry(Kind::transfer(money("CAD", "500")), deposited), entry(Kind::transfer(money("USD", "1000")), deposited),
         entry(Kind::transfer(money("JPY", "200000")), deposited), entry(buy(acme, "364.00", "20"), bought),
         entry(buy(toyo, "100400", "40", "JPY", "913.64"), bought)});
    PaintWatch watch(flow);
    flow.open(3600, 0.2);
    flow.click(portfolio);

    // What the holdings are worth at the market's prices of the moment.
    const auto worth = [&] {
        const auto price = [&](const char* symbol) {
            return moneyValue(flow.market.price(QString::fromLatin1(symbol)));
        };
        return dec("500") + (dec("636") + dec("20") * price("ACME")) * price("USDCAD=X") +
               (dec("99600") + dec("40") * price("TOYO")) * price("JPYCAD=X");
    };
    const struct {
        const char* when;
        Date now;
        std::map<QString, QString> prices; // of the sessions running then
    } moments[] = {
        {"Tuesday 8:00, before New York opens", at(3, 5, 8), {{"USDCAD=X", "1.3561"}, {"JPYCAD=X", "0.009063"}}},
        {"Tuesday 11:00, in session",
         at(3, 5, 11),
         {{"ACME", "19.80"}, {"USDCAD=X", "1.3566"}, {"JPYCAD=X", "0.009066"}}},
        {"Tuesday 17:30, after the close", at(3, 5, 17, 30), {{"USDCAD=X", "1.3574"}, {"JPYCAD=X", "0.009071"}}},
        {"Tuesday 19:30, after midnight in London, Tokyo open",
         at(3, 5, 19, 30),
         {{"USDCAD=X", "1.3583"}, {"JPYCAD=X", "0.009081"}, {"TOYO", "2585"}}},
        {"Tuesday 23:30, late in the evening",
         at(3, 5, 23, 30),
         {{"USDCAD=X", "1.3587"}, {"JPYCAD=X", "0.009084"}, {"TOYO", "2591"}}},
        {"Wednesday 0:30, after midnight in New York",
         at(3, 6, 0, 30),
         {{"USDCAD=X", "1.3589"}, {"JPYCAD=X", "0.009086"}, {"TOYO", "2588"}}},
        {"Saturday noon", at(3, 9, 12), {}},
        {"Sunday 20:00, Monday's sessions open in London and Tokyo",
         at(3, 10, 20),
         {{"USDCAD=X", "1.3622"}, {"JPYCAD=X", "0.009117"}, {"TOYO", "2617"}}},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.when);
        watch.step = moment.when;
        flow.moveMarket(moment.now, moment.prices);
        // Shown afresh, as selecting it in the source list does, over the past month up to today.
        flow.pane->setCurrentPortfolio(portfolio);
        flow.choosePreset("Past month");
        const auto settled = [&] {
            return (moneyValue(flow.pane->currentValueLabel->text()) - worth()).abs() <= dec("0.005") &&
                   flow.holdsSnapshotsUpToToday() && !flow.pane->awaitsSnapshots() && !flow.disagreement();
        };
        ASSERT_TRUE(spinUntil(settled, std::chrono::seconds(20)))
            << "header " << flow.pane->currentValueLabel->text().toStdString() << ", worth " << worth().toStdString()
            << ", " << flow.disagreement().value_or("");
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
    }
    EXPECT_EQ(watch.disagreements, std::vector<std::string>{});
}

// How users start: shares journaled in from another broker, with no cash at all, and a portfolio in Canadian dollars
// holding a New York and a Tokyo equity bought with dollars and yen, none of it in Canadian dollars. Seen from Los
// Angeles late on a Tuesday, after Tokyo's Wednesday session has closed, and from Sydney through a day and a weekend,
// over the past month up to today, every holding is valued at the header's prices: each holdings row shows a price
// and a value, the rows add up to the header, the value chart ends at it with a band for each equity held, and the
// pie gives each a slice.
TEST(PortfolioValueOnScreenFlow, EveryHoldingIsValuedAtTheHeadersPricesWhereverTheUserIs)
{
    const Calendar losAngeles(QStringLiteral("America/Los_Angeles")), sydney(QStringLiteral("Australia/Sydney"));
    struct Moment {
        const char* when;
        Date now;
        std::map<QString, QString> prices; // of the sessions running then
    };
    const struct {
        const char* zone;
        std::vector<Moment> moments; // in time order
    } users[] = {
        {"America/Los_Angeles",
         {{"Tuesday 12:30, New York in session",
           timeIn(losAngeles, 2024, 1, 16, 12, 30),
           {{"ACME", "20.61"}, {"USDCAD=X", "1.3606"}, {"JPYCAD=X", "0.009105"}}},
          {"Tuesday 22:30, Tokyo's Wednesday session closed",
           timeIn(losAngeles, 2024, 1, 16, 22, 30),
           {{"USDCAD=X", "1.3615"}, {"JPYCAD=X", "0.009112"}}}}},
        {"Australia/Sydney",
         {{"Wednesday 7:30, New York's Tuesday session running",
           timeIn(sydney, 2024, 1, 17, 7, 30),
           {{"ACME", "20.62"}, {"USDCAD=X", "1.3607"}, {"JPYCAD=X", "0.009106"}}},
          {"Wednesday 9:00, New York's Tuesday session closed",
           timeIn(sydney, 2024, 1, 17, 9),
           {{"USDCAD=X", "1.3608"}, {"JPYCAD=X", "0.009107"}}},
          {"Wednesday 12:00, Tokyo in session",
           timeIn(sydney, 2024, 1, 17, 12),
           {{"TOYO", "2613"}, {"USDCAD=X", "1.3611"}, {"JPYCAD=X", "0.009109"}}},
          {"Wednesday 18:00, Tokyo closed", timeIn(sydney, 2024, 1, 17, 18), {{"USDCAD=X", "1.3616"}}},
          {"Saturday noon", timeIn(sydney, 2024, 1, 20, 12), {}},
          {"Monday 8:00, before the week's first session", timeIn(sydney, 2024, 1, 22, 8), {}}}},
    };
    for (const auto& user : users) {
        const auto restoreZone = userTimeZone(user.zone);
        WindowFlow flow(user.moments.front().now, threeExchanges(QDate(2024, 1, 2), QDate(2024, 1, 26)),
                        Calendar::current());
        const auto acme = flow.provider->equityInfo(QStringLiteral("ACME"));
        const auto toyo = flow.provider->equityInfo(QStringLiteral("TOYO"));
        const Date deposited = day(2024, 1, 3), bought = day(2024, 1, 4);
        // 100 ACME and nothing else.
        const auto journaled = flow.addPortfolio(
            "Journaled", "USD", {entry(Kind(Kind::JournaledShares{acme, dec("100"), dec("1850")}), bought)});
        // US$1,000 and ¥200,000, of which 20 ACME for US$370 and 40 TOYO for ¥100,800.
        const auto abroad = flow.addPortfolio("Abroad", "CAD",
                                              {entry(Kind::transfer(money("USD", "1000")), deposited),
                                               entry(Kind::transfer(money("JPY", "200000")), deposited),
                                               entry(buy(acme, "370.00", "20"), bought),
                                               entry(buy(toyo, "100800", "40", "JPY", "909.22"), bought)});
        // What each holds at the market's prices of the moment.
        const auto price = [&](const char* symbol) {
            return moneyValue(flow.market.price(QString::fromLatin1(symbol)));
        };
        const std::vector<std::pair<std::shared_ptr<Portfolio>, std::function<Decimal()>>> portfolios{
            {journaled, [&] { return dec("100") * price("ACME"); }},
            {abroad,
             [&] {
                 return (dec("630") + dec("20") * price("ACME")) * price("USDCAD=X") +
                        (dec("99200") + dec("40") * price("TOYO")) * price("JPYCAD=X");
             }},
        };
        PaintWatch watch(flow);
        flow.open(3600, 0.2);

        for (const Moment& moment : user.moments) {
            flow.moveMarket(moment.now, moment.prices);
            for (const auto& shown : portfolios) {
                const auto& portfolio = shown.first;
                const auto& worth = shown.second;
                const std::string where =
                    std::string(user.zone) + ", " + moment.when + ", " + portfolio->name.toStdString();
                SCOPED_TRACE(where);
                watch.step = where;
                flow.click(portfolio);
                flow.choosePreset("Past month");
                const auto settled = [&] {
                    const Decimal shownValue = moneyValue(flow.pane->currentValueLabel->text());
                    return flow.pane->currentPortfolio() == portfolio && !shownValue.isNaN() &&
                           (shownValue - worth()).abs() <= dec("0.005") && flow.holdsSnapshotsUpToToday() &&
                           !flow.pane->awaitsSnapshots();
                };
                ASSERT_TRUE(spinUntil(settled, std::chrono::seconds(20)))
                    << "header " << flow.pane->currentValueLabel->text().toStdString() << ", worth "
                    << worth().toStdString();
                const QString header = flow.pane->currentValueLabel->text();
                const Decimal total = moneyValue(header);

                // Every row has its value, and each equity its price; together they make the header.
                const PortfolioHoldingsViewController& holdings = flow.holdings();
                const auto& entries = holdings.assetEntries();
                Decimal rows;
                for (int k = 0; k < static_cast<int>(entries.size()); ++k) {
                    const QString value = holdings.cellValue(QStringLiteral("marketValue"), k).toString();
                    EXPECT_FALSE(value.isEmpty()) << "no value in row " << k;
                    if (entries[size_t(k)].equityInfo())
                        EXPECT_FALSE(holdings.cellValue(QStringLiteral("marketPrice"), k).toString().isEmpty())
                            << "no price for " << entries[size_t(k)].equityInfo()->symbol().toStdString();
                    rows += moneyValue(value);
                }
                EXPECT_LE((rows - total).abs(), Decimal(int64_t(entries.size())) * dec("0.005"))
                    << "the rows add up to " << rows.toStdString() << ", the header shows " << header.toStdString();

                // The value chart ends at the header, with a band that reaches the last day for each equity held.
                const auto end = flow.pane->performanceChartView->prescribedClosingValue();
                EXPECT_TRUE(end && std::abs(*end - total.toDouble()) <= 0.005)
                    << "the chart ends at " << (end ? std::to_string(*end) : "nothing");
                const double lastDay =
                    static_cast<double>(flow.pane->currentData.snapshotGroup->sortedSnapshots().size() - 1);
                std::map<QString, double> bandEnds;
                if (const auto& data = flow.pane->performanceChartView->barLineChart()->data(); data && data->lineData)
                    for (const auto& set : data->lineData->dataSets())
                        if (const auto& band = dynamic_cast<const LineChartDataSet&>(*set);
                            !band.entries().empty() && band.entries().back().x == lastDay)
                            bandEnds[band.label()] = band.entries().back().y;
                // And the pie a slice of each.
                std::map<QString, double> slices;
                if (const auto pie = holdings.pieDataSet())
                    for (const auto& slice : pie->entries())
                        slices[slice.label] = slice.value;
                for (const auto& held : entries)
                    if (const auto equity = held.equityInfo()) {
                        EXPECT_TRUE(bandEnds.contains(equity->symbol())) << equity->symbol().toStdString();
                        EXPECT_GT(slices[equity->symbol()], 0) << equity->symbol().toStdString();
                    }
                EXPECT_EQ(flow.disagreement(), std::nullopt);
                EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});

                // As the window shows them.
                const QImage picture = grabWindow(flow.window.get());
                EXPECT_EQ(cellsNotShowingTheirText(picture, *holdings.holdingsTableView()), std::vector<std::string>{});
                EXPECT_TRUE(showsText(picture,
                                      rectInWindow(flow.pane->currentValueLabel, flow.pane->currentValueLabel->rect()),
                                      header, flow.pane->currentValueLabel->font()));
            }
        }
        EXPECT_EQ(watch.disagreements, std::vector<std::string>{});
    }
}

// The window stays open across midnight, west and east of the exchanges, over a month's end and over New Year: the
// range the user chose stays as chosen, and the presets chosen after midnight end on the new today, "All time" too,
// as the holdings then say ("Current holdings").
TEST(PortfolioValueOnScreenFlow, ThePresetsEndTodayAfterMidnightWithTheWindowOpen)
{
    const struct {
        const char* zone;
        QDate before;                // the day that ends while the window is open
        YearMonthDay pastMonthStart; // of the past month up to the day after it
        QString yearPreset;          // a year the presets list after midnight, by its title
    } cases[] = {
        {"Pacific/Honolulu", QDate(2024, 1, 16), {2023, 12, 18}, QStringLiteral("2023")},
        {"America/New_York", QDate(2023, 12, 31), {2023, 12, 2}, QStringLiteral("2023")},
        {"Australia/Sydney", QDate(2024, 1, 16), {2023, 12, 18}, QStringLiteral("2023")},
        {"Pacific/Auckland", QDate(2023, 12, 31), {2023, 12, 2}, QStringLiteral("2023")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const auto restoreZone = userTimeZone(c.zone);
        const Calendar calendar = Calendar::current();
        const QDate after = c.before.addDays(1);
        const YearMonthDay today(after.year(), after.month(), after.day());
        const YearMonthDay yesterday(c.before.year(), c.before.month(), c.before.day());
        const Date beforeMidnight(
            timeIn(calendar, c.before.year(), c.before.month(), c.before.day(), 23, 59).secondsSince1970 + 58);
        WindowFlow flow(beforeMidnight, threeExchanges(QDate(2023, 11, 1), QDate(2024, 1, 26)), calendar);
        const auto acme = flow.provider->equityInfo(QStringLiteral("ACME"));
        const Date first = timeIn(calendar, 2023, 11, 6, 12);
        const auto portfolio = flow.addPortfolio("Open", "USD",
                                                 {entry(Kind::transfer(money("USD", "1000")), first),
                                                  entry(buy(acme, "450.00", "25"), timeIn(calendar, 2023, 11, 7, 12))});
        flow.open(3600, 3600);
        flow.click(portfolio);
        flow.choosePreset("Past month");
        QueryDatesPicker& picker = *flow.pane->queryDatesPicker;
        ASSERT_TRUE(spinUntil([&] { return flow.holdsSnapshotsUpToToday(); }, std::chrono::seconds(20)));
        EXPECT_EQ(picker.endDate(), yesterday);
        EXPECT_EQ(flow.holdings().titleLabel()->text(), "Current holdings");

        // Past midnight the pane builds its presets again: their days, and the end picker's last day, end today.
        flow.setNow(Date(beforeMidnight.secondsSince1970 + 5));
        ASSERT_TRUE(spinUntil([&] { return picker.endDatePicker()->maximumDate() == after; }, std::chrono::seconds(5)))
            << picker.endDatePicker()->maximumDate().toString().toStdString();
        EXPECT_EQ(picker.presets().at(0).range(picker.today(), picker.calendar()).end, today);
        EXPECT_TRUE(std::any_of(picker.presets().begin(), picker.presets().end(),
                                [&](const auto& preset) { return preset.title == c.yearPreset; }));
        // The days shown stay those the user chose, now a range of its own.
        EXPECT_EQ(picker.endDate(), yesterday);
        EXPECT_EQ(picker.presetPopUpButton()->itemText(0), "Custom Range");

        const struct {
            const char* preset;
            YearMonthDay start;
        } chosen[] = {
            {"Past month", c.pastMonthStart},
            {"Year to date", {after.year(), 1, 1}},
            {"All time", {2023, 11, 6}},
        };
        for (const auto& choice : chosen) {
            SCOPED_TRACE(choice.preset);
            flow.choosePreset(choice.preset);
            EXPECT_EQ(picker.startDate(), choice.start);
            EXPECT_EQ(picker.endDate(), today);
            EXPECT_EQ(picker.presetPopUpButton()->itemText(0), QLatin1String(choice.preset));
            EXPECT_TRUE(spinUntil([&] { return flow.holdsSnapshotsUpToToday(); }, std::chrono::seconds(20)));
            EXPECT_EQ(flow.holdings().titleLabel()->text(), "Current holdings");
        }
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
    }
}

namespace {

// An amount as the header's gain or a holdings row's gain writes it, with its sign: "▼ -$80.00", "($150.00)".
Decimal signedAmount(const QString& text)
{
    const Decimal amount = moneyValue(text).abs();
    const bool negative =
        text.contains(u'(') || text.contains(u'-') || text.contains(u'\u2212') || text.contains(QStringLiteral("▼"));
    return negative ? Decimal() - amount : amount;
}

} // namespace

// Shares journaled in from another broker bring their cost base, in the portfolio's currency whatever currency the
// equity trades in, and count as put in (journaled out: as taken out): the gain the header and the source list show,
// and the value chart's last total above its net-deposits line, is the sum of the holdings rows' gains. One portfolio
// of journal entries alone, one beside cash deposited and shares bought with it.
TEST(PortfolioValueOnScreenFlow, TheGainOfJournaledSharesIsTheSumOfTheHoldingsGains)
{
    const auto restoreZone = userTimeZone("America/Los_Angeles");
    const Calendar calendar = Calendar::current();
    WindowFlow flow(timeIn(calendar, 2024, 1, 16, 12, 30), threeExchanges(QDate(2024, 1, 2), QDate(2024, 1, 26)),
                    calendar);
    const auto acme = flow.provider->equityInfo(QStringLiteral("ACME"));
    const auto toyo = flow.provider->equityInfo(QStringLiteral("TOYO"));
    const Date deposited = day(2024, 1, 3), moved = day(2024, 1, 4), movedOut = day(2024, 1, 8);
    const auto journal = [](const std::shared_ptr<EquityInfo>& equity, const char* shares, const char* costBase) {
        return Kind(Kind::JournaledShares{equity, dec(shares),
                                          costBase ? std::optional<Decimal>(dec(costBase)) : std::nullopt});
    };
    const struct {
        std::shared_ptr<Portfolio> portfolio;
        const char* putIn; // on the last day: deposits and the cost base journaled in, less that journaled out
    } shown[] = {
        // 100 ACME at a cost base of CA$2,500, of which 30 journaled out (CA$750), and 40 TOYO at CA$900.
        {flow.addPortfolio("Journaled", "CAD",
                           {entry(journal(acme, "100", "2500"), moved), entry(journal(toyo, "40", "900"), moved),
                            entry(journal(acme, "-30", nullptr), movedOut)}),
         "2650"},
        // CA$2,000 deposited, 10 ACME bought with CA$250 of it, 40 TOYO journaled in at CA$900, 10 of them out.
        {flow.addPortfolio("Mixed", "CAD",
                           {entry(Kind::transfer(money("CAD", "2000")), deposited),
                            entry(buy(acme, "250.00", "10", "CAD"), moved), entry(journal(toyo, "40", "900"), moved),
                            entry(journal(toyo, "-10", nullptr), movedOut)}),
         "2675"},
    };
    PaintWatch watch(flow);
    flow.open(3600, 0.2);
    for (const auto& [portfolio, putIn] : shown) {
        SCOPED_TRACE(portfolio->name.toStdString());
        watch.step = portfolio->name.toStdString();
        flow.click(portfolio);
        flow.choosePreset("Past month");
        ASSERT_TRUE(spinUntil(
            [&] {
                return flow.pane->currentPortfolio() == portfolio && flow.holdsSnapshotsUpToToday() &&
                       !flow.pane->awaitsSnapshots() && !moneyValue(flow.pane->currentValueLabel->text()).isNaN();
            },
            std::chrono::seconds(20)));

        // The header's gain, and the source list's.
        const QString summary = flow.pane->summaryText().string();
        const auto isolate = summary.indexOf(u'\u2068'), closing = summary.indexOf(u'\u2069');
        ASSERT_TRUE(isolate > 0 && closing > isolate) << summary.toStdString();
        const QString gainText = summary.mid(isolate + 1, closing - isolate - 1);
        const Decimal gain = signedAmount(summary.mid(1, closing - 1)); // after the opening parenthesis
        EXPECT_TRUE(flow.row(portfolio)->changeField()->text().contains(gainText))
            << flow.row(portfolio)->changeField()->text().toStdString() << " / " << gainText.toStdString();

        // The rows' gains.
        const PortfolioHoldingsViewController& holdings = flow.holdings();
        Decimal rows;
        int equities = 0;
        for (int k = 0; k < static_cast<int>(holdings.assetEntries().size()); ++k) {
            if (!holdings.assetEntries()[size_t(k)].equityInfo())
                continue;
            const QString rowGain =
                holdings.cellValue(QStringLiteral("marketGain"), k).value<AttributedText>().string();
            ASSERT_FALSE(rowGain.isEmpty()) << "row " << k;
            rows += signedAmount(rowGain);
            ++equities;
        }
        EXPECT_EQ(equities, 2);
        EXPECT_LE((gain - rows).abs(), dec("0.01"))
            << "header " << gain.toStdString() << ", rows " << rows.toStdString();

        // The value chart: its net-deposits line stands at what was put in, and its last total less that is the gain.
        const auto& data = flow.pane->performanceChartView->barLineChart()->data();
        ASSERT_TRUE(data && data->lineData);
        const LineChartDataSet* netDeposits = nullptr;
        for (const auto& set : data->lineData->dataSets())
            if (set->label() == QLatin1String("Net Deposits"))
                netDeposits = dynamic_cast<const LineChartDataSet*>(set.get());
        ASSERT_TRUE(netDeposits && !netDeposits->entries().empty());
        const double lastDeposits = netDeposits->entries().back().y;
        EXPECT_NEAR(lastDeposits, dec(putIn).toDouble(), 0.005);
        // Before the first entry nothing was put in.
        EXPECT_EQ(netDeposits->entries().front().y, 0);
        const auto end = flow.pane->performanceChartView->prescribedClosingValue();
        ASSERT_TRUE(end.has_value());
        EXPECT_NEAR(*end - lastDeposits, gain.toDouble(), 0.01);
        EXPECT_EQ(flow.disagreement(), std::nullopt);
        EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
    }
    EXPECT_EQ(watch.disagreements, std::vector<std::string>{});
}

// How many users start: a new dollar portfolio, "Moved", imports 100 GOOG and 300 FPH.NZ journaled in from another
// broker. FPH.NZ is an Auckland equity in New Zealand dollars that nobody has asked about yet, so its currency is not
// known when the pane first asks for the portfolio's days; its own answer tells it. At every paint the holdings rows
// and the value chart agree with the header, and once the header values the portfolio, each holdings row has its
// price and value, the pie a slice of each equity and the value chart a band of each.
TEST(PortfolioValueOnScreenFlow, SharesImportedInACurrencyNotYetKnownAreValuedAsSoonAsTheHeaderValuesThem)
{
    WindowFlow flow(at(3, 5, 11), movedShares());
    // GOOG's days come only after the watchlist has quoted the New Zealand dollar, as when the service is slow to
    // give days: the pane's first answer then lands with the rate's recent quote already known, so no later refresh
    // of the rate moves the pane to ask again, and only the answer itself can tell that FPH.NZ was described since.
    const auto quotesNzd = [](const FakeYahooServer::Request& request) {
        return request.queryValue(QStringLiteral("symbols")).split(',').contains(QStringLiteral("NZDUSD=X"));
    };
    flow.server.on("/v8/finance/chart/GOOG", [&](const FakeYahooServer::Request& request) {
        FakeYahooServer::Response response{200, flow.market.chartAnswer(request)};
        const auto quotes = flow.server.requests("/v7/finance/quote");
        if (request.queryValue(QStringLiteral("interval")) == QLatin1String("1d") &&
            std::none_of(quotes.begin(), quotes.end(), quotesNzd))
            response.delay = std::chrono::seconds(3);
        return response;
    });
    const auto portfolio = flow.addPortfolio("Moved", "USD", {});
    PaintWatch watch(flow);
    flow.open(3600, 0.5);
    flow.click(portfolio);
    ASSERT_TRUE(spinUntil([&] { return flow.pane->currentPortfolio() == portfolio; }, std::chrono::seconds(20)));

    using Field = PortfolioTransactionsImportField;
    const auto journal = [](const char* symbol, const char* shares, const char* costBase) {
        return PortfolioTransactionsImporter::Row{{Field::tradeDate, QStringLiteral("2024-02-28")},
                                                  {Field::type, QStringLiteral("journal")},
                                                  {Field::symbol, QString::fromLatin1(symbol)},
                                                  {Field::numberOfShares, QString::fromLatin1(shares)},
                                                  {Field::costBaseAdded, QString::fromLatin1(costBase)}};
    };
    const auto importer = std::make_shared<PortfolioTransactionsImporter>(portfolio, nullptr);
    importer->inspectSamples({{Field::tradeDate, {QStringLiteral("2024-02-28")}}});
    watch.step = "the import";
    importer->importRow(journal("GOOG", "100", "15000"));
    importer->importRow(journal("FPH.NZ", "300", "9000"));
    importer->commitImport();
    ASSERT_EQ(portfolio->transactions().size(), 2u);
    const auto fph = portfolio->transactions()[1]->basic.kind.equity();
    ASSERT_TRUE(fph && fph->symbol() == QLatin1String("FPH.NZ"));
    EXPECT_EQ(fph->currency(), Currency::XXX()) << "FPH.NZ is described before the pane asks for its days";

    const auto price = [&](const char* symbol) { return moneyValue(flow.market.price(QString::fromLatin1(symbol))); };
    const auto worth = [&] { return dec("100") * price("GOOG") + dec("300") * price("FPH.NZ") * price("NZDUSD=X"); };
    watch.step = "after the import";
    const auto settled = [&] {
        const Decimal shownValue = moneyValue(flow.pane->currentValueLabel->text());
        return !shownValue.isNaN() && (shownValue - worth()).abs() <= dec("0.005") && flow.holdsSnapshotsUpToToday() &&
               !flow.pane->awaitsSnapshots() && !flow.disagreement();
    };
    ASSERT_TRUE(spinUntil(settled, std::chrono::seconds(20)))
        << "header " << flow.pane->currentValueLabel->text().toStdString() << ", worth " << worth().toStdString()
        << ", " << flow.disagreement().value_or("");

    const PortfolioHoldingsViewController& holdings = flow.holdings();
    const auto& entries = holdings.assetEntries();
    std::map<QString, double> slices;
    if (const auto pie = holdings.pieDataSet())
        for (const auto& slice : pie->entries())
            slices[slice.label] = slice.value;
    std::map<QString, double> bandEnds;
    const double lastDay = static_cast<double>(flow.pane->currentData.snapshotGroup->sortedSnapshots().size() - 1);
    if (const auto& data = flow.pane->performanceChartView->barLineChart()->data(); data && data->lineData)
        for (const auto& set : data->lineData->dataSets())
            if (const auto& band = dynamic_cast<const LineChartDataSet&>(*set);
                !band.entries().empty() && band.entries().back().x == lastDay)
                bandEnds[band.label()] = band.entries().back().y;
    for (int k = 0; k < static_cast<int>(entries.size()); ++k) {
        const auto equity = entries[size_t(k)].equityInfo();
        ASSERT_TRUE(equity);
        const std::string symbol = equity->symbol().toStdString();
        EXPECT_FALSE(holdings.cellValue(QStringLiteral("marketPrice"), k).toString().isEmpty()) << symbol;
        EXPECT_FALSE(holdings.cellValue(QStringLiteral("marketValue"), k).toString().isEmpty()) << symbol;
        EXPECT_GT(slices[equity->symbol()], 0) << symbol;
        EXPECT_TRUE(bandEnds.contains(equity->symbol())) << symbol;
    }
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(flow.pane->performanceWarningLabel->isHidden())
        << flow.pane->performanceWarningLabel->text().toStdString();
    const QImage picture = grabWindow(flow.window.get());
    EXPECT_EQ(cellsNotShowingTheirText(picture, *holdings.holdingsTableView()), std::vector<std::string>{});
    EXPECT_EQ(watch.disagreements, std::vector<std::string>{});
    EXPECT_EQ(flow.presentedErrors, std::vector<std::string>{});
}
