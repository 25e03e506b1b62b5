#pragma once

// A portfolio in an in-memory manager whose provider mints equities on demand, an importer over it with
// an isolated settings store, and rows built from (field, text) pairs.

#include "CurrencyAmount.h"
#include "DelimitedTextImport.h"
#include "ImportExportError.h"
#include "ModelTestValues.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "PortfolioTransactionsImporter.h"
#include "Progress.h"
#include "QuoteProvider.h"
#include "SQLiteDatabase.h"
#include "StoredPortfolioManager.h"
#include "UserDefaults.h"

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include <ostream>

#include <QFile>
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

// A file imported through the path the application takes into a new portfolio of a stored manager whose database is
// a file, and the rows that file then holds.
struct ImportIntoStoredFile {
    QTemporaryDir directory;
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();

    QString databasePath() const { return directory.filePath("LocalPortfolios.sqlite3"); }

    // Imports the text (a header row, the columns given, dates guessed) and closes the database; the refusal's message,
    // empty when the file was recorded.
    QString import(const QStringList& columns, const QString& text, const char* primaryCurrency = "USD")
    {
        const auto manager = StoredPortfolioManager::open(provider, databasePath());
        const auto portfolio = manager->createPortfolio(currency(primaryCurrency));
        UserDefaults defaults(directory.filePath("defaults.ini"));
        PortfolioTransactionsImporter::Configuration configuration;
        configuration.fieldOrder = columns;
        defaults.setJSONEncodedValue(configuration, PortfolioTransactionsImporter::configurationUserDefaultsKey());
        const auto importer = std::make_shared<PortfolioTransactionsImporter>(portfolio, &defaults);
        const QString path = directory.filePath("import.csv");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("<file not written>");
        file.write(text.toUtf8());
        file.close();
        Progress progress;
        try {
            DelimitedTextImport::importRows(DelimitedTextImport::readDelimitedText(path, *importer), *importer,
                                            progress);
        } catch (const ImportExportError& error) {
            return error.errorDescription();
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            return error.description(); // the dates fit no order
        }
        return QString();
    }

    // One row of the transactions table, as the file holds it.
    struct Row {
        int64_t currency = 0; // the ISO 4217 number
        int64_t cashAdded = 0;
        std::optional<int64_t> equivalentCashAdded;
        Date tradeDate;
        Date settlementDate;
        QString symbol; // the identifier of its equity; empty for none
    };
    // The rows of the transactions table in the order of the ledger.
    std::vector<Row> rows() const
    {
        SQLiteDatabase database(databasePath());
        database.open();
        auto found = database.executeQuery(
            QStringLiteral("SELECT currency, cashAdded, equivalentCashAdded, tradeDate, settlementDate, "
                           "equities.equityIdentifier AS symbol FROM transactions LEFT JOIN equities ON "
                           "equities.id = transactions.equityId ORDER BY settlementDate, sequence"));
        std::vector<Row> rows;
        while (found.next())
            rows.push_back({found.int64ForColumn("currency").value_or(-1),
                            found.int64ForColumn("cashAdded").value_or(-1), found.int64ForColumn("equivalentCashAdded"),
                            found.dateForColumn("tradeDate").value_or(Date()),
                            found.dateForColumn("settlementDate").value_or(Date()),
                            found.textForColumn("symbol").value_or(QString())});
        return rows;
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
