// A day as a person types it into a day field: read in the numeric forms of three locales (month first, day
// first, year first), within the recordable years and within a narrow field. A day is taken only when it is a
// real day within the field's first and last days, its own text reads back as the same day, and a text is
// either taken or refused with a reason, never both. The input is also tried as a display format.
#include "FuzzEnvironment.h"
#include "TypedDay.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace quorvel;

namespace {

[[noreturn]] void fail(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", what, text.toStdString().c_str());
    std::abort();
}

void check(const QString& text, const TypedDay::Field& field)
{
    const QDate today(2026, 12, 14);
    const TypedDay::Reading reading = TypedDay::read(text, field, today);
    if (reading.day.has_value() == !reading.refusal.isEmpty())
        fail("neither taken nor refused, or both", text);
    if (!reading.day)
        return;
    const QDate day = *reading.day;
    if (!day.isValid() || day < field.first || day > field.last)
        fail("a day taken outside the field", text);
    const TypedDay::Reading again = TypedDay::read(field.locale.toString(day, field.displayFormat), field, today);
    if (again.day != day)
        fail("a day taken does not read back from its own text", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::setUpEnvironment();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)TypedDay::numericOrder(text);

    const QDate shown(2026, 12, 14);
    for (const auto& [locale, format] :
         {std::pair{"en_US", "M/d/yyyy"}, std::pair{"de_DE", "dd.MM.yyyy"}, std::pair{"ja_JP", "yyyy/MM/dd"}}) {
        const QLocale qLocale{QString::fromLatin1(locale)};
        check(text, {QString::fromLatin1(format), qLocale, shown, QDate(1000, 1, 1), QDate(9999, 12, 31)});
        check(text, {QString::fromLatin1(format), qLocale, shown, QDate(2026, 12, 1), QDate(2026, 12, 31)});
    }
    return 0;
}
