/*
 * Tests CurrencyAmount's text form, which is accounting-style and uses the currency's minor units,
 * and its equality, which compares the currency and the numeric value only.
 */
#include "CurrencyAmount.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(CurrencyAmount, DescriptionIsAccountingStyleWithTheMinorUnits)
{
    const Currency usd = Currency::USD();
    const Currency yen = *Currency::byCode(QStringLiteral("JPY"));
    const Currency dinar = *Currency::byCode(QStringLiteral("KWD"));
    struct Case {
        Currency currency;
        const char* amount;
        const char* expected;
    };
    // The minor units fix the number of decimal places. At two places 0.125 USD shows as $0.12; at
    // zero, 12.5 yen shows as ¥12; KWD shows three places. Negative amounts go in parentheses.
    for (const auto& c : std::vector<Case>{{usd, "1234.5", "$1,234.50"},
                                           {usd, "-12", "($12.00)"},
                                           {usd, "12.5", "$12.50"},
                                           {usd, "0.125", "$0.12"},
                                           {yen, "12.5", "¥12"},
                                           {yen, "-1234", "(¥1,234)"},
                                           {dinar, "1.5", "KWD\u00a01.500"}})
        EXPECT_EQ((CurrencyAmount{c.currency, Decimal::fromString(c.amount)}.description().toStdString()), c.expected)
            << c.amount << " " << c.currency.code.toStdString();
}

TEST(CurrencyAmount, EqualityComparesCurrencyAndValue)
{
    const Currency usd = Currency::USD();
    EXPECT_EQ((CurrencyAmount{usd, Decimal::fromString("1.5")}), (CurrencyAmount{usd, Decimal::fromString("1.50")}));
    EXPECT_NE((CurrencyAmount{usd, Decimal(1)}), (CurrencyAmount{Currency::XXX(), Decimal(1)}));
    // A Currency with different minor units still matches, since currency equality ignores them.
    EXPECT_EQ((CurrencyAmount{usd, Decimal(1)}), (CurrencyAmount{Currency{usd.code, usd.number, 4}, Decimal(1)}));
}
