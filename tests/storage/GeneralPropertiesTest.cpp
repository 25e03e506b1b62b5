/*
 * Tests how the workspace's general properties are read from and written to JSON. Absent and null
 * members read as absent, and any malformed required part makes decoded() throw for the whole
 * input. Unknown keys are read past and dropped when writing back, and encoded() writes compact
 * JSON in a fixed member order that leaves absent members out. kStrategy and kScenario are
 * complete, valid objects that cases either copy and edit to carry exactly one defect, or expect
 * back verbatim from encoded().
 */
#include "WorkspaceDocumentGeneralProperties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel;

namespace {

using GeneralProperties = WorkspaceDocument::GeneralProperties;

// Its key order and number spelling must match what encoded() writes, because two tests compare
// the encoded text with this string character for character.
const char* const kStrategy = "{\"targetBuySpread\":0.05,\"targetBuyMax\":1000,\"targetSellSpread\":0.05,"
                              "\"targetSellSlice\":1,\"isStopLossActive\":false,\"stopLossBuySpread\":0.05,"
                              "\"stopLossBuyMax\":1000,\"stopLossSellSpread\":0.05,\"stopLossSellSlice\":1}";
// Expected back verbatim from a round trip, and copied with one edit for the bad-interval case, so
// its text must stay in the form encoded() writes.
const char* const kScenario = "{\"fromDateComponents\":{\"year\":2021,\"month\":3,\"day\":1},"
                              "\"toDateComponents\":{\"year\":2021,\"month\":3,\"day\":31},"
                              "\"quoteInterval\":{\"day\":1},\"initialInvestment\":1000}";

// Puts a strategy where a decode reaches it through the whole file, so a defect in the strategy
// has to fail the top-level decode.
std::string withStrategy(const std::string& strategy)
{
    return "{\"lastTradingScenarioSettings\":{\"detailStrategy\":" + strategy + "}}";
}

} // namespace

TEST(GeneralProperties, AbsentAndNullMembersReadAsAbsent)
{
    // An empty object and one with all four members explicitly null must decode alike.
    for (const char* json : {"{}", "{\"appBundleVersion\":null,\"appMarketingVersion\":null,\"watchlistSymbols\":null,"
                                   "\"lastTradingScenarioSettings\":null}"}) {
        const GeneralProperties properties = GeneralProperties::decoded(json);
        EXPECT_FALSE(properties.appBundleVersion) << json;
        EXPECT_FALSE(properties.appMarketingVersion) << json;
        EXPECT_FALSE(properties.watchlistSymbols) << json;
        EXPECT_FALSE(properties.lastTradingScenarioSettings) << json;
    }
    // Null members inside the settings read as absent too, while the settings object itself is
    // present.
    const auto settings =
        GeneralProperties::decoded("{\"lastTradingScenarioSettings\":{\"detailScenario\":null,\"batchStrategy\":null}}")
            .lastTradingScenarioSettings;
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->detailScenario || settings->detailStrategy || settings->batchScenario ||
                 settings->batchStrategy);
}

TEST(GeneralProperties, AnyRequiredKeyMissingNullOrMistypedFailsTheWholeFile)
{
    std::string strategyWithoutFlag = kStrategy;
    // 25 is the length of "isStopLossActive":false, with its quotes and trailing comma, so the
    // object left stays valid JSON and is missing only the required flag.
    strategyWithoutFlag.erase(strategyWithoutFlag.find("\"isStopLossActive\":false,"), 25);
    std::string strategyWithTextMax = kStrategy;
    // Only the first "1000" (targetBuyMax) becomes a string, so the number-typed key is the case's
    // only defect.
    strategyWithTextMax.replace(strategyWithTextMax.find("1000"), 4, "\"1000\"");
    std::string scenarioWithBadInterval = kScenario;
    // 9 is the length of {"day":1}, which is replaced whole by an interval object that the test
    // names as matching none.
    scenarioWithBadInterval.replace(scenarioWithBadInterval.find("{\"day\":1}"), 9, "{\"day\":3}");
    // Each case holds a single defect, and each must make the whole decode throw, not just drop
    // the faulty part.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "{\"watchlistSymbols\":["},
        {"top level not an object", "[]"},
        {"version of the wrong type", "{\"appBundleVersion\":10}"},
        {"watchlist not an array", "{\"watchlistSymbols\":{}}"},
        {"null entry", "{\"watchlistSymbols\":[null]}"},
        {"entry without identifier", "{\"watchlistSymbols\":[{\"provider\":\"YahooFinance\",\"identifier\":\"A\"},"
                                     "{\"provider\":\"YahooFinance\"}]}"},
        {"entry with null provider", "{\"watchlistSymbols\":[{\"provider\":null,\"identifier\":\"A\"}]}"},
        {"settings not an object", "{\"lastTradingScenarioSettings\":[]}"},
        {"strategy without its flag", withStrategy(strategyWithoutFlag)},
        {"maximum written as text", withStrategy(strategyWithTextMax)},
        {"scenario without investment",
         "{\"lastTradingScenarioSettings\":{\"batchScenario\":{\"fromDateComponents\":{},\"toDateComponents\":{},"
         "\"quoteInterval\":{\"day\":1}}}}"},
        {"interval matching no interval",
         "{\"lastTradingScenarioSettings\":{\"batchScenario\":" + scenarioWithBadInterval + "}}"},
    };
    // Any exception type passes; the case name tells which input failed to throw.
    for (const auto& [what, json] : cases)
        EXPECT_ANY_THROW(GeneralProperties::decoded(QByteArray::fromStdString(json))) << what;
}

TEST(GeneralProperties, UnknownKeysAreReadPastAndNotWrittenBack)
{
    std::string strategy = kStrategy;
    // Position 1 is just after the opening brace, so the unknown key comes first inside the
    // strategy.
    strategy.insert(1, "\"futureFlag\":true,");
    const std::string json = "{\"appBundleVersion\":\"7\",\"theme\":{\"dark\":[1,2]},"
                             "\"watchlistSymbols\":[{\"provider\":\"YahooFinance\",\"identifier\":\"MSFT\",\"x\":1}],"
                             "\"lastTradingScenarioSettings\":{\"detailStrategy\":" +
                             strategy + ",\"chartStyle\":\"bars\"}}";
    const GeneralProperties properties = GeneralProperties::decoded(QByteArray::fromStdString(json));
    // The expected text is the input with every unknown key removed at every depth, so the known
    // members keep their values and order.
    EXPECT_EQ(properties.encoded().toStdString(),
              "{\"appBundleVersion\":\"7\","
              "\"watchlistSymbols\":[{\"provider\":\"YahooFinance\",\"identifier\":\"MSFT\"}],"
              "\"lastTradingScenarioSettings\":{\"detailStrategy\":" +
                  std::string(kStrategy) + "}}");
}

TEST(GeneralProperties, EncodesCompactlyInDeclarationOrderLeavingAbsentMembersOut)
{
    GeneralProperties properties;
    properties.appBundleVersion = "12";
    properties.appMarketingVersion = "1.2";
    // An empty but present watchlist and settings must be written as [] and {} rather than
    // omitted, unlike absent members.
    properties.watchlistSymbols = std::vector<GeneralProperties::WatchlistEntry>{};
    properties.lastTradingScenarioSettings = GeneralProperties::RegressionSettings{};
    EXPECT_EQ(properties.encoded().toStdString(), "{\"appBundleVersion\":\"12\",\"appMarketingVersion\":\"1.2\","
                                                  "\"watchlistSymbols\":[],\"lastTradingScenarioSettings\":{}}");
    // A default-constructed value has every member absent.
    EXPECT_EQ(GeneralProperties().encoded().toStdString(), "{}");

    // Settings with all four members present round-trip to the same text, in the order
    // detailScenario, detailStrategy, batchScenario, batchStrategy.
    const GeneralProperties full =
        GeneralProperties::decoded(QByteArray("{\"lastTradingScenarioSettings\":{"
                                              "\"detailScenario\":") +
                                   kScenario + ",\"detailStrategy\":" + kStrategy + ",\"batchScenario\":" + kScenario +
                                   ",\"batchStrategy\":" + kStrategy + "}}");
    EXPECT_EQ(full.encoded().toStdString(), std::string("{\"lastTradingScenarioSettings\":{\"detailScenario\":") +
                                                kScenario + ",\"detailStrategy\":" + kStrategy + ",\"batchScenario\":" +
                                                kScenario + ",\"batchStrategy\":" + kStrategy + "}}");
}
