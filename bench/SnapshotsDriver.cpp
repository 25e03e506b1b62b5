// Daily snapshots of a long portfolio from the quote cache in a process of its own, so that its time and memory are
// those of a whole run: LedgerBench runs it once per measurement.
//
//   SnapshotsDriver write <quote cache>
//       stores 20 years of daily bars (every weekday) of the 50 equities and 2 currency pairs of the generated
//       portfolio of 10,000 entries in 3 currencies in a new quote cache;
//   SnapshotsDriver value <quote cache> [cache-only]
//       generates the same portfolio over the cache (through the provider joining cache and source, as the
//       portfolio pane reads it; with "cache-only", through the cache alone, as the cache-only data source reads
//       it), computes its daily snapshots over the whole 20 years and exits. It prints what it
//       measured, a line each: "seconds" the daily snapshots took, "peakKiB" the most resident memory of the
//       process (the kernel's high-water mark, at its end), and "days" in the series.
#include "SyntheticDailyBars.h"
#include "CacheQuoteProvider.h"
#include "LedgerGenerator.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "SmartQuoteProvider.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

using namespace quorvel;

namespace {

constexpr int64_t kFirstYear = 2004;
constexpr int64_t kYears = 20;

test::LedgerGenerator::Options twentyYears()
{
    test::LedgerGenerator::Options options;
    options.seed = 20;
    options.transactionCount = 10'000;
    options.equityCount = 50;
    options.firstYear = kFirstYear;
    options.years = kYears;
    options.currencyCount = 3;
    return options;
}

// The market's opening of every weekday of the 20 years, in the calendar's time zone.
std::vector<Date> weekdayOpens(const Calendar& calendar)
{
    std::vector<Date> opens;
    for (int64_t day = 0;; ++day) {
        const Date open = bench::instant(calendar, kFirstYear, 1, 1 + day, 9, 30);
        if (calendar.components(open).year >= kFirstYear + kYears)
            return opens;
        const auto weekday = calendar.components(open).weekday.value_or(1);
        if (weekday != 1 && weekday != 7)
            opens.push_back(open);
    }
}

// A line "VmHWM: <value> kB" of /proc/self/status, in KiB.
std::optional<long long> peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return std::nullopt;
}

int write(const QString& path)
{
    const auto cache = std::make_shared<CacheQuoteProvider>(path);
    const auto provider = std::make_shared<SmartQuoteProvider>(std::make_shared<QuoteProvider>(), cache);
    const auto manager = std::make_shared<PortfolioManager>(provider);
    const auto ledger = test::LedgerGenerator(provider).generate(twentyYears());
    const Calendar calendar = manager->calendar();
    const std::vector<Date> opens = weekdayOpens(calendar);
    // The cache vouches for a span wider than the range asked for.
    const DateRange durable{bench::instant(calendar, kFirstYear - 1, 1, 1, 0, 0),
                            bench::instant(calendar, kFirstYear + kYears + 1, 1, 1, 0, 0)};
    const QuoteQuery::Quotes daily{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal};
    const auto store = [&](const std::shared_ptr<EquityInfo>& equity, int64_t base) {
        cache->storeFetchResult(bench::dailyBars(opens, durable, base), QuoteQuery{equity, durable, daily});
    };
    for (std::size_t k = 0; k < ledger.equities.size(); ++k)
        store(ledger.equities[k], 2'000 + 100 * static_cast<int64_t>(k));
    for (std::size_t k = 1; k < ledger.currencies.size(); ++k)
        store(provider->currencyPairEquityInfo(ledger.currencies[k], ledger.primaryCurrency), 70);
    return 0;
}

int value(const QString& path, bool cacheOnly)
{
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "no quote cache at %s\n", qPrintable(path));
        return 1;
    }
    const auto cache = std::make_shared<CacheQuoteProvider>(path);
    const std::shared_ptr<QuoteProvider> provider =
        cacheOnly ? std::shared_ptr<QuoteProvider>(cache)
                  : std::make_shared<SmartQuoteProvider>(std::make_shared<QuoteProvider>(), cache);
    const auto manager = std::make_shared<PortfolioManager>(provider);
    const auto portfolio =
        test::LedgerGenerator::makePortfolio(*manager, test::LedgerGenerator(provider).generate(twentyYears()));

    std::optional<Result<PortfolioManager::FetchDailySnapshotsResult>> outcome;
    QEventLoop loop;
    const auto start = std::chrono::steady_clock::now();
    manager->fetchDailySnapshots(portfolio, {kFirstYear, 1, 1}, {kFirstYear + kYears - 1, 12, 31}, [&](auto result) {
        outcome.emplace(std::move(result));
        loop.quit();
    });
    if (!outcome)
        loop.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!outcome->isSuccess()) {
        std::fprintf(stderr, "the daily snapshots failed: %s\n", outcome->errorText().c_str());
        return 1;
    }
    const auto& result = outcome->value();
    if (!result.fetchErrorsByEquity.empty() || !result.fetchErrorsByCurrency.empty()) {
        std::fprintf(stderr, "a request was not answered from the cache\n");
        return 1;
    }
    const auto days = result.snapshotGroup.sortedSnapshots().size();
    const auto peak = peakKiB();
    if (!peak) {
        std::fprintf(stderr, "cannot read the process's resident memory\n");
        return 1;
    }
    std::printf("seconds %.6f\npeakKiB %lld\ndays %zu\n", seconds, *peak, days);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        if (argc == 3 && std::string(argv[1]) == "write")
            return write(QString::fromLocal8Bit(argv[2]));
        if ((argc == 3 || (argc == 4 && std::string(argv[3]) == "cache-only")) && std::string(argv[1]) == "value")
            return value(QString::fromLocal8Bit(argv[2]), argc == 4);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: SnapshotsDriver write <quote cache>\n"
                         "       SnapshotsDriver value <quote cache> [cache-only]\n");
    return 2;
}
