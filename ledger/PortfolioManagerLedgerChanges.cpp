// The five ledger changes: add, revise, delete, insert and move entries. Each one is all or nothing,
// recalculates from the lowest position it touched, registers its inverse for undo and announces itself.
#include "PortfolioManager.h"

#include "BinarySearch.h"
#include "PortfolioManagerError.h"
#include "UndoManager.h"
#include "WeakCall.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

using TransactionList = PortfolioManager::TransactionList;
using TransactionSet = PortfolioManager::TransactionSet;

TransactionSet setOf(const TransactionList& entries)
{
    return TransactionSet(entries.begin(), entries.end());
}

TransactionSet without(TransactionSet changed, const TransactionList& entries)
{
    for (const auto& entry : entries)
        changed.erase(entry);
    return changed;
}

template <typename T> std::vector<T> reversed(std::vector<T> list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

// The first position whose entry settles after the instant, or the entry count.
std::size_t firstPositionAfter(const TransactionList& entries, Date settlement)
{
    return binarySearchFirstIndex(entries,
                                  [settlement](const std::shared_ptr<PortfolioTransaction>& entry) {
                                      return settlement < entry->settlementDate();
                                  })
        .value_or(entries.size());
}

std::exception_ptr invalidPortfolio(const char* reason)
{
    return std::make_exception_ptr(PortfolioManagerError::invalidPortfolio(QString::fromUtf8(reason)));
}

// One ledger change in progress: the entries as they were when it began, the lowest position it has touched,
// and how to put the ledger back when it is refused.
class LedgerEdit {
public:
    LedgerEdit(PortfolioManager& manager, const std::shared_ptr<Portfolio>& portfolio, std::ptrdiff_t lowestTouched)
        : m_manager(manager), m_portfolio(portfolio), m_keptFrom(portfolio->transactions().size()),
          m_lowest(lowestTouched)
    {
    }

    // Run by a rollback before the entries are put back, and after the ledger has been recalculated again.
    std::function<void()> beforeRollback;
    std::function<void()> afterRollback;

    const TransactionList& entries() const { return m_portfolio->transactions(); }
    bool hasChanged() const { return m_changed; }

    void insert(std::size_t position, const std::shared_ptr<PortfolioTransaction>& entry)
    {
        keepFrom(position);
        m_changed = true;
        m_portfolio->modifyTransactions(
            [&](TransactionList& list) { list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), entry); });
        m_manager.ledgerDidEdit(m_portfolio, {PortfolioManager::LedgerListEdit::Kind::insertion, position, entry});
    }

    void remove(std::size_t position)
    {
        keepFrom(position);
        m_changed = true;
        const auto entry = entries()[position];
        m_removed.push_back(entry);
        m_portfolio->modifyTransactions(
            [&](TransactionList& list) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(position)); });
        m_manager.ledgerDidEdit(m_portfolio, {PortfolioManager::LedgerListEdit::Kind::removal, position, entry});
    }

    void touch(std::size_t position)
    {
        m_changed = true;
        m_lowest = std::min(m_lowest, static_cast<std::ptrdiff_t>(position));
    }

    // Places new entries among the ledger's as inserting them one after the other would: each after the
    // entries of its settlement date, new entries of one date in the order given. The position of the first
    // one placed is touched. A few are inserted in place, which moves the entries after each but copies none;
    // many are merged with the ledger in one pass into a new list.
    void merge(const TransactionList& added)
    {
        const TransactionList& ledger = entries();
        if (added.empty())
            return;
        constexpr std::size_t kMostInsertedInPlace = 16;
        if (added.size() <= kMostInsertedInPlace) {
            std::size_t lowest = ledger.size();
            for (const auto& entry : added) {
                const std::size_t position =
                    PortfolioTransaction::insertionIndexForTransaction(entries(), *entry).value_or(entries().size());
                insert(position, entry);
                lowest = std::min(lowest, position);
            }
            touch(lowest);
            return;
        }
        std::vector<std::size_t> order(added.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return added[a]->settlementDate() < added[b]->settlementDate();
        });
        const std::size_t first =
            PortfolioTransaction::insertionIndexForTransaction(ledger, *added[order.front()]).value_or(ledger.size());

        TransactionList merged;
        merged.reserve(ledger.size() + added.size());
        merged.insert(merged.end(), ledger.begin(), ledger.begin() + static_cast<std::ptrdiff_t>(first));
        auto old = ledger.begin() + static_cast<std::ptrdiff_t>(first);
        for (const std::size_t k : order) {
            const Date settlement = added[k]->settlementDate();
            while (old != ledger.end() && !(settlement < (*old)->settlementDate()))
                merged.push_back(*old++);
            merged.push_back(added[k]);
        }
        merged.insert(merged.end(), old, ledger.end());

        keepFrom(first);
        m_changed = true;
        m_portfolio->setTransactions(std::move(merged));
        touch(first);
    }

    // From the lowest touched position; a change that started "one before the last entry" of an empty ledger
    // still starts at its beginning.
    TransactionSet recalculate(const std::optional<BasicTransaction>& proposedRecord)
    {
        return recalculateRewrapping([&](std::exception_ptr error) {
            return PortfolioManager::rewrapRecalculationError(std::move(error), proposedRecord);
        });
    }

    // The same with the refusal rewrapped by `rewrap`, which sees the ledger as it was refused.
    TransactionSet recalculateRewrapping(const std::function<std::exception_ptr(std::exception_ptr)>& rewrap)
    {
        try {
            return m_manager.recalculateTransactions(std::max<std::ptrdiff_t>(m_lowest, 0), m_portfolio);
        } catch (...) {
            rollBackAndThrowRewrapped(rewrap(std::current_exception()));
        }
    }

    // Puts the entries back in their old order (when anything changed), recalculates them from the lowest
    // touched position and throws the error, rewrapped; an error of that recalculation wins. The error is
    // rewrapped against the records as they were refused: once a revision has its old records back, the
    // proposed record would no longer be recognised as the refused one.
    [[noreturn]] void rollBackAndThrow(std::exception_ptr error, const std::optional<BasicTransaction>& proposedRecord)
    {
        rollBackAndThrowRewrapped(PortfolioManager::rewrapRecalculationError(std::move(error), proposedRecord));
    }

    [[noreturn]] void rollBackAndThrowRewrapped(std::exception_ptr error)
    {
        if (m_changed) {
            if (beforeRollback)
                beforeRollback();
            putBackOriginal();
            try {
                m_manager.recalculateTransactions(std::max<std::ptrdiff_t>(m_lowest, 0), m_portfolio);
            } catch (...) {
                if (afterRollback)
                    afterRollback();
                throw;
            }
            if (afterRollback)
                afterRollback();
        }
        std::rethrow_exception(error);
    }

private:
    // Keeps the entries as the change found them from the position on (those before it are still in their
    // places: the list has changed only after them), before the list changes there.
    void keepFrom(std::size_t position)
    {
        const TransactionList& current = entries();
        m_originalTail.reserve(m_originalTail.size() + (m_keptFrom - std::min(position, m_keptFrom)));
        for (; m_keptFrom > position; --m_keptFrom)
            m_originalTail.push_back(current[m_keptFrom - 1].get());
    }

    // The list as the change found it: the entries before the kept part still in their places, then the others
    // in their old order, from the list and from those taken out.
    void putBackOriginal()
    {
        const TransactionList& current = entries();
        std::unordered_map<const PortfolioTransaction*, std::shared_ptr<PortfolioTransaction>> owners;
        for (auto entry = current.begin() + static_cast<std::ptrdiff_t>(m_keptFrom); entry != current.end(); ++entry)
            owners.emplace(entry->get(), *entry);
        for (const auto& entry : m_removed)
            owners.emplace(entry.get(), entry);
        TransactionList original(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(m_keptFrom));
        original.reserve(m_keptFrom + m_originalTail.size());
        for (auto address = m_originalTail.rbegin(); address != m_originalTail.rend(); ++address)
            original.push_back(owners.at(*address));
        m_portfolio->setTransactions(std::move(original));
    }

    PortfolioManager& m_manager;
    const std::shared_ptr<Portfolio> m_portfolio;
    // The entries as the change found them from m_keptFrom on, by address and from the last one back: kept as
    // the change reaches lower positions, so that a change near the end of a long ledger keeps only what it
    // touches. (Copying the list itself would also touch every entry's reference count.) The entries the change
    // takes out stay alive in m_removed until it ends.
    std::size_t m_keptFrom;
    std::vector<const PortfolioTransaction*> m_originalTail;
    TransactionList m_removed;
    std::ptrdiff_t m_lowest;
    bool m_changed = false;
};

// What an entry is checked against before it: the cash of a currency or the shares of an equity.
struct CheckedQuantity {
    std::optional<Currency> currency;
    std::shared_ptr<EquityInfo> equity;

    // How much the record moves the quantity, when it moves it by an amount of its own (a split of the equity
    // sets the holding instead: nothing).
    std::optional<Decimal> change(const BasicTransaction& record, bool usesCashAccounts) const
    {
        const auto& kind = record.kind;
        if (currency) {
            if (const auto* trade = kind.trade())
                return usesCashAccounts && trade->cashDisposed.currency == *currency
                           ? Decimal() - trade->cashDisposed.amount
                           : Decimal();
            if (const auto* yield = kind.yield())
                return yield->type == BasicTransaction::Kind::Yield::YieldType::dividend &&
                               yield->netAmount.currency == *currency
                           ? yield->netAmount.amount
                           : Decimal();
            const auto* amount = kind.transferAmount() ? kind.transferAmount() : kind.cashAdjustmentAmount();
            return amount && amount->currency == *currency ? amount->amount : Decimal();
        }
        const auto other = kind.equity();
        if (!other || !EquityInfo::Equal()(other, equity))
            return Decimal();
        if (const auto* trade = kind.trade())
            return trade->sharesAdded;
        if (const auto* journal = kind.journaledShares())
            return journal->sharesAdded;
        if (kind.split())
            return std::nullopt;
        return Decimal(); // a yield leaves the holding as it is
    }
};

// For a refusal of an entry of the ledger after an addition: the first of the added records, in their order, with
// which, and with those before it, the entry no longer holds; the record that broke it, as adding the records one
// after the other would have found. `own` is the entry's own index among the added records when it is one of them:
// then the search starts at it, since the entry is not there before its record. The quantity the entry is checked
// against moves by an amount of each record standing before it in the ledger (settling before it, or on its day
// and listed before it; the records of its day come after an entry that was there before), so the quantity with
// the first k records is what the refusal found less what the later ones moved it by. Nothing when the refusal is
// not of such a quantity or a record before the entry splits its equity.
std::optional<std::size_t> breakingRecord(const PortfolioManagerError& refusal, const PortfolioTransaction& refused,
                                          std::optional<std::size_t> own, const TransactionList& added,
                                          const Portfolio& portfolio)
{
    CheckedQuantity quantity;
    Decimal found;
    std::function<bool(const Decimal&)> holds;
    if (const auto* cash = refusal.as<PortfolioManagerError::InsufficientCash>()) {
        quantity.currency = refused.basic.kind.cashCurrency();
        found = cash->have;
        holds = [need = cash->need](const Decimal& have) { return !(have < need); };
    } else if (const auto* shares = refusal.as<PortfolioManagerError::InsufficientShares>()) {
        found = shares->have;
        holds = [need = shares->need](const Decimal& have) { return !(have < need); };
    } else if (const auto* split = refusal.as<PortfolioManagerError::IncompleteSplit>()) {
        found = split->have;
        holds = [need = split->need](const Decimal& have) { return have == need; };
    } else if (const auto* yield = refusal.as<PortfolioManagerError::IncompleteYield>()) {
        found = yield->have;
        holds = [need = yield->yield.netShares.value_or(Decimal())](const Decimal& have) { return have == need; };
    } else {
        return std::nullopt;
    }
    if (!quantity.currency) {
        quantity.equity = refused.basic.kind.equity();
        if (!quantity.equity)
            return std::nullopt;
    }

    const Date settled = refused.settlementDate();
    const auto standsBefore = [&](std::size_t k) {
        const Date other = added[k]->settlementDate();
        return other < settled || (own && k < *own && other == settled);
    };
    std::vector<Decimal> changes(added.size());
    Decimal before = found;
    for (std::size_t k = 0; k < added.size(); ++k) {
        if (!standsBefore(k))
            continue;
        const auto change = quantity.change(added[k]->basic, portfolio.usesCashAccounts);
        if (!change)
            return std::nullopt;
        changes[k] = *change;
        before -= *change;
    }
    for (std::size_t k = 0; k < added.size(); ++k) {
        before += changes[k];
        if (k >= own.value_or(0) && !holds(before))
            return k;
    }
    return std::nullopt;
}

// The record (by its index in `recordOf`, which maps the new entries of an addition to their records) that a
// refusal at the entry concerns: for a new entry, the record that broke it, its own when it never held; for an
// entry that was there before, the record that broke it, else that of the new entry nearest before it. Nothing
// without an entry.
std::optional<std::size_t> refusedRecord(const std::shared_ptr<PortfolioTransaction>& stoppedAt,
                                         const PortfolioManagerError& refusal, const TransactionList& added,
                                         const Portfolio& portfolio,
                                         const std::unordered_map<const PortfolioTransaction*, std::size_t>& recordOf)
{
    if (!stoppedAt)
        return std::nullopt;
    if (const auto found = recordOf.find(stoppedAt.get()); found != recordOf.end())
        return breakingRecord(refusal, *stoppedAt, found->second, added, portfolio).value_or(found->second);
    if (const auto breaking = breakingRecord(refusal, *stoppedAt, std::nullopt, added, portfolio))
        return breaking;
    const auto position = PortfolioManager::ledgerIndex(stoppedAt, portfolio);
    if (!position)
        return std::nullopt;
    const auto& entries = portfolio.transactions();
    for (std::size_t index = *position; index-- > 0;)
        if (const auto found = recordOf.find(entries[index].get()); found != recordOf.end())
            return found->second;
    return std::nullopt;
}

// "One before the last entry": where deletions, insertions and moves start their lowest touched position.
std::ptrdiff_t beforeLast(const Portfolio& portfolio)
{
    return static_cast<std::ptrdiff_t>(portfolio.transactions().size()) - 1;
}

} // namespace

std::optional<std::size_t> PortfolioManager::ledgerIndex(const std::shared_ptr<PortfolioTransaction>& transaction,
                                                         const Portfolio& portfolio)
{
    if (!transaction)
        return std::nullopt;
    const auto& entries = portfolio.transactions();
    const Date settlement = transaction->settlementDate();
    if (entries.empty() || entries.back()->settlementDate() < settlement)
        return std::nullopt;
    const auto lower =
        binarySearchFirstIndex(entries, [settlement](const std::shared_ptr<PortfolioTransaction>& entry) {
            return !(entry->settlementDate() < settlement);
        });
    if (!lower)
        return std::nullopt;
    const std::size_t upper = firstPositionAfter(entries, settlement);
    for (std::size_t position = *lower; position < upper; ++position)
        if (entries[position] == transaction)
            return position;
    return std::nullopt;
}

std::set<std::size_t> PortfolioManager::ledgerIndexSet(const TransactionList& transactions, const Portfolio& portfolio)
{
    std::set<std::size_t> positions;
    for (const auto& transaction : transactions) {
        const auto position = ledgerIndex(transaction, portfolio);
        if (!position)
            std::rethrow_exception(invalidPortfolio("Cannot find existing transaction in the ledger to delete."));
        positions.insert(*position);
    }
    return positions;
}

std::exception_ptr PortfolioManager::rewrapRecalculationError(std::exception_ptr error,
                                                              const std::optional<BasicTransaction>& proposedRecord)
{
    return rewrapRecalculationError(std::move(error), [&proposedRecord](const PortfolioTransaction& entry) {
        return proposedRecord && *proposedRecord == entry.basic;
    });
}

std::exception_ptr
PortfolioManager::rewrapRecalculationError(std::exception_ptr error,
                                           const std::function<bool(const PortfolioTransaction& entry)>& isProposed)
{
    std::optional<PortfolioManagerError> refusal;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const PortfolioManagerError& caught) {
        refusal = caught;
    } catch (...) {
    }
    if (!refusal)
        return error;

    std::shared_ptr<PortfolioTransaction> entry;
    if (const auto* cash = refusal->as<PortfolioManagerError::InsufficientCash>())
        entry = cash->transaction;
    else if (const auto* shares = refusal->as<PortfolioManagerError::InsufficientShares>())
        entry = shares->transaction;
    else if (const auto* split = refusal->as<PortfolioManagerError::IncompleteSplit>())
        entry = split->transaction;
    else if (const auto* yield = refusal->as<PortfolioManagerError::IncompleteYield>())
        entry = yield->transaction; // a share count the ledger filled in, which the user never wrote
    if (!entry || isProposed(*entry))
        return error;
    return std::make_exception_ptr(PortfolioManagerError::violatesExistingTransaction(entry, std::move(*refusal)));
}

void PortfolioManager::registerInverse(UndoManager* undoManager, const std::shared_ptr<Portfolio>& portfolio,
                                       std::function<void(PortfolioManager&, UndoManager*)> inverse)
{
    if (!undoManager)
        return;
    // The undo manager owns the action, so it outlives none of its runs; the manager may go first.
    auto action = weakCall(weak_from_this(), [undoManager, inverse = std::move(inverse)](PortfolioManager& manager) {
        inverse(manager, undoManager);
    });
    undoManager->registerUndo(portfolio.get(), std::move(action));
}

PortfolioManager::TransactionList PortfolioManager::addTransactions(std::vector<BasicTransaction> records,
                                                                    const std::shared_ptr<Portfolio>& portfolio,
                                                                    UndoManager* undoManager)
{
    m_refusedRecord.reset();
    TransactionList added;
    added.reserve(records.size());
    for (auto& record : records)
        added.push_back(m_recordedTransactionType(std::move(record), portfolio, true));
    // The entries hold the records now: the list's room goes back before the ledger grows by them.
    std::vector<BasicTransaction>().swap(records);

    LedgerEdit edit(*this, portfolio, static_cast<std::ptrdiff_t>(portfolio->transactions().size()));
    TransactionSet changed;
    if (!added.empty()) {
        edit.merge(added);
        // The records are one change: a refusal of one of them is the ledger's own, and names that record,
        // unless a record listed after it broke it.
        changed = edit.recalculateRewrapping([&](std::exception_ptr error) {
            std::unordered_map<const PortfolioTransaction*, std::size_t> recordOf;
            recordOf.reserve(added.size());
            for (std::size_t k = 0; k < added.size(); ++k)
                recordOf.emplace(added[k].get(), k);
            // Only a refusal of the ledger concerns a record: a failure of a store (a full disk) is no line's.
            try {
                std::rethrow_exception(error);
            } catch (const PortfolioManagerError& refusal) {
                m_refusedRecord = refusedRecord(m_recalculationStoppedAt.lock(), refusal, added, *portfolio, recordOf);
            } catch (...) {
            }
            // A new entry that a later record broke is told as that record's violation of it.
            return rewrapRecalculationError(std::move(error), [&](const PortfolioTransaction& entry) {
                const auto own = recordOf.find(&entry);
                return own != recordOf.end() && (!m_refusedRecord || *m_refusedRecord == own->second);
            });
        });
    }

    registerInverse(undoManager, portfolio, [added, portfolio](PortfolioManager& manager, UndoManager* undo) {
        manager.deleteTransactions(added, portfolio, undo);
    });
    TransactionChanges changes;
    changes.inserted = setOf(added);
    changes.recalculated = without(std::move(changed), added);
    postDidChangePortfolio(std::move(changes), portfolio);
    return added;
}

PortfolioManager::TransactionList
PortfolioManager::addTransactionsNamingRefusal(std::vector<BasicTransaction> records,
                                               const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager,
                                               std::optional<std::size_t>& refusedRecord)
{
    refusedRecord.reset();
    m_refusedRecord.reset();
    try {
        return addTransactions(std::move(records), portfolio, undoManager);
    } catch (...) {
        refusedRecord = std::exchange(m_refusedRecord, std::nullopt);
        throw;
    }
}

void PortfolioManager::reviseTransactions(TransactionList subjects, std::vector<BasicTransaction> targets,
                                          std::optional<AnchorList> neighbours,
                                          const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager)
{
    if (subjects.empty() || targets.size() != subjects.size() || (neighbours && neighbours->size() != subjects.size()))
        throw PortfolioManagerError::ledgerInconsistency(
            QStringLiteral("Subject and target transaction counts are mismatched for revision."));
    if (std::find(subjects.begin(), subjects.end(), nullptr) != subjects.end())
        std::rethrow_exception(invalidPortfolio("Cannot find existing transaction in the ledger to revise."));

    // A date no one means is refused as such, before anything moves: moved to year 20020 an entry would
    // otherwise first break the entries that depend on it.
    if (const auto recordable = recordableDates())
        for (const auto& target : targets)
            for (const Date date : {target.tradeDate, target.settlementDate})
                if (!recordable->contain(date))
                    throw PortfolioManagerError::dateOutOfRange(date);

    const std::optional<BasicTransaction> proposedRecord = targets.front();
    std::vector<BasicTransaction> previousRecords;
    previousRecords.reserve(subjects.size());
    for (const auto& subject : subjects)
        previousRecords.push_back(subject->basic);

    LedgerEdit edit(*this, portfolio, static_cast<std::ptrdiff_t>(portfolio->transactions().size()));
    // The subjects keep their dirty flags, so that the recalculation after the rollback saves them again.
    edit.beforeRollback = [&] {
        for (std::size_t k = 0; k < subjects.size(); ++k)
            subjects[k]->basic = previousRecords[k];
    };

    AnchorList previousNeighbours;
    previousNeighbours.reserve(subjects.size());
    for (std::size_t k = 0; k < subjects.size(); ++k) {
        const auto& subject = subjects[k];
        const auto found = ledgerIndex(subject, *portfolio);
        if (!found)
            edit.rollBackAndThrow(invalidPortfolio("Cannot find existing transaction in the ledger to revise."),
                                  proposedRecord);
        const std::size_t i = *found;
        const auto& entries = edit.entries();
        previousNeighbours.push_back(i + 1 < entries.size() ? entries[i + 1] : nullptr);

        std::size_t j = 0;
        if (neighbours) {
            const auto& neighbour = (*neighbours)[k];
            if (!neighbour) {
                j = entries.size();
            } else {
                const auto position = ledgerIndex(neighbour, *portfolio);
                if (!position)
                    edit.rollBackAndThrow(
                        invalidPortfolio("Cannot find neighbour transaction in the ledger during revision."),
                        proposedRecord);
                j = *position;
            }
        } else if (targets[k].settlementDate == subject->settlementDate()) {
            j = i;
        } else {
            j = firstPositionAfter(entries, targets[k].settlementDate);
        }
        if (i < j)
            --j;

        subject->basic = targets[k];
        subject->isDirty = true;
        if (i != j) {
            edit.remove(i);
            edit.insert(j, subject);
        }
        edit.touch(std::min(i, j));
    }

    TransactionSet changed = edit.recalculate(proposedRecord);

    registerInverse(undoManager, portfolio,
                    [subjects = reversed(subjects), records = reversed(std::move(previousRecords)),
                     neighbours = reversed(std::move(previousNeighbours)),
                     portfolio](PortfolioManager& manager, UndoManager* undo) {
                        manager.reviseTransactions(subjects, records, neighbours, portfolio, undo);
                    });
    TransactionChanges changes;
    changes.modified = setOf(subjects);
    changes.recalculated = without(std::move(changed), subjects);
    postDidChangePortfolio(std::move(changes), portfolio);
}

void PortfolioManager::deleteTransactions(TransactionList transactions, const std::shared_ptr<Portfolio>& portfolio,
                                          UndoManager* undoManager)
{
    const std::set<std::size_t> positions = ledgerIndexSet(transactions, *portfolio);

    LedgerEdit edit(*this, portfolio, beforeLast(*portfolio));
    // Filled from the highest position down; each deleted entry with the entry that followed it once it was
    // gone (the next one that stays), or null at the end.
    TransactionList deleted(positions.size());
    AnchorList anchors(positions.size());
    std::size_t slot = positions.size();
    for (auto position = positions.rbegin(); position != positions.rend(); ++position) {
        --slot;
        deleted[slot] = edit.entries()[*position];
        edit.remove(*position);
        anchors[slot] = *position < edit.entries().size() ? edit.entries()[*position] : nullptr;
        edit.touch(*position);
    }

    TransactionSet changed;
    if (edit.hasChanged())
        changed = edit.recalculate(std::nullopt);

    registerInverse(undoManager, portfolio,
                    [deleted = std::move(deleted), anchors = std::move(anchors), portfolio](PortfolioManager& manager,
                                                                                            UndoManager* undo) {
                        manager.insertTransactions(deleted, anchors, portfolio, undo);
                    });
    TransactionChanges changes;
    changes.deleted = setOf(transactions);
    changes.modified = without(std::move(changed), transactions);
    postDidChangePortfolio(std::move(changes), portfolio);
}

void PortfolioManager::insertTransactions(TransactionList transactions, AnchorList anchors,
                                          const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager)
{
    if (anchors.size() != transactions.size())
        throw PortfolioManagerError::ledgerInconsistency(
            QStringLiteral("Subject and target transaction counts are mismatched for insertion."));
    if (std::find(transactions.begin(), transactions.end(), nullptr) != transactions.end())
        throw std::invalid_argument("insertTransactions: an entry to insert is null");

    LedgerEdit edit(*this, portfolio, beforeLast(*portfolio));
    // Entries that a refusal leaves outside the ledger get their flags back, as the caller gave them.
    std::vector<bool> wereDirty;
    wereDirty.reserve(transactions.size());
    for (const auto& entry : transactions)
        wereDirty.push_back(entry->isDirty);
    edit.afterRollback = [&] {
        for (std::size_t k = 0; k < transactions.size(); ++k)
            transactions[k]->isDirty = wereDirty[k];
    };

    for (std::size_t k = 0; k < transactions.size(); ++k) {
        std::size_t position = edit.entries().size();
        if (anchors[k]) {
            const auto found = ledgerIndex(anchors[k], *portfolio);
            if (!found)
                edit.rollBackAndThrow(
                    invalidPortfolio("Cannot find existing transaction in portfolio to anchor the insertion."),
                    std::nullopt);
            position = *found;
        }
        edit.touch(position);
        edit.insert(position, transactions[k]);
        transactions[k]->isDirty = true;
    }

    TransactionSet changed;
    if (edit.hasChanged())
        changed = edit.recalculate(std::nullopt);

    registerInverse(undoManager, portfolio, [transactions, portfolio](PortfolioManager& manager, UndoManager* undo) {
        manager.deleteTransactions(transactions, portfolio, undo);
    });
    TransactionChanges changes;
    changes.inserted = setOf(transactions);
    changes.modified = without(std::move(changed), transactions);
    postDidChangePortfolio(std::move(changes), portfolio);
}

void PortfolioManager::moveTransactions(TransactionList subjects, AnchorList anchors,
                                        const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager)
{
    if (anchors.size() != subjects.size())
        throw PortfolioManagerError::ledgerInconsistency(
            QStringLiteral("Subject and target transaction counts are mismatched for a move."));

    LedgerEdit edit(*this, portfolio, beforeLast(*portfolio));
    AnchorList previousAnchors;
    previousAnchors.reserve(subjects.size());
    for (std::size_t k = 0; k < subjects.size(); ++k) {
        const auto found = ledgerIndex(subjects[k], *portfolio);
        if (!found)
            edit.rollBackAndThrow(invalidPortfolio("Cannot find existing transaction in portfolio to move."),
                                  std::nullopt);
        const std::size_t i = *found;
        previousAnchors.push_back(i + 1 < edit.entries().size() ? edit.entries()[i + 1] : nullptr);

        std::size_t j = edit.entries().size();
        if (anchors[k]) {
            const auto position = ledgerIndex(anchors[k], *portfolio);
            if (!position)
                edit.rollBackAndThrow(
                    invalidPortfolio("Cannot find existing transaction in portfolio to anchor the move."),
                    std::nullopt);
            j = *position;
        }
        if (i < j)
            --j;
        edit.remove(i);
        edit.insert(j, subjects[k]);
        subjects[k]->isDirty = true;
        edit.touch(std::min(i, j));
    }

    TransactionSet changed;
    if (edit.hasChanged())
        changed = edit.recalculate(std::nullopt);

    registerInverse(undoManager, portfolio,
                    [subjects = reversed(subjects), anchors = reversed(std::move(previousAnchors)),
                     portfolio](PortfolioManager& manager, UndoManager* undo) {
                        manager.moveTransactions(subjects, anchors, portfolio, undo);
                    });
    TransactionChanges changes;
    changes.modified = setOf(subjects);
    changes.recalculated = without(std::move(changed), subjects);
    postDidChangePortfolio(std::move(changes), portfolio);
}

} // namespace quorvel
