#include "StoredPortfolioTransaction.h"

#include "PortfolioManagerError.h"

#include <typeinfo>
#include <utility>

namespace quorvel {

namespace {

PortfolioManagerError notStored()
{
    return PortfolioManagerError::ledgerInconsistency(
        QStringLiteral("The transaction is not a transaction of a stored portfolio."));
}

} // namespace

StoredPortfolioTransaction::StoredPortfolioTransaction(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio,
                                                       bool isDirty)
    : PortfolioTransaction(std::move(basic), std::move(portfolio), isDirty)
{
}

StoredPortfolioTransaction::~StoredPortfolioTransaction() = default;

std::shared_ptr<PortfolioTransaction> StoredPortfolioTransaction::make(BasicTransaction basic,
                                                                       std::weak_ptr<Portfolio> portfolio, bool isDirty)
{
    return std::make_shared<StoredPortfolioTransaction>(std::move(basic), std::move(portfolio), isDirty);
}

// The class is final, so an entry of exactly this type is the whole test.
StoredPortfolioTransaction* StoredPortfolioTransaction::ifStored(PortfolioTransaction* entry) noexcept
{
    return entry && typeid(*entry) == typeid(StoredPortfolioTransaction)
               ? static_cast<StoredPortfolioTransaction*>(entry)
               : nullptr;
}

const StoredPortfolioTransaction* StoredPortfolioTransaction::ifStored(const PortfolioTransaction* entry) noexcept
{
    return entry && typeid(*entry) == typeid(StoredPortfolioTransaction)
               ? static_cast<const StoredPortfolioTransaction*>(entry)
               : nullptr;
}

StoredPortfolioTransaction& StoredPortfolioTransaction::of(PortfolioTransaction* entry)
{
    if (auto* stored = ifStored(entry))
        return *stored;
    throw notStored();
}

const StoredPortfolioTransaction& StoredPortfolioTransaction::of(const PortfolioTransaction* entry)
{
    if (const auto* stored = ifStored(entry))
        return *stored;
    throw notStored();
}

} // namespace quorvel
