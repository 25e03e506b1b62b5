#include "SymbolText.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

using namespace quorvel;

// Every format character (Unicode category Cf: zero-width spaces and joiners, direction marks, the soft hyphen, the
// byte-order mark, tags) is dropped wherever it stands, and every space of any width around the symbol, so that
// a pasted symbol is its letters; a space within stays.
TEST(SymbolText, DropsEveryFormatCharacterAndTheSpacesAround)
{
    int formats = 0;
    int spaces = 0;
    for (UChar32 c = 0; c <= 0x10ffff; ++c) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        const std::string what = "U+" + QString::number(c, 16).toUpper().toStdString();
        if (u_charType(c) == U_FORMAT_CHAR) {
            ++formats;
            EXPECT_EQ(symbolText(character + "ms" + character + "ft" + character), QStringLiteral("msft")) << what;
        } else if (u_charType(c) == U_SPACE_SEPARATOR || c == u'\t' || c == u'\n' || c == u'\r') {
            ++spaces;
            EXPECT_EQ(symbolText(character + "BRK B" + character), "BRK B") << what;
        }
    }
    EXPECT_GT(formats, 150);
    EXPECT_GT(spaces, 15);
}

// Letters of compatibility forms read as the plain letters they stand for; letter case is kept.
TEST(SymbolText, ReadsCompatibilityFormsAsPlainLetters)
{
    struct Case {
        QString text;
        QString letters;
    };
    for (const Case& c : std::vector<Case>{{QStringLiteral("ｍｓｆｔ"), QStringLiteral("msft")},
                                           {QStringLiteral("ＢＲＫ－Ｂ"), QStringLiteral("BRK-B")},
                                           {QStringLiteral("７２０３．Ｔ"), QStringLiteral("7203.T")},
                                           {QStringLiteral("ｴｰ"), QStringLiteral("エー")},
                                           {QStringLiteral("e\u200b\u0301"), QStringLiteral("\u00e9")},
                                           {QStringLiteral("Msft"), QStringLiteral("Msft")}})
        EXPECT_EQ(symbolText(c.text), c.letters) << c.text.toStdString();
}
