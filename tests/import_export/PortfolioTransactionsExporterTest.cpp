/*
 * Checks that PortfolioTransactionsExporter turns portfolio transactions into rows of cell texts,
 * one row per entry, across sixteen fields in a fixed order. The first test books entries through
 * the fixture's manager, so the ledger supplies the running shares, cash and cost base. The second
 * builds entries by hand to show which cells stay empty when those values are unset or the entry
 * has no portfolio. The third probes how type names and rates are chosen at the edges, and the
 * last covers field names and column titles. An empty cell reads as "-", both from rowTexts and
 * from cellText through value_or.
 */
#include "PortfolioTransactionsExporter.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "ExporterTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::currency;
using test::day;
using test::dec;
using test::rowTexts;
using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;
using Rows = std::vector<std::vector<std::string>>;

CurrencyAmount euros(const char* amount)
{
    return {currency("EUR"), dec(amount)};
}

// Uses the one date as both trade and settlement date, which is why every expected row repeats its
// date in the first two columns.
BasicTransaction on(Date date, Kind kind, std::optional<QString> note = std::nullopt)
{
    return BasicTransaction{std::move(kind), date, date, std::move(note)};
}

TEST(PortfolioTransactionsExporter, WritesEveryKindWithTheLedgersRunningValues)
{
    test::ExportFixture f;
    // The entries go through the manager into the fixture's portfolio in date order, so each row's
    // sharesNet, cashNet and costBaseNet come from the ledger and not from the test.
    const auto entries = f.manager->addTransactions(
        {
            on(day(2026, 1, 2), Kind::transfer(euros("2000"))),
            on(day(2026, 1, 5), Kind::Trade{f.xyz, euros("1000"), dec("1350"), dec("10")}),
            on(day(2026, 2, 2), Kind::Trade{f.xyz, euros("-600"), dec("-810"), dec("-4")}, "sold \"some\", at last"),
            on(day(2026, 3, 2), Kind::Split{f.xyz, dec("6"), dec("12")}),
            on(day(2026, 3, 9), Kind::Yield{YieldType::dividend, f.xyz, std::nullopt, euros("12.30"), dec("16.61")}),
            on(day(2026, 3, 10),
               Kind::Yield{YieldType::reinvestedDistribution, f.xyz, dec("12"), euros("8"), dec("10.80")}),
            on(day(2026, 3, 11), Kind::cashAdjustment(euros("-2.30"))),
            on(day(2026, 3, 12), Kind::transfer(euros("-10"))),
            on(day(2026, 3, 13), Kind::JournaledShares{f.xyz, dec("3"), dec("400")}),
        },
        f.portfolio, nullptr);
    // Through the ledger, the buy of 10 shares for €1,000 ($1,350) leaves €1,000 of cash. Selling
    // 4 removes 4/10 of the cost base, $540, so the $810 received gives a $270 gain and $810 of
    // cost base remains. The split from 6 to 12 adds no cost base. The reinvested $10.80 raises it
    // to $820.80 without moving cash, and the journal of 3 shares at $400 brings it to $1,220.80
    // over 15 shares.
    const auto exporter = PortfolioTransactionsExporter::make(entries, f.portfolio, nullptr);
    ASSERT_EQ(exporter->totalNumberOfItems(), 9);
    EXPECT_EQ(exporter->defaultFilename(), "Retirement");
    EXPECT_FALSE(exporter->titleForSavePanel());

    // tradeDate, settlementDate, type, symbol, numberOfShares, sharesNet, cashAdded, cashNet, cashCurrency,
    // exchangeRate, equivalentAmount, equivalentCurrency, costBaseAdded, costBaseNet, capitalGain, note
    const Rows expected{
        {"1/2/2026", "1/2/2026", "Transfer In", "-", "-", "-", "€2,000.00", "€2,000.00", "EUR", "-", "-", "-", "-", "-",
         "-", "-"},
        {"1/5/2026", "1/5/2026", "Buy", "XYZ", "10", "10", "(€1,000.00)", "€1,000.00", "EUR", "1.35", "($1,350.00)", "USD",
         "$1,350.00", "$1,350.00", "-", "-"},
        {"2/2/2026", "2/2/2026", "Sell", "XYZ", "(4)", "6", "€600.00", "€1,600.00", "EUR", "1.35", "$810.00", "USD",
         "($540.00)", "$810.00", "$270.00", "sold \"some\", at last"},
        {"3/2/2026", "3/2/2026", "Split", "XYZ", "6", "12", "-", "-", "-", "-", "-", "USD", "$0.00", "$810.00", "-", "-"},
        // The ledger fills in the shares a dividend without a count is paid on.
        {"3/9/2026", "3/9/2026", "Dividend", "XYZ", "12", "12", "€12.30", "€1,612.30", "EUR", "1.35041", "$16.61", "USD",
         "$0.00", "$810.00", "-", "-"},
        {"3/10/2026", "3/10/2026", "Reinvested Distribution", "XYZ", "12", "12", "€8.00", "€1,612.30", "EUR", "1.35",
         "$10.80", "USD", "$10.80", "$820.80", "-", "-"},
        {"3/11/2026", "3/11/2026", "Cash Adjustment", "-", "-", "-", "(€2.30)", "€1,610.00", "EUR", "-", "-", "-", "-", "-",
         "-", "-"},
        {"3/12/2026", "3/12/2026", "Transfer Out", "-", "-", "-", "(€10.00)", "€1,600.00", "EUR", "-", "-", "-", "-", "-",
         "-", "-"},
        {"3/13/2026", "3/13/2026", "Journal", "XYZ", "3", "15", "-", "-", "-", "-", "-", "USD", "$400.00", "$1,220.80", "-",
         "-"},
    };
    // A rate is the equivalent divided by the cash amount, shown with two to five decimals. For
    // example, 1350/1000 gives 1.35, and 16.61/12.30 = 1.350406… gives 1.35041. Outflows show in
    // parentheses. The note's quotes and comma come back exactly as written, with no quoting
    // added.
    for (size_t row = 0; row < expected.size(); ++row)
        EXPECT_EQ(rowTexts(*exporter, static_cast<int64_t>(row)), expected[row]) << "row " << row;
}

TEST(PortfolioTransactionsExporter, EntriesBeforeRecalculationOrWithoutPortfolioLeaveThoseCellsEmpty)
{
    test::ExportFixture f;
    const auto trade = Kind::Trade{f.xyz, euros("1000"), dec("1350"), dec("10")};
    // The pending entry keeps the fixture's portfolio, but none of its running values are set. Its
    // sharesNet, cashNet and cost base cells therefore print "-", while cells taken from the
    // transaction itself, including the equivalent, still print.
    auto pending = std::make_shared<PortfolioTransaction>(on(day(2026, 1, 5), trade), f.portfolio, true);
    // The orphan has running values set by hand but no portfolio. Its share and cash nets print,
    // while the equivalent, the portfolio currency, the cost base and the gain stay "-", even with
    // costBasePrior set. The rate needs only the two amounts, so 1.35 still shows.
    auto orphan = std::make_shared<PortfolioTransaction>(on(day(2026, 1, 5), trade), std::weak_ptr<Portfolio>(), true);
    orphan->sharesNet = dec("10");
    orphan->cashNet = dec("-1000");
    orphan->costBasePrior = dec("0");
    const auto exporter = PortfolioTransactionsExporter::make({pending, orphan}, f.portfolio, nullptr);

    EXPECT_EQ(rowTexts(*exporter, 0),
              (std::vector<std::string>{"1/5/2026", "1/5/2026", "Buy", "XYZ", "10", "-", "(€1,000.00)", "-", "EUR", "1.35",
                                        "($1,350.00)", "USD", "-", "-", "-", "-"}));
    EXPECT_EQ(rowTexts(*exporter, 1),
              (std::vector<std::string>{"1/5/2026", "1/5/2026", "Buy", "XYZ", "10", "10", "(€1,000.00)", "(€1,000.00)",
                                        "EUR", "1.35", "-", "-", "-", "-", "-", "-"}));
}

TEST(PortfolioTransactionsExporter, TypeNamesCompareStrictly)
{
    test::ExportFixture f;
    struct Case {
        Kind kind;
        const char* type;
        const char* rate;
        const char* shares;
    };
    // A zero cash leg has no rate.
    const std::vector<Case> cases{
        {Kind::Trade{f.xyz, euros("0"), dec("0"), dec("0")}, "Sell", "-", "0"},
        {Kind::Trade{f.xyz, euros("1"), dec("1"), dec("0.0001")}, "Buy", "1.00", "0.0001"},
        {Kind::transfer(euros("0")), "Transfer Out", "-", "-"},
        {Kind::Split{f.xyz, dec("100"), dec("100")}, "Consolidation", "-", "100"},
        {Kind::Split{f.xyz, dec("2"), dec("1")}, "Consolidation", "-", "2"},
        {Kind::Yield{YieldType::capitalGainsDividend, f.xyz, {}, euros("0"), dec("1")}, "Cap. Gains Dividend", "-",
         "-"},
        {Kind::Yield{YieldType::returnOfCapital, f.xyz, {}, euros("3"), dec("1")}, "Return of Capital", "0.33333", "-"},
        {Kind::Yield{YieldType::dividend, f.xyz, {}, euros("2"), dec("3")}, "Dividend", "1.50", "-"},
    };
    // No ledger fills in share counts here, so a yield built without a count shows "-" for its
    // shares.
    std::vector<std::shared_ptr<PortfolioTransaction>> entries;
    for (const Case& c : cases)
        entries.push_back(std::make_shared<PortfolioTransaction>(on(day(2026, 1, 5), c.kind), f.portfolio, false));
    const auto exporter = PortfolioTransactionsExporter::make(entries, f.portfolio, nullptr);
    using Field = PortfolioTransactionsExportField;
    // Types are chosen by strict comparison: zero shares traded is a Sell, a zero transfer is
    // Transfer Out, and a split whose second count is not above its first is a Consolidation, 100
    // to 100 included. For rates, 1/1 gives 1.00, 3/2 gives 1.50 and 1/3 gives 0.33333, while a
    // zero cash amount gives no rate at all.
    for (size_t row = 0; row < cases.size(); ++row) {
        EXPECT_EQ(exporter->cellText(static_cast<int64_t>(row), Field::type), cases[row].type) << row;
        EXPECT_EQ(exporter->cellText(static_cast<int64_t>(row), Field::exchangeRate).value_or("-"), cases[row].rate)
            << row;
        EXPECT_EQ(exporter->cellText(static_cast<int64_t>(row), Field::numberOfShares).value_or("-"), cases[row].shares)
            << row;
    }
}

TEST(PortfolioTransactionsExporter, SchemaNamesAndTitles)
{
    test::ExportFixture f;
    const auto exporter = PortfolioTransactionsExporter::make({}, f.portfolio, nullptr);
    EXPECT_EQ(exporter->allFieldNames(),
              (QStringList{"tradeDate", "settlementDate", "type", "symbol", "numberOfShares", "sharesNet", "cashAdded",
                           "cashNet", "cashCurrency", "exchangeRate", "equivalentAmount", "equivalentCurrency",
                           "costBaseAdded", "costBaseNet", "capitalGain", "note"}));
    QStringList titles;
    for (const QString& name : exporter->allFieldNames())
        titles.append(exporter->columnTitleForFieldName(name));
    // Six titles, from the exchange rate through the capital gain, end in a space and a dagger
    // (U+2020).
    EXPECT_EQ(titles, (QStringList{"Trade Date", "Settlement Date", "Transaction Type", "Symbol", "Number of Shares",
                                   "Shares Net", "Cash Amount", "Cash Net", "Transaction Currency",
                                   "Exchange Rate \u2020", "Equivalent Amount \u2020", "Portfolio Currency \u2020",
                                   "Cost Base Added \u2020", "Cost Base Net \u2020", "Capital Gain \u2020", "Note"}));
    // An unknown field name yields an empty title and no value rather than an error.
    EXPECT_EQ(exporter->columnTitleForFieldName("unknown"), "");
    EXPECT_EQ(exporter->valueForFieldName(0, "unknown"), std::nullopt);
}

} // namespace
} // namespace quorvel
