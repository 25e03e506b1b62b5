/*
 * Builds the transaction sheet's controls as labelled rows in one vertical stack and connects each
 * of them to a TransactionForm, which holds every rule. Every user action, whether a pop-up
 * choice, a date, a finished number field or the note, is handed to m_form, and render() then
 * rewrites all the controls from the form's state. While render() runs, m_rendering is set, so the
 * signals its own updates raise do not feed back into the form. The presenter must set behaviour
 * and call viewDidLoad() before any action arrives, since the handlers rely on m_form. Go commits
 * what is still being typed, stops on an unread entry, builds the order and emits
 * orderSubmitted(); refusals go through presentError().
 */
#include "EditTransactionViewController.h"

#include "Alert.h"
#include "EditorSupport.h"
#include "PortfolioAsset.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace quorvel {

namespace {

using Field = TransactionForm::Field;
using Row = TransactionForm::Row;

// Height of the note editor while expanded; setNoteExpanded gives it height 0 when collapsed.
constexpr int kNoteHeight = 80;
// Text colour render() gives a number field whose entry the form could not read; every other field
// gets a default palette.
const QColor kUnreadTextColor(0xc0, 0x1c, 0x28);

// A row of the form: a fixed-width label and the control.
QWidget* makeRow(const QString& title, QWidget* control, QLabel** label = nullptr)
{
    // The row is created without a parent and is adopted when it is added to the sheet's layout.
    // Rows made with an empty title hand their label back through label, so render() can name them
    // per mode.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(title);
    // A common minimum width lines the controls of all rows up in one column.
    text->setMinimumWidth(150);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(text);
    // Stretch factor 1 gives the control all the width the label does not need.
    layout->addWidget(control, 1);
    if (label)
        *label = text;
    return row;
}

QLineEdit* makeNumberField()
{
    auto* field = new QLineEdit;
    field->setAlignment(Qt::AlignRight);
    return field;
}

} // namespace

EditTransactionViewController::EditTransactionViewController(QWidget* parent) : QDialog(parent)
{
    // Window-modal: the sheet blocks only the window it was opened on.
    setWindowModality(Qt::WindowModal);

    transactionModePopUpButton = new QComboBox;
    transactionDatePicker = EditorSupport::makeDatePicker();
    settlementDatePicker = EditorSupport::makeDatePicker();
    detailSectionLabel = new QLabel;
    detailSectionLabel->setStyleSheet(QStringLiteral("font-weight: 600"));
    equityComboBox = new EquityComboBox;
    equityPopUpButton = new QComboBox;
    // Shown while the form holds no equity: the pop-up never shows one it does not hold.
    equityPopUpButton->setPlaceholderText(QStringLiteral("Choose an equity"));
    priorNumberOfSharesField = makeNumberField();
    numberOfSharesField = makeNumberField();
    currencyPopUpButton = new QComboBox;
    // The pop-ups are as wide as their widest item whenever their items change, not as they were first shown:
    // an editor filled after it was first laid out would otherwise cut a currency's or equity's name.
    currencyPopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    equityPopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sharePriceField = makeNumberField();
    totalAmountField = makeNumberField();
    equivalentSectionLabel = new QLabel;
    equivalentSectionLabel->setStyleSheet(QStringLiteral("font-weight: 600"));
    exchangeRateField = makeNumberField();
    equivalentValueField = makeNumberField();

    auto* equityControls = new QWidget;
    auto* equityLayout = new QHBoxLayout(equityControls);
    equityLayout->setContentsMargins(0, 0, 0, 0);
    equityLayout->addWidget(equityComboBox);
    equityLayout->addWidget(equityPopUpButton);

    transactionDateView = makeRow(QStringLiteral("Trade Date:"), transactionDatePicker);
    settlementDateView = makeRow(QStringLiteral("Settlement Date:"), settlementDatePicker);
    equityView = makeRow(QStringLiteral("Equity:"), equityControls);
    priorNumberOfSharesView = makeRow(QStringLiteral("Pre-Split Shares:"), priorNumberOfSharesField);
    numberOfSharesView = makeRow(QString(), numberOfSharesField, &numberOfSharesLabel);
    currencyView = makeRow(QStringLiteral("Currency:"), currencyPopUpButton);
    sharePriceView = makeRow(QString(), sharePriceField, &sharePriceLabel);
    totalAmountView = makeRow(QString(), totalAmountField, &totalAmountLabel);
    exchangeRateView = makeRow(QStringLiteral("Exchange Rate:"), exchangeRateField);
    equivalentValueView = makeRow(QString(), equivalentValueField, &equivalentValueLabel);

    outerStackView = new QVBoxLayout;
    // The casts give the initializer list one element type. This order is the order of the rows on
    // screen; render() only hides and shows them.
    for (QWidget* view :
         {transactionDateView, settlementDateView, static_cast<QWidget*>(detailSectionLabel), equityView,
          priorNumberOfSharesView, numberOfSharesView, currencyView, sharePriceView, totalAmountView,
          static_cast<QWidget*>(equivalentSectionLabel), exchangeRateView, equivalentValueView}) {
        // Section titles stand apart from the rows before them.
        if (outerStackView->count() > 0 && qobject_cast<QLabel*>(view))
            outerStackView->addSpacing(16);
        outerStackView->addWidget(view);
    }

    // Checkable, so its toggled state drives setNoteExpanded, and the arrow shows whether the note
    // is open.
    noteDisclosureButton = new QToolButton;
    noteDisclosureButton->setText(QStringLiteral("Note"));
    noteDisclosureButton->setCheckable(true);
    noteDisclosureButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    noteDisclosureButton->setArrowType(Qt::RightArrow);
    noteTextView = new QPlainTextEdit;

    goButton = new QPushButton;
    // As the default button, go also answers the Return key.
    goButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(goButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(transactionModePopUpButton);
    layout->addLayout(outerStackView);
    layout->addWidget(noteDisclosureButton);
    layout->addWidget(noteTextView);
    layout->addLayout(buttons);

    // Connected only after every control exists, because the connections use them; field(f) must
    // return a control for every field.
    connectButtons();
    connectChoices();
    connectEntries();
}

EditTransactionViewController::~EditTransactionViewController()
{
    // The controls lose the focus as the sheet's widgets go, after this part of it has gone: nothing is edited then.
    for (QObject* control : findChildren<QObject*>())
        disconnect(control, nullptr, this, nullptr);
}

void EditTransactionViewController::connectButtons()
{
    connect(goButton, &QPushButton::clicked, this, &EditTransactionViewController::go);
    connect(cancelButton, &QPushButton::clicked, this, &EditTransactionViewController::cancel);
    connect(noteDisclosureButton, &QToolButton::toggled, this, &EditTransactionViewController::setNoteExpanded);
}

void EditTransactionViewController::connectChoices()
{
    // activated is raised only by the user's choice, not by render()'s setCurrentIndex, so these
    // handlers never loop through render().
    connect(transactionModePopUpButton, &QComboBox::activated, this, [this](int index) {
        m_form->chooseTransactionModeEntry(index);
        render();
    });
    connect(equityPopUpButton, &QComboBox::activated, this, [this](int index) {
        m_form->chooseHeldEquity(index);
        render();
    });
    // Goes through comboBoxAction, which ignores entries that are not equities.
    connect(equityComboBox, &QComboBox::activated, this, &EditTransactionViewController::comboBoxAction);
    connect(currencyPopUpButton, &QComboBox::activated, this, [this](int index) {
        m_form->chooseCurrency(index);
        render();
    });
}

void EditTransactionViewController::connectEntries()
{
    // A day typed into a date field that the field refused holds the go button back until it is mended.
    for (DayPicker* picker : {transactionDatePicker, settlementDatePicker})
        connect(picker, &DayPicker::typedEntryChanged, this, &EditTransactionViewController::render);
    // dateChanged is also raised when render() shows the form's day, hence the m_rendering check;
    // the day is read in the manager's calendar.
    connect(transactionDatePicker, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        if (m_rendering || !m_form)
            return;
        m_form->setTradeDate(EditorSupport::date(day, m_form->portfolioManager()->calendar()));
        render();
    });
    connect(settlementDatePicker, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        if (m_rendering || !m_form)
            return;
        m_form->setSettlementDate(EditorSupport::date(day, m_form->portfolioManager()->calendar()));
        render();
    });
    // editingFinished comes on Return or on losing the focus; each lambda captures its own field
    // by value.
    for (Field f : TransactionForm::allFields)
        connect(field(f), &QLineEdit::editingFinished, this, [this, f] { fieldEdited(f); });
    // render()'s setPlainText raises textChanged too; the guard keeps that from writing the note
    // back into the form.
    connect(noteTextView, &QPlainTextEdit::textChanged, this, [this] {
        if (m_form && !m_rendering)
            m_form->setNote(noteTextView->toPlainText());
    });
}

void EditTransactionViewController::viewDidLoad()
{
    // Without a behaviour there is nothing to build the form from, so the program stops.
    if (!behaviour) {
        std::fputs("The behaviour mode must be set prior to loading the view.\n", stderr);
        std::abort();
    }
    m_form = std::make_unique<TransactionForm>(*behaviour);
    // A portfolio without a manager cannot be edited: the sheet announces cancelled() and loads
    // nothing more.
    if (!m_form->portfolioManager()) {
        emit cancelled();
        return;
    }

    {
        // Keeps the pop-up's signals quiet while it is cleared and refilled.
        const QSignalBlocker blocker(transactionModePopUpButton);
        transactionModePopUpButton->clear();
        const auto& entries = TransactionForm::transactionModeEntries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A null entry becomes a separator at its own index, so pop-up indexes match entry
            // indexes for chooseTransactionModeEntry and the shortcuts. For example, with entries
            // Buy, Sell, null, Split, the separator sits at 2 and Split at 3.
            if (!entries[i]) {
                transactionModePopUpButton->insertSeparator(static_cast<int>(i));
                continue;
            }
            transactionModePopUpButton->addItem(entries[i]->title);
            // Ctrl plus the entry's key. Parented to the sheet, so it lives as long as the sheet.
            auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+") + entries[i]->shortcut), this);
            connect(shortcut, &QShortcut::activated, this, [this, i] {
                // The shortcut sets the pop-up itself, since setCurrentIndex raises no activated
                // signal.
                transactionModePopUpButton->setCurrentIndex(static_cast<int>(i));
                m_form->chooseTransactionModeEntry(static_cast<int>(i));
                render();
            });
        }
    }

    // Settles the form from the behaviour before its title and labels are read.
    m_form->applyBehaviour();
    setWindowTitle(m_form->title());
    equivalentSectionLabel->setText(m_form->equivalentSectionTitle());
    // The search box searches the manager's provider, lists the held equities until the user types and, where
    // the manager records transactions, offers an equity the search does not find in the portfolio currency.
    equityComboBox->equityComboBoxDataSource()->setQuoteProvider(m_form->portfolioManager()->quoteProvider());
    // Only a manager that records transactions lets the search offer an equity it did not find,
    // priced in the portfolio's primary currency.
    const auto& features = m_form->supportedOrderFeatures();
    const bool recordsTransactions =
        std::find(features.begin(), features.end(), PortfolioManager::OrderFeatures::allowsRecordTransaction) !=
        features.end();
    equityComboBox->setOffersNominalEquityWithCurrency(
        recordsTransactions ? std::optional<Currency>(m_form->portfolio()->primaryCurrency) : std::nullopt);
    equityComboBox->setDefaultEquities(m_form->defaultEquities());
    // The default equities stand as the current search result, so the list holds them before
    // anything is typed.
    equityComboBox->equityComboBoxDataSource()->setCurrentResult(
        EquityComboBoxDataSource::SearchResult::success(m_form->defaultEquities()));
    setNoteExpanded(m_form->isNoteInitiallyExpanded());
    // First showing of the form; until now the controls are empty.
    render();
}

QLineEdit* EditTransactionViewController::field(Field f) const
{
    switch (f) {
    case Field::numberOfShares:
        return numberOfSharesField;
    case Field::priorNumberOfShares:
        return priorNumberOfSharesField;
    case Field::sharePrice:
        return sharePriceField;
    case Field::totalAmount:
        return totalAmountField;
    case Field::exchangeRate:
        return exchangeRateField;
    case Field::equivalentValue:
        return equivalentValueField;
    }
    // Reached only for a value outside the enumeration.
    return nullptr;
}

QWidget* EditTransactionViewController::rowView(Row row) const
{
    switch (row) {
    case Row::transactionDate:
        return transactionDateView;
    case Row::settlementDate:
        return settlementDateView;
    case Row::detailSectionLabel:
        return detailSectionLabel;
    case Row::equity:
        return equityView;
    case Row::priorNumberOfShares:
        return priorNumberOfSharesView;
    case Row::numberOfShares:
        return numberOfSharesView;
    case Row::currency:
        return currencyView;
    case Row::sharePrice:
        return sharePriceView;
    case Row::totalAmount:
        return totalAmountView;
    case Row::equivalentSectionLabel:
        return equivalentSectionLabel;
    case Row::exchangeRate:
        return exchangeRateView;
    case Row::equivalentValue:
        return equivalentValueView;
    }
    // Reached only for a value outside the enumeration.
    return nullptr;
}

void EditTransactionViewController::fieldEdited(Field f)
{
    if (!m_form || m_rendering)
        return;
    QLineEdit* edit = field(f);
    // Leaving a field as it was shown edits nothing: the fields that follow from it stay as they are (a price
    // shown unread stays so when the focus passes through the total).
    if (edit->text() == m_renderedText[static_cast<std::size_t>(f)])
        return;
    // The form refuses the text: beep and restore the text last shown.
    if (!m_form->setText(f, edit->text())) {
        // A number the field does not take: the field keeps its value.
        QApplication::beep();
        edit->setText(m_renderedText[static_cast<std::size_t>(f)]);
        return;
    }
    // Text that is not read as a number stays, marked; the field then holds no number, and neither do the figures
    // worked out from it.
    if (m_form->unreadEntry(f))
        QApplication::beep();
    // Tells the form the field was edited, after its text is stored; render() then shows whatever
    // the form worked out from it.
    m_form->fieldEdited(f);
    render();
}

void EditTransactionViewController::comboBoxAction(int index)
{
    // Only an equity of the list counts; a grey message entry does nothing.
    const auto equity = equityComboBox->equityComboBoxDataSource()->equityAt(index);
    // Before viewDidLoad, or on a message entry, nothing is chosen.
    if (!m_form || !equity)
        return;
    m_form->selectEquity(equity);
    render();
}

void EditTransactionViewController::render()
{
    if (!m_form)
        return;
    // Stays set for the whole pass, with no early return before the reset at the end; otherwise
    // the setText, showDay and setPlainText calls below would re-enter the form.
    m_rendering = true;
    const TransactionForm& form = *m_form;
    const Calendar& calendar = form.portfolioManager()->calendar();

    transactionModePopUpButton->setCurrentIndex(form.transactionModeIndex());
    // Each row is shown exactly when the form lists it as visible.
    for (Row row : {Row::transactionDate, Row::settlementDate, Row::detailSectionLabel, Row::equity,
                    Row::priorNumberOfShares, Row::numberOfShares, Row::currency, Row::sharePrice, Row::totalAmount,
                    Row::equivalentSectionLabel, Row::exchangeRate, Row::equivalentValue})
        rowView(row)->setVisible(form.visibleRows().count(row) > 0);
    detailSectionLabel->setText(form.label(Row::detailSectionLabel));
    for (auto [row, label] : {std::pair{Row::numberOfShares, numberOfSharesLabel},
                              {Row::sharePrice, sharePriceLabel},
                              {Row::totalAmount, totalAmountLabel},
                              {Row::equivalentValue, equivalentValueLabel}}) {
        const QString text = form.label(row);
        // An empty label from the form leaves the row's previous title in place.
        if (!text.isEmpty())
            label->setText(text);
    }
    goButton->setText(form.goTitle());

    // Equity: search box for buys and journal entries, held equities otherwise.
    equityComboBox->setVisible(form.usesEquitySearch());
    equityPopUpButton->setVisible(!form.usesEquitySearch());
    const auto& current = form.currentEquity();
    // Two equities count as the same when both are null, when they are the same object, or when
    // EquityInfo::Equal says so. Changing from one mode to another with the same equity tells the
    // search box again only if the new mode searches.
    const bool modeChanged = m_equityBoxMode != form.transactionMode();
    const bool equityChanged = !(current == m_equityBoxEquity ||
                                 (current && m_equityBoxEquity && EquityInfo::Equal()(current, m_equityBoxEquity)));
    if (current && (equityChanged || (modeChanged && form.usesEquitySearch())))
        equityComboBox->setSelectedEquity(current);
    m_equityBoxMode = form.transactionMode();
    m_equityBoxEquity = current;
    // Vector comparison compares the shared_ptrs by pointer, so the pop-up is refilled only when
    // the held list has really changed.
    if (form.heldEquities() != m_shownHeldEquities) {
        EditorSupport::fillEquityComboBox(equityPopUpButton, form.heldEquities());
        m_shownHeldEquities = form.heldEquities();
    }
    // Index -1 clears the selection and shows the placeholder.
    equityPopUpButton->setCurrentIndex(form.heldEquityIndex().value_or(-1));

    // The currency pop-up is rebuilt on every pass, from the form's currencies of the moment.
    currencyPopUpButton->clear();
    EditorSupport::showAttributedTitles(currencyPopUpButton);
    for (const Currency& currency : form.availableCurrencies())
        EditorSupport::addAssetItem(currencyPopUpButton, PortfolioAsset::cash(currency));
    currencyPopUpButton->setCurrentIndex(form.currencyIndex().value_or(-1));

    for (Field f : TransactionForm::allFields) {
        const QString text = form.text(f);
        // Recorded before any comparison, so fieldEdited can tell an untouched field from an
        // edited one.
        m_renderedText[static_cast<std::size_t>(f)] = text;
        // setText only on a difference, so a field the user is in is not reset needlessly.
        if (field(f)->text() != text)
            field(f)->setText(text);
        // Text that was not read as a number is drawn in red, and says why, until it is replaced.
        const auto& unread = form.unreadEntry(f);
        // A fresh default palette on each pass drops the mark from a field once its entry has been
        // mended.
        QPalette palette;
        if (unread)
            palette.setColor(QPalette::Text, kUnreadTextColor);
        field(f)->setPalette(palette);
        // Otherwise a field whose entry keeps the order from being made says what it needs.
        const auto& blocker = form.goBlocker();
        // A blocker points to a field when the blocker's row is the row widget makeRow wrapped
        // around that field. An unread entry's reason takes precedence over the blocker's.
        const bool blocks = blocker && rowView(blocker->row) == field(f)->parentWidget();
        field(f)->setToolTip(unread ? unread->reason : blocks ? blocker->reason : QString());
    }
    // An equity blocker's reason is shown on both equity controls, whichever of them is visible.
    const QString equityNeed =
        form.goBlocker() && form.goBlocker()->row == Row::equity ? form.goBlocker()->reason : QString();
    equityComboBox->setToolTip(equityNeed);
    equityPopUpButton->setToolTip(equityNeed);
    detailSectionLabel->setToolTip(
        form.goBlocker() && form.goBlocker()->row == Row::detailSectionLabel ? form.goBlocker()->reason : QString());
    goButton->setToolTip(form.goBlocker() ? form.goBlocker()->reason : QString());
    equivalentValueField->setEnabled(form.isEquivalentValueEnabled());
    equivalentValueLabel->setEnabled(form.isEquivalentValueEnabled());

    // A field with a typed entry keeps it: the form has the day the field had, and is shown again once the
    // entry ends.
    if (!transactionDatePicker->hasTypedEntry())
        transactionDatePicker->showDay(EditorSupport::qDate(form.tradeDate(), calendar));
    if (!settlementDatePicker->hasTypedEntry()) {
        // The settlement field's earliest day comes from the form and is reset on every pass.
        settlementDatePicker->setMinimumDay(EditorSupport::qDate(form.settlementMinimumDate(), calendar));
        settlementDatePicker->showDay(EditorSupport::qDate(form.settlementDate(), calendar));
    }
    // Compared first, because setPlainText would move the user's cursor to the start.
    if (noteTextView->toPlainText() != form.note().value_or(QString()))
        noteTextView->setPlainText(form.note().value_or(QString()));

    // A date field holding a refused entry keeps go disabled even when the form would allow it.
    goButton->setEnabled(form.isGoEnabled() && !transactionDatePicker->holdsRefusedEntry() &&
                         !settlementDatePicker->holdsRefusedEntry());
    m_rendering = false;
}

void EditTransactionViewController::setNoteExpanded(bool expanded)
{
    // Stops setChecked from raising toggled and calling this method again.
    const QSignalBlocker blocker(noteDisclosureButton);
    noteDisclosureButton->setChecked(expanded);
    noteDisclosureButton->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    noteTextView->setVisible(expanded);
    // Zero height as well as hidden, so the collapsed note takes no room in the layout.
    noteTextView->setFixedHeight(expanded ? kNoteHeight : 0);
}

void EditTransactionViewController::go()
{
    // Without a form there is no order to build, so go behaves as cancel.
    if (!m_form) {
        cancel();
        return;
    }
    // A day still being typed counts, and one the field refuses stops the order (the field says why).
    for (DayPicker* picker : {transactionDatePicker, settlementDatePicker})
        if (!picker->commitTypedEntry())
            return;
    // A number still being typed counts; one that was not read as a number stops the order, and says why.
    if (auto* focused = qobject_cast<QLineEdit*>(focusWidget())) {
        for (Field f : TransactionForm::allFields) {
            if (field(f) == focused)
                fieldEdited(f);
        }
    }
    // Any field, not only the focused one, that holds an unread entry stops the order with an
    // alert quoting its text and reason.
    if (const auto unread = m_form->fieldHoldingUnreadEntry()) {
        const auto& entry = *m_form->unreadEntry(*unread);
        Alert::present(this, QStringLiteral("“%1” is not a number.").arg(entry.text), entry.reason + u'.');
        return;
    }
    std::optional<PortfolioManager::Order> order;
    try {
        order = m_form->buildOrder();
    } catch (const OrderError&) {
        presentError(std::current_exception());
        return;
    }
    // Emitted once per successful press; the sheet stays open until the presenter closes it.
    emit orderSubmitted(*order, m_form->portfolio());
}

void EditTransactionViewController::cancel()
{
    emit cancelled();
}

void EditTransactionViewController::presentError(std::exception_ptr error)
{
    // Where there is a form, the refusal is restated in terms of the entries as the user typed
    // them.
    EditorSupport::presentError(this, m_form ? m_form->refusalAsEntered(std::move(error)) : std::move(error));
}

} // namespace quorvel
