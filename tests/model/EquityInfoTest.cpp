/*
 * Tests the equity model. It covers EquityInfo's identity rule, placeholder values and date range;
 * EquityEvent's equality and text; and PortfolioAsset's equality and titles. Equities are equal
 * when they share an identifier and a live provider, and one whose provider is gone equals only
 * itself. The hash uses the identifier alone, so equal equities always hash alike.
 */
#include "EquityEvent.h"
#include "EquityInfo.h"
#include "PortfolioAsset.h"
#include "QuoteProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>
#include <vector>

using namespace quorvel;
using PriceAdjustment = QuoteQuery::PriceAdjustment;

namespace {

Date day(double n)
{
    // Offsets are whole multiples of 86,400 seconds from one fixed instant, so day(n) and day(m)
    // lie exactly n − m days apart.
    return Date(1'700'000'000.0 + n * 86'400.0);
}

} // namespace

TEST(EquityInfo, EqualityFollowsProviderAndIdentifierAndHashesById)
{
    auto provider = std::make_shared<QuoteProvider>();
    auto other = std::make_shared<QuoteProvider>();
    auto a = std::make_shared<EquityInfo>("ABC", provider);
    auto b = std::make_shared<EquityInfo>("ABC", provider);
    auto c = std::make_shared<EquityInfo>("ABC", other);
    auto d = std::make_shared<EquityInfo>("XYZ", provider);
    // An empty weak_ptr gives an equity whose provider reference is expired from the start.
    auto orphan = std::make_shared<EquityInfo>("ABC", std::weak_ptr<QuoteProvider>());

    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(*a == *c) << "same identifier, different providers";
    EXPECT_FALSE(*a == *d);
    EXPECT_FALSE(*a == *orphan) << "an equity without provider equals only itself";
    EXPECT_TRUE(*orphan == *orphan);

    // Hashed containers of shared equities use the equity rule, not pointer identity.
    std::unordered_set<std::shared_ptr<EquityInfo>, EquityInfo::Hash, EquityInfo::Equal> set{a, b, c, d};
    // a and b collapse into one element, c stays apart by provider and d by identifier, which
    // makes 3.
    EXPECT_EQ(set.size(), 3u);
}

TEST(EquityInfo, EquitiesOfADestroyedProviderEqualOnlyThemselves)
{
    auto provider = std::make_shared<QuoteProvider>();
    auto a = std::make_shared<EquityInfo>("ABC", provider);
    auto b = std::make_shared<EquityInfo>("ABC", provider);
    ASSERT_TRUE(*a == *b);

    provider.reset();
    // Resetting the only shared_ptr destroys the provider, so both equities' weak references
    // expire.
    EXPECT_TRUE(a->quoteProvider().expired());
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(*a == *a);
    EXPECT_TRUE(*b == *b);
    EXPECT_EQ(a->hash(), b->hash()) << "the hash depends on the identifier alone";
}

TEST(EquityInfo, FreshEquityHasPlaceholderValues)
{
    auto provider = std::make_shared<QuoteProvider>();
    EquityInfo equity("ABC", provider);
    EXPECT_EQ(equity.id(), "ABC");
    // Until one is set, the symbol falls back to the identifier and the currency to XXX. The
    // description shows "?" for the missing exchange.
    EXPECT_EQ(equity.symbol(), "ABC");
    EXPECT_EQ(equity.currency().code, "XXX");
    EXPECT_FALSE(equity.isAuthoritative());
    EXPECT_FALSE(equity.exchange());
    EXPECT_FALSE(equity.name());
    EXPECT_FALSE(equity.recentPrice());
    EXPECT_EQ(equity.description(), "ABC (ABC) (?/XXX)");

    equity.setExchange(QString("NYSE"));
    equity.setCurrency(Currency::USD());
    EXPECT_EQ(equity.description(), "ABC (ABC) (NYSE/USD)");
}

// fullDateRange uses distantPast and distantFuture for missing ends. When the first trade date
// lies after the recent date, the lower bound is pulled down to the upper one, so the range never
// runs backwards.
TEST(EquityInfo, FullDateRangeFallsBackToDistantBoundsAndNeverRunsBackwards)
{
    struct Case {
        std::optional<Date> firstTradeDate, recentDate;
        DateRange expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, {Date::distantPast(), Date::distantFuture()}},
        {day(1), std::nullopt, {day(1), Date::distantFuture()}},
        {std::nullopt, day(9), {Date::distantPast(), day(9)}},
        {day(1), day(9), {day(1), day(9)}},
        {day(9), day(1), {day(1), day(1)}}, // inconsistent data: empty at the recent date
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each case gets a fresh equity with no provider; the range does not involve the provider.
        EquityInfo equity("ABC", {});
        equity.setFirstTradeDate(cases[i].firstTradeDate);
        equity.setRecentDate(cases[i].recentDate);
        const DateRange range = equity.fullDateRange();
        EXPECT_EQ(range, cases[i].expected) << "case " << i;
        EXPECT_LE(range.lowerBound, range.upperBound) << "case " << i;
    }
}

// Event equality compares the date exactly, the kind by value, and the price adjustment. Splits
// compare as fractions, so 4:2 equals 2:1, but 1:2 does not, and a one-second shift breaks
// equality.
TEST(EquityEvent, EqualityComparesDateKindByValueAndAdjustment)
{
    const auto split = [](Date d, int64_t n, int64_t m, PriceAdjustment p) {
        return EquityEvent{d, EquityEvent::Split{{n, m}}, p};
    };
    const auto dividend = [](Date d, const char* amount, PriceAdjustment p) {
        return EquityEvent{d, EquityEvent::Dividend{Decimal::fromString(amount)}, p};
    };
    struct Case {
        EquityEvent a, b;
        bool equal;
    };
    const std::vector<Case> cases{
        {split(day(0), 2, 1, PriceAdjustment::marketNominal), split(day(0), 4, 2, PriceAdjustment::marketNominal),
         true},
        {split(day(0), 2, 1, PriceAdjustment::marketNominal), split(day(0), 2, 1, PriceAdjustment::adjustedForSplits),
         false},
        {split(day(0), 2, 1, PriceAdjustment::marketNominal),
         split(day(0).addingSeconds(1), 2, 1, PriceAdjustment::marketNominal), false},
        {split(day(0), 2, 1, PriceAdjustment::marketNominal), split(day(0), 1, 2, PriceAdjustment::marketNominal),
         false},
        {dividend(day(0), "0.5", PriceAdjustment::marketNominal),
         dividend(day(0), "0.50", PriceAdjustment::marketNominal), true},
        {dividend(day(0), "2", PriceAdjustment::marketNominal), split(day(0), 2, 1, PriceAdjustment::marketNominal),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description().toStdString() << " vs " << c.b.description().toStdString();
}

// The date is formatted in UTC with an explicit +0000 offset. The dividend here shows its
// adjustedForSplits adjustment in parentheses, while the marketNominal split shows none.
TEST(EquityEvent, DescriptionNamesKindInUTC)
{
    const Date date(1'709'303'400.0); // 2024-03-01 14:30:00 UTC
    EXPECT_EQ(EquityEvent({date, EquityEvent::Split{{2, 1}}, PriceAdjustment::marketNominal}).description(),
              "2024-03-01 14:30:00 +0000: split 2:1");
    EXPECT_EQ(
        EquityEvent({date, EquityEvent::Dividend{Decimal::fromString("0.24")}, PriceAdjustment::adjustedForSplits})
            .description(),
        "2024-03-01 14:30:00 +0000: dividend of 0.24 (adjustedForSplits)");
}

// Cash assets compare by currency, so they ignore minor units. Equity assets use the equity rule,
// and a cash asset differs from an equity asset.
TEST(PortfolioAsset, EqualityComparesCaseCurrencyAndEquityRule)
{
    auto provider = std::make_shared<QuoteProvider>();
    auto abc = std::make_shared<EquityInfo>("ABC", provider);
    auto abcAgain = std::make_shared<EquityInfo>("ABC", provider);
    const Currency usd = Currency::USD();
    const Currency usdOtherMinorUnits{usd.code, usd.number, 3};
    const Currency xxx = Currency::XXX();

    EXPECT_TRUE(PortfolioAsset::cash(usd) == PortfolioAsset::cash(usdOtherMinorUnits));
    EXPECT_FALSE(PortfolioAsset::cash(usd) == PortfolioAsset::cash(xxx));
    EXPECT_TRUE(PortfolioAsset::equity(abc) == PortfolioAsset::equity(abcAgain));
    EXPECT_FALSE(PortfolioAsset::cash(usd) == PortfolioAsset::equity(abc));
}

// attributedTitle pairs a primary text with an optional secondary one. plainText joins them with a
// middle dot; html sets the primary at weight 500 and escapes the secondary, so "&" becomes
// "&amp;".
TEST(PortfolioAsset, TitleShowsPrimaryAndOptionalSecondaryText)
{
    auto equity = std::make_shared<EquityInfo>("ABC", std::weak_ptr<QuoteProvider>());
    const auto bare = PortfolioAsset::equity(equity).attributedTitle();
    EXPECT_EQ(bare.primary, "ABC");
    EXPECT_FALSE(bare.secondary);
    EXPECT_EQ(bare.plainText(), "ABC");
    EXPECT_EQ(bare.html(), "<span style=\"font-weight:500\">ABC</span>");

    equity->setName(QString("Alpha & Beta"));
    const auto named = PortfolioAsset::equity(equity).attributedTitle();
    EXPECT_EQ(named.plainText(), QString::fromUtf8("ABC \u00B7 Alpha & Beta"));
    EXPECT_EQ(named.html(), QString::fromUtf8("<span style=\"font-weight:500\">ABC</span> \u00B7 Alpha &amp; Beta"));

    // For cash, the code is the primary text and the currency's name the secondary.
    EXPECT_EQ(PortfolioAsset::cash(Currency::USD()).attributedTitle().plainText(),
              QString::fromUtf8("USD \u00B7 US Dollar"));
    // A code the locale cannot name shows the code twice.
    EXPECT_EQ(PortfolioAsset::cash(Currency{"QQQ", 999, 2}).attributedTitle().plainText(),
              QString::fromUtf8("QQQ \u00B7 QQQ"));
}
