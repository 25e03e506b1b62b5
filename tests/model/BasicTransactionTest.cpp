/*
 * Checks BasicTransaction and its Kind variant using tables of cases. Each test builds records
 * with the shared ledger builders, then compares one of four things: the rendered description, the
 * equity and cash currency each kind names, the split ratio text, or equality. Descriptions read
 * ICU's process-wide default locale and time zone, so the locale test changes both and restores
 * them with a scope guard when it exits. Equity equality needs the fixture's provider to stay
 * alive, and the last test drops the provider to show that distinct equity objects then stop
 * matching.
 */
#include "BasicTransaction.h"

#include "LedgerTestValues.h"

#include "TestEnvironment.h"

#include <QScopeGuard>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;
using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

// Every description has the same shape: the trade date, then the settlement date in parentheses,
// then a phrase for the kind. A record with only one date repeats it in both places. A note never
// appears in the text, as the first case shows.
TEST(BasicTransaction, DescriptionReadsAsInTheLedgerMessages)
{
    EquityFixture f;
    f.xyz->setSymbol(QStringLiteral("SHOWN")); // the text names the identifier, never the symbol

    struct Case {
        BasicTransaction record;
        std::string text;
    };
    // The sign chooses the verb and magnitudes print unsigned. A negative share count reads as
    // sell, so −40 shares for −600 gives "sell 40 @ 15 = USD 600". Zero shares also take the sell
    // branch, which negates the cash and shows USD -10. A zero or negative transfer reads as
    // withdraw and a positive one as deposit. The price is cash over shares, for example 1250 /
    // 100 = 12.5. An absent share count or cost base shows as "unspecified shares" or "equiv. 0".
    const std::vector<Case> cases{
        {record(trade(f.xyz, "100", "1250"), day(2024, 1, 2), day(2024, 1, 4), QStringLiteral("never shown")),
         "1/2/24 (1/4/24): buy 100 @ 12.5 = USD 1250 of XYZ"},
        {record(trade(f.xyz, "-40", "-600"), day(2024, 3, 1), day(2024, 3, 5)),
         "3/1/24 (3/5/24): sell 40 @ 15 = USD 600 of XYZ"},
        {record(Kind::Split{f.xyz, dec("100"), dec("200")}, day(2024, 6, 1)), "6/1/24 (6/1/24): split 2-for-1 of XYZ"},
        {record(Kind::Yield{YieldType::dividend, f.xyz, dec("120"), amount("USD", "30"), dec("30")}, day(2024, 6, 28),
                day(2024, 7, 2)),
         "6/28/24 (7/2/24): dividend from XYZ (120 shares) of USD 30"},
        {record(Kind::transfer(amount("CAD", "-500")), day(2024, 1, 1)), "1/1/24 (1/1/24): withdraw CAD 500"},
        // Zero shares is not a purchase, and its price divides by zero.
        {record(trade(f.xyz, "0", "10")), "1/2/24 (1/2/24): sell 0 @ NaN = USD -10 of XYZ"},
        {record(Kind::transfer(amount("USD", "0"))), "1/2/24 (1/2/24): withdraw USD 0"},
        {record(Kind::transfer(amount("USD", "250.5"))), "1/2/24 (1/2/24): deposit USD 250.5"},
        {record(Kind::cashAdjustment(amount("EUR", "-4.95"))), "1/2/24 (1/2/24): cash adjustment EUR -4.95"},
        {record(Kind::Yield{YieldType::capitalGainsDividend, f.xyz, std::nullopt, amount("USD", "7"), dec("7")}),
         "1/2/24 (1/2/24): cap. gains dividend from XYZ (unspecified shares) of USD 7"},
        {record(Kind::Yield{YieldType::reinvestedDistribution, f.xyz, dec("3"), amount("USD", "1"), dec("1")}),
         "1/2/24 (1/2/24): reinvested distrib. from XYZ (3 shares) of USD 1"},
        {record(Kind::Yield{YieldType::returnOfCapital, f.xyz, dec("3"), amount("USD", "1"), dec("1")}),
         "1/2/24 (1/2/24): return of capital from XYZ (3 shares) of USD 1"},
        {record(Kind::JournaledShares{f.xyz, dec("-5"), std::nullopt}),
         "1/2/24 (1/2/24): journal -5 shares (equiv. 0) of XYZ"},
        {record(Kind::JournaledShares{f.xyz, dec("5"), dec("512.25")}),
         "1/2/24 (1/2/24): journal 5 shares (equiv. 512.25) of XYZ"},
        // The price keeps every digit the division gives.
        {record(trade(f.xyz, "3", "100")),
         "1/2/24 (1/2/24): buy 3 @ 33.333333333333333333333333333333333333 = USD 100 of XYZ"},
    };
    // Comparing as std::string makes gtest print both texts readably on a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(c.record.description().toStdString(), c.text);
}

// description() reads the default time zone and locale at each call, not when the record is built,
// so one record renders differently after each global change.
TEST(BasicTransaction, DescriptionFollowsTheUsersTimeZoneAndLocaleAsTheyChange)
{
    // The guard puts the locale back to en_US and the zone back to kTimeZone when the test exits,
    // so later tests see the defaults they were written against.
    const auto restore = qScopeGuard([] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // adoptDefault takes ownership of the zone that createTimeZone returns, so nothing here is
        // freed by hand.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(kTimeZone));
    });
    // 8 p.m. in New York is the next morning in Tokyo.
    const auto deposit = record(Kind::transfer(amount("USD", "5")), day(2024, 1, 2).addingSeconds(8 * 3600));
    // Under the default zone this instant still falls on January 2 for both dates.
    EXPECT_EQ(deposit.description().toStdString(), "1/2/24 (1/2/24): deposit USD 5");

    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
    // Tokyo is ahead, so the same instant moves to January 3 for the trade date and the settlement
    // date alike.
    EXPECT_EQ(deposit.description().toStdString(), "1/3/24 (1/3/24): deposit USD 5");

    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    // The German locale changes only the date pattern to day.month.year. The Tokyo zone set above
    // still applies, so the day stays the 3rd.
    EXPECT_EQ(deposit.description().toStdString(), "03.01.24 (03.01.24): deposit USD 5");
}

// equity() returns the equity pointer for the trade, split, journal and yield kinds, and nullptr
// for transfers and cash adjustments. cashCurrency() returns the currency of the CurrencyAmount a
// kind carries, and is absent for splits and journals.
TEST(BasicTransaction, KindNamesTheEquityOfEveryEquityCaseAndTheCurrencyOfEveryCashCase)
{
    EquityFixture f;
    struct Case {
        Kind kind;
        bool namesEquity;
        std::optional<QString> cashCurrency;
    };
    const std::vector<Case> cases{
        {trade(f.xyz, "100", "1250"), true, "USD"},
        {Kind::Split{f.xyz, dec("100"), dec("200")}, true, std::nullopt},
        {Kind::JournaledShares{f.xyz, dec("5"), std::nullopt}, true, std::nullopt},
        {Kind::Yield{YieldType::dividend, f.xyz, dec("120"), amount("CAD", "30"), dec("30")}, true, "CAD"},
        {Kind::transfer(amount("USD", "250")), false, "USD"},
        {Kind::cashAdjustment(amount("EUR", "-4.95")), false, "EUR"},
    };
    for (const auto& c : cases) {
        // Labels each failure with the kind's numeric case, since the loop itself gives no index.
        SCOPED_TRACE(static_cast<int>(c.kind.kindCase()));
        // The shared pointers are compared directly, so this requires the very equity object the
        // kind was built with, not just an equal one.
        EXPECT_EQ(c.kind.equity(), c.namesEquity ? f.xyz : nullptr);
        const std::optional<Currency> currency = c.kind.cashCurrency();
        // Only the code is compared; the result is mapped to optional<QString> to match the
        // table's column.
        EXPECT_EQ(currency ? std::optional(currency->code) : std::nullopt, c.cashCurrency);
    }
}

// The ratio is net-for-prior, with both numbers divided by the greatest common divisor of their
// integer parts. For 100 → 150 the divisor is 50, giving 3-for-2. For 0 → 7 the divisor is 7,
// giving 1-for-0. For 1e38 → 1.5e38 the divisor is 0.5e38, giving 3-for-2 again.
TEST(BasicTransaction, SplitRatioDividesByTheCommonDivisorOfTheIntegerParts)
{
    EquityFixture f;
    struct Case {
        const char* prior;
        const char* net;
        std::string ratio;
    };
    const std::vector<Case> cases{
        {"100", "200", "2-for-1"},
        {"1000", "100", "1-for-10"},
        {"100", "150", "3-for-2"},
        {"100.5", "201", "201-for-100.5"}, // integer parts 100 and 201 share nothing
        {"0.5", "0.25", "NaN-for-NaN"},    // both integer parts zero: the divisor is zero
        {"0", "7", "1-for-0"},
        {"1e30", "2e30", "2-for-1"},
        {"1e38", "1.5e38", "3-for-2"},
        // Too large for the integer arithmetic: shown undivided rather than with a wrapped divisor.
        {"1e40", "2e40", "20000000000000000000000000000000000000000-for-10000000000000000000000000000000000000000"},
    };
    // Each failure names its prior and net inputs.
    for (const auto& c : cases)
        EXPECT_EQ((Kind::Split{f.xyz, dec(c.prior), dec(c.net)}.ratioText().toStdString()), c.ratio)
            << c.prior << " → " << c.net;
}

// Record equality compares the kind's payload by value, with decimals compared numerically and
// equities by the equity rule, plus both dates and the note. base has no note, and each case below
// changes exactly one of these.
TEST(BasicTransaction, EqualityComparesKindPayloadDatesAndNote)
{
    EquityFixture f;
    const auto twin = std::make_shared<EquityInfo>(QStringLiteral("XYZ"), f.provider); // same id, same provider
    const auto other = std::make_shared<EquityInfo>(QStringLiteral("ABC"), f.provider);
    const auto base = record(trade(f.xyz, "10", "2.50"), day(2024, 1, 2), day(2024, 1, 4));

    struct Case {
        const char* what;
        BasicTransaction record;
        bool equal;
    };
    const std::vector<Case> cases{
        {"decimals by value", record(trade(f.xyz, "10.0", "2.5"), day(2024, 1, 2), day(2024, 1, 4)), true},
        {"equal equity objects", record(trade(twin, "10", "2.50"), day(2024, 1, 2), day(2024, 1, 4)), true},
        {"other equity", record(trade(other, "10", "2.50"), day(2024, 1, 2), day(2024, 1, 4)), false},
        {"empty note", record(trade(f.xyz, "10", "2.50"), day(2024, 1, 2), day(2024, 1, 4), QString()), false},
        {"trade date", record(trade(f.xyz, "10", "2.50"), day(2024, 1, 3), day(2024, 1, 4)), false},
        {"settlement date", record(trade(f.xyz, "10", "2.50"), day(2024, 1, 2), day(2024, 1, 5)), false},
        {"equivalent cash", record(trade(f.xyz, "10", "2.50", "3.40"), day(2024, 1, 2), day(2024, 1, 4)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.record == base, c.equal) << c.what;

    // A null QString and an empty literal compare equal as notes, so a present note compares by
    // its text. An absent note still differs from an empty one, as the "empty note" case shows.
    EXPECT_EQ(record(trade(f.xyz, "1", "1"), day(2024, 1, 2), day(2024, 1, 2), QString()),
              record(trade(f.xyz, "1", "1"), day(2024, 1, 2), day(2024, 1, 2), QStringLiteral("")));
}

// Kind equality first requires the same case and then equal payloads. An absent optional field
// never equals a present zero.
TEST(BasicTransaction, KindsDifferByCaseAndOptionalFields)
{
    EquityFixture f;
    const Kind transfer = Kind::transfer(amount("USD", "5"));
    EXPECT_TRUE(transfer == Kind::transfer(amount("USD", "5.00")));
    EXPECT_FALSE(transfer == Kind::cashAdjustment(amount("USD", "5"))) << "same payload, other case";
    EXPECT_FALSE(transfer == Kind::transfer(amount("CAD", "5")));

    EXPECT_FALSE(
        (Kind::JournaledShares{f.xyz, dec("1"), std::nullopt} == Kind::JournaledShares{f.xyz, dec("1"), dec("0")}))
        << "an absent cost base is not a zero one";
    EXPECT_FALSE((Kind::Yield{YieldType::dividend, f.xyz, std::nullopt, amount("USD", "1"), dec("1")} ==
                  Kind::Yield{YieldType::dividend, f.xyz, dec("0"), amount("USD", "1"), dec("1")}));
    EXPECT_FALSE((Kind::Yield{YieldType::dividend, f.xyz, dec("2"), amount("USD", "1"), dec("1")} ==
                  Kind::Yield{YieldType::returnOfCapital, f.xyz, dec("2"), amount("USD", "1"), dec("1")}));
    // The two kinds carry the same equity and numbers, yet differ because their cases differ.
    EXPECT_FALSE(Kind(Kind::Split{f.xyz, dec("1"), dec("2")}) ==
                 Kind(Kind::JournaledShares{f.xyz, dec("1"), dec("2")}));

    EXPECT_EQ(transfer.kindCase(), Kind::Case::transfer);
    // An accessor for another case returns nullptr rather than failing, so callers must test the
    // pointer before using it.
    EXPECT_EQ(transfer.cashAdjustmentAmount(), nullptr);
    ASSERT_NE(transfer.transferAmount(), nullptr);
    EXPECT_EQ(transfer.transferAmount()->amount, dec("5"));
}

// An equity whose provider has expired matches only itself, and records inherit that rule through
// their kind.
TEST(BasicTransaction, EquitiesWhoseProviderIsGoneEqualOnlyThemselves)
{
    auto provider = std::make_shared<QuoteProvider>();
    const auto a = std::make_shared<EquityInfo>(QStringLiteral("XYZ"), provider);
    const auto b = std::make_shared<EquityInfo>(QStringLiteral("XYZ"), provider);
    const auto recordA = record(Kind::Split{a, dec("1"), dec("2")});
    const auto recordB = record(Kind::Split{b, dec("1"), dec("2")});
    // While the provider lives, two distinct equity objects with one identifier make the records
    // equal.
    EXPECT_EQ(recordA, recordB);

    provider.reset();
    EXPECT_NE(recordA, recordB);
    // The same equity object still matches, so identity survives the loss of the provider.
    EXPECT_EQ(recordA, record(Kind::Split{a, dec("1"), dec("2")}));
}
