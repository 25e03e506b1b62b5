#include "MoneyChartView.h"

#include "AppDelegate.h"
#include "DateFormatter.h"
#include "DirectionMarks.h"
#include "Formatting.h"
#include "LocaleCalendar.h"

#include <QApplication>
#include <QPointer>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>

#include <array>
#include <memory>

namespace quorvel {

namespace {

icu::UnicodeString toUnicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// The current locale's date pattern for a template of date fields ("MMMdd" is "MMM dd" in en_US).
QString localizedPattern(const char* dateTemplate)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status))
        return QString::fromLatin1(dateTemplate);
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(dateTemplate), status);
    if (U_FAILURE(status))
        return QString::fromLatin1(dateTemplate);
    return QString(reinterpret_cast<const QChar*>(pattern.getBuffer()), pattern.length());
}

// The span from one instant to another in whole years, then months, days and hours of what remains.
struct Span {
    int years = 0;
    int months = 0;
    int days = 0;
    int hours = 0;
};

Span spanBetween(Date from, Date to, const Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar icuCalendar(icu::TimeZone::createTimeZone(toUnicode(calendar.timeZoneId())), status);
    if (U_FAILURE(status))
        return {};
    icuCalendar.setTime(from.secondsSince1970 * 1000.0, status);
    const UDate target = to.secondsSince1970 * 1000.0;
    Span span;
    span.years = icuCalendar.fieldDifference(target, UCAL_YEAR, status);
    span.months = icuCalendar.fieldDifference(target, UCAL_MONTH, status);
    span.days = icuCalendar.fieldDifference(target, UCAL_DATE, status);
    span.hours = icuCalendar.fieldDifference(target, UCAL_HOUR_OF_DAY, status);
    return U_FAILURE(status) ? Span{} : span;
}

enum class DateUnit { year, month, day, hour };

// The year, month, day or hour a point falls in, as its label counts them: in the calendar the labels are written in
// (the locale's: Persian years and months under fa_IR, Islamic ones under ar_SA, era years under the Japanese
// calendar) on the point's day in the zone the labels read in. Points of one year (month, day, hour) have one key.
using UnitKey = std::array<int64_t, 4>;

UnitKey unitKey(Date date, DateUnit unit, const Calendar& zone, const LocaleCalendar& labelCalendar)
{
    const DateComponents components = zone.components(date);
    const QDate day(static_cast<int>(components.year.value_or(0)), static_cast<int>(components.month.value_or(0)),
                    static_cast<int>(components.day.value_or(0)));
    switch (unit) {
    case DateUnit::year: {
        const LocaleCalendar::Day place = labelCalendar.dayOf(day);
        return {place.era, place.year, 0, 0};
    }
    case DateUnit::month: {
        const LocaleCalendar::Day place = labelCalendar.dayOf(day);
        return {place.era, place.year, place.month, 0};
    }
    case DateUnit::day:
        return {day.toJulianDay(), 0, 0, 0};
    case DateUnit::hour:
        return {day.toJulianDay(), components.hour.value_or(0), 0, 0};
    }
    return {};
}

} // namespace

MoneyChartView::MoneyChartView(QWidget* parent) : BaseChartView(parent)
{
    CombinedChartView* chart = barLineChart();
    chart->setDrawsGridBackground(true);
    chart->setGridBackgroundColor(QApplication::palette().color(QPalette::Base));
    chart->chartXAxis().setDrawsLabels(false);
    chart->chartXAxis().setDrawsGridLines(false);

    using Side = CombinedChartView::AxisDependency;
    chart->setAxisRenderer(Side::left, MoneyAxisRenderer::create(*chart, Side::left));
    QPointer<MoneyChartView> self(this);
    chart->setAxisRenderer(Side::right,
                           PercentageAxisRenderer::create(*chart, Side::right, [self]() -> std::optional<double> {
                               if (!self)
                                   return std::nullopt;
                               return self->openingValue();
                           }));
    QFont labelFont = QApplication::font();
    labelFont.setPointSizeF(11);
    labelFont.setWeight(QFont::Light);
    for (Side side : {Side::left, Side::right}) {
        chart->axis(side).setLabelFont(labelFont);
        chart->axis(side).setLabelColor(Formatting::secondaryLabelColor());
    }
}

std::shared_ptr<MoneyAxisRenderer> MoneyChartView::moneyAxisRenderer()
{
    return std::dynamic_pointer_cast<MoneyAxisRenderer>(
        barLineChart()->axisRenderer(CombinedChartView::AxisDependency::left));
}

std::shared_ptr<PercentageAxisRenderer> MoneyChartView::percentageAxisRenderer()
{
    return std::dynamic_pointer_cast<PercentageAxisRenderer>(
        barLineChart()->axisRenderer(CombinedChartView::AxisDependency::right));
}

std::optional<double> MoneyChartView::openingValue() const
{
    if (m_prescribedOpeningValue)
        return m_prescribedOpeningValue;
    const auto& dataSet = interactiveDataSet();
    if (dataSet && dataSet->entryCount() > 0)
        return dataSet->yAt(0);
    return std::nullopt;
}

std::optional<double> MoneyChartView::closingValue() const
{
    if (m_prescribedClosingValue)
        return m_prescribedClosingValue;
    const auto& dataSet = interactiveDataSet();
    if (dataSet && dataSet->entryCount() > 0)
        return dataSet->yAt(dataSet->entryCount() - 1);
    return std::nullopt;
}

QColor MoneyChartView::trendColor() const
{
    const std::optional<double> opening = openingValue();
    const std::optional<double> closing = closingValue();
    if (!opening || !closing)
        return Qt::black;
    return *opening <= *closing ? Formatting::gainColor() : Formatting::lossColor();
}

void MoneyChartView::setCurrency(std::optional<Currency> currency)
{
    m_currency = std::move(currency);
    DecimalNumberFormatter formatter;
    if (m_currency)
        formatter.setCurrencyCode(m_currency->code);
    formatter.setNumberStyle(NumberFormatter::Style::currencyAccounting);
    // Zero is the locale's own digit ("۰" in fa_IR), not a Latin one among Persian figures.
    formatter.setZeroSymbol(
        withoutDirectionMarks(DecimalNumberFormatter().stringFromNumber(Decimal(0)).value_or(QStringLiteral("0"))));
    formatter.setMinimumIntegerDigits(1);
    if (std::shared_ptr<MoneyAxisRenderer> renderer = moneyAxisRenderer())
        renderer->setCurrencyFormatter(formatter);
}

void MoneyChartView::clear()
{
    BaseChartView::clear();
    m_prescribedOpeningValue.reset();
    m_prescribedClosingValue.reset();
    CombinedChartView* chart = barLineChart();
    chart->chartXAxis().removeAllLimitLines();
    chart->leftAxis().removeAllLimitLines();
}

void MoneyChartView::addOpeningValueLimitLine()
{
    const std::optional<double> opening = openingValue();
    if (!opening)
        return;
    ChartLimitLine line(*opening);
    line.lineColor = trendColor();
    if (width() > 300) {
        line.lineWidth = 1.0;
        line.dashLengths = {7, 5};
    } else {
        line.lineWidth = 0.5;
        line.dashLengths = {2, 1};
    }
    barLineChart()->leftAxis().addLimitLine(line);
}

void MoneyChartView::addDateLimitLines(const std::vector<std::pair<double, Date>>& points, const DateRange& range,
                                       const Calendar& calendar, DatePoints dates)
{
    const Span span = spanBetween(range.lowerBound, range.upperBound, calendar);
    DateUnit unit;
    const char* dateTemplate;
    if (span.years >= 1) {
        unit = DateUnit::year;
        dateTemplate = "yyyy";
    } else if (span.months >= 1) {
        unit = DateUnit::month;
        dateTemplate = "LLL";
    } else if (span.days >= 1 && span.days <= 10) {
        unit = DateUnit::day;
        dateTemplate = "MMMdd";
    } else if (span.days >= 11) {
        unit = DateUnit::day;
        dateTemplate = "dd";
    } else if (span.hours >= 1) {
        unit = DateUnit::hour;
        dateTemplate = "jj";
    } else {
        return;
    }

    // A day of the calendar is the same day wherever the user is; a moment reads in the zone the user prefers.
    const Calendar displayCalendar =
        dates == DatePoints::moments && AppDelegate::shared().preferLocalTimeZone() ? Calendar::current() : calendar;
    DateFormatter formatter(displayCalendar);
    formatter.setDateFormat(localizedPattern(dateTemplate));
    QFont labelFont = QApplication::font();

    // A line stands where the year or month its label names begins in the label's own calendar and zone.
    const LocaleCalendar labelCalendar;

    // Added together: each change of the axis lays the chart out again over all its points.
    std::vector<ChartLimitLine> lines;
    UnitKey previous{};
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& [x, date] = points[i];
        const UnitKey current = unitKey(date, unit, displayCalendar, labelCalendar);
        if (i == 0 || current != previous) {
            ChartLimitLine line(x, formatter.stringFromDate(date));
            line.labelColor = Qt::lightGray;
            line.labelFont = labelFont;
            line.lineWidth = 0.5;
            line.dashLengths = {1, 2};
            if (i == 0)
                line.lineColor = Qt::transparent;
            lines.push_back(std::move(line));
        }
        previous = current;
    }
    barLineChart()->chartXAxis().addLimitLines(lines);
}

} // namespace quorvel
