#pragma once

#include "FakeYahooServer.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quorvel::test {

// A small market made up on the spot and served through the fake quote server: every symbol trades on
// weekdays since 2012 along a random walk of its own (the same walk at every request), with the splits and
// dividends listed for it, and its current session in one-minute bars up to the present moment. Symbols
// ending in ".TO" trade in Toronto in Canadian dollars; "XXXYYY=X" are exchange rates. Prices go out as
// single-precision values, as the real service sends them. One-minute bars older than 30 days are refused with
// the service's answer (status 422).
class FakeMarket {
public:
    struct Split {
        QDate date;
        int numerator = 1;
        int denominator = 1;
    };

    struct Listing {
        QString name;
        double startPrice = 20;   // on the first day, in today's split-adjusted terms
        double yearlyDrift = 0.1; // the walk's growth per year
        double volatility = 0.25; // yearly
        double quarterlyDividendYield = 0;
        std::vector<Split> splits;
    };

    // The present moment; the system clock unless given.
    explicit FakeMarket(std::function<QDateTime()> now = {});

    // Answers the quote, chart and search requests of the server from this market.
    void serve(FakeYahooServer& server);

    // Known listings (others are made up from the symbol).
    void list(const QString& symbol, Listing listing);

    // The close of the day's session (the latest one before it on a holiday), as traded then: before a later
    // split the price is higher than the split-adjusted series by that split's ratio.
    double marketClose(const QString& symbol, QDate day);

    static QDate firstTradingDay() { return QDate(2012, 1, 3); }

private:
    struct Bar {
        QDate day;
        double open, high, low, close;
        qint64 volume;
    };
    struct Series {
        Listing listing;
        std::vector<Bar> bars; // every weekday from the first trading day to the latest session
    };
    struct Session {
        QDateTime start, end;
    };

    const Series& series(const QString& symbol);
    Listing listingFor(const QString& symbol) const;
    QTimeZone zone(const QString& symbol) const;
    QString currency(const QString& symbol) const;
    Session session(const QString& symbol, QDate day) const;
    // The session that is running or ended last.
    Session latestSession(const QString& symbol) const;
    // The price at an instant of the day's session, between its open and its close.
    double intradayPrice(const Bar& bar, const Session& session, const QDateTime& at) const;

    QByteArray quoteAnswer(const FakeYahooServer::Request& request);
    // The service's refusal of a chart request it does not serve, or nothing.
    std::optional<FakeYahooServer::Response> refusedChart(const FakeYahooServer::Request& request) const;
    QByteArray chartAnswer(const QString& symbol, const FakeYahooServer::Request& request);
    QByteArray searchAnswer(const FakeYahooServer::Request& request);

    std::function<QDateTime()> m_now;
    std::map<QString, Listing> m_listings;
    std::map<QString, Series> m_series;
};

} // namespace quorvel::test
