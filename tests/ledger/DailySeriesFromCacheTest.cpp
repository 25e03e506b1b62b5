// A portfolio's daily series priced from a quote cache on file, for a user in New York, east of the exchange in
// Tokyo and a day ahead of it in Auckland, with the clock before the open, during a session, after the close and on
// the weekend: every session stands on the user's day on which it opened (in Auckland the next day: Friday's session
// is Saturday's there), and the equity's recent quote stands for its own session only while the cache holds no
// finished bar of it.
#include "CacheQuoteProvider.h"
#include "ClockOverride.h"
#include "EventLoop.h"
#include "LedgerTestSupport.h"
#include "PortfolioManager.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Outcome = quorvel::Result<PortfolioManager::FetchDailySnapshotsResult>;

const Calendar& newYork()
{
    static const Calendar calendar(QStringLiteral("America/New_York"));
    return calendar;
}

// A wall-clock time of January 2024 in New York, where the equity trades.
Date newYorkTime(int64_t dayOfMonth, int64_t hour, int64_t minute = 0)
{
    DateComponents components;
    components.year = 2024;
    components.month = 1;
    components.day = dayOfMonth;
    components.hour = hour;
    components.minute = minute;
    return *newYork().date(components);
}

// The cache's bars of the sessions of January 2024 up to the given day, Friday the 5th to Friday the 12th: the
// 5th closes at 50, the 8th at 51 and so on; the cache vouches for the days up to the instant it was filled.
QuoteFetchResult cachedBars(int64_t lastDay, Date filledAt)
{
    QuoteFetchResult result;
    result.prices = QuoteQuery::PriceAdjustment::marketNominal;
    result.durableDateRange = {newYorkTime(1, 0), filledAt};
    result.quotes.emplace();
    int64_t close = 50;
    for (const int64_t day : {5, 8, 9, 10, 11, 12}) {
        if (day > lastDay)
            break;
        Quote quote;
        quote.fromDate = newYorkTime(day, 9, 30);
        quote.toDate = newYorkTime(day, 16);
        quote.open = Decimal(close - 1);
        quote.close = Decimal(close++);
        result.quotes->push_back(quote);
    }
    return result;
}

std::string dayText(const YearMonthDay& day)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02lld-%02lld", static_cast<long long>(day.month),
                  static_cast<long long>(day.day));
    return text;
}

// The New York days of a series as the days of the zone: New York's sessions close after midnight in Tokyo and in
// Auckland, on the next day there, and run there on that day too; the day before the range stays what it is.
std::vector<std::string> onDaysOf(const char* zone, std::vector<std::string> series)
{
    if (std::string(zone) == "America/New_York")
        return series;
    for (std::size_t k = 1; k < series.size(); ++k) {
        const int dayOfMonth = std::stoi(series[k].substr(3, 2)) + 1;
        series[k] =
            series[k].substr(0, 3) + (dayOfMonth < 10 ? "0" : "") + std::to_string(dayOfMonth) + series[k].substr(5);
    }
    return series;
}

} // namespace

TEST(DailySeriesFromCache, EachSessionOnTheDayItClosesTheRecentQuoteOnlyUntilItsSessionHasAFinishedBar)
{
    struct Moment {
        const char* name;
        Date now;
        int64_t lastCachedSession; // the cache was filled after this session's close
        Date filledAt;
        Date recentDate;
        const char* recentPrice;
        std::vector<std::string> series; // the equity's price on each day, the day before the range first, in New York
    };
    const std::vector<Moment> moments{
        // A refresh at 11:30 on Tuesday told 40; the cache was filled after Tuesday's close.
        {"before Wednesday's open",
         newYorkTime(10, 8),
         9,
         newYorkTime(9, 20),
         newYorkTime(9, 11, 30),
         "40",
         {"01-07 50", "01-08 51", "01-09 52"}},
        {"during Wednesday's session",
         newYorkTime(10, 11, 30),
         9,
         newYorkTime(9, 20),
         newYorkTime(10, 11, 30),
         "40",
         {"01-07 50", "01-08 51", "01-09 52", "01-10 40"}},
        // The quote of 11:30 is stale once the cache holds the finished session, which closed at 53.
        {"after Wednesday's close, its bar cached",
         newYorkTime(10, 17),
         10,
         newYorkTime(10, 16, 30),
         newYorkTime(10, 11, 30),
         "40",
         {"01-07 50", "01-08 51", "01-09 52", "01-10 53"}},
        // Offline since Tuesday night: the recent quote of Wednesday's last trade stands for that session.
        {"after Wednesday's close, its bar not cached",
         newYorkTime(10, 17),
         9,
         newYorkTime(9, 20),
         newYorkTime(10, 16),
         "53.5",
         {"01-07 50", "01-08 51", "01-09 52", "01-10 53.5"}},
        // Friday's last trade, at 16:00 in New York, is Saturday morning in Tokyo and Auckland: Saturday's there.
        {"on the weekend, Friday's bar not cached",
         newYorkTime(13, 12),
         11,
         newYorkTime(11, 20),
         newYorkTime(12, 16),
         "55.5",
         {"01-07 50", "01-08 51", "01-09 52", "01-10 53", "01-11 54", "01-12 55.5"}},
        {"on the weekend, Friday's bar cached",
         newYorkTime(13, 12),
         12,
         newYorkTime(12, 20),
         newYorkTime(12, 16),
         "55.5",
         {"01-07 50", "01-08 51", "01-09 52", "01-10 53", "01-11 54", "01-12 55"}},
    };

    for (const char* zone : {"America/New_York", "Asia/Tokyo", "Pacific/Auckland"}) {
        for (const Moment& moment : moments) {
            SCOPED_TRACE(std::string(zone) + ", " + moment.name);
            QTemporaryDir directory;
            ASSERT_TRUE(directory.isValid());
            const auto cache =
                std::make_shared<CacheQuoteProvider>(directory.filePath(QStringLiteral("QuoteCache.sqlite3")));
            const auto xyz = cache->equityInfo(QStringLiteral("XYZ"));
            xyz->setCalendar(newYork());
            xyz->setCurrency(currency("USD"));
            const QuoteQuery::Quotes daily{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal};
            const QuoteFetchResult bars = cachedBars(moment.lastCachedSession, moment.filledAt);
            cache->storeFetchResult(bars, QuoteQuery{xyz, bars.durableDateRange, daily});
            xyz->setRecentDate(moment.recentDate);
            xyz->setRecentPrice(dec(moment.recentPrice));

            const Calendar user{QString::fromLatin1(zone)};
            const auto manager = std::make_shared<PortfolioManager>(cache, nullptr, user);
            const auto portfolio = manager->createPortfolio(currency("USD"));
            manager->addTransactions(
                {record(deposit("1000"), newYorkTime(2, 12)), record(trade(xyz, "10", "500"), newYorkTime(3, 12))},
                portfolio, nullptr);

            const ClockOverride clock(moment.now);
            std::optional<Outcome> outcome;
            manager->fetchDailySnapshots(portfolio, {2024, 1, 8}, YearMonthDay(moment.now, user),
                                         [&](Outcome result) { outcome.emplace(std::move(result)); });
            ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
            ASSERT_TRUE(outcome->isSuccess()) << outcome->errorText();
            std::vector<std::string> series;
            for (const auto& [day, snapshot] : outcome->value().snapshotGroup.sortedSnapshots())
                series.push_back(dayText(day) + " " + text(snapshot.equitySnapshot(xyz).sharePrice));
            EXPECT_EQ(series, onDaysOf(zone, moment.series));
            EXPECT_TRUE(outcome->value().equitiesWithoutPrice.empty());
        }
    }
}
