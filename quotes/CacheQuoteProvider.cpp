// The cache file itself (opening, migration, closing), its equities and everything it writes. The reading
// side (coverage analysis and cached reads) is in CacheQuoteProviderCoverage.cpp.
#include "CacheQuoteProvider.h"

#include "Calendar.h"
#include "Currency.h"
#include "DescribedError.h"
#include "Dispatch.h"
#include "QuoteCacheCodes.h"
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
#include <utility>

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

// Another copy of the application, or a tool, may use the file at the same time: a call waits this long for the
// lock it holds (a write of theirs takes milliseconds) before the cache gives up on it.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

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

// The eleven columns an equity row is written with, in the order of their names.
const char* const kEquityColumns = "(currencyCode, exchange, identifier, name, previousClosePrice, recentDate, "
                                   "recentPeriodCloseDate, recentPeriodOpenDate, recentPrice, symbol, timeZoneName)";
const char* const kEquityPlaceholders = "(?,?,?,?,?,?,?,?,?,?,?)";

// The integer significand column holds 18 digits whatever the amount.
constexpr int kStoredDividendDigits = 18;

QuoteProviderError inconsistency(const char* text)
{
    return QuoteProviderError::dataInconsistency(QString::fromUtf8(text));
}

bool isWholeSecond(Date date)
{
    return std::floor(date.secondsSince1970) == date.secondsSince1970;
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

// A dividend amount as the events table keeps it: a signed whole significand (at most 18 digits, so that it
// fits the integer column) and a power of ten.
std::pair<int64_t, int64_t> storedDividend(const Decimal& amount)
{
    Decimal stored = amount;
    const int digits = stored.significantDigits();
    if (digits > kStoredDividendDigits)
        stored = stored.rounded(-(stored.exponent() + digits - kStoredDividendDigits), Decimal::RoundingMode::plain);
    const auto magnitude = static_cast<int64_t>(stored.significand());
    return {stored.isNegative() ? -magnitude : magnitude, stored.exponent()};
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

CacheQuoteProvider::CacheQuoteProvider(const QString& filePath) : m_database(std::make_unique<SQLiteDatabase>(filePath))
{
    m_database->setBusyTimeout(kBusyTimeout);
    m_database->open();
    m_database->executeStatements(QString::fromUtf8(kPragmas));
    migrateIfNeeded();
    m_rowIdsDataVersion = m_database->contentVersion().dataVersion;
}

CacheQuoteProvider::~CacheQuoteProvider()
{
    if (!m_database->close())
        std::cout << "Failed to close cache database: " << m_database->lastErrorMessage().toStdString() << std::endl;
}

void CacheQuoteProvider::migrateIfNeeded()
{
    if (m_database->userVersion() >= currentSchemaVersion) // a later version is used as it stands
        return;
    m_database->performInTransaction([&] {
        // Read again under the write lock: another program opening the file at the same time may have migrated
        // it since.
        const uint32_t version = m_database->userVersion();
        if (version < currentSchemaVersion)
            migrate(version, currentSchemaVersion);
    });
}

void CacheQuoteProvider::migrate(uint32_t fromVersion, uint32_t toVersion)
{
    // Versions 1 to 3 kept nothing worth converting: their rows are discarded. Version 4 has today's tables.
    if (fromVersion >= 1 && fromVersion <= 3)
        m_database->executeStatements(QString::fromUtf8(kDropOldTables));
    if (fromVersion == 4)
        m_database->executeStatements(QString::fromUtf8(kDropDividendAdjustedRows));
    else
        m_database->executeStatements(QString::fromUtf8(kCreateTables));
    m_database->setUserVersion(toVersion);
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
        if (equity->isAuthoritative())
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
                const auto id = rowId(*equity);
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
    std::optional<int64_t> id = rowId(*equity);

    const auto period = equity->recentTradingPeriod();
    std::vector<SQLiteValue> values{
        equity->currency().code,
        equity->exchange(),
        equity->id(),
        equity->name(),
        equity->previousClosePrice(),
        equity->recentDate(),
        period ? SQLiteValue(period->upperBound) : SQLiteValue(),
        period ? SQLiteValue(period->lowerBound) : SQLiteValue(),
        equity->recentPrice(),
        equity->symbol(),
        equity->calendar().timeZoneId(),
    };
    const QString columns = QString::fromUtf8(kEquityColumns);
    const QString placeholders = QString::fromUtf8(kEquityPlaceholders);
    if (id) {
        values.emplace_back(*id);
        m_database->executeUpdate(QStringLiteral("UPDATE equities SET ") + columns + QStringLiteral(" = ") +
                                      placeholders + QStringLiteral(" WHERE id = ?;"),
                                  values);
    } else {
        m_database->executeUpdate(QStringLiteral("INSERT INTO equities ") + columns + QStringLiteral(" VALUES ") +
                                      placeholders + QStringLiteral(";"),
                                  values);
        id = m_database->lastInsertRowId();
    }

    m_equityRowIdsById[equity->id()] = *id;
    equitiesById()->set(equity->id(), equity);
    equity->setAuthoritative(true);
}

// MARK: Storing

void CacheQuoteProvider::storeFetchResult(const QuoteFetchResult& result, const QuoteQuery& query)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");

    // What the rows are stored under. Events carry one adjustment throughout: the query's for quote
    // subjects, the first event's for event subjects.
    int64_t intervalCode = QuoteCacheCodes::eventsInterval;
    PriceAdjustment eventPrices = PriceAdjustment::marketNominal;
    std::visit(
        [&](const auto& subject) {
            using Subject = std::decay_t<decltype(subject)>;
            if constexpr (std::is_same_v<Subject, QuoteQuery::Quotes>) {
                intervalCode = QuoteCacheCodes::intervalCode(subject.interval);
                eventPrices = subject.prices;
            } else if constexpr (std::is_same_v<Subject, QuoteQuery::CurrentPeriodQuotes>) {
                intervalCode = QuoteCacheCodes::intervalCode(QuoteInterval::oneMinute);
                eventPrices = PriceAdjustment::marketNominal;
            } else {
                intervalCode = QuoteCacheCodes::eventsInterval;
                if (result.events && !result.events->empty())
                    eventPrices = result.events->front().priceAdjustment;
            }
        },
        query.seeking);
    const int64_t priceType = QuoteCacheCodes::priceTypeCode(eventPrices);

    // An empty range, or one that runs backwards, holds nothing to store.
    const DateRange range = result.durableDateRange;
    if (range.isEmpty())
        return;
    if (!isWholeSecond(range.lowerBound) || !isWholeSecond(range.upperBound))
        throw inconsistency("Date range does not represent an integral number of seconds.");

    // The quotes wholly inside the range, by reference: answers run to hundreds of thousands of bars. A bar that
    // starts inside the range but runs past its end is not kept, so the quotes' coverage ends where it starts:
    // a read would otherwise find its span covered and take the missing bar for one that never was.
    std::optional<std::vector<const Quote*>> quotes;
    DateRange quoteRange = range;
    if (result.quotes) {
        for (const Quote& quote : *result.quotes) {
            if (!isWholeSecond(quote.fromDate) || !isWholeSecond(quote.toDate))
                throw inconsistency("Quote dates do not represent an integral number of seconds.");
            if (range.contains(quote.fromDate) && range.upperBound < quote.toDate)
                quoteRange.upperBound = std::min(quoteRange.upperBound, quote.fromDate);
        }
        quotes.emplace();
        quotes->reserve(result.quotes->size());
        for (const Quote& quote : *result.quotes)
            if (quoteRange.lowerBound <= quote.fromDate && quote.toDate <= quoteRange.upperBound)
                quotes->push_back(&quote);
    }

    std::optional<std::vector<EquityEvent>> events;
    if (result.events) {
        events.emplace();
        for (const EquityEvent& event : *result.events) {
            if (event.priceAdjustment != eventPrices)
                throw inconsistency("Events have heterogeneous price adjustments and/or do not match the query.");
            if (range.contains(event.date))
                events->push_back(event);
        }
    }

    m_database->performInTransaction([&] {
        // The equity row first, in the same transaction, so a failure leaves no half-stored answer.
        storeEquity(query.equity);
        const auto equityId = rowId(*query.equity);
        if (!equityId)
            throw inconsistency("Equity is missing row ID after caching.");
        if (quotes && !quoteRange.isEmpty()) {
            m_database->executeUpdate(QStringLiteral("DELETE FROM quotes\n"
                                                     "WHERE equityId = ?\n"
                                                     "AND intervalType = ?\n"
                                                     "AND fromDate >= ?\n"
                                                     "AND toDate <= ?\n"
                                                     "AND priceType = ?;"),
                                      {*equityId, intervalCode, quoteRange.lowerBound, quoteRange.upperBound,
                                       priceType});
            m_database->executeUpdates(
                QStringLiteral("INSERT INTO quotes\n"
                               "(equityId, fromDate, toDate, intervalType, priceType, open, close, low, high, "
                               "volume)\n"
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                quotes->size(), [&](size_t row, std::vector<SQLiteValue>& values) {
                    // Made in place: a list assigned would build and copy every value once more, per row.
                    const Quote& quote = *(*quotes)[row];
                    values.emplace_back(*equityId);
                    values.emplace_back(quote.fromDate);
                    values.emplace_back(quote.toDate);
                    values.emplace_back(intervalCode);
                    values.emplace_back(priceType);
                    values.emplace_back(quote.open);
                    values.emplace_back(quote.close);
                    values.emplace_back(quote.low);
                    values.emplace_back(quote.high);
                    values.emplace_back(quote.volume);
                });
            addCoverage(*equityId, intervalCode, priceType, quoteRange);
        }
        if (events) {
            m_database->executeUpdate(QStringLiteral("DELETE FROM events\n"
                                                     "WHERE equityId = ?\n"
                                                     "AND date >= ?\n"
                                                     "AND date < ?\n"
                                                     "AND priceType = ?;"),
                                      {*equityId, query.dateRange.lowerBound, query.dateRange.upperBound, priceType});
            for (const EquityEvent& event : *events) {
                std::vector<SQLiteValue> values{*equityId, event.date};
                if (const auto* split = std::get_if<EquityEvent::Split>(&event.kind)) {
                    values.insert(values.end(), {QuoteCacheCodes::splitEvent, priceType, split->ratio.numerator,
                                                 split->ratio.denominator});
                } else {
                    const auto [significand, exponent] =
                        storedDividend(std::get<EquityEvent::Dividend>(event.kind).amount);
                    values.insert(values.end(), {QuoteCacheCodes::dividendEvent, priceType, significand, exponent});
                }
                m_database->executeUpdate(QStringLiteral("INSERT INTO events\n"
                                                         "(equityId, date, eventType, priceType, value1, value2)\n"
                                                         "VALUES (?, ?, ?, ?, ?, ?)"),
                                          values);
            }
            addCoverage(*equityId, QuoteCacheCodes::eventsInterval, priceType, range);
        }
    });
}

void CacheQuoteProvider::addCoverage(int64_t equityId, int64_t intervalType, int64_t priceType,
                                     const DateRange& dateRange)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    // A backward range would merge into a row that claims what was never stored.
    if (dateRange.upperBound < dateRange.lowerBound)
        throw inconsistency("Coverage date range runs backwards.");

    Date mergedFrom = dateRange.lowerBound;
    Date mergedTo = dateRange.upperBound;
    std::vector<SQLiteValue> mergedIds;
    {
        SQLiteResultSet rows =
            m_database->executeQuery(QStringLiteral("SELECT * FROM coverage\n"
                                                    "WHERE equityId = ?\n"
                                                    "AND intervalType = ?\n"
                                                    "AND fromDate <= ?    -- starts at or before the query end\n"
                                                    "AND toDate >= ?      -- ends at or after the query start\n"
                                                    "AND priceType = ?\n"
                                                    "ORDER BY fromDate ASC, toDate ASC;"),
                                     {equityId, intervalType, dateRange.upperBound, dateRange.lowerBound, priceType});
        while (rows.next()) {
            const auto fromDate = rows.dateForColumn(QStringLiteral("fromDate"));
            const auto toDate = rows.dateForColumn(QStringLiteral("toDate"));
            if (!fromDate || !toDate)
                throw inconsistency("Missing dates in the coverage table.");
            if (*fromDate < mergedFrom)
                mergedFrom = *fromDate;
            if (*toDate >= mergedTo)
                mergedTo = *toDate;
            mergedIds.emplace_back(rows.int64ForColumn(QStringLiteral("id")));
        }
    }

    if (!mergedIds.empty()) {
        QStringList placeholders;
        for (size_t i = 0; i < mergedIds.size(); ++i)
            placeholders << QStringLiteral("?");
        m_database->executeUpdate(QStringLiteral("DELETE FROM coverage\nWHERE id IN (") +
                                      placeholders.join(QLatin1Char(',')) + QStringLiteral(");"),
                                  mergedIds);
    }
    m_database->executeUpdate(QStringLiteral("INSERT INTO coverage\n"
                                             "(equityId, intervalType, priceType, fromDate, toDate)\n"
                                             "VALUES (?, ?, ?, ?, ?)"),
                              {equityId, intervalType, priceType, mergedFrom, mergedTo});
}

void CacheQuoteProvider::storeSnapshotQuote(const std::shared_ptr<EquityInfo>& equity)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    const auto recentDate = equity->recentDate();
    const auto recentPrice = equity->recentPrice();
    if (!recentDate || !recentPrice)
        throw inconsistency("Equity is missing date and/or price for recent snapshot quote.");

    // The bar is the minute before the recent date: it starts at the latest earlier instant whose seconds,
    // in the equity's calendar, are zero.
    const Calendar calendar = equity->calendar();
    const Date wholeSecond(std::floor(recentDate->secondsSince1970));
    std::optional<Date> start;
    if (const auto second = calendar.components(wholeSecond).second) {
        Date candidate = wholeSecond.addingSeconds(-double(*second));
        if (!(candidate < *recentDate))
            candidate = candidate.addingSeconds(-60);
        start = candidate;
    }
    std::optional<Date> end;
    if (start) {
        DateComponents oneMinute;
        oneMinute.minute = 1;
        end = calendar.adding(oneMinute, *start);
    }
    if (!start || !end)
        throw inconsistency("Failed to construct date for a snapshot quote.");

    Quote quote;
    quote.fromDate = *start;
    quote.toDate = *end;
    quote.close = *recentPrice;
    quote.isPartial = true;

    QuoteFetchResult result;
    result.quotes = std::vector<Quote>{quote};
    result.prices = PriceAdjustment::marketNominalSnapshot;
    result.durableDateRange = DateRange{*start, *end};
    const QuoteQuery query{equity, result.durableDateRange,
                           QuoteQuery::Quotes{QuoteInterval::oneMinute, PriceAdjustment::marketNominalSnapshot}};
    storeFetchResult(result, query);
}

void CacheQuoteProvider::deleteQuotesAndCoverage(const EquityInfo& equity)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "CacheQuoteProvider", "the cache lives on the main thread");
    const auto id = rowId(equity);
    if (!id)
        return;
    for (const char* table : {"coverage", "quotes"})
        m_database->executeUpdate(
            QStringLiteral("DELETE FROM ") + QString::fromUtf8(table) + QStringLiteral("\nWHERE equityId = ?;"), {*id});
}

} // namespace quorvel
