// A large generated ledger written through the stored manager reads back exactly as it was computed.

#include "StoredChangesTestSupport.h"

#include "LedgerGenerator.h"
#include "PortfolioManager.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// About a minute in the sanitised debug build.
constexpr std::size_t kEntryCount = 100'000;

struct EntryValues {
    BasicTransaction basic;
    std::optional<Decimal> cashNet, sharesNet, costBasePrior;
    friend bool operator==(const EntryValues&, const EntryValues&) = default;
};

// The entries as the file keeps them: journaled shares arriving without a cost base are stored with a cost
// base of 0, and shares leaving keep none.
std::vector<EntryValues> valuesOf(const Portfolio& portfolio)
{
    std::vector<EntryValues> values;
    for (const auto& entry : portfolio.transactions()) {
        BasicTransaction record = entry->basic;
        if (auto* journal = record.kind.journaledShares())
            journal->costBaseAdded = journal->sharesAdded > Decimal()
                                         ? std::optional(journal->costBaseAdded.value_or(Decimal()))
                                         : std::nullopt;
        values.push_back({record, entry->cashNet, entry->sharesNet, entry->costBasePrior});
    }
    return values;
}

} // namespace

TEST_F(StoredPortfolioTest, AGeneratedLedgerWrittenThroughTheManagerReopensAsComputed)
{
    LedgerGenerator::Options options;
    options.seed = 7;
    options.transactionCount = kEntryCount;
    const auto ledger = LedgerGenerator(m_provider).generate(options);
    const auto reference = LedgerGenerator::makePortfolio(*std::make_shared<PortfolioManager>(m_provider), ledger);

    {
        const auto manager = open();
        const auto portfolio = manager->createPortfolio(ledger.primaryCurrency);
        portfolio->usesCashAccounts = ledger.usesCashAccounts;
        manager->updatePortfolio(portfolio);
        const auto added = manager->addTransactions(ledger.transactions, portfolio, nullptr);
        ASSERT_EQ(added.size(), kEntryCount);
        EXPECT_EQ(valuesOf(*portfolio), valuesOf(*reference));
        EXPECT_EQ(portfolio->snapshotsByYear, reference->snapshotsByYear);
    }

    const auto manager = open();
    const auto& reopened = manager->portfolios().at(0);
    EXPECT_EQ(reopened->snapshotsByYear, reference->snapshotsByYear);
    EXPECT_EQ(valuesOf(*reopened), valuesOf(*reference));
    EXPECT_TRUE(manager->recalculateTransactions(0, reopened).empty());
    EXPECT_EQ(reopened->snapshotsByYear, reference->snapshotsByYear);
}
