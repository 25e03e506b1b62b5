/*
 * Checks the messages that PortfolioManagerError's factory functions build from their payloads,
 * and how a violation of an existing transaction names its settlement day and passes on its cause.
 * Entries come from the fixture's USD portfolio and are appended without recalculation, so the
 * tests depend only on what each factory does with the entry and numbers it is given. Each case
 * compares errorDescription(), what() and the recovery suggestion against an expected message.
 */
#include "PortfolioManagerError.h"

#include "LedgerTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using Error = PortfolioManagerError;

namespace {

// The expected messages join a share count to the word "shares" with a no-break space, U+00A0, so
// they are built by concatenating around this character.
const QString nbsp(QChar(0x00A0));

// LedgerFixture is a base, so each test gets a fresh provider, a recording manager and a USD
// portfolio.
struct PortfolioManagerErrorTest : ::testing::Test, LedgerFixture {
    // Appends one record that settles and trades on the given day as a dirty entry and returns it,
    // without recalculating the ledger.
    std::shared_ptr<PortfolioTransaction> entry(Kind kind, Date settled = day(2024, 1, 4))
    {
        return append({record(std::move(kind), settled)}).front();
    }
};

} // namespace

TEST_F(PortfolioManagerErrorTest, MessagesFormatTheirPayloads)
{
    // The symbol, not the identifier, names the equity.
    const auto listed = provider->equityInfo(QStringLiteral("ABC.TO"));
    listed->setSymbol(QStringLiteral("ABC"));
    const auto sale = entry(trade(listed, "-10", "-150"));
    const auto split = entry(Kind::Split{listed, dec("100"), dec("200")});
    const auto cashOut = entry(withdrawal("1234.5"));
    // The yields are built only as kinds and are not appended, because incompleteYield takes the
    // yield payload separately from the entry it reports.
    const auto capitalGains = yieldOf(YieldType::capitalGainsDividend, listed, "12.5", "3");
    // Without a share count the message reads "from 0 shares", as the "yield without shares" case
    // expects.
    const auto unspecified = yieldOf(YieldType::dividend, listed, std::nullopt, "3");

    struct Case {
        const char* what;
        Error error;
        QString message;
    };
    // The cash cases show that a record with a currency formats in accounting style with a symbol
    // and two places. A split has no currency and prints raw decimals, including a negative amount
    // on hand. The denomination cases show that the suggested amount rounds half to even (10.015
    // to 10.02 and 10.025 to 10.02) and that a negative amount is shown in parentheses.
    const std::vector<Case> cases = {
        {"cash in the record's currency, accounting style", Error::insufficientCash(cashOut, dec("1234.5"), dec("100")),
         QStringLiteral("Insufficient cash. The transaction requires $1,234.50 but only $100.00 is on hand.")},
        {"cash of a record without a currency", Error::insufficientCash(split, dec("1234.5"), dec("-100")),
         QStringLiteral("Insufficient cash. The transaction requires 1234.5 but only -100 is on hand.")},
        {"shares", Error::insufficientShares(sale, dec("10"), dec("7.5")),
         QStringLiteral("Insufficient shares. The transaction requires 10") + nbsp +
             QStringLiteral("shares of ABC but 7.5 are held.")},
        {"shares of a record without an equity", Error::insufficientShares(cashOut, dec("10"), dec("1234567.25")),
         QStringLiteral("Insufficient shares. The transaction requires 10") + nbsp +
             QStringLiteral("shares of equity but 1234567.25 are held.")},
        {"split", Error::incompleteSplit(split, dec("100"), dec("99")),
         QStringLiteral("Expecting to split 100") + nbsp + QStringLiteral("shares of ABC but 99 are held.")},
        {"yield", Error::incompleteYield(sale, *capitalGains.yield(), dec("12")),
         QStringLiteral("The transaction declares a capital gains dividend from 12.5") + nbsp +
             QStringLiteral("shares of ABC but 12 are held.")},
        {"yield without shares", Error::incompleteYield(sale, *unspecified.yield(), dec("12")),
         QStringLiteral("The transaction declares a dividend from 0") + nbsp +
             QStringLiteral("shares of ABC but 12 are held.")},
        {"settlement date", Error::invalidSettlementDate(day(2024, 1, 2), day(2024, 1, 4)),
         QStringLiteral("The settlement date must be equal to or later than the trade date.")},
        {"precision, three places", Error::invalidCashDenomination(dec("10.005"), currency("USD")),
         QStringLiteral("The cash amount $10.005 is of a greater precision than can be traded. (Round to $10.00?)")},
        {"precision, half to even up", Error::invalidCashDenomination(dec("10.015"), currency("USD")),
         QStringLiteral("The cash amount $10.015 is of a greater precision than can be traded. (Round to $10.02?)")},
        {"precision, half to even down", Error::invalidCashDenomination(dec("10.025"), currency("USD")),
         QStringLiteral("The cash amount $10.025 is of a greater precision than can be traded. (Round to $10.02?)")},
        {"precision, negative", Error::invalidCashDenomination(dec("-0.005"), currency("USD")),
         QStringLiteral("The cash amount ($0.005) is of a greater precision than can be traded. (Round to $0.00?)")},
        {"inconsistency", Error::ledgerInconsistency(QStringLiteral("Transactions lack a portfolio.")),
         QStringLiteral("Transactions lack a portfolio.")},
        {"portfolio", Error::invalidPortfolio(QStringLiteral("The portfolio is not known to this portfolio manager.")),
         QStringLiteral("The portfolio is not known to this portfolio manager.")},
        {"order", Error::invalidOrderType({PortfolioManager::Order::Withdraw{money("USD", "5")}}),
         QStringLiteral("Withdrawal orders are not supported by this provider.")},
        {"currency number", Error::unknownCurrency(999), QStringLiteral("Currency number \"999\" is not recognized.")},
        {"exchange rate", Error::foreignExchangeRateMissing(currency("EUR")),
         QStringLiteral("Foreign exchange rate is missing for EUR.")},
    };
    // Each case must give the same text through errorDescription() and what(), and must carry no
    // recovery suggestion.
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.error.errorDescription()), text(c.message)) << c.what;
        EXPECT_EQ(std::string(c.error.what()), text(c.message)) << c.what;
        EXPECT_FALSE(c.error.recoverySuggestion()) << c.what;
    }
}

TEST_F(PortfolioManagerErrorTest, ViolationNamesTheSettlementDayInTheManagersZoneAndSuggestsTheCause)
{
    // 02:00 UTC on 4 January is still 3 January in New York.
    const Date settled(1704333600); // 2024-01-04 02:00:00 UTC
    // A manager built with a Tokyo calendar formats its dates in that zone, where 02:00 UTC is
    // already 11:00 on 4 January.
    const auto tokyo = std::make_shared<PortfolioManager>(provider, nullptr, Calendar(QStringLiteral("Asia/Tokyo")));
    const auto tokyoPortfolio = tokyo->createPortfolio(currency("USD"));
    // The entry is bound to the Tokyo portfolio, which is how the error reaches that manager's
    // calendar.
    const auto inTokyo = tokyo->recordedTransactionType()(record(withdrawal("50"), settled), tokyoPortfolio, true);
    // An entry with an empty weak portfolio pointer leads to no manager, so its day is formatted
    // without the Tokyo calendar.
    const auto orphan =
        std::make_shared<PortfolioTransaction>(record(withdrawal("50"), settled), std::weak_ptr<Portfolio>(), true);

    const auto cause = Error::insufficientCash(inTokyo, dec("50"), dec("10"));
    // The violation's own description names only the settlement day, while the full description of
    // the cause becomes its recovery suggestion.
    const auto violation = Error::violatesExistingTransaction(inTokyo, cause);
    EXPECT_EQ(text(violation.errorDescription()), "This change would violate a transaction settled on Jan 4, 2024.");
    EXPECT_EQ(violation.recoverySuggestion(), cause.errorDescription());

    const auto withoutManager = Error::violatesExistingTransaction(orphan, cause);
    EXPECT_EQ(text(withoutManager.errorDescription()),
              "This change would violate a transaction settled on Jan 3, 2024.");
}
