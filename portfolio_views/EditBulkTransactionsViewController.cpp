/*
 * A modal sheet that edits several transactions together. Four checkbox-gated rows (trade date,
 * settlement date, equity, note) are mirrored into a BulkTransactionsForm. The constructor builds
 * and wires the widgets. viewDidLoad(), which needs transactions and portfolio set first, makes
 * the form, fills the equity search box, connects the date pickers and seeds each control. Control
 * changes reach controlAction(), which copies the boxes and the chosen equity into the form;
 * updateControls() then redraws visibility, enablement and the go button from the form. m_updating
 * stays raised while the code sets controls itself, so those changes do not feed back into the
 * form.
 */
#include "EditBulkTransactionsViewController.h"

#include "EditorSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

using Box = BulkTransactionsForm::Checkbox;
using Key = BulkTransactionsForm::DateKey;

// This also serves as the placeholder for the equity and note fields, read back through
// tradeDateMultipleLabel->text().
const QString kMultipleValues = QStringLiteral("Multiple values");

} // namespace

EditBulkTransactionsViewController::EditBulkTransactionsViewController(QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Modify Transactions"));
    summaryLabel = new QLabel;
    tradeDateCheckbox = new QCheckBox(QStringLiteral("Trade Date:"));
    tradeDateMultipleLabel = new QLabel(kMultipleValues);
    tradeDatePicker = EditorSupport::makeDatePicker();
    settlementDateCheckbox = new QCheckBox(QStringLiteral("Settlement Date:"));
    settlementDateMultipleLabel = new QLabel(kMultipleValues);
    settlementDatePicker = EditorSupport::makeDatePicker();
    equityCheckboxButton = new QCheckBox(QStringLiteral("Equity:"));
    equityComboBox = new EquityComboBox;
    noteCheckboxButton = new QCheckBox(QStringLiteral("Note:"));
    noteTextField = new QLineEdit;
    goButton = new QPushButton(QStringLiteral("Modify"));
    goButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"));

    auto* grid = new QGridLayout;
    // The picker and the multiple-values label share one cell; updateControls() chooses which of
    // the two is visible.
    auto addDateRow = [grid](int row, QCheckBox* box, DayPicker* picker, QLabel* label) {
        auto* cell = new QHBoxLayout;
        cell->addWidget(picker);
        cell->addWidget(label);
        grid->addWidget(box, row, 0);
        grid->addLayout(cell, row, 1);
    };
    addDateRow(0, tradeDateCheckbox, tradeDatePicker, tradeDateMultipleLabel);
    addDateRow(1, settlementDateCheckbox, settlementDatePicker, settlementDateMultipleLabel);
    grid->addWidget(equityCheckboxButton, 2, 0);
    grid->addWidget(equityComboBox, 2, 1);
    grid->addWidget(noteCheckboxButton, 3, 0);
    grid->addWidget(noteTextField, 3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(goButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summaryLabel);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Every box goes to controlAction(), which rereads all four boxes instead of only the one that
    // toggled.
    for (QCheckBox* box : {tradeDateCheckbox, settlementDateCheckbox, equityCheckboxButton, noteCheckboxButton})
        connect(box, &QCheckBox::toggled, this, &EditBulkTransactionsViewController::controlAction);
    connect(equityComboBox, &QComboBox::activated, this, &EditBulkTransactionsViewController::chooseEquity);
    connect(equityComboBox->equityComboBoxDataSource(), &QAbstractItemModel::modelReset, this,
            &EditBulkTransactionsViewController::equityListDidReset);
    // Note text goes straight into the form instead of through controlAction(). The null check
    // covers edits made before viewDidLoad() creates the form.
    connect(noteTextField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_form)
            m_form->setNoteText(text);
    });
    connect(goButton, &QPushButton::clicked, this, &EditBulkTransactionsViewController::go);
    connect(cancelButton, &QPushButton::clicked, this, &EditBulkTransactionsViewController::cancel);
    // The filter watches the note field's focus to switch its placeholder.
    noteTextField->installEventFilter(this);
}

EditBulkTransactionsViewController::~EditBulkTransactionsViewController() = default;

void EditBulkTransactionsViewController::viewDidLoad()
{
    // The form is built from the fields the presenter set. A null portfolio is tolerated below
    // through the ternaries.
    m_form = std::make_unique<BulkTransactionsForm>(transactions, portfolio);
    // Raised so that equityListDidReset() ignores list resets while the box is being filled.
    m_updating = true;
    // The search box searches the manager's provider, offers an equity the search does not find in the
    // portfolio currency and lists the equities held at the latest year end until the user types.
    const auto owner = portfolio ? portfolio->manager.lock() : nullptr;
    equityComboBox->equityComboBoxDataSource()->setQuoteProvider(owner ? owner->quoteProvider() : nullptr);
    equityComboBox->setOffersNominalEquityWithCurrency(portfolio ? std::optional<Currency>(portfolio->primaryCurrency)
                                                                 : std::nullopt);
    equityComboBox->setDefaultEquities(m_form->defaultEquities());
    equityComboBox->equityComboBoxDataSource()->setCurrentResult(
        EquityComboBoxDataSource::SearchResult::success(m_form->defaultEquities()));
    equityComboBox->setCurrentIndex(-1);
    m_updating = false;
    // An empty form ends the sheet at once, before the date pickers are connected.
    if (m_form->isEmpty()) {
        emit completed(std::nullopt);
        return;
    }

    // The calendar is captured by value, so date conversions use the manager's calendar as it was
    // at load, or a default Calendar when there is no manager.
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    const Calendar calendar = manager ? manager->calendar() : Calendar();
    auto dateChanged = [this, calendar](Key key, const QDate& day) {
        const Box box = key == Key::tradeDate ? Box::tradeDate : Box::settlementDate;
        // A picker change reaches the form only when its box is on and the change does not come
        // from the code's own updates, such as showDay() in updateControls().
        if (m_form && !m_updating && m_form->isChecked(box))
            m_form->setDate(key, EditorSupport::date(day, calendar));
    };
    connect(tradeDatePicker, &QDateEdit::dateChanged, this,
            [dateChanged](const QDate& day) { dateChanged(Key::tradeDate, day); });
    connect(settlementDatePicker, &QDateEdit::dateChanged, this,
            [dateChanged](const QDate& day) { dateChanged(Key::settlementDate, day); });
    // A day typed into a date field that the field refused holds the go button back until it is mended.
    for (DayPicker* picker : {tradeDatePicker, settlementDatePicker})
        connect(picker, &DayPicker::typedEntryChanged, this, [this] {
            if (m_form && !m_updating)
                updateControls();
        });

    m_updating = true;
    // With no equity named by the form, the equity box cannot be turned on.
    equityCheckboxButton->setEnabled(m_form->namesAnyEquity());
    if (const auto& equity = m_form->commonEquity()) {
        equityComboBox->setSelectedEquity(equity);
        const EquityComboBoxDataSource* list = equityComboBox->equityComboBoxDataSource();
        // The shared equity counts as chosen only when the current list holds it; otherwise
        // m_chosenEquity stays null.
        if (const std::optional<int> found = list->indexOf(equity)) {
            equityComboBox->setCurrentIndex(*found);
            m_chosenEquity = list->equityAt(*found);
        }
    } else if (m_form->equitiesDiffer()) {
        equityComboBox->setSelectedEquity(nullptr);
        equityComboBox->setCurrentIndex(-1);
        equityComboBox->setText(QString());
        equityComboBox->lineEdit()->setPlaceholderText(tradeDateMultipleLabel->text());
    }
    noteTextField->setText(m_form->commonNote());
    // These toggles do not reach the form, because controlAction() returns early while m_updating
    // is up.
    for (QCheckBox* box : {tradeDateCheckbox, settlementDateCheckbox, equityCheckboxButton, noteCheckboxButton})
        box->setChecked(false);
    m_updating = false;

    summaryLabel->setText(m_form->summary());
    // The first full redraw, once every control is seeded.
    updateControls();
}

void EditBulkTransactionsViewController::chooseEquity(int index)
{
    // Only an equity of the list counts; a grey message entry is no choice.
    m_chosenEquity = equityComboBox->equityComboBoxDataSource()->equityAt(index);
    controlAction();
}

void EditBulkTransactionsViewController::equityListDidReset()
{
    // Resets caused by the code's own filling keep the current choice.
    if (m_updating)
        return;
    m_chosenEquity = nullptr;
    controlAction();
}

void EditBulkTransactionsViewController::controlAction()
{
    // Before load, or during the code's own updates, nothing is copied into the form.
    if (!m_form || m_updating)
        return;
    m_form->setChecked(Box::tradeDate, tradeDateCheckbox->isChecked());
    m_form->setChecked(Box::settlementDate, settlementDateCheckbox->isChecked());
    m_form->setChecked(Box::equity, equityCheckboxButton->isChecked());
    m_form->setChecked(Box::note, noteCheckboxButton->isChecked());
    // The choice is passed even when the equity box is off; what the form does with it is up to
    // the form.
    m_form->setSelectedEquity(m_chosenEquity);
    updateControls();
}

void EditBulkTransactionsViewController::updateControls()
{
    // Raised so that the picker and check changes made here do not write back into the form.
    m_updating = true;
    updateNotePlaceholder();
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    const Calendar calendar = manager ? manager->calendar() : Calendar();
    struct DateRow {
        Key key;
        DayPicker* picker;
        QLabel* label;
    };
    bool refusedDay = false;
    for (const DateRow& row : {DateRow{Key::tradeDate, tradeDatePicker, tradeDateMultipleLabel},
                               DateRow{Key::settlementDate, settlementDatePicker, settlementDateMultipleLabel}}) {
        const auto state = m_form->dateRowState(row.key);
        // A field turned off gives up a day typed into it; one still on keeps its entry (and the form the
        // day the field had) until the entry ends.
        if (!state.pickerEnabled)
            row.picker->discardTypedEntry();
        row.picker->setVisible(state.pickerShown);
        row.picker->setEnabled(state.pickerEnabled);
        row.label->setVisible(state.multipleValuesLabelShown);
        // The form's date is shown only when no typed entry is in progress, so a partly typed day
        // is not overwritten.
        if (!row.picker->hasTypedEntry())
            row.picker->showDay(EditorSupport::qDate(m_form->date(row.key), calendar));
        // A refusal in either row disables go, because the flag accumulates across both rows.
        refusedDay = refusedDay || row.picker->holdsRefusedEntry();
    }
    equityComboBox->setEnabled(m_form->isChecked(Box::equity));
    noteTextField->setEnabled(m_form->isChecked(Box::note));
    // Go needs both the form's approval and no refused entry in either picker.
    goButton->setEnabled(m_form->isGoEnabled() && !refusedDay);
    m_updating = false;
}

void EditBulkTransactionsViewController::updateNotePlaceholder()
{
    // The multiple-values placeholder is hidden while the user edits the note, and only shown when
    // the form reports differing notes.
    const bool editing = noteTextField->hasFocus();
    noteTextField->setPlaceholderText(
        m_form && m_form->noteHasMultipleValues() && !editing ? tradeDateMultipleLabel->text() : QString());
}

bool EditBulkTransactionsViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Queued so the placeholder is recomputed after the focus event has been handled, not during
    // it.
    if (watched == noteTextField && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QMetaObject::invokeMethod(
            this, [this] { updateNotePlaceholder(); }, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void EditBulkTransactionsViewController::go()
{
    // A day still being typed counts, and one the field refuses stops the revision (the field says why).
    for (DayPicker* picker : {tradeDatePicker, settlementDatePicker})
        if (picker->isEnabled() && !picker->commitTypedEntry())
            return;
    // Without a form, because viewDidLoad() never ran, go completes with nothing just as cancel
    // does.
    if (m_form)
        emit completed(m_form->makeBulkRevision());
    else
        emit completed(std::nullopt);
}

void EditBulkTransactionsViewController::cancel()
{
    emit completed(std::nullopt);
}

void EditBulkTransactionsViewController::presentError(std::exception_ptr error)
{
    EditorSupport::presentError(this, std::move(error));
}

} // namespace quorvel
