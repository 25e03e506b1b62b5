/*
 * Holds an asset as either a currency or a shared equity, and derives titles and equality from
 * whichever alternative is set. A title pairs a bold primary text with an optional secondary one,
 * joined by a spaced separator.
 */
#include "PortfolioAsset.h"

#include <unicode/locid.h>
#include <unicode/ucurr.h>

#include <QStringView>

namespace quorvel {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// The currency's name in the user's locale; ICU answers with the code itself when it knows no name.
QString localizedCurrencyName(const QString& code)
{
    // Only a three-character code is passed to ICU; any other text comes back unchanged.
    if (code.size() != 3)
        return code;
    const std::u16string isoCode = code.toStdU16String();
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar* name = ucurr_getName(isoCode.c_str(), icu::Locale::getDefault().getName(), UCURR_LONG_NAME,
                                      &isChoiceFormat, &length, &status);
    // If ICU fails, returns a null name or gives a zero length, the code itself becomes the
    // secondary text.
    if (U_FAILURE(status) || name == nullptr || length <= 0)
        return code;
    // ICU's UChar and QChar are both UTF-16 code units, so the buffer is copied as is, using the
    // length ICU reported.
    return QString(reinterpret_cast<const QChar*>(name), length);
}

} // namespace

QString PortfolioAsset::AttributedTitle::plainText() const
{
    return secondary ? primary + kSeparator + *secondary : primary;
}

QString PortfolioAsset::AttributedTitle::html() const
{
    QString text =
        QStringLiteral("<span style=\"font-weight:500\">") + primary.toHtmlEscaped() + QStringLiteral("</span>");
    // Both texts are HTML-escaped, so a symbol or name containing < or & renders literally.
    if (secondary)
        text += kSeparator + secondary->toHtmlEscaped();
    return text;
}

std::optional<Currency> PortfolioAsset::currency() const
{
    if (const auto* currency = std::get_if<Currency>(&m_value))
        return *currency;
    return std::nullopt;
}

std::shared_ptr<EquityInfo> PortfolioAsset::equityInfo() const
{
    if (const auto* equity = std::get_if<std::shared_ptr<EquityInfo>>(&m_value))
        return *equity;
    return nullptr;
}

PortfolioAsset::AttributedTitle PortfolioAsset::attributedTitle() const
{
    if (const auto* currency = std::get_if<Currency>(&m_value))
        return {currency->code, localizedCurrencyName(currency->code)};
    const auto& equity = std::get<std::shared_ptr<EquityInfo>>(m_value);
    // A null equity yields an empty primary and no secondary.
    if (!equity)
        return {};
    return {equity->symbol(), equity->name()};
}

bool operator==(const PortfolioAsset& a, const PortfolioAsset& b)
{
    if (a.m_value.index() != b.m_value.index())
        return false;
    if (const auto* currency = std::get_if<Currency>(&a.m_value))
        return *currency == std::get<Currency>(b.m_value);
    // Index 1 is the equity alternative. EquityInfo::Equal compares the pointed-to equities, so
    // two null equities match.
    return EquityInfo::Equal()(std::get<1>(a.m_value), std::get<1>(b.m_value));
}

} // namespace quorvel
