#include "EditTransactionViewController.h"
#include "Alert.h"
#include "EquityComboBox.h"
#include "EquityComboBoxDataSource.h"
#include "PortfolioAsset.h"
#include "TransactionForm.h"

#include "../import_export/ScopedLocale.h"
#include "EditorTestSupport.h"
#include "FigureTexts.h"
#include "TableRenderCheck.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace quorvel::test;
using Mode = TransactionForm::TransactionMode;
using Field = TransactionForm::Field;
using Row = TransactionForm::Row;

std::string text(const std::optional<Decimal>& value)
{
    return value ? value->toStdString() : "none";
}

// The user types over the whole text of a date field (Ctrl+A first), then presses the key, if any.
void typeOver(QDateEdit* field, const char* keys, std::optional<Qt::Key> end = std::nullopt)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, keys);
    if (end)
        QTest::keyClick(field, *end);
}

// The alert the editor shows, if any.
Alert* visibleAlert(QWidget* editor)
{
    for (Alert* alert : editor->findChildren<Alert*>())
        if (alert->isVisible())
            return alert;
    return nullptr;
}

class TransactionEditor : public ::testing::Test {
protected:
    EditorWorkspace workspace;
    std::shared_ptr<EquityInfo> xyz = workspace.equity("XYZ", "USD", "25");
    std::shared_ptr<EquityInfo> abc = workspace.equity("ABC", "USD", "7");

    void holdBoth()
    {
        workspace.record({Kind::transfer(money("USD", "10000")),
                          Kind::Trade{xyz, money("USD", "250"), dec("250"), dec("10")},
                          Kind::Trade{abc, money("USD", "70"), dec("70"), dec("10")}});
    }

    TransactionForm modifyForm(Kind kind, std::optional<QString> note = std::nullopt)
    {
        TransactionForm form(TransactionForm::Modify{
            BasicTransaction{std::move(kind), day(2024, 2, 1), day(2024, 2, 5), note}, workspace.portfolio});
        form.applyBehaviour();
        return form;
    }
};

TEST_F(TransactionEditor, ANewTransactionStartsAsABuyToday)
{
    EditTransactionViewController editor;
    editor.behaviour = TransactionForm::Create{workspace.portfolio};
    editor.viewDidLoad();
    const TransactionForm& form = *editor.form();
    EXPECT_EQ(editor.windowTitle(), "New Transaction");
    EXPECT_EQ(editor.transactionModePopUpButton->currentText(), "Buy");
    EXPECT_EQ(editor.goButton->text(), "Buy");
    EXPECT_EQ(form.tradeDate(), workspace.manager->calendar().startOfDay(Date::now()));
    EXPECT_EQ(text(form.value(Field::numberOfShares)), "0");
    EXPECT_EQ(text(form.value(Field::exchangeRate)), "1");
    EXPECT_EQ(form.currentCurrency().code, "USD");
    EXPECT_FALSE(form.isNoteInitiallyExpanded());
    EXPECT_EQ(editor.currencyPopUpButton->count(), 1);
    EXPECT_EQ(editor.equivalentSectionLabel->text(), "US Dollar value");

    // 12 modes in 6 groups, credit before expense.
    EXPECT_EQ(editor.transactionModePopUpButton->count(), 17);
    std::vector<QString> titles;
    for (const auto& entry : TransactionForm::transactionModeEntries())
        titles.push_back(entry ? entry->title : QStringLiteral("-"));
    EXPECT_EQ(titles,
              (std::vector<QString>{"Buy", "Sell", "-", "Transfer In", "Transfer Out", "-", "Cash Credit",
                                    "Cash Expense", "-", "Dividend", "Cap. Gains Dividend", "Reinvested Distribution",
                                    "Return of Capital", "-", "Split/Consolidation", "-", "Journaled Shares"}));
}

// A journal entry chosen on a new form has no equity and no count yet: Save waits for both rather than answering
// with a refusal.
TEST_F(TransactionEditor, AnEmptyJournalEntryCannotBeSaved)
{
    EditTransactionViewController editor;
    editor.behaviour = TransactionForm::Create{workspace.portfolio};
    editor.viewDidLoad();
    QComboBox* modes = editor.transactionModePopUpButton;
    const int journal = modes->findText(QStringLiteral("Journaled Shares"));
    modes->setCurrentIndex(journal);
    emit modes->activated(journal); // as the user's choice from the list
    ASSERT_EQ(editor.form()->transactionMode(), Mode::journaledShares);
    EXPECT_EQ(editor.goButton->text(), "Save");
    EXPECT_FALSE(editor.goButton->isEnabled());
}

TEST_F(TransactionEditor, WindowShowsEveryFieldsTextAndTheDatesInTheLocalesForm)
{
    holdBoth();
    xyz->setName(QStringLiteral("Xyz Industries"));
    EditTransactionViewController editor;
    editor.behaviour =
        TransactionForm::Modify{BasicTransaction{Kind::Trade{xyz, money("USD", "-250"), dec("-250"), dec("-10")},
                                                 day(2024, 2, 1), day(2024, 2, 5), QStringLiteral("trim")},
                                workspace.portfolio};
    editor.viewDidLoad();
    const QImage picture = grabWindow(&editor, QSize(620, 560));
    keepPicture(picture, QStringLiteral("transaction-editor"));
    EXPECT_EQ(editor.transactionDatePicker->text(), "2/1/2024");
    EXPECT_EQ(editor.settlementDatePicker->text(), "2/5/2024");
    // The held equity shows its symbol heavier than its name.
    const auto equity = attributedComboPieces(editor.equityPopUpButton);
    ASSERT_TRUE(equity.has_value());
    EXPECT_EQ(equity->front().first, "XYZ");
    EXPECT_EQ(controlsNotShowingTheirText(picture, &editor, attributedComboPieces), std::vector<std::string>{});
}

TEST_F(TransactionEditor, SellFallsBackToBuyWithoutHoldings)
{
    TransactionForm form(TransactionForm::Create{workspace.portfolio});
    form.applyBehaviour();
    form.setTransactionMode(Mode::sell);
    EXPECT_EQ(form.transactionMode(), Mode::buy);
    EXPECT_EQ(form.goTitle(), "Buy");

    holdBoth();
    TransactionForm held(TransactionForm::Create{workspace.portfolio});
    held.applyBehaviour();
    held.setTransactionMode(Mode::sell);
    EXPECT_EQ(held.transactionMode(), Mode::sell);
    EXPECT_EQ(held.label(Row::totalAmount), "Total Proceeds:");
    EXPECT_FALSE(held.usesEquitySearch());
    // Held equities are listed by symbol.
    ASSERT_EQ(held.heldEquities().size(), 2u);
    EXPECT_EQ(held.heldEquities()[0], abc);
}

TEST_F(TransactionEditor, ModifyingFillsTheFormFromTheStoredRecord)
{
    struct Case {
        const char* name;
        Kind kind;
        Mode mode;
        const char* shares;
        const char* total;
        const char* equivalent;
        const char* price;
    };
    const std::vector<Case> cases{
        {"sale", Kind::Trade{xyz, money("USD", "-250"), dec("-200"), dec("-10")}, Mode::sell, "10", "250", "200", "25"},
        {"trade of no shares", Kind::Trade{xyz, money("USD", "0"), dec("0"), dec("0")}, Mode::buy, "0", "0", "0",
         "none"},
        {"withdrawal", Kind::transfer(money("USD", "-40")), Mode::withdraw, "none", "40", "none", "none"},
        {"zero transfer", Kind::transfer(money("USD", "0")), Mode::deposit, "none", "0", "none", "none"},
        {"expense", Kind::cashAdjustment(money("USD", "-3")), Mode::cashExpense, "none", "3", "none", "none"},
        {"credit", Kind::cashAdjustment(money("USD", "3")), Mode::cashCredit, "none", "3", "none", "none"},
        {"yield without shares",
         Kind::Yield{Kind::Yield::YieldType::returnOfCapital, xyz, std::nullopt, money("USD", "12"), dec("12")},
         Mode::returnOfCapital, "none", "12", "12", "none"},
        {"journal out", Kind::JournaledShares{xyz, dec("-5"), std::nullopt}, Mode::journaledShares, "-5", "none",
         "none", "none"},
    };
    holdBoth();
    for (const auto& c : cases) {
        TransactionForm form = modifyForm(c.kind);
        EXPECT_EQ(form.transactionMode(), c.mode) << c.name;
        EXPECT_EQ(text(form.value(Field::numberOfShares)), c.shares) << c.name;
        EXPECT_EQ(text(form.value(Field::totalAmount)), c.total) << c.name;
        EXPECT_EQ(text(form.value(Field::equivalentValue)), c.equivalent) << c.name;
        EXPECT_EQ(text(form.value(Field::sharePrice)), c.price) << c.name;
        EXPECT_EQ(form.goTitle(), "Modify") << c.name;
        EXPECT_EQ(form.tradeDate(), day(2024, 2, 1)) << c.name;
        EXPECT_EQ(form.settlementDate(), day(2024, 2, 5)) << c.name;
    }
    // A journal entry's negative count is accepted as it stands.
    TransactionForm journal = modifyForm(Kind::JournaledShares{xyz, dec("-5"), std::nullopt});
    EXPECT_TRUE(journal.isGoEnabled());
    EXPECT_FALSE(journal.isEquivalentValueEnabled());
    // A stored note opens the note area.
    EXPECT_TRUE(modifyForm(Kind::transfer(money("USD", "1")), QStringLiteral("n")).isNoteInitiallyExpanded());
    EXPECT_FALSE(modifyForm(Kind::transfer(money("USD", "1")), QString()).isNoteInitiallyExpanded());
}

TEST_F(TransactionEditor, SwitchingModesKeepsTheEquityAndRestoresItsRecentPrice)
{
    holdBoth();
    TransactionForm form(TransactionForm::Create{workspace.portfolio});
    form.applyBehaviour();
    form.selectEquity(xyz);
    form.setValue(Field::numberOfShares, dec("4"));
    form.setValue(Field::sharePrice, dec("30"));
    form.fieldEdited(Field::sharePrice);
    EXPECT_EQ(text(form.value(Field::totalAmount)), "120");

    form.setTransactionMode(Mode::dividend);
    EXPECT_EQ(form.currentEquity(), xyz);
    EXPECT_EQ(text(form.value(Field::sharePrice)), "25");
    EXPECT_EQ(text(form.value(Field::totalAmount)), "100");
    EXPECT_EQ(form.heldEquityIndex(), std::optional<int>(1));

    form.setTransactionMode(Mode::split); // the typed count becomes the count before the split
    EXPECT_EQ(text(form.value(Field::priorNumberOfShares)), "4");
    EXPECT_TRUE(form.visibleRows().count(Row::priorNumberOfShares));
    EXPECT_FALSE(form.visibleRows().count(Row::totalAmount));
}

// Offline a held equity is known by its symbol alone, its currency the placeholder XXX ("no currency"). Choosing
// it keeps the transaction in the currency it had, with no rate from a currency that is none.
TEST_F(TransactionEditor, WindowKeepsTheCurrencyWhenTheChosenEquitysCurrencyIsNotKnown)
{
    const auto unknown = workspace.equity("VTI", "XXX");
    workspace.record(
        {Kind::transfer(money("USD", "10000")), Kind::Trade{unknown, money("USD", "1980"), dec("1980"), dec("10")}});
    EditTransactionViewController editor;
    editor.behaviour = TransactionForm::Create{workspace.portfolio};
    editor.viewDidLoad();
    grabWindow(&editor, QSize(620, 560));
    for (const QString& mode : {QStringLiteral("Sell"), QStringLiteral("Buy")}) {
        SCOPED_TRACE(mode.toStdString());
        QComboBox* modes = editor.transactionModePopUpButton;
        modes->setCurrentIndex(modes->findText(mode));
        emit modes->activated(modes->currentIndex());
        if (editor.equityPopUpButton->isVisible()) {
            emit editor.equityPopUpButton->activated(0);
        } else { // a buy searches: the equity chosen from the search's list
            editor.equityComboBox->equityComboBoxDataSource()->setCurrentResult(
                EquityComboBoxDataSource::SearchResult::success({unknown}));
            emit editor.equityComboBox->activated(0);
        }
        ASSERT_EQ(editor.form()->currentEquity(), unknown);
        const QImage picture = grabWindow(&editor);
        keepPicture(picture, QStringLiteral("transaction-editor-unknown-currency-") + mode.toLower());
        EXPECT_EQ(editor.form()->currentCurrency().code.toStdString(), "USD");
        EXPECT_EQ(editor.currencyPopUpButton->currentText().toStdString(), "USD · US Dollar");
        if (mode == QStringLiteral("Buy")) { // whose currencies are those held and the equity's
            EXPECT_EQ(editor.currencyPopUpButton->count(), 1);
        }
        EXPECT_FALSE(editor.exchangeRateField->isVisible());
        // The currency row draws what its pop-up holds.
        EXPECT_EQ(controlsNotShowingTheirText(picture, editor.currencyView, attributedComboPieces),
                  std::vector<std::string>{});
    }
}

TEST_F(TransactionEditor, SheetReportsOrdersRefusalsAndCancel)
{
    holdBoth();
    EditTransactionViewController editor;
    editor.behaviour = TransactionForm::Create{workspace.portfolio};
    std::vector<EditTransactionViewController::Result> results;
    QObject::connect(&editor, &EditTransactionViewController::orderSubmitted,
                     [&](const PortfolioManager::Order& order, const std::shared_ptr<Portfolio>& portfolio) {
                         results.push_back(std::make_pair(order, portfolio));
                     });
    QObject::connect(&editor, &EditTransactionViewController::cancelled, [&] { results.push_back(std::nullopt); });
    editor.viewDidLoad();
    editor.show();

    // A deposit typed into the total field.
    editor.transactionModePopUpButton->setCurrentIndex(3);
    emit editor.transactionModePopUpButton->activated(3);
    EXPECT_EQ(editor.goButton->text(), "Transfer");
    EXPECT_FALSE(editor.goButton->isEnabled());
    editor.totalAmountField->setText("1,250.5");
    emit editor.totalAmountField->editingFinished();
    EXPECT_EQ(editor.totalAmountField->text(), "$1,250.50");
    ASSERT_TRUE(editor.goButton->isEnabled());
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(describe(results[0]->first), "record transfer USD 1250.5");
    EXPECT_EQ(results[0]->second, workspace.portfolio);

    // A split without an equity cannot be stored: Save stays disabled and the equity control says why.
    editor.transactionModePopUpButton->setCurrentIndex(14);
    emit editor.transactionModePopUpButton->activated(14);
    editor.form()->selectEquity(nullptr);
    editor.numberOfSharesField->setText("2");
    emit editor.numberOfSharesField->editingFinished();
    editor.priorNumberOfSharesField->setText("1");
    emit editor.priorNumberOfSharesField->editingFinished();
    EXPECT_FALSE(editor.goButton->isEnabled());
    EXPECT_EQ(editor.equityPopUpButton->toolTip(), "Choose the equity of the transaction.");
    EXPECT_EQ(editor.goButton->toolTip(), "Choose the equity of the transaction.");
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    EXPECT_EQ(results.size(), 1u);

    // A rate below zero is refused and the field keeps its value.
    editor.exchangeRateField->setText("-2");
    emit editor.exchangeRateField->editingFinished();
    EXPECT_EQ(editor.exchangeRateField->text(), "1");

    QTest::mouseClick(editor.cancelButton, Qt::LeftButton);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1]);
}

// Days typed over the date fields are taken when the entry ends: the trade date moves the settlement date with
// it, a settlement date typed after it stays, one before it is refused, and the order carries both.
TEST_F(TransactionEditor, TypedTradeAndSettlementDaysAreTakenWhole)
{
    EditTransactionViewController editor;
    editor.behaviour = TransactionForm::Create{workspace.portfolio};
    std::optional<PortfolioManager::Order> submitted;
    QObject::connect(
        &editor, &EditTransactionViewController::orderSubmitted,
        [&](const PortfolioManager::Order& order, const std::shared_ptr<Portfolio>&) { submitted = order; });
    editor.viewDidLoad();
    grabWindow(&editor, QSize(620, 560));
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    const Calendar& calendar = workspace.manager->calendar();

    // Friday 5 January 2024: a buy settles two business days later, on Tuesday.
    typeOver(editor.transactionDatePicker, "1/5/2024", Qt::Key_Tab);
    EXPECT_EQ(editor.form()->tradeDate(), calendar.startOfDay(day(2024, 1, 5)));
    EXPECT_EQ(editor.form()->settlementDate(), calendar.startOfDay(day(2024, 1, 9)));
    typeOver(editor.settlementDatePicker, "1/12/2024", Qt::Key_Tab);
    EXPECT_EQ(editor.form()->settlementDate(), calendar.startOfDay(day(2024, 1, 12)));
    // A day before the trade date is refused; Escape gives it up and the field shows its day again.
    typeOver(editor.settlementDatePicker, "1/3/2024", Qt::Key_Tab);
    ASSERT_NE(visibleAlert(&editor), nullptr);
    EXPECT_EQ(visibleAlert(&editor)->text(), "“1/3/2024” is before 1/5/2024, the first day this field takes.");
    visibleAlert(&editor)->accept();
    QTest::keyClick(editor.settlementDatePicker, Qt::Key_Escape);
    EXPECT_EQ(editor.form()->settlementDate(), calendar.startOfDay(day(2024, 1, 12)));
    EXPECT_EQ(editor.form()->tradeDate(), calendar.startOfDay(day(2024, 1, 5)));

    const QImage picture = grabWindow(&editor);
    EXPECT_TRUE(showsText(picture, rectInWindow(editor.transactionDatePicker, editor.transactionDatePicker->rect()),
                          "1/5/2024", editor.transactionDatePicker->font()));
    EXPECT_TRUE(showsText(picture, rectInWindow(editor.settlementDatePicker, editor.settlementDatePicker->rect()),
                          "1/12/2024", editor.settlementDatePicker->font()));

    // A day still being typed when go is clicked counts.
    editor.transactionModePopUpButton->setCurrentIndex(3);
    emit editor.transactionModePopUpButton->activated(3);
    editor.totalAmountField->setText("10");
    emit editor.totalAmountField->editingFinished();
    typeOver(editor.transactionDatePicker, "2/1/2024", Qt::Key_Tab);
    typeOver(editor.settlementDatePicker, "2/6/2024");
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    ASSERT_TRUE(submitted);
    const auto* record = std::get_if<PortfolioManager::Order::Record>(&submitted->value);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->transaction.tradeDate, calendar.startOfDay(day(2024, 2, 1)));
    EXPECT_EQ(record->transaction.settlementDate, calendar.startOfDay(day(2024, 2, 6)));
}

// An entry recorded in another time zone may fall here in the year after the last recordable one, or before
// the first: its editor shows its days as they are, keeps its dates through a visit of the fields and the go
// button, and takes a day the user picks or types instead, even the nearest one the fields offer.
TEST_F(TransactionEditor, DaysBeyondTheRecordableYearsHereShowAsTheyAreAndStayUntilReplaced)
{
    struct Case {
        const char* what;
        Date date;
        const char* shown;
        const char* typed; // the day typed over it, the nearest one the field offers
    };
    // 10:00 UTC on 1 January 10000 (05:00 in New York) and 12:00 UTC on 31 December 999 (07:03 there).
    const auto utc = [](int64_t year, int64_t hoursAfter) {
        DateComponents components;
        components.year = year;
        components.month = 1;
        components.day = 1;
        return Calendar::utc().date(components)->addingSeconds(static_cast<double>(hoursAfter) * 3600);
    };
    const std::vector<Case> cases = {
        {"after the last year", utc(10000, 10), "1/1/10000", "12/31/9999"},
        {"before the first year", utc(1000, -12), "12/31/999", "1/1/1000"},
    };
    const Calendar& calendar = workspace.manager->calendar();
    for (const Case& c : cases) {
        EditTransactionViewController editor;
        editor.behaviour = TransactionForm::Modify{
            BasicTransaction{Kind::transfer(money("USD", "100")), c.date, c.date, std::nullopt}, workspace.portfolio};
        std::vector<PortfolioManager::Order> submitted;
        QObject::connect(&editor, &EditTransactionViewController::orderSubmitted,
                         [&](const PortfolioManager::Order& order, const std::shared_ptr<Portfolio>&) {
                             submitted.push_back(order);
                         });
        editor.viewDidLoad();
        grabWindow(&editor, QSize(620, 560));
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor)) << c.what;
        EXPECT_EQ(editor.transactionDatePicker->text().toStdString(), c.shown) << c.what;
        EXPECT_EQ(editor.settlementDatePicker->text().toStdString(), c.shown) << c.what;

        // Through both fields and out again, then go: the order keeps the entry's dates.
        editor.transactionDatePicker->setFocus();
        QTest::keyClick(editor.transactionDatePicker, Qt::Key_Tab);
        editor.settlementDatePicker->setFocus();
        editor.totalAmountField->setFocus();
        const QImage picture = grabWindow(&editor);
        EXPECT_TRUE(showsText(picture, rectInWindow(editor.transactionDatePicker, editor.transactionDatePicker->rect()),
                              c.shown, editor.transactionDatePicker->font()))
            << c.what;
        EXPECT_EQ(editor.form()->tradeDate(), c.date) << c.what;
        EXPECT_EQ(editor.form()->settlementDate(), c.date) << c.what;
        QTest::mouseClick(editor.goButton, Qt::LeftButton);
        ASSERT_EQ(submitted.size(), 1u) << c.what;
        const auto* record = std::get_if<PortfolioManager::Order::Record>(&submitted[0].value);
        ASSERT_TRUE(record) << c.what;
        EXPECT_EQ(record->transaction.tradeDate, c.date) << c.what;
        EXPECT_EQ(record->transaction.settlementDate, c.date) << c.what;

        // The nearest day the field offers, typed over the trade date, is taken.
        typeOver(editor.transactionDatePicker, c.typed, Qt::Key_Tab);
        EXPECT_EQ(visibleAlert(&editor), nullptr) << c.what;
        EXPECT_EQ(editor.transactionDatePicker->text().toStdString(), c.typed) << c.what;
        const QDate typed = QLocale().toDate(QString::fromLatin1(c.typed), QStringLiteral("M/d/yyyy"));
        EXPECT_EQ(editor.form()->tradeDate(), calendar.startOfDay(day(typed.year(), typed.month(), typed.day())))
            << c.what;
    }
}

// A trade date typed wrong holds the go button back with the field's message, whatever the key that ends it,
// and neither Return nor a click sends the order; the day typed right is the day the order carries.
TEST_F(TransactionEditor, AMistypedTradeDateHoldsGoBackAndATypedOneIsSavedExactly)
{
    EditTransactionViewController editor;
    editor.behaviour = TransactionForm::Create{workspace.portfolio};
    std::vector<PortfolioManager::Order> submitted;
    QObject::connect(
        &editor, &EditTransactionViewController::orderSubmitted,
        [&](const PortfolioManager::Order& order, const std::shared_ptr<Portfolio>&) { submitted.push_back(order); });
    editor.viewDidLoad();
    // A deposit of 10 on the day the editor opened with: go is enabled.
    editor.transactionModePopUpButton->setCurrentIndex(3);
    emit editor.transactionModePopUpButton->activated(3);
    editor.totalAmountField->setText("10");
    emit editor.totalAmountField->editingFinished();
    grabWindow(&editor, QSize(620, 560));
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    const Date opened = editor.form()->tradeDate();
    ASSERT_TRUE(editor.goButton->isEnabled());

    struct Case {
        const char* keys;
        Qt::Key end;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"2/30/2024", Qt::Key_Return, "“2/30/2024” is not a day: that month has only 29 days."},
             {"1/5/20020", Qt::Key_Tab, "“1/5/20020” is not a day: type the year with four digits."},
         }) {
        typeOver(editor.transactionDatePicker, c.keys, c.end);
        Alert* alert = visibleAlert(&editor);
        ASSERT_NE(alert, nullptr) << c.keys;
        EXPECT_EQ(alert->text(), QString::fromUtf8(c.message)) << c.keys;
        EXPECT_FALSE(editor.goButton->isEnabled()) << c.keys;
        alert->accept();
        // Return again only repeats the message; a click on go does nothing.
        QTest::keyClick(editor.transactionDatePicker, Qt::Key_Return);
        ASSERT_NE(visibleAlert(&editor), nullptr) << c.keys;
        visibleAlert(&editor)->accept();
        QTest::mouseClick(editor.goButton, Qt::LeftButton);
        EXPECT_TRUE(submitted.empty()) << c.keys;
        EXPECT_EQ(editor.form()->tradeDate(), opened) << c.keys;
        const QImage picture = grabWindow(&editor);
        EXPECT_TRUE(showsText(picture, rectInWindow(editor.transactionDatePicker, editor.transactionDatePicker->rect()),
                              QString::fromUtf8(c.keys), editor.transactionDatePicker->font()))
            << c.keys;
    }

    // Typed right, Return takes the day and presses go: the order carries exactly that day.
    typeOver(editor.transactionDatePicker, "2/29/2024", Qt::Key_Return);
    EXPECT_EQ(visibleAlert(&editor), nullptr);
    ASSERT_EQ(submitted.size(), 1u);
    const auto* record = std::get_if<PortfolioManager::Order::Record>(&submitted[0].value);
    ASSERT_TRUE(record);
    const Calendar& calendar = workspace.manager->calendar();
    EXPECT_EQ(record->transaction.tradeDate, calendar.startOfDay(day(2024, 2, 29)));
    EXPECT_EQ(record->transaction.settlementDate, calendar.startOfDay(day(2024, 2, 29)));
}

// A share count or price typed into the editor's fields, under locales of each decimal mark and grouping: the order
// carries exactly the number the text says, or the field keeps the text in red, says which character it could not
// place, and holds go back, so that nothing is ordered from it.
TEST_F(TransactionEditor, TypedNumbersAreTheNumbersTheirTextSaysOrHoldGoBack)
{
    enum Typed { shares, price };
    struct Case {
        const char* locale;
        Typed field;
        QString text;
        const char* ordered; // the shares, or the total of 2 shares at the price; null: not read
        const char* stoppedAt;
    };
    const std::vector<Case> cases{
        {"en_US", shares, "1.5", "1.5", ""},
        {"en_US", shares, ".5", "0.5", ""},
        {"en_US", shares, "1,5", nullptr, ","},
        {"en_US", shares, "12abc", nullptr, "a"},
        {"en_US", price, "98.76", "197.52", ""},
        {"en_US", price, "$1,234.50", "2469", ""},
        {"en_US", price, "12 %", nullptr, "%"},
        {"de_DE", shares, "1,5", "1.5", ""},
        {"de_DE", shares, ",5", "0.5", ""},
        {"de_DE", shares, "1.5", nullptr, "."},
        {"de_DE", shares, ".5", nullptr, "."},
        {"de_DE", price, "98.76", nullptr, "."},
        {"de_DE", price, "98,76", "197.52", ""},
        {"de_DE", price, "1.234,50 $", "2469", ""},
        {"fr_FR", shares, "1\u00a0234,5", "1234.5", ""},
        {"fr_FR", shares, "1 234,5", "1234.5", ""},
        {"fr_FR", shares, ".5", nullptr, "."},
        {"fr_FR", price, "1 234,50 $US", "2469", ""},
        {"de_CH", shares, "1'234.5", "1234.5", ""},
        {"de_CH", shares, ",5", nullptr, ","},
        {"de_CH", price, "$ 1'234.50", "2469", ""},
        {"nb_NO", shares, "1 234,5", "1234.5", ""},
        {"nb_NO", shares, ".5", nullptr, "."},
        {"nb_NO", price, "USD 1 234,50", "2469", ""},
        {"en_BE", shares, "1,5", "1.5", ""},
        {"en_BE", shares, "1.234,5", "1234.5", ""},
        {"en_BE", price, "US$1,234.50", "2469", ""},
        {"en_BE", price, "98,76", nullptr, ","},
        {"en_DE", price, "US$1,234,567.891", "2469135.78", ""},
        {"en_FI", price, "US$1,234,567.891", "2469135.78", ""},
        {"en_NL", price, "US$1,234,567.891", "2469135.78", ""},
    };
    const auto typeInto = [](QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        // Keys for what a keyboard types; the rest (a euro sign) as pasted.
        if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; }))
            QTest::keyClicks(field, text);
        else
            field->insert(text);
        QTest::keyClick(field, Qt::Key_Tab);
    };
    for (const Case& c : cases) {
        const test::ScopedLocale scoped(c.locale);
        const std::string what = std::string(c.locale) + " " + c.text.toStdString();
        EditTransactionViewController editor;
        editor.behaviour = TransactionForm::Create{workspace.portfolio};
        std::vector<PortfolioManager::Order> orders;
        QObject::connect(&editor, &EditTransactionViewController::orderSubmitted,
                         [&](const PortfolioManager::Order& order, const auto&) { orders.push_back(order); });
        editor.viewDidLoad();
        editor.equityComboBox->equityComboBoxDataSource()->setCurrentResult(
            EquityComboBoxDataSource::SearchResult::success({xyz}));
        emit editor.equityComboBox->activated(0);
        grabWindow(&editor, QSize(620, 560));
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor)) << what;
        QLineEdit* typed = c.field == shares ? editor.numberOfSharesField : editor.sharePriceField;
        typeInto(editor.numberOfSharesField, c.field == shares ? c.text : QStringLiteral("2"));
        typeInto(editor.sharePriceField, c.field == price ? c.text : QStringLiteral("10"));

        if (c.ordered) {
            EXPECT_TRUE(editor.goButton->isEnabled()) << what;
            EXPECT_TRUE(typed->toolTip().isEmpty()) << what;
            QTest::mouseClick(editor.goButton, Qt::LeftButton);
            const auto* record =
                orders.size() == 1 ? std::get_if<PortfolioManager::Order::Record>(&orders[0].value) : nullptr;
            if (!record || !record->transaction.kind.trade()) {
                ADD_FAILURE() << what << ": no trade ordered; " << typed->toolTip().toStdString();
                if (Alert* alert = visibleAlert(&editor))
                    alert->accept();
                continue;
            }
            const auto& trade = *record->transaction.kind.trade();
            const Decimal figure = c.field == shares ? trade.sharesAdded : trade.cashDisposed.amount;
            EXPECT_EQ(figure, dec(c.ordered)) << what << ": " << figure.toStdString();
            continue;
        }
        // The text stays as typed, in red, the reason names the character, and neither go nor Return orders.
        EXPECT_EQ(typed->text(), c.text) << what;
        EXPECT_TRUE(typed->toolTip().startsWith(QStringLiteral("“") + QString::fromUtf8(c.stoppedAt) + u'”'))
            << what << ": " << typed->toolTip().toStdString();
        EXPECT_FALSE(editor.goButton->isEnabled()) << what;
        const QImage picture = grabWindow(&editor);
        EXPECT_TRUE(
            showsText(picture, rectInWindow(typed, typed->rect()), c.text, typed->font(), QColor(0xc0, 0x1c, 0x28)))
            << what;
        QTest::mouseClick(editor.goButton, Qt::LeftButton);
        typed->setFocus();
        QTest::keyClick(typed, Qt::Key_Return);
        EXPECT_TRUE(orders.empty()) << what;
        if (Alert* alert = visibleAlert(&editor))
            alert->accept();
    }
}

// The figures of a trade as the user types, chooses an equity (by search or among the held ones), switches Buy
// and Sell or changes the currency, with and without the equity's recent price: a price the user gave survives
// where there is no recent price, every figure the window draws is worked out from what the fields hold (none
// from a field whose text was not read, nor from another equity's recent price), and go orders exactly what the
// window shows or stays disabled.
TEST_F(TransactionEditor, FiguresShownAndOrderedAreThoseTheFieldsHold)
{
    holdBoth();
    const auto vti = workspace.equity("VTI"); // no recent price, as offline
    workspace.record({Kind::Trade{vti, money("USD", "1980"), dec("1980"), dec("10")}});
    const std::vector<std::shared_ptr<EquityInfo>> equities{xyz, abc, vti};

    struct Case {
        const char* locale;
        const char* steps; // "shares=…", "price=…", "total=…", "rate=…" typed; "equity=…", "mode=…", "currency=…"
                           // chosen; one after the other
        const char* price; // the fields as the window draws them ("": empty)
        const char* total;
        const char* equivalent; // null: not looked at
        const char* order;      // what go orders; null: go is disabled and orders nothing
    };
    const std::vector<Case> cases{
        // A typed price and its total survive an equity without a recent price, a switch to Sell, a currency.
        {"en_US", "shares=10 price=250 equity=VTI", "$250.00", "$2,500.00", nullptr,
         "record trade VTI 10 USD 2500 eq 2500"},
        {"en_US", "equity=VTI shares=10 price=250 mode=Sell", "$250.00", "$2,500.00", nullptr,
         "record trade VTI -10 USD -2500 eq -2500"},
        {"en_US", "mode=Sell equity=VTI shares=10 price=250 currency=EUR", "€250.00", "€2,500.00", "$2,500.00",
         "record trade VTI -10 EUR -2500 eq -2500"},
        {"de_DE", "shares=10 price=250 equity=VTI", "250,00\u00a0$", "2.500,00\u00a0$", nullptr,
         "record trade VTI 10 USD 2500 eq 2500"},
        {"de_DE", "equity=VTI shares=10 price=250 mode=Sell", "250,00\u00a0$", "2.500,00\u00a0$", nullptr,
         "record trade VTI -10 USD -2500 eq -2500"},
        // A recent price replaces the typed one; the recent price of the equity chosen before goes with its total.
        {"en_US", "shares=10 price=250 equity=XYZ", "$25.00", "$250.00", nullptr, "record trade XYZ 10 USD 250 eq 250"},
        {"en_US", "equity=XYZ shares=10 equity=VTI", "", "", nullptr, nullptr},
        {"de_DE", "mode=Sell equity=XYZ shares=10 equity=VTI", "", "", nullptr, nullptr},
        // No price, no total (not a zero); a total the user gave gives the price once there are shares.
        {"en_US", "equity=VTI shares=10", "", "", nullptr, nullptr},
        {"en_US", "equity=VTI total=2500 shares=10", "$250.00", "$2,500.00", nullptr,
         "record trade VTI 10 USD 2500 eq 2500"},
        // In the portfolio's own currency the equivalent is the total, whatever rate was typed for another.
        {"en_US", "mode=Sell equity=VTI shares=10 price=250 currency=EUR rate=1.1 currency=USD", "$250.00", "$2,500.00",
         nullptr, "record trade VTI -10 USD -2500 eq -2500"},
        {"en_US", "mode=Sell equity=VTI shares=10 price=250 currency=EUR rate=1.1", "€250.00", "€2,500.00", "$2,750.00",
         "record trade VTI -10 EUR -2500 eq -2750"},
        // A field whose text was not read takes the figures that follow from it along, whatever changes next.
        {"de_DE", "shares=1.234,5 price=98,76 shares=98.76", "98,76\u00a0$", "", nullptr, nullptr},
        {"de_DE", "shares=1.234,5 price=98,76 shares=12abc", "98,76\u00a0$", "", nullptr, nullptr},
        {"fr_FR", "shares=1234,5 price=98,76 shares=1.2", "98,76\u00a0$US", "", nullptr, nullptr},
        {"de_DE", "shares=1.234,5 price=98,76 shares=98.76 equity=VTI", "98,76\u00a0$", "", nullptr, nullptr},
        {"de_DE", "equity=VTI shares=1.234,5 price=98,76 shares=98.76 mode=Sell", "98,76\u00a0$", "", nullptr, nullptr},
        {"en_US", "shares=10 price=250 price=12abc", "12abc", "", nullptr, nullptr},
        {"en_US", "equity=VTI shares=10 price=250 total=12abc", "", "12abc", nullptr, nullptr},
        {"fr_FR", "mode=Sell equity=VTI shares=10 price=250 currency=EUR rate=1.2", "250,00\u00a0€",
         "2\u202f500,00\u00a0€", "", nullptr},
    };
    const auto typeInto = [](QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    };
    for (const Case& c : cases) {
        const test::ScopedLocale scoped(c.locale);
        const std::string what = std::string(c.locale) + " " + c.steps;
        EditTransactionViewController editor;
        editor.behaviour = TransactionForm::Create{workspace.portfolio};
        std::vector<std::string> orders;
        QObject::connect(&editor, &EditTransactionViewController::orderSubmitted,
                         [&](const PortfolioManager::Order& order, const auto&) { orders.push_back(describe(order)); });
        editor.viewDidLoad();
        grabWindow(&editor, QSize(620, 600));
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor)) << what;

        for (const QString& step : QString::fromUtf8(c.steps).split(u' ')) {
            const QString kind = step.section(u'=', 0, 0);
            const QString value = step.section(u'=', 1);
            if (kind == "shares" || kind == "price" || kind == "total" || kind == "rate") {
                typeInto(kind == "shares"  ? editor.numberOfSharesField
                         : kind == "price" ? editor.sharePriceField
                         : kind == "total" ? editor.totalAmountField
                                           : editor.exchangeRateField,
                         value);
            } else if (kind == "mode") {
                QComboBox* modes = editor.transactionModePopUpButton;
                modes->setCurrentIndex(modes->findText(value));
                emit modes->activated(modes->currentIndex());
            } else if (kind == "currency") {
                const auto& offered = editor.form()->availableCurrencies();
                const auto found = std::find_if(offered.begin(), offered.end(),
                                                [&](const Currency& currency) { return currency.code == value; });
                ASSERT_NE(found, offered.end()) << what;
                const int index = static_cast<int>(found - offered.begin());
                editor.currencyPopUpButton->setCurrentIndex(index);
                emit editor.currencyPopUpButton->activated(index);
            } else if (editor.form()->usesEquitySearch()) { // an equity found by search
                const auto equity = *std::find_if(equities.begin(), equities.end(),
                                                  [&](const auto& e) { return e->symbol() == value; });
                editor.equityComboBox->equityComboBoxDataSource()->setCurrentResult(
                    EquityComboBoxDataSource::SearchResult::success({equity}));
                emit editor.equityComboBox->activated(0);
            } else { // a held equity chosen in the pop-up
                const auto& held = editor.form()->heldEquities();
                const auto found =
                    std::find_if(held.begin(), held.end(), [&](const auto& e) { return e->symbol() == value; });
                ASSERT_NE(found, held.end()) << what;
                const int index = static_cast<int>(found - held.begin());
                editor.equityPopUpButton->setCurrentIndex(index);
                emit editor.equityPopUpButton->activated(index);
            }
        }
        editor.transactionModePopUpButton->setFocus(); // no text cursor in the fields looked at

        const QImage picture = grabWindow(&editor);
        std::vector<std::pair<QLineEdit*, const char*>> shown{{editor.sharePriceField, c.price},
                                                              {editor.totalAmountField, c.total}};
        if (c.equivalent)
            shown.emplace_back(editor.equivalentValueField, c.equivalent);
        for (const auto& [field, expected] : shown) {
            const QString text = QString::fromUtf8(expected);
            EXPECT_EQ(field->text().toStdString(), text.toStdString()) << what;
            EXPECT_TRUE(field->isVisible()) << what;
            const QRect inside = rectInWindow(field, field->rect().adjusted(3, 3, -3, -3));
            if (text.isEmpty())
                EXPECT_EQ(inkCount(picture, inside), 0) << what << ": a figure drawn in an empty field";
            else
                EXPECT_TRUE(showsText(picture, inside, field->text(), field->font())) << what << ": " << expected;
        }

        EXPECT_EQ(editor.goButton->isEnabled(), c.order != nullptr) << what;
        QTest::mouseClick(editor.goButton, Qt::LeftButton);
        if (Alert* alert = visibleAlert(&editor))
            alert->accept();
        EXPECT_EQ(orders, c.order ? std::vector<std::string>{c.order} : std::vector<std::string>{}) << what;
    }
}

// A price or total typed in another currency than the equity's, beside a sign no currency or only others have, with
// parentheses that do not enclose it, or too small to be held, is not the field's figure: the field keeps the text in
// red, says which currency it names, that the sign is not the equity currency's, that the parentheses are astray or
// that it cannot be held, and holds go back; any symbol, narrow sign or code of the equity's own currency is read.
TEST_F(TransactionEditor, AFigureOfAnotherCurrencyOrNotHeldIsNotReadAndHoldsGoBack)
{
    // One editor for each locale, currency and field, in which the texts are typed one after the other.
    for (const auto& [locale, currencyCode] : figureFields()) {
        const test::ScopedLocale scoped(locale.c_str());
        const auto equity =
            currencyCode == "USD" ? xyz : workspace.equity(("X" + currencyCode).c_str(), currencyCode.c_str(), "20");
        for (const bool total : {false, true}) {
            EditTransactionViewController editor;
            editor.behaviour = TransactionForm::Create{workspace.portfolio};
            editor.viewDidLoad();
            editor.equityComboBox->equityComboBoxDataSource()->setCurrentResult(
                EquityComboBoxDataSource::SearchResult::success({equity}));
            emit editor.equityComboBox->activated(0);
            grabWindow(&editor, QSize(620, 560));
            editor.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&editor)) << locale;
            QLineEdit* typed = total ? editor.totalAmountField : editor.sharePriceField;
            for (const FigureText& c : figureTexts()) {
                if (c.locale != locale || c.fieldCurrency != currencyCode)
                    continue;
                const std::string what =
                    locale + " " + c.text.toStdString() + " in " + currencyCode + (total ? " total" : " price");
                for (const auto& [field, text] :
                     {std::pair{editor.numberOfSharesField, QStringLiteral("2")}, std::pair{typed, c.text}}) {
                    field->setFocus();
                    field->selectAll();
                    field->insert(text);
                    QTest::keyClick(field, Qt::Key_Tab);
                }
                const auto figure = editor.form()->value(total ? Field::totalAmount : Field::sharePrice);
                if (c.value) {
                    // Read as a number: the field says at most what the form still needs of it (a purchase's
                    // total of zero or more).
                    const auto& blocker = editor.form()->goBlocker();
                    EXPECT_TRUE(typed->toolTip().isEmpty() || (blocker && typed->toolTip() == blocker->reason))
                        << what << ": " << typed->toolTip().toStdString();
                    EXPECT_EQ(figure, dec(c.value)) << what << ": " << text(figure);
                    continue;
                }
                EXPECT_EQ(typed->text(), c.text) << what;
                EXPECT_TRUE(isReasonOf(typed->toolTip(), c)) << what << ": " << typed->toolTip().toStdString();
                EXPECT_FALSE(editor.goButton->isEnabled()) << what;
                EXPECT_NE(figure, std::optional<Decimal>(Decimal(0))) << what;
                // Drawn in red: the text where it fits the field, its strokes where it runs beyond.
                const QImage picture = grabWindow(&editor);
                const QRect area = rectInWindow(typed, typed->rect());
                const QColor red(0xc0, 0x1c, 0x28);
                if (c.text.size() < 20)
                    EXPECT_TRUE(showsText(picture, area, c.text, typed->font(), red)) << what;
                else
                    EXPECT_GT(colourShare(picture, area, red, 60) * area.width() * area.height(), 20) << what;
            }
        }
    }
}

// A journaled share count is one number with at most one sign: a sign doubled or after the number, or text that is
// no number, stays in red with its reason and holds go back rather than becoming another count ("--5" is not -5).
TEST_F(TransactionEditor, AJournaledShareCountWithASignAstrayOrNoNumberIsNotRead)
{
    holdBoth();
    for (const char* locale : {"en_US", "fr_CA", "de_DE", "ja_JP"}) {
        const test::ScopedLocale scoped(locale);
        EditTransactionViewController editor;
        editor.behaviour = TransactionForm::Create{workspace.portfolio};
        editor.viewDidLoad();
        editor.transactionModePopUpButton->setCurrentIndex(16);
        emit editor.transactionModePopUpButton->activated(16);
        ASSERT_EQ(editor.form()->transactionMode(), Mode::journaledShares) << locale;
        ASSERT_TRUE(editor.form()->selectEquity(xyz)) << locale; // a count (and a cost base) is all it lacks
        grabWindow(&editor, QSize(620, 560));
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor)) << locale;
        QLineEdit* shares = editor.numberOfSharesField;
        for (const FigureText& c : countTexts()) {
            if (c.locale != std::string(locale))
                continue;
            const std::string what = std::string(locale) + " " + c.text.toStdString();
            shares->setFocus();
            shares->selectAll();
            shares->insert(c.text);
            QTest::keyClick(shares, Qt::Key_Tab);
            const auto count = editor.form()->value(Field::numberOfShares);
            if (c.value) {
                EXPECT_TRUE(shares->toolTip().isEmpty()) << what << ": " << shares->toolTip().toStdString();
                EXPECT_EQ(count, dec(c.value)) << what << ": " << text(count);
                // Shares journaled out need nothing more; shares journaled in still need their cost base.
                EXPECT_EQ(editor.goButton->isEnabled(), count->isNegative()) << what;
                continue;
            }
            EXPECT_EQ(shares->text(), c.text) << what;
            EXPECT_TRUE(isReasonOf(shares->toolTip(), c)) << what << ": " << shares->toolTip().toStdString();
            EXPECT_EQ(count, std::nullopt) << what << ": " << text(count);
            EXPECT_FALSE(editor.goButton->isEnabled()) << what;
        }
    }
}

TEST_F(TransactionEditor, TheEquityPopUpShowsTheEquityTheFormHoldsOrNoChoice)
{
    holdBoth();
    const auto fresh = workspace.equity("NEW", "USD", "3");
    EditTransactionViewController editor;
    editor.behaviour = TransactionForm::Create{workspace.portfolio};
    std::vector<std::string> orders;
    QObject::connect(&editor, &EditTransactionViewController::orderSubmitted,
                     [&](const PortfolioManager::Order& order, const auto&) { orders.push_back(describe(order)); });
    editor.viewDidLoad();
    editor.resize(620, 560);
    QComboBox* popUp = editor.equityPopUpButton;
    const auto chooseMode = [&](int entry) {
        editor.transactionModePopUpButton->setCurrentIndex(entry);
        emit editor.transactionModePopUpButton->activated(entry);
    };
    const auto held = [&] {
        const auto& equity = editor.form()->currentEquity();
        return equity ? PortfolioAsset::equity(equity).attributedTitle().plainText() : QString();
    };

    // Sell, the yields and a split start with no choice, and the pop-up shows none: not the first held equity.
    for (int entry : {1, 9, 10, 11, 12, 14}) {
        chooseMode(entry);
        ASSERT_TRUE(popUp->isVisibleTo(&editor)) << entry;
        EXPECT_EQ(popUp->currentIndex(), -1) << entry;
        EXPECT_EQ(held(), "") << entry;
        EXPECT_FALSE(editor.goButton->isEnabled()) << entry;
        const QImage picture = grabWindow(&editor);
        keepPicture(picture, QStringLiteral("transaction-editor-no-equity-%1").arg(entry));
        EXPECT_TRUE(showsText(picture, rectInWindow(popUp, popUp->rect()), popUp->placeholderText(), popUp->font()))
            << entry;
    }

    // Chosen with the keyboard, the equity is the form's: the sale goes through.
    chooseMode(1);
    QTest::keyClick(popUp, Qt::Key_Down);
    EXPECT_EQ(held(), "ABC");
    EXPECT_EQ(popUp->currentText(), held());
    editor.numberOfSharesField->setText("5");
    emit editor.numberOfSharesField->editingFinished();
    ASSERT_TRUE(editor.goButton->isEnabled());
    QTest::mouseClick(editor.goButton, Qt::LeftButton);
    EXPECT_EQ(orders, std::vector<std::string>{"record trade ABC -5 USD -35 eq -35"});

    // An equity found by search is kept across modes, and the pop-up offers and shows it although it is not held.
    chooseMode(0);
    editor.equityComboBox->equityComboBoxDataSource()->setCurrentResult(
        EquityComboBoxDataSource::SearchResult::success({fresh}));
    emit editor.equityComboBox->activated(0);
    chooseMode(9);
    EXPECT_EQ(held(), "NEW");
    EXPECT_EQ(popUp->currentText(), "NEW");
    EXPECT_EQ(popUp->count(), 3);
    const QImage picture = grabWindow(&editor);
    EXPECT_EQ(controlsNotShowingTheirText(picture, &editor, attributedComboPieces), std::vector<std::string>{});

    // So is the equity of a dividend modified after the last of its shares went.
    EditTransactionViewController modifier;
    modifier.behaviour = TransactionForm::Modify{
        BasicTransaction{Kind::Yield{Kind::Yield::YieldType::dividend, fresh, dec("4"), money("USD", "2"), dec("2")},
                         day(2024, 2, 1), day(2024, 2, 1), std::nullopt},
        workspace.portfolio};
    modifier.viewDidLoad();
    EXPECT_EQ(modifier.equityPopUpButton->currentText(), "NEW");
    EXPECT_EQ(modifier.form()->currentEquity(), fresh);
}

TEST_F(TransactionEditor, APortfolioWithoutItsManagerCancelsAtOnce)
{
    auto portfolio = workspace.portfolio;
    workspace.manager.reset();
    EditTransactionViewController editor;
    editor.behaviour = TransactionForm::Create{portfolio};
    int calls = 0;
    QObject::connect(&editor, &EditTransactionViewController::cancelled, [&] { ++calls; });
    QObject::connect(&editor, &EditTransactionViewController::orderSubmitted, [&] { ADD_FAILURE() << "an order"; });
    editor.viewDidLoad();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace quorvel
