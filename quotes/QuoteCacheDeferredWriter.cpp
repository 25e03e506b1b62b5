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

void QuoteCacheDeferredWriter::add(Write write, std::size_t rows)
{
    ++m_waitingWrites;
    m_queue->async([self = shared_from_this(), write = std::move(write), rows]() mutable {
        self->m_waiting.push_back({std::move(write), rows});
        self->m_waitingRows += rows;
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
    // The newest write stays, however large: it is the one most worth keeping.
    while (m_waitingRows > kMostWaitingRows && m_waiting.size() > 1) {
        m_waitingRows -= m_waiting.front().rows;
        m_waiting.pop_front();
        --m_waitingWrites;
        skipped = true;
    }
    if (skipped && !m_reportedSkipping) {
        m_reportedSkipping = true;
        std::cout << "Quote cache database has been in use by another program too long: older quotes are not stored"
                  << std::endl;
    }
}

void QuoteCacheDeferredWriter::writeWaiting()
{
    m_isTryingAgainLater = false;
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
            m_waitingWrites -= m_waiting.size();
            m_waiting.clear();
            m_waitingRows = 0;
            return;
        }
    }
    while (!m_waiting.empty()) {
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
        }
        m_waitingRows -= m_waiting.front().rows;
        m_waiting.pop_front();
        --m_waitingWrites;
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
