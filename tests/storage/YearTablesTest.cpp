// The year tables of a stored portfolio follow its year-end snapshots.

#include "StoredChangesTestSupport.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// "2021 USD 1000/1000" per cashByYear row and "2021 XYZ 2 200 0" per equitiesByYear row, by year.
std::vector<QString> yearRows(SQLiteDatabase& database)
{
    std::vector<QString> lines;
    auto cash = database.executeQuery("SELECT * FROM cashByYear ORDER BY year, currency");
    while (cash.next())
        lines.push_back(QStringLiteral("%1 %2 %3/%4")
                            .arg(*cash.textForColumn("year"), *cash.textForColumn("currency"),
                                 *cash.textForColumn("cashOnHand"), *cash.textForColumn("netDeposited")));
    auto equities = database.executeQuery("SELECT * FROM equitiesByYear LEFT JOIN equities ON equities.id = "
                                          "equitiesByYear.equityId ORDER BY year, equityIdentifier");
    while (equities.next())
        lines.push_back(QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(*equities.textForColumn("year"), *equities.textForColumn("equityIdentifier"),
                                 *equities.textForColumn("shareUnitsHeld"), *equities.textForColumn("costBase"),
                                 *equities.textForColumn("grossCapitalGain")));
    return lines;
}

} // namespace

TEST_F(StoredChangesTest, YearRowsRunFromTheFirstSnapshotYearToTheLastRepeatingYearsWithoutEntries)
{
    const auto xyz = equity("XYZ");
    add({recordOn(depositOf("1000"), utcDay(2021, 1, 4))});
    EXPECT_EQ(yearRows(database()), (std::vector<QString>{"2021 840 100000/100000"}));

    add({recordOn(tradeOf(xyz, "2", "200"), utcDay(2021, 5, 4))});
    // A 2024 entry writes 2022 and 2023 as copies of 2021, and 2024 itself.
    std::vector<QString> statements;
    m_manager->setStatementInterceptor([&](const QString& sql) { statements.push_back(sql); });
    add({recordOn(tradeOf(xyz, "-1", "-150"), utcDay(2024, 2, 1))});
    m_manager->setStatementInterceptor(nullptr);
    EXPECT_EQ(yearRows(database()), (std::vector<QString>{
                                        "2021 840 80000/100000",
                                        "2022 840 80000/100000",
                                        "2023 840 80000/100000",
                                        "2024 840 95000/100000",
                                        "2021 XYZ 2 20000 0",
                                        "2022 XYZ 2 20000 0",
                                        "2023 XYZ 2 20000 0",
                                        "2024 XYZ 1 10000 5000",
                                    }));
    // From 2021, the year of the entry before the new one.
    EXPECT_EQ(std::count(statements.begin(), statements.end(),
                         "DELETE FROM equitiesByYear\nWHERE portfolioId = ? AND year >= ?"),
              1);
    EXPECT_EQ(m_portfolio->snapshotsByYear.size(), 2u); // the ledger itself keeps 2021 and 2024 only

    // Deleting the 2024 entry leaves rows up to 2021 only; reopening reads the same snapshots back.
    m_manager->deleteTransactions({entries().back()}, m_portfolio, nullptr);
    EXPECT_EQ(yearRows(database()), (std::vector<QString>{"2021 840 80000/100000", "2021 XYZ 2 20000 0"}));
    const auto snapshots = m_portfolio->snapshotsByYear;
    m_manager.reset();
    EXPECT_EQ(open()->portfolios().front()->snapshotsByYear, snapshots);
}

TEST_F(StoredChangesTest, ARecalculationFromTheStartRewritesEveryYearRow)
{
    add({recordOn(depositOf("1"), utcDay(2020, 1, 4)), recordOn(depositOf("2"), utcDay(2022, 1, 4))});
    database().executeUpdate("UPDATE cashByYear SET cashOnHand = 7");
    database().executeUpdate("INSERT INTO cashByYear (portfolioId, year, currency, cashOnHand, netDeposited) "
                             "VALUES (?, 2030, 978, 1, 1)",
                             {m_portfolio->portfolioId});
    m_manager->recalculateTransactions(0, m_portfolio);
    EXPECT_EQ(yearRows(database()), (std::vector<QString>{"2020 840 100/100", "2021 840 100/100", "2022 840 300/300"}));
}

// A year that ends with nothing held is still a year of the tables: read back without it, the years after it
// would start from the holdings of the year before it, and the next change there would find the ledger
// inconsistent.
TEST_F(StoredChangesTest, AYearEndingWithNothingHeldKeepsItsRow)
{
    add({recordOn(depositOf("100"), utcDay(2019, 3, 1)),
         recordOn(Kind::transfer(CurrencyAmount{currencyCoded("USD"), dec("-100")}), utcDay(2020, 3, 1)),
         recordOn(depositOf("50"), utcDay(2021, 3, 1))});
    ASSERT_TRUE(m_portfolio->snapshotsByYear.at(2020) == PortfolioSnapshot());
    EXPECT_EQ(yearRows(database()),
              (std::vector<QString>{"2019 840 10000/10000", "2020 840 0/0", "2021 840 5000/5000"}));

    m_manager.reset();
    m_manager = open();
    m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->portfolios().front());
    EXPECT_TRUE(m_portfolio->snapshotsByYear.at(2020) == PortfolioSnapshot());
    add({recordOn(depositOf("1"), utcDay(2021, 6, 1))});
    EXPECT_EQ(entries().back()->cashNet, dec("51"));
}
