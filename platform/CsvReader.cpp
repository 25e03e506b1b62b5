#include "CsvReader.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace quorvel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// The bytes of the UTF-8 character the lead byte starts; 1 for a byte that starts none (which the check refuses).
std::size_t characterLength(char lead)
{
    const auto byte = static_cast<uint8_t>(lead);
    return byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3 : byte >= 0xF0 && byte <= 0xF4 ? 4 : 1;
}

// The longest start of some bytes that is whole UTF-8 characters, and whether the bytes after it are not UTF-8
// (else they are the start of a character that more bytes may complete: at most three bytes).
struct WholeCharacters {
    std::size_t length;
    bool invalidAfter;
};

WholeCharacters wholeCharacters(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        uint64_t eight;
        while (i + 8 <= n && (std::memcpy(&eight, p + i, 8), (eight & 0x8080808080808080ull) == 0))
            i += 8;
        if (i == n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = characterLength(static_cast<char>(p[i]));
        if (length > n - i) {
            // Cut short by the end of the bytes: what there is must go on as the character would.
            for (std::size_t k = i + 1; k < n; ++k)
                if ((p[k] & 0xC0) != 0x80)
                    return {i, true};
            return {i, false};
        }
        // Whole: ICU's check refuses overlong forms, surrogates and code points beyond U+10FFFF.
        const auto start = static_cast<int32_t>(i);
        auto next = start;
        UChar32 c;
        U8_NEXT(p, next, static_cast<int32_t>(i + length), c);
        if (c < 0 || static_cast<std::size_t>(next - start) != length)
            return {i, true};
        i += length;
    }
    return {n, false};
}

} // namespace

CsvReader::ParseError::ParseError(QString message, int64_t line)
    : m_message(std::move(message)), m_line(line), m_what(m_message.toStdString())
{
}

const char* CsvReader::EncodingError::what() const noexcept
{
    return "The text is not UTF-8.";
}

bool CsvReader::DelimiterGuess::read(std::string_view text)
{
    for (const char c : text) {
        if (m_found)
            break;
        if (c == '"')
            m_quoted = !m_quoted;
        else if (!m_quoted && (c == ',' || c == ';' || c == '\t'))
            m_found = c;
    }
    return m_found.has_value();
}

CsvReader::CsvReader(char delimiter, int64_t maxFieldsPerRecord)
    : m_delimiter(delimiter), m_maxFieldsPerRecord(std::max<int64_t>(maxFieldsPerRecord, 1))
{
    m_table.m_delimiter = delimiter;
}

CsvTable CsvReader::parse(std::string_view text, char delimiter, int64_t maxFieldsPerRecord)
{
    CsvReader reader(delimiter, maxFieldsPerRecord);
    reader.read(text);
    return reader.finish();
}

void CsvReader::beginRecord()
{
    m_table.m_records.push_back({m_table.m_text.size(), m_table.m_fieldEnds.size(), m_line});
}

void CsvReader::endField()
{
    const CsvTable::Record& record = m_table.m_records.back();
    const uint64_t length = m_table.m_text.size() - record.textStart;
    if (length > std::numeric_limits<uint32_t>::max())
        throw ParseError(QStringLiteral("The record that starts on line %1 is too long.").arg(record.line),
                         record.line);
    if (static_cast<int64_t>(m_table.m_fieldEnds.size() - record.firstField) >= m_maxFieldsPerRecord)
        throw ParseError(QStringLiteral("The record that starts on line %1 has more than %2 fields.")
                             .arg(record.line)
                             .arg(m_maxFieldsPerRecord),
                         record.line);
    m_table.m_fieldEnds.push_back(static_cast<uint32_t>(length));
}

void CsvReader::endRecord()
{
    endField();
    m_state = State::recordStart;
}

void CsvReader::lineBreak(char byte)
{
    if (byte == '\n' && m_afterCarriageReturn) {
        m_afterCarriageReturn = false; // the second half of "\r\n", counted with the first
        return;
    }
    ++m_line;
    m_afterCarriageReturn = byte == '\r';
}

void CsvReader::expectTotalBytes(uint64_t totalBytes)
{
    if (m_bytesRead == 0 || totalBytes <= m_bytesRead)
        return;
    // In proportion to what the part read so far holds, and a little more.
    const auto expected = [&](std::size_t sofar) {
        return static_cast<std::size_t>(static_cast<double>(sofar) * static_cast<double>(totalBytes) /
                                        static_cast<double>(m_bytesRead) * 1.05) +
               64;
    };
    m_table.m_text.reserve(expected(m_table.m_text.size()));
    m_table.m_fieldEnds.reserve(expected(m_table.m_fieldEnds.size()));
    m_table.m_records.reserve(expected(m_table.m_records.size()));
}

void CsvReader::read(std::string_view text)
{
    m_bytesRead += text.size();
    // First what is pending, completed from the piece: the text's first three bytes (or fewer that cannot
    // begin a byte-order mark), or a character the last piece began.
    const auto complete = [this] {
        if (!m_started)
            return m_pending.size() >= kByteOrderMark.size() || !kByteOrderMark.starts_with(m_pending);
        return m_pending.size() >= characterLength(m_pending.front());
    };
    while (!m_started || !m_pending.empty()) {
        while (!text.empty() && !complete()) {
            m_pending.push_back(text.front());
            text.remove_prefix(1);
        }
        if (!complete())
            return;
        std::string pending = std::exchange(m_pending, {});
        if (!m_started) {
            m_started = true;
            if (std::string_view(pending).starts_with(kByteOrderMark))
                pending.erase(0, kByteOrderMark.size());
        }
        consume(pending);
    }
    consume(text);
}

void CsvReader::consume(std::string_view bytes)
{
    // The text before bytes that are not UTF-8 is parsed first: its own faults come first, wherever the pieces end.
    const WholeCharacters whole = wholeCharacters(bytes);
    parse(bytes.substr(0, whole.length));
    if (whole.invalidAfter)
        throw EncodingError();
    m_pending.assign(bytes.substr(whole.length));
}

void CsvReader::parse(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    std::string& out = m_table.m_text;
    while (p < end) {
        switch (m_state) {
        case State::recordStart:
            if (isLineBreak(*p)) {
                // An empty line, or the line feed of a record's "\r\n".
                lineBreak(*p++);
                continue;
            }
            m_afterCarriageReturn = false;
            beginRecord();
            m_state = State::fieldStart;
            [[fallthrough]];
        case State::fieldStart:
            if (*p == '"') {
                m_quotedFieldLine = m_line;
                m_state = State::quoted;
                ++p;
            } else if (*p == m_delimiter) {
                endField(); // an empty field
                ++p;
            } else if (isLineBreak(*p)) {
                endRecord(); // a delimiter at the end of a line ends an empty field
                lineBreak(*p++);
            } else {
                m_state = State::plain;
            }
            continue;
        case State::plain: {
            const char* start = p;
            while (p < end && *p != m_delimiter && !isLineBreak(*p))
                ++p;
            out.append(start, static_cast<size_t>(p - start));
            if (p == end)
                return;
            if (*p == m_delimiter) {
                endField();
                m_state = State::fieldStart;
            } else {
                endRecord();
                lineBreak(*p);
            }
            ++p;
            continue;
        }
        case State::quoted: {
            const char* start = p;
            while (p < end && *p != '"' && !isLineBreak(*p))
                ++p;
            if (p != start) {
                out.append(start, static_cast<size_t>(p - start));
                m_afterCarriageReturn = false;
            }
            if (p == end)
                return;
            if (*p == '"') {
                m_afterCarriageReturn = false;
                m_state = State::quoteInQuoted;
            } else {
                out.push_back(*p); // a line break inside the field is part of it
                lineBreak(*p);
            }
            ++p;
            continue;
        }
        case State::quoteInQuoted:
            if (*p == '"') {
                out.push_back('"');
                m_state = State::quoted;
                ++p;
            } else if (*p == m_delimiter) {
                endField();
                m_state = State::fieldStart;
                ++p;
            } else if (isLineBreak(*p)) {
                endRecord();
                lineBreak(*p++);
            } else {
                throw ParseError(QStringLiteral("Unexpected text after a closing quote on line %1.").arg(m_line),
                                 m_line);
            }
            continue;
        }
    }
}

CsvTable CsvReader::finish()
{
    if (!m_pending.empty()) {
        // A text shorter than a byte-order mark, or a character cut short.
        const std::string pending = std::exchange(m_pending, {});
        m_started = true;
        consume(pending);
        if (!m_pending.empty())
            throw EncodingError();
    }
    switch (m_state) {
    case State::recordStart:
        break;
    case State::quoted:
        throw ParseError(QStringLiteral("A quoted field that starts on line %1 is not closed.").arg(m_quotedFieldLine),
                         m_quotedFieldLine);
    case State::fieldStart:
    case State::plain:
    case State::quoteInQuoted:
        endRecord();
        break;
    }
    CsvTable table = std::move(m_table);
    m_table = CsvTable();
    m_table.m_delimiter = m_delimiter;
    return table;
}

} // namespace quorvel
