/*
 * Makes text from outside safe to show in a message. visibleText walks the text one character at a
 * time, treating a surrogate pair as one character. Each character that would act on the message
 * or stands for none is written as one escape per UTF-16 unit, and the rest is copied as it is.
 * The walk stops with an ellipsis once the maximum count is reached. quotedText only adds the
 * quotes around the result.
 */
#include "QuotedText.h"

#include "DirectionMarks.h"

namespace quorvel {

namespace {

bool isNonCharacter(char32_t code)
{
    // Only the low 16 bits are tested, so 0xfffe and 0xffff are caught in every plane, and so are
    // 0x1fffe and 0x1ffff.
    return (code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe;
}

bool isShownAsCode(char32_t code)
{
    return code < 0x20 || (code >= 0x7f && code < 0xa0) || code == 0x2028 || code == 0x2029 || code == 0xfffd ||
           QChar::isSurrogate(code) || isNonCharacter(code) ||
           (!QChar::requiresSurrogates(code) && isDirectionMark(QChar(static_cast<char16_t>(code))));
}

void appendCode(QString& shown, char16_t unit)
{
    shown += QStringLiteral("\\u%1").arg(static_cast<unsigned>(unit), 4, 16, QLatin1Char('0'));
}

} // namespace

QString visibleText(const QString& text, std::optional<qsizetype> maximumLength)
{
    QString shown;
    shown.reserve(text.size());
    qsizetype count = 0;
    // count counts characters, not units, and an escape counts as one however long it prints. With
    // maximum 2, "abc" gives "ab…", but "ab" gives "ab" because the loop ends before the check.
    for (qsizetype i = 0; i < text.size(); ++count) {
        if (maximumLength && count >= *maximumLength) {
            shown += QChar(0x2026);
            break;
        }
        // A whole character: a surrogate pair, or a single unit (an unpaired surrogate among them).
        const bool paired = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype length = paired ? 2 : 1;
        const char32_t code = paired ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (isShownAsCode(code)) {
            for (qsizetype unit = i; unit < i + length; ++unit)
                appendCode(shown, text[unit].unicode());
        } else {
            shown.append(text.constData() + i, length);
        }
        i += length;
    }
    return shown;
}

QString quotedText(const QString& text, std::optional<qsizetype> maximumLength)
{
    return QChar(0x201c) + visibleText(text, maximumLength) + QChar(0x201d);
}

} // namespace quorvel
