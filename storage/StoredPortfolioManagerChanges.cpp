// The stored ledger changes: each base change inside one database transaction, followed by the writes the
// file needs, all or nothing in the file and in memory alike.
#include "StoredPortfolioManager.h"

#include "PortfolioManagerError.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioTransaction.h"

#include <algorithm>
#include <map>
#include <utility>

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

// Everything an outermost stored change may alter in memory, kept when it starts, so that a failure can
// put it all back; the undo registrations it holds back until the commit; and the announcements it made.
struct StoredPortfolioManager::ChangeState {
    struct EntryImage {
        std::shared_ptr<StoredPortfolioTransaction> entry;
        BasicTransaction basic;
        bool isDirty;
        std::optional<Decimal> cashNet;
        std::optional<Decimal> sharesNet;
        std::optional<Decimal> costBasePrior;
        std::optional<int64_t> transactionId;
        int64_t dateSequence;
    };
    struct PortfolioImage {
        std::shared_ptr<StoredPortfolio> portfolio;
        Decimal sharesFactor;
        std::map<int64_t, PortfolioSnapshot> snapshotsByYear;
        TransactionList transactions;
        std::vector<EntryImage> entries;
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

    // Throws ledgerInconsistency, before the change has done anything, for an entry this manager did not
    // make: its row could be neither written nor put back.
    void keep(const std::shared_ptr<StoredPortfolio>& portfolio, const TransactionList& alsoTouched)
    {
        PortfolioImage* image = nullptr;
        for (auto& kept : portfolios)
            if (kept.portfolio == portfolio)
                image = &kept;
        if (!image) {
            image = &portfolios.emplace_back(PortfolioImage{
                portfolio, portfolio->sharesFactor, portfolio->snapshotsByYear, portfolio->transactions(), {}});
            image->entries.reserve(image->transactions.size() + alsoTouched.size());
            for (const auto& entry : image->transactions)
                keepEntry(*image, entry);
        }
        for (const auto& entry : alsoTouched)
            if (entry)
                keepEntry(*image, entry);
    }

    void restore()
    {
        // Newest first, so that an entry kept twice ends with its oldest values.
        for (auto image = portfolios.rbegin(); image != portfolios.rend(); ++image) {
            StoredPortfolio& stored = *image->portfolio;
            stored.sharesFactor = image->sharesFactor;
            stored.snapshotsByYear = image->snapshotsByYear;
            stored.setTransactions(image->transactions);
            for (auto kept = image->entries.rbegin(); kept != image->entries.rend(); ++kept) {
                auto& entry = *kept->entry;
                entry.basic = kept->basic;
                entry.isDirty = kept->isDirty;
                entry.cashNet = kept->cashNet;
                entry.sharesNet = kept->sharesNet;
                entry.costBasePrior = kept->costBasePrior;
                entry.transactionId = kept->transactionId;
                entry.dateSequence = kept->dateSequence;
            }
        }
    }

private:
    static void keepEntry(PortfolioImage& image, const std::shared_ptr<PortfolioTransaction>& entry)
    {
        // Shares the entry's ownership, typed as what it is.
        std::shared_ptr<StoredPortfolioTransaction> stored(entry, &StoredPortfolioTransaction::of(entry.get()));
        image.entries.push_back({stored, stored->basic, stored->isDirty, stored->cashNet, stored->sharesNet,
                                 stored->costBasePrior, stored->transactionId, stored->dateSequence});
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
        persistChanges(transactions, *stored);
    });
}

void StoredPortfolioManager::moveTransactions(TransactionList subjects, AnchorList anchors,
                                              const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager)
{
    const auto stored = changeableStoredPortfolio(portfolio);
    performStoredChange(stored, subjects, [&] {
        PortfolioManager::moveTransactions(subjects, std::move(anchors), portfolio, undoManager);
        persistChanges(subjects, *stored);
    });
}

PortfolioManager::TransactionSet
StoredPortfolioManager::recalculateTransactions(std::ptrdiff_t fromIndex, const std::shared_ptr<Portfolio>& portfolio)
{
    const auto stored = changeableStoredPortfolio(portfolio);
    return performStoredChange(stored, {}, [&] {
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
