/*
 * Tests run ExportController end to end against a fake broker. Each run shows a window and starts
 * an export. The save panel is answered either through a replaceable chooser function or through
 * the real panel's widgets and key presses. The test then spins the event loop until the
 * completion callback reports whether a file was written. The checks read the file back for
 * quoting, delimiters, header rows and progress counts. They also confirm that accessory and field
 * set-up edits reach the broker at once but stay only when the panel is confirmed, and that
 * cancelled or failed runs leave an earlier file untouched and nothing else behind.
 */
#include "ExportController.h"

#include "ColumnRenderCheck.h"
#include "EventLoop.h"
#include "ExportSaveAccessoryViewController.h"
#include "ImportExportFieldSetupViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <atomic>

namespace quorvel {

// Three fields; gamma never has a value, so it exports as an empty quoted cell.
enum class ExportTestField { alpha, beta, gamma };

// Gives the schema the fields in this order and the raw names that the broker's fieldOrder strings
// such as "alpha" and "beta" select.
template <> struct ImportExportSchema<ExportTestField> {
    static std::span<const ExportTestField> allCases()
    {
        static constexpr std::array cases{ExportTestField::alpha, ExportTestField::beta, ExportTestField::gamma};
        return cases;
    }
    static QString rawValue(ExportTestField field)
    {
        switch (field) {
        case ExportTestField::alpha:
            return "alpha";
        case ExportTestField::beta:
            return "beta";
        case ExportTestField::gamma:
            return "gamma";
        }
        // Reached only for a value outside the three enumerators, which then gets an empty name.
        return {};
    }
};

namespace {

struct Config : ImportExportConfigurationValue<Config> {
    // Equality compares only what sharedMembersEqual compares; Config adds no members of its own.
    friend bool operator==(const Config& a, const Config& b) { return a.sharedMembersEqual(b); }
};

// Cells "alpha-0", …; beta holds a quote and a comma. It cancels the given progress when asked for the row
// `cancelAtRow`.
class Broker : public ExportBrokerOf<ExportTestField, Config> {
public:
    // The order becomes the configuration's fieldOrder, which decides which columns are written
    // and in what sequence.
    explicit Broker(int64_t items, QStringList order) : m_items(items)
    {
        m_configuration.fieldOrder = std::move(order);
    }

    const Config& configuration() const override { return m_configuration; }
    void setConfiguration(const Config& configuration) override { m_configuration = configuration; }
    // The header row shows these titles, for example "Title alpha".
    QString columnTitle(ExportTestField field) const override { return "Title " + fieldName(field); }
    std::optional<QString> defaultFilename() const override { return "Holdings.csv"; }
    // The panel shows this text in its messageLabel.
    std::optional<QString> titleForSavePanel() const override { return "Exporting 3 holdings."; }
    int64_t totalNumberOfItems() const override { return m_items; }
    std::optional<QString> value(int64_t row, ExportTestField field) const override
    {
        // The cancel happens while the export is asking for cells, so the controller meets it
        // mid-run rather than before it starts.
        if (row == cancelAtRow)
            if (const auto progress = progressToCancel.lock())
                progress->cancel();
        if (field == ExportTestField::beta)
            return QStringLiteral("b\"%1,").arg(row);
        if (field == ExportTestField::gamma)
            return std::nullopt;
        return QStringLiteral("%1-%2").arg(fieldName(field)).arg(row);
    }
    std::optional<Rows> trailingRows() const override { return std::nullopt; }

    // -1 matches no row, so by default nothing is cancelled.
    std::atomic<int64_t> cancelAtRow = -1;
    // Weak, so the broker does not keep the controller's progress alive; lock gives null once it
    // is gone.
    std::weak_ptr<Progress> progressToCancel;

private:
    int64_t m_items;
    Config m_configuration;
};

// An unreadable or absent file gives the marker "<missing>", so it compares differently from an
// empty file.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One export through the controller; the save panel is answered by `choose`.
struct ExportRun {
    // Each run writes into its own temporary folder, which is removed when the run is destroyed.
    QTemporaryDir directory;
    std::shared_ptr<Broker> broker;
    // The window the panel is presented on; savedThroughThePanel finds the panel among its
    // children.
    QWidget window;
    std::unique_ptr<ExportController> controller;
    // Empty until the completion callback runs; then it holds whether a file was written.
    std::optional<bool> result;
    // Set only if the controller actually calls the chooser.
    bool panelShown = false;

    explicit ExportRun(int64_t items, QStringList order = {"alpha", "beta"})
        : broker(std::make_shared<Broker>(items, std::move(order)))
    {
        window.show();
        controller = std::make_unique<ExportController>(broker);
    }

    QString path(const char* name) const { return directory.filePath(QString::fromLatin1(name)); }

    void begin(std::function<std::optional<QString>(QFileDialog&)> choose)
    {
        // Replaces the panel step: the test inspects the configured QFileDialog and returns a path
        // to save to, or nullopt as a cancelled panel.
        controller->filePanelChooser = [this, choose](QFileDialog& panel) {
            panelShown = true;
            return choose(panel);
        };
        controller->beginExport(&window, [this](bool written) { result = written; });
        // Completion must come later from the event loop, so result is still empty right after
        // beginExport returns.
        EXPECT_FALSE(result) << "completion before the call returned";
        // Spins the event loop until the callback has set result; the check fails if it never
        // does.
        EXPECT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    }
};

TEST(ExportController, WritesTheChosenFileUnderTheProgressSheet)
{
    ExportRun run(10);
    // Progress has one unit more than the items: 10 rows give 11 units, all of them complete after
    // the run.
    EXPECT_EQ(run.controller->progress()->totalUnitCount(), 11);
    const QString path = run.path("out.csv");
    run.begin([&](QFileDialog& panel) -> std::optional<QString> {
        EXPECT_EQ(panel.windowTitle(), "Export");
        EXPECT_EQ(panel.labelText(QFileDialog::Accept), "Export");
        // CSV is the first filter and TSV the second, matching the comma delimiter set by default.
        EXPECT_EQ(panel.mimeTypeFilters().value(0), "text/csv");
        EXPECT_EQ(panel.mimeTypeFilters().value(1), "text/tab-separated-values");
        const auto* message = panel.findChild<QLabel*>("messageLabel");
        EXPECT_TRUE(message && message->text() == "Exporting 3 holdings.");
        // The accessory exists only while the panel is up and is released after the run.
        EXPECT_NE(run.controller->saveAccessoryViewController(), nullptr);
        return path;
    });
    EXPECT_TRUE(*run.result);
    EXPECT_EQ(run.controller->saveAccessoryViewController(), nullptr);
    const QByteArray text = contents(path);
    // Titles form a quoted header row, lines end in CRLF, every cell is quoted, and beta's quote
    // is doubled while its comma stays inside the quotes.
    EXPECT_TRUE(text.startsWith("\"Title alpha\",\"Title beta\"\r\n\"alpha-0\",\"b\"\"0,\"\r\n")) << text.toStdString();
    // 11 line ends: one header plus 10 rows, with no trailing rows because the broker gives none.
    EXPECT_EQ(text.count("\r\n"), 11);
    EXPECT_TRUE(text.endsWith("\"alpha-9\",\"b\"\"9,\"\r\n"));
    EXPECT_EQ(run.controller->progress()->completedUnitCount(), 11);
}

TEST(ExportController, SavePanelShowsItsFilesAndPlacesWhole)
{
    ExportRun run(3);
    QFile existing(run.path("2024 transactions.csv"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // A non-empty file, so the size column has text to show.
    existing.write(QByteArray(20480, 'x'));
    existing.close();
    std::vector<std::string> faults;
    run.begin([&](QFileDialog& panel) -> std::optional<QString> {
        panel.setDirectory(run.directory.path());
        panel.show();
        auto* files = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* places = panel.findChild<QListView*>(QStringLiteral("sidebar"));
        // Looking widgets up by object name works only on Qt's own non-native dialog; otherwise
        // the fault is recorded.
        if (!files || !places) {
            faults.push_back("not Qt's own dialog");
            return std::nullopt;
        }
        // The file system model fills in asynchronously, so the test waits until it lists the one
        // file.
        test::spinUntil([&] { return files->model()->rowCount(files->rootIndex()) == 1; });
        // Name, size, type and date of the file: the name may give way, the rest not.
        faults = test::textsCutInColumns(files, files->header(), {1, 2, 3}, QStringLiteral("save-panel"));
        // Checks each sidebar place in a picture of the panel to see that its text is drawn uncut;
        // found holds what was seen instead.
        const QImage picture = test::grabWindow(&panel);
        for (int row = 0; row < places->model()->rowCount(); ++row) {
            const QModelIndex index = places->model()->index(row, 0);
            QString found;
            if (!test::showsWholeText(picture, test::rectInWindow(places->viewport(), places->visualRect(index)),
                                      index.data().toString(), places->font(), &found))
                faults.push_back(("place " + index.data().toString() + ": " + found).toStdString());
        }
        // Returning nullopt cancels the panel; this test checks only what the panel shows.
        return std::nullopt;
    });
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// With zero items the run ends with false and the chooser is never called.
TEST(ExportController, NothingToExportShowsNoPanel)
{
    ExportRun run(0);
    run.begin([](QFileDialog&) { return std::optional<QString>("/nowhere"); });
    EXPECT_FALSE(run.panelShown);
    EXPECT_FALSE(*run.result);
}

TEST(ExportController, AccessoryEditsHoldOnlyWhenThePanelIsConfirmed)
{
    // The same edits run twice, first with the panel cancelled and then confirmed.
    for (const bool confirm : {false, true}) {
        ExportRun run(2);
        const QString path = run.path("out.tsv");
        run.begin([&](QFileDialog& panel) -> std::optional<QString> {
            ExportSaveAccessoryViewController* accessory = run.controller->saveAccessoryViewController();
            if (!accessory || !panel.isAncestorOf(accessory)) {
                ADD_FAILURE() << "the accessory is not in the panel";
                return std::nullopt;
            }
            // Accessory edits reach the broker at once while the panel is open, and choosing tabs
            // moves the TSV filter to the front.
            accessory->delimitByTabsButton()->click();
            accessory->headerRowCheckboxButton()->click();
            EXPECT_EQ(panel.mimeTypeFilters().value(0), "text/tab-separated-values");
            EXPECT_EQ(run.broker->configuration().fieldDelimiter, ImportExportFieldDelimiter::tab);
            EXPECT_FALSE(run.broker->configuration().includesHeaderRow);
            if (!confirm)
                return std::nullopt;
            return path;
        });
        EXPECT_EQ(*run.result, confirm);
        // After a cancel the broker is back to commas with a header row; after confirming, the
        // edits stay.
        EXPECT_EQ(run.broker->configuration().fieldDelimiter,
                  confirm ? ImportExportFieldDelimiter::tab : ImportExportFieldDelimiter::comma);
        EXPECT_EQ(run.broker->configuration().includesHeaderRow, !confirm);
        if (confirm)
            EXPECT_EQ(contents(path), "\"alpha-0\"\t\"b\"\"0,\"\r\n\"alpha-1\"\t\"b\"\"1,\"\r\n");
        else
            EXPECT_FALSE(QFile::exists(path));
    }
}

// The field set-up sheet is opened from the accessory twice, cancelled the first time and
// submitted the second.
TEST(ExportController, FieldSetUpFromTheSavePanelIsUndoneWhenCancelled)
{
    ExportRun run(1);
    const QString path = run.path("out.csv");
    run.begin([&](QFileDialog&) -> std::optional<QString> {
        ExportSaveAccessoryViewController* accessory = run.controller->saveAccessoryViewController();
        for (const bool submit : {false, true}) {
            accessory->configureFieldsButton()->click();
            ImportExportFieldSetupViewController* sheet = run.controller->fieldSetupViewController();
            if (!sheet) {
                ADD_FAILURE() << "no field set-up";
                return std::nullopt;
            }
            // The sheet's second row, beta, previews the raw cell of item 0 without CSV quoting.
            EXPECT_EQ(sheet->cellText(1, ImportExportFieldSetupViewController::example1Column), "b\"0,");
            // Adding a field changes the broker's configuration immediately, before the sheet is
            // closed.
            sheet->addFieldButton()->click();
            const QStringList added{"alpha", "beta", "gamma"};
            EXPECT_EQ(run.broker->configuration().fieldOrder, added);
            // The accessory follows the edit.
            EXPECT_EQ(accessory->configuration()->fieldOrder, added);
            (submit ? sheet->submitButton() : sheet->cancelButton())->click();
            // Cancel restores the order from before the sheet opened; submit keeps the added
            // field.
            EXPECT_EQ(run.broker->configuration().fieldOrder, submit ? added : QStringList({"alpha", "beta"}));
            // Waits for the sheet to close before it is opened again.
            test::spinUntil([&] { return run.controller->fieldSetupViewController() == nullptr; });
        }
        return path;
    });
    EXPECT_TRUE(*run.result);
    // gamma's absent value is written as an empty quoted cell.
    EXPECT_EQ(contents(path), "\"Title alpha\",\"Title beta\",\"Title gamma\"\r\n\"alpha-0\",\"b\"\"0,\",\"\"\r\n");
}

TEST(ExportController, CancelledOrFailedRunsLeaveNoPartialFile)
{
    struct Case {
        const char* what;
        bool cancel;
        bool existingFile;
        bool alert;
    };
    // One run is cancelled while writing over an existing file; the other aims at a folder that
    // does not exist, so it cannot be written and raises an alert.
    for (const Case& c : std::vector<Case>{{"cancelled", true, true, false}, {"unwritable", false, false, true}}) {
        ExportRun run(50);
        QString path = run.path("out.csv");
        if (c.existingFile) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old");
        } else {
            path = run.path("missing-folder/out.csv");
        }
        if (c.cancel) {
            // The broker cancels the run from inside value when it is asked for row 5.
            run.broker->progressToCancel = run.controller->progress();
            run.broker->cancelAtRow = 5;
        }
        run.begin([&](QFileDialog&) { return std::optional<QString>(path); });
        EXPECT_FALSE(*run.result) << c.what;
        // The old file keeps its bytes, and the missing path stays missing.
        EXPECT_EQ(contents(path), c.existingFile ? QByteArray("old") : QByteArray("<missing>")) << c.what;
        // Only the expected files are in the folder, so the run has not left any partial output
        // under another name.
        EXPECT_EQ(QDir(run.directory.path()).entryList(QDir::Files),
                  c.existingFile ? QStringList{"out.csv"} : QStringList{})
            << c.what << ": no temporary file is left";
        EXPECT_EQ(run.controller->presentedAlert() != nullptr, c.alert) << c.what;
        if (c.cancel) {
            // The run stopped early: fewer than 10 of the 51 units are complete.
            EXPECT_LT(run.controller->progress()->completedUnitCount(), 10) << c.what;
        }
    }
}

// Saves through the save panel itself, as a user does: the name typed over the proposed one, the file type moved
// `typeSteps` places down its list with the arrow key, then Return. Answers a question to replace a file with
// Yes and counts it in `replaceQuestions`. Gives the file names of the folder once the run has ended.
QStringList savedThroughThePanel(ExportRun& run, const QString& typed, int typeSteps = 0,
                                 int* replaceQuestions = nullptr)
{
    // No chooser is set here, so the controller shows its real panel.
    run.controller->beginExport(&run.window, [&run](bool written) { run.result = written; });
    QFileDialog* panel = nullptr;
    // The panel is looked up among the window's children, and the test waits until it is visible.
    if (!test::spinUntil([&] { return (panel = run.window.findChild<QFileDialog*>()) && panel->isVisible(); })) {
        ADD_FAILURE() << "no save panel";
        return {};
    }
    panel->setDirectory(run.directory.path());
    auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
    auto* types = panel->findChild<QComboBox*>("fileTypeCombo");
    if (!name || !types) {
        ADD_FAILURE() << "the panel has no name field or type list";
        return {};
    }
    for (int i = 0; i < typeSteps; ++i)
        QTest::keyClick(types, Qt::Key_Down);
    name->setFocus();
    // Ctrl+A selects the proposed name, so the typed text replaces it.
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, typed);
    // The replace question is modal and can block inside the Return key press, so it is answered
    // from a timer that fires every 20 ms inside that modal loop.
    QTimer replace;
    QObject::connect(&replace, &QTimer::timeout, [&] {
        if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            if (QAbstractButton* yes = question->button(QMessageBox::Yes)) {
                if (replaceQuestions)
                    ++*replaceQuestions;
                yes->click();
            }
    });
    replace.start(20);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(test::spinUntil([&] { return run.result.has_value(); }));
    return QDir(run.directory.path()).entryList(QDir::Files);
}

TEST(ExportController, TheSavePanelGivesANameWithoutExtensionTheChosenTypes)
{
    struct Case {
        const char* typed;
        int typeSteps; // CSV, then TSV, plain text and all files
        const char* saved;
    };
    // A typed name without an extension gets the chosen type's extension, and a known extension is
    // kept. In "Growth 14.12.2026" the trailing ".2026" is not taken as an extension, so .csv is
    // still added.
    for (const Case& c : std::vector<Case>{{"export-tx", 0, "export-tx.csv"},
                                           {"export-tx", 1, "export-tx.tsv"},
                                           {"export-tx", 2, "export-tx.txt"},
                                           {"export-tx", 3, "export-tx"},
                                           {"report.csv", 0, "report.csv"},
                                           {"notes.txt", 0, "notes.txt"},
                                           {"rows.tsv", 0, "rows.tsv"},
                                           {"Growth 14.12.2026", 0, "Growth 14.12.2026.csv"}}) {
        ExportRun run(2);
        EXPECT_EQ(savedThroughThePanel(run, QString::fromUtf8(c.typed), c.typeSteps), QStringList{c.saved})
            << c.typed << " with type " << c.typeSteps;
        EXPECT_TRUE(run.result.value_or(false)) << c.typed;
        EXPECT_TRUE(contents(run.path(c.saved)).contains("\"alpha-1\"")) << c.typed;
    }

    // The file to replace is the one with the extension: the panel asks about it, and it is replaced.
    ExportRun run(2);
    // The existing file has the extension, while the typed name lacks it.
    QFile existing(run.path("export-tx.csv"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    int questions = 0;
    EXPECT_EQ(savedThroughThePanel(run, QStringLiteral("export-tx"), 0, &questions), QStringList{"export-tx.csv"});
    // The panel asks exactly once, about export-tx.csv.
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(contents(run.path("export-tx.csv")).contains("\"alpha-1\""));
}

} // namespace
} // namespace quorvel
