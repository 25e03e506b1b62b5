/*
 * Tests the delimited-text writer through a table-backed export broker: quoting of single fields
 * and whole lines, the text an export yields for each layout, and the file it saves. Each test
 * fills a TableBroker with rows, field order, header choice, delimiter and optional extra rows,
 * then hands it with a Progress to the writer and compares the result. The broker calls onCell
 * before every cell read, which lets a test cancel the progress partway through a row. The file
 * tests work in a temporary directory and check that a cancelled or failed save leaves no new or
 * altered file.
 */
#include "DelimitedTextWriter.h"

#include "ExportBroker.h"
#include "ImportExportConfiguration.h"
#include "Progress.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace quorvel;

namespace {

// Equality compares only the members the shared configuration base holds; this struct adds none of
// its own.
struct TableConfiguration : ImportExportConfigurationValue<TableConfiguration> {
    friend bool operator==(const TableConfiguration& a, const TableConfiguration& b) { return a.sharedMembersEqual(b); }
};

// A broker over a table of cells by field name ("a", "b", "c"); a missing cell is none. Titles are the
// names in capitals with a dagger, so that titles and names differ and the text leaves ASCII.
class TableBroker : public ExportBroker {
public:
    TableConfiguration configuration;
    std::vector<std::map<QString, QString>> rows;
    std::optional<Rows> leading;
    std::optional<Rows> trailing;
    // Called before each cell is read, with the row.
    std::function<void(int64_t)> onCell;

    std::unique_ptr<ImportExportConfiguration> anyConfiguration() const override
    {
        return std::make_unique<TableConfiguration>(configuration);
    }
    // Configuration changes are ignored, so tests set the public configuration field directly.
    void setAnyConfiguration(const ImportExportConfiguration&) override {}
    QStringList allFieldNames() const override { return {"a", "b", "c"}; }
    QString columnTitleForFieldName(const QString& name) const override { return name.toUpper() + " \u2020"; }
    std::optional<QString> defaultFilename() const override { return std::nullopt; }
    std::optional<QString> titleForSavePanel() const override { return std::nullopt; }
    int64_t totalNumberOfItems() const override { return static_cast<int64_t>(rows.size()); }
    // A field name absent from the row's map yields no value, which the writer writes as an empty
    // quoted field.
    std::optional<QString> valueForFieldName(int64_t row, const QString& name) const override
    {
        if (onCell)
            onCell(row);
        // at() throws for a row index outside the table rather than reading past it.
        const auto& cells = rows.at(static_cast<size_t>(row));
        const auto found = cells.find(name);
        return found == cells.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    std::optional<Rows> leadingRows() const override { return leading; }
    std::optional<Rows> trailingRows() const override { return trailing; }
};

// Returns a marker instead of failing when the file can't be opened, so a missing file shows up as
// a mismatch in the comparison.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<no file>";
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // ASSERT_TRUE returns only from this helper on failure, so the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(DelimitedTextWriter, QuotesEveryFieldAndDoublesInnerQuotesOnly)
{
    struct Case {
        QString field;
        QString quoted;
    };
    // Every field is quoted, even one with no delimiter in it. Only the double quote is escaped,
    // by doubling, while tabs, commas and line breaks stay inside the quotes as they are.
    for (const Case& c : std::vector<Case>{
             {"a\"b", "\"a\"\"b\""},
             {"", "\"\""},
             {"1,234.50", "\"1,234.50\""},
             {"tab\there", "\"tab\there\""},
             {"two\r\nlines\n", "\"two\r\nlines\n\""},
             {"\"", "\"\"\"\""},
         })
        EXPECT_EQ(DelimitedTextWriter::quoteField(c.field), c.quoted) << c.field.toStdString();

    // Each line ends in CR LF whatever the delimiter, and an empty field still writes its pair of
    // quotes.
    EXPECT_EQ(DelimitedTextWriter::formatLine({"", "", ""}, ImportExportFieldDelimiter::comma), "\"\",\"\",\"\"\r\n");
    EXPECT_EQ(DelimitedTextWriter::formatLine({"x,y", "z"}, ImportExportFieldDelimiter::tab), "\"x,y\"\t\"z\"\r\n");
    // With no fields, a line is just the line ending.
    EXPECT_EQ(DelimitedTextWriter::formatLine({}, ImportExportFieldDelimiter::comma), "\r\n");
}

TEST(DelimitedTextWriter, FileLayoutFollowsConfigurationAndExtraRows)
{
    struct Case {
        const char* name;
        QStringList fieldOrder;
        bool header;
        ImportExportFieldDelimiter delimiter;
        std::optional<ExportBroker::Rows> leading;
        std::optional<ExportBroker::Rows> trailing;
        QString expected;
    };
    // Every row lacks at least one field, and row one's b holds a quote, so each case shows
    // missing cells as "" and a doubled quote.
    const std::vector<std::map<QString, QString>> rows{
        {{"a", "1"}, {"b", "x\"y"}}, {{"a", "2"}, {"c", "p,q"}}, {{"b", "\u00e9"}}};
    const std::vector<Case> cases{
        {"header, comma",
         {"c", "a"},
         true,
         ImportExportFieldDelimiter::comma,
         {},
         {},
         "\"C \u2020\",\"A \u2020\"\r\n\"\",\"1\"\r\n\"p,q\",\"2\"\r\n\"\",\"\"\r\n"},
        {"no header, tab, repeated field",
         {"a", "b", "a"},
         false,
         ImportExportFieldDelimiter::tab,
         {},
         {},
         "\"1\"\t\"x\"\"y\"\t\"1\"\r\n\"2\"\t\"\"\t\"2\"\r\n\"\"\t\"\u00e9\"\t\"\"\r\n"},
        {"wide leading row",
         {"a", "b", "c"},
         true,
         ImportExportFieldDelimiter::comma,
         ExportBroker::Rows{{"l1", "l2", "l3", "l4", "l5"}},
         ExportBroker::Rows{{"end"}},
         "\"l1\",\"l2\",\"l3\",\"l4\",\"l5\"\r\n"
         "\"A \u2020\",\"B \u2020\",\"C \u2020\",\"\",\"\"\r\n"
         "\"1\",\"x\"\"y\",\"\",\"\",\"\"\r\n"
         "\"2\",\"\",\"p,q\",\"\",\"\"\r\n"
         "\"\",\"\u00e9\",\"\",\"\",\"\"\r\n"
         "\"end\",\"\",\"\",\"\",\"\"\r\n"},
        {"empty field order", {}, false, ImportExportFieldDelimiter::comma, {}, {}, "\r\n\r\n\r\n"},
    };
    // In the wide leading row case, every line, the header and trailing row included, is padded
    // with empty fields to the widest row, five here. With an empty field order and no header,
    // each of the three rows is a bare line ending.
    for (const Case& c : cases) {
        TableBroker broker;
        broker.rows = rows;
        broker.configuration.fieldOrder = c.fieldOrder;
        broker.configuration.includesHeaderRow = c.header;
        broker.configuration.fieldDelimiter = c.delimiter;
        broker.leading = c.leading;
        broker.trailing = c.trailing;
        Progress progress;
        EXPECT_EQ(DelimitedTextWriter::exportText(broker, progress), c.expected) << c.name;
    }
}

TEST(DelimitedTextWriter, WritesUtf8WithoutByteOrderMarkAndCompletesTheProgress)
{
    QTemporaryDir directory;
    const QString path = directory.filePath("out.csv");
    // The old content is longer than the new, so a leftover tail would show that the file was not
    // truncated.
    writeFile(path, "old content that is longer than the new one\r\n");

    TableBroker broker;
    broker.configuration.fieldOrder = {"b"};
    broker.rows = {{{"b", "\u00e9"}}, {}, {{"b", "z"}}};
    Progress progress(DelimitedTextWriter::progressTotalUnitCount(broker.totalNumberOfItems()));
    std::vector<int64_t> completed;
    const auto observation = progress.observeCompletedUnitCount([&](int64_t value) { completed.push_back(value); });

    DelimitedTextWriter::writeExport(broker, progress, path);
    EXPECT_EQ(fileContent(path), QByteArray("\"B \xE2\x80\xA0\"\r\n\"\xC3\xA9\"\r\n\"\"\r\n\"z\"\r\n"));
    // The observed counts start at 0 and rise by one after each of the three rows.
    EXPECT_EQ(completed, (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(progress.totalUnitCount(), 3);

    struct Total {
        int64_t items, total;
    };
    // The total adds a tenth of the items, rounded down, to the item count: 25 gives 25 + 2 = 27,
    // while 3 gives 3 + 0 = 3.
    for (const Total& t : std::vector<Total>{{10, 11}, {3, 3}, {0, 0}, {1, 1}, {25, 27}, {1000000007, 1100000007}})
        EXPECT_EQ(DelimitedTextWriter::progressTotalUnitCount(t.items), t.total) << t.items;
}

TEST(DelimitedTextWriter, CancellingOrFailingLeavesTheFileAsItWas)
{
    QTemporaryDir directory;
    const QString existing = directory.filePath("existing.csv");
    const QString fresh = directory.filePath("fresh.csv");
    writeFile(existing, "keep me");

    TableBroker broker;
    broker.configuration.fieldOrder = {"a"};
    // Five identical rows, so cancelling at row 2 stops well before the end.
    broker.rows.resize(5, {{"a", "v"}});
    for (const QString& path : {existing, fresh}) {
        Progress progress(DelimitedTextWriter::progressTotalUnitCount(5));
        // The hook cancels while row 2 is being read. It captures this pass's progress by
        // reference, so it is set anew each pass.
        broker.onCell = [&](int64_t row) {
            if (row == 2)
                progress.cancel();
        };
        EXPECT_THROW(DelimitedTextWriter::writeExport(broker, progress, path), Progress::UserCancelledError);
        EXPECT_EQ(progress.completedUnitCount(), 3); // the row under way finishes, the next one is not begun
    }
    EXPECT_EQ(fileContent(existing), "keep me");
    EXPECT_FALSE(QFile::exists(fresh));
    // No temporary or partial file is left in the directory after either cancelled write.
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files), QStringList{"existing.csv"});

    // Cleared because the last hook refers to a Progress that went out of scope with the loop.
    broker.onCell = nullptr;
    Progress progress;
    try {
        // The parent directory doesn't exist, so the save itself fails.
        DelimitedTextWriter::writeExport(broker, progress, directory.filePath("missing/out.csv"));
        ADD_FAILURE() << "expected a file error";
    } catch (const DelimitedTextWriter::FileError& error) {
        // The message names only the file's name, in curly quotes, not its full path.
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("The file \u201Cout.csv\u201D couldn\u2019t be saved"))
            << error.what();
    }
}
