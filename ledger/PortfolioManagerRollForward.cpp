// The roll-forward: replays recalculated entries onto a snapshot and checks that every value an entry
// reports follows from the ledger.
#include "PortfolioManager.h"

#include "InstantText.h"
#include "PortfolioManagerError.h"

#include <utility>

namespace quorvel {

namespace {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

// What an entry should do to the holdings, by the same rules the recalculation applies.
struct Expectation {
    // Set in every case that sets cashChange, so the cash step can dereference it; a trade without
    // cash accounts also needs it for the deposit step.
    std::optional<Currency> cashCurrency;
    std::optional<Decimal> cashChange; // none: no cash step, cashNet is not checked
    // Added to the currency's net cash deposited before any check; zero leaves the deposits as
    // they are.
    Decimal depositGrowth;
    std::shared_ptr<EquityInfo> equity; // null for kinds without a holding
    Decimal shareChange;                // Δ
    std::optional<Decimal> costAdded;   // set: the cost base follows a share change by this cost
    Decimal costBaseChange;             // otherwise: added to the cost base as it is
    Decimal sharesSold;                 // trades only: −Δ
    Decimal equivalentCashDisposed;     // trades only
};

// Maps one recalculated entry to the changes it should make, reading nothing from the snapshot;
// rollForwardSnapshot applies them to the holdings before the entry and compares. Fields a kind
// does not set stay zero or empty, so a kind that moves nothing expects the holdings to stay as
// they were.
Expectation expectationOf(const BasicTransaction& record, bool usesCashAccounts)
{
    const Decimal zero;
    Expectation expected;
    switch (record.kind.kindCase()) {
    case Kind::Case::trade: {
        const auto& trade = *record.kind.trade();
        expected.equity = trade.equity;
        expected.shareChange = trade.sharesAdded;
        // Shares bought add this cost; shares sold instead take the cost base down in proportion,
        // and the proceeds for the gain are this value negated.
        expected.costAdded = trade.equivalentCashDisposed;
        // Positive only when the trade removes shares: buying 10 gives −10, which the gain step
        // ignores.
        expected.sharesSold = zero - trade.sharesAdded;
        expected.equivalentCashDisposed = trade.equivalentCashDisposed;
        expected.cashCurrency = trade.cashDisposed.currency;
        // With cash accounts the cash paid leaves cash on hand; without them cash on hand must
        // stay as it was and the amount counts as deposited instead, e.g. buying for 500 adds 500
        // to net cash deposited, and a sale, whose amount is negative, takes it off.
        if (usesCashAccounts) {
            expected.cashChange = zero - trade.cashDisposed.amount;
        } else {
            expected.cashChange = zero;
            expected.depositGrowth = trade.cashDisposed.amount;
        }
        break;
    }
    case Kind::Case::split: {
        const auto& split = *record.kind.split();
        expected.equity = split.equity;
        // Example: 100 shares split 3-for-1 report 100 prior and 300 net, so Δ is 200; no cost
        // step is set, so the cost base must stay unchanged.
        expected.shareChange = split.netShares - split.priorShares;
        break;
    }
    case Kind::Case::journaledShares: {
        const auto& journal = *record.kind.journaledShares();
        expected.equity = journal.equity;
        expected.shareChange = journal.sharesAdded;
        // Always set, so shares journaled out reduce the cost base in proportion as a sale does,
        // but realise no gain because sharesSold stays zero; a missing cost adds zero.
        expected.costAdded = journal.costBaseAdded.value_or(zero);
        break;
    }
    case Kind::Case::yield: {
        const auto& yield = *record.kind.yield();
        expected.equity = yield.equity;
        switch (yield.type) {
        case YieldType::dividend:
            expected.cashCurrency = yield.netAmount.currency;
            expected.cashChange = yield.netAmount.amount;
            break;
        // No step at all: shares and cost base must be reported unchanged and no cash moves.
        case YieldType::capitalGainsDividend:
            break;
        case YieldType::reinvestedDistribution:
            expected.costBaseChange = yield.equivalentNetAmount;
            break;
        case YieldType::returnOfCapital:
            // Lowers the cost base by the amount without moving any cash.
            expected.costBaseChange = zero - yield.equivalentNetAmount;
            break;
        }
        break;
    }
    case Kind::Case::transfer: {
        const auto& amount = *record.kind.transferAmount();
        // Cash moved in or out counts both as cash on hand and as net deposits.
        expected.cashCurrency = amount.currency;
        expected.cashChange = amount.amount;
        expected.depositGrowth = amount.amount;
        break;
    }
    case Kind::Case::cashAdjustment: {
        const auto& amount = *record.kind.cashAdjustmentAmount();
        // Changes cash on hand without touching deposits.
        expected.cashCurrency = amount.currency;
        expected.cashChange = amount.amount;
        break;
    }
    }
    return expected;
}

// "Expected <what> of X but none reported for <name> at transaction n!" or "… but reported Y for …".
PortfolioManagerError mismatch(const QString& what, const Decimal& expected, const std::optional<Decimal>& reported,
                               const QString& name, std::size_t position)
{
    // An absent reported value is told as none reported rather than dereferenced.
    const QString report =
        reported ? QStringLiteral(" but reported ") + reported->toString() : QStringLiteral(" but none reported");
    return PortfolioManagerError::ledgerInconsistency(QStringLiteral("Expected ") + what + QStringLiteral(" of ") +
                                                      expected.toString() + report + QStringLiteral(" for ") + name +
                                                      QStringLiteral(" at transaction ") + QString::number(position) +
                                                      QStringLiteral("!"));
}

} // namespace

// Walks the run in order, applying each entry's expectation to the snapshot and throwing a ledger
// inconsistency at the first entry whose reported shares, cost base, capital gain or cash differ
// from what the snapshot predicts. firstIndex is the ledger position of the run's first entry and
// serves only the messages. The snapshot is a by-value parameter, so the caller's object is
// untouched whether the walk returns or throws.
PortfolioSnapshot PortfolioManager::rollForwardSnapshot(std::span<const std::shared_ptr<PortfolioTransaction>> run,
                                                        std::size_t firstIndex, PortfolioSnapshot snapshot) const
{
    if (run.empty())
        return snapshot;
    // Every entry must share the front entry's portfolio, whose settings decide cash handling and
    // rounding for the whole run.
    const auto portfolio = run.front()->portfolio.lock();
    if (!portfolio)
        throw PortfolioManagerError::ledgerInconsistency(QStringLiteral("Transactions lack a portfolio."));
    const bool usesCashAccounts = portfolio->usesCashAccounts;
    // Proportional cost bases and gains are rounded half-to-even to the primary currency's minor
    // units, e.g. with 2 units 333.335 becomes 333.34 and 333.345 also becomes 333.34.
    const int minorUnits = static_cast<int>(portfolio->primaryCurrency.minorUnits);
    const auto rounded = [minorUnits](const Decimal& value) {
        return value.rounded(minorUnits, Decimal::RoundingMode::halfEven);
    };
    const Decimal zero;

    const PortfolioTransaction* previous = nullptr;
    for (std::size_t offset = 0; offset < run.size(); ++offset) {
        const auto& entry = *run[offset];
        const std::size_t position = firstIndex + offset;
        if (entry.portfolio.lock() != portfolio)
            throw PortfolioManagerError::ledgerInconsistency(
                QStringLiteral("Transactions do not belong to the same portfolio!"));
        // Equal settlement dates pass; only a step back in time fails.
        if (previous && entry.settlementDate() < previous->settlementDate())
            throw PortfolioManagerError::ledgerInconsistency(
                QStringLiteral("Transactions not ordered by date (") + instantText(entry.settlementDate()) +
                QStringLiteral(" found after ") + instantText(previous->settlementDate()) + QStringLiteral(")!"));
        previous = &entry;

        const Expectation expected = expectationOf(entry.basic, usesCashAccounts);

        // Only transfers and trades without cash accounts grow deposits, and this happens before,
        // and apart from, the equity step.
        if (expected.cashCurrency && !expected.depositGrowth.isZero()) {
            // The record is a copy, so each change is written back with the setter, here and in
            // the steps below.
            auto record = snapshot.currencySnapshot(*expected.cashCurrency);
            record.netCashDeposited += expected.depositGrowth;
            snapshot.setCurrencySnapshot(*expected.cashCurrency, record);
        }

        if (expected.equity) {
            const QString& id = expected.equity->id();
            auto record = snapshot.equitySnapshot(expected.equity);
            const Decimal held = record.sharesHeld;
            const Decimal costBase = record.costBase;

            // Every entry with a holding must report its share count, even one that leaves it
            // unchanged.
            const Decimal shares = held + expected.shareChange;
            if (!entry.sharesNet || *entry.sharesNet != shares)
                throw mismatch(QStringLiteral("share count"), shares, entry.sharesNet, id, position);
            record.sharesHeld = shares;

            Decimal costBaseAfter;
            // Without a cost step the change is added as is. Otherwise a non-negative Δ adds the
            // cost, and a negative one keeps the part of the cost base still held, e.g. holding
            // 100 at 1000 and giving up 40 leaves 60 and 1000×60/100 = 600; with nothing held
            // before, it falls to zero.
            if (!expected.costAdded)
                costBaseAfter = costBase + expected.costBaseChange;
            else if (!(expected.shareChange < zero))
                costBaseAfter = costBase + *expected.costAdded;
            else if (!(held > zero))
                costBaseAfter = zero;
            else
                costBaseAfter = rounded(costBase * shares / held);
            const auto costBaseNet = entry.costBaseNet();
            if (!costBaseNet || *costBaseNet != costBaseAfter)
                throw mismatch(QStringLiteral("net cost base"), costBaseAfter, costBaseNet, id, position);
            record.costBase = costBaseAfter;

            const auto capitalGain = entry.capitalGain();
            // Only trades that remove shares realise a gain, and prior is the count held before.
            // Example: holding 100 at cost 1000, selling 40 for 500 (equivalentCashDisposed −500)
            // gives 500 − 1000×40/100 = 100, matching the 400 the cost base loses. With nothing
            // held before, all the proceeds are gain.
            if (expected.sharesSold > zero) {
                const Decimal prior = shares + expected.sharesSold;
                const Decimal proceeds = zero - expected.equivalentCashDisposed;
                const Decimal gain =
                    prior > zero ? rounded(proceeds - costBase * expected.sharesSold / prior) : proceeds;
                if (!capitalGain || *capitalGain != gain)
                    throw mismatch(QStringLiteral("capital gain"), gain, capitalGain, id, position);
                record.cumulativeCapitalGain += gain;
            } else if (capitalGain) {
                throw PortfolioManagerError::ledgerInconsistency(
                    QStringLiteral("Expected no capital gain but ") + capitalGain->toString() +
                    QStringLiteral(" reported for ") + id + QStringLiteral(" at transaction ") +
                    QString::number(position) + QStringLiteral("!"));
            }
            snapshot.setEquitySnapshot(expected.equity, record);
        }

        // Runs after the equity checks, so for one entry a share or cost mismatch is reported
        // before a cash one.
        if (expected.cashChange) {
            const Currency& currency = *expected.cashCurrency;
            auto record = snapshot.currencySnapshot(currency);
            const Decimal cash = record.cashOnHand + *expected.cashChange;
            if (!entry.cashNet || *entry.cashNet != cash)
                throw mismatch(QStringLiteral("cash amount"), cash, entry.cashNet, currency.code, position);
            record.cashOnHand = cash;
            snapshot.setCurrencySnapshot(currency, record);
        }
    }
    return snapshot;
}

} // namespace quorvel
