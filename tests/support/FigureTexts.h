#pragma once

// Texts typed or imported where one figure of a currency is asked for, under en_US: the figures of another currency,
// numbers that cannot be held and text around a number that is not read, beside the field's own currency, which is.
// Every reader of a figure (the transaction editor's fields, the importer's amount cells, the strategy pane's fields)
// reads them alike.
#include <QString>

#include <vector>

namespace quorvel::test {

struct FigureText {
    QString text;
    const char* fieldCurrency; // the ISO code of the field's currency
    const char* value;         // the figure read; null when the text is not read
    // Why it is not read (DecimalNumberFormatter::whyNotWhole): whole where it names a currency or a number not held,
    // up to the example of the field's style otherwise; null when read.
    const char* reasonStart;
};

inline QString nearerZeroThanHeld()
{
    return QStringLiteral("0.") + QString(130, u'0') + u'1';
}

inline std::vector<FigureText> figureTexts()
{
    return {
        {QStringLiteral("€12"), "USD", nullptr, "“€” names euros (EUR), where the figure is in US dollars (USD)"},
        {QStringLiteral("12 EUR"), "USD", nullptr, "“EUR” names euros (EUR), where the figure is in US dollars (USD)"},
        {QStringLiteral("CHF 12.50"), "USD", nullptr,
         "“CHF” names Swiss francs (CHF), where the figure is in US dollars (USD)"},
        {QStringLiteral("-€5"), "USD", nullptr, "“€” names euros (EUR), where the figure is in US dollars (USD)"},
        {QStringLiteral("5 USD"), "EUR", nullptr, "“USD” names US dollars (USD), where the figure is in euros (EUR)"},
        {nearerZeroThanHeld(), "USD", nullptr,
         "its number is not zero, yet nearer zero than the smallest number that can be held, a 1 at the 128th "
         "decimal place"},
        {QStringLiteral("1.234,5"), "USD", nullptr,
         "“,” cannot stand where it is in a number written as your region’s settings write numbers, such as “"},
        {QStringLiteral("2.5k"), "USD", nullptr,
         "“k” cannot stand where it is in a number written as your region’s settings write numbers, such as “"},
        {QStringLiteral("$12"), "USD", "12", nullptr},
        {QStringLiteral("12 USD"), "USD", "12", nullptr},
        {QStringLiteral("-€5"), "EUR", "-5", nullptr},
    };
}

} // namespace quorvel::test
