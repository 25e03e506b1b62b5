// Numbers and dates as a file or a person writes them: the exact decimal reader (whose reading must print
// back to the same value), the lenient number reader of the importer and the editors (in en_US and in locales
// with digits and signs of their own) and its telling of a partial reading, and the importer's guess of the date order
// from a column's texts (one per line), whose pattern then reads every text. Nothing here may throw but the importer's
// ImportError for an order no text fits.
#include "DecimalNumberFormatter.h"
#include "FuzzEnvironment.h"
#include "LenientDateFormatter.h"
#include "PortfolioTransactionsImporter.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace quorvel;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

void checkDecimal(std::string_view text)
{
    const auto value = Decimal::parse(text);
    if (!value)
        return;
    const std::string printed = value->toStdString();
    const auto again = Decimal::parse(printed);
    if (!again || !(*again == *value) || again->toStdString() != printed)
        fail("a decimal does not read back as printed", printed);
    // Arithmetic on whatever was read gives a number or NaN, never a trap.
    (void)(*value * *value + *value / *value - value->rounded(2, Decimal::RoundingMode::halfEven));
    (void)value->toInt64();
}

// The forgiving reading and the one that tells a partial reading apart agree on the value; a reading of text that
// holds no digit is never partial.
void checkReading(const DecimalNumberFormatter& formatter, const QString& text)
{
    const DecimalNumberFormatter::Reading reading = formatter.readDecimal(text);
    if (reading.value != formatter.parseDecimal(text))
        fail("the two readings differ", text.toStdString());
    if (reading.partial && !reading.value)
        fail("a partial reading without a value", text.toStdString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::setUpEnvironment();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkDecimal(bytes);
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));

    static const DecimalNumberFormatter numbers = [] {
        DecimalNumberFormatter formatter;
        formatter.setTreatsEmptyStringAsZero(true);
        return formatter;
    }();
    checkReading(numbers, text);
    // Locales that write their own digits, signs and direction marks, and one whose amounts have separators of
    // their own.
    static const std::vector<DecimalNumberFormatter> localeNumbers = [] {
        std::vector<DecimalNumberFormatter> formatters;
        for (const char* locale : {"fa_IR", "ar_SA", "ar_EG", "ckb_IQ", "mr_IN", "ccp"}) {
            formatters.emplace_back();
            formatters.back().setLocale(QString::fromLatin1(locale));
        }
        formatters.push_back(DecimalNumberFormatter::currencyAccounting(QStringLiteral("CAD"), 2, 2));
        formatters.back().setLocale(QStringLiteral("en_AT"));
        return formatters;
    }();
    for (const DecimalNumberFormatter& formatter : localeNumbers)
        checkReading(formatter, text);

    // A column of date texts, as many as a short file holds.
    QStringList samples = text.split(QLatin1Char('\n'));
    if (samples.size() > 64)
        samples.resize(64);
    const QString guessed = PortfolioTransactionsImporter::guessDateFormat(samples);
    if (guessed.size() != 5 || guessed[1] != QLatin1Char(' ') || guessed[3] != QLatin1Char(' '))
        fail("the guess is not three letters", guessed.toStdString());
    QString pattern;
    try {
        pattern = PortfolioTransactionsImporter::dateFormatForSamples(samples, QStringLiteral("M d y"));
    } catch (const PortfolioTransactionsImporter::ImportError&) {
        return 0;
    }
    static LenientDateFormatter dates;
    dates.setDateFormat(pattern);
    for (const QString& sample : samples)
        (void)dates.dateFromString(sample);
    return 0;
}
