/*
 * Tests storing a record in the settings file as JSON text. The record type supplies `encode` into
 * a JsonWriter and a static `decode` from a JsonObjectReader, and UserDefaults uses these to write
 * and read the string under a key.
 */
#include "JsonError.h"
#include "UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct Stored {
    QString text;
    bool flag = false;
    friend bool operator==(const Stored&, const Stored&) = default;

    void encode(JsonWriter& writer) const
    {
        writer.startObject();
        writer.member("text", text);
        writer.member("flag", flag);
        writer.endObject();
    }
    static Stored decode(const JsonObjectReader& object)
    {
        // Both members are required, so a missing or mistyped one makes decoding throw.
        return {object.required<QString>("text"), object.required<bool>("flag")};
    }
};

} // namespace

TEST(UserDefaultsJson, RoundTripsARecordThroughTheSettingsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.ini");
    // The text holds commas, quotes, brackets, an equals sign, a semicolon and a non-ASCII letter.
    // All of them must survive the settings file unchanged.
    const Stored value{QStringLiteral("a, \"quoted\" [list] = ; é"), true};
    {
        UserDefaults defaults(path);
        // A missing key reads as an empty optional, not as an error.
        EXPECT_FALSE(defaults.jsonDecodedValue<Stored>("key"));
        defaults.setJSONEncodedValue(value, "key");
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.jsonDecodedValue<Stored>("key"), value);
    // The value is stored as compact JSON, with members in the order `encode` wrote them.
    EXPECT_EQ(reopened.stringForKey("key"), QStringLiteral(R"({"text":"a, \"quoted\" [list] = ; é","flag":true})"));
}

TEST(UserDefaultsJson, UndecodableTextThrowsAndAFailedEncodingWritesNothing)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.ini"));
    // The three inputs are text that is not JSON, a record without `flag`, and a `flag` that is a
    // number instead of a boolean.
    for (const char* bad : {"not json", R"({"text":"x"})", R"({"text":"x","flag":1})"}) {
        defaults.set(QString::fromUtf8(bad), "key");
        EXPECT_THROW(defaults.jsonDecodedValue<Stored>("key"), JsonError) << bad;
    }

    struct Unencodable {
        void encode(JsonWriter& writer) const
        {
            writer.startObject();
            // A NaN decimal cannot be written as JSON, so encoding throws and the earlier "before"
            // stays stored.
            writer.member("n", Decimal::nan());
            writer.endObject();
        }
    };
    defaults.set(QStringLiteral("before"), "other");
    EXPECT_THROW(defaults.setJSONEncodedValue(Unencodable{}, "other"), JsonError);
    EXPECT_EQ(defaults.stringForKey("other"), QStringLiteral("before"));
}
