// The writes the quote cache leaves for later while another program holds its file's lock.

#include "QuoteCacheDeferredWriter.h"

#include "QuoteCacheTestSupport.h"
#include "SqliteShell.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quorvel;
using namespace quorvel::test;

// What waits is bounded: past the limit the oldest stores are skipped, which one line says, and the rest are
// written, in order, once the lock is free. A deletion or an emptying is never skipped, and an emptying drops the
// stores left before it, which it would undo. Tried with the sqlite3 shell holding the lock each way it can.
TEST(QuoteCacheDeferredWriter, PastTheLimitOnlyTheOldestStoresAreSkippedNeverADeletionOrAnEmptying)
{
    using Kind = QuoteCacheDeferredWriter::Kind;
    for (const char* hold :
         {"BEGIN IMMEDIATE;", "BEGIN EXCLUSIVE;", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;"}) {
        SCOPED_TRACE(hold);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("QuoteCache.sqlite3"));
        std::make_shared<CacheQuoteProvider>(file); // made, and closed again
        auto shell = std::make_unique<SqliteShell>(file, folder.filePath(QStringLiteral("shell.txt")));
        ASSERT_TRUE(shell->run(hold)) << shell->printed().toStdString();

        const auto writer = QuoteCacheDeferredWriter::create(file, QStringLiteral("PRAGMA foreign_keys = ON;"));
        // Each write records its name: the rows it stands for are only counted.
        const auto write = [](const char* name) {
            return [name](SQLiteDatabase& database) {
                database.executeUpdate(
                    QStringLiteral("INSERT INTO equities (identifier, symbol, currencyCode) VALUES (?, ?, 'USD')"),
                    {name, name});
            };
        };
        int landed = 0;
        const auto countLanded = [&](bool made) { landed += made ? 1 : 100; };
        const size_t half = QuoteCacheDeferredWriter::kMostWaitingRows / 2 + 1;
        testing::internal::CaptureStdout();
        writer->add(write("A"), 1);
        writer->add(write("emptied"), 1, Kind::emptying, countLanded); // drops A
        writer->add(write("deleted"), 1, Kind::deletion, countLanded); // a reload's deletion
        writer->add(write("B"), 401);                                  // its refetch
        writer->add(write("C"), half);
        writer->add(write("D"), half); // past the limit: B and C go, the emptying and the deletion stay
        writer->add(write("E"), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // each add has been taken in meanwhile
        EXPECT_TRUE(writer->hasWaitingWrites());
        EXPECT_EQ(landed, 0);
        shell.reset(); // lets go
        EXPECT_TRUE(spinUntil([&] { return !writer->hasWaitingWrites() && landed == 2; })) << landed;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Quote cache database has been in use by another program too long: older quotes are not stored\n");

        SQLiteDatabase reader(file);
        reader.setBusyTimeout(std::chrono::seconds(5)); // the writer may be closing its connection
        reader.open();
        SQLiteResultSet rows = reader.executeQuery(QStringLiteral("SELECT identifier FROM equities ORDER BY id"));
        QStringList written;
        while (rows.next())
            written << rows.textForColumn(QStringLiteral("identifier")).value_or(QString());
        EXPECT_EQ(written, (QStringList{"emptied", "deleted", "D", "E"}));
    }
}
