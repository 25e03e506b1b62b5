/*
 * Tests the pieces that import and export brokers share. These are the error descriptions and
 * recovery options, how field delimiters map to content types and JSON, how configurations compare
 * and round-trip through JSON, and how a typed broker answers the by-name calls. A three-case
 * `Colour` schema and an importer that records what it receives stand in for a real broker. The
 * broker test then drives only the by-name entry points and checks that they reach the typed
 * overrides.
 */
#include "ImportBroker.h"
#include "ImportExportConfiguration.h"
#include "ImportExportError.h"
#include "ImportExportFieldDelimiter.h"
#include "JsonObjectReader.h"
#include "JsonValue.h"
#include "JsonWriter.h"
#include "JsonError.h"
#include "PortfolioManagerError.h"

#include <array>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

enum class Colour { red, green, blue };

// Equality looks only at the shared members, so two values that differ in nothing else compare
// equal.
struct ColourConfiguration : ImportExportConfigurationValue<ColourConfiguration> {
    friend bool operator==(const ColourConfiguration& a, const ColourConfiguration& b)
    {
        return a.sharedMembersEqual(b);
    }
};

// Adds a member that `operator==` compares. This gives a second configuration type whose shared
// members can match a `ColourConfiguration` exactly.
struct OtherConfiguration : ImportExportConfigurationValue<OtherConfiguration> {
    bool extra = false;
    friend bool operator==(const OtherConfiguration& a, const OtherConfiguration& b)
    {
        return a.sharedMembersEqual(b) && a.extra == b.extra;
    }
    // Writes only the shared members, so `extra` keeps its default through a round trip.
    void encode(JsonWriter& writer) const
    {
        writer.startObject();
        encodeSharedMembers(writer);
        writer.endObject();
    }
    static OtherConfiguration decode(const JsonObjectReader& object)
    {
        OtherConfiguration c;
        c.decodeSharedMembers(object);
        return c;
    }
};

} // namespace

// The order of `allCases` fixes the order of `allFieldNames`, giving red, green, blue. `rawValue`
// supplies each field name.
template <> struct quorvel::ImportExportSchema<Colour> {
    static std::span<const Colour> allCases()
    {
        static constexpr std::array cases{Colour::red, Colour::green, Colour::blue};
        return cases;
    }
    static QString rawValue(Colour c)
    {
        switch (c) {
        case Colour::red:
            return "red";
        case Colour::green:
            return "green";
        case Colour::blue:
            break;
        }
        return "blue";
    }
};

namespace {

// Keeps each value it is handed in public members, so the tests can check what the by-name calls
// delivered.
class ColourImporter : public ImportBrokerOf<Colour, ColourConfiguration> {
public:
    ColourConfiguration stored;
    std::vector<Row> rows;
    Samples samples;

    const ColourConfiguration& configuration() const override { return stored; }
    void setConfiguration(const ColourConfiguration& c) override { stored = c; }
    QString columnTitle(Colour c) const override { return fieldName(c).toUpper(); }
    // Deliberately not in schema order, so the test can check that the by-name list keeps this
    // order.
    std::vector<Colour> fieldsRequiringSamples() const override { return {Colour::blue, Colour::red}; }
    void inspectSamples(const Samples& s) override { samples = s; }
    void importRow(const Row& row) override
    {
        // Rejecting a particular value lets the test check that an exception from `importRow`
        // reaches the by-name caller.
        if (row.contains(Colour::green) && row.at(Colour::green) == "bad")
            throw std::runtime_error("green is bad");
        rows.push_back(row);
    }
    void commitImport() override {}
};

} // namespace

TEST(ImportExportError, DescriptionsNumberRecordsFromOne)
{
    // The record index passed in is zero-based and is printed plus one, so index 0 reads "Row 1"
    // and index 11999 reads "Row 12000".
    EXPECT_EQ(ImportExportError::inconsistentColumnLayout(0, 3, 4).errorDescription(),
              "Row 1 has 3 columns but 4 were expected.");
    EXPECT_EQ(ImportExportError::inconsistentColumnLayout(11999, 12000, 4).errorDescription(),
              "Row 12000 has 12000 columns but 4 were expected.");
    const auto broker = ImportExportError::brokerImportError(std::make_exception_ptr(std::runtime_error("Bad.")), 4);
    EXPECT_EQ(broker.errorDescription(), "Problem on line 5: Bad.");
    EXPECT_STREQ(broker.what(), "Problem on line 5: Bad.");
    EXPECT_FALSE(broker.recoverySuggestion());
    EXPECT_EQ(ImportExportError::internalMisconfiguration().errorDescription(), "Internal misconfiguration.");
    // The only recovery option is "Cancel", and attempting it reports no recovery.
    EXPECT_EQ(broker.recoveryOptions(), QStringList{"Cancel"});
    EXPECT_FALSE(broker.attemptRecovery(0));
}

TEST(ImportExportError, BrokerErrorTakesTheLedgersTextAndSuggestion)
{
    // When the wrapped exception carries its own description and suggestion, the broker error
    // prefixes the description and passes the suggestion through unchanged.
    const auto ledger = PortfolioManagerError::ledgerInconsistency("Broken ledger.");
    const auto wrapped = ImportExportError::brokerImportError(std::make_exception_ptr(ledger), 0);
    EXPECT_EQ(wrapped.errorDescription(), "Problem on line 1: " + ledger.errorDescription());
    EXPECT_EQ(wrapped.recoverySuggestion(), ledger.recoverySuggestion());
}

TEST(ImportExportFieldDelimiter, RawValuesContentTypesAndDecoding)
{
    using Type = ImportExportContentType;
    // Each delimiter lists its own content type first, then the other delimiter's, then plain
    // text.
    EXPECT_EQ(fieldDelimiterContentTypes(ImportExportFieldDelimiter::tab),
              (std::vector{Type::tabSeparatedText, Type::commaSeparatedText, Type::plainText}));
    EXPECT_EQ(fieldDelimiterContentTypes(ImportExportFieldDelimiter::comma),
              (std::vector{Type::commaSeparatedText, Type::tabSeparatedText, Type::plainText}));
    EXPECT_EQ(decodeFieldDelimiter(JsonValue::parse("\"tab\"")), ImportExportFieldDelimiter::tab);
    // Decoding accepts only the exact lowercase raw values. Unknown names, a different letter
    // case, numbers and null all throw `JsonError`.
    for (const char* bad : {"\"semicolon\"", "\"Tab\"", "1", "null"})
        EXPECT_THROW(decodeFieldDelimiter(JsonValue::parse(bad)), JsonError) << bad;
}

TEST(ImportExportConfiguration, IsEqualRequiresTheSameType)
{
    ColourConfiguration a;
    ColourConfiguration b;
    OtherConfiguration other;
    EXPECT_TRUE(a.isEqual(b));
    // Identical shared members still compare unequal when the concrete configuration types differ,
    // in both directions.
    EXPECT_FALSE(a.isEqual(other)); // the three shared members agree
    EXPECT_FALSE(other.isEqual(a));
    b.fieldOrder = {"red"};
    EXPECT_FALSE(a.isEqual(b));
    // A clone is equal to its source, so `clone` keeps the concrete type and every member.
    EXPECT_TRUE(b.clone()->isEqual(b));
}

TEST(ImportExportConfiguration, SharedMembersRoundTripAndAreRequired)
{
    OtherConfiguration c;
    c.fieldDelimiter = ImportExportFieldDelimiter::tab;
    c.includesHeaderRow = false;
    // The empty entry checks that blank field names survive encoding and decoding.
    c.fieldOrder = {"blue", "", "red"};
    JsonWriter writer;
    c.encode(writer);
    EXPECT_EQ(OtherConfiguration::decode(JsonObjectReader::parse(writer.data())), c);
    // The first two objects each lack one required member. The third has a non-string field name,
    // and the fourth has an unknown delimiter.
    for (const char* bad :
         {R"({"includesHeaderRow":true,"fieldOrder":[]})", R"({"fieldDelimiter":"comma","fieldOrder":[]})",
          R"({"fieldDelimiter":"comma","includesHeaderRow":true,"fieldOrder":[1]})",
          R"({"fieldDelimiter":"pipe","includesHeaderRow":true,"fieldOrder":[]})"})
        EXPECT_THROW(OtherConfiguration::decode(JsonObjectReader::parse(bad)), JsonError) << bad;
}

TEST(ImportOrExportBroker, ByNameMembersFollowTheSchema)
{
    ColourImporter broker;
    // Field names come from the schema's raw values in `allCases` order. Column titles are looked
    // up by name through the typed `columnTitle`.
    EXPECT_EQ(broker.allFieldNames(), (QStringList{"red", "green", "blue"}));
    EXPECT_EQ(broker.columnTitleForFieldName("green"), "GREEN");
    EXPECT_EQ(broker.fieldNamesRequiringSamples(), (QStringList{"blue", "red"}));

    ColourConfiguration changed;
    changed.fieldOrder = {"blue"};
    broker.setAnyConfiguration(changed);
    EXPECT_TRUE(broker.anyConfiguration()->isEqual(changed));
    // A configuration of a different type is dropped without effect, so the stored order stays as
    // it was set just before.
    broker.setAnyConfiguration(OtherConfiguration{}); // another type: ignored
    EXPECT_EQ(broker.stored.fieldOrder, QStringList{"blue"});

    broker.inspectSamplesByFieldName({{"blue", {"1", "2"}}});
    EXPECT_EQ(broker.samples, (ColourImporter::Samples{{Colour::blue, {"1", "2"}}}));
    // Each name is turned back into its `Colour` case before the typed `importRow` sees the row.
    broker.importRowByFieldName({{"red", "r"}, {"green", "g"}});
    ASSERT_EQ(broker.rows.size(), 1u);
    EXPECT_EQ(broker.rows[0], (ColourImporter::Row{{Colour::red, "r"}, {Colour::green, "g"}}));
    EXPECT_THROW(broker.importRowByFieldName({{"green", "bad"}}), std::runtime_error);
}
