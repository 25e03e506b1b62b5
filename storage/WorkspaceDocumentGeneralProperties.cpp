/*
 * Converts GeneralProperties to and from the compact JSON of General.json through JsonWriter and
 * JsonObjectReader. Each nested record has an encode and decode pair. Two private helpers let an
 * absent optional record write no key and read back as nothing. decoded rebuilds the struct member
 * by member.
 */
#include "WorkspaceDocumentGeneralProperties.h"

#include "JsonArrayReader.h"
#include "JsonObjectReader.h"
#include "JsonWriter.h"

namespace quorvel {

using GeneralProperties = WorkspaceDocument::GeneralProperties;

void GeneralProperties::WatchlistEntry::encode(JsonWriter& writer) const
{
    writer.startObject();
    writer.member("provider", provider);
    writer.member("identifier", identifier);
    writer.endObject();
}

// Both keys go through required, so a watchlist entry missing either one fails the whole decode.
GeneralProperties::WatchlistEntry GeneralProperties::WatchlistEntry::decode(const JsonObjectReader& object)
{
    return {object.required<QString>("provider"), object.required<QString>("identifier")};
}

namespace {

// An empty optional writes neither key nor value, so null is never produced.
template <typename Record>
void writeOptionalRecord(JsonWriter& writer, std::string_view key, const std::optional<Record>& record)
{
    if (!record)
        return;
    writer.key(key);
    record->encode(writer);
}

// A missing member, or one that is null, reads as nullopt; a present member is handed to
// Record::decode, whose failures propagate.
template <typename Record>
std::optional<Record> readOptionalRecord(const JsonObjectReader& object, std::string_view key)
{
    const auto member = object.optional<JsonObjectReader>(key);
    if (!member)
        return std::nullopt;
    return Record::decode(*member);
}

} // namespace

void GeneralProperties::RegressionSettings::encode(JsonWriter& writer) const
{
    writer.startObject();
    writeOptionalRecord(writer, "detailScenario", detailScenario);
    writeOptionalRecord(writer, "detailStrategy", detailStrategy);
    writeOptionalRecord(writer, "batchScenario", batchScenario);
    writeOptionalRecord(writer, "batchStrategy", batchStrategy);
    writer.endObject();
}

// Each of the four members is read independently, so a settings object holding only some of them
// decodes with the rest empty.
GeneralProperties::RegressionSettings GeneralProperties::RegressionSettings::decode(const JsonObjectReader& object)
{
    RegressionSettings settings;
    settings.detailScenario = readOptionalRecord<InvestmentScenario>(object, "detailScenario");
    settings.detailStrategy = readOptionalRecord<InvestmentStrategy>(object, "detailStrategy");
    settings.batchScenario = readOptionalRecord<InvestmentScenario>(object, "batchScenario");
    settings.batchStrategy = readOptionalRecord<InvestmentStrategy>(object, "batchStrategy");
    return settings;
}

QByteArray GeneralProperties::encoded() const
{
    JsonWriter writer;
    writer.startObject();
    writer.optionalMember("appBundleVersion", appBundleVersion);
    writer.optionalMember("appMarketingVersion", appMarketingVersion);
    // An empty watchlist is written as an empty array, unlike an absent one, so the two stay
    // distinct after a round trip.
    if (watchlistSymbols) {
        writer.key("watchlistSymbols");
        writer.startArray();
        for (const WatchlistEntry& entry : *watchlistSymbols)
            entry.encode(writer);
        writer.endArray();
    }
    writeOptionalRecord(writer, "lastTradingScenarioSettings", lastTradingScenarioSettings);
    writer.endObject();
    return writer.data();
}

GeneralProperties GeneralProperties::decoded(const QByteArray& utf8)
{
    const JsonObjectReader object = JsonObjectReader::parse(utf8);
    GeneralProperties properties;
    properties.appBundleVersion = object.optional<QString>("appBundleVersion");
    properties.appMarketingVersion = object.optional<QString>("appMarketingVersion");
    // Entries are decoded in array order, which keeps the saved display order; one malformed entry
    // fails the whole file.
    if (const auto symbols = object.optional<JsonArrayReader>("watchlistSymbols")) {
        std::vector<WatchlistEntry> entries;
        entries.reserve(symbols->size());
        for (size_t i = 0; i < symbols->size(); ++i)
            entries.push_back(WatchlistEntry::decode(symbols->at<JsonObjectReader>(i)));
        properties.watchlistSymbols = std::move(entries);
    }
    properties.lastTradingScenarioSettings =
        readOptionalRecord<RegressionSettings>(object, "lastTradingScenarioSettings");
    return properties;
}

} // namespace quorvel
