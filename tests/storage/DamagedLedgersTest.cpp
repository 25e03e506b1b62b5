// A portfolio database holding rows the application never writes is refused when it loads: at once, naming the
// file, the table, the row and what is wrong in words a person can read, and without a byte of the file changed.
// Rows of the portfolio itself, its year tables and rows of no portfolio refuse the open; a ledger row refuses
// its portfolio's ledger, which then stays empty and refuses every change.
#include "StorageTestSupport.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "PortfolioManagerError.h"

#include <QElapsedTimer>

#include <cstdint>
#include <limits>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Kind = BasicTransaction::Kind;

// The transactions table as the creation script makes it, without its NOT NULL constraints, which a tool that
// rebuilt the table may have dropped: only so can a date be NULL. A schema the application does not make, it is
// refused at open whatever its rows hold.
const QString kLoosenTransactions = QStringLiteral(
    "CREATE TABLE loose (id INTEGER PRIMARY KEY, portfolioId INTEGER, type INTEGER, tradeDate DATE, "
    "settlementDate DATE, sequence INTEGER, currency INTEGER, cashAdded INTEGER, cashNet INTEGER, equityId INTEGER, "
    "shareUnitsAdded INTEGER, shareUnitsNet INTEGER, equivalentCashAdded INTEGER, costBasePrior INTEGER, note CHAR);\n"
    "INSERT INTO loose SELECT * FROM transactions;\n"
    "DROP TABLE transactions;\n"
    "ALTER TABLE loose RENAME TO transactions;\n"
    "CREATE INDEX transactionPortfolioIndex ON transactions (portfolioId);\n");

// One way of damaging the pristine file, and the refusal's text after the file's name.
struct Damage {
    // Names the case in every failure message, so a failing damage can be told apart from the
    // others in the loop.
    const char* name;
    // Split on line breaks by damage(), so each line must hold exactly one statement;
    // kLoosenTransactions ends in a line break so that an UPDATE appended to it starts a line of
    // its own.
    QString statements;                // run one after the other
    // Empty for cases whose last statement carries its values literally; otherwise one value per
    // "?" of that statement, e.g. {0} for setFactor.
    std::vector<SQLiteValue> values{}; // bound to the last statement
    // open: opening the manager must throw. ledger: the open succeeds, and the portfolio's
    // transactions stay empty, with ledgerLoadFailure() holding the refusal.
    enum Where { open, ledger } where = open;
    // Only the tail of the message; the test prefixes "The portfolio database “<path>”" before
    // comparing.
    QString refusal{};
};

// Pristine file: the portfolio “Savings” (row 1) in USD; the equities row 1 of XYZ; transactions 1 a deposit,
// 2 a purchase of 10 XYZ traded 1 March 2022, 3 a deposit, 4 a dividend and 5 a sale; year rows 1 (2022) and
// 2 (2023) of each year table.
std::vector<Damage> damages()
{
    // Prefix for damage to the portfolios row itself; a case appends the field and its value, then
    // the reason, e.g. "share factor 3" + factor.
    const QString portfolioRow = " holds the portfolio “Savings” (row 1 of portfolios) whose ";
    // Prefix for a row of another table that belongs to Savings, e.g. " holds a trade (row 2 of
    // transactions) of the portfolio “Savings” whose ".
    const auto ofSavings = [](const char* row) {
        return QStringLiteral(" holds %1 of the portfolio “Savings” whose ").arg(QLatin1String(row));
    };
    const QString holdingRow = ofSavings("a year-end holding (row 2 of equitiesByYear)");
    const QString tradeRow = ofSavings("a trade (row 2 of transactions)");
    const QString depositRow = ofSavings("a transfer (row 3 of transactions)");
    // The share factors refused below are 0, -10000, 3, 0.5, INT64_MAX and 1e19; the next test
    // shows that 10^18 itself loads.
    const QString factor = " is not 1 or a larger power of ten up to 10^18.";
    const QString years = " is not within the years 1000 to 9999.";
    const QString whole = " is not a whole number that fits in 64 bits.";
    const QString setFactor = "UPDATE portfolios SET sharesFactor = ?";
    const QString setCreated = "UPDATE portfolios SET dateCreated = ?";
    const QString setYear = "UPDATE equitiesByYear SET year = ? WHERE id = 2";
    // Bound as doubles as creation dates, so that ±inf must be refused by range rather than
    // converted to a date.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Cases that rebuild the transactions table, through CREATE TABLE AS or kLoosenTransactions,
    // or that drop an index, expect the schema refusal rather than one about their rows. The
    // schema is checked first, so the NULL trade date and NaN settlement cases report the missing
    // NOT NULL on “portfolioId”, the first column that differs.
    return {
        {"duplicate transaction ids",
         "CREATE TABLE copy AS SELECT * FROM transactions;\nDROP TABLE transactions;\n"
         "ALTER TABLE copy RENAME TO transactions;\nINSERT INTO transactions SELECT * FROM transactions WHERE id = 3;",
         {},
         Damage::open,
         " holds the table “transactions” whose column “id” is declared “INT” where Quorvel declares it “INTEGER "
         "PRIMARY KEY”."},
        {"share factor 0", setFactor, {0}, Damage::open, portfolioRow + "share factor 0" + factor},
        {"share factor -10000", setFactor, {-10000}, Damage::open, portfolioRow + "share factor -10000" + factor},
        {"share factor 3", setFactor, {3}, Damage::open, portfolioRow + "share factor 3" + factor},
        {"share factor 0.5", setFactor, {0.5}, Damage::open, portfolioRow + "share factor 0.5" + factor},
        {"share factor INT64_MAX",
         setFactor,
         {std::numeric_limits<int64_t>::max()},
         Damage::open,
         portfolioRow + "share factor 9223372036854775807" + factor},
        {"share factor 1e19", setFactor, {1e19}, Damage::open, portfolioRow + "share factor 1e+19" + factor},
        {"year 0", setYear, {0}, Damage::open, holdingRow + "year 0" + years},
        {"year -5", setYear, {-5}, Damage::open, holdingRow + "year -5" + years},
        {"year as text", setYear, {QString("soon")}, Damage::open, holdingRow + "year “soon”" + years},
        {"year as a blob",
         setYear,
         {QByteArray("\0\xff\x01\x02", 4)},
         Damage::open,
         holdingRow + "year (a 4-byte blob)" + years},
        {"year 1e300", setYear, {1e300}, Damage::open, holdingRow + "year 1e+300" + years},
        {"year 20020", setYear, {20020}, Damage::open, holdingRow + "year 20020" + years},
        {"cash year 20020",
         "UPDATE cashByYear SET year = 20020 WHERE id = 1",
         {},
         Damage::open,
         ofSavings("a year-end cash balance (row 1 of cashByYear)") + "year 20020" + years},
        {"duplicate year row",
         "DROP INDEX equityByYearPortfolioYearSecurityIndex;\n"
         "INSERT INTO equitiesByYear (portfolioId, year, equityId, shareUnitsHeld, costBase, grossCapitalGain) "
         "SELECT portfolioId, year, equityId, 1, costBase, grossCapitalGain FROM equitiesByYear WHERE id = 2",
         {},
         Damage::open,
         " lacks the index “equityByYearPortfolioYearSecurityIndex” of the table “equitiesByYear”, which Quorvel "
         "makes in every portfolio database."},
        {"year row of an equity that does not exist",
         "UPDATE equitiesByYear SET equityId = 77 WHERE id = 2",
         {},
         Damage::open,
         holdingRow + "equity row 77 is not one of the portfolio’s equities."},
        {"transaction of no portfolio",
         "UPDATE transactions SET portfolioId = 9 WHERE id = 3",
         {},
         Damage::open,
         " holds a transfer (row 3 of transactions) whose portfolio 9 is not a row of portfolios."},
        {"creation date 1e300",
         setCreated,
         {1e300},
         Damage::open,
         portfolioRow + "creation date “1e+300 seconds from 1970-01-01 UTC”" + years},
        {"creation date +inf",
         setCreated,
         {infinity},
         Damage::open,
         portfolioRow + "creation date “inf seconds from 1970-01-01 UTC”" + years},
        {"creation date -inf",
         setCreated,
         {-infinity},
         Damage::open,
         portfolioRow + "creation date “-inf seconds from 1970-01-01 UTC”" + years},
        {"creation date in year 0",
         setCreated,
         {noon(1, 1, 1, 0).secondsSince1970},
         Damage::open,
         portfolioRow + "creation date Jan 1, 1 BC" + years},
        {"creation date in 20020",
         setCreated,
         {noon(20020, 1, 1).secondsSince1970},
         Damage::open,
         portfolioRow + "creation date Jan 1, 20020" + years},
        {"settlement 40 years before trade",
         "UPDATE transactions SET settlementDate = ? WHERE id = 2",
         {noon(1982, 3, 3).secondsSince1970},
         Damage::ledger,
         tradeRow + "settlement date Mar 3, 1982 is before its trade date Mar 1, 2022."},
        {"NULL trade date",
         kLoosenTransactions + "UPDATE transactions SET tradeDate = NULL WHERE id = 2",
         {},
         Damage::open,
         " holds the table “transactions” whose column “portfolioId” is declared “INTEGER” where Quorvel declares it "
         "“INTEGER NOT NULL”."},
        {"NaN settlement date",
         kLoosenTransactions + "UPDATE transactions SET settlementDate = ? WHERE id = 2",
         {std::numeric_limits<double>::quiet_NaN()},
         Damage::open,
         " holds the table “transactions” whose column “portfolioId” is declared “INTEGER” where Quorvel declares it "
         "“INTEGER NOT NULL”."},
        {"trade date as a blob",
         "UPDATE transactions SET tradeDate = ? WHERE id = 2",
         {QByteArray("\0\xef\xbf\xbd"
                     "20220301xx",
                     12)},
         Damage::ledger,
         tradeRow + "trade date (a 12-byte blob)" + years},
        {"trade date as text with a NUL",
         "UPDATE transactions SET tradeDate = ? WHERE id = 2",
         {QString::fromUtf8("2022\0-03-01", 11)},
         Damage::ledger,
         tradeRow + "trade date “2022\\u0000-03-01”" + years},
        {"type 12",
         "UPDATE transactions SET type = 12 WHERE id = 3",
         {},
         Damage::ledger,
         ofSavings("a transaction (row 3 of transactions)") + "type 12 is not one of the types 1 to 9."},
        {"cashAdded as text",
         "UPDATE transactions SET cashAdded = 'lots' WHERE id = 3",
         {},
         Damage::ledger,
         depositRow + "cash added “lots”" + whole},
        {"cashNet 1e300",
         "UPDATE transactions SET cashNet = 1e300 WHERE id = 3",
         {},
         Damage::ledger,
         depositRow + "cash balance 1e+300" + whole},
        {"shareUnitsNet 1e300",
         "UPDATE transactions SET shareUnitsNet = 1e300 WHERE id = 2",
         {},
         Damage::ledger,
         tradeRow + "share balance 1e+300" + whole},
        {"equity id pointing nowhere",
         "UPDATE transactions SET equityId = 77 WHERE id = 2",
         {},
         Damage::ledger,
         tradeRow + "equity row 77 is not one of the portfolio’s equities."},
    };
}

// Damages the copy at path in place: every line but the last runs as plain statements, and the
// last runs as an update with the case's values bound.
void damage(const QString& path, const Damage& damage)
{
    SQLiteDatabase database(path);
    database.open();
    // SkipEmptyParts drops the empty piece after a trailing line break; without it, takeLast would
    // take an empty statement and the real last one would run unbound.
    QStringList statements = damage.statements.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Requires at least one non-empty line; every case in damages() has one.
    const QString last = statements.takeLast();
    for (const QString& statement : statements)
        database.executeStatements(statement);
    database.executeUpdate(last, damage.values);
    // ASSERT_TRUE here returns only from this helper. The close has to succeed before the test
    // snapshots the file's bytes, or later writes could make the comparison fail.
    ASSERT_TRUE(database.close());
}

// Prefix of the error for changing a portfolio whose ledger did not load; the full refusal text
// follows it.
const QString kRefusedChange =
    QStringLiteral("The stored transactions of this portfolio could not be loaded, so it cannot be changed: ");

} // namespace

// For each damage: copy the pristine file, damage the copy, then check that opening refuses with
// the exact text, within a second, without changing the file and without leaving a -wal file.
TEST_F(StoredPortfolioTest, RowsTheApplicationNeverWritesAreRefusedWhenTheLedgerLoads)
{
    // Built once and copied for every case, so no damage carries over into the next one.
    const QString pristine = m_directory.filePath("Pristine.sqlite3");
    const auto usd = [](const char* amount) { return CurrencyAmount{currencyCoded("USD"), dec(amount)}; };
    {
        // The manager's scope ends before any copy is taken from the pristine file.
        auto manager = StoredPortfolioManager::open(m_provider, pristine);
        const auto portfolio = manager->createPortfolio(currencyCoded("USD"));
        portfolio->name = "Savings";
        manager->updatePortfolio(portfolio);
        const auto xyz = m_provider->equityInfo("XYZ");
        // In this order, the five transactions get rows 1 to 5 as the Damage comment lists them.
        // They fall in 2022 and 2023, which gives the year rows 1 and 2 that the cases update by
        // id.
        manager->addTransactions(
            {
                {Kind::transfer(usd("1000")), noon(2022, 1, 3), noon(2022, 1, 3), std::nullopt},
                {Kind::Trade{xyz, usd("500"), dec("500"), dec("10")}, noon(2022, 3, 1), noon(2022, 3, 3), std::nullopt},
                {Kind::transfer(usd("100")), noon(2023, 2, 1), noon(2023, 2, 1), std::nullopt},
                {Kind::Yield{Kind::Yield::YieldType::dividend, xyz, std::nullopt, usd("20"), dec("20")},
                 noon(2023, 6, 1), noon(2023, 6, 1), std::nullopt},
                {Kind::Trade{xyz, usd("-300"), dec("-300"), dec("-4")}, noon(2023, 9, 1), noon(2023, 9, 5),
                 std::nullopt},
            },
            portfolio, nullptr);
    }
    for (const Damage& d : damages()) {
        // QFile::copy does not overwrite an existing file, so the previous case's damaged file is
        // removed first.
        QFile::remove(path());
        ASSERT_TRUE(QFile::copy(pristine, path()));
        damage(path(), d);
        // Taken after the damage, so the later comparison checks only that the open attempt wrote
        // nothing.
        const QByteArray before = bytesOf(path());
        const QString refusal = "The portfolio database “" + path() + "”" + d.refusal;
        // Bounds how long the refusal takes; the limit is 1000 ms, checked after the try.
        QElapsedTimer clock;
        clock.start();
        try {
            auto manager = open();
            // Reaching this line means the open did not throw, which is a failure for a case meant
            // to be refused at open.
            if (d.where == Damage::open) {
                ADD_FAILURE() << d.name << ": opened";
            } else {
                // The only portfolio is Savings. The cast to StoredPortfolio reaches
                // ledgerLoadFailure().
                const auto portfolio = std::dynamic_pointer_cast<StoredPortfolio>(manager->portfolios().at(0));
                printedBy([&] { EXPECT_TRUE(portfolio->transactions().empty()) << d.name; });
                EXPECT_EQ(portfolio->ledgerLoadFailure(), refusal) << d.name;
                // A portfolio whose ledger failed to load must refuse even a small deposit, with
                // kRefusedChange followed by the same refusal.
                try {
                    manager->addTransactions({{Kind::transfer(usd("1")), noon(2024, 1, 2), noon(2024, 1, 2), {}}},
                                             portfolio, nullptr);
                    ADD_FAILURE() << d.name << ": changed";
                } catch (const PortfolioManagerError& error) {
                    EXPECT_EQ(error.errorDescription(), kRefusedChange + refusal) << d.name;
                }
            }
        } catch (const PortfolioManagerError& error) {
            // A PortfolioManagerError is expected only from open cases; its what() is printed to
            // show which refusal came instead.
            EXPECT_EQ(d.where, Damage::open) << d.name << ": " << error.what();
            EXPECT_EQ(error.errorDescription(), refusal) << d.name;
        } catch (const StoredPortfolioManager::ForeignSchemaError& error) {
            // A table rebuilt otherwise, an index dropped: the schema is refused before any row is read.
            EXPECT_EQ(d.where, Damage::open) << d.name;
            // ForeignSchemaError carries its text in what(), so the comparison is made as
            // std::string.
            EXPECT_EQ(error.what(), refusal.toStdString()) << d.name;
        }
        // Elapsed time is in milliseconds; every case must be refused in under a second.
        EXPECT_LT(clock.elapsed(), 1000) << d.name;
        // Opening, successful or refused, must leave every byte of the damaged file as it was.
        EXPECT_EQ(bytesOf(path()), before) << d.name;
        // A -wal file beside the database would mean the open attempt started writing to it.
        EXPECT_FALSE(QFile::exists(path() + "-wal")) << d.name;
    }
}

// The application itself writes the factor 10^18 for shares of eighteen decimal places: such a file opens.
TEST_F(StoredPortfolioTest, TheFinestShareFactorTheApplicationWritesLoads)
{
    {
        // Writes a file through the application itself, holding a journaled amount of 10^-18
        // shares, the smallest the factor must represent.
        auto manager = open();
        const auto portfolio = manager->createPortfolio(currencyCoded("USD"));
        const auto xyz = m_provider->equityInfo("XYZ");
        manager->addTransactions({{Kind::JournaledShares{xyz, dec("0.000000000000000001"), std::nullopt},
                                   noon(2023, 1, 2), noon(2023, 1, 2), std::nullopt}},
                                 portfolio, nullptr);
    }
    // A second manager reads back what the first scope wrote.
    auto manager = open();
    const auto portfolio = std::dynamic_pointer_cast<StoredPortfolio>(manager->portfolios().at(0));
    // The loaded factor is 10^18, which the damage cases refuse only when it is not a power of ten
    // up to that bound.
    EXPECT_EQ(portfolio->sharesFactor, dec("1000000000000000000"));
    ASSERT_EQ(portfolio->transactions().size(), 1u);
    // With factor 10^18, 0.000000000000000001 is 1 stored unit, so the amount must come back
    // exact.
    EXPECT_EQ(portfolio->transactions().front()->sharesNet, dec("0.000000000000000001"));
}
