/*
 * Tests how CurrencyAlmanac parses the ISO 4217 XML list, and the Currency lookup tables built
 * from the shipped list. parseList runs one parse while capturing stdout, so each test checks both
 * the resulting code-to-currency map and the exact messages printed. The parser keeps complete
 * entries and skips incomplete ones, and a later listing of a code replaces an earlier one. On an
 * unexpected element it stops but keeps what it already had; on malformed XML it stops silently.
 */
#include "Currency.h"
#include "CurrencyAlmanac.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvel;

namespace {

struct ParseResult {
    std::unordered_map<QString, Currency> currencies;
    std::string output;
};

// A fresh almanac per call keeps each parse independent. Capture starts before the parse and is
// read after it, so only this parse's output is collected.
ParseResult parseList(const char* xml)
{
    CurrencyAlmanac almanac;
    testing::internal::CaptureStdout();
    ParseResult result{almanac.parse(QByteArray(xml)), {}};
    result.output = testing::internal::GetCapturedStdout();
    return result;
}

// Folds lookup and fields into one string ("none" when the code is missing), so a missing entry
// and a wrong field both fail the same expectation.
std::string describe(const std::unordered_map<QString, Currency>& currencies, const char* code)
{
    const auto found = currencies.find(QLatin1String(code));
    if (found == currencies.end())
        return "none";
    return found->second.description().toStdString() + " minor " + std::to_string(found->second.minorUnits);
}

} // namespace

TEST(CurrencyAlmanac, ReadsEntriesAndSkipsIncompleteOnes)
{
    // The list mixes several kinds of entry: a complete one whose code has surrounding whitespace,
    // a fund with N.A. minor units, and entries with a missing field or an unparsable number or
    // minor units. It also lists EUR twice and has an entry with signed numbers.
    const ParseResult result = parseList(R"(<?xml version="1.0" encoding="UTF-8"?>
<ISO_4217 Pblshd="2024-06-25">
	<CcyTbl>
		<CcyNtry>
			<CtryNm>ALBANIA</CtryNm>
			<CcyNm>Lek</CcyNm>
			<Ccy>
			  ALL </Ccy>
			<CcyNbr>008</CcyNbr>
			<CcyMnrUnts>2</CcyMnrUnts>
		</CcyNtry>
		<CcyNtry>
			<CtryNm>ZZ08_Gold</CtryNm><CcyNm IsFund="true">Gold</CcyNm>
			<Ccy>XAU</Ccy><CcyNbr>959</CcyNbr><CcyMnrUnts>N.A.</CcyMnrUnts>
		</CcyNtry>
		<CcyNtry><CtryNm>ANTARCTICA</CtryNm><CcyNm>No universal currency</CcyNm></CcyNtry>
		<CcyNtry><CtryNm>NOWHERE</CtryNm><Ccy>NUL</Ccy><CcyNbr>1</CcyNbr><CcyMnrUnts></CcyMnrUnts></CcyNtry>
		<CcyNtry><CtryNm>NOWHERE</CtryNm><Ccy>NAN</Ccy><CcyNbr>12a</CcyNbr><CcyMnrUnts>2</CcyMnrUnts></CcyNtry>
		<CcyNtry><CtryNm>NOWHERE</CtryNm><Ccy>NOB</Ccy><CcyNbr>999</CcyNbr><CcyMnrUnts>two</CcyMnrUnts></CcyNtry>
		<CcyNtry>
			<CtryNm>FRANCE</CtryNm><CcyNm>Euro</CcyNm><Ccy>EUR</Ccy><CcyNbr>978</CcyNbr>
			<WithdrawalDate> 2002-03 </WithdrawalDate>
			<CcyMnrUnts>3</CcyMnrUnts>
		</CcyNtry>
		<CcyNtry><CtryNm>GERMANY</CtryNm><CcyNm>Euro</CcyNm><Ccy>EUR</Ccy><CcyNbr>978</CcyNbr><CcyMnrUnts>2</CcyMnrUnts></CcyNtry>
		<CcyNtry><CtryNm>SIGNED</CtryNm><Ccy>SGN</Ccy><CcyNbr>+5</CcyNbr><CcyMnrUnts>-0</CcyMnrUnts></CcyNtry>
	</CcyTbl>
</ISO_4217>
)");

    struct Case {
        const char* code;
        const char* expected;
    };
    // ALL's code is trimmed and its number 008 reads as 8, and XAU's N.A. reads as 0 minor units.
    // NUL (empty minor units), NAN (number 12a) and NOB (minor units "two") are dropped. SGN
    // accepts +5 and -0.
    for (const auto& c : std::vector<Case>{{"ALL", "ALL/8 minor 2"},
                                           {"XAU", "XAU/959 minor 0"},
                                           {"NUL", "none"},
                                           {"NAN", "none"},
                                           {"NOB", "none"},
                                           {"EUR", "EUR/978 minor 2"}, // the last listing wins
                                           {"SGN", "SGN/5 minor 0"}})
        EXPECT_EQ(describe(result.currencies, c.code), c.expected) << c.code;
    // Four entries survive: ALL, XAU, a single EUR, and SGN.
    EXPECT_EQ(result.currencies.size(), 4u);
    // Only the unknown field speaks; indentation inside CcyTbl and CcyNtry is silent.
    EXPECT_EQ(result.output, "Unknown currency entry tag \"WithdrawalDate\" (value \"2002-03\")\n");
}

// An element where an entry or field was expected aborts the whole parse with one message, and
// entries completed before it are kept.
TEST(CurrencyAlmanac, UnexpectedNestingAbortsAndKeepsEarlierEntries)
{
    const ParseResult result = parseList(R"(<ISO_4217><CcyTbl>
<CcyNtry><Ccy>USD</Ccy><CcyNbr>840</CcyNbr><CcyMnrUnts>2</CcyMnrUnts></CcyNtry>
<Note>stray</Note>
<CcyNtry><Ccy>EUR</Ccy><CcyNbr>978</CcyNbr><CcyMnrUnts>2</CcyMnrUnts></CcyNtry>
</CcyTbl></ISO_4217>)");
    EXPECT_EQ(describe(result.currencies, "USD"), "USD/840 minor 2");
    EXPECT_EQ(result.currencies.size(), 1u);
    EXPECT_EQ(result.output, "Inconsistency in expected ISO 4217 XML format; aborting.\n");

    // A CcyTbl as the root element is rejected the same way.
    EXPECT_EQ(parseList("<CcyTbl/>").output, "Inconsistency in expected ISO 4217 XML format; aborting.\n");
    // An element nested inside a field also aborts.
    EXPECT_EQ(parseList("<ISO_4217><CcyTbl><CcyNtry><Ccy><b>X</b></Ccy></CcyNtry></CcyTbl></ISO_4217>").output,
              "Inconsistency in expected ISO 4217 XML format; aborting.\n");
}

// The EUR entry closes Ccy instead of CcyNtry. That ends the parse with no message, and only USD,
// finished before the error, is kept.
TEST(CurrencyAlmanac, MalformedXmlKeepsCompletedEntriesSilently)
{
    const ParseResult result = parseList(R"(<ISO_4217><CcyTbl>
<CcyNtry><Ccy>USD</Ccy><CcyNbr>840</CcyNbr><CcyMnrUnts>2</CcyMnrUnts></CcyNtry>
<CcyNtry><Ccy>EUR</Ccy><CcyNbr>978</CcyNbr><CcyMnrUnts>2</CcyMnrUnts></Ccy>
<CcyNtry><Ccy>JPY</Ccy><CcyNbr>392</CcyNbr><CcyMnrUnts>0</CcyMnrUnts></CcyNtry>
</CcyTbl></ISO_4217>)");
    EXPECT_EQ(describe(result.currencies, "USD"), "USD/840 minor 2");
    EXPECT_EQ(result.currencies.size(), 1u);
    EXPECT_EQ(result.output, "");
}

// parseMinorUnits maps exactly "N.A." to 0, and otherwise accepts a signed whole number that fits
// int64 with no surrounding spaces. Lowercase n.a., empty text, a bare sign, a trailing space, or
// a value past INT64_MAX give nullopt.
TEST(CurrencyAlmanac, ParseMinorUnits)
{
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    };
    for (const auto& c : std::vector<Case>{{"N.A.", 0},
                                           {"n.a.", std::nullopt},
                                           {"", std::nullopt},
                                           {"03", 3},
                                           {"-1", -1},
                                           {"+", std::nullopt},
                                           {"2 ", std::nullopt},
                                           {"9223372036854775807", INT64_MAX},
                                           {"9223372036854775808", std::nullopt},
                                           {"-9223372036854775808", INT64_MIN}})
        EXPECT_EQ(CurrencyAlmanac::parseMinorUnits(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(Currency, TablesFromTheShippedList)
{
    const auto& byCode = Currency::allCurrenciesByCode();
    const auto& byNumber = Currency::allCurrenciesByNumber();
    // The lower bound of 150 only checks that the shipped list was loaded, not its exact contents.
    EXPECT_GT(byCode.size(), 150u);
    EXPECT_EQ(byCode.size(), byNumber.size()); // every number belongs to one code

    EXPECT_EQ(Currency::USD().description(), "USD/840");
    EXPECT_EQ(Currency::USD().minorUnits, 2);
    EXPECT_EQ(Currency::XXX().description(), "XXX/999");
    EXPECT_EQ(Currency::XXX().minorUnits, 0);
    EXPECT_EQ(Currency::byCode(QStringLiteral("ALL"))->description(), "ALL/8");
    EXPECT_EQ(Currency::byNumber(978)->code, "EUR");
    EXPECT_EQ(Currency::byCode(QStringLiteral("JPY"))->minorUnits, 0);
    // Lookups are exact: byCode is case-sensitive, and number 0 has no entry.
    EXPECT_FALSE(Currency::byCode(QStringLiteral("usd")));
    EXPECT_FALSE(Currency::byNumber(0));
}

// Equality and the hash use the code and number but ignore minor units. So a and b hash alike,
// while c, with a different code and the same number, differs.
TEST(Currency, EqualityIgnoresMinorUnits)
{
    const Currency a{QStringLiteral("USD"), 840, 2};
    const Currency b{QStringLiteral("USD"), 840, 4};
    const Currency c{QStringLiteral("USN"), 840, 2};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Currency>()(a), std::hash<Currency>()(b));
    EXPECT_NE(a, c);
}
