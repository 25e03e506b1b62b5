/*
 * Keeps the entries in one in-memory list. The virtual accessors hand it out by reference, replace
 * it whole, or let a callback edit it in place.
 */
#include "Portfolio.h"

#include "PortfolioTransaction.h"

namespace quorvel {

Portfolio::Portfolio(std::weak_ptr<PortfolioManager> manager, Currency primaryCurrency)
    : manager(std::move(manager)), primaryCurrency(std::move(primaryCurrency))
{
}

Portfolio::~Portfolio() = default;

const Portfolio::TransactionList& Portfolio::transactions() const
{
    return m_transactions;
}

void Portfolio::setTransactions(TransactionList transactions)
{
    m_transactions = std::move(transactions);
}

void Portfolio::modifyTransactions(const std::function<void(TransactionList&)>& modify)
{
    modify(m_transactions);
}

} // namespace quorvel
