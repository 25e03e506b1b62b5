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
    if (value.isNaN())
        return std::nullopt;
    return value;
}

DecimalNumberFormatter amountFormatter(const Currency& currency, int64_t maximumFractionDigits)
{
    return DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, maximumFractionDigits);
}

} // namespace

void TransactionForm::refreshAmountFormatters()
{
    const std::array<Row, 3> equivalentRows{Row::equivalentSectionLabel, Row::exchangeRate, Row::equivalentValue};
    if (m_transactionMode == Mode::journaledShares) {
        m_visibleRows.insert(Row::equivalentSectionLabel);
        m_visibleRows.insert(Row::equivalentValue);
    } else {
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
    m_formatters[index(Field::sharePrice)] = amountFormatter(currency, 5);
    m_formatters[index(Field::totalAmount)] = amountFormatter(currency, currency.minorUnits);
    m_formatters[index(Field::equivalentValue)] =
        amountFormatter(m_portfolio->primaryCurrency, m_portfolio->primaryCurrency.minorUnits);
}

std::optional<Decimal> TransactionForm::value(Field field) const
{
    return m_values[index(field)];
}

void TransactionForm::setValue(Field field, std::optional<Decimal> value)
{
    m_values[index(field)] = value;
}

const DecimalNumberFormatter& TransactionForm::formatter(Field field) const
{
    return m_formatters[index(field)];
}

QString TransactionForm::text(Field field) const
{
    const std::optional<Decimal>& value = m_values[index(field)];
    if (!value)
        return QString();
    return formatter(field).stringFromNumber(*value).value_or(value->toString());
}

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
    const std::optional<Decimal> parsed = formatter(field).numberFromString(text);
    if (parsed && !accepts(field, *parsed))
        return false;
    m_values[index(field)] = parsed;
    return true;
}

void TransactionForm::fieldEdited(Field field)
{
    switch (field) {
    case Field::totalAmount:
        reconcilePriceAndTotal(true);
        reconcileRateAndEquivalent(false);
        break;
    case Field::numberOfShares:
    case Field::sharePrice:
        reconcilePriceAndTotal(false);
        reconcileRateAndEquivalent(false);
        break;
    case Field::equivalentValue:
        reconcileRateAndEquivalent(true);
        break;
    case Field::exchangeRate:
        reconcileRateAndEquivalent(false);
        break;
    case Field::priorNumberOfShares:
        break;
    }
    validateForm();
}

void TransactionForm::reconcilePriceAndTotal(bool totalChanged)
{
    const auto& shares = m_values[index(Field::numberOfShares)];
    auto& price = m_values[index(Field::sharePrice)];
    auto& total = m_values[index(Field::totalAmount)];
    if (!totalChanged) {
        if (shares && price)
            total = numberOrNothing(
                (*shares * *price)
                    .rounded(static_cast<int>(currentCurrency().minorUnits), Decimal::RoundingMode::halfEven));
        else
            total = Decimal(0);
    } else {
        if (total && shares && !shares->isZero())
            price = numberOrNothing(*total / *shares);
        else
            price = Decimal(0);
    }
}

void TransactionForm::reconcileRateAndEquivalent(bool equivalentChanged)
{
    if (m_transactionMode == Mode::journaledShares)
        return;
    const auto& total = m_values[index(Field::totalAmount)];
    auto& rate = m_values[index(Field::exchangeRate)];
    auto& equivalent = m_values[index(Field::equivalentValue)];
    if (!equivalentChanged) {
        if (rate && total)
            equivalent = numberOrNothing(*rate * *total);
        else
            equivalent = Decimal(0);
    } else {
        if (equivalent && total)
            rate = numberOrNothing(*equivalent / (total->isZero() ? Decimal(1) : *total));
        else
            rate = Decimal(0);
    }
}

} // namespace quorvel
