/*
 * Simulates the market data service for the screenshot tests, answering quote, chart and search
 * requests on a fake server with JSON built from price histories that come out the same in every
 * run. Each symbol gets a listing, either one registered with `list` or one made up from a hash of
 * its name. `series` builds that symbol's daily bars by a seeded random walk from the first
 * trading day to the latest session, and keeps them until the clock reaches a new session. The
 * clock given to the constructor decides which session is latest and how far into it the current
 * price has moved, so moving the clock moves the market. `serve` installs the three handlers, and
 * each request reads the clock and the cache afresh.
 */
#include "FakeMarket.h"

#include <QStringList>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace quorvel::test {

namespace {

// The symbol's own seed, the same in every run (std::hash is not).
quint64 seedOf(const QString& symbol)
{
    // Folds each UTF-16 code unit in by xor, then multiply, so a symbol hashes the same in every
    // run and process; the value seeds the random walk and picks a made-up listing's parameters.
    quint64 hash = 1469598103934665603ull;
    for (const QChar c : symbol) {
        hash ^= c.unicode();
        hash *= 1099511628211ull;
    }
    return hash;
}

bool isWeekday(QDate day)
{
    // Qt numbers Monday 1 through Sunday 7, so only Saturday and Sunday are skipped; holidays are
    // not modelled.
    return day.dayOfWeek() <= 5;
}

// As the service writes prices: a price in the exchange's ticks (cents, or a ten-thousandth below 10, as
// exchange rates trade), sent as the nearest single-precision value printed in full.
QString price(double value)
{
    // For example, 1.23456 rounds to the tick 1e-4 and becomes 1.2346, and 123.456 becomes 123.46.
    // Rounding through float and printing 17 digits sends 123.46 as 123.45999908447266.
    const double tick = std::abs(value) < 10 ? 1e-4 : 1e-2;
    const double traded = std::round(value / tick) * tick;
    return QString::number(static_cast<double>(static_cast<float>(traded)), 'g', 17);
}

QString quoted(const QString& text)
{
    QString escaped = text;
    // Backslashes are doubled first, so the backslashes added before quotes are not doubled again.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString object(const QStringList& members)
{
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString member(const char* name, const QString& json)
{
    // The value is inserted as ready-made JSON, so callers wrap strings in quoted() and pass
    // numbers bare.
    return QLatin1Char('"') + QLatin1String(name) + QStringLiteral("\":") + json;
}

bool isCurrencyPair(const QString& symbol)
{
    return symbol.endsWith(QStringLiteral("=X"));
}

// The first weekday on or after the date.
QDate weekdayFrom(QDate day)
{
    // A Saturday or Sunday moves forward to the Monday.
    while (!isWeekday(day))
        day = day.addDays(1);
    return day;
}

} // namespace

FakeMarket::FakeMarket(std::function<QDateTime()> now) : m_now(std::move(now))
{
    // With no clock given, the market follows the wall clock in UTC.
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
}

void FakeMarket::list(const QString& symbol, Listing listing)
{
    m_listings[symbol] = std::move(listing);
    // Dropping the cached bars makes the next request rebuild them from the new listing.
    m_series.erase(symbol);
}

void FakeMarket::serve(FakeYahooServer& server)
{
    // The handlers capture this, so the market must stay alive for as long as the server may still
    // call them.
    server.on("/v7/finance/quote", [this](const FakeYahooServer::Request& request) {
        return FakeYahooServer::Response{200, quoteAnswer(request)};
    });
    server.on("/v8/finance/chart/", [this](const FakeYahooServer::Request& request) {
        // The symbol is the percent-encoded rest of the path; sizeof counts the terminating NUL,
        // hence the minus one. For example, "/v8/finance/chart/%5EGSPC" gives "^GSPC".
        const QString symbol =
            QUrl::fromPercentEncoding(request.path.mid(static_cast<qsizetype>(sizeof("/v8/finance/chart/") - 1)));
        // A refused request is answered before any series is generated for it.
        if (const auto refusal = refusedChart(request))
            return *refusal;
        return FakeYahooServer::Response{200, chartAnswer(symbol, request)};
    });
    server.on("/v1/finance/search", [this](const FakeYahooServer::Request& request) {
        return FakeYahooServer::Response{200, searchAnswer(request)};
    });
}

FakeMarket::Listing FakeMarket::listingFor(const QString& symbol) const
{
    if (const auto found = m_listings.find(symbol); found != m_listings.end())
        return found->second;
    // Made up from the symbol: a price between 10 and 210, modest growth, no events.
    const quint64 seed = seedOf(symbol);
    Listing listing;
    if (isCurrencyPair(symbol)) {
        // For example, "EURUSD=X" is named "EUR/USD". Pairs start between 0.6 and 1.39, with no
        // drift and 6% volatility.
        listing.name = symbol.left(3) + QLatin1Char('/') + symbol.mid(3, 3);
        listing.startPrice = 0.6 + static_cast<double>(seed % 80) / 100.0;
        listing.yearlyDrift = 0;
        listing.volatility = 0.06;
        return listing;
    }
    listing.name = symbol + QStringLiteral(" Industries Inc.");
    listing.startPrice = 10 + static_cast<double>(seed % 200);
    listing.yearlyDrift = 0.04 + static_cast<double>(seed % 9) / 100.0;
    return listing;
}

QTimeZone FakeMarket::zone(const QString& symbol) const
{
    // Pairs run on London time and ".TO" symbols on Toronto time; every other symbol runs on New
    // York time.
    if (isCurrencyPair(symbol))
        return QTimeZone("Europe/London");
    return QTimeZone(symbol.endsWith(QStringLiteral(".TO")) ? "America/Toronto" : "America/New_York");
}

QString FakeMarket::currency(const QString& symbol) const
{
    if (isCurrencyPair(symbol))
        return symbol.mid(3, 3);
    return symbol.endsWith(QStringLiteral(".TO")) ? QStringLiteral("CAD") : QStringLiteral("USD");
}

FakeMarket::Session FakeMarket::session(const QString& symbol, QDate day) const
{
    const QTimeZone tz = zone(symbol);
    if (isCurrencyPair(symbol))
        return {QDateTime(day, QTime(0, 0), tz), QDateTime(day, QTime(23, 59), tz)};
    return {QDateTime(day, QTime(9, 30), tz), QDateTime(day, QTime(16, 0), tz)};
}

FakeMarket::Session FakeMarket::latestSession(const QString& symbol) const
{
    const QDateTime now = m_now();
    QDate day = now.toTimeZone(zone(symbol)).date();
    // Walks back from today's date in the exchange's zone until it reaches a weekday whose session
    // has started. At 08:00 New York time on a Monday, the walk passes Sunday and Saturday and
    // stops at Friday. During or after a session, that same day counts.
    while (!isWeekday(day) || session(symbol, day).start > now)
        day = day.addDays(-1);
    return session(symbol, day);
}

const FakeMarket::Series& FakeMarket::series(const QString& symbol)
{
    const QDate last = latestSession(symbol).start.toTimeZone(zone(symbol)).date();
    // The cache serves only while its last bar is the latest session's day. Once the clock reaches
    // a new session, the series is rebuilt from the same seed and the same draws per day, so bars
    // already served come out unchanged.
    if (const auto found = m_series.find(symbol); found != m_series.end() && found->second.bars.back().day == last)
        return found->second;

    Series series;
    series.listing = listingFor(symbol);
    const Listing& listing = series.listing;
    std::mt19937_64 random(seedOf(symbol));
    std::normal_distribution<double> normal;
    // A geometric random walk over 252 trading days a year, with half the variance taken off the
    // log drift. With 8% drift and 20% volatility, each day's log drift is (0.08 - 0.02) / 252 ≈
    // 0.00024 and its spread is 0.2 / √252 ≈ 0.0126.
    const double dailyDrift = (listing.yearlyDrift - listing.volatility * listing.volatility / 2) / 252;
    const double dailyVolatility = listing.volatility / std::sqrt(252.0);
    double close = listing.startPrice;
    for (QDate day = firstTradingDay(); day <= last; day = day.addDays(1)) {
        if (!isWeekday(day))
            continue;
        // The open gaps from the previous close by a quarter of a day's spread, and the high and
        // low reach past the open and close by up to about a third of it.
        const double open = close * std::exp(normal(random) * dailyVolatility / 4);
        close = open * std::exp(dailyDrift + normal(random) * dailyVolatility);
        const double high = std::max(open, close) * (1 + std::abs(normal(random)) * dailyVolatility / 3);
        const double low = std::min(open, close) * (1 - std::abs(normal(random)) * dailyVolatility / 3);
        // Volume runs from 800000 to 4799999 and also sets each day's intraday wiggle.
        const auto volume = static_cast<qint64>(800000 + random() % 4000000);
        series.bars.push_back({day, open, high, low, close, volume});
    }
    // The returned reference points into the cache, so a later rebuild of this symbol replaces
    // what it refers to.
    return m_series[symbol] = std::move(series);
}

double FakeMarket::marketClose(const QString& symbol, QDate day)
{
    const Series& data = series(symbol);
    // Takes the last bar on or before the day; a day before the first bar falls back to the first
    // bar. The bars are in post-split terms, so each later split scales the price back up: a 2:1
    // split after the day doubles the close.
    auto bar =
        std::upper_bound(data.bars.begin(), data.bars.end(), day, [](QDate d, const Bar& b) { return d < b.day; });
    if (bar != data.bars.begin())
        --bar;
    double close = bar->close;
    for (const Split& split : data.listing.splits)
        if (split.date > day)
            close *= static_cast<double>(split.numerator) / split.denominator;
    return close;
}

double FakeMarket::intradayPrice(const Bar& bar, const Session& session, const QDateTime& at) const
{
    // The price goes linearly from open to close over the elapsed fraction of the session. A hump
    // of half the day's range, zero at both ends, is shaped by two sines, and the result is held
    // within low and high. At the start it gives the open, and at the end it gives about the
    // close.
    const double length = static_cast<double>(session.start.secsTo(session.end));
    const double fraction = std::clamp(static_cast<double>(session.start.secsTo(at)) / length, 0.0, 1.0);
    const double swing = (bar.high - bar.low) / 2 * std::sin(fraction * std::numbers::pi);
    // Each day wiggles its own way.
    const double phase = static_cast<double>(bar.volume % 628) / 100;
    const double wiggle = std::sin(fraction * static_cast<double>(29 + bar.volume % 23) + phase) * 0.6 +
                          std::sin(fraction * 97 + phase) * 0.4;
    const double value = bar.open + (bar.close - bar.open) * fraction + swing * wiggle * 0.8;
    return std::clamp(value, bar.low, bar.high);
}

QByteArray FakeMarket::quoteAnswer(const FakeYahooServer::Request& request)
{
    QStringList records;
    const QDateTime now = m_now();
    // Symbols come comma-separated; empty entries, such as one left by a trailing comma, are
    // skipped.
    for (const QString& symbol : request.queryValue(QStringLiteral("symbols")).split(QLatin1Char(','))) {
        if (symbol.isEmpty())
            continue;
        const Series& data = series(symbol);
        const Session latest = latestSession(symbol);
        // After the close the time stops at the session's end, so the current price becomes the
        // day's close.
        const QDateTime marketTime = std::min(now, latest.end);
        const double current = intradayPrice(data.bars.back(), latest, marketTime);
        // The previous close is the bar before the last one; with a single bar, that bar's open
        // stands in.
        const double previous = data.bars.size() > 1 ? data.bars[data.bars.size() - 2].close : data.bars.back().open;
        const QTimeZone tz = zone(symbol);
        const bool pair = isCurrencyPair(symbol);
        const bool toronto = symbol.endsWith(QStringLiteral(".TO"));
        const QString exchange = pair ? QStringLiteral("CCY") : toronto ? QStringLiteral("TOR") : QStringLiteral("NMS");
        records << object({
            member("currency", quoted(currency(symbol))),
            member("exchange", quoted(exchange)),
            member("exchangeTimezoneName", quoted(QString::fromLatin1(tz.id()))),
            member("exchangeTimezoneShortName", quoted(tz.abbreviation(now))),
            member("fullExchangeName", quoted(pair      ? QStringLiteral("CCY")
                                              : toronto ? QStringLiteral("Toronto")
                                                        : QStringLiteral("NasdaqGS"))),
            member("gmtOffSetMilliseconds", QString::number(tz.offsetFromUtc(now) * 1000LL)),
            member("market", quoted(pair      ? QStringLiteral("ccy_market")
                                    : toronto ? QStringLiteral("ca_market")
                                              : QStringLiteral("us_market"))),
            member("marketState", quoted(now < latest.end ? QStringLiteral("REGULAR") : QStringLiteral("CLOSED"))),
            member("quoteType", quoted(pair ? QStringLiteral("CURRENCY") : QStringLiteral("EQUITY"))),
            member("region", quoted(toronto ? QStringLiteral("CA") : QStringLiteral("US"))),
            member("shortName", quoted(data.listing.name)),
            member("longName", quoted(data.listing.name)),
            member("symbol", quoted(symbol)),
            member("regularMarketPrice", price(current)),
            member("regularMarketPreviousClose", price(previous)),
            member("regularMarketChange", price(current - previous)),
            member("regularMarketChangePercent", price((current - previous) / previous * 100)),
            member("regularMarketOpen", price(data.bars.back().open)),
            member("regularMarketDayHigh", price(data.bars.back().high)),
            member("regularMarketDayLow", price(data.bars.back().low)),
            member("regularMarketVolume", QString::number(data.bars.back().volume)),
            member("regularMarketTime", QString::number(marketTime.toSecsSinceEpoch())),
            member("firstTradeDateMilliseconds",
                   QString::number(session(symbol, firstTradingDay()).start.toMSecsSinceEpoch())),
        });
    }
    // %1 takes the joined records, so an empty or missing symbol list gives an empty result array.
    return QStringLiteral(R"({"quoteResponse":{"result":[%1],"error":null}})").arg(records.join(',')).toUtf8();
}

std::optional<FakeYahooServer::Response> FakeMarket::refusedChart(const FakeYahooServer::Request& request) const
{
    // The service keeps one-minute bars for the last 30 days and answers an older start as it does.
    if (request.queryValue(QStringLiteral("interval")) != QLatin1String("1m"))
        return std::nullopt;
    const qint64 period1 = request.queryValue(QStringLiteral("period1")).toLongLong();
    const qint64 period2 = request.queryValue(QStringLiteral("period2")).toLongLong();
    // A period1 of -1 (the current session), or a start within 30 days of the clock, goes on to a
    // normal answer. Any older start gets status 422 naming both bounds.
    if (period1 == -1 || period1 >= m_now().addDays(-30).toSecsSinceEpoch())
        return std::nullopt;
    const QString description = QStringLiteral("1m data not available for startTime=%1 and endTime=%2. The requested "
                                               "range must be within the last 30 days.")
                                    .arg(period1)
                                    .arg(period2);
    return FakeYahooServer::Response{
        422, QStringLiteral(R"({"chart":{"result":null,"error":{"code":"Unprocessable Entity","description":"%1"}}})")
                 .arg(description)
                 .toUtf8()};
}

QByteArray FakeMarket::chartAnswer(const QString& symbol, const FakeYahooServer::Request& request)
{
    const Series& data = series(symbol);
    const QDateTime now = m_now();
    const Session latest = latestSession(symbol);
    const QTimeZone tz = zone(symbol);
    const QDateTime marketTime = std::min(now, latest.end);
    const qint64 period1 = request.queryValue(QStringLiteral("period1")).toLongLong();
    const qint64 period2 = request.queryValue(QStringLiteral("period2")).toLongLong();
    // "-1" stands for no period: the current session.
    const qint64 from = period1 == -1 ? latest.start.toSecsSinceEpoch() : period1;
    const qint64 to = period2 == -1 ? latest.end.toSecsSinceEpoch() : period2;
    const QString interval = request.queryValue(QStringLiteral("interval"));

    // One bar as sent, with time the epoch second at which the bar starts.
    struct Out {
        qint64 time;
        double open, high, low, close;
        qint64 volume;
    };
    std::vector<Out> bars;
    QStringList tradingPeriods;
    const auto periodJson = [&](const Session& s) {
        return object({member("timezone", quoted(tz.abbreviation(s.start))),
                       member("start", QString::number(s.start.toSecsSinceEpoch())),
                       member("end", QString::number(s.end.toSecsSinceEpoch())),
                       member("gmtoffset", QString::number(tz.offsetFromUtc(s.start)))});
    };
    // The running session's bar closes at the present price.
    const auto closeOf = [&](const Bar& bar) {
        // Only the newest bar follows the clock; older bars keep their generated close.
        return bar.day == data.bars.back().day ? intradayPrice(bar, latest, marketTime) : bar.close;
    };

    static const std::map<QString, int> intradayMinutes{{"1m", 1},   {"2m", 2},   {"5m", 5}, {"15m", 15},
                                                        {"30m", 30}, {"90m", 90}, {"1h", 60}};
    if (const auto minutes = intradayMinutes.find(interval); minutes != intradayMinutes.end()) {
        // The service keeps hourly bars for some two years and finer ones for some sixty days.
        const int keptDays = minutes->second == 60 ? 730 : 60;
        const QDate oldest = latest.start.toTimeZone(tz).date().addDays(-keptDays);
        for (const Bar& bar : data.bars) {
            const Session s = session(symbol, bar.day);
            // Keeps the days whose session overlaps [from, to) and lists each kept session among
            // the trading periods.
            if (bar.day < oldest || s.end.toSecsSinceEpoch() <= from || s.start.toSecsSinceEpoch() >= to)
                continue;
            tradingPeriods << QLatin1Char('[') + periodJson(s) + QLatin1Char(']');
            // Stepping stops at now, so the running session has no bars from the future. With 90m
            // the bars start at 9:30, 11:00, 12:30, 14:00 and 15:30, and the last one is cut at
            // 16:00.
            for (QDateTime t = s.start; t < s.end && t <= now; t = t.addSecs(minutes->second * 60)) {
                if (t.toSecsSinceEpoch() < from || t.toSecsSinceEpoch() >= to)
                    continue;
                const QDateTime next = std::min({t.addSecs(minutes->second * 60), s.end, now});
                const double open = intradayPrice(bar, s, t);
                const double close = intradayPrice(bar, s, next);
                // High and low come from the open, the close and the midpoint price, so they stay
                // within the day's range. Volume spreads the daily total over 390 minutes, the
                // length of the 6.5-hour session.
                const double mid = intradayPrice(bar, s, t.addSecs(t.secsTo(next) / 2));
                bars.push_back({t.toSecsSinceEpoch(), open, std::max({open, close, mid}), std::min({open, close, mid}),
                                close, bar.volume / 390 * minutes->second});
            }
        }
    } else {
        // Daily bars, or daily bars gathered into weeks, months, quarters or runs of five days.
        const auto groupOf = [&](const Bar& bar, size_t index) -> qint64 {
            if (interval == QLatin1String("1wk"))
                return bar.day.addDays(1 - bar.day.dayOfWeek()).toJulianDay();
            if (interval == QLatin1String("1mo"))
                return bar.day.year() * 12 + bar.day.month();
            if (interval == QLatin1String("3mo"))
                return bar.day.year() * 4 + (bar.day.month() - 1) / 3;
            if (interval == QLatin1String("5d"))
                return static_cast<qint64>(index / 5);
            return bar.day.toJulianDay();
        };
        std::optional<qint64> group;
        for (size_t i = 0; i < data.bars.size(); ++i) {
            const Bar& bar = data.bars[i];
            const qint64 start = session(symbol, bar.day).start.toSecsSinceEpoch();
            // A day is taken when its session start lies in [from, to).
            if (start < from || start >= to)
                continue;
            const qint64 g = groupOf(bar, i);
            // A new key opens a bar stamped with its first day's start and open, at volume zero,
            // since the lines below add the first day's volume too. Each following day widens the
            // high and low, replaces the close and adds its volume.
            if (group != g) {
                group = g;
                bars.push_back({start, bar.open, bar.high, bar.low, closeOf(bar), 0});
            }
            Out& out = bars.back();
            out.high = std::max(out.high, bar.high);
            out.low = std::min(out.low, bar.low);
            out.close = closeOf(bar);
            out.volume += bar.volume;
        }
    }

    // The chart format wants parallel arrays, so each field is split into its own list, with
    // prices rounded as the service sends them.
    QStringList times, opens, highs, lows, closes, volumes;
    for (const Out& bar : bars) {
        times << QString::number(bar.time);
        opens << price(bar.open);
        highs << price(bar.high);
        lows << price(bar.low);
        closes << price(bar.close);
        volumes << QString::number(bar.volume);
    }

    // Splits and dividends of the asked period; dividends a quarter apart, in split-adjusted amounts.
    QStringList splits, dividends;
    for (const Split& split : data.listing.splits) {
        const qint64 time = session(symbol, split.date).start.toSecsSinceEpoch();
        // A split is reported only if its session start lies in the window and it falls no later
        // than the last generated bar, so splits still to come stay hidden.
        if (time >= from && time < to && split.date <= data.bars.back().day)
            splits << QStringLiteral("\"%1\":").arg(time) +
                          object({member("date", QString::number(time)),
                                  member("numerator", QString::number(split.numerator)),
                                  member("denominator", QString::number(split.denominator)),
                                  member("splitRatio",
                                         quoted(QStringLiteral("%1:%2").arg(split.numerator).arg(split.denominator)))});
    }
    if (data.listing.quarterlyDividendYield > 0) {
        // One dividend a quarter from a fixed month, moved to a weekday and priced at the close of
        // that day's bar or the next one. For example, a close of 150 and a yield of 0.005 give
        // 0.7500.
        for (QDate month(2012, 2, 10); month <= data.bars.back().day; month = month.addMonths(3)) {
            const QDate day = weekdayFrom(month);
            const qint64 time = session(symbol, day).start.toSecsSinceEpoch();
            const auto bar = std::lower_bound(data.bars.begin(), data.bars.end(), day,
                                              [](const Bar& b, QDate d) { return b.day < d; });
            if (time < from || time >= to || bar == data.bars.end())
                continue;
            const double amount = std::round(bar->close * data.listing.quarterlyDividendYield * 10000) / 10000;
            dividends << QStringLiteral("\"%1\":").arg(time) +
                             object({member("amount", QString::number(amount, 'f', 4)),
                                     member("date", QString::number(time))});
        }
    }
    QStringList events;
    if (!dividends.isEmpty())
        events << member("dividends", object(dividends));
    if (!splits.isEmpty())
        events << member("splits", object(splits));

    // chartPreviousClose is the first generated bar's open, whatever the window. The pre, regular
    // and post periods all show the latest session.
    QStringList meta{
        member("currency", quoted(currency(symbol))),
        member("symbol", quoted(symbol)),
        member("exchangeName",
               quoted(symbol.endsWith(QStringLiteral(".TO")) ? QStringLiteral("TOR") : QStringLiteral("NMS"))),
        member("instrumentType",
               quoted(isCurrencyPair(symbol) ? QStringLiteral("CURRENCY") : QStringLiteral("EQUITY"))),
        member("firstTradeDate", QString::number(session(symbol, firstTradingDay()).start.toSecsSinceEpoch())),
        member("regularMarketTime", QString::number(marketTime.toSecsSinceEpoch())),
        member("gmtoffset", QString::number(tz.offsetFromUtc(now))),
        member("timezone", quoted(tz.abbreviation(now))),
        member("exchangeTimezoneName", quoted(QString::fromLatin1(tz.id()))),
        member("regularMarketPrice", price(closeOf(data.bars.back()))),
        member("chartPreviousClose", price(data.bars.front().open)),
        member("priceHint", QStringLiteral("2")),
        member("dataGranularity", quoted(interval)),
        member("range", QStringLiteral("\"\"")),
        member("validRanges", QStringLiteral(R"(["1d","5d","1mo","3mo","6mo","1y","2y","5y","10y","ytd","max"])")),
        member("currentTradingPeriod", object({member("pre", periodJson(latest)), member("regular", periodJson(latest)),
                                               member("post", periodJson(latest))})),
    };
    // Only intraday intervals fill the trading periods, so daily answers leave them out.
    if (!tradingPeriods.isEmpty())
        meta << member("tradingPeriods",
                       object({member("pre", QStringLiteral("[]")),
                               member("regular", QLatin1Char('[') + tradingPeriods.join(',') + QLatin1Char(']')),
                               member("post", QStringLiteral("[]"))}));

    QStringList result{member("meta", object(meta))};
    // With no bars the timestamp is left out, while the indicator arrays are still sent, empty.
    if (!bars.empty())
        result << member("timestamp", QLatin1Char('[') + times.join(',') + QLatin1Char(']'));
    if (!events.isEmpty())
        result << member("events", object(events));
    const auto array = [](const QStringList& values) { return QLatin1Char('[') + values.join(',') + QLatin1Char(']'); };
    result << member("indicators",
                     object({member("quote", QLatin1Char('[') +
                                                 object({member("open", array(opens)), member("high", array(highs)),
                                                         member("low", array(lows)), member("close", array(closes)),
                                                         member("volume", array(volumes))}) +
                                                 QLatin1Char(']'))}));
    return QStringLiteral(R"({"chart":{"result":[%1],"error":null}})").arg(object(result)).toUtf8();
}

QByteArray FakeMarket::searchAnswer(const FakeYahooServer::Request& request)
{
    const QString text = request.queryValue(QStringLiteral("q"));
    QStringList hits;
    // Search covers only listings registered with list, matching the text case-insensitively
    // within the symbol or the name and skipping pairs. An empty query finds nothing, and hits
    // follow the order in which m_listings iterates.
    for (const auto& [symbol, listing] : m_listings) {
        if (text.isEmpty() || isCurrencyPair(symbol) ||
            !(symbol.contains(text, Qt::CaseInsensitive) || listing.name.contains(text, Qt::CaseInsensitive)))
            continue;
        const bool toronto = symbol.endsWith(QStringLiteral(".TO"));
        hits << object({member("symbol", quoted(symbol)), member("shortname", quoted(listing.name)),
                        member("longname", quoted(listing.name)), member("quoteType", quoted(QStringLiteral("EQUITY"))),
                        member("exchange", quoted(toronto ? QStringLiteral("TOR") : QStringLiteral("NMS"))),
                        member("exchDisp", quoted(toronto ? QStringLiteral("Toronto") : QStringLiteral("NASDAQ"))),
                        member("typeDisp", quoted(QStringLiteral("Equity"))), member("score", QStringLiteral("1000")),
                        member("isYahooFinance", QStringLiteral("true"))});
    }
    return QStringLiteral(R"({"quotes":[%1]})").arg(hits.join(',')).toUtf8();
}

} // namespace quorvel::test
