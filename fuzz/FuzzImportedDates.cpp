// The date texts of an imported file, one a line: how they read settled from them (the locale's own style they
// are written in, or the order of day, month and year), and each read so and in the first line taken as a
// custom pattern, in the locale the first byte chooses (scripts, month names, weekday names and calendars of
// their own, eras), in the calendar the texts choose. The refusal expected is the importer's ImportError of samples
// that fit no order or leave the year's place open.
#include "FuzzEnvironment.h"
#include "LenientDateFormatter.h"
#include "PortfolioTransactionsImporter.h"

#include <QStringList>

#include <unicode/locid.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

void readEvery(const QStringList& texts, const quorvel::LenientDateFormatter& reader)
{
    for (const QString& text : texts)
        (void)reader.read(text);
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
    quorvel::LenientDateFormatter custom;
    custom.setDateFormat(lines.front());
    custom.chooseCalendar(lines.mid(1), quorvel::Date::now());
    readEvery(lines.mid(1), custom);
    return 0;
}
