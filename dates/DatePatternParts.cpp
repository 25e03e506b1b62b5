/*
 * Cuts a pattern in one pass that tracks whether a quote is open: a run of one letter outside
 * quotes becomes a field with its count and start, and every other character joins the literal
 * part before it; names() reuses the cut.
 */
#include "DatePatternParts.h"

#include <algorithm>

namespace quorvel {

namespace {

bool isPatternLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

std::vector<DatePatternParts::Part> DatePatternParts::of(const QString& pattern)
{
    std::vector<Part> parts;
    const auto appendLiteral = [&](QChar c) {
        if (parts.empty() || parts.back().isField())
            parts.push_back({});
        parts.back().literal.append(c);
    };
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // A doubled quote is a literal quote, inside quotes or out.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                appendLiteral(c);
                ++i;
            } else {
                // An unclosed quote raises no error; the rest of the pattern stays literal.
                quoted = !quoted;
            }
        } else if (!quoted && isPatternLetter(c)) {
            // A literal part's null letter never matches, so "y-y" gives two fields of count 1.
            if (!parts.empty() && parts.back().letter == c)
                ++parts.back().count;
            else
                parts.push_back({c, 1, {}, i});
        } else {
            appendLiteral(c);
        }
    }
    return parts;
}

bool DatePatternParts::names(const QString& pattern, QChar letter)
{
    const std::vector<Part> parts = of(pattern);
    return std::any_of(parts.begin(), parts.end(), [&](const Part& part) { return part.letter == letter; });
}

} // namespace quorvel
