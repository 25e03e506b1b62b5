#include "StoredPortfolioManager.h"

#include "JsonObjectReader.h"
#include "JsonWriter.h"
#include "PortfolioManagerError.h"
#include "QuotedText.h"
#include "StoredDataRefusal.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioTransaction.h"
#include "StoredSchema.h"
#include "SQLiteResultSet.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <map>
#include <utility>

namespace quorvel {

namespace {

// Every statement is fixed text; values go in as positional parameters only.
// A statement that may fail part-way through a change (any write to a table with foreign keys) keeps the pages it
// alters in a statement journal until it ends. Held in memory, that journal costs each page the statement
// alters once; spilled to a temporary file, as it is by default once it grows past a few pages, every later
// statement of the change writes its pages to the file, and a change that rewrites every row of a compacted
// ledger writes a hundred times more than its pages.
// Functions with side effects never run from the schema (a trigger, a view, a default), whatever a file holds.
const QString kConnectionSettings = QStringLiteral("PRAGMA locking_mode = EXCLUSIVE;\n"
                                                   "PRAGMA journal_mode = WAL;\n"
                                                   "PRAGMA foreign_keys = ON;\n"
                                                   "PRAGMA temp_store = MEMORY;\n"
                                                   "PRAGMA trusted_schema = OFF;");
// The copy of the whole database that VACUUM builds is kept in a temporary file, not in memory.
const QString kTemporaryFiles = QStringLiteral("PRAGMA temp_store = FILE;");
const QString kTemporaryMemory = QStringLiteral("PRAGMA temp_store = MEMORY;");
const QString kInsertPortfolio = QStringLiteral("INSERT INTO portfolios\n"
                                                "(name, dateCreated, primaryCurrency, sharesFactor)\n"
                                                "VALUES (?, ?, ?, ?);");
const QString kUpdatePortfolio = QStringLiteral("UPDATE portfolios SET\n"
                                                "(name, settings)\n"
                                                "= (?, ?)\n"
                                                "WHERE id = ?;");
const QString kDeletePortfolio = QStringLiteral("DELETE FROM portfolios\n"
                                                "WHERE id = ?");

// What a compaction must keep of a database: its schema, and the number of rows of each table.
struct DatabaseContents {
    StoredSchema schema;
    std::map<QString, int64_t> rowCounts; // by table name as the schema names it
};

// A count per table, which SQLite takes from the table's smallest index without reading the rows.
DatabaseContents contentsOf(SQLiteDatabase& database)
{
    DatabaseContents contents{StoredSchema::of(database), {}};
    for (const StoredSchema::Object& object : contents.schema.objects()) {
        if (object.type != QLatin1String("table"))
            continue;
        QString name = object.name;
        name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        SQLiteResultSet count = database.executeQuery(QStringLiteral("SELECT count(*) FROM main.\"%1\";").arg(name));
        contents.rowCounts[object.name] = count.next() ? count.int64ForColumn(0).value_or(0) : 0;
    }
    return contents;
}

// What the compacted database lost or gained of what it held before, in words that follow the database's name;
// nothing when it holds the same objects and as many rows in each table.
std::optional<QString> compactionLoss(const DatabaseContents& before, const DatabaseContents& after)
{
    for (const StoredSchema::Object& object : before.schema.objects()) {
        const StoredSchema::Object* kept = after.schema.find(object.name);
        const QString subject = QStringLiteral("the %1 %2").arg(object.type, storedData::quotedText(object.name));
        if (!kept || kept->type != object.type || kept->tokens != object.tokens) {
            const auto rows = before.rowCounts.find(object.name);
            return rows == before.rowCounts.end()
                       ? QStringLiteral("lost %1").arg(subject)
                       : QStringLiteral("lost %1 and the %2 rows it held").arg(subject).arg(rows->second);
        }
        const auto rowsBefore = before.rowCounts.find(object.name);
        const auto rowsAfter = after.rowCounts.find(kept->name);
        if (rowsBefore != before.rowCounts.end() && rowsAfter != after.rowCounts.end() &&
            rowsBefore->second != rowsAfter->second)
            return QStringLiteral("left %1 with %2 rows where it held %3")
                .arg(subject)
                .arg(rowsAfter->second)
                .arg(rowsBefore->second);
    }
    for (const StoredSchema::Object& object : after.schema.objects())
        if (!before.schema.find(object.name))
            return QStringLiteral("gained the %1 %2").arg(object.type, storedData::quotedText(object.name));
    return std::nullopt;
}

} // namespace

QByteArray StoredPortfolioManager::PortfolioSettings::encoded() const
{
    JsonWriter writer;
    writer.startObject();
    writer.member("allowsNegativeBalances", allowsNegativeBalances);
    writer.member("usesCashAccounts", usesCashAccounts);
    writer.endObject();
    return writer.data();
}

StoredPortfolioManager::PortfolioSettings StoredPortfolioManager::PortfolioSettings::decoded(const QByteArray& json)
{
    const JsonObjectReader reader = JsonObjectReader::parse(json);
    PortfolioSettings settings;
    settings.allowsNegativeBalances =
        reader.optional<bool>("allowsNegativeBalances").value_or(settings.allowsNegativeBalances);
    settings.usesCashAccounts = reader.optional<bool>("usesCashAccounts").value_or(settings.usesCashAccounts);
    return settings;
}

std::shared_ptr<StoredPortfolioManager> StoredPortfolioManager::open(std::shared_ptr<QuoteProvider> quoteProvider,
                                                                     std::optional<QString> path, Calendar calendar,
                                                                     std::optional<QString> databaseDescription)
{
    auto manager =
        std::make_shared<StoredPortfolioManager>(Passkey(), std::move(quoteProvider), std::move(path), calendar);
    manager->m_databaseDescription = std::move(databaseDescription);
    // Before any statement writes to the file, which could run a trigger it holds.
    refuseForeignSchema(manager->m_database, manager->databaseDescription());
    migrateIfNeeded(manager->m_database);
    manager->loadPortfolios(); // needs the shared manager, which every portfolio points back to
    return manager;
}

StoredPortfolioManager::StoredPortfolioManager(Passkey, std::shared_ptr<QuoteProvider> quoteProvider,
                                               std::optional<QString> path, Calendar calendar)
    : PortfolioManager(
          std::move(quoteProvider),
          [this](BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, bool isDirty) {
              return makeEntry(std::move(basic), std::move(portfolio), isDirty);
          },
          std::move(calendar)),
      m_database(std::move(path))
{
    m_database.open();
    m_database.executeStatements(kConnectionSettings);
}

std::shared_ptr<PortfolioTransaction>
StoredPortfolioManager::makeEntry(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, bool isDirty)
{
    if (m_entryBatch)
        return m_entryBatch->make(std::move(basic), std::move(portfolio), isDirty);
    return StoredPortfolioTransaction::make(std::move(basic), std::move(portfolio), isDirty);
}

QString StoredPortfolioManager::databaseDescription() const
{
    if (m_databaseDescription)
        return *m_databaseDescription;
    const auto& path = m_database.path();
    return path ? QStringLiteral("The portfolio database “%1”").arg(visibleText(*path))
                : QStringLiteral("The portfolio database");
}

StoredPortfolioManager::~StoredPortfolioManager()
{
    if (m_database.isOpen() && !m_database.close())
        std::cout << "Failed to close portfolio database: " << m_database.lastErrorMessage().toStdString() << std::endl;
}

void StoredPortfolioManager::compact()
{
    if (m_compactionLoss)
        throw PortfolioManagerError::ledgerInconsistency(*m_compactionLoss);
    const DatabaseContents before = contentsOf(m_database);
    m_database.executeStatements(kTemporaryFiles);
    std::exception_ptr failure;
    try {
        m_database.executeStatements(QStringLiteral("VACUUM;"));
    } catch (...) {
        failure = std::current_exception();
    }
    m_database.executeStatements(kTemporaryMemory);
    if (failure)
        std::rethrow_exception(failure);
    m_database.checkpoint(SQLiteDatabase::CheckpointMode::truncate);
    // VACUUM rebuilds the database from the statements of its schema and drops, without an error, whatever it
    // does not rebuild. What it lost is lost in this file too: no later compaction may pass it on.
    if (const auto loss = compactionLoss(before, contentsOf(m_database))) {
        m_compactionLoss = QStringLiteral("%1 %2 as SQLite compacted it, so it no longer holds what the workspace "
                                          "holds. Close the workspace without saving it and open it again.")
                               .arg(databaseDescription(), *loss);
        throw PortfolioManagerError::ledgerInconsistency(*m_compactionLoss);
    }
}

std::shared_ptr<Portfolio> StoredPortfolioManager::createPortfolio(const Currency& primaryCurrency)
{
    const Date now = Date::now();
    m_database.executeUpdate(kInsertPortfolio, {QString(""), now, primaryCurrency.number, 1});
    auto portfolio = std::make_shared<StoredPortfolio>(weakStoredSelf(), primaryCurrency, m_database.lastInsertRowId());
    portfolio->dateCreated = now; // the instant in the row, so memory and file order alike
    m_storedPortfolios.reserve(m_storedPortfolios.size() + 1);
    m_portfolios.push_back(portfolio);
    m_storedPortfolios.push_back(portfolio);
    return portfolio;
}

void StoredPortfolioManager::updatePortfolio(const std::shared_ptr<Portfolio>& portfolio)
{
    const auto stored = storedPortfolio(portfolio);
    stored->requireChangeableLedger();
    PortfolioManager::updatePortfolio(portfolio);
    const QByteArray settings = PortfolioSettings{stored->allowsNegativeBalances, stored->usesCashAccounts}.encoded();
    m_database.executeUpdate(kUpdatePortfolio, {stored->name, settings, stored->portfolioId});
}

void StoredPortfolioManager::deletePortfolio(const std::shared_ptr<Portfolio>& portfolio)
{
    const auto stored = storedPortfolio(portfolio);
    m_database.executeUpdate(kDeletePortfolio, {stored->portfolioId});
    std::erase(m_portfolios, portfolio);
    std::erase(m_storedPortfolios, stored);
}

std::shared_ptr<StoredPortfolio>
StoredPortfolioManager::storedPortfolio(const std::shared_ptr<Portfolio>& portfolio) const
{
    for (const auto& stored : m_storedPortfolios)
        if (stored == portfolio)
            return stored;
    throw PortfolioManagerError::invalidPortfolio(
        QStringLiteral("The portfolio is not known to this portfolio manager."));
}

std::weak_ptr<StoredPortfolioManager> StoredPortfolioManager::weakStoredSelf()
{
    // Shares ownership with the manager's own shared pointer, typed as this class.
    return std::shared_ptr<StoredPortfolioManager>(shared_from_this(), this);
}

} // namespace quorvel
