// Opening a workspace's portfolio database and reading a portfolio's ledger, for ledgers of 1,000, 10,000
// and 100,000 entries: read how the time grows with the ledger (the 100,000-entry ledger should take at
// most twelve times the 10,000-entry one) rather than the absolute figures.
#include "LedgerGenerator.h"
#include "LedgerRowWriter.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "QuoteProvider.h"
#include "StoredPortfolioManager.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quorvel;

namespace {

constexpr size_t kSizes[] = {1'000, 10'000, 100'000};

std::shared_ptr<QuoteProvider> provider()
{
    static const auto shared = std::make_shared<QuoteProvider>();
    return shared;
}

// One database file per size, each holding a generated and recalculated portfolio of that many entries. All
// are written before the first measurement and nothing of their making stays in memory, so that every size
// is measured on the same heap.
class StoredLedgers {
public:
    static const StoredLedgers& shared()
    {
        static const StoredLedgers ledgers;
        return ledgers;
    }

    QString path(size_t count) const { return m_directory.filePath(QStringLiteral("Ledger%1.sqlite3").arg(count)); }

private:
    StoredLedgers()
    {
        for (const size_t count : kSizes) {
            test::LedgerGenerator::Options options;
            options.seed = 2024;
            options.transactionCount = count;
            options.equityCount = 40;
            options.years = 15;
            const auto ledger = test::LedgerGenerator(provider()).generate(options);
            const auto memoryManager = std::make_shared<PortfolioManager>(provider());
            const auto portfolio = test::LedgerGenerator::makePortfolio(*memoryManager, ledger);
            const auto manager = StoredPortfolioManager::open(provider(), path(count));
            test::LedgerRowWriter(manager->database()).write(*portfolio, Date(0));
        }
    }

    QTemporaryDir m_directory;
};

void BM_OpenAndLoadLedger(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    const QString path = StoredLedgers::shared().path(count);
    for (auto _ : state) {
        auto manager = StoredPortfolioManager::open(provider(), path);
        const size_t loaded = manager->portfolios().front()->transactions().size();
        if (loaded != count)
            state.SkipWithError("the ledger did not load whole");
        state.PauseTiming();
        manager.reset(); // letting go of the entries is not part of opening
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
// The machines are shared: the fastest of several runs is the figure least disturbed by other work.
BENCHMARK(BM_OpenAndLoadLedger)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); })
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
