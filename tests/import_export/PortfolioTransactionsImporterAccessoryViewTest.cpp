#include "PortfolioTransactionsImporterAccessoryViewController.h"

#include "EventLoop.h"
#include "ImporterTestSupport.h"
#include "RenderCheck.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace quorvel {
namespace {

struct Accessory : ::testing::Test {
    void SetUp() override { PortfolioTransactionsImporterAccessoryViewController::installAsImporterAccessory(); }
    void TearDown() override { PortfolioTransactionsImporter::setAccessoryFactory(nullptr); }

    test::ImporterFixture fixture;
};

TEST_F(Accessory, ListsCurrenciesByCodeAndSelectsTheStoredDefault)
{
    auto importer = fixture.makeImporter(false);
    QWidget* widget = importer->accessoryConfigurationViewController(); // the importer's own
    auto* accessory = qobject_cast<PortfolioTransactionsImporterAccessoryViewController*>(widget);
    ASSERT_NE(accessory, nullptr);
    EXPECT_EQ(importer->accessoryConfigurationViewController(), widget); // made once
    QComboBox* popUp = accessory->defaultCurrencyPopUpButton();
    ASSERT_GT(popUp->count(), 3);
    EXPECT_EQ(popUp->itemData(0).toString(), "AED");
    EXPECT_EQ(popUp->itemData(1).toString(), "AFN");
    EXPECT_EQ(popUp->itemData(2).toString(), "ALL");
    EXPECT_EQ(popUp->currentData().toString(), "USD"); // the portfolio's currency

    auto configuration = importer->configuration();
    configuration.defaultCurrencyCode = "EUR";
    accessory->setConfiguration(configuration);
    EXPECT_EQ(popUp->currentData().toString(), "EUR");
    configuration.defaultCurrencyCode = "ZZZ"; // not a currency: the selection stays
    accessory->setConfiguration(configuration);
    EXPECT_EQ(popUp->currentData().toString(), "EUR");

    popUp->setCurrentIndex(popUp->findData("CAD"));
    emit popUp->activated(popUp->currentIndex());
    EXPECT_EQ(importer->configuration().defaultCurrencyCode, QString("CAD"));
}

TEST_F(Accessory, TheCustomFormatFieldIsEnabledOnlyForTheCustomChoiceAndKeepsItsText)
{
    auto importer = fixture.makeImporter(false);
    QWidget* widget = importer->accessoryConfigurationViewController(); // the importer's own
    auto* accessory = static_cast<PortfolioTransactionsImporterAccessoryViewController*>(widget);
    EXPECT_TRUE(accessory->dateFormatAutomaticButton()->isChecked());
    EXPECT_FALSE(accessory->dateFormatCustomTextField()->isEnabled());
    EXPECT_EQ(accessory->dateFormatCustomTextField()->text(), "yyyy-MM-dd");

    QTest::mouseClick(accessory->dateFormatCustomButton(), Qt::LeftButton);
    EXPECT_TRUE(importer->configuration().useDateFormatString);
    EXPECT_TRUE(accessory->dateFormatCustomTextField()->isEnabled());
    EXPECT_FALSE(accessory->dateFormatAutomaticButton()->isChecked());

    accessory->dateFormatCustomTextField()->setText(" dd/MM/yyyy");
    emit accessory->dateFormatCustomTextField()->editingFinished();
    EXPECT_EQ(importer->configuration().dateFormatString, " dd/MM/yyyy"); // as typed

    // A change made elsewhere reaches the controls through the importer's change run.
    auto configuration = importer->configuration();
    configuration.useDateFormatString = false;
    importer->setConfiguration(configuration);
    ASSERT_TRUE(test::spinUntil([&] { return accessory->dateFormatAutomaticButton()->isChecked(); }));
    EXPECT_FALSE(accessory->dateFormatCustomTextField()->isEnabled());
}

TEST_F(Accessory, DrawsTheDateFormatRowAndTheCurrencyWhole)
{
    auto importer = fixture.makeImporter(false);
    QWidget* widget = importer->accessoryConfigurationViewController(); // the importer's own
    auto* accessory = static_cast<PortfolioTransactionsImporterAccessoryViewController*>(widget);
    auto configuration = importer->configuration();
    configuration.useDateFormatString = true;
    configuration.dateFormatString = "dd.MM.yyyy";
    accessory->setConfiguration(configuration);

    const QImage picture = test::grabWindow(accessory, QSize(520, 120));
    test::keepPicture(picture, "transactions-importer-accessory");
    // The two row titles, both choices, the pattern and the currency.
    EXPECT_EQ(test::shownControlTexts(accessory).size(), 6u);
    for (const std::string& fault : test::controlsNotShowingTheirText(picture, accessory))
        ADD_FAILURE() << fault;
}

// A pattern refused as it is typed: the field keeps it, and the reason is drawn whole under the row.
TEST_F(Accessory, DrawsTheReasonARefusedPatternIsNotTakenWhole)
{
    auto importer = fixture.makeImporter(false);
    auto* accessory = static_cast<PortfolioTransactionsImporterAccessoryViewController*>(
        importer->accessoryConfigurationViewController());
    accessory->dateFormatCustomButton()->click();
    accessory->dateFormatCustomTextField()->setText("dd.MM.YYYY");
    emit accessory->dateFormatCustomTextField()->editingFinished();
    EXPECT_EQ(importer->configuration().dateFormatString, "yyyy-MM-dd");

    const QImage picture = test::grabWindow(accessory, QSize(520, 200));
    test::keepPicture(picture, "transactions-importer-accessory-refused-pattern");
    const auto wrapped = [](QWidget* widget) -> std::optional<test::TextPieces> {
        const auto* label = qobject_cast<QLabel*>(widget);
        if (!label || !label->wordWrap())
            return std::nullopt;
        return test::wrappedLabelLines(label);
    };
    const auto shown = test::shownControlTexts(accessory, wrapped);
    const auto note = std::find_if(shown.begin(), shown.end(), [](const auto& control) {
        return control.second.front().first.startsWith("The date format “dd.MM.YYYY” is not taken");
    });
    ASSERT_NE(note, shown.end());
    EXPECT_GT(note->second.size(), 1u) << "the reason is wrapped over lines";
    // The two row titles, both choices, the pattern typed, the reason and the currency.
    EXPECT_EQ(shown.size(), 7u);
    for (const std::string& fault : test::controlsNotShowingTheirText(picture, accessory, wrapped))
        ADD_FAILURE() << fault;
}

TEST_F(Accessory, GoesWithItsImporterOnTheMainThreadWhereverTheImporterGoes)
{
    // Let go on the main thread: the widget goes at once, even while a sheet was showing it.
    auto importer = fixture.makeImporter(false);
    QPointer<QWidget> widget = importer->accessoryConfigurationViewController();
    ASSERT_TRUE(widget);
    QWidget sheet;
    widget->setParent(&sheet);
    importer.reset();
    EXPECT_FALSE(widget);

    // Let go on another thread: the widget goes on the main thread's next turn.
    importer = fixture.makeImporter(false);
    widget = importer->accessoryConfigurationViewController();
    ASSERT_TRUE(widget);
    std::thread([held = std::move(importer)]() mutable { held.reset(); }).join();
    EXPECT_TRUE(widget);
    // A deletion left for later is carried out by the running event loop, which the test stands in for here.
    EXPECT_TRUE(test::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return widget.isNull();
    }));
}

TEST_F(Accessory, WithoutItsImporterChangesNothing)
{
    PortfolioTransactionsImporterAccessoryViewController accessory;
    accessory.dateFormatCustomButton()->click();
    EXPECT_FALSE(accessory.configuration());
}

} // namespace
} // namespace quorvel
