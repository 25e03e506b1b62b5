#pragma once

#include "BasicTransaction.h"
#include "Calendar.h"
#include "Currency.h"
#include "CurrencyAmount.h"
#include "Date.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioSnapshot.h"
#include "PortfolioTransaction.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <variant>
#include <vector>

#include <QString>

namespace quorvel {

class QuoteProvider;

// The one object through which portfolios change. It owns the portfolios of one store, creates and deletes
// them, recalculates and validates their ledgers, keeps their year-end snapshots and announces every change
// with didChangePortfolioNotification().
//
// The base class keeps everything in memory and is complete by itself; a store subclasses it and overrides
// the virtual operations to persist what changes. Managers are made with std::make_shared (portfolios point
// back to their manager weakly). Main thread only; no locks.
class PortfolioManager : public std::enable_shared_from_this<PortfolioManager> {
public:
    using PortfolioList = std::vector<std::shared_ptr<Portfolio>>;
    // Entries hash and compare by identity, so a set never merges two entries with equal records.
    using TransactionSet = std::unordered_set<std::shared_ptr<PortfolioTransaction>>;

    // What the transaction editor hands back when the user confirms a transaction. The application's
    // managers carry out record orders only.
    struct Order {
        struct Buy {
            std::shared_ptr<EquityInfo> equity;
            Decimal numberOfShares;
        };
        struct Sell {
            std::shared_ptr<EquityInfo> equity;
            Decimal numberOfShares;
        };
        struct Deposit {
            CurrencyAmount amount;
        };
        struct Withdraw {
            CurrencyAmount amount;
        };
        struct Record {
            BasicTransaction transaction;
        };
        using Value = std::variant<Buy, Sell, Deposit, Withdraw, Record>;

        Value value;

        // "Buy", "Sell", "Deposit", "Withdrawal" or "Record-only".
        QString displayName() const;
    };

    // The kinds of order a manager supports (supportedOrderFeatures()).
    enum class OrderFeatures { allowsTrade, allowsTransfer, allowsFractionalShares, allowsRecordTransaction };

    // The edits the bulk editor applies to several records at once; an absent member leaves that part of
    // each record as it is.
    struct BulkRevision {
        std::optional<Date> tradeDate;
        std::optional<Date> settlementDate;
        std::shared_ptr<EquityInfo> equity; // null: keep each record's equity
        std::optional<QString> note;        // an empty text removes the note

        // A revised copy of the record. Nothing is checked here: the ledger refuses what it cannot apply.
        BasicTransaction apply(BasicTransaction record) const;
    };

    // The entries one ledger change touched. An absent member means the change has no such part; an empty
    // set means the part exists and touched nothing.
    struct TransactionChanges {
        std::optional<TransactionSet> inserted;
        std::optional<TransactionSet> deleted;
        std::optional<TransactionSet> modified;
        std::optional<TransactionSet> recalculated;
    };

    // "vemtar.quorvel.PortfolioManager.didChangePortfolio", posted on the default notification centre with
    // the manager as object and the user info "portfolioManager" (std::shared_ptr<PortfolioManager>),
    // "portfolio" (std::shared_ptr<Portfolio>) and, for ledger changes only, "transactionChanges"
    // (TransactionChanges).
    static const QString& didChangePortfolioNotification();
    static const QString& portfolioUserInfoKey(); // "portfolio"

    // Entries are made through `recordedTransactionType` (null: plain PortfolioTransaction objects), so that a
    // subclass gets entries of its own class. The calendar is the one whose years the year-end snapshots
    // follow: the user's current calendar unless given.
    explicit PortfolioManager(std::shared_ptr<QuoteProvider> quoteProvider,
                              PortfolioTransaction::Factory recordedTransactionType = nullptr,
                              Calendar calendar = Calendar::current());
    PortfolioManager(const PortfolioManager&) = delete;
    PortfolioManager& operator=(const PortfolioManager&) = delete;
    virtual ~PortfolioManager();

    const Calendar& calendar() const { return m_calendar; }
    const std::shared_ptr<QuoteProvider>& quoteProvider() const { return m_quoteProvider; }
    const PortfolioTransaction::Factory& recordedTransactionType() const { return m_recordedTransactionType; }
    // In the order they were created or loaded.
    const PortfolioList& portfolios() const { return m_portfolios; }
    // allowsFractionalShares, allowsRecordTransaction.
    const std::vector<OrderFeatures>& supportedOrderFeatures() const { return m_supportedOrderFeatures; }

    // Tidies the store before the workspace is written. Base: nothing.
    virtual void compact();

    // A new portfolio, appended to portfolios(): "Untitled Portfolio", no negative balances, cash accounts.
    // Announces nothing: the creator sets name and settings and then calls updatePortfolio().
    virtual std::shared_ptr<Portfolio> createPortfolio(const Currency& primaryCurrency);

    // Announces a change of the portfolio's name or settings (a change of settings is recalculated by the
    // caller before). Base: posts the notification without transaction changes.
    virtual void updatePortfolio(const std::shared_ptr<Portfolio>& portfolio);

    // Takes the very object out of portfolios(). Throws invalidPortfolio when it is not there; announces
    // nothing.
    virtual void deletePortfolio(const std::shared_ptr<Portfolio>& portfolio);

    // The hook through which the recalculation hands over each entry whose stored form is out of date.
    // Base: nothing.
    virtual void saveTransaction(const std::shared_ptr<PortfolioTransaction>& transaction,
                                 const std::shared_ptr<Portfolio>& portfolio);

    // Replays and validates the ledger from the position to its end: checks every entry against the holdings
    // before it, stores its cashNet, sharesNet and costBasePrior, rebuilds the year-end snapshots from the year
    // of the entry before the position, hands each changed entry to saveTransaction() and returns the changed
    // entries. A position below 0 counts as 0 and one past the end as the entry count. On a refusal every
    // entry (computed values, filled-in yield share counts, dirty flags) and the year-end snapshots are as
    // they were, and the PortfolioManagerError says why.
    virtual TransactionSet recalculateTransactions(std::ptrdiff_t fromIndex,
                                                   const std::shared_ptr<Portfolio>& portfolio);

    // The holdings after entries 0 to index − 1, rebuilt from the latest year-end snapshot before the year
    // of entry index − 1 and verified entry by entry (rollForwardSnapshot()). Changes nothing.
    virtual PortfolioSnapshot snapshotBeforeIndex(std::ptrdiff_t index,
                                                  const std::shared_ptr<Portfolio>& portfolio) const;

    // Applies a run of consecutive recalculated entries (the first at ledger position firstIndex) to the
    // snapshot, checking that every entry's stored values follow from the ledger; any difference throws
    // ledgerInconsistency. Changes nothing but its result.
    virtual PortfolioSnapshot rollForwardSnapshot(std::span<const std::shared_ptr<PortfolioTransaction>> run,
                                                  std::size_t firstIndex, PortfolioSnapshot snapshot) const;

    // Posts didChangePortfolioNotification() synchronously on the calling thread.
    virtual void postDidChangePortfolio(std::optional<TransactionChanges> changes,
                                        const std::shared_ptr<Portfolio>& portfolio);

protected:
    // Subclasses that load their portfolios fill this list directly.
    PortfolioList m_portfolios;

private:
    const Calendar m_calendar;
    const std::shared_ptr<QuoteProvider> m_quoteProvider;
    const PortfolioTransaction::Factory m_recordedTransactionType;
    const std::vector<OrderFeatures> m_supportedOrderFeatures;
};

} // namespace quorvel
