// The date texts of an imported file, one a line: how they read settled from them (the locale's own style they
// are written in, or the order of day, month and year), and each read so and in the first line taken as a
// custom pattern, in the locale the first byte chooses (scripts, month names, weekday names and calendars of
// their own, eras), in the calendar the texts choose. The refusal expected is the importer's ImportError of samples
// that fit no order or leave the year's place open. The first line is also checked as a pattern typed or stored:
// the check, its refusal, the pattern meant and the pattern settled agree with one another; and, when accepted, as an
// export's custom pattern: a day of the years 1000 to 9999 that the bytes choose is written so that the pattern reads
// it back as that day, or as no day, never as another. A text that is no day says why.
#include "Calendar.h"
#include "DatePatternCheck.h"
#include "ExportDateWriter.h"
#include "FuzzEnvironment.h"
#include "LenientDateFormatter.h"
#include "PortfolioTransactionsImporter.h"

#include <QStringList>

#include <unicode/locid.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& pattern)
{
    std::fprintf(stderr, "%s: %s\n", what, pattern.toStdString().c_str());
    std::abort();
}

void checkPattern(const QString& pattern)
{
    using quorvel::DatePatternCheck;
    const DatePatternCheck check = DatePatternCheck::of(pattern);
    if (check.accepted() != DatePatternCheck::refusal(pattern).isEmpty())
        fail("the check and its refusal disagree", pattern);
    const auto meant = DatePatternCheck::meant(pattern);
    if (meant && (check.accepted() || !DatePatternCheck::of(*meant).accepted()))
        fail("the pattern meant is not accepted, or is offered for one accepted", pattern);
    QString settled = pattern;
    bool used = true;
    const auto note = DatePatternCheck::settle(settled, used, QStringLiteral("yyyy-MM-dd"));
    if (!DatePatternCheck::of(settled).accepted() || note.has_value() == check.accepted() ||
        used != (check.accepted() || meant.has_value()))
        fail("the settled pattern is not accepted, or its word or use is wrong", pattern);
}

void checkWrittenDay(const QString& pattern, const uint8_t* data, size_t size)
{
    if (!quorvel::DatePatternCheck::of(pattern).accepted())
        return;
    // 1000-01-01 and the days after it, up to 9999-12-31.
    constexpr double firstDay = -30610224000.0;
    constexpr uint64_t days = 3287182;
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    const quorvel::Calendar calendar;
    const quorvel::Date day = calendar.startOfDay(quorvel::Date(firstDay + double(hash % days) * 86400 + 43200));
    quorvel::ExportDateWriter writer;
    writer.setPattern(pattern);
    const QString text = writer.text(day);
    quorvel::LenientDateFormatter reader;
    reader.setDateFormat(pattern);
    const quorvel::LenientDateFormatter::Reading reading = reader.read(text);
    if (reading.kind == quorvel::LenientDateFormatter::Reading::Kind::date && reading.date != day)
        fail(("the day written as " + text.toStdString() + " reads as another in").c_str(), pattern);
}

// Every text is read; one that is no day of the pattern says what the pattern expected, and a day beyond its
// month's last names a month that is shorter.
void readEvery(const QStringList& texts, const quorvel::LenientDateFormatter& reader)
{
    using Kind = quorvel::LenientDateFormatter::Reading::Kind;
    for (const QString& text : texts) {
        const auto reading = reader.read(text);
        if (reading.kind == Kind::notOfFormat && reading.expected.isEmpty())
            fail("a text that is no day of the pattern does not say what was expected", text);
        if (reading.kind == Kind::impossibleDay && (reading.daysInMonth <= 0 || reading.day <= reading.daysInMonth))
            fail("a day beyond its month's last is within it", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    quorvel::fuzzing::setUpEnvironment();
    static constexpr std::array<const char*, 14> locales{"en_US", "ja_JP", "ar_EG", "he_IL", "th_TH",
                                                         "ru_RU", "fa_IR", "ar_SA", "uk_UA", "cy_GB",
                                                         "br_FR", "eu_ES", "mn_MN", "ckb_IQ"};
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locales[data[0] % locales.size()]), status);

    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split(u'\n');
    using Importer = quorvel::PortfolioTransactionsImporter;
    try {
        quorvel::LenientDateFormatter settled;
        Importer::settleDateReading(lines, settled);
        readEvery(lines, settled);
    } catch (const Importer::ImportError&) {
    }
    checkPattern(lines.front());
    checkWrittenDay(lines.front(), data, size);
    quorvel::LenientDateFormatter custom;
    custom.setDateFormat(lines.front());
    readEvery(lines.mid(1), custom);
    return 0;
}
