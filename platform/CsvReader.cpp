#include "CsvReader.h"

namespace quorvel {

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// Walks the text record by record.
class RecordScanner {
public:
    RecordScanner(QStringView text, QChar delimiter) : m_text(text), m_delimiter(delimiter) {}

    // The next record's fields; false at the end of the text.
    bool next(QStringList& fields)
    {
        fields.clear();
        skipEmptyLines();
        if (m_position >= m_text.size())
            return false;
        m_recordLine = m_line;
        for (;;) {
            fields.append(m_text[m_position] == u'"' ? quotedField() : plainField());
            if (m_position >= m_text.size())
                return true;
            const QChar c = m_text[m_position];
            if (c == m_delimiter) {
                ++m_position;
                if (m_position >= m_text.size() || isLineBreak(m_text[m_position])) {
                    fields.append(QString()); // a delimiter at the end of a line ends an empty field
                    return true;
                }
                continue;
            }
            // A line break ends the record.
            consumeLineBreak();
            return true;
        }
    }

    // The line on which the record last read starts.
    int64_t recordLine() const { return m_recordLine; }

private:
    void consumeLineBreak()
    {
        if (m_text[m_position] == u'\r' && m_position + 1 < m_text.size() && m_text[m_position + 1] == u'\n')
            ++m_position;
        ++m_position;
        ++m_line;
    }

    void skipEmptyLines()
    {
        while (m_position < m_text.size() && isLineBreak(m_text[m_position]))
            consumeLineBreak();
    }

    QString plainField()
    {
        const qsizetype start = m_position;
        while (m_position < m_text.size()) {
            const QChar c = m_text[m_position];
            if (c == m_delimiter || isLineBreak(c))
                break;
            ++m_position;
        }
        return m_text.mid(start, m_position - start).toString();
    }

    QString quotedField()
    {
        const int64_t openingLine = m_line;
        ++m_position; // the opening quote
        QString field;
        qsizetype runStart = m_position;
        for (;;) {
            if (m_position >= m_text.size())
                throw CsvReader::ParseError(
                    QStringLiteral("A quoted field that starts on line %1 is not closed.").arg(openingLine),
                    openingLine);
            const QChar c = m_text[m_position];
            if (c == u'"') {
                field.append(m_text.mid(runStart, m_position - runStart));
                if (m_position + 1 < m_text.size() && m_text[m_position + 1] == u'"') {
                    field.append(u'"');
                    m_position += 2;
                    runStart = m_position;
                    continue;
                }
                ++m_position; // the closing quote
                if (m_position < m_text.size() && m_text[m_position] != m_delimiter && !isLineBreak(m_text[m_position]))
                    throw CsvReader::ParseError(
                        QStringLiteral("Unexpected text after a closing quote on line %1.").arg(m_line), m_line);
                return field;
            }
            if (c == u'\n' || (c == u'\r' && !(m_position + 1 < m_text.size() && m_text[m_position + 1] == u'\n')))
                ++m_line;
            ++m_position;
        }
    }

    QStringView m_text;
    QChar m_delimiter;
    qsizetype m_position = 0;
    int64_t m_line = 1;
    int64_t m_recordLine = 1;
};

} // namespace

CsvReader::ParseError::ParseError(QString message, int64_t line)
    : m_message(std::move(message)), m_line(line), m_what(m_message.toStdString())
{
}

QChar CsvReader::guessDelimiter(QStringView text)
{
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u',' || c == u';' || c == u'\t'))
            return c;
    }
    return u',';
}

CsvReader::Document CsvReader::parse(QStringView text, QChar delimiter)
{
    Document document;
    document.delimiter = delimiter;
    RecordScanner scanner(text, delimiter);
    QStringList fields;
    if (!scanner.next(fields))
        return document;
    document.firstRecord = fields;
    document.recordLines.push_back(scanner.recordLine());
    document.columns.resize(static_cast<size_t>(fields.size()));
    while (scanner.next(fields)) {
        document.recordLines.push_back(scanner.recordLine());
        const qsizetype count = std::min(fields.size(), document.firstRecord.size());
        for (qsizetype i = 0; i < count; ++i)
            document.columns[static_cast<size_t>(i)].append(fields[i]);
        document.rows.push_back(fields);
    }
    return document;
}

void CsvReader::enumerateRecords(QStringView text, QChar delimiter, int64_t firstRecord,
                                 const std::function<bool(const QStringList& fields)>& callback)
{
    RecordScanner scanner(text, delimiter);
    QStringList fields;
    for (int64_t index = 0; scanner.next(fields); ++index) {
        if (index < firstRecord)
            continue;
        if (!callback(fields))
            return;
    }
}

} // namespace quorvel
