/*
 * Tests the exporter's options accessory, a view controller that the exporter builds from the
 * installed factory and whose controls edit the exporter's configuration. Clicks and edits reach
 * the cell texts only on a later turn of the main queue, so each check spins the loop until the
 * expected text appears. Changes made through setConfiguration flow back into the controls without
 * altering the configuration again. Each test installs the factory before making its exporter; the
 * accessory stays alive after the field setup sheet closes and is destroyed once the exporter's
 * last reference goes.
 */
#include "PortfolioExporterAccessoryViewController.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "EventLoop.h"
#include "ExporterTestSupport.h"
#include "ExportController.h"
#include "PortfolioTransactionsExporter.h"
#include "RenderCheck.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::currency;
using test::day;
using test::dec;
using Field = PortfolioTransactionsExportField;
using Kind = BasicTransaction::Kind;

// A sale of 1,234.5 shares for EUR 9,876.5 on 31 December 2024, exported without a settings store, with
// the view library's accessory.
struct OptionsFixture : test::ExportFixture {
    // Negative share and cash figures, so switching off accounting style and grouping visibly
    // changes the shares text, from "-1,234.5" to "-1234.5".
    std::shared_ptr<PortfolioTransaction> sale = std::make_shared<PortfolioTransaction>(
        BasicTransaction{Kind::Trade{xyz, {currency("EUR"), dec("-9876.5")}, dec("-12345.625"), dec("-1234.5")},
                         day(2024, 12, 31), day(2024, 12, 31), std::nullopt},
        portfolio, false);
    std::shared_ptr<PortfolioTransactionsExporter> exporter;
    // Stays null if the exporter's accessory is not of this class; each test asserts on it before
    // use.
    PortfolioExporterAccessoryViewController* accessory = nullptr;

    OptionsFixture()
    {
        // Must come before make, since the exporter creates its accessory from the factory
        // installed at that time.
        PortfolioExporterAccessoryViewController::installAsExporterAccessory();
        // Without a settings store the configuration starts from its defaults.
        exporter = PortfolioTransactionsExporter::make({sale}, portfolio, nullptr);
        accessory =
            qobject_cast<PortfolioExporterAccessoryViewController*>(exporter->accessoryConfigurationViewController());
    }

    std::string cell(Field field) const
    {
        // Row 0 is the sale; "-" stands for a cell without text.
        return exporter->cellText(0, field).value_or(QStringLiteral("-")).toStdString();
    }
};

TEST(ExporterOptionsAccessory, ControlsChangeTheExportedTexts)
{
    OptionsFixture f;
    ASSERT_NE(f.accessory, nullptr);
    // Defaults: short style chosen, the custom field disabled but already holding "yyyy-MM-dd",
    // and all three number options on.
    EXPECT_TRUE(f.accessory->dateFormatDefaultButton()->isChecked());
    EXPECT_FALSE(f.accessory->dateFormatCustomTextField()->isEnabled());
    EXPECT_EQ(f.accessory->dateFormatCustomTextField()->text(), "yyyy-MM-dd");
    EXPECT_TRUE(f.accessory->accountingStyleCheckboxButton()->isChecked());
    EXPECT_TRUE(f.accessory->thousandSeparatorCheckboxButton()->isChecked());
    EXPECT_TRUE(f.accessory->currencySymbolCheckboxButton()->isChecked());

    struct Step {
        const char* what;
        std::function<void()> act;
        Field field;
        std::string expected;
    };
    // The steps run in order, each starting from the state the previous one left.
    const std::vector<Step> steps{
        // A pattern is kept but not applied while the short style is chosen.
        {"pattern",
         [&] {
             f.accessory->dateFormatCustomTextField()->setText("dd.MM.yyyy");
             // Emitted by hand because the disabled field would not emit it; the pattern is stored
             // anyway, as "31.12.2024" shows once custom is chosen.
             emit f.accessory->dateFormatCustomTextField()->editingFinished(); // the field is disabled here
         },
         Field::tradeDate, "12/31/2024"},
        {"custom date", [&] { f.accessory->dateFormatCustomButton()->click(); }, Field::tradeDate, "31.12.2024"},
        {"short date again", [&] { f.accessory->dateFormatDefaultButton()->click(); }, Field::tradeDate, "12/31/2024"},
        {"no accounting style", [&] { f.accessory->accountingStyleCheckboxButton()->click(); }, Field::numberOfShares,
         "-1,234.5"},
        {"no grouping", [&] { f.accessory->thousandSeparatorCheckboxButton()->click(); }, Field::numberOfShares,
         "-1234.5"},
    };
    for (const Step& step : steps) {
        step.act();
        // The formatters follow in a later turn of the main queue.
        EXPECT_TRUE(test::spinUntil([&] { return f.cell(step.field) == step.expected; }))
            << step.what << ": " << f.cell(step.field);
    }
    // The configuration holds the last choices, and the pattern typed while disabled survives the
    // return to the short style.
    EXPECT_FALSE(f.exporter->configuration().negativeNumbersAccountingStyle);
    EXPECT_FALSE(f.exporter->configuration().includeThousandsSeparator);
    EXPECT_EQ(f.exporter->configuration().dateFormatString, "dd.MM.yyyy");
    EXPECT_FALSE(f.accessory->dateFormatCustomTextField()->isEnabled());

    // The symbol off and on again within one exporter.
    const std::string withSymbol = f.cell(Field::cashAdded);
    // Two clicks within one exporter: the second must bring back exactly the text seen before the
    // first.
    f.accessory->currencySymbolCheckboxButton()->click();
    EXPECT_TRUE(test::spinUntil([&] { return f.cell(Field::cashAdded) != withSymbol; }));
    f.accessory->currencySymbolCheckboxButton()->click();
    EXPECT_TRUE(test::spinUntil([&] { return f.cell(Field::cashAdded) == withSymbol; }));
}

TEST(ExporterOptionsAccessory, ShowsChangesMadeElsewhere)
{
    OptionsFixture f;
    auto changed = f.exporter->configuration();
    changed.useDateFormatString = true;
    changed.dateFormatString = "dd/MM/yyyy";
    changed.includeCurrencySymbol = false;
    // Changed from outside the accessory; the controls follow on a later turn.
    f.exporter->setConfiguration(changed);
    EXPECT_TRUE(test::spinUntil([&] { return f.accessory->dateFormatCustomButton()->isChecked(); }));
    EXPECT_TRUE(f.accessory->dateFormatCustomTextField()->isEnabled());
    EXPECT_EQ(f.accessory->dateFormatCustomTextField()->text(), "dd/MM/yyyy");
    EXPECT_FALSE(f.accessory->currencySymbolCheckboxButton()->isChecked());
    // Showing the change in the controls must not write anything back into the configuration.
    EXPECT_EQ(f.exporter->configuration(), changed) << "showing a change does not change it again";
}

// A saved pattern of an earlier version that wrote the year of the week is read as the calendar year, and the
// accessory says so, drawn whole under the row.
TEST(ExporterOptionsAccessory, DrawsWhatBecameOfASavedPatternWhole)
{
    test::ExportFixture ledger;
    QTemporaryDir directory;
    // A settings file in the temporary directory, so make reads the saved configuration from it.
    UserDefaults defaults(directory.filePath("defaults.ini"));
    PortfolioExporter::Configuration saved;
    saved.useDateFormatString = true;
    saved.dateFormatString = "YYYY-MM-dd";
    defaults.setJSONEncodedValue(saved, "portfolioTransactionsExportConfiguration");
    PortfolioExporterAccessoryViewController::installAsExporterAccessory();
    const auto exporter = PortfolioTransactionsExporter::make({}, ledger.portfolio, &defaults);
    auto* accessory =
        qobject_cast<PortfolioExporterAccessoryViewController*>(exporter->accessoryConfigurationViewController());
    ASSERT_NE(accessory, nullptr);
    // The field already shows the pattern as read, with the calendar year.
    EXPECT_EQ(accessory->dateFormatCustomTextField()->text(), "yyyy-MM-dd");

    // The window is drawn at a fixed size and kept, so the checks below judge what a user would
    // see.
    const QImage picture = test::grabWindow(accessory, QSize(560, 200));
    test::keepPicture(picture, "exporter-accessory-saved-pattern");
    // Word-wrapping labels yield their lines as laid out; any other control gets nullopt.
    const auto wrapped = [](QWidget* widget) -> std::optional<test::TextPieces> {
        const auto* label = qobject_cast<QLabel*>(widget);
        if (!label || !label->wordWrap())
            return std::nullopt;
        return test::wrappedLabelLines(label);
    };
    const auto shown = test::shownControlTexts(accessory, wrapped);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const auto& control) {
        // The note's first laid-out line must start with the sentence explaining the conversion.
        return control.second.front().first.startsWith("The saved date format “YYYY-MM-dd” is read as “yyyy-MM-dd”");
    }));
    // Each control whose text the picture does not show in full is reported as its own failure.
    for (const std::string& fault : test::controlsNotShowingTheirText(picture, accessory, wrapped))
        ADD_FAILURE() << fault;
    // Removes the installed factory, so exporters made afterwards do not get this accessory.
    PortfolioExporter::setAccessoryFactory(nullptr);
}

TEST(ExporterOptionsAccessory, IsShownInTheFieldSetUpAndGoesWithItsExporter)
{
    OptionsFixture f;
    QPointer<PortfolioExporterAccessoryViewController> watched(f.accessory);
    QWidget window;
    window.show();
    auto controller = std::make_unique<ExportController>(f.exporter);
    std::optional<bool> submitted;
    controller->presentFieldSetup(&window, 1, nullptr, [&](bool done) { submitted = done; });
    ImportExportFieldSetupViewController* sheet = controller->fieldSetupViewController();
    ASSERT_NE(sheet, nullptr);
    // The sheet shows the exporter's own accessory, placed inside its widget tree.
    EXPECT_EQ(sheet->accessoryViewController(), f.accessory);
    EXPECT_TRUE(sheet->isAncestorOf(f.accessory));
    sheet->submitButton()->click();
    // Submitting calls the completion with true before click returns.
    EXPECT_EQ(submitted, true);
    // The sheet is released on a later turn, so the loop is spun until the controller drops it.
    EXPECT_TRUE(test::spinUntil([&] { return controller->fieldSetupViewController() == nullptr; }));
    EXPECT_FALSE(watched.isNull()) << "the accessory outlives the sheet";

    // The run held the exporter's last reference: the accessory goes with it.
    f.exporter.reset();
    controller.reset();
    EXPECT_TRUE(watched.isNull());
    test::spinFor(std::chrono::milliseconds(20));
}

} // namespace
} // namespace quorvel
