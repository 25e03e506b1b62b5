/*
 * Exercises the portfolio transactions importer from start to commit: its field schema, how its
 * configuration is read from and written back to a string store as JSON, how configuration changes
 * are handled later on the main queue, and how a batch of imported rows is recorded in one commit
 * or refused whole. Rows are built with the file's helpers and fed through importRow, which only
 * stages them in transactionsToRecord; nothing reaches the portfolio until commitImport. A refused
 * commit raises an ImportExportError whose broker payload carries the zero-based file line, so the
 * message names that line plus one. The accessory factory is static state, so the test that
 * installs one clears it again.
 */
#include "ImporterTestSupport.h"

#include "Dispatch.h"
#include "EventLoop.h"
#include "ImportExportError.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransaction.h"

#include <atomic>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Configuration = PortfolioTransactionsImporter::Configuration;

// Store key under which the importer keeps its configuration JSON; the tests read and write it
// through the fixture's defaults.
const QString& key()
{
    return PortfolioTransactionsImporter::configurationUserDefaultsKey();
}

// A deposit row carries no symbol, so it never causes an equity look-up.
ImportRow depositRow(const char* date, const char* amount)
{
    return row({{ImportField::tradeDate, date}, {ImportField::type, "deposit"}, {ImportField::cashAmount, amount}});
}

// Every trade row uses the symbol XYZ, so rows built here share one equity.
ImportRow tradeRow(const char* date, const char* type, const char* shares, const char* cash)
{
    return row({{ImportField::tradeDate, date},
                {ImportField::type, type},
                {ImportField::symbol, "XYZ"},
                {ImportField::numberOfShares, shares},
                {ImportField::cashAmount, cash}});
}

} // namespace

// Titles are fetched per field name in schema order, so both lists must stay index-aligned when a
// field is added.
TEST(TransactionsImporter, SchemaTitlesInOrder)
{
    ImporterFixture fixture;
    // Passing false gives an importer with no configuration store, as the no-store cases below
    // show.
    auto importer = fixture.makeImporter(false);
    EXPECT_EQ(importer->allFieldNames(),
              (QStringList{"type", "tradeDate", "settlementDate", "symbol", "numberOfShares", "sharesNet", "cashAmount",
                           "cashCurrency", "exchangeRate", "equivalentAmount", "costBaseAdded", "note"}));
    QStringList titles;
    for (const QString& name : importer->allFieldNames())
        titles.append(importer->columnTitleForFieldName(name));
    EXPECT_EQ(titles, (QStringList{"Transaction Type", "Trade Date", "Settlement Date", "Symbol/Description",
                                   "Number of Shares", "Shares Net", "Cash Amount", "Transaction Currency",
                                   "Exchange Rate", "Equivalent Amount †", "Cost Base Added †", "Notes"}));
}

TEST(TransactionsImporter, StartsFromDefaultsOrTheStoredConfiguration)
{
    // Each case pairs an optional stored string with the configuration the new importer must start
    // from.
    struct Case {
        const char* what;
        std::optional<QString> stored;
        Configuration expected;
    };
    Configuration defaults;
    defaults.defaultCurrencyCode = "USD";
    Configuration stored = defaults;
    stored.fieldDelimiter = ImportExportFieldDelimiter::tab;
    stored.includesHeaderRow = false;
    stored.fieldOrder = {"type", "", "note"};
    stored.useDateFormatString = true;
    stored.dateFormatString = "dd.MM.yy";
    Configuration storedWithCurrency = stored;
    storedWithCurrency.defaultCurrencyCode = "EUR";

    // The extra key "x" is ignored, a missing currency keeps the default USD, and a stored
    // date-pattern flag without a pattern, an unknown delimiter or non-JSON text each throw away
    // the whole stored value rather than part of it.
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, defaults},
        {"all keys",
         R"({"fieldDelimiter":"tab","includesHeaderRow":false,"fieldOrder":["type","","note"],)"
         R"("useDateFormatString":true,"dateFormatString":"dd.MM.yy","defaultCurrencyCode":"EUR","x":1})",
         storedWithCurrency},
        {"no currency",
         R"({"fieldDelimiter":"tab","includesHeaderRow":false,"fieldOrder":["type","","note"],)"
         R"("useDateFormatString":true,"dateFormatString":"dd.MM.yy"})",
         stored},
        {"no date pattern",
         R"({"fieldDelimiter":"tab","includesHeaderRow":false,"fieldOrder":[],)"
         R"("useDateFormatString":true})",
         defaults},
        {"unknown delimiter",
         R"({"fieldDelimiter":"pipe","includesHeaderRow":false,"fieldOrder":[],)"
         R"("useDateFormatString":true,"dateFormatString":"y"})",
         defaults},
        {"not JSON", "fieldDelimiter=tab", defaults},
    };
    for (const auto& c : cases) {
        ImporterFixture fixture;
        if (c.stored)
            fixture.defaults->set(*c.stored, key());
        EXPECT_EQ(fixture.makeImporter()->configuration(), c.expected) << c.what;
    }
    // A store-less importer starts from defaults even when the key holds text.
    ImporterFixture fixture;
    fixture.defaults->set(QStringLiteral("garbage"), key());
    EXPECT_EQ(fixture.makeImporter(false)->configuration(), defaults) << "no store";
}

// Changing the configuration writes nothing; the JSON is written only when the importer is
// released, and a reset currency drops its key from the output.
TEST(TransactionsImporter, WritesItsConfigurationWhenReleased)
{
    ImporterFixture fixture;
    auto importer = fixture.makeImporter();
    auto configuration = importer->configuration();
    configuration.fieldOrder = {"note", "type"};
    configuration.defaultCurrencyCode.reset();
    importer->setConfiguration(configuration);
    // Still unwritten after setConfiguration: the write is deferred to destruction.
    EXPECT_FALSE(fixture.defaults->stringForKey(key()));
    importer.reset();

    EXPECT_EQ(fixture.defaults->stringForKey(key()),
              R"({"fieldDelimiter":"comma","includesHeaderRow":true,"fieldOrder":["note","type"],)"
              R"("useDateFormatString":false,"dateFormatString":"yyyy-MM-dd"})");

    // Without a store nothing is written.
    fixture.defaults->removeObject(key());
    // Building and at once releasing a store-less importer must leave the key absent.
    fixture.makeImporter(false).reset();
    EXPECT_FALSE(fixture.defaults->stringForKey(key()));
}

// Each unequal setConfiguration queues a run on the main queue; the callbacks and the date
// formatter change only when that run executes.
TEST(TransactionsImporter, AChangedConfigurationIsHandledLaterOnTheMainQueue)
{
    ImporterFixture fixture;
    auto importer = fixture.makeImporter();
    std::vector<QString> reported;
    int refreshes = 0;
    importer->didChangeConfiguration = [&](const ImportExportConfiguration& c) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        reported.push_back(dynamic_cast<const Configuration&>(c).dateFormatString);
    };
    // Counted to check that each queued run also refreshes the accessory once.
    importer->accessoryConfigurationRefresh = [&] { ++refreshes; };

    importer->setConfiguration(importer->configuration()); // equal: nothing
    auto configuration = importer->configuration();
    configuration.useDateFormatString = true;
    configuration.dateFormatString = "d/M/y";
    importer->setConfiguration(configuration);
    configuration.dateFormatString = "M/d/y";
    importer->setConfiguration(configuration);
    EXPECT_TRUE(reported.empty());
    // The formatter keeps its old empty format until the queued runs execute.
    EXPECT_TRUE(importer->dateFormatter().dateFormat().isEmpty());

    // The main queue is spun here; the extra wait afterwards catches any third, unexpected run.
    ASSERT_TRUE(spinUntil([&] { return reported.size() == 2; }));
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(reported, (std::vector<QString>{"M/d/y", "M/d/y"})); // both runs see the latest value
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(importer->dateFormatter().dateFormat(), "M/d/y");
    // Parsing with M/d/y reads 3/15/2024 as month 3, day 15.
    EXPECT_EQ(importer->dateFormatter().dateFromString("3/15/2024"), Calendar().startOfDay(day(2024, 3, 15)));

    // A change run queued for an importer that is gone does nothing.
    configuration.dateFormatString = "y";
    importer->setConfiguration(configuration);
    // The importer is released while its run is still queued, so the run must find it gone and
    // report nothing.
    importer.reset();
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(reported.size(), 2u);
}

TEST(TransactionsImporter, CommitRecordsEveryRowAtOnceWithoutUndo)
{
    ImporterFixture fixture;
    auto importer = fixture.makeIsoImporter();
    importer->importRow(depositRow("2024-01-02", "1000"));
    importer->importRow(tradeRow("2024-01-03", "buy", "10", "500"));
    importer->importRow(tradeRow("2024-01-04", "sell", "4", "220"));
    EXPECT_TRUE(fixture.portfolio->transactions().empty());

    // Copied before the commit so the recorded entries can be compared with what was staged.
    const auto records = importer->transactionsToRecord();
    importer->commitImport();
    ASSERT_EQ(fixture.portfolio->transactions().size(), 3u);
    EXPECT_EQ(fixture.portfolio->transactions()[2]->basic, records[2]);
    EXPECT_EQ(importer->recordedTransactions(), fixture.portfolio->transactions());
    // Cash runs 1000 deposited, minus 500 for the buy, plus 220 from the sale: 720 after the third
    // entry.
    EXPECT_EQ(fixture.portfolio->transactions()[2]->cashNet, dec("720"));
}

TEST(TransactionsImporter, ARefusedCommitNamesTheFileLineOfTheRefusedRow)
{
    struct Case {
        bool headerRow;
        int64_t row;
        const char* line;
    };
    for (const auto& c : std::vector<Case>{{true, 3, "Problem on line 4: "}, {false, 2, "Problem on line 3: "}}) {
        ImporterFixture fixture;
        fixture.manager->addTransactions({}, fixture.portfolio, nullptr);
        auto importer = fixture.makeIsoImporter();
        auto configuration = importer->configuration();
        configuration.includesHeaderRow = c.headerRow;
        importer->setConfiguration(configuration);
        importer->importRow(depositRow("2024-01-02", "1000"));
        importer->importRow(tradeRow("2024-01-03", "buy", "10", "500"));
        importer->importRow(tradeRow("2024-01-04", "sell", "40", "220")); // more than held
        importer->importRow(depositRow("2024-01-05", "1"));
        try {
            importer->commitImport();
            ADD_FAILURE() << "committed";
        } catch (const ImportExportError& error) {
            const auto* broker = error.as<ImportExportError::BrokerImportError>();
            ASSERT_TRUE(broker);
            EXPECT_EQ(broker->row, c.row);
            // The broker payload wraps the ledger's own error, whose description follows the line
            // prefix unchanged.
            const auto ledger = Result<int>::errorAs<PortfolioManagerError>(broker->underlyingError);
            ASSERT_TRUE(ledger);
            EXPECT_EQ(error.errorDescription(), c.line + ledger->errorDescription());
        }
        // One bad row refuses the whole batch: neither the rows before nor the one after it are
        // recorded.
        EXPECT_TRUE(fixture.portfolio->transactions().empty());
    }
}

// The ledger already holds 10 XYZ bought in January and all sold on February 1; a new January sale
// of 5 leaves only 5 for that February sale of 10.
TEST(TransactionsImporter, ARecordBreakingALaterEntryIsTheOneReported)
{
    ImporterFixture fixture;
    auto setup = fixture.makeIsoImporter();
    setup->importRow(depositRow("2024-01-02", "1000"));
    setup->importRow(tradeRow("2024-01-03", "buy", "10", "500"));
    setup->importRow(tradeRow("2024-02-01", "sell", "10", "600"));
    setup->commitImport();

    auto importer = fixture.makeIsoImporter();
    importer->importRow(depositRow("2024-01-02", "5"));
    importer->importRow(depositRow("2024-01-02", "5"));
    importer->importRow(tradeRow("2024-01-10", "sell", "5", "300")); // leaves too few for February's sale
    EXPECT_THROW(
        {
            try {
                importer->commitImport();
            } catch (const ImportExportError& error) {
                // Row 3 is the new sale in the file, not the existing February entry it breaks.
                EXPECT_EQ(error.as<ImportExportError::BrokerImportError>()->row, 3);
                throw;
            }
        },
        ImportExportError);
    // Only the three setup entries remain; the two new deposits are not kept either.
    EXPECT_EQ(fixture.portfolio->transactions().size(), 3u);
}

// A split with no shares on a side of its ratio is refused as the ledger refuses it anywhere, naming its line;
// nothing of the file is recorded.
TEST(TransactionsImporter, AZeroSidedSplitIsRefusedNamingItsLine)
{
    ImporterFixture fixture(true);
    auto importer = fixture.makeIsoImporter();
    importer->importRow(depositRow("2024-01-02", "1000"));
    importer->importRow(row({{ImportField::tradeDate, "2024-01-03"},
                             {ImportField::type, "split"},
                             {ImportField::symbol, "XYZ"},
                             {ImportField::numberOfShares, "0"},
                             {ImportField::sharesNet, "0"}}));
    try {
        importer->commitImport();
        ADD_FAILURE() << "committed";
    } catch (const ImportExportError& error) {
        EXPECT_EQ(error.errorDescription(), "Problem on line 3: A split needs a number of shares other than zero "
                                            "before and after it, but this split of XYZ turns 0 shares into 0.");
    }
    EXPECT_TRUE(fixture.portfolio->transactions().empty());
}

TEST(TransactionsImporter, BackgroundWorkReachesTheLedgerAndProviderOnTheMainThread)
{
    ImporterFixture fixture;
    auto importer = fixture.makeIsoImporter();
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    // All importing and the commit run off the main thread on a global queue.
    DispatchQueue::globalQueue(DispatchQueue::QualityOfService::userInitiated)->async([&] {
        try {
            importer->importRow(depositRow("2024-01-02", "1000"));
            importer->importRow(tradeRow("2024-01-03", "buy", "10", "500"));
            importer->commitImport();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    // The main thread spins while waiting, so work the importer sends to it can run and the
    // background block can finish.
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    ASSERT_FALSE(failure);
    EXPECT_EQ(fixture.portfolio->transactions().size(), 2u);
    // Shared pointers compare by address, so the buy must hold the very instance the provider
    // hands out for XYZ.
    EXPECT_EQ(fixture.portfolio->transactions()[1]->basic.kind.trade()->equity, fixture.provider->equityInfo("XYZ"));
}

// Each look-up waits for the main thread: a file of many rows of few equities asks once per equity.
TEST(TransactionsImporter, LooksUpEachSymbolOncePerImport)
{
    // Counts calls to equityInfo so the test can check how many look-ups one import makes.
    struct CountingProvider : QuoteProvider {
        std::shared_ptr<EquityInfo> equityInfo(const QString& id) override
        {
            ++lookups;
            return QuoteProvider::equityInfo(id);
        }
        int lookups = 0;
    };
    const auto provider = std::make_shared<CountingProvider>();
    const auto manager = std::make_shared<PortfolioManager>(provider);
    const auto importer =
        std::make_shared<PortfolioTransactionsImporter>(manager->createPortfolio(currency("USD")), nullptr);
    importer->inspectSamples({{ImportField::tradeDate, {"2024-03-15"}}});
    importer->importRow(depositRow("2024-01-02", "1000"));
    importer->importRow(tradeRow("2024-01-03", "buy", "10", "500"));
    importer->importRow(row({{ImportField::tradeDate, "2024-01-04"},
                             {ImportField::type, "buy"},
                             {ImportField::symbol, "ABC Corporation"},
                             {ImportField::numberOfShares, "1"},
                             {ImportField::cashAmount, "10"}}));
    importer->importRow(tradeRow("2024-01-05", "sell", "4", "220"));
    // Four rows but two look-ups: the deposit has no symbol, and the second XYZ row reuses the
    // first result.
    EXPECT_EQ(provider->lookups, 2);
    const auto& records = importer->transactionsToRecord();
    // Both XYZ trades point at one equity object, not two equal copies.
    EXPECT_EQ(records[3].kind.trade()->equity, records[1].kind.trade()->equity);
    // The symbol "ABC Corporation" is expected to resolve to the equity id ABC.
    EXPECT_EQ(records[2].kind.trade()->equity->id(), "ABC");
}

TEST(TransactionsImporter, WithoutAManagerTheCommitRecordsNothingAndSucceeds)
{
    ImporterFixture fixture;
    auto importer = fixture.makeIsoImporter();
    importer->importRow(depositRow("2024-01-02", "1000"));
    // The importer does not keep the manager alive; once the fixture drops it, the commit records
    // nothing and raises nothing.
    fixture.manager.reset();
    EXPECT_NO_THROW(importer->commitImport());
    EXPECT_TRUE(fixture.portfolio->transactions().empty());
}

TEST(TransactionsImporter, MakesItsAccessoryOnceThroughTheInstalledFactory)
{
    ImporterFixture fixture;
    // With no factory installed the accessory is null.
    EXPECT_EQ(fixture.makeImporter(false)->accessoryConfigurationViewController(), nullptr);

    alignas(16) static char stand_in[16]; // never dereferenced: the core library only hands the pointer on
    auto* widget = reinterpret_cast<QWidget*>(stand_in);
    int made = 0;
    std::weak_ptr<PortfolioTransactionsImporter> handed;
    // The factory receives the importer itself; the returned pointer has an empty deleter because
    // the widget is not owned by it.
    PortfolioTransactionsImporter::setAccessoryFactory([&](const std::shared_ptr<PortfolioTransactionsImporter>& i) {
        ++made;
        handed = i;
        return std::shared_ptr<QWidget>(widget, [](QWidget*) {});
    });
    auto importer = fixture.makeImporter(false);
    EXPECT_EQ(importer->accessoryConfigurationViewController(), widget);
    EXPECT_EQ(importer->accessoryConfigurationViewController(), widget);
    // Two accessory requests, one factory call: the first result is kept and handed out again.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(handed.lock(), importer);
    // The factory is static, so it is cleared here to keep later tests from seeing it.
    PortfolioTransactionsImporter::setAccessoryFactory(nullptr);
}
