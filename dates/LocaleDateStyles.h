#pragma once

#include "DateFormatter.h"

#include <optional>

#include <QString>
#include <QStringList>

namespace quorvel {

// The four date styles of the process's default locale (short, medium, long and full), as its own formatters
// write a day in them, in its calendar and digits: "3/1/66" and "3 ม.ค. 2566" in th_TH, "۱۴۰۱/۱۰/۱۳" in fa_IR.
// Text written in one of them is read by the same formatter, which settles its order, its calendar and every
// name and mark in it (a weekday, Roman month numbers, letters glued to a name) without a guess.
struct LocaleDateStyles {
    using Style = DateFormatter::Style;

    // The style in which every sample that has text is written exactly as the locale writes its day (the
    // first such of short, medium, long and full); nothing when no sample has text or no style writes them
    // all. Each distinct text is read once by each style tried.
    static std::optional<Style> styleOf(const QStringList& samples);

    // Whether every sample that has text is written as the locale's short style writes a day but for the width of
    // its numbers: the style's day, month and year in its order, with its text between them, each a run of digits
    // of any script, a day or month of one or two and a year of two or four ("03/05/24", "3/5/2024" and "3/5/24"
    // in en_US, whose short style is "M/d/yy"); direction marks are passed over and a run of spaces of any kind
    // stands for one. False when no sample has text, or when the short style writes anything but those three
    // numbers (a month's name, an era).
    static bool inShortStyleShape(const QStringList& samples);

    // The ICU patterns of the four styles, short to full ("M/d/yy" … "EEEE, MMMM d, y" in en_US), of the
    // locale with the ICU identifier, or of the default locale.
    static QStringList patterns(const QString& localeId = {});
};

} // namespace quorvel
