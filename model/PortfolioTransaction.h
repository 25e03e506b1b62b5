#pragma once

#include "BasicTransaction.h"
#include "Date.h"
#include "Decimal.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include <QString>

namespace quorvel {

class Portfolio;

// One entry of a portfolio's ledger: the user's record with the running values the ledger computes for
// it. An object with identity: equality is identity, and sets of std::shared_ptr<PortfolioTransaction>
// hold distinct entries even when their records are equal. Main thread only.
class PortfolioTransaction {
public:
    // How a portfolio manager makes its entries, so that a manager subclass gets entries of its own
    // subclass: every subclass offers a constructor with these arguments.
    using Factory = std::function<std::shared_ptr<PortfolioTransaction>(
        BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, bool isDirty)>;

    // The running values start absent; the first recalculation that reaches the entry sets them.
    PortfolioTransaction(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, bool isDirty);
    PortfolioTransaction(const PortfolioTransaction&) = delete;
    PortfolioTransaction& operator=(const PortfolioTransaction&) = delete;
    virtual ~PortfolioTransaction();

    // The portfolio whose ledger holds the entry; empty once it is gone.
    std::weak_ptr<Portfolio> portfolio;
    // The record; a revision replaces it, the ledger rewrites it only to fill in a yield's share count.
    BasicTransaction basic;
    // True while the entry has changes the store has not saved.
    bool isDirty = false;

    // Written only by the ledger's recalculation and by a store loading its rows.
    // Cash on hand in the entry's currency right after it (trades, yields, transfers, cash adjustments).
    std::optional<Decimal> cashNet;
    // Shares of the entry's equity held right after it (trades, splits, journaled shares, yields).
    std::optional<Decimal> sharesNet;
    // Cost base of the entry's equity right before it, in the primary currency.
    std::optional<Decimal> costBasePrior;

    virtual Date tradeDate() const;
    virtual Date settlementDate() const;

    // The cost base of the entry's equity after the entry, derived on every read from the record, the
    // running values and the portfolio's primary currency (rounded half to even to its minor units where
    // computed). Nothing for transfers and cash adjustments, and nothing to compute from while a running
    // value is absent or the portfolio is gone; splits and plain dividends pass costBasePrior through.
    virtual std::optional<Decimal> costBaseNet() const;
    // The gain a sale for cash realises, rounded like costBaseNet; nothing for every other entry.
    virtual std::optional<Decimal> capitalGain() const;

    // The record's text, then " (net = 100 shares)" when sharesNet is known and " (net = USD 8750)" when
    // cashNet is known for an entry with cash.
    QString description() const;

    // Where a new entry goes in a list ordered by settlement date: before the first entry that settles
    // strictly later, so that entries of one date keep the order they were placed in. Nothing means at the
    // end, which costs one comparison when the new entry is the latest.
    static std::optional<std::size_t>
    insertionIndexForTransaction(std::span<const std::shared_ptr<PortfolioTransaction>> transactions,
                                 const PortfolioTransaction& transaction);

    friend bool operator==(const PortfolioTransaction& a, const PortfolioTransaction& b) { return &a == &b; }
};

} // namespace quorvel
