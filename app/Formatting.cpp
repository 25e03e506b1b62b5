#include "Formatting.h"

#include "AppDelegate.h"
#include "DecimalNumberFormatter.h"
#include "NumberFormatter.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>

namespace quorvel {

namespace {

constexpr double kSecondsPerDay = 86400;

// The colour blended towards black by the fraction, channel by channel.
QColor blendedWithBlack(const QColor& color, double fraction)
{
    return QColor::fromRgbF(static_cast<float>(color.redF() * (1 - fraction)),
                            static_cast<float>(color.greenF() * (1 - fraction)),
                            static_cast<float>(color.blueF() * (1 - fraction)),
                            static_cast<float>(color.alphaF() * (1 - fraction) + fraction));
}

// The currency formatter shared by the total value and the total gain: the accounting set-up with the
// currency's minor units, then switched to the plain currency style (a minus sign, not parentheses).
DecimalNumberFormatter totalValueFormatter(const Currency& currency)
{
    auto formatter =
        DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, currency.minorUnits);
    formatter.setNumberStyle(NumberFormatter::Style::currency);
    return formatter;
}

QTextCharFormat foregroundFormat(const QColor& color)
{
    QTextCharFormat format;
    format.setForeground(color);
    return format;
}

// The instant in the calendar's zone with the locale's best pattern for the skeleton ("jjmm": hour and
// minute in the locale's 12- or 24-hour style).
QString formatWithTemplate(Date date, const char* skeleton, const Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    const QString zoneId = calendar.timeZoneId();
    format.adoptTimeZone(icu::TimeZone::createTimeZone(
        icu::UnicodeString(reinterpret_cast<const char16_t*>(zoneId.utf16()), static_cast<int32_t>(zoneId.size()))));
    icu::UnicodeString text;
    format.format(date.secondsSince1970 * 1000.0, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

DateComponents days(int64_t count)
{
    DateComponents components;
    components.day = count;
    return components;
}

// The whole days from lower to upper in the calendar (its days are not all 24 hours long) and the seconds
// left over; both negative when upper precedes lower.
std::pair<int64_t, double> daysAndSecondsBetween(Date lower, Date upper, const Calendar& calendar)
{
    if (upper < lower) {
        const auto [count, seconds] = daysAndSecondsBetween(upper, lower, calendar);
        return {-count, -seconds};
    }
    int64_t count = static_cast<int64_t>(std::floor(upper.secondsSince(lower) / kSecondsPerDay));
    const auto later = [&](int64_t n) {
        const std::optional<Date> date = calendar.adding(days(n), lower);
        return date ? *date : Date::distantFuture();
    };
    while (count > 0 && upper < later(count))
        --count;
    while (!(upper < later(count + 1)))
        ++count;
    return {count, std::floor(upper.secondsSince(later(count)))};
}

} // namespace

const QColor& Formatting::gainColor()
{
    static const QColor color(40, 167, 69);
    return color;
}

const QColor& Formatting::lossColor()
{
    static const QColor color(220, 53, 69);
    return color;
}

const QColor& Formatting::cautionColor()
{
    static const QColor color(253, 126, 20);
    return color;
}

QColor Formatting::secondaryLabelColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::PlaceholderText);
}

QColor Formatting::disabledControlTextColor()
{
    return QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

double Formatting::controlFontSize()
{
    static const double size = [] {
        const double points = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
        return points > 0 ? points : 13.0;
    }();
    return size;
}

QFont::Weight Formatting::mediumWeight()
{
    // Font matching takes the nearest face: a family without a face between regular and bold (DejaVu, Noto and
    // Liberation Sans have none) draws a medium request in its regular face, which would flatten the emphasis.
    // Such a family gets its bold face. Asked once of the font the application draws with: every signed cell asks.
    static const QFont::Weight weight = [] {
        const QString family = QFontInfo(QGuiApplication::font()).family();
        int between = 0;
        for (const QString& style : QFontDatabase::styles(family)) {
            const int faceWeight = QFontDatabase::weight(family, style);
            if (faceWeight > QFont::Normal && faceWeight < QFont::Bold && (!between || faceWeight < between))
                between = faceWeight;
        }
        return between ? static_cast<QFont::Weight>(between) : QFont::Bold;
    }();
    return weight;
}

QFont Formatting::monospacedFont(QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(controlFontSize());
    font.setWeight(weight);
    return font;
}

QString Formatting::isolated(const QString& figure)
{
    if (figure.isEmpty())
        return figure;
    return QChar(0x2068) + figure + QChar(0x2069);
}

QString Formatting::sentenceHtml(const AttributedText& sentence)
{
    if (sentence.isEmpty())
        return QString();
    return QStringLiteral("<div dir=\"ltr\">") + sentence.toHtml() + QStringLiteral("</div>");
}

Formatting::SignStyle Formatting::signStyle(const Decimal& value)
{
    if (value > Decimal(0))
        return {QStringLiteral("▲"), blendedWithBlack(gainColor(), 0.3), mediumWeight()};
    if (value < Decimal(0))
        return {QStringLiteral("▼"), lossColor(), mediumWeight()};
    return {QStringLiteral("\u25FC\uFE0E"), secondaryLabelColor(), QFont::Normal};
}

AttributedText Formatting::attributedAmount(const Decimal& amount, const QString& currencyCode, int fractionDigits,
                                            bool emphasized)
{
    QString text;
    if (amount == Decimal(0)) {
        text = QStringLiteral("—");
    } else {
        text = DecimalNumberFormatter::currencyAccounting(currencyCode, fractionDigits, fractionDigits)
                   .stringFromNumber(amount)
                   .value_or(QString());
    }
    const SignStyle style = signStyle(amount);
    QTextCharFormat format;
    format.setFont(monospacedFont(emphasized ? style.weight : QFont::Normal));
    if (emphasized || amount == Decimal(0))
        format.setForeground(style.color);
    AttributedText attributed(text, format);
    attributed.setAlignment(Qt::AlignRight);
    return attributed;
}

QString Formatting::totalValueString(const PortfolioManager::Valuation& valuation)
{
    return totalValueFormatter(valuation.currency).stringFromNumber(valuation.totalValue).value_or(QString());
}

AttributedText Formatting::attributedTotalGain(const PortfolioManager::Valuation& valuation)
{
    const Decimal gain = valuation.gain();
    const std::optional<QString> text = totalValueFormatter(valuation.currency).stringFromNumber(gain);
    if (!text)
        return {};
    const SignStyle style = signStyle(gain);
    return AttributedText(style.glyph + u' ' + isolated(*text), foregroundFormat(style.color));
}

Decimal Formatting::displayedPrice(const Decimal& price)
{
    if (price.isNaN())
        return price;
    const double asDouble = price.toDouble();
    const float asFloat = static_cast<float>(asDouble);
    if (!std::isfinite(asFloat) || static_cast<double>(asFloat) != asDouble)
        return price;
    // The price must be written the way such a number comes through: the shortest text of the double it is,
    // or the double printed in full, 17 digits rounded either way at a tie, up to its exact binary expansion
    // (a text of 16 or more digits that lands on a single-precision number was printed by a machine). Exact
    // decimals such as 0.1 never are; short ones such as 10.5 are and come back as they are.
    constexpr int doublePrintedInFull = 16;
    if (!(Decimal::fromDouble(asDouble) == price) && price.significantDigits() < doublePrintedInFull)
        return price;
    std::array<char, 64> shortest{};
    const auto [end, error] =
        std::to_chars(shortest.data(), shortest.data() + shortest.size(), asFloat, std::chars_format::fixed);
    if (error != std::errc())
        return price;
    return Decimal::parse(std::string_view(shortest.data(), static_cast<size_t>(end - shortest.data())))
        .value_or(price);
}

AttributedText Formatting::attributedPriceChange(const EquityInfo& equity, std::optional<Decimal> referencePrice,
                                                 std::optional<Decimal> currentPrice)
{
    if (!referencePrice || !currentPrice)
        return {};
    const Decimal reference = displayedPrice(*referencePrice);
    const Decimal current = displayedPrice(*currentPrice);
    const Decimal change = current - reference;

    const Currency currency = equity.currency();
    auto money = DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, 5);
    money.setPositivePrefix(QStringLiteral("+") + money.positivePrefix());
    money.setNumberStyle(NumberFormatter::Style::currency);
    const std::optional<QString> moneyText = money.stringFromNumber(change);

    NumberFormatter percent;
    percent.setNumberStyle(NumberFormatter::Style::percent);
    percent.setPositivePrefix(QStringLiteral("+"));
    percent.setMinimumFractionDigits(2);
    percent.setMaximumFractionDigits(2);
    const std::optional<QString> percentText = percent.stringFromNumber(current / reference - Decimal(1));

    if (!moneyText || !percentText)
        return {};
    const SignStyle style = signStyle(change);
    return AttributedText(isolated(*percentText) + u' ' + style.glyph + u' ' + isolated(*moneyText),
                          foregroundFormat(style.color));
}

DateFormatter Formatting::dateTimeFormatter(const EquityInfo& equity)
{
    DateFormatter formatter(AppDelegate::shared().preferLocalTimeZone() ? Calendar::current() : equity.calendar());
    formatter.setDateStyle(DateFormatter::Style::longStyle);
    formatter.setTimeStyle(DateFormatter::Style::longStyle);
    return formatter;
}

QString Formatting::dateRangeText(const DateRange& range, const EquityInfo& equity)
{
    const Calendar calendar = equity.calendar();
    const auto [dayCount, seconds] = daysAndSecondsBetween(range.lowerBound, range.upperBound, calendar);
    // A span within a day is told by its times, in the zone the user prefers. A span of days (a daily bar, which
    // runs from its session's start to the next one's) is told by the exchange's days, the same wherever the
    // user is: in a zone hours ahead, a session's start falls on the next day.
    DateFormatter formatter = dayCount == 0 ? dateTimeFormatter(equity) : DateFormatter(calendar);
    formatter.setTimeStyle(DateFormatter::Style::none);
    formatter.setDateStyle(DateFormatter::Style::longStyle);
    QString text = formatter.stringFromDate(range.lowerBound);

    if (dayCount == 0) {
        text += QStringLiteral(", ") + formatWithTemplate(range.lowerBound, "jjmm", formatter.calendar());
        text += QStringLiteral(" → ") + formatWithTemplate(range.upperBound, "jjmmzzz", formatter.calendar());
    } else if (!(dayCount == 1 && seconds == 0)) {
        DateComponents oneSecondBack;
        oneSecondBack.second = -1;
        const Date end = calendar.adding(oneSecondBack, range.upperBound).value_or(Date::distantPast());
        text += QStringLiteral(" → ") + formatter.stringFromDate(end);
    }
    return text;
}

QString Formatting::quoteDateRangeText(const Quote& quote, const EquityInfo& equity)
{
    return dateRangeText(DateRange{quote.fromDate, quote.toDate}, equity);
}

std::vector<QColor> Formatting::palette(int count, double firstHue, double lastHue, double brightness)
{
    double span = lastHue - firstHue;
    if (span < 0)
        span += 1;
    const double step = span / std::max(count - 1, 1);
    std::vector<QColor> colors;
    for (int i = 0; i < count; ++i) {
        double hue = firstHue + step * i;
        if (hue > 1.0)
            hue -= 1.0;
        colors.push_back(QColor::fromHsvF(static_cast<float>(std::clamp(hue, 0.0, 1.0)), 1.0f,
                                          static_cast<float>(brightness), 1.0f));
    }
    return colors;
}

std::optional<QString> Formatting::priceAdjustmentCaption(QuoteQuery::PriceAdjustment adjustment,
                                                          const std::optional<std::vector<Quote>>& quotes,
                                                          const std::vector<EquityEvent>& events)
{
    std::optional<Date> referenceDate;
    QString caption;
    switch (adjustment) {
    case QuoteQuery::PriceAdjustment::marketNominal:
    case QuoteQuery::PriceAdjustment::marketNominalSnapshot:
        return std::nullopt;
    case QuoteQuery::PriceAdjustment::adjustedForSplits: {
        const auto split = std::find_if(events.rbegin(), events.rend(), [](const EquityEvent& event) {
            return std::holds_alternative<EquityEvent::Split>(event.kind);
        });
        if (split != events.rend())
            referenceDate = split->date;
        caption = QStringLiteral("Prices adjusted for splits.");
        break;
    }
    case QuoteQuery::PriceAdjustment::adjustedForSplitsAndDividends:
        if (!events.empty())
            referenceDate = events.back().date;
        caption = QStringLiteral("Prices adjusted for splits & dividends.");
        break;
    }
    if (!quotes || quotes->empty() || !referenceDate)
        return std::nullopt;
    if (quotes->front().fromDate < *referenceDate)
        return caption;
    return std::nullopt;
}

} // namespace quorvel
