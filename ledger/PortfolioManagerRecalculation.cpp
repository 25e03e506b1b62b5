// The ledger's replay: holdings before a position, and the recalculation that validates the ledger from a
// position on, stores every entry's computed values and keeps the year-end snapshots current.
#include "PortfolioManager.h"

#include <limits>

#include "BinarySearch.h"
#include "BlockList.h"
#include "InstantText.h"
#include "PortfolioManagerError.h"
#include "QuotedText.h"
#include "RecordableYears.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

// The calendar year of instants, remembering the bounds of the last year asked for: entries come in
// settlement order, so nearly every question is answered by two comparisons.
class YearOfDate {
public:
    explicit YearOfDate(const Calendar& calendar) : m_calendar(calendar) {}

    std::optional<int64_t> operator()(Date date)
    {
        if (m_known && date >= m_start && date < m_end)
            return m_year;
        const auto year = m_calendar.components(date).year;
        if (!year)
            return std::nullopt;
        const auto start = startOfYear(m_calendar, *year);
        const auto end = startOfYear(m_calendar, *year + 1);
        m_known = start && end && date >= *start && date < *end;
        if (m_known) {
            m_year = *year;
            m_start = *start;
            m_end = *end;
        }
        return year;
    }

    static std::optional<Date> startOfYear(const Calendar& calendar, int64_t year)
    {
        DateComponents components;
        components.year = year;
        components.month = 1;
        components.day = 1;
        return calendar.date(components);
    }

private:
    const Calendar& m_calendar;
    bool m_known = false;
    int64_t m_year = 0;
    Date m_start;
    Date m_end;
};

// The value is finer than `minorUnits` decimal places allow. Trailing zeros do not count: 10.500 passes
// with two places.
bool isFinerThan(const Decimal& value, int64_t minorUnits)
{
    // Compacting only raises the exponent: an amount written with no more places than allowed passes at once.
    if (value.exponent() >= -minorUnits)
        return false;
    return value.compacted().exponent() < -minorUnits;
}

bool hasNaN(const BasicTransaction& record)
{
    const auto& kind = record.kind;
    if (const auto* trade = kind.trade())
        return trade->cashDisposed.amount.isNaN() || trade->equivalentCashDisposed.isNaN() ||
               trade->sharesAdded.isNaN();
    if (const auto* split = kind.split())
        return split->priorShares.isNaN() || split->netShares.isNaN();
    if (const auto* journal = kind.journaledShares())
        return journal->sharesAdded.isNaN() || (journal->costBaseAdded && journal->costBaseAdded->isNaN());
    if (const auto* yield = kind.yield())
        return (yield->netShares && yield->netShares->isNaN()) || yield->netAmount.amount.isNaN() ||
               yield->equivalentNetAmount.isNaN();
    if (const auto* amount = kind.transferAmount())
        return amount->amount.isNaN();
    if (const auto* amount = kind.cashAdjustmentAmount())
        return amount->amount.isNaN();
    return false;
}

// The entry a refusal names, told by its record alone. The walk refuses an entry before applying it, so the
// running values it still holds are those of its last recalculation, which belonged to another record when it
// was revised (a buy's shares and cash on what is now a deposit) and are stale in any case.
QString refusedEntryText(const PortfolioTransaction& entry)
{
    return entry.basic.description();
}

// What one entry does to the running holdings, worked out (and checked) before anything is written.
struct Effect {
    std::optional<Currency> cashCurrency; // kinds with a cash step
    Decimal cashDisposed;                 // D: positive when cash leaves
    Decimal recordedCash;                 // D as the record holds it (its sign the record's, not the cash step's)
    std::optional<Decimal> depositGrowth; // growth of the cash currency's net deposits
    std::shared_ptr<EquityInfo> equity;   // kinds with a holding step
    Decimal newShares;                    // N
    bool fillsYieldShares = false;        // a yield without a share count gets the holding
};

// The computed values of an entry, as bits.
enum ComputedValue : uint8_t { cashNetValue = 1, sharesNetValue = 2, costBasePriorValue = 4 };

// Asks for an entry's memory, and for the reference count that make_shared puts just before it, ahead of its
// turn in a walk: a long ledger no longer fits the processor's caches, and the walk would otherwise wait for
// each entry in turn. (Only a hint: an address asked for needs no object there.)
void prefetchEntry(const PortfolioTransaction* entry)
{
    constexpr std::uintptr_t kLine = 64;
    constexpr std::uintptr_t kCountsBefore = 16;
    const auto first = reinterpret_cast<std::uintptr_t>(entry) - kCountsBefore;
    const auto last = reinterpret_cast<std::uintptr_t>(entry) + sizeof(PortfolioTransaction) - 1;
    for (std::uintptr_t line = first; line < last; line += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    __builtin_prefetch(reinterpret_cast<const void*>(last));
}

// What the recalculation changed on an entry, so that a refusal can put it back: which computed values it
// replaced and, of those, which held a value (kept in order in the recalculation's list of prior values).
// Small, because a recalculation from the start of a long ledger records one for nearly every entry. It holds
// the entry, so that the saves after the walk do not depend on what a save hook or an observer does to the list.
struct Touched {
    std::shared_ptr<PortfolioTransaction> entry;
    uint8_t replaced = 0;
    uint8_t present = 0;
    bool wasDirty = false;
    bool filledYieldShares = false;
};

class Recalculation {
public:
    Recalculation(PortfolioManager& manager, const std::shared_ptr<Portfolio>& portfolio)
        : m_manager(manager), m_portfolio(portfolio), m_primary(portfolio->primaryCurrency),
          m_yearOf(manager.calendar())
    {
    }

    // Steps an entry through the kind rules, the cash step and the holding step; throws before writing.
    void apply(const std::shared_ptr<PortfolioTransaction>& entry, PortfolioSnapshot& running)
    {
        const Effect effect = effectOf(entry, running);

        std::optional<Decimal> cashAfter;
        PortfolioSnapshot::CurrencySnapshot currencyRecord;
        if (effect.cashCurrency) {
            const Currency& currency = *effect.cashCurrency;
            currencyRecord = running.currencySnapshot(currency);
            const Decimal cashBefore = currencyRecord.cashOnHand;
            // The refusal names the amount as it was written, so that its rounding, written back the same way,
            // books what was meant.
            if (isFinerThan(effect.cashDisposed, currency.minorUnits))
                throw PortfolioManagerError::invalidCashDenomination(effect.recordedCash, currency);
            if (cashBefore < effect.cashDisposed && !m_portfolio->allowsNegativeBalances)
                throw PortfolioManagerError::insufficientCash(entry, effect.cashDisposed, cashBefore);
            cashAfter = cashBefore - effect.cashDisposed;
        }

        // Every check has passed: from here on the entry and the running snapshot change. Each value the
        // entry holds is kept before it is replaced, so that nothing can fail between a change and its record.
        // The entry's dirty mark is left alone: whatever the walk changes is saved before the recalculation
        // returns, and only a mark set before the walk is cleared then.
        m_touched.push_back({entry, 0, 0, entry->isDirty, false});
        Touched& touched = m_touched.back();
        bool changed = false;
        // The manager hears of the entry before anything of it changes.
        const auto willChange = [&] {
            if (!changed)
                m_manager.recalculationWillChange(entry, m_portfolio);
        };
        const auto replace = [&](std::optional<Decimal>& field, const Decimal& value, ComputedValue bit) {
            if (field == value)
                return;
            willChange();
            if (field) {
                m_priorValues.push_back(*field);
                touched.present |= bit;
            }
            touched.replaced |= bit;
            field = value;
            changed = true;
        };
        // A value the entry's kind does not have (left from the kind it had before a revision) goes.
        const auto clear = [&](std::optional<Decimal>& field, ComputedValue bit) {
            if (!field)
                return;
            willChange();
            m_priorValues.push_back(*field);
            touched.present |= bit;
            touched.replaced |= bit;
            field = std::nullopt;
            changed = true;
        };

        if (effect.fillsYieldShares) {
            willChange();
            entry->basic.kind.yield()->netShares = effect.newShares;
            touched.filledYieldShares = true;
            changed = true;
        }

        if (effect.cashCurrency) {
            if (effect.depositGrowth)
                currencyRecord.netCashDeposited += *effect.depositGrowth;
            currencyRecord.cashOnHand = *cashAfter;
            running.setCurrencySnapshot(*effect.cashCurrency, currencyRecord);
            replace(entry->cashNet, *cashAfter, cashNetValue);
        } else {
            clear(entry->cashNet, cashNetValue);
        }

        if (effect.equity) {
            auto equityRecord = running.equitySnapshot(effect.equity);
            equityRecord.sharesHeld = effect.newShares;
            replace(entry->sharesNet, effect.newShares, sharesNetValue);
            replace(entry->costBasePrior, equityRecord.costBase, costBasePriorValue);
            // Derived from the values just stored.
            equityRecord.costBase = entry->costBaseNet().value_or(Decimal());
            equityRecord.cumulativeCapitalGain += entry->capitalGain().value_or(Decimal());
            running.setEquitySnapshot(effect.equity, equityRecord);
        } else {
            clear(entry->sharesNet, sharesNetValue);
            clear(entry->costBasePrior, costBasePriorValue);
        }

        // Clean entries kept their values: nothing to save, nothing to put back.
        if (!changed && !touched.wasDirty)
            m_touched.pop_back();
    }

    std::optional<int64_t> yearOf(Date date) { return m_yearOf(date); }
    std::vector<Touched>& touched() { return m_touched; }
    // Room for a record of each entry to be walked, made once rather than as the records come (so that keeping
    // one never fails).
    void expect(std::size_t entries) { m_touched.reserve(entries); }
    // Once everything is saved nothing is put back: the prior values go before the answer is made.
    void releasePriorValues() { m_priorValues = {}; }

    // Puts back everything the walk changed on the entries.
    void restoreEntries()
    {
        std::size_t nextPrior = 0;
        const auto putBack = [&](const Touched& touched, std::optional<Decimal>& field, ComputedValue bit) {
            if (!(touched.replaced & bit))
                return;
            if (touched.present & bit)
                field = m_priorValues[nextPrior++];
            else
                field = std::nullopt;
        };
        for (auto& touched : m_touched) {
            auto& entry = *touched.entry;
            putBack(touched, entry.cashNet, cashNetValue);
            putBack(touched, entry.sharesNet, sharesNetValue);
            putBack(touched, entry.costBasePrior, costBasePriorValue);
            entry.isDirty = touched.wasDirty;
            if (touched.filledYieldShares)
                if (auto* yield = entry.basic.kind.yield())
                    yield->netShares = std::nullopt;
        }
    }

private:
    Effect effectOf(const std::shared_ptr<PortfolioTransaction>& entry, const PortfolioSnapshot& running) const
    {
        const auto& record = entry->basic;
        const bool negativesAllowed = m_portfolio->allowsNegativeBalances;
        const Decimal zero;
        if (hasNaN(record))
            throw PortfolioManagerError::ledgerInconsistency(QStringLiteral("Found an amount that is not a number: ") +
                                                             refusedEntryText(*entry));

        const auto held = [&](const std::shared_ptr<EquityInfo>& equity) {
            return running.equitySnapshot(equity).sharesHeld;
        };

        Effect effect;
        switch (record.kind.kindCase()) {
        case Kind::Case::trade: {
            const auto& trade = *record.kind.trade();
            const Decimal holding = held(trade.equity);
            if (holding < zero - trade.sharesAdded && !negativesAllowed)
                throw PortfolioManagerError::insufficientShares(entry, zero - trade.sharesAdded, holding);
            if (isFinerThan(trade.equivalentCashDisposed, m_primary.minorUnits))
                throw PortfolioManagerError::invalidCashDenomination(trade.equivalentCashDisposed, m_primary);
            // A sale realises its gain against proceeds received; one that pays out in the primary currency
            // would leave a gain no later verification could reproduce.
            if (trade.sharesAdded < zero && trade.equivalentCashDisposed > zero)
                throw PortfolioManagerError::ledgerInconsistency(
                    QStringLiteral("Found a sale that disposes of cash: ") + refusedEntryText(*entry));
            effect.equity = trade.equity;
            effect.newShares = holding + trade.sharesAdded;
            effect.cashCurrency = trade.cashDisposed.currency;
            if (m_portfolio->usesCashAccounts) {
                effect.cashDisposed = effect.recordedCash = trade.cashDisposed.amount;
            } else {
                // The cash step sees nothing of it, but net deposits and the stored row do.
                requireMinorUnits(trade.cashDisposed);
                effect.depositGrowth = trade.cashDisposed.amount;
            }
            break;
        }
        case Kind::Case::split: {
            const auto& split = *record.kind.split();
            // No ratio turns shares into none or none into shares.
            if (split.priorShares.isZero() || split.netShares.isZero())
                throw PortfolioManagerError::ledgerInconsistency(
                    QStringLiteral("A split needs a number of shares other than zero before and after it, but this "
                                   "split of %1 turns %2 shares into %3.")
                        .arg(split.equity ? visibleText(split.equity->symbol()) : QStringLiteral("equity"),
                             split.priorShares.toString(), split.netShares.toString()));
            const Decimal holding = held(split.equity);
            if (split.priorShares != holding)
                throw PortfolioManagerError::incompleteSplit(entry, split.priorShares, holding);
            effect.equity = split.equity;
            effect.newShares = split.netShares;
            break;
        }
        case Kind::Case::journaledShares: {
            const auto& journal = *record.kind.journaledShares();
            const Decimal holding = held(journal.equity);
            if (holding < zero - journal.sharesAdded && !negativesAllowed)
                throw PortfolioManagerError::insufficientShares(entry, zero - journal.sharesAdded, holding);
            if (journal.costBaseAdded && isFinerThan(*journal.costBaseAdded, m_primary.minorUnits))
                throw PortfolioManagerError::invalidCashDenomination(*journal.costBaseAdded, m_primary);
            effect.equity = journal.equity;
            effect.newShares = holding + journal.sharesAdded;
            break;
        }
        case Kind::Case::yield: {
            const auto& yield = *record.kind.yield();
            const Decimal holding = held(yield.equity);
            if (yield.netShares && *yield.netShares != holding)
                throw PortfolioManagerError::incompleteYield(entry, yield, holding);
            // A dividend's amount is checked by the cash step (as the cash it brings in); the other yields
            // leave cash on hand alone, yet their amounts are money all the same.
            if (yield.type != YieldType::dividend)
                requireMinorUnits(yield.netAmount);
            requireMinorUnits(CurrencyAmount{m_primary, yield.equivalentNetAmount});
            effect.fillsYieldShares = !yield.netShares;
            effect.equity = yield.equity;
            effect.newShares = holding;
            effect.cashCurrency = yield.netAmount.currency;
            if (yield.type == YieldType::dividend) {
                effect.cashDisposed = zero - yield.netAmount.amount;
                effect.recordedCash = yield.netAmount.amount;
            }
            break;
        }
        case Kind::Case::transfer: {
            const auto& amount = *record.kind.transferAmount();
            if (!m_portfolio->usesCashAccounts)
                throw PortfolioManagerError::ledgerInconsistency(
                    QStringLiteral("Found a transfer but cash accounting is disabled: ") + refusedEntryText(*entry));
            effect.cashCurrency = amount.currency;
            effect.depositGrowth = amount.amount;
            effect.cashDisposed = zero - amount.amount;
            effect.recordedCash = amount.amount;
            break;
        }
        case Kind::Case::cashAdjustment: {
            const auto& amount = *record.kind.cashAdjustmentAmount();
            effect.cashCurrency = amount.currency;
            effect.cashDisposed = zero - amount.amount;
            effect.recordedCash = amount.amount;
            break;
        }
        }
        return effect;
    }

    static void requireMinorUnits(const CurrencyAmount& money)
    {
        if (isFinerThan(money.amount, money.currency.minorUnits))
            throw PortfolioManagerError::invalidCashDenomination(money.amount, money.currency);
    }

    PortfolioManager& m_manager;
    const std::shared_ptr<Portfolio> m_portfolio;
    const Currency m_primary;
    YearOfDate m_yearOf;
    std::vector<Touched> m_touched;
    // The replaced values that were present, in the order replaced; growing never copies those kept.
    BlockList<Decimal> m_priorValues;
};

PortfolioManagerError unknownYear(Date date)
{
    return PortfolioManagerError::ledgerInconsistency(QStringLiteral("Cannot find the calendar year of ") +
                                                      instantText(date) + QStringLiteral("!"));
}

} // namespace

PortfolioSnapshot PortfolioManager::snapshotBeforeIndex(std::ptrdiff_t index,
                                                        const std::shared_ptr<Portfolio>& portfolio) const
{
    const auto& entries = portfolio->transactions();
    if (index < 1 || entries.empty())
        return {};
    const auto end = std::min(static_cast<std::size_t>(index), entries.size());
    const std::span<const std::shared_ptr<PortfolioTransaction>> before(entries.data(), end);

    // Without a year to start from, replay everything: slower, never wrong.
    const auto year = m_calendar.components(before.back()->settlementDate()).year;
    const auto startOfYear = year ? YearOfDate::startOfYear(m_calendar, *year) : std::nullopt;
    if (!startOfYear)
        return rollForwardSnapshot(before, 0, {});

    PortfolioSnapshot base;
    const auto& years = portfolio->snapshotsByYear;
    if (const auto later = years.lower_bound(*year); later != years.begin())
        base = std::prev(later)->second;

    const Date january1 = *startOfYear;
    const auto first = binarySearchFirstIndex(before, [january1](const std::shared_ptr<PortfolioTransaction>& entry) {
        return !(entry->settlementDate() < january1);
    });
    if (!first)
        return base;
    return rollForwardSnapshot(before.subspan(*first), *first, std::move(base));
}

std::optional<RecordableYears::Instants> PortfolioManager::recordableDates() const
{
    return RecordableYears::instants();
}

PortfolioManager::TransactionSet PortfolioManager::recalculateTransactions(std::ptrdiff_t fromIndex,
                                                                           const std::shared_ptr<Portfolio>& portfolio)
{
    const auto& ledger = portfolio->transactions();
    const auto start = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(fromIndex, 0, ledger.size()));
    m_recalculationStoppedAt.reset();
    PortfolioSnapshot running = snapshotBeforeIndex(static_cast<std::ptrdiff_t>(start), portfolio);

    const std::size_t entryCount = ledger.size();
    // The entry the walk took last (the one checked when it fails): nothing outside runs during the walk, so
    // the list stays as it is until the saves.
    std::optional<std::size_t> taken;
    Recalculation recalculation(*this, portfolio);
    recalculation.expect(entryCount - start);
    auto& years = portfolio->snapshotsByYear;
    std::map<int64_t, PortfolioSnapshot> yearsBefore;
    std::optional<int64_t> rebuiltFrom;
    const std::shared_ptr<PortfolioTransaction>* saving = nullptr; // in the records of the walk
    try {
        // The years from that of the entry before the start on are rebuilt; that year starts as the
        // holdings right after that entry.
        std::optional<int64_t> currentYear;
        if (start >= 1) {
            taken = start - 1;
            const Date previousSettlement = ledger[start - 1]->settlementDate();
            currentYear = recalculation.yearOf(previousSettlement);
            if (!currentYear)
                throw unknownYear(previousSettlement);
        }
        // Only the years from here on change; they alone are kept for putting back.
        rebuiltFrom = currentYear.value_or(std::numeric_limits<int64_t>::min());
        const auto firstRebuilt = years.lower_bound(*rebuiltFrom);
        yearsBefore.insert(firstRebuilt, years.end());
        years.erase(firstRebuilt, years.end());
        if (currentYear)
            years[*currentYear] = running;

        const std::optional<RecordableYears::Instants> recordable = recordableDates();
        // The first entry walked is held against the one before it too: an entry put before an anchor or a
        // neighbour may land after later ones, and a ledger out of settlement order is one the file, which is read
        // back in that order, would not give back.
        const PortfolioTransaction* previous = start >= 1 ? ledger[start - 1].get() : nullptr;
        for (std::size_t index = start; index < entryCount; ++index) {
            if (index + 2 < entryCount)
                prefetchEntry(ledger[index + 2].get());
            taken = index;
            const auto& entry = ledger[index];
            const Date settlement = entry->settlementDate();
            // The same owner, compared without taking a reference to it.
            const auto& owner = entry->portfolio;
            if (owner.owner_before(portfolio) || portfolio.owner_before(owner))
                throw PortfolioManagerError::ledgerInconsistency(
                    QStringLiteral("Transactions do not belong to the same portfolio!"));
            if (previous && settlement < previous->settlementDate())
                throw PortfolioManagerError::ledgerInconsistency(
                    QStringLiteral("Transactions not ordered by date (") + instantText(settlement) +
                    QStringLiteral(" found after ") + instantText(previous->settlementDate()) + QStringLiteral(")!"));
            // However an entry came (an editor, an import, a stored file, a generator), a date no one
            // means is refused here, before the year tables would take a row for every year up to it.
            if (recordable && !recordable->contain(entry->tradeDate()))
                throw PortfolioManagerError::dateOutOfRange(entry->tradeDate());
            if (recordable && !recordable->contain(settlement))
                throw PortfolioManagerError::dateOutOfRange(settlement);
            if (settlement < entry->tradeDate())
                throw PortfolioManagerError::invalidSettlementDate(settlement, entry->tradeDate());

            const auto year = recalculation.yearOf(settlement);
            if (!year)
                throw unknownYear(settlement);
            // Entries come in date order: the running snapshot before the first entry of a new year is the
            // holdings at the end of the year before.
            if (currentYear && *currentYear != *year)
                years[*currentYear] = running;
            currentYear = year;

            recalculation.apply(entry, running);
            previous = entry.get();
        }
        if (currentYear)
            years[*currentYear] = running;

        for (const auto& touched : recalculation.touched()) {
            saving = &touched.entry;
            saveTransaction(touched.entry, portfolio);
            if (touched.wasDirty)
                touched.entry->isDirty = false;
        }
    } catch (...) {
        // Where it stopped: at the entry it was saving, else at the last one the walk took (the one checked).
        if (saving)
            m_recalculationStoppedAt = *saving;
        else if (taken)
            m_recalculationStoppedAt = ledger[*taken];
        recalculation.restoreEntries();
        if (rebuiltFrom) {
            years.erase(years.lower_bound(*rebuiltFrom), years.end());
            years.insert(yearsBefore.begin(), yearsBefore.end());
        }
        throw;
    }
    // The records of the walk are done with: their references to the changed entries move to the answer,
    // which spares taking and dropping one for each.
    recalculation.releasePriorValues();
    TransactionSet changed;
    changed.reserve(recalculation.touched().size());
    for (auto& touched : recalculation.touched())
        changed.insert(std::move(touched.entry));
    return changed;
}

} // namespace quorvel
