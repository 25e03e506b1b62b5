/*
 * Defines the holdings export schema and the exporter that writes, for each asset entry of a
 * slice, its position on the slice's last day. An entry with a currency becomes a cash row; any
 * other entry becomes a shares row for its equity. Both kinds read the last sorted snapshot and
 * use its exchange rates to give money in the portfolio currency. The constructor takes the
 * entries once, which fixes the row count, and names the save panel and default file after the
 * slice's end date.
 */
#include "PortfolioHoldingsExporter.h"

#include "PortfolioSnapshot.h"

#include <array>

namespace quorvel {

namespace {

using Field = PortfolioHoldingsExportField;

// The order here is the order of allCases, which gives the order of allFieldNames and the search
// order of field(name).
constexpr std::array kAllFields{
    Field::date,
    Field::kind,
    Field::symbol,
    Field::name,
    Field::sharesHeld,
    Field::marketPrice,
    Field::marketValue,
    Field::averagePrice,
    Field::costBase,
    Field::marketGain,
    Field::portfolioCurrency,
};

// The snapshot of the slice's last day; the empty one without snapshots.
const PortfolioSnapshot& lastSnapshot(const PortfolioDataSlice& slice)
{
    // A function-local static is built once, on first call, and outlives every caller, so the
    // returned reference stays valid.
    static const PortfolioSnapshot none;
    // Without a group or with no snapshots, every cell reads the empty snapshot's defaults.
    if (!slice.snapshotGroup || slice.snapshotGroup->sortedSnapshots().empty())
        return none;
    return slice.snapshotGroup->sortedSnapshots().back().snapshot;
}

} // namespace

std::span<const PortfolioHoldingsExportField> ImportExportSchema<PortfolioHoldingsExportField>::allCases()
{
    return kAllFields;
}

// field(name) compares against these names exactly, so each must be unique and stay in step with
// the enumeration.
QString ImportExportSchema<PortfolioHoldingsExportField>::rawValue(PortfolioHoldingsExportField field)
{
    switch (field) {
    case Field::date:
        return QStringLiteral("date");
    case Field::kind:
        return QStringLiteral("kind");
    case Field::symbol:
        return QStringLiteral("symbol");
    case Field::name:
        return QStringLiteral("name");
    case Field::sharesHeld:
        return QStringLiteral("sharesHeld");
    case Field::marketPrice:
        return QStringLiteral("marketPrice");
    case Field::marketValue:
        return QStringLiteral("marketValue");
    case Field::averagePrice:
        return QStringLiteral("averagePrice");
    case Field::costBase:
        return QStringLiteral("costBase");
    case Field::marketGain:
        return QStringLiteral("marketGain");
    case Field::portfolioCurrency:
        return QStringLiteral("portfolioCurrency");
    }
    return QString();
}

std::shared_ptr<PortfolioHoldingsExporter> PortfolioHoldingsExporter::make(PortfolioDataSlice dataSlice,
                                                                           UserDefaults* userDefaults)
{
    return std::make_shared<PortfolioHoldingsExporter>(std::move(dataSlice), userDefaults);
}

// The slice is copied rather than moved: argument evaluation order is unspecified, so a move could
// empty it before assetEntries reads it.
PortfolioHoldingsExporter::PortfolioHoldingsExporter(PortfolioDataSlice dataSlice, UserDefaults* userDefaults)
    : PortfolioHoldingsExporter(dataSlice, dataSlice.assetEntries(true, false), userDefaults)
{
}

PortfolioHoldingsExporter::PortfolioHoldingsExporter(PortfolioDataSlice dataSlice,
                                                     std::vector<PortfolioAsset> assetEntries,
                                                     UserDefaults* userDefaults)
    : PortfolioExporterOf(userDefaults, QStringLiteral("portfolioHoldingsExportConfiguration"),
                          static_cast<int64_t>(assetEntries.size())),
      m_dataSlice(std::move(dataSlice)), m_assetEntries(std::move(assetEntries))
{
    // Holdings are as of the end of the slice's range; a date the formatter cannot write becomes
    // an empty string.
    const QString date = formattedDate(m_dataSlice.nominalDateRange.upperBound()).value_or(QString());
    setTitleForSavePanel(QStringLiteral("Exporting holdings as of ") + date + QStringLiteral("."));
    // The portfolio name, a space and the end date; setDefaultFilename turns separators into
    // hyphens.
    setDefaultFilename((m_dataSlice.portfolio ? m_dataSlice.portfolio->name : QString()) + QStringLiteral(" ") + date);
}

QString PortfolioHoldingsExporter::columnTitle(SchemaField field) const
{
    switch (field) {
    case Field::date:
        return QStringLiteral("Date");
    case Field::kind:
        return QStringLiteral("Kind");
    case Field::symbol:
        return QStringLiteral("Symbol");
    case Field::name:
        return QStringLiteral("Name");
    case Field::sharesHeld:
        return QStringLiteral("Shares Held");
    case Field::marketPrice:
        // The dagger is on every column that cellText formats in the portfolio currency and on the
        // column that names that currency.
        return QStringLiteral("Share Price \u2020");
    case Field::marketValue:
        return QStringLiteral("Total Market Value \u2020");
    case Field::averagePrice:
        return QStringLiteral("Average Cost \u2020");
    case Field::costBase:
        return QStringLiteral("Adj. Cost Base \u2020");
    case Field::marketGain:
        return QStringLiteral("Total Market Gain \u2020");
    case Field::portfolioCurrency:
        return QStringLiteral("Portfolio Currency \u2020");
    }
    return QString();
}

std::optional<QString> PortfolioHoldingsExporter::cellText(int64_t row, SchemaField field) const
{
    // A row outside the entries gives an empty cell instead of an out-of-bounds read.
    if (row < 0 || row >= static_cast<int64_t>(m_assetEntries.size()))
        return std::nullopt;
    const PortfolioAsset& entry = m_assetEntries[static_cast<size_t>(row)];
    const PortfolioSnapshot& last = lastSnapshot(m_dataSlice);
    const std::optional<Currency> portfolioCurrency =
        m_dataSlice.portfolio ? std::optional<Currency>(m_dataSlice.portfolio->primaryCurrency) : std::nullopt;

    // The date is the same for cash and share rows, so it is answered before the kind is decided.
    if (field == Field::date)
        return formattedDate(m_dataSlice.nominalDateRange.upperBound());

    if (const std::optional<Currency> currency = entry.currency()) {
        const PortfolioSnapshot::CurrencySnapshot cash = last.currencySnapshot(*currency);
        switch (field) {
        case Field::kind:
            return QStringLiteral("Cash");
        case Field::symbol:
            return currency->code;
        case Field::name:
            // Falls back to the currency code when the entry's title has no secondary text.
            return entry.attributedTitle().secondary.value_or(currency->code);
        case Field::sharesHeld:
            // Cash on hand goes in the Shares Held column and is formatted as a count, with no
            // currency symbol.
            return formattedShares(cash.cashOnHand);
        case Field::marketValue:
            if (!cash.exchangeRate)
                return std::nullopt;
            // Converted with the last day's rate: 1000 on hand at a rate of 0.75 gives 750 in the
            // portfolio currency.
            return formattedAmount(cash.cashOnHand * *cash.exchangeRate, portfolioCurrency);
        // Cash rows leave the price, average cost, cost base, gain and portfolio-currency cells
        // empty.
        default:
            return std::nullopt;
        }
    }

    // Any entry without a currency is treated as an equity, and its equity is used without a null
    // check.
    const std::shared_ptr<EquityInfo> equity = entry.equityInfo();
    const PortfolioSnapshot::EquitySnapshot holding = last.equitySnapshot(equity);
    const std::optional<Decimal> marketValue = last.marketValue(equity);
    switch (field) {
    case Field::kind:
        return QStringLiteral("Shares");
    case Field::symbol:
        return equity->symbol();
    case Field::name:
        return equity->name();
    case Field::sharesHeld:
        return formattedShares(holding.sharesHeld);
    case Field::marketPrice: {
        // The share price is converted with the last day's rate for the equity's currency: 20 per
        // share at 1.25 gives 25.
        const std::optional<Decimal> rate = last.currencySnapshot(equity->currency()).exchangeRate;
        if (!holding.sharePrice || !rate)
            return std::nullopt;
        return formattedAmount(*holding.sharePrice * *rate, portfolioCurrency);
    }
    case Field::marketValue:
        return formattedAmount(marketValue, portfolioCurrency);
    case Field::averagePrice:
        // Only for a strictly positive holding, so zero shares never reaches the division. For
        // example, a cost base of 1500 over 30 shares gives 50.
        if (!(Decimal() < holding.sharesHeld))
            return std::nullopt;
        return formattedAmount(holding.costBase / holding.sharesHeld, portfolioCurrency);
    case Field::costBase:
        return formattedAmount(holding.costBase, portfolioCurrency);
    case Field::marketGain:
        if (!marketValue)
            return std::nullopt;
        // For example, a market value of 2000 less a cost base of 1500 gives 500. The cell is
        // empty when the market value is unknown.
        return formattedAmount(*marketValue - holding.costBase, portfolioCurrency);
    case Field::portfolioCurrency:
        if (!portfolioCurrency)
            return std::nullopt;
        return portfolioCurrency->code;
    // Covers date, which is answered above, and values outside the enumeration.
    default:
        return std::nullopt;
    }
}

} // namespace quorvel
