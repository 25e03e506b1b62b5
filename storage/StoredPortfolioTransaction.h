#pragma once

#include "BasicTransaction.h"
#include "PortfolioTransaction.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace quorvel {

class Portfolio;

// A ledger entry of a stored portfolio: the entry together with where its row is in the portfolio
// database. The stored manager makes every entry of its portfolios as one of these (its entry factory
// is make(); a ledger read from the database is made by a Batch), and reaches an entry's row only
// through of(), which refuses entries made elsewhere. Main thread only.
class StoredPortfolioTransaction final : public PortfolioTransaction {
public:
    class Batch;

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

private:
    friend class StoredPortfolioManager;
    // Where a stored change in progress may have kept what it must put back of this entry: the position of the
    // entry's image among those it kept (valid only when the image there is this entry's).
    std::size_t m_keptImage = 0;
};

// Makes the many entries of a ledger read at once, packed into a few large blocks of memory instead of one
// allocation each: for a long ledger, separate allocations cost more in the allocator and in first
// touches of fresh pages than everything else of reading it. The entries are ordinary shared entries; the
// memory goes back only once every entry made in the batch (and the Batch) is gone, so one entry kept alive
// elsewhere (by an undo step, say) keeps the memory of the whole ledger read with it. Main thread only.
class StoredPortfolioTransaction::Batch {
public:
    // Room for about `expectedCount` entries is taken at once.
    explicit Batch(std::size_t expectedCount = 0);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    std::shared_ptr<StoredPortfolioTransaction> make(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio,
                                                     bool isDirty);

private:
    class Arena;
    template <typename T> class Allocator;

    std::shared_ptr<Arena> m_arena;
};

} // namespace quorvel
