/*
 * Turns dates, and the gaps between them, into locale texts through ICU. span() splits a gap into
 * whole years, then months, then days, with the days split into weeks and days. It does this by
 * passing one anchor date through wholeUnits(), which asks the calendar to add unit counts through
 * adding(). relativeDay() shows the largest nonzero unit of that span with a relative-date
 * formatter. duration() reshapes the span and has a measure formatter write at most two units. Any
 * ICU failure gives an empty string or nothing.
 */
#include "CalendarTexts.h"

#include "DateComponents.h"
#include "DateFormatter.h"

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quorvel {

namespace {

QString toQString(const icu::UnicodeString& text)
{
    // ICU's UTF-16 code units share QChar's layout, and the length is passed explicitly, so the
    // buffer needs no terminator.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

enum class Unit { year, month, day };

// Only the one chosen component is set before the calendar adds it; the result is nothing when the
// calendar cannot make the date.
std::optional<Date> adding(const Calendar& calendar, Unit unit, int64_t count, Date date)
{
    DateComponents components;
    switch (unit) {
    case Unit::year:
        components.year = count;
        break;
    case Unit::month:
        components.month = count;
        break;
    case Unit::day:
        components.day = count;
        break;
    }
    return calendar.adding(components, date);
}

// The largest count of whole units that, added to the anchor, does not pass the end (end not before anchor);
// the anchor moves to that point. Starts from an estimate so that long spans take few steps.
int64_t wholeUnits(const Calendar& calendar, Unit unit, Date& anchor, Date end)
{
    constexpr double kDay = 86400;
    const double longest = unit == Unit::year ? 366 * kDay : unit == Unit::month ? 31 * kDay : kDay;
    // Dividing by the longest form of the unit and subtracting one keeps the guess low. For
    // example, about 1169 days counted in years gives floor(1169/366) − 1 = 2, and the upward loop
    // below then reaches 3.
    int64_t count = std::max<int64_t>(0, static_cast<int64_t>(std::floor(end.secondsSince(anchor) / longest)) - 1);
    // The estimate never overshoots by more than a unit or two; step back while it passes the end.
    while (count > 0) {
        const auto at = adding(calendar, unit, count, anchor);
        // A count the calendar cannot turn into a date is treated like one that passes the end.
        if (at && *at <= end)
            break;
        --count;
    }
    // Each try adds the whole count to the unchanged anchor, rather than stepping on from the
    // previous result.
    for (;;) {
        const auto next = adding(calendar, unit, count + 1, anchor);
        if (!next || *next > end)
            break;
        ++count;
    }
    // With a count of zero the anchor stays put, so the next, smaller unit starts from the same
    // point.
    if (count > 0) {
        if (const auto at = adding(calendar, unit, count, anchor))
            anchor = *at;
    }
    return count;
}

} // namespace

QString CalendarTexts::longDate(Date date, const Calendar& calendar)
{
    // A new formatter is built for each call, in the given calendar.
    DateFormatter formatter(calendar);
    formatter.setDateStyle(DateFormatter::Style::longStyle);
    formatter.setTimeStyle(DateFormatter::Style::none);
    return formatter.stringFromDate(date);
}

CalendarTexts::Span CalendarTexts::span(Date start, Date end, const Calendar& calendar)
{
    // A reversed gap is measured forward and every field is negated, so a backward gap of 1 month
    // 9 days gives −1 month, −1 week, −2 days.
    if (end < start) {
        const Span reversed = span(end, start, calendar);
        return {-reversed.years, -reversed.months, -reversed.weeks, -reversed.days};
    }
    Span result;
    Date anchor = start;
    // The order matters: months count from where the years stopped, and days from where the months
    // stopped. From the first day of a year to the 15th of March three years on, this gives 3
    // years, then 2 months, then 14 days, which is 2 weeks and 0 days.
    result.years = wholeUnits(calendar, Unit::year, anchor, end);
    result.months = wholeUnits(calendar, Unit::month, anchor, end);
    const int64_t days = wholeUnits(calendar, Unit::day, anchor, end);
    result.weeks = days / 7;
    result.days = days % 7;
    return result;
}

QString CalendarTexts::relativeDay(Date date, Date reference, const Calendar& calendar)
{
    // The span runs from the reference to the date, so a date in the past gives negative fields
    // and therefore a negative offset.
    const Span apart = span(reference, date, calendar);
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_DAY;
    // Only the largest nonzero unit is shown: 1 month 3 weeks becomes one month, and smaller parts
    // are dropped rather than rounded.
    if (apart.years != 0) {
        offset = static_cast<double>(apart.years);
        unit = UDAT_REL_UNIT_YEAR;
    } else if (apart.months != 0) {
        offset = static_cast<double>(apart.months);
        unit = UDAT_REL_UNIT_MONTH;
    } else if (apart.weeks != 0) {
        offset = static_cast<double>(apart.weeks);
        unit = UDAT_REL_UNIT_WEEK;
    } else {
        // When all fields are zero, the offset stays 0 with the day unit.
        offset = static_cast<double>(apart.days);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    if (U_FAILURE(status))
        return QString();
    icu::UnicodeString text;
    formatter.format(offset, unit, text, status);
    return U_FAILURE(status) ? QString() : toQString(text);
}

std::optional<QString> CalendarTexts::duration(Date start, Date end, const Calendar& calendar)
{
    if (end < start)
        return std::nullopt;
    Span length = span(start, end, calendar);
    // The largest unit collapses into the next one when it counts one and more follows: 1 year 2 months reads
    // 14 months, 1 month 5 days reads 5 weeks 1 day (counted afresh from the start), 1 week 3 days 10 days.
    if (length.years == 1 && (length.months || length.weeks || length.days)) {
        Date anchor = start;
        const int64_t months = wholeUnits(calendar, Unit::month, anchor, end);
        const int64_t days = wholeUnits(calendar, Unit::day, anchor, end);
        length = {0, months, days / 7, days % 7};
    } else if (length.years == 0 && length.months == 1 && (length.weeks || length.days)) {
        Date anchor = start;
        const int64_t days = wholeUnits(calendar, Unit::day, anchor, end);
        length = {0, 0, days / 7, days % 7};
    } else if (length.years == 0 && length.months == 0 && length.weeks == 1 && length.days) {
        // No recount is needed here, because weeks and days both come from one day count: 1 week 3
        // days is 10 days.
        length = {0, 0, 0, 7 + length.days};
    }
    UErrorCode status = U_ZERO_ERROR;
    struct Part {
        int64_t count;
        icu::MeasureUnit* (*unit)(UErrorCode&);
    };
    // Each factory returns a new unit that the Measure built from it adopts.
    const Part parts[] = {{length.years, &icu::MeasureUnit::createYear},
                          {length.months, &icu::MeasureUnit::createMonth},
                          {length.weeks, &icu::MeasureUnit::createWeek},
                          {length.days, &icu::MeasureUnit::createDay}};
    std::vector<icu::Measure> measures;
    for (const Part& part : parts) {
        // Skipping once two are kept leaves the two largest nonzero units. For example, 2 months 2
        // weeks 3 days keeps months and weeks.
        if (part.count == 0 || measures.size() == 2)
            continue;
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(part.count)), part.unit(status), status);
    }
    // A zero span still gets a single zero-day measure.
    if (measures.empty())
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(0)), icu::MeasureUnit::createDay(status), status);
    // One status check covers every unit created above.
    if (U_FAILURE(status))
        return std::nullopt;
    icu::MeasureFormat formatter(icu::Locale::getDefault(), UMEASFMT_WIDTH_WIDE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString text;
    icu::FieldPosition position;
    // The field position is required by the call; nothing reads it afterwards.
    formatter.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status) || text.isEmpty())
        return std::nullopt;
    return toQString(text);
}

} // namespace quorvel
