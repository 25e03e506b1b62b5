// Walks the running application on a display and keeps a picture of every view: the sample workspace and a
// generated one, priced by a made-up market that a fake quote server on 127.0.0.1 serves. Writes one PNG per
// view and an index (index.txt, index.html) into the directory given; fails when a picture is blank where
// its view should hold data, when a view cannot be reached, or when anything asks beyond 127.0.0.1.
//
//     quorvel_screenshots DIR
//
// Run it on a display of its own (scripts/screenshots runs it under xvfb-run) with HOME pointing at a
// scratch folder: it writes the application's settings and quote cache there.
#include "AppDelegate.h"
#include "AppDelegateApplication.h"
#include "EditTransactionViewController.h"
#include "EquityViewController.h"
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
#include "MoneyChartView.h"
#include "NetworkActivityDidOccur.h"
#include "NetworkActivityMonitor.h"
#include "NetworkActivityViewController.h"
#include "NotificationCenter.h"
#include "OverviewViewController.h"
#include "PortfolioTransactionsImporter.h"
#include "PortfolioTransactionsViewController.h"
#include "PortfolioViewController.h"
#include "QuoteChartView.h"
#include "ReleaseNotesViewController.h"
#include "UserDefaults.h"
#include "WatchlistEquitiesDidRefresh.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceDocumentModel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTextStream>
#include <QTimer>

#include <qcustomplot.h>

#include <atomic>
#include <iostream>
#include <set>
#include <thread>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// A part of a picture that must show data: a widget, and how many distinct colours it must hold at least
// (a drawn text or line brings its anti-aliasing shades; an empty table or chart has two or three).
struct Expect {
    QPointer<QWidget> widget;
    QString what;
    int minimumColours = 8;
};

class Tour {
public:
    Tour(QString directory, test::FakeYahooServer& server) : m_directory(std::move(directory)), m_server(server) {}

    // Waits until the fake server has been quiet for a while (the views' requests answered and applied).
    void settle(std::chrono::milliseconds quiet = 400ms, std::chrono::milliseconds limit = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        size_t seen = m_server.log().size();
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            test::spinFor(25ms);
            if (m_server.log().size() != seen) {
                seen = m_server.log().size();
                quietSince = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - quietSince >= quiet && !isLoading()) {
                break;
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::spinFor(50ms);
    }

    // Whether a visible view says it is still loading its data ("Hold tight; loading data…").
    static bool isLoading()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            for (const QLabel* label : window->findChildren<QLabel*>())
                if (label->isVisible() && label->text().contains(QStringLiteral("loading"), Qt::CaseInsensitive))
                    return true;
        }
        return false;
    }

    // Keeps a picture of the top-level window (and what lies over it on screen) and checks its data.
    void shoot(const QString& name, const QString& title, QWidget* target, const std::vector<Expect>& expects = {})
    {
        if (!target) {
            fail(name, QStringLiteral("the view to picture is missing"));
            return;
        }
        QWidget* window = target->window();
        window->raise();
        test::spinFor(150ms);
        const QRect area = window->frameGeometry();
        shootArea(name, title, area, expects);
        checkTexts(window);
    }

    // Texts that never belong on screen: a number that is not one, the generic currency sign, a date in the
    // first millennium (the calendar's first day, "January 1, 1", standing for a missing date, or the like).
    void checkTexts(QWidget* window)
    {
        static const QRegularExpression suspect(QStringLiteral(
            "\\bNaN\\b|¤|\\b(January|February|March|April|May|June|July|August|September|October|November|"
            "December) \\d{1,2}, \\d{1,3}(?![\\d,])"));
        QSet<QString> reported;
        for (const auto& [where, text] : visibleTexts(window)) {
            const auto match = suspect.match(text);
            const QString finding =
                QStringLiteral("shows “%1” in “%2” (%3)").arg(match.captured(), text.left(60), where);
            if (match.hasMatch() && reported.size() < 3 && !reported.contains(finding)) {
                reported.insert(finding);
                fail(m_index.back().first, finding);
            }
        }
    }

    void shootArea(const QString& name, const QString& title, const QRect& area, const std::vector<Expect>& expects)
    {
        const QImage picture =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        QString slug = name.toLower();
        slug.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        const QString file = QStringLiteral("%1-%2.png").arg(++m_count, 2, 10, QLatin1Char('0')).arg(slug);
        if (!picture.save(QDir(m_directory).filePath(file)))
            fail(file, QStringLiteral("could not be written"));
        m_index.push_back({file, title});
        for (const Expect& expect : expects) {
            if (!expect.widget || !expect.widget->isVisible()) {
                fail(file, expect.what + QStringLiteral(" is not on screen"));
                continue;
            }
            const QRect rect =
                QRect(expect.widget->mapToGlobal(QPoint(0, 0)), expect.widget->size()).translated(-area.topLeft());
            const int colours = distinctColours(picture, rect.intersected(picture.rect()));
            if (colours < expect.minimumColours)
                fail(file, QStringLiteral("%1 is blank (%2 colours)").arg(expect.what).arg(colours));
        }
        std::cout << "  " << file.toStdString() << "  " << title.toStdString() << std::endl;
    }

    void fail(const QString& file, const QString& message)
    {
        m_failures.push_back(file + QStringLiteral(": ") + message);
        std::cout << "FAILED " << m_failures.back().toStdString() << std::endl;
    }

    // index.txt (file, tab, title per line) and index.html (the pictures with their titles).
    void writeIndex() const
    {
        QFile text(QDir(m_directory).filePath(QStringLiteral("index.txt")));
        QFile html(QDir(m_directory).filePath(QStringLiteral("index.html")));
        if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !html.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QTextStream textOut(&text);
        QTextStream htmlOut(&html);
        htmlOut << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quorvel views</title></head><body>\n";
        for (const auto& [file, title] : m_index) {
            textOut << file << '\t' << title << '\n';
            htmlOut << "<h2>" << title.toHtmlEscaped() << "</h2>\n<p><img src=\"" << file << "\" alt=\""
                    << title.toHtmlEscaped() << "\"></p>\n";
        }
        if (!m_failures.isEmpty()) {
            htmlOut << "<h2>Failures</h2>\n<ul>\n";
            for (const QString& failure : m_failures)
                htmlOut << "<li>" << failure.toHtmlEscaped() << "</li>\n";
            htmlOut << "</ul>\n";
        }
        htmlOut << "</body></html>\n";
    }

    int pictureCount() const { return m_count; }
    const QStringList& failures() const { return m_failures; }

private:
    // What the window's visible widgets show as text, with the class of the widget that shows it: labels,
    // buttons, fields, pop-ups, the rows of tables and the tick labels of charts.
    static std::vector<std::pair<QString, QString>> visibleTexts(QWidget* window)
    {
        std::vector<std::pair<QString, QString>> texts;
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* widget : widgets) {
            if (!widget->isVisible())
                continue;
            const QString where = QString::fromLatin1(widget->metaObject()->className());
            if (auto* label = qobject_cast<QLabel*>(widget))
                texts.emplace_back(where, label->text());
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                texts.emplace_back(where, button->text());
            else if (auto* field = qobject_cast<QLineEdit*>(widget))
                texts.emplace_back(where, field->text());
            else if (auto* popUp = qobject_cast<QComboBox*>(widget))
                texts.emplace_back(where, popUp->currentText());
            else if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
                const QAbstractItemModel& model = *view->model();
                for (int row = 0; row < std::min(model.rowCount(), 100); ++row)
                    for (int column = 0; column < model.columnCount(); ++column)
                        texts.emplace_back(where, model.data(model.index(row, column)).toString());
            } else if (auto* plot = qobject_cast<QCustomPlot*>(widget)) {
                for (QCPAxisRect* rect : plot->axisRects())
                    for (QCPAxis* axis : rect->axes())
                        if (axis->visible() && axis->tickLabels())
                            for (const QString& label : axis->tickVectorLabels())
                                texts.emplace_back(where, label);
            }
        }
        return texts;
    }

    static int distinctColours(const QImage& picture, const QRect& rect)
    {
        std::set<QRgb> colours;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right() && colours.size() < 256; ++x)
                colours.insert(picture.pixel(x, y));
        return static_cast<int>(colours.size());
    }

    QString m_directory;
    test::FakeYahooServer& m_server;
    int m_count = 0;
    std::vector<std::pair<QString, QString>> m_index;
    QStringList m_failures;
};

template <typename T> T* findChild(QWidget* parent)
{
    return parent ? parent->findChild<T*>() : nullptr;
}

// Opens the workspace window's menu of that title below the menu bar; null when there is none.
QMenu* openMenu(QMainWindow* window, const QString& title)
{
    for (QAction* action : window->menuBar()->actions()) {
        if (action->menu() && action->text().remove(QLatin1Char('&')) == title) {
            window->menuBar()->setActiveAction(action);
            return action->menu();
        }
    }
    return nullptr;
}

// The item of the window's menu whose title is given (without its mnemonic mark); null when there is none.
QAction* menuAction(QMainWindow* window, const QString& menuTitle, const QString& itemTitle)
{
    for (QAction* menu : window->menuBar()->actions()) {
        if (!menu->menu() || menu->text().remove(QLatin1Char('&')) != menuTitle)
            continue;
        for (QAction* item : menu->menu()->actions())
            if (item->text().remove(QLatin1Char('&')) == itemTitle)
                return item;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(AppDelegate::appMarketingVersion());
    if (argc != 2) {
        std::cerr << "usage: quorvel_screenshots DIR" << std::endl;
        return 2;
    }
    const QString directory = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(directory)) {
        std::cerr << "cannot make " << argv[1] << std::endl;
        return 2;
    }
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    test::FakeYahooServer server;
    test::FakeMarket market;
    market.serve(server);
    server.on("/updates", test::FakeYahooServer::Response{404, "", "text/plain"});

    // The application's settings: the quote service is the fake server, diagnostics are on (the
    // network-activity window), this is not the first launch and nothing checks for updates on its own.
    auto& defaults = UserDefaults::standard();
    defaults.set(server.url().toString(), QStringLiteral("yahooFinanceSiteURL"));
    defaults.set(server.url().toString(), QStringLiteral("yahooQueryHostURL"));
    defaults.set(server.url().toString() + QStringLiteral("/updates"), QStringLiteral("updateFeedURL"));
    defaults.set(false, QStringLiteral("automaticallyChecksForUpdates"));
    defaults.set(true, QStringLiteral("diagnosticToolsEnabled"));

    Tour tour(directory, server);
    std::set<QString> hosts;
    const auto hostWatch = NetworkActivityDidOccur::observe(nullptr, [&hosts](const NetworkActivityDidOccur& report) {
        if (report.requestURL)
            hosts.insert(report.requestURL->host());
    });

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

    MainWindow::installStandardPanes();
    auto& delegate = AppDelegate::shared();
    delegate.setLastAppBundleVersion(AppDelegate::appBundleVersion());
    delegate.applicationDidFinishLaunching();
    auto& app = delegate.application();

    // The network-activity window records while it is shown: it opens first, beside the workspace windows.
    delegate.showNetworkActivity();
    QWidget* activity = app.networkActivityWindowController;
    if (activity)
        activity->move(1320, 0);

    const auto placeWindow = [](MainWindow* window) {
        window->move(0, 0);
        window->resize(1280, 820);
        window->raise();
        window->activateWindow();
    };

    // The sample workspace.
    delegate.openSampleDocument();
    auto& controller = delegate.documentController();
    if (controller.documents().empty()) {
        std::cerr << "the sample workspace did not open" << std::endl;
        return 1;
    }
    const auto sample = controller.documents().back();
    MainWindow* sampleWindow = MainWindow::forDocument(sample);
    placeWindow(sampleWindow);
    tour.settle();
    MasterSourceViewController* sources = sampleWindow->splitViewController()->masterSourceViewController();
    tour.shoot(QStringLiteral("sample-source-list"), QStringLiteral("Sample workspace: source list and watchlist"),
               sampleWindow, {{sources->equitiesTableView()->viewport(), QStringLiteral("the watchlist")}});

    const auto portfolioPane = [](MainWindow* window) {
        auto* pane = window->splitViewController()->portfolioViewController();
        return pane ? qobject_cast<PortfolioViewController*>(pane->widget()) : nullptr;
    };
    const auto equityPane = [](MainWindow* window) {
        auto* pane = window->splitViewController()->equityViewController();
        return pane ? qobject_cast<EquityViewController*>(pane->widget()) : nullptr;
    };

    // Every tab of the portfolio pane, its chart and its table.
    const auto shootPortfolioTabs = [&](MainWindow* window, const QString& prefix, const QString& workspace) {
        PortfolioViewController* pane = portfolioPane(window);
        if (!pane || !pane->isVisible()) {
            tour.fail(prefix, QStringLiteral("the portfolio pane is not shown"));
            return;
        }
        for (int tab = 0; tab < pane->tabViewController->count(); ++tab) {
            pane->tabViewController->setCurrentIndex(tab);
            const QString tabTitle = pane->tabViewController->tabText(tab);
            QWidget* page = pane->tabViewController->widget(tab);
            auto* table = findChild<QTableView>(page);
            test::spinUntil([&] { return !table || (table->model() && table->model()->rowCount() > 0); }, 20s);
            tour.settle(200ms);
            tour.shoot(prefix + QLatin1Char('-') + tabTitle,
                       workspace + QStringLiteral(": portfolio pane, ") + tabTitle + QStringLiteral(" tab"), window,
                       {{pane->performanceChartView, QStringLiteral("the value chart"), 16},
                        {table ? table->viewport() : nullptr, tabTitle + QStringLiteral(" table")}});
        }
    };

    sources->portfoliosTableView()->selectRow(0, false);
    tour.settle();
    shootPortfolioTabs(sampleWindow, QStringLiteral("sample-portfolio"), QStringLiteral("Sample workspace"));
    controller.closeDocument(sample);
    tour.settle(100ms);

    // The generated workspace.
    std::shared_ptr<WorkspaceDocument> generated;
    try {
        generated = controller.openDocument(generatedPath);
    } catch (const std::exception& error) {
        std::cerr << "cannot open the generated workspace: " << error.what() << std::endl;
        return 1;
    }
    MainWindow* window = MainWindow::forDocument(generated);
    placeWindow(window);
    const int refreshesBeforeOpening = watchlistRefreshes;
    tour.settle();
    sources = window->splitViewController()->masterSourceViewController();
    tour.shoot(QStringLiteral("source-list"), QStringLiteral("Generated workspace: source list and watchlist"), window,
               {{sources->equitiesTableView()->viewport(), QStringLiteral("the watchlist")},
                {sources->portfoliosTableView()->viewport(), QStringLiteral("the portfolio list")}});

    // The equity pane: the overview with each period, then the other tabs.
    sources->equitiesTableView()->selectRow(0, false);
    tour.settle();
    EquityViewController* equity = equityPane(window);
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
        shootPortfolioTabs(window, QStringLiteral("portfolio%1").arg(row + 1), QStringLiteral("Generated workspace"));
    }
    PortfolioViewController* pane = portfolioPane(window);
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
        shootAndCancel(QStringLiteral("transaction-editor-modify"),
                       QStringLiteral("Transaction editor: modifying a row"), transactions->presentedSheet());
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
    if (importController && importController->fieldSetupViewController()) {
        shootSheet(QStringLiteral("import-field-setup"), QStringLiteral("Import: field set-up sheet"),
                   importController->fieldSetupViewController());
        importController->fieldSetupViewController()->cancelButton()->click();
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
    placeWindow(window);
    tour.settle(300ms);
    tour.shoot(QStringLiteral("source-list-refreshed"),
               QStringLiteral("Generated workspace: source list after the watchlist's refresh"), window,
               {{sources->equitiesTableView()->viewport(), QStringLiteral("the watchlist")}});

    // What the fake server was asked, for whoever looks into a picture.
    QFile requests(QDir(directory).filePath(QStringLiteral("requests.txt")));
    if (requests.open(QIODevice::WriteOnly | QIODevice::Truncate))
        for (const auto& request : server.requests())
            requests.write(request.target + '\n');

    for (const QString& host : hosts)
        if (host != QLatin1String("127.0.0.1"))
            tour.fail(QStringLiteral("network"), QStringLiteral("a request went to ") + host);

    tour.writeIndex();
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
}
