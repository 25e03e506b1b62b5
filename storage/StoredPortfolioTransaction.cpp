#include "StoredPortfolioTransaction.h"

#include <utility>

namespace quorvel {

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

} // namespace quorvel
