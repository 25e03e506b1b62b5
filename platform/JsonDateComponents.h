#pragma once

#include "DateComponents.h"

namespace quorvel {

class JsonObjectReader;
class JsonWriter;

// The stored JSON form of date components, shared by quote intervals and scenario dates: an object
// with one member per present field under the field's name ("year", "weekOfYear", …) and the zone's
// identifier under "timeZone". Absent fields are left out; null reads as absent; other keys are ignored.
class JsonDateComponents {
public:
    static DateComponents read(const JsonObjectReader& object);
    static void write(JsonWriter& writer, const DateComponents& components);
};

} // namespace quorvel
