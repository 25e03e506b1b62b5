// The transaction form's number fields: their formatters, reading typed text, and keeping shares, price and
// total, and total, rate and equivalent, consistent with each other.
#include "TransactionForm.h"

#include "TransactionFormSupport.h"

namespace quorvel {

using namespace transaction_form;

namespace {

// A result that is not a number (an overflow) leaves the field without a value.
std::optional<Decimal> numberOrNothing(const Decimal& value)
{
    // NaN is the only value dropped. A finite zero or a negative result is kept.
    if (value.isNaN())
        return std::nullopt;
    return value;
}

// The result formats in the currency's accounting style, with its minor units and at most the
// given number of fraction digits.
DecimalNumberFormatter amountFormatter(const Currency& currency, int64_t maximumFractionDigits)
{
    return DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, maximumFractionDigits);
}

} // namespace

// Must run again whenever the mode or currency changes. Both the visibility of the equivalent rows
// and the currency used by each formatter depend on currentCurrency().
void TransactionForm::refreshAmountFormatters()
{
    const std::array<Row, 3> equivalentRows{Row::equivalentSectionLabel, Row::exchangeRate, Row::equivalentValue};
    // Journaled shares always show the cost base rows. The exchange-rate row is not touched here,
    // so it keeps whatever visibility it had before.
    if (m_transactionMode == Mode::journaledShares) {
        m_visibleRows.insert(Row::equivalentSectionLabel);
        m_visibleRows.insert(Row::equivalentValue);
    } else {
        // The equivalent rows are hidden when the currency is already the portfolio's own, and in
        // every mode that moves only cash or only shares.
        const bool hidden = currentCurrency() == m_portfolio->primaryCurrency || m_transactionMode == Mode::deposit ||
                            m_transactionMode == Mode::withdraw || m_transactionMode == Mode::split ||
                            m_transactionMode == Mode::cashExpense || m_transactionMode == Mode::cashCredit;
        for (Row row : equivalentRows) {
            if (hidden)
                m_visibleRows.erase(row);
            else
                m_visibleRows.insert(row);
        }
    }
    const Currency& currency = currentCurrency();
    // A price may have up to 5 fraction digits, while a total is limited to the currency's minor
    // units. For a currency with 2 minor units, a price such as 1.23456 is shown in full, but a
    // total shows at most 2 digits.
    m_formatters[index(Field::sharePrice)] = amountFormatter(currency, 5);
    m_formatters[index(Field::totalAmount)] = amountFormatter(currency, currency.minorUnits);
    // The equivalent is always formatted in the portfolio's primary currency, not the entry's
    // currency.
    m_formatters[index(Field::equivalentValue)] =
        amountFormatter(m_portfolio->primaryCurrency, m_portfolio->primaryCurrency.minorUnits);
}

std::optional<Decimal> TransactionForm::value(Field field) const
{
    return m_values[index(field)];
}

void TransactionForm::setValue(Field field, std::optional<Decimal> value)
{
    // Going through store() clears any unread text in the field.
    store(field, value);
}

// Any store, even one that repeats the same value, drops the field's unread text. A store to the
// share price also ends its status as a recent price.
void TransactionForm::store(Field field, std::optional<Decimal> value)
{
    m_values[index(field)] = value;
    m_unreadEntries[index(field)].reset();
    if (field == Field::sharePrice)
        m_sharePriceIsRecentPrice = false;
}

// A worked-out "nothing" never wipes unread text, so the user still sees what they typed and why
// it was not read. A worked-out number does replace that text.
void TransactionForm::storeWorkedOut(Field field, std::optional<Decimal> value)
{
    if (!value && m_unreadEntries[index(field)])
        return;
    store(field, value);
}

// Unread text counts as an entry. Because of this, typed but unreadable text decides which way
// reconciliation runs, just as a number would.
bool TransactionForm::holdsEntry(Field field) const
{
    return m_values[index(field)].has_value() || m_unreadEntries[index(field)].has_value();
}

const std::optional<TransactionForm::UnreadEntry>& TransactionForm::unreadEntry(Field field) const
{
    return m_unreadEntries[index(field)];
}

// Fields are checked in allFields order, and the first match wins. Any field not listed in the
// chain maps to the equivalentValue row. A field on a hidden row, or the equivalent while it is
// disabled, never blocks go.
std::optional<TransactionForm::Field> TransactionForm::fieldHoldingUnreadEntry() const
{
    for (Field field : allFields) {
        const Row row = field == Field::numberOfShares        ? Row::numberOfShares
                        : field == Field::priorNumberOfShares ? Row::priorNumberOfShares
                        : field == Field::sharePrice          ? Row::sharePrice
                        : field == Field::totalAmount         ? Row::totalAmount
                        : field == Field::exchangeRate        ? Row::exchangeRate
                                                              : Row::equivalentValue;
        const bool enabled = field != Field::equivalentValue || m_equivalentValueEnabled;
        if (m_unreadEntries[index(field)] && enabled && m_visibleRows.count(row) > 0)
            return field;
    }
    return std::nullopt;
}

const DecimalNumberFormatter& TransactionForm::formatter(Field field) const
{
    return m_formatters[index(field)];
}

QString TransactionForm::text(Field field) const
{
    // Unread text is shown exactly as typed, ahead of any stored value.
    if (const auto& unread = m_unreadEntries[index(field)])
        return unread->text;
    const std::optional<Decimal>& value = m_values[index(field)];
    if (!value)
        return QString();
    // If the formatter cannot render the value, the Decimal's own string is used.
    return formatter(field).stringFromNumber(*value).value_or(value->toString());
}

// NaN is always refused. Negative share counts are refused only when m_sharesHaveMinimum is set.
// Fractional share counts are refused unless m_sharesAllowFractions is set, so 1.5 is refused but
// 2 is accepted. An exchange rate may be zero but never negative. Every other field takes any
// sign.
bool TransactionForm::accepts(Field field, const Decimal& value) const
{
    if (value.isNaN())
        return false;
    switch (field) {
    case Field::numberOfShares:
    case Field::priorNumberOfShares:
        if (m_sharesHaveMinimum && value.isNegative())
            return false;
        return m_sharesAllowFractions || value.isInteger();
    case Field::exchangeRate:
        return !value.isNegative();
    default:
        return true;
    }
}

bool TransactionForm::setText(Field field, const QString& text)
{
    // Only the whole text is read: "98.76" is not 9876 where the comma is the decimal mark, nor "1.5" shares 15.
    const DecimalNumberFormatter::Reading reading = formatter(field).readDecimal(text);
    if (!text.isEmpty() && !reading.whole) {
        // The field shows no number now, so none of its earlier one counts any more.
        const QString reason = formatter(field).whyNotWhole(text);
        store(field, std::nullopt);
        m_unreadEntries[index(field)] = UnreadEntry{text, reason};
        return true;
    }
    // A refused number returns false before anything is stored, so the field keeps its earlier
    // value. Empty text reaches this point and stores whatever the reading yields.
    if (reading.value && !accepts(field, *reading.value))
        return false;
    store(field, reading.value);
    return true;
}

// Each edit recomputes the partner fields first and calls validateForm() last, so go reflects the
// reworked values.
void TransactionForm::fieldEdited(Field field)
{
    switch (field) {
    case Field::totalAmount:
        // Passing true makes the price follow from total ÷ shares. followTotal() then carries the
        // new total on to the equivalent.
        reconcilePriceAndTotal(true);
        followTotal();
        break;
    case Field::numberOfShares:
        followSharesAndPrice();
        break;
    case Field::sharePrice:
        // A price the user emptied empties the total, rather than coming back from it.
        reconcilePriceAndTotal(false);
        followTotal();
        break;
    case Field::equivalentValue:
        // Passing true makes the rate follow from equivalent ÷ total.
        reconcileRateAndEquivalent(true);
        break;
    case Field::exchangeRate:
        reconcileRateAndEquivalent(false);
        break;
    // The prior share count feeds nothing else, so only validation runs.
    case Field::priorNumberOfShares:
        break;
    }
    validateForm();
}

// When the price holds no entry and a total exists, the price is worked out from the total.
// Otherwise the total comes from shares × price. For example, 10 shares with an empty price and a
// total of 250 gives a price of 25.
void TransactionForm::followSharesAndPrice()
{
    reconcilePriceAndTotal(!holdsEntry(Field::sharePrice) && m_values[index(Field::totalAmount)].has_value());
    followTotal();
}

// The same choice applies one level down. An empty rate with a known equivalent gives rate =
// equivalent ÷ total. Otherwise the equivalent comes from rate × total.
void TransactionForm::followTotal()
{
    reconcileRateAndEquivalent(!holdsEntry(Field::exchangeRate) && m_values[index(Field::equivalentValue)].has_value());
}

// The worked-out total is rounded half-even to the currency's minor units, while the worked-out
// price is left unrounded. For example, 3 shares × 1.235 with 2 minor units gives 3.705, which
// becomes 3.70.
void TransactionForm::reconcilePriceAndTotal(bool totalChanged)
{
    const auto shares = m_values[index(Field::numberOfShares)];
    const auto price = m_values[index(Field::sharePrice)];
    const auto total = m_values[index(Field::totalAmount)];
    if (!totalChanged) {
        std::optional<Decimal> worked;
        if (shares && price)
            worked = numberOrNothing(
                (*shares * *price)
                    .rounded(static_cast<int>(currentCurrency().minorUnits), Decimal::RoundingMode::halfEven));
        storeWorkedOut(Field::totalAmount, worked);
    } else {
        // No price follows from no shares: a zero would make the next share count's total a zero nobody gave.
        std::optional<Decimal> worked;
        if (total && shares && !shares->isZero())
            worked = numberOrNothing(*total / *shares);
        storeWorkedOut(Field::sharePrice, worked);
    }
}

void TransactionForm::reconcileRateAndEquivalent(bool equivalentChanged)
{
    // For journaled shares, the equivalent is the cost base, entered directly, so it is never tied
    // to a rate.
    if (m_transactionMode == Mode::journaledShares)
        return;
    const auto total = m_values[index(Field::totalAmount)];
    const auto rate = m_values[index(Field::exchangeRate)];
    const auto equivalent = m_values[index(Field::equivalentValue)];
    if (!equivalentChanged) {
        std::optional<Decimal> worked;
        if (currentCurrency() == m_portfolio->primaryCurrency)
            worked = total; // the rate of a currency to itself is 1, whatever a hidden rate field still holds
        else if (rate && total)
            worked = numberOrNothing(*rate * *total);
        storeWorkedOut(Field::equivalentValue, worked);
    } else {
        std::optional<Decimal> worked;
        // A zero total divides by 1 instead, so the rate equals the equivalent. For example, an
        // equivalent of 12 with a total of 0 gives a rate of 12.
        if (equivalent && total)
            worked = numberOrNothing(*equivalent / (total->isZero() ? Decimal(1) : *total));
        storeWorkedOut(Field::exchangeRate, worked);
    }
}

} // namespace quorvel
