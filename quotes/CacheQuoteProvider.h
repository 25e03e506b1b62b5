#pragma once

#include "DateRange.h"
#include "EquityInfo.h"
#include "QuoteFetchResult.h"
#include "QuoteProvider.h"
#include "QuoteQuery.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QString>

namespace quorvel {

class QuoteCacheDeferredWriter;
class SQLiteDatabase;
class SQLiteError;
class SQLiteResultSet;

// The quote provider that answers from the local quote cache, one SQLite file holding, per equity, its
// latest description, its price bars at each interval and price adjustment, its splits and dividends, and
// the coverage: the ranges over which the cache holds the source's complete answer, so that an empty
// answer can be told from a range never asked for.
//
// Threads: the cache has one connection and no lock; it lives on the main thread. The QuoteProvider
// operations do their reading on the main thread (inline when called there) and call their completions on
// the global queue. Its own operations below must be called on the main thread; a caller that receives an
// answer elsewhere writes it in one synchronous step on the main queue. What the ...WithoutWaiting writes leave
// for later is written on a queue of its own, through a second connection (QuoteCacheDeferredWriter).
//
// Made with std::make_shared, like every provider; creation throws when the file cannot be opened or
// migrated.
class CacheQuoteProvider : public QuoteProvider {
public:
    // How a query splits over the cache, the pieces tiling its range in date order.
    struct CoverageAnalysis {
        // Pieces the cache answers as they stand.
        std::vector<QuoteQuery> cachedQueries;
        // Pieces held only in another price adjustment; their subject names that adjustment, so reading them
        // gives rows for the caller's price adjuster to convert.
        std::vector<QuoteQuery> adjustableQueries;
        // Pieces the cache does not cover, with the query's own subject, for the source.
        std::vector<QuoteQuery> missingQueries;
    };

    // The schema version this code reads and writes. Version 5 has the tables of version 4; its rows adjusted
    // for dividends are scaled by each dividend's share of the close before it, where version 4 ones had
    // the dividends subtracted.
    static constexpr uint32_t currentSchemaVersion = 5;

    // The default cache file for a source provider: in the user's caches folder, named after the source's
    // class ("YahooQuoteProviderCache.sqlite3"). Creates the folder when it is missing.
    static QString defaultCacheURL(const QuoteProvider& sourceProvider);

    // Opens (creating it when missing) and migrates the cache file at the path. Throws the database's error
    // when the file cannot be opened, configured or migrated. Another program holding the file's lock (a second
    // copy of the application, a tool) is waited for a few milliseconds at most: past that, the file is opened and
    // migrated off the main thread once the lock is free (isOpen() says when), before any write left meanwhile.
    // Every call after, but the reads and writes below that do not wait, waits up to five seconds for that lock.
    explicit CacheQuoteProvider(const QString& filePath);
    ~CacheQuoteProvider() override;

    // The equity filled from its cached row when it is not authoritative yet. Never fails: a damaged row is
    // reported on standard output and the equity comes back as it was.
    std::shared_ptr<EquityInfo> equityInfo(const QString& id) override;
    // The text is taken as an exact identifier: the one equity with a cached row for it, or none.
    void search(const QString& text, SearchCompletion completion) override;
    // Refills the equities that have a row in the file from their rows; others are left alone.
    void refreshEquities(Equities equities, RefreshCompletion completion) override;
    // The cached rows of the query's own price adjustment (the adjuster is not used); an uncovered range
    // simply yields fewer rows.
    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster, FetchCompletion completion) override;
    // The intervals whose quotes the cache covers over the whole range, in any but the snapshot adjustment.
    std::unordered_set<QuoteInterval> availableIntervals(const std::shared_ptr<EquityInfo>& equity,
                                                         const DateRange& dateRange) const override;

    // Fills the equity from an equities row and marks it authoritative; remembers the row id first.
    virtual void populateEquity(EquityInfo& equity, const SQLiteResultSet& row);
    // The stored rows for the query in its own price adjustment; never consults coverage.
    virtual QuoteFetchResult cachedFetchResult(const QuoteQuery& query) const;
    // Inserts or rewrites the equity's row and registers the object under its identifier.
    virtual void storeEquity(const std::shared_ptr<EquityInfo>& equity);
    // Replaces what the cache holds over the result's durable range with the result's quotes and events,
    // and records the range as covered, in one transaction (the equity row is stored before it).
    virtual void storeFetchResult(const QuoteFetchResult& result, const QuoteQuery& query);
    // Keeps the equity's recent price as a one-minute snapshot bar.
    virtual void storeSnapshotQuote(const std::shared_ptr<EquityInfo>& equity);
    // Splits the query into cached, adjustable and missing pieces. Reads the coverage table only.
    virtual CoverageAnalysis analyzeCoverage(const QuoteQuery& query) const;
    // The end of the equity's event coverage when it forms one unbroken run; nothing otherwise.
    virtual std::optional<Date> coveredDateRange(const std::shared_ptr<EquityInfo>& equity) const;
    // Merges the range with the coverage rows of the same equity, interval and price type that it overlaps or
    // touches. Opens no transaction: the caller's write transaction holds it.
    virtual void addCoverage(int64_t equityId, int64_t intervalType, int64_t priceType, const DateRange& dateRange);
    // Deletes every quote and coverage row of the equity (its events and its row stay).
    virtual void deleteQuotesAndCoverage(const EquityInfo& equity);

    // Whether the file is open and at this code's schema. False while another program's lock keeps it from being
    // opened (it is then opened once the lock is free) and, with openingFailed(), for good when that failed.
    bool isOpen() const;
    bool openingFailed() const;
    // Calls `opened` on the main queue once the file has been opened (true) or its opening has failed (false); soon
    // after the call when it is open already.
    void whenOpened(std::function<void(bool opened)> opened);
    // Whether the file's rows may be read for the equity: not before the file is open, nor while a deletion of the
    // equity's quotes (or an emptying of the cache) waits for another program's lock, as the rows still there are
    // stale. The reads of the joined provider and of the cache's own provider operations then read nothing of the
    // equity; the joined provider asks the source instead. Main thread.
    bool isReadable(const EquityInfo& equity) const;

    // The writes of a caller on the main thread, which must not wait for another program (the window would
    // freeze): each is made at once, through the operation above, without waiting for another connection's lock,
    // unless writes left for later still wait (it would overtake them); when it cannot be made at once, or
    // another program holds the file's lock, it is left for later, written off the main thread in the order
    // left once the lock is free, and one line on standard output says so until the cache is next written.
    // Another failure is thrown, as by the operation above. An equity whose row is left for later is registered
    // and authoritative at once, as if stored. While a deletion (or an emptying) waits, the rows it deletes are
    // not read (isReadable). When the file could not be opened at all, nothing is written (never).
    enum class Written { now, later, never };
    Written storeEquityWithoutWaiting(const std::shared_ptr<EquityInfo>& equity);
    Written storeFetchResultWithoutWaiting(const QuoteFetchResult& result, const QuoteQuery& query);
    Written storeSnapshotQuoteWithoutWaiting(const std::shared_ptr<EquityInfo>& equity);
    Written deleteQuotesAndCoverageWithoutWaiting(const EquityInfo& equity);
    // Empties the cache (the application's Empty Quote Cache): forgets every equity and row id, and deletes every
    // row of the four tables in one transaction, at once or, through the same queue, after the writes left before
    // it (which it makes needless, so they are dropped) and before any write after it. Until it is made nothing is
    // read from the file. Throws the database's error when the rows cannot be deleted for another reason.
    Written emptyWithoutWaiting();
    // The application quits: nothing more is written, and the writes still waiting for another program's lock are
    // dropped, saying so on standard output (QuoteCacheDeferredWriter::stop). Returns how many were dropped.
    std::size_t stopWriting();
    // Says, once until the cache is next written, that another program keeps the file locked: for a caller that
    // takes a read refused by the lock for a miss.
    void reportInUse(const SQLiteError& error);

    // While it lives, calls on the cache's connection fail at once with the database's busy error on another
    // connection's lock instead of waiting for it. Main thread.
    class WithoutWaiting {
    public:
        explicit WithoutWaiting(const CacheQuoteProvider& cache);
        ~WithoutWaiting();
        WithoutWaiting(const WithoutWaiting&) = delete;
        WithoutWaiting& operator=(const WithoutWaiting&) = delete;

    private:
        SQLiteDatabase& m_database;
        const std::chrono::milliseconds m_timeout;
    };

    // The equities row id of each equity stored or read in this run, by identifier; an equity missing here
    // is looked up in the file when it is needed, and every id once another connection has written the file.
    // Emptying the cache resets it.
    std::unordered_map<QString, int64_t>& equityRowIdsById() { return m_equityRowIdsById; }
    // The cache's one connection.
    SQLiteDatabase& database() const { return *m_database; }

private:
    struct WaitingChanges;
    struct LaterWrite;

    static void migrateIfNeeded(SQLiteDatabase& database);
    static void migrate(SQLiteDatabase& database, uint32_t fromVersion, uint32_t toVersion);
    // Leaves opening and migrating the file to the writer, the lock being held by another program.
    void openLater(const SQLiteError& error);
    // The equity's row id for a read: none while the equity's rows are not readable.
    std::optional<int64_t> readableRowId(const EquityInfo& equity) const;
    // The equity's row id, from the memo while no other connection has written the file, or else from the
    // file (remembered when found). Throws the database's error.
    std::optional<int64_t> rowId(const EquityInfo& equity) const;
    // Makes the write at once without waiting, or leaves `later()` (a write and its row count) for later.
    template <typename Now, typename Later> Written writeWithoutWaiting(Now&& now, Later&& later);
    // Registers the equity and marks it authoritative, as storing it does.
    void adopt(const std::shared_ptr<EquityInfo>& equity);

    // Filled and emptied by reads too, hence mutable.
    mutable std::unordered_map<QString, int64_t> m_equityRowIdsById;
    // The file's data version the memo holds for: other connections' commits move it on.
    mutable int64_t m_rowIdsDataVersion = 0;
    std::unique_ptr<SQLiteDatabase> m_database;
    std::shared_ptr<QuoteCacheDeferredWriter> m_deferredWriter;
    // The opening, deletions and emptyings left to the writer and not yet made; shared with the notices of their
    // landing, which may come after the cache is gone. Main thread only.
    const std::shared_ptr<WaitingChanges> m_waitingChanges;
};

} // namespace quorvel
