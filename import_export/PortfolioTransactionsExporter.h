#pragma once

#include "Portfolio.h"
#include "PortfolioExporter.h"
#include "PortfolioTransaction.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace quorvel {

// The columns of a transactions export, in schema (and default column) order.
enum class PortfolioTransactionsExportField {
    tradeDate,
    settlementDate,
    type,
    symbol,
    numberOfShares,
    sharesNet,
    cashAdded,
    cashNet,
    cashCurrency,
    exchangeRate,
    equivalentAmount,
    equivalentCurrency,
    costBaseAdded,
    costBaseNet,
    capitalGain,
    note,
};

template <> struct ImportExportSchema<PortfolioTransactionsExportField> {
    static std::span<const PortfolioTransactionsExportField> allCases();
    static QString rawValue(PortfolioTransactionsExportField field);
};

// Writes ledger entries of one portfolio, one row each, in the order given: kind, dates, share and cash legs,
// the rate into the portfolio currency, the running values the ledger computed, cost base, gain and note.
class PortfolioTransactionsExporter : public PortfolioExporterOf<PortfolioTransactionsExportField> {
public:
    // Proposes the portfolio's name as file name; the maker sets the save panel's title.
    static std::shared_ptr<PortfolioTransactionsExporter>
    make(std::vector<std::shared_ptr<PortfolioTransaction>> transactions, const std::shared_ptr<Portfolio>& portfolio,
         UserDefaults* userDefaults);

    PortfolioTransactionsExporter(std::vector<std::shared_ptr<PortfolioTransaction>> transactions,
                                  const std::shared_ptr<Portfolio>& portfolio, UserDefaults* userDefaults);

    const std::vector<std::shared_ptr<PortfolioTransaction>>& transactions() const { return m_transactions; }

    QString columnTitle(SchemaField field) const override;
    std::optional<QString> cellText(int64_t row, SchemaField field) const override;

private:
    const std::vector<std::shared_ptr<PortfolioTransaction>> m_transactions;
};

} // namespace quorvel
