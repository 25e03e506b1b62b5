/*
 * Writes a portfolio's amounts, share counts, exchange rates and dates as text, following a
 * Configuration that is read from user defaults as JSON under the given key when the exporter is
 * made and written back there when it is destroyed. Each configuration passes through settled,
 * where DatePatternCheck may note its date pattern, before it is stored. setConfiguration stores a
 * changed configuration at once but applies it later on the main queue: configurationDidChange
 * resets the date writer and number formatters, shows the configuration in the accessory if one
 * exists, and calls didChangeConfiguration. Money formatters are derived per currency code from
 * the currency formatter and dropped on every apply, so they follow the current options.
 */
#include "PortfolioExporter.h"

#include "DatePatternCheck.h"
#include "Dispatch.h"
#include "DescribedError.h"
#include "JsonObjectReader.h"
#include "JsonWriter.h"
#include "UserDefaults.h"

#include <cstdint>
#include <exception>
#include <iostream>

namespace quorvel {

namespace {

// One factory for the whole process, shared by every exporter; while it tests false, accessory()
// makes no accessory.
PortfolioExporter::AccessoryFactory& accessoryFactory()
{
    static PortfolioExporter::AccessoryFactory factory;
    return factory;
}

} // namespace

// Writes the shared members, then the five exporter options, into one JSON object; decode reads
// the same names, so a renamed key must change in both.
void PortfolioExporter::Configuration::encode(JsonWriter& writer) const
{
    writer.startObject();
    encodeSharedMembers(writer);
    writer.member("useDateFormatString", useDateFormatString);
    writer.member("dateFormatString", dateFormatString);
    writer.member("negativeNumbersAccountingStyle", negativeNumbersAccountingStyle);
    writer.member("includeThousandsSeparator", includeThousandsSeparator);
    writer.member("includeCurrencySymbol", includeCurrencySymbol);
    writer.endObject();
}

// Each exporter option is read with required; any std::exception thrown while decoding is caught
// by the constructor, which then keeps the default configuration.
PortfolioExporter::Configuration PortfolioExporter::Configuration::decode(const JsonObjectReader& object)
{
    Configuration configuration;
    configuration.decodeSharedMembers(object);
    configuration.useDateFormatString = object.required<bool>("useDateFormatString");
    configuration.dateFormatString = object.required<QString>("dateFormatString");
    configuration.negativeNumbersAccountingStyle = object.required<bool>("negativeNumbersAccountingStyle");
    configuration.includeThousandsSeparator = object.required<bool>("includeThousandsSeparator");
    configuration.includeCurrencySymbol = object.required<bool>("includeCurrencySymbol");
    return configuration;
}

bool operator==(const PortfolioExporter::Configuration& a, const PortfolioExporter::Configuration& b)
{
    return a.sharedMembersEqual(b) && a.useDateFormatString == b.useDateFormatString &&
           a.dateFormatString == b.dateFormatString &&
           a.negativeNumbersAccountingStyle == b.negativeNumbersAccountingStyle &&
           a.includeThousandsSeparator == b.includeThousandsSeparator &&
           a.includeCurrencySymbol == b.includeCurrencySymbol;
}

PortfolioExporter::Accessory::~Accessory() = default;

void PortfolioExporter::setAccessoryFactory(AccessoryFactory factory)
{
    accessoryFactory() = std::move(factory);
}

// Without user defaults the exporter neither loads nor saves, and starts from the default
// configuration.
PortfolioExporter::PortfolioExporter(UserDefaults* userDefaults, QString configurationUserDefaultsKey,
                                     int64_t totalNumberOfItems)
    : m_userDefaults(userDefaults), m_configurationUserDefaultsKey(std::move(configurationUserDefaultsKey)),
      m_totalNumberOfItems(totalNumberOfItems)
{
    if (m_userDefaults) {
        try {
            if (auto stored = m_userDefaults->jsonDecodedValue<Configuration>(m_configurationUserDefaultsKey))
                m_configuration = settled(std::move(*stored));
        } catch (const std::exception&) {
            // An unreadable record counts as none: the defaults serve.
        }
    }
    // Needed here because setConfiguration only applies a configuration that differs from the
    // stored one, so the loaded or default options would otherwise never reach the formatters.
    applyConfiguration();
}

PortfolioExporter::~PortfolioExporter()
{
    if (!m_userDefaults)
        return;
    // A failed save is only printed, so the destructor never throws.
    try {
        m_userDefaults->setJSONEncodedValue(m_configuration, m_configurationUserDefaultsKey);
    } catch (const std::exception& error) {
        std::cout << "Erorr while persisting configuration: " << describeError(error).toStdString() << std::endl;
    }
}

PortfolioExporter::Configuration PortfolioExporter::settled(Configuration configuration)
{
    // The comparison runs before settling: a note about an earlier pattern is dropped once the
    // pattern changes, and is kept while the same pattern comes back.
    if (configuration.dateFormatString != m_configuration.dateFormatString)
        m_dateFormatNote.reset();
    // Whatever note settle returns replaces the current one; settle is given the default
    // Configuration's pattern alongside the one being settled.
    if (auto note = DatePatternCheck::settle(configuration.dateFormatString, configuration.useDateFormatString,
                                             Configuration{}.dateFormatString))
        m_dateFormatNote = std::move(note);
    return configuration;
}

void PortfolioExporter::setConfiguration(const Configuration& given)
{
    const Configuration configuration = settled(given);
    // An unchanged configuration schedules nothing, so setting the same one again neither redraws
    // the accessory nor calls didChangeConfiguration.
    if (configuration.isEqual(m_configuration))
        return;
    m_configuration = configuration;
    // The captured shared pointer keeps the exporter alive until the queued call runs, so the
    // exporter must be owned by a shared_ptr here; until then the formatters keep the old options.
    DispatchQueue::mainQueue()->async([self = shared_from_this()] { self->configurationDidChange(); });
}

void PortfolioExporter::configurationDidChange()
{
    applyConfiguration();
    if (Accessory* made = accessory())
        made->showConfiguration(m_configuration);
    if (didChangeConfiguration)
        didChangeConfiguration(m_configuration);
}

void PortfolioExporter::setDefaultFilename(std::optional<QString> filename)
{
    // Both kinds of slash become hyphens, so a name such as "1/2/2024" becomes "1-2-2024" and is
    // not split into folders.
    if (filename)
        filename->replace(u'/', u'-').replace(u'\\', u'-');
    m_defaultFilename = std::move(filename);
}

std::unique_ptr<ImportExportConfiguration> PortfolioExporter::anyConfiguration() const
{
    return std::make_unique<Configuration>(m_configuration);
}

void PortfolioExporter::setAnyConfiguration(const ImportExportConfiguration& configuration)
{
    // A configuration of any other type is ignored.
    if (const auto* typed = dynamic_cast<const Configuration*>(&configuration))
        setConfiguration(*typed);
}

PortfolioExporter::Accessory* PortfolioExporter::accessory()
{
    // Made at most once, on first use, and only if a factory is set by then; a factory set later
    // still serves an exporter that has not made one yet.
    if (!m_accessory && accessoryFactory())
        m_accessory = accessoryFactory()(*this);
    return m_accessory.get();
}

QWidget* PortfolioExporter::accessoryConfigurationViewController()
{
    Accessory* made = accessory();
    return made ? made->view() : nullptr;
}

void PortfolioExporter::applyConfiguration()
{
    const Configuration& c = m_configuration;

    if (c.useDateFormatString)
        m_dateWriter.setPattern(c.dateFormatString);
    else
        m_dateWriter.setShortStyle();

    // The accounting style takes precedence over includeCurrencySymbol; in that style the symbol
    // is shown or hidden per currency in moneyFormatter instead.
    if (c.negativeNumbersAccountingStyle)
        m_currencyFormatter.setNumberStyle(NumberFormatter::Style::currencyAccounting);
    else if (c.includeCurrencySymbol)
        m_currencyFormatter.setNumberStyle(NumberFormatter::Style::currency);
    else
        m_currencyFormatter.setNumberStyle(NumberFormatter::Style::decimal);
    // Amounts are written with the locale's plain separators in every style, as share counts and rates are: the
    // currency styles' own differ in a few locales ("CA$1,234.50" in en_AT, whose numbers read 1.234,5; "1 234$50"
    // in pt_CV), and a file of both could not be read back, by the importer or a spreadsheet, with one pair.
    const NumberFormatter plain;
    m_currencyFormatter.setDecimalSeparator(plain.decimalSeparator());
    m_currencyFormatter.setGroupingSeparator(plain.groupingSeparator());

    // With the accounting option, a negative count of 12 is written "(12)"; without it, "-12".
    m_shareCountFormatter.setNegativePrefix(c.negativeNumbersAccountingStyle ? QStringLiteral("(")
                                                                             : QStringLiteral("-"));
    m_shareCountFormatter.setNegativeSuffix(c.negativeNumbersAccountingStyle ? QStringLiteral(")") : QString());

    // Five fraction digits at most; the minimum is set on each formattedRate call.
    m_exchangeRateFormatter.setMaximumFractionDigits(5);

    for (DecimalNumberFormatter* formatter : {&m_currencyFormatter, &m_shareCountFormatter, &m_exchangeRateFormatter})
        formatter->setUsesGroupingSeparator(c.includeThousandsSeparator);
    // Cached money formatters were copied from the old currency formatter; clearing them makes the
    // next moneyFormatter call copy the new one.
    m_moneyFormatters.clear();
}

std::optional<QString> PortfolioExporter::formattedAmount(const std::optional<Decimal>& amount,
                                                          const std::optional<Currency>& currency) const
{
    if (!amount || !currency)
        return std::nullopt;
    return moneyFormatter(*currency).stringFromNumber(*amount);
}

const DecimalNumberFormatter& PortfolioExporter::moneyFormatter(const Currency& currency) const
{
    // Made once per currency from the money formatter's options: an export's cells alternate between the
    // currencies of cash legs and the portfolio's, and a formatter set up anew for each would be rebuilt for
    // each.
    const auto found = m_moneyFormatters.find(currency.code);
    if (found != m_moneyFormatters.end())
        return found->second;
    DecimalNumberFormatter formatter = m_currencyFormatter;
    formatter.setCurrencyCode(currency.code);
    // An empty symbol hides it; nullopt leaves the formatter's own symbol for the currency code.
    formatter.setCurrencySymbol(m_configuration.includeCurrencySymbol ? std::nullopt
                                                                      : std::optional<QString>(QString()));
    // For a currency with two minor units, the decimal style writes 1.5 as "1.50" and 1.23456 in
    // full, while the currency styles write 1.235 as "1.24".
    formatter.setMinimumFractionDigits(currency.minorUnits);
    // The currency styles write the currency's own digits, rounding half to even beyond them; the plain
    // decimal style writes every digit.
    formatter.setMaximumFractionDigits(
        formatter.numberStyle() == NumberFormatter::Style::decimal ? INT64_MAX : currency.minorUnits);
    // The reference returned stays valid until applyConfiguration clears the cache.
    return m_moneyFormatters.emplace(currency.code, std::move(formatter)).first->second;
}

std::optional<QString> PortfolioExporter::formattedDate(Date date) const
{
    const QString text = m_dateWriter.text(date);
    // A date the writer cannot write gives no value rather than an empty string.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> PortfolioExporter::formattedShares(const std::optional<Decimal>& shares) const
{
    if (!shares)
        return std::nullopt;
    return m_shareCountFormatter.stringFromNumber(*shares);
}

std::optional<QString> PortfolioExporter::formattedRate(const Decimal& rate, int64_t minimumFractionDigits) const
{
    if (rate.isNaN())
        return std::nullopt;
    // Set anew on every call, so each rate is written with the minimum given for it, not the one
    // from the previous call.
    m_exchangeRateFormatter.setMinimumFractionDigits(minimumFractionDigits);
    return m_exchangeRateFormatter.stringFromNumber(rate);
}

} // namespace quorvel
