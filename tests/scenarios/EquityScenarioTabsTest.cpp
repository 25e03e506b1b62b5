#include "EquityScenarioTabs.h"

#include "Alert.h"
#include "CombinedChartView.h"
#include "Dispatch.h"
#include "EventLoop.h"
#include "HistoryViewController.h"
#include "QuoteChartView.h"
#include "QuoteServiceUnreachable.h"
#include "RenderedView.h"
#include "ScenarioBatchDataSource.h"
#include "ScenarioBatchViewController.h"
#include "ScenarioDetailDataSource.h"
#include "ScenarioDetailViewController.h"
#include "ScenarioStrategyViewController.h"
#include "ScenarioTableModel.h"
#include "ScenarioTestSupport.h"
#include "ScriptedQuoteProvider.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "WatchlistEquitiesDidRefresh.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel {
namespace {

using namespace quorvel::test;

// The equity pane with the application's two scenario tabs, over the worked example's four daily bars.
class EquityScenarioTabsTest : public ::testing::Test {
protected:
    EquityScenarioTabsTest()
    {
        equity = provider->equityInfo(QStringLiteral("ABC"));
        equity->setCurrency(currency("USD"));
        equity->setCalendar(Calendar());
        provider->setQuotes(QStringLiteral("ABC"), workedExampleBars());
        model->tradingScenarioSettings.detailScenario = workedExampleScenario();
        pane = std::make_unique<EquityViewController>(
            nullptr, makeEquityScenarioTabs([this](QWidget* tab) { return tab ? &undoManager : nullptr; }, &defaults));
        pane->resize(1200, 900);
    }

    ~EquityScenarioTabsTest() override
    {
        // Let runs still under way finish before their provider and equity go.
        spinFor(std::chrono::milliseconds(20));
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    UndoManager undoManager;
    std::shared_ptr<ScriptedQuoteProvider> provider = std::make_shared<ScriptedQuoteProvider>();
    std::shared_ptr<EquityInfo> equity;
    std::shared_ptr<WorkspaceDocument::Model> model = std::make_shared<WorkspaceDocument::Model>();
    std::unique_ptr<EquityViewController> pane;
};

TEST_F(EquityScenarioTabsTest, ThePaneHoldsBothTabsAndMovesScenariosBetweenThem)
{
    QTabWidget* tabs = pane->tabViewController();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Scenario"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Batch"));
    auto* detail = qobject_cast<ScenarioDetailViewController*>(tabs->widget(2));
    auto* batch = qobject_cast<ScenarioBatchViewController*>(tabs->widget(3));
    ASSERT_TRUE(detail && batch);

    pane->setDocumentModel(model);
    pane->setCurrentEquity(equity);
    EXPECT_EQ(detail->documentModel(), model);
    EXPECT_EQ(batch->currentEquity(), equity);
    EXPECT_EQ(detail->undoManager(), &undoManager);
    EXPECT_EQ(batch->undoManager(), &undoManager);

    pane->show();
    tabs->setCurrentWidget(detail);
    ASSERT_TRUE(spinUntil([&] { return detail->scenarioDataSource()->numberOfRows() == 5; }));

    // Make batch: the batch tab comes forward, stores the detail tab's values undoably and runs them.
    detail->makeBatchButton()->click();
    EXPECT_EQ(tabs->currentWidget(), batch);
    ASSERT_TRUE(model->tradingScenarioSettings.batchScenario);
    EXPECT_EQ(model->tradingScenarioSettings.batchScenario->toDateComponents.day, 5);
    EXPECT_EQ(model->tradingScenarioSettings.batchScenario->initialInvestment, dec("1000"));
    EXPECT_EQ(batch->strategyViewController()->scenario().fromDateComponents.day, 2);
    EXPECT_EQ(undoManager.undoActionName(), ScenarioViewController::strategyChangeActionName());
    ASSERT_TRUE(spinUntil([&] { return batch->scenarioDataSource()->numberOfRows() == 4; }));

    // Go to detail with the second day's result: the detail tab comes back with that single day.
    batch->scenarioTableView()->selectRow(1);
    ASSERT_TRUE(batch->goToDetailButton()->isEnabled());
    batch->goToDetailButton()->click();
    EXPECT_EQ(tabs->currentWidget(), detail);
    ASSERT_TRUE(model->tradingScenarioSettings.detailScenario);
    EXPECT_EQ(model->tradingScenarioSettings.detailScenario->fromDateComponents.day, 3);
    EXPECT_EQ(model->tradingScenarioSettings.detailScenario->toDateComponents.day, 3);
    EXPECT_EQ(detail->strategyViewController()->scenario().toDateComponents.day, 3);

    // Undoing puts the detail tab's whole period back.
    undoManager.undo();
    EXPECT_EQ(model->tradingScenarioSettings.detailScenario->toDateComponents.day, 5);
}

// While the quote service cannot be reached, every tab's load fails: the pane tells it in one alert, and the scenario
// tabs say it in the same words, not in a second alert nor in words of their own. Once the service answers again,
// the tab shown runs without being asked.
TEST_F(EquityScenarioTabsTest, OfflineTheScenarioTabsTellTheFailureInThePanesOneAlertAndRunOnceItAnswers)
{
    const QString unreachable = QStringLiteral("The quote service cannot be reached.");
    provider->setAnswer(
        equity->id(), Result<QuoteFetchResult>::failure(QuoteServiceUnreachable(QStringLiteral("Connection refused"))));
    QTabWidget* tabs = pane->tabViewController();
    auto* detail = qobject_cast<ScenarioDetailViewController*>(tabs->widget(2));
    auto* batch = qobject_cast<ScenarioBatchViewController*>(tabs->widget(3));
    ASSERT_TRUE(detail && batch);
    const auto shownAlerts = [&] {
        std::vector<std::string> texts;
        for (Alert* alert : pane->findChildren<Alert*>())
            if (alert->isVisible())
                texts.push_back(alert->text().toStdString() + " / " + alert->informativeText().toStdString());
        return texts;
    };
    pane->setDocumentModel(model);
    pane->setCurrentEquity(equity);
    pane->show();
    for (ScenarioViewController* tab : std::initializer_list<ScenarioViewController*>{detail, batch}) {
        tabs->setCurrentWidget(tab);
        ASSERT_TRUE(spinUntil([&] { return tab->summaryTextLabel()->text() == unreachable; }))
            << tab->summaryTextLabel()->text().toStdString();
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(shownAlerts(), std::vector<std::string>{unreachable.toStdString() +
                                                          " / The equity's prices and events are shown once it "
                                                          "answers again."});
        const QImage picture = renderWindow(pane.get());
        QLabel* summary = tab->summaryTextLabel();
        QString found;
        EXPECT_TRUE(
            showsText(picture, inWindow(summary, summary->contentsRect()), unreachable, summary->font(), &found))
            << found.toStdString();
    }

    // The service answers again; a refresh tells so.
    provider->setQuotes(equity->id(), workedExampleBars());
    for (Alert* alert : pane->findChildren<Alert*>())
        alert->accept();
    WatchlistEquitiesDidRefresh{}.post(nullptr);
    ASSERT_TRUE(spinUntil([&] { return batch->scenarioDataSource()->numberOfRows() > 0; }));
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(shownAlerts(), std::vector<std::string>{});
}

// Choosing an equity while the quote service cannot be reached tells so in one alert across the pane's tabs: once it
// is answered, the tabs the user goes on to say it in place (the history's chart, the scenario tabs' summaries) and
// raise no alert of their own. Another equity chosen is told once again.
TEST_F(EquityScenarioTabsTest, ChoosingAnEquityOfflineRaisesOneAlertInAllAcrossItsTabs)
{
    const QString unreachable = QuoteServiceUnreachable::statement();
    const auto offline =
        Result<QuoteFetchResult>::failure(QuoteServiceUnreachable(QStringLiteral("Connection refused")));
    const auto other = provider->equityInfo(QStringLiteral("XYZ"));
    other->setCurrency(currency("USD"));
    for (const auto& chosen : {equity, other})
        provider->setAnswer(chosen->id(), offline);
    QTabWidget* tabs = pane->tabViewController();
    auto* detail = qobject_cast<ScenarioDetailViewController*>(tabs->widget(2));
    auto* batch = qobject_cast<ScenarioBatchViewController*>(tabs->widget(3));
    ASSERT_TRUE(detail && batch);
    const auto shownAlerts = [&] {
        std::vector<Alert*> shown;
        for (Alert* alert : pane->findChildren<Alert*>())
            if (alert->isVisible())
                shown.push_back(alert);
        return shown;
    };
    pane->setDocumentModel(model);
    pane->show();
    for (const auto& chosen : {equity, other}) {
        SCOPED_TRACE(chosen->symbol().toStdString());
        tabs->setCurrentIndex(0);
        pane->setCurrentEquity(chosen);
        ASSERT_TRUE(spinUntil([&] { return !shownAlerts().empty(); }));
        spinFor(std::chrono::milliseconds(50));
        ASSERT_EQ(shownAlerts().size(), 1u);
        EXPECT_EQ(shownAlerts().front()->text().toStdString(), unreachable.toStdString());
        shownAlerts().front()->accept();

        // The history's chart says it.
        tabs->setCurrentIndex(1);
        CombinedChartView* chart = pane->historyViewController()->quoteChartView()->barLineChart();
        EXPECT_TRUE(chart->noDataText().startsWith(unreachable)) << chart->noDataText().toStdString();
        // The scenario tabs run as they are shown, fail and say it in their summaries, without an alert.
        for (ScenarioViewController* tab : std::initializer_list<ScenarioViewController*>{detail, batch}) {
            tabs->setCurrentWidget(tab);
            ASSERT_TRUE(spinUntil([&] { return tab->summaryTextLabel()->text() == unreachable; }))
                << tab->summaryTextLabel()->text().toStdString();
            spinFor(std::chrono::milliseconds(50));
            EXPECT_TRUE(shownAlerts().empty()) << shownAlerts().front()->text().toStdString();
            const QImage picture = renderWindow(pane.get());
            QLabel* summary = tab->summaryTextLabel();
            QString found;
            EXPECT_TRUE(
                showsText(picture, inWindow(summary, summary->contentsRect()), unreachable, summary->font(), &found))
                << found.toStdString();
        }
        for (Alert* alert : shownAlerts())
            alert->accept();
    }
}

// Answers with the bars that start within the range asked for, as the quote cache and the quote service do.
class BarsInRangeProvider : public QuoteProvider {
public:
    explicit BarsInRangeProvider(std::vector<Quote> bars) : m_bars(std::move(bars)) {}

    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster>, FetchCompletion completion) override
    {
        QuoteFetchResult result;
        result.quotes.emplace();
        for (const Quote& bar : m_bars)
            if (query.dateRange.contains(bar.fromDate))
                result.quotes->push_back(bar);
        result.prices = QuoteQuery::PriceAdjustment::marketNominal;
        result.durableDateRange = query.dateRange;
        DispatchQueue::globalQueue()->async(
            [completion, result] { completion(Result<QuoteFetchResult>::success(result)); });
    }

private:
    const std::vector<Quote> m_bars;
};

// A batch row names its days, and going to its detail replays exactly those days: a daily bar, as the quote client
// makes it, runs from its session's opening to the next day's, but stands for its own day alone. The exchange keeps
// Tokyo's time, hours ahead of the tests' zone.
TEST_F(EquityScenarioTabsTest, GoToDetailReplaysExactlyTheDaysItsBatchRowNames)
{
    const Calendar tokyo(QStringLiteral("Asia/Tokyo"));
    std::vector<Quote> bars = workedExampleBars(); // Tuesday 2 to Friday 5 January 2024
    for (size_t k = 0; k < bars.size(); ++k) {
        DateComponents opening;
        opening.year = 2024;
        opening.month = 1;
        opening.day = static_cast<int64_t>(2 + k);
        opening.hour = 9;
        bars[k].fromDate = *tokyo.date(opening);
        DateComponents oneDay;
        oneDay.day = 1;
        bars[k].toDate = *tokyo.adding(oneDay, bars[k].fromDate); // Friday's runs on to Saturday's 9:00
    }
    auto tokyoProvider = std::make_shared<BarsInRangeProvider>(bars);
    auto tokyoEquity = tokyoProvider->equityInfo(QStringLiteral("ABC"));
    tokyoEquity->setCurrency(currency("USD"));
    tokyoEquity->setCalendar(tokyo);
    model->tradingScenarioSettings.batchScenario = workedExampleScenario();

    QTabWidget* tabs = pane->tabViewController();
    auto* detail = qobject_cast<ScenarioDetailViewController*>(tabs->widget(2));
    auto* batch = qobject_cast<ScenarioBatchViewController*>(tabs->widget(3));
    ASSERT_TRUE(detail && batch);
    pane->setDocumentModel(model);
    pane->setCurrentEquity(tokyoEquity);
    pane->show();
    tabs->setCurrentWidget(batch);

    const auto dayName = [](size_t bar) { return QStringLiteral("January %1, 2024").arg(2 + bar); };
    struct Case {
        int batchType;
        std::vector<std::pair<size_t, size_t>> rows; // the first and last bar of each row, in the table's order
    };
    for (const Case& c : std::vector<Case>{{0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
                                           {1, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
                                           {2, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}}}) {
        batch->batchTypePopUpButton()->setCurrentIndex(c.batchType);
        batch->batchTypePopUpButtonAction();
        ASSERT_TRUE(spinUntil([&] { return batch->scenarioDataSource()->numberOfRows() == 4; }));
        for (size_t row = 0; row < c.rows.size(); ++row) {
            const auto [first, last] = c.rows[row];
            SCOPED_TRACE(testing::Message() << "batch type " << c.batchType << ", row " << row);
            tabs->setCurrentWidget(batch);
            QTableView* table = batch->scenarioTableView();
            table->selectRow(static_cast<int>(row));
            const QModelIndex period = batch->scenarioTableModel()->index(static_cast<int>(row), 0);
            const QString named =
                first == last ? dayName(first) : dayName(first) + QStringLiteral(" → ") + dayName(last);
            EXPECT_EQ(period.data().toString(), named);
            // And so the table shows it.
            const QImage picture = renderWindow(pane.get());
            const QRect cell = table->visualRect(period);
            QString found;
            EXPECT_TRUE(showsText(
                picture,
                QRect(table->viewport()->mapTo(pane.get(), cell.topLeft()), cell.size()).adjusted(2, 1, -2, -1), named,
                table->font(), &found))
                << found.toStdString();

            batch->goToDetailButton()->click();
            ASSERT_EQ(tabs->currentWidget(), detail);
            std::vector<Date> replayed;
            for (size_t bar = first; bar <= last; ++bar)
                replayed.push_back(bars[bar].fromDate);
            const auto& source = *detail->detailDataSource();
            ASSERT_TRUE(spinUntil([&] { return source.quoteDates() && *source.quoteDates() == replayed; }))
                << (source.quoteDates() ? source.quoteDates()->size() : 0) << " bars replayed";
            EXPECT_EQ(source.analysis()->totalTradingDays, static_cast<int>(last - first + 1));
        }
    }
}

// Minute bars of whole sessions, pre- and post-market hours included, in the zones of several exchanges: the UTC day
// turns within each of these sessions (at 19:00 or 20:00 in New York, 9:00 in Tokyo, 10:00 or 11:00 in Sydney, 5:30
// in Kolkata, 1:00 in London in the summer), and some of them span a change of summer time. Each day in period gives
// one row per session, from its first bar to its last, and going to a row's detail replays that session alone.
TEST_F(EquityScenarioTabsTest, EachDayInPeriodGivesOneRowPerSessionOfMinuteBarsInEveryExchangesZone)
{
    struct Case {
        const char* zone;
        int openHour, openMinute, closeHour, closeMinute; // local wall-clock time of the first bar and of the end
        int year, month, friday;                          // the first of three sessions: a Friday, Monday, Tuesday
    };
    const std::vector<Case> cases{
        {"America/New_York", 4, 0, 20, 0, 2024, 3, 8}, // summer time from Sunday 10 March
        {"Asia/Tokyo", 8, 0, 15, 30, 2024, 1, 5},
        {"Europe/London", 0, 30, 16, 30, 2024, 3, 29},  // summer time from Sunday 31 March
        {"Australia/Sydney", 7, 0, 17, 10, 2024, 4, 5}, // summer time ends Sunday 7 April
        {"Asia/Kolkata", 4, 0, 16, 0, 2024, 1, 5},
    };
    QTabWidget* tabs = pane->tabViewController();
    auto* detail = qobject_cast<ScenarioDetailViewController*>(tabs->widget(2));
    auto* batch = qobject_cast<ScenarioBatchViewController*>(tabs->widget(3));
    ASSERT_TRUE(detail && batch);
    pane->setDocumentModel(model);
    pane->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const Calendar exchange{QString::fromLatin1(c.zone)};
        const auto local = [&](int day, int hour, int minute) {
            DateComponents components;
            components.year = c.year;
            components.month = c.month;
            components.day = day;
            components.hour = hour;
            components.minute = minute;
            return *exchange.date(components);
        };
        struct Session {
            DateRange hours;
            std::vector<Date> barStarts;
        };
        std::vector<Session> sessions;
        std::vector<Quote> bars;
        for (int day : {c.friday, c.friday + 3, c.friday + 4}) {
            Session session{{local(day, c.openHour, c.openMinute), local(day, c.closeHour, c.closeMinute)}, {}};
            for (Date start = session.hours.lowerBound; start < session.hours.upperBound;
                 start = start.addingSeconds(60)) {
                Quote bar;
                bar.fromDate = start;
                bar.toDate = start.addingSeconds(60);
                bar.low = dec("9.50");
                bar.high = dec("10.50");
                bar.close = dec("10.00");
                bars.push_back(bar);
                session.barStarts.push_back(start);
            }
            sessions.push_back(std::move(session));
        }
        auto exchangeProvider = std::make_shared<BarsInRangeProvider>(bars);
        auto exchangeEquity = exchangeProvider->equityInfo(QStringLiteral("ABC"));
        exchangeEquity->setCurrency(currency("USD"));
        exchangeEquity->setCalendar(exchange);
        // Friday to Tuesday.
        InvestmentScenario scenario = workedExampleScenario();
        scenario.fromDateComponents.year = scenario.toDateComponents.year = c.year;
        scenario.fromDateComponents.month = scenario.toDateComponents.month = c.month;
        scenario.fromDateComponents.day = c.friday;
        scenario.toDateComponents.day = c.friday + 4;
        scenario.quoteInterval = QuoteInterval::oneMinute;
        model->tradingScenarioSettings.batchScenario = scenario;
        pane->setCurrentEquity(exchangeEquity);
        tabs->setCurrentWidget(batch);
        batch->batchTypePopUpButton()->setCurrentIndex(0);
        batch->batchTypePopUpButtonAction();

        const auto& results = batch->batchDataSource()->results();
        ASSERT_TRUE(spinUntil(
            [&] { return !results.empty() && results.front().dateRange.lowerBound == bars.front().fromDate; }));
        EXPECT_EQ(results.size(), sessions.size());
        const auto wallClock = [&](Date date) {
            const DateComponents shown = exchange.components(date);
            return QStringLiteral("%1/%2 %3:%4")
                .arg(*shown.month)
                .arg(*shown.day)
                .arg(*shown.hour)
                .arg(*shown.minute, 2, 10, QLatin1Char('0'))
                .toStdString();
        };
        for (const auto& result : results) {
            const DateRange& range = result.dateRange;
            EXPECT_TRUE(std::any_of(sessions.begin(), sessions.end(),
                                    [&](const Session& session) {
                                        return session.hours.lowerBound <= range.lowerBound &&
                                               range.upperBound <= session.hours.upperBound;
                                    }))
                << "a row from " << wallClock(range.lowerBound) << " to " << wallClock(range.upperBound);
        }
        if (results.size() != sessions.size()) {
            pane->setCurrentEquity(nullptr);
            continue;
        }
        for (std::size_t row = 0; row < sessions.size(); ++row) {
            EXPECT_EQ(results[row].dateRange.lowerBound.secondsSince1970,
                      sessions[row].hours.lowerBound.secondsSince1970)
                << "row " << row;
            EXPECT_EQ(results[row].dateRange.upperBound.secondsSince1970,
                      sessions[row].hours.upperBound.secondsSince1970)
                << "row " << row;
        }
        // Monday's row, whose evening the UTC day joins to Tuesday's session, opens Monday's session alone.
        tabs->setCurrentWidget(batch);
        batch->scenarioTableView()->selectRow(1);
        batch->goToDetailButton()->click();
        ASSERT_EQ(tabs->currentWidget(), detail);
        const auto& source = *detail->detailDataSource();
        ASSERT_TRUE(spinUntil([&] { return source.quoteDates() && *source.quoteDates() == sessions[1].barStarts; }))
            << (source.quoteDates() ? source.quoteDates()->size() : 0) << " bars replayed";
        EXPECT_EQ(source.analysis()->totalTradingDays, 1);
        pane->setCurrentEquity(nullptr);
    }
}

} // namespace
} // namespace quorvel
