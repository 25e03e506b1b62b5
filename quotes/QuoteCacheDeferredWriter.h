#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include <QString>

namespace quorvel {

class DispatchQueue;
class SQLiteDatabase;
class SQLiteError;

// Writes to the quote cache file what the cache could not write at once because another program held the file's
// write lock (a second copy of the application, a database browser, a backup tool), so that the window never waits
// for that program. The writes are made later, in the order they were left, each in a transaction of its own, on a
// serial queue of the writer's own through a connection of its own, which waits for the lock there and tries
// again, less and less often, until the lock is free. It lives on, held by the work it has left, after the cache
// that made it is gone, and closes its connection whenever nothing waits.
//
// What waits is bounded: past kMostWaitingRows rows the oldest stores are skipped. A store only adds rows the
// source gives again; a deletion (or an emptying, or the file's opening) is never skipped, or rows it should have
// taken away would stay, stale, and covered. An emptying makes the stores left before it needless: they are
// dropped when it is left. Standard output gets one line when writes begin to wait (until the cache is next
// written), one when some are skipped, and one at stop() naming what was not written.
//
// Made with create(); add() and the in-use report come from the cache's thread (the main thread), the rest is
// safe from any thread.
class QuoteCacheDeferredWriter : public std::enable_shared_from_this<QuoteCacheDeferredWriter> {
public:
    // One write, made inside a transaction of the writer's connection. Holds values only: it runs on the writer's
    // queue.
    using Write = std::function<void(SQLiteDatabase& database)>;
    // Called on the main queue once a write has been made (true) or has failed for good (false).
    using Landed = std::function<void(bool made)>;

    // What a write does, which decides whether it may be skipped.
    enum class Kind {
        store,    // adds or replaces rows: skipped past the limit or before an emptying
        deletion, // takes an equity's rows away: never skipped
        emptying, // takes every row away: never skipped, and drops the stores before it
        opening,  // creates or migrates the file's tables: never skipped, and first
    };

    // Rows that may wait at most (quotes, events and equity rows), about 30 MB of quotes.
    static constexpr std::size_t kMostWaitingRows = 200'000;

    static std::shared_ptr<QuoteCacheDeferredWriter> create(QString filePath, QString pragmas);

    // Leaves the write, of about `rows` rows, to be made after every write left before it.
    void add(Write write, std::size_t rows, Kind kind = Kind::store, Landed landed = {});
    // Whether writes left here are still to be made: a write made at once meanwhile would overtake them.
    bool hasWaitingWrites() const noexcept { return m_waitingWrites.load() > 0; }

    // Prints that the file is in use by another program, unless that was printed since the cache was last
    // written.
    void reportInUse(const SQLiteError& error);
    // The cache was written: a later lock is reported again.
    void noteWritten() noexcept { m_reportedInUse.store(false); }

    // Writes nothing more (the application quits): once the write being made, if any, is done, the writes still
    // waiting are dropped, and one line on standard output names how many, and how many rows, were not stored.
    // Returns the number of writes dropped. Waits for the writer's queue; never from one of its blocks.
    std::size_t stop();

private:
    struct Waiting {
        Write write;
        std::size_t rows = 0;
        Kind kind = Kind::store;
        Landed landed;
    };

    QuoteCacheDeferredWriter(QString filePath, QString pragmas);

    // On the writer's queue: makes the waiting writes in order, until the file is locked.
    void writeWaiting();
    void tryAgainLater();
    void skipOldestPastTheLimit();
    void dropStoresBeforeTheLast();
    // Takes the write out of the queue, and tells whoever waits for it whether it was made.
    void finish(std::deque<Waiting>::iterator waiting, bool made);

    const QString m_filePath;
    const QString m_pragmas;
    const std::shared_ptr<DispatchQueue> m_queue;
    std::atomic<std::size_t> m_waitingWrites = 0;
    std::atomic<bool> m_reportedInUse = false;

    // On the writer's queue only.
    std::unique_ptr<SQLiteDatabase> m_database;
    std::deque<Waiting> m_waiting;
    std::size_t m_waitingRows = 0;
    bool m_isTryingAgainLater = false;
    bool m_reportedSkipping = false;
    bool m_stopped = false;
    std::chrono::milliseconds m_retryDelay;
};

} // namespace quorvel
