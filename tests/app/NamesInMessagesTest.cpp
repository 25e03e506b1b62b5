// Names and texts from outside as the messages of every layer quote them: whole, with the characters that would
// act on the message written visibly, and the message going on after them.
#include "BasicTransaction.h"
#include "DescribedError.h"
#include "EquityInfo.h"
#include "JsonError.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransactionsImporter.h"
#include "QuoteProviderError.h"
#include "QuotedText.h"
#include "Result.h"
#include "StoredDataRefusal.h"
#include "TypedDay.h"
#include "YahooQuoteProvider.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace quorvel;

namespace {

// One case of outside text: what labels it in failure output, text goes into a message, and shown
// is what the message must hold in its place.
struct Name {
    const char* what;
    QString text;
    QString shown; // as a message shows it
};

// The expected forms write NUL, C0 and C1 controls, U+202E, U+2028 and an unpaired surrogate as a
// backslash, u and four lowercase hex digits. Letters of any script, an emoji's surrogate pair and
// a long name stay as typed.
std::vector<Name> names()
{
    // Four letters times 300 make 1200 characters, and the shown form equals the text, so no
    // builder may shorten a name on its own.
    const QString longName = QStringLiteral("Long").repeated(300);
    return {
        {"a NUL", QString::fromUtf16(u"a\0b", 3), QStringLiteral("a\\u0000b")},
        {"an escape", QStringLiteral("\x1b[31mRED"), QStringLiteral("\\u001b[31mRED")},
        {"a new line", QStringLiteral("Growth\nFund"), QStringLiteral("Growth\\u000aFund")},
        {"a tab", QStringLiteral("Growth\tFund"), QStringLiteral("Growth\\u0009Fund")},
        {"a right-to-left override", QStringLiteral("abc\u202Efdp.exe"), QStringLiteral("abc\\u202efdp.exe")},
        {"a line separator and C1 control", QStringLiteral("a\u2028b\u0085c"), QStringLiteral("a\\u2028b\\u0085c")},
        {"an unpaired surrogate", QString(QChar(0xd800)) + QStringLiteral("x"), QStringLiteral("\\ud800x")},
        {"a long name", longName, longName},
        {"letters of other scripts and an emoji", QStringLiteral("Ærø Ελλάδα 日本 \U0001F600"),
         QStringLiteral("Ærø Ελλάδα 日本 \U0001F600")},
    };
}

} // namespace

TEST(NamesInMessages, AreQuotedWholeWithWhatWouldActOnTheMessageWrittenVisibly)
{
    const auto provider = std::make_shared<QuoteProvider>();
    const TypedDay typedDay; // en_US, the tests' locale
    // The typed-day refusal must cite 1/2/2024, which is the first of these dates written as
    // month, day and year in en_US.
    const TypedDay::Bounds bounds{QDate(2024, 1, 2), QDate(1900, 1, 1), QDate(2100, 12, 31)};
    // One way a layer puts an outside name into a message; every builder is tried with every name.
    struct Builder {
        const char* what;
        QString format; // %1 where the name goes
        std::function<QString(const QString&)> message;
    };
    const std::vector<Builder> builders = {
        {"a currency code of an answer", QStringLiteral("Currency code \"%1\" is not recognized."),
         [](const QString& name) { return QuoteProviderError::unsupportedCurrency(name).localizedDescription(); }},
        {"the currency an answer is in", QStringLiteral("Currency mismatch; expected USD but received %1."),
         [](const QString& name) {
             return QuoteProviderError::currencyMismatch(QStringLiteral("USD"), name).localizedDescription();
         }},
        {"an exchange's time zone", QStringLiteral("“%1” is an unrecognized time zone name."),
         [](const QString& name) { return QuoteProviderError::unrecognizedTimeZone(name).localizedDescription(); }},
        {"the quote service's own words", QStringLiteral("%1"),
         [](const QString& name) {
             // The format is %1 alone, so the whole description must be the service's text,
             // escaped, with nothing added.
             return YahooQuoteProvider::YahooProviderError::apiError(std::nullopt, name).errorDescription();
         }},
        {"a symbol in a ledger refusal",
         QStringLiteral("The transaction declares a dividend from 10\u00a0shares of %1 but 4 are held."),
         [&](const QString& name) {
             // A dividend declared on 10 shares while the message states 4 are held; the equity's
             // symbol is the name under test, and a no-break space separates 10 from shares.
             BasicTransaction::Kind::Yield yield;
             yield.equity = std::make_shared<EquityInfo>(name, provider);
             yield.netShares = Decimal(10);
             return PortfolioManagerError::incompleteYield(nullptr, yield, Decimal(4)).errorDescription();
         }},
        {"a portfolio in a refusal of a stored row", QStringLiteral("the portfolio “%1”"),
         [](const QString& name) { return storedData::portfolioText(name, 7); }},
        {"an imported transaction type", QStringLiteral("Transaction type “%1” is not understood."),
         [](const QString& name) {
             using ImportError = PortfolioTransactionsImporter::ImportError;
             return ImportError(ImportError::Code::unrecognizedType, name).description();
         }},
        {"an imported cell that is not one number", QStringLiteral("The Shares “%1” does not read as one number: why."),
         [](const QString& name) {
             using ImportError = PortfolioTransactionsImporter::ImportError;
             // Shares and why fill the column label and the reason, so the cell text is the only
             // outside part.
             return ImportError::partialNumber(name, QStringLiteral("Shares"), QStringLiteral("why")).description();
         }},
        {"an imported date its format writes otherwise",
         QStringLiteral("The date “%1” is not read as written: the date format writes the day it reads as “%1”."),
         [](const QString& name) {
             using ImportError = PortfolioTransactionsImporter::ImportError;
             // Both texts are the name, and QString::arg replaces every %1 in the format, so both
             // quoted places are checked against the same shown form.
             return ImportError::dateWrittenOtherwise(name, name).description();
         }},
        {"a typed day", QStringLiteral("“%1” is not a day. Type the month, day and year, as in 1/2/2024."),
         [&](const QString& name) { return typedDay.read(name, bounds, QDate(2024, 6, 1)).refusal; }},
    };
    // Nine names against ten builders make 90 comparisons. The shown text goes in through arg, so
    // its backslashes reach the expected text literally.
    for (const Name& name : names())
        for (const Builder& builder : builders)
            EXPECT_EQ(builder.message(name.text), builder.format.arg(name.shown))
                << name.what << " in " << builder.what;
}

TEST(NamesInMessages, QuotingCutsOnlyWhereAsked)
{
    // A stored cell may hold anything: its refusals show the first characters of it, whole characters.
    const QString emoji = QStringLiteral("\U0001F600");
    // Each emoji is two UTF-16 units yet counts once toward the limit of 2, so the cut keeps two
    // whole emoji and never half a pair.
    EXPECT_EQ(quotedText(emoji.repeated(3) + QStringLiteral("\t"), 2), "“" + emoji.repeated(2) + "…”");
    // The escaped tab counts as one of the 3 characters kept, however long its written form, and
    // the ellipsis stands for the dropped c.
    EXPECT_EQ(quotedText(QStringLiteral("ab\tc"), 3), QStringLiteral("“ab\\u0009…”"));
    // A text exactly as long as the limit gets its quotes and no ellipsis.
    EXPECT_EQ(quotedText(QStringLiteral("abc"), 3), QStringLiteral("“abc”"));
}

TEST(NamesInMessages, EveryErrorIsDescribedWhole)
{
    // An error whose text holds a NUL, which what() read as a C string would end at.
    const QString text = QString::fromUtf16(u"before\0after", 12);
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::optional<QString> described;
    };
    // The app's error types must give back the text with its NUL, a std::runtime_error its what()
    // text, and a thrown int or a null pointer no description at all.
    const Case cases[] = {
        {"a ledger refusal", std::make_exception_ptr(PortfolioManagerError::ledgerInconsistency(text)), text},
        {"a JSON error", std::make_exception_ptr(JsonError(text)), text},
        {"a quote provider's", std::make_exception_ptr(QuoteProviderError::dataInconsistency(text)), text},
        {"the web client's", std::make_exception_ptr(YahooQuoteProvider::YahooProviderError::bootstrapFailed(text)),
         text},
        {"another standard exception", std::make_exception_ptr(std::runtime_error("plain")), QStringLiteral("plain")},
        {"no standard exception", std::make_exception_ptr(42), std::nullopt},
        {"none", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeError(c.error), c.described) << c.what;
        // errorText is checked only where there is an error to wrap and a text to compare.
        // Converting from std::string keeps the NUL because the string carries its own length.
        if (c.error && c.described) {
            EXPECT_EQ(QString::fromStdString(Result<void>::failure(c.error).errorText()), *c.described) << c.what;
        }
    }
}
