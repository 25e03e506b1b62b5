/*
 * Answers field and record queries from the packed buffers. fieldCount takes a record's field
 * count from the first field index of the next record. fieldBytes slices the shared text using end
 * offsets relative to each record. field and record decode those bytes as UTF-8.
 */
#include "CsvTable.h"

namespace quorvel {

int64_t CsvTable::fieldCount(int64_t record) const
{
    if (record < 0 || record >= recordCount())
        return 0;
    const auto index = static_cast<size_t>(record);
    // The last record has no next record, so its fields run to the end of m_fieldEnds. For
    // example, records starting at fields 0 and 11, with 20 ends, give 11 and 9 fields.
    const uint64_t next = index + 1 < m_records.size() ? m_records[index + 1].firstField : m_fieldEnds.size();
    return static_cast<int64_t>(next - m_records[index].firstField);
}

std::string_view CsvTable::fieldBytes(int64_t record, int64_t field) const
{
    // fieldCount returns 0 for an out-of-range record, so this check also guards the m_records
    // index below.
    if (field < 0 || field >= fieldCount(record))
        return {};
    const Record& found = m_records[static_cast<size_t>(record)];
    const uint64_t index = found.firstField + static_cast<uint64_t>(field);
    // Field ends count from the record's textStart, so field 0 starts at 0 and field n starts
    // where field n−1 ends. Fields abut with no separator byte between them.
    const uint64_t start = field == 0 ? 0 : m_fieldEnds[index - 1];
    return std::string_view(m_text).substr(found.textStart + start, m_fieldEnds[index] - start);
}

QString CsvTable::field(int64_t record, int64_t field) const
{
    const std::string_view bytes = fieldBytes(record, field);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QStringList CsvTable::record(int64_t record) const
{
    QStringList fields;
    const int64_t count = fieldCount(record);
    fields.reserve(count);
    for (int64_t i = 0; i < count; ++i)
        fields.append(field(record, i));
    return fields;
}

int64_t CsvTable::recordLine(int64_t record) const
{
    if (record < 0 || record >= recordCount())
        return 0;
    return m_records[static_cast<size_t>(record)].line;
}

} // namespace quorvel
