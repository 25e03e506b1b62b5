#pragma once

#include "Currency.h"
#include "Decimal.h"
#include "DecimalNumberFormatter.h"
#include "ExportBroker.h"
#include "ExportDateWriter.h"
#include "ImportExportConfiguration.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QString>

class QWidget;

namespace quorvel {

class JsonObjectReader;
class JsonWriter;
class UserDefaults;

// The common base of the portfolio exporters (transactions, holdings, realised gains): one export's options,
// read from user defaults when the exporter is made and written back when it goes away, the formatters every
// cell text goes through, and every broker answer that does not depend on the kind of row. Subclasses derive
// from PortfolioExporterOf<Field>, which adds the schema and the cells.
//
// Made with std::make_shared: a configuration change holds the exporter until its handling has run. The
// configuration changes on the main thread; cells are produced one at a time (the export's background work
// or the field set-up sheet), never concurrently, since they share the formatters.
class PortfolioExporter : public ExportBroker, public std::enable_shared_from_this<PortfolioExporter> {
public:
    struct Configuration : ImportExportConfigurationValue<Configuration> {
        // false: the short date style of the user's locale, with the year in full; true: dateFormatString. Either
        // is written so that it reads back as the same day (ExportDateWriter).
        bool useDateFormatString = false;
        // The calendar year ("yyyy"): the week-based "YYYY" writes 31 December 2024 as 2025-12-31.
        QString dateFormatString = QStringLiteral("yyyy-MM-dd");
        // Negative money and share counts in parentheses.
        bool negativeNumbersAccountingStyle = true;
        bool includeThousandsSeparator = true;
        bool includeCurrencySymbol = true;

        // One JSON object with all eight members; reading requires every one of them (JsonError otherwise)
        // and ignores other keys.
        void encode(JsonWriter& writer) const;
        static Configuration decode(const JsonObjectReader& object);

        friend bool operator==(const Configuration& a, const Configuration& b);
    };

    // The options accessory that the field set-up sheet shows. The view library makes it through the
    // factory it installs; the exporter owns it for its whole life.
    class Accessory {
    public:
        virtual ~Accessory();
        virtual QWidget* view() = 0;
        // Brings the controls in line with the exporter's configuration after a change; never sets the
        // configuration back.
        virtual void showConfiguration(const Configuration& configuration) = 0;
    };
    using AccessoryFactory = std::function<std::unique_ptr<Accessory>(PortfolioExporter& exporter)>;
    // Installed once by the view library on the main thread; without one an exporter has no accessory.
    static void setAccessoryFactory(AccessoryFactory factory);

    // Writes the configuration back to the user defaults, when there are any.
    ~PortfolioExporter() override;

    const Configuration& configuration() const { return m_configuration; }
    // A different configuration is handled in a later turn of the main queue: the formatters follow it, the
    // accessory shows it and didChangeConfiguration is called. An equal one changes nothing. A custom date pattern
    // that is not accepted is settled first, as a stored one is.
    void setConfiguration(const Configuration& configuration);
    // What became of a custom date pattern that was not accepted, for the accessory to show; none once the
    // pattern changes.
    const std::optional<QString>& dateFormatNote() const { return m_dateFormatNote; }

    std::unique_ptr<ImportExportConfiguration> anyConfiguration() const override;
    void setAnyConfiguration(const ImportExportConfiguration& configuration) override;
    QWidget* accessoryConfigurationViewController() override;
    Accessory* accessory();

    std::optional<QString> defaultFilename() const override { return m_defaultFilename; }
    // A path separator in the name (the slashes of a short date, a portfolio named "A/B") becomes a hyphen:
    // the save panel would take it for a folder.
    void setDefaultFilename(std::optional<QString> filename);
    std::optional<QString> titleForSavePanel() const override { return m_titleForSavePanel; }
    void setTitleForSavePanel(std::optional<QString> title) { m_titleForSavePanel = std::move(title); }
    int64_t totalNumberOfItems() const override { return m_totalNumberOfItems; }
    std::optional<Rows> leadingRows() const override { return std::nullopt; }
    std::optional<Rows> trailingRows() const override { return std::nullopt; }

    const QString& configurationUserDefaultsKey() const { return m_configurationUserDefaultsKey; }
    const ExportDateWriter& dateWriter() const { return m_dateWriter; }
    const DecimalNumberFormatter& currencyFormatter() const { return m_currencyFormatter; }
    const DecimalNumberFormatter& shareCountFormatter() const { return m_shareCountFormatter; }
    const DecimalNumberFormatter& exchangeRateFormatter() const { return m_exchangeRateFormatter; }

protected:
    // Reads the stored configuration under the key (the defaults when there is no store, no stored text or
    // text that is not a complete record; a custom date pattern that is not accepted read as the one meant or set
    // aside, DatePatternCheck::settle) and sets the formatters from it. The user defaults, when given, must
    // outlive the exporter.
    PortfolioExporter(UserDefaults* userDefaults, QString configurationUserDefaultsKey, int64_t totalNumberOfItems);

    // Sets the four formatters from the configuration.
    virtual void applyConfiguration();
    // The money text of the amount in the currency; none without either, or when the formatter gives none.
    virtual std::optional<QString> formattedAmount(const std::optional<Decimal>& amount,
                                                   const std::optional<Currency>& currency) const;

    std::optional<QString> formattedDate(Date date) const;
    std::optional<QString> formattedShares(const std::optional<Decimal>& shares) const;
    // The rate with at least the given fraction digits (at most 5).
    std::optional<QString> formattedRate(const Decimal& rate, int64_t minimumFractionDigits) const;

private:
    void configurationDidChange();
    // The configuration with its custom date pattern settled, noting what became of it.
    Configuration settled(Configuration configuration);
    // The money formatter's options with the currency's code, symbol and digits.
    const DecimalNumberFormatter& moneyFormatter(const Currency& currency) const;

    UserDefaults* const m_userDefaults;
    const QString m_configurationUserDefaultsKey;
    const int64_t m_totalNumberOfItems;
    Configuration m_configuration;
    std::optional<QString> m_dateFormatNote;
    std::unique_ptr<Accessory> m_accessory;
    std::optional<QString> m_defaultFilename;
    std::optional<QString> m_titleForSavePanel;
    // Cells change the rate formatter's digits as they go (a change only when they differ).
    ExportDateWriter m_dateWriter;
    mutable DecimalNumberFormatter m_currencyFormatter;
    mutable DecimalNumberFormatter m_shareCountFormatter;
    mutable DecimalNumberFormatter m_exchangeRateFormatter;
    // By currency code, made from m_currencyFormatter when first asked for; let go when the options change.
    mutable std::map<QString, DecimalNumberFormatter> m_moneyFormatters;
};

// A portfolio exporter over the field enumeration `Field` (with an ImportExportSchema specialisation): it
// answers by field name through the subclass's column titles and cells.
template <typename Field> class PortfolioExporterOf : public PortfolioExporter {
public:
    using SchemaField = Field;
    using Schema = ImportExportSchema<Field>;

    virtual QString columnTitle(Field field) const = 0;
    // The text of one cell of a data row (rows counted from 0, within the row count); none for an empty cell.
    virtual std::optional<QString> cellText(int64_t row, Field field) const = 0;

    std::optional<QString> value(int64_t row, Field field) const { return cellText(row, field); }

    static std::optional<Field> field(const QString& name)
    {
        for (const Field candidate : Schema::allCases())
            if (Schema::rawValue(candidate) == name)
                return candidate;
        return std::nullopt;
    }

    QStringList allFieldNames() const override
    {
        QStringList names;
        for (const Field candidate : Schema::allCases())
            names.append(Schema::rawValue(candidate));
        return names;
    }
    QString columnTitleForFieldName(const QString& name) const override
    {
        const auto found = field(name);
        return found ? columnTitle(*found) : QString();
    }
    std::optional<QString> valueForFieldName(int64_t row, const QString& name) const override
    {
        const auto found = field(name);
        return found ? value(row, *found) : std::nullopt;
    }

protected:
    using PortfolioExporter::PortfolioExporter;
};

} // namespace quorvel
