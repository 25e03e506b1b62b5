// The ledger engine's two heavy operations:
// - daily snapshots of a generated 20-year portfolio of 50 equities in 2 currencies, from a provider that
//   answers at once on a worker thread, over its last 5, 10 and 20 years: read the days × assets per second
//   and how the time grows with the range (the whole 20 years should take well under half a second);
// - undo and redo of a revision at position 0 of a 100,000-entry ledger, each a recalculation of the whole
//   ledger.
// The completions come on the main queue, so the benchmarks run inside the Qt event loop.
#include "Dispatch.h"
#include "LedgerGenerator.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "ScriptedQuoteProvider.h"
#include "UndoManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace quorvel;

namespace {

constexpr int64_t kFirstYear = 2004;
constexpr int64_t kYears = 20;

Date instant(const Calendar& calendar, int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    components.minute = minute;
    return *calendar.date(components);
}

// The generated portfolio with a daily bar for every weekday of its 20 years, for each equity and for the
// pair of its one foreign currency.
struct SnapshotLedger {
    std::shared_ptr<test::ScriptedQuoteProvider> provider = std::make_shared<test::ScriptedQuoteProvider>();
    std::shared_ptr<PortfolioManager> manager = std::make_shared<PortfolioManager>(provider);
    test::LedgerGenerator::Ledger ledger;
    std::shared_ptr<Portfolio> portfolio;

    SnapshotLedger()
    {
        test::LedgerGenerator::Options options;
        options.seed = 20;
        options.transactionCount = 5000;
        options.equityCount = 50;
        options.firstYear = kFirstYear;
        options.years = kYears;
        options.currencyCount = 2;
        ledger = test::LedgerGenerator(provider).generate(options);
        portfolio = test::LedgerGenerator::makePortfolio(*manager, ledger);

        const Calendar calendar = manager->calendar();
        std::vector<Date> opens;
        for (int64_t day = 0;; ++day) {
            const Date open = instant(calendar, kFirstYear, 1, 1 + day, 9, 30);
            if (calendar.components(open).year >= kFirstYear + kYears)
                break;
            const auto weekday = calendar.components(open).weekday.value_or(1);
            if (weekday != 1 && weekday != 7)
                opens.push_back(open);
        }
        const auto bars = [&](int64_t base) {
            std::vector<Quote> quotes;
            quotes.reserve(opens.size());
            for (std::size_t k = 0; k < opens.size(); ++k) {
                Quote quote;
                quote.fromDate = opens[k];
                quote.toDate = opens[k].addingSeconds(6.5 * 3600);
                quote.open = Decimal(base + static_cast<int64_t>(k % 97));
                quote.close = Decimal(base + static_cast<int64_t>(k % 89)) / Decimal(100);
                quotes.push_back(std::move(quote));
            }
            return quotes;
        };
        for (std::size_t k = 0; k < ledger.equities.size(); ++k)
            answers.emplace_back(ledger.equities[k]->id(), bars(1000 + static_cast<int64_t>(k)));
        for (std::size_t k = 1; k < ledger.currencies.size(); ++k)
            answers.emplace_back(provider->currencyPairEquityInfo(ledger.currencies[k], ledger.primaryCurrency)->id(),
                                 bars(70));
        provider->setHandsOverAnswers(true);
    }

    // Gives the provider a fresh copy of every answer, which it hands over to the next run's requests.
    void setAnswers()
    {
        for (const auto& [id, quotes] : answers)
            provider->setQuotes(id, quotes);
    }

    std::vector<std::pair<QString, std::vector<Quote>>> answers;
};

SnapshotLedger& snapshotLedger()
{
    static SnapshotLedger ledger;
    return ledger;
}

// Daily snapshots of the last `years` years, waiting in a nested event loop for the main-queue completion.
void BM_DailySnapshots(benchmark::State& state)
{
    auto& fixture = snapshotLedger();
    const int64_t years = state.range(0);
    const YearMonthDay first{kFirstYear + kYears - years, 1, 1};
    const YearMonthDay last{kFirstYear + kYears - 1, 12, 31};
    std::size_t days = 0;
    std::size_t assets = 0;
    for (auto _ : state) {
        // Preparing the provider's answers and releasing the result are not the computation measured.
        state.PauseTiming();
        fixture.setAnswers();
        std::optional<Result<PortfolioManager::FetchDailySnapshotsResult>> outcome;
        state.ResumeTiming();

        QEventLoop loop;
        fixture.manager->fetchDailySnapshots(fixture.portfolio, first, last, [&](auto result) {
            outcome.emplace(std::move(result));
            loop.quit();
        });
        if (!outcome)
            loop.exec();

        state.PauseTiming();
        const auto& group = outcome->value().snapshotGroup;
        days = group.sortedSnapshots().size();
        assets = group.equitiesHeldOrTraded().size() + 1; // and the one currency pair
        outcome.reset();
        state.ResumeTiming();
    }
    state.counters["days"] = static_cast<double>(days);
    state.counters["assets"] = static_cast<double>(assets);
    state.counters["day_assets_per_s"] =
        benchmark::Counter(static_cast<double>(days * assets), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DailySnapshots)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// One undo and one redo of a revision of the first entry (a larger first deposit, so that the cash of every
// later entry in its currency changes) in a ledger of 100,000 entries.
void BM_UndoRedoRevisionAtStart(benchmark::State& state)
{
    const auto provider = std::make_shared<QuoteProvider>();
    const auto manager = std::make_shared<PortfolioManager>(provider);
    test::LedgerGenerator::Options options;
    options.seed = 100;
    options.transactionCount = static_cast<std::size_t>(state.range(0));
    options.years = 20;
    const auto ledger = test::LedgerGenerator(provider).generate(options);
    const auto portfolio = test::LedgerGenerator::makePortfolio(*manager, ledger);

    const auto first = portfolio->transactions().front();
    auto revised = first->basic;
    if (auto* amount = revised.kind.transferAmount())
        amount->amount += Decimal(1000);
    revised.note = QStringLiteral("revised");
    UndoManager undo;
    undo.setGroupsByEvent(false);
    manager->reviseTransactions({first}, {revised}, std::nullopt, portfolio, &undo);

    for (auto _ : state) {
        undo.undo();
        undo.redo();
    }
    if (portfolio->transactions().front() != first || !(first->basic == revised))
        state.SkipWithError("the revision did not come back");
    state.counters["entries"] = static_cast<double>(portfolio->transactions().size());
}
BENCHMARK(BM_UndoRedoRevisionAtStart)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTimer::singleShot(0, &app, [&app] {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        app.quit();
    });
    return app.exec();
}
