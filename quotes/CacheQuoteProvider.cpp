// The cache file itself (opening, migration, closing), its equities and everything it writes. The reading
// side (coverage analysis and cached reads) is in CacheQuoteProviderCoverage.cpp.
#include "CacheQuoteProvider.h"

#include "Calendar.h"
#include "Currency.h"
#include "DescribedError.h"
#include "Dispatch.h"
#include "QuoteCacheCodes.h"
#include "QuoteCacheDeferredWriter.h"
#include "QuoteCacheRows.h"
#include "QuoteProviderError.h"
#include "QuotedText.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"
#include "SQLiteValue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <iostream>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <QtGlobal>

namespace quorvel {

namespace {

using PriceAdjustment = QuoteQuery::PriceAdjustment;

// A cache can lose its last writes to a power cut (they are fetched again), so the log is synced at
// checkpoints rather than at every commit.
const char* const kPragmas = "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\nPRAGMA foreign_keys = ON;";
// The same, one at a time on the cache's own connection: the first takes no lock, the others read the file.
const char* const kForeignKeysPragma = "PRAGMA foreign_keys = ON;";
const char* const kFilePragmas = "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;";
const char* const kSynchronousPragma = "PRAGMA synchronous = NORMAL;";

const char* const kEmptyTables =
    "DELETE FROM equities;\nDELETE FROM quotes;\nDELETE FROM events;\nDELETE FROM coverage;";

// Another copy of the application, or a tool, may use the file at the same time: a call waits this long for the
// lock it holds (a write of theirs takes milliseconds) before the cache gives up on it.
constexpr std::chrono::milliseconds kBusyTimeout{5000};
// Opening waits on the main thread only this long a statement for another program's lock, then leaves the opening
// to the writer: long enough for a write of theirs, short enough for the window.
constexpr std::chrono::milliseconds kOpeningBusyTimeout{10};

const char* const kDropOldTables = "DROP TABLE equities;\n"
                                   "DROP TABLE quotes;\n"
                                   "DROP TABLE quoteCoverage; -- old renamed in V4.";

// Rows adjusted for dividends the way version 4 did, by subtracting them, would disagree with the ones
// written now; they are dropped with their coverage, to be fetched and adjusted again. The code is the
// price type of prices adjusted for splits and dividends.
const char* const kDropDividendAdjustedRows = "DELETE FROM quotes WHERE priceType = 3;\n"
                                              "DELETE FROM coverage WHERE priceType = 3;\n"
                                              "DELETE FROM events WHERE priceType = 3;";

const char* const kCreateTables =
    "CREATE TABLE equities (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    identifier CHAR UNIQUE NOT NULL,\n"
    "    symbol CHAR NOT NULL,\n"
    "    exchange CHAR,\n"
    "    name CHAR,\n"
    "    currencyCode CHAR NOT NULL,\n"
    "    timeZoneName CHAR,\n"
    "    recentPrice NUMERIC,\n"
    "    recentDate DATE,\n"
    "    recentPeriodOpenDate DATE,\n"
    "    recentPeriodCloseDate DATE,\n"
    "    previousClosePrice NUMERIC\n"
    ");\n"
    "CREATE UNIQUE INDEX equityIdIndex ON equities (id);\n"
    "CREATE UNIQUE INDEX equityIdentifierIndex ON equities (identifier);\n"
    "\n"
    "CREATE TABLE quotes (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    equityId INTEGER NOT NULL REFERENCES equities ON DELETE CASCADE,\n"
    "    fromDate DATE NOT NULL,\n"
    "    toDate DATE NOT NULL,\n"
    "    intervalType INTEGER NOT NULL,\n"
    "    priceType INTEGER NOT NULL,\n"
    "    open NUMERIC,\n"
    "    close NUMERIC,\n"
    "    low NUMERIC,\n"
    "    high NUMERIC,\n"
    "    volume INTEGER\n"
    ");\n"
    "CREATE UNIQUE INDEX quotesIndex ON quotes (equityId, intervalType, fromDate, toDate, priceType);\n"
    "\n"
    "-- coverage describes for what ranges we have authoritative data in the cache.\n"
    "-- This affords distinguishing between an empty data set and a range not yet queried from the source.\n"
    "CREATE TABLE coverage (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    equityId INTEGER NOT NULL REFERENCES equities ON DELETE CASCADE,\n"
    "    fromDate DATE NOT NULL,\n"
    "    toDate DATE NOT NULL,\n"
    "    intervalType INTEGER NOT NULL,\n"
    "    priceType INTEGER NOT NULL\n"
    ");\n"
    "CREATE UNIQUE INDEX coverageIndex ON coverage (equityId, intervalType, fromDate, toDate, priceType);\n"
    "\n"
    "CREATE TABLE events (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    equityId INTEGER NOT NULL REFERENCES equities ON DELETE CASCADE,\n"
    "    date DATE NOT NULL,\n"
    "    eventType INTEGER NOT NULL,\n"
    "    priceType INTEGER NOT NULL,\n"
    "    value1 INTEGER NOT NULL,\n"
    "    value2 INTEGER NOT NULL\n"
    ");\n"
    "CREATE UNIQUE INDEX eventsIndex ON events (equityId, date, eventType, priceType);\n";

QuoteProviderError inconsistency(const char* text)
{
    return QuoteProviderError::dataInconsistency(QString::fromUtf8(text));
}

// The class name of a provider without namespaces: what the cache file is named after.
QString plainTypeName(const QuoteProvider& provider)
{
    const char* mangled = typeid(provider).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    const qsizetype separator = name.lastIndexOf(QLatin1String("::"));
    return separator < 0 ? name : name.mid(separator + 2);
}

// Prints what an error says of itself.
std::string errorText(const std::exception_ptr& error)
{
    return describeError(error).value_or(QStringLiteral("unknown error")).toStdString();
}

} // namespace

QString CacheQuoteProvider::defaultCacheURL(const QuoteProvider& sourceProvider)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty()) // no caches folder on this system: keep the cache with the temporary files
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return QDir(folder).filePath(plainTypeName(sourceProvider) + QStringLiteral("Cache.sqlite3"));
}

// What the writer has been left that changes what may be read, until it lands.
struct CacheQuoteProvider::WaitingChanges {
    enum class File { opening, open, failed };
    File file = File::opening;
    int emptyings = 0;
    std::unordered_map<QString, int> deletions; // by equity identifier
    std::vector<std::function<void(bool)>> whenOpened;
    // The cache's connection while the cache lives.
    SQLiteDatabase* database = nullptr;

    void opened(bool made)
    {
        file = made ? File::open : File::failed;
        if (made && database) {
            // Only how often the log is synced: without it, the connection syncs at every commit, no less safely.
            const auto timeout = database->busyTimeout();
            database->setBusyTimeout(std::chrono::milliseconds(0));
            try {
                database->executeStatements(QString::fromUtf8(kSynchronousPragma));
            } catch (...) {
            }
            database->setBusyTimeout(timeout);
        }
        if (!made)
            std::cout << "Quote cache database could not be opened: quotes are not cached in this run" << std::endl;
        for (auto& notify : std::exchange(whenOpened, {}))
            notify(made);
    }
};

// A write left to the writer: what it does, about how many rows it holds, and what waits for it.
struct CacheQuoteProvider::LaterWrite {
    QuoteCacheDeferredWriter::Write write;
    size_t rows = 0;
    QuoteCacheDeferredWriter::Kind kind = QuoteCacheDeferredWriter::Kind::store;
    QuoteCacheDeferredWriter::Landed landed;
};

CacheQuoteProvider::CacheQuoteProvider(const QString& filePath)
    : m_database(std::make_unique<SQLiteDatabase>(filePath)), m_waitingChanges(std::make_shared<WaitingChanges>())
{
    m_database->setBusyTimeout(kOpeningBusyTimeout);
    m_database->open();
    m_database->executeStatements(QString::fromUtf8(kForeignKeysPragma));
    m_deferredWriter = QuoteCacheDeferredWriter::create(filePath, QString::fromUtf8(kPragmas));
    m_waitingChanges->database = m_database.get();
    try {
        m_database->executeStatements(QString::fromUtf8(kFilePragmas));
        migrateIfNeeded(*m_database);
        m_rowIdsDataVersion = m_database->contentVersion().dataVersion;
        m_waitingChanges->file = WaitingChanges::File::open;
    } catch (const SQLiteError& error) {
        if (!error.isBusy())
            throw;
        openLater(error);
    }
    m_database->setBusyTimeout(kBusyTimeout);
}

void CacheQuoteProvider::openLater(const SQLiteError& error)
{
    reportInUse(error);
    m_deferredWriter->add([](SQLiteDatabase& database) { migrateIfNeeded(database); }, 0,
                          QuoteCacheDeferredWriter::Kind::opening,
                          [weakChanges = std::weak_ptr<WaitingChanges>(m_waitingChanges)](bool made) {
                              if (const auto changes = weakChanges.lock())
                                  changes->opened(made);
                          });
}

bool CacheQuoteProvider::isOpen() const
{
    return m_waitingChanges->file == WaitingChanges::File::open;
}

bool CacheQuoteProvider::openingFailed() const
{
    return m_waitingChanges->file == WaitingChanges::File::failed;
}

void CacheQuoteProvider::whenOpened(std::function<void(bool opened)> opened)
{
    if (m_waitingChanges->file == WaitingChanges::File::opening) {
        m_waitingChanges->whenOpened.push_back(std::move(opened));
        return;
    }
    DispatchQueue::mainQueue()->async([opened = std::move(opened), made = isOpen()] { opened(made); });
}

bool CacheQuoteProvider::isReadable(const EquityInfo& equity) const
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    return isOpen() && m_waitingChanges->emptyings == 0 && !m_waitingChanges->deletions.count(equity.id());
}

std::optional<int64_t> CacheQuoteProvider::readableRowId(const EquityInfo& equity) const
{
    return isReadable(equity) ? rowId(equity) : std::nullopt;
}

CacheQuoteProvider::~CacheQuoteProvider()
{
    m_waitingChanges->database = nullptr;
    if (!m_database->close())
        std::cout << "Failed to close cache database: " << m_database->lastErrorMessage().toStdString() << std::endl;
}

void CacheQuoteProvider::migrateIfNeeded(SQLiteDatabase& database)
{
    if (database.userVersion() >= currentSchemaVersion) // a later version is used as it stands
        return;
    database.performInTransaction([&] {
        // Read again under the write lock: another program opening the file at the same time may have migrated
        // it since.
        const uint32_t version = database.userVersion();
        if (version < currentSchemaVersion)
            migrate(database, version, currentSchemaVersion);
    });
}

void CacheQuoteProvider::migrate(SQLiteDatabase& database, uint32_t fromVersion, uint32_t toVersion)
{
    // Versions 1 to 3 kept nothing worth converting: their rows are discarded. Version 4 has today's tables.
    if (fromVersion >= 1 && fromVersion <= 3)
        database.executeStatements(QString::fromUtf8(kDropOldTables));
    if (fromVersion == 4)
        database.executeStatements(QString::fromUtf8(kDropDividendAdjustedRows));
    else
        database.executeStatements(QString::fromUtf8(kCreateTables));
    database.setUserVersion(toVersion);
}

std::optional<int64_t> CacheQuoteProvider::rowId(const EquityInfo& equity) const
{
    // Another connection may have deleted rows since (emptying the cache in another process), and SQLite gives a
    // later row the id of a deleted one: once another connection has written, the remembered ids are looked up
    // again rather than taken for another equity's row.
    const int64_t dataVersion = m_database->contentVersion().dataVersion;
    if (dataVersion != m_rowIdsDataVersion) {
        m_equityRowIdsById.clear();
        m_rowIdsDataVersion = dataVersion;
    }
    if (const auto it = m_equityRowIdsById.find(equity.id()); it != m_equityRowIdsById.end())
        return it->second;
    // Another connection to the file (another process's cache) may have stored the equity since this one last
    // looked: its rows are this cache's too.
    SQLiteResultSet row = m_database->executeQuery(
        QStringLiteral("SELECT id FROM equities WHERE identifier = ? LIMIT 1;"), {equity.id()});
    if (!row.next())
        return std::nullopt;
    const auto id = row.int64ForColumn(QStringLiteral("id"));
    if (id)
        m_equityRowIdsById[equity.id()] = *id;
    return id;
}

// MARK: Equities

std::shared_ptr<EquityInfo> CacheQuoteProvider::equityInfo(const QString& id)
{
    const std::shared_ptr<EquityInfo> equity = QuoteProvider::equityInfo(id);
    // Inline on the main thread; from elsewhere the main queue does the work, so the file has one thread.
    DispatchQueue::mainQueue()->sync([&] {
        // An equities row waiting to be emptied away is not read.
        if (equity->isAuthoritative() || !isOpen() || m_waitingChanges->emptyings > 0)
            return;
        try {
            SQLiteResultSet row =
                m_database->executeQuery(QStringLiteral("SELECT * FROM equities WHERE identifier = ? LIMIT 1;"), {id});
            if (row.next())
                populateEquity(*equity, row);
        } catch (...) {
            std::cout << "Error while fetching or updating equity " << visibleText(id).toStdString()
                      << " from cache: " << errorText(std::current_exception()) << std::endl;
        }
    });
    return equity;
}

void CacheQuoteProvider::populateEquity(EquityInfo& equity, const SQLiteResultSet& row)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    const auto symbol = row.textForColumn(QStringLiteral("symbol"));
    const auto currencyCode = row.textForColumn(QStringLiteral("currencyCode"));
    const auto timeZoneName = row.textForColumn(QStringLiteral("timeZoneName"));
    if (!symbol || !currencyCode || !timeZoneName)
        throw inconsistency("We should always have complete rows in the equities table.");

    const auto identifier = row.textForColumn(QStringLiteral("identifier"));
    if (!identifier || *identifier != equity.id())
        throw QuoteProviderError::dataInconsistency(QStringLiteral("Identifier for ") + visibleText(equity.symbol()) +
                                                    QStringLiteral(" has changed!"));

    if (const auto id = row.int64ForColumn(QStringLiteral("id")))
        m_equityRowIdsById[equity.id()] = *id;

    // The calendar falls back to UTC for a name it does not know; such a name is refused instead.
    const Calendar calendar(*timeZoneName);
    if (calendar.timeZoneId() != *timeZoneName)
        throw QuoteProviderError::unrecognizedTimeZone(*timeZoneName);
    equity.setCalendar(calendar);

    const auto currency = Currency::byCode(*currencyCode);
    if (!currency)
        throw QuoteProviderError::unsupportedCurrency(*currencyCode);

    equity.setCurrency(*currency);
    equity.setSymbol(*symbol);
    equity.setExchange(row.textForColumn(QStringLiteral("exchange")));
    equity.setName(row.textForColumn(QStringLiteral("name")));
    equity.setPreviousClosePrice(row.decimalForColumn(QStringLiteral("previousClosePrice")));
    equity.setRecentPrice(row.decimalForColumn(QStringLiteral("recentPrice")));
    equity.setRecentDate(row.dateForColumn(QStringLiteral("recentDate")));

    // The cache writes the period only from a valid range; a pair that runs backwards forms no range and
    // leaves the period as it was, like a missing one.
    const auto periodOpen = row.dateForColumn(QStringLiteral("recentPeriodOpenDate"));
    const auto periodClose = row.dateForColumn(QStringLiteral("recentPeriodCloseDate"));
    if (periodOpen && periodClose && *periodOpen <= *periodClose)
        equity.setRecentTradingPeriod(DateRange{*periodOpen, *periodClose});

    equity.setAuthoritative(true);
}

void CacheQuoteProvider::search(const QString& text, SearchCompletion completion)
{
    const auto equity = equityInfo(text);
    Equities found;
    if (equity->isAuthoritative())
        found.push_back(equity);
    DispatchQueue::globalQueue()->async([completion = std::move(completion), found = std::move(found)] {
        completion(Result<Equities>::success(found));
    });
}

void CacheQuoteProvider::refreshEquities(Equities equities, RefreshCompletion completion)
{
    std::exception_ptr failure;
    DispatchQueue::mainQueue()->sync([&] {
        try {
            for (const auto& equity : equities) {
                const auto id = readableRowId(*equity);
                if (!id)
                    continue;
                SQLiteResultSet row =
                    m_database->executeQuery(QStringLiteral("SELECT * FROM equities WHERE id = ? LIMIT 1;"), {*id});
                if (!row.next())
                    throw QuoteProviderError::notAvailable();
                populateEquity(*equity, row);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    });
    DispatchQueue::globalQueue()->async([completion = std::move(completion), failure] {
        completion(failure ? Result<void>::failure(failure) : Result<void>::success());
    });
}

void CacheQuoteProvider::storeEquity(const std::shared_ptr<EquityInfo>& equity)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    const int64_t id = QuoteCacheRows::writeEquity(*m_database, rowId(*equity), QuoteCacheRows::equity(*equity));
    m_equityRowIdsById[equity->id()] = id;
    adopt(equity);
}

void CacheQuoteProvider::adopt(const std::shared_ptr<EquityInfo>& equity)
{
    equitiesById()->set(equity->id(), equity);
    equity->setAuthoritative(true);
}

// MARK: Storing

void CacheQuoteProvider::storeFetchResult(const QuoteFetchResult& result, const QuoteQuery& query)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    const QuoteCacheRows::FetchResult rows = QuoteCacheRows::fetchResult(result, query);
    if (rows.isEmpty)
        return;
    m_database->performInTransaction([&] {
        // The equity row first, in the same transaction, so a failure leaves no half-stored answer.
        storeEquity(query.equity);
        const auto equityId = rowId(*query.equity);
        if (!equityId)
            throw inconsistency("Equity is missing row ID after caching.");
        QuoteCacheRows::writeFetchResult(
            *m_database, *equityId, rows,
            [this](int64_t id, int64_t intervalType, int64_t priceType, const DateRange& range) {
                addCoverage(id, intervalType, priceType, range);
            });
    });
}

void CacheQuoteProvider::addCoverage(int64_t equityId, int64_t intervalType, int64_t priceType,
                                     const DateRange& dateRange)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    QuoteCacheRows::mergeCoverage(*m_database, equityId, intervalType, priceType, dateRange);
}

void CacheQuoteProvider::storeSnapshotQuote(const std::shared_ptr<EquityInfo>& equity)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    const auto [result, query] = QuoteCacheRows::snapshot(equity);
    storeFetchResult(result, query);
}

void CacheQuoteProvider::deleteQuotesAndCoverage(const EquityInfo& equity)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    if (const auto id = rowId(equity))
        QuoteCacheRows::deleteQuotesAndCoverage(*m_database, *id);
}

// MARK: Writing without waiting

CacheQuoteProvider::WithoutWaiting::WithoutWaiting(const CacheQuoteProvider& cache)
    : m_database(cache.database()), m_timeout(m_database.busyTimeout())
{
    m_database.setBusyTimeout(std::chrono::milliseconds(0));
}

CacheQuoteProvider::WithoutWaiting::~WithoutWaiting()
{
    m_database.setBusyTimeout(m_timeout);
}

void CacheQuoteProvider::reportInUse(const SQLiteError& error)
{
    m_deferredWriter->reportInUse(error);
}

template <typename Now, typename Later>
CacheQuoteProvider::Written CacheQuoteProvider::writeWithoutWaiting(Now&& now, Later&& later)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    if (openingFailed())
        return Written::never;
    if (!m_deferredWriter->hasWaitingWrites()) {
        const WithoutWaiting withoutWaiting(*this);
        try {
            now();
            m_deferredWriter->noteWritten();
            return Written::now;
        } catch (const SQLiteError& error) {
            // Refused before anything was written: the write takes the lock first, and a refusal rolls it back.
            if (!error.isBusy())
                throw;
            reportInUse(error);
        }
    }
    LaterWrite write = later();
    if (write.write)
        m_deferredWriter->add(std::move(write.write), write.rows, write.kind, std::move(write.landed));
    return Written::later;
}

namespace {

// A fetch result's write, made of values alone, for the writer's connection, with its row count; none when the
// result stores nothing.
std::pair<QuoteCacheDeferredWriter::Write, size_t> laterFetchResultWrite(const QuoteFetchResult& result,
                                                                         const QuoteQuery& query)
{
    auto kept = std::make_shared<const QuoteFetchResult>(result);
    auto rows = std::make_shared<const QuoteCacheRows::FetchResult>(QuoteCacheRows::fetchResult(*kept, query));
    if (rows->isEmpty)
        return {};
    const size_t count = 1 + (rows->quotes ? rows->quotes->size() : 0) + (rows->events ? rows->events->size() : 0);
    return {[kept, rows, equity = QuoteCacheRows::equity(*query.equity)](SQLiteDatabase& database) {
                const int64_t id = QuoteCacheRows::writeEquity(
                    database, QuoteCacheRows::findEquityRowId(database, equity.identifier), equity);
                QuoteCacheRows::writeFetchResult(
                    database, id, *rows,
                    [&](int64_t equityId, int64_t intervalType, int64_t priceType, const DateRange& range) {
                        QuoteCacheRows::mergeCoverage(database, equityId, intervalType, priceType, range);
                    });
            },
            count};
}

} // namespace

CacheQuoteProvider::Written CacheQuoteProvider::storeEquityWithoutWaiting(const std::shared_ptr<EquityInfo>& equity)
{
    return writeWithoutWaiting(
        [&] { storeEquity(equity); },
        [&] {
            adopt(equity);
            return LaterWrite{[row = QuoteCacheRows::equity(*equity)](SQLiteDatabase& database) {
                                  QuoteCacheRows::writeEquity(
                                      database, QuoteCacheRows::findEquityRowId(database, row.identifier), row);
                              },
                              1};
        });
}

CacheQuoteProvider::Written CacheQuoteProvider::storeFetchResultWithoutWaiting(const QuoteFetchResult& result,
                                                                               const QuoteQuery& query)
{
    return writeWithoutWaiting([&] { storeFetchResult(result, query); },
                               [&] {
                                   auto [write, rows] = laterFetchResultWrite(result, query);
                                   if (write)
                                       adopt(query.equity);
                                   return LaterWrite{std::move(write), rows};
                               });
}

CacheQuoteProvider::Written
CacheQuoteProvider::storeSnapshotQuoteWithoutWaiting(const std::shared_ptr<EquityInfo>& equity)
{
    return writeWithoutWaiting([&] { storeSnapshotQuote(equity); },
                               [&] {
                                   const auto [result, query] = QuoteCacheRows::snapshot(equity);
                                   auto [write, rows] = laterFetchResultWrite(result, query);
                                   if (write)
                                       adopt(equity);
                                   return LaterWrite{std::move(write), rows};
                               });
}

CacheQuoteProvider::Written CacheQuoteProvider::deleteQuotesAndCoverageWithoutWaiting(const EquityInfo& equity)
{
    return writeWithoutWaiting(
        [&] { deleteQuotesAndCoverage(equity); },
        [&] {
            // Until the rows are gone, none of them is read.
            const QString identifier = equity.id();
            ++m_waitingChanges->deletions[identifier];
            return LaterWrite{[identifier](SQLiteDatabase& database) {
                                  if (const auto id = QuoteCacheRows::findEquityRowId(database, identifier))
                                      QuoteCacheRows::deleteQuotesAndCoverage(database, *id);
                              },
                              1, QuoteCacheDeferredWriter::Kind::deletion,
                              [weakChanges = std::weak_ptr<WaitingChanges>(m_waitingChanges), identifier](bool) {
                                  const auto changes = weakChanges.lock();
                                  if (!changes)
                                      return;
                                  if (const auto it = changes->deletions.find(identifier);
                                      it != changes->deletions.end() && --it->second == 0)
                                      changes->deletions.erase(it);
                              }};
        });
}

CacheQuoteProvider::Written CacheQuoteProvider::emptyWithoutWaiting()
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    if (const auto table = equitiesById()) {
        for (const auto& equity : table->values())
            table->remove(equity->id());
        table->prune();
    }
    m_equityRowIdsById.clear();
    return writeWithoutWaiting(
        [&] {
            m_database->performInTransaction([&] { m_database->executeStatements(QString::fromUtf8(kEmptyTables)); });
        },
        [&] {
            ++m_waitingChanges->emptyings;
            return LaterWrite{
                [](SQLiteDatabase& database) { database.executeStatements(QString::fromUtf8(kEmptyTables)); }, 1,
                QuoteCacheDeferredWriter::Kind::emptying,
                [weakChanges = std::weak_ptr<WaitingChanges>(m_waitingChanges)](bool) {
                    if (const auto changes = weakChanges.lock())
                        --changes->emptyings;
                }};
        });
}

std::size_t CacheQuoteProvider::stopWriting()
{
    return m_deferredWriter->stop();
}

} // namespace quorvel
