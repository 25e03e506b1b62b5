/*
 * Drives the equity search box of the single-transaction editor and of the bulk editor over a
 * workspace that deposits 10,000 dollars and then buys XYZ and ABC. A search clears the box's line
 * edit, shortens the data source's delay, types the text and spins the event loop until no delay
 * timer or search is pending. A choice sets the index and emits activated as a click would. The
 * tests read the list before and after a search, check that a "No matches." row changes nothing,
 * that an unheld equity being modified goes first, and that the bulk editor's go button needs a
 * choice from the list now shown.
 */
#include "EditBulkTransactionsViewController.h"
#include "EditTransactionViewController.h"
#include "TransactionForm.h"

#include "EditorTestSupport.h"
#include "EventLoop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace quorvel {
namespace {

using namespace quorvel::test;
using namespace std::chrono_literals;

// The entries of the search box's list, as titles.
QStringList entries(EquityComboBox* box)
{
    // Each row's default-role data as text, in row order, so a test can compare the whole list at
    // once.
    QStringList titles;
    auto* source = box->equityComboBoxDataSource();
    for (int row = 0; row < source->rowCount(); ++row)
        titles.append(source->data(source->index(row)).toString());
    return titles;
}

// Types the text into the box and waits for its search (the base provider finds nothing).
void search(EquityComboBox* box, const QString& text)
{
    // Set before typing so every keystroke restarts the short timer, not the box's own delay.
    box->equityComboBoxDataSource()->setSearchDelayInterval(10ms);
    // Clearing first makes the search text only the given text, not the text of an earlier choice
    // with it appended.
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), text);
    auto* source = box->equityComboBoxDataSource();
    // Waits at most 2 s; its result is not checked, so a search that does not finish shows only in
    // the list checks that follow.
    spinUntil([&] { return !source->searchDelayTimer() && !source->isSearchInProgress(); }, 2s);
    // Runs the loop 30 ms more, so events posted as the search ended are handled before the caller
    // reads the list.
    spinFor(30ms);
}

void choose(EquityComboBox* box, int index)
{
    // Setting the index alone does not emit activated in Qt, so the signal is emitted by hand to
    // act as the user's pick.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

class EditorEquitySearchBox : public ::testing::Test {
protected:
    EditorWorkspace workspace;
    // Members are built in declaration order, so the workspace already exists here; the recent
    // price of 25 is what the editor shows later as "$25.00".
    std::shared_ptr<EquityInfo> xyz = workspace.equity("XYZ", "USD", "25");
    std::shared_ptr<EquityInfo> abc = workspace.equity("ABC", "USD", "7");

    // Records after the members exist: a 10,000 dollar deposit on 2 January, XYZ on the 3rd and
    // ABC on the 4th, which makes both equities held defaults.
    EditorEquitySearchBox()
    {
        workspace.record({Kind::transfer(money("USD", "10000")),
                          Kind::Trade{xyz, money("USD", "250"), dec("250"), dec("10")},
                          Kind::Trade{abc, money("USD", "70"), dec("70"), dec("10")}});
    }

    std::shared_ptr<PortfolioTransaction> entry(Kind kind)
    {
        // Builds an entry dated 1 February 2024 in the portfolio without recording it through the
        // manager.
        return std::make_shared<PortfolioTransaction>(
            BasicTransaction{std::move(kind), day(2024, 2, 1), day(2024, 2, 1), std::nullopt}, workspace.portfolio,
            false);
    }
};

TEST_F(EditorEquitySearchBox, TheTransactionEditorSearchesAndOffersUnknownSymbolsInThePortfolioCurrency)
{
    EditTransactionViewController editor;
    editor.behaviour = TransactionForm::Create{workspace.portfolio};
    editor.viewDidLoad();
    editor.show();
    EquityComboBox* box = editor.equityComboBox;
    EXPECT_EQ(box->equityComboBoxDataSource()->quoteProvider(), workspace.provider);
    // The portfolio's US dollars: an unknown symbol typed here comes back as a USD equity, as the
    // check on QQQ's currency shows.
    EXPECT_EQ(box->offersNominalEquityWithCurrency(), std::optional<Currency>(currency("USD")));
    // Until the user types, the list holds the held equities in the pop-up's order.
    EXPECT_EQ(entries(box), (QStringList{"ABC", "XYZ"}));
    // ABC comes first in the pop-up, and so in the box's list, although XYZ was recorded first.
    EXPECT_EQ(editor.equityPopUpButton->itemText(0), "ABC");
    EXPECT_TRUE(box->isVisibleTo(&editor));

    search(box, "qqq");
    ASSERT_EQ(entries(box), QStringList{"QQQ"});
    choose(box, 0);
    const auto& chosen = editor.form()->currentEquity();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->symbol(), "QQQ");
    EXPECT_EQ(chosen->currency().code, "USD");
    EXPECT_EQ(box->text(), "QQQ");

    // A grey entry chooses nothing.
    box->equityComboBoxDataSource()->setCurrentResult(EquityComboBoxDataSource::SearchResult::success({}));
    // An empty successful result replaces the list with a single placeholder row, which choosing
    // must ignore.
    ASSERT_EQ(entries(box), QStringList{"No matches."});
    choose(box, 0);
    EXPECT_EQ(editor.form()->currentEquity(), chosen);

    // Choosing a held equity from the defaults.
    box->setSelectedEquity(nullptr);
    // With the selection cleared, index 1 is XYZ among the defaults ABC and XYZ; choosing it fills
    // the share price from XYZ's recent price.
    choose(box, 1);
    EXPECT_EQ(editor.form()->currentEquity(), xyz);
    EXPECT_EQ(editor.sharePriceField->text(), "$25.00");
}

TEST_F(EditorEquitySearchBox, TheTransactionEditorShowsTheEquityOfTheTransactionItModifies)
{
    // NEW has no recent price and is not held.
    auto other = workspace.equity("NEW", "USD");
    for (const auto& [equity, list] : std::vector<std::pair<std::shared_ptr<EquityInfo>, QStringList>>{
             {xyz, {"ABC", "XYZ"}}, {other, {"NEW", "ABC", "XYZ"}}}) {
        EditTransactionViewController editor;
        editor.behaviour =
            TransactionForm::Modify{BasicTransaction{Kind::Trade{equity, money("USD", "50"), dec("50"), dec("2")},
                                                     day(2024, 2, 1), day(2024, 2, 1), std::nullopt},
                                    workspace.portfolio};
        editor.viewDidLoad();
        // The box starts with the symbol of the trade being modified.
        EXPECT_EQ(editor.equityComboBox->text(), equity->symbol());
        // An equity that is not held goes in front of the defaults; the defaults themselves stay.
        EXPECT_EQ(entries(editor.equityComboBox), list);
        // The held equities stay two; NEW is only put before them in the list.
        EXPECT_EQ(editor.equityComboBox->defaultEquities().size(), 2u);
    }
}

TEST_F(EditorEquitySearchBox, TheBulkEditorNeedsAnEquityChosenFromTheCurrentList)
{
    EditBulkTransactionsViewController editor;
    // An XYZ trade and an ABC dividend: no common equity, so the box starts empty.
    editor.transactions = {
        entry(Kind::Trade{xyz, money("USD", "10"), dec("10"), 1}),
        entry(Kind::Yield{Kind::Yield::YieldType::dividend, abc, std::nullopt, money("USD", "1"), dec("1")})};
    editor.portfolio = workspace.portfolio;
    std::optional<PortfolioManager::BulkRevision> revision;
    QObject::connect(&editor, &EditBulkTransactionsViewController::completed,
                     [&](const std::optional<PortfolioManager::BulkRevision>& result) { revision = result; });
    editor.viewDidLoad();
    editor.show();
    EquityComboBox* box = editor.equityComboBox;
    EXPECT_EQ(box->equityComboBoxDataSource()->quoteProvider(), workspace.provider);
    EXPECT_EQ(box->offersNominalEquityWithCurrency(), std::optional<Currency>(currency("USD")));
    // Different equities: an empty box with the multiple-values placeholder over the defaults.
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(box->lineEdit()->placeholderText(), editor.tradeDateMultipleLabel->text());
    EXPECT_EQ(entries(box), (QStringList{"ABC", "XYZ"}));

    // Checking the equity box enables the search box, but the go button waits for an equity chosen
    // from the list.
    editor.equityCheckboxButton->setChecked(true);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(editor.goButton->isEnabled());

    box->equityComboBoxDataSource()->setCurrentResult(EquityComboBoxDataSource::SearchResult::success({}));
    choose(box, 0);
    EXPECT_FALSE(editor.goButton->isEnabled()) << "No matches. is no choice";

    search(box, "new");
    ASSERT_EQ(entries(box), QStringList{"NEW"});
    choose(box, 0);
    EXPECT_TRUE(editor.goButton->isEnabled());
    // A new list takes the choice away.
    search(box, "other");
    // The NEW chosen earlier no longer counts once the list is "OTHER", so go turns off until a
    // row is chosen again.
    EXPECT_FALSE(editor.goButton->isEnabled());
    choose(box, 0);
    // The click emits completed, whose revision the connection above stores for the checks.
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    ASSERT_TRUE(revision && revision->equity);
    EXPECT_EQ(revision->equity->symbol(), "OTHER");
}

TEST_F(EditorEquitySearchBox, TheBulkEditorStartsFromTheCommonEquity)
{
    EditBulkTransactionsViewController editor;
    // Both trades are in XYZ, so the box starts on XYZ and go is enabled without any choice.
    editor.transactions = {entry(Kind::Trade{xyz, money("USD", "10"), dec("10"), 1}),
                           entry(Kind::Trade{xyz, money("USD", "-10"), dec("-10"), -1})};
    editor.portfolio = workspace.portfolio;
    std::optional<PortfolioManager::BulkRevision> revision;
    QObject::connect(&editor, &EditBulkTransactionsViewController::completed,
                     [&](const std::optional<PortfolioManager::BulkRevision>& result) { revision = result; });
    editor.viewDidLoad();
    EXPECT_EQ(editor.equityComboBox->text(), "XYZ");
    editor.equityCheckboxButton->setChecked(true);
    ASSERT_TRUE(editor.goButton->isEnabled());
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->equity, xyz);
}

} // namespace
} // namespace quorvel
