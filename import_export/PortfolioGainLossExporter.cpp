/*
 * Defines the realised-gains export schema (column order and field names) and the exporter that
 * writes one row per asset entry of a portfolio data slice. The constructor takes the asset
 * entries from the slice once, which fixes the row count, then sets the save panel title and
 * default filename from the slice's date range. Each cell is worked out when asked for. It finds
 * the row's equity and that equity's trading summary in the slice's snapshot group, then its
 * snapshots on the first and last sorted days. Finally it formats the requested field through the
 * base class formatters.
 */
#include "PortfolioGainLossExporter.h"

#include "PortfolioSnapshot.h"
#include "PortfolioSnapshotGroup.h"

#include <array>

namespace quorvel {

namespace {

using Field = PortfolioGainLossExportField;

// The order here is the order of allCases, which gives the order of allFieldNames and the search
// order of field(name).
constexpr std::array kAllFields{
    Field::openingDate,      Field::closingDate,    Field::symbol,      Field::name,
    Field::sharesBought,     Field::sharesSold,     Field::sharesNet,   Field::costBaseAdded,
    Field::costBaseDisposed, Field::proceedsOfSale, Field::capitalGain, Field::portfolioCurrency,
};

} // namespace

std::span<const PortfolioGainLossExportField> ImportExportSchema<PortfolioGainLossExportField>::allCases()
{
    return kAllFields;
}

// field(name) compares against these names exactly, so each must be unique and stay in step with
// the enumeration.
QString ImportExportSchema<PortfolioGainLossExportField>::rawValue(PortfolioGainLossExportField field)
{
    switch (field) {
    case Field::openingDate:
        return QStringLiteral("openingDate");
    case Field::closingDate:
        return QStringLiteral("closingDate");
    case Field::symbol:
        return QStringLiteral("symbol");
    case Field::name:
        return QStringLiteral("name");
    case Field::sharesBought:
        return QStringLiteral("sharesBought");
    case Field::sharesSold:
        return QStringLiteral("sharesSold");
    case Field::sharesNet:
        return QStringLiteral("sharesNet");
    case Field::costBaseAdded:
        return QStringLiteral("costBaseAdded");
    case Field::costBaseDisposed:
        return QStringLiteral("costBaseDisposed");
    case Field::proceedsOfSale:
        return QStringLiteral("proceedsOfSale");
    case Field::capitalGain:
        return QStringLiteral("capitalGain");
    case Field::portfolioCurrency:
        return QStringLiteral("portfolioCurrency");
    }
    // Reached only for a value outside the enumeration.
    return QString();
}

std::shared_ptr<PortfolioGainLossExporter> PortfolioGainLossExporter::make(PortfolioDataSlice dataSlice,
                                                                           UserDefaults* userDefaults)
{
    return std::make_shared<PortfolioGainLossExporter>(std::move(dataSlice), userDefaults);
}

// The slice is copied rather than moved into the delegated call: the order in which arguments are
// evaluated is unspecified, so a move could empty it before assetEntries reads it. Taking the
// entries here means they are computed before the base constructor needs their count.
PortfolioGainLossExporter::PortfolioGainLossExporter(PortfolioDataSlice dataSlice, UserDefaults* userDefaults)
    : PortfolioGainLossExporter(dataSlice, dataSlice.assetEntries(false, true), userDefaults)
{
}

PortfolioGainLossExporter::PortfolioGainLossExporter(PortfolioDataSlice dataSlice,
                                                     std::vector<PortfolioAsset> assetEntries,
                                                     UserDefaults* userDefaults)
    : PortfolioExporterOf(userDefaults, QStringLiteral("portfolioGainLossExportConfiguration"),
                          static_cast<int64_t>(assetEntries.size())),
      m_dataSlice(std::move(dataSlice)), m_assetEntries(std::move(assetEntries))
{
    // The base constructor has already set the formatters from the stored configuration, so dates
    // can be formatted here. A date the formatter cannot write becomes an empty string.
    const QString start = formattedDate(m_dataSlice.nominalDateRange.lowerBound()).value_or(QString());
    const QString end = formattedDate(m_dataSlice.nominalDateRange.upperBound()).value_or(QString());
    setTitleForSavePanel(QStringLiteral("Exporting gains/losses from ") + start + QStringLiteral(" to ") + end +
                         QStringLiteral("."));
    // The portfolio name, a space and the closing date; without a portfolio, the name starts with
    // the space. setDefaultFilename turns separators into hyphens, so "Growth 31/12/2024" becomes
    // "Growth 31-12-2024".
    setDefaultFilename((m_dataSlice.portfolio ? m_dataSlice.portfolio->name : QString()) + QStringLiteral(" ") + end);
}

QString PortfolioGainLossExporter::columnTitle(SchemaField field) const
{
    switch (field) {
    case Field::openingDate:
        return QStringLiteral("Opening Date");
    case Field::closingDate:
        return QStringLiteral("Closing Date");
    case Field::symbol:
        return QStringLiteral("Symbol");
    case Field::name:
        return QStringLiteral("Name");
    case Field::sharesBought:
        return QStringLiteral("Shares Bought");
    case Field::sharesSold:
        return QStringLiteral("Shares Sold");
    case Field::sharesNet:
        return QStringLiteral("Net Shares");
    case Field::costBaseAdded:
        // The dagger is on every column that cellText formats in the portfolio currency and on the
        // column that names that currency.
        return QStringLiteral("Cost Base Added \u2020");
    case Field::costBaseDisposed:
        return QStringLiteral("Cost Base Sold \u2020");
    case Field::proceedsOfSale:
        return QStringLiteral("Proceeds of Sale \u2020");
    case Field::capitalGain:
        return QStringLiteral("Capital Gain \u2020");
    case Field::portfolioCurrency:
        return QStringLiteral("Portfolio Currency \u2020");
    }
    return QString();
}

std::optional<QString> PortfolioGainLossExporter::cellText(int64_t row, SchemaField field) const
{
    // A row outside the entries gives an empty cell instead of an out-of-bounds read.
    if (row < 0 || row >= static_cast<int64_t>(m_assetEntries.size()))
        return std::nullopt;
    const std::shared_ptr<EquityInfo> equity = m_assetEntries[static_cast<size_t>(row)].equityInfo();
    // An entry without an equity leaves every cell of its row empty, dates included.
    if (!equity)
        return std::nullopt;
    const std::optional<Currency> portfolioCurrency =
        m_dataSlice.portfolio ? std::optional<Currency>(m_dataSlice.portfolio->primaryCurrency) : std::nullopt;

    // All of this is recomputed for every cell, even though each field uses only part of it.
    const PortfolioSnapshotGroup* group = m_dataSlice.snapshotGroup.get();
    std::optional<PortfolioSnapshotGroup::TradingSummary> summary;
    PortfolioSnapshot::EquitySnapshot first;
    PortfolioSnapshot::EquitySnapshot last;
    if (group) {
        const auto& summaries = group->tradingSummaryByEquity();
        // No summary when the equity has no entry in the group; the bought, sold, cost and
        // proceeds cells then stay empty.
        if (const auto found = summaries.find(equity); found != summaries.end())
            summary = found->second;
        // Without a group or snapshots, first and last stay default-constructed, and the share and
        // gain cells are computed from those defaults.
        if (!group->sortedSnapshots().empty()) {
            first = group->sortedSnapshots().front().snapshot.equitySnapshot(equity);
            last = group->sortedSnapshots().back().snapshot.equitySnapshot(equity);
        }
    }

    switch (field) {
    case Field::openingDate:
        return formattedDate(m_dataSlice.nominalDateRange.lowerBound());
    case Field::closingDate:
        return formattedDate(m_dataSlice.nominalDateRange.upperBound());
    case Field::symbol:
        return equity->symbol();
    case Field::name:
        return equity->name();
    case Field::sharesBought:
        return summary ? formattedShares(summary->sharesBought) : std::nullopt;
    case Field::sharesSold:
        return summary ? formattedShares(summary->sharesSold) : std::nullopt;
    case Field::sharesNet:
        // Taken from the last day's holding, not from the summary, so this cell is filled even
        // without a summary.
        return formattedShares(last.sharesHeld);
    case Field::costBaseAdded:
        return summary ? formattedAmount(summary->costBaseAdded, portfolioCurrency) : std::nullopt;
    case Field::costBaseDisposed:
        return summary ? formattedAmount(summary->costBaseDisposed, portfolioCurrency) : std::nullopt;
    case Field::proceedsOfSale:
        return summary ? formattedAmount(summary->proceedsOfSale, portfolioCurrency) : std::nullopt;
    case Field::capitalGain:
        // The gain over the slice is the change in cumulative gain between the first and last
        // days. For example, 150 on the first day and 400 on the last gives 250. Unlike the
        // summary cells, it does not depend on a summary.
        return formattedAmount(last.cumulativeCapitalGain - first.cumulativeCapitalGain, portfolioCurrency);
    case Field::portfolioCurrency:
        if (!portfolioCurrency)
            return std::nullopt;
        return portfolioCurrency->code;
    }
    // Reached only for a value outside the enumeration.
    return std::nullopt;
}

} // namespace quorvel
