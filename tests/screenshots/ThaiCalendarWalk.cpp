/*
 * Runs the sample workspace under the th_TH locale and checks that each date picker writes the
 * same year as the transactions table for one day. The walk sets Qt's and ICU's default locales,
 * opens the sample document, selects the first portfolio and waits for its transactions tab to
 * fill. It then pictures the table, the first row's editor and that editor's calendar page. Each
 * picture's year is read with yearIn and compared with the first row's trade-date text, and every
 * mismatch goes to the Tour as a failure. Whatever happens, the locale goes back to en_US; once
 * the window has opened, the document is closed as well.
 */
#include "ThaiCalendarWalk.h"

#include "AppDelegate.h"
#include "DayPicker.h"
#include "DayPickerCalendar.h"
#include "EditTransactionViewController.h"
#include "EventLoop.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "PortfolioTransactionsViewController.h"
#include "PortfolioViewController.h"
#include "QueryDatesPicker.h"
#include "Tour.h"
#include "WorkspaceDocumentController.h"

#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <unicode/locid.h>

#include <optional>

using namespace std::chrono_literals;

namespace quorvel::test {

namespace {

// The locale of the process's texts, ICU's and Qt's, as the application sets them at start.
void useLocale(const char* name)
{
    // Qt and ICU each keep their own default locale, so both are set; formatting through either
    // one then follows the same name.
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
}

// The year a day's text writes: its number of three digits or more, in any script's digits.
std::optional<int> yearIn(const QString& text)
{
    QString digits;
    std::optional<int> year;
    // The loop runs one step past the last character, so a run of digits at the very end of the
    // text is still closed and weighed.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i].isDigit()) {
            // Each digit is rewritten as its ASCII value, so Thai digits such as "๒๕๖๗" become
            // "2567" and toInt can read them.
            digits.append(QChar(u'0' + text[i].digitValue()));
            continue;
        }
        // Runs shorter than three digits, such as a day of the month, are dropped, and a later
        // long run replaces an earlier one: in "15 ม.ค. 2567" the "15" is skipped and the result
        // is 2567.
        if (digits.size() >= 3)
            year = digits.toInt();
        digits.clear();
    }
    return year;
}

// The picker shows the year the table shows for the same day.
void checkYear(Tour& tour, const QString& name, const QString& what, DayPicker* picker, const QString& inTable)
{
    // The text compared is the one the picker shows in its first line-edit descendant.
    const QString shown = picker->findChild<QLineEdit*>()->text();
    const auto pickerYear = yearIn(shown);
    // A picker text without a year always fails, even when the table's text has none either.
    if (!pickerYear || pickerYear != yearIn(inTable))
        tour.fail(
            name,
            QStringLiteral("%1 shows “%2” for the day the transactions table shows as “%3”").arg(what, shown, inTable));
}

} // namespace

void walkThaiCalendar(Tour& tour, AppDelegate& delegate)
{
    const QString name = QStringLiteral("thai-sample-portfolio-transactions");
    // The locale is set before the document opens, so its views are built with Thai formats.
    useLocale("th_TH");
    delegate.openSampleDocument();
    auto& controller = delegate.documentController();
    // The sample document is taken to be the controller's last one.
    const auto document = controller.documents().empty() ? nullptr : controller.documents().back();
    MainWindow* window = document ? MainWindow::forDocument(document) : nullptr;
    if (!window) {
        tour.fail(name, QStringLiteral("the sample workspace did not open under th_TH"));
        // The locale is restored even on this early return, so later walks are not run under Thai.
        useLocale("en_US");
        return;
    }
    Tour::placeWindow(window);
    tour.settle();
    // Selecting the first source-list row puts that portfolio in the pane; the settles around it
    // wait for the window and the portfolio's requests.
    window->splitViewController()->masterSourceViewController()->portfoliosTableView()->selectRow(0, false);
    tour.settle();
    PortfolioViewController* pane = Tour::portfolioPane(window);
    PortfolioTransactionsViewController* tab = nullptr;
    // The first tab that is a transactions view is the one used; the loop stops as soon as one is
    // found.
    for (int i = 0; pane && i < pane->tabViewController->count() && !tab; ++i)
        tab = qobject_cast<PortfolioTransactionsViewController*>(pane->tabViewController->widget(i));
    QTableView* table = tab ? tab->transactionsTableView() : nullptr;
    // The wait for rows runs only when a table was found, and lasts at most 20 seconds.
    if (!table || !spinUntil([&] { return table->model()->rowCount() > 0; }, 20s)) {
        tour.fail(name, QStringLiteral("the portfolio's transactions are not shown under th_TH"));
    } else {
        // The whole ledger: its first row's day is the range's first.
        pane->tabViewController->setCurrentWidget(tab);
        pane->queryDatesPicker->applyPreset(0);
        pane->datePickerAction();
        tour.settle();
        // The column is looked up by its identifier. If "tradeDate" is missing, the index is
        // invalid, firstDay is empty, and each year check fails.
        const int tradeColumn = static_cast<int>(
            PortfolioTransactionsViewController::columnIdentifiers().indexOf(QStringLiteral("tradeDate")));
        // This is the table's display text, so it carries the year as the Thai calendar writes it.
        const QString firstDay = table->model()->index(0, tradeColumn).data().toString();
        tour.shoot(name, QStringLiteral("Thai locale, Buddhist years: the sample portfolio's transactions and range"),
                   window, {{table->viewport(), QStringLiteral("the transactions table")}});
        checkYear(tour, name, QStringLiteral("the range's first day"), pane->queryDatesPicker->startDatePicker(),
                  firstDay);

        // The first row's editor shows the day of the row, and its page the month of that day.
        table->selectRow(0);
        // The editor opens for the row selected just before.
        tab->modifyTransactionAction();
        if (auto* editor = qobject_cast<EditTransactionViewController*>(tab->presentedSheet())) {
            const QString editorName = QStringLiteral("thai-transaction-editor");
            tour.settle(150ms);
            tour.shoot(editorName, QStringLiteral("Thai locale: the editor of the portfolio's first transaction"),
                       editor);
            checkYear(tour, editorName, QStringLiteral("the editor's trade date"), editor->transactionDatePicker,
                      firstDay);
            DayPicker* picker = editor->transactionDatePicker;
            picker->setFocus();
            picker->showCalendar();
            auto* page = picker->findChild<DayPickerCalendar*>();
            // The calendar page is found as a child of the picker and gets two seconds to become
            // visible.
            if (page && spinUntil([&] { return page->isVisible(); }, 2s)) {
                tour.settle(150ms);
                // The area grabbed is the union of the editor's and the page's frames, so the
                // picture covers the page even where it reaches past the editor.
                tour.shootArea(QStringLiteral("thai-transaction-editor-calendar"),
                               QStringLiteral("Thai locale: the editor's calendar page of the trade date's month"),
                               editor->frameGeometry().united(page->frameGeometry()),
                               {{page, QStringLiteral("the calendar page")}});
                if (!yearIn(page->title()) || yearIn(page->title()) != yearIn(firstDay))
                    tour.fail(QStringLiteral("the calendar page is titled “%1” for the month of “%2”")
                                  .arg(page->title(), firstDay));
                // The page is hidden before the editor is dismissed.
                page->hide();
            } else {
                tour.fail(editorName, QStringLiteral("the trade date's calendar page did not open"));
            }
            editor->reject();
        } else {
            tour.fail(QStringLiteral("thai-transaction-editor"), QStringLiteral("the editor did not open"));
        }
    }
    // Both branches end here, so the document is closed and the locale reset whatever the checks
    // found.
    tour.settle(100ms);
    controller.closeDocument(document);
    useLocale("en_US");
    tour.settle(100ms);
}

} // namespace quorvel::test
