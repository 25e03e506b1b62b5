#pragma once

#include "ImportExportConfiguration.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include <QString>
#include <QStringList>

class QWidget;

namespace quorvel {

// The schema of a broker: specialise for the broker's field enumeration with
//   static std::span<const Field> allCases();   // every case, in the schema's fixed order
//   static QString rawValue(Field field);       // the name stored in fieldOrder
template <typename Field> struct ImportExportSchema;

// One kind of data that an import or export run moves: the fields of its schema and their titles, and
// its stored configuration. The run controllers speak to it by field name; typed brokers derive from
// ImportOrExportBrokerOf (or the export and import variants), which supplies the by-name members.
// Brokers are held by std::shared_ptr and used from one thread at a time.
class ImportOrExportBroker {
public:
    using ConfigurationChangeHandler = std::function<void(const ImportExportConfiguration&)>;

    virtual ~ImportOrExportBroker();

    // Called by the broker with its new configuration after the configuration changed.
    ConfigurationChangeHandler didChangeConfiguration;

    // A copy of the current configuration.
    virtual std::unique_ptr<ImportExportConfiguration> anyConfiguration() const = 0;
    // A value of the broker's own configuration type; any other type is ignored.
    virtual void setAnyConfiguration(const ImportExportConfiguration& configuration) = 0;

    // The broker's own options, shown inside the field set-up sheet; none by default. The widget is
    // made by the view library.
    virtual QWidget* accessoryConfigurationViewController();

    // The raw values of all schema fields, in schema order.
    virtual QStringList allFieldNames() const = 0;
    // The column title of the named field; empty for a name outside the schema.
    virtual QString columnTitleForFieldName(const QString& name) const = 0;

    bool isFieldName(const QString& name) const { return allFieldNames().contains(name); }
};

// The typed half of a broker over the field enumeration `Field` and the configuration type `Config`
// (an ImportExportConfigurationValue). `Base` is ImportOrExportBroker, ExportBroker or ImportBroker.
template <typename Field, typename Config, typename Base = ImportOrExportBroker>
class ImportOrExportBrokerOf : public Base {
    static_assert(std::is_base_of_v<ImportOrExportBroker, Base>);
    static_assert(std::is_base_of_v<ImportExportConfiguration, Config>);

public:
    using SchemaField = Field;
    using Configuration = Config;
    using Schema = ImportExportSchema<Field>;

    virtual const Config& configuration() const = 0;
    virtual void setConfiguration(const Config& configuration) = 0;
    // The display title of a field: an exported column's header and the field's title in the set-up sheet.
    virtual QString columnTitle(Field field) const = 0;

    static QString fieldName(Field field) { return Schema::rawValue(field); }
    static std::optional<Field> field(const QString& name)
    {
        for (const Field candidate : Schema::allCases())
            if (Schema::rawValue(candidate) == name)
                return candidate;
        return std::nullopt;
    }
    static QStringList schemaFieldNames()
    {
        QStringList names;
        for (const Field candidate : Schema::allCases())
            names.append(Schema::rawValue(candidate));
        return names;
    }

    QStringList allFieldNames() const override { return schemaFieldNames(); }
    QString columnTitleForFieldName(const QString& name) const override
    {
        const auto found = field(name);
        return found ? columnTitle(*found) : QString();
    }
    std::unique_ptr<ImportExportConfiguration> anyConfiguration() const override
    {
        return std::make_unique<Config>(configuration());
    }
    void setAnyConfiguration(const ImportExportConfiguration& configuration) override
    {
        if (const auto* typed = dynamic_cast<const Config*>(&configuration))
            setConfiguration(*typed);
    }
};

} // namespace quorvel
