/*
 * Builds the scenario-and-strategy pane and keeps its controls in step with its working copies
 * m_scenario and m_strategy. Edits flow one way: an action reads a control, writes the bound
 * Decimal through a FieldBinding or CheckboxBinding, calls refreshControls to redraw every control
 * from the copies, then emits parametersChanged. Text that a formatter cannot read whole stays in
 * its field and is recorded in m_unreadReasons, which markUnread, refreshControls and unreadField
 * all consult; unreadTextChanged is emitted instead. The bindings are rebuilt on each call from
 * the current fields and formatters, so buildControls must run before any of them is used.
 */
#include "ScenarioStrategyViewController.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Builds a preset range counted back from today: firstDayBack and lastDayBack are day offsets,
// both ends inclusive, turned into dates by normalizing with the calendar. For today the 10th,
// offsets 6 and 0 give the 4th through the 10th, seven days.
QueryDatesPicker::PresetRange pastDays(const YearMonthDay& today, const Calendar& calendar, int64_t firstDayBack,
                                       int64_t lastDayBack, QuoteInterval interval)
{
    return {YearMonthDay::normalizing(today.year, today.month, today.day - firstDayBack, calendar),
            YearMonthDay::normalizing(today.year, today.month, today.day - lastDayBack, calendar), interval};
}

// Copies only year, month and day; every other DateComponents member keeps its default.
DateComponents dayComponents(const YearMonthDay& day)
{
    DateComponents components;
    components.year = day.year;
    components.month = day.month;
    components.day = day.day;
    return components;
}

// The number a field's text says, read whole by its formatter (none for text that says another number or more, or
// none); a percent field's text is in hundredths.
std::optional<Decimal> fieldValue(const QString& text, const DecimalNumberFormatter& formatter)
{
    const DecimalNumberFormatter::Reading reading = formatter.readDecimal(text);
    const auto& value = reading.value;
    // Text read only in part, no value at all, or a NaN are refused alike, so the caller keeps the
    // old figure and marks the field unread.
    if (!reading.whole || !value || value->isNaN())
        return std::nullopt;
    // Example: a percent reading of 2.5 is returned as 0.025.
    if (formatter.numberStyle() == NumberFormatter::Style::percent)
        return *value / Decimal(100);
    return value;
}

// Text that was not read is drawn in this colour, as in the transaction editor.
const QColor kUnreadTextColor(0xc0, 0x1c, 0x28);

QLineEdit* makeField(QWidget* parent)
{
    // Parented to the given widget, which owns and deletes it.
    auto* field = new QLineEdit(parent);
    field->setAlignment(Qt::AlignRight);
    field->setMinimumWidth(90);
    return field;
}

} // namespace

ScenarioStrategyViewController::ScenarioStrategyViewController(QWidget* parent)
    : QWidget(parent), m_currencyFormatter(std::make_shared<DecimalNumberFormatter>()),
      m_percentFormatter(std::make_shared<DecimalNumberFormatter>()), m_scenario(InvestmentScenario::defaultScenario()),
      m_strategy(InvestmentStrategy::defaultStrategy())
{
    // The percent formatter is set up before buildControls and applyScenarioAndStrategy, because
    // refreshControls writes every percent field through it; it shows two to four fraction digits
    // and reads leniently.
    m_percentFormatter->setNumberStyle(NumberFormatter::Style::percent);
    m_percentFormatter->setMinimumFractionDigits(2);
    m_percentFormatter->setMaximumFractionDigits(4);
    m_percentFormatter->setLenient(true);
    buildControls();
    // Presets go in once the picker exists; applyScenarioAndStrategy then fills every control and
    // emits parametersChanged before any outside receiver can be connected.
    m_queryDatesPicker->setPresets(datePresets());
    applyScenarioAndStrategy(m_scenario, m_strategy);
}

ScenarioStrategyViewController::~ScenarioStrategyViewController() = default;

// Creates every control, lays them out as a grid under the date picker, and connects each control
// to its action. Strategy rows use columns 0 to 2 and stop-loss rows columns 3 to 5, each row as
// label, field and optional checkbox.
void ScenarioStrategyViewController::buildControls()
{
    m_queryDatesPicker = new QueryDatesPicker(this);
    m_initialInvestmentField = makeField(this);
    m_strategyBuySpreadField = makeField(this);
    m_strategyBuyMaxField = makeField(this);
    m_strategyBuyMaxCheckbox = new QCheckBox(QStringLiteral("No limit"), this);
    m_strategySellSpreadField = makeField(this);
    m_strategySellSliceField = makeField(this);
    m_strategySellSliceCheckbox = new QCheckBox(QStringLiteral("Sell all"), this);
    m_isStopLossActiveCheckbox = new QCheckBox(QStringLiteral("Stop loss"), this);
    m_stopLossBuySpreadField = makeField(this);
    m_stopLossBuyMaxField = makeField(this);
    m_stopLossBuyMaxCheckbox = new QCheckBox(QStringLiteral("No limit"), this);
    m_stopLossSellSpreadField = makeField(this);
    m_stopLossSellSliceField = makeField(this);
    m_stopLossSellSliceCheckbox = new QCheckBox(QStringLiteral("Sell all"), this);

    auto* grid = new QGridLayout;
    // Places the label, the field and, when given, the checkbox in three adjacent columns starting
    // at column.
    const auto addRow = [grid](int row, int column, const QString& title, QLineEdit* field, QCheckBox* checkbox) {
        grid->addWidget(new QLabel(title), row, column);
        grid->addWidget(field, row, column + 1);
        if (checkbox)
            grid->addWidget(checkbox, row, column + 2);
    };
    grid->addWidget(new QLabel(QStringLiteral("Initial investment:")), 0, 0);
    grid->addWidget(m_initialInvestmentField, 0, 1);
    addRow(1, 0, QStringLiteral("Buy below:"), m_strategyBuySpreadField, nullptr);
    addRow(2, 0, QStringLiteral("Buy at most:"), m_strategyBuyMaxField, m_strategyBuyMaxCheckbox);
    addRow(3, 0, QStringLiteral("Sell above:"), m_strategySellSpreadField, nullptr);
    addRow(4, 0, QStringLiteral("Sell slice:"), m_strategySellSliceField, m_strategySellSliceCheckbox);
    // The stop-loss switch sits on row 0 above its block, in that block's field column.
    grid->addWidget(m_isStopLossActiveCheckbox, 0, 4);
    addRow(1, 3, QStringLiteral("Buy above:"), m_stopLossBuySpreadField, nullptr);
    addRow(2, 3, QStringLiteral("Buy at most:"), m_stopLossBuyMaxField, m_stopLossBuyMaxCheckbox);
    addRow(3, 3, QStringLiteral("Sell below:"), m_stopLossSellSpreadField, nullptr);
    addRow(4, 3, QStringLiteral("Sell slice:"), m_stopLossSellSliceField, m_stopLossSellSliceCheckbox);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_queryDatesPicker);
    layout->addLayout(grid);

    // editingFinished fires on Return or loss of focus even when the text did not change;
    // textFieldChangedAction sorts out that no-edit case.
    for (QLineEdit* field : textFields())
        connect(field, &QLineEdit::editingFinished, this, [this, field] { textFieldChangedAction(field); });
    // clicked comes only from the user, not from setChecked, so the setChecked calls in
    // refreshControls never loop back into these actions.
    for (QCheckBox* checkbox :
         {m_strategyBuyMaxCheckbox, m_strategySellSliceCheckbox, m_stopLossBuyMaxCheckbox, m_stopLossSellSliceCheckbox})
        connect(checkbox, &QCheckBox::clicked, this, [this, checkbox] { checkboxButtonAction(checkbox); });
    connect(m_isStopLossActiveCheckbox, &QCheckBox::clicked, this,
            [this] { stopLossActiveCheckboxAction(m_isStopLossActiveCheckbox); });
    connect(m_queryDatesPicker, &QueryDatesPicker::triggered, this,
            [this] { queryDatesChangedAction(m_queryDatesPicker); });
}

// Each preset is a function of the today and calendar the picker hands it, so its range is
// computed from that day; both ends are inclusive, so Past 30 days runs from 29 days back through
// today.
std::vector<QueryDatesPicker::Preset> ScenarioStrategyViewController::datePresets()
{
    using Range = QueryDatesPicker::PresetRange;
    return {
        {QStringLiteral("Today"),
         [](const YearMonthDay& today, const Calendar&) {
             return Range{today, today, QuoteInterval::oneMinute};
         }},
        {QStringLiteral("Yesterday"),
         [](const YearMonthDay& today, const Calendar& calendar) {
             return pastDays(today, calendar, 1, 1, QuoteInterval::oneMinute);
         }},
        {QStringLiteral("Past 7 days"),
         [](const YearMonthDay& today, const Calendar& calendar) {
             return pastDays(today, calendar, 6, 0, QuoteInterval::oneMinute);
         }},
        {QStringLiteral("Past 30 days"),
         [](const YearMonthDay& today, const Calendar& calendar) {
             return pastDays(today, calendar, 29, 0, QuoteInterval::oneMinute);
         }},
        {QStringLiteral("Past 60 days"),
         [](const YearMonthDay& today, const Calendar& calendar) {
             // The longest preset asks for two-minute quotes, every other one for one-minute
             // quotes.
             return pastDays(today, calendar, 59, 0, QuoteInterval::twoMinutes);
         }},
    };
}

void ScenarioStrategyViewController::setCurrencyFormatter(std::shared_ptr<DecimalNumberFormatter> formatter)
{
    // refreshControls rebuilds fieldBindings from m_currencyFormatter, so the money fields are
    // redrawn with the new formatter here.
    m_currencyFormatter = std::move(formatter);
    refreshControls();
}

std::vector<ScenarioStrategyViewController::FieldBinding> ScenarioStrategyViewController::fieldBindings()
{
    // Money fields read and write through the currency formatter, spread and slice fields through
    // the percent one; the order matches textFields and titleOf.
    DecimalNumberFormatter* money = m_currencyFormatter.get();
    DecimalNumberFormatter* percent = m_percentFormatter.get();
    return {
        {m_initialInvestmentField, &m_scenario.initialInvestment, money},
        {m_strategyBuySpreadField, &m_strategy.targetBuySpread, percent},
        {m_strategyBuyMaxField, &m_strategy.targetBuyMax, money},
        {m_strategySellSpreadField, &m_strategy.targetSellSpread, percent},
        {m_strategySellSliceField, &m_strategy.targetSellSlice, percent},
        {m_stopLossBuySpreadField, &m_strategy.stopLossBuySpread, percent},
        {m_stopLossBuyMaxField, &m_strategy.stopLossBuyMax, money},
        {m_stopLossSellSpreadField, &m_strategy.stopLossSellSpread, percent},
        {m_stopLossSellSliceField, &m_strategy.stopLossSellSlice, percent},
    };
}

std::vector<ScenarioStrategyViewController::CheckboxBinding> ScenarioStrategyViewController::checkboxBindings()
{
    // The limited values are what a cleared box writes: a buy maximum falls back to the current
    // initial investment, a sell slice to one half. The unlimited values are what refreshControls
    // compares against to tick each box.
    const Decimal unlimited = Decimal::greatestFiniteMagnitude();
    const Decimal investment = m_scenario.initialInvestment;
    const Decimal all(1);
    const Decimal half = Decimal(5) / Decimal(10);
    return {
        {m_strategyBuyMaxCheckbox, &m_strategy.targetBuyMax, m_strategyBuyMaxField, unlimited, investment},
        {m_strategySellSliceCheckbox, &m_strategy.targetSellSlice, m_strategySellSliceField, all, half},
        {m_stopLossBuyMaxCheckbox, &m_strategy.stopLossBuyMax, m_stopLossBuyMaxField, unlimited, investment},
        {m_stopLossSellSliceCheckbox, &m_strategy.stopLossSellSlice, m_stopLossSellSliceField, all, half},
    };
}

void ScenarioStrategyViewController::applyScenarioAndStrategy(const InvestmentScenario& scenario,
                                                              const InvestmentStrategy& strategy)
{
    m_scenario = scenario;
    m_strategy = strategy;
    // Unread marks are dropped first so the refresh below rewrites every field, including an
    // enabled one whose text had not been read.
    for (QLineEdit* field : textFields())
        markUnread(field, std::nullopt);
    refreshControls();
    emit parametersChanged();
}

void ScenarioStrategyViewController::refreshControls()
{
    // A missing date component becomes 0 in the YearMonthDay handed to the picker.
    const auto day = [](const DateComponents& components) {
        return YearMonthDay(components.year.value_or(0), components.month.value_or(0), components.day.value_or(0));
    };
    m_queryDatesPicker->setStartDate(day(m_scenario.fromDateComponents));
    m_queryDatesPicker->setEndDate(day(m_scenario.toDateComponents));
    // The picker has no ninety-minute item: it then keeps showing its previous interval.
    m_queryDatesPicker->setInterval(m_scenario.quoteInterval);

    // A box is ticked exactly when its member equals the unlimited value, and its field is
    // editable only when it is not.
    for (const auto& binding : checkboxBindings()) {
        const bool isUnlimited = *binding.member == binding.unlimitedValue;
        binding.checkbox->setChecked(isUnlimited);
        binding.field->setEnabled(!isUnlimited);
    }
    m_isStopLossActiveCheckbox->setChecked(m_strategy.isStopLossActive);
    // These stop-loss settings come after the loop so they override its enabling: with stop loss
    // off, every stop-loss field and box is disabled whatever the boxes show.
    const bool active = m_strategy.isStopLossActive;
    m_stopLossBuySpreadField->setEnabled(active);
    // The same tests as the unlimited values in checkboxBindings, combined with the stop-loss
    // switch.
    m_stopLossBuyMaxField->setEnabled(active && !(m_strategy.stopLossBuyMax == Decimal::greatestFiniteMagnitude()));
    m_stopLossBuyMaxCheckbox->setEnabled(active);
    m_stopLossSellSpreadField->setEnabled(active);
    m_stopLossSellSliceField->setEnabled(active && !(m_strategy.stopLossSellSlice == Decimal(1)));
    m_stopLossSellSliceCheckbox->setEnabled(active);

    // A field the user can still edit keeps the text that was not read, until it is replaced; a disabled one shows
    // its figure.
    for (const auto& binding : fieldBindings()) {
        // The enabled states above must be settled before this test, since isEnabledTo decides
        // whether unread text survives; a field that has just been disabled loses its mark and
        // shows its figure.
        if (m_unreadReasons.count(binding.field) > 0 && binding.field->isEnabledTo(this))
            continue;
        markUnread(binding.field, std::nullopt);
        // A figure the formatter cannot write leaves the field empty.
        binding.field->setText(binding.formatter->stringFromNumber(*binding.member).value_or(QString()));
    }
}

void ScenarioStrategyViewController::markUnread(QLineEdit* field, const std::optional<QString>& reason)
{
    // Records or drops the field's reason, then repaints. Dropping a field with no record returns
    // early, leaving palette and tool tip untouched; setting a reason always repaints, even an
    // unchanged one.
    if (reason)
        m_unreadReasons[field] = *reason;
    else if (m_unreadReasons.erase(field) == 0)
        return;
    // A default QPalette puts the field back to ordinary colours; a marked field changes only its
    // text colour.
    QPalette palette;
    if (reason)
        palette.setColor(QPalette::Text, kUnreadTextColor);
    field->setPalette(palette);
    field->setToolTip(reason.value_or(QString()));
}

QString ScenarioStrategyViewController::titleOf(const QLineEdit* field) const
{
    // A field not in this table gets an empty title; the stop-loss titles carry a prefix so a
    // summary names the block as well as the row.
    const std::pair<const QLineEdit*, const char*> titles[] = {
        {m_initialInvestmentField, "Initial investment"},
        {m_strategyBuySpreadField, "Buy below"},
        {m_strategyBuyMaxField, "Buy at most"},
        {m_strategySellSpreadField, "Sell above"},
        {m_strategySellSliceField, "Sell slice"},
        {m_stopLossBuySpreadField, "Stop loss: buy above"},
        {m_stopLossBuyMaxField, "Stop loss: buy at most"},
        {m_stopLossSellSpreadField, "Stop loss: sell below"},
        {m_stopLossSellSliceField, "Stop loss: sell slice"},
    };
    for (const auto& [titled, title] : titles)
        if (titled == field)
            return QString::fromUtf8(title);
    return QString();
}

std::array<QLineEdit*, 9> ScenarioStrategyViewController::textFields() const
{
    // Kept in the same order as fieldBindings, which unreadField relies on to report the first
    // field.
    return {m_initialInvestmentField, m_strategyBuySpreadField, m_strategyBuyMaxField,
            m_strategySellSpreadField, m_strategySellSliceField, m_stopLossBuySpreadField,
            m_stopLossBuyMaxField, m_stopLossSellSpreadField, m_stopLossSellSliceField};
}

std::optional<ScenarioStrategyViewController::UnreadField> ScenarioStrategyViewController::unreadField() const
{
    for (QLineEdit* field : textFields()) {
        const auto found = m_unreadReasons.find(field);
        // A disabled field can still hold a record until the next refresh; it is passed over here.
        if (found != m_unreadReasons.end() && field->isEnabledTo(this))
            return UnreadField{field, titleOf(field), field->text(), found->second};
    }
    return std::nullopt;
}

void ScenarioStrategyViewController::textFieldChangedAction(QLineEdit* sender)
{
    // Finds the sender's binding and ends in one of four ways: unread text, no change, a repaired
    // field, or a new figure.
    for (const auto& binding : fieldBindings()) {
        if (binding.field != sender)
            continue;
        const QString text = sender->text();
        const bool wasUnread = m_unreadReasons.count(sender) > 0;
        // The figure as the field shows it is no edit, whatever the locale's style writes.
        const bool shown = text == binding.formatter->stringFromNumber(*binding.member);
        // Text equal to the formatted figure keeps the exact member, so 0.1234567 shown as
        // 12.3457% is not replaced by its rounded reading 0.123457.
        const auto value = shown ? std::optional<Decimal>(*binding.member) : fieldValue(text, *binding.formatter);
        if (!value) {
            // The field keeps the text and says why it was not read; the figure stays, and no run may take it.
            markUnread(sender, binding.formatter->whyNotWhole(text));
            emit unreadTextChanged();
            return;
        }
        // An unchanged value with no record is no edit; an unchanged value that clears a record
        // goes on, so the mark is dropped and a new run starts.
        if (*value == *binding.member && !wasUnread)
            return;
        markUnread(sender, std::nullopt);
        *binding.member = *value;
        // Controls are refreshed before the signal, so receivers see fields and boxes that already
        // match the copy.
        refreshControls();
        emit parametersChanged();
        return;
    }
}

void ScenarioStrategyViewController::checkboxButtonAction(QCheckBox* sender)
{
    for (const auto& binding : checkboxBindings()) {
        if (binding.checkbox != sender)
            continue;
        // When clicked arrives isChecked already holds the new state; a value equal to the member
        // emits nothing.
        const Decimal value = sender->isChecked() ? binding.unlimitedValue : binding.limitedValue;
        if (value == *binding.member)
            return;
        *binding.member = value;
        refreshControls();
        emit parametersChanged();
        return;
    }
}

void ScenarioStrategyViewController::stopLossActiveCheckboxAction(QCheckBox* sender)
{
    // Emits on every click, with no test for an unchanged value; refreshControls then enables or
    // disables the whole stop-loss block.
    m_strategy.isStopLossActive = sender->isChecked();
    refreshControls();
    emit parametersChanged();
}

void ScenarioStrategyViewController::queryDatesChangedAction(QueryDatesPicker* sender)
{
    // Dates and interval are read back from the picker; no refresh follows, since the picker
    // already shows them.
    m_scenario.fromDateComponents = dayComponents(sender->startDate());
    m_scenario.toDateComponents = dayComponents(sender->endDate());
    const int index = sender->intervalPopUpButton()->currentIndex();
    // An index outside the picker's labels, such as -1 for no selection, leaves quoteInterval as
    // it was.
    if (index >= 0 && index < static_cast<int>(sender->intervalLabels().size()))
        m_scenario.quoteInterval = sender->intervalLabels()[static_cast<std::size_t>(index)].first;
    emit parametersChanged();
}

} // namespace quorvel
