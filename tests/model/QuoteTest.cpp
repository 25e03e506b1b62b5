/*
 * Checks what Quote and QuoteFetchResult equality compare and how a quote describes itself. Quote
 * flags are ignored and decimals compare by value. An absent optional differs from a present one,
 * even an empty quote list.
 */
#include "Quote.h"
#include "QuoteFetchResult.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

const Date kFrom(1'709'303'400.0); // 2024-03-01 14:30:00 UTC

// A one-minute quote with open 12.5, close 13, high 13.20 and volume 1000, no low, and both flags
// false. Each check below changes one field of a copy.
Quote sampleQuote()
{
    return Quote{kFrom,
                 kFrom.addingSeconds(60),
                 Decimal::fromString("12.5"),
                 Decimal::fromString("13"),
                 std::nullopt,
                 Decimal::fromString("13.20"),
                 1000,
                 false,
                 false};
}

} // namespace

TEST(Quote, EqualityIgnoresFlagsButNotValues)
{
    const Quote base = sampleQuote();
    Quote flagged = base;
    flagged.isPartial = true;
    flagged.isCached = true;
    EXPECT_TRUE(base == flagged);

    Quote samePrice = base;
    samePrice.open = Decimal::fromString("12.50");
    EXPECT_TRUE(base == samePrice) << "decimals compare by value";

    Quote lowGiven = base;
    lowGiven.low = Decimal::fromString("12");
    EXPECT_FALSE(base == lowGiven) << "absent and present differ";

    Quote noVolume = base;
    noVolume.volume.reset();
    EXPECT_FALSE(base == noVolume);

    Quote later = base;
    later.toDate = later.toDate.addingSeconds(1);
    EXPECT_FALSE(base == later);
}

TEST(Quote, DescriptionShowsQuestionMarkForAbsentValues)
{
    Quote quote = sampleQuote();
    // Each decimal prints as written, keeping the trailing zero of 13.20, though equality treats
    // 12.5 and 12.50 as equal. An absent value prints as a question mark.
    EXPECT_EQ(quote.description(), "2024-03-01 14:30:00 +0000 - 2024-03-01 14:31:00 +0000: open 12.5; close 13; "
                                   "low ?; high 13.20; volume 1000");
    quote.volume.reset();
    EXPECT_TRUE(quote.description().endsWith("; volume ?"));
}

TEST(QuoteFetchResult, EqualityComparesPresenceOrderAndRange)
{
    const QuoteFetchResult empty;
    EXPECT_EQ(empty.durableDateRange, DateRange::emptyAtDistantPast());

    QuoteFetchResult withQuotes;
    withQuotes.quotes = std::vector<Quote>{};
    EXPECT_FALSE(empty == withQuotes) << "absent quotes differ from an empty list";

    Quote second = sampleQuote();
    // The second quote starts where the first ends, so the two lists hold the same quotes in
    // opposite order.
    second.fromDate = second.toDate;
    second.toDate = second.toDate.addingSeconds(60);
    QuoteFetchResult forward;
    forward.quotes = std::vector<Quote>{sampleQuote(), second};
    QuoteFetchResult backward;
    backward.quotes = std::vector<Quote>{second, sampleQuote()};
    EXPECT_FALSE(forward == backward);
    EXPECT_TRUE(forward == forward);

    QuoteFetchResult nominal = forward;
    nominal.prices = QuoteQuery::PriceAdjustment::marketNominal;
    EXPECT_FALSE(forward == nominal);

    QuoteFetchResult durable = forward;
    // Only the durable range differs from forward, so it alone decides the inequality.
    durable.durableDateRange = {kFrom, kFrom.addingSeconds(120)};
    EXPECT_FALSE(forward == durable);
}
