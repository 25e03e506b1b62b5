#pragma once
// For the formatters that work ICU's date formats themselves: a date formatter's style as ICU names it.
#include "DateFormatter.h"

#include <unicode/datefmt.h>

namespace quorvel {

inline icu::DateFormat::EStyle icuDateStyle(DateFormatter::Style style)
{
    switch (style) {
    case DateFormatter::Style::none:
        return icu::DateFormat::kNone;
    case DateFormatter::Style::shortStyle:
        return icu::DateFormat::kShort;
    case DateFormatter::Style::mediumStyle:
        return icu::DateFormat::kMedium;
    case DateFormatter::Style::longStyle:
        return icu::DateFormat::kLong;
    case DateFormatter::Style::fullStyle:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

} // namespace quorvel
