#pragma once

// A USD portfolio of an in-memory manager with a euro equity, and the texts of exported rows.

#include "ModelTestValues.h"
#include "PortfolioExporter.h"
#include "PortfolioManager.h"
#include "QuoteProvider.h"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {

// The transactions import's field for each column of a transactions export of every field, in the export's
// schema order; the running cash, cost base, capital gain and portfolio-currency columns are left out.
inline const QStringList kImportFieldsOfExportColumns{"tradeDate",
                                                      "settlementDate",
                                                      "type",
                                                      "symbol",
                                                      "numberOfShares",
                                                      "sharesNet",
                                                      "cashAmount",
                                                      "",
                                                      "cashCurrency",
                                                      "exchangeRate",
                                                      "equivalentAmount",
                                                      "",
                                                      "costBaseAdded",
                                                      "",
                                                      "",
                                                      "note"};

struct ExportFixture {
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<PortfolioManager> manager = std::make_shared<PortfolioManager>(provider);
    std::shared_ptr<Portfolio> portfolio = makePortfolio();
    std::shared_ptr<EquityInfo> xyz = equity("XYZ", "EUR", "Xyz Industries");

    std::shared_ptr<EquityInfo> equity(const char* symbol, const char* currencyCode,
                                       std::optional<const char*> name = std::nullopt)
    {
        auto made = provider->equityInfo(QString::fromLatin1(symbol));
        made->setCurrency(currency(currencyCode));
        if (name)
            made->setName(QString::fromUtf8(*name));
        return made;
    }

private:
    std::shared_ptr<Portfolio> makePortfolio()
    {
        auto made = manager->createPortfolio(currency("USD"));
        made->name = QStringLiteral("Retirement");
        return made;
    }
};

// Every cell of the row in schema order; "-" stands for a cell without text.
template <typename Exporter> std::vector<std::string> rowTexts(const Exporter& exporter, int64_t row)
{
    std::vector<std::string> texts;
    for (const auto field : Exporter::Schema::allCases())
        texts.push_back(exporter.cellText(row, field).value_or(QStringLiteral("-")).toStdString());
    return texts;
}

} // namespace quorvel::test
