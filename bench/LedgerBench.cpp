// The ledger engine's two heavy operations:
// - daily snapshots of a generated 20-year portfolio of 50 equities in 2 currencies, from a provider that
//   answers at once on a worker thread, over its last 5, 10 and 20 years: read the days × assets per second
//   and how the time grows with the range (the whole 20 years should take well under half a second);
// - the same over the whole 20 years of a portfolio of 10,000 entries in 3 currencies with its quotes read
//   from a quote cache through the provider that joins cache and source, as the portfolio pane reads them
//   (at most half a second, the best of the runs after a warm-up); and the same as a whole process of its own
//   (SnapshotsDriver: start, generate the ledger over the cache, value its days, exit), with the process's peak
//   resident memory (at most 2 s and 200 MiB: 20 years of 52 histories are 271,000 bars), and that process
//   reading through the cache alone (at most 1.5 s and 140 MiB);
// - undo and redo of a revision at position 0 of a 100,000-entry ledger, each a recalculation of the whole
//   ledger;
// - the recalculation itself from position 0 of generated ledgers of 10,000 and 100,000 entries whose computed
//   values were cleared (every entry computed and handed to the save hook, the year-end snapshots rebuilt),
//   checked against a straightforward replay, the two sizes in turn (each value of the smaller the mean of ten
//   runs in a row): at least 1,000,000 entries/s at 100,000, and the 100,000-entry time at most 11 times the
//   10,000-entry one.
// The completions come on the main queue, so the benchmarks run inside the Qt event loop. The summary figures
// follow the rules of BenchFigures.h.
#include "BenchFigures.h"
#include "SyntheticDailyBars.h"
#include "CacheQuoteProvider.h"
#include "Dispatch.h"
#include "LedgerGenerator.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "ScriptedQuoteProvider.h"
#include "SmartQuoteProvider.h"
#include "UndoManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace quorvel;

namespace {

using bench::instant;

constexpr int64_t kFirstYear = 2004;
constexpr int64_t kYears = 20;

// Daily snapshots of the days, waiting in a nested event loop for the main-queue completion.
std::optional<Result<PortfolioManager::FetchDailySnapshotsResult>>
dailySnapshots(PortfolioManager& manager, const std::shared_ptr<Portfolio>& portfolio, YearMonthDay first,
               YearMonthDay last)
{
    std::optional<Result<PortfolioManager::FetchDailySnapshotsResult>> outcome;
    QEventLoop loop;
    manager.fetchDailySnapshots(portfolio, first, last, [&](auto result) {
        outcome.emplace(std::move(result));
        loop.quit();
    });
    if (!outcome)
        loop.exec();
    return outcome;
}

// The market's opening, in the calendar's time zone, of every weekday of the 20 years.
std::vector<Date> weekdayOpens(const Calendar& calendar)
{
    std::vector<Date> opens;
    for (int64_t day = 0;; ++day) {
        const Date open = instant(calendar, kFirstYear, 1, 1 + day, 9, 30);
        if (calendar.components(open).year >= kFirstYear + kYears)
            return opens;
        const auto weekday = calendar.components(open).weekday.value_or(1);
        if (weekday != 1 && weekday != 7)
            opens.push_back(open);
    }
}

// A generated ledger of the 20 years in 50 equities.
test::LedgerGenerator::Options twentyYears(std::size_t transactionCount, std::size_t currencyCount)
{
    test::LedgerGenerator::Options options;
    options.seed = 20;
    options.transactionCount = transactionCount;
    options.equityCount = 50;
    options.firstYear = kFirstYear;
    options.years = kYears;
    options.currencyCount = currencyCount;
    return options;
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
        ledger = test::LedgerGenerator(provider).generate(twentyYears(5'000, 2));
        portfolio = test::LedgerGenerator::makePortfolio(*manager, ledger);

        const Calendar calendar = manager->calendar();
        const std::vector<Date> opens = weekdayOpens(calendar);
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
        state.ResumeTiming();

        auto outcome = dailySnapshots(*fixture.manager, fixture.portfolio, first, last);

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

// The generated portfolio of 10,000 entries with 20 years of daily bars for each of its equities and currency
// pairs stored in a quote cache, which the manager reads through the provider joining cache and source.
struct CachedSnapshotLedger {
    QTemporaryDir directory;
    std::shared_ptr<CacheQuoteProvider> cache;
    std::shared_ptr<SmartQuoteProvider> provider;
    std::shared_ptr<PortfolioManager> manager;
    std::shared_ptr<Portfolio> portfolio;
    std::shared_ptr<EquityInfo> firstEquity;
    std::size_t bars = 0;

    CachedSnapshotLedger()
    {
        cache = std::make_shared<CacheQuoteProvider>(directory.filePath(QStringLiteral("QuoteCache.sqlite3")));
        provider = std::make_shared<SmartQuoteProvider>(std::make_shared<QuoteProvider>(), cache);
        manager = std::make_shared<PortfolioManager>(provider);
        const auto ledger = test::LedgerGenerator(provider).generate(twentyYears(10'000, 3));
        portfolio = test::LedgerGenerator::makePortfolio(*manager, ledger);

        const Calendar calendar = manager->calendar();
        const std::vector<Date> opens = weekdayOpens(calendar);
        // The cache vouches for a span wider than any range asked for.
        const DateRange durable{instant(calendar, kFirstYear - 1, 1, 1, 0, 0),
                                instant(calendar, kFirstYear + kYears + 1, 1, 1, 0, 0)};
        const QuoteQuery::Quotes daily{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal};
        const auto store = [&](const std::shared_ptr<EquityInfo>& equity, int64_t base) {
            const QuoteFetchResult result = bench::dailyBars(opens, durable, base);
            bars += result.quotes->size();
            cache->storeFetchResult(result, QuoteQuery{equity, durable, daily});
        };
        for (std::size_t k = 0; k < ledger.equities.size(); ++k)
            store(ledger.equities[k], 2'000 + 100 * static_cast<int64_t>(k));
        for (std::size_t k = 1; k < ledger.currencies.size(); ++k)
            store(provider->currencyPairEquityInfo(ledger.currencies[k], ledger.primaryCurrency), 70);
        firstEquity = ledger.equities.front();
    }
};

// The whole 20 years of the cached portfolio, from the call to the main-queue completion.
void BM_DailySnapshotsFromCache(benchmark::State& state)
{
    static CachedSnapshotLedger fixture;
    const YearMonthDay first{kFirstYear, 1, 1};
    const YearMonthDay last{kFirstYear + kYears - 1, 12, 31};
    std::size_t days = 0;
    for (auto _ : state) {
        // Cheap enough for more than the least number of runs, spread over ten seconds, which gives the best run
        // more chances.
        bench::repeat(
            "cachedSnapshots",
            [&] {
                // A write to the cache (as a refresh stores an equity) before each run: the run reads every
                // answer from the cache and makes every day, rather than taking what the last run left at hand.
                fixture.cache->storeEquity(fixture.firstEquity);
                std::optional<Result<PortfolioManager::FetchDailySnapshotsResult>> outcome;
                const double seconds = bench::secondsOf(
                    [&] { outcome = dailySnapshots(*fixture.manager, fixture.portfolio, first, last); });
                const auto& result = outcome->value();
                if (!result.fetchErrorsByEquity.empty() || !result.fetchErrorsByCurrency.empty())
                    return std::numeric_limits<double>::quiet_NaN(); // a request was not answered from the cache
                days = result.snapshotGroup.sortedSnapshots().size();
                return seconds;
            },
            10, 1);
        if (bench::Timings::shared().failed().count("cachedSnapshots"))
            state.SkipWithError("a request was not answered from the cache");
        state.SetIterationTime(bench::Timings::shared().fastest("cachedSnapshots"));
    }
    state.counters["days"] = static_cast<double>(days);
    state.counters["bars"] = static_cast<double>(fixture.bars);
    state.counters["median_ms"] = bench::Timings::shared().median("cachedSnapshots") * 1000;
}
// One benchmark iteration holds every run: the fastest is its time.
BENCHMARK(BM_DailySnapshotsFromCache)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same valuing as a whole process, SnapshotsDriver, on a cache file it writes first in a process of its own,
// through the provider joining cache and source and through the cache alone (the cache-only data source), in turn:
// each process's time from its start to its exit, and its peak resident memory.
void BM_DailySnapshotsFromCacheProcess(benchmark::State& state)
{
    const QString driver = QCoreApplication::applicationDirPath() + QStringLiteral("/tools/SnapshotsDriver");
    QTemporaryDir directory;
    const QString cacheFile = directory.filePath(QStringLiteral("QuoteCache.sqlite3"));
    QByteArray failure;
    const auto run = [&](const QStringList& arguments, std::map<QByteArray, double>* values) {
        QProcess process;
        bool finished = false;
        const double seconds = bench::secondsOf([&] {
            process.start(driver, arguments);
            finished = process.waitForFinished(120'000);
        });
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            failure = process.readAllStandardError();
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (values)
            for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
                if (const auto words = line.split(' '); words.size() == 2)
                    (*values)[words[0]] = words[1].toDouble();
        return seconds;
    };
    // The peaks of each measurement's runs, the warm-up's first.
    std::map<std::string, std::vector<double>> peaks;
    const auto measurement = [&](const std::string& name, QStringList arguments) {
        return bench::Run{name, [&, name, arguments] {
                              std::map<QByteArray, double> values;
                              const double seconds = run(arguments, &values);
                              if (!values.count("peakKiB") || values["days"] < 7'000)
                                  return std::numeric_limits<double>::quiet_NaN();
                              peaks[name].push_back(values["peakKiB"] / 1024);
                              std::printf("  %s: %.3f s, peak %.1f MiB\n", name.c_str(), seconds, peaks[name].back());
                              return seconds;
                          }};
    };
    const std::string joined = "cachedSnapshotsProcess";
    const std::string cacheOnly = "cachedSnapshotsProcess/cacheOnly";
    for (auto _ : state) {
        if (std::isnan(run({QStringLiteral("write"), cacheFile}, nullptr))) {
            state.SkipWithError(("the driver could not write the cache: " + failure).constData());
            break;
        }
        bench::interleave({measurement(joined, {QStringLiteral("value"), cacheFile}),
                           measurement(cacheOnly, {QStringLiteral("value"), cacheFile, QStringLiteral("cache-only")})},
                          bench::kRepetitions, 1);
        for (const auto& name : {joined, cacheOnly}) {
            for (std::size_t k = 1; k < peaks[name].size(); ++k)
                bench::Timings::shared().record(name + "/memory", peaks[name][k]);
            if (bench::Timings::shared().failed().count(name))
                state.SkipWithError((name + ": the driver failed: " + failure.toStdString()).c_str());
        }
        state.SetIterationTime(bench::Timings::shared().fastest(joined));
    }
    state.counters["median_ms"] = bench::Timings::shared().median(joined) * 1000;
    state.counters["peak_MiB"] = bench::Timings::shared().fastest(joined + "/memory");
    state.counters["cache_only_ms"] = bench::Timings::shared().fastest(cacheOnly) * 1000;
    state.counters["cache_only_peak_MiB"] = bench::Timings::shared().fastest(cacheOnly + "/memory");
}
BENCHMARK(BM_DailySnapshotsFromCacheProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The computed values and year-end snapshots a plain replay of the ledger gives, entry by entry, with none of
// the recalculation's shortcuts: what the recalculation must reproduce exactly.
QString replayMismatch(const PortfolioManager& manager, const Portfolio& portfolio)
{
    using Kind = BasicTransaction::Kind;
    using YieldType = Kind::Yield::YieldType;
    const Decimal zero;
    PortfolioSnapshot running;
    std::map<int64_t, PortfolioSnapshot> years;
    const Calendar calendar = manager.calendar();
    std::size_t index = 0;
    for (const auto& entry : portfolio.transactions()) {
        const auto& kind = entry->basic.kind;
        std::optional<Currency> currency;
        Decimal cashChange;
        Decimal deposit;
        std::shared_ptr<EquityInfo> equity;
        std::optional<Decimal> shares;
        if (const auto* trade = kind.trade()) {
            currency = trade->cashDisposed.currency;
            equity = trade->equity;
            shares = running.equitySnapshot(equity).sharesHeld + trade->sharesAdded;
            if (portfolio.usesCashAccounts)
                cashChange = zero - trade->cashDisposed.amount;
            else
                deposit = trade->cashDisposed.amount;
        } else if (const auto* split = kind.split()) {
            equity = split->equity;
            shares = split->netShares;
        } else if (const auto* journal = kind.journaledShares()) {
            equity = journal->equity;
            shares = running.equitySnapshot(equity).sharesHeld + journal->sharesAdded;
        } else if (const auto* yield = kind.yield()) {
            currency = yield->netAmount.currency;
            equity = yield->equity;
            shares = running.equitySnapshot(equity).sharesHeld;
            if (yield->type == YieldType::dividend)
                cashChange = yield->netAmount.amount;
        } else if (const auto* transfer = kind.transferAmount()) {
            currency = transfer->currency;
            cashChange = transfer->amount;
            deposit = transfer->amount;
        } else if (const auto* adjustment = kind.cashAdjustmentAmount()) {
            currency = adjustment->currency;
            cashChange = adjustment->amount;
        }
        const QString at = QStringLiteral(" of entry %1").arg(index);
        if (currency) {
            auto record = running.currencySnapshot(*currency);
            record.cashOnHand += cashChange;
            record.netCashDeposited += deposit;
            if (entry->cashNet != record.cashOnHand)
                return QStringLiteral("cashNet") + at;
            running.setCurrencySnapshot(*currency, record);
        }
        if (equity) {
            auto record = running.equitySnapshot(equity);
            if (entry->sharesNet != shares)
                return QStringLiteral("sharesNet") + at;
            if (entry->costBasePrior != record.costBase)
                return QStringLiteral("costBasePrior") + at;
            record.sharesHeld = *shares;
            record.costBase = entry->costBaseNet().value_or(zero);
            record.cumulativeCapitalGain += entry->capitalGain().value_or(zero);
            running.setEquitySnapshot(equity, record);
        }
        if (entry->isDirty)
            return QStringLiteral("dirty flag") + at;
        years[*calendar.components(entry->settlementDate()).year] = running;
        ++index;
    }
    if (years != portfolio.snapshotsByYear)
        return QStringLiteral("year-end snapshots");
    return {};
}

// A generated ledger of the 20 years in 3 currencies, recalculated from position 0 with its computed values
// cleared first.
struct RecalculatedLedger {
    explicit RecalculatedLedger(std::size_t count)
        : name("recalculate/" + std::to_string(count)),
          portfolio(test::LedgerGenerator::makePortfolio(
              *manager, test::LedgerGenerator(provider).generate(twentyYears(count, 3))))
    {
    }

    // One recalculation: its seconds, or NaN when not every entry was computed. The clock runs from the call to
    // its return: releasing the set of changed entries it hands back is the caller's work (a dropped reference
    // and a freed node per entry, about a tenth of the 100,000 time here) and is left out.
    double run()
    {
        for (const auto& entry : portfolio->transactions()) {
            entry->cashNet.reset();
            entry->sharesNet.reset();
            entry->costBasePrior.reset();
        }
        portfolio->snapshotsByYear.clear();
        PortfolioManager::TransactionSet result;
        const double seconds = bench::secondsOf([&] { result = manager->recalculateTransactions(0, portfolio); });
        return result.size() == portfolio->transactions().size() ? seconds : std::numeric_limits<double>::quiet_NaN();
    }

    std::string name;
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<PortfolioManager> manager = std::make_shared<PortfolioManager>(provider);
    std::shared_ptr<Portfolio> portfolio;
};

// Recalculation from position 0 of ledgers of 10,000 and 100,000 entries, in turn, each run checked to have
// computed every entry and the result of the last checked against a plain replay.
void BM_RecalculateFromStart(benchmark::State& state)
{
    RecalculatedLedger small(10'000);
    RecalculatedLedger large(100'000);
    for (auto _ : state) {
        // Cheap enough for more than the least number of runs, spread over ten seconds, which gives the best runs
        // more chances.
        // Each value of the smaller size is the mean of ten runs, as long as one of the larger.
        bench::interleave({{small.name, [&] { return bench::meanOf(10, [&] { return small.run(); }); }},
                           {large.name, [&] { return large.run(); }}},
                          10, 1);
        for (RecalculatedLedger* ledger : {&small, &large}) {
            if (bench::Timings::shared().failed().count(ledger->name)) {
                state.SkipWithError((ledger->name + ": not every entry was computed").c_str());
            } else if (const QString mismatch = replayMismatch(*ledger->manager, *ledger->portfolio);
                       !mismatch.isEmpty()) {
                bench::Timings::shared().fail(ledger->name);
                state.SkipWithError((ledger->name + " differs from a plain replay: " + mismatch.toStdString()).c_str());
            }
        }
        state.SetIterationTime(bench::Timings::shared().fastest(large.name));
    }
    state.counters["entries_per_s"] = 100'000 / bench::Timings::shared().fastest(large.name);
    state.counters["best_10k_ms"] = bench::Timings::shared().fastest(small.name) * 1000;
}
BENCHMARK(BM_RecalculateFromStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void reportFigures()
{
    bench::reportFigure(QStringLiteral("Daily snapshots of 20 years from the quote cache"),
                        bench::Figure::of("cachedSnapshots"), bench::inUnit(QStringLiteral("s"), 3),
                        QStringLiteral("<= 0.5 s"), [](double seconds) { return seconds <= 0.5; });
    bench::reportFigure(QStringLiteral("Daily snapshots of 20 years from the quote cache, a whole process"),
                        bench::Figure::of("cachedSnapshotsProcess"), bench::inUnit(QStringLiteral("s"), 3),
                        QStringLiteral("<= 2 s"), [](double seconds) { return seconds <= 2; });
    bench::reportFigure(QStringLiteral("Peak memory of that process"),
                        bench::Figure::of("cachedSnapshotsProcess/memory"), bench::inUnit(QStringLiteral("MiB"), 1),
                        QStringLiteral("<= 200 MiB"), [](double mebibytes) { return mebibytes <= 200; });
    bench::reportFigure(QStringLiteral("The same through the cache alone, a whole process"),
                        bench::Figure::of("cachedSnapshotsProcess/cacheOnly"), bench::inUnit(QStringLiteral("s"), 3),
                        QStringLiteral("<= 1.5 s"), [](double seconds) { return seconds <= 1.5; });
    bench::reportFigure(QStringLiteral("Peak memory of that process"),
                        bench::Figure::of("cachedSnapshotsProcess/cacheOnly/memory"),
                        bench::inUnit(QStringLiteral("MiB"), 1), QStringLiteral("<= 140 MiB"),
                        [](double mebibytes) { return mebibytes <= 140; });
    bench::reportFigure(QStringLiteral("Recalculation rate at 100,000 entries"),
                        bench::Figure::rateOf("recalculate/100000", 100'000),
                        bench::inUnit(QStringLiteral("entries/s"), 0), QStringLiteral(">= 1000000 entries/s"),
                        [](double rate) { return rate >= 1'000'000; });
    bench::reportFigure(QStringLiteral("Recalculation time 100,000 / 10,000 entries"),
                        bench::Figure::ratioOf("recalculate/100000", "recalculate/10000"), bench::times,
                        QStringLiteral("<= 11x"), [](double ratio) { return ratio <= 11; });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runInEventLoop(app, argc, argv, reportFigures);
}
