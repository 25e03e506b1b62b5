/*
 * Tests the JSON readers and writer by behaviour alone. It checks that decimals and integers are
 * read exactly and range-checked, that required and optional keys give the exact message for each
 * misuse, that arrays are read by index, that malformed input ends in a JsonError, and that the
 * writer's output is compact. Most tests build a table of cases and run each through one loop, so
 * a failure names its own case. The failure helper turns a thrown JsonError into its message, so
 * one check covers both that reading failed and how; an empty result means nothing was thrown.
 */
#include "JsonArrayReader.h"
#include "JsonError.h"
#include "JsonObjectReader.h"
#include "JsonWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;

namespace {

// The message of the JsonError that `read` throws, or "" when it throws none.
std::string failure(const std::function<void()>& read)
{
    // Only JsonError is caught, so any other exception escapes and fails the test instead of
    // passing as an empty message.
    try {
        read();
    } catch (const JsonError& error) {
        return error.what();
    }
    // An empty string means success, so every expected message in the tables must be non-empty.
    return {};
}

} // namespace

TEST(Json, DecimalsRoundTripExactly)
{
    // Each text must survive both directions unchanged. The trailing zero of -2.50, the 38-digit
    // integer and the tiny fraction check that neither digits nor scale are lost or normalised.
    // The case 1250 checks that trailing integer zeros are not turned into an exponent.
    for (const std::string text : {"0.1", "-2.50", "12345678901234567890123456789012345678",
                                   "0.00000000000000000000000000000000000001", "-0.000123", "1250"}) {
        const auto object = JsonObjectReader::parse(QByteArray::fromStdString("{\"v\":" + text + "}"));
        const Decimal value = object.required<Decimal>("v");
        EXPECT_EQ(value.toStdString(), text);
        JsonWriter writer;
        writer.startObject();
        writer.member("v", value);
        writer.endObject();
        // The writer must emit the exact text the reader was given, so a value read and written
        // back is unchanged.
        EXPECT_EQ(writer.data().toStdString(), "{\"v\":" + text + "}");
    }
    // An exponent is read exactly and written out plainly.
    EXPECT_EQ(JsonObjectReader::parse("{\"v\":1.5E+3}").required<Decimal>("v"), Decimal(1500));
}

TEST(Json, RequiredAndOptionalKeysFollowTheDecodingRules)
{
    // One object holds a value of each JSON kind, plus a nested object with an unknown key and a
    // two-element list, so every case below reads from the same source.
    const auto object = JsonObjectReader::parse(R"({"text":"x","flag":true,"number":2.5,"none":null,
        "object":{"unknown":[1,{"deep":null}],"count":3},"list":[{"id":"a"},{"name":"b"}],"other":"ignored"})");

    EXPECT_EQ(object.required<QString>("text"), "x");
    EXPECT_TRUE(object.required<bool>("flag"));
    EXPECT_EQ(object.required<JsonObjectReader>("object").required<int64_t>("count"), 3);
    EXPECT_EQ(object.optional<Decimal>("number"), Decimal::fromString("2.5"));
    // Null and absence both read as nullopt through optional; only the messages of required reads
    // tell them apart.
    EXPECT_EQ(object.optional<QString>("none"), std::nullopt);
    EXPECT_EQ(object.optional<QString>("absent"), std::nullopt);
    // contains is false for a key whose value is null, so it reports whether a usable value is
    // present, not whether the key is written.
    EXPECT_FALSE(object.contains("none"));
    // A key no test reads is still present, and leaving it unread raises no error.
    EXPECT_TRUE(object.contains("other"));

    struct Case {
        const char* name;
        std::function<void()> read;
        const char* message;
    };
    // Each message names the path to the value, dotted and indexed as in "list[1]", or says "the
    // top level" for a key missing from the root object.
    const std::vector<Case> cases{
        {"missing", [&] { object.required<QString>("absent"); },
         "The required key \"absent\" is missing at the top level."},
        {"null", [&] { object.required<QString>("none"); }, "The required value at \"none\" is null."},
        {"number for text", [&] { object.required<QString>("number"); },
         "Expected a string at \"number\" but found a number."},
        {"text for number", [&] { object.required<Decimal>("text"); },
         "Expected a number at \"text\" but found a string."},
        {"number for flag", [&] { object.optional<bool>("number"); },
         "Expected a Boolean at \"number\" but found a number."},
        {"array for object", [&] { object.optional<JsonObjectReader>("list"); },
         "Expected an object at \"list\" but found an array."},
        {"nested path",
         [&] { object.required<JsonArrayReader>("list").at<JsonObjectReader>(1).required<QString>("id"); },
         "The required key \"id\" is missing at \"list[1]\"."},
        {"past the end", [&] { object.required<JsonArrayReader>("list").at<JsonObjectReader>(2); },
         "The array at \"list\" has no element 2."},
    };
    // The case name is streamed into the failure so a mismatch shows which read went wrong.
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.read), c.message) << c.name;
}

TEST(Json, ArraysReadElementsInOrderWithNullOnlyWhereOptional)
{
    // The middle price is null, so the array can be read element by element as optional but not
    // all at once as non-optional.
    const auto object = JsonObjectReader::parse(R"({"prices":[1.5,null,2],"names":["a","b"]})");
    const auto prices = object.required<JsonArrayReader>("prices");
    ASSERT_EQ(prices.size(), 3u);
    EXPECT_EQ(prices.optionalAt<Decimal>(1), std::nullopt);
    EXPECT_EQ(prices.at<Decimal>(2), Decimal(2));
    // elements reads every element as required and fails at the null, naming its index in the
    // path.
    EXPECT_EQ(failure([&] { prices.elements<Decimal>(); }), "Expected a number at \"prices[1]\" but found null.");
    EXPECT_EQ(object.required<JsonArrayReader>("names").elements<QString>(), (std::vector<QString>{"a", "b"}));
}

TEST(Json, IntegersMustBeWholeAndWithinRange)
{
    struct Case {
        const char* number;
        std::optional<int64_t> value;
    };
    // 12.0 and 1e2 are accepted because their value is whole, whatever the notation. 1.5 is not
    // whole, 9223372036854775808 is one past the largest int64_t, and 1e400 is far beyond it.
    const std::vector<Case> cases{
        {"12", 12},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"12.0", 12},
        {"1e2", 100},
        {"1.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"1e400", std::nullopt},
    };
    for (const auto& c : cases) {
        const QByteArray json = QByteArray("{\"n\":") + c.number + "}";
        std::optional<int64_t> value;
        // value stays nullopt when required throws, so a failing case compares equal to nullopt;
        // the message only explains a mismatch.
        const std::string message = failure([&] { value = JsonObjectReader::parse(json).required<int64_t>("n"); });
        EXPECT_EQ(value, c.value) << c.number << ": " << message;
    }
}

// A stored decimal the type cannot hold fails as out of range: one beyond the largest, and one other than zero
// nearer zero than the smallest, which would otherwise read as zero. Zero written any way is zero.
TEST(Json, DecimalsNotHeldAreOutOfRangeNotZero)
{
    struct Case {
        std::string number;
        const char* value; // null: out of range
    };
    // 1e-200 and the fraction with its 1 in the 131st place are non-zero but are expected to fail
    // as out of range. 0.0e-500 and a negative zero written with 200 digits are zero however far
    // the exponent or the digits go. 1e-128 is expected to be held.
    const std::vector<Case> cases{
        {"1e200", nullptr},
        {"1e-200", nullptr},
        {"-0." + std::string(130, '0') + "1", nullptr},
        {"0.0e-500", "0"},
        {"-0." + std::string(200, '0'), "0"},
        {"1e-128", "1e-128"},
    };
    for (const auto& c : cases) {
        const QByteArray json = QByteArray("{\"v\":") + c.number.c_str() + "}";
        std::optional<Decimal> value;
        const std::string message = failure([&] { value = JsonObjectReader::parse(json).required<Decimal>("v"); });
        // A held case must read as exactly that value; an out-of-range case must leave value empty
        // and give the range message.
        if (c.value) {
            EXPECT_EQ(value, Decimal::fromString(c.value)) << c.number << ": " << message;
            continue;
        }
        EXPECT_EQ(value, std::nullopt) << c.number;
        EXPECT_EQ(message, "The number at \"v\" is out of range.") << c.number;
    }
}

TEST(Json, MalformedTextFailsWithAnErrorNotACrash)
{
    struct Case {
        const char* name;
        QByteArray text;
    };
    // Each text must be rejected by the top-level parse, including a root that is an array, not an
    // object, and 100000 levels of nesting. The NUL case is built with an explicit length so the
    // NUL and the byte after it are kept; a plain C string would end at the NUL.
    const std::vector<Case> cases{
        {"empty", ""},
        {"not JSON", "watchlist"},
        {"truncated", "{\"a\":"},
        {"trailing text", "{} {}"},
        {"top level array", "[]"},
        {"NaN literal", "{\"a\":NaN}"},
        {"invalid UTF-8", "{\"a\":\"\xff\"}"},
        {"NUL inside", QByteArray("{}\0{", 4)},
        {"nested too deeply", QByteArray(100000, '[') + QByteArray(100000, ']')},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}"},
        {"a byte-order mark alone", "\xEF\xBB\xBF"},
    };
    // Only that some JsonError is thrown is checked, not its wording; a crash or another exception
    // type fails the test.
    for (const auto& c : cases)
        EXPECT_FALSE(failure([&] { JsonObjectReader::parse(c.text); }).empty()) << c.name;
}

TEST(Json, AByteOrderMarkInFrontIsReadPastAndOffsetsStillCountFromTheFirstByte)
{
    EXPECT_EQ(JsonObjectReader::parse("\xEF\xBB\xBF{\"a\":\"b\"}").optional<QString>("a"), QString("b"));
    // Offset 8 counts the three mark bytes: they take bytes 0 to 2, '{"a":' takes 3 to 7, and the
    // missing value is at byte 8.
    EXPECT_EQ(failure([] { JsonObjectReader::parse("\xEF\xBB\xBF{\"a\":}"); }),
              "The data is not valid JSON at offset 8: Invalid value.");
}

TEST(Json, WriterProducesCompactEscapedJsonLeavingAbsentMembersOut)
{
    // The expected text has no whitespace, escapes the quote, backslash and newline, and leaves
    // the non-ASCII characters as UTF-8.
    JsonWriter writer;
    writer.startObject();
    writer.member("text", QString::fromUtf8("\"Zürich\"\\\n✓"));
    writer.member("literal", "plain");
    writer.member("flag", false);
    writer.member("count", int64_t(-3));
    // An empty optional writes neither key nor value, so "absent" does not appear in the output.
    writer.optionalMember("absent", std::optional<QString>());
    // key followed by a container start makes that container the member's value, built by the
    // calls that follow.
    writer.key("list");
    writer.startArray();
    writer.startObject();
    writer.endObject();
    writer.endArray();
    // The outer object is still open here; only the final endObject closes the root and completes
    // the document.
    EXPECT_FALSE(writer.isComplete());
    writer.endObject();
    EXPECT_TRUE(writer.isComplete());
    EXPECT_EQ(writer.data(),
              QString::fromUtf8(R"({"text":"\"Zürich\"\\\n✓","literal":"plain","flag":false,"count":-3,"list":[{}]})")
                  .toUtf8());
    // Reading the output back must give the original string, which shows the escapes decode.
    EXPECT_EQ(JsonObjectReader::parse(writer.data()).required<QString>("text"), QString::fromUtf8("\"Zürich\"\\\n✓"));
}

TEST(Json, NaNCannotBeWritten)
{
    JsonWriter writer;
    writer.startArray();
    // JSON has no NaN, so writing one throws, just as parsing a NaN literal fails above.
    EXPECT_THROW(writer.value(Decimal::nan()), JsonError);
}

TEST(Json, DateComponentsRoundTripAsOneMemberPerField)
{
    DateComponents scenarioDay;
    scenarioDay.year = 2024;
    scenarioDay.month = 2;
    scenarioDay.day = 29;
    scenarioDay.timeZone = "America/New_York";
    DateComponents fifteenMinutes;
    fifteenMinutes.minute = 15;
    DateComponents everyField;
    everyField.era = 1;
    everyField.nanosecond = -5;
    everyField.weekday = 2;
    everyField.weekdayOrdinal = 3;
    everyField.quarter = 4;
    everyField.weekOfMonth = 5;
    everyField.weekOfYear = 6;
    everyField.yearForWeekOfYear = 2020;
    everyField.hour = 23;
    everyField.second = 59;

    struct Case {
        DateComponents components;
        const char* json;
    };
    // Only set fields appear, in a fixed field order, not the order of assignment. In everyField,
    // era, hour, second and nanosecond come before weekday although nanosecond was assigned
    // second. An empty DateComponents writes {}.
    const std::vector<Case> cases{
        {scenarioDay, R"({"year":2024,"month":2,"day":29,"timeZone":"America/New_York"})"},
        {fifteenMinutes, R"({"minute":15})"},
        {DateComponents{}, "{}"},
        {everyField, R"({"era":1,"hour":23,"second":59,"nanosecond":-5,"weekday":2,"weekdayOrdinal":3,)"
                     R"("quarter":4,"weekOfMonth":5,"weekOfYear":6,"yearForWeekOfYear":2020})"},
    };
    for (const auto& c : cases) {
        JsonWriter writer;
        writer.value(c.components);
        EXPECT_EQ(writer.data().toStdString(), c.json);
        // JsonValue parses a top-level value of any kind and converts it, so the round trip must
        // compare equal, unset fields included.
        EXPECT_EQ(JsonValue::parse(writer.data()).as<DateComponents>(), c.components) << c.json;
    }

    // Null reads as absent and unknown keys are ignored; a field of the wrong type fails.
    EXPECT_EQ(JsonValue::parse(R"({"minute":15,"second":null,"calendar":"gregorian"})").as<DateComponents>(),
              fifteenMinutes);
    // The path joins the member name and the field with a dot.
    EXPECT_EQ(failure([] { JsonObjectReader::parse(R"({"to":{"day":"1"}})").required<DateComponents>("to"); }),
              "Expected a number at \"to.day\" but found a string.");
}
