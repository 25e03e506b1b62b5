#pragma once

#include "PortfolioAsset.h"
#include "PortfolioDataSlice.h"
#include "PortfolioExporter.h"

#include <memory>
#include <span>
#include <vector>

namespace quorvel {

// The columns of a realised-gains export, in schema (and default column) order.
enum class PortfolioGainLossExportField {
    openingDate,
    closingDate,
    symbol,
    name,
    sharesBought,
    sharesSold,
    sharesNet,
    costBaseAdded,
    costBaseDisposed,
    proceedsOfSale,
    capitalGain,
    portfolioCurrency,
};

template <> struct ImportExportSchema<PortfolioGainLossExportField> {
    static std::span<const PortfolioGainLossExportField> allCases();
    static QString rawValue(PortfolioGainLossExportField field);
};

// Writes the realised gains and losses of a slice: one row per equity traded in it, with the shares bought,
// sold and held, the cost base added and sold, the proceeds and the gain realised over the slice.
class PortfolioGainLossExporter : public PortfolioExporterOf<PortfolioGainLossExportField> {
public:
    // The slice is one of a portfolio (without one, the portfolio-currency cells stay empty).
    static std::shared_ptr<PortfolioGainLossExporter> make(PortfolioDataSlice dataSlice, UserDefaults* userDefaults);

    PortfolioGainLossExporter(PortfolioDataSlice dataSlice, UserDefaults* userDefaults);

    const PortfolioDataSlice& dataSlice() const { return m_dataSlice; }
    const std::vector<PortfolioAsset>& assetEntries() const { return m_assetEntries; }

    QString columnTitle(SchemaField field) const override;
    std::optional<QString> cellText(int64_t row, SchemaField field) const override;

private:
    PortfolioGainLossExporter(PortfolioDataSlice dataSlice, std::vector<PortfolioAsset> assetEntries,
                              UserDefaults* userDefaults);

    const PortfolioDataSlice m_dataSlice;
    const std::vector<PortfolioAsset> m_assetEntries;
};

} // namespace quorvel
