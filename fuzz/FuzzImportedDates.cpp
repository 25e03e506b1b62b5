// The date texts of an imported file, one a line: the order of day, month and year settled from them, and
// each read in that order and in the first line taken as a custom pattern, in the locale the first byte
// chooses (scripts, month names and calendars of their own). The refusal expected is the importer's
// ImportError of samples that fit no order.
#include "FuzzEnvironment.h"
#include "LenientDateFormatter.h"
#include "PortfolioTransactionsImporter.h"

#include <QStringList>

#include <unicode/locid.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

void readEvery(const QStringList& texts, const QString& pattern)
{
    quorvel::LenientDateFormatter reader;
    reader.setDateFormat(pattern);
    for (const QString& text : texts)
        (void)reader.read(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    quorvel::fuzzing::setUpEnvironment();
    static constexpr std::array<const char*, 6> locales{"en_US", "ja_JP", "ar_EG", "he_IL", "th_TH", "ru_RU"};
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locales[data[0] % locales.size()]), status);

    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split(u'\n');
    using Importer = quorvel::PortfolioTransactionsImporter;
    try {
        readEvery(lines, Importer::dateFormatForSamples(lines, Importer::localeDateOrder()));
    } catch (const Importer::ImportError&) {
    }
    readEvery(lines.mid(1), lines.front());
    return 0;
}
