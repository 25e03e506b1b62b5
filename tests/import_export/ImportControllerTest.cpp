#include "ImportController.h"

#include "EventLoop.h"
#include "ImporterTestSupport.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

QString writeFile(const QTemporaryDir& directory, const char* name, const QByteArray& bytes)
{
    const QString path = directory.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// One import through the controller, with the open panel answered by `path`.
struct ImportRun {
    ImporterFixture fixture;
    // The run holds the importer, as the portfolio pane leaves it to the run.
    PortfolioTransactionsImporter* importer = nullptr;
    QWidget window;
    std::unique_ptr<ImportController> controller;
    std::optional<bool> result;
    QStringList panelFilters;
    QString panelTitle;
    QString panelPrompt;

    explicit ImportRun(QStringList storedOrder, bool headerRow = true)
    {
        auto made = fixture.makeImporter(false);
        importer = made.get();
        auto configuration = importer->configuration();
        configuration.fieldOrder = std::move(storedOrder);
        configuration.includesHeaderRow = headerRow;
        importer->setConfiguration(configuration);
        window.show();
        controller = std::make_unique<ImportController>(std::move(made));
    }
    ~ImportRun()
    {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void begin(std::optional<QString> path)
    {
        controller->filePanelChooser = [this, path](QFileDialog& panel) {
            panelFilters = panel.mimeTypeFilters();
            panelTitle = panel.windowTitle();
            panelPrompt = panel.labelText(QFileDialog::Accept);
            return path;
        };
        controller->beginImport(&window, [this](bool committed) { result = committed; });
        EXPECT_FALSE(result) << "completion before the call returned";
    }

    // Waits until the field set-up sheet, an alert or the completion shows up.
    void settle()
    {
        spinUntil([&] { return controller->fieldSetupViewController() || controller->presentedAlert() || result; });
    }
};

const QStringList kOrder{"tradeDate", "type", "cashAmount"};

TEST(ImportController, ImportsTheChosenFileAfterTheFieldSetUp)
{
    ImportRun run(kOrder);
    const QString path = writeFile(run.fixture.directory, "ledger.csv",
                                   "Date,Type,Amount\n2024-01-15,deposit,100\n2024-01-16,deposit,5\n");
    run.begin(path);
    run.settle();
    EXPECT_EQ(run.panelTitle, "Import");
    EXPECT_EQ(run.panelPrompt, "Import");
    ASSERT_FALSE(run.panelFilters.isEmpty());
    EXPECT_EQ(run.panelFilters.first(), "text/csv");

    ImportExportFieldSetupViewController* sheet = run.controller->fieldSetupViewController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->mode(), ImportExportFieldSetupViewController::Mode::importing);
    // The samples are the file's records; with the header row on, the examples start after it.
    EXPECT_EQ(sheet->cellText(0, ImportExportFieldSetupViewController::example1Column), "2024-01-15");
    EXPECT_EQ(sheet->cellText(2, ImportExportFieldSetupViewController::example2Column), "5");
    EXPECT_TRUE(run.fixture.portfolio->transactions().empty()) << "nothing is recorded before the run";

    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return run.result.has_value(); }));
    EXPECT_TRUE(*run.result);
    ASSERT_EQ(run.fixture.portfolio->transactions().size(), 2u);
    EXPECT_EQ(run.fixture.portfolio->transactions()[0]->basic.tradeDate, Calendar().startOfDay(day(2024, 1, 15)));
    EXPECT_EQ(run.controller->presentedAlert(), nullptr);
    EXPECT_TRUE(spinUntil([&] { return run.controller->progressViewController() == nullptr; }));
}

TEST(ImportController, FilesThatCannotBeImportedEndWithTheirAlertAndNoSetUp)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes; // none: the panel is cancelled
        QString alertText;               // empty: no alert
        QStringList orderAfter;
    };
    const std::vector<Case> cases{
        {"panel cancelled", std::nullopt, {}, kOrder},
        {"empty file", QByteArray("\n"), {}, kOrder},
        {"not UTF-8", QByteArray("caf\xe9,1,2\n"),
         "The file “data.csv” couldn’t be opened because it isn’t UTF-8 text.", kOrder},
        // The order fitted to the file's four columns stays.
        {"column count",
         QByteArray("a,b,c,d\n1,2,3\n1,2,3,4\n"),
         "Row 2 has 3 columns but 4 were expected.",
         {"tradeDate", "type", "cashAmount", "settlementDate"}},
    };
    for (const Case& c : cases) {
        ImportRun run(kOrder);
        std::optional<QString> path;
        if (c.bytes)
            path = writeFile(run.fixture.directory, "data.csv", *c.bytes);
        run.begin(path);
        run.settle();
        EXPECT_EQ(run.controller->fieldSetupViewController(), nullptr) << c.what;
        if (!c.alertText.isEmpty()) {
            QMessageBox* alert = run.controller->presentedAlert();
            ASSERT_NE(alert, nullptr) << c.what;
            EXPECT_EQ(alert->text(), c.alertText) << c.what;
            EXPECT_FALSE(run.result) << c.what << ": completion before the alert ended";
            ASSERT_EQ(alert->buttons().size(), 1);
            QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        } else {
            EXPECT_EQ(run.controller->presentedAlert(), nullptr) << c.what;
        }
        ASSERT_TRUE(spinUntil([&] { return run.result.has_value(); })) << c.what;
        EXPECT_FALSE(*run.result) << c.what;
        EXPECT_EQ(run.importer->configuration().fieldOrder, c.orderAfter) << c.what;
    }
}

TEST(ImportController, CancellingTheFieldSetUpRestoresTheOptionsAndImportsNothing)
{
    ImportRun run({"type", "tradeDate"});
    run.begin(writeFile(run.fixture.directory, "f.csv", "2024-01-02,deposit,100\n"));
    run.settle();
    ImportExportFieldSetupViewController* sheet = run.controller->fieldSetupViewController();
    ASSERT_NE(sheet, nullptr);
    // While the sheet is up the order is fitted to the file's three columns.
    EXPECT_EQ(run.importer->configuration().fieldOrder.size(), 3);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return run.result.has_value(); }));
    EXPECT_FALSE(*run.result);
    EXPECT_EQ(run.importer->configuration().fieldOrder, (QStringList{"type", "tradeDate"}));
    EXPECT_TRUE(run.fixture.portfolio->transactions().empty());
    EXPECT_EQ(run.controller->progressViewController(), nullptr);
}

TEST(ImportController, ARefusedRecordIsNamedByItsLineAndNothingIsRecorded)
{
    ImportRun run(kOrder);
    run.begin(
        writeFile(run.fixture.directory, "f.tsv", "Date\tType\tAmount\n2024-01-02\tdeposit\t1\n2024-01-03\tSwap\t1\n"));
    run.settle();
    ASSERT_NE(run.controller->fieldSetupViewController(), nullptr);
    QTest::mouseClick(run.controller->fieldSetupViewController()->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return run.result.has_value(); }));
    EXPECT_FALSE(*run.result);
    ASSERT_NE(run.controller->presentedAlert(), nullptr);
    EXPECT_EQ(run.controller->presentedAlert()->text(),
              "Problem on line 3: Transaction type “swap” is not understood.");
    EXPECT_EQ(run.controller->presentedAlert()->buttons().first()->text(), "Cancel");
    EXPECT_TRUE(run.fixture.portfolio->transactions().empty());
    // A failed run keeps the set-up but does not remember the file's delimiter.
    EXPECT_EQ(run.importer->configuration().fieldDelimiter, ImportExportFieldDelimiter::comma);
}

// A day that does not exist is not read as another one: the alert names its line and text.
TEST(ImportController, AnImpossibleDayIsNamedByItsLineAndNothingIsRecorded)
{
    ImportRun run(kOrder);
    run.begin(writeFile(run.fixture.directory, "f.tsv",
                        "Date\tType\tAmount\n2021-02-27\tdeposit\t1\n2021-02-30\tdeposit\t1\n"));
    run.settle();
    ASSERT_NE(run.controller->fieldSetupViewController(), nullptr);
    QTest::mouseClick(run.controller->fieldSetupViewController()->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return run.result.has_value(); }));
    EXPECT_FALSE(*run.result);
    ASSERT_NE(run.controller->presentedAlert(), nullptr);
    EXPECT_EQ(run.controller->presentedAlert()->text(), "Problem on line 3: The date “2021-02-30” does not exist.");
    EXPECT_TRUE(run.fixture.portfolio->transactions().empty());
}

} // namespace
