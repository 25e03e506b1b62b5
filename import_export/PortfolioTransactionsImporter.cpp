/*
 * Reads transactions for one portfolio from an imported file and commits the prepared records to
 * the portfolio's manager. A configuration (date-format choice, format string, default currency,
 * plus members shared with other importers) is loaded from user defaults on construction, passed
 * through settled(), and written back on destruction. setConfiguration stores a changed
 * configuration at once and applies it later on the main queue, refreshing the accessory widget
 * and notifying listeners. When no custom date format is chosen, trade and settlement date samples
 * are gathered first so the date formatter can settle an order. ImportError pairs a code with text
 * fields whose meaning varies by code, and description() turns them into the message.
 */
#include "PortfolioTransactionsImporter.h"

#include "CalendarEras.h"
#include "DatePatternCheck.h"
#include "Dispatch.h"
#include "ImportExportError.h"
#include "JsonError.h"
#include "JsonObjectReader.h"
#include "JsonWriter.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "PortfolioTransaction.h"
#include "QuotedText.h"
#include "RecordableYears.h"
#include "UserDefaults.h"
#include "WeakCall.h"

#include <unicode/locid.h>

#include <iostream>
#include <mutex>
#include <utility>

namespace quorvel {

namespace {

using Field = PortfolioTransactionsImportField;

// A function-local static is built once, on first use, and C++ makes that first use thread-safe.
// Both setting and reading the factory lock this mutex.
std::mutex& accessoryFactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One factory serves every importer; it stays empty until setAccessoryFactory is called, and then
// no accessory is built.
PortfolioTransactionsImporter::AccessoryFactory& accessoryFactory()
{
    static PortfolioTransactionsImporter::AccessoryFactory factory;
    return factory;
}

// "format “dd/MM/yyyy”", or "order “y M d”" for an order of day, month and year.
QString formatNamed(const QString& format)
{
    // A field-order string is named "order", anything else "format", with the text made visible
    // through visibleText.
    return (LenientDateFormatter::isFieldOrder(format) ? QStringLiteral("order “%1”") : QStringLiteral("format “%1”"))
        .arg(visibleText(format));
}

// The fields of an order ("y M d") in words: "year, month and day".
QString fieldOrderWords(const QString& order)
{
    // Spaces are removed, then each letter maps to a word, with any letter other than y or M read
    // as "day". "y M d" gives "year, month and day". Fewer or more than three letters give an
    // empty string.
    QStringList words;
    const QString letters = QString(order).remove(u' ');
    for (const QChar letter : letters)
        words.append(letter == u'y'   ? QStringLiteral("year")
                     : letter == u'M' ? QStringLiteral("month")
                                      : QStringLiteral("day"));
    return words.size() == 3 ? words[0] + QStringLiteral(", ") + words[1] + QStringLiteral(" and ") + words[2]
                             : QString();
}

// The language of the process's default locale, whose month names and digits a date is read with ("German").
QString localeLanguage()
{
    // ICU's default locale gives its language name in English. The UTF-16 buffer is reinterpreted
    // as QChar, both being 16-bit units, and copied with its explicit length.
    icu::UnicodeString name;
    icu::Locale::getDefault().getDisplayLanguage(icu::Locale::getEnglish(), name);
    return QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
}

} // namespace

std::span<const Field> ImportExportSchema<Field>::allCases()
{
    // These twelve columns are offered in this order, starting with the type.
    static constexpr std::array cases{
        Field::type,           Field::tradeDate,        Field::settlementDate, Field::symbol,
        Field::numberOfShares, Field::sharesNet,        Field::cashAmount,     Field::cashCurrency,
        Field::exchangeRate,   Field::equivalentAmount, Field::costBaseAdded,  Field::note};
    return cases;
}

QString ImportExportSchema<Field>::rawValue(Field field)
{
    // The note case breaks out of the switch to the final return, so it, and any value outside the
    // named cases, maps to "note".
    switch (field) {
    case Field::type:
        return QStringLiteral("type");
    case Field::tradeDate:
        return QStringLiteral("tradeDate");
    case Field::settlementDate:
        return QStringLiteral("settlementDate");
    case Field::symbol:
        return QStringLiteral("symbol");
    case Field::numberOfShares:
        return QStringLiteral("numberOfShares");
    case Field::sharesNet:
        return QStringLiteral("sharesNet");
    case Field::cashAmount:
        return QStringLiteral("cashAmount");
    case Field::cashCurrency:
        return QStringLiteral("cashCurrency");
    case Field::exchangeRate:
        return QStringLiteral("exchangeRate");
    case Field::equivalentAmount:
        return QStringLiteral("equivalentAmount");
    case Field::costBaseAdded:
        return QStringLiteral("costBaseAdded");
    case Field::note:
        break;
    }
    return QStringLiteral("note");
}

void PortfolioTransactionsImportConfiguration::encode(JsonWriter& writer) const
{
    // The members shared with other importers are written first, then this importer's three. The
    // default currency goes through optionalMember because it may be absent.
    writer.startObject();
    encodeSharedMembers(writer);
    writer.member("useDateFormatString", useDateFormatString);
    writer.member("dateFormatString", dateFormatString);
    writer.optionalMember("defaultCurrencyCode", defaultCurrencyCode);
    writer.endObject();
}

PortfolioTransactionsImportConfiguration
PortfolioTransactionsImportConfiguration::decode(const JsonObjectReader& object)
{
    // Mirrors encode: both date-format members are read as required, the currency as optional. A
    // failure here is caught by the constructor, which then falls back to defaults.
    PortfolioTransactionsImportConfiguration configuration;
    configuration.decodeSharedMembers(object);
    configuration.useDateFormatString = object.required<bool>("useDateFormatString");
    configuration.dateFormatString = object.required<QString>("dateFormatString");
    configuration.defaultCurrencyCode = object.optional<QString>("defaultCurrencyCode");
    return configuration;
}

// m_what is built from description() here. Each named factory below sets further fields afterwards
// and rebuilds m_what, or what() would describe the error without them.
PortfolioTransactionsImporter::ImportError::ImportError(Code code, QString text)
    : m_code(code), m_text(std::move(text)), m_what(description().toStdString())
{
}

PortfolioTransactionsImporter::ImportError
PortfolioTransactionsImporter::ImportError::partialNumber(QString text, QString column, QString reason)
{
    // The column names the number's cell and the reason says why the text is not a single number.
    ImportError error(Code::partialNumber, std::move(text));
    error.m_column = std::move(column);
    error.m_reason = std::move(reason);
    error.m_what = error.description().toStdString();
    return error;
}

// The caller picks the code. The column name lets description() say which cell was empty, as it
// does for missing cash amounts and exchange rates.
PortfolioTransactionsImporter::ImportError PortfolioTransactionsImporter::ImportError::emptyCell(Code code,
                                                                                                 QString column)
{
    ImportError error(code);
    error.m_column = std::move(column);
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError
PortfolioTransactionsImporter::ImportError::dateWrittenOtherwise(QString text, QString writtenBack)
{
    // m_writtenBack holds the text the date format produces for the day it read.
    ImportError error(Code::dateWrittenOtherwise, std::move(text));
    error.m_writtenBack = std::move(writtenBack);
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError
PortfolioTransactionsImporter::ImportError::impossibleDate(QString text, QString format, QString reason)
{
    ImportError error(Code::impossibleDate, std::move(text));
    error.m_format = std::move(format);
    error.m_reason = std::move(reason);
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError
PortfolioTransactionsImporter::ImportError::dateNotInFormat(QString text, QString format, QString reason)
{
    ImportError error(Code::dateNotInFormat, std::move(text));
    error.m_format = std::move(format);
    error.m_reason = std::move(reason);
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError PortfolioTransactionsImporter::ImportError::dateUnread(QString text,
                                                                                                  QString format)
{
    ImportError error(Code::dateUnread, std::move(text));
    error.m_format = std::move(format);
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError
PortfolioTransactionsImporter::ImportError::dateFarFromToday(QString text, const QStringList& nearIn)
{
    // The whole message is composed here and stored in m_reason, and description() returns it as
    // is. One calendar in nearIn gives "calendar" and "that calendar"; two give "calendars",
    // joined by "and", and "either".
    ImportError error(Code::dateFarFromToday, std::move(text));
    // The words are settled now, under the locale the date was read in.
    const bool gregorian = CalendarEras::localeIsGregorian();
    QString said = gregorian ? QStringLiteral("The date “%1” is more than a century from today")
                             : QStringLiteral("The date “%1” is more than a century from today both in your region’s "
                                              "calendar and in the Gregorian one");
    said = said.arg(visibleText(error.m_text));
    if (!nearIn.isEmpty()) {
        QStringList named;
        for (const QString& calendar : nearIn)
            named.append(QStringLiteral("the ") + calendar);
        said += QStringLiteral(", yet within a century of today in %1 calendar%2: it may be a day of %3. Write it in "
                               "Gregorian years%4")
                    .arg(named.join(QStringLiteral(" and ")), nearIn.size() > 1 ? QStringLiteral("s") : QString(),
                         nearIn.size() > 1 ? QStringLiteral("either") : QStringLiteral("that calendar"),
                         gregorian ? QString() : QStringLiteral(" or in your region’s calendar"));
        said += gregorian ? QStringLiteral("; a day that far from today is read written year first with hyphens "
                                           "(“2024-03-15”) or in a custom date format.")
                          : QStringLiteral("; a day that far from today is read with its era named, or written year "
                                           "first in Gregorian years.");
    } else {
        said += gregorian ? QStringLiteral(". A day that far from today is read written year first with hyphens "
                                           "(“2024-03-15”) or in a custom date format.")
                          : QStringLiteral(". Name its era, or write it year first in Gregorian years.");
    }
    error.m_reason = said;
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError
PortfolioTransactionsImporter::ImportError::ambiguousCurrency(QString text, QString currencies, QString exampleCode)
{
    // m_reason holds the list of matching currencies, and m_writtenBack a code to suggest.
    ImportError error(Code::ambiguousCurrency, std::move(text));
    error.m_reason = std::move(currencies);
    error.m_writtenBack = std::move(exampleCode);
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError PortfolioTransactionsImporter::ImportError::lookAlikeSymbol(QString text,
                                                                                                       QString reason)
{
    ImportError error(Code::lookAlikeSymbol, std::move(text));
    error.m_reason = std::move(reason);
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError
PortfolioTransactionsImporter::ImportError::minorUnitCurrency(QString text, QString currency, QString code,
                                                              QString unit, std::pair<QString, QString> example)
{
    // The example pair is packed into m_format with a NUL between its halves, and description()
    // splits it back with section. With an example of ("250", "2.50"), the message reads "such as
    // 2.50 <code> for 250 <text>". The unit goes in m_column, the currency in m_reason and the
    // code in m_writtenBack.
    ImportError error(Code::minorUnitCurrency, std::move(text));
    error.m_format = example.first + QChar(0) + example.second;
    error.m_reason = std::move(currency);
    error.m_writtenBack = std::move(code);
    error.m_column = std::move(unit);
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError PortfolioTransactionsImporter::ImportError::retiredCurrency(QString text,
                                                                                                       QString currency)
{
    // m_reason names the retired currency the code belonged to.
    ImportError error(Code::retiredCurrency, std::move(text));
    error.m_reason = std::move(currency);
    error.m_what = error.description().toStdString();
    return error;
}

PortfolioTransactionsImporter::ImportError
PortfolioTransactionsImporter::ImportError::unknownCurrency(QString text, QString codeInOtherCase)
{
    // m_writtenBack holds the code in its other letter case. When it is empty, description() falls
    // back to the general wording.
    ImportError error(Code::unknownCurrency, std::move(text));
    error.m_writtenBack = std::move(codeInOtherCase);
    error.m_what = error.description().toStdString();
    return error;
}

// Each code reads only the fields its factory filled. noTransactions, like any code missing from
// the switch, falls through to the final message.
QString PortfolioTransactionsImporter::ImportError::description() const
{
    switch (m_code) {
    case Code::unrecognizedType:
        return QStringLiteral("Transaction type “%1” is not understood.").arg(visibleText(m_text));
    case Code::invalidExchangeRate:
        // An exchange-rate error with a column but no text means the cell was empty, not badly
        // written.
        if (!m_column.isEmpty() && m_text.isEmpty())
            return QStringLiteral("The exchange rate is missing: its cell of the column “%1” is empty.")
                .arg(visibleText(m_column));
        return QStringLiteral("An exchange rate of %1 is not valid.").arg(visibleText(m_text));
    case Code::typeMissing:
        return QStringLiteral("Transaction type is not indicated.");
    case Code::dateMissing:
        return QStringLiteral("Trade and/or settlement dates are missing.");
    case Code::symbolMissing:
        return QStringLiteral("The symbol is not specified for a trade transaction.");
    case Code::sharesMissing:
        return QStringLiteral("The number of shares is not specified.");
    case Code::cashAmountMissing:
        if (!m_column.isEmpty())
            return QStringLiteral("The cash amount (cost or proceeds) is not specified: its cell of the column “%1” "
                                  "is empty.")
                .arg(visibleText(m_column));
        return QStringLiteral("The cash amount (cost or proceeds) is not specified.");
    case Code::equivalentAmountMissing:
        return QStringLiteral("The equivalent currency amount (cost or proceeds) is not specified.");
    case Code::costBaseAdjustmentMissing:
        return QStringLiteral("The cost base adjustment is not specified.");
    case Code::dateOrderUndecided:
        return QStringLiteral("The dates of the file fit no single order of day, month and year. Choose a custom "
                              "date format that matches them.");
    case Code::yearPositionUndecided:
        return QStringLiteral("The dates of the file, such as “%1”, could be read with the year first or last. Choose "
                              "a custom date format that matches them.")
            .arg(visibleText(m_text));
    case Code::impossibleDate:
        // Without a reason, the message omits the format and simply says the day does not exist.
        if (m_reason.isEmpty())
            return QStringLiteral("The date “%1” does not exist.").arg(visibleText(m_text));
        return QStringLiteral("The date “%1” does not exist: in the %2 %3.")
            .arg(visibleText(m_text), formatNamed(m_format), m_reason);
    case Code::dateNotInFormat:
        return QStringLiteral("The date “%1” is not a day in the %2: %3.")
            .arg(visibleText(m_text), formatNamed(m_format), m_reason);
    case Code::dateUnread:
        // A field-order format is spelled out in words, with the locale's language named for month
        // names; a custom format just has its name quoted.
        if (LenientDateFormatter::isFieldOrder(m_format))
            return QStringLiteral("The date “%1” could not be read in the %2: it expects the %3, in numbers or with "
                                  "the month’s name in %4.")
                .arg(visibleText(m_text), formatNamed(m_format), fieldOrderWords(m_format), localeLanguage());
        return QStringLiteral("The date “%1” could not be read in the %2: it expects a day written as that format "
                              "writes one, in %3.")
            .arg(visibleText(m_text), formatNamed(m_format), localeLanguage());
    case Code::dateOutOfRange:
        return QStringLiteral("The date “%1” is not within %2.")
            .arg(visibleText(m_text), RecordableYears::description());
    case Code::partialNumber:
        return QStringLiteral("The %1 “%2” does not read as one number: %3.")
            .arg(visibleText(m_column), visibleText(m_text), m_reason);
    case Code::dateFarFromToday:
        // The message composed at creation wins. This fallback covers an error built with the
        // plain constructor.
        if (!m_reason.isEmpty())
            return m_reason;
        return QStringLiteral("The date “%1” is more than a century from today both in your region’s calendar and in "
                              "the Gregorian one. Name its era, or write it year first in Gregorian years.")
            .arg(visibleText(m_text));
    case Code::dateInTwoCalendars:
        return QStringLiteral("The date “%1” may be a day of your region’s calendar or of the Gregorian one, both "
                              "within a century of today. Write its year in full, or name its era.")
            .arg(visibleText(m_text));
    case Code::dateWrittenOtherwise:
        return QStringLiteral("The date “%1” is not read as written: the date format writes the day it reads as “%2”.")
            .arg(visibleText(m_text), visibleText(m_writtenBack));
    case Code::unknownCurrency:
        if (!m_writtenBack.isEmpty())
            return QStringLiteral("The currency “%1” is not understood: a currency’s three-letter code is read in "
                                  "capitals or in small letters, such as “%2”.")
                .arg(visibleText(m_text), m_writtenBack);
        return QStringLiteral("The currency “%1” is not understood: it is neither a currency’s three-letter code, "
                              "such as “USD”, nor the sign of one currency.")
            .arg(visibleText(m_text));
    case Code::ambiguousCurrency:
        return QStringLiteral("The currency “%1” may be any of %2. Write the currency’s three-letter code, such as "
                              "“%3”.")
            .arg(visibleText(m_text), m_reason, m_writtenBack);
    case Code::minorUnitCurrency:
        // The quote service's prices in pence are a hundred times the pounds they are worth.
        return QStringLiteral("The currency “%1” is %2, the hundredth part of %3: write the amount divided by 100 "
                              "with the code “%4”, such as %5 %4 for %6 %1.")
            .arg(visibleText(m_text), m_column, m_reason, m_writtenBack, m_format.section(QChar(0), 1, 1),
                 m_format.section(QChar(0), 0, 0));
    case Code::retiredCurrency:
        return QStringLiteral("The currency “%1” is the code of a retired currency, %2, which is no longer in use: "
                              "write the amount in the currency that replaced it, with that currency’s three-letter "
                              "code.")
            .arg(visibleText(m_text), m_reason);
    case Code::lookAlikeSymbol:
        // Surrounding spaces are trimmed so the quoted symbol shows only its own characters.
        return QStringLiteral("The symbol “%1” passes for another: %2. Write it in Latin letters.")
            .arg(visibleText(m_text.trimmed()), m_reason);
    case Code::noTransactions:
        break;
    }
    return QStringLiteral("The file holds no transactions.");
}

void PortfolioTransactionsImporter::setAccessoryFactory(AccessoryFactory factory)
{
    // Replaces the factory for every importer made afterwards; an importer that already made its
    // accessory keeps it.
    std::lock_guard lock(accessoryFactoryMutex());
    accessoryFactory() = std::move(factory);
}

const QString& PortfolioTransactionsImporter::configurationUserDefaultsKey()
{
    // One key in user defaults holds the configuration; the constructor reads it and the
    // destructor writes it.
    static const QString key = QStringLiteral("portfolioTransactionsImportConfiguration");
    return key;
}

PortfolioTransactionsImporter::PortfolioTransactionsImporter(std::shared_ptr<Portfolio> portfolio,
                                                             UserDefaults* userDefaults)
    : m_userDefaults(userDefaults), m_portfolio(std::move(portfolio))
{
    // Empty numeric text is set to read as zero.
    m_numberFormatter.setTreatsEmptyStringAsZero(true);

    std::optional<Configuration> stored;
    if (m_userDefaults) {
        try {
            // A stored value that is absent or fails to decode leaves stored empty, so defaults
            // are used.
            stored = m_userDefaults->jsonDecodedValue<Configuration>(configurationUserDefaultsKey());
        } catch (const std::exception&) {
            // A value that does not decode gives way to the defaults.
        }
    }
    // The stored configuration passes through settled() like any later one, so its date-format
    // note is set from the start.
    m_configuration = settled(stored.value_or(Configuration{}));
    // m_portfolio is dereferenced here, so a null portfolio is not accepted. With no default
    // currency stored, the portfolio's primary currency code is used.
    if (!m_configuration.defaultCurrencyCode)
        m_configuration.defaultCurrencyCode = m_portfolio->primaryCurrency.code;
    // A custom format is applied to the formatter right away; otherwise the formatter waits for
    // the date samples.
    if (m_configuration.useDateFormatString)
        m_dateFormatter.setDateFormat(m_configuration.dateFormatString);
}

PortfolioTransactionsImporter::~PortfolioTransactionsImporter()
{
    // The configuration is saved whenever the importer is destroyed, if defaults were given.
    // Failures are printed rather than thrown, because an exception escaping a destructor would
    // end the program.
    if (!m_userDefaults)
        return;
    try {
        m_userDefaults->setJSONEncodedValue(m_configuration, configurationUserDefaultsKey());
    } catch (const JsonError& error) {
        std::cout << "Erorr while persisting configuration: " << error.message().toStdString() << std::endl;
    } catch (const std::exception& error) {
        std::cout << "Erorr while persisting configuration: " << describeError(error).toStdString() << std::endl;
    }
}

PortfolioTransactionsImporter::Configuration PortfolioTransactionsImporter::settled(Configuration configuration)
{
    // A changed format string clears the old note. A note returned by DatePatternCheck::settle,
    // which is handed the default configuration's format string, then replaces it.
    if (configuration.dateFormatString != m_configuration.dateFormatString)
        m_dateFormatNote.reset();
    if (auto note = DatePatternCheck::settle(configuration.dateFormatString, configuration.useDateFormatString,
                                             Configuration{}.dateFormatString))
        m_dateFormatNote = std::move(note);
    return configuration;
}

void PortfolioTransactionsImporter::setConfiguration(const Configuration& given)
{
    const Configuration configuration = settled(given);
    // An unchanged configuration schedules nothing. A changed one is stored now and applied later
    // on the main queue, through a weak reference to this importer.
    if (configuration == m_configuration)
        return;
    m_configuration = configuration;
    DispatchQueue::mainQueue()->async(
        weakCall(weak_from_this(), &PortfolioTransactionsImporter::handleConfigurationChange));
}

void PortfolioTransactionsImporter::handleConfigurationChange()
{
    // The formatter is updated first. The accessory is ensured, then refreshed, and listeners see
    // the new configuration last.
    if (m_configuration.useDateFormatString)
        m_dateFormatter.setDateFormat(m_configuration.dateFormatString);
    accessoryConfigurationViewController();
    if (accessoryConfigurationRefresh)
        accessoryConfigurationRefresh();
    if (didChangeConfiguration)
        didChangeConfiguration(m_configuration);
}

QWidget* PortfolioTransactionsImporter::accessoryConfigurationViewController()
{
    // The factory is copied under the lock and called after the lock is released, so building the
    // widget never holds the mutex. m_accessoryMade is set only when both the factory and a shared
    // owner exist, so a call before either is retried later.
    if (!m_accessoryMade) {
        AccessoryFactory factory;
        {
            std::lock_guard lock(accessoryFactoryMutex());
            factory = accessoryFactory();
        }
        // Only an importer owned by a shared pointer can be handed to its accessory.
        if (const auto self = weak_from_this().lock(); factory && self) {
            m_accessoryMade = true;
            m_accessory = factory(self);
        }
    }
    return m_accessory.get();
}

QString PortfolioTransactionsImporter::columnTitle(SchemaField field) const
{
    // The note column, like any value outside the named cases, is titled "Notes".
    switch (field) {
    case Field::type:
        return QStringLiteral("Transaction Type");
    case Field::tradeDate:
        return QStringLiteral("Trade Date");
    case Field::settlementDate:
        return QStringLiteral("Settlement Date");
    case Field::symbol:
        return QStringLiteral("Symbol/Description");
    case Field::numberOfShares:
        return QStringLiteral("Number of Shares");
    case Field::sharesNet:
        return QStringLiteral("Shares Net");
    case Field::cashAmount:
        return QStringLiteral("Cash Amount");
    case Field::cashCurrency:
        return QStringLiteral("Transaction Currency");
    case Field::exchangeRate:
        return QStringLiteral("Exchange Rate");
    case Field::equivalentAmount:
        return QStringLiteral("Equivalent Amount †");
    case Field::costBaseAdded:
        return QStringLiteral("Cost Base Added †");
    case Field::note:
        break;
    }
    return QStringLiteral("Notes");
}

std::vector<PortfolioTransactionsImporter::SchemaField> PortfolioTransactionsImporter::fieldsRequiringSamples() const
{
    // With a custom date format, no samples are needed; otherwise both date columns are sampled.
    if (m_configuration.useDateFormatString)
        return {};
    return {Field::tradeDate, Field::settlementDate};
}

void PortfolioTransactionsImporter::inspectSamples(const Samples& samples)
{
    // Trade and settlement dates are pooled, so one date order is settled for both columns.
    QStringList dates;
    if (const auto found = samples.find(Field::tradeDate); found != samples.end())
        dates += found->second;
    if (const auto found = samples.find(Field::settlementDate); found != samples.end())
        dates += found->second;
    if (!m_configuration.useDateFormatString)
        settleDateReading(dates, m_dateFormatter);
}

void PortfolioTransactionsImporter::commitImport()
{
    // An empty set of records is an error, not a silent success.
    if (m_transactionsToRecord.empty())
        throw ImportError(ImportError::Code::noTransactions);
    const auto manager = m_portfolio->manager.lock();
    // If the manager is gone, nothing is recorded and no error is raised; the records stay in
    // m_transactionsToRecord.
    if (!manager)
        return;
    // Set by the manager to the index of a record it refuses, and left empty for failures that
    // concern no record.
    std::optional<std::size_t> refused;
    try {
        // The records move into the ledger's entries: a long file is held once, not once more for the ledger.
        DispatchQueue::mainQueue()->sync([&] {
            // std::exchange leaves m_transactionsToRecord empty as the records move. The call runs
            // synchronously on the main queue, so the result is stored before commitImport
            // returns.
            m_recordedTransactions = manager->addTransactionsNamingRefusal(std::exchange(m_transactionsToRecord, {}),
                                                                           m_portfolio, nullptr, refused);
        });
    } catch (...) {
        // A failure that concerns no record (the database's: a full disk) is told as it is, of no line.
        if (!refused)
            throw;
        // Rows and records correspond one to one: the refused record's index is its row's.
        const int64_t row = static_cast<int64_t>(*refused) + (m_configuration.includesHeaderRow ? 1 : 0);
        throw ImportExportError::brokerImportError(std::current_exception(), row);
    }
}

} // namespace quorvel
