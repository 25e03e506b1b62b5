#pragma once

#include "Currency.h"
#include "Date.h"
#include "Decimal.h"
#include "Portfolio.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

namespace quorvel {

class StoredPortfolioManager;

// A portfolio kept in the portfolio database by a StoredPortfolioManager: its row id, creation instant
// and share scale, and a ledger read from the database the first time anyone reads transactions().
//
// When that first read fails, the failure is printed and the ledger stays empty for the portfolio's
// life. Such a portfolio refuses every change (a ledger change, a recalculation, new settings): with
// its entries missing in memory, a change would rewrite its stored year tables and rows from nothing.
// Main thread only.
class StoredPortfolio : public Portfolio {
public:
    // A new portfolio: "Untitled Portfolio", no negative balances, cash accounts, created now, one share
    // unit per share, ledger not yet loaded.
    StoredPortfolio(std::weak_ptr<StoredPortfolioManager> manager, Currency primaryCurrency, int64_t portfolioId);
    ~StoredPortfolio() override;

    // The row id in the portfolios table.
    const int64_t portfolioId;
    Date dateCreated;
    // Share units per share for every share count stored for this portfolio; a power of ten, grown (never
    // lowered) when a share quantity needs more decimal places.
    Decimal sharesFactor = 1;

    // The first read loads the ledger through the manager (see the class comment); later reads return it.
    const TransactionList& transactions() const override;
    // Replaces the ledger without loading it.
    void setTransactions(TransactionList transactions) override;
    // Loads the ledger first, then changes it in place.
    void modifyTransactions(const std::function<void(TransactionList&)>& modify) override;

    // True once the ledger has been read (or failed to be read) or set.
    bool isLedgerLoaded() const noexcept { return m_storedTransactions.has_value(); }
    // Why the ledger failed to load, while the portfolio refuses changes.
    const std::optional<QString>& ledgerLoadFailure() const noexcept { return m_ledgerLoadFailure; }
    // Throws PortfolioManagerError.ledgerInconsistency when the ledger failed to load.
    void requireChangeableLedger() const;

private:
    // The manager again, as the one that reads the ledger.
    std::weak_ptr<StoredPortfolioManager> m_storedManager;
    mutable std::optional<TransactionList> m_storedTransactions;
    mutable std::optional<QString> m_ledgerLoadFailure;
};

} // namespace quorvel
