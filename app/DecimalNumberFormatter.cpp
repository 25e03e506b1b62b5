#include "DecimalNumberFormatter.h"

#include "DirectionMarks.h"
#include "QuotedText.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <unicode/normalizer2.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// Each thread keeps what it made for the last few locales or separators it read with (a reader reads with one or
// two; a test or a fuzzer goes through a handful).
constexpr qsizetype kKeptPerThread = 32;

// The run of digits (decimal digits of any script: "١٢", "۱۲", "१२") and separators to read: one capture group,
// each separator escaped inside the class. Invalid for separators that break the class.
const QRegularExpression& numberPattern(const QString& decimalSeparator, const QString& groupingSeparator)
{
    thread_local QHash<QString, QRegularExpression> kept;
    const QString key = decimalSeparator + QChar(0) + groupingSeparator;
    if (const auto found = kept.constFind(key); found != kept.cend())
        return *found;
    if (kept.size() >= kKeptPerThread)
        kept.clear();
    return *kept.insert(key, QRegularExpression(QStringLiteral("([\\d\\") + decimalSeparator + QStringLiteral("\\") +
                                                    groupingSeparator + QStringLiteral("]+)"),
                                                QRegularExpression::UseUnicodePropertiesOption));
}

// An opening or closing parenthesis, the minus sign U+2212, the hyphen-minus, or the locale's own minus sign.
bool isNegativeSign(QChar c, const QString& minusSign)
{
    return c == u'(' || c == u')' || c == u'\u2212' || c == u'-' || minusSign.contains(c);
}

// Whether the text holds a decimal digit of any script.
bool containsDigit(QStringView text)
{
    for (const char32_t c : text.toUcs4())
        if (QChar::category(c) == QChar::Number_DecimalDigit)
            return true;
    return false;
}

// The code point at the index (a pair of surrogates taken whole) and the units it takes.
char32_t codePointAt(QStringView text, qsizetype index, qsizetype* width)
{
    *width = 1;
    if (index + 1 < text.size() && text[index].isHighSurrogate() && text[index + 1].isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(text[index], text[index + 1]);
    }
    return text[index].unicode();
}

QString characterAt(QStringView text, qsizetype index)
{
    qsizetype width = 1;
    codePointAt(text, index, &width);
    return text.sliced(index, width).toString();
}

QString fromIcu(const UChar* text, int32_t length)
{
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// The text with each space of any width as a plain one, its length kept: a sign the locale writes with a no-break
// or narrow no-break space ("$\u00a0US" in fr_CA, "F\u202fCFA" in fr_SN) is typed with the space a keyboard has.
QString withPlainSpaces(QString text)
{
    for (QChar& c : text)
        if (c.category() == QChar::Separator_Space)
            c = u' ';
    return text;
}

// The locale's name of the currency in the style given, without direction marks or spaces around it; empty where
// the locale has none.
QString currencyName(const QString& isoCode, const QByteArray& localeId, UCurrNameStyle style)
{
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar* name = ucurr_getName(reinterpret_cast<const UChar*>(isoCode.utf16()), localeId.constData(), style,
                                      &isChoiceFormat, &length, &status);
    if (U_FAILURE(status) || !name || length == 0)
        return {};
    return withoutDirectionMarks(fromIcu(name, length)).trimmed();
}

// The decimal and grouping separators one reading takes.
struct Separators {
    QString decimal;
    QString grouping;

    friend bool operator==(const Separators&, const Separators&) = default;
};

Separators separatorsOf(const NumberFormatter& formatter)
{
    return {withoutDirectionMarks(formatter.decimalSeparator()), withoutDirectionMarks(formatter.groupingSeparator())};
}

// How the locale writes amounts of one currency: the separators (which differ from its plain numbers' in a few
// locales, and there for some currencies alone: "€1,234.50" but "CHF 1’234.50" in en_CH) and the groupings of its
// currency and accounting styles ("$ 12,34,567.89" and "€1,234,567.89" in ur_IN).
struct AmountStyle {
    Separators separators;
    std::vector<NumberFormatter::GroupingSizes> groupings;
};

// A currency symbol, sign or code as it may stand beside an amount, and every currency it may stand for: "€" the euro
// alone, "$" in en_US the US dollar, whose symbol it is, and the Canadian, Australian and other dollars, whose narrow
// sign it is.
struct CurrencyToken {
    QString text;
    QStringList codes;
};

// The signs of the currencies in one locale.
struct CurrencySigns {
    // Symbols, signs and ISO codes, by their first character, longest first.
    QHash<QChar, QList<CurrencyToken>> tokens;
    // The currencies of each sign of a single letter ("R" of the rand) but the locale's own: beside a figure of
    // another currency such a letter says more often what a number counts ("12K") than what it is paid in.
    QHash<QChar, QStringList> letters;
};

CurrencySigns currencySignsOf(const QString& locale, const QString& ownCurrency);

// Whether the character may stand beside a number without naming anything: a space or a sign.
bool isSpaceOrSign(char32_t c, const QString& minusSign)
{
    return QChar::isSpace(c) || (c < 0x10000 && isNegativeSign(QChar(char16_t(c)), minusSign)) || c == u'+';
}

// What a reading needs of the locale beyond the formatter's own style. Made for one locale; what it holds of the
// locale's currencies is made when first asked for.
struct LocaleNumbers {
    QString locale;
    Separators plain;
    QString ownCurrency;
    // Whether one of the locale's styles writes the minus sign after the number ("€ 1.234,50-" in fy).
    bool writesSignAfter = false;

    const CurrencySigns& currencySigns() const
    {
        if (!m_currencySigns)
            m_currencySigns = currencySignsOf(locale, ownCurrency);
        return *m_currencySigns;
    }

    const AmountStyle& amounts(const QString& code) const
    {
        const auto found = m_amountStyles.constFind(code);
        if (found != m_amountStyles.cend())
            return *found;
        AmountStyle style;
        for (const NumberFormatter::Style kind :
             {NumberFormatter::Style::currency, NumberFormatter::Style::currencyAccounting}) {
            NumberFormatter amounts;
            amounts.setLocale(locale);
            amounts.setNumberStyle(kind);
            if (!code.isEmpty())
                amounts.setCurrencyCode(code);
            style.separators = separatorsOf(amounts);
            style.groupings.push_back(amounts.groupingSizes());
        }
        return *m_amountStyles.insert(code, std::move(style));
    }

    // The longest symbol, sign or code at the start of the text; null when none stands there.
    const CurrencyToken* tokenAt(QStringView text) const
    {
        if (text.isEmpty())
            return nullptr;
        const auto& tokens = currencySigns().tokens;
        const auto starting = tokens.constFind(text.front());
        if (starting == tokens.cend())
            return nullptr;
        for (const CurrencyToken& token : *starting)
            if (text.startsWith(token.text))
                return &token;
        return nullptr;
    }

    // The length of the sign of the currency at the start of the text, longer than any other currency's sign there:
    // its symbol, narrow sign or code, here or in the root locale ("$" of a Canadian dollar figure in en_US, and
    // of a US dollar one in en_CA). 0 when none stands there, or for no currency.
    qsizetype signOfAt(QStringView text, const QString& code) const
    {
        if (code.isEmpty() || text.isEmpty())
            return 0;
        if (const CurrencyToken* token = tokenAt(text)) {
            if (token->codes.contains(code))
                return token->text.size();
            if (token->text.size() > 1)
                return 0;
        }
        return currencySigns().letters.value(text.front()).contains(code) ? 1 : 0;
    }

    // Whether the text holds a sign of the currency.
    bool holdsSignOf(QStringView text, const QString& code) const
    {
        for (qsizetype i = 0; i < text.size(); ++i)
            if (signOfAt(text.sliced(i), code) > 0)
                return true;
        return false;
    }

private:
    mutable std::optional<CurrencySigns> m_currencySigns;
    mutable QHash<QString, AmountStyle> m_amountStyles;
};

// A currency in use and one of its signs (symbol, narrow, formal or variant symbol) in a locale.
struct CurrencySign {
    QString code;
    QString sign;
};

// The signs of the currencies in use in the locale; a sign that is its currency's code, or holds a digit, left out.
std::vector<CurrencySign> signsIn(const QByteArray& localeId)
{
    std::vector<CurrencySign> signs;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* current = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
    while (const char* code = U_SUCCESS(status) ? uenum_next(current, nullptr, &status) : nullptr) {
        const QString isoCode = QString::fromLatin1(code);
        for (const UCurrNameStyle style :
             {UCURR_SYMBOL_NAME, UCURR_NARROW_SYMBOL_NAME, UCURR_FORMAL_SYMBOL_NAME, UCURR_VARIANT_SYMBOL_NAME}) {
            const QString sign = withPlainSpaces(currencyName(isoCode, localeId, style));
            if (!sign.isEmpty() && sign != isoCode && !containsDigit(sign))
                signs.push_back({isoCode, sign});
        }
    }
    uenum_close(current);
    return signs;
}

const QList<CurrencyToken>& signsBesidesLocaleData();

CurrencySigns currencySignsOf(const QString& locale, const QString& ownCurrency)
{
    CurrencySigns signs;
    QHash<QString, QStringList> codesByToken;
    const auto add = [](QStringList& codes, const QString& code) {
        if (!codes.contains(code))
            codes.append(code);
    };
    // The codes of every currency, past ones too; the signs of those in use, as the locale and the root locale write
    // them ("US$" is the US dollar's in en_CA and in the root locale, whose narrow sign "$" is).
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* all = ucurr_openISOCurrencies(UCURR_ALL, &status);
    while (const char* code = U_SUCCESS(status) ? uenum_next(all, nullptr, &status) : nullptr)
        add(codesByToken[QString::fromLatin1(code)], QString::fromLatin1(code));
    uenum_close(all);
    static const std::vector<CurrencySign> rootSigns = signsIn(QByteArrayLiteral("root"));
    const std::vector<CurrencySign> localeSigns = signsIn(locale.toLatin1());
    for (const std::vector<CurrencySign>* inLocale : {&localeSigns, &rootSigns}) {
        for (const auto& [code, sign] : *inLocale) {
            if (sign.size() == 1 && sign.front().isLetter() && code != ownCurrency)
                add(signs.letters[sign.front()], code);
            else
                add(codesByToken[sign], code);
        }
    }

    for (const CurrencyToken& token : signsBesidesLocaleData())
        for (const QString& code : token.codes)
            add(codesByToken[token.text], code);

    for (auto token = codesByToken.cbegin(); token != codesByToken.cend(); ++token)
        signs.tokens[token.key().front()].append({token.key(), token.value()});
    for (QList<CurrencyToken>& tokens : signs.tokens)
        std::sort(tokens.begin(), tokens.end(), [](const CurrencyToken& a, const CurrencyToken& b) {
            return a.text.size() > b.text.size() || (a.text.size() == b.text.size() && a.text < b.text);
        });
    return signs;
}

std::shared_ptr<const LocaleNumbers> localeNumbers(const QString& locale)
{
    thread_local QHash<QString, std::shared_ptr<const LocaleNumbers>> kept;
    if (const auto found = kept.constFind(locale); found != kept.cend())
        return *found;
    if (kept.size() >= kKeptPerThread)
        kept.clear();
    auto made = std::make_shared<LocaleNumbers>();
    NumberFormatter plain;
    plain.setLocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    UChar ownCode[4] = {};
    ucurr_forLocale(locale.toLatin1().constData(), ownCode, 4, &status);
    made->locale = locale;
    made->plain = separatorsOf(plain);
    made->ownCurrency = U_SUCCESS(status) ? fromIcu(ownCode, u_strlen(ownCode)) : QString();
    const QString minus = withoutDirectionMarks(plain.minusSign());
    for (const NumberFormatter::Style style :
         {NumberFormatter::Style::decimal, NumberFormatter::Style::currency, NumberFormatter::Style::currencyAccounting,
          NumberFormatter::Style::percent}) {
        NumberFormatter styled;
        styled.setLocale(locale);
        styled.setNumberStyle(style);
        const QString suffix = styled.negativeSuffix();
        made->writesSignAfter = made->writesSignAfter || std::any_of(suffix.begin(), suffix.end(), [&](QChar c) {
                                    return c != u'(' && c != u')' && isNegativeSign(c, minus);
                                });
    }
    return *kept.insert(locale, std::move(made));
}

// A currency sign, symbol or code that is not one of the field's currency, where it stands in a text, and the
// currencies it may stand for (none for a sign no currency has).
struct OtherCurrency {
    qsizetype index = -1;
    qsizetype width = 0;
    QStringList codes;
};

// The text around a number: what may stand there.
struct Affixes {
    const LocaleNumbers& locale;
    QString minusSign;
    // The currency whose symbols and codes may stand there; empty for none.
    QString fieldCurrency;
    // Whether a minus sign may follow the number, as the locale or the style writes one there.
    bool signAfter;
    // The formatter's own prefixes and suffixes ("%" in the percent style), asked for only when a character needs
    // them.
    std::function<QStringList()> ownTexts;
    mutable std::optional<QStringList> own = std::nullopt;

    // The length of the style's own text at the start of the text; 0 when none stands there.
    qsizetype ownTextAt(QStringView text) const
    {
        if (!own)
            own = ownTexts();
        qsizetype matched = 0;
        for (const QString& affix : *own)
            if (!affix.isEmpty() && text.startsWith(affix))
                matched = std::max(matched, affix.size());
        return matched;
    }

    // Adds the index (from `offset`) of each minus or plus sign and parenthesis of the text to `at`, passing over
    // the currency signs, symbols and codes in which such a character stands.
    void signsIn(QStringView text, qsizetype offset, std::vector<qsizetype>& at) const
    {
        for (qsizetype i = 0; i < text.size();) {
            const QStringView rest = text.sliced(i);
            if (const qsizetype sign = locale.signOfAt(rest, fieldCurrency); sign > 0) {
                i += sign;
                continue;
            }
            if (const CurrencyToken* token = locale.tokenAt(rest)) {
                i += token->text.size();
                continue;
            }
            if (isNegativeSign(text[i], minusSign) || text[i] == u'+')
                at.push_back(offset + i);
            ++i;
        }
    }

    // The index of the first character of the text that is not a sign, a space, a symbol, sign or code of the
    // field's currency or the style's own text; -1 when there is none. Where that is a currency sign, symbol or code
    // that is not one of the field's currency, it is told in `other`.
    qsizetype unplaced(QStringView text, OtherCurrency* other) const
    {
        // Most texts hold signs and spaces alone.
        bool plain = true;
        for (qsizetype i = 0; i < text.size() && plain;) {
            qsizetype width = 1;
            const char32_t c = codePointAt(text, i, &width);
            plain = isSpaceOrSign(c, minusSign);
            i += width;
        }
        if (plain)
            return -1;
        const auto otherAt = [&](qsizetype index, qsizetype width, const QStringList& codes) {
            if (other && (other->index < 0 || index < other->index))
                *other = {index, width, codes};
            return index;
        };
        for (qsizetype i = 0; i < text.size();) {
            // The longest symbol, sign or code first: "$ SU" in br, "F CFA" in fr_CH, "kr." in is, "US$" before "$"
            // in en_CA. The style's own text stands wherever it is written.
            const QStringView rest = text.sliced(i);
            if (const qsizetype sign = locale.signOfAt(rest, fieldCurrency); sign > 0) {
                i += sign;
                continue;
            }
            if (const CurrencyToken* token = locale.tokenAt(rest)) {
                if (const qsizetype matched = ownTextAt(rest); matched > 0) {
                    i += matched;
                    continue;
                }
                return otherAt(i, token->text.size(), token->codes);
            }
            qsizetype width = 1;
            const char32_t c = codePointAt(text, i, &width);
            if (isSpaceOrSign(c, minusSign)) {
                i += width;
                continue;
            }
            const qsizetype matched = ownTextAt(rest);
            if (matched > 0) {
                i += matched;
                continue;
            }
            // A currency sign that no currency has here ("¢", "₿") is no sign of the field's currency either.
            if (QChar::category(c) == QChar::Symbol_Currency)
                return otherAt(i, width, {});
            return i;
        }
        return -1;
    }
};

// The index in the run (digits and separators, no grouping separator at either end) of a grouping separator that
// stands where the grouping puts none: after the decimal separator, or where the groups before it are not of the
// sizes given (the last of the primary size and the others of the secondary one, the first no larger and not
// beginning with zero: "0.250" is no thousands); -1 when each stands where the grouping puts one.
qsizetype misplacedGrouping(QStringView run, const Separators& separators, NumberFormatter::GroupingSizes sizes)
{
    const QString& grouping = separators.grouping;
    if (grouping.isEmpty())
        return -1;
    const qsizetype point = separators.decimal.isEmpty() ? -1 : run.indexOf(separators.decimal);
    if (point >= 0) {
        const qsizetype after = run.indexOf(grouping, point);
        if (after >= 0)
            return after;
    }
    const QStringView whole = point >= 0 ? run.first(point) : run;
    const qsizetype first = whole.indexOf(grouping);
    if (first < 0)
        return -1;
    const QList<QStringView> groups = whole.split(grouping);
    if (sizes.primary <= 0 || groups.front().isEmpty() || QChar::digitValue(groups.front().toUcs4().front()) == 0)
        return first;
    for (qsizetype i = groups.size() - 1; i >= 0; --i) {
        const qsizetype digits = groups[i].toUcs4().size();
        const int size = i == groups.size() - 1 ? sizes.primary : sizes.secondary;
        if (i == 0 ? digits < 1 || digits > size : digits != size)
            return first;
    }
    return -1;
}

// The index of a parenthesis that is not one of a pair around the number (from coreStart to coreEnd): one opening
// before it and one closing after it, as accounting writes a negative amount ("($1,234.50)"). "12 (USD)" and
// "($)12" have none. -1 when every parenthesis is one of that pair.
qsizetype misplacedParenthesis(QStringView text, qsizetype coreStart, qsizetype coreEnd)
{
    qsizetype opening = -1;
    for (qsizetype i = 0; i < coreStart; ++i) {
        if (text[i] == u')' || (text[i] == u'(' && opening >= 0))
            return i;
        if (text[i] == u'(')
            opening = i;
    }
    qsizetype closing = -1;
    for (qsizetype i = coreEnd; i < text.size(); ++i) {
        if (text[i] == u'(' || (text[i] == u')' && (opening < 0 || closing >= 0)))
            return i;
        if (text[i] == u')')
            closing = i;
    }
    return opening >= 0 && closing < 0 ? opening : -1;
}

// The index of a sign around the number (from coreStart to coreEnd) that cannot stand where it is, and why; -1 when
// each stands where a number takes one. A number takes one sign: a minus or a plus sign before it, or a pair of
// parentheses around it (which misplacedParenthesis checks), and a minus sign after it only where the locale or the
// style writes one there. "--5", "+-5" and "(-5)" hold a second sign, "5-" in en_US one after the number.
std::pair<qsizetype, DecimalNumberFormatter::Reading::MisplacedSign>
misplacedSign(QStringView text, qsizetype coreStart, qsizetype coreEnd, const Affixes& affixes)
{
    using MisplacedSign = DecimalNumberFormatter::Reading::MisplacedSign;
    std::vector<qsizetype> signs;
    affixes.signsIn(text.first(coreStart), 0, signs);
    affixes.signsIn(text.sliced(coreEnd), coreEnd, signs);
    // A pair of parentheses is one sign, told at the opening one.
    std::erase_if(signs, [&](qsizetype at) { return text[at] == u')'; });
    if (!affixes.signAfter)
        for (const qsizetype at : signs)
            if (at >= coreEnd && text[at] != u'(')
                return {at, MisplacedSign::afterNumber};
    if (signs.size() > 1)
        return {signs[1], MisplacedSign::second};
    return {-1, MisplacedSign::none};
}

// The reading of a text (direction marks taken out, spaces made plain) with one pair of separators, and where its
// first separator stands (-1 when it has none). `shown` is the text with its spaces as written, which the reading
// quotes.
struct SeparatorsReading {
    DecimalNumberFormatter::Reading reading;
    qsizetype firstSeparator = -1;
};

SeparatorsReading readWith(const QString& text, const QString& shown, const Separators& separators,
                           const std::vector<NumberFormatter::GroupingSizes>& groupings, const Affixes& affixes)
{
    SeparatorsReading result;
    const QString& decimalSeparator = separators.decimal;
    const QString& groupingSeparator = separators.grouping;

    // Where the locale groups with a space, a space of any width groups; where with an apostrophe, either one. The
    // spelling keeps every index of the text.
    QString spelled = text;
    if (groupingSeparator.size() == 1) {
        const QChar grouping = groupingSeparator.front();
        const bool space = grouping.category() == QChar::Separator_Space;
        const bool apostrophe = grouping == u'\u2019' || grouping == u'\'';
        for (QChar& c : spelled)
            if ((space && c.category() == QChar::Separator_Space) || (apostrophe && (c == u'\u2019' || c == u'\'')))
                c = grouping;
    }

    const QRegularExpression& pattern = numberPattern(decimalSeparator, groupingSeparator);
    if (!pattern.isValid())
        return result;
    // The first run that holds a digit: a run of separators alone is part of the text around the number (the
    // full stop of "सि.ए $1,000.00" in brx, the no-break space between "CAD" and "−1 000,00" in nb).
    qsizetype start = -1;
    qsizetype end = -1;
    for (QRegularExpressionMatchIterator runs = pattern.globalMatch(spelled); runs.hasNext() && start < 0;) {
        const QRegularExpressionMatch match = runs.next();
        if (containsDigit(match.capturedView(1))) {
            start = match.capturedStart(1);
            end = match.capturedEnd(1);
        }
    }
    // A currency sign that ends in a separator ("Rs." of "Rs.1,00,000.00" on Indian statements) is the sign's, not
    // the number's.
    qsizetype firstWidth = 1;
    if (start > 0 && QChar::category(codePointAt(spelled, start, &firstWidth)) != QChar::Number_DecimalDigit) {
        constexpr qsizetype longestSign = 8;
        for (qsizetype i = std::max<qsizetype>(0, start - longestSign); i < start; ++i)
            if (const CurrencyToken* token = affixes.locale.tokenAt(QStringView(text).sliced(i));
                token && i + token->text.size() > start && i + token->text.size() < end) {
                start = i + token->text.size();
                break;
            }
    }
    // A symbol or code of another currency, where the text names one; the first character that could not be
    // placed is told whole where it begins one.
    OtherCurrency other;
    const auto tellStop = [&](qsizetype unplaced) {
        if (unplaced < 0)
            return;
        if (unplaced == other.index) {
            result.reading.stoppedAt = shown.sliced(other.index, other.width);
            result.reading.otherCurrencySign = true;
            if (other.codes.size() == 1)
                result.reading.otherCurrency = other.codes.front();
        } else {
            result.reading.stoppedAt = characterAt(shown, unplaced);
        }
    };
    if (start < 0) {
        tellStop(affixes.unplaced(text, &other));
        return result;
    }

    // The first character that could not be placed; the text is whole when there is none.
    qsizetype unplaced = -1;
    const auto unplacedAt = [&](qsizetype index) {
        if (index >= 0 && (unplaced < 0 || index < unplaced))
            unplaced = index;
    };

    // Grouping separators at either end of the run are the spaces around the number, or stand where no grouping
    // puts one (the full stop of ".5" in de_DE).
    const bool spaceGroups =
        !groupingSeparator.isEmpty() &&
        std::all_of(groupingSeparator.begin(), groupingSeparator.end(), [](QChar c) { return c.isSpace(); });
    qsizetype coreStart = start;
    qsizetype coreEnd = end;
    if (!groupingSeparator.isEmpty()) {
        while (QStringView(spelled).sliced(coreStart, coreEnd - coreStart).startsWith(groupingSeparator)) {
            if (!spaceGroups)
                unplacedAt(coreStart);
            coreStart += groupingSeparator.size();
        }
        while (QStringView(spelled).sliced(coreStart, coreEnd - coreStart).endsWith(groupingSeparator)) {
            coreEnd -= groupingSeparator.size();
            if (!spaceGroups)
                unplacedAt(coreEnd);
        }
    }
    const QStringView core = QStringView(spelled).sliced(coreStart, coreEnd - coreStart);

    // Digits, at most one decimal separator and more digits, grouping separators passed over; a second decimal
    // separator ends the number. Each digit is taken by its value, whatever its script.
    std::string integerDigits;
    std::string fractionDigits;
    bool seenSeparator = false;
    for (qsizetype i = 0; i < core.size();) {
        qsizetype width = 1;
        const char32_t c = codePointAt(core, i, &width);
        if (const int digit = QChar::digitValue(c); digit >= 0 && digit <= 9) {
            (seenSeparator ? fractionDigits : integerDigits).push_back(static_cast<char>('0' + digit));
            i += width;
            continue;
        }
        if (result.firstSeparator < 0)
            result.firstSeparator = coreStart + i;
        if (!decimalSeparator.isEmpty() && core.sliced(i).startsWith(decimalSeparator)) {
            if (seenSeparator) {
                unplacedAt(coreStart + i);
                break;
            }
            seenSeparator = true;
            i += decimalSeparator.size();
        } else if (!groupingSeparator.isEmpty() && core.sliced(i).startsWith(groupingSeparator)) {
            i += groupingSeparator.size();
        } else {
            unplacedAt(coreStart + i);
            break;
        }
    }
    if (integerDigits.empty() && fractionDigits.empty())
        return result;

    std::string plain = integerDigits.empty() ? std::string("0") : integerDigits;
    if (!fractionDigits.empty())
        plain += '.' + fractionDigits;
    // Digits beyond what a Decimal holds say no number it can hold: neither one too large nor one other than zero
    // that would come out as zero.
    std::optional<Decimal> value = Decimal::parse(plain);
    const auto nonZero = [](const std::string& digits) { return digits.find_first_not_of('0') != std::string::npos; };
    if (!value) {
        result.reading.range = DecimalNumberFormatter::Reading::Range::aboveLargest;
        return result;
    }
    if (value->isZero() && (nonZero(integerDigits) || nonZero(fractionDigits))) {
        result.reading.range = DecimalNumberFormatter::Reading::Range::belowSmallest;
        return result;
    }
    if (std::any_of(text.begin(), text.end(), [&](QChar c) { return isNegativeSign(c, affixes.minusSign); }))
        value = Decimal(0) - *value;
    result.reading.value = value;

    // The grouping of the style in force, or of the locale's amounts: en_IN groups its plain numbers 12,34,567 and
    // its amounts $1,234,567.89, en_US_POSIX groups only its amounts.
    qsizetype misplaced = -1;
    for (const NumberFormatter::GroupingSizes sizes : groupings) {
        misplaced = misplacedGrouping(core, separators, sizes);
        if (misplaced < 0)
            break;
    }
    if (misplaced >= 0)
        unplacedAt(coreStart + misplaced);

    // Around the number: digits after it leave it unread from its end on.
    const QStringView after = QStringView(text).sliced(coreEnd);
    if (containsDigit(after))
        unplacedAt(coreEnd);
    OtherCurrency otherAfter;
    if (const qsizetype unplacedAfter = affixes.unplaced(after, &otherAfter); unplacedAfter >= 0)
        unplacedAt(coreEnd + unplacedAfter);
    if (otherAfter.index >= 0)
        otherAfter.index += coreEnd;
    unplacedAt(affixes.unplaced(QStringView(text).first(coreStart), &other));
    if (other.index < 0)
        other = otherAfter;
    unplacedAt(misplacedParenthesis(text, coreStart, coreEnd));
    // A sign astray is told where nothing before it is.
    if (const auto [at, sign] = misplacedSign(text, coreStart, coreEnd, affixes);
        at >= 0 && (unplaced < 0 || at < unplaced)) {
        unplaced = at;
        result.reading.misplacedSign = sign;
    }

    result.reading.whole = unplaced < 0;
    tellStop(unplaced);
    return result;
}

// The character as a message quotes it: spaces and other characters that do not show are named by their code too.
QString quotedCharacter(const QString& character)
{
    const char32_t c = character.toUcs4().value(0);
    // A control character is written visibly already; a space or another unseen one is named besides.
    QString quoted = quotedText(character);
    if ((QChar::isSpace(c) || !QChar::isPrint(c)) && visibleText(character) == character)
        quoted += QStringLiteral(" (U+%1)").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
    return quoted;
}

// The currency as a user reads it, by its plural name in the locale and its code: "euros (EUR)".
QString currencyName(const QString& code, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar* name = ucurr_getPluralName(reinterpret_cast<const UChar*>(code.utf16()), locale.toLatin1().constData(),
                                            &isChoiceFormat, "other", &length, &status);
    const QString plural = U_SUCCESS(status) && name ? fromIcu(name, length) : QString();
    if (plural.isEmpty() || plural == code)
        return code;
    return QStringLiteral("%1 (%2)").arg(plural, code);
}

// A number as the formatter writes it, for a message about the text: 1234.5, or 9876.25 where the text looks like
// the former's text (a space of another width aside), which would show the user their own text as the way to write
// it.
QString exampleFor(const NumberFormatter& formatter, const QString& text)
{
    const QString written = formatter.stringFromNumber(Decimal::fromString("1234.5")).value_or(QString());
    const auto looks = [](const QString& shown) { return withPlainSpaces(withoutDirectionMarks(shown)).trimmed(); };
    if (looks(written) != looks(text))
        return written;
    return formatter.stringFromNumber(Decimal::fromString("9876.25")).value_or(QString());
}

} // namespace

DecimalNumberFormatter::DecimalNumberFormatter()
{
    setNumberStyle(Style::decimal);
    setMaximumFractionDigits(INT64_MAX);
    setMinimumFractionDigits(0);
}

DecimalNumberFormatter DecimalNumberFormatter::currencyAccounting(const QString& currencyCode,
                                                                  int64_t minimumFractionDigits,
                                                                  int64_t maximumFractionDigits)
{
    DecimalNumberFormatter formatter;
    formatter.setCurrencyCode(currencyCode);
    formatter.setNumberStyle(Style::currencyAccounting);
    formatter.setMinimumFractionDigits(minimumFractionDigits);
    formatter.setMaximumFractionDigits(maximumFractionDigits);
    formatter.setLenient(true);
    return formatter;
}

QString DecimalNumberFormatter::shareCountText(const Decimal& count)
{
    // One formatter per thread, made again when the locale changes.
    thread_local std::optional<DecimalNumberFormatter> formatter;
    thread_local QString formatterLocale;
    if (const QString locale = NumberFormatter().locale(); !formatter || locale != formatterLocale) {
        formatter.emplace();
        formatterLocale = locale;
    }
    return formatter->stringFromNumber(count).value_or(count.toString());
}

QString DecimalNumberFormatter::fieldCurrencyCode() const
{
    if (m_fieldCurrencyCode)
        return *m_fieldCurrencyCode;
    if (numberStyle() != Style::currency && numberStyle() != Style::currencyAccounting)
        return QString();
    if (!currencyCode().isEmpty())
        return currencyCode();
    return localeNumbers(locale())->ownCurrency;
}

std::optional<Decimal> DecimalNumberFormatter::parseDecimal(const QString& written) const
{
    return readDecimal(written).value;
}

DecimalNumberFormatter::Reading DecimalNumberFormatter::readDecimal(const QString& written) const
{
    return analyse(written).reading;
}

DecimalNumberFormatter::Analysis DecimalNumberFormatter::analyse(const QString& written) const
{
    // Only text without any character is empty; spaces go on to the search and find nothing.
    if (written.isEmpty()) {
        Analysis empty;
        if (m_treatsEmptyStringAsZero) {
            empty.reading.value = Decimal(0);
            empty.reading.whole = true;
        }
        return empty;
    }

    // Signs are matched with any space as a plain one; the text is quoted as written.
    const QString shown = withoutDirectionMarks(written);
    const QString text = withPlainSpaces(shown);
    const std::shared_ptr<const LocaleNumbers> kept = localeNumbers(this->locale());
    const LocaleNumbers& locale = *kept;
    const QString minus = withoutDirectionMarks(minusSign());
    const QString ownNegativeSuffix = negativeSuffix();
    const bool signAfter = locale.writesSignAfter ||
                           std::any_of(ownNegativeSuffix.begin(), ownNegativeSuffix.end(),
                                       [&](QChar c) { return c != u'(' && c != u')' && isNegativeSign(c, minus); });
    const Affixes affixes{
        locale, minus, fieldCurrencyCode(), signAfter, [this] {
            QStringList texts;
            for (const QString& affix : {positivePrefix(), positiveSuffix(), negativePrefix(), negativeSuffix()})
                texts.append(withPlainSpaces(withoutDirectionMarks(affix)).trimmed());
            return texts;
        }};
    const bool currencyStyle = numberStyle() == Style::currency || numberStyle() == Style::currencyAccounting;
    const AmountStyle& ownAmounts = locale.amounts(currencyStyle ? currencyCode() : QString());
    const Separators own = separatorsOf(*this);
    std::vector<NumberFormatter::GroupingSizes> groupings{groupingSizes()};
    groupings.insert(groupings.end(), ownAmounts.groupings.begin(), ownAmounts.groupings.end());
    const SeparatorsReading reading = readWith(text, shown, own, groupings, affixes);

    // An amount, with a sign of its currency, may be written with the separators of the locale's amounts in that
    // currency where they are not the style's own (those of plain numbers, or of another currency); where both read
    // it whole as different numbers, it says neither. Separators set on the formatter are its alone. A text with a
    // sign of another currency reads whole in no style.
    const bool ownSeparatorsOfLocale = own == (currencyStyle ? ownAmounts.separators : locale.plain);
    const QString& field = affixes.fieldCurrency;
    if (!ownSeparatorsOfLocale || field.isEmpty() || !locale.holdsSignOf(text, field))
        return {reading.reading, QString()};
    const AmountStyle& amounts = locale.amounts(field);
    if (amounts.separators == own)
        return {reading.reading, QString()};
    const SeparatorsReading amount = readWith(text, shown, amounts.separators, amounts.groupings, affixes);
    if (!amount.reading.whole)
        return {reading.reading, QString()};
    if (!reading.reading.whole)
        return {amount.reading, QString()};
    if (*amount.reading.value == *reading.reading.value)
        return {reading.reading, QString()};
    Analysis analysis{reading.reading, field};
    analysis.reading.whole = false;
    analysis.reading.ambiguous = true;
    analysis.reading.stoppedAt = characterAt(shown, std::max<qsizetype>(reading.firstSeparator, 0));
    return analysis;
}

QString DecimalNumberFormatter::whyNotWhole(const QString& text) const
{
    const Analysis analysis = analyse(text);
    switch (analysis.reading.range) {
    case Reading::Range::belowSmallest:
        return QStringLiteral("its number is not zero, yet nearer zero than the smallest number that can be held, a 1 "
                              "at the 128th decimal place");
    case Reading::Range::aboveLargest:
        return QStringLiteral("its number is larger than the largest that can be held, which has 166 digits");
    case Reading::Range::held:
        break;
    }
    const Decimal sample = Decimal::fromString("1234.5");
    const QString written = exampleFor(*this, text);
    // Text without a digit (a word, "NaN", "∞", a sign alone) is no number, whatever else it holds.
    if (!analysis.reading.value && !containsDigit(text))
        return QStringLiteral("it holds no digit, so it is not a number as your region’s settings write numbers, such "
                              "as “%1”")
            .arg(written);
    if (analysis.reading.otherCurrencySign) {
        const QString named = quotedText(analysis.reading.stoppedAt);
        const QString own = fieldCurrencyCode();
        // A sign that may stand for several currencies ("$") names none of them: only that it is not the field's.
        if (analysis.reading.otherCurrency.isEmpty()) {
            if (own.isEmpty())
                return QStringLiteral("%1 is a currency sign, where the figure takes no currency").arg(named);
            return QStringLiteral("%1 is not a sign of %2, the figure’s currency")
                .arg(named, currencyName(own, locale()));
        }
        const QString other = currencyName(analysis.reading.otherCurrency, locale());
        if (own.isEmpty())
            return QStringLiteral("%1 names %2, where the figure takes no currency").arg(named, other);
        return QStringLiteral("%1 names %2, where the figure is in %3").arg(named, other, currencyName(own, locale()));
    }
    switch (analysis.reading.misplacedSign) {
    case Reading::MisplacedSign::second:
        return QStringLiteral("%1 is a second sign, where a number takes one: a minus or plus sign, or parentheses "
                              "around it")
            .arg(quotedText(analysis.reading.stoppedAt));
    case Reading::MisplacedSign::afterNumber: {
        NumberFormatter plain;
        plain.setLocale(locale());
        return QStringLiteral("%1 follows the number, where your region’s settings write its sign before it, such as "
                              "“%2”")
            .arg(quotedText(analysis.reading.stoppedAt),
                 plain.stringFromNumber(Decimal(0) - sample).value_or(QString()));
    }
    case Reading::MisplacedSign::none:
        break;
    }
    if (analysis.reading.stoppedAt == u'(' || analysis.reading.stoppedAt == u')')
        return QStringLiteral("%1 is not part of a pair of parentheses enclosing the number, which is how they mark it "
                              "negative")
            .arg(quotedText(analysis.reading.stoppedAt));
    if (analysis.reading.stoppedAt.isEmpty())
        return QStringLiteral("it holds no number as your region’s settings write numbers, such as “%1”").arg(written);
    const QString character = quotedCharacter(analysis.reading.stoppedAt);
    if (analysis.reading.ambiguous) {
        NumberFormatter amounts;
        amounts.setLocale(locale());
        amounts.setNumberStyle(Style::currency);
        amounts.setCurrencyCode(analysis.ambiguousCurrency);
        NumberFormatter plain;
        plain.setLocale(locale());
        return QStringLiteral("%1 could mark the decimals or separate groups of digits, as your region’s settings "
                              "write amounts such as “%2” and other numbers such as “%3”")
            .arg(character, amounts.stringFromNumber(sample).value_or(QString()),
                 plain.stringFromNumber(sample).value_or(QString()));
    }
    return QStringLiteral("%1 cannot stand where it is in a number written as your region’s settings write "
                          "numbers, such as “%2”")
        .arg(character, written);
}

std::optional<Decimal> DecimalNumberFormatter::numberFromString(const QString& text) const
{
    return parseDecimal(text);
}

namespace {

// The text as a person compares currency signs: spaces of every kind and invisible format characters (zero-width
// spaces, direction marks, soft hyphens) left out, its case kept; with `compatible`, compatibility forms folded too
// ("ＵＳ＄" is "US$").
QString currencyKey(const QString& text, bool compatible)
{
    QString form = text;
    if (compatible) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
        if (U_SUCCESS(status)) {
            const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()),
                                            static_cast<int32_t>(text.size()));
            const icu::UnicodeString result = nfkc->normalize(source, status);
            if (U_SUCCESS(status))
                form = fromIcu(result.getBuffer(), result.length());
        }
    }
    QString key;
    for (const char32_t c : form.toUcs4())
        if (!QChar::isSpace(c) && QChar::category(c) != QChar::Other_Format)
            key.append(QString::fromUcs4(&c, 1));
    return key;
}

// Whether the text is a three-letter ISO code ("GBP").
bool isCodeText(const QString& text)
{
    return text.size() == 3 && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

// The code the key writes as a person writes one: in capitals, in small letters, or capitalised ("GBP", "gbp",
// "Gbp"); empty for any other mix of cases ("GBp" is pence, not pounds) or text that is no code's.
QString codeWrittenBy(const QString& key)
{
    const QString upper = key.toUpper();
    if (!isCodeText(upper))
        return {};
    if (key == upper || key == key.toLower() || key == upper.front() + key.sliced(1).toLower())
        return upper;
    return {};
}

// Signs written for a currency in financial writing that the locale data gives to others alone: "C$" is the Canadian
// dollar in the English-language press and the narrow sign of the Nicaraguan córdoba in the data; "Rs." and "Rs" are
// the Indian rupee on Indian statements as they are the other rupees' narrow sign.
const QList<CurrencyToken>& signsBesidesLocaleData()
{
    static const QStringList rupees{QStringLiteral("INR"), QStringLiteral("LKR"), QStringLiteral("MUR"),
                                    QStringLiteral("NPR"), QStringLiteral("PKR")};
    static const QList<CurrencyToken> signs{{QStringLiteral("C$"), {QStringLiteral("CAD")}},
                                            {QStringLiteral("Rs."), rupees},
                                            {QStringLiteral("Rs"), rupees}};
    return signs;
}

// The quote service's codes of a currency's hundredth part: London prices in pence, Johannesburg's in cents, Tel
// Aviv's in agorot. None is an ISO code; "GBp" folds to one, so it is told by its case.
struct MinorUnitCode {
    const char* text;
    bool anyCase; // "GBX" and "gbx" alike; "GBp" only as written
    const char* currency;
    const char* unit;
};

constexpr MinorUnitCode kMinorUnitCodes[] = {
    {"GBp", false, "GBP", "pence"}, {"GBX", true, "GBP", "pence"},   {"ZAc", false, "ZAR", "cents"},
    {"ZAC", true, "ZAR", "cents"},  {"ILa", false, "ILS", "agorot"}, {"ILA", true, "ILS", "agorot"},
};

} // namespace

QStringList DecimalNumberFormatter::currenciesNamedBy(const QString& text) const
{
    const std::shared_ptr<const LocaleNumbers> numbers = localeNumbers(locale());
    const CurrencySigns& signs = numbers->currencySigns();
    const auto named = [&](bool compatible) {
        QStringList codes;
        const QString key = currencyKey(text, compatible);
        if (key.isEmpty())
            return codes;
        const auto add = [&](const QStringList& more) {
            for (const QString& code : more)
                if (!codes.contains(code))
                    codes.append(code);
        };
        // A code in capitals or small letters; a sign only as it is written ("p" is not the pula's "P").
        const QString code = codeWrittenBy(key);
        for (const QList<CurrencyToken>& tokens : signs.tokens)
            for (const CurrencyToken& token : tokens)
                if (isCodeText(token.text) && token.codes.contains(token.text)
                        ? token.text == code
                        : currencyKey(token.text, compatible) == key)
                    add(token.codes);
        for (auto letter = signs.letters.cbegin(); letter != signs.letters.cend(); ++letter)
            if (QString(letter.key()) == key)
                add(letter.value());
        for (const CurrencyToken& token : signsBesidesLocaleData())
            if (currencyKey(token.text, compatible) == key)
                add(token.codes);
        std::sort(codes.begin(), codes.end());
        return codes;
    };
    // A sign as written first: "￥" is the yen's alone in ja_JP, where "¥" is the yuan's too.
    const QStringList asWritten = named(false);
    return asWritten.isEmpty() ? named(true) : asWritten;
}

QString DecimalNumberFormatter::codeInOtherCase(const QString& text)
{
    // Only a mix of cases that is not read: "cAD", not "CAD" or "cad".
    const QString written = currencyKey(text, true);
    const QString key = written.toUpper();
    if (!isCodeText(key) || !codeWrittenBy(written).isEmpty() || minorUnitNamedBy(text))
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* all = ucurr_openISOCurrencies(UCURR_ALL, &status);
    bool known = false;
    while (const char* code = !known && U_SUCCESS(status) ? uenum_next(all, nullptr, &status) : nullptr)
        known = key == QLatin1String(code);
    uenum_close(all);
    return known ? key : QString();
}

std::optional<DecimalNumberFormatter::MinorUnit> DecimalNumberFormatter::minorUnitNamedBy(const QString& text)
{
    const QString key = currencyKey(text, true);
    for (const MinorUnitCode& minor : kMinorUnitCodes)
        if (minor.anyCase ? key.compare(QLatin1String(minor.text), Qt::CaseInsensitive) == 0
                          : key == QLatin1String(minor.text))
            return MinorUnit{QString::fromLatin1(minor.currency), QString::fromLatin1(minor.unit)};
    return std::nullopt;
}

bool DecimalNumberFormatter::isIsoCurrencyCode(const QString& code)
{
    // The locale data's codes in common use and its past ones; its others are not ISO's ("CNH", "XSU").
    static const QStringList iso = [] {
        QStringList codes;
        for (const UCurrCurrencyType type : {UCURR_COMMON, UCURR_DEPRECATED}) {
            UErrorCode status = U_ZERO_ERROR;
            UEnumeration* listed = ucurr_openISOCurrencies(type, &status);
            while (const char* found = U_SUCCESS(status) ? uenum_next(listed, nullptr, &status) : nullptr)
                codes.append(QString::fromLatin1(found));
            uenum_close(listed);
        }
        return codes;
    }();
    return iso.contains(code);
}

QString DecimalNumberFormatter::localeCurrencyCode() const
{
    return localeNumbers(locale())->ownCurrency;
}

QString DecimalNumberFormatter::currencyTitle(const QString& code) const
{
    return currencyName(code, locale());
}

} // namespace quorvel
