// A chart answer: parsed, decoded and made into bars, events and a durable range for the kinds of query
// the client asks (daily and five-minute bars with a range, coarse bars, the current period without a
// range, events alone). The refusals expected are a JsonError and the provider's errors.
#include "Calendar.h"
#include "Currency.h"
#include "JsonError.h"
#include "QuoteProviderError.h"
#include "YahooQuoteProvider.h"

#include <cstddef>
#include <cstdint>

namespace quorvel {

struct YahooAnswerFuzzing {
    static void makeFetchResults(const QByteArray& body)
    {
        const auto chart = YahooFinanceAPI::ChartResponse::decode(YahooFinanceAPI::Document::parse(body));
        static const Calendar calendar(QStringLiteral("America/New_York"));
        const DateRange range{Date(1704067200), Date(1704412800)};
        struct Query {
            std::optional<DateRange> range;
            std::optional<QuoteInterval> interval;
        };
        const Query queries[] = {{range, QuoteInterval::oneDay},
                                 {range, QuoteInterval::fiveMinutes},
                                 {range, QuoteInterval::threeMonths},
                                 {std::nullopt, QuoteInterval::oneMinute},
                                 {range, std::nullopt}};
        // An equity described in dollars, and one not described yet, which takes the answer's currency.
        for (const Currency& currency : {Currency::USD(), Currency::XXX()})
            for (const Query& query : queries) {
                try {
                    (void)YahooQuoteProvider::makeChartAnswer(chart, currency, calendar, query.range, query.interval);
                } catch (const QuoteProviderError&) {
                } catch (const YahooQuoteProvider::YahooProviderError&) {
                }
            }
    }
};

} // namespace quorvel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        quorvel::YahooAnswerFuzzing::makeFetchResults(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const quorvel::JsonError&) {
    }
    return 0;
}
