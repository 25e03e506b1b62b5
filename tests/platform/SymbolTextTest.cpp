#include "SymbolText.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

using namespace quorvel;

// Every character that shows nothing (Unicode category Cf: zero-width spaces and joiners, direction marks, the soft
// hyphen, the byte-order mark, tags; and every other default-ignorable one: variation selectors, the Hangul fillers,
// the combining grapheme joiner) is dropped wherever it stands, and every space of any width around the symbol, so
// that a pasted symbol is its letters; a space within stays.
TEST(SymbolText, DropsEveryFormatCharacterAndTheSpacesAround)
{
    int formats = 0;
    int spaces = 0;
    for (UChar32 c = 0; c <= 0x10ffff; ++c) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        const std::string what = "U+" + QString::number(c, 16).toUpper().toStdString();
        if (u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
            ++formats;
            EXPECT_EQ(symbolText(character + "ms" + character + "ft" + character), QStringLiteral("msft")) << what;
        } else if (u_charType(c) == U_SPACE_SEPARATOR || c == u'\t' || c == u'\n' || c == u'\r') {
            ++spaces;
            EXPECT_EQ(symbolText(character + "BRK B" + character), "BRK B") << what;
        }
    }
    EXPECT_GT(formats, 4000); // the unassigned default-ignorable code points among them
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

// The hyphens and the minus sign a word processor or a web page writes in place of a hyphen-minus read as one; other
// dashes and marks are the text's own.
TEST(SymbolText, ReadsHyphensAndTheMinusSignAsTheHyphenMinus)
{
    for (const char16_t hyphen : {u'\u2010', u'\u2011', u'\u2012', u'\u2013', u'\u2212', u'\ufe63', u'\uff0d'})
        EXPECT_EQ(symbolText(QStringLiteral("BF") + QChar(hyphen) + u'B'), QStringLiteral("BF-B")) << int(hyphen);
    EXPECT_EQ(symbolText(QStringLiteral("BF\u2014B")), QStringLiteral("BF\u2014B"));
}

// Letters of another script that may all be taken for Latin ones, alone or among Latin letters, in either case, pass
// for the symbol they look like; letters of a script that look like none are that script's own.
TEST(SymbolText, TellsLettersOfAnotherScriptThatPassForLatinOnes)
{
    struct Case {
        QString letters;
        const char* reason; // empty: taken
    };
    for (const Case& c : std::vector<Case>{
             {QStringLiteral("\u041cSFT"), "“М” is a Cyrillic letter that looks like “M”"},
             {QStringLiteral("\u043csft"), "“м” is a Cyrillic letter that looks like a Latin one"},
             {QStringLiteral("\u039cSFT"), "“Μ” is a Greek letter that looks like “M”"},
             {QStringLiteral("\u0410\u0412\u0421"), "“А” is a Cyrillic letter that looks like “A”"},
             {QStringLiteral("MSFT"), ""},
             {QStringLiteral("7203.T"), ""},
             {QStringLiteral("BRK-B"), ""},
             {QStringLiteral("\u0413\u0410\u0417\u041f"), ""}, // ГАЗП: "Г" and "П" look like no Latin letter
             {QStringLiteral("トヨタ"), ""},
             {QStringLiteral("Sony ソニー"), ""},
         })
        EXPECT_EQ(symbolLookAlikeReason(c.letters).toStdString(), c.reason) << c.letters.toStdString();
}
