/*
 * Checks that each QuoteInterval encodes as a JSON record of exactly one date component and
 * decodes back to itself. Records that match no interval are refused, and the error carries the
 * components that were read. Input that is not such a record fails earlier, with the JSON reader's
 * own error.
 */
#include "QuoteInterval.h"

#include "JsonError.h"
#include "JsonValue.h"
#include "JsonWriter.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace quorvel;

namespace {

// Encodes the interval through a fresh JsonWriter and returns the written bytes.
QByteArray encoded(QuoteInterval interval)
{
    JsonWriter writer;
    interval.encode(writer);
    return writer.data();
}

QuoteInterval decoded(const char* json)
{
    return QuoteInterval::decode(JsonValue::parse(QByteArray(json)));
}

} // namespace

TEST(QuoteInterval, EveryIntervalStoresOneComponentAndReadsBack)
{
    const std::vector<const char*> expected{
        R"({"minute":1})",  R"({"minute":2})",     R"({"minute":5})", R"({"minute":15})",
        R"({"minute":30})", R"({"minute":90})",    R"({"hour":1})",   R"({"day":1})",
        R"({"day":5})",     R"({"weekOfYear":1})", R"({"month":1})",  R"({"month":3})",
    };
    ASSERT_EQ(QuoteInterval::allCases().size(), expected.size());
    std::unordered_set<QuoteInterval> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
        const QuoteInterval interval = QuoteInterval::allCases()[i];
        // An interval's position in allCases() must equal its integer value.
        EXPECT_EQ(static_cast<int>(interval), static_cast<int>(i)) << "cases run in declaration order";
        EXPECT_EQ(encoded(interval).toStdString(), expected[i]);
        EXPECT_EQ(decoded(expected[i]), interval) << expected[i];
        seen.insert(interval);
    }
    EXPECT_EQ(seen.size(), 12u);
}

// An unknown amount, an extra component, a time zone and an empty record are each refused. The
// error must hold exactly the components parsed from the input.
TEST(QuoteInterval, ComponentsMatchingNoIntervalAreRefused)
{
    for (const char* json : {R"({"minute":45})", R"({"minute":15,"second":0})", R"({"day":7})",
                             R"({"minute":15,"timeZone":"UTC"})", R"({})"}) {
        try {
            decoded(json);
            ADD_FAILURE() << json << " decoded";
        } catch (const QuoteInterval::QuoteIntervalDecodingError& error) {
            EXPECT_EQ(error.invalidDateComponents(), JsonValue::parse(QByteArray(json)).as<DateComponents>()) << json;
        }
    }
}

// A bare number, a string, or a record with a non-numeric value never reaches interval matching.
TEST(QuoteInterval, AValueThatIsNotARecordFailsWithTheReadersError)
{
    for (const char* json : {"15", R"("minute")", R"({"minute":"15"})"})
        EXPECT_THROW(decoded(json), JsonError) << json;
}
