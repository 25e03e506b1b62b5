#pragma once

// Texts typed or imported where one figure of a currency is asked for, under the locales of a few regions: the
// figures of another currency, signs no currency or several have, parentheses that do not enclose the number,
// numbers that cannot be held and text around a number that is not read, beside the field's own currency, which is
// read in any symbol, narrow sign or code of it ("$" of Canadian dollars under en_US). Every reader of a figure (the
// transaction editor's fields, the importer's amount cells, the strategy pane's fields) reads them alike.
//
// And symbols typed into the equity search or a file's symbol column: what the search box offers of a text it does
// not find, and the identifier the importer reads of it.
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

struct FigureText {
    const char* locale;
    QString text;
    const char* fieldCurrency; // the ISO code of the field's currency
    const char* value;         // the figure read; null when the text is not read
    // Why it is not read (DecimalNumberFormatter::whyNotWhole): whole where it names a currency or a sign, a
    // parenthesis or a number not held; up to the example of the field's style (ending in "“") otherwise. Null when
    // read.
    const char* reason;
};

// Whether a reader's reason is the case's: the whole text, or its start up to the example of the reader's style.
inline bool isReasonOf(const QString& reason, const FigureText& c)
{
    const QString expected = QString::fromUtf8(c.reason);
    return expected.endsWith(u'“') ? reason.startsWith(expected) : reason == expected;
}

inline QString nearerZeroThanHeld()
{
    return QStringLiteral("0.") + QString(130, u'0') + u'1';
}

// The reasons of a sign astray and of text that holds no number.
constexpr const char* kSecondSign =
    "“-” is a second sign, where a number takes one: a minus or plus sign, or parentheses around it";
constexpr const char* kSignAfter =
    "“-” follows the number, where your region’s settings write its sign before it, such as “";
constexpr const char* kNoDigit =
    "it holds no digit, so it is not a number as your region’s settings write numbers, such as “";

// Signs doubled or after the number, and text that is no number, under locales none of whose styles writes a sign
// after the number, each in its own currency; a single sign is read.
inline void appendSignsAndWords(std::vector<FigureText>& texts, const char* fieldCurrency = nullptr)
{
    struct Locale {
        const char* name;
        const char* currency;
        const char* sign; // the currency's sign, alone
    };
    for (const Locale& l : {Locale{"en_US", "USD", "$"}, Locale{"fr_CA", "CAD", "$"}, Locale{"de_DE", "EUR", "€"},
                            Locale{"ja_JP", "JPY", "￥"}}) {
        const char* currency = fieldCurrency ? fieldCurrency : l.currency;
        for (const char* text : {"--5", "+-5", "(-5)", "-(5)"})
            texts.push_back({l.name, QString::fromUtf8(text), currency, nullptr,
                             text == std::string("-(5)") ? "“(” is a second sign, where a number takes one: a minus or "
                                                           "plus sign, or parentheses around it"
                                                         : kSecondSign});
        for (const char* text : {"5-", "+5-"})
            texts.push_back({l.name, QString::fromUtf8(text), currency, nullptr, kSignAfter});
        for (const char* text : {"abc", "NaN", "∞", "-"})
            texts.push_back({l.name, QString::fromUtf8(text), currency, nullptr, kNoDigit});
        if (*currency)
            texts.push_back({l.name, QString::fromUtf8(l.sign), currency, nullptr, kNoDigit});
        texts.push_back({l.name, QStringLiteral("+5"), currency, "5", nullptr});
        texts.push_back({l.name, QStringLiteral("\u22125"), currency, "-5", nullptr});
    }
}

inline std::vector<FigureText> figureTexts()
{
    const char* notInParentheses = "“%1” is not part of a pair of parentheses enclosing the number, which is how they "
                                   "mark it negative";
    static const QByteArray opening = QString::fromUtf8(notInParentheses).arg(QChar(u'(')).toUtf8();
    static const QByteArray closing = QString::fromUtf8(notInParentheses).arg(QChar(u')')).toUtf8();
    std::vector<FigureText> texts{
        {"en_US", QStringLiteral("€12"), "USD", nullptr,
         "“€” names euros (EUR), where the figure is in US dollars (USD)"},
        {"en_US", QStringLiteral("12 EUR"), "USD", nullptr,
         "“EUR” names euros (EUR), where the figure is in US dollars (USD)"},
        {"en_US", QStringLiteral("CHF 12.50"), "USD", nullptr,
         "“CHF” names Swiss francs (CHF), where the figure is in US dollars (USD)"},
        {"en_US", QStringLiteral("-€5"), "USD", nullptr,
         "“€” names euros (EUR), where the figure is in US dollars (USD)"},
        {"en_US", QStringLiteral("5 USD"), "EUR", nullptr,
         "“USD” names US dollars (USD), where the figure is in euros (EUR)"},
        {"en_US", nearerZeroThanHeld(), "USD", nullptr,
         "its number is not zero, yet nearer zero than the smallest number that can be held, a 1 at the 128th "
         "decimal place"},
        {"en_US", QStringLiteral("1.234,5"), "USD", nullptr,
         "“,” cannot stand where it is in a number written as your region’s settings write numbers, such as “"},
        {"en_US", QStringLiteral("2.5k"), "USD", nullptr,
         "“k” cannot stand where it is in a number written as your region’s settings write numbers, such as “"},
        {"en_US", QStringLiteral("$12"), "USD", "12", nullptr},
        {"en_US", QStringLiteral("12 USD"), "USD", "12", nullptr},
        {"en_US", QStringLiteral("-€5"), "EUR", "-5", nullptr},
        // A sign that is no currency's, or parentheses that do not enclose the number, beside a dollar figure.
        {"en_US", QStringLiteral("12¢"), "USD", nullptr,
         "“¢” is not a sign of US dollars (USD), the figure’s currency"},
        {"en_US", QStringLiteral("¢12"), "USD", nullptr,
         "“¢” is not a sign of US dollars (USD), the figure’s currency"},
        {"en_US", QStringLiteral("₿12"), "USD", nullptr,
         "“₿” is not a sign of US dollars (USD), the figure’s currency"},
        {"en_US", QStringLiteral("12 (USD)"), "USD", nullptr, opening.constData()},
        {"en_US", QStringLiteral("($)12"), "USD", nullptr, closing.constData()},
        {"en_US", QStringLiteral("($12)"), "USD", "-12", nullptr},
        // "$" is the narrow sign of many dollars: any of them reads it, no other figure, and the refusal names none.
        {"en_US", QStringLiteral("$1,234.50"), "CAD", "1234.50", nullptr},
        {"en_US", QStringLiteral("CA$12"), "CAD", "12", nullptr},
        {"en_US", QStringLiteral("US$12"), "CAD", nullptr,
         "“US$” names US dollars (USD), where the figure is in Canadian dollars (CAD)"},
        {"en_US", QStringLiteral("$12"), "EUR", nullptr, "“$” is not a sign of euros (EUR), the figure’s currency"},
        {"en_CA", QStringLiteral("$12"), "USD", "12", nullptr},
        {"en_CA", QStringLiteral("$1,234.50"), "CAD", "1234.50", nullptr},
        {"en_CA", QStringLiteral("US$12"), "CAD", nullptr,
         "“US$” names US dollars (USD), where the figure is in Canadian dollars (CAD)"},
        {"en_CA", QStringLiteral("12¢"), "CAD", nullptr,
         "“¢” is not a sign of Canadian dollars (CAD), the figure’s currency"},
        {"en_CA", QStringLiteral("12 (CAD)"), "CAD", nullptr, opening.constData()},
        {"fr_FR", QStringLiteral("$12"), "EUR", nullptr, "“$” is not a sign of euros (EUR), the figure’s currency"},
        {"fr_FR", QStringLiteral("12 $"), "USD", "12", nullptr},
        {"fr_FR", QStringLiteral("12 $US"), "USD", "12", nullptr},
        {"fr_FR", QStringLiteral("12 $CA"), "USD", nullptr,
         "“$CA” names dollars canadiens (CAD), where the figure is in dollars des États-Unis (USD)"},
        {"fr_FR", QStringLiteral("(12 €)"), "EUR", "-12", nullptr},
        {"fr_FR", QStringLiteral("12 € (EUR)"), "EUR", nullptr, opening.constData()},
        {"ja_JP", QStringLiteral("¥1,234"), "JPY", "1234", nullptr},
        {"ja_JP", QStringLiteral("￥1,234"), "JPY", "1234", nullptr},
        {"ja_JP", QStringLiteral("$12"), "USD", "12", nullptr},
        {"ja_JP", QStringLiteral("$12"), "JPY", nullptr, "“$” is not a sign of 円 (JPY), the figure’s currency"},
        {"ja_JP", QStringLiteral("€12"), "JPY", nullptr, "“€” names ユーロ (EUR), where the figure is in 円 (JPY)"},
    };
    appendSignsAndWords(texts);
    // A currency sign the locale writes with a no-break or narrow no-break space, typed with a plain one.
    texts.push_back({"fr_CA", QStringLiteral("1 234,50 $ US"), "USD", "1234.50", nullptr});
    texts.push_back({"fr_CA", QStringLiteral("-12,50 $ AU"), "AUD", "-12.50", nullptr});
    texts.push_back({"fr_CA", QStringLiteral("12,50 $ AU"), "USD", nullptr,
                     "“$ AU” names dollars australiens (AUD), where the figure is in dollars des États-Unis (USD)"});
    texts.push_back({"fr_SN", QStringLiteral("1 234 F CFA"), "XOF", "1234", nullptr});
    // "Rs." and "Rs" are the rupee's signs on Indian statements, as they are the other rupees'; beside dollars they are
    // no sign of the figure's currency.
    for (const char* locale : {"en_IN", "hi_IN"}) {
        texts.push_back({locale, QStringLiteral("Rs.1,00,000.00"), "INR", "100000.00", nullptr});
        texts.push_back({locale, QStringLiteral("Rs 1,00,000"), "INR", "100000", nullptr});
        texts.push_back({locale, QStringLiteral("(Rs. 2,500.50)"), "INR", "-2500.50", nullptr});
        texts.push_back({locale, QStringLiteral("₹1,00,000.00"), "INR", "100000.00", nullptr});
    }
    texts.push_back({"en_IN", QStringLiteral("Rs.12"), "USD", nullptr,
                     "“Rs.” is not a sign of US dollars (USD), the figure’s currency"});
    return texts;
}

// Share counts typed or imported, which take no currency: signs doubled or after the number and text that is no
// number are refused, a single sign read.
inline std::vector<FigureText> countTexts()
{
    std::vector<FigureText> texts;
    appendSignsAndWords(texts, "");
    return texts;
}

// The locales and field currencies of the texts, each once, in the table's order: a reader that takes its locale
// and currency when it is made (an editor, a pane) is made once for each.
inline std::vector<std::pair<std::string, std::string>> figureFields()
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (const FigureText& c : figureTexts())
        if (std::find(fields.begin(), fields.end(), std::pair<std::string, std::string>{c.locale, c.fieldCurrency}) ==
            fields.end())
            fields.emplace_back(c.locale, c.fieldCurrency);
    return fields;
}

// A symbol typed or imported, what the search box offers for it when its search does not find it (its visible
// letters in upper case: the compatibility form of full-width letters, without the characters that show nothing such
// as the zero-width space, a direction mark, a variation selector or a Hangul filler, with hyphens as the
// hyphen-minus, and without spaces around it; null: nothing), and the identifier the importer reads of it (the first
// word of those letters, in upper case as the quote service writes symbols, so that "zqrx" and "ZQRX" are one
// holding). Letters of another script that pass for Latin ones are neither offered nor imported: both say why.
struct SymbolText {
    QString text;
    const char* offered;
    const char* imported;
    const char* refusal = nullptr; // why the letters are refused (after "The symbol “…” passes for another: ")
};

inline std::vector<SymbolText> symbolTexts()
{
    return {
        {QStringLiteral("msft"), "MSFT", "MSFT"},
        {QStringLiteral("msft "), "MSFT", "MSFT"},
        {QStringLiteral(" MSFT"), "MSFT", "MSFT"},
        {QStringLiteral("zqrx"), "ZQRX", "ZQRX"},
        {QStringLiteral("ZqRx"), "ZQRX", "ZQRX"},
        {QStringLiteral("\tMSFT\u3000"), "MSFT", "MSFT"}, // a tab, and the ideographic space of a Japanese keyboard
        {QStringLiteral("\u00a0BRK-B"), "BRK-B", "BRK-B"},
        {QStringLiteral("   "), nullptr, nullptr},
        {QStringLiteral("XYZ Some Company"), nullptr, "XYZ"},
        // Copied from web pages, PDFs and right-to-left text, or typed with a Japanese input method.
        {QStringLiteral("msft\u200b"), "MSFT", "MSFT"},
        {QStringLiteral("\u200emsft"), "MSFT", "MSFT"},
        {QStringLiteral("\u200fms\u00adft\u2060"), "MSFT", "MSFT"},
        {QStringLiteral("\ufeffMSFT\u200f XYZ"), nullptr, "MSFT"},
        {QStringLiteral("ｍｓｆｔ"), "MSFT", "MSFT"},
        {QStringLiteral("ＭＳＦＴ\u3000"), "MSFT", "MSFT"},
        {QStringLiteral("\u200b\u00a0"), nullptr, nullptr},
        // Characters that show nothing but are no format characters: a variation selector, the Hangul fillers, the
        // combining grapheme joiner, the Mongolian vowel separator.
        {QStringLiteral("msft\ufe0f"), "MSFT", "MSFT"},
        {QStringLiteral("\u115fmsft"), "MSFT", "MSFT"},
        {QStringLiteral("msft\u3164"), "MSFT", "MSFT"},
        {QStringLiteral("msft\uffa0"), "MSFT", "MSFT"},
        {QStringLiteral("ms\u034fft"), "MSFT", "MSFT"},
        {QStringLiteral("\u180emsft"), "MSFT", "MSFT"},
        {QStringLiteral("\u3164\ufe0f"), nullptr, nullptr},
        // Hyphens and minus signs a word processor writes for the hyphen-minus.
        {QStringLiteral("bf\u2011b"), "BF-B", "BF-B"},
        {QStringLiteral("bf\u2010b"), "BF-B", "BF-B"},
        {QStringLiteral("BF\u2012B"), "BF-B", "BF-B"},
        {QStringLiteral("BF\u2212B"), "BF-B", "BF-B"},
        {QStringLiteral("BF\uff0dB"), "BF-B", "BF-B"},
        // Letters of other scripts: their own where they look like no Latin letter; refused where they pass for one.
        {QStringLiteral("\u041cSFT"), nullptr, nullptr, "“М” is a Cyrillic letter that looks like “M”"},
        {QStringLiteral("\u039cSFT"), nullptr, nullptr, "“Μ” is a Greek letter that looks like “M”"},
        {QStringLiteral("\u0410\u0412\u0421"), nullptr, nullptr, "“А” is a Cyrillic letter that looks like “A”"},
        {QStringLiteral("m\u0455ft"), nullptr, nullptr, "“ѕ” is a Cyrillic letter that looks like “s”"},
        {QStringLiteral("トヨタ"), "トヨタ", "トヨタ"},
    };
}

// A currency cell of an imported row, under the locales of a few regions, and the currency it is read as (null when
// the file is refused; an empty or all-blank cell takes the portfolio's, USD). A cell is read as a person reads it:
// spaces of every kind and invisible format characters aside, an ISO code in capitals, in small letters or
// capitalised, or a sign, as it is written, that names one currency alone; a sign several currencies share, a code in
// another mix of cases, the quote service's codes of a hundredth part ("GBp" pence), a retired currency's code or
// text that names none refuses the file, naming the text.
struct CurrencyCellText {
    const char* locale;
    QString text;
    const char* code;
    // The start of the refusal, after the line and "The currency “…” ": "may be any of", "is not understood". Null
    // when read.
    const char* refusal;
};

inline std::vector<CurrencyCellText> currencyCellTexts()
{
    const char* several = "may be any of";
    const char* none = "is not understood: it is neither";
    const char* pence = "is pence, the hundredth part of ";
    const char* cents = "is cents, the hundredth part of ";
    const char* agorot = "is agorot, the hundredth part of ";
    const char* otherCase = "is not understood: a currency’s three-letter code is read in capitals or in small "
                            "letters, such as “";
    const char* retired = "is the code of a retired currency, ";
    std::vector<CurrencyCellText> cases;
    // What every locale reads alike: codes however written, and the cells that take the portfolio's currency.
    for (const char* locale : {"en_US", "en_GB", "fr_CA", "de_DE", "ja_JP"}) {
        const std::vector<std::pair<QString, const char*>> read{
            {QStringLiteral("CAD"), "CAD"},
            {QStringLiteral(" CAD"), "CAD"},
            {QStringLiteral("CAD "), "CAD"},
            {QStringLiteral("cad"), "CAD"},
            {QStringLiteral("Cad"), "CAD"},
            {QStringLiteral("GBP"), "GBP"},
            {QStringLiteral("gbp"), "GBP"},
            {QStringLiteral("\u00a0CAD\u202f"), "CAD"},       // no-break and narrow no-break spaces
            {QStringLiteral("\tEUR\u3000"), "EUR"},           // a tab, and the ideographic space
            {QStringLiteral("\u200bCAD\u200e"), "CAD"},       // a zero-width space and a direction mark
            {QStringLiteral("\u2060c\u00adad\ufeff"), "CAD"}, // a word joiner, a soft hyphen, a byte-order mark
            {QStringLiteral("\uff23\uff21\uff24"), "CAD"},    // full-width letters of an input method
            {QStringLiteral("€"), "EUR"},
            {QStringLiteral(" € "), "EUR"},
            {QStringLiteral("US$"), "USD"},
            {QStringLiteral("CA$"), "CAD"},
            {QString(), "USD"},
            {QStringLiteral("   "), "USD"},
            {QStringLiteral("\u00a0\u200b\t"), "USD"},
        };
        for (const auto& [text, code] : read)
            cases.push_back({locale, text, code, nullptr});
        const std::vector<std::pair<QString, const char*>> refused{
            {QStringLiteral("£"), several},  // the pound's, and the Egyptian, Lebanese and others'
            {QStringLiteral("$"), several},  // many dollars' and pesos'
            {QStringLiteral("C$"), several}, // the Canadian dollar's in writing, the Nicaraguan córdoba's in the data
            {QStringLiteral("Rs"), several}, // the rupees'
            {QStringLiteral("XYZ"), none},
            {QStringLiteral("CADD"), none},
            {QStringLiteral("Canadian dollars"), none},
            {QStringLiteral("¢"), none},
            {QStringLiteral("5"), none},
            // A sign only as it is written: a lone small letter is not the pula's "P", the rand's "R", the kyat's
            // "K", the lempira's "L" or the quetzal's "Q"; "us$" is not "US$".
            {QStringLiteral("p"), none},
            {QStringLiteral("r"), none},
            {QStringLiteral("k"), none},
            {QStringLiteral("l"), none},
            {QStringLiteral("q"), none},
            {QStringLiteral("us$"), none},
            // The quote service's hundredth parts, none an ISO code, however cased where the case tells nothing.
            {QStringLiteral("GBp"), pence},
            {QStringLiteral("GBX"), pence},
            {QStringLiteral("GBx"), pence},
            {QStringLiteral("gbx"), pence},
            {QStringLiteral(" GBp\u00a0"), pence},
            {QStringLiteral("ZAc"), cents},
            {QStringLiteral("ZAC"), cents},
            {QStringLiteral("ILa"), agorot},
            {QStringLiteral("ILA"), agorot},
            // A code in another mix of cases.
            {QStringLiteral("cAD"), otherCase},
            {QStringLiteral("gbP"), otherCase},
            // Retired currencies' codes.
            {QStringLiteral("HRK"), retired},
            {QStringLiteral("DEM"), retired},
            {QStringLiteral("dem"), retired},
        };
        for (const auto& [text, refusal] : refused)
            cases.push_back({locale, text, nullptr, refusal});
    }
    // Signs as each locale writes them.
    cases.push_back({"fr_CA", QStringLiteral("$ US"), "USD", nullptr});
    cases.push_back({"fr_CA", QStringLiteral("$\u00a0US"), "USD", nullptr});
    cases.push_back({"ja_JP", QStringLiteral("￥"), nullptr, several}); // the yen's, and the yuan's narrow sign
    cases.push_back({"ja_JP", QStringLiteral("¥"), nullptr, several});
    cases.push_back({"ja_JP", QStringLiteral("ＪＰＹ"), "JPY", nullptr});
    cases.push_back({"ja_JP", QStringLiteral("円"), nullptr, none}); // a word, as "dollars" is
    // The rupees' sign names the Indian rupee first where it is the region's, and every one of the few it may be.
    for (const char* text : {"Rs", "Rs.", " Rs. "})
        cases.push_back({"en_IN", QString::fromUtf8(text), nullptr,
                         "may be any of Indian rupees (INR), Sri Lankan rupees (LKR), Mauritian rupees (MUR), "
                         "Nepalese rupees (NPR) and Pakistani rupees (PKR). Write the currency’s three-letter code, "
                         "such as “INR”."});
    cases.push_back({"en_IN", QStringLiteral("₹"), "INR", nullptr});
    cases.push_back({"en_IN", QStringLiteral("inr"), "INR", nullptr});
    cases.push_back({"en_GB", QStringLiteral("GBp"), nullptr,
                     "is pence, the hundredth part of British pounds (GBP): write the amount divided by 100 with the "
                     "code “GBP”, such as 71.50 GBP for 7,150 GBp."});
    cases.push_back({"de_DE", QStringLiteral("GBp"), nullptr,
                     "is pence, the hundredth part of Britische Pfund (GBP): write the amount divided by 100 with the "
                     "code “GBP”, such as 71,50 GBP for 7.150 GBp."});
    return cases;
}

// The dates of a file, one a row, under the locales of a few regions: the order of day, month and year they are read
// in, settled by the dates that share one. A year written first is followed by its month, unless the month is a
// name; one date that fits no order the others share is refused at its row, naming its text, rather than turning
// the others round.
struct DateOrderText {
    const char* locale;
    QStringList dates;
    const char* order; // the pattern the dates settle ("y M d"); null when they fit no order but for several dates
    int refusedRow;    // the zero-based row whose date is refused; -1 when none is
};

inline std::vector<DateOrderText> dateOrderTexts()
{
    std::vector<DateOrderText> cases;
    for (const char* locale : {"en_US", "fr_CA", "de_DE", "ja_JP"}) {
        const std::vector<DateOrderText> alike{
            {locale, {"2024-01-05", "2024-02-05", "2024-03-05", "2024-04-05", "2024-14-05"}, "y M d", 4},
            {locale, {"2024-14-05", "2024-01-05", "2024-02-05"}, "y M d", 0},
            {locale, {"2024-01-05", "2024-02-05", "2024-14-05", "2024-02-05"}, "y M d", 2},
            {locale, {"2024-13-05"}, "y M d", 0},
            {locale, {"2024-01-05", "2024-02-05"}, "y M d", -1},
            {locale, {"2024-01-13", "2024-02-28"}, "y M d", -1},
            {locale, {"15/01/2024", "16/01/2024", "13/13/2024"}, "d M y", 2},
            {locale, {"15/01/2024", "16/01/2024", "01/15/2024"}, "d M y", 2},
            // Two dates that fit no order the others share: neither is the odd one.
            {locale, {"2024-01-05", "2024-13-05", "2024-14-05"}, nullptr, -1},
            {locale, {"2024-13-05", "2024-14-05"}, nullptr, -1},
        };
        cases.insert(cases.end(), alike.begin(), alike.end());
    }
    cases.push_back({"en_US", {"2021 15 Mar", "2021 16 Apr"}, "y d M", -1});
    // A slip of the keyboard among two-digit years fits the year where the day goes: it does not move the year of the
    // others, first or last, or in the middle, written in the locale's short style or in its shape.
    const std::vector<DateOrderText> twoDigitYears{
        {"de_DE", {"05.01.24", "05.02.24", "45.03.24"}, "d M y", 2},
        {"de_DE", {"45.03.24", "05.01.24", "05.02.24"}, "d M y", 0},
        {"en_GB", {"05/01/24", "05/02/24", "45/03/24"}, "d M y", 2},
        {"en_US", {"01/05/24", "02/05/24", "03/45/24"}, "M d y", 2},
        {"en_US", {"1/5/24", "2/5/24", "3/45/24"}, "M d y", 2},
        {"ko_KR", {"24. 1. 5.", "24. 2. 5.", "24. 3. 45."}, "y M d", 2},
        // Years that stand where the locale's do, and dates whose year is beyond 31 in each, settle as before.
        {"en_US", {"01/05/24", "02/05/24", "03/15/99"}, "M d y", -1},
        {"de_DE", {"05.01.24", "05.02.24", "15.03.99"}, "d M y", -1},
        {"de_DE", {"24-01-05", "45-02-05", "46-03-05"}, "y M d", -1},
    };
    cases.insert(cases.end(), twoDigitYears.begin(), twoDigitYears.end());
    return cases;
}

// A date of a statement whose years are another calendar's, read under the locale: more than a century from today in
// its calendar and the Gregorian one, it is refused, naming the calendars in which it is near today; a text the
// application writes for a far day (an ISO date, the locale's short style with the year in full) reads as that day.
struct FarYearText {
    const char* locale;
    const char* date;
    const char* nearIn;   // the calendars the refusal names ("the Persian and the Islamic"); "" for none
    const char* recorded; // the Gregorian day recorded ("1405-08-13"); null when the date is refused
};

inline std::vector<FarYearText> farYearTexts()
{
    return {
        {"en_US", "1405/08/13", "the Persian and the Islamic", nullptr},
        {"en_GB", "1405/08/13", "the Persian and the Islamic", nullptr},
        {"en_IN", "1405/08/13", "the Persian and the Islamic", nullptr},
        {"ar_EG", "۱۴۰۵/۰۶/۱۸", "the Persian and the Islamic", nullptr},
        {"en_US", "۱۴۰۵/۰۶/۱۸", "the Persian and the Islamic", nullptr},
        {"en_US", "2566/08/13", "the Buddhist", nullptr},
        {"th_TH", "1405/08/13", "the Persian and the Islamic", nullptr},
        {"fa_IR", "2566/08/13", "the Buddhist", nullptr},
        {"en_US", "1900/03/01", "", nullptr},
        {"en_US", "3/1/1900", nullptr, "1900-03-01"},
        {"en_US", "1405-08-13", nullptr, "1405-08-13"},
        {"en_GB", "13/08/1405", nullptr, "1405-08-13"},
        {"en_US", "2024/08/13", nullptr, "2024-08-13"},
        {"fa_IR", "1405/08/13", nullptr, "2026-11-04"},
        {"th_TH", "2566/08/13", nullptr, "2023-08-13"},
    };
}

} // namespace quorvel::test
