/*
 * Tests the save accessory on its own. It mirrors the configuration it is given in its radio
 * buttons and check box. It sends configurationChanged with the edited configuration each time a
 * configuration is set and each time a setting is clicked. Without a configuration it ignores
 * edits but still asks for the field set-up.
 */
#include "ExportSaveAccessoryViewController.h"
#include "ImportExportFieldSetupViewController.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ExportSaveAccessory, MirrorsTheConfigurationAndReportsEverySetting)
{
    ExportSaveAccessoryViewController accessory;
    int reports = 0;
    QObject::connect(&accessory, &ExportSaveAccessoryViewController::configurationChanged,
                     [&](const ImportExportConfiguration*) { ++reports; });
    ImportExportFieldSetupViewController::DefaultBasicConfiguration configuration;
    configuration.includesHeaderRow = false;
    accessory.setConfiguration(&configuration);
    // Setting an equal configuration again still sends the signal.
    accessory.setConfiguration(&configuration); // reported also when equal
    EXPECT_EQ(reports, 2);
    // The commas button is checked because the delimiter was left at its default.
    EXPECT_TRUE(accessory.delimitByCommasButton()->isChecked());
    EXPECT_FALSE(accessory.headerRowCheckboxButton()->isChecked());
}

TEST(ExportSaveAccessory, ChoosingTabsTurnsCommasOffAndKeepsTheHeaderFlag)
{
    ExportSaveAccessoryViewController accessory;
    ImportExportFieldSetupViewController::DefaultBasicConfiguration configuration;
    configuration.fieldOrder = {"a"};
    accessory.setConfiguration(&configuration);
    std::unique_ptr<ImportExportConfiguration> reported;
    QObject::connect(
        &accessory, &ExportSaveAccessoryViewController::configurationChanged,
        [&](const ImportExportConfiguration* changed) { reported = changed ? changed->clone() : nullptr; });
    QTest::mouseClick(accessory.delimitByTabsButton(), Qt::LeftButton);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->fieldDelimiter, ImportExportFieldDelimiter::tab);
    // The header flag and the field order are carried over unchanged when the delimiter changes.
    EXPECT_TRUE(reported->includesHeaderRow);
    EXPECT_EQ(reported->fieldOrder, QStringList{"a"});
    EXPECT_FALSE(accessory.delimitByCommasButton()->isChecked());
    EXPECT_TRUE(accessory.headerRowCheckboxButton()->isChecked());

    QTest::mouseClick(accessory.headerRowCheckboxButton(), Qt::LeftButton);
    // The second click replaces reported with a new clone that has the header row off and still
    // uses tabs.
    EXPECT_FALSE(reported->includesHeaderRow);
    EXPECT_EQ(reported->fieldDelimiter, ImportExportFieldDelimiter::tab);
}

TEST(ExportSaveAccessory, WithoutAConfigurationEditsNothingButStillOpensTheFieldSetUp)
{
    ExportSaveAccessoryViewController accessory;
    int reports = 0, opens = 0;
    QObject::connect(&accessory, &ExportSaveAccessoryViewController::configurationChanged,
                     [&](const ImportExportConfiguration*) { ++reports; });
    QObject::connect(&accessory, &ExportSaveAccessoryViewController::configureFieldsRequested, [&] { ++opens; });
    QTest::mouseClick(accessory.delimitByTabsButton(), Qt::LeftButton);
    QTest::mouseClick(accessory.configureFieldsButton(), Qt::LeftButton);
    // With no configuration the tab click reports nothing, while the field set-up request still
    // goes out.
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(accessory.configuration(), nullptr);
}

} // namespace
} // namespace quorvel
