/*
 * Tests how PortfolioTransactionsImporter::importRow turns one import row, a map from ImportField
 * to cell text, into a transaction appended to transactionsToRecord. A row it cannot take is
 * refused by throwing an ImportError that carries a code and a description. Cases cover the type
 * keywords and the signs they force, which problem is reported first, and how error texts quote
 * the row. They also cover how numbers, currencies, dates, notes and symbols are read, and how
 * foreign amounts are rounded. Most cases build a fresh ImporterFixture and importer so that
 * earlier rows cannot affect them, and ScopedLocale switches the process locale where reading
 * depends on it.
 */
#include "ImporterTestSupport.h"

#include "CurrencyAmount.h"
#include "EquityInfo.h"
#include "FigureTexts.h"
#include "QuotedText.h"
#include "ScopedLocale.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;
using Code = PortfolioTransactionsImporter::ImportError::Code;

// Converts the row; the error code when it is refused.
std::optional<Code> convert(PortfolioTransactionsImporter& importer, const ImportRow& row)
{
    // Only ImportError is caught, so any other exception escapes and fails the test. A row that
    // converts returns nullopt, and its transaction is found at the back of transactionsToRecord.
    try {
        importer.importRow(row);
    } catch (const PortfolioTransactionsImporter::ImportError& error) {
        return error.code();
    }
    return std::nullopt;
}

ImportRow withDate(ImportRow row)
{
    // Adds an ISO trade date, which the importer from makeIsoImporter reads, so a case only spells
    // out the cells it is about.
    row.emplace(ImportField::tradeDate, "2024-03-15");
    return row;
}

} // namespace

TEST(TransactionRowConversion, TypeKeywordsChooseTheKindAndTheSigns)
{
    struct Case {
        QString type;
        QString shares;
        QString cash;
        Kind::Case kind;
        QString expectedShares; // trade: sharesAdded
        QString expectedCash;   // trade: cashDisposed; transfer, adjustment, yield: the amount
        std::optional<YieldType> yieldType = std::nullopt;
    };
    // Keywords match without regard to case. Buy and Bought force positive shares and cash, and
    // Sell and Sold force negative, whatever the file's sign; "-10" bought becomes 10. Withdrawal
    // forces a negative transfer and Deposit a positive one, while Transfer keeps the file's sign.
    // Likewise Fees forces negative and Referral positive, while Interest keeps -2. Yields keep
    // the file's sign.
    const std::vector<Case> cases{
        {"Buy", "10", "100", Kind::Case::trade, "10", "100"},
        {"BOUGHT", "-10", "-100", Kind::Case::trade, "10", "100"},
        {"sell", "10", "100", Kind::Case::trade, "-10", "-100"},
        {"Sold", "-10", "-100", Kind::Case::trade, "-10", "-100"},
        {"Withdrawal", "", "100", Kind::Case::transfer, "", "-100"},
        {"Deposit", "", "-100", Kind::Case::transfer, "", "100"},
        {"Transfer", "", "-100", Kind::Case::transfer, "", "-100"},
        {"cash out", "", "0", Kind::Case::transfer, "", "0"},
        {"Fees", "", "5", Kind::Case::cashAdjustment, "", "-5"},
        {"Interest", "", "-2", Kind::Case::cashAdjustment, "", "-2"},
        {"Referral", "", "-3", Kind::Case::cashAdjustment, "", "3"},
        {"Dividend", "", "7", Kind::Case::yield, "", "7", YieldType::dividend},
        {"Capital Gains Dividend", "", "7", Kind::Case::yield, "", "7", YieldType::capitalGainsDividend},
        {"Reinvested dividend", "", "-7", Kind::Case::yield, "", "-7", YieldType::reinvestedDistribution},
        {"ROC", "", "7", Kind::Case::yield, "", "7", YieldType::returnOfCapital},
        {"Journal entry", "5", "", Kind::Case::journaledShares, "", ""},
        {"Journaled shares", "-5", "", Kind::Case::journaledShares, "", ""},
        {"Split 2:1", "5", "", Kind::Case::split, "", ""},
        {"consolidation", "5", "", Kind::Case::split, "", ""},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case makes back() that case's own transaction. Every row carries
        // sharesNet 10 and costBaseAdded 50, so split and journal rows, which need them, are not
        // refused.
        ImporterFixture fixture;
        auto importer = fixture.makeIsoImporter();
        const auto refused = convert(*importer, withDate(row({{ImportField::type, c.type},
                                                              {ImportField::symbol, "XYZ"},
                                                              {ImportField::numberOfShares, c.shares},
                                                              {ImportField::sharesNet, "10"},
                                                              {ImportField::costBaseAdded, "50"},
                                                              {ImportField::cashAmount, c.cash}})));
        ASSERT_FALSE(refused) << c.type.toStdString();
        const Kind& kind = importer->transactionsToRecord().back().kind;
        EXPECT_EQ(kind.kindCase(), c.kind) << c.type.toStdString();
        if (const auto* trade = kind.trade()) {
            EXPECT_EQ(trade->sharesAdded, dec(c.expectedShares.toStdString())) << c.type.toStdString();
            EXPECT_EQ(trade->cashDisposed, money("USD", c.expectedCash.toStdString())) << c.type.toStdString();
            // With no currency cell the cash is in USD, so the equivalent equals the cash amount
            // itself.
            EXPECT_EQ(trade->equivalentCashDisposed, dec(c.expectedCash.toStdString())) << c.type.toStdString();
        } else if (const auto* amount = kind.transferAmount() ? kind.transferAmount() : kind.cashAdjustmentAmount()) {
            EXPECT_EQ(*amount, money("USD", c.expectedCash.toStdString())) << c.type.toStdString();
        } else if (const auto* yield = kind.yield()) {
            EXPECT_EQ(yield->type, c.yieldType) << c.type.toStdString();
            EXPECT_EQ(yield->netAmount, money("USD", c.expectedCash.toStdString())) << c.type.toStdString();
            EXPECT_EQ(yield->netShares, dec("10")) << c.type.toStdString(); // sharesNet wins over numberOfShares
        }
    }
}

TEST(TransactionRowConversion, RefusesRowsForTheFirstProblem)
{
    struct Case {
        const char* what;
        ImportRow row;
        Code code;
    };
    // This buy row converts as it stands. Each case breaks one thing in it, so the code returned
    // names that one thing.
    const ImportRow buy = withDate(row({{ImportField::type, "buy"},
                                        {ImportField::symbol, "XYZ"},
                                        {ImportField::numberOfShares, "1"},
                                        {ImportField::cashAmount, "10"}}));
    const auto without = [](ImportRow r, ImportField field) {
        r.erase(field);
        return r;
    };
    const auto with = [](ImportRow r, ImportField field, QString text) {
        r[field] = std::move(text);
        return r;
    };
    // Type text is not trimmed, so " buy" is refused. Near forms such as "Dividends", "Purchase",
    // "Stock split" and "capital gains distribution" are refused as well. A symbol of only white
    // space counts as absent, as does an empty shares cell. Changing only the type to split fails
    // for lack of net shares. Changing it to journal, with one share added, fails for lack of a
    // cost base. With lowercase eur a rate is still demanded, and "x" there is refused as an
    // invalid rate. Under en_US, "1,5" and "1,3456" fail as partial numbers.
    const std::vector<Case> cases{
        {"no dates", without(buy, ImportField::tradeDate), Code::dateMissing},
        {"unreadable date", with(buy, ImportField::tradeDate, "someday"), Code::dateUnread},
        {"no type column", without(buy, ImportField::type), Code::typeMissing},
        {"leading space", with(buy, ImportField::type, " buy"), Code::unrecognizedType},
        {"plural", with(buy, ImportField::type, "Dividends"), Code::unrecognizedType},
        {"purchase", with(buy, ImportField::type, "Purchase"), Code::unrecognizedType},
        {"stock split", with(buy, ImportField::type, "Stock split"), Code::unrecognizedType},
        {"capital gains distribution", with(buy, ImportField::type, "capital gains distribution"),
         Code::unrecognizedType},
        {"empty symbol", with(buy, ImportField::symbol, " \n"), Code::symbolMissing},
        {"no symbol column", without(buy, ImportField::symbol), Code::symbolMissing},
        {"no shares", without(buy, ImportField::numberOfShares), Code::sharesMissing},
        {"empty shares cell", with(buy, ImportField::numberOfShares, ""), Code::sharesMissing},
        {"no cash column", without(buy, ImportField::cashAmount), Code::cashAmountMissing},
        {"split without net shares", with(buy, ImportField::type, "split"), Code::sharesMissing},
        {"journal adding shares without cost base", with(buy, ImportField::type, "journal"),
         Code::costBaseAdjustmentMissing},
        {"deposit without cash", without(with(buy, ImportField::type, "deposit"), ImportField::cashAmount),
         Code::cashAmountMissing},
        {"foreign buy without rate", with(buy, ImportField::cashCurrency, "EUR"), Code::equivalentAmountMissing},
        {"unknown currencies still need a rate",
         with(with(buy, ImportField::cashCurrency, "eur"), ImportField::exchangeRate, "x"), Code::invalidExchangeRate},
        // Numbers read other than whole, or text that is no number, before any check of their value.
        {"shares not a number", with(buy, ImportField::numberOfShares, "many"), Code::partialNumber},
        {"cash not a number", with(buy, ImportField::cashAmount, "NaN"), Code::partialNumber},
        {"shares with a second sign", with(buy, ImportField::numberOfShares, "--1"), Code::partialNumber},
        {"shares with a comma for the point", with(buy, ImportField::numberOfShares, "1,5"), Code::partialNumber},
        {"cash with digits after the number", with(buy, ImportField::cashAmount, "10 (2 lots)"), Code::partialNumber},
        {"rate with a comma for the point",
         with(with(buy, ImportField::cashCurrency, "EUR"), ImportField::exchangeRate, "1,3456"), Code::partialNumber},
    };
    for (const auto& c : cases) {
        ImporterFixture fixture;
        auto importer = fixture.makeIsoImporter();
        // Every case starts from a fresh importer given the same trade-date sample, with its
        // default currency code set to "none".
        importer->inspectSamples({{ImportField::tradeDate, {"2024-03-15"}}});
        auto configuration = importer->configuration();
        configuration.defaultCurrencyCode = "none";
        importer->setConfiguration(configuration);
        EXPECT_EQ(convert(*importer, c.row), c.code) << c.what;
        // A refused row adds nothing to the transactions to record.
        EXPECT_TRUE(importer->transactionsToRecord().empty()) << c.what;
    }
}

TEST(TransactionRowConversion, ErrorTextsQuoteWhatTheRowSaid)
{
    ImporterFixture fixture;
    auto importer = fixture.makeIsoImporter();
    try {
        importer->importRow(withDate(row({{ImportField::type, " BUY"}})));
        FAIL();
    } catch (const PortfolioTransactionsImporter::ImportError& error) {
        // The description quotes the type lowercased but keeps its leading space, so the stray
        // space stays visible to the reader.
        EXPECT_EQ(error.description(), "Transaction type “ buy” is not understood.");
    }
    // A rate cell with nothing in it holds no rate, rather than one that is not valid.
    for (const QString rate : {"0", "-1.2", "n/a", "", " \u200b"}) {
        // The importer is reused across rates because refused rows record nothing. Zero, negative
        // and non-numeric rates are each refused as not valid and quoted. An empty cell, or one
        // holding only a space and a zero-width space, is reported as missing and names the
        // column's title. QString::trimmed keeps U+200B, which is why that text is tested for on
        // its own.
        try {
            importer->importRow(withDate(row({{ImportField::type, "buy"},
                                              {ImportField::symbol, "XYZ"},
                                              {ImportField::numberOfShares, "1"},
                                              {ImportField::cashAmount, "10"},
                                              {ImportField::cashCurrency, "EUR"},
                                              {ImportField::exchangeRate, rate}})));
            ADD_FAILURE() << rate.toStdString();
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            EXPECT_EQ(error.code(), PortfolioTransactionsImporter::ImportError::Code::invalidExchangeRate);
            EXPECT_EQ(error.description(),
                      rate.trimmed().isEmpty() || rate == " \u200b"
                          ? QStringLiteral("The exchange rate is missing: its cell of the column “Exchange Rate” is "
                                           "empty.")
                          : "An exchange rate of " + rate + " is not valid.");
        }
    }
}

TEST(TransactionRowConversion, NumbersReadInPartNameTheirColumnAndTheCharacter)
{
    // The de_DE locale holds only for this test, and en_US returns when the variable leaves scope.
    // Here "0,8" reads as 0.8, but the "." in "$15.00" cannot stand where it is. The row is
    // therefore refused, naming the column title, the character and a number written the German
    // way.
    const ScopedLocale german("de_DE");
    ImporterFixture fixture;
    auto importer = fixture.makeIsoImporter();
    try {
        importer->importRow(withDate(row({{ImportField::type, "sell"},
                                          {ImportField::symbol, "XYZ"},
                                          {ImportField::numberOfShares, "0,8"},
                                          {ImportField::cashAmount, "$15.00"}})));
        FAIL();
    } catch (const PortfolioTransactionsImporter::ImportError& error) {
        EXPECT_EQ(error.description(),
                  "The Cash Amount “$15.00” does not read as one number: “.” cannot stand where it "
                  "is in a number written as your region’s settings write numbers, such as "
                  "“1.234,5”.");
    }
    // Written as the locale writes numbers, the same row reads.
    importer->importRow(withDate(row({{ImportField::type, "buy"},
                                      {ImportField::symbol, "XYZ"},
                                      {ImportField::numberOfShares, "0,8"},
                                      {ImportField::cashAmount, "1.015,00 $"}})));
    // Only the second row was recorded, because the refused one added nothing. Its "1.015,00 $"
    // reads as 1015, with the currency sign after the number.
    ASSERT_EQ(importer->transactionsToRecord().size(), 1u);
    const auto* trade = importer->transactionsToRecord().front().kind.trade();
    ASSERT_TRUE(trade);
    EXPECT_EQ(trade->sharesAdded, dec("0.8"));
    EXPECT_EQ(trade->cashDisposed, money("USD", "1015"));
}

TEST(TransactionRowConversion, ForeignAmountsTakeTheEquivalentOrTheRoundedRate)
{
    struct Case {
        const char* what;
        ImportRow extra;
        QString type;
        QString cash;
        QString expectedEquivalent;
    };
    // At a given rate, 1000 × 1.3456 = 1345.60. Next, 1 × 1.005 = 1.005 rounds half to even to
    // 1.00, which the sell makes -1.00. Then 1 × 1.015 = 1.015 rounds to 1.02. A given equivalent
    // wins over the rate and stays unrounded, taking the sign the kind forces: -7.125 becomes
    // 7.125 for a buy. An empty equivalent falls back to 10 × 2 = 20, and a dividend of -10 at 1.5
    // keeps its sign, -15.
    const std::vector<Case> cases{
        {"rate", row({{ImportField::exchangeRate, "1.3456"}}), "buy", "1000", "1345.60"},
        {"rate, half to even", row({{ImportField::exchangeRate, "1.005"}}), "sell", "1", "-1.00"},
        {"rate, half to even upwards", row({{ImportField::exchangeRate, "1.015"}}), "buy", "1", "1.02"},
        {"equivalent wins", row({{ImportField::exchangeRate, "2"}, {ImportField::equivalentAmount, "-7.125"}}), "buy",
         "10", "7.125"},
        {"empty equivalent comes from the rate",
         row({{ImportField::exchangeRate, "2"}, {ImportField::equivalentAmount, ""}}), "buy", "10", "20"},
        {"yield keeps its sign", row({{ImportField::exchangeRate, "1.5"}}), "dividend", "-10", "-15"},
    };
    for (const auto& c : cases) {
        ImporterFixture fixture;
        auto importer = fixture.makeIsoImporter();
        ImportRow r = withDate(row({{ImportField::type, c.type},
                                    {ImportField::symbol, "XYZ"},
                                    {ImportField::numberOfShares, "1"},
                                    {ImportField::cashAmount, c.cash},
                                    {ImportField::cashCurrency, "EUR"}}));
        // The extra cells name fields the base row lacks, so adding them changes no other cell.
        r.insert(c.extra.begin(), c.extra.end());
        ASSERT_FALSE(convert(*importer, r)) << c.what;
        const Kind& kind = importer->transactionsToRecord().back().kind;
        const Decimal equivalent =
            kind.trade() ? kind.trade()->equivalentCashDisposed : kind.yield()->equivalentNetAmount;
        EXPECT_EQ(equivalent, dec(c.expectedEquivalent.toStdString())) << c.what;
        // The cash amount keeps the cell's currency, EUR, whether the row became a trade or a
        // yield.
        EXPECT_EQ(kind.trade() ? kind.trade()->cashDisposed.currency : kind.yield()->netAmount.currency,
                  currency("EUR"))
            << c.what;
    }
}

TEST(TransactionRowConversion, CurrenciesFallBackToTheDefaultThenThePrimary)
{
    struct Case {
        std::optional<QString> cell;
        QString defaultCode;
        const char* expected;
    };
    // A code in the cell is read without regard to case, so "cad" gives CAD. An absent or blank
    // cell takes the configured default, so " " with EUR gives EUR. A default naming no currency
    // leaves USD, so "" with "nope" gives USD.
    for (const auto& c : std::vector<Case>{{"CAD", "EUR", "CAD"},
                                           {"cad", "EUR", "CAD"},
                                           {std::nullopt, "EUR", "EUR"},
                                           {" ", "EUR", "EUR"},
                                           {std::nullopt, "nope", "USD"},
                                           {"", "nope", "USD"}}) {
        ImporterFixture fixture;
        auto importer = fixture.makeIsoImporter();
        auto configuration = importer->configuration();
        configuration.defaultCurrencyCode = c.defaultCode;
        importer->setConfiguration(configuration);
        ImportRow r = withDate(row({{ImportField::type, "deposit"}, {ImportField::cashAmount, "1"}}));
        if (c.cell)
            r[ImportField::cashCurrency] = *c.cell;
        ASSERT_FALSE(convert(*importer, r)) << c.expected;
        EXPECT_EQ(importer->transactionsToRecord().back().kind.transferAmount()->currency, currency(c.expected));
    }
}

// A currency cell names its currency however it is spaced, cased or signed, or the row is refused naming its text;
// only a cell with nothing in it takes the portfolio's.
TEST(TransactionRowConversion, ACurrencyCellIsReadAsAPersonReadsIt)
{
    // Cases come from currencyCellTexts, each read under its own locale. A refusal must start with
    // the visible form of the cell text followed by the case's refusal words, and a case with no
    // refusal words fails if refused. A case with no code compares against "(refused)", so
    // importing it fails.
    for (const CurrencyCellText& c : currencyCellTexts()) {
        const ScopedLocale scoped(c.locale);
        const std::string what = std::string(c.locale) + " “" + c.text.toStdString() + "”";
        ImporterFixture fixture;
        auto importer = fixture.makeIsoImporter();
        const ImportRow r = withDate(row(
            {{ImportField::type, "deposit"}, {ImportField::cashAmount, "5000"}, {ImportField::cashCurrency, c.text}}));
        try {
            importer->importRow(r);
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            const QString expected = QStringLiteral("The currency “%1” %2").arg(visibleText(c.text), c.refusal);
            EXPECT_TRUE(c.refusal && error.description().startsWith(expected))
                << what << ": " << error.description().toStdString();
            continue;
        }
        const CurrencyAmount& recorded = *importer->transactionsToRecord().back().kind.transferAmount();
        EXPECT_EQ(recorded.currency.code.toStdString(), c.code ? c.code : "(refused)") << what;
        EXPECT_EQ(recorded.amount, dec("5000")) << what;
    }
}

TEST(TransactionRowConversion, DatesNotesEquitiesAndEmptyCells)
{
    ImporterFixture fixture;
    auto importer = fixture.makeIsoImporter();
    // records refers to the importer's own list, so back() is always the latest conversion, and
    // the list grows by one per accepted row, reaching 4.
    const auto& records = importer->transactionsToRecord();

    // Only a settlement date: it is the trade date too. An empty cash cell of a mapped column is zero.
    ASSERT_FALSE(convert(*importer, row({{ImportField::settlementDate, "2024-03-18"},
                                         {ImportField::type, "deposit"},
                                         {ImportField::symbol, "  Wire from savings "},
                                         {ImportField::cashAmount, ""}})));
    // Dates are compared as the start of that day in a default Calendar. The deposit's symbol
    // cell, spaces and all, becomes its note.
    EXPECT_EQ(records.back().tradeDate, Calendar().startOfDay(day(2024, 3, 18)));
    EXPECT_EQ(records.back().settlementDate, records.back().tradeDate);
    EXPECT_EQ(records.back().note, "  Wire from savings ");
    EXPECT_EQ(records.back().kind.transferAmount()->amount, dec("0"));

    // A trade takes the first word of the symbol as identifier, and never the symbol as note.
    ASSERT_FALSE(convert(*importer, row({{ImportField::tradeDate, "2024-03-15"},
                                         {ImportField::settlementDate, "2024-03-19"},
                                         {ImportField::type, "buy"},
                                         {ImportField::symbol, " xyz\tSome Company"},
                                         {ImportField::numberOfShares, "3"},
                                         {ImportField::cashAmount, "30"},
                                         {ImportField::note, ""}})));
    const auto& trade = *records.back().kind.trade();
    // " xyz\tSome Company" yields XYZ, the first word after the leading white space in capitals,
    // which is the equity the fixture's provider returns. The empty note cell gives no note.
    EXPECT_EQ(trade.equity, fixture.provider->equityInfo("XYZ"));
    EXPECT_EQ(trade.equity->symbol(), "XYZ");
    EXPECT_FALSE(records.back().note);
    EXPECT_EQ(records.back().settlementDate, Calendar().startOfDay(day(2024, 3, 19)));

    // A note of white space is a note; a journal removing shares needs no cost base.
    ASSERT_FALSE(convert(*importer, row({{ImportField::tradeDate, "2024-03-15"},
                                         {ImportField::type, "journal"},
                                         {ImportField::symbol, "XYZ"},
                                         {ImportField::numberOfShares, "-2"},
                                         {ImportField::note, " "}})));
    EXPECT_EQ(records.back().note, " ");
    // A journal that removes shares stores no cost base at all, which differs from the zero stored
    // below for an empty cell when shares are added.
    EXPECT_FALSE(records.back().kind.journaledShares()->costBaseAdded);

    // A journal adding shares with an empty cost base cell adds a cost base of zero, as files written without one
    // hold it.
    ASSERT_FALSE(convert(*importer, row({{ImportField::tradeDate, "2024-03-15"},
                                         {ImportField::type, "journal"},
                                         {ImportField::symbol, "XYZ"},
                                         {ImportField::numberOfShares, "2"},
                                         {ImportField::costBaseAdded, ""}})));
    EXPECT_EQ(records.back().kind.journaledShares()->costBaseAdded, dec("0"));
    EXPECT_EQ(records.size(), 4u);
}

// The symbols the equity search box offers as typed: a file's symbol cell names the same equity, in capitals, in
// every locale; a cell of spaces names none, and letters that pass for another symbol's are refused, saying why.
TEST(TransactionRowConversion, ASymbolCellNamesTheEquityTheSearchBoxOffers)
{
    // Each locale holds for the whole inner loop, and every symbol text gets a fresh importer. A
    // text with no imported symbol must be refused as lookAlikeSymbol when its case names a
    // refusal, and otherwise as symbolMissing. Where a case names an offered symbol, the imported
    // one must equal it too.
    for (const char* locale : {"en_US", "en_CA", "fr_FR", "ja_JP"}) {
        const ScopedLocale scoped(locale);
        for (const SymbolText& c : symbolTexts()) {
            ImporterFixture fixture;
            auto importer = fixture.makeIsoImporter();
            const std::optional<Code> refused = convert(*importer, withDate(row({{ImportField::type, "buy"},
                                                                                 {ImportField::symbol, c.text},
                                                                                 {ImportField::numberOfShares, "3"},
                                                                                 {ImportField::cashAmount, "30"}})));
            const std::string what = std::string(locale) + " “" + c.text.toStdString() + "”";
            if (!c.imported) {
                EXPECT_EQ(refused, c.refusal ? Code::lookAlikeSymbol : Code::symbolMissing) << what;
                continue;
            }
            ASSERT_FALSE(refused) << what;
            const auto& equity = importer->transactionsToRecord().back().kind.trade()->equity;
            EXPECT_EQ(equity->symbol().toStdString(), c.imported) << what;
            if (c.offered) {
                EXPECT_EQ(equity->symbol().toStdString(), c.offered) << what;
            }
        }
    }
}

TEST(TransactionRowConversion, WithoutAManagerThereIsNoEquity)
{
    ImporterFixture fixture;
    auto importer = fixture.makeIsoImporter();
    fixture.manager.reset();
    // After the fixture's manager is reset, the importer made earlier finds no equity, so even XYZ
    // is refused as symbolMissing. The row also lacks shares and cash, yet that code comes back,
    // which shows the symbol is checked before them.
    EXPECT_EQ(convert(*importer, withDate(row({{ImportField::type, "buy"}, {ImportField::symbol, "XYZ"}}))),
              Code::symbolMissing);
}
