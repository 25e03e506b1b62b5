/*
 * Tests PortfolioSnapshot, which keeps per-currency and per-equity records in two keyed maps.
 * Setting a record equal to the default removes its key, and reading an absent key returns the
 * default. Equality compares the maps by key and record value, whatever order they were filled in.
 * Copies share their records until one side changes one; the last test checks that this stays
 * properly ordered when copies are read and released on other threads.
 */
#include "PortfolioSnapshot.h"

#include "Dispatch.h"
#include "LedgerTestValues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;
using CurrencySnapshot = PortfolioSnapshot::CurrencySnapshot;
using EquitySnapshot = PortfolioSnapshot::EquitySnapshot;

// A record equal to the default (zero cash, zero net deposits, no rate) erases the key. Zeros
// compare by value, so 0.00 and -0.0 count as zero. Any nonzero field or a present rate, even 1,
// keeps the key.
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
        // Seeding a nonzero record first makes the second call a replacement, so a default record
        // must erase an existing key, not just skip inserting.
        snapshot.setCurrencySnapshot(usd, {dec("100"), dec("100"), std::nullopt}); // a record to replace
        snapshot.setCurrencySnapshot(usd, c.record);
        EXPECT_EQ(snapshot.currencySnapshots().contains(usd), c.kept) << c.what;
        // Whether the key was kept or erased, reading it back gives a record equal to the one set.
        EXPECT_EQ(snapshot.currencySnapshot(usd), c.record) << c.what;
    }
}

// Equity records follow the same rule: zero shares, no price, a zero cost base and a zero gain
// erase the key.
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
        snapshot.setEquitySnapshot(f.xyz, c.record);
        EXPECT_EQ(snapshot.equitySnapshots().size(), c.kept ? 1u : 0u) << c.what;
    }
}

// The constructor filters defaults the same way the setters do, so the USD record at 0.00 and the
// all-zero XYZ record never enter the maps.
TEST(PortfolioSnapshot, ConstructionFromRecordsLeavesDefaultsOut)
{
    EquityFixture f;
    const PortfolioSnapshot snapshot({{currency("USD"), {dec("0.00"), dec("0"), std::nullopt}},
                                      {currency("CAD"), {dec("1"), dec("0"), std::nullopt}}},
                                     {{f.xyz, {dec("0"), std::nullopt, dec("0"), dec("0")}}});
    EXPECT_EQ(snapshot.currencySnapshots().size(), 1u);
    EXPECT_TRUE(snapshot.currencySnapshots().contains(currency("CAD")));
    EXPECT_TRUE(snapshot.equitySnapshots().empty());
    // Equality sees only stored keys, so the filtered snapshot equals one built from CAD alone.
    EXPECT_EQ(snapshot, PortfolioSnapshot({{currency("CAD"), {dec("1"), dec("0"), std::nullopt}}}, {}));
}

// Every amount defaults to zero, and the price and rate default to nullopt.
TEST(PortfolioSnapshot, AbsentRecordsReadAsDefault)
{
    EquityFixture f;
    const PortfolioSnapshot empty;
    const EquitySnapshot equity = empty.equitySnapshot(f.xyz);
    EXPECT_EQ(equity.sharesHeld, Decimal(0));
    EXPECT_EQ(equity.sharePrice, std::nullopt);
    EXPECT_EQ(equity.costBase, Decimal(0));
    EXPECT_EQ(equity.cumulativeCapitalGain, Decimal(0));
    const CurrencySnapshot cash = empty.currencySnapshot(currency("USD"));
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
    a.setCurrencySnapshot(currency("USD"), {dec("5"), dec("5"), std::nullopt});
    a.setCurrencySnapshot(currency("CAD"), {dec("1"), dec("0"), std::nullopt});
    a.setEquitySnapshot(f.xyz, {dec("10"), std::nullopt, dec("100"), dec("0")});
    a.setEquitySnapshot(abc, {dec("2"), std::nullopt, dec("20"), dec("1")});

    PortfolioSnapshot b;
    b.setEquitySnapshot(abc, {dec("2.0"), std::nullopt, dec("20"), dec("1")});
    b.setEquitySnapshot(xyzTwin, {dec("10"), std::nullopt, dec("100.00"), dec("0")});
    b.setCurrencySnapshot(currency("CAD"), {dec("1"), dec("0"), std::nullopt});
    b.setCurrencySnapshot(currency("USD"), {dec("5"), dec("5"), std::nullopt});
    b.setCurrencySnapshot(currency("EUR"), {}); // stores nothing
    // Decimals match by value (2.0 against 2, 100.00 against 100), and xyzTwin matches f.xyz's
    // record through the equity rule.
    EXPECT_EQ(a, b);

    PortfolioSnapshot differentRecord = b;
    differentRecord.setEquitySnapshot(abc, {dec("2"), dec("1"), dec("20"), dec("1")});
    // Adding a price to one record breaks equality.
    EXPECT_NE(a, differentRecord);
    PortfolioSnapshot extraKey = b;
    extraKey.setCurrencySnapshot(currency("EUR"), {dec("0"), dec("0"), dec("1")});
    // EUR with a rate of 1 is not the default, so it becomes an extra key.
    EXPECT_NE(a, extraKey);

    // Once the provider is gone, distinct equity objects no longer match.
    f.provider.reset();
    EXPECT_NE(a, b);
}

// The market value is shares × price × the rate of the equity's currency, unrounded: 10 × 12.345 ×
// 1.3 = 160.485. It is nullopt when the equity is absent, has no price, or its currency has no
// rate; zero shares still give 0.
TEST(PortfolioSnapshot, MarketValueNeedsAPriceAndARate)
{
    EquityFixture f;
    // The rate is looked up under CAD because the equity's currency is set to CAD.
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
            snapshot.setEquitySnapshot(f.xyz, *c.holding);
        // With no rate this CAD record is all default and is not stored, which reads the same as a
        // missing rate.
        snapshot.setCurrencySnapshot(currency("CAD"), {dec("0"), dec("0"), c.cadRate});
        EXPECT_EQ(snapshot.marketValue(f.xyz), c.value) << c.what;
    }
}

// sharesRecordsWith tells whether two snapshots hold the same record storage. A copy starts out
// sharing; a change that alters a record, on either side, ends the sharing, and the other side
// keeps its earlier contents.
TEST(PortfolioSnapshot, ACopySharesTheRecordsUntilEitherSideChangesOne)
{
    EquityFixture f;
    const auto abc = f.provider->equityInfo(QStringLiteral("ABC"));
    const Currency usd = currency("USD");
    PortfolioSnapshot filled;
    filled.setCurrencySnapshot(usd, {dec("5"), dec("5"), std::nullopt});
    filled.setEquitySnapshot(f.xyz, {dec("10"), dec("2"), dec("100"), dec("0")});
    // The same records in maps of their own, to compare with after a change.
    const PortfolioSnapshot filledRecords(filled.currencySnapshots(), filled.equitySnapshots());
    // Snapshots built from copied maps do not share storage even with equal contents, so sharing
    // follows where a snapshot came from, not its value.
    ASSERT_FALSE(filledRecords.sharesRecordsWith(filled));
    ASSERT_EQ(filledRecords, filled);

    struct Case {
        const char* what;
        std::function<void(PortfolioSnapshot&)> change;
    };
    const std::vector<Case> cases{
        {"cash of another currency",
         [](auto& s) {
             s.setCurrencySnapshot(currency("EUR"), {dec("1"), dec("0"), {}});
         }},
        {"cash overwritten",
         [&](auto& s) {
             s.setCurrencySnapshot(usd, {dec("6"), dec("5"), std::nullopt});
         }},
        {"cash erased", [&](auto& s) { s.setCurrencySnapshot(usd, {}); }},
        {"another equity",
         [&](auto& s) {
             s.setEquitySnapshot(abc, {dec("1"), std::nullopt, dec("1"), dec("0")});
         }},
        {"holding overwritten",
         [&](auto& s) {
             s.setEquitySnapshot(f.xyz, {dec("10"), dec("3"), dec("100"), dec("0")});
         }},
        {"holding erased", [&](auto& s) { s.setEquitySnapshot(f.xyz, {}); }},
    };
    // Each change is tried from both an empty and a filled start, applied once to the copy and
    // once to the original.
    for (const auto& start : {PortfolioSnapshot(), filled}) {
        // startRecords holds the start's contents in unshared maps, giving a reference that no
        // change below can reach.
        const PortfolioSnapshot startRecords(start.currencySnapshots(), start.equitySnapshots());
        for (const auto& c : cases) {
            for (const bool changeTheCopy : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (start.currencySnapshots().empty() ? ", from empty" : "") +
                             (changeTheCopy ? ", copy changed" : ", original changed"));
                PortfolioSnapshot original = start;
                PortfolioSnapshot copy = original;
                EXPECT_TRUE(copy.sharesRecordsWith(original));
                EXPECT_EQ(copy, original);

                PortfolioSnapshot& changed = changeTheCopy ? copy : original;
                const PortfolioSnapshot& other = changeTheCopy ? original : copy;
                c.change(changed);
                // The skip compares contents only, so a change that leaves the contents as they
                // were makes no claim about sharing.
                if (changed == startRecords)
                    continue; // erasing what the empty snapshot does not hold changes nothing
                EXPECT_FALSE(copy.sharesRecordsWith(original));
                EXPECT_FALSE(original.sharesRecordsWith(copy));
                EXPECT_NE(copy, original);
                // The other side holds its records as before, in both maps.
                EXPECT_EQ(other, startRecords);
                EXPECT_EQ(other.currencySnapshots().size(), startRecords.currencySnapshots().size());
                EXPECT_EQ(other.equitySnapshots().size(), startRecords.equitySnapshots().size());
                EXPECT_EQ(other.currencySnapshot(usd), startRecords.currencySnapshot(usd));
                EXPECT_EQ(other.equitySnapshot(f.xyz), startRecords.equitySnapshot(f.xyz));
                // The untouched side still shares with start, since only the changed side took
                // records of its own.
                EXPECT_TRUE(other.sharesRecordsWith(start));

                // Changed back, the two are equal again though no longer sharing their records.
                changed = PortfolioSnapshot(startRecords.currencySnapshots(), startRecords.equitySnapshots());
                EXPECT_EQ(copy, original);
            }
        }
    }
}

// Copies handed to other threads are read there and let go while the copy kept here changes: the change may be
// made in place only once every other copy is gone, and must then come after what those copies read (the
// concurrency suites run this under ThreadSanitizer, which reports a change that does not).
TEST(PortfolioSnapshot, CopiesReadAndLetGoOnOtherThreadsNeverRaceAChangeOfTheCopyKept)
{
    EquityFixture f;
    const Currency usd = currency("USD");
    // Many rounds give the scheduler many chances to interleave a reader's release with the
    // change.
    constexpr int kRounds = 50;
    constexpr int kReaders = 4;
    // Relaxed counts alone: nothing but the snapshot itself may order a reader's work before the change. (They
    // outlive the rounds, so that no round makes one where a reader of the round before may still count.)
    std::atomic<int> done{0};
    std::atomic<int> sharesRead{0};
    for (int round = 0; round < kRounds; ++round) {
        PortfolioSnapshot kept;
        kept.setCurrencySnapshot(usd, {dec("1"), dec("1"), std::nullopt});
        kept.setEquitySnapshot(f.xyz, {dec("10"), std::nullopt, dec("100"), dec("0")});
        // Resetting with relaxed stores is enough because the previous round already waited for
        // all its readers to count.
        done.store(0, std::memory_order_relaxed);
        sharesRead.store(0, std::memory_order_relaxed);
        for (int reader = 0; reader < kReaders; ++reader)
            DispatchQueue::globalQueue()->async([copy = kept, &f, &usd, &done, &sharesRead]() mutable {
                // Shares of 10 plus cash of 1 give 11 only when the reader sees the contents from
                // before the change.
                const auto shares = copy.equitySnapshot(f.xyz).sharesHeld + copy.currencySnapshot(usd).cashOnHand;
                sharesRead.fetch_add(shares == dec("11") ? 1 : 0, std::memory_order_relaxed);
                {
                    // Moving the copy into a scoped local gives up this reader's hold on the
                    // records inside the task, before it reports done.
                    const PortfolioSnapshot letGo = std::move(copy);
                }
                done.fetch_add(1, std::memory_order_relaxed);
            });
        // The 20-second deadline keeps a stuck task from hanging the suite, and the ASSERT below
        // then ends the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (done.load(std::memory_order_relaxed) < kReaders && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(done.load(std::memory_order_relaxed), kReaders);
        // Every reader has let go by now, so kept is the only holder of its records when these
        // setters run.
        kept.setCurrencySnapshot(usd, {dec("2"), dec("1"), std::nullopt});
        kept.setEquitySnapshot(f.xyz, {dec("20"), std::nullopt, dec("100"), dec("0")});
        // Every reader saw 11, the contents from before the change.
        EXPECT_EQ(sharesRead.load(std::memory_order_relaxed), kReaders);
        // 20 + 2 confirms that the change itself landed in kept.
        EXPECT_EQ(kept.equitySnapshot(f.xyz).sharesHeld + kept.currencySnapshot(usd).cashOnHand, dec("22"));
    }
}
