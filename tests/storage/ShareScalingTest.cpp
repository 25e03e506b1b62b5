// Transaction rows of a stored portfolio: the row image of each kind, equity rows and the share factor
// that grows with the finest share quantity.

#include "StoredChangesTestSupport.h"

#include "PortfolioManagerError.h"
#include "RecordableYears.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

int64_t storedFactor(SQLiteDatabase& database, int64_t portfolioId)
{
    // Reads the factor as the file holds it, so the tests can check that the stored value follows
    // the in-memory sharesFactor; the portfolio row is taken to exist.
    auto rows = database.executeQuery("SELECT sharesFactor FROM portfolios WHERE id = ?", {portfolioId});
    rows.next();
    return *rows.int64ForColumn("sharesFactor");
}

// Returns one {year, shareUnitsHeld} pair per equitiesByYear row of the portfolio, oldest year
// first, as text, so that rescaled counts compare as strings such as "200".
std::vector<QStringList> yearShareUnits(SQLiteDatabase& database, int64_t portfolioId)
{
    auto rows = database.executeQuery("SELECT year, shareUnitsHeld FROM equitiesByYear WHERE portfolioId = ? "
                                      "ORDER BY year",
                                      {portfolioId});
    std::vector<QStringList> result;
    while (rows.next())
        result.push_back({*rows.textForColumn("year"), *rows.textForColumn("shareUnitsHeld")});
    return result;
}

} // namespace

// One entry of each kind is added, and the test checks how each is stored: cash in minor units of
// currency 840 and shares in share units, which are whole shares while the factor is 1.
TEST_F(StoredChangesTest, EveryKindIsStoredInMinorAndShareUnits)
{
    const auto xyz = equity("XYZ");
    add({recordOn(depositOf("100.00"), utcDay(2021, 1, 4)), recordOn(tradeOf(xyz, "10", "50.25"), utcDay(2021, 1, 5)),
         recordOn(Kind::Split{xyz, dec("10"), dec("30")}, utcDay(2021, 2, 1)),
         recordOn(Kind::Yield{Kind::Yield::YieldType::dividend, xyz, std::nullopt, usd("1.50"), dec("1.50")},
                  utcDay(2021, 3, 1)),
         recordOn(Kind::Yield{Kind::Yield::YieldType::returnOfCapital, xyz, dec("30"), usd("2"), dec("2")},
                  utcDay(2021, 3, 2)),
         recordOn(tradeOf(xyz, "-5", "-40"), utcDay(2021, 4, 1)),
         recordOn(Kind::JournaledShares{xyz, dec("2"), std::nullopt}, utcDay(2021, 5, 1)),
         recordOn(Kind::cashAdjustment(usd("-0.75")), utcDay(2021, 6, 1))});

    // Each expected row lists its values in this column order.
    const QStringList columns = {"type",         "currency",        "cashAdded",     "cashNet",
                                 "equityId",     "shareUnitsAdded", "shareUnitsNet", "equivalentCashAdded",
                                 "costBasePrior"};
    // Worked example: the sale's prior cost base 4825 is the purchase's 5025 less the 200 return
    // of capital. The journal's 4021 is 4825 × 25/30 = 4020.83, rounded to the cent. In this
    // ledger, only the deposit and the cash adjustment leave the equity columns NULL.
    const std::vector<QStringList> expected = {
        {"1", "840", "10000", "10000", "NULL", "NULL", "NULL", "NULL", "NULL"},
        {"2", "840", "-5025", "4975", "1", "10", "10", "-5025", "0"},
        {"3", "840", "0", "0", "1", "20", "30", "0", "5025"},
        {"4", "840", "150", "5125", "1", "0", "30", "150", "5025"},
        {"7", "840", "200", "5125", "1", "0", "30", "200", "5025"},
        {"2", "840", "4000", "9125", "1", "-5", "25", "4000", "4825"},
        {"9", "840", "0", "0", "1", "2", "27", "0", "4021"},
        {"8", "840", "-75", "9050", "NULL", "NULL", "NULL", "NULL", "NULL"},
    };
    EXPECT_EQ(transactionRows(columns), expected);
    // XYZ is named by six entries but has one equities row.
    EXPECT_EQ(
        integer(database(), "SELECT count(*) AS value FROM equities WHERE portfolioId = ?", {m_portfolio->portfolioId}),
        1);
    // After the addition, each entry has a row id and none is left marked dirty.
    for (std::size_t position = 0; position < entries().size(); ++position) {
        EXPECT_TRUE(storedEntry(position).transactionId) << position;
        EXPECT_FALSE(entries()[position]->isDirty) << position;
    }

    // Saving an entry again updates its row.
    const auto rowId = *storedEntry(0).transactionId;
    // Saving an entry that already has a row id must update that row; a second insert would change
    // the id or the row count.
    m_manager->saveTransaction(entries()[0], m_portfolio);
    EXPECT_EQ(*storedEntry(0).transactionId, rowId);
    EXPECT_EQ(transactionRows(columns).size(), expected.size());
}

// The cost-base column holds 0 where a journal states none: shares journaled out keep a stated cost base, and
// every journal reads the same in memory as from the file reopened.
TEST_F(StoredChangesTest, AJournalStatesTheSameCostBaseInMemoryAsInTheFile)
{
    const auto xyz = equity("XYZ");
    add({recordOn(depositOf("1000"), utcDay(2021, 1, 4)), recordOn(tradeOf(xyz, "30", "600"), utcDay(2021, 1, 5))});
    struct Case {
        const char* shares;
        std::optional<Decimal> stated;
        std::optional<Decimal> kept; // in memory and in the file alike
        const char* description;
    };
    // Journaling shares out with a stated 0 keeps no cost base, while journaling shares in with
    // none stated keeps 0.
    const std::vector<Case> cases = {
        {"-10", dec("300"), dec("300"), "journal -10 shares (equiv. 300) of XYZ"},
        {"-5", std::nullopt, std::nullopt, "journal -5 shares (equiv. 0) of XYZ"},
        {"-5", dec("0"), std::nullopt, "journal -5 shares (equiv. 0) of XYZ"},
        {"4", std::nullopt, dec("0"), "journal 4 shares (equiv. 0) of XYZ"},
        {"4", dec("80"), dec("80"), "journal 4 shares (equiv. 80) of XYZ"},
    };
    // Each journal goes on its own February day, so entry k + 2 is case k, after the deposit and
    // the purchase.
    for (std::size_t k = 0; k < cases.size(); ++k)
        add({recordOn(Kind::JournaledShares{xyz, dec(cases[k].shares), cases[k].stated}, utcDay(2021, 2, int(k) + 1))});
    // Memory is captured before the manager is replaced, so it can be compared with what the file
    // yields.
    const auto inMemory = MemoryImage::of(*m_portfolio);

    // The old manager is released before a new one opens the same path.
    m_manager.reset();
    m_manager = open();
    m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->portfolios().front());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& memory = inMemory.entries[k + 2].basic;
        const auto& file = entries()[k + 2]->basic;
        EXPECT_EQ(memory.kind.journaledShares()->costBaseAdded, cases[k].kept) << k;
        EXPECT_EQ(file, memory) << k;
        // Only the part after the first ": " of the description is compared.
        EXPECT_EQ(file.description().section(": ", 1), cases[k].description) << k;
    }
    // The computed values of every entry, including the deposit and the purchase, must also match
    // across the reopen.
    for (std::size_t k = 0; k < entries().size(); ++k)
        EXPECT_TRUE(entries()[k]->cashNet == inMemory.entries[k].cashNet &&
                    entries()[k]->sharesNet == inMemory.entries[k].sharesNet &&
                    entries()[k]->costBasePrior == inMemory.entries[k].costBasePrior)
            << k;
}

TEST_F(StoredChangesTest, AFinerShareQuantityRaisesTheFactorAndRescalesEveryStoredCount)
{
    const auto xyz = equity("XYZ");
    // The 2020 deposit gives the ledger a second year row, so the rescale has to reach a year that
    // no later entry touches.
    add({recordOn(depositOf("10000"), utcDay(2019, 1, 2)), recordOn(tradeOf(xyz, "2", "100"), utcDay(2019, 1, 3)),
         recordOn(depositOf("5"), utcDay(2020, 1, 3))});
    ASSERT_EQ(m_portfolio->sharesFactor, Decimal(1));
    ASSERT_EQ(yearShareUnits(database(), m_portfolio->portfolioId),
              (std::vector<QStringList>{{"2019", "2"}, {"2020", "2"}}));

    struct Case {
        const char* shares;
        int64_t factor;
        QStringList newRow; // shareUnitsAdded, shareUnitsNet
    };
    // 2.50 written as 250 × 10^-2 asks for two places, although one would do.
    const std::vector<Case> cases = {{"1.5", 10, {"15", "35"}}, {"3", 10, {"30", "65"}}, {"2.50", 100, {"250", "900"}}};
    for (const auto& c : cases) {
        // Every case settles on the same day, after all earlier entries.
        add({recordOn(tradeOf(xyz, c.shares, "10"), utcDay(2021, 2, 1))});
        EXPECT_EQ(m_portfolio->sharesFactor, Decimal(c.factor)) << c.shares;
        EXPECT_EQ(storedFactor(database(), m_portfolio->portfolioId), c.factor) << c.shares;
        EXPECT_EQ(transactionRows({"shareUnitsAdded", "shareUnitsNet"}).back(), c.newRow) << c.shares;
    }
    // The first purchase and the untouched 2019 year row are in hundredths now.
    EXPECT_EQ(transactionRows({"shareUnitsAdded", "shareUnitsNet"}).at(1), (QStringList{"200", "200"}));
    EXPECT_EQ(yearShareUnits(database(), m_portfolio->portfolioId).front(), (QStringList{"2019", "200"}));

    // Read back, the ledger is the one in memory.
    const auto reopenedManager = (m_manager.reset(), open());
    const auto& reopened = dynamic_cast<StoredPortfolio&>(*reopenedManager->portfolios().front());
    EXPECT_EQ(reopened.sharesFactor, Decimal(100));
    // 900 units at a factor of 100 read back as 9 shares.
    EXPECT_EQ(reopened.transactions().back()->sharesNet, dec("9"));
    EXPECT_EQ(reopened.snapshotsByYear.at(2021).equitySnapshot(xyz).sharesHeld, dec("9"));
}

TEST_F(StoredChangesTest, ShareUnitsBeyondSixtyFourBitsAreRefusedAndNothingChanges)
{
    m_portfolio->allowsNegativeBalances = true; // lets the test buy without depositing first
    const auto xyz = equity("XYZ");
    // This makes 10^12 shares held at a factor of 1.
    add({recordOn(tradeOf(xyz, "1000000000000", "1"), utcDay(2021, 1, 4))});
    const auto fileBefore = fileImage(database());
    const auto memoryBefore = MemoryImage::of(*m_portfolio);

    struct Case {
        const char* shares;
        const char* why;
    };
    // The largest count the file can store is 9223372036854775807, about 9.2 × 10^18, and both
    // cases need 10^19.
    const std::vector<Case> cases = {
        {"0.0000000000000000001", "a factor of 10^19 leaves the 64-bit range"},
        {"0.0000001", "10^7 share units per share times the held 10^12 shares leave the 64-bit range"},
    };
    for (const auto& c : cases) {
        // The lambda gives back the refusal, or nullopt if the addition went through.
        const auto error = [&]() -> std::optional<PortfolioManagerError> {
            try {
                add({recordOn(tradeOf(xyz, c.shares, "1"), utcDay(2021, 2, 1))});
            } catch (const PortfolioManagerError& caught) {
                return caught;
            }
            return std::nullopt;
        }();
        ASSERT_TRUE(error) << c.why;
        EXPECT_TRUE(error->errorDescription().contains("needs finer share units than the portfolio database can store"))
            << error->errorDescription().toStdString();
        // The second case starts from the state the first refusal left, which must still equal the
        // snapshots taken earlier.
        EXPECT_EQ(fileImage(database()), fileBefore) << c.why;
        EXPECT_EQ(MemoryImage::of(*m_portfolio), memoryBefore) << c.why;
    }
}

// Once an entry has made the unit 10^-18 share, a whole quantity needs no finer unit: it is refused because its count
// leaves the 64-bit range, and the refusal names the entry that set the unit.
TEST_F(StoredChangesTest, AQuantityBeyondTheRangeOfTheUnitAnEarlierEntrySetNamesThatEntry)
{
    m_portfolio->allowsNegativeBalances = true;
    const auto xyz = equity("XYZ");
    // One unit of 10^-18 share sets the factor to 10^18.
    add({recordOn(tradeOf(xyz, "0.000000000000000001", "1"), utcDay(2021, 1, 4))});
    ASSERT_EQ(m_portfolio->sharesFactor, dec("1000000000000000000"));
    const auto fileBefore = fileImage(database());
    try {
        // 10 × 10^18 = 10^19 units, which is past 2^63 − 1 even though 10 needs no finer unit.
        add({recordOn(tradeOf(xyz, "10", "1"), utcDay(2021, 2, 1))});
        // This line is reached only if the addition was stored.
        ADD_FAILURE() << "stored 10^19 share units";
    } catch (const PortfolioManagerError& error) {
        // The date of the entry that set the unit is formatted with the manager's calendar, as the
        // message would show it.
        EXPECT_EQ(error.errorDescription(),
                  "The share quantity 10 cannot be stored: the portfolio stores shares in units of "
                  "0.000000000000000001 share, set by the entry of " +
                      RecordableYears::dateText(utcDay(2021, 1, 4), m_manager->calendar()) +
                      " whose share quantity 0.000000000000000001 needs that unit, and 10 shares are "
                      "10000000000000000000 units, more than the largest count the portfolio database can store "
                      "(9223372036854775807).");
    }
    EXPECT_EQ(fileImage(database()), fileBefore);
}

TEST_F(StoredChangesTest, AnEntryWithoutItsComputedValuesIsNotWritten)
{
    // The entry is made directly rather than through an addition, so its share balance and prior
    // cost base are never computed.
    const auto entry = StoredPortfolioTransaction::make(recordOn(tradeOf(equity("XYZ"), "1", "1"), utcDay(2021, 1, 4)),
                                                        m_portfolio, true);
    try {
        m_manager->saveTransaction(entry, m_portfolio);
        FAIL() << "saved an uncalculated entry";
    } catch (const PortfolioManagerError& error) {
        EXPECT_TRUE(error.errorDescription().contains("Share balance and/or prior cost base is uncalculated."));
    }
    // The refused save writes no transaction row.
    EXPECT_TRUE(transactionRows({"id"}).empty());
    // The refused save also writes no equities row for XYZ.
    EXPECT_EQ(integer(database(), "SELECT count(*) AS value FROM equities"), 0);
}
