/*
 * Tests the strategy pane alone, with no tab around it: its default controls, the checkboxes that
 * switch a value between unlimited and limited, which typed texts are stored, what stop-loss
 * enables, how unread text stays marked, the date presets and the dates picker. The fixture counts
 * each parametersChanged signal in handlerCalls, so every test checks how often the pane asked its
 * owner to run again. Typing sets the text and then calls textFieldChangedAction directly, so the
 * pane reads a field at once rather than waiting for editing to finish.
 */
#include "ScenarioStrategyViewController.h"

#include "ModelTestValues.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::dec;

class ScenarioStrategyPaneTest : public ::testing::Test {
protected:
    ScenarioStrategyPaneTest()
    {
        // Each parametersChanged adds one; tests compare the total with the number of edits that
        // should have changed the stored strategy or scenario.
        QObject::connect(&pane, &ScenarioStrategyViewController::parametersChanged, [this] { ++handlerCalls; });
    }

    void type(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        // setText alone does not make the pane read the field; this call does, so a test sees the
        // stored value, the reformatted text and any mark right after typing.
        pane.textFieldChangedAction(field);
    }

    void click(QCheckBox* checkbox) { checkbox->click(); }

    ScenarioStrategyViewController pane;
    int handlerCalls = 0;
};

TEST_F(ScenarioStrategyPaneTest, DefaultStrategyShowsLimitsAndDisablesStopLoss)
{
    EXPECT_TRUE(pane.strategySellSliceCheckbox()->isChecked());
    EXPECT_FALSE(pane.strategySellSliceField()->isEnabled());
    EXPECT_TRUE(pane.stopLossSellSliceCheckbox()->isChecked());
    EXPECT_FALSE(pane.strategyBuyMaxCheckbox()->isChecked());
    EXPECT_TRUE(pane.strategyBuyMaxField()->isEnabled());
    EXPECT_FALSE(pane.stopLossBuyMaxCheckbox()->isChecked());
    EXPECT_FALSE(pane.isStopLossActiveCheckbox()->isChecked());
    for (QWidget* control : std::initializer_list<QWidget*>{
             pane.stopLossBuySpreadField(), pane.stopLossBuyMaxField(), pane.stopLossBuyMaxCheckbox(),
             pane.stopLossSellSpreadField(), pane.stopLossSellSliceField(), pane.stopLossSellSliceCheckbox()})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    // The default buy spread is shown with two decimals and a percent sign.
    EXPECT_EQ(pane.strategyBuySpreadField()->text(), QStringLiteral("5.00%"));
}

TEST_F(ScenarioStrategyPaneTest, CheckboxesSwitchBetweenUnlimitedAndLimitedValues)
{
    InvestmentScenario scenario = pane.scenario();
    scenario.initialInvestment = dec("2500");
    pane.applyScenarioAndStrategy(scenario, pane.strategy());
    // Reset after applying, so only the four clicks below are counted.
    handlerCalls = 0;

    click(pane.strategyBuyMaxCheckbox());
    // A checked buy-max box stores the largest finite Decimal and disables the field; unchecking
    // it gives back the initial investment, 2500.
    EXPECT_EQ(pane.strategy().targetBuyMax, Decimal::greatestFiniteMagnitude());
    EXPECT_FALSE(pane.strategyBuyMaxField()->isEnabled());
    click(pane.strategyBuyMaxCheckbox());
    EXPECT_EQ(pane.strategy().targetBuyMax, dec("2500"));
    EXPECT_TRUE(pane.strategyBuyMaxField()->isEnabled());

    click(pane.strategySellSliceCheckbox());
    // The sell-slice box starts checked with a slice of 1; unchecking it stores 0.5, shown as
    // "50.00%".
    EXPECT_EQ(pane.strategy().targetSellSlice, dec("0.5"));
    EXPECT_EQ(pane.strategySellSliceField()->text(), QStringLiteral("50.00%"));
    EXPECT_TRUE(pane.strategySellSliceField()->isEnabled());
    click(pane.strategySellSliceCheckbox());
    EXPECT_EQ(pane.strategy().targetSellSlice, dec("1"));
    EXPECT_EQ(handlerCalls, 4);
}

TEST_F(ScenarioStrategyPaneTest, TypedValuesAreStoredOnlyWhenTheyChange)
{
    // "5.00%" equals the stored spread, so nothing changes; the empty text, "abc", "7.5x" and
    // "1.234,5" are not read; none of the five calls the handler.
    type(pane.strategyBuySpreadField(), QStringLiteral("5.00%"));
    type(pane.strategyBuySpreadField(), QStringLiteral(""));
    type(pane.strategyBuySpreadField(), QStringLiteral("abc"));
    // Text that says another number than the one it would be read as is not a number either.
    type(pane.strategyBuySpreadField(), QStringLiteral("7.5x"));
    type(pane.initialInvestmentField(), QStringLiteral("1.234,5"));
    EXPECT_EQ(handlerCalls, 0);

    // A percent field reads what the user sees: 7.5 means 7.5 %.
    type(pane.strategyBuySpreadField(), QStringLiteral("7.5"));
    // "7.5" in a percent field means 7.5 %: stored as 0.075 and shown again as "7.50%".
    EXPECT_EQ(pane.strategy().targetBuySpread, dec("0.075"));
    EXPECT_EQ(pane.strategyBuySpreadField()->text(), QStringLiteral("7.50%"));
    type(pane.initialInvestmentField(), QStringLiteral("1,234.5"));
    EXPECT_EQ(pane.scenario().initialInvestment, dec("1234.5"));
    EXPECT_EQ(handlerCalls, 2);
}

TEST_F(ScenarioStrategyPaneTest, StopLossOnEnablesItsControlsExceptAnUnlimitedSlice)
{
    click(pane.isStopLossActiveCheckbox());
    EXPECT_TRUE(pane.strategy().isStopLossActive);
    EXPECT_EQ(handlerCalls, 1);
    for (QWidget* control : std::initializer_list<QWidget*>{
             pane.stopLossBuySpreadField(), pane.stopLossBuyMaxField(), pane.stopLossBuyMaxCheckbox(),
             pane.stopLossSellSpreadField(), pane.stopLossSellSliceCheckbox()})
        EXPECT_TRUE(control->isEnabled());
    EXPECT_FALSE(pane.stopLossSellSliceField()->isEnabled());
}

// Text a field does not read keeps it marked through other edits, and the mark ends only when the text is replaced:
// by a figure it reads, even the one it held (which calls the handler, so that the tab runs again), by the control
// that disables the field, or by values applied from outside.
TEST_F(ScenarioStrategyPaneTest, UnreadTextStaysMarkedUntilReplaced)
{
    int unreadCalls = 0;
    QObject::connect(&pane, &ScenarioStrategyViewController::unreadTextChanged, [&] { ++unreadCalls; });
    QLineEdit* buyMax = pane.strategyBuyMaxField();

    type(buyMax, QStringLiteral("2.5k"));
    auto unread = pane.unreadField();
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->field, buyMax);
    EXPECT_EQ(unread->title, QStringLiteral("Buy at most"));
    EXPECT_EQ(buyMax->toolTip(), unread->reason);
    EXPECT_TRUE(unread->reason.startsWith(QString::fromUtf8("“k” cannot stand")));
    // The unread "2.5k" leaves the default 1000 in place, with no parametersChanged and one
    // unreadTextChanged.
    EXPECT_EQ(pane.strategy().targetBuyMax, dec("1000"));
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(unreadCalls, 1);

    click(pane.strategySellSliceCheckbox());
    // Another control's change still calls the handler, but the unread text and its mark remain.
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(buyMax->text(), QStringLiteral("2.5k"));
    EXPECT_TRUE(pane.unreadField());

    // "1,000" is the figure already stored, yet reading it calls the handler, so the tab runs
    // again.
    type(buyMax, QStringLiteral("1,000"));
    EXPECT_FALSE(pane.unreadField());
    EXPECT_TRUE(buyMax->toolTip().isEmpty());
    EXPECT_EQ(handlerCalls, 2);

    type(buyMax, QString());
    EXPECT_TRUE(pane.unreadField());
    // Checking the buy-max box disables the field, which ends the mark and empties its tooltip.
    click(pane.strategyBuyMaxCheckbox());
    EXPECT_FALSE(pane.unreadField());
    EXPECT_FALSE(buyMax->isEnabled());
    EXPECT_TRUE(buyMax->toolTip().isEmpty());

    type(pane.initialInvestmentField(), QStringLiteral("€1,000"));
    EXPECT_EQ(pane.unreadField()->field, pane.initialInvestmentField());
    // Values applied from outside rewrite the field as "1,000", so its unread "€1,000" is no
    // longer marked.
    pane.applyScenarioAndStrategy(pane.scenario(), pane.strategy());
    EXPECT_FALSE(pane.unreadField());
    EXPECT_EQ(pane.initialInvestmentField()->text(), QStringLiteral("1,000"));
}

TEST_F(ScenarioStrategyPaneTest, PresetsCountCalendarDaysBackAcrossMonthEnds)
{
    const auto presets = ScenarioStrategyViewController::datePresets();
    ASSERT_EQ(presets.size(), 5u);
    const Calendar calendar;
    struct Case {
        std::size_t preset;
        YearMonthDay today, start, end;
        QuoteInterval interval;
    };
    // Preset 1 on 1 March 2024 gives 29 February, a leap day; preset 2 on 3 January 2024 starts on
    // 28 December 2023; preset 4 on 15 March starts on 16 January and uses two-minute bars.
    for (const auto& c : std::vector<Case>{
             {0, {2024, 3, 1}, {2024, 3, 1}, {2024, 3, 1}, QuoteInterval::oneMinute},
             {1, {2024, 3, 1}, {2024, 2, 29}, {2024, 2, 29}, QuoteInterval::oneMinute},
             {2, {2024, 1, 3}, {2023, 12, 28}, {2024, 1, 3}, QuoteInterval::oneMinute},
             {3, {2024, 3, 15}, {2024, 2, 15}, {2024, 3, 15}, QuoteInterval::oneMinute},
             {4, {2024, 3, 15}, {2024, 1, 16}, {2024, 3, 15}, QuoteInterval::twoMinutes},
         }) {
        const auto range = presets[c.preset].range(c.today, calendar);
        EXPECT_EQ(range.start, c.start) << presets[c.preset].title.toStdString();
        EXPECT_EQ(range.end, c.end) << presets[c.preset].title.toStdString();
        EXPECT_EQ(range.interval, c.interval) << presets[c.preset].title.toStdString();
    }
}

TEST_F(ScenarioStrategyPaneTest, PickerChangeAlwaysCallsTheHandlerWithItsDaysAndInterval)
{
    QueryDatesPicker* picker = pane.queryDatesPicker();
    picker->setStartDate({2024, 1, 2});
    picker->setEndDate({2024, 1, 5});
    picker->setInterval(QuoteInterval::oneDay);
    pane.queryDatesChangedAction(picker);
    // The same dates twice still call the handler twice: unlike a text field, the picker's action
    // does not check whether anything changed.
    pane.queryDatesChangedAction(picker);
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_EQ(pane.scenario().fromDateComponents.day, 2);
    EXPECT_EQ(pane.scenario().toDateComponents.day, 5);
    // The end date is stored without an hour.
    EXPECT_FALSE(pane.scenario().toDateComponents.hour.has_value());
    EXPECT_EQ(pane.scenario().quoteInterval, QuoteInterval::oneDay);
}

} // namespace
} // namespace quorvel
