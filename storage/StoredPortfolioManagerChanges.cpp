// The stored ledger changes: each base change inside one database transaction, followed by the writes the
// file needs, all or nothing in the file and in memory alike.
#include "StoredPortfolioManager.h"

#include "PortfolioManagerError.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioTransaction.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>
#include <variant>

namespace quorvel {

namespace {

const QString kDeleteTransactionsPrefix = QStringLiteral("DELETE FROM transactions\n"
                                                         "WHERE portfolioId = ?\n"
                                                         "AND id IN ");

// "(?,?,?);" for three rows: placeholders only, never values.
QString placeholders(std::size_t count)
{
    QString text = QStringLiteral("(");
    text.reserve(static_cast<qsizetype>(2 * count + 3));
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    text += QStringLiteral(");");
    return text;
}

// What observers hear when a change they were told of is rolled back: its inverse.
PortfolioManager::TransactionChanges inverted(PortfolioManager::TransactionChanges changes)
{
    std::swap(changes.inserted, changes.deleted);
    return changes;
}

} // namespace

// What an outermost stored change must put back in memory when it fails, kept as the change goes and only
// for what it alters, so that a change near the end of a long ledger costs what it touches: each portfolio's
// share factor, its year-end snapshots from the first year a recalculation rebuilt, the changes of its list of
// entries, and the values of each entry the change alters, taken before the first alteration. It also holds
// the undo registrations back until the commit, and remembers the announcements made.
struct StoredPortfolioManager::ChangeState {
    // An entry's values as they were. Compact, because a change at the start of a long ledger keeps one for
    // nearly every entry: the optional values are kept with a bit each that says whether they were there.
    struct EntryImage {
        enum Present : uint8_t { cashNetValue = 1, sharesNetValue = 2, costBasePriorValue = 4, transactionIdValue = 8 };

        std::shared_ptr<StoredPortfolioTransaction> entry;
        Decimal cashNet;
        Decimal sharesNet;
        Decimal costBasePrior;
        int64_t transactionId = 0;
        int64_t dateSequence = 0;
        uint8_t present = 0;
        bool isDirty = false;
    };
    struct PortfolioImage {
        std::shared_ptr<StoredPortfolio> portfolio;
        Decimal sharesFactor;
        // The year-end snapshots from this year on as they were; the change leaves earlier years alone.
        std::optional<int64_t> yearsFrom;
        std::map<int64_t, PortfolioSnapshot> years;
        // The changes of the list of entries in the order made: an entry inserted or taken out in place, or the
        // whole list replaced (what is kept is the list as it was before).
        std::vector<std::variant<LedgerListEdit, TransactionList>> listChanges;
    };

    std::vector<PortfolioImage> portfolios;
    struct HeldUndo {
        UndoManager* undoManager;
        std::shared_ptr<Portfolio> portfolio;
        std::function<void(PortfolioManager&, UndoManager*)> inverse;
    };
    std::vector<HeldUndo> heldUndo;
    std::vector<std::pair<std::shared_ptr<Portfolio>, std::optional<TransactionChanges>>> announced;
    // By portfolio: the first year whose year tables must be rewritten before the commit.
    std::map<StoredPortfolio*, int64_t> yearTablesFrom;
    // The values of each entry the change alters, as they were.
    std::vector<EntryImage> entries;
    // The records of the entries whose records the change may alter, with the positions of their images.
    std::vector<std::pair<std::size_t, BasicTransaction>> records;

    PortfolioImage& portfolioImage(const std::shared_ptr<StoredPortfolio>& portfolio)
    {
        for (auto& image : portfolios)
            if (image.portfolio == portfolio)
                return image;
        return portfolios.emplace_back(PortfolioImage{portfolio, portfolio->sharesFactor, {}, {}, {}});
    }

    // Keeps the portfolio's state and the entries `alsoTouched`, whose records the change may alter. Throws
    // ledgerInconsistency, before the change has done anything, for an entry this manager did not make: its
    // row could be neither written nor put back.
    void keep(const std::shared_ptr<StoredPortfolio>& portfolio, const TransactionList& alsoTouched)
    {
        portfolioImage(portfolio);
        for (const auto& entry : alsoTouched)
            if (entry)
                keepEntry(entry, true);
    }

    // Keeps the entry's values unless the change has kept them already; its record too when asked.
    void keepEntry(const std::shared_ptr<PortfolioTransaction>& entry, bool withRecord)
    {
        StoredPortfolioTransaction& stored = StoredPortfolioTransaction::of(entry.get());
        const std::size_t kept = stored.m_keptImage;
        if (kept < entries.size() && entries[kept].entry.get() == &stored) {
            // Nothing but a revision or a filled-in yield share count alters a record, and both ask for it to
            // be kept first: the record is still as it was.
            if (withRecord && std::none_of(records.begin(), records.end(),
                                           [kept](const auto& record) { return record.first == kept; }))
                records.emplace_back(kept, stored.basic);
            return;
        }

        EntryImage image;
        // Shares the entry's ownership, typed as what it is.
        image.entry = std::shared_ptr<StoredPortfolioTransaction>(entry, &stored);
        const auto keepValue = [&](const std::optional<Decimal>& value, Decimal& into, uint8_t bit) {
            if (value) {
                into = *value;
                image.present |= bit;
            }
        };
        keepValue(stored.cashNet, image.cashNet, EntryImage::cashNetValue);
        keepValue(stored.sharesNet, image.sharesNet, EntryImage::sharesNetValue);
        keepValue(stored.costBasePrior, image.costBasePrior, EntryImage::costBasePriorValue);
        if (stored.transactionId) {
            image.transactionId = *stored.transactionId;
            image.present |= EntryImage::transactionIdValue;
        }
        image.dateSequence = stored.dateSequence;
        image.isDirty = stored.isDirty;
        if (withRecord)
            records.emplace_back(entries.size(), stored.basic);
        try {
            entries.push_back(std::move(image));
        } catch (...) {
            if (withRecord)
                records.pop_back();
            throw;
        }
        stored.m_keptImage = entries.size() - 1;
    }

    // The year-end snapshots from the year on, unless kept from an earlier year already.
    void keepYears(const std::shared_ptr<StoredPortfolio>& portfolio, int64_t fromYear)
    {
        PortfolioImage& image = portfolioImage(portfolio);
        if (image.yearsFrom && *image.yearsFrom <= fromYear)
            return;
        // The years before those kept are still as they were.
        const auto& current = portfolio->snapshotsByYear;
        image.years.insert(current.lower_bound(fromYear),
                           image.yearsFrom ? current.lower_bound(*image.yearsFrom) : current.end());
        image.yearsFrom = fromYear;
    }

    void restore()
    {
        for (auto& image : portfolios) {
            StoredPortfolio& stored = *image.portfolio;
            stored.modifyTransactions([&](TransactionList& list) {
                for (auto change = image.listChanges.rbegin(); change != image.listChanges.rend(); ++change) {
                    if (auto* replaced = std::get_if<TransactionList>(&*change)) {
                        list = std::move(*replaced);
                        continue;
                    }
                    const auto& edit = std::get<LedgerListEdit>(*change);
                    const auto at = list.begin() + static_cast<std::ptrdiff_t>(edit.position);
                    if (edit.kind == LedgerListEdit::Kind::insertion) {
                        Q_ASSERT_X(*at == edit.entry, "StoredPortfolioManager", "list changes are undone in reverse");
                        list.erase(at);
                    } else
                        list.insert(at, edit.entry);
                }
            });
            stored.sharesFactor = image.sharesFactor;
            if (image.yearsFrom) {
                auto& years = stored.snapshotsByYear;
                years.erase(years.lower_bound(*image.yearsFrom), years.end());
                years.merge(image.years);
            }
        }
        for (auto& kept : entries) {
            auto& entry = *kept.entry;
            const auto value = [&](const Decimal& value, uint8_t bit) {
                return kept.present & bit ? std::optional(value) : std::nullopt;
            };
            entry.cashNet = value(kept.cashNet, EntryImage::cashNetValue);
            entry.sharesNet = value(kept.sharesNet, EntryImage::sharesNetValue);
            entry.costBasePrior = value(kept.costBasePrior, EntryImage::costBasePriorValue);
            entry.transactionId =
                kept.present & EntryImage::transactionIdValue ? std::optional(kept.transactionId) : std::nullopt;
            entry.dateSequence = kept.dateSequence;
            entry.isDirty = kept.isDirty;
        }
        for (auto& [image, record] : records)
            entries[image].entry->basic = std::move(record);
    }
};

std::shared_ptr<StoredPortfolio>
StoredPortfolioManager::changeableStoredPortfolio(const std::shared_ptr<Portfolio>& portfolio) const
{
    std::shared_ptr<StoredPortfolio> stored = storedPortfolio(portfolio);
    stored->transactions(); // a ledger that fails to load now makes the portfolio refuse the change
    stored->requireChangeableLedger();
    return stored;
}

template <typename Body>
auto StoredPortfolioManager::performStoredChange(const std::shared_ptr<StoredPortfolio>& portfolio,
                                                 const TransactionList& alsoTouched, Body&& body)
    -> std::invoke_result_t<Body&>
{
    using Result = std::invoke_result_t<Body&>;
    if (m_change) {
        // Part of a change in progress, which commits or puts everything back.
        m_change->keep(portfolio, alsoTouched);
        return m_database.performInTransaction(body);
    }

    m_change = std::make_shared<ChangeState>();
    try {
        m_change->keep(portfolio, alsoTouched);
        const auto bodyThenYearTables = [&]() -> Result {
            if constexpr (std::is_void_v<Result>) {
                body();
                writeChangedYearTables();
            } else {
                Result result = body();
                writeChangedYearTables();
                return result;
            }
        };
        if constexpr (std::is_void_v<Result>) {
            m_database.performInTransaction(bodyThenYearTables);
            const auto committed = std::exchange(m_change, nullptr);
            for (auto& held : committed->heldUndo)
                PortfolioManager::registerInverse(held.undoManager, held.portfolio, std::move(held.inverse));
        } else {
            Result result = m_database.performInTransaction(bodyThenYearTables);
            const auto committed = std::exchange(m_change, nullptr);
            for (auto& held : committed->heldUndo)
                PortfolioManager::registerInverse(held.undoManager, held.portfolio, std::move(held.inverse));
            return result;
        }
    } catch (...) {
        // The database transaction has rolled back: memory follows, and whoever heard of the change hears
        // that it is undone.
        const auto failed = std::exchange(m_change, nullptr);
        failed->restore();
        for (auto& [announcedPortfolio, changes] : failed->announced)
            PortfolioManager::postDidChangePortfolio(
                changes ? std::optional(inverted(std::move(*changes))) : std::nullopt, announcedPortfolio);
        throw;
    }
}

void StoredPortfolioManager::registerInverse(UndoManager* undoManager, const std::shared_ptr<Portfolio>& portfolio,
                                             std::function<void(PortfolioManager&, UndoManager*)> inverse)
{
    if (m_change && undoManager)
        m_change->heldUndo.push_back({undoManager, portfolio, std::move(inverse)});
    else
        PortfolioManager::registerInverse(undoManager, portfolio, std::move(inverse));
}

void StoredPortfolioManager::postDidChangePortfolio(std::optional<TransactionChanges> changes,
                                                    const std::shared_ptr<Portfolio>& portfolio)
{
    if (m_change)
        m_change->announced.emplace_back(portfolio, changes);
    PortfolioManager::postDidChangePortfolio(std::move(changes), portfolio);
}

void StoredPortfolioManager::ledgerDidEdit(const std::shared_ptr<Portfolio>& portfolio, const LedgerListEdit& edit)
{
    if (m_change)
        m_change->portfolioImage(storedPortfolio(portfolio)).listChanges.emplace_back(edit);
}

void StoredPortfolioManager::ledgerWillBeReplaced(StoredPortfolio& portfolio, TransactionList& entries)
{
    if (m_change)
        m_change->portfolioImage(std::static_pointer_cast<StoredPortfolio>(portfolio.shared_from_this()))
            .listChanges.emplace_back(std::move(entries));
}

void StoredPortfolioManager::recalculationWillChange(const std::shared_ptr<PortfolioTransaction>& transaction,
                                                     const std::shared_ptr<Portfolio>&)
{
    // The recalculation fills in the share count of a yield that has none.
    if (m_change) {
        const auto* yield = transaction->basic.kind.yield();
        m_change->keepEntry(transaction, yield && !yield->netShares);
    }
}

void StoredPortfolioManager::keepForChange(const std::shared_ptr<PortfolioTransaction>& transaction, bool withRecord)
{
    if (m_change)
        m_change->keepEntry(transaction, withRecord);
}

void StoredPortfolioManager::yearTablesChanged(StoredPortfolio& portfolio, int64_t fromYear)
{
    // Written once, when the change is complete: an addition of many entries recalculates once per entry.
    const auto [found, inserted] = m_change->yearTablesFrom.emplace(&portfolio, fromYear);
    if (!inserted)
        found->second = std::min(found->second, fromYear);
}

void StoredPortfolioManager::writeChangedYearTables()
{
    const auto pending = std::exchange(m_change->yearTablesFrom, {});
    for (const auto& [portfolio, fromYear] : pending) {
        saveEquityTotals(*portfolio, fromYear);
        saveCashTotals(*portfolio, fromYear);
    }
}

PortfolioManager::TransactionList StoredPortfolioManager::addTransactions(std::vector<BasicTransaction> records,
                                                                          const std::shared_ptr<Portfolio>& portfolio,
                                                                          UndoManager* undoManager)
{
    const auto stored = changeableStoredPortfolio(portfolio);
    return performStoredChange(stored, {}, [&] {
        TransactionList added = PortfolioManager::addTransactions(std::move(records), portfolio, undoManager);
        if (!added.empty()) // adding nothing touches nothing
            persistChanges(added, *stored);
        return added;
    });
}

void StoredPortfolioManager::reviseTransactions(TransactionList subjects, std::vector<BasicTransaction> targets,
                                                std::optional<AnchorList> neighbours,
                                                const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager)
{
    const auto stored = changeableStoredPortfolio(portfolio);
    performStoredChange(stored, subjects, [&] {
        PortfolioManager::reviseTransactions(subjects, std::move(targets), std::move(neighbours), portfolio,
                                             undoManager);
        persistChanges(subjects, *stored);
    });
}

void StoredPortfolioManager::deleteTransactions(TransactionList transactions,
                                                const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager)
{
    const auto stored = changeableStoredPortfolio(portfolio);
    std::vector<SQLiteValue> values{stored->portfolioId};
    values.reserve(transactions.size() + 1);
    std::vector<StoredPortfolioTransaction*> entries;
    entries.reserve(transactions.size());
    for (const auto& transaction : transactions) {
        auto* entry = StoredPortfolioTransaction::ifStored(transaction.get());
        if (!entry || !entry->transactionId)
            throw PortfolioManagerError::ledgerInconsistency(
                QStringLiteral("The transaction is not committed in the stored portfolio."));
        values.emplace_back(*entry->transactionId);
        entries.push_back(entry);
    }

    performStoredChange(stored, transactions, [&] {
        PortfolioManager::deleteTransactions(transactions, portfolio, undoManager);
        if (!transactions.empty())
            runUpdate(kDeleteTransactionsPrefix + placeholders(transactions.size()), values);
        // Put back by undo, they are new rows again.
        for (auto* entry : entries)
            entry->transactionId = std::nullopt;
    });
}

void StoredPortfolioManager::insertTransactions(TransactionList transactions, AnchorList anchors,
                                                const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager)
{
    const auto stored = changeableStoredPortfolio(portfolio);
    performStoredChange(stored, transactions, [&] {
        PortfolioManager::insertTransactions(transactions, std::move(anchors), portfolio, undoManager);
        if (!transactions.empty())
            persistChanges(transactions, *stored);
    });
}

void StoredPortfolioManager::moveTransactions(TransactionList subjects, AnchorList anchors,
                                              const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager)
{
    const auto stored = changeableStoredPortfolio(portfolio);
    performStoredChange(stored, subjects, [&] {
        PortfolioManager::moveTransactions(subjects, std::move(anchors), portfolio, undoManager);
        if (!subjects.empty())
            persistChanges(subjects, *stored);
    });
}

PortfolioManager::TransactionSet
StoredPortfolioManager::recalculateTransactions(std::ptrdiff_t fromIndex, const std::shared_ptr<Portfolio>& portfolio)
{
    const auto stored = changeableStoredPortfolio(portfolio);
    return performStoredChange(stored, {}, [&] {
        // The recalculation rebuilds the year-end snapshots from the year of the entry before the first one it
        // walks (all of them when it starts at the first entry).
        {
            const auto& entries = portfolio->transactions();
            const auto start = std::clamp<std::ptrdiff_t>(fromIndex, 0, static_cast<std::ptrdiff_t>(entries.size()));
            std::optional<int64_t> rebuiltFrom;
            if (start >= 1)
                rebuiltFrom =
                    calendar().components(entries[static_cast<std::size_t>(start - 1)]->settlementDate()).year;
            m_change->keepYears(stored, rebuiltFrom.value_or(std::numeric_limits<int64_t>::min()));
        }
        TransactionSet changed = PortfolioManager::recalculateTransactions(fromIndex, portfolio);
        // The year of the entry before the first recalculated one; every year from it on was rebuilt.
        int64_t fromYear = 0;
        const auto& entries = portfolio->transactions();
        const auto before = std::min<std::ptrdiff_t>(fromIndex, static_cast<std::ptrdiff_t>(entries.size())) - 1;
        if (before >= 0)
            fromYear =
                calendar().components(entries[static_cast<std::size_t>(before)]->settlementDate()).year.value_or(0);
        yearTablesChanged(*stored, fromYear);
        return changed;
    });
}

} // namespace quorvel
