#pragma once

#include "ImportExportFieldDelimiter.h"

#include <memory>
#include <typeinfo>

#include <QStringList>

namespace quorvel {

class JsonObjectReader;
class JsonWriter;

// The stored settings of one broker: the three members every run reads, which each broker's own
// configuration type extends. A configuration is a value: copy it with clone(), compare it with
// isEqual(), which is false across types even when the shared members agree.
//
// Concrete types derive from ImportExportConfigurationValue<Self> and define operator== over all
// their members (sharedMembersEqual() compares the three here).
class ImportExportConfiguration {
public:
    virtual ~ImportExportConfiguration() = default;

    ImportExportFieldDelimiter fieldDelimiter = ImportExportFieldDelimiter::comma;
    // Export: a header row of column titles is written. Import: the first record is a header, not data.
    bool includesHeaderRow = true;
    // The raw value of a schema field per column, in column order; in an import the empty text marks
    // an ignored column.
    QStringList fieldOrder;

    virtual std::unique_ptr<ImportExportConfiguration> clone() const = 0;
    // True when `other` is of this very type and equal to this one.
    virtual bool isEqual(const ImportExportConfiguration& other) const = 0;

protected:
    ImportExportConfiguration() = default;
    ImportExportConfiguration(const ImportExportConfiguration&) = default;
    ImportExportConfiguration& operator=(const ImportExportConfiguration&) = default;

    bool sharedMembersEqual(const ImportExportConfiguration& other) const
    {
        return fieldDelimiter == other.fieldDelimiter && includesHeaderRow == other.includesHeaderRow &&
               fieldOrder == other.fieldOrder;
    }
    // The members "fieldDelimiter", "includesHeaderRow" and "fieldOrder" of a stored object; reading
    // requires all three (JsonError otherwise).
    void encodeSharedMembers(JsonWriter& writer) const;
    void decodeSharedMembers(const JsonObjectReader& object);
};

template <typename Derived> class ImportExportConfigurationValue : public ImportExportConfiguration {
public:
    std::unique_ptr<ImportExportConfiguration> clone() const override
    {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    bool isEqual(const ImportExportConfiguration& other) const override
    {
        if (typeid(other) != typeid(Derived))
            return false;
        return static_cast<const Derived&>(other) == static_cast<const Derived&>(*this);
    }
};

} // namespace quorvel
