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
#include <map>
#include <memory>
#include <vector>

using namespace quorvel;

namespace {

// A database file holding one generated, recalculated portfolio of `count` entries, made once per size.
struct StoredLedger {
    QTemporaryDir directory;
    QString path;
    std::shared_ptr<Portfolio> original;
};

std::shared_ptr<QuoteProvider> provider()
{
    static const auto shared = std::make_shared<QuoteProvider>();
    return shared;
}

const StoredLedger& storedLedger(size_t count)
{
    static std::map<size_t, std::unique_ptr<StoredLedger>> ledgers;
    auto& stored = ledgers[count];
    if (!stored) {
        stored = std::make_unique<StoredLedger>();
        stored->path = stored->directory.filePath("LocalPortfolios.sqlite3");
        test::LedgerGenerator::Options options;
        options.seed = 2024;
        options.transactionCount = count;
        options.equityCount = 40;
        options.years = 15;
        const auto ledger = test::LedgerGenerator(provider()).generate(options);
        const auto memoryManager = std::make_shared<PortfolioManager>(provider());
        stored->original = test::LedgerGenerator::makePortfolio(*memoryManager, ledger);
        const auto manager = StoredPortfolioManager::open(provider(), stored->path);
        test::LedgerRowWriter(manager->database()).write(*stored->original, Date(0));
    }
    return *stored;
}

void BM_OpenAndLoadLedger(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    const StoredLedger& stored = storedLedger(count);
    for (auto _ : state) {
        auto manager = StoredPortfolioManager::open(provider(), stored.path);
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
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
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
