#pragma once

#include "DescribedError.h"
#include "BasicTransaction.h"
#include "DecimalNumberFormatter.h"
#include "ImportBroker.h"
#include "ImportExportConfiguration.h"
#include "LenientDateFormatter.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>

namespace quorvel {

class JsonObjectReader;
class JsonWriter;
class Portfolio;
class PortfolioTransaction;
class UserDefaults;

// The twelve fields a column of a transactions file can carry (PortfolioTransactionsImporter::SchemaField).
// The raw value is the case name.
enum class PortfolioTransactionsImportField {
    type,
    tradeDate,
    settlementDate,
    symbol,
    numberOfShares,
    sharesNet,
    cashAmount,
    cashCurrency,
    exchangeRate,
    equivalentAmount,
    costBaseAdded,
    note,
};

template <> struct ImportExportSchema<PortfolioTransactionsImportField> {
    static std::span<const PortfolioTransactionsImportField> allCases();
    static QString rawValue(PortfolioTransactionsImportField field);
};

// The stored settings of a transactions import (PortfolioTransactionsImporter::Configuration). Stored
// under "portfolioTransactionsImportConfiguration" as one JSON object: "fieldDelimiter",
// "includesHeaderRow", "fieldOrder", "useDateFormatString" and "dateFormatString" required,
// "defaultCurrencyCode" optional (left out when absent).
struct PortfolioTransactionsImportConfiguration
    : ImportExportConfigurationValue<PortfolioTransactionsImportConfiguration> {
    // Dates are read with dateFormatString when true; the pattern is guessed from the file when false.
    bool useDateFormatString = false;
    // The calendar year ("yyyy"): the week-based "YYYY" reads and writes the last days of December
    // under the next year.
    QString dateFormatString = QStringLiteral("yyyy-MM-dd");
    // The currency of rows whose own currency is missing or unknown.
    std::optional<QString> defaultCurrencyCode;

    void encode(JsonWriter& writer) const;
    static PortfolioTransactionsImportConfiguration decode(const JsonObjectReader& object);

    friend bool operator==(const PortfolioTransactionsImportConfiguration& a,
                           const PortfolioTransactionsImportConfiguration& b)
    {
        return a.sharedMembersEqual(b) && a.useDateFormatString == b.useDateFormatString &&
               a.dateFormatString == b.dateFormatString && a.defaultCurrencyCode == b.defaultCurrencyCode;
    }
};

// The import broker of portfolio transactions: turns each row of a file into a BasicTransaction for one
// portfolio, keeps them in file order, and records them all at once through the portfolio's manager, so
// the ledger takes or refuses the file as a whole. It owns the import's stored settings.
//
// Made with std::make_shared on the main thread, for one import. The import controller calls
// inspectSamples, importRow and commitImport on its background queue while nothing else touches the
// importer; the ledger and the quote provider are reached on the main thread, the work waiting for them
// (so the main thread must not wait for that work). When released, the importer writes its configuration
// to its store.
class PortfolioTransactionsImporter
    : public ImportBrokerOf<PortfolioTransactionsImportField, PortfolioTransactionsImportConfiguration>,
      public std::enable_shared_from_this<PortfolioTransactionsImporter> {
public:
    using SchemaField = PortfolioTransactionsImportField;
    using Configuration = PortfolioTransactionsImportConfiguration;

    // The reasons a row does not convert; the text the user reads is description().
    class ImportError : public std::exception, public DescribedError {
    public:
        enum class Code {
            unrecognizedType,    // with the lower-cased type text
            invalidExchangeRate, // with the rate text as written
            typeMissing,
            dateMissing,
            symbolMissing,
            sharesMissing,
            cashAmountMissing,
            equivalentAmountMissing,
            costBaseAdjustmentMissing,
            // The date samples fit no order of day, month and year.
            dateOrderUndecided,
            // With a sample: the date samples fit orders that put the year first and last.
            yearPositionUndecided,
            // With the date text, the date format or order it was read in and what is wrong with the day: a day
            // beyond the last of its month (30 February).
            impossibleDate,
            // With the date text: a year outside RecordableYears.
            dateOutOfRange,
            // The file holds no row to record.
            noTransactions,
            // With the cell's text, its column's title and why it does not read: a number that does not read
            // whole (DecimalNumberFormatter::Reading::whole), naming the character that could not be placed.
            partialNumber,
            // With the date text, which names no era and is no ISO date: a day more than a century from today both
            // in the locale's calendar and in the Gregorian one (LenientDateFormatter::Reading::farInBothCalendars),
            // and the calendars in whose years it is near today.
            dateFarFromToday,
            // With the date text: a day within a century of today both in the locale's calendar and in the Gregorian
            // one, where the locale does not write its years so (LenientDateFormatter::Reading::nearInBothCalendars).
            dateInTwoCalendars,
            // With the date text and the text its day is written as: a day the date format writes otherwise
            // (LenientDateFormatter::Reading::Kind::writtenOtherwise).
            dateWrittenOtherwise,
            // With the date text, the date format or order it was read in, and what the format expected where the
            // text has something else (LenientDateFormatter::Reading::Kind::notOfFormat).
            dateNotInFormat,
            // With the date text and the date format or order it was read in: a date written where no other date of
            // the row reads, which reads as no day at all (LenientDateFormatter::Reading::Kind::none).
            dateUnread,
            // With the text of a currency cell that names no currency.
            unknownCurrency,
            // With the text of a currency cell that names several currencies, and their names.
            ambiguousCurrency,
            // With the text of a symbol cell whose letters pass for those of another symbol, and why
            // (symbolLookAlikeReason).
            lookAlikeSymbol,
            // With the text of a currency cell that names a currency's hundredth part ("GBp", pence), the currency's
            // name, its code, the unit's name and an example of an amount in each.
            minorUnitCurrency,
            // With the text of a currency cell that is the code of a currency no longer in use, and its name.
            retiredCurrency,
        };

        explicit ImportError(Code code, QString text = {});
        static ImportError partialNumber(QString text, QString column, QString reason);
        // A figure not given, whose column's cell is empty: the message names the column.
        static ImportError emptyCell(Code code, QString column);
        static ImportError dateWrittenOtherwise(QString text, QString writtenBack);
        // `reason` completes the message: "it is day 31 of February 2024, which has 29 days", "it expects a month
        // from 1 to 12 where it has “13”".
        static ImportError impossibleDate(QString text, QString format, QString reason);
        static ImportError dateNotInFormat(QString text, QString format, QString reason);
        static ImportError dateUnread(QString text, QString format);
        // `nearIn` names the calendars in which the text's year is near today ("Persian", "Islamic"), if any.
        static ImportError dateFarFromToday(QString text, const QStringList& nearIn);
        // `currencies` names them as a user reads them: "Canadian dollars (CAD) and Nicaraguan córdobas (NIO)".
        static ImportError ambiguousCurrency(QString text, QString currencies, QString exampleCode);
        static ImportError lookAlikeSymbol(QString text, QString reason);
        // `example` is the figure of a price written so, and the same divided by 100: "7,150" and "71.50".
        static ImportError minorUnitCurrency(QString text, QString currency, QString code, QString unit,
                                             std::pair<QString, QString> example);
        static ImportError retiredCurrency(QString text, QString currency);
        // A currency cell that names no currency: where it writes a code in a mix of cases that is not read ("cAD"),
        // that code.
        static ImportError unknownCurrency(QString text, QString codeInOtherCase);
        Code code() const noexcept { return m_code; }
        const QString& text() const noexcept { return m_text; }
        const QString& column() const noexcept { return m_column; }
        QString description() const;
        const char* what() const noexcept override { return m_what.c_str(); }
        QString wholeDescription() const override { return description(); }

        friend bool operator==(const ImportError& a, const ImportError& b)
        {
            return a.m_code == b.m_code && a.m_text == b.m_text && a.m_column == b.m_column &&
                   a.m_reason == b.m_reason && a.m_writtenBack == b.m_writtenBack && a.m_format == b.m_format;
        }

    private:
        Code m_code;
        QString m_text;
        QString m_column;
        QString m_reason;
        QString m_writtenBack;
        QString m_format;
        std::string m_what;
    };

    // The options accessory is a widget of the view library, which installs the factory; without one
    // the importer offers no accessory. The importer keeps what the factory made, hands it out on every
    // later call and lets it go with itself; the factory's deleter says how the widget goes.
    using AccessoryFactory =
        std::function<std::shared_ptr<QWidget>(const std::shared_ptr<PortfolioTransactionsImporter>& importer)>;
    static void setAccessoryFactory(AccessoryFactory factory);

    // "portfolioTransactionsImportConfiguration".
    static const QString& configurationUserDefaultsKey();

    // Reads the stored configuration from the store (nothing is read or written without one); a value
    // that does not decode is dropped silently for the defaults, and a custom date pattern that is not accepted
    // is read as the one meant or set aside (DatePatternCheck::settle, with dateFormatNote() saying so).
    PortfolioTransactionsImporter(std::shared_ptr<Portfolio> portfolio, UserDefaults* userDefaults);
    ~PortfolioTransactionsImporter() override;

    // Assigning a configuration that differs from the current one queues one change run on the main queue:
    // it installs the custom date pattern (when used), refreshes the accessory and calls
    // didChangeConfiguration with the configuration current then. A custom date pattern that is not accepted is
    // settled first, as a stored one is.
    const Configuration& configuration() const override { return m_configuration; }
    void setConfiguration(const Configuration& configuration) override;
    // What became of a custom date pattern that was not accepted, for the accessory to show; none once the
    // pattern changes.
    const std::optional<QString>& dateFormatNote() const { return m_dateFormatNote; }

    QWidget* accessoryConfigurationViewController() override;
    // Called by the change run so that the accessory shows the new configuration; set by the accessory.
    std::function<void()> accessoryConfigurationRefresh;

    QString columnTitle(SchemaField field) const override;

    // The date fields, unless a custom date pattern is used.
    std::vector<SchemaField> fieldsRequiringSamples() const override;
    // Settles how dates read from the trade-date samples followed by the settlement-date samples
    // (settleDateReading); throws ImportError dateOrderUndecided or yearPositionUndecided when they fit no
    // order or more than one place of the year. With a custom pattern, nothing changes.
    void inspectSamples(const Samples& samples) override;
    // Makes room for the transactions of that many rows.
    void willImportRows(int64_t count) override;
    // Converts one row into a transaction kept for the commit; throws ImportError.
    void importRow(const Row& row) override;
    // Records every converted row at once, without undo; the records move into the ledger's entries, so that
    // transactionsToRecord() is empty afterwards and recordedTransactions() holds the entries. A refusal leaves
    // the portfolio as it was and is thrown as ImportExportError::brokerImportError naming the refused row's
    // record; a failure that concerns no record (the database's) is thrown as it is. With no row to record it
    // throws ImportError noTransactions and records nothing.
    void commitImport() override;

    const std::shared_ptr<Portfolio>& portfolio() const { return m_portfolio; }
    // The rows converted so far, in file order, until the commit takes them.
    const std::vector<BasicTransaction>& transactionsToRecord() const { return m_transactionsToRecord; }
    // The ledger entries a committed import made, in file order; none before.
    const std::vector<std::shared_ptr<PortfolioTransaction>>& recordedTransactions() const
    {
        return m_recordedTransactions;
    }
    const LenientDateFormatter& dateFormatter() const { return m_dateFormatter; }
    const DecimalNumberFormatter& numberFormatter() const { return m_numberFormatter; }

    // The three pattern letters ("M", "d" or "y") of the date texts' first three runs of letters and
    // digits, joined by single spaces: by the largest number seen at each position, up to 12 a month,
    // up to 31 a day, above that a year; a position with any text that is not a number is a month.
    static QString guessDateFormat(const QStringList& samples);

    // One position of the guess: the largest number seen, or not numeric.
    struct DatePositionAccumulator {
        bool isNumeric = true;
        int64_t largest = INT64_MIN;
    };
    using DateAccumulators = std::array<DatePositionAccumulator, 3>;
    static void accumulateDateSample(const QString& sample, DateAccumulators& accumulators);

    // The pattern that reads every sample as the date its text says, over the first three fields of each
    // sample as DateTextFields finds them (numbers in any script, "15th" and "3日" by their digits, month
    // names of the user's locale, "1月" among them, weekday names passed over; a name that may be a weekday
    // or a month fits an order either way). The letters the guess above would give those fields stand when
    // they are one each of day, month and year and every sample fits them. Otherwise, of the orders every
    // sample fits (DateTextFields::fitOrder), those that put the year between the day and the month count
    // only where no other fits; a month's name between two numbers in every sample is read day, month, year
    // where that fits ("15-Mar-21"); when the rest put the year both first and last (numbers up to 31 at both
    // ends, as "15.01.23" has), throws ImportError yearPositionUndecided with the first sample: the user's
    // order tells a day from a month, but a two-digit year's place only the pattern that wrote it knows;
    // unless `inPreferredShape` (the samples are written as the user's short style writes them, but for the
    // width of their numbers) and the preferred order fits every sample, which then stands. A year first
    // gives year-month-day where it fits; else the order closest to `preferredOrder` (three letters such as
    // "M d y", the user's) stands, which is also the answer without any sample of three fields. A year first is
    // never followed by the day unless the month is a name. One distinct sample that fits no order the others share
    // ("2024-14-05" among year-month-day dates) is set aside, so that the others settle the order and its row is
    // refused, naming it; alone, it is read year-month-day where its first number can only be a year, else in the
    // preferred order. Nor does one distinct sample alone put the year elsewhere than the preferred order has it
    // ("45.03.24" among "05.01.24" and "05.02.24", with "d M y" preferred): the others settle the order, and its
    // row is refused. Throws ImportError dateOrderUndecided when no order fits every sample but one.
    static QString dateFormatForSamples(const QStringList& samples, const QString& preferredOrder,
                                        bool inPreferredShape = false);
    // Sets the reader for the samples: to the locale's own style when every sample is written exactly in one
    // (LocaleDateStyles: "3/1/66" in th_TH, "четвер, 5 січня 2023 р." in uk_UA), or to the pattern of the export's
    // built-in format when it wrote every one (ExportDateWriter: "1/2/2534" in th_TH), else to the order
    // dateFormatForSamples settles in the user's order (localeDateOrder), the samples in its shape when
    // LocaleDateStyles::inShortStyleShape says so ("03/05/24" in en_US is 5 March 2024). Each text is then read in its
    // own calendar (LenientDateFormatter). Throws as dateFormatForSamples.
    static void settleDateReading(const QStringList& samples, LenientDateFormatter& reader);
    // The order of "d", "M" and "y" in the user's short date style ("M d y" in en_US).
    static QString localeDateOrder();

private:
    enum class SignMode { positive, negative, unchanged };

    void handleConfigurationChange();

    // The number of the field's cell: none when its column is not mapped or its cell is empty, except that an empty
    // cash amount or cost base added reads as zero; throws as numberReadWhole.
    std::optional<Decimal> number(const Row& row, SchemaField field) const;
    // The number the text of the row's cell of the field reads as whole, beside nothing but the symbols or codes of
    // the field's currency; throws ImportError partialNumber otherwise, and for a number that cannot be held.
    std::optional<Decimal> numberReadWhole(const Row& row, const QString& text, SchemaField field) const;
    // The day of the field's cell; none when its column is not mapped or its text reads no day. Throws ImportError
    // when the text plainly says a day that cannot be recorded or is not one of the date format.
    std::optional<Date> date(const Row& row, SchemaField field) const;
    // How the text of the field's cell reads in the date format in force, kept for the next row; null when its
    // column is not mapped.
    const LenientDateFormatter::Reading* dateReading(const Row& row, SchemaField field) const;
    // The refusal of a date text that is no day of the date format, saying what the format expected in it.
    ImportError notInFormat(const QString& text, const LenientDateFormatter::Reading& reading) const;
    std::shared_ptr<EquityInfo> equity(const Row& row) const;
    // The currency the row's currency cell names, else (an empty or all-blank cell, or no such column) the default
    // currency, else the portfolio's primary currency. Throws ImportError unknownCurrency or ambiguousCurrency for a
    // cell that names no currency or several.
    Currency transactionCurrency(const Row& row) const;
    // As transactionCurrency, but none where the portfolio's primary currency would be the last resort.
    std::optional<Currency> knownCurrency(const Row& row) const;
    // The currency a currency cell with something written in it names, read as a person reads it; throws as
    // transactionCurrency.
    Currency namedCurrency(const QString& text) const;
    std::optional<Decimal> equivalentAmount(const Row& row, SignMode mode, const Decimal& cashAmount) const;
    BasicTransaction::Kind convertKind(const Row& row, const QString& type) const;

    // The configuration with its custom date pattern settled (DatePatternCheck::settle), noting what became of it.
    Configuration settled(Configuration configuration);

    Configuration m_configuration;
    std::optional<QString> m_dateFormatNote;
    UserDefaults* m_userDefaults;
    // Made on first use; the sheet that shows it hands it back when it closes.
    std::shared_ptr<QWidget> m_accessory;
    bool m_accessoryMade = false;
    // Its field currency is set for each cell it reads.
    mutable DecimalNumberFormatter m_numberFormatter;
    LenientDateFormatter m_dateFormatter;
    std::shared_ptr<Portfolio> m_portfolio;
    std::vector<BasicTransaction> m_transactionsToRecord;
    std::vector<std::shared_ptr<PortfolioTransaction>> m_recordedTransactions;
    // The text last read in each date column, with the pattern or style it was read in and its reading.
    struct RecentDate {
        QString text;
        QString pattern;
        std::optional<DateFormatter::Style> style;
        std::optional<LenientDateFormatter::Reading> reading;
    };
    mutable std::array<RecentDate, 2> m_recentDates;
    // The currencies of the currency cells read so far, by text: the codes each names.
    mutable std::unordered_map<QString, QStringList> m_currencyCodesByText;
    // The equities the rows named so far, by identifier (the first word of the symbol cell).
    mutable std::unordered_map<QString, std::shared_ptr<EquityInfo>> m_equitiesByIdentifier;
};

} // namespace quorvel
