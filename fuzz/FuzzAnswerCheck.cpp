// The check of quote and chart answers, for both containers and for a success, an error and no status.
// The refusals expected are a JsonError and the provider's errors.
#include "JsonError.h"
#include "YahooQuoteProvider.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* key : {"quoteResponse", "chart"}) {
        for (const std::optional<int> status :
             {std::optional<int>(200), std::optional<int>(404), std::optional<int>()}) {
            try {
                (void)YahooQuoteProvider::validateResponse({body, status, nullptr}, key);
            } catch (const JsonError&) {
            } catch (const YahooQuoteProvider::YahooProviderError&) {
            }
        }
    }
    return 0;
}
