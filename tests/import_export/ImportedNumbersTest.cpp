// Numbers of files written the way spreadsheets write them, imported through the path the application takes under
// locales of each decimal mark and grouping: every cell is recorded as the number it says, or the file is refused
// naming the line, the cell and the character that could not be placed. Empty cells are numbers not given.
#include "DecimalNumberFormatter.h"
#include "DelimitedTextImport.h"
#include "FigureTexts.h"
#include "ImportExportError.h"
#include "ImporterTestSupport.h"
#include "PortfolioTransaction.h"
#include "Progress.h"
#include "QuotedText.h"
#include "ScopedLocale.h"
#include "YearMonthDay.h"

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
        const char* currency = "USD"; // the portfolio's, in which the cost is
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
        {"de_DE", cost, "1.234,56 €", "1234.56", "", "EUR"},
        {"de_DE", cost, "$15.00", nullptr, "."},
        {"fr_FR", shares, "1\u00a0234,5", "1234.5", ""},
        {"fr_FR", shares, "1 234,5", "1234.5", ""},
        {"fr_FR", shares, "1\u202f234,5", "1234.5", ""},
        {"fr_FR", shares, ".5", nullptr, "."},
        {"fr_FR", cost, "1\u00a0234,56\u00a0€", "1234.56", "", "EUR"},
        {"fr_FR", cost, "1 234,56 €", "1234.56", "", "EUR"},
        {"fr_FR", cost, "12\u00a0%", nullptr, "%"},
        {"de_CH", shares, "1'234.5", "1234.5", ""},
        {"de_CH", shares, "1\u2019234.5", "1234.5", ""},
        {"de_CH", shares, ",5", nullptr, ","},
        {"de_CH", cost, "CHF 1'234.56", "1234.56", "", "CHF"},
        {"nb_NO", shares, "1 234,5", "1234.5", ""},
        {"nb_NO", shares, "1\u00a0234,5", "1234.5", ""},
        {"nb_NO", shares, ".5", nullptr, "."},
        {"nb_NO", cost, "kr 1 234,56", "1234.56", "", "NOK"},
        {"en_BE", shares, "1.234,5", "1234.5", ""},
        {"en_BE", shares, "1,5", "1.5", ""},
        {"en_BE", cost, "€1.234,56", "1234.56", "", "EUR"},
        {"en_BE", cost, "US$1,234.56", "1234.56", ""},
        {"en_BE", cost, "€1,234", nullptr, ",", "EUR"},
        // ICU's own amounts where they swap the separators of the locale's plain numbers.
        {"en_BE", cost, "€1,234,567.89", "1234567.89", "", "EUR"},
        {"en_DE", cost, "€1,234,567.89", "1234567.89", "", "EUR"},
        {"en_FI", cost, "€1,234,567.89", "1234567.89", "", "EUR"},
        {"en_NL", cost, "€1,234,567.89", "1234567.89", "", "EUR"},
    };
    for (const Case& c : cases) {
        const ScopedLocale scoped(c.locale);
        ImporterFixture fixture(false, c.currency);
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

// An empty cell is a number not given: an empty equivalent is worked out from the rate, as when its column is not
// mapped, so that a sale at the price of the purchase gains nothing; a sale without shares is refused, naming its
// line, and the cost base stays; an empty cost base of shares journaled out is left for the ledger to work out,
// and an empty count of the shares a dividend is paid on is left for the ledger to count. An empty cash amount is
// still zero.
TEST(ImportedNumbers, EmptyCellsAreNumbersNotGiven)
{
    const QStringList columns{"tradeDate",  "type",         "symbol",       "numberOfShares",   "sharesNet",
                              "cashAmount", "cashCurrency", "exchangeRate", "equivalentAmount", "costBaseAdded"};
    const QStringList header{"Date",   "Type",     "Symbol", "Shares",     "Net",
                             "Amount", "Currency", "Rate",   "Equivalent", "Cost base"};
    const QStringList deposit{"2024-03-01", "deposit", "", "", "", "2000", "EUR", "", "", ""};
    const QStringList buy{"2024-03-04", "buy", "XYZ", "10", "", "1000", "EUR", "1.2", "", ""};
    struct Case {
        const char* what;
        std::vector<QStringList> rows;
        const char* refusal; // empty: recorded
        // Of the last entry recorded: its cost base after it, and for a sale its gain.
        const char* costBase;
        const char* gain;
    };
    const std::vector<Case> cases{
        {"a sale at the price of a purchase whose equivalent is empty",
         {deposit, buy, {"2024-03-05", "sell", "XYZ", "10", "", "1000", "EUR", "1.2", "1200", ""}},
         "",
         "0",
         "0"},
        {"a sale without shares",
         {deposit, buy, {"2024-03-05", "sell", "XYZ", "", "", "600", "EUR", "1.2", "720", ""}},
         "Problem on line 4: The number of shares is not specified.",
         nullptr,
         nullptr},
        {"shares journaled out with an empty cost base",
         {deposit, buy, {"2024-03-05", "journal", "XYZ", "-4", "", "", "", "", "", ""}},
         "",
         "720",
         nullptr},
        {"a dividend on an empty count of shares, and an empty fee",
         {deposit,
          buy,
          {"2024-03-05", "dividend", "XYZ", "", "", "50", "EUR", "1.2", "", ""},
          {"2024-03-06", "fees", "", "", "", "", "EUR", "", "", ""}},
         "",
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        ImporterFixture fixture;
        std::vector<QStringList> lines{header};
        lines.insert(lines.end(), c.rows.begin(), c.rows.end());
        const QString message = import(fixture, columns, lines, false);
        const auto& entries = fixture.portfolio->transactions();
        EXPECT_EQ(message.toStdString(), c.refusal) << c.what;
        if (*c.refusal) {
            EXPECT_TRUE(entries.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(entries.size(), c.rows.size()) << c.what;
        // The purchase's equivalent came from the rate.
        expectFigure(entries[1]->basic.kind.trade()->equivalentCashDisposed, "1200", c.what);
        expectFigure(entries[1]->costBaseNet(), "1200", c.what);
        const auto& last = entries.back();
        if (c.costBase)
            expectFigure(last->costBaseNet(), c.costBase, c.what);
        if (c.gain)
            expectFigure(last->capitalGain(), c.gain, c.what);
        // The ledger counts the shares the dividend is paid on.
        if (const auto* yield = entries[2]->basic.kind.yield())
            expectFigure(yield->netShares, "10", c.what);
        if (const auto* fee = last->basic.kind.cashAdjustmentAmount())
            expectFigure(fee->amount, "0", c.what);
    }
}

// The cost or proceeds of a trade and the amount of a yield are figures of their own: an empty cell refuses the file,
// naming its line and column, rather than recording a purchase for nothing whose sale then gains its whole price (or
// a sale for nothing that loses it). Transfers and adjustments with an empty amount move no cash, and the trades
// after them keep their cost base and gain.
TEST(ImportedNumbers, AnEmptyCashAmountOfATradeOrYieldRefusesTheFile)
{
    const QStringList columns{"tradeDate", "type", "symbol", "numberOfShares", "cashAmount"};
    const QStringList header{"Date", "Type", "Symbol", "Shares", "Amount"};
    const QStringList deposit{"2024-03-01", "deposit", "", "", "2000"};
    const QStringList buy{"2024-03-04", "buy", "XYZ", "10", "1,000"};
    const QStringList sell{"2024-03-05", "sell", "XYZ", "10", "1,000"};
    const auto empty = [](const char* line) {
        return QStringLiteral("Problem on line %1: The cash amount (cost or proceeds) is not specified: its cell of "
                              "the column “Cash Amount” is empty.")
            .arg(QString::fromLatin1(line));
    };
    struct Case {
        const char* what;
        std::vector<QStringList> rows;
        QString refusal; // empty: recorded
    };
    const std::vector<Case> cases{
        {"a purchase", {deposit, {"2024-03-04", "buy", "XYZ", "10", ""}, sell}, empty("3")},
        {"a sale", {deposit, buy, {"2024-03-05", "sell", "XYZ", "10", ""}}, empty("4")},
        {"a dividend", {deposit, buy, {"2024-03-05", "dividend", "XYZ", "10", ""}}, empty("4")},
        {"a return of capital", {deposit, buy, {"2024-03-05", "return of capital", "XYZ", "", ""}}, empty("4")},
        {"transfers and adjustments",
         {deposit,
          {"2024-03-02", "withdrawal", "", "", ""},
          {"2024-03-02", "transfer", "", "", ""},
          {"2024-03-02", "fees", "", "", ""},
          {"2024-03-02", "interest", "", "", ""},
          buy,
          sell},
         QString()},
    };
    for (const Case& c : cases) {
        ImporterFixture fixture;
        std::vector<QStringList> lines{header};
        lines.insert(lines.end(), c.rows.begin(), c.rows.end());
        const QString message = import(fixture, columns, lines, false);
        const auto& entries = fixture.portfolio->transactions();
        EXPECT_EQ(message, c.refusal) << c.what;
        if (!c.refusal.isEmpty()) {
            EXPECT_TRUE(entries.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(entries.size(), c.rows.size()) << c.what;
        for (std::size_t i = 1; i < 5; ++i) {
            const auto& kind = entries[i]->basic.kind;
            const CurrencyAmount* moved = kind.transferAmount() ? kind.transferAmount() : kind.cashAdjustmentAmount();
            ASSERT_TRUE(moved) << c.what << " " << i;
            expectFigure(moved->amount, "0", c.what);
        }
        expectFigure(entries[5]->costBaseNet(), "1000", c.what);
        expectFigure(entries[6]->capitalGain(), "0", c.what);
        expectFigure(entries[6]->costBaseNet(), "0", c.what);
    }
}

// An amount cell reads only beside the symbols, signs or codes of its own currency (the row's for the cash amount, the
// portfolio's for the equivalent), with parentheses only around it, and a number that cannot be held refuses the
// file rather than recording zero; a share count takes no currency at all.
TEST(ImportedNumbers, AnAmountOfAnotherCurrencyOrNotHeldRefusesTheFile)
{
    const QStringList columns{"tradeDate",  "type",         "symbol",       "numberOfShares",
                              "cashAmount", "cashCurrency", "exchangeRate", "equivalentAmount"};
    const QStringList header{"Date", "Type", "Symbol", "Shares", "Amount", "Currency", "Rate", "Equivalent"};
    struct Case {
        QStringList buy;
        const char* column;
        FigureText figure; // its value: the cash amount recorded
    };
    std::vector<Case> cases;
    for (const FigureText& c : figureTexts())
        cases.push_back({{"2024-03-04", "buy", "XYZ", "10", c.text, c.fieldCurrency, "1.1", ""}, "Cash Amount", c});
    cases.push_back(
        {{"2024-03-04", "buy", "XYZ", "10", "€12", "EUR", "", "€13.20"},
         "Equivalent Amount †",
         {"en_US", "€13.20", "USD", nullptr, "“€” names euros (EUR), where the figure is in US dollars (USD)"}});
    cases.push_back({{"2024-03-04", "buy", "XYZ", "$10", "12", "USD", "", ""},
                     "Number of Shares",
                     {"en_US", "$10", "", nullptr, "“$” is a currency sign, where the figure takes no currency"}});
    cases.push_back(
        {{"2024-03-04", "buy", "XYZ", "10", "€12", "EUR", "", "$13.20"}, "", {"en_US", "", "", "12", nullptr}});
    for (const Case& c : cases) {
        const ScopedLocale scoped(c.figure.locale);
        ImporterFixture fixture;
        // The rate as the locale writes it.
        QStringList buy = c.buy;
        if (!buy[6].isEmpty())
            buy[6] = DecimalNumberFormatter::shareCountText(dec(buy[6].toStdString()));
        const QStringList deposit{"2024-03-01", "deposit", "", "", "200000", c.buy[5], "", ""};
        const QString message = import(fixture, columns, {header, deposit, buy}, false);
        const auto& entries = fixture.portfolio->transactions();
        const std::string what = std::string(c.figure.locale) + " " + c.buy.join(u',').toStdString();
        if (c.figure.value) {
            if (!message.isEmpty() || entries.size() != 2u || !entries[1]->basic.kind.trade()) {
                ADD_FAILURE() << what << ": " << message.toStdString();
                continue;
            }
            const auto* trade = entries[1]->basic.kind.trade();
            expectFigure(trade->cashDisposed.amount, QByteArray(c.figure.value).replace("-", "").constData(), what);
            EXPECT_EQ(trade->cashDisposed.currency.code, c.buy[5]) << what;
            continue;
        }
        EXPECT_TRUE(entries.empty()) << what;
        const QString start = QStringLiteral("Problem on line 3: The %1 %2 does not read as one number: ")
                                  .arg(QString::fromUtf8(c.column), quotedText(c.figure.text));
        EXPECT_TRUE(message.startsWith(start) && message.endsWith(u'.') &&
                    isReasonOf(message.sliced(start.size()).chopped(1), c.figure))
            << what << ": " << message.toStdString();
    }
}

// A journal's share count is one number with at most one sign, in English and German files as in others: "--5",
// "5-" or "(-5)" shares, or a count that is no number, refuse the file at its line rather than journal -5 shares.
TEST(ImportedNumbers, AShareCountWithASignAstrayOrNoNumberRefusesTheFile)
{
    const QStringList columns{"tradeDate", "type", "symbol", "numberOfShares", "costBaseAdded"};
    const QStringList header{"Date", "Type", "Symbol", "Shares", "Cost base"};
    for (const FigureText& c : countTexts()) {
        const ScopedLocale scoped(c.locale);
        ImporterFixture fixture;
        const QStringList in{"2024-03-01", "journal", "XYZ", "10", "100"};
        const QStringList journal{"2024-03-04", "journal", "XYZ", c.text, "0"};
        const QString message = import(fixture, columns, {header, in, journal}, false);
        const auto& entries = fixture.portfolio->transactions();
        const std::string what = std::string(c.locale) + " " + c.text.toStdString();
        if (c.value) {
            EXPECT_EQ(message.toStdString(), "") << what;
            ASSERT_EQ(entries.size(), 2u) << what;
            ASSERT_TRUE(entries[1]->basic.kind.journaledShares()) << what;
            expectFigure(entries[1]->basic.kind.journaledShares()->sharesAdded, c.value, what);
            continue;
        }
        EXPECT_TRUE(entries.empty()) << what;
        const QString start = QStringLiteral("Problem on line 3: The Number of Shares %1 does not read as one number: ")
                                  .arg(quotedText(c.text));
        EXPECT_TRUE(message.startsWith(start) && message.endsWith(u'.') &&
                    isReasonOf(message.sliced(start.size()).chopped(1), c))
            << what << ": " << message.toStdString();
    }
}

// A Canadian broker writes its amounts with "$", the narrow sign of the Canadian dollar as of many others: its file,
// imported into a portfolio in Canadian dollars, reads as written under a locale whose own "$" is the US dollar's,
// or whose dollar has another sign, as under the Canadian one.
TEST(ImportedNumbers, ACanadianBrokersDollarAmountsReadInACanadianPortfolioUnderEveryLocale)
{
    const std::vector<QStringList> file{
        {"Date", "Type", "Symbol", "Quantity", "Amount", "Book value"},
        {"2024-03-01", "Deposit", "", "", "$10,000.00", ""},
        {"2024-03-04", "Buy", "XIU.TO", "100", "$1,234.50", ""},
        {"2024-03-28", "Dividend", "XIU.TO", "100", "$12.34", ""},
        {"2024-04-02", "Journal", "ZAG.TO", "10", "", "$150.25"},
        {"2024-04-03", "Withdrawal", "", "", "($500.00)", ""},
    };
    for (const char* locale : {"en_US", "en_IN", "ja_JP", "en_CA"}) {
        const ScopedLocale scoped(locale);
        ImporterFixture fixture(false, "CAD");
        const QString message = import(
            fixture, {"tradeDate", "type", "symbol", "numberOfShares", "cashAmount", "costBaseAdded"}, file, false);
        EXPECT_EQ(message.toStdString(), "") << locale;
        const auto& entries = fixture.portfolio->transactions();
        ASSERT_EQ(entries.size(), 5u) << locale;
        const auto kinds = [&](std::size_t i) -> const BasicTransaction::Kind& { return entries[i]->basic.kind; };
        ASSERT_TRUE(kinds(0).transferAmount() && kinds(1).trade() && kinds(2).yield() && kinds(3).journaledShares() &&
                    kinds(4).transferAmount())
            << locale;
        const std::string what = locale;
        expectFigure(kinds(0).transferAmount()->amount, "10000", what);
        expectFigure(kinds(1).trade()->cashDisposed.amount, "1234.50", what);
        expectFigure(kinds(1).trade()->equivalentCashDisposed, "1234.50", what);
        expectFigure(kinds(2).yield()->netAmount.amount, "12.34", what);
        expectFigure(kinds(3).journaledShares()->costBaseAdded, "150.25", what);
        expectFigure(kinds(4).transferAmount()->amount, "-500", what);
        for (const CurrencyAmount* amount :
             {kinds(0).transferAmount(), &kinds(1).trade()->cashDisposed, kinds(4).transferAmount()})
            EXPECT_EQ(amount->currency.code, "CAD") << what;
    }
}

// A file records its deposit and its buy in the currency its currency cell names, however spaced or signed, the buy
// at its rate, in the stored ledger's rows; a cell that names several currencies, a hundredth part of one ("GBp"), a
// retired one or none refuses the file at its line and records nothing. Only an empty cell takes the portfolio's.
TEST(ImportedNumbers, ACurrencyCellBooksTheStoredRowsInItsCurrencyOrRefusesTheFile)
{
    const QStringList columns{"type",       "tradeDate",    "symbol",      "numberOfShares",
                              "cashAmount", "cashCurrency", "exchangeRate"};
    for (const CurrencyCellText& c : currencyCellTexts()) {
        const ScopedLocale scoped(c.locale);
        const std::string what = std::string(c.locale) + " “" + c.text.toStdString() + "”";
        // The rate as the locale writes it; every cell quoted, as the rate's decimal comma asks in some.
        const QString rate = DecimalNumberFormatter::shareCountText(dec("0.75"));
        ImportIntoStoredFile stored;
        const QString message = stored.import(columns, QStringLiteral("Type,Date,Symbol,Shares,Amount,Currency,Rate\n"
                                                                      "deposit,2024-03-01,,,5000,\"%1\",\n"
                                                                      "buy,2024-03-04,xyz,10,1000,\"%1\",\"%2\"\n")
                                                           .arg(c.text, rate));
        const auto rows = stored.rows();
        if (c.refusal) {
            const QString start = QStringLiteral("Problem on line 2: The currency “%1” %2")
                                      .arg(visibleText(c.text), QString::fromUtf8(c.refusal));
            EXPECT_TRUE(message.startsWith(start)) << what << ": " << message.toStdString();
            EXPECT_TRUE(rows.empty()) << what;
            continue;
        }
        EXPECT_EQ(message.toStdString(), "") << what;
        ASSERT_EQ(rows.size(), 2u) << what;
        const int64_t number = currency(c.code).number;
        EXPECT_EQ(rows[0].currency, number) << what;
        EXPECT_EQ(YearMonthDay(rows[0].tradeDate, Calendar()), (YearMonthDay{2024, 3, 1})) << what;
        EXPECT_EQ(rows[1].currency, number) << what;
        EXPECT_EQ(rows[1].symbol.toStdString(), "XYZ") << what;
        // The figures in the currency's minor units: yen have none.
        const int64_t scale = c.code == std::string("JPY") ? 1 : 100;
        EXPECT_EQ(rows[0].cashAdded, 5000 * scale) << what;
        EXPECT_EQ(rows[1].cashAdded, -1000 * scale) << what;
        // At the rate in a foreign currency; the cash amount itself in the portfolio's.
        EXPECT_EQ(rows[1].equivalentCashAdded, std::optional<int64_t>(c.code == std::string("USD") ? -100000 : -75000))
            << what;
        EXPECT_EQ(YearMonthDay(rows[1].tradeDate, Calendar()), (YearMonthDay{2024, 3, 4})) << what;
    }
}

// A file's symbols book one holding per symbol whatever their case, its visible letters as the search box offers
// them, in the stored ledger's rows: a sale of the shares bought under both spellings is recorded. Letters of another
// script that pass for Latin ones, or a cell without letters, refuse the file at the buy's line.
TEST(ImportedNumbers, SymbolCellsBookOneHoldingWhateverTheirCaseOrRefuseTheFile)
{
    const QStringList columns{"type", "tradeDate", "symbol", "numberOfShares", "cashAmount"};
    for (const SymbolText& c : symbolTexts()) {
        const std::string what = "“" + c.text.toStdString() + "”";
        ImportIntoStoredFile stored;
        const QString again = c.imported ? QString::fromUtf8(c.imported).toLower() : QStringLiteral("xyz");
        const QString message = stored.import(columns, QStringLiteral("Type,Date,Symbol,Shares,Amount\n"
                                                                      "deposit,2024-03-01,,,5000\n"
                                                                      "buy,2024-03-04,\"%1\",10,1000\n"
                                                                      "buy,2024-03-05,\"%2\",3,300\n"
                                                                      "sell,2024-03-06,\"%3\",12,1500\n")
                                                           .arg(c.text, again, QString::fromUtf8(c.imported)));
        const auto rows = stored.rows();
        if (!c.imported) {
            const QString expected = c.refusal
                                         ? QStringLiteral("Problem on line 3: The symbol “%1” passes for another: "
                                                          "%2. Write it in Latin letters.")
                                               .arg(visibleText(c.text.trimmed()), QString::fromUtf8(c.refusal))
                                         : QStringLiteral("Problem on line 3: The symbol is not specified for a "
                                                          "trade transaction.");
            EXPECT_EQ(message.toStdString(), expected.toStdString()) << what;
            EXPECT_TRUE(rows.empty()) << what;
            continue;
        }
        EXPECT_EQ(message.toStdString(), "") << what;
        ASSERT_EQ(rows.size(), 4u) << what;
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].symbol.toStdString(), c.imported) << what << " row " << i;
        EXPECT_EQ(rows[3].cashAdded, 150000) << what;
        EXPECT_EQ(YearMonthDay(rows[3].tradeDate, Calendar()), (YearMonthDay{2024, 3, 6})) << what;
    }
}
