// Changes the ledger refuses, seen from the stored manager the views and the importer call: what the user
// reads, and that neither the file nor the portfolio in memory keep anything of the refused change.

#include "StoredChangesTestSupport.h"

#include "PortfolioManagerError.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using YieldType = Kind::Yield::YieldType;

struct StoredRefusalsTest : StoredChangesTest {
    // Adds the record expecting a refusal that leaves file and memory as they were.
    std::optional<PortfolioManagerError> refusalOf(const std::shared_ptr<StoredPortfolio>& portfolio,
                                                   BasicTransaction record)
    {
        const auto fileBefore = fileImage(database());
        const auto memoryBefore = MemoryImage::of(*portfolio);
        std::optional<PortfolioManagerError> refusal;
        try {
            m_manager->addTransactions({std::move(record)}, portfolio, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const PortfolioManagerError& error) {
            refusal = error;
        }
        EXPECT_EQ(fileImage(database()), fileBefore);
        EXPECT_EQ(MemoryImage::of(*portfolio), memoryBefore);
        return refusal;
    }
};

Kind yieldOf(YieldType type, const std::shared_ptr<EquityInfo>& equity, std::string_view amount,
             std::string_view equivalent)
{
    return Kind::Yield{type, equity, std::nullopt, usd(amount), dec(equivalent)};
}

} // namespace

TEST_F(StoredRefusalsTest, AmountsTheFileCannotHoldExactlyAreRefused)
{
    const auto xyz = equity("XYZ");
    const Date day = utcDay(2024, 2, 1);
    struct Case {
        const char* what;
        bool usesCashAccounts;
        BasicTransaction record;
        QString message;
    };
    const std::vector<Case> cases = {
        {"capital-gains dividend finer than cents", true,
         recordOn(yieldOf(YieldType::capitalGainsDividend, xyz, "10.005", "10.00"), day),
         "The cash amount $10.005 is of a greater precision than can be traded. (Round to $10.00?)"},
        {"dividend whose equivalent is finer than cents", true,
         recordOn(yieldOf(YieldType::dividend, xyz, "10.00", "10.005"), day),
         "The cash amount $10.005 is of a greater precision than can be traded. (Round to $10.00?)"},
        {"purchase finer than cents without cash accounts", false,
         recordOn(Kind::Trade{xyz, usd("100.015"), dec("100.00"), dec("1")}, day),
         "The cash amount $100.015 is of a greater precision than can be traded. (Round to $100.02?)"},
        {"deposit beyond 64 bits of cents", true, recordOn(depositOf("123456789012345678.91"), day),
         "The cash amount 123456789012345678.91 USD is larger than the portfolio database can store."},
        {"balance beyond 64 bits of cents", true, recordOn(depositOf("92233720368547758"), day),
         "The cash amount 92233720368548258 USD is larger than the portfolio database can store."},
    };
    for (const auto& c : cases) {
        auto portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->createPortfolio(currencyCoded("USD")));
        portfolio->usesCashAccounts = c.usesCashAccounts;
        m_manager->updatePortfolio(portfolio);
        std::vector<BasicTransaction> holdings{recordOn(tradeOf(xyz, "10", "500"), utcDay(2024, 1, 3))};
        if (c.usesCashAccounts)
            holdings.insert(holdings.begin(), recordOn(depositOf("1000"), utcDay(2024, 1, 2)));
        m_manager->addTransactions(holdings, portfolio, nullptr);

        const auto refusal = refusalOf(portfolio, c.record);
        ASSERT_TRUE(refusal) << c.what;
        EXPECT_EQ(refusal->errorDescription(), c.message) << c.what;
    }
    // Nothing finer than a cent, and nothing inexact, ever reached a money column, the year tables' included.
    EXPECT_EQ(integer(database(), "SELECT COUNT(*) AS value FROM transactions WHERE typeof(cashAdded) <> 'integer' "
                                  "OR typeof(cashNet) <> 'integer' OR typeof(equivalentCashAdded) = 'real' "
                                  "OR typeof(costBasePrior) = 'real'"),
              0);
    EXPECT_GT(integer(database(), "SELECT COUNT(*) AS value FROM cashByYear"), 0);
    EXPECT_EQ(integer(database(), "SELECT COUNT(*) AS value FROM cashByYear WHERE typeof(cashOnHand) <> 'integer' "
                                  "OR typeof(netDeposited) <> 'integer'"),
              0);
    EXPECT_EQ(integer(database(),
                      "SELECT COUNT(*) AS value FROM equitiesByYear WHERE typeof(shareUnitsHeld) <> "
                      "'integer' OR typeof(costBase) <> 'integer' OR typeof(grossCapitalGain) <> 'integer'"),
              0);
}

TEST_F(StoredRefusalsTest, ARefusalOfAShareCountTheLedgerFilledInNamesTheChangeMade)
{
    const auto xyz = equity("XYZ");
    add({recordOn(depositOf("1000"), utcDay(2024, 1, 2)), recordOn(tradeOf(xyz, "10", "500"), utcDay(2024, 1, 3)),
         recordOn(yieldOf(YieldType::dividend, xyz, "5", "5"), utcDay(2024, 2, 1))});
    ASSERT_EQ(entries().back()->basic.kind.yield()->netShares, dec("10"));

    // A sale backdated before the dividend leaves fewer shares than it now declares.
    const auto refusal = refusalOf(m_portfolio, recordOn(tradeOf(xyz, "-3", "-300"), utcDay(2024, 1, 10)));
    ASSERT_TRUE(refusal && refusal->as<PortfolioManagerError::ViolatesExistingTransaction>());
    EXPECT_EQ(refusal->errorDescription(), "This change would violate a transaction settled on Feb 1, 2024.");
    EXPECT_EQ(refusal->recoverySuggestion(),
              QString::fromUtf8("The transaction declares a dividend from 10\u00A0shares of XYZ but 7 are held."));
}

TEST_F(StoredRefusalsTest, PortfoliosAndEntriesThisManagerDoesNotHoldAreRefusedBeforeAnythingChanges)
{
    add({recordOn(depositOf("100"), utcDay(2024, 1, 2))});
    // A second stored file's first portfolio has the same row id as this file's: written here, its entries
    // would land in this file's portfolio.
    const auto otherFile = StoredPortfolioManager::open(m_provider);
    const auto otherStored = otherFile->createPortfolio(currencyCoded("USD"));
    ASSERT_EQ(std::dynamic_pointer_cast<StoredPortfolio>(otherStored)->portfolioId, m_portfolio->portfolioId);
    const auto plainManager = std::make_shared<PortfolioManager>(m_provider);
    const auto plainPortfolio = plainManager->createPortfolio(currencyCoded("USD"));
    const auto deleted = m_manager->createPortfolio(currencyCoded("USD"));
    m_manager->deletePortfolio(deleted);
    const auto plainEntry =
        std::make_shared<PortfolioTransaction>(recordOn(depositOf("5"), utcDay(2024, 1, 3)), m_portfolio, true);

    const auto fileBefore = fileImage(database());
    const auto memoryBefore = MemoryImage::of(*m_portfolio);
    const auto deposit = [] { return std::vector{recordOn(depositOf("7"), utcDay(2024, 1, 4))}; };
    struct Case {
        const char* what;
        std::function<void()> change;
        QString message;
    };
    const QString unknownPortfolio = "The portfolio is not known to this portfolio manager.";
    const QString unknownEntry = "The transaction is not a transaction of a stored portfolio.";
    const std::vector<Case> cases = {
        {"portfolio of another stored file", [&] { m_manager->addTransactions(deposit(), otherStored, nullptr); },
         unknownPortfolio},
        {"portfolio of a plain manager", [&] { m_manager->addTransactions(deposit(), plainPortfolio, nullptr); },
         unknownPortfolio},
        {"deleted portfolio", [&] { m_manager->addTransactions(deposit(), deleted, nullptr); }, unknownPortfolio},
        {"settings of another file's portfolio", [&] { m_manager->updatePortfolio(otherStored); }, unknownPortfolio},
        {"entry made elsewhere, inserted",
         [&] { m_manager->insertTransactions({plainEntry}, {nullptr}, m_portfolio, nullptr); }, unknownEntry},
        {"entry made elsewhere, revised",
         [&] { m_manager->reviseTransactions({plainEntry}, deposit(), std::nullopt, m_portfolio, nullptr); },
         unknownEntry},
        {"entry made elsewhere, saved", [&] { m_manager->saveTransaction(plainEntry, m_portfolio); }, unknownEntry},
    };
    for (const auto& c : cases) {
        try {
            c.change();
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const PortfolioManagerError& error) {
            EXPECT_EQ(error.errorDescription(), c.message) << c.what;
        }
        EXPECT_EQ(fileImage(database()), fileBefore) << c.what;
        EXPECT_EQ(MemoryImage::of(*m_portfolio), memoryBefore) << c.what;
    }
    EXPECT_TRUE(otherStored->transactions().empty());
}

// A year typed with a digit too many would have cost the year tables a row for every year up to it.
TEST_F(StoredRefusalsTest, DatesOutsideTheRecordableYearsAreRefusedBeforeTheYearTables)
{
    add({recordOn(depositOf("100"), utcDay(2024, 1, 2))});
    const auto rows = [&] { return integer(database(), "SELECT COUNT(*) AS value FROM cashByYear"); };
    ASSERT_EQ(rows(), 1);
    for (const int year : {20020, 2000000}) {
        const auto refusal = refusalOf(m_portfolio, recordOn(depositOf("5"), utcDay(year, 1, 3)));
        ASSERT_TRUE(refusal && refusal->as<PortfolioManagerError::DateOutOfRange>()) << year;
        EXPECT_EQ(refusal->errorDescription(),
                  QStringLiteral("The date Jan 3, %1 is not within the years 1000 to 9999.").arg(year));
    }
    EXPECT_EQ(rows(), 1);

    // The first day of the first year, in the calendar's reckoning (Julian before 1582).
    DateComponents firstDay;
    firstDay.year = 1000;
    firstDay.month = 1;
    firstDay.day = 1;
    const Date first = *m_manager->calendar().date(firstDay);
    add({recordOn(depositOf("5"), first)});
    EXPECT_EQ(entries().front()->settlementDate(), first);
}

// No split turns shares into none or none into shares, whether added or revised: the ledger refuses it with
// what is wrong, and neither file nor memory keep anything of it.
TEST_F(StoredRefusalsTest, ASplitWithNoSharesOnASideOfItsRatioIsRefused)
{
    const auto xyz = equity("XYZ");
    const auto abc = equity("ABC");
    add({recordOn(depositOf("1000"), utcDay(2024, 1, 2)), recordOn(tradeOf(xyz, "10", "500"), utcDay(2024, 1, 3)),
         recordOn(Kind::Split{xyz, dec("10"), dec("20")}, utcDay(2024, 1, 4))});
    const auto message = [](const char* symbol, const char* prior, const char* net) {
        return QStringLiteral("A split needs a number of shares other than zero before and after it, but this split "
                              "of %1 turns %2 shares into %3.")
            .arg(symbol, prior, net);
    };

    // Of a holding of none, 0-for-0 and shares made from nothing.
    const auto none = refusalOf(m_portfolio, recordOn(Kind::Split{abc, dec("0"), dec("0")}, utcDay(2024, 1, 5)));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->errorDescription(), message("ABC", "0", "0"));
    const auto fromNothing = refusalOf(m_portfolio, recordOn(Kind::Split{abc, dec("0"), dec("5")}, utcDay(2024, 1, 5)));
    ASSERT_TRUE(fromNothing);
    EXPECT_EQ(fromNothing->errorDescription(), message("ABC", "0", "5"));

    // A split revised into one that leaves no shares.
    const auto fileBefore = fileImage(database());
    const auto memoryBefore = MemoryImage::of(*m_portfolio);
    try {
        m_manager->reviseTransactions({entries()[2]},
                                      {recordOn(Kind::Split{xyz, dec("10"), dec("0")}, utcDay(2024, 1, 4))},
                                      std::nullopt, m_portfolio, nullptr);
        ADD_FAILURE() << "accepted";
    } catch (const PortfolioManagerError& error) {
        EXPECT_EQ(error.errorDescription(), message("XYZ", "10", "0"));
    }
    EXPECT_EQ(fileImage(database()), fileBefore);
    EXPECT_EQ(MemoryImage::of(*m_portfolio), memoryBefore);

    m_manager.reset();
    m_manager = open();
    m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->portfolios().front());
    ASSERT_EQ(entries().size(), 3u);
    EXPECT_EQ(entries()[2]->basic.description().section(": ", 1), "split 2-for-1 of XYZ");
}
