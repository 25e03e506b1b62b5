#include "CsvReader.h"

#include <vector>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

std::vector<QStringList> allRecords(const QString& text, QChar delimiter = u',')
{
    std::vector<QStringList> records;
    CsvReader::enumerateRecords(text, delimiter, 0, [&](const QStringList& fields) {
        records.push_back(fields);
        return true;
    });
    return records;
}

} // namespace

TEST(CsvReader, GuessesTheFirstDelimiterOutsideQuotes)
{
    struct Case {
        QString text;
        QChar delimiter;
    };
    for (const auto& c : std::vector<Case>{{"a,b;c", u','},
                                           {"a;b,c", u';'},
                                           {"a\tb,c", u'\t'},
                                           {"\"x,y\";z", u';'},
                                           {"\"x\"\"\t,y\"\tz", u'\t'},
                                           {"no delimiter", u','},
                                           {"", u','}})
        EXPECT_EQ(CsvReader::guessDelimiter(c.text), c.delimiter) << c.text.toStdString();
}

TEST(CsvReader, ReadsFieldsExactlyAsWritten)
{
    struct Case {
        QString text;
        std::vector<QStringList> records;
    };
    const std::vector<Case> cases{
        {"a,b\r\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
        {" a , b ", {{" a ", " b "}}},                             // nothing trimmed
        {"\"x, y\",\"say \"\"hi\"\"\"", {{"x, y", "say \"hi\""}}}, // quoted delimiter, doubled quotes
        {"\"two\r\nlines\",z\nnext,1", {{"two\r\nlines", "z"}, {"next", "1"}}},
        {"a,,\n,b", {{"a", "", ""}, {"", "b"}}}, // empty fields, trailing delimiter
        {"5\" pipe,x", {{"5\" pipe", "x"}}},     // quote inside an unquoted field
        {"a\n\n\r\nb\n\n", {{"a"}, {"b"}}},      // empty lines passed over
        {"\"\"", {{""}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allRecords(c.text), c.records) << c.text.toStdString();
}

TEST(CsvReader, RefusesBrokenQuotingNamingTheLine)
{
    struct Case {
        QString text;
        int64_t line;
    };
    for (const auto& c : std::vector<Case>{{"a\n\"open,b\nc", 2}, {"a\nb\n\"x\"y,z", 3}}) {
        try {
            CsvReader::parse(c.text, u',');
            ADD_FAILURE() << "parsed " << c.text.toStdString();
        } catch (const CsvReader::ParseError& e) {
            EXPECT_EQ(e.line(), c.line) << e.message().toStdString();
        }
    }
}

TEST(CsvReader, ParsesIntoFirstRecordRowsAndColumns)
{
    const auto document = CsvReader::parse(QStringLiteral("h1;h2;h3\n1;2;3\n4;5\n"), u';');
    EXPECT_EQ(document.delimiter, u';');
    EXPECT_EQ(document.firstRecord, (QStringList{"h1", "h2", "h3"}));
    EXPECT_EQ(document.rows, (std::vector<QStringList>{{"1", "2", "3"}, {"4", "5"}}));
    EXPECT_EQ(document.columns, (std::vector<QStringList>{{"1", "4"}, {"2", "5"}, {"3"}}));
    EXPECT_TRUE(CsvReader::parse(QString(), u',').firstRecord.isEmpty());
}

TEST(CsvReader, NamesTheLineOnWhichEachRecordStarts)
{
    // Blank lines, a quoted line break and each line-end form move the lines away from the record count.
    const auto document = CsvReader::parse(QStringLiteral("h\r\n\r\na\n\"b\r\nc\"\rd\n\n\ne"), u',');
    EXPECT_EQ(document.recordLines, (std::vector<int64_t>{1, 3, 4, 6, 9}));
}

TEST(CsvReader, EnumeratesFromARecordUntilTheCallbackStops)
{
    std::vector<QStringList> seen;
    CsvReader::enumerateRecords(QStringLiteral("0\n1\n2\n3"), u',', 1, [&](const QStringList& fields) {
        seen.push_back(fields);
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<QStringList>{{"1"}, {"2"}}));
}
