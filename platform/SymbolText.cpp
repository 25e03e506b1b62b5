#include "SymbolText.h"

#include "QuotedText.h"

#include <QList>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace quorvel {

namespace {

// The compatibility form (NFKC) of the text, by ICU's tables, which know the characters of newer Unicode versions;
// the text as it is should ICU fail.
QString compatibilityForm(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    if (U_FAILURE(status) || text.isEmpty())
        return text;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    // NFKC may lengthen a text several times over ("ﷺ" is 18 characters); ICU says how much room it needs.
    QString form(text.size() * 3, Qt::Uninitialized);
    int32_t length = unorm2_normalize(nfkc, source, int32_t(text.size()), reinterpret_cast<UChar*>(form.data()),
                                      int32_t(form.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        form.resize(length);
        length = unorm2_normalize(nfkc, source, int32_t(text.size()), reinterpret_cast<UChar*>(form.data()),
                                  int32_t(form.size()), &status);
    }
    if (U_FAILURE(status))
        return text;
    form.resize(length);
    return form;
}

// A character that shows nothing where it stands: a format character, or one Unicode tells a reader to pass over
// when it cannot show it (a variation selector, a Hangul filler, the combining grapheme joiner).
bool showsNothing(char32_t c)
{
    return u_charType(UChar32(c)) == U_FORMAT_CHAR ||
           u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// The hyphens and the minus sign that stand for a hyphen-minus in a symbol: the hyphen, the non-breaking hyphen, the
// figure dash and the en dash a word processor makes of one, and the minus sign. (NFKC makes the small and full-width
// hyphen-minus one already.)
bool isHyphenLike(char32_t c)
{
    return (c >= 0x2010 && c <= 0x2013) || c == 0x2212;
}

// The text with the characters that show nothing left out and its hyphens made hyphen-minus.
QString visibleLetters(const QString& text)
{
    QString visible;
    visible.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (showsNothing(c))
            continue;
        if (isHyphenLike(c))
            visible.append(u'-');
        else
            visible.append(QString::fromUcs4(&c, 1));
    }
    return visible;
}

bool isLatinOrShared(UScriptCode script)
{
    return script == USCRIPT_LATIN || script == USCRIPT_COMMON || script == USCRIPT_INHERITED;
}

struct SpoofCheckerClose {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// The skeleton of the text (ICU's spoof checker): each character as the prototype of the characters it may be taken
// for ("М" of Cyrillic and "Μ" of Greek are "M"). Null on an ICU failure.
std::optional<QString> skeleton(const QString& text)
{
    thread_local std::unique_ptr<USpoofChecker, SpoofCheckerClose> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        if (U_FAILURE(status)) {
            uspoof_close(opened);
            opened = nullptr;
        }
        return std::unique_ptr<USpoofChecker, SpoofCheckerClose>(opened);
    }();
    if (!checker)
        return std::nullopt;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uspoof_getSkeleton(checker.get(), 0, source, int32_t(text.size()), nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    QString result(length, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    uspoof_getSkeleton(checker.get(), 0, source, int32_t(text.size()), reinterpret_cast<UChar*>(result.data()), length,
                       &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
}

UScriptCode scriptOf(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(UChar32(c), &status);
    return U_SUCCESS(status) ? script : USCRIPT_COMMON;
}

} // namespace

QString symbolText(const QString& text)
{
    // The characters that show nothing go first, so that the letters they stood between compose as if typed
    // together; the compatibility form may make a character that shows nothing or a hyphen of its own (the
    // half-width Hangul filler is the Hangul filler), so the letters are taken once more until they stay.
    QString letters = text;
    for (int pass = 0; pass < 4; ++pass) {
        const QString again = compatibilityForm(visibleLetters(letters)).trimmed();
        if (again == letters)
            break;
        letters = again;
    }
    return letters;
}

namespace {

QString lookAlikeReason(const QString& letters)
{
    // Letters of another script whose every letter may be taken for a Latin one (or a digit, or a sign every script
    // shares): the whole symbol reads as a Latin one it is not. Letters of another script that look like no Latin
    // letter ("Газпром", "トヨタ") are that script's own.
    const QList<uint> codePoints = letters.toUcs4();
    qsizetype first = -1;
    for (qsizetype i = 0; i < codePoints.size() && first < 0; ++i)
        if (!isLatinOrShared(scriptOf(codePoints[i])))
            first = i;
    if (first < 0)
        return {};
    const std::optional<QString> prototype = skeleton(letters);
    if (!prototype)
        return {};
    for (const char32_t c : prototype->toUcs4())
        if (!isLatinOrShared(scriptOf(c)))
            return {};
    const char32_t letter = codePoints[first];
    const QString written = QString::fromUcs4(&letter, 1);
    const QString lookedLike = skeleton(written).value_or(QString());
    const char* script = uscript_getName(scriptOf(letter));
    // The letter it passes for where that is a plain one ("M"); a Latin letter of its own otherwise ("ʍ").
    const bool plain = !lookedLike.isEmpty() && std::all_of(lookedLike.begin(), lookedLike.end(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7f;
    });
    return QStringLiteral("%1 is a %2 letter that looks like %3")
        .arg(quotedText(written), QString::fromLatin1(script ? script : "foreign"),
             plain ? quotedText(lookedLike) : QStringLiteral("a Latin one"));
}

} // namespace

QString symbolLookAlikeReason(const QString& letters)
{
    // A symbol is offered and booked in capitals: letters that pass for Latin ones in either case do not stand.
    const QString reason = lookAlikeReason(letters);
    return reason.isEmpty() ? lookAlikeReason(letters.toUpper()) : reason;
}

} // namespace quorvel
