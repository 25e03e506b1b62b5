// A workspace made, filled, saved, closed and opened again comes back as it was.

#include "WorkspaceTestSupport.h"

#include "InvestmentScenario.h"
#include "InvestmentStrategy.h"
#include "LedgerGenerator.h"
#include "PortfolioTransaction.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioManager.h"
#include "StoredPortfolioTransaction.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// What a stored portfolio holds, read through its manager.
struct PortfolioState {
    QString name;
    QString currency;
    bool allowsNegativeBalances;
    bool usesCashAccounts;
    Decimal sharesFactor;
    std::map<int64_t, PortfolioSnapshot> snapshotsByYear;
    std::vector<BasicTransaction> records;
    // One tuple per record, in ledger order: the entry's cash net, shares net and prior cost base,
    // so the comparison also covers the running totals kept beside each record.
    std::vector<std::tuple<std::optional<Decimal>, std::optional<Decimal>, std::optional<Decimal>>> runningValues;

    static PortfolioState of(const Portfolio& portfolio)
    {
        // The reference cast throws std::bad_cast for any portfolio that is not a StoredPortfolio,
        // so every portfolio in the model must come from a stored manager; sharesFactor is read
        // from that type.
        const auto& stored = dynamic_cast<const StoredPortfolio&>(portfolio);
        PortfolioState state{portfolio.name,
                             portfolio.primaryCurrency.code,
                             portfolio.allowsNegativeBalances,
                             portfolio.usesCashAccounts,
                             stored.sharesFactor,
                             portfolio.snapshotsByYear,
                             {},
                             {}};
        for (const auto& entry : portfolio.transactions()) {
            // The file keeps no difference between journaled shares arriving without a cost base and with
            // one of 0, nor keeps one for shares leaving.
            BasicTransaction record = entry->basic;
            // For example, 5 shares arriving with no cost base compare as a cost base of 0, while
            // 0 or -3 shares drop any cost base to nullopt, since the test is strictly greater
            // than zero.
            if (auto* journal = record.kind.journaledShares())
                journal->costBaseAdded = journal->sharesAdded > Decimal()
                                             ? std::optional(journal->costBaseAdded.value_or(Decimal()))
                                             : std::nullopt;
            state.records.push_back(record);
            state.runningValues.emplace_back(entry->cashNet, entry->sharesNet, entry->costBasePrior);
        }
        return state;
    }

    // The defaulted equality compares every field in declaration order, so year snapshots, records
    // and running values must all match exactly and in the same order.
    friend bool operator==(const PortfolioState&, const PortfolioState&) = default;
};

// Keeps the model's portfolio order, so the comparison after reopening also requires the
// portfolios to come back in that order.
std::vector<PortfolioState> statesOf(const WorkspaceDocument::Model& model)
{
    std::vector<PortfolioState> states;
    for (const auto& portfolio : model.portfolios)
        states.push_back(PortfolioState::of(*portfolio));
    return states;
}

} // namespace

TEST_F(WorkspaceTest, ASavedWorkspaceReopensWithItsPortfoliosWatchlistAndScenarioSettings)
{
    const auto document = controller().newDocument();
    const auto& model = *document->model();
    // Throws std::bad_cast unless the new document's first manager is a StoredPortfolioManager.
    auto& manager = dynamic_cast<StoredPortfolioManager&>(*model.portfolioManagers.at(0));

    // A generated ledger, recorded through the workspace's manager.
    LedgerGenerator::Options options;
    options.transactionCount = 300;
    options.equityCount = 8;
    options.firstYear = 2015;
    options.years = 5;
    const auto ledger = LedgerGenerator(m_provider).generate(options);
    const auto generated = manager.createPortfolio(ledger.primaryCurrency);
    generated->name = "Generated";
    generated->usesCashAccounts = ledger.usesCashAccounts;
    manager.updatePortfolio(generated);
    manager.addTransactions(ledger.transactions, generated, nullptr);
    // And one made the way the portfolio editor makes it.
    const auto made = manager.createPortfolio(*Currency::byCode("EUR"));
    made->name = "Made";
    made->allowsNegativeBalances = true;
    made->usesCashAccounts = false;
    manager.updatePortfolio(made);
    // statesOf reads the model's portfolio list, not the manager's, so both portfolios must be
    // placed there to be counted before saving and to be compared after reopening.
    document->model()->portfolios = manager.portfolios();

    // MSFT comes from the fixture's provider rather than the ledger, so after reopening only its
    // id is compared, while the ledger's equities are compared as values.
    document->model()->watchlistEquities = {ledger.equities.at(3), m_provider->equityInfo("MSFT"),
                                            ledger.equities.at(0)};
    auto& settings = document->model()->tradingScenarioSettings;
    settings.detailScenario = InvestmentScenario::defaultScenario();
    settings.batchStrategy = InvestmentStrategy::defaultStrategy();
    // The largest finite Decimal is stored so that the round trip must keep an extreme value
    // exactly.
    settings.batchStrategy->targetBuyMax = Decimal::greatestFiniteMagnitude();

    const auto before = statesOf(model);
    // These guards keep the later equality from passing trivially: both portfolios, all 300
    // generated transactions and at least one year snapshot must be present.
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(before[0].records.size(), ledger.transactions.size());
    ASSERT_FALSE(before[0].snapshotsByYear.empty());

    const QString package = path("Round Trip.quorvel");
    controller().saveDocumentAs(document, package);
    EXPECT_EQ(document->filePath(), package);
    const QString working = document->workingDirectoryPath();
    controller().closeDocument(document);
    EXPECT_FALSE(QFileInfo::exists(working));

    const auto reopened = controller().openDocument(package);
    EXPECT_EQ(statesOf(*reopened->model()), before);
    const auto& watchlist = reopened->model()->watchlistEquities;
    ASSERT_EQ(watchlist.size(), 3u);
    EXPECT_EQ(watchlist[0], ledger.equities.at(3));
    EXPECT_EQ(watchlist[1]->id(), "MSFT");
    EXPECT_EQ(watchlist[2], ledger.equities.at(0));
    const auto& reread = reopened->model()->tradingScenarioSettings;
    ASSERT_TRUE(reread.detailScenario && reread.batchStrategy);
    // Only detailScenario and batchStrategy were set, so the other two must come back absent
    // rather than filled with defaults.
    EXPECT_FALSE(reread.detailStrategy || reread.batchScenario);
    EXPECT_EQ(reread.detailScenario->fromDateComponents, settings.detailScenario->fromDateComponents);
    EXPECT_EQ(reread.detailScenario->toDateComponents, settings.detailScenario->toDateComponents);
    EXPECT_EQ(reread.detailScenario->initialInvestment, settings.detailScenario->initialInvestment);
    EXPECT_EQ(reread.batchStrategy->targetBuyMax, Decimal::greatestFiniteMagnitude());
    EXPECT_EQ(reread.batchStrategy->targetSellSpread, settings.batchStrategy->targetSellSpread);
    // "10" is the appBundleVersion the fixture gives its services, so saving records the running
    // build's version.
    EXPECT_EQ(reopened->model()->lastSavedAppVersion, "10");
}
