#pragma once

#include "Date.h"
#include "DateRange.h"
#include "Decimal.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>
#include <QUrl>

namespace quorvel {

// The query endpoints of the Yahoo Finance web service and the records their JSON answers decode into.
// The records are read-only carriers decoded from whole answers: every member named here must hold a
// value of its type when present and not null (required ones must be present and not null); anything
// else fails the whole answer with a JsonError, except where a search hit or a quote record says otherwise. Members not
// named are ignored. Decimals are read from the number's digits, dates are seconds since 1970 (fractions allowed).
struct YahooFinanceAPI {
    YahooFinanceAPI() = delete;

    // "https://query1.finance.yahoo.com": the host of the query endpoints.
    static QUrl defaultQueryHost();

    // Every builder takes the query host (scheme, host and port) and always yields a URL; values from
    // the user, a file or the service are percent-encoded, so they never change what the URL asks for.
    // "/v1/finance/search?q=<text>"
    static QUrl searchURL(const QUrl& queryHost, const QString& text);
    // "/v7/finance/quote?symbols=<symbol>,<symbol>…", in the given order.
    static QUrl quoteURL(const QUrl& queryHost, const QStringList& symbols);
    // "/v8/finance/chart/<symbol>?period1=…&period2=…&interval=…&includePrePost=true&events=split%7Cdiv";
    // a period is whole seconds since 1970 truncated toward zero, -1 when absent.
    static QUrl chartURL(const QUrl& queryHost, const QString& symbol, std::optional<Date> from, std::optional<Date> to,
                         const QString& intervalCode);

    // An answer body parsed once, its numbers kept as their exact text: the answer check looks into it and
    // the decoders read their records from it. Copies share the parse. Safe to read from any thread.
    class Document {
    public:
        // Throws JsonError when the body is not exactly one JSON value (bad syntax or UTF-8, a NUL, trailing
        // text, nesting deeper than 512 levels).
        static Document parse(const QByteArray& body);

        // What the service's container holds, for the answer check.
        struct Container {
            bool hasResult = false;                  // a member "result", whatever its value, null included
            bool hasError = false;                   // a member "error" that is an object
            std::optional<QString> errorCode;        // that object's "code", when a string
            std::optional<QString> errorDescription; // that object's "description", when a string
        };
        // The member `key` of the top level, when the top level is an object and the member an object.
        std::optional<Container> container(std::string_view key) const;

        struct Tape; // the parsed values in document order; known to the decoders alone
        const Tape& tape() const noexcept { return *m_tape; }

    private:
        explicit Document(std::shared_ptr<const Tape> tape);

        std::shared_ptr<const Tape> m_tape;
    };

    // The service's error object, the "error" member of the quote and chart containers.
    struct ErrorDescription {
        std::optional<int64_t> code;
        std::optional<QString> description;
    };

    // One trading period.
    struct TimePeriod {
        Date end;
        int64_t gmtoffset = 0;
        Date start;
        QString timezone;

        // start..<end; nothing when the period ends before it starts.
        std::optional<DateRange> dateRange() const;
    };

    struct Search {
        Search() = delete;

        // Root of the search answer.
        struct ResponseContainer {
            // One search hit (note the lower-case "shortname" and "longname").
            struct QuoteSearchResult {
                std::optional<QString> exchange;
                std::optional<QString> shortname;
                QString quoteType;
                QString symbol;
                std::optional<QString> index;
                std::optional<int64_t> score;
                std::optional<QString> typeDisp;
                std::optional<QString> longname;
                std::optional<QString> exchDisp;
                std::optional<QString> sector;
                std::optional<QString> industry;
                std::optional<bool> dispSecIndFlag;
                std::optional<bool> isYahooFinance;
            };

            // The hits that stand for securities; the service's other entries (site and news entries
            // marked "isYahooFinance": false, or carrying neither "quoteType" nor "symbol") are passed over.
            // A security hit that breaks the rules still fails the whole answer.
            std::optional<std::vector<QuoteSearchResult>> quotes;

            static ResponseContainer decode(const Document& document);
        };
    };

    // Root of the quote answer.
    struct Quote {
        struct QuoteResponseContainer {
            // One symbol's quote.
            struct QuoteResult {
                // Required.
                QString currency;
                QString exchange;
                QString exchangeTimezoneName;
                QString exchangeTimezoneShortName;
                QString fullExchangeName;
                int64_t gmtOffSetMilliseconds = 0;
                QString market;
                QString marketState;
                QString quoteType;
                QString region;
                QString shortName;
                QString symbol;

                std::optional<Decimal> ask;
                std::optional<Decimal> bid;
                std::optional<Decimal> bookValue;
                std::optional<Decimal> epsCurrentYear;
                std::optional<Decimal> epsForward;
                std::optional<Decimal> epsTrailingTwelveMonths;
                std::optional<Decimal> fiftyDayAverage;
                std::optional<Decimal> fiftyDayAverageChange;
                std::optional<Decimal> fiftyDayAverageChangePercent;
                std::optional<Decimal> fiftyTwoWeekHigh;
                std::optional<Decimal> fiftyTwoWeekHighChange;
                std::optional<Decimal> fiftyTwoWeekHighChangePercent;
                std::optional<Decimal> fiftyTwoWeekLow;
                std::optional<Decimal> fiftyTwoWeekLowChange;
                std::optional<Decimal> fiftyTwoWeekLowChangePercent;
                std::optional<Decimal> forwardPE;
                std::optional<Decimal> marketCap;
                std::optional<Decimal> priceEpsCurrentYear;
                std::optional<Decimal> priceToBook;
                std::optional<Decimal> regularMarketChange;
                std::optional<Decimal> regularMarketChangePercent;
                std::optional<Decimal> regularMarketDayHigh;
                std::optional<Decimal> regularMarketDayLow;
                std::optional<Decimal> regularMarketOpen;
                std::optional<Decimal> regularMarketPreviousClose;
                std::optional<Decimal> regularMarketPrice;
                std::optional<Decimal> twoHundredDayAverage;
                std::optional<Decimal> twoHundredDayAverageChange;
                std::optional<Decimal> twoHundredDayAverageChangePercent;

                std::optional<int64_t> askSize;
                std::optional<int64_t> averageDailyVolume10Day;
                std::optional<int64_t> averageDailyVolume3Month;
                std::optional<int64_t> bidSize;
                // The earnings timestamps are plain integers, not dates.
                std::optional<int64_t> earningsTimestamp;
                std::optional<int64_t> earningsTimestampEnd;
                std::optional<int64_t> earningsTimestampStart;
                std::optional<int64_t> exchangeDataDelayedBy;
                // Milliseconds since 1970, not a date.
                std::optional<int64_t> firstTradeDateMilliseconds;
                std::optional<int64_t> priceHint;
                std::optional<int64_t> regularMarketVolume;
                std::optional<int64_t> sharesOutstanding;
                std::optional<int64_t> sourceInterval;

                std::optional<QString> averageAnalystRating;
                std::optional<QString> customPriceAlertConfidence;
                std::optional<QString> fiftyTwoWeekRange;
                std::optional<QString> financialCurrency;
                std::optional<QString> language;
                std::optional<QString> longName;
                std::optional<QString> messageBoardId;
                std::optional<QString> quoteSourceName;
                std::optional<QString> regularMarketDayRange;
                std::optional<QString> typeDisp;

                std::optional<bool> cryptoTradeable;
                std::optional<bool> esgPopulated;
                std::optional<bool> tradeable;
                std::optional<bool> triggerable;

                // Floating point, unlike every other price-like figure.
                std::optional<double> trailingAnnualDividendRate;
                std::optional<double> trailingAnnualDividendYield;

                std::optional<Date> regularMarketTime;
            };

            // A member of "result" that does not decode as a QuoteResult. It fails alone: the answer for
            // several symbols keeps its other records.
            struct RejectedResult {
                size_t position = 0;      // its index in "result"
                std::exception_ptr error; // the JsonError that rejected it
            };

            // The records that decode, in their order.
            std::optional<std::vector<QuoteResult>> result;
            std::optional<ErrorDescription> error;
            std::vector<RejectedResult> rejectedResults;
        };

        QuoteResponseContainer quoteResponse;

        static Quote decode(const Document& document);
    };

    // Root of the chart answer.
    struct ChartResponse {
        struct ChartContainer {
            // One symbol's history.
            struct ChartResult {
                struct Meta {
                    struct CurrentTradingPeriod {
                        TimePeriod post;
                        TimePeriod pre;
                        TimePeriod regular;
                    };
                    // Lists of lists of periods, as the service groups them.
                    struct TradingPeriods {
                        std::optional<std::vector<std::vector<TimePeriod>>> post;
                        std::optional<std::vector<std::vector<TimePeriod>>> pre;
                        std::optional<std::vector<std::vector<TimePeriod>>> regular;
                    };

                    Decimal chartPreviousClose;
                    QString currency;
                    CurrentTradingPeriod currentTradingPeriod;
                    QString dataGranularity;
                    QString exchangeName;
                    QString exchangeTimezoneName;
                    Date firstTradeDate;
                    int64_t gmtoffset = 0;
                    QString instrumentType;
                    std::optional<Decimal> previousClose;
                    int64_t priceHint = 0;
                    Decimal regularMarketPrice;
                    Date regularMarketTime;
                    std::optional<int64_t> scale;
                    QString symbol;
                    QString timezone;
                    std::optional<TradingPeriods> tradingPeriods;
                    std::vector<QString> validRanges;
                };

                struct Events {
                    struct Split {
                        Date date;
                        Decimal denominator;
                        Decimal numerator;
                        QString splitRatio;
                    };
                    struct Dividend {
                        Decimal amount;
                        Date date;
                    };

                    // Keyed by the integer value of the member names, which mean nothing further.
                    std::optional<std::map<int64_t, Split>> splits;
                    std::optional<std::map<int64_t, Dividend>> dividends;
                };

                struct Indicators {
                    // One series of prices; null elements stay in place as empty ones.
                    struct Quote {
                        std::optional<std::vector<std::optional<Decimal>>> close;
                        std::optional<std::vector<std::optional<Decimal>>> high;
                        std::optional<std::vector<std::optional<Decimal>>> low;
                        std::optional<std::vector<std::optional<Decimal>>> open;
                        std::optional<std::vector<std::optional<int64_t>>> volume;
                    };
                    struct Adjclose {
                        std::optional<std::vector<std::optional<Decimal>>> adjclose;
                    };

                    std::optional<std::vector<Adjclose>> adjclose;
                    std::vector<Quote> quote;
                };

                Indicators indicators;
                std::optional<Events> events;
                Meta meta;
                std::optional<std::vector<Date>> timestamp;
            };

            std::optional<std::vector<ChartResult>> result;
            std::optional<ErrorDescription> error;
        };

        ChartContainer chart;

        static ChartResponse decode(const Document& document);
    };
};

} // namespace quorvel
