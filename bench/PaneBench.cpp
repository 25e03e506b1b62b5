// The portfolio pane of a stored portfolio, in an offscreen window of the pane's size in the default main
// window, from one deposit added through the portfolio's manager (as the transaction sheet adds it) until
// every tab holds the new figures and the visible one (holdings) has been painted with them:
// - a portfolio of 2,000 equities and 8,000 entries over the last 2 years (at most 300 ms);
// - a portfolio of 50 equities and 100,000 entries over the last 20 years, its daily quotes read from the quote
//   cache (at most 500 ms).
// The portfolio database is the saved one: compacted as saving the workspace compacts it, then opened again.
// Each run adds the deposit, waits for the pane, then undoes it and waits again (the undo is measured too but
// is no figure). A run whose tabs do not show the deposit gives no figure.
#include "BenchFigures.h"
#include "SyntheticDailyBars.h"
#include "CacheQuoteProvider.h"
#include "DecimalNumberFormatter.h"
#include "LedgerGenerator.h"
#include "LedgerRowWriter.h"
#include "Portfolio.h"
#include "PortfolioGainLossViewController.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioManager.h"
#include "PortfolioTransactionsViewController.h"
#include "PortfolioViewController.h"
#include "SmartQuoteProvider.h"
#include "StoredPortfolioManager.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace quorvel;

namespace {

using bench::instant;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The pane's share of the default main window (1100 × 720 less the source list).
const QSize kPaneSize(830, 700);

struct WorkspaceSize {
    std::size_t equities;
    std::size_t entries;
    int64_t years;
    std::size_t currencies;
    bool cachedQuotes;
};

// A stored portfolio generated over the last `years` whole years, its workspace's quote cache holding a daily
// bar for every weekday from its first day to today for each equity and foreign currency, and its pane.
class PaneWorkspace {
public:
    explicit PaneWorkspace(const WorkspaceSize& size)
    {
        m_cache = std::make_shared<CacheQuoteProvider>(m_directory.filePath(QStringLiteral("QuoteCache.sqlite3")));
        m_provider = std::make_shared<SmartQuoteProvider>(std::make_shared<QuoteProvider>(), m_cache);
        const Calendar calendar = Calendar::current();
        const int64_t thisYear = *calendar.components(Date::now()).year;

        test::LedgerGenerator::Options options;
        options.seed = 8;
        options.transactionCount = size.entries;
        options.equityCount = size.equities;
        options.firstYear = thisYear - size.years;
        options.years = size.years;
        options.currencyCount = size.currencies;
        m_ledger = test::LedgerGenerator(m_provider).generate(options);
        // Whole days later, so that the last entry settles yesterday: the range runs up to today, and the deposit
        // is added at the end of the ledger, as a new deposit is.
        const double lastDay = calendar.startOfDay(m_ledger.transactions.back().settlementDate).secondsSince1970;
        const double shift =
            std::floor((calendar.startOfDay(Date::now()).secondsSince1970 - lastDay) / 86400 - 1) * 86400;
        for (auto& record : m_ledger.transactions) {
            record.tradeDate = record.tradeDate.addingSeconds(shift);
            record.settlementDate = record.settlementDate.addingSeconds(shift);
        }
        {
            const auto memoryManager = std::make_shared<PortfolioManager>(m_provider, nullptr, calendar);
            const auto generated = test::LedgerGenerator::makePortfolio(*memoryManager, m_ledger);
            const QString path = m_directory.filePath(QStringLiteral("LocalPortfolios.sqlite3"));
            {
                const auto writer = StoredPortfolioManager::open(m_provider, path, calendar);
                test::LedgerRowWriter(writer->database()).write(*generated, Date(0));
                writer->compact();
            }
            m_manager = StoredPortfolioManager::open(m_provider, path, calendar);
        }
        m_portfolio = m_manager->portfolios().front();
        if (size.cachedQuotes)
            storeQuotes(calendar, m_ledger.transactions.front().tradeDate);

        m_defaults = std::make_unique<UserDefaults>(m_directory.filePath(QStringLiteral("defaults.ini")));
        m_undo.setGroupsByEvent(false);
        m_pane = std::make_unique<PortfolioViewController>(PortfolioViewController::standardTabs(), nullptr,
                                                           m_defaults.get());
        m_pane->undoManagerProvider = [this] { return &m_undo; };
        m_pane->errorPresenter = [](std::exception_ptr) { std::printf("the pane presented an error\n"); };
        m_pane->resize(kPaneSize);
        m_pane->show();
        m_pane->setCurrentPortfolio(m_portfolio);
        waitForTabs({});
    }

    std::size_t entryCount() const { return m_portfolio->transactions().size(); }
    std::size_t holdingsRows() const { return holdings().assetEntries().size(); }

    // Adds a deposit settling now and waits until the pane shows it; false when a tab does not. `stored` is set to
    // the seconds the stored change itself took (the manager's call), the part of the figure outside the pane.
    bool deposit(double& stored)
    {
        const std::weak_ptr<const PortfolioSnapshotGroup> before = holdings().currentData().snapshotGroup;
        BasicTransaction record{BasicTransaction::Kind::transfer({m_ledger.primaryCurrency, Decimal(1234)}),
                                Date::now(), Date::now(), QStringLiteral("Deposit")};
        const auto start = Clock::now();
        m_manager->addTransactions({std::move(record)}, m_portfolio, &m_undo);
        stored = secondsSince(start);
        waitForTabs(before);
        return showsLedger();
    }

    bool undo()
    {
        const std::weak_ptr<const PortfolioSnapshotGroup> before = holdings().currentData().snapshotGroup;
        m_undo.undo();
        waitForTabs(before);
        return showsLedger();
    }

private:
    PortfolioHoldingsViewController& holdings() const
    {
        return *qobject_cast<PortfolioHoldingsViewController*>(m_pane->tabViewController->widget(0));
    }
    PortfolioTransactionsViewController& transactions() const
    {
        return *qobject_cast<PortfolioTransactionsViewController*>(m_pane->tabViewController->widget(1));
    }
    PortfolioGainLossViewController& gains() const
    {
        return *qobject_cast<PortfolioGainLossViewController*>(m_pane->tabViewController->widget(2));
    }

    // Runs the event loop until the tabs hold a snapshot group other than `before` (they all receive it in the
    // same call), then lets the work they queued run and paints the pane as the screen would.
    void waitForTabs(const std::weak_ptr<const PortfolioSnapshotGroup>& before)
    {
        QElapsedTimer waited;
        waited.start();
        // `before` is held weakly: the days the window no longer shows are let go where the pane lets them go, not
        // when this benchmark drops them. Gone, they cannot be the tabs' group; at the first load there is none.
        const auto showsBefore = [&] {
            const auto& shown = holdings().currentData().snapshotGroup;
            return !shown || shown == before.lock();
        };
        while (showsBefore() && waited.elapsed() < 120'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // What the new figures left queued (the chart's replot, layouts) runs before the pane is painted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        m_pane->repaint();
    }

    // The tabs show what the ledger holds: every entry in the transactions table, the last one the ledger's, the
    // primary currency's cash after the last entry in the holdings table, and the traded equities in the gains
    // table.
    bool showsLedger() const
    {
        const auto& entries = m_portfolio->transactions();
        const QAbstractItemModel* table = transactions().transactionsTableView()->model();
        if (table->rowCount() != static_cast<int>(entries.size())) {
            std::printf("transactions table: %d rows for %zu entries\n", table->rowCount(), entries.size());
            return false;
        }
        const QString lastTotal = transactions().cellValue(entries.back(), QStringLiteral("totalValue")).toString();
        const auto money = [](const Currency& currency, const Decimal& amount) {
            return DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, currency.minorUnits)
                .stringFromNumber(amount)
                .value_or(QString());
        };
        if (const auto* transfer = entries.back()->basic.kind.transferAmount();
            transfer && lastTotal != money(transfer->currency, transfer->amount)) {
            std::printf("transactions table: the last entry's total is %s\n", qPrintable(lastTotal));
            return false;
        }
        const Currency& primary = m_ledger.primaryCurrency;
        const Decimal cash = m_manager->snapshotBeforeIndex(static_cast<std::ptrdiff_t>(entries.size()), m_portfolio)
                                 .currencySnapshot(primary)
                                 .cashOnHand;
        const auto& rows = holdings().assetEntries();
        const auto cashRow = std::find_if(rows.begin(), rows.end(), [&](const PortfolioAsset& asset) {
            return asset.currency() && asset.currency()->code == primary.code;
        });
        if (cashRow == rows.end() ||
            holdings().cellValue(QStringLiteral("sharesHeld"), static_cast<int>(cashRow - rows.begin())).toString() !=
                money(primary, cash)) {
            std::printf("holdings table: no cash row of %s\n", qPrintable(money(primary, cash)));
            return false;
        }
        const auto& group = gains().currentData().snapshotGroup;
        return group && gains().summaryTableView()->model()->rowCount() > 0 &&
               gains().summaryTableView()->model()->rowCount() <=
                   static_cast<int>(group->tradingSummaryByEquity().size());
    }

    void storeQuotes(const Calendar& calendar, Date firstDate)
    {
        std::vector<Date> opens;
        const Date now = Date::now();
        const auto first = calendar.components(firstDate);
        const int64_t firstYear = *first.year;
        for (int64_t day = 0;; ++day) {
            const Date open = instant(calendar, firstYear, *first.month, *first.day + day, 9, 30);
            if (now < open)
                break;
            const auto weekday = calendar.components(open).weekday.value_or(1);
            if (weekday != 1 && weekday != 7)
                opens.push_back(open);
        }
        const int64_t thisYear = *calendar.components(now).year;
        const DateRange durable{instant(calendar, firstYear - 1, 1, 1, 0, 0),
                                instant(calendar, thisYear + 2, 1, 1, 0, 0)};
        const QuoteQuery::Quotes daily{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal};
        const auto store = [&](const std::shared_ptr<EquityInfo>& equity, int64_t base) {
            const QuoteFetchResult result = bench::dailyBars(opens, durable, base);
            m_cache->storeFetchResult(result, QuoteQuery{equity, durable, daily});
        };
        for (std::size_t k = 0; k < m_ledger.equities.size(); ++k)
            store(m_ledger.equities[k], 2'000 + 10 * static_cast<int64_t>(k % 500));
        for (std::size_t k = 1; k < m_ledger.currencies.size(); ++k)
            store(m_provider->currencyPairEquityInfo(m_ledger.currencies[k], m_ledger.primaryCurrency), 70);
    }

    QTemporaryDir m_directory;
    std::shared_ptr<CacheQuoteProvider> m_cache;
    std::shared_ptr<SmartQuoteProvider> m_provider;
    test::LedgerGenerator::Ledger m_ledger;
    std::shared_ptr<StoredPortfolioManager> m_manager;
    std::shared_ptr<Portfolio> m_portfolio;
    std::unique_ptr<UserDefaults> m_defaults;
    UndoManager m_undo;
    std::unique_ptr<PortfolioViewController> m_pane;
};

// Timed runs of each size, after the warm-up.
constexpr int kRuns = 7;

const WorkspaceSize kManyEquities{2'000, 8'000, 1, 3, true};
const WorkspaceSize kLongLedger{50, 100'000, 20, 3, true};

std::string figureName(const benchmark::State& state)
{
    return state.range(0) == 0 ? "manyEquities" : "longLedger";
}

// A warm-up deposit and undo, then each iteration one deposit and its undo, each timed until the pane shows it.
void BM_PaneAfterDeposit(benchmark::State& state)
{
    const std::string name = figureName(state);
    PaneWorkspace workspace(state.range(0) == 0 ? kManyEquities : kLongLedger);
    double stored = 0;
    if (!workspace.deposit(stored) || !workspace.undo()) {
        bench::Timings::shared().fail(name);
        state.SkipWithError("the pane did not show the deposit");
        return;
    }
    for (auto _ : state) {
        auto start = Clock::now();
        const bool deposited = workspace.deposit(stored);
        bench::Timings::shared().record(name, secondsSince(start));
        bench::Timings::shared().record(name + "/stored", stored);
        start = Clock::now();
        const bool undone = workspace.undo();
        bench::Timings::shared().record(name + "/undo", secondsSince(start));
        if (!deposited || !undone) {
            bench::Timings::shared().fail(name);
            state.SkipWithError("the pane did not show the deposit or its undo");
            break;
        }
    }
    const auto& times = bench::Timings::shared();
    state.counters["entries"] = static_cast<double>(workspace.entryCount());
    state.counters["holdings_rows"] = static_cast<double>(workspace.holdingsRows());
    state.counters["best_ms"] = times.fastest(name) * 1000;
    state.counters["median_ms"] = times.median(name) * 1000;
    state.counters["stored_best_ms"] = times.fastest(name + "/stored") * 1000;
    state.counters["undo_best_ms"] = times.fastest(name + "/undo") * 1000;
}
BENCHMARK(BM_PaneAfterDeposit)->Arg(0)->Arg(1)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

void reportFigures()
{
    const auto& times = bench::Timings::shared();
    const auto report = [&](const QString& figure, const std::string& name, double goal) {
        const double best = times.fastest(name);
        bench::reportFigure(figure, best,
                            QStringLiteral("%1 ms (best of %2 after a warm-up; median %3 ms; the stored change "
                                           "itself %4 ms best, %5 ms median)")
                                .arg(best * 1000, 0, 'f', 0)
                                .arg(kRuns)
                                .arg(times.median(name) * 1000, 0, 'f', 0)
                                .arg(times.fastest(name + "/stored") * 1000, 0, 'f', 0)
                                .arg(times.median(name + "/stored") * 1000, 0, 'f', 0),
                            QStringLiteral("<= %1 ms").arg(goal * 1000, 0, 'f', 0), best <= goal);
    };
    report(QStringLiteral("Portfolio pane after a deposit, saved ledger of 2,000 equities and 8,000 entries"),
           "manyEquities", 0.3);
    report(
        QStringLiteral("Portfolio pane after a deposit, saved ledger of 50 equities and 100,000 entries over 20 years"),
        "longLedger", 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runInEventLoop(app, argc, argv, reportFigures);
}
