// The stored ledger changes: each base change inside one database transaction, followed by the writes the
// file needs, all or nothing in the file and in memory alike.
#include "StoredPortfolioManager.h"

#include "BlockList.h"
#include "PortfolioManagerError.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioTransaction.h"

#include <QScopeGuard>

#include <algorithm>
#include <deque>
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

// An addition of at least this many records makes its entries in one batch.
constexpr std::size_t kLeastRecordsMadeInABatch = 1000;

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
    // nearly every entry: each running value is kept as its significand, exponent and sign, with a bit each
    // that says whether it was there (a value whose significand needs more than 64 bits, which amounts of money
    // and share counts hardly ever do, or a NaN, is kept whole among the change's wide values instead).
    struct EntryImage {
        static constexpr int kValues = 3;                             // cashNet, sharesNet, costBasePrior
        enum Flag : uint16_t { present = 1, negative = 2, wide = 4 }; // of a value, shifted by 4 bits per value
        static constexpr uint16_t kTransactionIdPresent = 1 << 12;

        std::shared_ptr<StoredPortfolioTransaction> entry;
        uint64_t significands[kValues] = {}; // or, for a wide value, its position among the wide values
        int64_t transactionId = 0;
        int64_t dateSequence = 0;
        int16_t exponents[kValues] = {};
        uint16_t flags = 0;
        bool isDirty = false;

        static std::optional<Decimal> PortfolioTransaction::*value(int k)
        {
            static constexpr std::optional<Decimal> PortfolioTransaction::*values[kValues] = {
                &PortfolioTransaction::cashNet, &PortfolioTransaction::sharesNet, &PortfolioTransaction::costBasePrior};
            return values[k];
        }
        static uint16_t flag(int k, Flag flag) { return static_cast<uint16_t>(flag << (4 * k)); }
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
    // Growing never moves those announced before: one may be being posted.
    std::deque<std::pair<std::shared_ptr<Portfolio>, std::optional<TransactionChanges>>> announced;
    // By portfolio: the first year whose year tables must be rewritten before the commit.
    std::map<StoredPortfolio*, int64_t> yearTablesFrom;
    // The values of each entry the change alters, as they were. Growing never moves the images kept: a change
    // of most of a long ledger needs no room for a second copy of them.
    BlockList<EntryImage> entries;
    std::vector<Decimal> wideValues;
    // The records of the entries whose records the change may alter, with the positions of their images.
    std::vector<std::pair<std::size_t, BasicTransaction>> records;
    // The row ids of equities looked up or inserted during the change, by portfolio and equity identifier.
    std::map<std::pair<int64_t, QString>, int64_t> equityRowIds;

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
        if (stored.transactionId) {
            image.transactionId = *stored.transactionId;
            image.flags |= EntryImage::kTransactionIdPresent;
        }
        image.dateSequence = stored.dateSequence;
        image.isDirty = stored.isDirty;
        // Kept all or nothing.
        const std::size_t wideBefore = wideValues.size();
        const std::size_t recordsBefore = records.size();
        try {
            for (int k = 0; k < EntryImage::kValues; ++k)
                keepValue(image, k, stored.*EntryImage::value(k));
            if (withRecord)
                records.emplace_back(entries.size(), stored.basic);
            entries.push_back(std::move(image));
        } catch (...) {
            wideValues.erase(wideValues.begin() + static_cast<std::ptrdiff_t>(wideBefore), wideValues.end());
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(recordsBefore), records.end());
            throw;
        }
        stored.m_keptImage = entries.size() - 1;
    }

    void keepValue(EntryImage& image, int k, const std::optional<Decimal>& value)
    {
        if (!value)
            return;
        image.flags |= EntryImage::flag(k, EntryImage::present);
        // A zero kept as a zero, whatever its sign: the two are equal in every way the ledger looks at them.
        if ((value->significand() >> 64) == 0 && !value->isNaN()) {
            image.significands[k] = static_cast<uint64_t>(value->significand());
            image.exponents[k] = static_cast<int16_t>(value->exponent());
            if (value->isNegative())
                image.flags |= EntryImage::flag(k, EntryImage::negative);
            return;
        }
        image.flags |= EntryImage::flag(k, EntryImage::wide);
        image.significands[k] = wideValues.size();
        wideValues.push_back(*value);
    }

    std::optional<Decimal> keptValue(const EntryImage& image, int k) const
    {
        if (!(image.flags & EntryImage::flag(k, EntryImage::present)))
            return std::nullopt;
        if (image.flags & EntryImage::flag(k, EntryImage::wide))
            return wideValues[image.significands[k]];
        return Decimal::fromParts(image.significands[k], image.exponents[k],
                                  (image.flags & EntryImage::flag(k, EntryImage::negative)) != 0);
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
        entries.forEach([&](const EntryImage& kept) {
            auto& entry = *kept.entry;
            for (int k = 0; k < EntryImage::kValues; ++k)
                entry.*EntryImage::value(k) = keptValue(kept, k);
            entry.transactionId =
                kept.flags & EntryImage::kTransactionIdPresent ? std::optional(kept.transactionId) : std::nullopt;
            entry.dateSequence = kept.dateSequence;
            entry.isDirty = kept.isDirty;
        });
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
    if (!m_change) {
        PortfolioManager::postDidChangePortfolio(std::move(changes), portfolio);
        return;
    }
    // Kept for announcing the change's undoing, should it roll back, and lent to the observers from there
    // rather than copied: a change at the start of a long ledger names most of its entries. Kept also when an
    // observer's exception ends the post, as some observers have heard of it then.
    auto& announced = m_change->announced.emplace_back(portfolio, std::move(changes));
    PortfolioManager::postDidChangePortfolioLending(announced.second, portfolio);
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

int64_t* StoredPortfolioManager::rememberedEquityRowId(int64_t portfolioId, const QString& equityIdentifier)
{
    return m_change ? &m_change->equityRowIds[{portfolioId, equityIdentifier}] : nullptr;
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
    // The entries of many records (an import) are packed into a few large blocks, as those of a ledger read from
    // the file are, instead of one allocation each.
    const std::size_t count = records.size();
    std::optional<StoredPortfolioTransaction::Batch> batch;
    if (count >= kLeastRecordsMadeInABatch)
        batch.emplace(count);
    StoredPortfolioTransaction::Batch* const previous = std::exchange(m_entryBatch, batch ? &*batch : nullptr);
    const auto unbatch = qScopeGuard([this, previous] { m_entryBatch = previous; });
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
        numberNewEntries(*stored, fromIndex);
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
