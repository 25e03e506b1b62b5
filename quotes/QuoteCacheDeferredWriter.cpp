#include "QuoteCacheDeferredWriter.h"

#include "DescribedError.h"
#include "Dispatch.h"
#include "SQLiteDatabase.h"
#include "SQLiteError.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

namespace quorvel {

namespace {

// The writer may wait a little for the lock, being off the main thread, but not hold a pool thread for long: it
// tries again later instead, first soon, then less and less often.
constexpr std::chrono::milliseconds kBusyTimeout{250};
constexpr std::chrono::milliseconds kFirstRetryDelay{100};
constexpr std::chrono::milliseconds kLongestRetryDelay{2000};

std::string errorText(const std::exception_ptr& error)
{
    return describeError(error).value_or(QStringLiteral("unknown error")).toStdString();
}

bool isBusy(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SQLiteError& databaseError) {
        return databaseError.isBusy();
    } catch (...) {
        return false;
    }
}

} // namespace

std::shared_ptr<QuoteCacheDeferredWriter> QuoteCacheDeferredWriter::create(QString filePath, QString pragmas)
{
    return std::shared_ptr<QuoteCacheDeferredWriter>(
        new QuoteCacheDeferredWriter(std::move(filePath), std::move(pragmas)));
}

QuoteCacheDeferredWriter::QuoteCacheDeferredWriter(QString filePath, QString pragmas)
    : m_filePath(std::move(filePath)), m_pragmas(std::move(pragmas)),
      m_queue(DispatchQueue::create(QStringLiteral("vemtar.quorvel.CacheQuoteProvider.deferredWrites"))),
      m_retryDelay(kFirstRetryDelay)
{
}

void QuoteCacheDeferredWriter::add(Write write, std::size_t rows, Kind kind, Landed landed)
{
    ++m_waitingWrites;
    m_queue->async(
        [self = shared_from_this(), write = std::move(write), rows, kind, landed = std::move(landed)]() mutable {
            if (self->m_stopped) {
                --self->m_waitingWrites;
                return;
            }
            self->m_waiting.push_back({std::move(write), rows, kind, std::move(landed)});
            self->m_waitingRows += rows;
            if (kind == Kind::emptying)
                self->dropStoresBeforeTheLast();
            self->skipOldestPastTheLimit();
            // While a retry is due, the lock was held a moment ago: the retry writes this one too.
            if (!self->m_isTryingAgainLater)
                self->writeWaiting();
        });
}

void QuoteCacheDeferredWriter::reportInUse(const SQLiteError& error)
{
    if (m_reportedInUse.exchange(true))
        return;
    std::cout << "Quote cache database is in use by another program; what cannot be stored now is stored once it "
                 "is free: "
              << error.message().toStdString() << std::endl;
}

void QuoteCacheDeferredWriter::skipOldestPastTheLimit()
{
    bool skipped = false;
    // Only stores are skipped, the oldest first; the newest write stays, however large: it is the one most worth
    // keeping. Skipping one changes the order of none of the others.
    while (m_waitingRows > kMostWaitingRows && m_waiting.size() > 1) {
        const auto newest = std::prev(m_waiting.end());
        const auto oldestStore =
            std::find_if(m_waiting.begin(), newest, [](const Waiting& waiting) { return waiting.kind == Kind::store; });
        if (oldestStore == newest)
            break;
        m_waitingRows -= oldestStore->rows;
        m_waiting.erase(oldestStore);
        --m_waitingWrites;
        skipped = true;
    }
    if (skipped && !m_reportedSkipping) {
        m_reportedSkipping = true;
        std::cout << "Quote cache database has been in use by another program too long: older quotes are not stored"
                  << std::endl;
    }
}

void QuoteCacheDeferredWriter::dropStoresBeforeTheLast()
{
    // The emptying takes every row they would add away again.
    const auto last = std::prev(m_waiting.end());
    for (auto it = m_waiting.begin(); it != last;) {
        if (it->kind != Kind::store) {
            ++it;
            continue;
        }
        m_waitingRows -= it->rows;
        it = m_waiting.erase(it);
        --m_waitingWrites;
    }
}

void QuoteCacheDeferredWriter::finish(std::deque<Waiting>::iterator waiting, bool made)
{
    if (waiting->landed)
        DispatchQueue::mainQueue()->async([landed = std::move(waiting->landed), made] { landed(made); });
    m_waitingRows -= waiting->rows;
    m_waiting.erase(waiting);
    --m_waitingWrites;
}

std::size_t QuoteCacheDeferredWriter::stop()
{
    std::size_t writes = 0, rows = 0;
    m_queue->sync([&] {
        m_stopped = true;
        writes = m_waiting.size();
        rows = m_waitingRows;
        m_waitingWrites -= m_waiting.size();
        m_waiting.clear();
        m_waitingRows = 0;
        m_database.reset();
    });
    if (writes > 0)
        std::cout << "Quote cache database is still in use by another program: " << writes
                  << (writes == 1 ? " write" : " writes") << " of " << rows << (rows == 1 ? " row" : " rows")
                  << " left for later " << (writes == 1 ? "is" : "are") << " not stored" << std::endl;
    return writes;
}

void QuoteCacheDeferredWriter::writeWaiting()
{
    m_isTryingAgainLater = false;
    if (m_stopped)
        return;
    if (!m_database) {
        try {
            auto database = std::make_unique<SQLiteDatabase>(m_filePath);
            database->setBusyTimeout(kBusyTimeout);
            database->open();
            database->executeStatements(m_pragmas);
            m_database = std::move(database);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (isBusy(failure)) {
                tryAgainLater();
                return;
            }
            // A file that cannot be opened at all will not take the writes later either.
            std::cout << "Failed to store quotes in cache database: " << errorText(failure) << std::endl;
            while (!m_waiting.empty())
                finish(m_waiting.begin(), false);
            return;
        }
    }
    while (!m_waiting.empty()) {
        bool made = true;
        try {
            m_database->performInTransaction([&] { m_waiting.front().write(*m_database); });
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (isBusy(failure)) {
                tryAgainLater();
                return;
            }
            // Rolled back whole; the writes after it do not depend on it.
            std::cout << "Failed to store quotes in cache database: " << errorText(failure) << std::endl;
            made = false;
        }
        finish(m_waiting.begin(), made);
    }
    // Nothing waits: the connection goes, and a later lock is news again.
    m_database.reset();
    m_retryDelay = kFirstRetryDelay;
    m_reportedSkipping = false;
    noteWritten();
}

void QuoteCacheDeferredWriter::tryAgainLater()
{
    m_isTryingAgainLater = true;
    const auto delay = m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, kLongestRetryDelay);
    m_queue->asyncAfter(delay, [self = shared_from_this()] { self->writeWaiting(); });
}

} // namespace quorvel
