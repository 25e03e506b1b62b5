#include "ImportController.h"

#include "CompressedBytes.h"
#include "EventLoop.h"
#include "ImportExportFieldSetupViewController.h"
#include "ImporterTestSupport.h"
#include "PortfolioTransactionsImporterAccessoryViewController.h"
#include "RenderCheck.h"
#include "RowDraggingTableView.h"
#include "SQLiteResultSet.h"
#include "SchemaFieldTableCellView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QPushButton>
#include <QRadioButton>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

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

// The transaction rows of the fixture's portfolio database.
int64_t storedRowCount(ImporterFixture& stored)
{
    auto& database = std::dynamic_pointer_cast<StoredPortfolioManager>(stored.manager)->database();
    auto rows = database.executeQuery(QStringLiteral("SELECT COUNT(*) AS value FROM transactions"), {});
    return rows.next() ? rows.int64ForColumn("value").value_or(-1) : -1;
}

// One import through the controller, with the open panel answered by `path`.
struct ImportRun {
    ImporterFixture ownFixture;
    ImporterFixture& fixture;
    // The run holds the importer, as the portfolio pane leaves it to the run.
    PortfolioTransactionsImporter* importer = nullptr;
    QWidget window;
    std::unique_ptr<ImportController> controller;
    std::optional<bool> result;
    QStringList panelFilters;
    QString panelTitle;
    QString panelPrompt;

    explicit ImportRun(QStringList storedOrder, bool headerRow = true, ImporterFixture* into = nullptr)
        : fixture(into ? *into : ownFixture)
    {
        window.show();
        prepare(std::move(storedOrder), headerRow);
    }

    // A new importer and controller for the portfolio, as the pane makes them for every import.
    void prepare(QStringList storedOrder, bool headerRow = true)
    {
        controller.reset();
        result.reset();
        auto made = fixture.makeImporter(false);
        importer = made.get();
        auto configuration = importer->configuration();
        configuration.fieldOrder = std::move(storedOrder);
        configuration.includesHeaderRow = headerRow;
        importer->setConfiguration(configuration);
        controller = std::make_unique<ImportController>(std::move(made));
    }

    // Imports the file with the field set-up submitted as it stands; the completion's answer.
    bool importFile(const char* name, const QByteArray& bytes)
    {
        begin(writeFile(fixture.directory, name, bytes));
        settle();
        EXPECT_NE(controller->fieldSetupViewController(), nullptr) << name;
        if (!controller->fieldSetupViewController())
            return false;
        QTest::mouseClick(controller->fieldSetupViewController()->submitButton(), Qt::LeftButton);
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); })) << name;
        return result.value_or(false);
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

    // The run ended with a false completion and no set-up sheet or alert, its sheets gone and nothing recorded
    // in the portfolio or its database.
    void expectEndedSilently()
    {
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(*result);
        EXPECT_EQ(controller->presentedAlert(), nullptr);
        EXPECT_EQ(controller->fieldSetupViewController(), nullptr);
        EXPECT_TRUE(spinUntil([&] { return controller->progressViewController() == nullptr; }));
        EXPECT_TRUE(fixture.portfolio->transactions().empty());
        EXPECT_EQ(storedRowCount(fixture), 0);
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
    const QByteArray text = "Date,Type,Amount\n2024-01-15,deposit,100\n";
    const auto compressed = [](const char* kind) {
        return QString("The file “data.csv” couldn’t be opened because it is %1, not text: Quorvel does not read "
                       "compressed data.")
            .arg(kind);
    };
    const std::vector<Case> cases{
        {"panel cancelled", std::nullopt, {}, kOrder},
        {"empty file", QByteArray("\n"), {}, kOrder},
        {"not UTF-8", QByteArray("caf\xe9,1,2\n"),
         "The file “data.csv” couldn’t be opened because it isn’t UTF-8 text.", kOrder},
        // Compressed by the programs people compress files with, named as such.
        {"gzip", gzipOf(text), compressed("gzip-compressed"), kOrder},
        {"zlib", compressedByPython("zlib", text), compressed("zlib-compressed"), kOrder},
        {"bzip2", compressedByPython("bz2", text), compressed("bzip2-compressed"), kOrder},
        // The order fitted to the file's four columns stays.
        // Refused as it is read, before the order is fitted to a column count.
        {"a record wider than any import", QByteArray("a,b\n") + QByteArray(3 << 20, ',') + "\n1,2\n",
         "The record that starts on line 2 has more than 16384 fields.", kOrder},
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

// A file of several pieces is read under the progress sheet, shown as soon as the reading starts: Cancel stops
// the reading without an alert and records nothing, and the window's next import goes ahead.
TEST(ImportController, CancellingWhileALargeFileIsReadRecordsNothingAndTheNextImportGoesAhead)
{
    ImporterFixture stored(true);
    ImportRun run(kOrder, true, &stored);
    QByteArray text = "Date,Type,Amount\n";
    while (text.size() < (3 << 20))
        text += "2024-01-15,deposit,100\n";
    const QString path = writeFile(stored.directory, "large.csv", text);

    // The reading waits after its first piece until the test has pressed Cancel.
    std::atomic<bool> firstPieceRead{false};
    QSemaphore resume;
    const auto release = qScopeGuard([&] { resume.release(); });
    auto observation = run.controller->progress()->observeCompletedUnitCount(
        [&](int64_t completed) {
            if (completed > 0 && !firstPieceRead.exchange(true))
                resume.acquire();
        },
        false);
    run.begin(path);
    ASSERT_TRUE(spinUntil([&] { return firstPieceRead.load() && run.controller->progressViewController(); }));
    ImportExportProgressViewController* sheet = run.controller->progressViewController();
    ASSERT_TRUE(spinUntil([&] { return sheet->maximum() == static_cast<double>(text.size()); }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->statusLabel()->text(), "Reading large.csv…");
    EXPECT_EQ(run.controller->fieldSetupViewController(), nullptr);
    EXPECT_FALSE(run.result) << "the reading goes on while the window takes events";

    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isIndeterminate());
    resume.release();
    run.expectEndedSilently();

    // As the pane does, a new importer and controller for the next import of the window.
    run.prepare(kOrder);
    EXPECT_TRUE(run.importFile("next.csv", "Date,Type,Amount\n2024-01-16,deposit,5\n2024-01-17,deposit,7\n"));
    EXPECT_EQ(stored.portfolio->transactions().size(), 2u);
    EXPECT_EQ(storedRowCount(stored), 2);
}

// Cancel ends the run at every moment of the reading: when the file's size is known, after a piece, after its
// last piece, and when the reading has returned while the main thread was busy, so that the Cancel is taken
// before the sheet's end that the reading queued. No set-up sheet follows, nothing is recorded, no alert is
// shown. Without a Cancel the run goes on from the same moment and records what it read.
TEST(ImportController, CancelEndsTheRunAtEveryMomentOfTheReading)
{
    // Rows padded by an ignored column, so that the file is four pieces of a few hundred rows.
    QByteArray text = "Date,Type,Amount,Padding\n";
    const QByteArray padding(4000, 'x');
    int rows = 0;
    for (; text.size() < (3 << 20) + 1000; ++rows)
        text += "2024-01-15,deposit,1," + padding + "\n";
    const auto size = static_cast<int64_t>(text.size());

    enum class Moment { sizeKnown, afterAPiece, afterTheLastPiece, readingReturned };
    struct Case {
        const char* what;
        Moment moment;
        bool cancelled;
    };
    const std::vector<Case> cases{
        {"size known", Moment::sizeKnown, true},
        {"after a piece", Moment::afterAPiece, true},
        {"after the last piece", Moment::afterTheLastPiece, true},
        {"reading returned, main thread busy", Moment::readingReturned, true},
        {"no Cancel, main thread busy as the reading returns", Moment::readingReturned, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImporterFixture stored(true);
        const QStringList order{"tradeDate", "type", "cashAmount", ""};
        ImportRun run(order, true, &stored);
        const QString path = writeFile(stored.directory, "large.csv", text);
        const std::shared_ptr<Progress>& progress = run.controller->progress();

        // The reading waits at the moment until the test lets it go on.
        std::atomic<bool> reached{false};
        QSemaphore resume;
        const auto release = qScopeGuard([&] { resume.release(); });
        const auto pauseIf = [&](bool atMoment) {
            if (atMoment && !reached.exchange(true))
                resume.acquire();
        };
        const Moment pausedAt = c.moment == Moment::readingReturned ? Moment::afterTheLastPiece : c.moment;
        auto totalObservation = progress->observeTotalUnitCount(
            [&](int64_t total) { pauseIf(pausedAt == Moment::sizeKnown && total == size); }, false);
        auto completedObservation = progress->observeCompletedUnitCount(
            [&](int64_t completed) {
                pauseIf((pausedAt == Moment::afterAPiece && completed > 0 && completed < size) ||
                        (pausedAt == Moment::afterTheLastPiece && completed == size));
            },
            false);
        run.begin(path);
        ASSERT_TRUE(spinUntil([&] { return reached.load(); }));
        ImportExportProgressViewController* sheet = run.controller->progressViewController();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->statusLabel()->text(), "Reading large.csv…");

        if (c.moment == Moment::readingReturned) {
            // Busy on the main thread, taking no events, until the reading has returned and let go of the
            // progress, and a while more: the sheet's end is queued behind what the user pressed.
            resume.release();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (progress.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(progress.use_count(), 1) << "the reading did not return";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_EQ(run.controller->progressViewController(), sheet);
            if (c.cancelled)
                QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
            resume.release();
        }
        run.settle();

        if (!c.cancelled) {
            ASSERT_NE(run.controller->fieldSetupViewController(), nullptr);
            QTest::mouseClick(run.controller->fieldSetupViewController()->submitButton(), Qt::LeftButton);
            ASSERT_TRUE(spinUntil([&] { return run.result.has_value(); }, std::chrono::seconds(60)));
            EXPECT_TRUE(*run.result);
            EXPECT_EQ(stored.portfolio->transactions().size(), static_cast<std::size_t>(rows));
            EXPECT_EQ(run.controller->presentedAlert(), nullptr);
            continue;
        }
        run.expectEndedSilently();
        EXPECT_EQ(run.importer->configuration().fieldOrder, order);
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
    // The sheet that showed the reading is gone, and no run followed.
    EXPECT_TRUE(spinUntil([&] { return run.controller->progressViewController() == nullptr; }));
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
    EXPECT_EQ(run.controller->presentedAlert()->text(),
              "Problem on line 3: The date “2021-02-30” does not exist: in the "
              "order “y M d” it is day 30 of February 2021, which has 28 days.");
    EXPECT_TRUE(run.fixture.portfolio->transactions().empty());
}

// A refusal of the ledger names the line of the row it concerns and says why in the ledger's own words; an
// entry recorded before that the file would break is named by its date, with the ledger's reason below.
TEST(ImportController, ALedgerRefusalNamesTheRefusedRowAndTheLedgersReason)
{
    const QStringList order{"type", "tradeDate", "symbol", "numberOfShares", "cashAmount"};
    const QByteArray header = "Type,Date,Symbol,Shares,Amount\n";
    struct Case {
        const char* what;
        QByteArray recordedBefore; // rows of a file imported first
        QByteArray rows;
        QString text;
        QString informativeText;
    };
    const std::vector<Case> cases{
        {"the second row",
         {},
         "deposit,2023-12-01,,,10\nwithdrawal,2023-12-02,,,20\ndeposit,2023-12-03,,,5\n",
         "Problem on line 3: Insufficient cash. The transaction requires €20.00 but only €10.00 is on hand.",
         {}},
        {"the third row, a dividend from another share count",
         {},
         "deposit,2023-12-01,,,1000\nbuy,2023-12-02,XYZ,10,500\ndividend,2023-12-03,XYZ,5,2\n"
         "deposit,2023-12-04,,,1\n",
         QString::fromUtf8("Problem on line 4: The transaction declares a dividend from 5\u00A0shares of XYZ but 10 "
                           "are held."),
         {}},
        {"the last row",
         {},
         "deposit,2023-12-01,,,100\nbuy,2023-12-02,XYZ,10,50\nsell,2023-12-03,XYZ,20,10\n",
         QString::fromUtf8("Problem on line 4: Insufficient shares. The transaction requires 20\u00A0shares of XYZ "
                           "but 10 are held."),
         {}},
        {"an entry recorded before, broken by the row settled nearest before it",
         "deposit,2023-12-01,,,100\nwithdrawal,2023-12-10,,,100\n",
         "deposit,2023-11-30,,,5\nwithdrawal,2023-12-05,,,50\n",
         "Problem on line 3: This change would violate a transaction settled on Dec 10, 2023.",
         "Insufficient cash. The transaction requires €100.00 but only €55.00 is on hand."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImporterFixture stored(true, "EUR");
        ImportRun run(order, true, &stored);
        if (!c.recordedBefore.isEmpty()) {
            ASSERT_TRUE(run.importFile("before.csv", header + c.recordedBefore));
        }
        const auto entriesBefore = stored.portfolio->transactions();
        const int64_t rowsBefore = storedRowCount(stored);

        run.prepare(order);
        EXPECT_FALSE(run.importFile("refused.csv", header + c.rows));
        const QPointer<QMessageBox> alert = run.controller->presentedAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->text(), c.text);
        EXPECT_EQ(alert->informativeText(), c.informativeText);
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons().first()->text(), "Cancel");
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        EXPECT_TRUE(spinUntil([&] { return !alert || !alert->isVisible(); }));
        // Nothing of the file is recorded, in memory or in the database.
        EXPECT_EQ(stored.portfolio->transactions(), entriesBefore);
        EXPECT_EQ(storedRowCount(stored), rowsBefore);

        // The next import goes ahead.
        run.prepare(order);
        EXPECT_TRUE(run.importFile("next.csv", header + "deposit,2024-01-02,,,1\n"));
        EXPECT_EQ(stored.portfolio->transactions().size(), entriesBefore.size() + 1);
        EXPECT_EQ(storedRowCount(stored), rowsBefore + 1);
    }
}

} // namespace

// The field set-up of a file with a column for every field, at the smallest size the sheet takes once the date
// format's refusal is shown under the options: every field's name shows whole in its row's pop-up, and no control
// lies over another or beyond the sheet.
TEST(ImportController, TheFieldSetUpShowsEveryNameAndControlWholeAtItsSmallestSize)
{
    PortfolioTransactionsImporterAccessoryViewController::installAsImporterAccessory();
    const auto uninstall = qScopeGuard([] { PortfolioTransactionsImporter::setAccessoryFactory(nullptr); });
    ImportRun run({});
    run.begin(writeFile(run.fixture.directory, "all.csv",
                        "Transaction Type,Trade Date,Settlement Date,Symbol/Description,Number of Shares,Shares Net,"
                        "Cash Amount,Transaction Currency,Exchange Rate,Equivalent Amount,Cost Base Added,Notes,Extra\n"
                        "Buy,2024-01-02,2024-01-04,ACME,10,10,-1234.5,USD,1,-1234.5,,Monthly plan,x\n"));
    run.settle();
    ImportExportFieldSetupViewController* setup = run.controller->fieldSetupViewController();
    ASSERT_NE(setup, nullptr);
    auto* accessory =
        qobject_cast<PortfolioTransactionsImporterAccessoryViewController*>(setup->accessoryViewController());
    ASSERT_NE(accessory, nullptr);
    accessory->dateFormatCustomButton()->click();
    accessory->dateFormatCustomTextField()->setText("dd.MM.YYYY");
    emit accessory->dateFormatCustomTextField()->editingFinished();
    QWidget* sheet = setup->window();
    sheet->resize(1, 1); // as small as the user can make it
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QCoreApplication::processEvents();
    keepPicture(grabWindow(sheet), "import-field-setup-smallest");

    // Every row's field, its name whole in the pop-up's face, with the row scrolled into view.
    QTableView* table = setup->fieldsTableView();
    QStringList names;
    std::vector<std::string> faults;
    for (int row = 0; row < setup->numberOfRows(); ++row) {
        table->scrollTo(table->model()->index(row, ImportExportFieldSetupViewController::fieldColumn));
        QCoreApplication::processEvents();
        QComboBox* popUp = setup->fieldCell(row)->fieldsPopUpButton();
        names << popUp->currentText();
        QStyleOptionComboBox option;
        option.initFrom(popUp);
        const QRect face =
            popUp->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popUp);
        if (popUp->fontMetrics().horizontalAdvance(popUp->currentText()) > face.width())
            faults.push_back("row " + std::to_string(row + 1) + ": \"" + popUp->currentText().toStdString() +
                             "\" is wider than the pop-up's face");
        const QRect area =
            rectInWindow(popUp, popUp->rect()).intersected(rectInWindow(table->viewport(), table->viewport()->rect()));
        if (!showsText(grabWindow(sheet), area, popUp->currentText(), popUp->font()))
            faults.push_back("row " + std::to_string(row + 1) + ": \"" + popUp->currentText().toStdString() +
                             "\" is not drawn whole");
        // Its list, each item's name whole: an item cut in the middle ("Symbol/…ription") keeps most of its glyphs
        // and matches the whole name only about 0.8.
        popUp->showPopup();
        QAbstractItemView* list = popUp->view();
        spinUntil([&] { return list->isVisible(); });
        const QImage listPicture = list->window()->grab().toImage();
        if (row == 3)
            keepPicture(listPicture, "import-field-setup-list");
        for (int item = 0; item < popUp->count(); ++item) {
            const QModelIndex index = list->model()->index(item, 0);
            const QVariant itemFont = index.data(Qt::FontRole);
            const QRect rect = list->visualRect(index).translated(list->viewport()->mapTo(list->window(), QPoint()));
            if (textMatch(listPicture, rect, popUp->itemText(item),
                          itemFont.canConvert<QFont>() ? itemFont.value<QFont>() : list->font()) < 0.9)
                faults.push_back("row " + std::to_string(row + 1) + ": the list cuts \"" +
                                 popUp->itemText(item).toStdString() + "\"");
        }
        popUp->hidePopup();
    }
    EXPECT_TRUE(names.contains("Symbol/Description")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Ignore Field 13")) << names.join(", ").toStdString();

    // The controls outside the table, each whole in the sheet, clear of the others and showing its text.
    std::vector<QWidget*> controls{table};
    for (QWidget* widget : sheet->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QLineEdit*>(widget) || (label && !label->text().isEmpty());
        if (control && widget->isVisible() && !table->isAncestorOf(widget))
            controls.push_back(widget);
    }
    const auto describe = [](QWidget* control) {
        const auto shown = shownControlTexts(control->parentWidget());
        const auto own = std::find_if(shown.begin(), shown.end(), [&](const auto& c) { return c.first == control; });
        return std::string(control->metaObject()->className()) +
               (own != shown.end() ? " \"" + own->second.front().first.toStdString() + "\"" : std::string());
    };
    for (size_t i = 0; i < controls.size(); ++i) {
        const QRect area = rectInWindow(controls[i], controls[i]->rect());
        if (!sheet->rect().contains(area))
            faults.push_back(describe(controls[i]) + " reaches beyond the sheet");
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (area.intersects(rectInWindow(controls[j], controls[j]->rect())))
                faults.push_back(describe(controls[i]) + " overlaps " + describe(controls[j]));
    }
    const QImage picture = grabWindow(sheet);
    const auto wrapped = [](QWidget* widget) -> std::optional<TextPieces> {
        const auto* label = qobject_cast<QLabel*>(widget);
        if (!label || !label->wordWrap())
            return std::nullopt;
        return wrappedLabelLines(label);
    };
    for (const std::string& fault : controlsNotShowingTheirText(picture, accessory, wrapped))
        faults.push_back(fault);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             setup->importHasHeaderRowCheckboxButton(), setup->submitButton(), setup->cancelButton()})
        if (!showsText(picture, rectInWindow(button, button->rect()), button->text(), button->font()))
            faults.push_back(describe(button) + " is not drawn whole");
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    QTest::mouseClick(setup->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return run.result.has_value(); }));
}
