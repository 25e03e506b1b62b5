#pragma once

// Whether figures drawn side by side read as separate units: the stretches of ink a figure is drawn in, the
// widest gap inside one figure (the space between an amount and its currency word), and the script of its digits.
// Measured on what the window shows, so that they hold whatever fonts draw the Arabic and Persian letters.

#include "RenderCheck.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <set>
#include <utility>
#include <vector>

namespace quorvel::test {

// The horizontal stretches of the area with ink in some row, left to right, in the picture's coordinates.
inline std::vector<std::pair<int, int>> inkStretches(const QImage& picture, const QRect& area)
{
    const QRect inside = area.intersected(picture.rect());
    const InkMask mask = inkOf(picture, inside);
    std::vector<std::pair<int, int>> stretches;
    for (int x = 0; x < mask.width; ++x) {
        bool inked = false;
        for (int y = 0; y < mask.height && !inked; ++y)
            inked = mask.at(x, y);
        if (!inked)
            continue;
        if (!stretches.empty() && stretches.back().second == inside.left() + x - 1)
            stretches.back().second = inside.left() + x;
        else
            stretches.push_back({inside.left() + x, inside.left() + x});
    }
    return stretches;
}

// The widest blank between two stretches of ink of the area: the widest space inside the figure drawn there.
inline int widestInnerGap(const QImage& picture, const QRect& area)
{
    const auto stretches = inkStretches(picture, area);
    int widest = 0;
    for (size_t i = 1; i < stretches.size(); ++i)
        widest = std::max(widest, stretches[i].first - stretches[i - 1].second - 1);
    return widest;
}

// The digit systems the text's digits come from, each named by its zero ("0", "٠", "۰"): one for a figure whose
// digits are all of one script.
inline std::set<char16_t> digitZeros(const QString& text)
{
    std::set<char16_t> zeros;
    for (const QChar c : text)
        if (c.isDigit())
            zeros.insert(char16_t(c.unicode() - c.digitValue()));
    return zeros;
}

// Whether the figures drawn in two areas side by side (the first left of the second) stand apart: more blank lies
// between them than twice the widest space inside either. Empty when they do (or either area is blank); otherwise
// what was measured.
inline QString figuresRunTogether(const QImage& picture, const QRect& first, const QRect& second)
{
    const auto firstInk = inkStretches(picture, first);
    const auto secondInk = inkStretches(picture, second);
    if (firstInk.empty() || secondInk.empty())
        return {};
    const int gap = secondInk.front().first - firstInk.back().second - 1;
    const int inner = std::max(widestInnerGap(picture, first), widestInnerGap(picture, second));
    if (gap > 2 * inner)
        return {};
    return QStringLiteral("%1 px apart, widest space inside %2 px").arg(gap).arg(inner);
}

} // namespace quorvel::test
