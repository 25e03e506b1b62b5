#pragma once

#include "Currency.h"
#include "PortfolioSnapshot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QString>

namespace quorvel {

class PortfolioManager;
class PortfolioTransaction;

// One ledger: a named account in a primary currency, its entries in settlement order and the snapshots of
// its holdings at the end of each year. An object with identity (no equality): views, importers and the
// store share the same portfolio, and only its portfolio manager changes the ledger.
//
// The entries are reached only through the transactions accessors, which a subclass may back with a
// store that loads on first use; never keep the list across a change. Main thread only.
class Portfolio : public std::enable_shared_from_this<Portfolio> {
public:
    using TransactionList = std::vector<std::shared_ptr<PortfolioTransaction>>;

    // A new portfolio: "Untitled Portfolio", no negative balances, cash accounts, no entries, no snapshots.
    Portfolio(std::weak_ptr<PortfolioManager> manager, Currency primaryCurrency);
    Portfolio(const Portfolio&) = delete;
    Portfolio& operator=(const Portfolio&) = delete;
    virtual ~Portfolio();

    // The manager that owns the portfolio; empty once it is gone.
    std::weak_ptr<PortfolioManager> manager;
    QString name = QStringLiteral("Untitled Portfolio");
    // Currency of cost bases, gains, equivalent amounts and the portfolio's value; they round to its
    // minor units.
    const Currency primaryCurrency;
    // When true the ledger lets cash and shares go below zero.
    bool allowsNegativeBalances = false;
    // When true the ledger keeps cash per currency and accepts transfers; when false a trade's cash counts
    // as deposited or withdrawn.
    bool usesCashAccounts = true;
    // For each calendar year (in the manager's calendar) that has entries, the holdings right after the
    // last entry settled in it.
    std::map<int64_t, PortfolioSnapshot> snapshotsByYear;

    // The entries in ascending settlement date; entries of one date in the order the ledger placed them.
    virtual const TransactionList& transactions() const;
    virtual void setTransactions(TransactionList transactions);
    // Changes the list in place (a subclass that loads lazily loads first).
    virtual void modifyTransactions(const std::function<void(TransactionList&)>& modify);

private:
    TransactionList m_transactions;
};

} // namespace quorvel
