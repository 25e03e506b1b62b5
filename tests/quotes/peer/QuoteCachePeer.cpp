// Another program on a quote cache file, as a second copy of the application (or a tool beside it) is: it opens
// the file, stores a small answer one to three times (now and then holding the write lock a few milliseconds
// longer, as a large answer does), closes the file, and starts again, until the stop file appears. It prints
// "ready" once it has begun and, at the end, how many openings and stores it tried and how many were refused:
// openings, refused openings, stores, refused stores.
//
//     quote_cache_peer <cache file> <stop file>

#include "CacheQuoteProvider.h"
#include "Date.h"
#include "QuoteFetchResult.h"
#include "QuoteQuery.h"
#include "SQLiteDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

using namespace quorvel;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: quote_cache_peer <cache file> <stop file>" << std::endl;
        return 2;
    }
    const QString cacheFile = QString::fromLocal8Bit(argv[1]);
    const QString stopFile = QString::fromLocal8Bit(argv[2]);
    std::mt19937 random(static_cast<unsigned>(getpid()));
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    long openings = 0, refusedOpenings = 0, stores = 0, refusedStores = 0;
    std::cout << "ready" << std::endl;
    QElapsedTimer running;
    running.start();
    // A minute at most, should the stop file never come.
    for (int round = 0; !QFile::exists(stopFile) && running.elapsed() < 60'000; ++round) {
        std::shared_ptr<CacheQuoteProvider> cache;
        ++openings;
        try {
            cache = std::make_shared<CacheQuoteProvider>(cacheFile);
        } catch (const std::exception&) {
            ++refusedOpenings;
            continue;
        }
        for (int store = uniform(1, 3); store > 0; --store) {
            // One daily bar of its own day, far from the days the test stores.
            const Date from(2'000'000'000.0 + 86'400.0 * (round % 5000));
            Quote bar;
            bar.fromDate = from;
            bar.toDate = from.addingSeconds(86'400);
            bar.close = Decimal(round % 100 + 1);
            const DateRange range{bar.fromDate, bar.toDate};
            const QuoteQuery query{
                cache->equityInfo(QStringLiteral("ABC")), range,
                QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}};
            const QuoteFetchResult result{std::vector<Quote>{bar}, QuoteQuery::PriceAdjustment::marketNominal,
                                          std::nullopt, range};
            const int holdMilliseconds = uniform(0, 3) == 0 ? uniform(1, 4) : 0;
            ++stores;
            try {
                cache->database().performInTransaction([&] {
                    cache->storeFetchResult(result, query);
                    std::this_thread::sleep_for(std::chrono::milliseconds(holdMilliseconds));
                });
            } catch (const std::exception&) {
                ++refusedStores;
            }
        }
        cache.reset();
        std::this_thread::sleep_for(std::chrono::microseconds(uniform(0, 1500)));
    }
    std::cout << openings << " " << refusedOpenings << " " << stores << " " << refusedStores << std::endl;
    return 0;
}
