#include "YahooFinanceAPI.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel {

namespace {

// A query value with everything but the unreserved characters percent-encoded, so that "&", "=", "+",
// "#" or "%" in a symbol or a search text stay part of the value.
QByteArray queryValue(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

// A path segment: like a query value, but the delimiters a segment may hold stay as they are (the
// service knows symbols such as EURUSD=X by that spelling); "/", "?", "#" and "%" are encoded.
QByteArray pathSegment(const QString& text)
{
    return QUrl::toPercentEncoding(text, "!$&'()*+,;=:@");
}

// The query host with the given encoded path and query.
QUrl endpoint(const QUrl& queryHost, const QByteArray& encodedPath, const QByteArray& encodedQuery)
{
    QUrl url = queryHost;
    url.setPath(QString::fromLatin1(encodedPath), QUrl::TolerantMode);
    url.setQuery(QString::fromLatin1(encodedQuery), QUrl::TolerantMode);
    url.setFragment({});
    return url;
}

// Whole seconds since 1970 truncated toward zero; -1 for no date.
QByteArray period(std::optional<Date> date)
{
    if (!date)
        return "-1";
    const double seconds = std::trunc(date->secondsSince1970);
    // Far beyond any instant the calendar knows; kept from overflowing the conversion.
    constexpr double kLimit = 9.0e18;
    const double clamped = std::isnan(seconds) ? 0 : std::clamp(seconds, -kLimit, kLimit);
    return QByteArray::number(static_cast<qint64>(clamped));
}

} // namespace

QUrl YahooFinanceAPI::defaultQueryHost()
{
    return QUrl(QStringLiteral("https://query1.finance.yahoo.com"));
}

QUrl YahooFinanceAPI::searchURL(const QUrl& queryHost, const QString& text)
{
    return endpoint(queryHost, "/v1/finance/search", "q=" + queryValue(text));
}

QUrl YahooFinanceAPI::quoteURL(const QUrl& queryHost, const QStringList& symbols)
{
    QByteArray joined;
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        if (i > 0)
            joined += ',';
        joined += queryValue(symbols[i]);
    }
    return endpoint(queryHost, "/v7/finance/quote", "symbols=" + joined);
}

QUrl YahooFinanceAPI::chartURL(const QUrl& queryHost, const QString& symbol, std::optional<Date> from,
                               std::optional<Date> to, const QString& intervalCode)
{
    const QByteArray query = "period1=" + period(from) + "&period2=" + period(to) +
                             "&interval=" + queryValue(intervalCode) +
                             "&includePrePost=true&events=" + queryValue(QStringLiteral("split|div"));
    return endpoint(queryHost, "/v8/finance/chart/" + pathSegment(symbol), query);
}

std::optional<DateRange> YahooFinanceAPI::TimePeriod::dateRange() const
{
    if (end < start)
        return std::nullopt;
    return DateRange{start, end};
}

} // namespace quorvel
