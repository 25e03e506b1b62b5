#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quorvel {

// Reads delimited text (comma-, semicolon- or tab-separated) exactly as written: no field is trimmed.
//
// - Records end at a line feed, a carriage return or both ("\r\n"); the text's last record needs none.
//   Lines without any character are passed over, so a file's trailing line break adds no record and an
//   empty text has no records.
// - A field that starts with a double quote is quoted: it runs to the next lone quote, a doubled quote
//   inside stands for one quote, and delimiters and line breaks inside are part of the field. The quote
//   that closes it must be followed by a delimiter, a line break or the end of the text.
// - A quote inside a field that does not start with one is an ordinary character.
class CsvReader {
public:
    // A text that breaks the quoting rules; the message names the line (counted from 1) where it happened.
    class ParseError : public std::exception {
    public:
        ParseError(QString message, int64_t line);
        const QString& message() const noexcept { return m_message; }
        int64_t line() const noexcept { return m_line; }
        const char* what() const noexcept override { return m_what.c_str(); }

    private:
        QString m_message;
        int64_t m_line;
        std::string m_what;
    };

    // A whole text, parsed once.
    struct Document {
        QStringList firstRecord;          // its field count is the file's column count
        std::vector<QStringList> rows;    // the records after the first
        std::vector<QStringList> columns; // per position of the first record, that position's rows values
        // The line (counted from 1) on which each record starts, the first record's included: blank lines
        // and line breaks inside quoted fields make it differ from the record's index.
        std::vector<int64_t> recordLines;
        QChar delimiter;
    };

    // The first comma, semicolon or tab outside double quotes; a comma when there is none.
    static QChar guessDelimiter(QStringView text);

    // Throws ParseError.
    static Document parse(QStringView text, QChar delimiter);

    // Hands each record from `firstRecord` on (0 is the text's first record) to the callback, in order,
    // until the callback answers false. A parse error throws ParseError and ends the enumeration.
    static void enumerateRecords(QStringView text, QChar delimiter, int64_t firstRecord,
                                 const std::function<bool(const QStringList& fields)>& callback);
};

} // namespace quorvel
