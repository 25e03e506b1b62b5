// A search answer: parsed, decoded and its securities picked out. A JsonError is the expected way to refuse.
#include "JsonError.h"
#include "YahooFinanceAPI.h"

#include <cstddef>
#include <cstdint>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const auto body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
        const auto answer = YahooFinanceAPI::Search::ResponseContainer::decode(YahooFinanceAPI::Document::parse(body));
        if (answer.quotes)
            for (const auto& hit : *answer.quotes)
                (void)hit.symbol.size();
    } catch (const JsonError&) {
    }
    return 0;
}
