/*
 * Checks how the transactions exporter keeps, loads and applies its configuration, and how that
 * configuration changes the texts of its cells. The fixture holds one sale and a user-defaults
 * store in a temporary folder. Each test makes exporters with that store or with none, changes
 * their configuration and reads `cellText` of row 0. A configuration change is handled in a later
 * turn of the event loop, so the tests spin the loop before they read a cell or the store.
 */
#include "PortfolioTransactionsExporter.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "EventLoop.h"
#include "ExporterTestSupport.h"
#include "UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::currency;
using test::day;
using test::dec;
using Field = PortfolioTransactionsExportField;
using Configuration = PortfolioExporter::Configuration;
using Kind = BasicTransaction::Kind;

// The user-defaults key where the exporter keeps its configuration as JSON; the tests read and
// overwrite this key directly.
const QString kKey = QStringLiteral("portfolioTransactionsExportConfiguration");

// A sale of 1,234.5 shares for EUR 9,876.5 (USD 12,345.625 equivalent) on 31 December 2024, in a portfolio
// of its own, and an isolated user-defaults store.
struct ExporterFixture : test::ExportFixture {
    // Must be declared before `defaults`: members are initialised in declaration order, and
    // `defaults` takes its path from this folder.
    QTemporaryDir directory;
    UserDefaults defaults{directory.filePath("defaults.ini")};
    // The trade's money and share count are negative, yet the tests expect the cash column
    // positive and the shares in parentheses; the exchange rate is 12,345.625 / 9,876.5 = 1.25.
    std::shared_ptr<PortfolioTransaction> sale = std::make_shared<PortfolioTransaction>(
        BasicTransaction{Kind::Trade{xyz, {currency("EUR"), dec("-9876.5")}, dec("-12345.625"), dec("-1234.5")},
                         day(2024, 12, 31), day(2024, 12, 31), std::nullopt},
        portfolio, false);

    // With a null store the exporter starts from the defaults and writes nothing back, as the
    // second test checks.
    std::shared_ptr<PortfolioTransactionsExporter> make(UserDefaults* store)
    {
        return PortfolioTransactionsExporter::make({sale}, portfolio, store);
    }
};

// Reads row 0; "-" stands for a cell with no text, so a failure message shows a value rather than
// an empty optional.
std::string cell(const PortfolioTransactionsExporter& exporter, Field field)
{
    return exporter.cellText(0, field).value_or(QStringLiteral("-")).toStdString();
}

TEST(PortfolioExporter, StartsFromTheDefaultsWithoutAStoredRecord)
{
    ExporterFixture f;
    const auto exporter = f.make(&f.defaults);
    const Configuration& c = exporter->configuration();
    EXPECT_EQ(c.fieldDelimiter, ImportExportFieldDelimiter::comma);
    EXPECT_TRUE(c.includesHeaderRow);
    EXPECT_TRUE(c.fieldOrder.isEmpty());
    EXPECT_FALSE(c.useDateFormatString);
    EXPECT_EQ(c.dateFormatString, "yyyy-MM-dd");
    EXPECT_TRUE(c.negativeNumbersAccountingStyle);
    EXPECT_TRUE(c.includeThousandsSeparator);
    EXPECT_TRUE(c.includeCurrencySymbol);
    EXPECT_EQ(cell(*exporter, Field::tradeDate), "12/31/2024");
    EXPECT_EQ(cell(*exporter, Field::numberOfShares), "(1,234.5)");
    EXPECT_EQ(cell(*exporter, Field::cashAdded), "€9,876.50");
    // 12,345.625 is exactly halfway, and rounding half to even to two digits gives .62, not .63.
    EXPECT_EQ(cell(*exporter, Field::equivalentAmount), "$12,345.62");
    EXPECT_EQ(cell(*exporter, Field::exchangeRate), "1.25");
}

TEST(PortfolioExporter, KeepsItsOptionsInUserDefaultsAcrossExporters)
{
    ExporterFixture f;
    Configuration chosen;
    chosen.fieldDelimiter = ImportExportFieldDelimiter::tab;
    chosen.includesHeaderRow = false;
    chosen.fieldOrder = {"note", "type"};
    chosen.useDateFormatString = true;
    chosen.dateFormatString = "d MMM y";
    chosen.negativeNumbersAccountingStyle = false;
    chosen.includeThousandsSeparator = false;
    chosen.includeCurrencySymbol = false;
    {
        const auto exporter = f.make(&f.defaults);
        exporter->setConfiguration(chosen);
        // Gives the deferred change a turn to be handled before the exporter goes out of scope, so
        // the store holds the record read below.
        test::spinFor(std::chrono::milliseconds(20));
    }
    const auto stored = f.defaults.stringForKey(kKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, "{\"fieldDelimiter\":\"tab\",\"includesHeaderRow\":false,\"fieldOrder\":[\"note\",\"type\"],"
                       "\"useDateFormatString\":true,\"dateFormatString\":\"d MMM y\","
                       "\"negativeNumbersAccountingStyle\":false,\"includeThousandsSeparator\":false,"
                       "\"includeCurrencySymbol\":false}");
    const auto next = f.make(&f.defaults);
    EXPECT_EQ(next->configuration(), chosen);
    // "d MMM y" turns 2024-12-31 into "31 Dec 2024", which shows that the stored date format is in
    // force for the new exporter.
    EXPECT_EQ(cell(*next, Field::tradeDate), "31 Dec 2024");

    // Without a store nothing is read or written.
    {
        const auto unstored = f.make(nullptr);
    }
    // An exporter without a store starts from the defaults even though a record is stored, and the
    // one made and destroyed above left the record as it was.
    EXPECT_EQ(f.make(nullptr)->configuration(), Configuration());
    EXPECT_EQ(f.defaults.stringForKey(kKey), stored);
}

TEST(PortfolioExporter, AnIncompleteOrMalformedStoredRecordGivesTheDefaults)
{
    const QStringList keys{"fieldDelimiter",
                           "includesHeaderRow",
                           "fieldOrder",
                           "useDateFormatString",
                           "dateFormatString",
                           "negativeNumbersAccountingStyle",
                           "includeThousandsSeparator",
                           "includeCurrencySymbol"};
    // The trailing "unknown" member makes every known key, the last one included, followed by a
    // comma, which the removal below relies on.
    const QString complete = "{\"fieldDelimiter\":\"tab\",\"includesHeaderRow\":false,\"fieldOrder\":[\"note\"],"
                             "\"useDateFormatString\":true,\"dateFormatString\":\"d\","
                             "\"negativeNumbersAccountingStyle\":false,\"includeThousandsSeparator\":false,"
                             "\"includeCurrencySymbol\":false,\"unknown\":1}";
    QStringList records;
    for (const QString& key : keys) {
        // The member dropped: it sits between `"key":` and the next comma.
        QString without = complete;
        const qsizetype start = without.indexOf("\"" + key + "\"");
        // Cuts from the key's opening quote through the next comma, comma included; for
        // "fieldOrder" that removes `"fieldOrder":["note"],`, since the array holds no comma.
        without.remove(start, without.indexOf(',', start) - start + 1);
        records.append(without);
    }
    // Besides the eight records that each lack one key: a record with "semicolon" as the
    // delimiter, text that is not JSON, a JSON array, and a null date format; each must give the
    // defaults.
    records << "{\"fieldDelimiter\":\"semicolon\"," + complete.mid(23) << "not json"
            << "[1,2]" << QString(complete).replace("\"d\"", "null");

    ExporterFixture f;
    f.defaults.set(complete, kKey);
    EXPECT_EQ(f.make(nullptr)->configuration(), Configuration());
    // The complete record is accepted, and its unknown member is ignored.
    EXPECT_EQ(f.make(&f.defaults)->configuration().fieldOrder, QStringList{"note"}); // extra keys are ignored
    for (const QString& record : records) {
        f.defaults.set(record, kKey);
        EXPECT_EQ(f.make(&f.defaults)->configuration(), Configuration()) << record.toStdString();
    }
}

TEST(PortfolioExporter, AChangeIsHandledInALaterTurnOnceAndOnlyWhenItDiffers)
{
    ExporterFixture f;
    const auto exporter = f.make(nullptr);
    std::vector<std::string> seen; // the share count as the callback sees it
    exporter->didChangeConfiguration = [&](const ImportExportConfiguration& configuration) {
        EXPECT_TRUE(configuration.isEqual(exporter->configuration()));
        seen.push_back(cell(*exporter, Field::numberOfShares));
    };

    // Equal to the starting configuration, so this call must not lead to a callback.
    exporter->setConfiguration(Configuration());
    Configuration plain;
    plain.negativeNumbersAccountingStyle = false;
    exporter->setConfiguration(plain);
    // Nothing is reported within the same turn as the change.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(test::spinUntil([&] { return !seen.empty(); }));
    test::spinFor(std::chrono::milliseconds(20));
    // One entry only: the first call changed nothing. The callback already sees the new
    // formatting, "-1,234.5" instead of "(1,234.5)".
    EXPECT_EQ(seen, std::vector<std::string>{"-1,234.5"});

    // The same configuration again, by the other setter, must not report a change.
    exporter->setAnyConfiguration(plain);
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.size(), 1u);
}

TEST(PortfolioExporter, FormattersFollowTheOptions)
{
    struct Case {
        bool accounting, grouping, symbol;
        const char* shares;
        const char* cash;
        const char* equivalent;
    };
    // The currency styles round money to the currency's digits, half to even; the plain style keeps them all.
    const std::vector<Case> cases{
        {true, true, true, "(1,234.5)", "€9,876.50", "$12,345.62"},
        {true, true, false, "(1,234.5)", "9,876.50", "12,345.62"},
        {false, true, true, "-1,234.5", "€9,876.50", "$12,345.62"},
        {false, false, false, "-1234.5", "9876.50", "12345.625"},
        {true, false, true, "(1234.5)", "€9876.50", "$12345.62"},
    };
    ExporterFixture f;
    const auto exporter = f.make(nullptr);
    // A purchase makes negative money.
    const auto purchase = std::make_shared<PortfolioTransaction>(
        BasicTransaction{Kind::Trade{f.xyz, {currency("EUR"), dec("9876.5")}, dec("12345.625"), dec("1234.5")},
                         day(2024, 12, 31), day(2024, 12, 31), std::nullopt},
        f.portfolio, false);
    // The purchase's equivalent must come out negative, in parentheses or with a minus sign,
    // depending on the accounting option.
    const auto buyer = PortfolioTransactionsExporter::make({purchase}, f.portfolio, nullptr);
    for (const Case& c : cases) {
        Configuration configuration;
        configuration.negativeNumbersAccountingStyle = c.accounting;
        configuration.includeThousandsSeparator = c.grouping;
        configuration.includeCurrencySymbol = c.symbol;
        exporter->setConfiguration(configuration);
        buyer->setConfiguration(configuration);
        test::spinFor(std::chrono::milliseconds(10));
        // A label such as "110" names the case (accounting, grouping, symbol) in a failure
        // message.
        const std::string label = std::to_string(c.accounting) + std::to_string(c.grouping) + std::to_string(c.symbol);
        EXPECT_EQ(cell(*exporter, Field::numberOfShares), c.shares) << label;
        EXPECT_EQ(cell(*exporter, Field::cashAdded), c.cash) << label;
        const std::string negative =
            c.accounting ? "(" + std::string(c.equivalent) + ")" : "-" + std::string(c.equivalent);
        EXPECT_EQ(cell(*buyer, Field::equivalentAmount), negative) << label;
    }

    Configuration custom;
    custom.useDateFormatString = true;
    exporter->setConfiguration(custom);
    test::spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(cell(*exporter, Field::tradeDate), "2024-12-31"); // the calendar year, not the week-based one
    exporter->setConfiguration(Configuration());
    test::spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(cell(*exporter, Field::tradeDate), "12/31/2024");
}

TEST(PortfolioExporter, CurrencyStylesRoundMoneyToTheCurrencysDigitsHalfToEven)
{
    struct Case {
        const char* code;
        const char* amount;
        bool accounting, symbol;
        const char* text;
    };
    // Half to even: 0.125 → 0.12 and 0.135 → 0.14; JPY has no minor digits, so 1234.5 → 1,234 and
    // 1235.5 → 1,236. With neither accounting nor symbol the amount is shown unrounded but still
    // grouped.
    const std::vector<Case> cases{
        {"USD", "333.333333333", true, true, "$333.33"},
        {"USD", "333.333333333", false, true, "$333.33"},
        {"USD", "333.333333333", false, false, "333.333333333"},
        {"USD", "0.125", true, false, "0.12"},
        {"USD", "0.135", false, true, "$0.14"},
        {"USD", "-0.125", true, true, "($0.12)"},
        {"JPY", "1234.5", true, true, "¥1,234"},
        {"JPY", "1235.5", false, true, "¥1,236"},
        {"JPY", "1234.5", false, false, "1,234.5"},
    };
    ExporterFixture f;
    for (const Case& c : cases) {
        // A sale brings the amount in.
        const auto sale = std::make_shared<PortfolioTransaction>(
            BasicTransaction{Kind::Trade{f.xyz, {currency(c.code), -dec(c.amount)}, dec("-1"), dec("-1")},
                             day(2024, 12, 31), day(2024, 12, 31), std::nullopt},
            f.portfolio, false);
        const auto exporter = PortfolioTransactionsExporter::make({sale}, f.portfolio, nullptr);
        Configuration configuration;
        configuration.negativeNumbersAccountingStyle = c.accounting;
        configuration.includeCurrencySymbol = c.symbol;
        exporter->setConfiguration(configuration);
        test::spinFor(std::chrono::milliseconds(10));
        EXPECT_EQ(cell(*exporter, Field::cashAdded), c.text) << c.code << " " << c.amount << " " << c.accounting;
    }
}

// One export writes money of several currencies cell after cell: each cell in its own currency's symbol and
// digits, whichever currency the cell before it had.
TEST(PortfolioExporter, MoneyOfSeveralCurrenciesKeepsEachCurrencysSymbolAndDigits)
{
    ExporterFixture f;
    // Each sale has the equivalent -100.125, which must come out as $100.12 whatever the cell's
    // currency.
    const auto saleIn = [&](const char* code, const char* amount) {
        return std::make_shared<PortfolioTransaction>(
            BasicTransaction{Kind::Trade{f.xyz, {currency(code), -dec(amount)}, dec("-100.125"), dec("-1")},
                             day(2024, 12, 31), day(2024, 12, 31), std::nullopt},
            f.portfolio, false);
    };
    // JPY, then EUR, then JPY again, so a cell that follows a cell of another currency must still
    // get its own symbol and digits.
    const auto exporter = PortfolioTransactionsExporter::make(
        {saleIn("JPY", "1234.5"), saleIn("EUR", "9876.5"), saleIn("JPY", "1235.5")}, f.portfolio, nullptr);
    const auto text = [&](int64_t row, Field field) {
        return exporter->cellText(row, field).value_or(QStringLiteral("-")).toStdString();
    };
    // The second round runs after the configuration was reset to the defaults, which checks that
    // symbols and digits come back.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(text(0, Field::cashAdded), "¥1,234");
        EXPECT_EQ(text(0, Field::equivalentAmount), "$100.12");
        EXPECT_EQ(text(1, Field::cashAdded), "€9,876.50");
        EXPECT_EQ(text(2, Field::cashAdded), "¥1,236");
        EXPECT_EQ(text(2, Field::equivalentAmount), "$100.12");
        // The options apply to the money of every currency alike.
        Configuration configuration;
        configuration.includeCurrencySymbol = false;
        exporter->setConfiguration(configuration);
        test::spinFor(std::chrono::milliseconds(10));
        EXPECT_EQ(text(0, Field::cashAdded), "1,234");
        EXPECT_EQ(text(1, Field::cashAdded), "9,876.50");
        exporter->setConfiguration(Configuration());
        test::spinFor(std::chrono::milliseconds(10));
    }
}

TEST(PortfolioExporter, TheAccessoryIsMadeOnceAndShownEveryChange)
{
    struct FakeAccessory : PortfolioExporter::Accessory {
        std::vector<Configuration>* shown;
        QWidget* view() override { return nullptr; }
        void showConfiguration(const Configuration& configuration) override { shown->push_back(configuration); }
    };
    std::vector<Configuration> shown;
    int made = 0;
    // The accessory is not made when the exporter is made, only when its view controller is first
    // asked for; it is then shown the configuration already set.
    PortfolioExporter::setAccessoryFactory([&](PortfolioExporter&) {
        ++made;
        auto accessory = std::make_unique<FakeAccessory>();
        accessory->shown = &shown;
        return accessory;
    });
    ExporterFixture f;
    const auto exporter = f.make(nullptr);
    EXPECT_EQ(made, 0);
    Configuration tab;
    tab.fieldDelimiter = ImportExportFieldDelimiter::tab;
    exporter->setConfiguration(tab);
    test::spinFor(std::chrono::milliseconds(20));
    exporter->accessoryConfigurationViewController();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(shown, std::vector<Configuration>{tab});
    // The factory is set for the whole class and captures this test's locals by reference, so it
    // must be cleared before they go.
    PortfolioExporter::setAccessoryFactory(nullptr);
}

} // namespace
} // namespace quorvel
