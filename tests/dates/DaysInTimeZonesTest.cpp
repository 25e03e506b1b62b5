// A date written with a time of day names its day in every time zone, also where the zone's clocks skip the time
// written (the midnight Chile, Cuba and Lebanon leave out when summer time begins) or show it twice (when it ends).
#include "Calendar.h"
#include "LenientDateFormatter.h"
#include "LocaleCalendar.h"

#include <unicode/basictz.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// A wall-clock time a zone skips or repeats: its milliseconds as if the wall clock were UTC.
struct Moment {
    std::string zone;
    UDate wallClock;
    bool skipped;
};

// For each zone ICU offers, the first wall-clock time after 2019 that a change of its offset skips and the first it
// repeats, up to 2031.
std::vector<Moment> skippedAndRepeatedTimes()
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::StringEnumeration> zones(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    std::vector<Moment> moments;
    const UDate from = 1546300800000.0;  // 2019-01-01
    const UDate until = 1924992000000.0; // 2031-01-01
    for (const icu::UnicodeString* id = zones->snext(status); id && U_SUCCESS(status); id = zones->snext(status)) {
        const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(*id));
        const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone.get());
        if (!basic)
            continue;
        std::string name;
        id->toUTF8String(name);
        bool gap = false;
        bool overlap = false;
        icu::TimeZoneTransition transition;
        for (UDate at = from; !(gap && overlap) && basic->getNextTransition(at, false, transition);
             at = transition.getTime()) {
            if (transition.getTime() >= until)
                break;
            const auto offset = [](const icu::TimeZoneRule* rule) {
                return rule->getRawOffset() + rule->getDSTSavings();
            };
            const int32_t before = offset(transition.getFrom());
            const int32_t after = offset(transition.getTo());
            if (before == after)
                continue;
            // Skipped: the wall clock jumps from the old offset's time to the new one's; repeated: it goes back.
            const bool skipped = after > before;
            if ((skipped && gap) || (!skipped && overlap))
                continue;
            (skipped ? gap : overlap) = true;
            moments.push_back({name, transition.getTime() + (skipped ? before : after), skipped});
        }
    }
    return moments;
}

} // namespace

TEST(DaysInTimeZones, ATimeTheZoneSkipsOrRepeatsNamesItsDay)
{
    const std::vector<Moment> moments = skippedAndRepeatedTimes();
    // Santiago and Beirut skip a midnight; New York 2:30 in March; a hundred zones or more change their clocks.
    std::set<std::string> zones;
    for (const Moment& moment : moments)
        zones.insert(moment.zone);
    ASSERT_TRUE(zones.count("America/Santiago") && zones.count("Asia/Beirut") && zones.count("America/New_York"));
    EXPECT_GT(moments.size(), 100u);

    const std::vector<const char16_t*> patterns{u"yyyy-MM-dd HH:mm", u"dd/MM/yyyy HH:mm", u"yyyy-MM-dd'T'HH:mm:ss"};
    int skippedMidnights = 0;
    for (const char16_t* pattern : patterns) {
        // The text of the wall-clock time, written by ICU in UTC, where every time exists.
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat writer(icu::UnicodeString(pattern), icu::Locale("en_US"), status);
        writer.adoptTimeZone(icu::TimeZone::getGMT()->clone());
        const QString patternText = QString::fromUtf16(pattern);
        std::string lastZone;
        std::unique_ptr<LenientDateFormatter> reader;
        for (const Moment& moment : moments) {
            if (moment.zone != lastZone) {
                reader = std::make_unique<LenientDateFormatter>(Calendar(QString::fromStdString(moment.zone)));
                reader->setDateFormat(patternText);
                lastZone = moment.zone;
            }
            icu::UnicodeString written;
            writer.format(moment.wallClock, written);
            const QString text = QString::fromUtf16(written.getBuffer(), written.length());
            const QDate day = LocaleCalendar::dayAt(Date(moment.wallClock / 1000.0));
            DateComponents components;
            components.year = day.year();
            components.month = day.month();
            components.day = day.day();
            const Date start = *reader->calendar().date(components);
            const std::string what = moment.zone + (moment.skipped ? " skips " : " repeats ") + text.toStdString() +
                                     " in " + patternText.toStdString();
            const LenientDateFormatter::Reading reading = reader->read(text);
            EXPECT_EQ(reading.kind, LenientDateFormatter::Reading::Kind::date) << what;
            EXPECT_EQ(reading.date, start) << what;
            if (moment.skipped && static_cast<int64_t>(moment.wallClock) % 86400000 == 0)
                ++skippedMidnights;
        }
    }
    EXPECT_GT(skippedMidnights, 0);
}
