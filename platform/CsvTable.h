#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QChar>
#include <QString>
#include <QStringList>

namespace quorvel {

// Records of delimited text held compactly, as CsvReader reads them: the text of every field one after the other
// in one buffer (UTF-8, quotes taken away), with where each field ends and where each record starts. A table of
// a million records of eleven fields takes little more than its text, not an object per field.
//
// Records are counted from 0, fields of a record from 0. Asking for a field a record does not have gives an
// empty text. Read from any thread once made; not changed after CsvReader hands it over.
class CsvTable {
public:
    int64_t recordCount() const { return static_cast<int64_t>(m_records.size()); }
    int64_t fieldCount(int64_t record) const;

    // The field's text, as UTF-8 bytes or as text.
    std::string_view fieldBytes(int64_t record, int64_t field) const;
    QString field(int64_t record, int64_t field) const;
    QStringList record(int64_t record) const;

    // The line (counted from 1) on which the record starts: blank lines and line breaks inside quoted fields
    // make it differ from the record's index.
    int64_t recordLine(int64_t record) const;

    // The delimiter the text was read with.
    QChar delimiter() const { return QChar::fromLatin1(m_delimiter); }

private:
    friend class CsvReader;

    struct Record {
        uint64_t textStart;  // where its first field's text starts in m_text
        uint64_t firstField; // its first field's index in m_fieldEnds
        int64_t line;
    };

    std::string m_text;
    // Per field, where its text ends, counted from its record's textStart.
    std::vector<uint32_t> m_fieldEnds;
    std::vector<Record> m_records;
    char m_delimiter = ',';
};

} // namespace quorvel
