/*
 * Derives an entry's cost base after the entry and its realised capital gain from the record's
 * kind and the running values the ledger stored. It also builds the entry's text and finds where a
 * new entry belongs in a list ordered by settlement date. Both derivations need sharesNet,
 * costBasePrior and a live portfolio, whose primary currency sets the rounding. They work
 * unrounded and round once at the end.
 */
#include "PortfolioTransaction.h"

#include "BinarySearch.h"
#include "Portfolio.h"

namespace quorvel {

namespace {

// Computed values round once, at the end, half to even to the primary currency's minor units.
Decimal roundedToMinorUnits(const Decimal& value, const Portfolio& portfolio)
{
    // With two minor units, half-even rounding turns 10.125 into 10.12 and 10.135 into 10.14.
    return value.rounded(static_cast<int>(portfolio.primaryCurrency.minorUnits), Decimal::RoundingMode::halfEven);
}

} // namespace

PortfolioTransaction::PortfolioTransaction(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, bool isDirty)
    : portfolio(std::move(portfolio)), basic(std::move(basic)), isDirty(isDirty)
{
}

PortfolioTransaction::~PortfolioTransaction() = default;

Date PortfolioTransaction::tradeDate() const
{
    return basic.tradeDate;
}

Date PortfolioTransaction::settlementDate() const
{
    return basic.settlementDate;
}

std::optional<Decimal> PortfolioTransaction::costBaseNet() const
{
    using Kind = BasicTransaction::Kind;
    using YieldType = Kind::Yield::YieldType;
    const Decimal zero;

    // The share change D and the cost added C of the kinds whose cost base is computed.
    Decimal sharesAdded;
    Decimal costAdded;
    // Kinds that return inside this switch need no running values. The others set D and C and fall
    // through to the shared computation below.
    switch (basic.kind.kindCase()) {
    case Kind::Case::transfer:
    case Kind::Case::cashAdjustment:
        return std::nullopt;
    case Kind::Case::split:
        return costBasePrior;
    case Kind::Case::trade: {
        const auto& trade = *basic.kind.trade();
        sharesAdded = trade.sharesAdded;
        // A purchase pays cash out, so the equivalent cash disposed is the cost it adds.
        costAdded = trade.equivalentCashDisposed;
        break;
    }
    case Kind::Case::journaledShares: {
        const auto& journal = *basic.kind.journaledShares();
        sharesAdded = journal.sharesAdded;
        costAdded = journal.costBaseAdded.value_or(zero);
        break;
    }
    case Kind::Case::yield: {
        const auto& yield = *basic.kind.yield();
        switch (yield.type) {
        case YieldType::dividend:
        case YieldType::capitalGainsDividend:
            return costBasePrior;
        case YieldType::reinvestedDistribution:
            costAdded = yield.equivalentNetAmount;
            break;
        case YieldType::returnOfCapital:
            // A return of capital lowers the cost base by its net amount.
            costAdded = zero - yield.equivalentNetAmount;
            break;
        }
        break;
    }
    }

    const auto owner = portfolio.lock();
    // This is checked only after the switch, so transfers, cash adjustments, splits and plain
    // dividends answer even while running values are missing.
    if (!sharesNet || !owner || !costBasePrior)
        return std::nullopt;

    Decimal value;
    // For example, selling 40 of 100 shares leaves sharesNet at 60. sharesBefore is 100, and a
    // prior cost base of 1000 becomes 1000 × 60 / 100 = 600. If no shares were held before, the
    // cost base drops to zero.
    if (sharesAdded < zero) {
        // Shares leave: the cost base falls in proportion to the shares kept.
        const Decimal sharesBefore = *sharesNet - sharesAdded;
        value = sharesBefore > zero ? *costBasePrior * *sharesNet / sharesBefore : zero;
    } else {
        // Buys, reinvestments and other non-negative share changes add their cost, so 1000 plus
        // 250 gives 1250; a return of capital adds a negative amount.
        value = *costBasePrior + costAdded;
    }
    return roundedToMinorUnits(value, *owner);
}

std::optional<Decimal> PortfolioTransaction::capitalGain() const
{
    const Decimal zero;
    const auto* trade = basic.kind.trade();
    // Only a sale for cash (proceeds received) realises a gain.
    if (!trade || !(trade->sharesAdded < zero) || trade->equivalentCashDisposed > zero)
        return std::nullopt;
    const auto owner = portfolio.lock();
    if (!sharesNet || !owner || !costBasePrior)
        return std::nullopt;

    const Decimal sharesSold = zero - trade->sharesAdded;
    const Decimal proceeds = zero - trade->equivalentCashDisposed;
    const Decimal sharesBefore = *sharesNet + sharesSold;
    // For example, selling 40 of 100 shares for 800 (equivalentCashDisposed −800) with a prior
    // cost base of 1000 gives 800 − 1000 × 40 / 100 = 400. With no shares before the sale, the
    // whole proceeds count as gain.
    const Decimal gain = sharesBefore > zero ? proceeds - *costBasePrior * sharesSold / sharesBefore : proceeds;
    return roundedToMinorUnits(gain, *owner);
}

QString PortfolioTransaction::description() const
{
    using Kind = BasicTransaction::Kind;
    QString text = basic.description();
    if (sharesNet)
        text += QStringLiteral(" (net = %1 shares)").arg(sharesNet->toString());

    const CurrencyAmount* cash = nullptr;
    switch (basic.kind.kindCase()) {
    case Kind::Case::trade:
        cash = &basic.kind.trade()->cashDisposed;
        break;
    case Kind::Case::yield:
        cash = &basic.kind.yield()->netAmount;
        break;
    case Kind::Case::transfer:
        cash = basic.kind.transferAmount();
        break;
    case Kind::Case::cashAdjustment:
        cash = basic.kind.cashAdjustmentAmount();
        break;
    case Kind::Case::split:
    case Kind::Case::journaledShares:
        break;
    }
    // The cash part is added only for kinds that carry an amount, and it is labelled with that
    // amount's currency code.
    if (cashNet && cash)
        text += QStringLiteral(" (net = %1 %2)").arg(cash->currency.code, cashNet->toString());
    return text;
}

std::optional<std::size_t>
PortfolioTransaction::insertionIndexForTransaction(std::span<const std::shared_ptr<PortfolioTransaction>> transactions,
                                                   const PortfolioTransaction& transaction)
{
    const Date settlement = transaction.settlementDate();
    // The predicate is false up to the new entry's date and true after it. Entries that settle on
    // the same date count as not later, so the new entry lands after them.
    return binarySearchFirstIndex(transactions, [settlement](const std::shared_ptr<PortfolioTransaction>& entry) {
        return entry->settlementDate() > settlement;
    });
}

} // namespace quorvel
