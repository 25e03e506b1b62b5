// A quote answer: parsed, decoded, and each record that decodes written into an equity as a refresh does
// (time zone, currency, name with its character entities, first trade date). The refusals expected are a
// JsonError and the quote provider's errors.
#include "EquityInfo.h"
#include "JsonError.h"
#include "QuoteProviderError.h"
#include "YahooQuoteProvider.h"

#include <cstddef>
#include <cstdint>

namespace quorvel {

struct YahooAnswerFuzzing {
    static void applyQuoteAnswer(const QByteArray& body)
    {
        const auto quote = YahooFinanceAPI::Quote::decode(YahooFinanceAPI::Document::parse(body));
        if (!quote.quoteResponse.result)
            return;
        for (const auto& record : *quote.quoteResponse.result) {
            EquityInfo equity(record.symbol, {});
            try {
                YahooQuoteProvider::updateEquity(equity, record);
            } catch (const QuoteProviderError&) {
            }
        }
    }
};

} // namespace quorvel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        quorvel::YahooAnswerFuzzing::applyQuoteAnswer(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const quorvel::JsonError&) {
    }
    return 0;
}
