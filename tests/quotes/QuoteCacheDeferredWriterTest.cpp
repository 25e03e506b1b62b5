// The writes the quote cache leaves for later while another program holds its file's lock.

#include "QuoteCacheDeferredWriter.h"

#include "QuoteCacheTestSupport.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quorvel;
using namespace quorvel::test;

// What waits is bounded: past the limit the oldest writes are skipped, which one line says, and the newer ones are
// written, in order, once the lock is free.
TEST(QuoteCacheDeferredWriter, WritesWaitingPastTheLimitSkipTheOldestSayingSoOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("QuoteCache.sqlite3"));
    const auto cache = std::make_shared<CacheQuoteProvider>(file);
    SQLiteDatabase other(file);
    other.open();
    other.beginTransaction(); // holds the write lock

    const auto writer = QuoteCacheDeferredWriter::create(file, QStringLiteral("PRAGMA foreign_keys = ON;"));
    const auto insert = [](const char* identifier) {
        return [identifier](SQLiteDatabase& database) {
            database.executeUpdate(
                QStringLiteral("INSERT INTO equities (identifier, symbol, currencyCode) VALUES (?, ?, 'USD')"),
                {identifier, identifier});
        };
    };
    const size_t half = QuoteCacheDeferredWriter::kMostWaitingRows / 2 + 1;
    testing::internal::CaptureStdout();
    writer->add(insert("A"), half);
    writer->add(insert("B"), half); // A and B together are past the limit
    writer->add(insert("C"), 1);
    writer->add(insert("D"), half);                               // B, C and D too
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // each add has been taken in meanwhile
    EXPECT_TRUE(writer->hasWaitingWrites());
    other.rollback();
    EXPECT_TRUE(spinUntil([&] { return !writer->hasWaitingWrites(); }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Quote cache database has been in use by another program too long: older quotes are not stored\n");

    SQLiteResultSet rows =
        cache->database().executeQuery(QStringLiteral("SELECT identifier FROM equities ORDER BY id"));
    QStringList written;
    while (rows.next())
        written << rows.textForColumn(QStringLiteral("identifier")).value_or(QString());
    EXPECT_EQ(written, (QStringList{"C", "D"}));
}
