#pragma once

#include "ImportOrExportBroker.h"

#include <cstdint>
#include <map>
#include <vector>

#include <QString>
#include <QStringList>

namespace quorvel {

// A broker that takes rows read from a file. The import controller calls, on its background queue and
// one after another: inspectSamples (only when samples are asked for), willImportRows, importRow for each data
// row in file order (stopping at the first that throws), and commitImport once after the last row.
class ImportBroker : public ImportOrExportBroker {
public:
    using SamplesByFieldName = std::map<QString, QStringList>;
    using RowByFieldName = std::map<QString, QString>;

    // The names of the fields whose column values the broker wants before the first row.
    virtual QStringList fieldNamesRequiringSamples() const = 0;
    // For every requested field that has a column, all values of that column. May throw.
    virtual void inspectSamplesByFieldName(const SamplesByFieldName& samples) = 0;
    // Told, before the first row, how many rows at most follow, so that it can make room for their results at
    // once. Does nothing unless overridden.
    virtual void willImportRows(int64_t count) { static_cast<void>(count); }
    // One row, by the names of the fields its columns carry (ignored columns left out). Converts the row
    // and keeps the result pending; may throw, which ends the import.
    virtual void importRowByFieldName(const RowByFieldName& row) = 0;
    // Records every pending result; may throw.
    virtual void commitImport() = 0;
};

template <typename Field, typename Config>
class ImportBrokerOf : public ImportOrExportBrokerOf<Field, Config, ImportBroker> {
public:
    using Samples = std::map<Field, QStringList>;
    using Row = std::map<Field, QString>;

    virtual std::vector<Field> fieldsRequiringSamples() const = 0;
    virtual void inspectSamples(const Samples& samples) = 0;
    virtual void importRow(const Row& row) = 0;

    QStringList fieldNamesRequiringSamples() const override
    {
        QStringList names;
        for (const Field field : fieldsRequiringSamples())
            names.append(this->fieldName(field));
        return names;
    }
    // Names outside the schema are passed over; the controllers pass only schema names.
    void inspectSamplesByFieldName(const ImportBroker::SamplesByFieldName& samples) override
    {
        Samples typed;
        for (const auto& [name, values] : samples)
            if (const auto field = this->field(name))
                typed[*field] = values;
        inspectSamples(typed);
    }
    void importRowByFieldName(const ImportBroker::RowByFieldName& row) override
    {
        Row typed;
        for (const auto& [name, text] : row)
            if (const auto field = this->field(name))
                typed[*field] = text;
        importRow(typed);
    }
};

} // namespace quorvel
