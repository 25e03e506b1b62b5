#pragma once

#include "Decimal.h"
#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioTransaction.h"

#include <memory>
#include <optional>

namespace quorvel {

class PortfolioManager;

// The throw-away portfolio of one strategy replay: cash in the equity's currency and that one equity, kept
// by the ordinary ledger (same checks, running values and year snapshots as a user's portfolio). Only its
// manager (ScenarioSinglePortfolioManager) makes one. Never stored, shown directly or undone.
//
// Threads: a scenario portfolio, its manager and its entries belong to the one thread that runs the replay;
// once the replay has returned, whoever holds the result may read them (nothing writes them any more).
class ScenarioPortfolio : public Portfolio {
public:
    // A ledger entry of a scenario portfolio, annotated by the scenario manager right after the ledger
    // accepts it, for the scenario tables and charts.
    class Transaction : public PortfolioTransaction {
    public:
        enum class EventType { open, close, buy, sell, stopLossBuy, stopLossSell };

        // The ledger makes every entry through this (PortfolioTransaction::Factory); annotations start empty.
        Transaction(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, bool isDirty);

        // What the replay did; absent until the manager annotates the entry.
        std::optional<EventType> eventType;
        // The share price the replay takes as its reference after this entry: a trade's price per share, or
        // a quote's close for the opening and closing transfers.
        Decimal mostRecentSharePrice;
        // Shares of the equity held after this entry.
        Decimal runningNetShares;
    };

    // Named "<symbol> Scenario", in the equity's currency, without negative balances, with cash accounts.
    ScenarioPortfolio(std::shared_ptr<EquityInfo> equity, std::weak_ptr<PortfolioManager> manager);

    // The only equity the portfolio ever trades.
    const std::shared_ptr<EquityInfo>& equity() const { return m_equity; }

    // Shares of the equity in the latest year snapshot; 0 without one.
    virtual Decimal sharesHeld() const;
    // The last entry's reference price × sharesHeld + the cash on hand in the equity's currency, unrounded;
    // each part 0 when there is nothing to read it from.
    virtual Decimal totalValue() const;
    // The cash on hand in the equity's currency in the latest year snapshot; 0 without one.
    Decimal cashOnHand() const;

private:
    const std::shared_ptr<EquityInfo> m_equity;
};

} // namespace quorvel
