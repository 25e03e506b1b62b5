// The transaction form's validation (when go is enabled) and the order it stands for.
#include "TransactionForm.h"

#include "CurrencyAmount.h"
#include "PortfolioManagerError.h"
#include "TransactionFormSupport.h"

namespace quorvel {

using namespace transaction_form;

// The message is formatted once at construction, so what() hands out a pointer that stays valid
// for the lifetime of the exception.
TransactionForm::OrderError::OrderError(Case errorCase) : m_case(errorCase), m_what(errorDescription().toStdString()) {}

QString TransactionForm::OrderError::errorDescription() const
{
    switch (m_case) {
    case Case::unsupportedOrderType:
        return QStringLiteral("Unsupported order type.");
    case Case::invalidEquity:
        return QStringLiteral("Invalid equity.");
    case Case::invalidNumberOfShares:
        return QStringLiteral("Invalid number of shares.");
    case Case::indeterminateMoneyAmount:
        return QStringLiteral("Indeterminate money amount.");
    }
    // Reached only for a case outside the listed enumerators.
    return {};
}

const char* TransactionForm::OrderError::what() const noexcept
{
    return m_what.c_str();
}

// Called after every field edit through fieldEdited(). It keeps the settlement date no earlier
// than the trade date, turns the cost base on or off, and sets m_goBlocker and m_goEnabled.
void TransactionForm::validateForm()
{
    m_settlementMinimum = m_tradeDate;
    // For example, a trade date later than the current settlement date moves the settlement date
    // up to the trade date.
    if (m_settlementDate < m_settlementMinimum)
        m_settlementDate = m_settlementMinimum;

    if (m_transactionMode == Mode::journaledShares) {
        // A cost base applies only to shares journaled in. Zero, negative or missing shares turn
        // the equivalent off and clear it, so a stale cost base cannot reach the order.
        m_equivalentValueEnabled = isPositive(m_values[index(Field::numberOfShares)]);
        if (!m_equivalentValueEnabled)
            store(Field::equivalentValue, std::nullopt);
    } else {
        m_equivalentValueEnabled = true;
    }
    m_goBlocker = missingEntry();
    // Nothing goes while a field shows text that was not read as its number (the field says why itself).
    m_goEnabled = !m_goBlocker && !fieldHoldingUnreadEntry();
}

// What buildOrder() needs of each mode, in the order of the form's rows: go is enabled exactly when nothing is
// missing, so that the form never offers an order it cannot make.
std::optional<TransactionForm::GoBlocker> TransactionForm::missingEntry() const
{
    const auto& shares = m_values[index(Field::numberOfShares)];
    const auto& prior = m_values[index(Field::priorNumberOfShares)];
    const auto& total = m_values[index(Field::totalAmount)];
    const auto& equivalent = m_values[index(Field::equivalentValue)];
    // Each blocker names the row that needs attention, together with a message for the user.
    const auto blocker = [](Row row, const char* reason) {
        return std::optional<GoBlocker>(GoBlocker{row, QString::fromUtf8(reason)});
    };
    // Record-only modes are every mode except buy, sell, deposit and withdraw. allowsRecord()
    // decides whether they can be used at all.
    const bool recordOnly = m_transactionMode != Mode::buy && m_transactionMode != Mode::sell &&
                            m_transactionMode != Mode::deposit && m_transactionMode != Mode::withdraw;
    if (recordOnly && !allowsRecord())
        return blocker(Row::detailSectionLabel, "This portfolio takes only buy, sell and transfer orders.");
    const bool hasEquity = m_transactionMode != Mode::deposit && m_transactionMode != Mode::withdraw &&
                           m_transactionMode != Mode::cashExpense && m_transactionMode != Mode::cashCredit;
    if (hasEquity && !m_currentEquity)
        return blocker(Row::equity, "Choose the equity of the transaction.");

    switch (m_transactionMode) {
    case Mode::buy:
    case Mode::sell:
    case Mode::dividend:
    case Mode::capitalGainsDividend:
    case Mode::reinvestedDistribution:
    case Mode::returnOfCapital:
        // The equivalent is required even while its rows are hidden. In the same currency,
        // reconcileRateAndEquivalent() copies the total into it.
        if (!isPositive(shares))
            return blocker(Row::numberOfShares, "The number of shares must be more than zero.");
        if (!isNotNegative(total))
            return blocker(Row::totalAmount, "The total must be an amount of zero or more.");
        if (!isNotNegative(equivalent))
            return blocker(Row::equivalentValue, "The equivalent must be an amount of zero or more.");
        return std::nullopt;
    case Mode::deposit:
    case Mode::withdraw:
    case Mode::cashExpense:
    case Mode::cashCredit:
        // Cash modes need a strictly positive total. A zero is blocked here, even though trades
        // allow a zero total.
        if (!isPositive(total))
            return blocker(Row::totalAmount, "The total must be more than zero.");
        return std::nullopt;
    case Mode::split:
        if (!isPositive(prior))
            return blocker(Row::priorNumberOfShares, "The number of shares before the split must be more than zero.");
        if (!isPositive(shares))
            return blocker(Row::numberOfShares, "The number of shares after the split must be more than zero.");
        return std::nullopt;
    case Mode::journaledShares:
        // Journaled shares may be negative (shares journaled out) but never zero.
        if (!shares || shares->isNaN() || shares->isZero())
            return blocker(Row::numberOfShares, "The number of shares must not be zero.");
        // Shares journaled in bring their cost base; shares journaled out take theirs in proportion.
        if (!shares->isNegative() && !isNotNegative(equivalent))
            return blocker(Row::equivalentValue, "Shares journaled in need the cost base they add (zero or more).");
        return std::nullopt;
    }
    return std::nullopt;
}

// Wraps the kind in a record stamped with the form's trade date, settlement date and note.
PortfolioManager::Order TransactionForm::recordOrder(BasicTransaction::Kind kind, std::optional<QString> note) const
{
    return PortfolioManager::Order{PortfolioManager::Order::Record{
        BasicTransaction{std::move(kind), m_tradeDate, m_settlementDate, std::move(note)}}};
}

// Repeats the checks that missingEntry() makes, throwing OrderError instead, so a caller that
// skips validation still gets no malformed order. Without recording, buy and sell send only the
// equity and share count. A recorded sale negates cash, equivalent and shares: selling 10 shares
// for 500 records a total of −500 and −10 shares.
PortfolioManager::Order TransactionForm::buildOrder() const
{
    using Case = OrderError::Case;
    using Order = PortfolioManager::Order;
    const bool recordable = allowsRecord();
    const std::optional<QString> note = this->note();
    std::optional<CurrencyAmount> cash;
    // Without a total there is no cash amount, and every mode that needs one refuses the order.
    if (const auto& total = m_values[index(Field::totalAmount)])
        cash = CurrencyAmount{currentCurrency(), *total};
    const auto& shares = m_values[index(Field::numberOfShares)];
    const auto& prior = m_values[index(Field::priorNumberOfShares)];
    const auto& equivalent = m_values[index(Field::equivalentValue)];
    const auto& equity = m_currentEquity;
    auto require = [](bool condition, Case errorCase) {
        if (!condition)
            throw OrderError(errorCase);
    };
    auto negated = [](const CurrencyAmount& amount) { return CurrencyAmount{amount.currency, -amount.amount}; };

    switch (m_transactionMode) {
    case Mode::buy:
    case Mode::sell: {
        require(equity != nullptr, Case::invalidEquity);
        require(isPositive(shares), Case::invalidNumberOfShares);
        const bool sell = m_transactionMode == Mode::sell;
        if (!recordable) {
            if (sell)
                return Order{Order::Sell{equity, *shares}};
            return Order{Order::Buy{equity, *shares}};
        }
        require(cash.has_value(), Case::indeterminateMoneyAmount);
        require(equivalent.has_value(), Case::indeterminateMoneyAmount);
        if (sell)
            return recordOrder(Kind::Trade{equity, negated(*cash), -*equivalent, -*shares}, note);
        return recordOrder(Kind::Trade{equity, *cash, *equivalent, *shares}, note);
    }
    case Mode::deposit:
    case Mode::withdraw: {
        require(cash.has_value(), Case::indeterminateMoneyAmount);
        const bool withdraw = m_transactionMode == Mode::withdraw;
        if (!recordable) {
            if (withdraw)
                return Order{Order::Withdraw{*cash}};
            return Order{Order::Deposit{*cash}};
        }
        // Withdrawals are recorded with the amount negated, and deposits keep its sign.
        return recordOrder(Kind::transfer(withdraw ? negated(*cash) : *cash), note);
    }
    case Mode::dividend:
    case Mode::capitalGainsDividend:
    case Mode::reinvestedDistribution:
    case Mode::returnOfCapital: {
        // Income records exist only in record mode, and there is no plain order for them.
        require(recordable, Case::unsupportedOrderType);
        const std::optional<YieldType> type = yieldType(m_transactionMode);
        require(type.has_value(), Case::unsupportedOrderType);
        require(equity != nullptr, Case::invalidEquity);
        require(isPositive(shares), Case::invalidNumberOfShares);
        require(cash.has_value(), Case::indeterminateMoneyAmount);
        require(equivalent.has_value(), Case::indeterminateMoneyAmount);
        // The share count is passed as the optional itself, not its value.
        return recordOrder(Kind::Yield{*type, equity, shares, *cash, *equivalent}, note);
    }
    case Mode::split:
        require(recordable, Case::unsupportedOrderType);
        require(equity != nullptr, Case::invalidEquity);
        require(isPositive(prior), Case::invalidNumberOfShares);
        require(isPositive(shares), Case::invalidNumberOfShares);
        return recordOrder(Kind::Split{equity, *prior, *shares}, note);
    case Mode::cashExpense:
    case Mode::cashCredit:
        require(recordable, Case::unsupportedOrderType);
        require(cash.has_value(), Case::indeterminateMoneyAmount);
        // An expense is recorded as a negative cash adjustment, and a credit as a positive one.
        return recordOrder(Kind::cashAdjustment(m_transactionMode == Mode::cashExpense ? negated(*cash) : *cash), note);
    case Mode::journaledShares: {
        require(recordable, Case::unsupportedOrderType);
        require(equity != nullptr, Case::invalidEquity);
        require(shares && !shares->isNaN() && !shares->isZero(), Case::invalidNumberOfShares);
        std::optional<Decimal> costBase;
        // Shares journaled out carry no cost base, so costBase stays empty and the ledger works
        // out its share.
        if (shares->isNegative() == false) {
            require(isNotNegative(equivalent), Case::indeterminateMoneyAmount);
            costBase = equivalent;
        }
        return recordOrder(Kind::JournaledShares{equity, *shares, costBase}, note);
    }
    }
    // Reached only for a mode value outside the listed enumerators.
    throw OrderError(Case::unsupportedOrderType);
}

// In sell, withdraw and expense modes the recorded total is negated, so a cash-denomination
// refusal names −total. Only when the currency and the negated amount both match is the refusal
// rebuilt with the total as it was entered: an entry of 12.345 refused as −12.345 is reported as
// 12.345. Every other error passes through unchanged.
std::exception_ptr TransactionForm::refusalAsEntered(std::exception_ptr error) const
{
    const bool holdsSize = m_transactionMode == Mode::sell || m_transactionMode == Mode::withdraw ||
                           m_transactionMode == Mode::cashExpense;
    const auto& total = m_values[index(Field::totalAmount)];
    if (!error || !holdsSize || !total)
        return error;
    try {
        std::rethrow_exception(error);
    } catch (const PortfolioManagerError& refusal) {
        // The ledger names the amount as the entry holds it: the total with its sign turned.
        const auto* denomination = refusal.as<PortfolioManagerError::InvalidCashDenomination>();
        if (denomination && denomination->currency == currentCurrency() && denomination->amount == -*total)
            return std::make_exception_ptr(
                PortfolioManagerError::invalidCashDenomination(*total, denomination->currency));
    } catch (...) {
    }
    return error;
}

} // namespace quorvel
