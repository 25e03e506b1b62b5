#pragma once

#include "DescribedError.h"
#include "CsvTable.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace quorvel {

// Reads delimited text (comma-, semicolon- or tab-separated) exactly as written, piece by piece as it arrives,
// into a CsvTable: no field is trimmed, and the text need never be held whole.
//
// - Records end at a line feed, a carriage return or both ("\r\n"); the text's last record needs none.
//   Lines without any character are passed over, so a file's trailing line break adds no record and an
//   empty text has no records.
// - A field that starts with a double quote is quoted: it runs to the next lone quote, a doubled quote
//   inside stands for one quote, and delimiters and line breaks inside are part of the field. The quote
//   that closes it must be followed by a delimiter, a line break or the end of the text.
// - A quote inside a field that does not start with one is an ordinary character.
// - A record may have at most the reader's most fields: the field after them is refused as soon as it ends, so a
//   line of millions of fields costs no more than its first ones.
//
// The text is UTF-8, and a byte-order mark at its start is passed over. The delimiter, quotes and line breaks
// are ASCII, so fields are found among the bytes; every character is checked as it comes, also one split
// between two pieces.
class CsvReader {
public:
    // A text that is not UTF-8.
    class EncodingError : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    // A text that breaks the quoting rules; the message names the line (counted from 1) where it happened.
    class ParseError : public std::exception, public DescribedError {
    public:
        ParseError(QString message, int64_t line);
        const QString& message() const noexcept { return m_message; }
        int64_t line() const noexcept { return m_line; }
        const char* what() const noexcept override { return m_what.c_str(); }
        QString wholeDescription() const override { return m_message; }

    private:
        QString m_message;
        int64_t m_line;
        std::string m_what;
    };

    // Guesses the delimiter of a text read piece by piece: the first comma, semicolon or tab outside double
    // quotes (a quote opens or closes a quoted stretch wherever it stands); a comma when there is none.
    class DelimiterGuess {
    public:
        // Looks at the next piece of the text; true once the delimiter is known (the rest need not be read).
        bool read(std::string_view text);
        char delimiter() const { return m_found.value_or(','); }

    private:
        bool m_quoted = false;
        std::optional<char> m_found;
    };

    // No bound on a record's fields but the length of its text.
    static constexpr int64_t unlimitedFields = std::numeric_limits<int64_t>::max();

    // The delimiter is an ASCII character other than a quote or a line break. A record with more than
    // `maxFieldsPerRecord` fields (at least 1) is a ParseError.
    explicit CsvReader(char delimiter, int64_t maxFieldsPerRecord = unlimitedFields);

    // Reads the next piece of the text. Throws ParseError or EncodingError, after which the reader must not be
    // used again.
    void read(std::string_view text);
    // Ends the text and hands over every record read. Throws ParseError for a quoted field left open and
    // EncodingError for a character left incomplete.
    CsvTable finish();

    // The records finished so far.
    int64_t recordCount() const { return m_table.recordCount(); }

    // Makes room at once for a text of `totalBytes` like the part read so far, so that the table does not
    // grow (copying what it holds) piece by piece. Room never used is never touched.
    void expectTotalBytes(uint64_t totalBytes);

    // A whole text at once.
    static CsvTable parse(std::string_view text, char delimiter, int64_t maxFieldsPerRecord = unlimitedFields);

private:
    enum class State {
        recordStart,   // before a record: line breaks here are empty lines
        fieldStart,    // after a delimiter
        plain,         // inside a field that does not start with a quote
        quoted,        // inside a quoted field
        quoteInQuoted, // after a quote inside a quoted field: a second one stands for one, else it closed the field
    };

    // Parses the whole characters at the start of the bytes and keeps the rest (the start of a character the
    // next piece completes) pending. Throws EncodingError.
    void consume(std::string_view bytes);
    void parse(std::string_view text);
    void beginRecord();
    void endField();
    void endRecord();
    // A line break starts at the byte: it ends a line, and a line feed right after a carriage return belongs to it.
    void lineBreak(char byte);

    const char m_delimiter;
    const int64_t m_maxFieldsPerRecord;
    State m_state = State::recordStart;
    uint64_t m_bytesRead = 0;
    // Whether the text's first bytes have been looked at for a byte-order mark.
    bool m_started = false;
    // Bytes read but not parsed yet: the start of a character, or of the text (which may be a byte-order mark).
    std::string m_pending;
    int64_t m_line = 1;
    // The last byte read was a carriage return, whose line is already counted.
    bool m_afterCarriageReturn = false;
    int64_t m_quotedFieldLine = 0;
    CsvTable m_table;
};

} // namespace quorvel
