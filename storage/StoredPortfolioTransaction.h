#pragma once

#include "BasicTransaction.h"
#include "PortfolioTransaction.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace quorvel {

class Portfolio;

// A ledger entry of a stored portfolio: the entry together with where its row is in the portfolio
// database. The stored manager makes every entry of its portfolios as one of these (its entry factory
// is make()), and reaches an entry's row only through of(), which refuses entries made elsewhere.
// Main thread only.
class StoredPortfolioTransaction final : public PortfolioTransaction {
public:
    // A new entry: no row yet, first of its settlement date, running values absent.
    StoredPortfolioTransaction(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, bool isDirty);
    ~StoredPortfolioTransaction() override;

    // The entry factory of the stored manager (a PortfolioTransaction::Factory).
    static std::shared_ptr<PortfolioTransaction> make(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio,
                                                      bool isDirty);

    // The entry as a stored one, or null for no entry or one that some other manager made.
    static StoredPortfolioTransaction* ifStored(PortfolioTransaction* entry) noexcept;
    static const StoredPortfolioTransaction* ifStored(const PortfolioTransaction* entry) noexcept;
    // The entry as a stored one; throws PortfolioManagerError.ledgerInconsistency for no entry or one that
    // some other manager made, whose row the file does not have.
    static StoredPortfolioTransaction& of(PortfolioTransaction* entry);
    static const StoredPortfolioTransaction& of(const PortfolioTransaction* entry);

    // The row id in the transactions table; absent until the entry is first written, and again after its
    // row was deleted (so that putting the entry back inserts a new row).
    std::optional<int64_t> transactionId;
    // The position among the portfolio's entries with the same settlement date (the sequence column).
    int64_t dateSequence = 0;
};

} // namespace quorvel
