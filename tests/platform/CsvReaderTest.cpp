#include "CsvReader.h"

#include <QFile>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

std::vector<QStringList> allRecords(const CsvTable& table)
{
    std::vector<QStringList> records;
    for (int64_t i = 0; i < table.recordCount(); ++i)
        records.push_back(table.record(i));
    return records;
}

std::vector<int64_t> recordLines(const CsvTable& table)
{
    std::vector<int64_t> lines;
    for (int64_t i = 0; i < table.recordCount(); ++i)
        lines.push_back(table.recordLine(i));
    return lines;
}

// The text read in pieces of `size` bytes: a reader that keeps its place between pieces reads what it reads
// whole.
CsvTable readInPieces(std::string_view text, size_t size, char delimiter = ',')
{
    CsvReader reader(delimiter);
    for (size_t start = 0; start < text.size(); start += size)
        reader.read(text.substr(start, size));
    return reader.finish();
}

} // namespace

TEST(CsvReader, GuessesTheFirstDelimiterOutsideQuotes)
{
    struct Case {
        std::string text;
        char delimiter;
    };
    for (const auto& c : std::vector<Case>{{"a,b;c", ','},
                                           {"a;b,c", ';'},
                                           {"a\tb,c", '\t'},
                                           {"\"x,y\";z", ';'},
                                           {"\"x\"\"\t,y\"\tz", '\t'},
                                           {"no delimiter", ','},
                                           {"", ','}}) {
        CsvReader::DelimiterGuess whole;
        whole.read(c.text);
        EXPECT_EQ(whole.delimiter(), c.delimiter) << c.text;
        // Byte by byte, it knows the delimiter as soon as it has seen it.
        CsvReader::DelimiterGuess piecewise;
        bool known = false;
        for (const char byte : c.text)
            known = piecewise.read(std::string_view(&byte, 1)) || known;
        EXPECT_EQ(piecewise.delimiter(), c.delimiter) << c.text;
        EXPECT_EQ(known, c.text.find_first_of(",;\t") != std::string::npos) << c.text;
    }
}

TEST(CsvReader, ReadsFieldsExactlyAsWrittenWhereverThePiecesEnd)
{
    struct Case {
        std::string text;
        std::vector<QStringList> records;
    };
    const std::vector<Case> cases{
        {"a,b\r\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
        {" a , b ", {{" a ", " b "}}},                             // nothing trimmed
        {"\"x, y\",\"say \"\"hi\"\"\"", {{"x, y", "say \"hi\""}}}, // quoted delimiter, doubled quotes
        {"\"two\r\nlines\",z\nnext,1", {{"two\r\nlines", "z"}, {"next", "1"}}},
        {"a,,\n,b", {{"a", "", ""}, {"", "b"}}}, // empty fields, trailing delimiter
        {"a,\r\nb,\"\"", {{"a", ""}, {"b", ""}}},
        {"5\" pipe,x", {{"5\" pipe", "x"}}}, // quote inside an unquoted field
        {"a\n\n\r\nb\n\n", {{"a"}, {"b"}}},  // empty lines passed over
        {"\"\"", {{""}}},
        {"caf\xc3\xa9,\"\xe2\x82\xac 5\"", {{QString::fromUtf8("café"), QString::fromUtf8("€ 5")}}},
        {"\xef\xbb\xbfh,\xf0\x9f\x92\xb6\n", {{"h", QString::fromUtf8("💶")}}}, // a byte-order mark passed over
        {"\xef\xbb\xbf", {}},
        {"a,\xef\xbb\xbf", {{"a", QString::fromUtf8("\xef\xbb\xbf")}}}, // not at the start: a character
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allRecords(CsvReader::parse(c.text, ',')), c.records) << c.text;
        for (size_t size = 1; size < c.text.size(); ++size)
            EXPECT_EQ(allRecords(readInPieces(c.text, size)), c.records) << c.text << " in pieces of " << size;
    }
}

TEST(CsvReader, RefusesTextThatIsNotUtf8WhereverThePiecesEnd)
{
    for (const std::string text : {"caf\xe9,1\n",      // Latin-1
                                   "a,\xc3",           // cut short at the end
                                   "\xef\xbb",         // the start of a byte-order mark alone
                                   "a\xc3(b",          // a lead byte without its continuation
                                   "\xc0\xaf,x",       // an overlong form
                                   "\xed\xa0\x80",     // a surrogate
                                   "\xf4\x90\x80\x80", // beyond U+10FFFF
                                   "\"\x80\""}) {      // a continuation byte alone, quoted
        for (size_t size = 1; size <= text.size(); ++size)
            EXPECT_THROW(readInPieces(text, size), CsvReader::EncodingError) << text << " in pieces of " << size;
    }
    // The first fault of the text is the one reported, wherever the pieces end: here its quoting.
    const std::string text = "a\n\"b\"c,\xff\n";
    for (size_t size = 1; size <= text.size(); ++size)
        EXPECT_THROW(readInPieces(text, size), CsvReader::ParseError) << size;
}

TEST(CsvReader, RefusesBrokenQuotingNamingTheLine)
{
    struct Case {
        std::string text;
        int64_t line;
    };
    for (const auto& c : std::vector<Case>{{"a\n\"open,b\nc", 2}, {"a\nb\n\"x\"y,z", 3}, {"a\r\n\"x\"\"\r\n", 2}}) {
        for (const size_t size : {c.text.size(), size_t(1)}) {
            try {
                readInPieces(c.text, size);
                ADD_FAILURE() << "parsed " << c.text;
            } catch (const CsvReader::ParseError& e) {
                EXPECT_EQ(e.line(), c.line) << e.message().toStdString();
            }
        }
    }
}

TEST(CsvReader, RefusesARecordOfMoreFieldsThanItsMostNamingTheLine)
{
    struct Case {
        std::string text;
        int64_t line; // 0: read
    };
    // At most three fields: a trailing delimiter makes a fourth, a quoted line break moves the line.
    for (const auto& c : std::vector<Case>{{"a,b,c\n,,\nd,e,\"f\"", 0},
                                           {"a,b,c,", 1},
                                           {"a\n\n\"x\ny\",b,c,d\ne", 3},
                                           {"a,b,c\r\n\"1\",\"2\",\"3\",\"4\"", 2}}) {
        for (size_t size = 1; size <= c.text.size(); ++size) {
            try {
                CsvReader reader(',', 3);
                for (size_t start = 0; start < c.text.size(); start += size)
                    reader.read(std::string_view(c.text).substr(start, size));
                reader.finish();
                EXPECT_EQ(c.line, 0) << c.text << " read in pieces of " << size;
            } catch (const CsvReader::ParseError& e) {
                EXPECT_EQ(e.line(), c.line) << c.text << " in pieces of " << size;
                EXPECT_EQ(e.message(),
                          QStringLiteral("The record that starts on line %1 has more than 3 fields.").arg(c.line));
            }
        }
    }
}

// A line of hundreds of millions of fields, as a 2 GiB file holds it, is refused within its first piece: the
// reader takes no more memory than the fields it may have. The text is made as it is read, never written out.
TEST(CsvReader, ALineOfEndlessFieldsIsRefusedAtOnceInBoundedMemory)
{
    constexpr int64_t maxFields = 16384;
    constexpr size_t pieceSize = 1 << 20;
    constexpr uint64_t streamSize = uint64_t(2) << 30;
    const std::string header = "Date,Type,Amount\r\n";
    std::string piece(pieceSize, ',');
    std::copy(header.begin(), header.end(), piece.begin());

    // The peak resident memory of the process from here on, where Linux lets it be reset.
    const auto status = [](const char* key) -> int64_t {
        QFile file(QStringLiteral("/proc/self/status"));
        if (!file.open(QIODevice::ReadOnly))
            return int64_t(-1);
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong() * 1024;
        return int64_t(-1);
    };
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    const bool peakReset = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
    clearRefs.close();
    const int64_t residentBefore = status("VmRSS:");

    CsvReader reader(',', maxFields);
    uint64_t handed = 0;
    std::optional<CsvReader::ParseError> refusal;
    while (handed < streamSize && !refusal) {
        try {
            reader.read(piece);
        } catch (const CsvReader::ParseError& error) {
            refusal = error;
        }
        handed += piece.size();
        std::fill_n(piece.begin(), header.size(), ','); // the stream's line goes on
        if (!refusal && handed >= 4 * pieceSize)
            break; // not refused at once: the rest would only take memory
    }
    ASSERT_TRUE(refusal) << "read " << handed << " bytes of one line";
    EXPECT_EQ(refusal->line(), 2);
    EXPECT_EQ(refusal->message(), "The record that starts on line 2 has more than 16384 fields.");
    EXPECT_EQ(handed, pieceSize) << "refused within its first piece";
    if (peakReset && residentBefore > 0) {
        const int64_t growth = status("VmHWM:") - residentBefore;
        std::cout << "peak resident memory grew by " << growth / 1024 << " KiB reading a line of " << streamSize
                  << " bytes" << std::endl;
        EXPECT_LT(growth, int64_t(16) << 20);
    }
}

TEST(CsvReader, NamesTheLineOnWhichEachRecordStarts)
{
    // Blank lines, a quoted line break and each line-end form move the lines away from the record count, also
    // when a "\r\n" is split between two pieces.
    const std::string text = "h\r\n\r\na\n\"b\r\nc\"\rd\n\n\ne";
    for (size_t size = 1; size <= text.size(); ++size)
        EXPECT_EQ(recordLines(readInPieces(text, size)), (std::vector<int64_t>{1, 3, 4, 6, 9})) << size;
}

TEST(CsvReader, TablesAnswerForFieldsARecordDoesNotHave)
{
    const CsvTable table = CsvReader::parse("h1;h2;h3\n1;2;3\n4;5\n", ';');
    EXPECT_EQ(table.delimiter(), u';');
    EXPECT_EQ(table.recordCount(), 3);
    EXPECT_EQ(table.fieldCount(0), 3);
    EXPECT_EQ(table.fieldCount(2), 2);
    EXPECT_EQ(table.field(2, 1), "5");
    EXPECT_EQ(table.field(2, 2), "");
    EXPECT_EQ(table.fieldCount(3), 0);
    EXPECT_EQ(table.field(-1, 0), "");
    EXPECT_EQ(CsvReader::parse("", ',').recordCount(), 0);
}
