/*
 * Checks Formatting's helpers with GoogleTest: sign styling, attributed money amounts, price
 * changes, prices sent as single-precision numbers, date range text, formatter time zones, hue
 * palettes and price adjustment captions. The helpers in the anonymous namespace build a New York
 * USD equity, calendar dates, one-day quotes and split or dividend events, so most tests can list
 * their cases as tables. One test changes the shared AppDelegate's local-zone preference and puts
 * it back afterwards, so it depends on the state of that singleton.
 */
#include "AppDelegate.h"
#include "Formatting.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;
using Adjustment = QuoteQuery::PriceAdjustment;

namespace {

Decimal dec(const char* text)
{
    // Only literals that parse are passed in, so the optional result is dereferenced without a
    // check.
    return *Decimal::parse(text);
}

// ICU writes a narrow no-break space before AM/PM; compare with plain spaces.
QString plainSpaces(QString text)
{
    // The parameter is a copy taken by value, so both replacements change only that copy.
    return text.replace(QChar(0x202F), u' ').replace(QChar(0x00A0), u' ');
}

std::shared_ptr<EquityInfo> usEquity()
{
    // The empty weak_ptr gives the equity no provider; these tests use only its calendar and
    // currency.
    auto equity = std::make_shared<EquityInfo>("ABC", std::weak_ptr<QuoteProvider>());
    equity->setCalendar(Calendar("America/New_York"));
    equity->setCurrency(Currency{"USD", 840, 2});
    return equity;
}

// The time fields default to midnight, so a call with only a date gives the start of that day in
// the calendar's zone.
Date at(const Calendar& calendar, int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return *calendar.date(c);
}

Quote quoteFrom(Date from)
{
    Quote quote;
    quote.fromDate = from;
    // The end is a fixed 86400 seconds after the start, not a calendar day, so it stays clear of
    // the event dates used below.
    quote.toDate = from.addingSeconds(86400);
    return quote;
}

EquityEvent split(Date date)
{
    // Each event carries its own marketNominal adjustment; the caption test passes the adjustment
    // under test separately.
    return EquityEvent{date, EquityEvent::Split{Fraction{2, 1}}, Adjustment::marketNominal};
}

EquityEvent dividend(Date date)
{
    return EquityEvent{date, EquityEvent::Dividend{dec("0.25")}, Adjustment::marketNominal};
}

} // namespace

TEST(Formatting, SignStyleGivesGlyphColourAndWeightBySign)
{
    const auto zero = Formatting::signStyle(Decimal(0));
    EXPECT_EQ(zero.glyph, QString::fromUtf8("\u25FC\uFE0E"));
    EXPECT_EQ(zero.color, Formatting::secondaryLabelColor());
    EXPECT_EQ(zero.weight, QFont::Normal);

    // The smallest positive value at the minimum exponent shows that any positive amount, however
    // tiny, counts as up and not as zero.
    const auto up = Formatting::signStyle(Decimal::fromParts(1, Decimal::kMinExponent, false));
    EXPECT_EQ(up.glyph, "▲");
    EXPECT_EQ(up.weight, Formatting::mediumWeight());
    // 30 % black over the gain colour.
    EXPECT_NEAR(up.color.greenF(), Formatting::gainColor().greenF() * 0.7, 0.005);
    // Alpha stays at 1, so the darkening is mixed into the colour rather than made by
    // transparency.
    EXPECT_NEAR(up.color.alphaF(), 1.0, 0.001);

    const auto down = Formatting::signStyle(dec("-0.01"));
    EXPECT_EQ(down.glyph, "▼");
    EXPECT_EQ(down.color, Formatting::lossColor());
}

TEST(Formatting, AttributedAmountColoursOnlyEmphasizedOrZeroAmounts)
{
    // A zero amount shows the dash in the secondary colour even without emphasis.
    const auto zero = Formatting::attributedAmount(Decimal(0), "USD", 2, false);
    EXPECT_EQ(zero.string(), "—");
    EXPECT_EQ(zero.foregroundAt(0), Formatting::secondaryLabelColor());
    EXPECT_EQ(zero.alignment(), Qt::AlignRight);

    const auto loss = Formatting::attributedAmount(Decimal(-5), "USD", 2, false);
    EXPECT_EQ(loss.string(), "($5.00)");
    // Without emphasis a loss gets parentheses and no foreground colour, only the monospaced font
    // at normal weight.
    EXPECT_FALSE(loss.foregroundAt(0));
    EXPECT_EQ(loss.formatAt(0).fontWeight(), QFont::Normal);
    EXPECT_EQ(loss.formatAt(0).font(), Formatting::monospacedFont());

    // With emphasis the amount takes the positive sign colour and the medium weight.
    const auto gain = Formatting::attributedAmount(dec("1234.5"), "EUR", 2, true);
    EXPECT_EQ(gain.string(), "€1,234.50");
    EXPECT_EQ(gain.foregroundAt(0), Formatting::signStyle(Decimal(1)).color);
    EXPECT_EQ(gain.formatAt(0).fontWeight(), Formatting::mediumWeight());
}

TEST(Formatting, TotalValueAndGainUseThePlainCurrencyStyle)
{
    const Currency usd{"USD", 840, 2};
    // -12.346 is shown to two places as -$12.35, with the minus before the symbol instead of the
    // parentheses used by attributedAmount.
    EXPECT_EQ(Formatting::totalValueString({usd, dec("1000"), dec("-12.346")}), "-$12.35");

    const auto gain = Formatting::attributedTotalGain({usd, dec("1000"), dec("2234.50")});
    // The gain is 2234.50 − 1000 = 1234.50, placed after the glyph inside directional isolate
    // marks.
    EXPECT_EQ(gain.string(), "▲ \u2068$1,234.50\u2069");
    EXPECT_EQ(gain.foregroundAt(0), Formatting::signStyle(Decimal(1)).color);

    const auto none = Formatting::attributedTotalGain({usd, dec("1000"), dec("1000.00")});
    EXPECT_EQ(none.string(), QString::fromUtf8("\u25FC\uFE0E \u2068$0.00\u2069"));
    EXPECT_EQ(none.foregroundAt(0), Formatting::secondaryLabelColor());

    // 5 − 10 = −5 gives the down glyph and a leading minus.
    EXPECT_EQ(Formatting::attributedTotalGain({usd, dec("10"), dec("5")}).string(), "▼ \u2068-$5.00\u2069");
}

TEST(Formatting, PriceChangeShowsPercentGlyphAndSignedMoney)
{
    const auto equity = usEquity();
    const auto rise = Formatting::attributedPriceChange(*equity, dec("10.00"), dec("10.50"));
    // (10.50 − 10.00) / 10.00 gives +5.00%, and the money change is +$0.50.
    EXPECT_EQ(rise.string(), "\u2068+5.00%\u2069 ▲ \u2068+$0.50\u2069");
    EXPECT_EQ(rise.foregroundAt(0), Formatting::signStyle(Decimal(1)).color);

    // (9.12345 − 10) / 10 = −0.087655 gives −8.77%, while the money change keeps all five decimals
    // instead of the currency's two.
    EXPECT_EQ(Formatting::attributedPriceChange(*equity, dec("10"), dec("9.12345")).string(),
              "\u2068-8.77%\u2069 ▼ \u2068-$0.87655\u2069");

    // Without either price there is no change to tell: not a loss of everything, not a rise from nothing.
    EXPECT_TRUE(Formatting::attributedPriceChange(*equity, dec("4"), std::nullopt).isEmpty());
    EXPECT_TRUE(Formatting::attributedPriceChange(*equity, std::nullopt, dec("1")).isEmpty());
    EXPECT_TRUE(Formatting::attributedPriceChange(*equity, std::nullopt, std::nullopt).isEmpty());
}

TEST(Formatting, PricesSentAsSinglePrecisionNumbersShowTheirShortDecimals)
{
    struct Case {
        const char* price;
        const char* shown;
    };
    // Values that are binary expansions of single-precision numbers show as their short decimal;
    // exact decimals and values beyond single precision stay as given.
    for (const Case& c :
         std::vector<Case>{{"285.1400146484375", "285.14"}, // 285.14 as a single-precision number
                           {"292.0400085449219", "292.04"}, // the same, as the shortest text of its double
                           {"234.60000610351563", "234.6"}, // its double printed to 17 digits, the tie rounded up
                           {"234.60000610351562", "234.6"}, // and rounded to even
                           {"0.00999999977648258209228515625", "0.01"}, // its exact binary expansion
                           {"-6.900000095367431640625", "-6.9"},
                           {"10.5", "10.5"},           // exactly a single-precision number already
                           {"285.14001", "285.14001"}, // an exact decimal, not a binary expansion
                           {"0.1", "0.1"},
                           {"123456789.123", "123456789.123"}, // beyond single precision
                           {"0", "0"}}) {
        EXPECT_EQ(Formatting::displayedPrice(dec(c.price)).toStdString(), c.shown) << c.price;
    }
    // NaN passes through displayedPrice unchanged.
    EXPECT_TRUE(Formatting::displayedPrice(Decimal::nan()).isNaN());

    // The change between two such prices is the change between the prices shown.
    EXPECT_EQ(
        Formatting::attributedPriceChange(*usEquity(), dec("292.0400085449219"), dec("285.1400146484375")).string(),
        "\u2068-2.36%\u2069 ▼ \u2068-$6.90\u2069");
}

TEST(Formatting, DateRangeTextByLengthOfRange)
{
    const auto equity = usEquity();
    const Calendar ny("America/New_York");
    const Date morning = at(ny, 2024, 3, 5, 9, 30);
    struct Case {
        DateRange range;
        const char* expected;
    };
    // End dates are exclusive: midnight to midnight shows one date, Mar 4 to Mar 9 ends at Mar 8,
    // and one second past midnight adds a second day; ranges shorter than a day show both times
    // and the zone.
    for (const auto& c : std::vector<Case>{
             {{morning, morning.addingSeconds(300)}, "March 5, 2024, 9:30 AM → 9:35 AM EST"},
             {{morning, morning}, "March 5, 2024, 9:30 AM → 9:30 AM EST"},
             {{at(ny, 2024, 3, 5), at(ny, 2024, 3, 6)}, "March 5, 2024"},
             {{at(ny, 2024, 3, 5), at(ny, 2024, 3, 6, 0, 0, 1)}, "March 5, 2024 → March 6, 2024"},
             {{at(ny, 2024, 3, 4), at(ny, 2024, 3, 9)}, "March 4, 2024 → March 8, 2024"},
             // The spring-forward day is 23 hours long and still one whole day.
             {{at(ny, 2024, 3, 10), at(ny, 2024, 3, 11)}, "March 10, 2024"},
         }) {
        EXPECT_EQ(plainSpaces(Formatting::dateRangeText(c.range, *equity)), QString::fromUtf8(c.expected));
    }
    Quote quote;
    quote.fromDate = at(ny, 2024, 3, 4);
    quote.toDate = at(ny, 2024, 3, 9);
    // No times appear in this text, so no space normalising is needed.
    EXPECT_EQ(Formatting::quoteDateRangeText(quote, *equity), QString::fromUtf8("March 4, 2024 → March 8, 2024"));
}

TEST(Formatting, DateTimeFormatterTakesTheZoneChosenWhenMade)
{
    auto& delegate = AppDelegate::shared();
    // The preference is saved here and restored below, so later tests see the shared value
    // unchanged.
    const bool saved = delegate.preferLocalTimeZone();
    auto equity = usEquity();
    equity->setCalendar(Calendar("Asia/Tokyo"));

    delegate.setPreferLocalTimeZone(false);
    // Each formatter keeps the zone chosen when it was made; the checks run after the preference
    // is restored and still see each formatter's own zone.
    const DateFormatter exchange = Formatting::dateTimeFormatter(*equity);
    delegate.setPreferLocalTimeZone(true);
    const DateFormatter local = Formatting::dateTimeFormatter(*equity);
    delegate.setPreferLocalTimeZone(saved);

    EXPECT_EQ(exchange.calendar().timeZoneId(), "Asia/Tokyo");
    // With the local preference on, the formatter follows the current calendar's zone instead of
    // the exchange's.
    EXPECT_EQ(local.calendar().timeZoneId(), Calendar::current().timeZoneId());
    EXPECT_EQ(exchange.dateStyle(), DateFormatter::Style::longStyle);
    EXPECT_EQ(exchange.timeStyle(), DateFormatter::Style::longStyle);
}

TEST(Formatting, PaletteSpreadsHuesAndWrapsAroundTheCircle)
{
    // Three hues from 0.9 to 0.1 wrap through 1.0: a step of 0.1 gives 0.9, 1.0 (that is, 0.0) and
    // 0.1, each at value 0.6 and full saturation.
    const auto wrapped = Formatting::palette(3, 0.9, 0.1, 0.6);
    ASSERT_EQ(wrapped.size(), 3u);
    const double expected[] = {0.9, 0.0, 0.1}; // 1.0 is the same hue as 0.0
    for (int i = 0; i < 3; ++i) {
        double hue = wrapped[i].hsvHueF();
        // A hue reported near 1.0 is folded to 0 so it can be compared with the expected 0.0.
        if (hue > 0.999)
            hue = 0;
        EXPECT_NEAR(hue, expected[i], 0.002) << i;
        EXPECT_NEAR(wrapped[i].valueF(), 0.6, 0.002);
        EXPECT_NEAR(wrapped[i].hsvSaturationF(), 1.0, 0.002);
    }
    // A count of zero gives an empty palette, and a count of one gives only the start hue.
    EXPECT_TRUE(Formatting::palette(0, 0.1, 0.5, 1).empty());
    const auto one = Formatting::palette(1, 0.25, 0.5, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].hsvHueF(), 0.25, 0.002);
}

TEST(Formatting, PriceAdjustmentCaptionOnlyWhenAShownPricePrecedesTheEvent)
{
    const Calendar ny("America/New_York");
    const Date early = at(ny, 2024, 1, 2), eventDay = at(ny, 2024, 2, 1), late = at(ny, 2024, 3, 1);
    const std::vector<Quote> fromEarly{quoteFrom(early)}, fromLate{quoteFrom(late)};
    struct Case {
        Adjustment adjustment;
        std::optional<std::vector<Quote>> quotes;
        std::vector<EquityEvent> events;
        std::optional<QString> expected;
    };
    const QString splits = "Prices adjusted for splits.", both = "Prices adjusted for splits & dividends.";
    int index = 0;
    // A caption appears only for adjusted modes, when a matching event falls after the quotes
    // start; split-only mode ignores dividends, and missing or empty quotes give none.
    for (const auto& c : std::vector<Case>{
             {Adjustment::marketNominal, fromEarly, {split(eventDay)}, std::nullopt},
             {Adjustment::marketNominalSnapshot, fromEarly, {split(eventDay)}, std::nullopt},
             {Adjustment::adjustedForSplits, fromEarly, {split(eventDay)}, splits},
             {Adjustment::adjustedForSplits, fromEarly, {dividend(eventDay)}, std::nullopt},
             // The last split counts, not a later dividend.
             {Adjustment::adjustedForSplits,
              fromEarly,
              {split(early.addingSeconds(-1)), dividend(eventDay)},
              std::nullopt},
             {Adjustment::adjustedForSplits, fromLate, {split(eventDay)}, std::nullopt},
             {Adjustment::adjustedForSplits, std::nullopt, {split(eventDay)}, std::nullopt},
             {Adjustment::adjustedForSplits, std::vector<Quote>{}, {split(eventDay)}, std::nullopt},
             {Adjustment::adjustedForSplitsAndDividends, fromEarly, {dividend(eventDay)}, both},
             {Adjustment::adjustedForSplitsAndDividends, fromEarly, {dividend(early), split(eventDay)}, both},
             {Adjustment::adjustedForSplitsAndDividends, fromEarly, {}, std::nullopt},
         }) {
        // The index is streamed with each check so a failure names its case.
        EXPECT_EQ(Formatting::priceAdjustmentCaption(c.adjustment, c.quotes, c.events), c.expected) << index;
        ++index;
    }
}
