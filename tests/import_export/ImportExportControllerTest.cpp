/*
 * Tests the controller that runs an import or export for a broker. Its constructor cleans the
 * broker's stored field order, and it presents a field-setup sheet that writes edits back to the
 * broker and reloads when the broker reports a change. It also runs work behind a progress sheet
 * and reports the outcome afterwards. The brokers here keep their configuration in memory, and the
 * export broker derives each value from the field name and row. The sheet and alert checks show a
 * window first and wait on the event loop with `test::spinUntil`, because dismissal and completion
 * arrive after the call returns.
 */
#include "ImportExportController.h"

#include "EventLoop.h"
#include "ExportBroker.h"
#include "ImportBroker.h"
#include "ImportExportError.h"
#include "ImportExportFieldSetupViewController.h"
#include "ImportExportProgressViewController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <thread>

namespace quorvel {

enum class TestField { alpha, beta, gamma };

// The fallback return after the switch gives an empty name for any value outside the three cases.
template <> struct ImportExportSchema<TestField> {
    static std::span<const TestField> allCases()
    {
        static constexpr std::array cases{TestField::alpha, TestField::beta, TestField::gamma};
        return cases;
    }
    static QString rawValue(TestField field)
    {
        switch (field) {
        case TestField::alpha:
            return "alpha";
        case TestField::beta:
            return "beta";
        case TestField::gamma:
            return "gamma";
        }
        return {};
    }
};

namespace {

struct TestConfiguration : ImportExportConfigurationValue<TestConfiguration> {
    friend bool operator==(const TestConfiguration& a, const TestConfiguration& b) { return a.sharedMembersEqual(b); }
};

// Supplies the configuration storage and the "Title <name>" column titles to the export, import
// and plain brokers alike.
template <typename Base> class TestBrokerBase : public Base {
public:
    const TestConfiguration& configuration() const override { return m_configuration; }
    void setConfiguration(const TestConfiguration& configuration) override { m_configuration = configuration; }
    QString columnTitle(TestField field) const override { return "Title " + this->fieldName(field); }

private:
    TestConfiguration m_configuration;
};

class TestExportBroker : public TestBrokerBase<ExportBrokerOf<TestField, TestConfiguration>> {
public:
    std::optional<QString> defaultFilename() const override { return std::nullopt; }
    std::optional<QString> titleForSavePanel() const override { return std::nullopt; }
    int64_t totalNumberOfItems() const override { return 2; }
    // Builds "<field>-<row>". For example, field beta at row 0 gives "beta-0", which the
    // field-setup test expects in its preview cell.
    std::optional<QString> value(int64_t row, TestField field) const override
    {
        return QStringLiteral("%1-%2").arg(fieldName(field)).arg(row);
    }
    std::optional<Rows> trailingRows() const override { return std::nullopt; }
};

class TestImportBroker : public TestBrokerBase<ImportBrokerOf<TestField, TestConfiguration>> {
public:
    std::vector<TestField> fieldsRequiringSamples() const override { return {}; }
    void inspectSamples(const Samples&) override {}
    void importRow(const Row&) override {}
    void commitImport() override {}
};

// Derives from neither the import nor the export broker, to reach the controller's
// misconfiguration path.
class PlainBroker : public TestBrokerBase<ImportOrExportBrokerOf<TestField, TestConfiguration>> {};

// Stores the order before any controller sees the broker, so the controller's constructor is what
// cleans it.
template <typename Broker> std::shared_ptr<Broker> brokerWithOrder(QStringList order)
{
    auto broker = std::make_shared<Broker>();
    TestConfiguration configuration;
    configuration.fieldOrder = std::move(order);
    broker->setConfiguration(configuration);
    return broker;
}

TEST(ImportExportController, StartingARunKeepsOnlyKnownFieldNames)
{
    struct Case {
        bool importing;
        QStringList stored;
        QStringList expected;
    };
    // For exports, unknown and empty names are dropped, duplicates are kept, and an order left
    // empty falls back to the full schema order. For imports, empty names mark ignored columns and
    // are kept, and an order of only empty names is not replaced.
    const std::vector<Case> cases{
        {false, {"gamma", "gone", "alpha"}, {"gamma", "alpha"}},
        {false, {"gone"}, {"alpha", "beta", "gamma"}},
        {false, {}, {"alpha", "beta", "gamma"}},
        {false, {"beta", "", "beta"}, {"beta", "beta"}},
        {true, {"beta", "", "gone", ""}, {"beta", "", ""}},
        {true, {"", ""}, {"", ""}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<ImportOrExportBroker> broker;
        if (c.importing)
            broker = brokerWithOrder<TestImportBroker>(c.stored);
        else
            broker = brokerWithOrder<TestExportBroker>(c.stored);
        ImportExportController controller(broker);
        EXPECT_EQ(broker->anyConfiguration()->fieldOrder, c.expected) << c.stored.join(",").toStdString();
    }
}

TEST(ImportExportController, FieldSetUpForABrokerOfNeitherKindThrowsAndShowsNothing)
{
    QWidget window;
    ImportExportController controller(std::make_shared<PlainBroker>());
    try {
        // Presenting setup for a plain broker throws the internal-misconfiguration error before
        // any sheet is created.
        controller.presentFieldSetup(&window, 1, nullptr, [](bool) {});
        FAIL() << "no error";
    } catch (const ImportExportError& error) {
        EXPECT_EQ(error.errorDescription(), "Internal misconfiguration.");
    }
    EXPECT_EQ(controller.fieldSetupViewController(), nullptr);
}

TEST(ImportExportController, FieldSetUpEditsTheBrokerAndFollowsItsChanges)
{
    QWidget window;
    window.show();
    auto broker = brokerWithOrder<TestExportBroker>({"alpha", "beta"});
    ImportExportController controller(broker);
    std::optional<bool> result;
    controller.presentFieldSetup(
        &window, 2,
        [&](int row, int column) {
            // Reads the broker's value for the field currently at table row `column` of the
            // configuration's order, at sample row `row`.
            return broker->valueForFieldName(row, controller.configuration()->fieldOrder.value(column));
        },
        [&](bool submitted) { result = submitted; });
    ImportExportFieldSetupViewController* sheet = controller.fieldSetupViewController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->mode(), ImportExportFieldSetupViewController::Mode::exporting);
    EXPECT_EQ(sheet->titlesByField().value("gamma"), "Title gamma");
    // Table row 1 holds beta and the first sample is row 0, which gives "beta-0".
    EXPECT_EQ(sheet->cellText(1, ImportExportFieldSetupViewController::example1Column), "beta-0");

    // The add button appends the one missing field. The resulting order goes straight back into
    // the broker's configuration.
    sheet->addFieldButton()->click();
    EXPECT_EQ(broker->configuration().fieldOrder, (QStringList{"alpha", "beta", "gamma"}));

    TestConfiguration fromBroker = broker->configuration();
    fromBroker.fieldOrder = {"gamma"};
    // The controller installs this callback on the broker, and calling it with a one-field order
    // reloads the sheet to one row.
    ASSERT_TRUE(broker->didChangeConfiguration);
    broker->didChangeConfiguration(fromBroker);
    EXPECT_EQ(sheet->numberOfRows(), 1);

    // Submitting reports true through the completion. The sheet is dismissed later, so the test
    // waits for the controller to drop it.
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    EXPECT_EQ(result, true);
    EXPECT_TRUE(test::spinUntil([&] { return controller.fieldSetupViewController() == nullptr; }));
}

TEST(ImportExportController, RunsEndWithTheirOutcomeAndAlertOnlyForRealErrors)
{
    struct Case {
        const char* name;
        std::function<void()> work;
        bool finished;
        QString alertText;
    };
    // Only a normal return counts as finished. A user cancellation ends the run silently. An
    // `ImportExportError` alerts with its description, and any other exception alerts with its
    // `what()` text.
    const std::vector<Case> cases{
        {"returns", [] {}, true, {}},
        {"cancelled", [] { throw Progress::UserCancelledError(); }, false, {}},
        {"run error", [] { throw ImportExportError::inconsistentColumnLayout(0, 3, 4); }, false,
         "Row 1 has 3 columns but 4 were expected."},
        {"other error", [] { throw std::runtime_error("disk full"); }, false, "disk full"},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.show();
        ImportExportController controller(brokerWithOrder<TestExportBroker>({}));
        std::optional<bool> result;
        controller.runWithProgress(&window, "Working…", c.work, [&](bool finished) { result = finished; });
        // The completion must not run inside `runWithProgress`. It arrives only after the event
        // loop turns.
        EXPECT_FALSE(result) << c.name << ": completion before the call returned";
        ASSERT_NE(controller.progressViewController(), nullptr);
        EXPECT_EQ(controller.progressViewController()->statusLabel()->text(), "Working…");
        ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); })) << c.name;
        EXPECT_EQ(*result, c.finished) << c.name;
        EXPECT_TRUE(test::spinUntil([&] { return controller.progressViewController() == nullptr; })) << c.name;
        QMessageBox* alert = controller.presentedAlert();
        if (c.alertText.isEmpty()) {
            EXPECT_EQ(alert, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(alert, nullptr) << c.name;
        EXPECT_EQ(alert->text(), c.alertText);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        ASSERT_EQ(alert->buttons().size(), 1);
        // A run error offers the error's own recovery options, which for this error is the single
        // "Cancel".
        if (std::string(c.name) == "run error") {
            EXPECT_EQ(alert->buttons().first()->text(), "Cancel");
        }
    }
}

TEST(ImportExportController, CancellingTheProgressSheetCancelsTheRun)
{
    QWidget window;
    window.show();
    ImportExportController controller(brokerWithOrder<TestExportBroker>({}));
    // Taken before the run, so the test can check cancellation afterwards. The work lambda holds
    // its own copy of the shared pointer.
    auto progress = controller.progress();
    std::optional<bool> result;
    controller.runWithProgress(
        &window, "Working…",
        [progress] {
            progress->setTotalUnitCount(100);
            // The loop ends only when `throwIfCancelled` throws. The short sleep keeps the polling
            // from spinning hard.
            while (true) {
                progress->throwIfCancelled();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        [&](bool finished) { result = finished; });
    // Waiting for the total to show as the sheet's maximum confirms that the work has started
    // before cancel is clicked.
    ASSERT_TRUE(test::spinUntil([&] { return controller.progressViewController()->maximum() == 100.0; }));
    QTest::mouseClick(controller.progressViewController()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    // Cancelling through the sheet ends the run unfinished, marks the progress cancelled and
    // raises no alert.
    EXPECT_FALSE(*result);
    EXPECT_TRUE(progress->isCancelled());
    EXPECT_EQ(controller.presentedAlert(), nullptr);
}

} // namespace
} // namespace quorvel
