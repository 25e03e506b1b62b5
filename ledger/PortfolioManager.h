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
#include "PortfolioSnapshotGroup.h"
#include "PortfolioTransaction.h"
#include "RecordableYears.h"
#include "Result.h"
#include "SessionDays.h"
#include "YearMonthDay.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <QString>

namespace quorvel {

class QuoteProvider;
class UndoManager;

// The one object through which portfolios change. It owns the portfolios of one store, creates and deletes
// them, recalculates and validates their ledgers, keeps their year-end snapshots and announces every change
// with a PortfolioDidChange.
//
// The base class keeps everything in memory and is complete by itself; a store subclasses it and overrides
// the virtual operations to persist what changes. Managers are made with std::make_shared (portfolios point
// back to their manager weakly). Main thread only; no locks.
class PortfolioManager : public std::enable_shared_from_this<PortfolioManager> {
public:
    using PortfolioList = std::vector<std::shared_ptr<Portfolio>>;
    // Entries hash and compare by identity, so a set never merges two entries with equal records.
    using TransactionSet = std::unordered_set<std::shared_ptr<PortfolioTransaction>>;
    using TransactionList = Portfolio::TransactionList;
    // For each subject of a change, the entry it goes before, or null for the end of the ledger.
    using AnchorList = std::vector<std::shared_ptr<PortfolioTransaction>>;
    using EquitySet = std::unordered_set<std::shared_ptr<EquityInfo>, EquityInfo::Hash, EquityInfo::Equal>;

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

    // A portfolio's worth at its current holdings, from the provider's recent prices; unrounded.
    struct Valuation {
        Currency currency; // the primary currency
        Decimal netCashDeposited;
        Decimal totalValue;
        // The cost base shares journaled in brought, less the cost base shares journaled out took away, in the
        // primary currency: put in, or taken out, though no cash moved (journaledCostBase()).
        Decimal journaledCostBase = Decimal();

        // What was put in: the cash deposited and the cost base journaled in.
        Decimal netDeposits() const { return netCashDeposited + journaledCostBase; }
        // The value less what was put in: the holdings' unrealised gains, the gains realised and the cash's.
        Decimal gain() const { return totalValue - netDeposits(); }
    };

    // The daily snapshots of a range of days, with the errors of the quote requests that failed.
    struct FetchDailySnapshotsResult {
        using EquityErrors =
            std::unordered_map<std::shared_ptr<EquityInfo>, std::exception_ptr, EquityInfo::Hash, EquityInfo::Equal>;
        // Keyed by the foreign currency, not by its currency-pair equity.
        using CurrencyErrors = std::unordered_map<Currency, std::exception_ptr>;

        // What a foreign currency's missing rates leave without a value: the held equities priced in it, and
        // whether its cash or deposits.
        struct MissingRate {
            EquitySet equities;
            bool cash = false;
            friend bool operator==(const MissingRate&, const MissingRate&) = default;
        };
        using MissingRates = std::unordered_map<Currency, MissingRate>;

        PortfolioSnapshotGroup snapshotGroup;
        EquityErrors fetchErrorsByEquity;
        CurrencyErrors fetchErrorsByCurrency;
        // The values missing on the days of the series: the held equities without a price of the day, and the
        // foreign currencies without a rate of the day where something held needs one (see fetchDailySnapshots).
        EquitySet equitiesWithoutPrice = {};
        MissingRates currenciesWithoutRate = {};
    };
    using FetchDailySnapshotsCompletion = std::function<void(Result<FetchDailySnapshotsResult>)>;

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

    // The five ledger changes. They take their lists by value, so a caller may pass the ledger itself. Each places the
    // entries, recalculates from the lowest position it touched, registers its inverse change on the undo manager (when
    // given; with this manager as target, unnamed: the caller names the action) and posts a
    // PortfolioDidChange with its TransactionChanges, in that order. All or nothing: on a refusal the
    // ledger's order, records and computed values are put back, nothing is registered or posted, and the error
    // (PortfolioManagerError, or whatever the recalculation or an override throws) reaches the caller. A change with no
    // entries touches nothing, recalculates nothing, and still registers its (empty) inverse and posts its (empty)
    // changes.

    // Makes an entry for each record and places each after the entries of its settlement date, records of one
    // date in the order given; then recalculates once, from the first new entry on, so that the ledger takes
    // or refuses the records as a whole. Returns the new entries, in the order of the records. A refusal that
    // names one of the new entries is the ledger's own; one that names an entry already there, or a new entry
    // that a record listed after it broke, becomes violatesExistingTransaction.
    virtual TransactionList addTransactions(std::vector<BasicTransaction> records,
                                            const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager);

    // addTransactions() (the override, for a store), telling on a refusal which record it was refused for:
    // `refusedRecord` is then the index among `records` of the record the ledger refused or, when the
    // records break an entry that was there before them or the entry of an earlier record, of the first record
    // with which (and the records before it) that entry no longer holds, as adding them one by one would find it;
    // it stays empty for a failure that concerns no record (of the store, say: a full disk) and when nothing is
    // refused.
    TransactionList addTransactionsNamingRefusal(std::vector<BasicTransaction> records,
                                                 const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager,
                                                 std::optional<std::size_t>& refusedRecord);

    // Gives each subject its target record; a target dated outside recordableDates() is refused before anything
    // changes. Without neighbours a subject keeps its place when its settlement
    // date stays, else goes after the entries of its new date; with them, each goes before its neighbour (null:
    // the end). Throws ledgerInconsistency when the counts differ or there are no subjects.
    virtual void reviseTransactions(TransactionList subjects, std::vector<BasicTransaction> targets,
                                    std::optional<AnchorList> neighbours, const std::shared_ptr<Portfolio>& portfolio,
                                    UndoManager* undoManager);

    // Takes the entries out of the ledger; every one must be in it.
    virtual void deleteTransactions(TransactionList transactions, const std::shared_ptr<Portfolio>& portfolio,
                                    UndoManager* undoManager);

    // Puts entries that are not in the ledger (non-null) back, each before its anchor (null: at the end). The
    // anchor alone decides the place; a place out of settlement order is refused by the recalculation.
    virtual void insertTransactions(TransactionList transactions, AnchorList anchors,
                                    const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager);

    // Moves each subject before its anchor (null: to the end); meant for reordering entries of one date.
    virtual void moveTransactions(TransactionList subjects, AnchorList anchors,
                                  const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager);

    // The hook through which the recalculation hands over each entry whose stored form is out of date.
    // Base: nothing.
    virtual void saveTransaction(const std::shared_ptr<PortfolioTransaction>& transaction,
                                 const std::shared_ptr<Portfolio>& portfolio);

    // One edit of a portfolio's list of entries: the entry inserted at the position, or taken out there.
    struct LedgerListEdit {
        enum class Kind { insertion, removal };
        Kind kind = Kind::insertion;
        std::size_t position = 0;
        std::shared_ptr<PortfolioTransaction> entry;
    };
    // The hook through which the ledger changes report each entry they insert into or take out of a portfolio's
    // list of entries in place, right after doing so, so that a store can put the list back when a change fails
    // after the ledger change succeeded. Base: nothing.
    virtual void ledgerDidEdit(const std::shared_ptr<Portfolio>& portfolio, const LedgerListEdit& edit);

    // The hook through which the recalculation reports each entry whose computed values (or a yield's share
    // count it fills in) it is about to change, once per entry and call, before it changes anything of it: what
    // a store keeps here is all it needs to put back the entries of a change that fails later. Base: nothing.
    virtual void recalculationWillChange(const std::shared_ptr<PortfolioTransaction>& transaction,
                                         const std::shared_ptr<Portfolio>& portfolio);

    // The instants within which the recalculation takes an entry's trade and settlement dates, refusing any
    // other with dateOutOfRange: the recordable years (RecordableYears), the same instants in every time zone,
    // whatever path the entry came by. None: every date.
    virtual std::optional<RecordableYears::Instants> recordableDates() const;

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

    // Posts a PortfolioDidChange, with this manager as sender, synchronously on the calling thread.
    virtual void postDidChangePortfolio(std::optional<TransactionChanges> changes,
                                        const std::shared_ptr<Portfolio>& portfolio);

    // The position of the very entry in the portfolio's ledger, searched among the entries of its settlement
    // date; nothing when it is not there.
    static std::optional<std::size_t> ledgerIndex(const std::shared_ptr<PortfolioTransaction>& transaction,
                                                  const Portfolio& portfolio);
    // The positions of the entries; the first one not in the ledger throws invalidPortfolio.
    static std::set<std::size_t> ledgerIndexSet(const TransactionList& transactions, const Portfolio& portfolio);
    // What a change throws for a refusal of its recalculation: a shortage of cash or shares, an incomplete
    // split or an incomplete yield that names an entry other than the proposed record becomes
    // violatesExistingTransaction; every other error stays as it is.
    static std::exception_ptr rewrapRecalculationError(std::exception_ptr error,
                                                       const std::optional<BasicTransaction>& proposedRecord);
    // The same for a change that proposes entries: a refusal that names one of them stays as it is.
    static std::exception_ptr
    rewrapRecalculationError(std::exception_ptr error,
                             const std::function<bool(const PortfolioTransaction& entry)>& isProposed);

    // The portfolio's total value and net deposits in its primary currency, at the latest year-end snapshot,
    // from the newest prices known of its equities and of the currency pairs of its foreign currencies: their recent
    // prices, or the latest daily bar fetchDailySnapshots() read of one where it tells a newer price; with the cost
    // base its journal entries moved (which it reads from the ledger, as no snapshot keeps it). An equity
    // held at zero shares is worth zero and needs no price. Throws invalidPortfolio for a portfolio this
    // manager does not own, ledgerInconsistency for a held equity without a recent price and
    // foreignExchangeRateMissing for a currency whose pair has none. Changes nothing.
    Valuation valuation(const std::shared_ptr<Portfolio>& portfolio) const;

    // The cost base a journal entry moved: what shares journaled in brought (their cost base added, none counting
    // as zero), less what shares journaled out took away (the fall of the equity's cost base), in the primary
    // currency. A journal entry moves no cash, so the ledger counts none of it in its net cash deposited; the gain
    // counts it as put in or taken out, as it counts a deposit, so that shares moved in from another broker are
    // not a gain. Zero for every other entry, and while the entry's running values are not known.
    static Decimal journaledCostBase(const PortfolioTransaction& entry);
    // The sum of journaledCostBase() over the portfolio's entries (reading its ledger).
    static Decimal journaledCostBase(const Portfolio& portfolio);

    // The equities whose recent prices valuation() reads, for refreshing: every equity of the latest year-end
    // snapshot, and the currency-pair equity of every rate valuation() reads: those of the foreign currencies of
    // its cash entries, whatever their cash (zero or negative cash still converts deposits), and of held
    // equities (none for the unknown currency XXX of an equity its provider has not described yet).
    // Throws invalidPortfolio for a portfolio this manager does not own.
    EquitySet equitiesForValuation(const std::shared_ptr<Portfolio>& portfolio) const;

    // The portfolio's snapshots for every day from the first to the last (in this manager's calendar) on which
    // an entry settles or a close is known, preceded by the day before the range, with prices and exchange
    // rates from daily nominal quotes of the quote provider: one request per equity held or traded and one
    // per foreign currency pair, all in flight together. Main thread. The ledger is read before this returns;
    // the completion is called once: at once, inside this call, with the error when the holdings before the
    // range cannot be rebuilt, otherwise later on the main queue with success (a failed request leaves its
    // error in the result, and the part of its answer that a PartialFetchError carries still prices its days).
    // Prices and rates are asked for from two weeks before the range, so that the day before the range takes
    // the last close on or before it; without one the first day's opening price stands for it. A finished session's
    // bar, and a finished session no answer tells, stand on the day of this manager's calendar on which the session
    // closed, and a session running now on today, whichever range asks: a day has one value in every range, and a past
    // day holds no close made after it ended. An equity's or a pair's recent quote, as it stands when the days are
    // completed, is the latest value of its session's day unless a bar tells a newer price (a later session's, or the
    // finished bar of its own): the last day of a range that ends today holds the newest price known of each equity
    // and currency, as valuation() values them, and a recent quote older than the bars changes no finished session's
    // close. The primary currency has the rate 1 on every day, held or not. No rate is asked for an equity whose
    // currency is not known yet.
    // A held equity's value is missing on a day of the series when it has no price or its currency is not known,
    // or when its prices failed to come and the day has no price of its own although its market traded then
    // (some history of an equity in its time zone has a value that day, or, on a weekday, a later day) and the
    // part of the answer that came does not hold the day whole; a foreign currency's rate likewise, on a day its
    // cash, its deposits or a held equity priced in it needs one. A day whose session has not opened is no
    // missing value.
    void fetchDailySnapshots(const std::shared_ptr<Portfolio>& portfolio, YearMonthDay firstDay, YearMonthDay lastDay,
                             FetchDailySnapshotsCompletion completion);

protected:
    // Subclasses that load their portfolios fill this list directly.
    PortfolioList m_portfolios;

    // Registers the inverse change on the undo manager, when one is given, with the changed portfolio as
    // target (so that the portfolio's steps can go with it when it is deleted). The action calls the inverse on
    // this manager (virtually, so an override runs it) with the undo manager that runs it, and does nothing
    // once the manager is gone; an error of the inverse ends the undo step and reaches the caller of undo() or
    // redo(). A store overrides it to hold the registration back until the change is committed, and to drop it
    // when the change is rolled back after the ledger change succeeded.
    virtual void registerInverse(UndoManager* undoManager, const std::shared_ptr<Portfolio>& portfolio,
                                 std::function<void(PortfolioManager&, UndoManager*)> inverse);

    // Posts what postDidChangePortfolio() posts, lending the changes to the observers instead of copying them (a
    // change at the start of a long ledger names most of its entries): they are the caller's again once the
    // post ends, however it ends.
    void postDidChangePortfolioLending(std::optional<TransactionChanges>& changes,
                                       const std::shared_ptr<Portfolio>& portfolio);

private:
    // The entry at which the last recalculation stopped when it failed: the one it was checking or saving;
    // nothing when it failed before it reached an entry, or did not fail.
    std::weak_ptr<PortfolioTransaction> m_recalculationStoppedAt;
    // The record the last refused addTransactions was refused for.
    std::optional<std::size_t> m_refusedRecord;

    // The daily prices made of the answers the quote provider had at hand. Main thread only.
    class DailySeriesMemo;
    std::shared_ptr<DailySeriesMemo> m_dailySeries;
    // The last daily snapshots made, whose days a later fetch takes over where the ledger is unchanged.
    class DailyCompletionMemo;
    std::shared_ptr<DailyCompletionMemo> m_dailyCompletion;
    // The latest daily bar of each equity and currency pair that daily snapshots were made of, by identifier: the
    // newest price known where it is newer than the recent quote. Main thread only.
    struct LatestBars {
        std::unordered_map<QString, LatestBar> byEquity;
    };
    std::shared_ptr<LatestBars> m_latestBars;

    const Calendar m_calendar;
    const std::shared_ptr<QuoteProvider> m_quoteProvider;
    const PortfolioTransaction::Factory m_recordedTransactionType;
    const std::vector<OrderFeatures> m_supportedOrderFeatures;
};

} // namespace quorvel
