/*
 * Turns a portfolio's ledger entries into rows of export text, one entry per row, in the order the
 * vector holds them. For each cell, cellText takes the entry at that row and locks its weak
 * portfolio to get the primary currency. It then resolves the entry's kind once into a cash leg,
 * and switches on the column. The anonymous helpers map each kind (trade, split, journaled shares,
 * yield, transfer amount, cash adjustment) to its type text, equity, cash leg and primary-currency
 * equivalent. The schema specialization lists the columns and their identifier strings.
 */
#include "PortfolioTransactionsExporter.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"

namespace quorvel {

namespace {

using Field = PortfolioTransactionsExportField;
using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

// Must follow the enum's declaration order; allCases hands this array out as the column list, so a
// field added to the enum but not here is never offered.
constexpr std::array kAllFields{
    Field::tradeDate,     Field::settlementDate,   Field::type,
    Field::symbol,        Field::numberOfShares,   Field::sharesNet,
    Field::cashAdded,     Field::cashNet,          Field::cashCurrency,
    Field::exchangeRate,  Field::equivalentAmount, Field::equivalentCurrency,
    Field::costBaseAdded, Field::costBaseNet,      Field::capitalGain,
    Field::note,
};

// Any value outside the four named cases falls through the switch and gives an empty string.
QString yieldTypeText(YieldType type)
{
    switch (type) {
    case YieldType::dividend:
        return QStringLiteral("Dividend");
    case YieldType::capitalGainsDividend:
        return QStringLiteral("Cap. Gains Dividend");
    case YieldType::reinvestedDistribution:
        return QStringLiteral("Reinvested Distribution");
    case YieldType::returnOfCapital:
        return QStringLiteral("Return of Capital");
    }
    return QString();
}

// The checks run in this order, and a kind matching none of them is labelled a cash adjustment.
// The sign decides the label: 10 shares added is "Buy", while -10 or 0 is "Sell". A split from 100
// prior to 200 net is "Split", 200 to 100 or equal counts is "Consolidation". A transfer of 500 is
// "Transfer In", -500 or 0 "Transfer Out".
QString typeText(const Kind& kind)
{
    if (const auto* trade = kind.trade())
        return Decimal() < trade->sharesAdded ? QStringLiteral("Buy") : QStringLiteral("Sell");
    if (const auto* split = kind.split())
        return split->priorShares < split->netShares ? QStringLiteral("Split") : QStringLiteral("Consolidation");
    if (kind.journaledShares())
        return QStringLiteral("Journal");
    if (const auto* yield = kind.yield())
        return yieldTypeText(yield->type);
    if (const auto* amount = kind.transferAmount())
        return Decimal() < amount->amount ? QStringLiteral("Transfer In") : QStringLiteral("Transfer Out");
    return QStringLiteral("Cash Adjustment");
}

// Transfers and cash adjustments carry no equity, so their symbol and portfolio-currency cells
// stay empty.
std::shared_ptr<EquityInfo> equityOf(const Kind& kind)
{
    if (const auto* trade = kind.trade())
        return trade->equity;
    if (const auto* split = kind.split())
        return split->equity;
    if (const auto* journaled = kind.journaledShares())
        return journaled->equity;
    if (const auto* yield = kind.yield())
        return yield->equity;
    return nullptr;
}

// The cash the entry moves, in the currency it moves in; none for splits and journaled shares.
std::optional<CurrencyAmount> cashLeg(const Kind& kind)
{
    // Splits and journaled shares reach the final return and have no cash leg, which empties every
    // cash column for them.
    if (const auto* trade = kind.trade())
        return trade->cashDisposed;
    if (const auto* yield = kind.yield())
        return yield->netAmount;
    if (const auto* amount = kind.transferAmount())
        return *amount;
    if (const auto* amount = kind.cashAdjustmentAmount())
        return *amount;
    return std::nullopt;
}

// The cash leg's equivalent in the primary currency, with the sign the cash-added column gives the leg.
std::optional<Decimal> equivalentAmount(const Kind& kind)
{
    // A trade's equivalent is negated to match the negated cash-added cell: an equivalent disposed
    // of 1350 is written as -1350. A yield's equivalent is kept as it is, and other kinds have
    // none.
    if (const auto* trade = kind.trade())
        return Decimal() - trade->equivalentCashDisposed;
    if (const auto* yield = kind.yield())
        return yield->equivalentNetAmount;
    return std::nullopt;
}

} // namespace

// Returns the static array as a span, so the data lives for the whole program.
std::span<const PortfolioTransactionsExportField> ImportExportSchema<PortfolioTransactionsExportField>::allCases()
{
    return kAllFields;
}

// Each column's identifier is its enumerator name spelled out; a value outside the named cases
// gives an empty string.
QString ImportExportSchema<PortfolioTransactionsExportField>::rawValue(PortfolioTransactionsExportField field)
{
    switch (field) {
    case Field::tradeDate:
        return QStringLiteral("tradeDate");
    case Field::settlementDate:
        return QStringLiteral("settlementDate");
    case Field::type:
        return QStringLiteral("type");
    case Field::symbol:
        return QStringLiteral("symbol");
    case Field::numberOfShares:
        return QStringLiteral("numberOfShares");
    case Field::sharesNet:
        return QStringLiteral("sharesNet");
    case Field::cashAdded:
        return QStringLiteral("cashAdded");
    case Field::cashNet:
        return QStringLiteral("cashNet");
    case Field::cashCurrency:
        return QStringLiteral("cashCurrency");
    case Field::exchangeRate:
        return QStringLiteral("exchangeRate");
    case Field::equivalentAmount:
        return QStringLiteral("equivalentAmount");
    case Field::equivalentCurrency:
        return QStringLiteral("equivalentCurrency");
    case Field::costBaseAdded:
        return QStringLiteral("costBaseAdded");
    case Field::costBaseNet:
        return QStringLiteral("costBaseNet");
    case Field::capitalGain:
        return QStringLiteral("capitalGain");
    case Field::note:
        return QStringLiteral("note");
    }
    return QString();
}

std::shared_ptr<PortfolioTransactionsExporter>
PortfolioTransactionsExporter::make(std::vector<std::shared_ptr<PortfolioTransaction>> transactions,
                                    const std::shared_ptr<Portfolio>& portfolio, UserDefaults* userDefaults)
{
    // Builds the exporter through a shared pointer, moving the transaction vector in.
    return std::make_shared<PortfolioTransactionsExporter>(std::move(transactions), portfolio, userDefaults);
}

// The base is initialized before the members, so transactions.size() is read as the row count
// before m_transactions moves the vector away. Reordering these two would count an empty vector.
PortfolioTransactionsExporter::PortfolioTransactionsExporter(
    std::vector<std::shared_ptr<PortfolioTransaction>> transactions, const std::shared_ptr<Portfolio>& portfolio,
    UserDefaults* userDefaults)
    : PortfolioExporterOf(userDefaults, QStringLiteral("portfolioTransactionsExportConfiguration"),
                          static_cast<int64_t>(transactions.size())),
      m_transactions(std::move(transactions))
{
    // Without a portfolio, no default file name is proposed.
    if (portfolio)
        setDefaultFilename(portfolio->name);
}

// The dagger marks the columns whose values are given in, or converted into, the portfolio's
// primary currency.
QString PortfolioTransactionsExporter::columnTitle(SchemaField field) const
{
    switch (field) {
    case Field::tradeDate:
        return QStringLiteral("Trade Date");
    case Field::settlementDate:
        return QStringLiteral("Settlement Date");
    case Field::type:
        return QStringLiteral("Transaction Type");
    case Field::symbol:
        return QStringLiteral("Symbol");
    case Field::numberOfShares:
        return QStringLiteral("Number of Shares");
    case Field::sharesNet:
        return QStringLiteral("Shares Net");
    case Field::cashAdded:
        return QStringLiteral("Cash Amount");
    case Field::cashNet:
        return QStringLiteral("Cash Net");
    case Field::cashCurrency:
        return QStringLiteral("Transaction Currency");
    case Field::exchangeRate:
        return QStringLiteral("Exchange Rate \u2020");
    case Field::equivalentAmount:
        return QStringLiteral("Equivalent Amount \u2020");
    case Field::equivalentCurrency:
        return QStringLiteral("Portfolio Currency \u2020");
    case Field::costBaseAdded:
        return QStringLiteral("Cost Base Added \u2020");
    case Field::costBaseNet:
        return QStringLiteral("Cost Base Net \u2020");
    case Field::capitalGain:
        return QStringLiteral("Capital Gain \u2020");
    case Field::note:
        return QStringLiteral("Note");
    }
    return QString();
}

// A row outside 0 to size−1 gives no text rather than indexing past the vector.
std::optional<QString> PortfolioTransactionsExporter::cellText(int64_t row, SchemaField field) const
{
    if (row < 0 || row >= static_cast<int64_t>(m_transactions.size()))
        return std::nullopt;
    const PortfolioTransaction& transaction = *m_transactions[static_cast<size_t>(row)];
    const BasicTransaction& basic = transaction.basic;
    const Kind& kind = basic.kind;
    // The entry holds its portfolio weakly. Once the portfolio is gone, primaryCurrency is empty,
    // and so are the currency-dependent cells.
    const std::shared_ptr<Portfolio> portfolio = transaction.portfolio.lock();
    const std::optional<Currency> primaryCurrency =
        portfolio ? std::optional<Currency>(portfolio->primaryCurrency) : std::nullopt;
    const std::optional<CurrencyAmount> cash = cashLeg(kind);
    const std::optional<Currency> cashCurrency = cash ? std::optional<Currency>(cash->currency) : std::nullopt;

    switch (field) {
    case Field::tradeDate:
        return formattedDate(basic.tradeDate);
    case Field::settlementDate:
        return formattedDate(basic.settlementDate);
    case Field::type:
        return typeText(kind);
    case Field::symbol:
        if (const auto equity = equityOf(kind))
            return equity->symbol();
        return std::nullopt;
    case Field::numberOfShares:
        if (const auto* trade = kind.trade())
            return formattedShares(trade->sharesAdded);
        if (const auto* split = kind.split())
            return formattedShares(split->priorShares);
        if (const auto* journaled = kind.journaledShares())
            return formattedShares(journaled->sharesAdded);
        if (const auto* yield = kind.yield())
            return formattedShares(yield->netShares);
        return std::nullopt;
    case Field::sharesNet:
        return formattedShares(transaction.sharesNet);
    case Field::cashAdded:
        if (!cash)
            return std::nullopt;
        // A trade's cash leg is negated: a trade disposing 1500 USD shows -1500 USD. Yields,
        // transfers and adjustments show their amount with its own sign.
        return formattedAmount(kind.trade() ? Decimal() - cash->amount : cash->amount, cash->currency);
    case Field::cashNet:
        // The running cash balance is written only for kinds that move cash, in that leg's
        // currency.
        return formattedAmount(cash ? transaction.cashNet : std::nullopt, cashCurrency);
    case Field::cashCurrency:
        if (!cash)
            return std::nullopt;
        return cash->currency.code;
    case Field::exchangeRate: {
        const std::optional<Decimal> equivalent = equivalentAmount(kind);
        // A zero cash amount is skipped so the rate never divides by zero.
        if (!equivalent || !cash || cash->amount.isZero())
            return std::nullopt;
        // The trade's equivalent was negated with its cash leg, so divide the disposed amounts themselves.
        const Decimal rate =
            kind.trade() ? kind.trade()->equivalentCashDisposed / cash->amount : *equivalent / cash->amount;
        // For a trade disposing 1000 USD with an equivalent of 1350, the rate is 1350 / 1000 =
        // 1.35. It is shown with the primary currency's minor units, or 0 decimals when no
        // portfolio is found.
        return formattedRate(rate, primaryCurrency ? primaryCurrency->minorUnits : 0);
    }
    case Field::equivalentAmount:
        return formattedAmount(equivalentAmount(kind), primaryCurrency);
    case Field::equivalentCurrency:
        // The portfolio currency is named only for entries tied to an equity.
        if (!primaryCurrency || !equityOf(kind))
            return std::nullopt;
        return primaryCurrency->code;
    case Field::costBaseAdded: {
        const std::optional<Decimal> net = transaction.costBaseNet();
        if (!net || !transaction.costBasePrior)
            return std::nullopt;
        // Cost base added is net minus prior: a prior of 5000 and a net of 6200 give 1200. The
        // cell stays empty if either value is missing.
        return formattedAmount(*net - *transaction.costBasePrior, primaryCurrency);
    }
    case Field::costBaseNet:
        return formattedAmount(transaction.costBaseNet(), primaryCurrency);
    case Field::capitalGain:
        return formattedAmount(transaction.capitalGain(), primaryCurrency);
    case Field::note:
        // The note is passed through unformatted.
        return basic.note;
    }
    return std::nullopt;
}

} // namespace quorvel
