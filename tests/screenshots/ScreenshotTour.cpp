// Walks the running application on a display and keeps a picture of every view: the sample workspace and a
// generated one, priced by a made-up market that a fake quote server on 127.0.0.1 serves, then a portfolio
// deleted; or, with --offline, a first start on the sample workspace with the quote service refusing every
// connection (OfflineWalk.cpp); or, with --cached, the generated workspace after a session's close, shown while
// the service answers, then from the quote cache alone once it has stopped, then during the next session with the
// service back while the market moves (CachedWalk.cpp). Writes one PNG per view and an index (index.txt,
// index.html) into the directory given; the offline and cached walks add their pictures to the index of the walk
// made before them in that directory. Each part stands at a moment of its own, the same whatever the hour it runs
// at, and the application's clock stands where the market does.
// Fails when a picture is blank where its view should hold data, shows a text that never belongs on screen,
// when a view cannot be reached, when a portfolio's holdings rows do not add up to its header's value or its
// value chart does not end there, when a value chart's net deposits are not the ledger's on some day, when a
// transaction editor's equity pop-up shows an equity the editor does not hold, when deleting a portfolio takes another
// along or leaves its changes to undo, or when anything asks beyond 127.0.0.1.
//
//     quorvel_screenshots [--offline | --cached] DIR
//
// Run it on a display of its own (scripts/screenshots runs it under xvfb-run) with HOME pointing at a
// scratch folder: it writes the application's settings and quote cache there.
#include "AppDelegate.h"
#include "AppDelegateApplication.h"
#include "CachedWalk.h"
#include "ClockOverride.h"
#include "EditPortfolioViewController.h"
#include "EditTransactionViewController.h"
#include "EquityViewController.h"
#include "HistoryViewController.h"
#include "EventLoop.h"
#include "ExportController.h"
#include "FakeMarket.h"
#include "FakeYahooServer.h"
#include "GeneratedWorkspace.h"
#include "ImportController.h"
#include "ImportExportFieldSetupViewController.h"
#include "ImportExportProgressViewController.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "NetworkActivityDidOccur.h"
#include "NetworkActivityViewController.h"
#include "OfflineWalk.h"
#include "OverviewViewController.h"
#include "PortfolioTransactionsImporter.h"
#include "PortfolioTransactionsImporterAccessoryViewController.h"
#include "PortfolioTransactionsViewController.h"
#include "PortfolioViewController.h"
#include "QueryDatesPicker.h"
#include "QuoteChartView.h"
#include "ReleaseNotesViewController.h"
#include "SchemaFieldTableCellView.h"
#include "RightToLeftWalk.h"
#include "ThaiCalendarWalk.h"
#include "Tour.h"
#include "UserDefaults.h"
#include "WatchlistEquitiesDidRefresh.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceDocumentModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QTextBrowser>
#include <QTimeZone>
#include <QTimer>

#include <atomic>
#include <iostream>
#include <set>
#include <thread>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// The transaction editor's item of that title selected, as choosing it in the pop-up does.
void chooseTransactionMode(EditTransactionViewController* editor, const QString& title)
{
    QComboBox* modes = editor->transactionModePopUpButton;
    const int index = modes->findText(title);
    if (index < 0)
        return;
    modes->setCurrentIndex(index);
    emit modes->activated(index);
}

// Makes a portfolio with a deposit in it, as a user does, deletes it through the Portfolio menu and then
// clicks the first portfolio left in the source list: the other portfolios must stay, the clicked one's pane
// must show, and since every change made in the window went to the deleted portfolio, the Edit menu must have
// nothing left to undo.
void shootAfterDeletingAPortfolio(Tour& tour, MainWindow* window)
{
    const QString name = QStringLiteral("Deleted Soon");
    MainSplitViewController* split = window->splitViewController();
    QTableView* list = split->masterSourceViewController()->portfoliosTableView();
    const auto model = split->documentModel();
    const int rows = list->model()->rowCount();

    split->createPortfolioAction();
    spinUntil([] { return qobject_cast<EditPortfolioViewController*>(QApplication::activeModalWidget()); }, 5s);
    auto* settings = qobject_cast<EditPortfolioViewController*>(QApplication::activeModalWidget());
    if (!settings) {
        tour.fail(QStringLiteral("deleted"), QStringLiteral("the sheet of a new portfolio did not open"));
        return;
    }
    settings->nameField->setFocus();
    QTest::keyClick(settings->nameField, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(settings->nameField, name);
    settings->goButton->click();
    PortfolioViewController* pane = nullptr;
    if (!spinUntil([&] {
            pane = Tour::portfolioPane(window);
            return list->model()->rowCount() == rows + 1 && pane && pane->currentPortfolio() &&
                   pane->currentPortfolio()->name == name;
        })) {
        tour.fail(QStringLiteral("deleted"), QStringLiteral("the new portfolio was not made and shown"));
        return;
    }
    const auto made = pane->currentPortfolio();
    tour.settle(200ms);
    // Nothing recorded yet: the value chart has no point to draw.
    spinUntil([&] { return !pane->currentData.snapshotsPending; }, 5s);
    tour.settle(100ms);
    tour.shoot(QStringLiteral("portfolio-empty"), QStringLiteral("A new portfolio without transactions"), pane);

    pane->createTransactionAction();
    auto* editor = qobject_cast<EditTransactionViewController*>(pane->presentedSheet());
    if (!editor) {
        tour.fail(QStringLiteral("deleted"), QStringLiteral("the transaction editor did not open"));
        return;
    }
    chooseTransactionMode(editor, QStringLiteral("Transfer In"));
    // Return ends the entry (and may press the default button).
    editor->totalAmountField->setFocus();
    QTest::keyClicks(editor->totalAmountField, QStringLiteral("100"));
    QTest::keyClick(editor->totalAmountField, Qt::Key_Return);
    if (pane->presentedSheet() == editor && editor->goButton->isEnabled())
        editor->goButton->click();
    if (!spinUntil([&] { return made->transactions().size() == 1 && !pane->presentedSheet(); }, 5s)) {
        tour.fail(QStringLiteral("deleted"), QStringLiteral("the deposit of $100 was not recorded"));
        if (pane->presentedSheet())
            pane->presentedSheet()->reject();
        return;
    }
    tour.settle(200ms);

    // Portfolio ▸ Delete Portfolio…, confirmed in the alert once pictured.
    QMenu* menu = openMenu(window, QStringLiteral("Portfolio"));
    tour.settle(100ms);
    QAction* deleteItem = menuAction(window, QStringLiteral("Portfolio"), QStringLiteral("Delete Portfolio…"));
    if (menu)
        menu->hide();
    window->menuBar()->setActiveAction(nullptr);
    if (!deleteItem || !deleteItem->isEnabled()) {
        tour.fail(QStringLiteral("deleted"), QStringLiteral("Portfolio ▸ Delete Portfolio… is missing or disabled"));
        return;
    }
    QTimer::singleShot(0, [&] {
        spinUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5s);
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert) {
            tour.fail(QStringLiteral("deleted"), QStringLiteral("deleting a portfolio asked nothing"));
            return;
        }
        tour.settle(150ms);
        tour.shoot(QStringLiteral("deleting-portfolio-alert"), QStringLiteral("Deleting a portfolio: the alert"),
                   alert);
        for (QAbstractButton* button : alert->buttons())
            if (button->text() == QLatin1String("Delete")) {
                button->click();
                return;
            }
        tour.fail(QStringLiteral("the alert has no Delete button"));
        alert->reject();
    });
    deleteItem->trigger();
    if (!spinUntil([&] { return list->model()->rowCount() <= rows; }, 5s)) {
        tour.fail(QStringLiteral("deleted"), QStringLiteral("the portfolio was not deleted"));
        return;
    }
    tour.settle(200ms);
    const int left = static_cast<int>(model ? model->portfolios.size() : 0);
    if (list->model()->rowCount() != rows || left != rows)
        tour.fail(QStringLiteral("deleted"),
                  QStringLiteral("deleting one portfolio of %1 left %2 in the list and %3 in "
                                 "the workspace")
                      .arg(rows + 1)
                      .arg(list->model()->rowCount())
                      .arg(left));
    if (list->model()->rowCount() == 0 || left == 0)
        return;

    // A click on the first portfolio left.
    const auto clicked = model && !model->portfolios.empty() ? model->portfolios.front() : nullptr;
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    spinUntil(
        [&] {
            pane = Tour::portfolioPane(window);
            return pane && pane->isVisible() && pane->currentPortfolio() == clicked;
        },
        5s);
    tour.settle();
    pane = Tour::portfolioPane(window);
    const bool shown = pane && pane->isVisible() && clicked && pane->currentPortfolio() == clicked;
    if (pane)
        pane->tabViewController->setCurrentIndex(0);
    tour.settle(200ms);
    std::vector<Expect> expects{{list->viewport(), QStringLiteral("the portfolio list")}};
    if (shown)
        expects.push_back({pane->performanceChartView, QStringLiteral("the value chart"), 16});
    // The pane keeps the days of the deleted portfolio's range, which may hold no session (today before the open,
    // a weekend): the holdings are valued at the last close before it all the same, and add up to the header.
    tour.shoot(QStringLiteral("deleted-portfolio-then-another-clicked"),
               QStringLiteral("After deleting a portfolio: the first portfolio left, clicked"), window, expects);
    if (!shown)
        tour.fail(QStringLiteral("the portfolio clicked after the deletion is not shown"));

    QMenu* edit = openMenu(window, QStringLiteral("Edit"));
    if (!edit) {
        tour.fail(QStringLiteral("deleted-edit-menu"), QStringLiteral("the menu bar has no Edit menu"));
        return;
    }
    tour.settle(200ms);
    const QRect menuArea =
        window->menuBar()->geometry().translated(window->mapToGlobal(QPoint(0, 0))).united(edit->frameGeometry());
    tour.shootArea(QStringLiteral("deleted-edit-menu"), QStringLiteral("After deleting a portfolio: the Edit menu"),
                   menuArea, {{edit, QStringLiteral("Edit menu items")}});
    for (QAction* item : edit->actions())
        if (item->text().startsWith(QLatin1String("Undo")) && item->isEnabled())
            tour.fail(QStringLiteral("the Edit menu offers “%1” for the deleted portfolio").arg(item->text()));
    edit->hide();
    window->menuBar()->setActiveAction(nullptr);
    tour.settle(100ms);
}

// The portfolio that spent every dollar deposited on shares (the list's last), over months in which nothing happened:
// its net-deposits line stands at what was deposited on every day, held to the ledger's figure. The pane then shows
// the portfolio before it in the list over all its days, as the walk showed it before.
void shootNetDepositsOverARangeWithoutEntries(Tour& tour, MainWindow* window)
{
    const QString name = QStringLiteral("portfolio-months-without-entries");
    const auto model = window->splitViewController()->documentModel();
    const int row = model ? static_cast<int>(model->portfolios.size()) - 1 : -1;
    if (row < 1 || model->portfolios.back()->name != QLatin1String("Fully Invested")) {
        tour.fail(name, QStringLiteral("the generated workspace's last portfolio is not “Fully Invested”"));
        return;
    }
    auto* list = window->splitViewController()->masterSourceViewController()->portfoliosTableView();
    PortfolioViewController* pane = nullptr;
    const auto showDays = [&](int shown, YearMonthDay first, YearMonthDay last) {
        list->selectRow(shown, false);
        tour.settle();
        pane = Tour::portfolioPane(window);
        if (!pane)
            return false;
        pane->queryDatesPicker->setStartDate(first);
        pane->queryDatesPicker->setEndDate(last);
        pane->datePickerAction();
        spinUntil([&] { return !pane->currentData.snapshotsPending; }, 20s);
        tour.settle();
        return pane->currentPortfolio() == model->portfolios[static_cast<size_t>(shown)] &&
               pane->currentData.snapshotGroup != nullptr;
    };
    if (!showDays(row, {2024, 2, 1}, {2024, 6, 28})) {
        tour.fail(name, QStringLiteral("the pane does not show the fully invested portfolio's days"));
        return;
    }
    pane->tabViewController->setCurrentIndex(0);
    tour.shoot(name, QStringLiteral("Generated workspace: a fully invested portfolio over months without entries"),
               window, {{pane->performanceChartView, QStringLiteral("the value chart"), 16}});
    if (tour.checkNetDeposits(pane) != static_cast<int>(pane->currentData.snapshotGroup->sortedSnapshots().size()))
        tour.fail(QStringLiteral("the net-deposits line does not hold the ledger's figure on every day"));

    // All days: the picker keeps them within the portfolio's own.
    const Calendar calendar;
    showDays(row - 1, YearMonthDay(Date::distantPast(), calendar), YearMonthDay(Date::distantFuture(), calendar));
}

// File ▸ Save once another application wrote into the workspace's package: the sheet asking what to do,
// answered Cancel, which leaves the package as the other application left it.
void shootSavingOverAChangedWorkspace(Tour& tour, MainWindow* window)
{
    const QString name = QStringLiteral("changed-workspace");
    const auto document = window->document();
    if (!document || !document->filePath()) {
        tour.fail(name, QStringLiteral("the workspace has no package"));
        return;
    }
    const QString notes = *document->filePath() + QStringLiteral("/Notes.txt");
    QFile file(notes);
    if (!file.open(QIODevice::WriteOnly) || file.write("Written by another application.\n") <= 0) {
        tour.fail(name, QStringLiteral("the package could not be written into"));
        return;
    }
    file.close();
    QAction* save = menuAction(window, QStringLiteral("File"), QStringLiteral("Save"));
    if (!save) {
        tour.fail(name, QStringLiteral("File ▸ Save is missing"));
        return;
    }
    QTimer::singleShot(0, [&] {
        spinUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5s);
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert) {
            tour.fail(name, QStringLiteral("saving over the changed workspace asked nothing"));
            return;
        }
        tour.settle(150ms);
        tour.shoot(QStringLiteral("changed-workspace-alert"),
                   QStringLiteral("Saving a workspace another application changed: the sheet"), alert);
        for (QAbstractButton* button : alert->buttons())
            if (button->text() == QLatin1String("Cancel")) {
                button->click();
                return;
            }
        tour.fail(name, QStringLiteral("the sheet has no Cancel button"));
        alert->reject();
    });
    save->trigger();
    tour.settle(100ms);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != QByteArrayLiteral("Written by another application.\n"))
        tour.fail(name, QStringLiteral("the save replaced the package another application changed"));
}

// Where each part of the walk starts, whatever the hour it runs at, in New York: the online part on a Wednesday at
// 19:30, after midnight in London, where the rates trade on the next day's session while New York's day goes on; the
// offline part on a Saturday at noon; the cached part after that Wednesday's close (9:30 to 16:00), from where it moves
// on to Thursday's morning and into its session.
QDateTime startingMoment(bool offline, bool cached)
{
    const QTimeZone newYork("America/New_York");
    if (cached)
        return QDateTime(QDate(2026, 12, 16), QTime(17, 30), newYork);
    if (offline)
        return QDateTime(QDate(2026, 12, 19), QTime(12, 0), newYork);
    return QDateTime(QDate(2026, 12, 16), QTime(19, 30), newYork);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(AppDelegate::appMarketingVersion());
    const QStringList arguments = QApplication::arguments().mid(1);
    const bool offline = arguments.size() == 2 && arguments.front() == QLatin1String("--offline");
    const bool cached = arguments.size() == 2 && arguments.front() == QLatin1String("--cached");
    if (arguments.size() != (offline || cached ? 2 : 1)) {
        std::cerr << "usage: quorvel_screenshots [--offline | --cached] DIR" << std::endl;
        return 2;
    }
    const QString directory = QDir(arguments.back()).absolutePath();
    if (!QDir().mkpath(directory)) {
        std::cerr << "cannot make " << arguments.back().toStdString() << std::endl;
        return 2;
    }
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    // The made-up market stands still at the moment the part starts, so that every answer of the walk gives a
    // running session the same price, the pictures show one moment and the walk does the same at any hour.
    // The cached walk moves on from there to the next morning and into the next session, where the market moves
    // between two refreshes. The application's clock stands where the market does.
    std::atomic<qint64> marketMoment = startingMoment(offline, cached).toMSecsSinceEpoch();
    const ClockOverride clock([&marketMoment] { return Date(static_cast<double>(marketMoment.load()) / 1000); });
    test::FakeYahooServer server;
    test::FakeMarket market([&marketMoment] { return QDateTime::fromMSecsSinceEpoch(marketMoment.load(), Qt::UTC); });
    market.serve(server);
    server.on("/updates", test::FakeYahooServer::Response{404, "", "text/plain"});
    // Offline, the quote service is a port of 127.0.0.1 on which nothing listens: it refuses every connection.
    QUrl service = server.url();
    if (offline) {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        service.setPort(closed.serverPort());
        closed.close();
    }

    // The application's settings: the quote service is the fake server, diagnostics are on (the
    // network-activity window), this is not the first launch (offline it is) and nothing checks for updates
    // on its own.
    auto& defaults = UserDefaults::standard();
    defaults.set(service.toString(), QStringLiteral("yahooFinanceSiteURL"));
    defaults.set(service.toString(), QStringLiteral("yahooQueryHostURL"));
    defaults.set(server.url().toString() + QStringLiteral("/updates"), QStringLiteral("updateFeedURL"));
    defaults.set(false, QStringLiteral("automaticallyChecksForUpdates"));
    defaults.set(true, QStringLiteral("diagnosticToolsEnabled"));

    // The offline and cached parts number their pictures on from the parts before them, in the same index.
    Tour tour(directory, offline ? nullptr : &server, offline || cached);
    std::set<QString> hosts;
    const auto hostWatch = NetworkActivityDidOccur::observe(nullptr, [&hosts](const NetworkActivityDidOccur& report) {
        if (report.requestURL)
            hosts.insert(report.requestURL->host());
    });
    auto& delegate = AppDelegate::shared();
    auto& controller = delegate.documentController();
    // Checks where the requests went, writes the index, ends the application as quitting does and reports.
    const auto finish = [&] {
        for (const QString& host : hosts)
            if (host != QLatin1String("127.0.0.1"))
                tour.fail(QStringLiteral("network"), QStringLiteral("a request went to ") + host);
        tour.writeIndex();
        // The service goes first, while the application still runs: the network thread of the quote client, which
        // lives on after the application object, then sees its connections end now and not as the process ends.
        server.refuseConnections();
        tour.settle(200ms);
        delegate.applicationWillTerminate();
        while (!controller.documents().empty())
            controller.closeDocument(controller.documents().back());
        std::cout << tour.pictureCount() << " pictures in " << directory.toStdString() << std::endl;
        if (!tour.failures().isEmpty()) {
            std::cout << tour.failures().size() << " failed:" << std::endl;
            for (const QString& failure : tour.failures())
                std::cout << "  " << failure.toStdString() << std::endl;
            return 1;
        }
        return 0;
    };

    if (offline) {
        MainWindow::installStandardPanes();
        walkOffline(tour, delegate);
        walkThaiCalendar(tour, delegate);
        return finish();
    }

    // Announced on the thread that answered the refresh.
    std::atomic<int> watchlistRefreshes = 0;
    const auto refreshWatch = WatchlistEquitiesDidRefresh::observe(
        nullptr, [&watchlistRefreshes](const WatchlistEquitiesDidRefresh&) { ++watchlistRefreshes; });

    const QString scratch = QDir(directory).filePath(QStringLiteral(".workspaces"));
    const QString generatedPath = QDir(scratch).filePath(QStringLiteral("Generated.quorvel"));
    QDir(scratch).removeRecursively();
    try {
        test::makeGeneratedWorkspace(generatedPath, market, AppDelegate::appBundleVersion());
    } catch (const std::exception& error) {
        std::cerr << "cannot make the generated workspace: " << error.what() << std::endl;
        return 1;
    }
    // File panels open here, beside the generated workspace.
    QDir::setCurrent(scratch);

    if (cached) {
        MainWindow::installStandardPanes();
        delegate.setLastAppBundleVersion(AppDelegate::appBundleVersion());
        delegate.applicationDidFinishLaunching();
        walkCached(tour, delegate, generatedPath, server,
                   [&marketMoment](const QDateTime& moment) { marketMoment = moment.toMSecsSinceEpoch(); });
        return finish();
    }

    MainWindow::installStandardPanes();
    delegate.setLastAppBundleVersion(AppDelegate::appBundleVersion());
    delegate.applicationDidFinishLaunching();
    auto& app = delegate.application();

    // The network-activity window records while it is shown: it opens first, beside the workspace windows.
    delegate.showNetworkActivity();
    QWidget* activity = app.networkActivityWindowController;
    if (activity)
        activity->move(1320, 0);

    // The sample workspace.
    delegate.openSampleDocument();
    if (controller.documents().empty()) {
        std::cerr << "the sample workspace did not open" << std::endl;
        return 1;
    }
    const auto sample = controller.documents().back();
    MainWindow* sampleWindow = MainWindow::forDocument(sample);
    Tour::placeWindow(sampleWindow);
    tour.settle();
    MasterSourceViewController* sources = sampleWindow->splitViewController()->masterSourceViewController();
    tour.shoot(QStringLiteral("sample-source-list"), QStringLiteral("Sample workspace: source list and watchlist"),
               sampleWindow, {{sources->equitiesTableView()->viewport(), QStringLiteral("the watchlist")}});

    sources->portfoliosTableView()->selectRow(0, false);
    tour.settle();
    tour.shootPortfolioTabs(sampleWindow, QStringLiteral("sample-portfolio"), QStringLiteral("Sample workspace"));
    controller.closeDocument(sample);
    tour.settle(100ms);
    walkRightToLeftLocales(tour, delegate);

    // The generated workspace.
    std::shared_ptr<WorkspaceDocument> generated;
    try {
        generated = controller.openDocument(generatedPath);
    } catch (const std::exception& error) {
        std::cerr << "cannot open the generated workspace: " << error.what() << std::endl;
        return 1;
    }
    MainWindow* window = MainWindow::forDocument(generated);
    Tour::placeWindow(window);
    const int refreshesBeforeOpening = watchlistRefreshes;
    tour.settle();
    sources = window->splitViewController()->masterSourceViewController();
    tour.shoot(QStringLiteral("source-list"), QStringLiteral("Generated workspace: source list and watchlist"), window,
               {{sources->equitiesTableView()->viewport(), QStringLiteral("the watchlist")},
                {sources->portfoliosTableView()->viewport(), QStringLiteral("the portfolio list")}});

    // The equity pane: the overview with each period, then the other tabs.
    sources->equitiesTableView()->selectRow(0, false);
    tour.settle();
    EquityViewController* equity = Tour::equityPane(window);
    if (!equity || !equity->isVisible()) {
        tour.fail(QStringLiteral("equity"), QStringLiteral("the equity pane is not shown"));
    } else {
        OverviewViewController* overview = equity->overviewViewController();
        equity->tabViewController()->setCurrentWidget(overview);
        for (size_t preset = 0; preset < overview->periodPresets().size(); ++preset) {
            overview->setSelectedSegment(static_cast<int>(preset));
            overview->segmentedControlAction();
            test::spinUntil([&] { return !overview->currentQuotes().empty(); }, 20s);
            tour.settle();
            const QString title = overview->periodPresets()[preset].title;
            tour.shoot(QStringLiteral("equity-overview-") + title,
                       QStringLiteral("Equity pane, overview tab, ") + title, window,
                       {{overview->quoteChartView(), QStringLiteral("the quote chart"), 16},
                        {overview->eventsTableView()->viewport(), QStringLiteral("the events table")}});
        }
        for (int tab = 1; tab < equity->tabViewController()->count(); ++tab) {
            equity->tabViewController()->setCurrentIndex(tab);
            const QString tabTitle = equity->tabViewController()->tabText(tab);
            QWidget* page = equity->tabViewController()->widget(tab);
            auto* table = findChild<QTableView>(page);
            // The History tab opens on today, which has no bar before the day's session opens or on a weekend:
            // the picture shows the past week, as a user would pick it, so that it holds data at any hour.
            if (auto* history = qobject_cast<HistoryViewController*>(page)) {
                QComboBox* presets = history->queryDatesPicker()->presetPopUpButton();
                const int pastWeek = presets->findText(QStringLiteral("Past 7 days"));
                if (pastWeek < 0) {
                    tour.fail(QStringLiteral("equity-history"), QStringLiteral("the History tab offers no past week"));
                } else {
                    presets->setCurrentIndex(pastWeek);
                    emit presets->activated(pastWeek);
                }
            }
            // The tab has loaded once its table has rows (a replay or a batch run comes after the prices).
            test::spinUntil([&] { return !table || (table->model() && table->model()->rowCount() > 0); }, 30s);
            tour.settle();
            std::vector<Expect> expects;
            if (table)
                expects.push_back({table->viewport(), tabTitle + QStringLiteral(" table")});
            tour.shoot(QStringLiteral("equity-") + tabTitle,
                       QStringLiteral("Equity pane, ") + tabTitle + QStringLiteral(" tab"), window, expects);
        }
        equity->tabViewController()->setCurrentIndex(0);
    }

    // The portfolio pane of each portfolio.
    const int portfolioCount = sources->portfoliosTableView()->model()->rowCount();
    for (int row = 0; row < portfolioCount; ++row) {
        sources->portfoliosTableView()->selectRow(row, false);
        tour.settle();
        tour.shootPortfolioTabs(window, QStringLiteral("portfolio%1").arg(row + 1),
                                QStringLiteral("Generated workspace"));
    }
    shootNetDepositsOverARangeWithoutEntries(tour, window);
    PortfolioViewController* pane = Tour::portfolioPane(window);
    if (!pane) {
        tour.writeIndex();
        return 1;
    }
    pane->tabViewController->setCurrentIndex(0);
    tour.settle(200ms);

    // The sheets on the portfolio pane.
    const auto shootSheet = [&](const QString& name, const QString& title, QWidget* sheet) {
        if (!sheet || !sheet->isVisible()) {
            tour.fail(name, QStringLiteral("the sheet did not open"));
            return;
        }
        tour.settle(150ms);
        tour.shoot(name, title, sheet);
    };
    const auto shootAndCancel = [&](const QString& name, const QString& title, QDialog* sheet) {
        shootSheet(name, title, sheet);
        if (sheet)
            sheet->reject();
        tour.settle(100ms);
    };
    pane->createTransactionAction();
    if (auto* editor = qobject_cast<EditTransactionViewController*>(pane->presentedSheet())) {
        QComboBox* modes = editor->transactionModePopUpButton;
        for (int index = 0; index < modes->count(); ++index) {
            if (modes->itemText(index).isEmpty())
                continue; // a separator
            modes->setCurrentIndex(index);
            emit modes->activated(index);
            const QString mode = modes->itemText(index);
            shootSheet(QStringLiteral("transaction-editor-") + mode, QStringLiteral("Transaction editor: ") + mode,
                       editor);
            tour.checkEditorEquity(editor);
        }
        editor->reject();
    } else {
        tour.fail(QStringLiteral("transaction-editor"), QStringLiteral("the transaction editor did not open"));
    }
    tour.settle(100ms);

    for (int tab = 0; tab < pane->tabViewController->count(); ++tab) {
        auto* transactions = qobject_cast<PortfolioTransactionsViewController*>(pane->tabViewController->widget(tab));
        if (!transactions)
            continue;
        pane->tabViewController->setCurrentIndex(tab);
        tour.settle(200ms);
        QTableView* table = transactions->transactionsTableView();
        table->selectRow(0);
        transactions->modifyTransactionAction();
        QDialog* modifying = transactions->presentedSheet();
        shootSheet(QStringLiteral("transaction-editor-modify"), QStringLiteral("Transaction editor: modifying a row"),
                   modifying);
        tour.checkEditorEquity(qobject_cast<EditTransactionViewController*>(modifying));
        if (modifying)
            modifying->reject();
        tour.settle(100ms);
        table->selectAll();
        transactions->modifyTransactionAction();
        shootAndCancel(QStringLiteral("bulk-editor"), QStringLiteral("Bulk transaction editor"),
                       transactions->presentedSheet());
        table->clearSelection();
    }

    pane->editPortfolioAction();
    shootAndCancel(QStringLiteral("portfolio-editor"), QStringLiteral("Portfolio editor: settings of a portfolio"),
                   pane->presentedSheet());
    window->splitViewController()->createPortfolioAction();
    tour.settle(150ms);
    shootAndCancel(QStringLiteral("portfolio-editor-new"), QStringLiteral("Portfolio editor: a new portfolio"),
                   qobject_cast<QDialog*>(QApplication::activeModalWidget()));

    // Import: the field set-up sheet over a small file, then the progress sheet of a run held open.
    const QString importFile = QDir(scratch).filePath(QStringLiteral("transactions.csv"));
    {
        QFile file(importFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("Date,Action,Symbol,Shares,Amount,Note\n"
                       "2026-01-05,Buy,ACME,10,1234.50,Monthly plan\n"
                       "2026-02-05,Buy,ACME,10,1198.20,Monthly plan\n"
                       "2026-03-05,Dividend,CRUX,150,42.75,\n"
                       "2026-04-06,Sell,BOLT,25,2210.00,Rebalance\n");
    }
    std::shared_ptr<ImportController> importController;
    pane->importRunner = [&](QWidget* paneWindow, std::shared_ptr<PortfolioTransactionsImporter> importer,
                             std::function<void(bool)> completion) {
        importController = std::make_shared<ImportController>(std::move(importer));
        importController->filePanelChooser = [&](QFileDialog&) { return std::optional<QString>(importFile); };
        importController->beginImport(paneWindow, std::move(completion));
        return std::shared_ptr<ImportExportController>(importController);
    };
    pane->importAction();
    test::spinUntil([&] { return importController && importController->fieldSetupViewController(); }, 10s);
    if (ImportExportFieldSetupViewController* setup =
            importController ? importController->fieldSetupViewController() : nullptr) {
        shootSheet(QStringLiteral("import-field-setup"), QStringLiteral("Import: field set-up sheet"), setup);
        // A date format refused as it is typed, its reason under the options, with the sheet made as small as it
        // goes.
        if (auto* options =
                qobject_cast<PortfolioTransactionsImporterAccessoryViewController*>(setup->accessoryViewController())) {
            options->dateFormatCustomButton()->click();
            options->dateFormatCustomTextField()->setText(QStringLiteral("dd.MM.YYYY"));
            emit options->dateFormatCustomTextField()->editingFinished();
            setup->window()->resize(1, 1);
            shootSheet(QStringLiteral("import-field-setup-smallest"),
                       QStringLiteral("Import: field set-up sheet at its smallest, with a refused date format"), setup);
            // A row's list of fields, open: every name whole beside its check box.
            if (SchemaFieldTableCellView* cell = setup->numberOfRows() > 3 ? setup->fieldCell(3) : nullptr) {
                QComboBox* fields = cell->fieldsPopUpButton();
                fields->showPopup();
                QWidget* list = fields->view()->window();
                spinUntil([&] { return list->isVisible(); }, 2s);
                tour.settle(150ms);
                tour.shootArea(QStringLiteral("import-field-setup-field-list"),
                               QStringLiteral("Import: field set-up sheet, a row's list of fields"),
                               setup->window()->frameGeometry().united(list->frameGeometry()),
                               {{fields->view()->viewport(), QStringLiteral("the list of fields")}});
                fields->hidePopup();
            } else {
                tour.fail(QStringLiteral("import-field-setup-field-list"),
                          QStringLiteral("the sheet has no fourth row"));
            }
        } else {
            tour.fail(QStringLiteral("import-field-setup-smallest"), QStringLiteral("the sheet shows no options"));
        }
        setup->cancelButton()->click();
    } else {
        tour.fail(QStringLiteral("import-field-setup"), QStringLiteral("the field set-up sheet did not open"));
    }
    tour.settle(200ms);
    if (auto* alert = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        alert->reject();

    {
        auto progressRun = std::make_shared<ImportController>(
            std::make_shared<PortfolioTransactionsImporter>(pane->currentPortfolio(), nullptr));
        auto release = std::make_shared<std::atomic<bool>>(false);
        const auto progress = progressRun->progress();
        progress->setTotalUnitCount(240);
        progress->setCompletedUnitCount(90);
        // Shared with the completion, which may come after the wait below has given up.
        const auto ended = std::make_shared<bool>(false);
        progressRun->runWithProgress(
            window, QStringLiteral("Importing transactions…"),
            [release] {
                while (!release->load())
                    std::this_thread::sleep_for(5ms);
            },
            [ended](bool) { *ended = true; });
        test::spinUntil([&] { return progressRun->progressViewController() != nullptr; }, 5s);
        shootSheet(QStringLiteral("import-progress"), QStringLiteral("Import: progress sheet"),
                   progressRun->progressViewController());
        release->store(true);
        if (!test::spinUntil([&] { return *ended; }, 10s))
            tour.fail(QStringLiteral("import-progress"), QStringLiteral("the import run did not end"));
        tour.settle(100ms);
    }

    // Export: the save panel with its accessory, answered with a cancel once pictured.
    std::shared_ptr<ExportController> exportController;
    pane->exportRunner = [&](QWidget* paneWindow, std::shared_ptr<ExportBroker> broker,
                             std::function<void()> completion) {
        exportController = std::make_shared<ExportController>(std::move(broker));
        exportController->filePanelChooser = [&](QFileDialog& panel) {
            panel.setOption(QFileDialog::DontUseNativeDialog);
            panel.setGeometry(80, 40, 860, 560);
            panel.show();
            tour.settle(200ms);
            tour.shoot(QStringLiteral("export-accessory"), QStringLiteral("Export: save panel with its accessory"),
                       &panel);
            panel.hide();
            return std::optional<QString>();
        };
        exportController->beginExport(paneWindow, [completion = std::move(completion)](bool) { completion(); });
        return std::shared_ptr<ImportExportController>(exportController);
    };
    pane->exportAction();
    tour.settle(200ms);

    // The menus of the workspace window.
    for (const QString& title : {QStringLiteral("Portfolio"), QStringLiteral("Window")}) {
        QMenu* menu = openMenu(window, title);
        if (!menu) {
            tour.fail(QStringLiteral("menu-") + title,
                      QStringLiteral("the menu bar has no ") + title + QStringLiteral(" menu"));
            continue;
        }
        tour.settle(200ms);
        const QRect area =
            window->menuBar()->geometry().translated(window->mapToGlobal(QPoint(0, 0))).united(menu->frameGeometry());
        tour.shootArea(QStringLiteral("menu-") + title, title + QStringLiteral(" menu"), area,
                       {{menu, title + QStringLiteral(" menu items")}});
        menu->hide();
        window->menuBar()->setActiveAction(nullptr);
        tour.settle(100ms);
    }

    // The application's own windows.
    app.menuItems.settings->trigger();
    QWidget* settings = app.settingsWindow;
    if (settings) {
        settings->move(120, 60);
        tour.settle(200ms);
        tour.shoot(QStringLiteral("settings"), QStringLiteral("Settings"), settings,
                   {{settings, QStringLiteral("the settings")}});
        settings->close();
    } else {
        tour.fail(QStringLiteral("settings"), QStringLiteral("the settings window did not open"));
    }
    if (!activity) {
        tour.fail(QStringLiteral("network-activity"), QStringLiteral("the network-activity window did not open"));
    } else {
        // The latest entry: a chart answer, whose text fills the window.
        if (auto* entries = static_cast<NetworkActivityViewController*>(activity)->entryPopUpButton();
            entries && entries->count() > 0) {
            entries->setCurrentIndex(entries->count() - 1);
            emit entries->activated(entries->count() - 1);
        }
        activity->raise();
        tour.settle(200ms);
        tour.shoot(QStringLiteral("network-activity"), QStringLiteral("Network activity window"), activity,
                   {{static_cast<NetworkActivityViewController*>(activity)->responseTextView(),
                     QStringLiteral("the answer's text")}});
        activity->hide();
    }
    delegate.showHelpPage(AppDelegate::HelpPage::welcome);
    if (QWidget* page = app.releaseNotesWindow) {
        page->move(100, 40);
        tour.settle(300ms);
        tour.shoot(
            QStringLiteral("page-window"), QStringLiteral("Page window: Welcome"), page,
            {{static_cast<ReleaseNotesViewController*>(page)->webView()->viewport(), QStringLiteral("the page")}});
        page->close();
    } else {
        tour.fail(QStringLiteral("page-window"), QStringLiteral("the page window did not open"));
    }

    // The open panel, answered with a cancel once pictured.
    QTimer::singleShot(0, [&] {
        test::spinUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5s);
        tour.settle(300ms);
        if (QWidget* panel = QApplication::activeModalWidget()) {
            panel->setGeometry(80, 40, 860, 560);
            tour.settle(200ms);
            tour.shoot(QStringLiteral("open-panel"), QStringLiteral("Open panel"), panel);
            if (auto* dialog = qobject_cast<QDialog*>(panel))
                dialog->reject();
        } else {
            tour.fail(QStringLiteral("open-panel"), QStringLiteral("File ▸ Open… showed no panel"));
        }
    });
    if (QAction* open = menuAction(window, QStringLiteral("File"), QStringLiteral("Open…")))
        open->trigger();
    else
        tour.fail(QStringLiteral("open-panel"), QStringLiteral("File ▸ Open… is missing"));
    tour.settle(100ms);

    // The watchlist rows once the workspace's watchlist has been refreshed (every half minute).
    if (!test::spinUntil([&] { return watchlistRefreshes > refreshesBeforeOpening; }, 45s))
        tour.fail(QStringLiteral("source-list-refreshed"), QStringLiteral("the watchlist was not refreshed"));
    Tour::placeWindow(window);
    tour.settle(300ms);
    tour.shoot(QStringLiteral("source-list-refreshed"),
               QStringLiteral("Generated workspace: source list after the watchlist's refresh"), window,
               {{sources->equitiesTableView()->viewport(), QStringLiteral("the watchlist")}});

    // After deleting a portfolio, the window and its Edit menu.
    shootAfterDeletingAPortfolio(tour, window);
    // Saving once another application changed the workspace on disk.
    shootSavingOverAChangedWorkspace(tour, window);

    // What the fake server was asked, for whoever looks into a picture.
    QFile requests(QDir(directory).filePath(QStringLiteral("requests.txt")));
    if (requests.open(QIODevice::WriteOnly | QIODevice::Truncate))
        for (const auto& request : server.requests())
            requests.write(request.target + '\n');
    return finish();
}
