/*
 * Tests the portfolio editor in Create and Modify modes, its random-population helpers, and the
 * bulk transaction editor. Each test sets behaviour, or transactions and portfolio, before calling
 * viewDidLoad. It then drives the widgets directly or through QTest clicks and collects every
 * value the completed signal carries. A null portfolio, or an empty optional revision, is what
 * cancelling emits. Picture tests render the window and check that every control draws its own
 * text.
 */
#include "EditBulkTransactionsViewController.h"
#include "EditPortfolioViewController.h"

#include "AppDelegate.h"
#include "EditorTestSupport.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

#include "TableRenderCheck.h"

namespace quorvel {
namespace {

using namespace quorvel::test;

TEST(PortfolioEditor, CreatesAPortfolioWithTheChosenSettings)
{
    EditorWorkspace workspace;
    auto model = std::make_shared<WorkspaceDocument::Model>();
    EditPortfolioViewController editor;
    editor.behaviour = EditPortfolioViewController::Create{model, workspace.manager};
    std::vector<std::shared_ptr<Portfolio>> results;
    // Each emission is appended in order, so the test can tell the create result from the later
    // cancel.
    QObject::connect(&editor, &EditPortfolioViewController::completed,
                     [&](const std::shared_ptr<Portfolio>& p) { results.push_back(p); });
    editor.viewDidLoad();
    EXPECT_EQ(editor.windowTitle(), "New Portfolio");
    EXPECT_EQ(editor.goButton->text(), "Create");
    EXPECT_EQ(editor.nameField->text(), "Untitled Portfolio");
    EXPECT_EQ(editor.currencyPopUpButton->currentText(), "USD \u00B7 US Dollar");
    EXPECT_TRUE(editor.trackCashAccountsButton->isChecked());

    // "" leaves Create disabled while " " enables it, because *name != '\0' is false only for the
    // empty string. A lone space therefore counts as a name.
    for (const char* name : {"", " "}) {
        editor.nameField->setText(name);
        EXPECT_EQ(editor.goButton->isEnabled(), *name != '\0') << "'" << name << "'";
    }
    editor.nameField->setText("Retirement");
    editor.allowNegativeBalancesButton->setChecked(true);
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    // One click gives exactly one emission, carrying the new portfolio with the typed name and the
    // negative-balance choice.
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->name, "Retirement");
    EXPECT_TRUE(results[0]->allowsNegativeBalances);
    // The manager now holds two portfolios: the workspace's existing one and the one just created.
    EXPECT_EQ(workspace.manager->portfolios().size(), 2u);

    // Cancelling after a create emits once more, this time with a null portfolio.
    QTest::mouseClick(editor.cancelButton, Qt::LeftButton);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1]);
}

TEST(PortfolioEditor, WindowShowsEveryFieldsTextAndTheCurrencysAttributedTitle)
{
    EditorWorkspace workspace;
    auto model = std::make_shared<WorkspaceDocument::Model>();
    EditPortfolioViewController editor;
    editor.behaviour = EditPortfolioViewController::Create{model, workspace.manager};
    editor.viewDidLoad();
    // The window is rendered at a fixed 520×300 so the text checks run on a known layout.
    const QImage picture = grabWindow(&editor, QSize(520, 300));
    keepPicture(picture, QStringLiteral("portfolio-editor"));
    const auto pieces = attributedComboPieces(editor.currencyPopUpButton);
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->front().first, "USD");
    // An empty list of names means every control's text was found in the picture, including each
    // piece of the combo's attributed title.
    EXPECT_EQ(controlsNotShowingTheirText(picture, &editor, attributedComboPieces), std::vector<std::string>{});
}

TEST(PortfolioEditor, ModifyShowsTheSettingsAndSwitchesARefusedBoxBackOn)
{
    // Diagnostic tools are on while the view loads, so the hidden populate button below comes from
    // Modify mode and not from the setting. The setting is switched off again straight after
    // loading.
    AppDelegate::shared().setDiagnosticToolsEnabled(true);
    EditorWorkspace workspace;
    workspace.portfolio->allowsNegativeBalances = true;
    // A withdrawal of USD 10 while negative balances are allowed leaves the portfolio below zero,
    // which makes the later refusal possible.
    workspace.record({Kind::transfer(money("USD", "-10"))});
    UndoManager undoManager;
    undoManager.setGroupsByEvent(false);
    EditPortfolioViewController editor;
    editor.behaviour = EditPortfolioViewController::Modify{workspace.portfolio, &undoManager};
    std::vector<std::shared_ptr<Portfolio>> results;
    QObject::connect(&editor, &EditPortfolioViewController::completed,
                     [&](const std::shared_ptr<Portfolio>& p) { results.push_back(p); });
    editor.viewDidLoad();
    AppDelegate::shared().setDiagnosticToolsEnabled(false);
    EXPECT_EQ(editor.windowTitle(), "Portfolio Details");
    EXPECT_EQ(editor.goButton->text(), "Save");
    EXPECT_FALSE(editor.currencyPopUpButton->isEnabled());
    EXPECT_TRUE(editor.populateRandomlyButton->isHidden());
    EXPECT_TRUE(editor.allowNegativeBalancesButton->isChecked());

    // Turning the option off while a negative balance exists makes the save fail. Nothing is
    // emitted, the box is switched back on, and an alert naming the settlement day appears.
    editor.allowNegativeBalancesButton->setChecked(false);
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(editor.allowNegativeBalancesButton->isChecked());
    auto* alert = editor.findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().startsWith("A transaction settled on Jan 2, 2024 has a negative balance of"));
    alert->close();

    editor.nameField->setText("Renamed");
    // With the option left on, a rename saves: one emission, the new name on the portfolio, and an
    // undo action titled "Portfolio Settings".
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(workspace.portfolio->name, "Renamed");
    EXPECT_EQ(undoManager.undoActionName(), "Portfolio Settings");
}

TEST(PortfolioEditor, RandomPopulationUsesOnlyEquitiesOfTheManagersProvider)
{
    EditorWorkspace workspace;
    auto otherProvider = std::make_shared<QuoteProvider>();
    auto foreign = otherProvider->equityInfo("OTHER");
    // Only equities from the manager's provider are candidates. An empty list, or one holding only
    // a foreign equity, gives no candidates, and populating from it records no transactions.
    EXPECT_TRUE(EditPortfolioViewController::candidateEquities(workspace.portfolio, {}).empty());
    EXPECT_TRUE(EditPortfolioViewController::candidateEquities(workspace.portfolio, {foreign}).empty());
    EditPortfolioViewController::populateRandomly(workspace.portfolio, {foreign});
    EXPECT_TRUE(workspace.portfolio->transactions().empty());

    auto xyz = workspace.equity("XYZ");
    auto abc = workspace.equity("ABC");
    const auto candidates = EditPortfolioViewController::candidateEquities(workspace.portfolio, {xyz, foreign, abc});
    // The foreign equity is dropped and the others keep the order they were passed in, XYZ before
    // ABC.
    EXPECT_EQ(candidates, (std::vector<std::shared_ptr<EquityInfo>>{xyz, abc}));
}

TEST(BulkTransactionsEditor, WindowShowsEveryFieldsText)
{
    EditorWorkspace workspace;
    auto xyz = workspace.equity("XYZ");
    xyz->setName(QStringLiteral("Xyz Industries"));
    workspace.record({Kind::transfer(money("USD", "500")), Kind::Trade{xyz, money("USD", "100"), dec("100"), dec("4")},
                      Kind::Trade{xyz, money("USD", "60"), dec("60"), dec("2")}});
    EditBulkTransactionsViewController editor;
    // Only the two XYZ trades are edited. Since both name an equity, its box can be switched on
    // before the picture is taken.
    editor.transactions = {workspace.portfolio->transactions()[1], workspace.portfolio->transactions()[2]};
    editor.portfolio = workspace.portfolio;
    editor.viewDidLoad();
    editor.equityCheckboxButton->setChecked(true);
    const QImage picture = grabWindow(&editor, QSize(560, 360));
    keepPicture(picture, QStringLiteral("bulk-editor"));
    EXPECT_EQ(controlsNotShowingTheirText(picture, &editor, attributedComboPieces), std::vector<std::string>{});
}

TEST(BulkTransactionsEditor, SheetFollowsItsBoxesAndHandsBackTheRevision)
{
    EditorWorkspace workspace;
    // The two transfers differ in trade date and name no equity, which decides the initial state
    // checked below.
    workspace.record({Kind::transfer(money("USD", "5")), Kind::transfer(money("USD", "-5"))});
    EditBulkTransactionsViewController editor;
    editor.transactions = workspace.portfolio->transactions();
    editor.portfolio = workspace.portfolio;
    std::vector<std::optional<PortfolioManager::BulkRevision>> results;
    QObject::connect(
        &editor, &EditBulkTransactionsViewController::completed,
        [&](const std::optional<PortfolioManager::BulkRevision>& revision) { results.push_back(revision); });
    editor.viewDidLoad();
    editor.show();
    EXPECT_EQ(editor.summaryLabel->text(), "Modifying 2 transactions.");
    EXPECT_FALSE(editor.equityCheckboxButton->isEnabled()); // transfers name no equity
    EXPECT_TRUE(editor.tradeDatePicker->isHidden());        // the trade dates differ
    EXPECT_FALSE(editor.tradeDateMultipleLabel->isHidden());
    // Go stays disabled until some field's box is switched on.
    EXPECT_FALSE(editor.goButton->isEnabled());

    // Switching the trade-date box on replaces the "multiple" label with an enabled picker.
    editor.tradeDateCheckbox->setChecked(true);
    EXPECT_FALSE(editor.tradeDatePicker->isHidden());
    EXPECT_TRUE(editor.tradeDatePicker->isEnabled());
    editor.noteCheckboxButton->setChecked(true);
    editor.noteTextField->setText("moved");
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    // The revision carries the note and a trade date. The settlement date stays empty because its
    // box was never switched on.
    EXPECT_EQ(results[0]->note, std::optional<QString>("moved"));
    EXPECT_TRUE(results[0]->tradeDate.has_value());
    EXPECT_FALSE(results[0]->settlementDate.has_value());

    // Cancel emits an empty optional as the second result.
    QTest::mouseClick(editor.cancelButton, Qt::LeftButton);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1]);

    EditBulkTransactionsViewController empty;
    empty.portfolio = workspace.portfolio;
    int calls = 0;
    QObject::connect(&empty, &EditBulkTransactionsViewController::completed,
                     [&](const std::optional<PortfolioManager::BulkRevision>& revision) {
                         ++calls;
                         EXPECT_FALSE(revision);
                     });
    // An editor given no transactions reports completion with no revision as soon as it loads,
    // exactly once.
    empty.viewDidLoad();
    EXPECT_EQ(calls, 1);
}

// A date typed wrong holds the go button back until it is mended, or its box is turned off (which gives the
// text up); the day typed right is the revision's.
TEST(BulkTransactionsEditor, ADateTypedWrongHoldsGoBackUntilMendedOrTurnedOff)
{
    EditorWorkspace workspace;
    workspace.record({Kind::transfer(money("USD", "5")), Kind::transfer(money("USD", "-5"))});
    EditBulkTransactionsViewController editor;
    editor.transactions = workspace.portfolio->transactions();
    editor.portfolio = workspace.portfolio;
    std::vector<std::optional<PortfolioManager::BulkRevision>> results;
    QObject::connect(
        &editor, &EditBulkTransactionsViewController::completed,
        [&](const std::optional<PortfolioManager::BulkRevision>& revision) { results.push_back(revision); });
    editor.viewDidLoad();
    editor.noteCheckboxButton->setChecked(true);
    editor.tradeDateCheckbox->setChecked(true);
    grabWindow(&editor, QSize(560, 360));
    // The editor must be the active window before typing, so the focus set in typeOver takes
    // effect.
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    // Ctrl+A selects the picker's text so the typed keys replace it, and Tab leaves the field to
    // finish the entry. Any message boxes that appeared are accepted so they don't block the next
    // step.
    const auto typeOver = [&](const char* keys) {
        editor.tradeDatePicker->setFocus();
        QTest::keyClick(editor.tradeDatePicker, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor.tradeDatePicker, keys);
        QTest::keyClick(editor.tradeDatePicker, Qt::Key_Tab);
        for (QMessageBox* alert : editor.findChildren<QMessageBox*>())
            alert->accept();
    };

    // 30 February does not exist, so Go is held back; 29 February 2024 is valid because 2024 is a
    // leap year.
    typeOver("2/30/2024");
    EXPECT_FALSE(editor.goButton->isEnabled());
    typeOver("2/29/2024");
    ASSERT_TRUE(editor.goButton->isEnabled());
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0] && results[0]->tradeDate);
    // The typed day becomes the start of 29 February in the manager's calendar.
    EXPECT_EQ(*results[0]->tradeDate, workspace.manager->calendar().startOfDay(day(2024, 2, 29)));

    typeOver("2/30/2024");
    EXPECT_FALSE(editor.goButton->isEnabled());
    // Switching the box off drops the bad text, and Go returns because the note's box is still on.
    editor.tradeDateCheckbox->setChecked(false);
    EXPECT_FALSE(editor.tradeDatePicker->hasTypedEntry());
    EXPECT_TRUE(editor.goButton->isEnabled()); // the note's box is still on
}

} // namespace
} // namespace quorvel
