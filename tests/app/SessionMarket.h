#pragma once

// A market of equities over a run of sessions in New York (or on an exchange of a listing's own), served through the
// fake quote server as the service was seen answering, and standing at a moment the test moves: before a session
// opens, while it runs, after it closes, on a day without one.

#include "Calendar.h"
#include "Date.h"

#include "FakeYahooServer.h"
#include "YahooTestSupport.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quorvel::test {

inline const Calendar& newYork()
{
    static const Calendar calendar(QStringLiteral("America/New_York"));
    return calendar;
}

inline Date timeIn(const Calendar& zone, int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour,
                   int64_t minute = 0)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = dayOfMonth;
    components.hour = hour;
    components.minute = minute;
    return *zone.date(components);
}

inline Date newYorkTime(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour, int64_t minute = 0)
{
    return timeIn(newYork(), year, month, dayOfMonth, hour, minute);
}

inline int64_t seconds(Date date)
{
    return static_cast<int64_t>(date.secondsSince1970);
}

// Each session runs from 9:30 to 16:00 in New York. A session has opened once `now` has reached its open and runs
// until its close; the latest one opened is the market's current session. Chart requests are answered with the
// daily bars of the sessions that end after period1, open before period2 and have opened by now, from the session
// before the first of them; a running session's bar is stamped with its last trade and closes at its price so far,
// a closed one's is stamped with its open. Quote requests are answered with each equity's latest price. Requests
// for other intervals (the price adjusters' event requests) get the current session without bars: no equity has
// splits or dividends. A symbol the market does not list is not found (404), and daily bars the test makes the
// service fail for get an error (500). A currency pair ("USDCAD=X") is priced in its second currency, and the
// other symbols in USD. A symbol may trade on an exchange of its own, in its currency and time zone and on its
// sessions, which then stand for the market's in all that is said of the symbol here.
struct SessionMarket {
    struct Session {
        Date open, close;
    };
    struct Listing {
        std::vector<QString> closes; // one per session
        std::vector<QString> prices; // one per session: while it runs, its price so far
    };
    // Where a symbol trades when not on the market's sessions in New York.
    struct Exchange {
        QString currency;
        QString timeZone;
        std::vector<Session> sessions; // in time order
    };

    std::vector<Session> sessions; // in time order
    std::map<QString, Listing> listings;
    std::map<QString, Exchange> exchanges; // by symbol
    Date now;
    // Whether the service fails a request for the symbol's daily bars over the seconds from period1 to period2.
    std::function<bool(const QString& symbol, int64_t period1, int64_t period2)> failsDailyBars;

    // Adds the session of the day; days must be added in order.
    void addSession(int64_t year, int64_t month, int64_t dayOfMonth)
    {
        sessions.push_back({newYorkTime(year, month, dayOfMonth, 9, 30), newYorkTime(year, month, dayOfMonth, 16)});
    }

    // The sessions the symbol trades in: its exchange's, or the market's (those of a symbol not given).
    const std::vector<Session>& sessionsOf(const QString& symbol = {}) const
    {
        const auto exchange = exchanges.find(symbol);
        return exchange != exchanges.end() ? exchange->second.sessions : sessions;
    }
    // The symbol's latest session that has opened by now; none before the first.
    std::optional<size_t> current(const QString& symbol = {}) const
    {
        const auto& held = sessionsOf(symbol);
        std::optional<size_t> latest;
        for (size_t k = 0; k < held.size() && held[k].open <= now; ++k)
            latest = k;
        return latest;
    }
    bool isRunning(size_t k, const QString& symbol = {}) const
    {
        const Session& session = sessionsOf(symbol)[k];
        return session.open <= now && now < session.close;
    }
    // The last trade: now while a session runs, else the close of the current session.
    Date marketTime(const QString& symbol = {}) const
    {
        const auto k = current(symbol);
        const auto& held = sessionsOf(symbol);
        return k ? std::min(now, held[*k].close) : held.front().open;
    }
    // The session's bar as it stands now.
    QString close(const QString& symbol, size_t k) const
    {
        const Listing& listing = listings.at(symbol);
        return isRunning(k, symbol) ? listing.prices.at(k) : listing.closes.at(k);
    }
    QString price(const QString& symbol) const
    {
        const auto k = current(symbol);
        return close(symbol, k.value_or(0));
    }
    static bool isPair(const QString& symbol) { return symbol.size() == 8 && symbol.endsWith(QLatin1String("=X")); }
    QString currencyOf(const QString& symbol) const
    {
        if (const auto exchange = exchanges.find(symbol); exchange != exchanges.end())
            return exchange->second.currency;
        return isPair(symbol) ? symbol.mid(3, 3) : QStringLiteral("USD");
    }

    QByteArray chartAnswer(const FakeYahooServer::Request& request) const
    {
        const QString symbol = QString::fromLatin1(request.path.mid(sizeof("/v8/finance/chart/") - 1));
        const auto& traded = sessionsOf(symbol);
        const auto k = current(symbol).value_or(0);
        ChartJson chart;
        chart.currency = currencyOf(symbol);
        chart.regularMarketTime = seconds(marketTime(symbol));
        chart.regularMarketPrice = price(symbol);
        chart.currentRegular = {seconds(traded[k].open), seconds(traded[k].close)};
        if (request.queryValue(QStringLiteral("interval")) != QLatin1String("1d"))
            return chart.json();

        const int64_t period1 = request.queryValue(QStringLiteral("period1")).toLongLong();
        const int64_t period2 = request.queryValue(QStringLiteral("period2")).toLongLong();
        std::vector<size_t> answered;
        for (size_t s = 0; s < traded.size(); ++s)
            if (seconds(traded[s].close) > period1 && seconds(traded[s].open) < period2 && traded[s].open <= now)
                answered.push_back(s);
        if (!answered.empty() && answered.front() > 0)
            answered.insert(answered.begin(), answered.front() - 1);

        std::vector<int64_t> stamps;
        QStringList closes;
        for (const size_t s : answered) {
            stamps.push_back(isRunning(s, symbol) ? seconds(now) : seconds(traded[s].open));
            closes << close(symbol, s);
        }
        chart.timestamps = stamps;
        chart.open = chart.close = chart.low = chart.high = QLatin1Char('[') + closes.join(',') + QLatin1Char(']');
        chart.volume =
            QLatin1Char('[') + QStringList(closes.size(), QStringLiteral("1000")).join(',') + QLatin1Char(']');
        return chart.json();
    }

    QByteArray quoteAnswer(const FakeYahooServer::Request& request) const
    {
        std::vector<QByteArray> records;
        for (const QString& symbol : request.queryValue(QStringLiteral("symbols")).split(',')) {
            if (!listings.contains(symbol))
                continue;
            const auto k = current(symbol);
            const QString previous = k && *k > 0 ? close(symbol, *k - 1) : price(symbol);
            std::map<QString, QString> members{
                {"regularMarketPrice", price(symbol)},
                {"regularMarketPreviousClose", previous},
                {"regularMarketTime", QString::number(seconds(marketTime(symbol)))},
                {"marketState", k && isRunning(*k, symbol) ? "\"REGULAR\"" : "\"CLOSED\""},
                {"firstTradeDateMilliseconds", "946909800000"},
                {"currency", '"' + currencyOf(symbol) + '"'}};
            if (const auto exchange = exchanges.find(symbol); exchange != exchanges.end())
                members["exchangeTimezoneName"] = '"' + exchange->second.timeZone + '"';
            if (isPair(symbol)) {
                members["quoteType"] = QStringLiteral("\"CURRENCY\"");
                members["shortName"] = '"' + symbol.left(3) + '/' + currencyOf(symbol) + '"';
            }
            records.push_back(quoteRecord(symbol, members));
        }
        return test::quoteAnswer(records);
    }

    // Serves the market's charts and quotes.
    void serve(FakeYahooServer& server) const
    {
        server.on("/v8/finance/chart/", [this](const FakeYahooServer::Request& request) {
            const QString symbol = QString::fromLatin1(request.path.mid(sizeof("/v8/finance/chart/") - 1));
            if (!listings.contains(symbol))
                return FakeYahooServer::Response{
                    404, R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data found"}}})"};
            if (failsDailyBars && request.queryValue(QStringLiteral("interval")) == QLatin1String("1d") &&
                failsDailyBars(symbol, request.queryValue(QStringLiteral("period1")).toLongLong(),
                               request.queryValue(QStringLiteral("period2")).toLongLong()))
                return FakeYahooServer::Response{500, "{}"};
            return FakeYahooServer::Response{200, chartAnswer(request)};
        });
        server.on("/v7/finance/quote", [this](const FakeYahooServer::Request& request) {
            return FakeYahooServer::Response{200, quoteAnswer(request)};
        });
    }
};

} // namespace quorvel::test
