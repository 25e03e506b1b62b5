// Numbers and dates as a file or a person writes them: the exact decimal reader (whose reading must print
// back to the same value), the lenient number reader of the importer and the editors (in en_US, in locales
// with digits and signs of their own and in locales that group with spaces and apostrophes or swap their separators
// in amounts, and for amounts told their currency) and its telling of a whole reading, which the formatter's own
// text of the value reads back as, and the importer's guess of the date order from a column's texts (one per line),
// whose pattern then reads every text; and the visible letters of a symbol typed or imported. Nothing here may throw
// but the importer's ImportError for an order no text fits.
#include "DecimalNumberFormatter.h"
#include "FuzzEnvironment.h"
#include "LenientDateFormatter.h"
#include "PortfolioTransactionsImporter.h"
#include "SymbolText.h"

#include <QStringList>

#include <unicode/uchar.h>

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

// The forgiving reading and the one that tells a whole reading apart agree on the value; a whole reading has a
// value, one that is not whole with a value names the character it could not place, and a whole reading's value
// written by a formatter that writes every digit reads back, whole, as the same value.
void checkReading(const DecimalNumberFormatter& formatter, const QString& text, bool writesEveryDigit)
{
    const DecimalNumberFormatter::Reading reading = formatter.readDecimal(text);
    if (reading.value != formatter.parseDecimal(text))
        fail("the two readings differ", text.toStdString());
    if (reading.whole && !reading.value)
        fail("a whole reading without a value", text.toStdString());
    if (reading.whole != reading.stoppedAt.isEmpty() && reading.value)
        fail("a reading that is not whole names no character, or a whole one names one", text.toStdString());
    if (reading.range != DecimalNumberFormatter::Reading::Range::held && (reading.value || reading.whole))
        fail("a number that is not held is read", text.toStdString());
    if (reading.otherCurrencySign && (reading.whole || reading.stoppedAt.isEmpty()))
        fail("a reading stopped at another currency's sign is whole or names no text", text.toStdString());
    if (!reading.otherCurrency.isEmpty() && !reading.otherCurrencySign)
        fail("a reading names a currency without stopping at its sign", text.toStdString());
    if (!reading.whole && formatter.whyNotWhole(text).isEmpty())
        fail("a reading that is not whole says no reason", text.toStdString());
    if (!reading.whole || !writesEveryDigit)
        return;
    const std::optional<QString> written = formatter.stringFromNumber(*reading.value);
    if (!written)
        fail("a whole reading's value cannot be written", text.toStdString());
    const DecimalNumberFormatter::Reading again = formatter.readDecimal(*written);
    if (!again.whole || !again.value || !(*again.value == *reading.value))
        fail("a whole reading's value does not read back as written",
             text.toStdString() + " -> " + written->toStdString());
}

// A symbol's letters hold no format character and no space around them, and are their own letters.
void checkSymbol(const QString& text)
{
    const QString letters = symbolText(text);
    for (const char32_t c : letters.toUcs4()) {
        if (u_charType(UChar32(c)) == U_FORMAT_CHAR ||
            u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            fail("a symbol's letters hold a character that shows nothing", text.toStdString());
        if ((c >= 0x2010 && c <= 0x2013) || c == 0x2212)
            fail("a symbol's letters hold a hyphen other than the hyphen-minus", text.toStdString());
    }
    // Whether the letters pass for another symbol's is told of any of them, and names one of their letters.
    if (const QString reason = symbolLookAlikeReason(letters); !reason.isEmpty() && !reason.startsWith(u'“'))
        fail("a look-alike symbol's reason names no letter", text.toStdString());
    if (!letters.isEmpty() && (letters.front().isSpace() || letters.back().isSpace()))
        fail("a symbol's letters have spaces around them", text.toStdString());
    if (symbolText(letters) != letters)
        fail("a symbol's letters are not their own letters", text.toStdString());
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
    checkReading(numbers, text, true);
    checkSymbol(text);
    // Locales that write their own digits, signs and direction marks, group with spaces or apostrophes, or whose
    // amounts have separators of their own; the last formatter writes amounts to the cent.
    static const std::vector<DecimalNumberFormatter> localeNumbers = [] {
        std::vector<DecimalNumberFormatter> formatters;
        for (const char* locale :
             {"fa_IR", "ar_SA", "ar_EG", "ckb_IQ", "mr_IN", "ccp", "de_DE", "fr_FR", "de_CH", "nb_NO", "en_BE"}) {
            formatters.emplace_back();
            formatters.back().setLocale(QString::fromLatin1(locale));
        }
        // Amounts told their currency, as the importer tells its cells.
        formatters.emplace_back();
        formatters.back().setLocale(QStringLiteral("en_BE"));
        formatters.back().setFieldCurrencyCode(QStringLiteral("EUR"));
        // A sign shared by many currencies ("$", "¥") read for one of them; signs written with no-break spaces
        // ("$\u00a0US" in fr_CA), and a minus sign after the amount (fy).
        for (const auto& [locale, currency] : {std::pair{"en_US", "CAD"}, std::pair{"ja_JP", "JPY"},
                                               std::pair{"fr_CA", "USD"}, std::pair{"fy", "EUR"}}) {
            formatters.emplace_back();
            formatters.back().setLocale(QString::fromLatin1(locale));
            formatters.back().setFieldCurrencyCode(QString::fromLatin1(currency));
        }
        formatters.push_back(DecimalNumberFormatter::currencyAccounting(QStringLiteral("CAD"), 2, 2));
        formatters.back().setLocale(QStringLiteral("en_AT"));
        return formatters;
    }();
    for (size_t i = 0; i < localeNumbers.size(); ++i)
        checkReading(localeNumbers[i], text, i + 1 < localeNumbers.size());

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
