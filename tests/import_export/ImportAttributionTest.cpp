// Whom an import's failure is told of, through the real layers (a file, the importer, a stored manager on a
// database file): a refusal of the ledger names the line of the record that caused it, and a failure of the
// database names the database and its fault, and no line.
#include "DelimitedTextImport.h"
#include "ImportExportError.h"
#include "ImporterTestSupport.h"
#include "PortfolioManagerError.h"
#include "Progress.h"
#include "SQLiteError.h"
#include "StoredPortfolioManager.h"

#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Kind = BasicTransaction::Kind;

struct StoredImport {
    QTemporaryDir directory;
    QString databasePath = directory.filePath("LocalPortfolios.sqlite3");
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<StoredPortfolioManager> manager = StoredPortfolioManager::open(provider, databasePath);
    std::shared_ptr<Portfolio> portfolio = manager->createPortfolio(currency("USD"));
    UserDefaults defaults{directory.filePath("defaults.ini")};

    // Imports the lines (after a header row) with the columns type, date and amount; the error, if any.
    std::exception_ptr import(const QStringList& lines)
    {
        PortfolioTransactionsImporter::Configuration configuration;
        configuration.fieldOrder = QStringList{"type", "tradeDate", "cashAmount"};
        configuration.useDateFormatString = true;
        configuration.dateFormatString = "yyyy-MM-dd";
        defaults.setJSONEncodedValue(configuration, PortfolioTransactionsImporter::configurationUserDefaultsKey());
        const auto importer = std::make_shared<PortfolioTransactionsImporter>(portfolio, &defaults);
        const QString path = directory.filePath("transactions.csv");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("Type,Date,Amount\n" + lines.join('\n') + "\n").toUtf8());
        file.close();
        Progress progress;
        try {
            DelimitedTextImport::importRows(DelimitedTextImport::readDelimitedText(path, *importer), *importer,
                                            progress);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    int64_t storedRows()
    {
        auto rows = manager->database().executeQuery("SELECT count(*) AS value FROM transactions");
        return rows.next() ? rows.int64ForColumn("value").value_or(-1) : -1;
    }
};

BasicTransaction transfer(const char* amount, Date date)
{
    return {Kind::transfer(money("USD", amount)), date, date, std::nullopt};
}

} // namespace

// The line named is that of the record with which an entry no longer holds: an entry of the ledger, or the record
// of an earlier line of the file.
TEST(ImportAttribution, TheRecordBreakingAnEntryIsTheOneNamed)
{
    struct Case {
        const char* what;
        std::vector<BasicTransaction> ledger;
        QStringList lines;
        QString description;
        QString suggestion;
    };
    const std::vector<Case> cases{
        // The withdrawal leaves too little for December 10; the deposit after it, settled nearer, is innocent.
        {"an entry of the ledger",
         {transfer("100", day(2023, 12, 1)), transfer("-100", day(2023, 12, 10))},
         {"withdrawal,2023-12-05,50", "deposit,2023-12-08,1"},
         "Problem on line 2: This change would violate a transaction settled on Dec 10, 2023.",
         "Insufficient cash. The transaction requires $100.00 but only $51.00 is on hand."},
        // Line 2 alone leaves $50; line 3, settled before it, leaves it $40 for its $50.
        {"an earlier line of the file",
         {transfer("100", day(2023, 12, 1))},
         {"withdrawal,2023-12-20,50", "withdrawal,2023-12-05,60"},
         "Problem on line 3: This change would violate a transaction settled on Dec 20, 2023.",
         "Insufficient cash. The transaction requires $50.00 but only $40.00 is on hand."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoredImport stored;
        stored.manager->addTransactions(c.ledger, stored.portfolio, nullptr);
        const auto error = stored.import(c.lines);
        ASSERT_TRUE(error);
        EXPECT_EQ(ImportExportError::localizedDescription(error), c.description);
        EXPECT_EQ(ImportExportError::recoverySuggestion(error), c.suggestion);
        EXPECT_EQ(stored.portfolio->transactions().size(), c.ledger.size());
        EXPECT_EQ(stored.storedRows(), static_cast<int64_t>(c.ledger.size()));
    }
}

TEST(ImportAttribution, AFullDiskNamesTheDatabaseAndNoLine)
{
    StoredImport stored;
    int inserts = 0;
    stored.manager->setStatementInterceptor([&](const QString& sql) {
        if (sql.startsWith("INSERT INTO transactions") && ++inserts == 752)
            throw SQLiteError(SQLITE_FULL, "database or disk is full", stored.databasePath);
    });
    QStringList lines;
    for (int k = 0; k < 800; ++k)
        lines.append(QStringLiteral("deposit,2023-01-01,%1").arg(k + 1));
    const auto error = stored.import(lines);
    ASSERT_TRUE(error);
    EXPECT_EQ(ImportExportError::localizedDescription(error),
              "The database “" + stored.databasePath +
                  "” could not be written because the disk is full (database or disk is full). Make room on the "
                  "disk, then try again.");
    EXPECT_TRUE(stored.portfolio->transactions().empty());
    stored.manager->setStatementInterceptor({});
    EXPECT_EQ(stored.storedRows(), 0);
}
