#pragma once

#include "DescribedError.h"
#include "Portfolio.h"
#include "PortfolioTransaction.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QString>

namespace quorvel {

class UndoManager;

// Changes a portfolio's name and settings when its ledger can honour them, with undo. Made afresh for each
// change; it keeps no state. Main thread only.
class PortfolioPropertyChanger {
public:
    struct Properties {
        QString name;
        bool allowsNegativeBalances = false;
        bool usesCashAccounts = true;
    };

    // A setting the existing ledger stands in the way of, with the entry that does.
    class Error : public std::exception, public DescribedError {
    public:
        enum class Case { existingNegativeBalanceTransaction, existingTransferTransaction };

        Error(Case errorCase, std::shared_ptr<PortfolioTransaction> transaction);

        Case errorCase() const noexcept { return m_case; }
        const std::shared_ptr<PortfolioTransaction>& transaction() const noexcept { return m_transaction; }
        // "A transaction settled on Jan 5, 2024 has a negative balance of ($50.00).", "A deposit of $100.00
        // exists on Jan 2, 2024.", "A withdrawal of $100.00 exists on …".
        QString errorDescription() const;
        QString recoverySuggestion() const;
        const char* what() const noexcept override;
        QString wholeDescription() const override { return errorDescription(); }

    private:
        Case m_case;
        std::shared_ptr<PortfolioTransaction> m_transaction;
        std::string m_what;
    };

    // Refuses to turn off negative balances while an entry's running cash or shares are below zero, and to
    // turn off cash accounts while a transfer exists; then sets the properties, replays the ledger when cash
    // accounting changed, announces the change through the manager and registers the reverse change (with
    // the portfolio as target) on the undo manager, when one is given. An undo or redo the ledger refuses
    // throws from the undo manager's undo() or redo() and changes nothing. Throws Error, or the ledger's
    // error after putting the old name and settings back.
    void setProperties(const Properties& properties, const std::shared_ptr<Portfolio>& portfolio,
                       UndoManager* undoManager);

    static Properties properties(const Portfolio& portfolio);
};

} // namespace quorvel
