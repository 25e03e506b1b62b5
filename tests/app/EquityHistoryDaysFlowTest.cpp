// The history tab's daily bars as the quote service sends them (each stamped with its session's open and running
// on to the next day's, so that a Friday's bar ends on Saturday), read through the provider that joins cache and
// service, at moments before, during and after a session, with the machine in time zones far from the exchange's
// and the time-zone setting on and off: every bar is dated by its session's day, in the chart's date lines as
// drawn and in the table.
#include "Alert.h"
#include "AppDelegate.h"
#include "CacheQuoteProvider.h"
#include "ClockOverride.h"
#include "CombinedChartView.h"
#include "EquityViewController.h"
#include "EventLoop.h"
#include "HistoryViewController.h"
#include "IdentifiedColumnsTableModel.h"
#include "OverviewViewController.h"
#include "QueryDatesPicker.h"
#include "QuoteChartView.h"
#include "SmartQuoteProvider.h"

#include "FakeYahooServer.h"
#include "RenderCheck.h"
#include "SessionMarket.h"
#include "TestEnvironment.h"
#include "YahooTestSupport.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QLocale>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// The sessions of November and December 2026 up to Wednesday 16 December: weekdays but Thanksgiving.
SessionMarket autumnMarket()
{
    SessionMarket market;
    SessionMarket::Listing acme;
    for (QDate day(2026, 11, 2); day <= QDate(2026, 12, 16); day = day.addDays(1)) {
        if (day.dayOfWeek() > 5 || day == QDate(2026, 11, 26))
            continue;
        market.addSession(day.year(), day.month(), day.day());
        acme.closes.push_back(QString::number(100 + 0.25 * static_cast<double>(market.sessions.size()), 'f', 2));
    }
    acme.prices = acme.closes;
    acme.prices.back() = QStringLiteral("104.10");
    market.listings[QStringLiteral("ACME")] = acme;
    return market;
}

QDate newYorkDay(Date date)
{
    const DateComponents day = newYork().components(date);
    return QDate(static_cast<int>(*day.year), static_cast<int>(*day.month), static_cast<int>(*day.day));
}

// The days of the sessions that have opened by now, from the first day of the picker's last 30 on.
std::vector<QDate> sessionDays(const SessionMarket& market, Date now)
{
    const QDate first = newYorkDay(now).addDays(-29);
    std::vector<QDate> days;
    for (const SessionMarket::Session& session : market.sessions)
        if (session.open <= now && newYorkDay(session.open) >= first)
            days.push_back(newYorkDay(session.open));
    return days;
}

// The session each bar stands for, told by its close (every session's is its own); an invalid day for none.
std::vector<QDate> barSessions(const SessionMarket& market, const std::vector<Quote>& bars)
{
    std::vector<QDate> days;
    for (const Quote& bar : bars) {
        QDate day;
        for (size_t k = 0; k < market.sessions.size(); ++k)
            if (const auto close = Decimal::parse(market.close(QStringLiteral("ACME"), k));
                close && bar.close && *close == *bar.close)
                day = newYorkDay(market.sessions[k].open);
        days.push_back(day);
    }
    return days;
}

// The days, for failure messages.
std::string isoDays(const std::vector<QDate>& days)
{
    std::string text;
    for (const QDate& day : days)
        text += day.toString(Qt::ISODate).toStdString() + " ";
    return text;
}

// Makes the machine's time zone the named one until the guard goes.
auto machineTimeZone(const char* zone)
{
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    return qScopeGuard([] { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(kTimeZone)); });
}

void choose(QComboBox* popUp, int index)
{
    ASSERT_GE(index, 0);
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
}

} // namespace

TEST(EquityHistoryDaysFlow, EveryDailyBarIsDatedByItsSessionsDayWhereverAndWheneverItIsShown)
{
    SessionMarket market = autumnMarket();
    std::atomic<double> clockSeconds = newYorkTime(2026, 12, 16, 7).secondsSince1970;
    ClockOverride clock{[&] { return Date(clockSeconds.load()); }};
    const auto setNow = [&](Date now) {
        market.now = now;
        clockSeconds = now.secondsSince1970;
    };
    setNow(newYorkTime(2026, 12, 16, 7));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    const auto restoreProxy = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy); });
    FakeYahooServer server;
    market.serve(server);
    QTemporaryDir folder;
    const auto provider = std::make_shared<SmartQuoteProvider>(
        makeProvider(server), std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("Cache.sqlite3"))));
    const auto acme = provider->equityInfo(QStringLiteral("ACME"));
    const auto refresh = [&] {
        Captured<Result<void>> refreshed;
        provider->refreshEquities({acme}, refreshed.completion());
        return refreshed.wait() && refreshed.value().isSuccess();
    };
    ASSERT_TRUE(refresh()); // describes the equity

    AppDelegate& settings = AppDelegate::shared();
    const auto restorePreference = qScopeGuard(
        [&settings, preferred = settings.preferLocalTimeZone()] { settings.setPreferLocalTimeZone(preferred); });
    EquityViewController pane(nullptr, {});
    HistoryViewController& history = *pane.historyViewController();
    OverviewViewController& overview = *pane.overviewViewController();
    // The alerts the pane shows of failed loads.
    const auto alerts = [&pane] {
        std::vector<std::string> texts;
        for (const Alert* alert : pane.findChildren<Alert*>())
            texts.push_back(alert->text().toStdString());
        return texts;
    };
    QSignalSpy historyAnswers(history.quoteTableModel(), &QAbstractItemModel::modelReset);
    pane.resize(1000, 760);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.setCurrentEquity(acme);

    // The user opens the history tab, picks the past 30 days and then bars of one day.
    pane.tabViewController()->setCurrentWidget(&history);
    QueryDatesPicker& picker = *history.queryDatesPicker();
    choose(picker.presetPopUpButton(), picker.presetPopUpButton()->findText(QStringLiteral("Past 30 days")));
    int oneDay = -1;
    for (size_t i = 0; i < picker.intervalLabels().size(); ++i)
        if (picker.intervalLabels()[i].first == QuoteInterval::oneDay)
            oneDay = static_cast<int>(i);
    choose(picker.intervalPopUpButton(), oneDay);

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Moment {
        const char* name;
        Date now;
    };
    // The clock moves on: the morning's bars come from the service, later reads partly from the cache. At 11:30
    // p.m. it is the next day in UTC and the next afternoon in Auckland.
    for (const Moment& moment :
         {Moment{"before the open", newYorkTime(2026, 12, 16, 7)}, Moment{"mid-session", newYorkTime(2026, 12, 16, 12)},
          Moment{"late at night", newYorkTime(2026, 12, 16, 23, 30)}}) {
        setNow(moment.now);
        ASSERT_TRUE(refresh());
        const std::vector<QDate> sessions = sessionDays(market, moment.now);
        for (const char* zone : {"America/New_York", "America/Los_Angeles", "Pacific/Auckland"}) {
            const auto restoreZone = machineTimeZone(zone);
            for (const bool preferLocal : {false, true}) {
                SCOPED_TRACE(std::string(moment.name) + ", " + zone + (preferLocal ? ", local time" : ""));
                settings.setPreferLocalTimeZone(preferLocal);
                const qsizetype answersBefore = historyAnswers.count();
                history.queryChangedAction();
                // The range's sessions; the service's answer may bring the one before along.
                const auto showsTheSessions = [&](const std::vector<QDate>& shown) {
                    return shown.size() >= sessions.size() && shown.size() <= sessions.size() + 1 &&
                           std::equal(sessions.rbegin(), sessions.rend(), shown.rbegin()) && shown.front().isValid();
                };
                ASSERT_TRUE(spinUntil(
                    [&] {
                        return historyAnswers.count() > answersBefore &&
                               showsTheSessions(barSessions(market, history.currentQuotes()));
                    },
                    20s))
                    << isoDays(barSessions(market, history.currentQuotes())) << "for " << isoDays(sessions);
                const std::vector<QDate> days = barSessions(market, history.currentQuotes());
                EXPECT_EQ(alerts(), std::vector<std::string>{});

                // The table: each row's date is its session's.
                IdentifiedColumnsTableModel* table = history.quoteTableModel();
                for (size_t row = 0; row < days.size(); ++row) {
                    const QString date = english.toString(days[row], QStringLiteral("MMMM d, yyyy"));
                    const QString shown =
                        table->data(table->index(static_cast<int>(row), table->columnOf(QStringLiteral("date"))))
                            .toString();
                    EXPECT_TRUE(shown == date || shown == date + QStringLiteral(" (incomplete)"))
                        << shown.toStdString() << " for " << date.toStdString();
                    EXPECT_TRUE(history.tooltip(static_cast<int>(row)).string().endsWith(date));
                }

                // The chart: a date line at every bar (each is a day of its own), labelled with its session's day.
                CombinedChartView* chart = history.quoteChartView()->barLineChart();
                const auto& lines = chart->chartXAxis().limitLines();
                ASSERT_EQ(lines.size(), days.size());
                for (size_t i = 0; i < lines.size(); ++i) {
                    EXPECT_EQ(lines[i].limit, static_cast<double>(i));
                    EXPECT_EQ(lines[i].label.toStdString(),
                              english.toString(days[i], QStringLiteral("dd")).toStdString())
                        << days[i].toString(Qt::ISODate).toStdString();
                }
                // As drawn: every label the chart shows stands beside its bar's line and reads its session's day.
                const QImage picture = grabWindow(&pane);
                ASSERT_GE(chart->xLimitLineLabels().size(), days.size() / 3) << "the chart shows its dates";
                for (const CombinedChartView::PlacedLabel& label : chart->xLimitLineLabels()) {
                    const long bar = std::lround(chart->xAxis->pixelToCoord(label.rect.left() - 4));
                    ASSERT_GE(bar, 0);
                    ASSERT_LT(bar, static_cast<long>(days.size()));
                    EXPECT_EQ(label.text.toStdString(),
                              english.toString(days[static_cast<size_t>(bar)], QStringLiteral("dd")).toStdString());
                    EXPECT_TRUE(showsText(picture,
                                          rectInWindow(chart, label.rect.toAlignedRect().adjusted(-1, 0, 1, 0)),
                                          label.text, label.font))
                        << label.text.toStdString();
                }
            }
        }
        keepPicture(grabWindow(&pane), QStringLiteral("history-daily-bars-%1").arg(moment.now.secondsSince1970));
    }

    // The overview's two years of daily bars tell their days the same way, in the zone far ahead.
    const auto restoreZone = machineTimeZone("Pacific/Auckland");
    settings.setPreferLocalTimeZone(true);
    pane.tabViewController()->setCurrentWidget(&overview);
    QTest::mouseClick(overview.periodSegmentedControl()->button(6), Qt::LeftButton); // "2Y"
    ASSERT_TRUE(
        spinUntil([&] { return overview.currentQuotes().size() >= sessionDays(market, market.now).size(); }, 20s));
    EXPECT_TRUE(overview.tooltip(static_cast<int>(overview.currentQuotes().size()) - 1)
                    .string()
                    .endsWith(QStringLiteral("\nDecember 16, 2026")))
        << overview.tooltip(static_cast<int>(overview.currentQuotes().size()) - 1).string().toStdString();
    EXPECT_EQ(alerts(), std::vector<std::string>{});
}
