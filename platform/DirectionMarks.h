#pragma once

#include <QChar>
#include <QString>

namespace quorvel {

// The marks that set the direction of text, which right-to-left locales write around signs, symbols and numbers
// and between the fields of a date; they are not part of what a number or a date says.
inline bool isDirectionMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\u061c' || u == u'\u200e' || u == u'\u200f' || (u >= u'\u202a' && u <= u'\u202e') ||
           (u >= u'\u2066' && u <= u'\u2069');
}

inline QString withoutDirectionMarks(QString text)
{
    text.removeIf(isDirectionMark);
    return text;
}

} // namespace quorvel
