#pragma once

#include "ImportOrExportBroker.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace quorvel {

// A broker whose rows are written to a file.
class ExportBroker : public ImportOrExportBroker {
public:
    using Rows = std::vector<QStringList>;

    // The file name the save panel proposes; none gives "Untitled".
    virtual std::optional<QString> defaultFilename() const = 0;
    // The save panel's message; none gives no message.
    virtual std::optional<QString> titleForSavePanel() const = 0;
    // The number of data rows; below 1 there is nothing to export.
    virtual int64_t totalNumberOfItems() const = 0;
    // The text of one cell (rows counted from 0); none is written as an empty field.
    virtual std::optional<QString> valueForFieldName(int64_t row, const QString& name) const = 0;
    // Rows written before the header row; none by default.
    virtual std::optional<Rows> leadingRows() const { return std::nullopt; }
    // Rows written after the last data row.
    virtual std::optional<Rows> trailingRows() const = 0;
};

template <typename Field, typename Config>
class ExportBrokerOf : public ImportOrExportBrokerOf<Field, Config, ExportBroker> {
public:
    virtual std::optional<QString> value(int64_t row, Field field) const = 0;

    std::optional<QString> valueForFieldName(int64_t row, const QString& name) const override
    {
        const auto found = this->field(name);
        return found ? value(row, *found) : std::nullopt;
    }
};

} // namespace quorvel
