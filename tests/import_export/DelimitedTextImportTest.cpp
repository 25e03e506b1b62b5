/*
 * Tests the path from a file on disk to recorded transactions: each case writes bytes into the
 * fixture's temporary directory, adjusts the importer's stored configuration, then calls
 * readDelimitedText and importRows in that order, as the import controller does. Reading parses
 * the file, fits the stored field order to the column count and checks every row's width.
 * Importing builds the transactions, reports progress and commits them to the fixture's portfolio.
 * The cases check what the portfolio, the importer's configuration, the Progress counts and the
 * thrown messages hold afterwards, above all that a failed or cancelled run records nothing and
 * keeps the stored delimiter.
 */
#include "ImporterTestSupport.h"

#include "DelimitedTextImport.h"
#include "EventLoop.h"
#include "ImportExportError.h"
#include "PortfolioTransaction.h"
#include "Progress.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace quorvel;
using namespace quorvel::test;

namespace {

QString writeFile(const QTemporaryDir& directory, const char* name, const QByteArray& bytes)
{
    // The QFile closes when it is destroyed on return, after the path has been copied out, so the
    // bytes are on disk before the caller reads them. A failed open is only an expectation
    // failure, so the test goes on and the later read reports the missing file.
    const QString path = directory.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

void setFieldOrder(PortfolioTransactionsImporter& importer, QStringList order, bool headerRow = true)
{
    // Copies the whole configuration and changes only these two fields, so the delimiter and date
    // settings the fixture stored stay in force.
    auto configuration = importer.configuration();
    configuration.fieldOrder = std::move(order);
    configuration.includesHeaderRow = headerRow;
    importer.setConfiguration(configuration);
}

// Reads, then runs the work as the import controller does.
void import(const QString& path, PortfolioTransactionsImporter& importer, Progress& progress)
{
    // Reading throws before importRows is reached, so a file that cannot be read or has rows of
    // the wrong width never touches the portfolio.
    const auto file = DelimitedTextImport::readDelimitedText(path, importer);
    DelimitedTextImport::importRows(file, importer, progress);
}

const QStringList kLedgerOrder{"tradeDate", "type", "symbol", "numberOfShares", "cashAmount"};

} // namespace

TEST(DelimitedTextImport, FitsTheStoredFieldOrderToTheColumnCount)
{
    // Twelve names stand for a schema wider than the five columns the file is said to have.
    const QStringList twelve{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    struct Case {
        const char* what;
        QStringList stored;
        QStringList schema;
        QStringList expected;
    };
    // fittedFieldOrder keeps the stored names in order up to the column count, appends schema
    // names not yet used, then pads with "" for ignored columns. For stored {"c","a"}, schema
    // {a,b,c} and 5 columns: c, a, then b, then two empty names.
    const std::vector<Case> cases{
        {"surplus dropped", twelve, twelve, {"a", "b", "c", "d", "e"}},
        {"missing schema names appended", {"k", "c"}, twelve, {"k", "c", "a", "b", "d"}},
        {"then ignored columns", {"c", "a"}, {"a", "b", "c"}, {"c", "a", "b", "", ""}},
        {"first import", {}, twelve, {"a", "b", "c", "d", "e"}},
        {"ignored columns kept", {"", "b"}, {"a", "b"}, {"", "b", "a", "", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DelimitedTextImport::fittedFieldOrder(c.stored, 5, c.schema), c.expected) << c.what;
}

TEST(DelimitedTextImport, ReadingReportsTheFirstRecordWithAnotherColumnCount)
{
    for (const bool headerRow : {true, false}) {
        ImporterFixture fixture;
        auto importer = fixture.makeImporter(false);
        setFieldOrder(*importer, {}, headerRow);
        // The first line sets four columns whether or not it is a header; rows are numbered from
        // the file's first line, so "1,2,3" is row 2 in both runs and is named before "1,2" on row
        // 3.
        const QString path = writeFile(fixture.directory, "bad.csv", "a,b,c,d\n1,2,3\n1,2\n");
        try {
            DelimitedTextImport::readDelimitedText(path, *importer);
            ADD_FAILURE() << "read";
        } catch (const ImportExportError& error) {
            EXPECT_EQ(error.errorDescription(), "Row 2 has 3 columns but 4 were expected.") << headerRow;
        }
        // The order was fitted before the check and stays fitted.
        EXPECT_EQ(importer->configuration().fieldOrder, (QStringList{"type", "tradeDate", "settlementDate", "symbol"}));
    }
}

TEST(DelimitedTextImport, UnreadableFilesFailBeforeAnythingChanges)
{
    ImporterFixture fixture;
    auto importer = fixture.makeImporter(false);
    setFieldOrder(*importer, {"note"});
    struct Case {
        const char* what;
        QString path;
    };
    const std::vector<Case> cases{
        {"missing", fixture.directory.filePath("none.csv")},
        {"not UTF-8", writeFile(fixture.directory, "latin1.csv", "caf\xe9,1\n")},
    };
    // A missing file and a file whose bytes are not UTF-8 are both refused as FileError, not as a
    // parse error.
    for (const auto& c : cases)
        EXPECT_THROW(DelimitedTextImport::readDelimitedText(c.path, *importer), DelimitedTextImport::FileError)
            << c.what;
    // An opening quote with no closing one is a parse error from the CSV reader rather than a file
    // error.
    EXPECT_THROW(DelimitedTextImport::readDelimitedText(writeFile(fixture.directory, "q.csv", "a,\"b\n"), *importer),
                 CsvReader::ParseError);

    // Blank lines alone give zero columns and no error, and the stored order {"note"} is left as
    // it was.
    const auto empty = DelimitedTextImport::readDelimitedText(writeFile(fixture.directory, "e.csv", "\n\n"), *importer);
    EXPECT_EQ(empty.columnCount(), 0);
    EXPECT_EQ(importer->configuration().fieldOrder, QStringList{"note"});
}

TEST(DelimitedTextImport, ImportsByPositionAndRemembersTheDelimiter)
{
    struct Case {
        const char* what;
        QByteArray text;
        ImportExportFieldDelimiter remembered;
    };
    // Header titles that name other fields change nothing: columns carry fields by position.
    const std::vector<Case> cases{
        {"semicolons, BOM, CRLF",
         "\xef\xbb\xbfSymbol;Date;Type;Cash;Shares\r\n15/03/2024;deposit;;2000;\r\n16/03/2024;buy;XYZ \"A\";"
         "\"1,000.50\";10\r\n",
         ImportExportFieldDelimiter::comma},
        {"tabs", "x\ty\tz\tw\tv\n15/03/2024\tdeposit\t\t2000\t\n16/03/2024\tBuy\tXYZ\t1000.50\t10\n",
         ImportExportFieldDelimiter::tab},
    };
    for (const auto& c : cases) {
        ImporterFixture fixture;
        auto importer = fixture.makeImporter(false);
        auto configuration = importer->configuration();
        // The stored delimiter starts as the opposite of the one expected afterwards, so the
        // remembered value can only come from this run.
        configuration.fieldDelimiter = c.remembered == ImportExportFieldDelimiter::tab
                                           ? ImportExportFieldDelimiter::comma
                                           : ImportExportFieldDelimiter::tab;
        // The header titles name other fields in another order; the result shows columns are
        // matched to fields by position only.
        configuration.fieldOrder = {"tradeDate", "type", "symbol", "cashAmount", "numberOfShares"};
        importer->setConfiguration(configuration);
        Progress progress;
        import(writeFile(fixture.directory, "file.txt", c.text), *importer, progress);

        const auto& entries = fixture.portfolio->transactions();
        ASSERT_EQ(entries.size(), 2u) << c.what;
        EXPECT_EQ(entries[0]->basic.tradeDate, Calendar().startOfDay(day(2024, 3, 15))) << c.what;
        const auto* trade = entries[1]->basic.kind.trade();
        ASSERT_TRUE(trade) << c.what;
        EXPECT_EQ(trade->equity->symbol(), "XYZ") << c.what;
        // "1,000.50" is quoted in the semicolon file, so its comma stays inside the field and the
        // amount reads as 1000.50.
        EXPECT_EQ(trade->cashDisposed.amount, dec("1000.50")) << c.what;
        EXPECT_EQ(importer->configuration().fieldDelimiter, c.remembered) << c.what;
        // A run that succeeds leaves the completed count equal to the total.
        EXPECT_EQ(progress.completedUnitCount(), progress.totalUnitCount()) << c.what;
    }
}

TEST(DelimitedTextImport, ProgressCountsRowsSamplesAndCommit)
{
    ImporterFixture fixture;
    auto importer = fixture.makeImporter(false);
    setFieldOrder(*importer, {"tradeDate", "type", "cashAmount"});
    QByteArray text = "date,type,amount\n";
    // 25 deposit records under one header line.
    for (int i = 1; i <= 25; ++i)
        text += "2024-01-" + QByteArray::number(i) + ",deposit,1\n";
    Progress progress;
    std::vector<int64_t> totals;
    // The observation is held in a local so the observer lasts for the whole import.
    auto observation = progress.observeTotalUnitCount([&](int64_t total) { totals.push_back(total); }, false);
    import(writeFile(fixture.directory, "f.csv", text), *importer, progress);
    // With 25 records the total is reported twice, first as 27 and then raised to 29, and the run
    // completes all 29 units.
    EXPECT_EQ(totals, (std::vector<int64_t>{27, 29}));
    EXPECT_EQ(progress.completedUnitCount(), 29);
    EXPECT_EQ(fixture.portfolio->transactions().size(), 25u);
}

TEST(DelimitedTextImport, ARefusedRecordNamesItsLineAndNothingIsRecorded)
{
    struct Case {
        bool headerRow;
        const char* message;
    };
    for (const auto& c : std::vector<Case>{{true, "Problem on line 3: Transaction type “swap” is not understood."},
                                           {false, "Problem on line 2: Transaction type “swap” is not understood."}}) {
        ImporterFixture fixture;
        auto importer = fixture.makeImporter(false);
        setFieldOrder(*importer, {"tradeDate", "type", "cashAmount"}, c.headerRow);
        Progress progress;
        const QByteArray body = "2024-01-02,deposit,1\n2024-01-03,Swap,1\n2024-01-04,deposit,1\n";
        const QString path = writeFile(fixture.directory, "f.csv", c.headerRow ? "Date,Type,Amount\n" + body : body);
        try {
            import(path, *importer, progress);
            ADD_FAILURE() << "imported";
        } catch (const ImportExportError& error) {
            EXPECT_EQ(error.errorDescription(), c.message);
        }
        // The first record was valid, yet nothing is recorded: records are committed only after
        // every row has been accepted.
        EXPECT_TRUE(fixture.portfolio->transactions().empty());
        // A failed run does not remember the delimiter.
        EXPECT_EQ(importer->configuration().fieldDelimiter, ImportExportFieldDelimiter::comma);
    }
}

TEST(DelimitedTextImport, CancellingStopsBeforeTheNextRecordAndRecordsNothing)
{
    // Cancelled after the first record, and after the last one, before the commit.
    for (const std::size_t cancelledAfter : {std::size_t(1), std::size_t(3)}) {
        ImporterFixture fixture;
        auto importer = fixture.makeImporter(false);
        setFieldOrder(*importer, {"tradeDate", "type", "cashAmount"});
        const QString path =
            writeFile(fixture.directory, "f.tsv",
                      "h\th\th\n2024-01-02\tdeposit\t1\n2024-01-03\tdeposit\t1\n2024-01-04\tdeposit\t1\n");
        Progress progress;
        auto observation = progress.observeCompletedUnitCount(
            [&](int64_t completed) {
                // Progress grows by one for each record built, so cancelling at 1 stops after the
                // first record and cancelling at 3 stops after the last, before the commit.
                if (completed == static_cast<int64_t>(cancelledAfter))
                    progress.cancel();
            },
            false);
        EXPECT_THROW(import(path, *importer, progress), Progress::UserCancelledError) << cancelledAfter;
        // The importer still holds the records built before the cancel, one per completed unit,
        // while the portfolio stays empty.
        EXPECT_EQ(importer->transactionsToRecord().size(), cancelledAfter);
        EXPECT_TRUE(fixture.portfolio->transactions().empty()) << cancelledAfter;
        EXPECT_EQ(importer->configuration().fieldDelimiter, ImportExportFieldDelimiter::comma) << cancelledAfter;
    }
}

// A record with more fields than any import maps is refused as soon as the reading passes them, naming its line:
// the rest of the file is never read. One as wide as that reads.
TEST(DelimitedTextImport, ARecordWiderThanAnyImportIsRefusedBeforeTheRestIsRead)
{
    for (const int64_t fields : {DelimitedTextImport::maxColumnCount, DelimitedTextImport::maxColumnCount + 1}) {
        ImporterFixture fixture;
        // fields − 1 commas make a line of exactly `fields` empty fields, right after the header.
        QByteArray text = "Date,Type,Amount\n" + QByteArray(fields - 1, ',') + "\n";
        // Filler up to 3 << 20 bytes (3,145,728) makes a file large enough that reading it to the
        // end would show in the completed count.
        while (text.size() < (3 << 20))
            text += "2024-01-15,deposit,100\n";
        const QString path = writeFile(fixture.directory, "wide.csv", text);
        Progress progress;
        if (fields == DelimitedTextImport::maxColumnCount) {
            // readFile does not compare widths with the header; record 1 is the wide line and
            // keeps every one of its fields.
            EXPECT_EQ(DelimitedTextImport::readFile(path, progress).table.fieldCount(1), fields);
            continue;
        }
        try {
            DelimitedTextImport::readFile(path, progress);
            ADD_FAILURE() << "read";
        } catch (const CsvReader::ParseError& error) {
            EXPECT_EQ(error.message(), "The record that starts on line 2 has more than 16384 fields.");
            EXPECT_EQ(error.line(), 2);
        }
        // Completed units stay below the file's byte size, which shows that reading stopped at the
        // wide record.
        EXPECT_LT(progress.completedUnitCount(), text.size());
    }
}

TEST(DelimitedTextImport, AHeaderOnlyFileSaysItHoldsNoTransactions)
{
    ImporterFixture fixture;
    auto importer = fixture.makeImporter(false);
    Progress progress;
    try {
        import(writeFile(fixture.directory, "f.csv", "Date,Type\n"), *importer, progress);
        ADD_FAILURE() << "imported";
    } catch (const PortfolioTransactionsImporter::ImportError& error) {
        EXPECT_EQ(error.description(), "The file holds no transactions.");
    }
    EXPECT_TRUE(fixture.portfolio->transactions().empty());
    // The refusal comes before any progress total is set.
    EXPECT_EQ(progress.totalUnitCount(), 0);
}

TEST(DelimitedTextImport, MessagesNameTheLineAPersonFindsInAnEditor)
{
    // Line 1 header, 2 blank, 3 and 4 one record with a line break in its note, 5 blank, 6 the faulty record.
    const QByteArray head = "Date,Type,Amount,Note\n\n2024-01-02,deposit,100,\"two\nlines\"\n\n";
    struct Case {
        const char* what;
        QByteArray last;
        QString message;
    };
    const std::vector<Case> cases{
        {"refused row", "2024-01-03,swap,1,x\n", "Problem on line 6: Transaction type “swap” is not understood."},
        {"column count", "2024-01-03,deposit,1\n", "Row 6 has 3 columns but 4 were expected."},
    };
    for (const auto& c : cases) {
        ImporterFixture fixture;
        auto importer = fixture.makeImporter(false);
        setFieldOrder(*importer, {"tradeDate", "type", "cashAmount", "note"});
        Progress progress;
        try {
            import(writeFile(fixture.directory, "f.csv", head + c.last), *importer, progress);
            ADD_FAILURE() << c.what;
        } catch (const ImportExportError& error) {
            EXPECT_EQ(error.errorDescription(), c.message) << c.what;
        }
        EXPECT_TRUE(fixture.portfolio->transactions().empty()) << c.what;
    }

    // The ledger refuses the withdrawal at the commit: its record is named by its line too.
    ImporterFixture fixture;
    auto importer = fixture.makeImporter(false);
    setFieldOrder(*importer, {"tradeDate", "type", "cashAmount", "note"});
    Progress progress;
    try {
        import(writeFile(fixture.directory, "f.csv", head + "2024-01-03,withdraw,500,x\n"), *importer, progress);
        ADD_FAILURE() << "committed";
    } catch (const ImportExportError& error) {
        EXPECT_TRUE(error.errorDescription().startsWith("Problem on line 6: ")) << error.what();
    }
    EXPECT_TRUE(fixture.portfolio->transactions().empty());
}

// File text in, recorded dates out: the pattern is settled from every data record of the file.
TEST(DelimitedTextImport, DatesAreRecordedAsTheirTextSays)
{
    using Ymd = std::array<int64_t, 3>;
    struct Case {
        const char* what;
        QStringList dates;
        bool headerRow;
        std::vector<Ymd> recorded; // empty: refused
        QString refusal = {};      // when refused
    };
    // Given when one date fits only one order and another date fits only a different one, as an
    // ISO date beside a day-first one.
    const QString noOrder = "The dates of the file fit no single order of day, month and year. Choose a custom date "
                            "format that matches them.";
    // Numbers up to 31 at both ends of a date not written in the shape of the locale's short style: the year may
    // be either.
    const auto yearFirstOrLast = [](const char* example) {
        return QStringLiteral("The dates of the file, such as “%1”, could be read with the year first or last. "
                              "Choose a custom date format that matches them.")
            .arg(QString::fromUtf8(example));
    };
    // Dates that fit several orders fall back to the user's order: the fixture's locale reads
    // "05/03/2021" as month, day, year, giving 3 May, as the last case's message ("M d y") also
    // shows.
    const std::vector<Case> cases{
        {"ISO dates", {"2026-06-01", "2026-06-02", "2026-06-03"}, true, {{2026, 6, 1}, {2026, 6, 2}, {2026, 6, 3}}},
        {"ISO, no day above 12", {"2021-03-05", "2021-04-07"}, true, {{2021, 3, 5}, {2021, 4, 7}}},
        {"ISO date-times", {"2021-03-15T10:30:00Z", "2021-04-02T23:59:59+02:00"}, true, {{2021, 3, 15}, {2021, 4, 2}}},
        {"ISO date and time", {"2021-03-05 10:30"}, true, {{2021, 3, 5}}},
        {"two-digit year above 12", {"03/15/21"}, true, {{2021, 3, 15}}},
        {"two-digit year, the locale's short style", {"3/5/09", "4/6/09"}, true, {{2009, 3, 5}, {2009, 4, 6}}},
        {"two-digit year of 12 or less, the locale's short style zero-padded",
         {"03/05/09", "04/06/09"},
         true,
         {{2009, 3, 5}, {2009, 4, 6}}},
        {"two-digit year of 12 or less, another shape",
         {"03.05.09", "04.06.09"},
         true,
         {},
         yearFirstOrLast("03.05.09")},
        {"two-digit year of last century", {"12/31/99"}, true, {{1999, 12, 31}}},
        {"day-month name-two-digit year", {"15-Mar-21", "02-Apr-21"}, true, {{2021, 3, 15}, {2021, 4, 2}}},
        {"day-month name-four-digit year", {"15-Mar-2021", "02-Apr-2021"}, true, {{2021, 3, 15}, {2021, 4, 2}}},
        {"month name first", {"Mar 15, 2021", "Apr 2, 2021"}, true, {{2021, 3, 15}, {2021, 4, 2}}},
        {"day first", {"15/03/2021", "05/04/2021"}, true, {{2021, 3, 15}, {2021, 4, 5}}},
        {"ambiguous: the user's order", {"05/03/2021"}, true, {{2021, 5, 3}}},
        {"headerless one-line file", {"2021-03-15"}, false, {{2021, 3, 15}}},
        {"headerless one-line file, day first", {"15.03.2021"}, false, {{2021, 3, 15}}},
        {"headerless: the first line decides", {"15/03/2021", "05/04/2021"}, false, {{2021, 3, 15}, {2021, 4, 5}}},
        {"contradictory orders", {"2021-03-15", "15/03/2021"}, true, {}, noOrder},
        {"no month anywhere",
         {"13/13/2021"},
         true,
         {},
         "Problem on line 2: The date “13/13/2021” is not a day in the order “M d y”: it expects a month from 1 to 12 "
         "where it has “13”."},
    };
    for (const auto& c : cases) {
        ImporterFixture fixture;
        auto importer = fixture.makeImporter(false);
        setFieldOrder(*importer, {"tradeDate", "type", "cashAmount"}, c.headerRow);
        QByteArray text = c.headerRow ? "Date,Type,Amount\n" : "";
        // Dates are quoted so that "Mar 15, 2021" keeps its comma inside the field.
        for (const QString& date : c.dates)
            text += "\"" + date.toUtf8() + "\",deposit,1\n";
        Progress progress;
        try {
            import(writeFile(fixture.directory, "dates.csv", text), *importer, progress);
            // Reaching here means no exception, which is correct only for cases that expect no
            // refusal.
            EXPECT_TRUE(c.refusal.isEmpty()) << c.what;
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            EXPECT_EQ(error.description(), c.refusal) << c.what;
        } catch (const ImportExportError& error) {
            EXPECT_EQ(error.errorDescription(), c.refusal) << c.what;
        }
        std::vector<Ymd> recorded;
        for (const auto& entry : fixture.portfolio->transactions()) {
            const auto components = Calendar().components(entry->basic.tradeDate);
            // A missing component is recorded as 0, which no expected case holds.
            recorded.push_back({components.year.value_or(0), components.month.value_or(0), components.day.value_or(0)});
            // Every date is recorded at the start of its day, so the times in ISO date-times are
            // dropped.
            EXPECT_EQ(entry->basic.tradeDate, Calendar().startOfDay(entry->basic.tradeDate)) << c.what;
        }
        // Sorted so the comparison does not depend on the order of the portfolio's transactions.
        std::sort(recorded.begin(), recorded.end());
        EXPECT_EQ(recorded, c.recorded) << c.what << " read as "
                                        << importer->dateFormatter().dateFormat().toStdString();
    }
}

TEST(DelimitedTextImport, IgnoredColumnsNeverReachTheBroker)
{
    ImporterFixture fixture;
    auto importer = fixture.makeImporter(false);
    // The ignored column holds a type that would be refused; the note column comes after it.
    setFieldOrder(*importer, {"tradeDate", "", "type", "cashAmount", ""}, false);
    Progress progress;
    import(writeFile(fixture.directory, "f.csv", "2024-01-02,??,deposit,5,x\n"), *importer, progress);
    ASSERT_EQ(fixture.portfolio->transactions().size(), 1u);
    // No note is recorded, so the trailing "x" never reached the note field.
    EXPECT_FALSE(fixture.portfolio->transactions()[0]->basic.note);
}

TEST(DelimitedTextImport, SamplesServeEveryRecordOfTheFile)
{
    ImporterFixture fixture;
    auto importer = fixture.makeImporter(false);
    const auto file =
        DelimitedTextImport::readDelimitedText(writeFile(fixture.directory, "g.csv", "h1,h2\n1,2\n3,4\n"), *importer);
    // Sample rows count the file's first line as row 0, header included.
    EXPECT_EQ(file.sampleValue(0, 1), "h2");
    EXPECT_EQ(file.sampleValue(2, 0), "3");
    // A row or a column past the end gives no value rather than an error.
    EXPECT_FALSE(file.sampleValue(3, 0));
    EXPECT_FALSE(file.sampleValue(1, 2));
    // The status text names the file by its file name.
    EXPECT_EQ(file.statusText(), "Importing g.csv…");
}
