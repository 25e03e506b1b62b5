/*
 * Reads and writes date components from one table that pairs each key name with a pointer to the
 * matching optional integer member, so both directions use the same keys in the same order. The
 * time-zone string is not in the table and is handled on its own after it.
 */
#include "JsonDateComponents.h"

#include "JsonObjectReader.h"
#include "JsonWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvel {

namespace {

using Field = std::optional<int64_t> DateComponents::*;

// Members are written in this order. The Field type requires each entry to point at an
// optional<int64_t> member of DateComponents.
constexpr std::array<std::pair<std::string_view, Field>, 14> kFields{{
    {"era", &DateComponents::era},
    {"year", &DateComponents::year},
    {"month", &DateComponents::month},
    {"day", &DateComponents::day},
    {"hour", &DateComponents::hour},
    {"minute", &DateComponents::minute},
    {"second", &DateComponents::second},
    {"nanosecond", &DateComponents::nanosecond},
    {"weekday", &DateComponents::weekday},
    {"weekdayOrdinal", &DateComponents::weekdayOrdinal},
    {"quarter", &DateComponents::quarter},
    {"weekOfMonth", &DateComponents::weekOfMonth},
    {"weekOfYear", &DateComponents::weekOfYear},
    {"yearForWeekOfYear", &DateComponents::yearForWeekOfYear},
}};

constexpr std::string_view kTimeZone = "timeZone";

} // namespace

DateComponents JsonDateComponents::read(const JsonObjectReader& object)
{
    DateComponents components;
    for (const auto& [name, field] : kFields)
        components.*field = object.optional<int64_t>(name);
    components.timeZone = object.optional<QString>(kTimeZone);
    return components;
}

void JsonDateComponents::write(JsonWriter& writer, const DateComponents& components)
{
    writer.startObject();
    for (const auto& [name, field] : kFields)
        writer.optionalMember(name, components.*field);
    writer.optionalMember(kTimeZone, components.timeZone);
    writer.endObject();
}

} // namespace quorvel
