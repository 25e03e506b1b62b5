// Numbers of files written the way spreadsheets write them, imported through the path the application takes under
// locales of each decimal mark and grouping: every cell is recorded as the number it says, or the file is refused
// naming the line, the cell and the character that could not be placed.
#include "DelimitedTextImport.h"
#include "ImportExportError.h"
#include "ImporterTestSupport.h"
#include "PortfolioTransaction.h"
#include "Progress.h"
#include "ScopedLocale.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Writes the lines as a spreadsheet saves them: semicolons between cells where the decimal mark is a comma, commas
// elsewhere, a cell in double quotes only when it holds the delimiter.
QString writeFile(const QString& path, const std::vector<QStringList>& lines, bool semicolons)
{
    const QChar delimiter = semicolons ? u';' : u',';
    QString text;
    for (const QStringList& cells : lines) {
        QStringList written;
        for (const QString& cell : cells)
            written.append(cell.contains(delimiter) ? u'"' + cell + u'"' : cell);
        text += written.join(delimiter) + QStringLiteral("\r\n");
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
}

// Imports the file into the fixture's portfolio with the columns given, a header row and its dates guessed; the
// refusal's message, empty when the file was recorded.
QString import(ImporterFixture& fixture, const QStringList& columns, const std::vector<QStringList>& lines,
               bool semicolons)
{
    PortfolioTransactionsImporter::Configuration configuration;
    configuration.fieldOrder = columns;
    fixture.defaults->setJSONEncodedValue(configuration, PortfolioTransactionsImporter::configurationUserDefaultsKey());
    const auto importer = fixture.makeImporter();
    const QString path = writeFile(fixture.directory.filePath("numbers.csv"), lines, semicolons);
    Progress progress;
    try {
        DelimitedTextImport::importRows(DelimitedTextImport::readDelimitedText(path, *importer), *importer, progress);
    } catch (const ImportExportError& error) {
        return error.errorDescription();
    }
    return QString();
}

// Compares by value and shows both figures on failure.
void expectFigure(const std::optional<Decimal>& actual, const char* expected, const std::string& what)
{
    EXPECT_TRUE(actual && *actual == dec(expected))
        << what << ": " << (actual ? actual->toStdString() : "none") << " instead of " << expected;
}

} // namespace

// A buy whose share count or cost is written one way or another: recorded as the number the cell says, or refused
// naming its line, its text and the character that could not be placed.
TEST(ImportedNumbers, EveryCellRecordsTheNumberItSaysOrNamesTheCharacter)
{
    enum Column { shares, cost };
    struct Case {
        const char* locale;
        Column column;
        QString text;
        const char* recorded; // null: refused
        const char* refusedAt;
    };
    const std::vector<Case> cases{
        {"en_US", shares, "1.5", "1.5", ""},
        {"en_US", shares, ".5", "0.5", ""},
        {"en_US", shares, "1,234.5", "1234.5", ""},
        {"en_US", shares, ",5", nullptr, ","},
        {"en_US", shares, "12abc", nullptr, "a"},
        {"en_US", cost, "$1,234.56", "1234.56", ""},
        {"en_US", cost, "12 %", nullptr, "%"},
        {"de_DE", shares, "12,5", "12.5", ""},
        {"de_DE", shares, ",5", "0.5", ""},
        {"de_DE", shares, "1.234,5", "1234.5", ""},
        {"de_DE", shares, "1.5", nullptr, "."},
        {"de_DE", shares, ".5", nullptr, "."},
        {"de_DE", cost, "98.76", nullptr, "."},
        {"de_DE", cost, "1.234,56 €", "1234.56", ""},
        {"de_DE", cost, "$15.00", nullptr, "."},
        {"fr_FR", shares, "1\u00a0234,5", "1234.5", ""},
        {"fr_FR", shares, "1 234,5", "1234.5", ""},
        {"fr_FR", shares, "1\u202f234,5", "1234.5", ""},
        {"fr_FR", shares, ".5", nullptr, "."},
        {"fr_FR", cost, "1\u00a0234,56\u00a0€", "1234.56", ""},
        {"fr_FR", cost, "1 234,56 €", "1234.56", ""},
        {"fr_FR", cost, "12\u00a0%", nullptr, "%"},
        {"de_CH", shares, "1'234.5", "1234.5", ""},
        {"de_CH", shares, "1\u2019234.5", "1234.5", ""},
        {"de_CH", shares, ",5", nullptr, ","},
        {"de_CH", cost, "CHF 1'234.56", "1234.56", ""},
        {"nb_NO", shares, "1 234,5", "1234.5", ""},
        {"nb_NO", shares, "1\u00a0234,5", "1234.5", ""},
        {"nb_NO", shares, ".5", nullptr, "."},
        {"nb_NO", cost, "kr 1 234,56", "1234.56", ""},
        {"en_BE", shares, "1.234,5", "1234.5", ""},
        {"en_BE", shares, "1,5", "1.5", ""},
        {"en_BE", cost, "€1,234,567.89", "1234567.89", ""},
        {"en_BE", cost, "€1.234,56", "1234.56", ""},
        {"en_BE", cost, "US$1,234.56", "1234.56", ""},
        {"en_BE", cost, "€1,234", nullptr, ","},
    };
    for (const Case& c : cases) {
        const ScopedLocale scoped(c.locale);
        ImporterFixture fixture;
        const bool semicolons = DecimalNumberFormatter().decimalSeparator() == ",";
        const QString sharesCell = c.column == shares ? c.text : QStringLiteral("3");
        const QString costCell = c.column == cost ? c.text : QStringLiteral("90");
        const QString message = import(fixture, {"tradeDate", "type", "symbol", "numberOfShares", "cashAmount"},
                                       {{"Date", "Type", "Symbol", "Shares", "Cost"},
                                        {"2024-03-01", "deposit", "", "", "2000000"},
                                        {"2024-03-04", "buy", "XYZ", sharesCell, costCell}},
                                       semicolons);
        const std::string what = std::string(c.locale) + " " + c.text.toStdString();
        const auto& entries = fixture.portfolio->transactions();
        if (c.recorded) {
            if (!message.isEmpty() || entries.size() != 2u || !entries[1]->basic.kind.trade()) {
                ADD_FAILURE() << what << ": " << message.toStdString();
                continue;
            }
            const auto* trade = entries[1]->basic.kind.trade();
            expectFigure(c.column == shares ? trade->sharesAdded : trade->cashDisposed.amount, c.recorded, what);
            continue;
        }
        EXPECT_TRUE(entries.empty()) << what;
        const QString column = c.column == shares ? QStringLiteral("Number of Shares") : QStringLiteral("Cash Amount");
        EXPECT_TRUE(message.startsWith(QStringLiteral("Problem on line 3: The ") + column + QStringLiteral(" “") +
                                       c.text + QStringLiteral("” does not read as one number: “") +
                                       QString::fromUtf8(c.refusedAt) + QStringLiteral("” ")))
            << what << ": " << message.toStdString();
    }
}
