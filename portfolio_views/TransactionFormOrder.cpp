// The transaction form's validation (when go is enabled) and the order it stands for.
#include "TransactionForm.h"

#include "CurrencyAmount.h"
#include "TransactionFormSupport.h"

namespace quorvel {

using namespace transaction_form;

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
    return {};
}

const char* TransactionForm::OrderError::what() const noexcept
{
    return m_what.c_str();
}

void TransactionForm::validateForm()
{
    m_settlementMinimum = m_tradeDate;
    if (m_settlementDate < m_settlementMinimum)
        m_settlementDate = m_settlementMinimum;

    const auto& shares = m_values[index(Field::numberOfShares)];
    const auto& prior = m_values[index(Field::priorNumberOfShares)];
    const auto& total = m_values[index(Field::totalAmount)];
    const auto& equivalent = m_values[index(Field::equivalentValue)];
    switch (m_transactionMode) {
    case Mode::buy:
    case Mode::sell:
    case Mode::dividend:
    case Mode::capitalGainsDividend:
    case Mode::reinvestedDistribution:
    case Mode::returnOfCapital:
        m_goEnabled = m_currentEquity && isPositive(shares) && isNotNegative(total) && isNotNegative(equivalent);
        break;
    case Mode::deposit:
    case Mode::withdraw:
    case Mode::cashExpense:
    case Mode::cashCredit:
        m_goEnabled = isPositive(total);
        break;
    case Mode::split:
        m_goEnabled = isPositive(prior) && isPositive(shares);
        break;
    case Mode::journaledShares:
        // An entry moves shares of an equity: a form without either could only be refused.
        m_goEnabled = m_currentEquity && shares && !shares->isNaN() && !shares->isZero();
        break;
    }
    if (m_transactionMode == Mode::journaledShares) {
        m_equivalentValueEnabled = isPositive(shares);
        if (!m_equivalentValueEnabled)
            store(Field::equivalentValue, std::nullopt);
    } else {
        m_equivalentValueEnabled = true;
    }
    // Nothing goes while a field shows text that was not read as its number.
    if (fieldHoldingUnreadEntry())
        m_goEnabled = false;
}

PortfolioManager::Order TransactionForm::recordOrder(BasicTransaction::Kind kind, std::optional<QString> note) const
{
    return PortfolioManager::Order{PortfolioManager::Order::Record{
        BasicTransaction{std::move(kind), m_tradeDate, m_settlementDate, std::move(note)}}};
}

PortfolioManager::Order TransactionForm::buildOrder() const
{
    using Case = OrderError::Case;
    using Order = PortfolioManager::Order;
    const bool recordable = allowsRecord();
    const std::optional<QString> note = this->note();
    std::optional<CurrencyAmount> cash;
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
        return recordOrder(Kind::transfer(withdraw ? negated(*cash) : *cash), note);
    }
    case Mode::dividend:
    case Mode::capitalGainsDividend:
    case Mode::reinvestedDistribution:
    case Mode::returnOfCapital: {
        require(recordable, Case::unsupportedOrderType);
        const std::optional<YieldType> type = yieldType(m_transactionMode);
        require(type.has_value(), Case::unsupportedOrderType);
        require(equity != nullptr, Case::invalidEquity);
        require(isPositive(shares), Case::invalidNumberOfShares);
        require(cash.has_value(), Case::indeterminateMoneyAmount);
        require(equivalent.has_value(), Case::indeterminateMoneyAmount);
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
        return recordOrder(Kind::cashAdjustment(m_transactionMode == Mode::cashExpense ? negated(*cash) : *cash), note);
    case Mode::journaledShares: {
        require(recordable, Case::unsupportedOrderType);
        require(equity != nullptr, Case::invalidEquity);
        require(shares && !shares->isNaN() && !shares->isZero(), Case::invalidNumberOfShares);
        std::optional<Decimal> costBase;
        if (shares->isNegative() == false) {
            require(isNotNegative(equivalent), Case::indeterminateMoneyAmount);
            costBase = equivalent;
        }
        return recordOrder(Kind::JournaledShares{equity, *shares, costBase}, note);
    }
    }
    throw OrderError(Case::unsupportedOrderType);
}

} // namespace quorvel
