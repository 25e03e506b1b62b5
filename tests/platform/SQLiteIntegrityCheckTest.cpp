#include "SQLiteIntegrityCheck.h"

#include "SQLiteDatabase.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <vector>

using namespace quorvel;

// Several checks run at once on their pool threads while the caller keeps reading a database of its own: each
// finds what its file holds, and a file SQLite cannot read is its error, handed over when asked.
TEST(SQLiteIntegrityCheck, ChecksItsFileOnAThreadOfItsOwnAndHandsOverWhatItFound)
{
    QTemporaryDir directory;
    const auto made = [&](const QString& name, const std::function<void(SQLiteDatabase&)>& fill) {
        const QString path = directory.filePath(name);
        SQLiteDatabase database(path);
        database.open();
        fill(database);
        EXPECT_TRUE(database.close());
        return path;
    };
    const auto table = [](SQLiteDatabase& database) {
        database.executeStatements("PRAGMA journal_mode = WAL; CREATE TABLE t (a, b); CREATE INDEX i ON t (a);"
                                   "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 5000) "
                                   "INSERT INTO t SELECT k, -k FROM n;");
    };
    // The index claims to index column b, which its rows never held.
    const auto damage = [&](SQLiteDatabase& database) {
        table(database);
        database.executeStatements("PRAGMA writable_schema = ON;"
                                   "UPDATE sqlite_master SET sql = 'CREATE INDEX i ON t (b)' WHERE name = 'i';");
    };
    const QString garbage = directory.filePath("Garbage.sqlite3");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    }

    struct Case {
        QString path;
        std::optional<QString> finding; // nothing: SQLite's error
    };
    const std::vector<Case> cases = {
        {made("Sound1.sqlite3", table), QString("ok")},
        {made("Damaged1.sqlite3", damage), QString("row 1 missing from index i")},
        {made("Sound2.sqlite3", table), QString("ok")},
        {garbage, std::nullopt},
        {made("Damaged2.sqlite3", damage), QString("row 1 missing from index i")},
    };
    std::vector<std::unique_ptr<SQLiteIntegrityCheck>> checks;
    for (const Case& c : cases)
        checks.push_back(std::make_unique<SQLiteIntegrityCheck>(c.path));
    SQLiteDatabase mine(directory.filePath("Mine.sqlite3"));
    mine.open();
    table(mine);
    for (int k = 0; k < 20; ++k)
        mine.executeQuery("SELECT sum(a) FROM t").next();
    for (size_t k = 0; k < cases.size(); ++k) {
        try {
            EXPECT_EQ(checks[k]->finding().toStdString(), cases[k].finding.value_or("<error>").toStdString()) << k;
        } catch (const SQLiteError& error) {
            EXPECT_FALSE(cases[k].finding) << k << ": " << error.what();
            EXPECT_EQ(error.code(), SQLITE_NOTADB) << k;
        }
        EXPECT_TRUE(checks[k]->isFinished()) << k;
    }
    // A check let go of before anyone asked waits for its end: its connection is closed, its log gone.
    checks.clear();
    const QString abandoned = cases[1].path;
    {
        SQLiteIntegrityCheck check(abandoned);
    }
    EXPECT_FALSE(QFile::exists(abandoned + "-wal"));
}
