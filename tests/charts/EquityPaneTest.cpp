/*
 * Checks the equity pane's labels, summary sentence, watchlist button, tabs and alerts. The
 * fixture builds the pane with two recording scenario tabs and a scripted-provider equity priced
 * 12.5 against a previous close of 10. Its clock is fixed at 12:30 New York time on 31 May 2024.
 * Tests set an equity or a document model, post refresh or data-source notifications, or answer a
 * held provider's requests one by one, so the order of answers is under the test's control. Drawn
 * results are checked by reading text out of rendered window images, and alerts are found as the
 * pane's visible Alert children.
 */
#include "EquityViewController.h"

#include "../import_export/ScopedLocale.h"
#include "Alert.h"
#include "ChartTestSupport.h"
#include "EquityTestSupport.h"
#include "FigureRuns.h"
#include "Formatting.h"
#include "HistoryViewController.h"
#include "OverviewViewController.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "QuoteChartView.h"
#include "QuoteDataSourceDidChange.h"
#include "QuoteProviderError.h"
#include "QuoteServiceUnreachable.h"
#include "RelativeDateTimeFormatter.h"
#include "RenderedView.h"
#include "ScriptedQuoteProvider.h"
#include "WatchlistEquitiesDidRefresh.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::dec;
using test::newYorkDate;

// A scenario tab that records what the pane gives it.
class RecordingScenarioTab : public EquityScenarioTab {
public:
    // The widget is parented to the widget the pane's factory passes in, so that parent owns it
    // and this class never deletes it.
    RecordingScenarioTab(Role role, QWidget* parent) : m_role(role), m_widget(new QWidget(parent)) {}

    std::shared_ptr<EquityInfo> currentEquity() const override { return m_equity; }
    // Each assignment is counted, even of the same or a null equity, so tests can tell whether the
    // pane reassigned its tabs at all.
    void setCurrentEquity(std::shared_ptr<EquityInfo> equity) override
    {
        m_equity = std::move(equity);
        ++equityAssignments;
    }
    // Only a weak reference is kept, so this returns null once every owner of the model has let it
    // go.
    std::shared_ptr<WorkspaceDocument::Model> documentModel() const override { return m_model.lock(); }
    void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) override { m_model = std::move(model); }
    QWidget* widget() override { return m_widget; }
    QString title() const override
    {
        // The detail tab's title is what the tab widget must show at index 2.
        return m_role == Role::detail ? QStringLiteral("Scenario") : QStringLiteral("Batch");
    }
    Role role() const override { return m_role; }
    // The handler the pane installs is kept public so a test can call it as the tab itself would.
    void setScenarioHandler(ScenarioHandler handler) override { handOver = std::move(handler); }
    // Only the scenario is recorded; the strategy is ignored.
    void applyScenarioAndStrategy(const InvestmentScenario& scenario, const InvestmentStrategy&) override
    {
        applied.push_back(scenario);
    }

    // Starts at zero and rises on every setCurrentEquity, whatever the value.
    int equityAssignments = 0;
    ScenarioHandler handOver;
    std::vector<InvestmentScenario> applied;

private:
    Role m_role;
    QWidget* m_widget;
    std::shared_ptr<EquityInfo> m_equity;
    std::weak_ptr<WorkspaceDocument::Model> m_model;
};

// A request for quotes, of a range or of the current trading period.
bool isQuotes(const QuoteQuery& query)
{
    // True for either quote alternative and false for an events-only query, so it splits a held
    // provider's pending requests into price requests and event requests.
    return std::holds_alternative<QuoteQuery::Quotes>(query.seeking) ||
           std::holds_alternative<QuoteQuery::CurrentPeriodQuotes>(query.seeking);
}

class EquityPaneTest : public ::testing::Test {
protected:
    EquityPaneTest()
        : pane(nullptr, [](QWidget* parent) {
              std::vector<std::unique_ptr<EquityScenarioTab>> tabs;
              tabs.push_back(std::make_unique<RecordingScenarioTab>(EquityScenarioTab::Role::detail, parent));
              tabs.push_back(std::make_unique<RecordingScenarioTab>(EquityScenarioTab::Role::batch, parent));
              return tabs;
          })
    {
        // 12.5 against a previous close of 10 gives the summary's "+25.00%" and "+$2.50". The 9:30
        // to 16:00 session, seen at 12:30, gives "opened 3 hours ago; closing in 3 hours".
        equity = test::makeEquity(provider, QStringLiteral("ACME"));
        equity->setRecentPrice(dec("12.5"));
        equity->setPreviousClosePrice(dec("10"));
        equity->setRecentDate(newYorkDate(2024, 5, 31, 12, 30));
        equity->setRecentTradingPeriod(DateRange{newYorkDate(2024, 5, 31, 9, 30), newYorkDate(2024, 5, 31, 16)});
        setNow(newYorkDate(2024, 5, 31, 12, 30));
    }

    void setNow(Date now)
    {
        // The lambda captures the instant by value, so every reading of the clock returns the same
        // moment and the relative times stay fixed.
        pane.setClock([now] { return now; });
    }
    // The alerts of the pane on the screen.
    std::vector<Alert*> shownAlerts() const
    {
        std::vector<Alert*> shown;
        // Hidden alerts are skipped, so an alert that has been answered no longer counts.
        for (Alert* alert : pane.findChildren<Alert*>())
            if (alert->isVisible())
                shown.push_back(alert);
        return shown;
    }
    // The static_cast is sound only because the constructor's factory makes RecordingScenarioTab
    // objects in this order.
    RecordingScenarioTab& detail() const { return static_cast<RecordingScenarioTab&>(*pane.scenarioTabs()[0]); }
    RecordingScenarioTab& batch() const { return static_cast<RecordingScenarioTab&>(*pane.scenarioTabs()[1]); }

    // Members are built in declaration order and destroyed in reverse, so the guard is made
    // before, and outlives, the provider, equity and pane.
    test::SettingsGuard settings;
    std::shared_ptr<test::ScriptedQuoteProvider> provider = std::make_shared<test::ScriptedQuoteProvider>();
    std::shared_ptr<EquityInfo> equity;
    // Declared last, the pane is destroyed first, before the equity and provider it uses.
    EquityViewController pane;
};

TEST_F(EquityPaneTest, TheSummaryTellsTheChangeTheTimeAndTheMarketState)
{
    // The change is 12.5 − 10 = 2.50, and 2.50 / 10 = 25%. Each figure and the date sit between
    // U+2068 and U+2069 isolates.
    const QString prefix = QStringLiteral(
        "(\u2068+25.00%\u2069 ▲ \u2068+$2.50\u2069) as of \u2068May 31, 2024 at 12:30:00\u202FPM EDT\u2069. ");
    // With no trading period, the summary stops after the time sentence.
    equity->setRecentTradingPeriod(std::nullopt);
    pane.setCurrentEquity(equity);
    EXPECT_EQ(pane.summary().string(), prefix) << "without a trading period, no word on the market";
    EXPECT_EQ(pane.symbolLabel()->text(), QStringLiteral("ACME"));
    EXPECT_EQ(pane.nameLabel()->text(), QStringLiteral("ACME Corp."));
}

// The market sentence says what the market does at the moment the pane is built, whatever zone its exchange keeps:
// a period that has not started is the session to come.
TEST_F(EquityPaneTest, TheMarketSentenceTellsOpensOpenedOrClosedAtEveryMoment)
{
    const Calendar tokyo(QStringLiteral("Asia/Tokyo"));
    const auto tokyoDate = [&](int64_t day, int64_t hour, int64_t minute = 0) {
        DateComponents components;
        components.year = 2024;
        components.month = 6;
        components.day = day;
        components.hour = hour;
        components.minute = minute;
        // The date is dereferenced unchecked; every component used here names a real Tokyo time.
        return *tokyo.date(components);
    };
    // Friday 31 May in New York, 9:30 to 16:00; Monday 3 June in Tokyo, 9:00 to 15:00.
    const DateRange newYorkFriday{newYorkDate(2024, 5, 31, 9, 30), newYorkDate(2024, 5, 31, 16)};
    // Tokyo keeps UTC+9 and New York UTC−4 in June, so noon Sunday in New York is 01:00 Monday in
    // Tokyo, 8 hours before its 9:00 open.
    const DateRange tokyoMonday{tokyoDate(3, 9), tokyoDate(3, 15)};
    struct Case {
        const char* name;
        const Calendar& exchange;
        DateRange period;
        Date now;
        const char* sentence;
    };
    // Worked times: 8:00 is 90 minutes before the 9:30 open and reads "in 1 hour". Saturday noon
    // is 20 hours after Friday's 16:00 close. Sunday 23:00 is 55 hours after it and reads "2 days
    // ago".
    const std::vector<Case> cases{
        {"New York, before the open", test::newYork(), newYorkFriday, newYorkDate(2024, 5, 31, 8),
         "Market opens \u2068in 1 hour\u2069."},
        {"New York, at the open", test::newYork(), newYorkFriday, newYorkDate(2024, 5, 31, 9, 30),
         "Market opened \u2068in 0 seconds\u2069; closing \u2068in 6 hours\u2069."},
        {"New York, mid-session", test::newYork(), newYorkFriday, newYorkDate(2024, 5, 31, 12, 30),
         "Market opened \u20683 hours ago\u2069; closing \u2068in 3 hours\u2069."},
        {"New York, at the close", test::newYork(), newYorkFriday, newYorkDate(2024, 5, 31, 16),
         "Market closed \u2068in 0 seconds\u2069."},
        {"New York, Saturday", test::newYork(), newYorkFriday, newYorkDate(2024, 6, 1, 12),
         "Market closed \u206820 hours ago\u2069."},
        {"New York, Sunday night", test::newYork(), newYorkFriday, newYorkDate(2024, 6, 2, 23),
         "Market closed \u20682 days ago\u2069."},
        {"Tokyo, Sunday in New York, the session to come", tokyo, tokyoMonday, newYorkDate(2024, 6, 2, 12),
         "Market opens \u2068in 8 hours\u2069."},
        {"Tokyo, a minute before the open", tokyo, tokyoMonday, tokyoDate(3, 8, 59),
         "Market opens \u2068in 1 minute\u2069."},
        {"Tokyo, mid-session", tokyo, tokyoMonday, tokyoDate(3, 12),
         "Market opened \u20683 hours ago\u2069; closing \u2068in 3 hours\u2069."},
        {"Tokyo, after the close", tokyo, tokyoMonday, tokyoDate(3, 18), "Market closed \u20683 hours ago\u2069."},
    };
    for (const Case& c : cases) {
        equity->setCalendar(c.exchange);
        equity->setRecentTradingPeriod(c.period);
        setNow(c.now);
        // The equity is set again after changing the calendar, period and clock, because the
        // sentence is built when the equity is assigned.
        pane.setCurrentEquity(equity);
        // The sentence follows the time of the price and its full stop.
        EXPECT_EQ(pane.summary().string().section(QStringLiteral(". "), 1).toStdString(), c.sentence) << c.name;
    }
}

TEST_F(EquityPaneTest, WithoutAPreviousCloseTheSummaryStartsWithTheTime)
{
    // Without a previous close there is no change to show, so the summary begins with "As of".
    equity->setPreviousClosePrice(std::nullopt);
    pane.setCurrentEquity(equity);
    pane.resize(1000, 600);
    const QString summary =
        QStringLiteral("As of \u2068May 31, 2024 at 12:30:00\u202FPM EDT\u2069. Market opened \u20683 hours ago\u2069; "
                       "closing \u2068in 3 hours\u2069.");
    EXPECT_EQ(pane.summary().string(), summary);
    // The window is rendered to an image, and the summary must be found drawn inside the label's
    // area. On failure, found holds what was read instead.
    const QImage image = test::renderWindow(&pane, QStringLiteral("equity-pane-without-previous-close"));
    QString found;
    EXPECT_TRUE(
        test::showsText(image, test::inWindow(pane.summaryLabel()), summary, pane.summaryLabel()->font(), &found))
        << found.toStdString();
}

// Under locales that write their figures right to left, the summary follows the price from the left and reads as its
// English words do: the change beside the price, "as of" and the date, then the market's relative times, each figure
// whole in its own direction ("۴ ساعت پیش" keeps its number first). Each piece is found by its own drawing.
TEST_F(EquityPaneTest, WindowShowsTheSummarysFiguresInReadingOrderUnderRightToLeftLocales)
{
    // Arabic, Persian and Hebrew locales, each written right to left.
    for (const char* locale : {"ar_SA", "fa_IR", "he_IL"}) {
        SCOPED_TRACE(locale);
        const test::ScopedLocale scoped(locale);
        // A fresh pane is built after the locale is set; the fixture's pane was built before it.
        EquityViewController shown;
        shown.setClock([] { return newYorkDate(2024, 5, 31, 12, 30); });
        shown.resize(1200, 500);
        shown.setCurrentEquity(equity);
        const QImage picture = test::renderWindow(&shown, QStringLiteral("equity-pane-summary-%1").arg(locale));

        // The fixture's trading period and the same fixed instant rebuild the relative times the
        // pane should show.
        const DateRange period = *equity->recentTradingPeriod();
        const Date now = newYorkDate(2024, 5, 31, 12, 30);
        const RelativeDateTimeFormatter relative;
        const QFont font = shown.summaryLabel()->font();
        // The pieces are listed in their English reading order, each built with the same
        // formatting calls and isolates the pane uses.
        const std::vector<test::SentencePiece> pieces{
            {QStringLiteral("the change"),
             Formatting::attributedPriceChange(*equity, equity->previousClosePrice(), equity->recentPrice()).string(),
             font},
            {QStringLiteral("“as of”"), QStringLiteral("as of"), font},
            {QStringLiteral("the date"),
             Formatting::isolated(Formatting::dateTimeFormatter(*equity).stringFromDate(*equity->recentDate())), font},
            {QStringLiteral("“Market opened”"), QStringLiteral("Market opened"), font},
            {QStringLiteral("the opening time"), Formatting::isolated(relative.localizedString(period.lowerBound, now)),
             font},
            {QStringLiteral("“closing”"), QStringLiteral("closing"), font},
            {QStringLiteral("the closing time"), Formatting::isolated(relative.localizedString(period.upperBound, now)),
             font},
        };
        // Reading order is measured from the price's drawn ink, so the price must have drawn
        // something.
        const QRect priceInk = test::inkBounds(picture, test::inWindow(shown.currentPriceLabel()));
        ASSERT_FALSE(priceInk.isEmpty());
        // An empty description means every piece was found in reading order.
        EXPECT_EQ(test::piecesOutOfReadingOrder(picture, test::inWindow(shown.summaryLabel()), pieces,
                                                QFontMetrics(font).height(), priceInk)
                      .toStdString(),
                  "");
    }
}

TEST_F(EquityPaneTest, ThePriceShowsTheMinorUnitsAndAtMostFiveDigits)
{
    // A price keeps at least two decimals and at most five: 12.5 shows as $12.50, and 12.345678
    // rounds to $12.34568.
    for (const auto& [price, text] : std::vector<std::pair<const char*, const char*>>{
             {"12.5", "$12.50"}, {"12.345678", "$12.34568"}, {"0.00001", "$0.00001"}}) {
        equity->setRecentPrice(dec(price));
        pane.setCurrentEquity(equity);
        EXPECT_EQ(pane.currentPriceLabel()->text(), QString::fromUtf8(text)) << price;
    }
    // Without a recent date, the price and summary are emptied while the symbol stays.
    equity->setRecentDate(std::nullopt);
    pane.setCurrentEquity(equity);
    EXPECT_TRUE(pane.currentPriceLabel()->text().isEmpty());
    EXPECT_TRUE(pane.summary().isEmpty());
    EXPECT_EQ(pane.symbolLabel()->text(), QStringLiteral("ACME"));
}

TEST_F(EquityPaneTest, TheWatchlistButtonShowsOnlyForUnwatchedEquitiesOfAWorkspace)
{
    pane.setCurrentEquity(equity);
    // With no document model there is no watchlist to add to, so the button stays hidden.
    EXPECT_TRUE(pane.addToWatchlistButton()->isHidden()) << "without a document model";

    auto model = std::make_shared<WorkspaceDocument::Model>();
    pane.setDocumentModel(model);
    pane.setCurrentEquity(equity);
    EXPECT_FALSE(pane.addToWatchlistButton()->isHidden()) << "an empty watchlist";

    // Another provider's equity with the same symbol is a different equity.
    auto elsewhere = test::makeEquity(std::make_shared<test::ScriptedQuoteProvider>(), QStringLiteral("ACME"));
    // An equity from a different provider does not count as this equity, even with the same
    // symbol.
    model->watchlistEquities = {elsewhere};
    pane.setCurrentEquity(equity);
    EXPECT_FALSE(pane.addToWatchlistButton()->isHidden());

    // The same equity object in the watchlist hides the button.
    model->watchlistEquities.push_back(equity);
    pane.setCurrentEquity(equity);
    EXPECT_TRUE(pane.addToWatchlistButton()->isHidden());

    // A null equity hides the button and clears the price, but keeps the last symbol.
    pane.setCurrentEquity(nullptr);
    EXPECT_TRUE(pane.addToWatchlistButton()->isHidden());
    EXPECT_TRUE(pane.currentPriceLabel()->text().isEmpty());
    EXPECT_EQ(pane.symbolLabel()->text(), QStringLiteral("ACME")) << "the symbol stays";
}

TEST_F(EquityPaneTest, TheButtonHandsTheEquityToTheWatchlist)
{
    std::vector<std::shared_ptr<EquityInfo>> added;
    pane.setAddToWatchlistHandler([&](const std::shared_ptr<EquityInfo>& e) { added.push_back(e); });
    // With no equity set, the action hands nothing over.
    pane.addToWatchlistAction();
    EXPECT_TRUE(added.empty());
    auto model = std::make_shared<WorkspaceDocument::Model>();
    pane.setDocumentModel(model);
    pane.setCurrentEquity(equity);
    // The pane is shown so the button is visible and receives the simulated click.
    pane.show();
    QTest::mouseClick(pane.addToWatchlistButton(), Qt::LeftButton);
    EXPECT_EQ(added, std::vector<std::shared_ptr<EquityInfo>>{equity});
}

TEST_F(EquityPaneTest, TabsAreReassignedOnlyWhenTheSymbolChanges)
{
    // The count is read first because the pane may already have assigned the tabs during
    // construction.
    const int start = detail().equityAssignments;
    pane.setCurrentEquity(nullptr);
    EXPECT_EQ(detail().equityAssignments, start) << "none after none";
    pane.setCurrentEquity(equity);
    EXPECT_EQ(detail().equityAssignments, start + 1);
    EXPECT_EQ(detail().currentEquity(), equity);

    auto sameSymbol = test::makeEquity(std::make_shared<test::ScriptedQuoteProvider>(), QStringLiteral("ACME"));
    sameSymbol->setRecentPrice(dec("99"));
    sameSymbol->setRecentDate(newYorkDate(2024, 5, 31, 12));
    // The tabs' reassignment depends on the symbol alone: an equity from another provider with the
    // same symbol keeps the tabs' equity unchanged.
    pane.setCurrentEquity(sameSymbol);
    EXPECT_EQ(detail().equityAssignments, start + 1) << "same symbol: the tabs keep their equity";
    EXPECT_EQ(pane.currentPriceLabel()->text(), QStringLiteral("$99.00")) << "but the labels are rebuilt";

    // Moving from an equity to none is a change, so both tabs are reassigned to null.
    pane.setCurrentEquity(nullptr);
    EXPECT_EQ(detail().equityAssignments, start + 2);
    EXPECT_EQ(batch().equityAssignments, start + 2);
    EXPECT_EQ(detail().currentEquity(), nullptr);
}

TEST_F(EquityPaneTest, ADataSourceChangeReloadsTheTabsAndATimeZoneChangeOnlyTheLabels)
{
    auto model = std::make_shared<WorkspaceDocument::Model>();
    // The pane passes its model on to its scenario tabs.
    pane.setDocumentModel(model);
    EXPECT_EQ(detail().documentModel(), model);
    pane.setCurrentEquity(equity);
    const int assignments = detail().equityAssignments;
    const size_t requests = provider->requests().size();

    // A data-source change reassigns both tabs and makes four new provider requests.
    QuoteDataSourceDidChange{}.post(&AppDelegate::shared());
    EXPECT_EQ(detail().equityAssignments, assignments + 1);
    EXPECT_EQ(batch().equityAssignments, assignments + 1);
    EXPECT_EQ(provider->requests().size(), requests + 4) << "overview and history fetch quotes and events again";

    // Flipping the time-zone preference changes only the display, yet the history tab makes one
    // new request.
    AppDelegate::shared().setPreferLocalTimeZone(!AppDelegate::shared().preferLocalTimeZone());
    EXPECT_EQ(detail().equityAssignments, assignments + 1);
    EXPECT_EQ(provider->requests().size(), requests + 4 + 1) << "only the history tab reloads its quotes";
}

// The overview and history tabs load together and fail together: a failure they share makes one alert, and
// different ones come one at a time, each taking the keyboard as it shows, so that Return or Escape answers it;
// the pane has the keyboard again after the last.
TEST_F(EquityPaneTest, TheTabsFailuresMakeOneAlertEachAndEachTakesTheKeyboardInTurn)
{
    pane.resize(900, 700);
    // The window must be shown and active for keyboard focus and the active window to be checked.
    pane.show();
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    auto held = std::make_shared<test::HeldQuoteProvider>();
    pane.setCurrentEquity(test::makeEquity(held, QStringLiteral("ACME")));
    // Both tabs' quotes fail alike; the overview's events come without events.
    ASSERT_EQ(held->pending.size(), 4u);
    // answer keeps returning true while a pending request matches. This loop fails every quote
    // request; the next one answers the rest with an empty success.
    while (held->answer(isQuotes, Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable()))) {
    }
    // An empty success does not satisfy the events query, which makes the second alert text
    // checked below.
    while (held->answer([](const QuoteQuery&) { return true; }, Result<QuoteFetchResult>::success({}))) {
    }
    ASSERT_TRUE(test::spinUntil([&] { return !shownAlerts().empty(); }));
    // A short wait lets any later failure arrive before the alerts are counted.
    test::spinFor(std::chrono::milliseconds(100)); // every failure in

    std::vector<QString> texts;
    while (!shownAlerts().empty()) {
        ASSERT_EQ(shownAlerts().size(), 1u) << "alerts on top of one another";
        Alert* alert = shownAlerts().front();
        texts.push_back(alert->text());
        ASSERT_TRUE(test::spinUntil([&] { return QApplication::activeWindow() == alert; }, std::chrono::seconds(2)))
            << "alert " << texts.size() << " does not have the keyboard";
        // Odd alerts are answered with Return and even ones with Escape, so both keys are
        // exercised.
        QTest::keyClick(QApplication::focusWidget(), texts.size() % 2 == 1 ? Qt::Key_Return : Qt::Key_Escape);
        // This bound stops the loop if alerts keep coming.
        ASSERT_LT(texts.size(), 10u);
    }
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Not available."),
                                           QStringLiteral("Fetch result does not satisfy the query.")}));
    EXPECT_TRUE(test::spinUntil([&] { return QApplication::activeWindow() == &pane; }, std::chrono::seconds(2)));
}

// While the quote service cannot be reached, the overview may list the equity's splits and dividends from the quote
// cache: the one alert says that they are shown, whether they come before the failures or after them, rather than
// that nothing is, in two sentences and without the network's words; the chart says in place why it is empty.
TEST_F(EquityPaneTest, OfflineTheAlertSaysWhatTheQuoteCacheShows)
{
    // The failure carries the network's host message; the alert must not repeat it.
    const auto unreachable = Result<QuoteFetchResult>::failure(
        std::make_exception_ptr(QuoteServiceUnreachable(QStringLiteral("Host query1.finance.yahoo.com not found"))));
    QuoteFetchResult dividends;
    dividends.events = std::vector<EquityEvent>{{newYorkDate(2024, 2, 9), EquityEvent::Dividend{dec("0.24")}}};
    const auto isEvents = [](const QuoteQuery& query) {
        return std::holds_alternative<QuoteQuery::EventsOnly>(query.seeking);
    };
    const auto any = [](const QuoteQuery&) { return true; };
    const QString nothingShown = QStringLiteral("The equity's prices and events are shown once it answers again.");
    const QString eventsShown = QStringLiteral("The equity's splits and dividends are shown from the quote cache "
                                               "meanwhile; its prices once it answers again.");
    struct Case {
        const char* symbol;
        bool cachedEvents;
        bool eventsFirst;
        QString shown;
    };
    // EVENTS.BEFORE answers the events before the failures, EVENTS.AFTER answers them after the
    // alert shows, and NO.EVENTS lets everything fail.
    const std::vector<Case> cases{
        {"EVENTS.BEFORE", true, true, eventsShown},
        {"EVENTS.AFTER", true, false, eventsShown},
        {"NO.EVENTS", false, false, nothingShown},
    };
    pane.resize(1000, 800);
    pane.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        auto held = std::make_shared<test::HeldQuoteProvider>();
        // Each case uses a new symbol, since the tabs reload only when the symbol changes.
        pane.setCurrentEquity(test::makeEquity(held, QString::fromLatin1(c.symbol)));
        if (c.eventsFirst)
            ASSERT_TRUE(held->answer(isEvents, Result<QuoteFetchResult>::success(dividends)));
        while (
            held->answer([&](const QuoteQuery& query) { return !c.cachedEvents || !isEvents(query); }, unreachable)) {
        }
        ASSERT_TRUE(test::spinUntil([&] { return !shownAlerts().empty(); }));
        // Here the events arrive after the alert, which must then change to say they are shown.
        if (!c.eventsFirst && c.cachedEvents)
            ASSERT_TRUE(held->answer(any, Result<QuoteFetchResult>::success(dividends)));
        test::spinFor(std::chrono::milliseconds(50));

        ASSERT_EQ(shownAlerts().size(), 1u);
        Alert* alert = shownAlerts().front();
        EXPECT_EQ(alert->text().toStdString(), "The quote service cannot be reached.");
        // The statement says what the network's words would ("Host … not found"): they are not repeated below.
        EXPECT_EQ(alert->informativeText().toStdString(), c.shown.toStdString());

        OverviewViewController* overview = pane.overviewViewController();
        const QImage picture = test::grabWindow(&pane);
        // The chart has no prices, so it must draw its empty-data text in place.
        EXPECT_TRUE(test::drawsNoDataText(picture, overview->quoteChartView()->barLineChart()));
        QTableView* events = overview->eventsTableView();
        ASSERT_EQ(events->model()->rowCount(), c.cachedEvents ? 1 : 0);
        if (c.cachedEvents) {
            // Column 2 holds the dividend amount, which must be drawn as $0.24.
            const QModelIndex amount = events->model()->index(0, 2);
            EXPECT_GE(test::textMatch(picture, test::cellRectInWindow(events, amount), QStringLiteral("$0.24"),
                                      events->font()),
                      test::kShownTextMatch);
        }
        // The alert is accepted before the next case, so each case sees exactly one alert.
        alert->accept();
        test::spinFor(std::chrono::milliseconds(20));
    }
}

TEST_F(EquityPaneTest, WhatTheTabsFailedToLoadTheyAskForAgainOnceARefreshIsAnswered)
{
    auto held = std::make_shared<test::HeldQuoteProvider>();
    pane.setCurrentEquity(test::makeEquity(held, QStringLiteral("ACME")));
    const auto fail = Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable());
    // Everything fails but the overview's events.
    QuoteFetchResult noEvents;
    // An empty events vector is a success that lists no events, not a failure.
    noEvents.events = std::vector<EquityEvent>{};
    ASSERT_TRUE(held->answer(
        [](const QuoteQuery& query) { return std::holds_alternative<QuoteQuery::EventsOnly>(query.seeking); },
        Result<QuoteFetchResult>::success(noEvents)));
    while (held->answer([](const QuoteQuery&) { return true; }, fail)) {
    }
    ASSERT_TRUE(test::spinUntil([&] { return !shownAlerts().empty(); }));
    test::spinFor(std::chrono::milliseconds(50));
    // Accepting every alert leaves none visible for the checks below.
    for (Alert* alert : shownAlerts())
        alert->accept();

    // A portfolio refresh that got no answer asks nothing.
    PortfolioEquitiesDidRefresh{{}, false}.post(nullptr);
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(held->pending.empty());
    // The watchlist's refresh was answered: the quotes of both tabs and the history's events are asked for again,
    // once, also when another refresh comes while they are on their way.
    for (int refresh = 0; refresh < 2; ++refresh)
        WatchlistEquitiesDidRefresh{}.post(nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return held->pending.size() == 3; }));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(held->pending.size(), 3u);
    EXPECT_EQ(std::count_if(held->pending.begin(), held->pending.end(),
                            [](const auto& request) { return isQuotes(request.query); }),
              2);

    // Failing again, they raise no alert: the user asked for none of them. The next answered refresh asks again,
    // and what comes is shown.
    while (held->answer([](const QuoteQuery&) { return true; }, fail)) {
    }
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(shownAlerts().empty());
    // An answered portfolio refresh retries the same three requests.
    PortfolioEquitiesDidRefresh{{}, true}.post(nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return held->pending.size() == 3; }));
    QuoteFetchResult quotes;
    quotes.quotes = test::dailyQuotes({{"10", "11"}, {"11", "12"}});
    // Only the quote requests are answered, with two daily quotes, which both tabs must then hold.
    while (held->answer(isQuotes, Result<QuoteFetchResult>::success(quotes))) {
    }
    ASSERT_TRUE(test::spinUntil([&] {
        return pane.overviewViewController()->currentQuotes().size() == 2 &&
               pane.historyViewController()->currentQuotes().size() == 2;
    }));
}

TEST_F(EquityPaneTest, TheScenarioTabsHandScenariosToEachOther)
{
    QTabWidget* tabs = pane.tabViewController();
    // The four tabs are the overview, the history, and the two scenario tabs in factory order, so
    // index 2 is the detail tab.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Scenario"));
    ASSERT_TRUE(detail().handOver && batch().handOver);

    InvestmentScenario scenario;
    // Handing over from the detail tab selects the batch tab and applies the scenario there once;
    // the reverse is checked next.
    detail().handOver(scenario, InvestmentStrategy());
    EXPECT_EQ(tabs->currentWidget(), batch().widget());
    EXPECT_EQ(batch().applied.size(), 1u);

    batch().handOver(scenario, InvestmentStrategy());
    EXPECT_EQ(tabs->currentWidget(), detail().widget());
    EXPECT_EQ(detail().applied.size(), 1u);
}

} // namespace
} // namespace quorvel
