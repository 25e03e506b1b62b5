// A day as a person types it into a day field: read in the short forms of locales that write their days month first,
// day first and year first, in the Gregorian, Buddhist, Persian and Islamic calendars, within the recordable years and
// within a narrow field. A day is taken only when it is a real day within the field's first and last days, the text
// the field writes for it reads back as the same day, and a text is either taken or refused with a reason, never
// both. The input is also tried as a pattern.
#include "FuzzEnvironment.h"
#include "TypedDay.h"

#include <unicode/locid.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace quorvel;

namespace {

[[noreturn]] void fail(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", what, text.toStdString().c_str());
    std::abort();
}

void check(const QString& text, const TypedDay& days, const TypedDay::Bounds& bounds)
{
    const QDate today(2026, 12, 14);
    const TypedDay::Reading reading = days.read(text, bounds, today);
    if (reading.day.has_value() == !reading.refusal.isEmpty())
        fail("neither taken nor refused, or both", text);
    if (!reading.day)
        return;
    const QDate day = *reading.day;
    if (!day.isValid() || day < bounds.first || day > bounds.last)
        fail("a day taken outside the field", text);
    const TypedDay::Reading again = days.read(days.text(day), bounds, today);
    if (again.day != day)
        fail("a day taken does not read back from its own text", text);
}

constexpr std::array kLocales{"en_US", "de_DE", "ja_JP", "th_TH", "fa_IR", "ar_SA"};

// The fields of each locale, made once with the locale in force.
const TypedDay& daysOf(std::size_t index)
{
    static std::array<std::unique_ptr<TypedDay>, kLocales.size()> made;
    if (!made[index]) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(kLocales[index]), status);
        made[index] = std::make_unique<TypedDay>();
    }
    return *made[index];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::setUpEnvironment();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)TypedDay::order(text);

    const QDate shown(2026, 12, 14);
    for (std::size_t index = 0; index < kLocales.size(); ++index) {
        const TypedDay& days = daysOf(index);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(kLocales[index]), status);
        check(text, days, {shown, QDate(1000, 1, 1), QDate(9999, 12, 31)});
        check(text, days, {shown, QDate(2026, 12, 1), QDate(2026, 12, 31)});
    }
    return 0;
}
