#pragma once

#include "PortfolioAsset.h"
#include "PortfolioDataSlice.h"
#include "PortfolioExporter.h"

#include <memory>
#include <span>
#include <vector>

namespace quorvel {

// The columns of a holdings export, in schema (and default column) order.
enum class PortfolioHoldingsExportField {
    date,
    kind,
    symbol,
    name,
    sharesHeld,
    marketPrice,
    marketValue,
    averagePrice,
    costBase,
    marketGain,
    portfolioCurrency,
};

template <> struct ImportExportSchema<PortfolioHoldingsExportField> {
    static std::span<const PortfolioHoldingsExportField> allCases();
    static QString rawValue(PortfolioHoldingsExportField field);
};

// Writes what a portfolio holds at the end of a slice: one row per cash balance and per equity held, with
// the count, the market price and value, the average cost, the cost base and the market gain in the
// portfolio currency.
class PortfolioHoldingsExporter : public PortfolioExporterOf<PortfolioHoldingsExportField> {
public:
    // The slice is one of a portfolio (without one, the portfolio-currency cells stay empty).
    static std::shared_ptr<PortfolioHoldingsExporter> make(PortfolioDataSlice dataSlice, UserDefaults* userDefaults);

    PortfolioHoldingsExporter(PortfolioDataSlice dataSlice, UserDefaults* userDefaults);

    const PortfolioDataSlice& dataSlice() const { return m_dataSlice; }
    const std::vector<PortfolioAsset>& assetEntries() const { return m_assetEntries; }

    QString columnTitle(SchemaField field) const override;
    std::optional<QString> cellText(int64_t row, SchemaField field) const override;

private:
    PortfolioHoldingsExporter(PortfolioDataSlice dataSlice, std::vector<PortfolioAsset> assetEntries,
                              UserDefaults* userDefaults);

    const PortfolioDataSlice m_dataSlice;
    const std::vector<PortfolioAsset> m_assetEntries;
};

} // namespace quorvel
