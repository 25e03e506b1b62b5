// A day typed into a day picker or picked from its pop-up page, in the transaction editor and in the portfolio
// pane's range, is the day the transactions table then shows, the export writes and the import of that export reads
// back, and the database file records, in the locale's own calendar and digits: Buddhist years under th_TH, the Persian
// calendar under fa_IR, the Islamic one under ar_SA, the Gregorian one under ja_JP and en_US.
#include "PortfolioPaneTestSupport.h"

#include "../import_export/ExporterTestSupport.h"
#include "../import_export/ScopedLocale.h"
#include "ClockOverride.h"
#include "DayPicker.h"
#include "DayPickerCalendar.h"
#include "DelimitedTextImport.h"
#include "DelimitedTextWriter.h"
#include "EditTransactionViewController.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsExporter.h"
#include "PortfolioTransactionsImporter.h"
#include "PortfolioTransactionsViewController.h"
#include "Progress.h"
#include "QueryDatesPicker.h"
#include "RenderCheck.h"
#include "SQLiteDatabase.h"
#include "StoredPortfolioManager.h"
#include "TableRenderCheck.h"
#include "YearMonthDay.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

struct Case {
    const char* locale;
    const char* typed;      // 2 January 2024, as a person types it
    const char* typedShown; // as the pickers and the export write it
    const char* typedInTable;
    const char* pickedShown; // 17 January 2024, picked from a page
    const char* pickedInTable;
};

// The user types the text over the whole field and leaves it with Tab.
void typeDay(DayPicker* picker, const char* text)
{
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(picker, QString::fromUtf8(text));
    QTest::keyClick(picker, Qt::Key_Tab);
}

// The user drops the picker's page with its arrow and clicks the day; false where the page does not offer it.
bool pickDay(DayPicker* picker, QDate day)
{
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 6, picker->height() / 2));
    auto* page = picker->findChild<DayPickerCalendar*>();
    if (!page || !page->isVisible())
        return false;
    for (QToolButton* button : page->findChildren<QToolButton*>())
        if (button->property("day").toDate() == day && button->isEnabled()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    return false;
}

// Whether the picker holds the text and its window draws it.
bool pickerShows(DayPicker* picker, const char* text)
{
    const QString expected = QString::fromUtf8(text);
    if (picker->findChild<QLineEdit*>()->text() != expected)
        return false;
    const QImage picture = grabWindow(picker);
    return showsText(picture, rectInWindow(picker, picker->rect()), expected, picker->font());
}

// A deposit of the amount entered in a new transaction's sheet, its trade day typed or picked.
void deposit(PortfolioViewController& pane, const char* amount, const std::function<void(DayPicker*)>& enterDay)
{
    pane.createTransactionAction();
    auto* editor = qobject_cast<EditTransactionViewController*>(pane.presentedSheet());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    QComboBox* modes = editor->transactionModePopUpButton;
    modes->setCurrentIndex(modes->findText(QStringLiteral("Transfer In")));
    emit modes->activated(modes->currentIndex());
    editor->totalAmountField->setFocus();
    QTest::keyClicks(editor->totalAmountField, QString::fromLatin1(amount));
    QTest::keyClick(editor->totalAmountField, Qt::Key_Tab);
    enterDay(editor->transactionDatePicker);
    ASSERT_TRUE(editor->goButton->isEnabled());
    QTest::mouseClick(editor->goButton, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return pane.presentedSheet() == nullptr; }));
}

class DaysTypedAndPicked : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(DaysTypedAndPicked, ShowInThePickerTheTableTheExportAndTheImportAsTheSameDay)
{
    const Case& c = GetParam();
    const ScopedLocale scoped(c.locale);
    // Saturday 20 January 2024: in Dey 1402 and Rajab 1445 too, with the days picked.
    const ClockOverride clock(day(2024, 1, 20));
    const QDate typedDay(2024, 1, 2);
    const QDate pickedDay(2024, 1, 17);

    PaneWorkspace workspace;
    // The ledger in a database file, as a workspace package holds it.
    const auto stored = StoredPortfolioManager::open(
        workspace.provider, workspace.directory.filePath(QStringLiteral("LocalPortfolios.sqlite3")));
    workspace.manager = stored;
    workspace.portfolio = stored->createPortfolio(currency("USD"));
    // A deposit after the range the pane is cut to.
    workspace.manager->addTransactions(
        {BasicTransaction{Kind::transfer(money("USD", "7")), day(2024, 1, 19), day(2024, 1, 19), std::nullopt}},
        workspace.portfolio, nullptr);
    PortfolioViewController pane(PortfolioViewController::standardTabs(), nullptr, workspace.defaults.get());
    pane.undoManagerProvider = [&] { return &workspace.undoManager; };
    pane.errorPresenter = [&](std::exception_ptr error) { workspace.presentedErrors.push_back(error); };
    pane.alertPresenter = [&](const QString& message) { workspace.alerts.push_back(message); };
    grabWindow(&pane, QSize(1400, 800));
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    pane.setCurrentPortfolio(workspace.portfolio);

    // In the editor: one trade day typed, one picked.
    deposit(pane, "100", [&](DayPicker* picker) {
        typeDay(picker, c.typed);
        EXPECT_TRUE(pickerShows(picker, c.typedShown)) << c.locale << ": typed " << c.typedShown;
    });
    deposit(pane, "5", [&](DayPicker* picker) {
        EXPECT_TRUE(pickDay(picker, pickedDay)) << c.locale << ": the editor's page offers no 17 January";
        EXPECT_TRUE(pickerShows(picker, c.pickedShown)) << c.locale << ": picked " << c.pickedShown;
    });
    ASSERT_TRUE(workspace.presentedErrors.empty()) << errorText(workspace.presentedErrors.front());
    const auto& ledger = workspace.portfolio->transactions();
    ASSERT_EQ(ledger.size(), 3u);
    const Calendar calendar = workspace.manager->calendar();
    EXPECT_EQ(YearMonthDay(ledger[0]->basic.tradeDate, calendar), YearMonthDay(2024, 1, 2)) << c.locale;
    EXPECT_EQ(YearMonthDay(ledger[1]->basic.tradeDate, calendar), YearMonthDay(2024, 1, 17)) << c.locale;
    // The file holds the same days.
    std::vector<YearMonthDay> storedDays;
    for (auto rows = stored->database().executeQuery(QStringLiteral("SELECT tradeDate FROM transactions ORDER BY 1"));
         rows.next();)
        storedDays.push_back(YearMonthDay(*rows.dateForColumn(0), calendar));
    EXPECT_EQ(storedDays, (std::vector<YearMonthDay>{{2024, 1, 2}, {2024, 1, 17}, {2024, 1, 19}})) << c.locale;

    // In the pane's range: the start typed, the end picked, which leaves the last deposit out.
    QueryDatesPicker* range = pane.queryDatesPicker;
    typeDay(range->startDatePicker(), c.typed);
    EXPECT_TRUE(pickerShows(range->startDatePicker(), c.typedShown)) << c.locale;
    EXPECT_TRUE(pickDay(range->endDatePicker(), pickedDay)) << c.locale << ": the range's page offers no 17 January";
    EXPECT_TRUE(pickerShows(range->endDatePicker(), c.pickedShown)) << c.locale;
    EXPECT_EQ(range->startDate(), YearMonthDay(2024, 1, 2)) << c.locale;
    EXPECT_EQ(range->endDate(), YearMonthDay(2024, 1, 17)) << c.locale;

    // The transactions table shows the two days of the range, as the window draws them.
    PortfolioTransactionsViewController* tab = nullptr;
    for (int i = 0; i < pane.tabViewController->count() && !tab; ++i)
        tab = qobject_cast<PortfolioTransactionsViewController*>(pane.tabViewController->widget(i));
    ASSERT_NE(tab, nullptr);
    pane.tabViewController->setCurrentWidget(tab);
    QTableView* table = tab->transactionsTableView();
    ASSERT_TRUE(spinUntil([&] { return table->model()->rowCount() == 2; })) << c.locale;
    const int tradeColumn =
        static_cast<int>(PortfolioTransactionsViewController::columnIdentifiers().indexOf(QStringLiteral("tradeDate")));
    const QImage picture = grabWindow(&pane);
    for (const auto& [row, text] : {std::pair{0, c.typedInTable}, std::pair{1, c.pickedInTable}}) {
        const QModelIndex cell = table->model()->index(row, tradeColumn);
        EXPECT_EQ(cell.data().toString().toStdString(), text) << c.locale << " row " << row;
        EXPECT_TRUE(showsText(picture, cellRectInWindow(table, cell), QString::fromUtf8(text), table->font()))
            << c.locale << " row " << row << " not drawn";
    }

    // The export of the table writes the days as the pickers show them, and imports back as the same days.
    const auto exporter = std::dynamic_pointer_cast<PortfolioTransactionsExporter>(tab->exportBroker());
    ASSERT_NE(exporter, nullptr);
    auto configuration = exporter->configuration();
    configuration.fieldOrder = exporter->allFieldNames();
    configuration.useDateFormatString = false;
    configuration.includesHeaderRow = true;
    bool applied = configuration == exporter->configuration();
    exporter->didChangeConfiguration = [&](const ImportExportConfiguration&) { applied = true; };
    exporter->setConfiguration(configuration);
    ASSERT_TRUE(spinUntil([&] { return applied; }));
    const QString path = workspace.directory.filePath(QStringLiteral("export.csv"));
    Progress progress;
    DelimitedTextWriter::writeExport(*exporter, progress, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << c.locale;
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\"%1\",").arg(QString::fromUtf8(c.typedShown))))
        << c.locale << ": " << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\"%1\",").arg(QString::fromUtf8(c.pickedShown))))
        << c.locale << ": " << lines[2].toStdString();

    const auto importedInto = workspace.manager->createPortfolio(currency("USD"));
    const auto importer = std::make_shared<PortfolioTransactionsImporter>(importedInto, nullptr);
    auto importConfiguration = importer->configuration();
    importConfiguration.fieldOrder = kImportFieldsOfExportColumns;
    importConfiguration.includesHeaderRow = true;
    bool imported = false;
    importer->didChangeConfiguration = [&](const ImportExportConfiguration&) { imported = true; };
    importer->setConfiguration(importConfiguration);
    ASSERT_TRUE(spinUntil([&] { return imported; }));
    DelimitedTextImport::importRows(DelimitedTextImport::readDelimitedText(path, *importer), *importer, progress);
    std::vector<YearMonthDay> days;
    for (const auto& entry : importedInto->transactions())
        days.push_back(YearMonthDay(entry->basic.tradeDate, calendar));
    EXPECT_EQ(days, (std::vector<YearMonthDay>{{2024, 1, 2}, {2024, 1, 17}})) << c.locale;
}

INSTANTIATE_TEST_SUITE_P(
    InEachCalendar, DaysTypedAndPicked,
    ::testing::Values(Case{"en_US", "1/2/2024", "1/2/2024", "Jan 2, 2024", "1/17/2024", "Jan 17, 2024"},
                      Case{"ja_JP", "2024/1/2", "2024/01/02", "2024/01/02", "2024/01/17", "2024/01/17"},
                      Case{"th_TH", "2/1/2567", "2/1/2567", "2 ม.ค. 2567", "17/1/2567", "17 ม.ค. 2567"},
                      Case{"fa_IR", "1402/10/12", "۱۴۰۲/۱۰/۱۲", "۱۲ دی ۱۴۰۲", "۱۴۰۲/۱۰/۲۷", "۲۷ دی ۱۴۰۲"},
                      Case{"ar_SA", "20/6/1445", "٢٠\u200f/٦\u200f/١٤٤٥ هـ", "٢٠ جمادى الآخرة ١٤٤٥ هـ",
                           "٥\u200f/٧\u200f/١٤٤٥ هـ", "٥ رجب ١٤٤٥ هـ"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.locale); });
