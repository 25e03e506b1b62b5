/*
 * Tests PortfolioDataSlice. They cover the empty state of a default slice, how
 * updateNominalDateRange turns a day range into instants in the manager's calendar, and which
 * assets assetEntries returns for each pair of its two flags. SliceFixture builds a quote
 * provider, a manager that counts days in New York, and one USD portfolio. Its equity helper makes
 * equities whose ids differ from their symbols. The names helper flattens a list of entries into
 * one string, so a whole list can be checked in one comparison. Death tests check the
 * preconditions that DayRange and updateNominalDateRange assert.
 */
#include "PortfolioDataSlice.h"

#include "ModelTestValues.h"
#include "PortfolioManager.h"
#include "QuoteProvider.h"

#include <gtest/gtest.h>

#include <string>

#include <QDateTime>
#include <QTimeZone>

namespace quorvel {
namespace {

using test::currency;
using test::dec;

// Cash entries print as "$" plus the currency code and equities print as their id, joined by
// single spaces; an empty list gives an empty string.
std::string names(const std::vector<PortfolioAsset>& entries)
{
    std::string text;
    for (const PortfolioAsset& entry : entries) {
        // The separator goes before every entry except the first, so the text has no leading or
        // trailing space.
        if (!text.empty())
            text += " ";
        text += entry.isCash() ? "$" + entry.currency()->code.toStdString() : entry.equityInfo()->id().toStdString();
    }
    return text;
}

struct SliceFixture {
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    // Members initialise in declaration order, so provider exists before the manager is built on
    // it, and the manager exists before it creates the portfolio.
    std::shared_ptr<PortfolioManager> manager =
        std::make_shared<PortfolioManager>(provider, nullptr, Calendar(QStringLiteral("America/New_York")));
    std::shared_ptr<Portfolio> portfolio = manager->createPortfolio(currency("USD"));

    // Ids differ from symbols so that two listings of one symbol stay apart.
    std::shared_ptr<EquityInfo> equity(const char* id, const char* symbol)
    {
        // The equity is looked up by id in the fixture's own provider, the same one the manager
        // holds, and its symbol is set afterwards.
        auto made = provider->equityInfo(QString::fromLatin1(id));
        made->setSymbol(QString::fromLatin1(symbol));
        return made;
    }
};

// A default slice has a null portfolio, no transactions and no snapshot group. For every flag pair
// tried, assetEntries still returns an empty list rather than needing a group first.
TEST(PortfolioDataSlice, EmptySliceSitsAtTheDistantPast)
{
    const PortfolioDataSlice slice;
    EXPECT_EQ(slice.portfolio, nullptr);
    // Both days of the default range sit at the distant past in the current calendar.
    const YearMonthDay day(Date::distantPast(), Calendar::current());
    EXPECT_EQ(slice.ymdRange, PortfolioDataSlice::DayRange(day, day));
    EXPECT_EQ(slice.nominalDateRange, PortfolioDataSlice::DateSpan(Date::distantPast(), Date::distantPast()));
    EXPECT_FALSE(slice.transactions);
    EXPECT_EQ(slice.snapshotGroup, nullptr);
    EXPECT_TRUE(slice.assetEntries(false, false).empty());
    EXPECT_TRUE(slice.assetEntries(true, false).empty());
    EXPECT_TRUE(slice.assetEntries(false, true).empty());
}

TEST(PortfolioDataSlice, NominalRangeRunsFromMidnightToTheLastSecondInTheManagersCalendar)
{
    // Each case pairs a day range with the UTC text expected for its first and last instant. 10
    // March 2026 is daylight time in New York (UTC−4), so its midnight reads 04:00Z and its last
    // second reads 03:59:59Z the next day. 28 February 2025 is standard time (UTC−5), so it starts
    // at 05:00Z.
    struct Case {
        YearMonthDay first, last;
        const char* start;
        const char* end;
    };
    // Texts are UTC; the manager counts days in New York.
    const std::vector<Case> cases{
        {{2026, 3, 10}, {2026, 3, 10}, "2026-03-10T04:00:00Z", "2026-03-11T03:59:59Z"},
        {{2025, 2, 28}, {2025, 12, 31}, "2025-02-28T05:00:00Z", "2026-01-01T04:59:59Z"},
        {{2024, 2, 29}, {2024, 2, 29}, "2024-02-29T05:00:00Z", "2024-03-01T04:59:59Z"},
        // Daylight saving starts on 8 March 2026 (23 hours) and ends on 1 November 2026 (25 hours).
        {{2026, 3, 8}, {2026, 3, 8}, "2026-03-08T05:00:00Z", "2026-03-09T03:59:59Z"},
        {{2026, 11, 1}, {2026, 11, 1}, "2026-11-01T04:00:00Z", "2026-11-02T04:59:59Z"},
    };
    SliceFixture fixture;
    for (const Case& c : cases) {
        // The constructor takes only days; the instants compared below come from the explicit
        // update on the next line.
        PortfolioDataSlice slice(fixture.portfolio, PortfolioDataSlice::DayRange(c.first, c.last));
        slice.updateNominalDateRange();
        const auto utc = [](Date date) {
            // The cast to qint64 drops any fraction of a second, so the expected texts hold whole
            // seconds only.
            return QDateTime::fromSecsSinceEpoch(qint64(date.secondsSince1970), QTimeZone::utc())
                .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
                .toStdString();
        };
        // The streamed day description names the failing case in the test output.
        EXPECT_EQ(utc(slice.nominalDateRange.lowerBound()), c.start) << c.first.description().toStdString();
        EXPECT_EQ(utc(slice.nominalDateRange.upperBound()), c.end) << c.last.description().toStdString();
    }
}

TEST(PortfolioDataSlice, NominalRangeOfAPortfolioWithoutManagerIsTheDistantPast)
{
    auto fixture = std::make_unique<SliceFixture>();
    PortfolioDataSlice slice(fixture->portfolio, PortfolioDataSlice::DayRange({2026, 3, 10}, {2026, 3, 12}));
    // Dropping the manager after the slice is built shows that the update reads the portfolio's
    // manager when it is called. With no manager, the result is the empty span.
    fixture->portfolio->manager.reset();
    slice.updateNominalDateRange();
    EXPECT_EQ(slice.nominalDateRange, PortfolioDataSlice::emptyDateSpan());
}

TEST(PortfolioDataSliceDeathTest, ReversedRangeOrMissingPortfolioStopsTheProgram)
{
    // The threadsafe style re-executes the test program for each death statement instead of
    // forking a process that may already run other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is matched against what the dying process prints. Here 11 March is later than 10
    // March, so the range is reversed.
    EXPECT_DEATH(PortfolioDataSlice::DayRange({2026, 3, 11}, {2026, 3, 10}), "lower bound");
    EXPECT_DEATH(PortfolioDataSlice().updateNominalDateRange(), "no portfolio");
}

TEST(PortfolioDataSlice, AssetEntriesFollowTheLastDayAndTheCallersChoice)
{
    SliceFixture fixture;
    const auto sold = fixture.equity("SOLD", "MMM");  // sold out in the span: traded, not held
    const auto held = fixture.equity("HELD", "AAA");  // held, not traded
    const auto nyse = fixture.equity("ZZZ.N", "ZZZ"); // one symbol on two exchanges, both traded and held
    const auto tsx = fixture.equity("ZZZ.TO", "ZZZ");
    const auto gone = fixture.equity("GONE", "BBB"); // in the sets but absent from the last day

    // SOLD's 10 shares on the earlier day don't make it a holding; only the last day's quantities
    // count, and there SOLD has 0.
    PortfolioSnapshot earlier;
    earlier.setEquitySnapshot(sold, {dec("10"), std::nullopt, dec("100"), dec("0")});
    PortfolioSnapshot last;
    // Even one cent of a positive balance counts as held.
    last.setCurrencySnapshot(currency("USD"), {dec("0.01"), dec("100"), dec("1")});
    last.setCurrencySnapshot(currency("EUR"), {dec("0"), dec("5"), std::nullopt});  // zero cash
    last.setCurrencySnapshot(currency("CAD"), {dec("-3"), dec("0"), std::nullopt}); // overdrawn
    last.setCurrencySnapshot(currency("AUD"), {dec("7"), dec("7"), std::nullopt});
    last.setEquitySnapshot(held, {dec("1"), std::nullopt, dec("10"), dec("0")});
    last.setEquitySnapshot(nyse, {dec("2"), std::nullopt, dec("10"), dec("0")});
    last.setEquitySnapshot(tsx, {dec("0.5"), std::nullopt, dec("10"), dec("0")});
    last.setEquitySnapshot(sold, {dec("0"), std::nullopt, dec("0"), dec("25")});

    // The same summary is given to each traded equity; having an entry in the summaries is what
    // marks SOLD and both ZZZ listings as traded.
    const PortfolioSnapshotGroup::TradingSummary traded{dec("1"), dec("0"), dec("10"), dec("0"), dec("0")};
    const std::vector<PortfolioSnapshotGroup::DailySnapshot> days{{{2026, 3, 9}, earlier}, {{2026, 3, 10}, last}};
    const PortfolioSnapshotGroup::TradingSummaries summaries{{sold, traded}, {nyse, traded}, {tsx, traded}};
    // JPY has no snapshot on either day, so it appears only when holdings are not required.
    const PortfolioSnapshotGroup::Currencies currencies{currency("USD"), currency("EUR"), currency("CAD"),
                                                        currency("AUD"), currency("JPY")};
    // GONE is in no snapshot and no summary, so only the unfiltered list includes it.
    const PortfolioSnapshotGroup::Equities equities{sold, held, nyse, tsx, gone};

    PortfolioDataSlice slice(fixture.portfolio, PortfolioDataSlice::DayRange({2026, 3, 9}, {2026, 3, 10}));
    slice.snapshotGroup = std::make_shared<PortfolioSnapshotGroup>(days, summaries, currencies, equities);

    // Two listings of ZZZ come in either order, next to each other.
    const auto holdings = names(slice.assetEntries(true, false));
    // AUD 7 and USD 0.01 are positive, while EUR 0 and CAD −3 are not. Cash comes first by code,
    // then equities by symbol: AAA for HELD, then ZZZ for both listings.
    EXPECT_TRUE(holdings == "$AUD $USD HELD ZZZ.N ZZZ.TO" || holdings == "$AUD $USD HELD ZZZ.TO ZZZ.N") << holdings;
    const auto gains = names(slice.assetEntries(false, true));
    EXPECT_TRUE(gains == "SOLD ZZZ.N ZZZ.TO" || gains == "SOLD ZZZ.TO ZZZ.N") << gains;
    const auto everything = names(slice.assetEntries(false, false));
    // Equities sort by symbol (AAA, BBB, MMM, ZZZ), which gives HELD GONE SOLD; sorting by id
    // would have put GONE before HELD.
    EXPECT_TRUE(everything == "$AUD $CAD $EUR $JPY $USD HELD GONE SOLD ZZZ.N ZZZ.TO" ||
                everything == "$AUD $CAD $EUR $JPY $USD HELD GONE SOLD ZZZ.TO ZZZ.N")
        << everything;
    const auto heldTraded = names(slice.assetEntries(true, true));
    // With both flags, only the two ZZZ listings are held and traded; no currency has a trading
    // summary.
    EXPECT_TRUE(heldTraded == "ZZZ.N ZZZ.TO" || heldTraded == "ZZZ.TO ZZZ.N") << heldTraded;

    // Copies share the group; a group without days counts every balance as zero.
    PortfolioDataSlice noDays = slice;
    noDays.snapshotGroup = std::make_shared<PortfolioSnapshotGroup>(
        std::vector<PortfolioSnapshotGroup::DailySnapshot>{}, summaries, currencies, equities);
    EXPECT_EQ(names(noDays.assetEntries(true, false)), "");
    // Without days, every currency still lists first and in code order. Only the first 24
    // characters, the five cash names, are compared.
    EXPECT_EQ(names(noDays.assetEntries(false, false)).substr(0, 24), "$AUD $CAD $EUR $JPY $USD");
    // Giving the copy a new group rebinds only the copy's pointer, so the original slice still
    // lists its earlier holdings.
    EXPECT_EQ(names(slice.assetEntries(true, false)), holdings);
}

} // namespace
} // namespace quorvel
