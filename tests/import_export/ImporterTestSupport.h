#pragma once

// A portfolio in an in-memory manager whose provider mints equities on demand, an importer over it with
// an isolated settings store, and rows built from (field, text) pairs.

#include "CurrencyAmount.h"
#include "ModelTestValues.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "PortfolioTransactionsImporter.h"
#include "QuoteProvider.h"
#include "StoredPortfolioManager.h"
#include "UserDefaults.h"

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include <ostream>

#include <QTemporaryDir>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::test {

using ImportField = PortfolioTransactionsImportField;
using ImportRow = PortfolioTransactionsImporter::Row;

struct ImporterFixture {
    QTemporaryDir directory;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(directory.filePath("defaults.ini"));
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<PortfolioManager> manager;
    std::shared_ptr<Portfolio> portfolio;

    // A portfolio of an in-memory manager, or of a stored one whose database is in memory.
    explicit ImporterFixture(bool stored = false, const char* primaryCurrency = "USD")
        : manager(stored ? std::shared_ptr<PortfolioManager>(StoredPortfolioManager::open(provider))
                         : std::make_shared<PortfolioManager>(provider)),
          portfolio(manager->createPortfolio(currency(primaryCurrency)))
    {
    }

    std::shared_ptr<PortfolioTransactionsImporter> makeImporter(bool withDefaults = true)
    {
        return std::make_shared<PortfolioTransactionsImporter>(portfolio, withDefaults ? defaults.get() : nullptr);
    }
    // An importer reading dates as year-month-day.
    std::shared_ptr<PortfolioTransactionsImporter> makeIsoImporter()
    {
        auto importer = makeImporter(false);
        importer->inspectSamples({{ImportField::tradeDate, {"2024-03-15"}}});
        return importer;
    }
};

inline CurrencyAmount money(const char* code, std::string_view value)
{
    return CurrencyAmount{currency(code), dec(value)};
}

inline ImportRow row(std::initializer_list<std::pair<ImportField, QString>> cells)
{
    ImportRow result;
    for (const auto& [field, text] : cells)
        result[field] = text;
    return result;
}

} // namespace quorvel::test
