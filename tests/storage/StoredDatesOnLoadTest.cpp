// A stored entry dated outside the recordable years (or dated with something that is no date) refuses its
// portfolio when the ledger loads, before any work year by year: at once, with the file, the entry and the
// years named, and without a byte of the file changed.
#include "StorageTestSupport.h"
#include "WorkspaceTestSupport.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "PortfolioManagerError.h"

#include <QElapsedTimer>

#include <cmath>
#include <limits>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Kind = BasicTransaction::Kind;

// 300 deposits of 1.00 USD, one a day from 2 January 2023.
std::vector<BasicTransaction> deposits()
{
    std::vector<BasicTransaction> records;
    for (int k = 0; k < 300; ++k) {
        // Both dates of each deposit are the same noon instant, so the trade and settlement
        // columns of every row start out valid.
        const Date date = noon(2023, 1, 2 + k);
        records.push_back({Kind::transfer({currencyCoded("USD"), dec("1")}), date, date, std::nullopt});
    }
    return records;
}

// One way of spoiling row 150 of the 300, and how the refusal names what it holds.
struct Spoilt {
    // Only labels the case in failure messages; column picks which of the two date columns is
    // overwritten, and which is the word the refusal uses for that column.
    const char* name;
    const char* column;
    // The raw value written over the date: a REAL, an integer count of seconds or text, each bound
    // as given.
    SQLiteValue value;
    const char* which;
    // The stored value as the refusal shows it: a calendar date when the value is a count of
    // seconds in a year outside the range, otherwise the raw value in quotes.
    QString given;
};

std::vector<Spoilt> spoilings()
{
    // Covers both date columns, years above 9999 and below 1000, numbers too large or infinite to
    // be a date, and text that looks like a date but is not a number.
    return {
        {"1e300", "tradeDate", 1e300, "trade", "“1e+300 seconds from 1970-01-01 UTC”"},
        {"year 20020", "settlementDate", noon(20020, 1, 1).secondsSince1970, "settlement", "Jan 1, 20020"},
        {"year 0", "settlementDate", noon(1, 1, 1, 0).secondsSince1970, "settlement", "Jan 1, 1 BC"},
        {"minus infinity", "tradeDate", -std::numeric_limits<double>::infinity(), "trade",
         "“-inf seconds from 1970-01-01 UTC”"},
        {"text", "settlementDate", QStringLiteral("2023-05-31"), "settlement", "“2023-05-31”"},
    };
}

void spoil(const QString& databasePath, const Spoilt& spoilt)
{
    // A separate connection writes straight to the file, so the manager never sees the row before
    // it loads.
    SQLiteDatabase database(databasePath);
    database.open();
    // The fresh table numbers its rows from 1, so id 150 is the 150th deposit, the row the refusal
    // names.
    database.executeUpdate(QStringLiteral("UPDATE transactions SET %1 = ? WHERE id = 150").arg(spoilt.column),
                           {spoilt.value});
    // The close must succeed so that the change is in the file before its bytes are taken as the
    // state to keep.
    ASSERT_TRUE(database.close());
}

QString refusalOf(const QString& database, const Spoilt& spoilt)
{
    // The database argument is how the refusal names the file, which differs between a bare file
    // and one inside a workspace; the rest of the message is the same for both tests.
    return database +
           QStringLiteral(
               " holds a transfer (row 150 of transactions) of the portfolio “Savings” whose %1 date %2 is not within "
               "the years 1000 to 9999.")
               .arg(QLatin1String(spoilt.which), spoilt.given);
}

// Every change to a portfolio whose ledger failed to load is refused with this text followed by
// the load refusal.
const QString kRefusedChange =
    QStringLiteral("The stored transactions of this portfolio could not be loaded, so it cannot be changed: ");

// The change a user would try next, and what it says.
QString refusalOfAChange(PortfolioManager& manager, const std::shared_ptr<Portfolio>& portfolio)
{
    // Adding the first deposit is enough to meet the refusal; an error of any other type escapes
    // and fails the test.
    try {
        manager.addTransactions({deposits().front()}, portfolio, nullptr);
    } catch (const PortfolioManagerError& error) {
        return error.errorDescription();
    }
    // Returned when the change goes through, so the comparison fails with readable text instead of
    // an exception.
    return "accepted";
}

} // namespace

TEST_F(StoredPortfolioTest, AStoredDateNoOneMeansRefusesThePortfolioAtOnceNamingFileEntryAndYears)
{
    // The 300 deposits are written once to this file and copied for each case, so every case
    // spoils a clean ledger.
    const QString pristine = m_directory.filePath("Pristine.sqlite3");
    {
        auto manager = StoredPortfolioManager::open(m_provider, pristine);
        const auto portfolio = manager->createPortfolio(currencyCoded("USD"));
        portfolio->name = "Savings";
        manager->updatePortfolio(portfolio);
        manager->addTransactions(deposits(), portfolio, nullptr);
    }
    for (const Spoilt& spoilt : spoilings()) {
        QFile::remove(path());
        ASSERT_TRUE(QFile::copy(pristine, path()));
        spoil(path(), spoilt);
        // Taken after spoiling and before opening: the open, the failed load and the refused
        // change together must leave these bytes as they are.
        const QByteArray before = bytesOf(path());
        const QString refusal = refusalOf("The portfolio database “" + path() + "”", spoilt);
        {
            QElapsedTimer clock;
            // Times the open and the first load, which must refuse within a second.
            clock.start();
            auto manager = open();
            const auto portfolio = std::dynamic_pointer_cast<StoredPortfolio>(manager->portfolios().at(0));
            // The first call to transactions() loads the ledger; the load fails, leaves it empty
            // and prints the refusal under the ledgerInconsistency label.
            EXPECT_EQ(printedBy([&] { EXPECT_TRUE(portfolio->transactions().empty()) << spoilt.name; }),
                      "Stored portfolio failed to load transactions: ledgerInconsistency(\"" + refusal.toStdString() +
                          "\")\n")
                << spoilt.name;
            EXPECT_LT(clock.elapsed(), 1000) << spoilt.name;
            EXPECT_EQ(portfolio->ledgerLoadFailure(), refusal) << spoilt.name;
            EXPECT_EQ(refusalOfAChange(*manager, portfolio), kRefusedChange + refusal) << spoilt.name;
        }
        // Compared only after the manager's block has ended, and no write-ahead log may remain
        // beside the file.
        EXPECT_EQ(bytesOf(path()), before) << spoilt.name;
        EXPECT_FALSE(QFile::exists(path() + "-wal")) << spoilt.name;
    }
}

TEST_F(WorkspaceTest, AWorkspaceWithAStoredDateNoOneMeansOpensWithThatPortfolioRefusedByItsPackage)
{
    const QString package = path("Spoilt.quorvel");
    {
        const auto draft = controller().newDocument();
        const auto manager = draft->model()->portfolioManagers.at(0);
        const auto portfolio = manager->createPortfolio(*Currency::byCode("USD"));
        portfolio->name = "Savings";
        manager->updatePortfolio(portfolio);
        manager->addTransactions(deposits(), portfolio, nullptr);
        controller().saveDocumentAs(draft, package);
        controller().closeDocument(draft);
    }
    const QString database = package + "/LocalPortfolios.sqlite3";
    // The saved package's database bytes, written back before each case so every case starts from
    // the unspoilt ledger.
    const QByteArray pristine = bytesOf(database);
    for (const Spoilt& spoilt : spoilings()) {
        writeFile(database, pristine);
        spoil(database, spoilt);
        // Every file of the package after spoiling; opening, loading, the refused change and
        // closing must leave all of them unchanged.
        const auto before = contents(package);
        {
            QElapsedTimer clock;
            clock.start();
            const auto document = controller().openDocument(package);
            const auto portfolio = std::dynamic_pointer_cast<StoredPortfolio>(document->model()->portfolios.at(0));
            // What the portfolio pane reads first when the portfolio is shown.
            printedBy([&] { EXPECT_TRUE(portfolio->transactions().empty()) << spoilt.name; });
            EXPECT_LT(clock.elapsed(), 1000) << spoilt.name;
            // Inside a workspace the refusal names the database by its file name and the package
            // by its absolute path in the platform's separators.
            const QString refusal = refusalOf("The portfolio database “LocalPortfolios.sqlite3” of the workspace “" +
                                                  QDir::toNativeSeparators(QFileInfo(package).absoluteFilePath()) + "”",
                                              spoilt);
            EXPECT_EQ(portfolio->ledgerLoadFailure(), refusal) << spoilt.name;
            EXPECT_EQ(refusalOfAChange(*document->model()->portfolioManagers.at(0), portfolio),
                      kRefusedChange + refusal)
                << spoilt.name;
            // Closed inside the block so the package contents are compared only after the document
            // has been closed.
            controller().closeDocument(document);
        }
        EXPECT_EQ(contents(package), before) << spoilt.name;
    }
}
