#include "CachedWalk.h"

#include "AppDelegate.h"
#include "Date.h"
#include "EquityViewController.h"
#include "EventLoop.h"
#include "FakeYahooServer.h"
#include "HistoryViewController.h"
#include "IdentifiedColumnsTableModel.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "MoneyChartView.h"
#include "PortfolioViewController.h"
#include "QueryDatesPicker.h"
#include "QuoteChartView.h"
#include "QuoteDataSourceDidChange.h"
#include "Tour.h"
#include "WorkspaceDocumentController.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimeZone>

using namespace std::chrono_literals;

namespace quorvel::test {

namespace {

// Chooses the picker's preset of that title, as a user does in its pop-up.
bool choosePreset(QueryDatesPicker* picker, const QString& title)
{
    QComboBox* presets = picker->presetPopUpButton();
    const int index = presets->findText(title);
    if (index < 0)
        return false;
    presets->setCurrentIndex(index);
    emit presets->activated(index);
    return true;
}

// What alerts are on screen say; each is answered once read.
QStringList takeAlerts()
{
    QStringList texts;
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<QMessageBox*>(shown); alert && alert->isVisible()) {
            texts << alert->text();
            alert->accept();
        }
    return texts;
}

// Shows the equity of the watchlist's first row in its History tab, over the past year's daily bars.
HistoryViewController* showHistory(Tour& tour, MainWindow* window)
{
    MasterSourceViewController* sources = window->splitViewController()->masterSourceViewController();
    sources->equitiesTableView()->selectRow(0, false);
    tour.settle();
    EquityViewController* equity = Tour::equityPane(window);
    HistoryViewController* history = equity ? equity->historyViewController() : nullptr;
    if (!history || !equity->isVisible()) {
        tour.fail(QStringLiteral("cached"), QStringLiteral("the equity pane is not shown"));
        return nullptr;
    }
    equity->tabViewController()->setCurrentWidget(history);
    if (!choosePreset(history->queryDatesPicker(), QStringLiteral("Past year")))
        tour.fail(QStringLiteral("cached"), QStringLiteral("the History tab offers no past year"));
    spinUntil([&] { return history->quoteTableModel()->rowCount() > 0; }, 30s);
    tour.settle();
    return history;
}

// Selects the portfolio of the list's first row afresh (from an equity), so that the pane reads it again.
PortfolioViewController* showPortfolio(Tour& tour, MainWindow* window)
{
    MasterSourceViewController* sources = window->splitViewController()->masterSourceViewController();
    sources->equitiesTableView()->selectRow(0, false);
    tour.settle(200ms);
    sources->portfoliosTableView()->selectRow(0, false);
    tour.settle();
    return Tour::portfolioPane(window);
}

} // namespace

void walkCached(Tour& tour, AppDelegate& delegate, const QString& workspacePath, FakeYahooServer& server,
                const std::function<void(const QDateTime&)>& setMoment)
{
    auto& controller = delegate.documentController();
    std::shared_ptr<WorkspaceDocument> document;
    try {
        document = controller.openDocument(workspacePath);
    } catch (const std::exception& error) {
        tour.fail(QStringLiteral("cached"), QStringLiteral("cannot open the generated workspace: ") + error.what());
        return;
    }
    MainWindow* window = MainWindow::forDocument(document);
    Tour::placeWindow(window);
    tour.settle();

    // While the service answers: the portfolio and an equity's past year go into the quote cache.
    if (!showPortfolio(tour, window))
        tour.fail(QStringLiteral("cached"), QStringLiteral("the portfolio pane is not shown"));
    showHistory(tour, window);
    takeAlerts();

    // The service stops; what the panes show now comes from the cache alone.
    server.refuseConnections();
    const size_t requests = server.requests().size();
    PortfolioViewController* pane = showPortfolio(tour, window);
    tour.shootPortfolioTabs(window, QStringLiteral("cached-portfolio"),
                            QStringLiteral("Quote cache alone, after the close"));
    // The session has closed and the cache holds its bars whole: nothing is missing.
    if (pane && pane->performanceWarningLabel->isVisible())
        tour.fail(QStringLiteral("the pane warns “%1” though the cache holds every session up to the close")
                      .arg(pane->performanceWarningLabel->text()));
    if (pane)
        pane->tabViewController->setCurrentIndex(0);

    if (HistoryViewController* history = showHistory(tour, window)) {
        const QStringList alerts = takeAlerts();
        tour.shoot(QStringLiteral("cached-equity-history"),
                   QStringLiteral("Quote cache alone, after the close: equity pane, History tab, past year"), window,
                   {{history->quoteTableView()->viewport(), QStringLiteral("the quote table")},
                    {history->quoteChartView(), QStringLiteral("the quote chart"), 16}});
        for (const QString& alert : alerts)
            tour.fail(QStringLiteral("the History tab says “%1” though the cache holds every session").arg(alert));
        // Every session has closed: none is incomplete.
        int incomplete = 0;
        for (int row = 0; row < history->quoteTableModel()->rowCount(); ++row)
            incomplete +=
                history->objectValue(QStringLiteral("date"), row).toString().endsWith(QStringLiteral(" (incomplete)"));
        if (incomplete > 0)
            tour.fail(QStringLiteral("%1 rows of finished sessions say “(incomplete)”").arg(incomplete));
    }

    // The next morning, before the open, the service still away: the pane shows the cache's closes up to today,
    // and since today's session has not opened, it misses nothing.
    const QTimeZone newYork("America/New_York");
    const QDateTime evening =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Date::now().secondsSince1970 * 1000), newYork);
    setMoment(QDateTime(evening.date().addDays(1), QTime(8, 0), newYork));
    pane = showPortfolio(tour, window);
    if (pane) {
        pane->tabViewController->setCurrentIndex(0);
        if (!choosePreset(pane->queryDatesPicker, QStringLiteral("Past month")))
            tour.fail(QStringLiteral("cached"), QStringLiteral("the portfolio pane offers no past month"));
        tour.settle();
        tour.shoot(QStringLiteral("cached-portfolio-next-morning"),
                   QStringLiteral("Quote cache alone, the next morning before the open: portfolio pane, holdings"),
                   window, {{pane->performanceChartView, QStringLiteral("the value chart"), 16}});
        if (pane->performanceWarningLabel->isVisible())
            tour.fail(QStringLiteral("the pane warns “%1” before today's session has opened")
                          .arg(pane->performanceWarningLabel->text()));
    }
    if (server.requests().size() != requests)
        tour.fail(QStringLiteral("cached"), QStringLiteral("a request reached the stopped service"));
    takeAlerts();
    tour.settle(100ms);

    // The service back, and the market moving: during the next session the portfolio's prices are refreshed twice
    // while the pane shows the range up to today, and after each refresh its rows add up to its header again.
    server.acceptConnections();
    QDate session = evening.date().addDays(1);
    while (session.dayOfWeek() > 5)
        session = session.addDays(1);
    QString previousHeader = pane ? pane->currentValueLabel->text() : QString();
    bool rangeReachesToday = false;
    for (const QTime& time : {QTime(11, 0), QTime(14, 30)}) {
        setMoment(QDateTime(session, time, newYork));
        // Choosing a data source refreshes the watchlist and the portfolios' equities at once.
        QuoteDataSourceDidChange{}.post(nullptr);
        pane = Tour::portfolioPane(window);
        if (!pane) {
            tour.fail(QStringLiteral("moving"), QStringLiteral("the portfolio pane is not shown"));
            break;
        }
        // The user picks the range up to the session's day once.
        if (!rangeReachesToday && !choosePreset(pane->queryDatesPicker, QStringLiteral("Past month")))
            tour.fail(QStringLiteral("moving"), QStringLiteral("the portfolio pane offers no past month"));
        rangeReachesToday = true;
        tour.settle();
        // The refreshed prices reach the header once the snapshots are valued again, which on a loaded machine can
        // outlast the quiet the walk waits for: give the header time to move before picturing it.
        if (spinUntil([&] { return pane->currentValueLabel->text() != previousHeader; }, 30s))
            tour.settle();
        const QString when = time.toString(QStringLiteral("HH:mm"));
        tour.shoot(QStringLiteral("moving-portfolio-") + when,
                   QStringLiteral("The service back, the market moving: portfolio pane after the refresh at ") + when +
                       QStringLiteral(" New York"),
                   window, {{pane->performanceChartView, QStringLiteral("the value chart"), 16}});
        if (pane->currentValueLabel->text() == previousHeader)
            tour.fail(QStringLiteral("the header stays at %1 though the market moved").arg(previousHeader));
        previousHeader = pane->currentValueLabel->text();
    }
    takeAlerts();
    tour.settle(100ms);
}

} // namespace quorvel::test
