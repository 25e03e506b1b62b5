#include "SymbolText.h"

#include <QList>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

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

} // namespace

QString symbolText(const QString& text)
{
    // The format characters go first, so that the letters they stood between compose as if typed together.
    QString visible;
    visible.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        if (u_charType(UChar32(c)) != U_FORMAT_CHAR)
            visible.append(QString::fromUcs4(&c, 1));
    return compatibilityForm(visible).trimmed();
}

} // namespace quorvel
