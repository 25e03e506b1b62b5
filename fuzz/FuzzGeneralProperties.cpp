// A workspace's "General.json": decoded as opening a workspace decodes it. What decodes must encode, and its
// encoding must decode and encode again to the same bytes. The refusals expected are a JsonError and a
// quote interval that matches none.
#include "JsonError.h"
#include "QuoteInterval.h"
#include "WorkspaceDocumentGeneralProperties.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace quorvel;
using GeneralProperties = WorkspaceDocument::GeneralProperties;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<GeneralProperties> properties;
    try {
        properties = GeneralProperties::decoded(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const JsonError&) {
        return 0;
    } catch (const QuoteInterval::QuoteIntervalDecodingError&) {
        return 0;
    }
    // From here on nothing may fail.
    const QByteArray encoded = properties->encoded();
    const QByteArray again = GeneralProperties::decoded(encoded).encoded();
    if (again != encoded) {
        std::fprintf(stderr, "the properties change on a second round:\n%s\n%s\n", encoded.constData(),
                     again.constData());
        std::abort();
    }
    return 0;
}
