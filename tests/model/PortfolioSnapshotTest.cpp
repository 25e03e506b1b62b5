#include "PortfolioSnapshot.h"

#include "LedgerTestValues.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;
using CurrencySnapshot = PortfolioSnapshot::CurrencySnapshot;
using EquitySnapshot = PortfolioSnapshot::EquitySnapshot;

TEST(PortfolioSnapshot, CurrencyRecordsAtTheirDefaultLeaveTheMap)
{
    struct Case {
        const char* what;
        CurrencySnapshot record;
        bool kept;
    };
    const std::vector<Case> cases{
        {"all zero, no rate", {dec("0"), dec("0"), std::nullopt}, false},
        {"zero written with two places", {dec("0.00"), dec("-0.0"), std::nullopt}, false},
        {"rate of 1", {dec("0"), dec("0"), dec("1")}, true},
        {"cash only", {dec("0.01"), dec("0"), std::nullopt}, true},
        {"net deposits only", {dec("0"), dec("-5"), std::nullopt}, true},
    };
    const Currency usd = currency("USD");
    for (const auto& c : cases) {
        PortfolioSnapshot snapshot;
        snapshot.currencySnapshots[usd] = {dec("100"), dec("100"), std::nullopt}; // a record to replace
        writeNilIfDefault(snapshot.currencySnapshots, usd, c.record);
        EXPECT_EQ(snapshot.currencySnapshots.contains(usd), c.kept) << c.what;
        EXPECT_EQ(readNilIfDefault(snapshot.currencySnapshots, usd), c.record) << c.what;
    }
}

TEST(PortfolioSnapshot, EquityRecordsAtTheirDefaultLeaveTheMap)
{
    EquityFixture f;
    struct Case {
        const char* what;
        EquitySnapshot record;
        bool kept;
    };
    const std::vector<Case> cases{
        {"all zero, no price", {dec("0"), std::nullopt, dec("0.000"), dec("0")}, false},
        {"cost base of -0.01", {dec("0"), std::nullopt, dec("-0.01"), dec("0")}, true},
        {"price only", {dec("0"), dec("12.5"), dec("0"), dec("0")}, true},
        {"gain only", {dec("0"), std::nullopt, dec("0"), dec("3")}, true},
    };
    for (const auto& c : cases) {
        PortfolioSnapshot snapshot;
        writeNilIfDefault(snapshot.equitySnapshots, f.xyz, c.record);
        EXPECT_EQ(snapshot.equitySnapshots.size(), c.kept ? 1u : 0u) << c.what;
    }
}

TEST(PortfolioSnapshot, AbsentRecordsReadAsDefault)
{
    EquityFixture f;
    const PortfolioSnapshot empty;
    const EquitySnapshot equity = readNilIfDefault(empty.equitySnapshots, f.xyz);
    EXPECT_EQ(equity.sharesHeld, Decimal(0));
    EXPECT_EQ(equity.sharePrice, std::nullopt);
    EXPECT_EQ(equity.costBase, Decimal(0));
    EXPECT_EQ(equity.cumulativeCapitalGain, Decimal(0));
    const CurrencySnapshot cash = readNilIfDefault(empty.currencySnapshots, currency("USD"));
    EXPECT_EQ(cash.cashOnHand, Decimal(0));
    EXPECT_EQ(cash.netCashDeposited, Decimal(0));
    EXPECT_EQ(cash.exchangeRate, std::nullopt);
}

TEST(PortfolioSnapshot, EqualityComparesRecordsByKeyWhateverTheFillOrder)
{
    EquityFixture f;
    const auto abc = f.provider->equityInfo(QStringLiteral("ABC"));
    const auto xyzTwin = std::make_shared<EquityInfo>(QStringLiteral("XYZ"), f.provider); // equal to f.xyz

    PortfolioSnapshot a;
    writeNilIfDefault(a.currencySnapshots, currency("USD"), {dec("5"), dec("5"), std::nullopt});
    writeNilIfDefault(a.currencySnapshots, currency("CAD"), {dec("1"), dec("0"), std::nullopt});
    writeNilIfDefault(a.equitySnapshots, f.xyz, {dec("10"), std::nullopt, dec("100"), dec("0")});
    writeNilIfDefault(a.equitySnapshots, abc, {dec("2"), std::nullopt, dec("20"), dec("1")});

    PortfolioSnapshot b;
    writeNilIfDefault(b.equitySnapshots, abc, {dec("2.0"), std::nullopt, dec("20"), dec("1")});
    writeNilIfDefault(b.equitySnapshots, xyzTwin, {dec("10"), std::nullopt, dec("100.00"), dec("0")});
    writeNilIfDefault(b.currencySnapshots, currency("CAD"), {dec("1"), dec("0"), std::nullopt});
    writeNilIfDefault(b.currencySnapshots, currency("USD"), {dec("5"), dec("5"), std::nullopt});
    writeNilIfDefault(b.currencySnapshots, currency("EUR"), {}); // stores nothing
    EXPECT_EQ(a, b);

    PortfolioSnapshot differentRecord = b;
    writeNilIfDefault(differentRecord.equitySnapshots, abc, {dec("2"), dec("1"), dec("20"), dec("1")});
    EXPECT_NE(a, differentRecord);
    PortfolioSnapshot extraKey = b;
    writeNilIfDefault(extraKey.currencySnapshots, currency("EUR"), {dec("0"), dec("0"), dec("1")});
    EXPECT_NE(a, extraKey);

    // Once the provider is gone, distinct equity objects no longer match.
    f.provider.reset();
    EXPECT_NE(a, b);
}

TEST(PortfolioSnapshot, MarketValueNeedsAPriceAndARate)
{
    EquityFixture f;
    f.xyz->setCurrency(currency("CAD"));
    struct Case {
        const char* what;
        std::optional<EquitySnapshot> holding; // absent: the equity is not in the snapshot
        std::optional<Decimal> cadRate;
        std::optional<Decimal> value;
    };
    const std::vector<Case> cases{
        {"not held", std::nullopt, dec("0.75"), std::nullopt},
        {"year-end snapshot: no price", EquitySnapshot{dec("10"), std::nullopt, dec("5"), dec("0")}, std::nullopt,
         std::nullopt},
        {"no rate for the currency", EquitySnapshot{dec("10"), dec("12.345"), dec("5"), dec("0")}, std::nullopt,
         std::nullopt},
        {"unrounded", EquitySnapshot{dec("10"), dec("12.345"), dec("5"), dec("0")}, dec("1.3"), dec("160.485")},
        {"no shares", EquitySnapshot{dec("0"), dec("12.345"), dec("5"), dec("0")}, dec("1.3"), dec("0")},
    };
    for (const auto& c : cases) {
        PortfolioSnapshot snapshot;
        if (c.holding)
            writeNilIfDefault(snapshot.equitySnapshots, f.xyz, *c.holding);
        writeNilIfDefault(snapshot.currencySnapshots, currency("CAD"), {dec("0"), dec("0"), c.cadRate});
        EXPECT_EQ(snapshot.marketValue(f.xyz), c.value) << c.what;
    }
}
