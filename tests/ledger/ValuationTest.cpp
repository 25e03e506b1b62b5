/*
 * Tests how the manager values a portfolio's latest snapshot in its primary currency at recent
 * prices and exchange rates, and which equities and currency pairs it names for refreshing.
 * ValuationFixture builds a USD portfolio with a USD equity, a CAD equity and the CAD/USD pair. It
 * fills the 2024 snapshot directly through small helpers and adds a 2023 snapshot that the
 * valuation must not read. PairCountingProvider records the pairs the manager asks for, so tests
 * can check how many requests a valuation makes and that every pair it reads was named for
 * refreshing. The last test builds a ledger through addTransactions and checks the gain of
 * journaled shares against the holdings' own gains.
 */
#include "PortfolioManager.h"

#include "LedgerTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Counts the currency pairs asked for, so that a test sees when none is needed.
class PairCountingProvider : public QuoteProvider {
public:
    std::shared_ptr<EquityInfo> currencyPairEquityInfo(const Currency& from, const Currency& to) override
    {
        // Every call counts, including the one made by the fixture's own cadPair initializer.
        ++pairsAskedFor;
        auto pair = QuoteProvider::currencyPairEquityInfo(from, to);
        // Ids go into a set, so a pair asked for twice appears once.
        pairIds.insert(pair->id());
        return pair;
    }
    int pairsAskedFor = 0;
    std::set<QString> pairIds; // of the pairs asked for
};

struct ValuationFixture {
    std::shared_ptr<PairCountingProvider> provider = std::make_shared<PairCountingProvider>();
    std::shared_ptr<PortfolioManager> manager = std::make_shared<PortfolioManager>(provider);
    std::shared_ptr<Portfolio> portfolio = manager->createPortfolio(currency("USD"));
    std::shared_ptr<EquityInfo> xyz = provider->equityInfo(QStringLiteral("XYZ")); // priced in USD
    std::shared_ptr<EquityInfo> abc = provider->equityInfo(QStringLiteral("ABC")); // priced in CAD
    // This pair is made through the counting provider, so building it raises pairsAskedFor and
    // fills pairIds before any case runs.
    std::shared_ptr<EquityInfo> cadPair = provider->currencyPairEquityInfo(currency("CAD"), currency("USD"));
    // The holdings after the last entry; an earlier year is there to be ignored.
    PortfolioSnapshot& latest = portfolio->snapshotsByYear[2024];

    ValuationFixture()
    {
        xyz->setCurrency(currency("USD"));
        abc->setCurrency(currency("CAD"));
        PortfolioSnapshot earlier;
        // The 2023 snapshot holds an equity and EUR cash with no price or rate. A valuation that
        // read it would need a EUR pair, which the zero counts below rule out.
        earlier.setEquitySnapshot(provider->equityInfo(QStringLiteral("OLD")), {dec("5"), std::nullopt, {}, {}});
        earlier.setCurrencySnapshot(currency("EUR"), {dec("5"), dec("5"), std::nullopt});
        portfolio->snapshotsByYear[2023] = earlier;
        // Resets the count raised by the cadPair initializer, so each case's count covers only its
        // own valuation.
        provider->pairsAskedFor = 0;
    }

    void cash(const char* code, const char* onHand, const char* deposited)
    {
        latest.setCurrencySnapshot(currency(code), {dec(onHand), dec(deposited), std::nullopt});
    }
    void shares(const std::shared_ptr<EquityInfo>& equity, const char* held, const char* gain = "0")
    {
        latest.setEquitySnapshot(equity, {dec(held), std::nullopt, dec("1"), dec(gain)});
    }
    static void price(const std::shared_ptr<EquityInfo>& equity, const char* value)
    {
        equity->setRecentPrice(dec(value));
    }

    std::set<QString> idsForValuation() const
    {
        std::set<QString> ids;
        // Ids are gathered rather than objects, so the cases can list them as strings such as "FX
        // CAD/USD".
        for (const auto& equity : manager->equitiesForValuation(portfolio))
            ids.insert(equity->id());
        return ids;
    }
};

struct ValuationTest : ::testing::Test, ValuationFixture {};

} // namespace

TEST_F(ValuationTest, ValuesTheLatestHoldingsAtRecentPricesAndRates)
{
    const struct {
        const char* name;
        std::function<void(ValuationFixture&)> hold;
        const char* deposited;
        const char* total;
        int pairsAskedFor;
    } cases[] = {
        {"no entries", [](ValuationFixture& t) { t.portfolio->snapshotsByYear.clear(); }, "0", "0", 0},
        {"primary cash only", [](ValuationFixture& t) { t.cash("USD", "500", "800"); }, "800", "500", 0},
        {"foreign cash at its pair's price",
         [](ValuationFixture& t) {
             // 1000 CAD at 1.25 is 1250, plus 500 USD gives 1750. Deposits convert the same way:
             // 1200 × 1.25 + 500 = 2000.
             t.cash("CAD", "1000", "1200");
             t.cash("USD", "500", "500");
             price(t.cadPair, "1.25");
         },
         "2000", "1750", 1},
        {"shares in the primary and in a foreign currency",
         [](ValuationFixture& t) {
             // XYZ is worth 10 × 20.5 = 205 and ABC is worth 10 × 20.5 × 0.9 = 184.5, 389.5 in
             // all, with the CAD pair asked for once.
             t.shares(t.xyz, "10");
             t.shares(t.abc, "10");
             price(t.xyz, "20.5");
             price(t.abc, "20.5");
             price(t.cadPair, "0.9");
         },
         "0", "389.5", 1},
        {"negative foreign cash",
         [](ValuationFixture& t) {
             // −100 CAD at 0.8 values at −80, so negative cash is converted like positive cash.
             t.cash("CAD", "-100", "0");
             price(t.cadPair, "0.8");
         },
         "0", "-80", 1},
        // Zero shares are worth zero, whether or not the equity has a price.
        {"a holding sold out earlier, without a price",
         [](ValuationFixture& t) {
             // ABC holds no shares, so neither its price nor a CAD rate is needed, and no pair is
             // asked for.
             t.shares(t.abc, "0", "150");
             t.cash("USD", "40", "0");
         },
         "0", "40", 0},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case starts its snapshot and counts from the constructor's
        // state.
        ValuationFixture t;
        c.hold(t);
        const auto valuation = t.manager->valuation(t.portfolio);
        EXPECT_EQ(valuation.currency, currency("USD")) << c.name;
        EXPECT_EQ(valuation.netCashDeposited, dec(c.deposited)) << c.name;
        EXPECT_EQ(valuation.totalValue, dec(c.total)) << c.name;
        EXPECT_EQ(t.provider->pairsAskedFor, c.pairsAskedFor) << c.name;
    }
}

TEST_F(ValuationTest, RefusesHoldingsWithoutAPriceOrRate)
{
    const struct {
        std::function<void(ValuationFixture&)> hold;
        const char* message;
    } cases[] = {
        {[](ValuationFixture& t) { t.shares(t.xyz, "10"); }, "No recent share price for XYZ."},
        {[](ValuationFixture& t) {
             t.shares(t.abc, "3");
             price(t.abc, "7");
         },
         "Foreign exchange rate is missing for CAD."},
        {[](ValuationFixture& t) { t.cash("CAD", "-100", "0"); }, "Foreign exchange rate is missing for CAD."},
        {[](ValuationFixture& t) { t.cash("CAD", "0", "100"); }, "Foreign exchange rate is missing for CAD."},
    };
    // A price is set only where a case names it, and the CAD pair is never priced here. So even 0
    // CAD with 100 deposited fails, because the deposits must be converted too.
    for (const auto& c : cases) {
        ValuationFixture t;
        c.hold(t);
        const auto error = errorOf([&] { t.manager->valuation(t.portfolio); });
        ASSERT_TRUE(error);
        EXPECT_EQ(text(error->errorDescription()), c.message);
        // Either error kind passes, so each case is pinned down by its message alone.
        EXPECT_TRUE(error->as<PortfolioManagerError::LedgerInconsistency>() ||
                    error->as<PortfolioManagerError::ForeignExchangeRateMissing>());
    }
}

TEST_F(ValuationTest, NamesTheEquitiesAndPairsToRefresh)
{
    const struct {
        const char* name;
        std::function<void(ValuationFixture&)> hold;
        std::set<QString> ids;
    } cases[] = {
        {"no entries", [](ValuationFixture& t) { t.portfolio->snapshotsByYear.clear(); }, {}},
        {"primary cash only", [](ValuationFixture& t) { t.cash("USD", "500", "800"); }, {}},
        {"positive foreign cash", [](ValuationFixture& t) { t.cash("CAD", "1", "1"); }, {"FX CAD/USD"}},
        // Their rates convert the cash and the deposits all the same.
        {"negative or no foreign cash",
         [](ValuationFixture& t) {
             // The EUR snapshot holds no cash but 9 deposited, and those deposits still need the
             // EUR rate.
             t.cash("CAD", "-1", "0");
             t.cash("EUR", "0", "9");
         },
         {"FX CAD/USD", "FX EUR/USD"}},
        {"a foreign equity without cash in its currency",
         [](ValuationFixture& t) { t.shares(t.abc, "3"); },
         {"ABC", "FX CAD/USD"}},
        {"a holding sold out earlier", [](ValuationFixture& t) { t.shares(t.xyz, "0", "20"); }, {"XYZ"}},
        // Worth nothing, it needs no rate.
        {"a foreign holding sold out earlier", [](ValuationFixture& t) { t.shares(t.abc, "0", "20"); }, {"ABC"}},
        // Not described by its provider yet: no rate pair of the unknown currency, beside the pairs of the others.
        {"an equity of unknown currency",
         [](ValuationFixture& t) {
             const auto unknown = t.provider->equityInfo(QStringLiteral("NEW"));
             t.shares(unknown, "2");
             t.shares(t.abc, "3");
         },
         {"NEW", "ABC", "FX CAD/USD"}},
    };
    for (const auto& c : cases) {
        ValuationFixture t;
        c.hold(t);
        // Only ids are compared here; the objects themselves are checked after the loop.
        EXPECT_EQ(t.idsForValuation(), c.ids) << c.name;
        // Every rate the valuation reads is among those refreshed, whether or not it has one yet.
        t.provider->pairIds.clear();
        try {
            t.manager->valuation(t.portfolio);
        } catch (const PortfolioManagerError&) {
            // a rate or a price missing: what was read so far counts
        }
        // The check applies even when the valuation stopped with an error part way through.
        for (const QString& pair : t.provider->pairIds)
            EXPECT_TRUE(c.ids.contains(pair)) << c.name << ": the valuation reads " << pair.toStdString();
    }

    // The very objects: the snapshot's own equities and the provider's pair.
    shares(abc, "3");
    // This uses the test's own fixture, with 3 ABC in its 2024 snapshot.
    const auto equities = manager->equitiesForValuation(portfolio);
    // Pointer equality shows that the result holds the snapshot's and the provider's own objects
    // rather than copies.
    EXPECT_TRUE(equities.contains(abc) && equities.find(abc)->get() == abc.get());
    EXPECT_EQ(equities.find(cadPair)->get(), cadPair.get());
}

TEST_F(ValuationTest, AnswersOnlyForItsOwnPortfolios)
{
    // The test keeps no reference to the manager that created this portfolio.
    const auto stranger = std::make_shared<PortfolioManager>(provider)->createPortfolio(currency("USD")); // gone
    const auto other = std::make_shared<PortfolioManager>(provider);
    const auto others = other->createPortfolio(currency("USD"));
    // Both calls must refuse, with the same error, a portfolio whose manager the test let go and a
    // portfolio owned by another live manager.
    for (const auto& foreign : {stranger, others}) {
        for (const auto& call : std::vector<std::function<void()>>{[&] { manager->valuation(foreign); },
                                                                   [&] { manager->equitiesForValuation(foreign); }}) {
            const auto error = errorOf(call);
            ASSERT_TRUE(error && error->as<PortfolioManagerError::InvalidPortfolio>());
            EXPECT_EQ(text(error->errorDescription()), "Portfolio is unmanaged or has the wrong manager!");
        }
    }
}

// Shares journaled in from another broker bring their cost base, which the gain counts as put in (journaled out, as
// taken out), in the primary currency whatever currency the equity trades in: the gain is the sum of the holdings'
// gains, each its market value less its cost base, while the cash deposited stays what the ledger keeps.
TEST(ValuationOfJournaledShares, TheGainIsTheSumOfTheHoldingsGains)
{
    const struct {
        const char* name;
        std::vector<std::tuple<const char*, const char*, std::optional<const char*>>> journals; // symbol, shares, cost
        bool depositsAndBuys; // $1,000, 10 XYZ for $500
        const char* deposited;
        const char* journaled;
        const char* gain;
    } cases[] = {
        {"journaled in", {{"XYZ", "100", "4000"}}, false, "0", "4000", "1700"},
        {"journaled in, then partly out",
         {{"XYZ", "100", "4000"}, {"XYZ", "-40", std::nullopt}},
         false,
         "0",
         "2400",
         "1020"},
        {"journaled in without a cost base", {{"XYZ", "100", std::nullopt}}, false, "0", "0", "5700"},
        // ABC trades in Canadian dollars at 0.75; its cost base of $900 is in dollars already.
        {"beside cash deposited and shares bought", {{"ABC", "20", "900"}}, true, "1000", "900", "-80"},
        {"all journaled out again", {{"ABC", "20", "900"}, {"ABC", "-20", std::nullopt}}, true, "1000", "0", "70"},
    };
    // XYZ is priced at 57: 100 journaled in at 4000 are worth 5700, a gain of 1700. After 40 go
    // out, 60 shares keep 4000 × 60/100 = 2400 of cost and are worth 3420, a gain of 1020. With
    // deposits, 10 XYZ bought for 500 are worth 570, and 20 ABC at 50 × 0.75 = 750 stand against
    // 900 of cost, so the gain is 70 − 150 = −80.
    for (const auto& c : cases) {
        const auto provider = std::make_shared<QuoteProvider>();
        const auto manager = std::make_shared<PortfolioManager>(provider);
        const auto portfolio = manager->createPortfolio(currency("USD"));
        const auto xyz = provider->equityInfo(QStringLiteral("XYZ"));
        const auto abc = provider->equityInfo(QStringLiteral("ABC"));
        xyz->setCurrency(currency("USD"));
        abc->setCurrency(currency("CAD"));
        xyz->setRecentPrice(dec("57"));
        abc->setRecentPrice(dec("50"));
        // The provider keeps the pair while it is held.
        const auto cadPair = provider->currencyPairEquityInfo(currency("CAD"), currency("USD"));
        // 0.75 matches the rate the holdings check below uses for ABC.
        cadPair->setRecentPrice(dec("0.75"));
        std::vector<BasicTransaction> entries;
        if (c.depositsAndBuys) {
            entries.push_back(record(deposit("1000"), day(2024, 1, 2)));
            entries.push_back(record(trade(xyz, "10", "500"), day(2024, 1, 3)));
        }
        // Journal entries start on the 4th, after the deposit and the purchase, and each takes a
        // later day, so the ledger stays ordered by date.
        int64_t dayOfMonth = 4;
        for (const auto& [symbol, shares, cost] : c.journals) {
            std::optional<Decimal> costBase;
            // A journal without a cost base brings its shares at zero cost, which is why that case
            // gains the full 5700.
            if (cost)
                costBase = dec(*cost);
            entries.push_back(
                record(Kind::JournaledShares{QLatin1String(symbol) == "XYZ" ? xyz : abc, dec(shares), costBase},
                       day(2024, 1, dayOfMonth++)));
        }
        manager->addTransactions(entries, portfolio, nullptr);

        const auto valuation = manager->valuation(portfolio);
        EXPECT_EQ(valuation.netCashDeposited.toStdString(), c.deposited) << c.name;
        EXPECT_EQ(valuation.journaledCostBase.toStdString(), c.journaled) << c.name;
        EXPECT_EQ(valuation.gain().toStdString(), c.gain) << c.name;
        Decimal holdingsGains;
        // rbegin gives the snapshot of the latest year, the one the valuation reads.
        for (const auto& [equity, held] : portfolio->snapshotsByYear.rbegin()->second.equitySnapshots()) {
            // The rate mirrors the CAD pair's price; USD holdings need none.
            const Decimal rate = equity == abc ? dec("0.75") : Decimal(1);
            // Each holding adds its market value in dollars less its cost base, which is already
            // in dollars.
            holdingsGains += held.sharesHeld * *equity->recentPrice() * rate - held.costBase;
        }
        EXPECT_EQ(valuation.gain().toStdString(), holdingsGains.toStdString()) << c.name;
        // The ledger's own figures stay as they are: the journal entries deposited no cash.
        const auto& cash = portfolio->snapshotsByYear.rbegin()->second.currencySnapshots();
        const auto dollars = cash.find(currency("USD"));
        // A snapshot with no USD cash entry counts as zero deposited, as in the cases with
        // journals only.
        EXPECT_EQ(dollars == cash.end() ? Decimal() : dollars->second.netCashDeposited, dec(c.deposited)) << c.name;
    }
}
