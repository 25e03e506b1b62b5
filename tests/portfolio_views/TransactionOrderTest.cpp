/*
 * Tests TransactionForm the way the editor drives it. Values are loaded into fields, and
 * fieldEdited names the field touched last. The form then works out the other figures, its dates,
 * the currencies it offers and whether Go is enabled. buildOrder turns the form into an order,
 * which the tests either render with describe or store through the workspace's manager, so the
 * form's rules are checked against what the ledger accepts. Each case starts from a fresh form,
 * and tests that store entries swap in a fresh EditorWorkspace so earlier entries cannot change
 * the outcome.
 */
#include "TransactionForm.h"

#include "EditorTestSupport.h"
#include "PortfolioManagerError.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace quorvel::test;
using Mode = TransactionForm::TransactionMode;
using Field = TransactionForm::Field;
using ErrorCase = TransactionForm::OrderError::Case;

// Turns a case table's C string into a field value. nullptr stands for an empty field and gives
// nullopt, so the tables can mark a missing figure with nullptr.
std::optional<Decimal> opt(const char* text)
{
    if (!text)
        return std::nullopt;
    return dec(text);
}

// Renders a field value for comparison and failure messages. An empty field reads "none", which
// the tables use as the expected text for a figure that must stay empty.
std::string text(const std::optional<Decimal>& value)
{
    return value ? value->toStdString() : "none";
}

// Fixture that gives each test one workspace, with the portfolio and manager that every form from
// newForm edits.
class TransactionOrder : public ::testing::Test {
protected:
    // Shared by all cases of a test. Tests that store entries replace it with a fresh one per
    // case, since a stored entry changes the cash and holdings that later cases see.
    EditorWorkspace workspace;

    // Creates a form for a new transaction in the workspace's portfolio, with a fixed starting
    // date, and returns it by value. Every loop iteration therefore starts from untouched fields
    // and the form's starting mode.
    TransactionForm newForm()
    {
        TransactionForm form(TransactionForm::Create{workspace.portfolio}, day(2024, 3, 6));
        form.applyBehaviour();
        return form;
    }

    // Holds 100 XYZ in USD, so that every mode (sell included) can be chosen.
    std::shared_ptr<EquityInfo> holdXyz()
    {
        auto xyz = workspace.equity("XYZ", "USD", "25");
        // The 10000 USD recorded alongside the 2500 purchase leaves cash held, so withdrawals and
        // sells of the sizes used below are not refused for want of cash or shares.
        workspace.record(
            {Kind::transfer(money("USD", "10000")), Kind::Trade{xyz, money("USD", "2500"), dec("2500"), dec("100")}});
        return xyz;
    }
};

// The field edited last wins, and a figure is worked out only from figures the fields hold: none where one it
// needs is missing or cannot give it (no price from no shares), so that no zero stands where nobody gave one. An
// empty price is worked out from a total given once there are shares; a price the user empties empties the total.
TEST_F(TransactionOrder, TotalFollowsSharesAndPriceAndPriceFollowsTotal)
{
    // shares, price and total are what the fields hold before the edit, with nullptr meaning
    // empty. edited is the field reported as touched last, and the two expected texts are what
    // price and total read afterwards.
    struct Case {
        const char* shares;
        const char* price;
        const char* total;
        Field edited;
        const char* expectedPrice;
        const char* expectedTotal;
    };
    // A total worked from shares and price is cut to cents, and these rows round half to even: 1 ×
    // 0.125 gives 0.12, 1 × 0.135 gives 0.14, and 3 × 10.005 = 30.015 gives 30.02. A price worked
    // from a total is not cut: 100 over 8 shares gives 12.5, and 100 over 3 keeps every digit the
    // Decimal carries.
    const std::vector<Case> cases{
        {"1", "0.125", nullptr, Field::sharePrice, "0.125", "0.12"},
        {"1", "0.135", nullptr, Field::sharePrice, "0.135", "0.14"},
        {"3", "10.005", nullptr, Field::numberOfShares, "10.005", "30.02"},
        {nullptr, "10", "50", Field::sharePrice, "10", "none"},
        {"3", nullptr, "50", Field::sharePrice, "none", "none"},
        {"8", nullptr, "100", Field::totalAmount, "12.5", "100"},
        {"8", nullptr, "100", Field::numberOfShares, "12.5", "100"},
        {"8", "10", "100", Field::numberOfShares, "10", "80"},
        {"0", "10", "100", Field::totalAmount, "none", "100"},
        {nullptr, nullptr, "100", Field::totalAmount, "none", "100"},
        {"3", nullptr, "100", Field::totalAmount, "33.333333333333333333333333333333333333", "100"},
    };
    for (const auto& c : cases) {
        // Values are always set in the same order and only the edited field varies, so each row's
        // expectation shows what fieldEdited derives from that one field.
        TransactionForm form = newForm();
        form.setValue(Field::numberOfShares, opt(c.shares));
        form.setValue(Field::sharePrice, opt(c.price));
        form.setValue(Field::totalAmount, opt(c.total));
        form.fieldEdited(c.edited);
        // Failure message naming the row's inputs, with the edited field shown as its enum's
        // integer value.
        const std::string what = "shares " + text(opt(c.shares)) + " price " + text(opt(c.price)) + " total " +
                                 text(opt(c.total)) + " edited " + std::to_string(int(c.edited));
        EXPECT_EQ(text(form.value(Field::sharePrice)), c.expectedPrice) << what;
        EXPECT_EQ(text(form.value(Field::totalAmount)), c.expectedTotal) << what;
    }
}

// In a currency other than the portfolio's the rate and the equivalent follow the field edited last; in the
// portfolio's own the equivalent is the total, whatever the hidden rate field holds.
TEST_F(TransactionOrder, RateAndEquivalentFollowTheFieldEditedLast)
{
    // result names the field read after the edit, and expected is its text.
    struct Case {
        const char* currency;
        const char* total;
        const char* rate;
        const char* equivalent;
        Field edited;
        Field result;
        const char* expected;
    };
    // Editing the equivalent works out the rate as equivalent over total: 130 / 100 = 1.3. Editing
    // the rate works out the equivalent as total times rate: 100 × 1.25 = 125. An empty figure on
    // the needed side leaves the result empty. Editing the total with no rate derives the rate
    // from the equivalent instead.
    const std::vector<Case> cases{
        {"EUR", "100", "1", "130", Field::equivalentValue, Field::exchangeRate, "1.3"},
        {"EUR", "0", "1", "130", Field::equivalentValue, Field::exchangeRate, "130"},
        {"EUR", nullptr, "1", "130", Field::equivalentValue, Field::exchangeRate, "none"},
        {"EUR", "100", "1.25", "0", Field::exchangeRate, Field::equivalentValue, "125"},
        {"EUR", "100", nullptr, "7", Field::exchangeRate, Field::equivalentValue, "none"},
        {"EUR", "100", nullptr, "130", Field::totalAmount, Field::exchangeRate, "1.3"},
        {"USD", "100", "1.25", "0", Field::exchangeRate, Field::equivalentValue, "100"},
        {"USD", "100", "1.25", "0", Field::totalAmount, Field::equivalentValue, "100"},
    };
    for (const auto& c : cases) {
        TransactionForm form = newForm();
        form.setTransactionMode(Mode::dividend); // which is paid in any currency
        // The currency is chosen by its index in the offered list, so the code is looked up rather
        // than assuming a position. The ASSERT stops the row if that currency is not offered at
        // all.
        const auto& offered = form.availableCurrencies();
        const auto found = std::find_if(offered.begin(), offered.end(),
                                        [&](const Currency& currency) { return currency.code == c.currency; });
        ASSERT_NE(found, offered.end());
        form.chooseCurrency(static_cast<int>(found - offered.begin()));
        form.setValue(Field::totalAmount, opt(c.total));
        form.setValue(Field::exchangeRate, opt(c.rate));
        form.setValue(Field::equivalentValue, opt(c.equivalent));
        form.fieldEdited(c.edited);
        EXPECT_EQ(text(form.value(c.result)), c.expected)
            << c.currency << " total " << text(opt(c.total)) << " rate " << text(opt(c.rate));
    }
}

// In a journal entry neither edit rewrites the other field: with 5 shares, an equivalent of 40 and
// a rate of 2, both values stay as typed after both fields are reported edited.
TEST_F(TransactionOrder, JournaledSharesLeaveRateAndEquivalentAsTyped)
{
    TransactionForm form = newForm();
    form.setTransactionMode(Mode::journaledShares);
    form.setValue(Field::numberOfShares, dec("5"));
    form.setValue(Field::equivalentValue, dec("40"));
    form.setValue(Field::exchangeRate, dec("2"));
    form.fieldEdited(Field::exchangeRate);
    form.fieldEdited(Field::equivalentValue);
    EXPECT_EQ(text(form.value(Field::equivalentValue)), "40");
    EXPECT_EQ(text(form.value(Field::exchangeRate)), "2");
}

TEST_F(TransactionOrder, TradesSettleTwoBusinessDaysAfterTheTradeDateOtherModesOnIt)
{
    struct Case {
        Mode mode;
        Date trade;
        Date settlement;
    };
    // Trade modes add two business days and skip weekends, so a Saturday or Sunday trade counts
    // from Monday and lands on Tuesday, like a Friday trade. The year-end row moves two weekdays
    // on, so no holiday is skipped there. Deposit and journal rows settle on the trade day itself,
    // even on a weekend.
    const std::vector<Case> cases{
        {Mode::buy, day(2024, 1, 10), day(2024, 1, 12)},  // Wednesday → Friday
        {Mode::buy, day(2024, 1, 11), day(2024, 1, 15)},  // Thursday → Monday
        {Mode::sell, day(2024, 1, 12), day(2024, 1, 16)}, // Friday → Tuesday
        {Mode::buy, day(2024, 1, 13), day(2024, 1, 16)},  // Saturday → Tuesday
        {Mode::buy, day(2024, 1, 14), day(2024, 1, 16)},  // Sunday → Tuesday
        {Mode::buy, day(2024, 1, 31), day(2024, 2, 2)},   // into the next month
        {Mode::buy, day(2024, 12, 31), day(2025, 1, 2)},  // and the next year
        {Mode::deposit, day(2024, 1, 12), day(2024, 1, 12)},
        {Mode::journaledShares, day(2024, 1, 13), day(2024, 1, 13)},
    };
    // Called once before the loop, because sell must be selectable and nothing in this test is
    // stored in the workspace.
    holdXyz();
    const Calendar& calendar = workspace.manager->calendar();
    for (const auto& c : cases) {
        TransactionForm form = newForm();
        form.setTransactionMode(c.mode);
        form.setTradeDate(c.trade);
        // Both dates are compared as the calendar's start of day for the given date.
        EXPECT_EQ(form.tradeDate(), calendar.startOfDay(c.trade));
        EXPECT_EQ(form.settlementDate(), calendar.startOfDay(c.settlement))
            << "mode " << static_cast<int>(c.mode) << " trade day " << *calendar.components(c.trade).day;
        // The settlement picker's lower bound follows the trade date in every row, whatever the
        // mode.
        EXPECT_EQ(form.settlementMinimumDate(), form.tradeDate());
    }
}

TEST_F(TransactionOrder, SettlementDateIsKeptOnOrAfterTheTradeDate)
{
    TransactionForm form = newForm();
    form.setTradeDate(day(2024, 1, 10));
    form.setSettlementDate(day(2024, 1, 20));
    EXPECT_EQ(form.tradeDate(), workspace.manager->calendar().startOfDay(day(2024, 1, 10)));
    EXPECT_EQ(form.settlementDate(), workspace.manager->calendar().startOfDay(day(2024, 1, 20)));
    // A settlement before the trade date is raised to the trade date rather than refused.
    form.setSettlementDate(day(2024, 1, 2));
    EXPECT_EQ(form.settlementDate(), form.tradeDate());
    // Changing the trade date discards the settlement chosen earlier and derives it again. The
    // starting mode settles two business days on, so Wednesday gives Friday.
    form.setTradeDate(day(2024, 1, 17)); // a Wednesday: re-derived
    EXPECT_EQ(form.settlementDate(), workspace.manager->calendar().startOfDay(day(2024, 1, 19)));
}

// One form to build. withEquity selects the held XYZ, and shares, prior, total and equivalent fill
// the fields, with nullptr leaving a field empty. recordOrders false leaves fractional shares as
// the only supported feature.
struct OrderCase {
    const char* name;
    Mode mode;
    bool withEquity;
    const char* shares;
    const char* prior;
    const char* total;
    const char* equivalent;
    bool recordOrders;
    std::string expected; // the order, or "error N" with the error's case
};

TEST_F(TransactionOrder, FormsBecomeOrdersWithTheSignsOfTheirMode)
{
    // Record orders carry signs by mode: sell negates shares, cash and equivalent, withdraw and
    // expense negate the cash, and a journal out drops its cost base. Plain orders keep only the
    // shares or the cash amount. Dividend, split and expense have no plain form and give case 0.
    // The refusal rows also show the order of checks: a buy with no equity and zero shares reports
    // case 1, not 2.
    const std::vector<OrderCase> cases{
        {"buy", Mode::buy, true, "10", nullptr, "250", "180", true, "record trade XYZ 10 USD 250 eq 180"},
        {"sell", Mode::sell, true, "10", nullptr, "250", "180", true, "record trade XYZ -10 USD -250 eq -180"},
        {"deposit", Mode::deposit, false, nullptr, nullptr, "500", nullptr, true, "record transfer USD 500"},
        {"withdrawal", Mode::withdraw, false, nullptr, nullptr, "500", nullptr, true, "record transfer USD -500"},
        {"credit", Mode::cashCredit, false, nullptr, nullptr, "12", nullptr, true, "record adjustment USD 12"},
        {"expense", Mode::cashExpense, false, nullptr, nullptr, "12", nullptr, true, "record adjustment USD -12"},
        {"zero deposit", Mode::deposit, false, nullptr, nullptr, "0", nullptr, true, "record transfer USD 0"},
        {"dividend", Mode::dividend, true, "100", nullptr, "50", "50", true,
         "record yield dividend XYZ 100 USD 50 eq 50"},
        {"return of capital", Mode::returnOfCapital, true, "100", nullptr, "20", "20", true,
         "record yield return of capital XYZ 100 USD 20 eq 20"},
        {"split", Mode::split, true, "200", "100", nullptr, nullptr, true, "record split XYZ 100->200"},
        {"journal in", Mode::journaledShares, true, "5", nullptr, nullptr, "40", true, "record journal XYZ 5 cb 40"},
        {"journal out", Mode::journaledShares, true, "-5", nullptr, nullptr, "40", true,
         "record journal XYZ -5 cb none"},
        {"plain buy", Mode::buy, true, "10", nullptr, nullptr, nullptr, false, "buy XYZ 10"},
        {"plain sell", Mode::sell, true, "10", nullptr, "250", "180", false, "sell XYZ 10"},
        {"plain withdrawal", Mode::withdraw, false, nullptr, nullptr, "500", nullptr, false, "withdraw USD 500"},
        {"plain deposit", Mode::deposit, false, nullptr, nullptr, "500", nullptr, false, "deposit USD 500"},
        // Refusals: only the first failing check is reported.
        {"buy without equity", Mode::buy, false, "0", nullptr, nullptr, nullptr, true, "error 1"},
        {"buy of no shares", Mode::buy, true, "0", nullptr, "10", "10", true, "error 2"},
        {"buy without total", Mode::buy, true, "10", nullptr, nullptr, "10", true, "error 3"},
        {"buy without equivalent", Mode::buy, true, "10", nullptr, "10", nullptr, true, "error 3"},
        {"deposit without amount", Mode::deposit, false, nullptr, nullptr, nullptr, nullptr, false, "error 3"},
        {"plain dividend", Mode::dividend, true, "100", nullptr, "50", "50", false, "error 0"},
        {"plain split", Mode::split, false, "2", "1", nullptr, nullptr, false, "error 0"},
        {"plain expense", Mode::cashExpense, false, nullptr, nullptr, "12", nullptr, false, "error 0"},
        {"dividend of no shares", Mode::dividend, true, nullptr, nullptr, "50", "50", true, "error 2"},
        {"split without equity", Mode::split, false, "200", "100", nullptr, nullptr, true, "error 1"},
        {"split from no shares", Mode::split, true, "200", "0", nullptr, nullptr, true, "error 2"},
        {"split to no shares", Mode::split, true, "0", "100", nullptr, nullptr, true, "error 2"},
        {"journal of no shares", Mode::journaledShares, true, "0", nullptr, nullptr, nullptr, true, "error 2"},
        {"journal in, negative cost", Mode::journaledShares, true, "5", nullptr, nullptr, "-1", true, "error 3"},
        {"journal in, no cost", Mode::journaledShares, true, "5", nullptr, nullptr, nullptr, true, "error 3"},
    };
    auto xyz = holdXyz();
    for (const auto& c : cases) {
        TransactionForm form = newForm();
        // The features then lack allowsRecordTransaction, and these rows expect either plain
        // orders or case 0.
        if (!c.recordOrders)
            form.setSupportedOrderFeatures({PortfolioManager::OrderFeatures::allowsFractionalShares});
        form.setTransactionMode(c.mode);
        if (c.withEquity)
            form.selectEquity(xyz);
        form.setValue(Field::numberOfShares, opt(c.shares));
        form.setValue(Field::priorNumberOfShares, opt(c.prior));
        form.setValue(Field::totalAmount, opt(c.total));
        form.setValue(Field::equivalentValue, opt(c.equivalent));
        std::string result;
        // buildOrder refuses by throwing OrderError. The catch turns it into "error N", with N the
        // case's integer value, so orders and refusals compare as one string.
        try {
            result = describe(form.buildOrder());
        } catch (const TransactionForm::OrderError& error) {
            result = "error " + std::to_string(static_cast<int>(error.errorCase()));
        }
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST_F(TransactionOrder, RecordsCarryTheDatesAndTheNoteAsTyped)
{
    TransactionForm form = newForm();
    form.setTransactionMode(Mode::deposit);
    form.setTradeDate(day(2024, 2, 1));
    form.setSettlementDate(day(2024, 2, 5));
    form.setValue(Field::totalAmount, dec("10"));
    // A note of only spaces is kept verbatim, while an empty QString yields no note at all.
    for (const QString& note : {QStringLiteral("   "), QString()}) {
        form.setNote(note);
        const auto order = form.buildOrder();
        // std::get throws std::bad_variant_access if the deposit did not build a Record order,
        // which fails the test.
        const auto& record = std::get<PortfolioManager::Order::Record>(order.value).transaction;
        EXPECT_EQ(record.tradeDate, workspace.manager->calendar().startOfDay(day(2024, 2, 1)));
        EXPECT_EQ(record.settlementDate, workspace.manager->calendar().startOfDay(day(2024, 2, 5)));
        if (note.isEmpty())
            EXPECT_FALSE(record.note.has_value());
        else
            EXPECT_EQ(record.note, std::optional<QString>(note));
    }
}

TEST_F(TransactionOrder, ErrorsReadAsTheUserSeesThem)
{
    EXPECT_EQ(TransactionForm::OrderError(ErrorCase::unsupportedOrderType).errorDescription(),
              "Unsupported order type.");
    EXPECT_EQ(TransactionForm::OrderError(ErrorCase::invalidEquity).errorDescription(), "Invalid equity.");
    EXPECT_EQ(TransactionForm::OrderError(ErrorCase::invalidNumberOfShares).errorDescription(),
              "Invalid number of shares.");
    // The last case is read through what(), so the std::exception interface is checked to carry
    // the same sentence as errorDescription.
    EXPECT_STREQ(TransactionForm::OrderError(ErrorCase::indeterminateMoneyAmount).what(),
                 "Indeterminate money amount.");
}

// Go is enabled exactly when the form's entry is stored: each form is submitted to the ledger (100 XYZ and cash held,
// so that the ledger itself refuses none of them), and a form that cannot be stored names the row that stops it.
TEST_F(TransactionOrder, GoIsEnabledExactlyWhenTheEntryIsStored)
{
    using Row = TransactionForm::Row;
    struct Case {
        const char* name;
        Mode mode;
        bool withEquity;
        const char* shares;
        const char* prior;
        const char* total;
        const char* equivalent;
        std::optional<Row> blocker; // none: go enabled
    };
    // A zero buy total passes, while a zero deposit or expense is blocked on its total. A journal
    // in accepts a zero cost base but not an empty one, and a journal out needs none.
    const std::vector<Case> cases{
        {"buy", Mode::buy, true, "10", nullptr, "250", "250", std::nullopt},
        {"buy without equity", Mode::buy, false, "10", nullptr, "250", "250", Row::equity},
        {"buy of zero total", Mode::buy, true, "10", nullptr, "0", "0", std::nullopt},
        {"buy of negative total", Mode::buy, true, "10", nullptr, "-1", "250", Row::totalAmount},
        {"buy of negative equivalent", Mode::buy, true, "10", nullptr, "250", "-1", Row::equivalentValue},
        {"buy without shares", Mode::buy, true, nullptr, nullptr, "250", "250", Row::numberOfShares},
        {"sell", Mode::sell, true, "10", nullptr, "300", "300", std::nullopt},
        {"sell without total", Mode::sell, true, "10", nullptr, nullptr, nullptr, Row::totalAmount},
        {"dividend", Mode::dividend, true, "100", nullptr, "5", "5", std::nullopt},
        {"dividend without shares", Mode::dividend, true, nullptr, nullptr, "5", "5", Row::numberOfShares},
        {"return of capital without equity", Mode::returnOfCapital, false, "100", nullptr, "5", "5", Row::equity},
        {"deposit", Mode::deposit, false, nullptr, nullptr, "1", nullptr, std::nullopt},
        {"deposit of zero", Mode::deposit, false, nullptr, nullptr, "0", nullptr, Row::totalAmount},
        {"withdrawal", Mode::withdraw, false, nullptr, nullptr, "1", nullptr, std::nullopt},
        {"expense", Mode::cashExpense, false, nullptr, nullptr, "1", nullptr, std::nullopt},
        {"expense of zero", Mode::cashExpense, false, nullptr, nullptr, "0", nullptr, Row::totalAmount},
        {"credit without total", Mode::cashCredit, false, nullptr, nullptr, nullptr, nullptr, Row::totalAmount},
        {"split", Mode::split, true, "200", "100", nullptr, nullptr, std::nullopt},
        {"split without equity", Mode::split, false, "200", "100", nullptr, nullptr, Row::equity},
        {"split from zero", Mode::split, true, "2", "0", nullptr, nullptr, Row::priorNumberOfShares},
        {"split to zero", Mode::split, true, "0", "100", nullptr, nullptr, Row::numberOfShares},
        {"journal in", Mode::journaledShares, true, "5", nullptr, nullptr, "40", std::nullopt},
        {"journal in at no cost", Mode::journaledShares, true, "5", nullptr, nullptr, "0", std::nullopt},
        {"journal in without cost base", Mode::journaledShares, true, "5", nullptr, nullptr, nullptr,
         Row::equivalentValue},
        {"journal out", Mode::journaledShares, true, "-5", nullptr, nullptr, nullptr, std::nullopt},
        {"journal out without equity", Mode::journaledShares, false, "-5", nullptr, nullptr, nullptr, Row::equity},
        {"journal of zero", Mode::journaledShares, true, "0", nullptr, nullptr, nullptr, Row::numberOfShares},
        {"journal without shares", Mode::journaledShares, true, nullptr, nullptr, nullptr, nullptr,
         Row::numberOfShares},
    };
    for (const auto& c : cases) {
        // A fresh workspace per case, so the entry stored by one row cannot change the cash or
        // holdings seen by the next. holdXyz then records the position again.
        EditorWorkspace fresh;
        std::swap(workspace, fresh);
        auto xyz = holdXyz();
        TransactionForm form = newForm();
        form.setTransactionMode(c.mode);
        if (c.withEquity)
            form.selectEquity(xyz);
        form.setValue(Field::numberOfShares, opt(c.shares));
        form.setValue(Field::priorNumberOfShares, opt(c.prior));
        form.setValue(Field::totalAmount, opt(c.total));
        form.setValue(Field::equivalentValue, opt(c.equivalent));
        form.validateForm();

        bool stored = false;
        std::string refusal;
        // buildOrder and the ledger both refuse by throwing, so any std::exception marks the form
        // as not stored and keeps its text for the failure message.
        try {
            const auto order = form.buildOrder();
            workspace.manager->addTransactions({std::get<PortfolioManager::Order::Record>(order.value).transaction},
                                               workspace.portfolio, nullptr);
            stored = true;
        } catch (const std::exception& error) {
            refusal = error.what();
        }
        // A negative purchase total and a transfer or adjustment of nothing are the form's own refusals: the ledger
        // would take them. Every other disabled form is one the ledger could not be given.
        const std::string name = c.name;
        const bool formRule = name == "buy of negative total" || name == "buy of negative equivalent" ||
                              name == "deposit of zero" || name == "expense of zero";
        // For the four form rules the left side is forced true, since the ledger stores those
        // entries while Go stays off.
        EXPECT_EQ(form.isGoEnabled() || formRule, stored) << c.name << ": " << refusal;
        EXPECT_EQ(form.isGoEnabled(), !c.blocker) << c.name;
        // ASSERT rather than EXPECT, because the next lines dereference goBlocker(), which is
        // undefined on an empty optional.
        ASSERT_EQ(form.goBlocker().has_value(), c.blocker.has_value()) << c.name;
        if (c.blocker) {
            EXPECT_EQ(form.goBlocker()->row, *c.blocker) << c.name;
            EXPECT_FALSE(form.goBlocker()->reason.isEmpty()) << c.name;
        }
    }
}

// A total finer than cents is refused with the amount as the field holds it (with its sign where the field holds
// one, its size where the field holds the size of money going out) and a rounding that, typed into the same field
// as it stands, books what was meant. The modes that take money out hold no negative total.
TEST_F(TransactionOrder, EachSubCentAdviceTypedBackBooksWhatWasMeant)
{
    struct Case {
        Mode mode;
        const char* shares;
        const char* total;
        const char* refusal; // the amount named, then the one advised
        const char* stored;  // the entry's amount once the advice is typed
    };
    // Money going out is typed as a positive size. A withdrawal typed as 0.555 is named $0.555 and
    // advised as $0.56, yet stored as -0.56. Named amounts are formatted as currency, with
    // grouping for thousands.
    const std::vector<Case> cases = {
        {Mode::deposit, nullptr, "1000.555", "$1,000.555|$1,000.56", "1000.56"},
        {Mode::cashCredit, nullptr, "2.555", "$2.555|$2.56", "2.56"},
        {Mode::buy, "1", "10.555", "$10.555|$10.56", "10.56"},
        {Mode::dividend, "100", "2.555", "$2.555|$2.56", "2.56"},
        {Mode::returnOfCapital, "100", "2.555", "$2.555|$2.56", "2.56"},
        {Mode::withdraw, nullptr, "0.555", "$0.555|$0.56", "-0.56"},
        {Mode::withdraw, nullptr, "1000.555", "$1,000.555|$1,000.56", "-1000.56"},
        {Mode::sell, "1", "10.555", "$10.555|$10.56", "-10.56"},
        {Mode::cashExpense, nullptr, "2.555", "$2.555|$2.56", "-2.56"},
    };
    // Captures the advised amount from the message's trailing "(Round to …?)" so it can be typed
    // back unchanged. It is static, so it is compiled once for all rows.
    static const QRegularExpression advice(QStringLiteral("\\(Round to (.+)\\?\\)$"));
    for (const Case& c : cases) {
        EditorWorkspace fresh;
        std::swap(workspace, fresh);
        auto xyz = holdXyz();
        TransactionForm form = newForm();
        form.setTransactionMode(c.mode);
        if (c.shares) {
            form.selectEquity(xyz);
            form.setValue(Field::numberOfShares, dec(c.shares));
        }
        // Types a total as the user would, stores the built entry, and returns the refusal as the
        // sheet shows it, or an empty string once the ledger takes the entry. Go must be enabled
        // for both the sub-cent total and the advice, so the refusal comes from the ledger rather
        // than the form.
        const auto submit = [&](const QString& total) -> QString {
            EXPECT_TRUE(form.setText(Field::totalAmount, total));
            form.fieldEdited(Field::totalAmount);
            EXPECT_TRUE(form.isGoEnabled());
            const auto order = form.buildOrder();
            try {
                workspace.manager->addTransactions({std::get<PortfolioManager::Order::Record>(order.value).transaction},
                                                   workspace.portfolio, nullptr);
            } catch (const PortfolioManagerError&) {
                // As the sheet presents it.
                try {
                    // refusalAsEntered turns the ledger's exception into one phrased as the field
                    // holds the amount. Rethrowing it is how its PortfolioManagerError description
                    // is reached.
                    std::rethrow_exception(form.refusalAsEntered(std::current_exception()));
                } catch (const PortfolioManagerError& shown) {
                    return shown.errorDescription();
                }
            }
            return QString();
        };
        const std::string what = std::string(c.total) + " in mode " + std::to_string(static_cast<int>(c.mode));
        const QStringList refusal = QString::fromUtf8(c.refusal).split(u'|');
        const QString message = submit(QString::fromLatin1(c.total));
        EXPECT_EQ(message, QStringLiteral("The cash amount %1 is of a greater precision than can be traded. "
                                          "(Round to %2?)")
                               .arg(refusal[0], refusal[1]))
            << what;
        // Typing the advice back must store the entry without refusal. The stored amount is then
        // read from whichever kind of entry the mode produced.
        EXPECT_EQ(submit(advice.match(message).captured(1)), QString()) << what;
        // back() is the entry just stored, because the workspace is fresh and holds only what
        // holdXyz recorded before it.
        const auto& kind = workspace.portfolio->transactions().back()->basic.kind;
        std::optional<Decimal> amount;
        if (const auto* trade = kind.trade())
            amount = trade->cashDisposed.amount;
        else if (const auto* yield = kind.yield())
            amount = yield->netAmount.amount;
        else if (const auto* transfer = kind.transferAmount())
            amount = transfer->amount;
        else if (const auto* adjustment = kind.cashAdjustmentAmount())
            amount = adjustment->amount;
        EXPECT_EQ(text(amount), c.stored) << what;
    }
}

// A cost base is asked for only when shares are added. Turning 5 shares into -5 disables the
// equivalent field and clears its 40, and Go stays enabled without it.
TEST_F(TransactionOrder, JournalEntryTakesACostBaseOnlyForSharesAdded)
{
    TransactionForm form = newForm();
    form.setTransactionMode(Mode::journaledShares);
    form.selectEquity(holdXyz());
    form.setValue(Field::equivalentValue, dec("40"));
    form.setValue(Field::numberOfShares, dec("5"));
    form.fieldEdited(Field::numberOfShares);
    EXPECT_TRUE(form.isEquivalentValueEnabled());
    EXPECT_EQ(text(form.value(Field::equivalentValue)), "40");

    form.setValue(Field::numberOfShares, dec("-5"));
    form.fieldEdited(Field::numberOfShares);
    EXPECT_FALSE(form.isEquivalentValueEnabled());
    EXPECT_FALSE(form.value(Field::equivalentValue).has_value());
    EXPECT_TRUE(form.isGoEnabled());
}

TEST_F(TransactionOrder, CurrenciesOfferedFollowWhereTheMoneyGoes)
{
    TransactionForm form = newForm();
    // Before any equity is chosen, only the portfolio's USD is offered.
    ASSERT_EQ(form.availableCurrencies().size(), 1u);
    EXPECT_EQ(form.availableCurrencies()[0].code, "USD");

    // A EUR equity is offered in its own currency first and then the portfolio's, and EUR becomes
    // current at index 0.
    auto sap = workspace.equity("SAP", "EUR", "120");
    EXPECT_TRUE(form.selectEquity(sap));
    std::vector<QString> codes;
    for (const auto& c : form.availableCurrencies())
        codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<QString>{"EUR", "USD"}));
    EXPECT_EQ(form.currentCurrency().code, "EUR");
    EXPECT_EQ(form.currencyIndex(), std::optional<int>(0));
    // A foreign currency shows the equivalent section.
    EXPECT_TRUE(form.visibleRows().count(TransactionForm::Row::exchangeRate));

    // A deposit offers every known currency sorted by code and keeps EUR current, yet hides the
    // exchange-rate row.
    form.setTransactionMode(Mode::deposit);
    EXPECT_EQ(form.availableCurrencies().size(), Currency::allCurrenciesByCode().size());
    EXPECT_TRUE(std::is_sorted(form.availableCurrencies().begin(), form.availableCurrencies().end(),
                               [](const Currency& a, const Currency& b) { return a.code < b.code; }));
    EXPECT_EQ(form.currentCurrency().code, "EUR");
    EXPECT_FALSE(form.visibleRows().count(TransactionForm::Row::exchangeRate));

    form.setTransactionMode(Mode::withdraw);       // not held, but the equity's currency stays on offer
    EXPECT_EQ(form.currentCurrency().code, "EUR"); // the equity's currency is still offered
    // In withdraw mode's list, index 1 resolves to USD.
    form.chooseCurrency(1);
    EXPECT_EQ(form.currentCurrency().code, "USD");
}

// selectEquity returns false for the equity already chosen, even when it is fetched again from the
// provider, and then leaves alone a price the user changed. The first selection filled the price
// from the equity's 25.
TEST_F(TransactionOrder, ChoosingTheSameEquityAgainRefreshesNothing)
{
    auto xyz = workspace.equity("XYZ", "USD", "25");
    TransactionForm form = newForm();
    ASSERT_TRUE(form.selectEquity(xyz));
    EXPECT_EQ(text(form.value(Field::sharePrice)), "25");
    form.setValue(Field::sharePrice, dec("30"));
    EXPECT_FALSE(form.selectEquity(workspace.provider->equityInfo("XYZ")));
    EXPECT_EQ(text(form.value(Field::sharePrice)), "30");
}

TEST_F(TransactionOrder, TypedNumbersOutsideAFieldsRangeAreRefused)
{
    TransactionForm form = newForm();
    // setText returns false and keeps the old value for a number outside the field's range. The
    // rate stays at its starting 1, and shares stay at 2.5 after -2 is refused.
    EXPECT_FALSE(form.setText(Field::exchangeRate, "-1.5"));
    EXPECT_EQ(text(form.value(Field::exchangeRate)), "1");
    EXPECT_TRUE(form.setText(Field::numberOfShares, "2.5")); // both managers allow fractions
    EXPECT_FALSE(form.setText(Field::numberOfShares, "-2"));
    EXPECT_EQ(text(form.value(Field::numberOfShares)), "2.5");
    // Totals parse currency text, with a $ sign, grouping commas and accounting parentheses for a
    // negative, so ($1,234.50) reads -1234.5.
    EXPECT_TRUE(form.setText(Field::totalAmount, "($1,234.50)"));
    EXPECT_EQ(text(form.value(Field::totalAmount)), "-1234.5");
    // Empty text is accepted and empties the field.
    EXPECT_TRUE(form.setText(Field::totalAmount, ""));
    EXPECT_FALSE(form.value(Field::totalAmount).has_value());

    form.setTransactionMode(Mode::journaledShares); // a journal entry may remove shares
    EXPECT_TRUE(form.setText(Field::numberOfShares, "-2"));

    // Features naming only allowsRecordTransaction drop fractional shares: a buy refuses 2.5
    // shares but accepts 2.
    TransactionForm whole = newForm();
    whole.setSupportedOrderFeatures({PortfolioManager::OrderFeatures::allowsRecordTransaction});
    whole.setTransactionMode(Mode::buy);
    EXPECT_FALSE(whole.setText(Field::numberOfShares, "2.5"));
    EXPECT_TRUE(whole.setText(Field::numberOfShares, "2"));
}

} // namespace
} // namespace quorvel
