/*
 * Tests the form for editing many portfolio transactions at once. Built from a list of
 * transactions and their portfolio, it shows the common value, or a multiple-values state, for
 * equity, note, trade date and settlement date. Each field is switched on by a checkbox, and the
 * checked fields become one bulk revision in which unchecked fields stay empty. Go is enabled only
 * when at least one box is checked and, with the equity box on, an equity is chosen.
 */
#include "BulkTransactionsForm.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {
namespace {

using namespace quorvel::test;
using Box = BulkTransactionsForm::Checkbox;
using Key = BulkTransactionsForm::DateKey;

// Each test gets a fresh workspace holding the equities XYZ and ABC.
class BulkForm : public ::testing::Test {
protected:
    EditorWorkspace workspace;
    std::shared_ptr<EquityInfo> xyz = workspace.equity("XYZ");
    std::shared_ptr<EquityInfo> abc = workspace.equity("ABC");

    // Wraps a basic transaction of the given kind, dates and optional note in a portfolio
    // transaction of the workspace's portfolio.
    std::shared_ptr<PortfolioTransaction> entry(Kind kind, Date traded, Date settled,
                                                std::optional<QString> note = std::nullopt)
    {
        return std::make_shared<PortfolioTransaction>(BasicTransaction{std::move(kind), traded, settled, note},
                                                      workspace.portfolio, false);
    }
    // A trade of the given equity with amount 10 USD and quantity 10.
    Kind buy(const std::shared_ptr<EquityInfo>& equity)
    {
        return Kind::Trade{equity, money("USD", "10"), dec("10"), 1};
    }
};

TEST_F(BulkForm, GoNeedsABoxOnAndAnEquityWhenTheEquityBoxIsOn)
{
    BulkTransactionsForm form({entry(buy(xyz), day(2024, 1, 2), day(2024, 1, 4), QStringLiteral("a")),
                               entry(buy(abc), day(2024, 1, 3), day(2024, 1, 4), QStringLiteral("b"))},
                              workspace.portfolio);
    // No box is checked yet.
    EXPECT_FALSE(form.isGoEnabled());

    form.setChecked(Box::note, true); // an empty note removes every note
    EXPECT_TRUE(form.isGoEnabled());
    const auto revision = form.makeBulkRevision();
    // A checked but empty note becomes a present empty string, while every unchecked field stays
    // absent.
    EXPECT_EQ(revision.note, std::optional<QString>(QString()));
    EXPECT_FALSE(revision.tradeDate || revision.settlementDate || revision.equity);

    form.setChecked(Box::equity, true);
    // XYZ and ABC differ, so nothing is chosen and Go stays off until an equity is set.
    EXPECT_EQ(form.selectedEquity(), nullptr); // the equities differ: nothing chosen yet
    EXPECT_FALSE(form.isGoEnabled());
    form.setSelectedEquity(abc);
    EXPECT_TRUE(form.isGoEnabled());
    EXPECT_EQ(form.makeBulkRevision().equity, abc);
}

TEST_F(BulkForm, DatesShowTheCommonValueOrTheMultipleValuesLabel)
{
    BulkTransactionsForm form(
        {entry(buy(xyz), day(2024, 1, 2), day(2024, 1, 4)), entry(buy(xyz), day(2024, 1, 3), day(2024, 1, 4))},
        workspace.portfolio);
    // Returns the date row's picker-shown, picker-enabled and label-shown flags, in that order.
    auto state = [&](Key key) {
        const auto s = form.dateRowState(key);
        return std::vector<bool>{s.pickerShown, s.pickerEnabled, s.multipleValuesLabelShown};
    };
    EXPECT_TRUE(form.hasMultipleValues(Key::tradeDate));
    // The trade dates differ, so the label replaces the picker. Checking the box shows an enabled
    // picker, and unchecking brings the label back.
    EXPECT_EQ(state(Key::tradeDate), (std::vector<bool>{false, false, true}));
    form.setChecked(Box::tradeDate, true);
    EXPECT_EQ(state(Key::tradeDate), (std::vector<bool>{true, true, false}));
    form.setChecked(Box::tradeDate, false);
    EXPECT_EQ(state(Key::tradeDate), (std::vector<bool>{false, false, true}));

    EXPECT_FALSE(form.hasMultipleValues(Key::settlementDate));
    // Both settle on the same day, so the picker shows that date but stays disabled until the box
    // is checked.
    EXPECT_EQ(state(Key::settlementDate), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(form.date(Key::settlementDate), day(2024, 1, 4));
    form.setChecked(Box::settlementDate, true);
    form.setDate(Key::settlementDate, day(2024, 2, 1));
    EXPECT_EQ(form.makeBulkRevision().settlementDate, std::optional<Date>(day(2024, 2, 1)));
    form.setChecked(Box::settlementDate, false); // unchecking discards the edited date
    EXPECT_EQ(form.date(Key::settlementDate), day(2024, 1, 4));
    // Another box is checked so the form still makes a revision; the unchecked settlement date is
    // absent from it.
    form.setChecked(Box::note, true);
    EXPECT_FALSE(form.makeBulkRevision().settlementDate.has_value());
}

TEST_F(BulkForm, EquityAndNoteAreCommonOnlyWhenEveryTransactionShares)
{
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<PortfolioTransaction>> transactions;
        bool namesAny;
        std::shared_ptr<EquityInfo> common;
        bool notesDiffer;
        QString note;
    };
    const Date d = day(2024, 1, 2);
    // Each case lists whether any transaction names an equity, the common equity, whether the
    // notes differ, and the common note.
    const std::vector<Case> cases{
        {"transfers only",
         {entry(Kind::transfer(money("USD", "5")), d, d), entry(Kind::transfer(money("USD", "-5")), d, d)},
         false,
         nullptr,
         false,
         ""},
        {"buy and sell of one equity",
         {entry(buy(xyz), d, d, QStringLiteral("same")),
          entry(Kind::Trade{workspace.provider->equityInfo("XYZ"), money("USD", "-10"), dec("-10"), -1}, d, d,
                QStringLiteral("same"))},
         true,
         xyz,
         false,
         "same"},
        {"buy of one, dividend of another",
         {entry(buy(xyz), d, d, QStringLiteral("x")),
          entry(Kind::Yield{Kind::Yield::YieldType::dividend, abc, std::nullopt, money("USD", "1"), dec("1")}, d, d)},
         true,
         nullptr,
         true,
         ""},
        {"a buy and a deposit",
         {entry(buy(xyz), d, d), entry(Kind::transfer(money("USD", "5")), d, d)},
         true,
         nullptr,
         false,
         ""},
    };
    for (const auto& c : cases) {
        BulkTransactionsForm form(c.transactions, workspace.portfolio);
        EXPECT_EQ(form.namesAnyEquity(), c.namesAny) << c.name;
        EXPECT_EQ(form.commonEquity(), c.common) << c.name;
        EXPECT_EQ(form.noteHasMultipleValues(), c.notesDiffer) << c.name;
        EXPECT_EQ(form.commonNote(), c.note) << c.name;
    }
}

TEST_F(BulkForm, SummaryCountsInPlainDigitsAndDefaultsAreTheHeldEquitiesBySymbol)
{
    // Twelve is also written as plain digits in the count.
    for (std::size_t count : {3u, 12u}) {
        std::vector<std::shared_ptr<PortfolioTransaction>> transactions;
        for (std::size_t i = 0; i < count; ++i)
            transactions.push_back(entry(Kind::transfer(money("USD", "1")), day(2024, 1, 2), day(2024, 1, 2)));
        EXPECT_EQ(BulkTransactionsForm(transactions, workspace.portfolio).summary(),
                  QStringLiteral("Modifying %1 transactions.").arg(count));
    }
    // An empty portfolio has no default equities.
    EXPECT_TRUE(BulkTransactionsForm({}, workspace.portfolio).defaultEquities().empty());
    // The deposit adds no equity, while the two buys make XYZ and ABC held.
    workspace.record({Kind::transfer(money("USD", "100")), buy(xyz), buy(abc)});
    const auto defaults = BulkTransactionsForm({}, workspace.portfolio).defaultEquities();
    ASSERT_EQ(defaults.size(), 2u);
    // ABC comes first although it was bought after XYZ, because the defaults are ordered by
    // symbol.
    EXPECT_EQ(defaults[0], abc);
    EXPECT_EQ(defaults[1], xyz);
}

} // namespace
} // namespace quorvel
