// Packages the application did not write as they are: a log of changes beside the database (SQLite's
// write-ahead log or rollback journal, of another database or of an older state of this one), a damaged
// database, general properties that are no text. Each is refused at open, naming the package and the item,
// before anything is read into memory; what opens, packages the application saved among them, opens with every
// entry and saves a database that passes SQLite's integrity check.

#include "WorkspaceTestSupport.h"

#include "BasicTransaction.h"
#include "CompressedBytes.h"
#include "DescribedError.h"
#include "LedgerGenerator.h"
#include "Portfolio.h"
#include "PortfolioTransaction.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"
#include "StoredPortfolioManager.h"
#include "WorkspaceDocumentError.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>

using namespace quorvel;
using namespace quorvel::test;

static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Error = WorkspaceDocument::Error;

const QString kDatabase = "LocalPortfolios.sqlite3";

class DamagedPackagesTest : public WorkspaceTest {
protected:
    // A package the application saved, holding one portfolio of that name with `count` generated entries.
    QString savedWorkspace(const QString& name, const QString& portfolioName, size_t count, uint64_t seed)
    {
        const auto document = controller().newDocument();
        auto& manager = dynamic_cast<StoredPortfolioManager&>(*document->model()->portfolioManagers.at(0));
        addPortfolio(manager, portfolioName, count, seed);
        document->model()->portfolios = manager.portfolios();
        const QString package = path(name);
        controller().saveDocumentAs(document, package);
        controller().closeDocument(document);
        return package;
    }

    void addPortfolio(StoredPortfolioManager& manager, const QString& name, size_t count, uint64_t seed)
    {
        LedgerGenerator::Options options;
        options.seed = seed;
        options.transactionCount = count;
        options.equityCount = 6;
        options.firstYear = 2016;
        options.years = 6;
        const auto ledger = LedgerGenerator(m_provider).generate(options);
        const auto portfolio = manager.createPortfolio(ledger.primaryCurrency);
        portfolio->name = name;
        portfolio->usesCashAccounts = ledger.usesCashAccounts;
        manager.updatePortfolio(portfolio);
        manager.addTransactions(ledger.transactions, portfolio, nullptr);
    }

    // A copy of the package's database in a scratch folder, opened as the application opens it (write-ahead
    // log, exclusive lock); `whileOpen` changes it and takes what it needs of the files meanwhile.
    void changeCopyOf(const QString& package, const QString& copyName,
                      const std::function<void(StoredPortfolioManager&, const QString& copy)>& whileOpen)
    {
        const QString copy = scratch(copyName);
        ASSERT_TRUE(QFile::copy(package + "/" + kDatabase, copy));
        const auto manager = StoredPortfolioManager::open(m_provider, copy);
        whileOpen(*manager, copy);
    }

    // A copy of the database file in the scratch folder, opened by a plain SQLite connection (no exclusive lock,
    // SQLite's own journal mode) for `body`.
    void withPlainConnection(const QByteArray& databaseFile, const QString& copyName,
                             const std::function<void(SQLiteDatabase&, const QString& copy)>& body)
    {
        const QString copy = scratch(copyName);
        writeFile(copy, databaseFile);
        SQLiteDatabase database(copy);
        database.open();
        body(database, copy);
    }

    QString scratch(const QString& name)
    {
        const QString folder = path("scratch");
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder + "/" + name;
    }

    // SQLite's first finding about the database file, "ok" when it has none; read from a copy, so that the
    // connection leaves nothing beside the file itself.
    QString integrityOf(const QString& databaseFile)
    {
        const QString copy = scratch(QString("checked-%1.sqlite3").arg(++m_checks));
        EXPECT_TRUE(QFile::copy(databaseFile, copy));
        SQLiteDatabase database(copy);
        database.open();
        SQLiteResultSet result = database.executeQuery("PRAGMA integrity_check(1);");
        return result.next() ? result.textForColumn(0).value_or("<null>") : "<no answer>";
    }

    // A package holding the good package's items with these put in or in place (an empty name removes).
    QString packageLike(const QString& good, const QString& name, const std::map<QString, QByteArray>& items)
    {
        const QString package = path(name);
        EXPECT_TRUE(QDir().mkpath(package));
        for (const auto& [item, bytes] : contents(good))
            writeFile(package + "/" + item, bytes);
        for (const auto& [item, bytes] : items)
            writeFile(package + "/" + item, bytes);
        return package;
    }

    int m_checks = 0;
};

QByteArray gzipOfZeros(qint64 size)
{
    QProcess gzip;
    gzip.start("sh", {"-c", QString("head -c %1 /dev/zero | gzip -c").arg(size)});
    EXPECT_TRUE(gzip.waitForFinished(60'000));
    return gzip.readAllStandardOutput();
}

// Runs the statements in SQLite's own shell on the file; returns what it prints.
QString sqliteShell(const QString& file, const QString& statements)
{
    QProcess shell;
    shell.start("sqlite3", {"-bail", "-batch", file});
    shell.write(statements.toUtf8());
    shell.closeWriteChannel();
    EXPECT_TRUE(shell.waitForFinished(60'000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// Runs the statements in SQLite's own shell on the file and kills the shell once they have run, as a process that
// ends in the middle of its work ends: what it wrote stays as it was written, and nothing more is written.
void killShellAfter(const QString& file, const QString& statements)
{
    QProcess shell;
    shell.start("sqlite3", {"-batch", file});
    ASSERT_TRUE(shell.waitForStarted(30'000));
    shell.write((statements + "\nSELECT 'ran';\n").toUtf8());
    QByteArray printed;
    while (!printed.contains("ran") && shell.state() == QProcess::Running)
        if (shell.waitForReadyRead(30'000))
            printed += shell.readAllStandardOutput();
    ASSERT_TRUE(printed.contains("ran")) << printed.toStdString() << shell.readAllStandardError().toStdString();
    shell.kill();
    ASSERT_TRUE(shell.waitForFinished(30'000));
}

// The number of rows of every table of the database, by table name.
std::map<QString, int64_t> rowCounts(SQLiteDatabase& database)
{
    QStringList tables;
    {
        SQLiteResultSet names = database.executeQuery("SELECT name FROM sqlite_master WHERE type = 'table';");
        while (names.next())
            tables << names.textForColumn(0).value_or("");
    }
    std::map<QString, int64_t> counts;
    for (const QString& table : tables) {
        SQLiteResultSet count = database.executeQuery("SELECT count(*) FROM \"" + table + "\";");
        counts[table] = count.next() ? count.int64ForColumn(0).value_or(-1) : -1;
    }
    return counts;
}

} // namespace

TEST_F(DamagedPackagesTest, ALogBesideTheDatabaseOrADamagedFileIsRefusedAndWhatOpensSavesASoundDatabase)
{
    const QString temporary = path("tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    const TemporaryDirectoryOverride override(temporary);

    const QString home = savedWorkspace("Home.quorvel", "Home Portfolio", 200, 7);
    const QString other = savedWorkspace("Other.quorvel", "Foreign Portfolio", 150, 99);

    // The write-ahead log of another database, which a syncing tool put beside ours.
    QByteArray foreignLog;
    changeCopyOf(other, "Other.sqlite3", [&](StoredPortfolioManager& manager, const QString& copy) {
        const auto& portfolio = manager.portfolios().front();
        portfolio->name = "Foreign Portfolio, renamed";
        manager.updatePortfolio(portfolio);
        manager.deleteTransactions({portfolio->transactions().back()}, portfolio, nullptr);
        foreignLog = readFile(copy + "-wal");
    });
    // An older log of our own database: taken in the middle of a change, after which the database went on.
    QByteArray staleLog;
    QByteArray laterDatabase;
    changeCopyOf(home, "Stale.sqlite3", [&](StoredPortfolioManager& manager, const QString& copy) {
        addPortfolio(manager, "Home Portfolio 2", 69, 8);
        staleLog = readFile(copy + "-wal");
        manager.deletePortfolio(manager.portfolios().back());
        const auto& first = manager.portfolios().front();
        const auto& ledger = first->transactions();
        manager.deleteTransactions({ledger.end() - 20, ledger.end()}, first, nullptr);
        manager.compact();
        laterDatabase = readFile(copy);
    });
    const QByteArray homeDatabase = readFile(home + "/" + kDatabase);
    // A rollback journal left by a change that never finished, with the database as far as the change had written
    // it (a cache too small for the change makes SQLite write it before the commit).
    QByteArray journal;
    QByteArray halfWrittenDatabase;
    withPlainConnection(homeDatabase, "Journal.sqlite3", [&](SQLiteDatabase& database, const QString& copy) {
        database.executeStatements("PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2;");
        database.beginTransaction();
        database.executeStatements("UPDATE portfolios SET name = 'Half changed'; DELETE FROM transactions "
                                   "WHERE id % 2 = 0;");
        journal = readFile(copy + "-journal");
        halfWrittenDatabase = readFile(copy);
        database.rollback();
    });
    ASSERT_TRUE(journal.startsWith(QByteArray::fromHex("d9d505f920a163d7"))) << "the change was not written yet";
    // The same left by a process killed in the middle of the change: the database file holds the change half
    // written, and the journal the pages that undo it, which SQLite plays back when it opens the two together.
    const QString killedInChange = scratch("KilledInChange.sqlite3");
    writeFile(killedInChange, homeDatabase);
    killShellAfter(killedInChange, "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2; BEGIN; UPDATE portfolios SET "
                                   "name = 'Half changed'; DELETE FROM transactions WHERE id % 2 = 0;");
    const QByteArray killedJournal = readFile(killedInChange + "-journal");
    const QByteArray halfChangedDatabase = readFile(killedInChange);
    ASSERT_TRUE(killedJournal.startsWith(QByteArray::fromHex("d9d505f920a163d7"))) << "no change left unfinished";
    ASSERT_NE(halfChangedDatabase, homeDatabase) << "the change was not written yet";
    {
        const QString rolledBack = scratch("RolledBack.sqlite3");
        writeFile(rolledBack, halfChangedDatabase);
        writeFile(rolledBack + "-journal", killedJournal);
        ASSERT_EQ(sqliteShell(rolledBack, "SELECT name FROM portfolios;"), "Home Portfolio");
        ASSERT_EQ(integrityOf(rolledBack), "ok");
    }
    // A process killed after it committed changes into a write-ahead log: the database file stands as it was
    // before them, and SQLite reads them from the log.
    const QString killedAfterCommit = scratch("KilledAfterCommit.sqlite3");
    writeFile(killedAfterCommit, homeDatabase);
    killShellAfter(killedAfterCommit, "PRAGMA journal_mode = WAL; UPDATE portfolios SET name = 'Committed';");
    const QByteArray killedLog = readFile(killedAfterCommit + "-wal");
    const QByteArray killedLogIndex = readFile(killedAfterCommit + "-shm");
    const QByteArray beforeTheLog = readFile(killedAfterCommit);
    ASSERT_GE(killedLog.size(), 32 + 24 + 4096) << "the log holds no frame";
    ASSERT_EQ(sqliteShell(killedAfterCommit, "SELECT name FROM portfolios;"), "Committed");
    // The shared-memory index of a log, which SQLite makes when a database is opened without exclusive lock.
    QByteArray logIndex;
    withPlainConnection(homeDatabase, "Shared.sqlite3", [&](SQLiteDatabase& database, const QString& copy) {
        database.executeStatements("PRAGMA journal_mode = WAL; SELECT count(*) FROM transactions;");
        logIndex = readFile(copy + "-shm");
    });
    // The later database with the stale log applied to it elsewhere (a syncing tool merging the two): pages of
    // two states, which SQLite reads without complaint but its integrity check finds wrong.
    QByteArray damagedDatabase;
    writeFile(scratch("Damaged.sqlite3-wal"), staleLog);
    withPlainConnection(laterDatabase, "Damaged.sqlite3", [&](SQLiteDatabase& database, const QString& copy) {
        database.executeStatements("SELECT count(*) FROM sqlite_master;"); // reads the log
        database.checkpoint(SQLiteDatabase::CheckpointMode::truncate);
        ASSERT_TRUE(database.close());
        damagedDatabase = readFile(copy);
    });
    // A row the application never writes: the messages name the package's item, not the working copy.
    QByteArray oddFactorDatabase;
    withPlainConnection(homeDatabase, "OddFactor.sqlite3", [&](SQLiteDatabase& database, const QString& copy) {
        database.executeStatements("UPDATE portfolios SET sharesFactor = 3;");
        ASSERT_TRUE(database.close());
        oddFactorDatabase = readFile(copy);
    });
    // A log whose transaction a checkpoint has copied into the database already, taken together with the database;
    // and the same log with the database as it stood before the checkpoint, just as long, which the log changes.
    QByteArray checkpointedLog;
    QByteArray checkpointedDatabase;
    QByteArray uncheckpointedDatabase;
    withPlainConnection(homeDatabase, "Checkpointed.sqlite3", [&](SQLiteDatabase& database, const QString& copy) {
        database.executeStatements("PRAGMA journal_mode = WAL; UPDATE portfolios SET name = 'Checkpointed';");
        uncheckpointedDatabase = readFile(copy);
        database.checkpoint(SQLiteDatabase::CheckpointMode::full);
        checkpointedLog = readFile(copy + "-wal");
        checkpointedDatabase = readFile(copy);
    });
    ASSERT_GE(checkpointedLog.size(), 32 + 24 + 4096) << "the log holds no frame";
    ASSERT_EQ(uncheckpointedDatabase.size(), checkpointedDatabase.size());
    ASSERT_NE(uncheckpointedDatabase, checkpointedDatabase);
    // A journal whose header its commit zeroed, as SQLite's persistent journal mode leaves it.
    QByteArray zeroedJournal;
    withPlainConnection(homeDatabase, "Persist.sqlite3", [&](SQLiteDatabase& database, const QString& copy) {
        database.executeStatements("PRAGMA journal_mode = PERSIST; UPDATE portfolios SET name = 'Zeroed';");
        zeroedJournal = readFile(copy + "-journal");
    });
    ASSERT_TRUE(zeroedJournal.startsWith(QByteArray(8, '\0')) && zeroedJournal.count('\0') < zeroedJournal.size());
    // An index whose entries are those of other rows than its declaration says (built while the schema claimed
    // another column), which nothing reads as the workspace opens: only the integrity check finds it.
    QByteArray misindexedDatabase;
    withPlainConnection(homeDatabase, "Misindexed.sqlite3", [&](SQLiteDatabase& database, const QString& copy) {
        const QString redeclare = "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX "
                                  "transactionSettlementDateIndex ON transactions (%1)' WHERE name = "
                                  "'transactionSettlementDateIndex'; PRAGMA writable_schema = OFF;";
        database.executeStatements(redeclare.arg("tradeDate"));
        ASSERT_TRUE(database.close());
        SQLiteDatabase reopened(copy);
        reopened.open();
        reopened.executeStatements("REINDEX transactionSettlementDateIndex;" + redeclare.arg("settlementDate"));
        ASSERT_TRUE(reopened.close());
        misindexedDatabase = readFile(copy);
    });
    for (const QByteArray* made :
         {&foreignLog, &staleLog, &journal, &logIndex, &damagedDatabase, &oddFactorDatabase, &misindexedDatabase})
        ASSERT_GT(made->size(), 0);
    const QString damage = integrityOf(scratch("Damaged.sqlite3"));
    ASSERT_NE(damage, "ok") << "the stale log did not damage the database";
    const QString misindexing = integrityOf(scratch("Misindexed.sqlite3"));
    ASSERT_NE(misindexing, "ok") << "the index holds its own rows";

    const QByteArray gzipBomb = gzipOfZeros(64 << 20);
    ASSERT_TRUE(gzipBomb.startsWith("\x1f\x8b")) << gzipBomb.size();
    const QByteArray zlibProperties = compressedByPython("zlib", readFile(home + "/General.json"));

    const auto copyOf = [](const QString& package) {
        return package.chopped(QString(".quorvel").size()) + " (with its log).quorvel";
    };
    const auto because = [](const QString& package, const QString& reason) {
        return "The workspace “" + package + "” could not be opened because " + reason;
    };
    const auto logRefusal = [&](const QString& package, const QString& item, const QString& kind) {
        return because(package, "its item “" + item +
                                    "” holds changes to its portfolio database “LocalPortfolios.sqlite3” that were "
                                    "never written into the database: it is the database's " +
                                    kind +
                                    ", left beside it by a program that had the database open, or by a copy taken "
                                    "while it was open. The changes may belong to another database or to an older "
                                    "state of this one, so they are not applied. Removing the item opens the "
                                    "workspace with its database as it stands and loses those changes for good. To "
                                    "keep them, have SQLite write them into a copy of the workspace by running cp -R '" +
                                    package + "' '" + copyOf(package) + "' && sqlite3 '" + copyOf(package) + "/" +
                                    kDatabase +
                                    "' 'PRAGMA wal_checkpoint(TRUNCATE);' in a terminal, then open the copy “" +
                                    copyOf(package) +
                                    "” and check its portfolios; this workspace stays as it is whatever the item "
                                    "holds.");
    };
    const auto journalRefusal = [&](const QString& package) {
        return because(package, "its item “LocalPortfolios.sqlite3-journal” is the rollback journal of its portfolio "
                                "database “LocalPortfolios.sqlite3”, left by a change to the database that never "
                                "finished: the database may hold that change half written, and the journal holds the "
                                "pages that undo it. The journal may belong to another database or to an older state "
                                "of this one, so it is not played back, and the database is not opened without it. "
                                "Keep the item beside the database, since removing it would leave the change half "
                                "written, and open a copy of the workspace saved before the change.");
    };
    const auto propertiesRefusal = [&](const QString& package, const QString& what) {
        return because(package, "its general properties “General.json” could not be read. " + what +
                                    " Correct the file, or remove it to open the workspace without its watchlist and "
                                    "scenario settings.");
    };

    struct Case {
        const char* name;
        std::map<QString, QByteArray> items;
        std::function<QString(const QString& package)> refusal; // null: the package opens
        QStringList portfolios{};                               // what opens: its portfolios' names
        size_t entries = 0;                                     // and the first one's number of entries
    };
    const std::vector<Case> cases = {
        {"ForeignLog",
         {{kDatabase + "-wal", foreignLog}},
         [&](const QString& p) { return logRefusal(p, kDatabase + "-wal", "write-ahead log"); }},
        {"StaleLog",
         {{kDatabase, laterDatabase}, {kDatabase + "-wal", staleLog}},
         [&](const QString& p) { return logRefusal(p, kDatabase + "-wal", "write-ahead log"); }},
        {"UncheckpointedLog",
         {{kDatabase, uncheckpointedDatabase}, {kDatabase + "-wal", checkpointedLog}},
         [&](const QString& p) { return logRefusal(p, kDatabase + "-wal", "write-ahead log"); }},
        {"Journal", {{kDatabase, halfWrittenDatabase}, {kDatabase + "-journal", journal}}, journalRefusal},
        {"KilledInChange", {{kDatabase, halfChangedDatabase}, {kDatabase + "-journal", killedJournal}}, journalRefusal},
        {"KilledAfterCommit",
         {{kDatabase, beforeTheLog}, {kDatabase + "-wal", killedLog}, {kDatabase + "-shm", killedLogIndex}},
         [&](const QString& p) { return logRefusal(p, kDatabase + "-wal", "write-ahead log"); }},
        {"DamagedDatabase",
         {{kDatabase, damagedDatabase}},
         [&](const QString& p) {
             return because(p, "its portfolio database “LocalPortfolios.sqlite3” is damaged (SQLite reports: " +
                                   damage + "). Open a copy of the workspace saved before the damage.");
         }},
        {"MisindexedDatabase",
         {{kDatabase, misindexedDatabase}},
         [&](const QString& p) {
             return because(p, "its portfolio database “LocalPortfolios.sqlite3” is damaged (SQLite reports: " +
                                   misindexing + "). Open a copy of the workspace saved before the damage.");
         }},
        {"OddShareFactor",
         {{kDatabase, oddFactorDatabase}},
         [&](const QString& p) {
             return because(p, "its portfolio database “LocalPortfolios.sqlite3” holds data that cannot be read. The "
                               "portfolio database “LocalPortfolios.sqlite3” of the workspace “" +
                                   p +
                                   "” holds the portfolio “Home Portfolio” (row 1 of portfolios) whose share factor 3 "
                                   "is not 1 or a larger power of ten up to 10^18.");
         }},
        {"GzipBomb",
         {{"General.json", gzipBomb}},
         [&](const QString& p) {
             return propertiesRefusal(p, "The data is gzip-compressed, not JSON text: Quorvel does not read "
                                         "compressed data.");
         }},
        {"ZlibProperties",
         {{"General.json", zlibProperties}},
         [&](const QString& p) {
             return propertiesRefusal(p, "The data is zlib-compressed, not JSON text: Quorvel does not read "
                                         "compressed data.");
         }},
        {"GzipDatabase",
         {{kDatabase, gzipOf(homeDatabase)}},
         [&](const QString& p) {
             return because(p, "its portfolio database “LocalPortfolios.sqlite3” is gzip-compressed, not an SQLite "
                               "database: Quorvel does not read compressed data.");
         }},
        {"BinaryProperties",
         {{"General.json", damagedDatabase}},
         [&](const QString& p) {
             return propertiesRefusal(p, "The file holds binary data (NUL bytes, which text never holds), not the "
                                         "JSON text of general properties.");
         }},
        {"HugeProperties",
         {{"General.json", QByteArray((16 << 20) + 1, ' ')}},
         [&](const QString& p) {
             return propertiesRefusal(p, "The file holds 16777217 bytes, more than general properties ever take (at "
                                         "most 16777216 bytes): it is not the workspace's general properties.");
         }},
        {"AsSaved", {}, nullptr, {"Home Portfolio"}, 200},
        {"EmptyLog", {{kDatabase + "-wal", ""}, {kDatabase + "-journal", ""}}, nullptr, {"Home Portfolio"}, 200},
        {"LogIndex", {{kDatabase + "-shm", logIndex}}, nullptr, {"Home Portfolio"}, 200},
        // Logs and journals that hold nothing SQLite would apply.
        {"LogHeaderOnly", {{kDatabase + "-wal", foreignLog.left(32)}}, nullptr, {"Home Portfolio"}, 200},
        {"CheckpointedLog",
         {{kDatabase, checkpointedDatabase}, {kDatabase + "-wal", checkpointedLog}},
         nullptr,
         {"Checkpointed"},
         200},
        {"ZeroedJournal", {{kDatabase + "-journal", zeroedJournal}}, nullptr, {"Home Portfolio"}, 200},
        {"ChangedSinceItsLog", {{kDatabase, laterDatabase}}, nullptr, {"Home Portfolio"}, 180},
        // Saved by the build before logs were refused: the application's saves never left one.
        {"EarlierBuild",
         contents(QUORVEL_TEST_DATA_DIR "/EarlierBuild.quorvel"),
         nullptr,
         {"Retirement", "Trading"},
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = packageLike(home, QString(c.name) + ".quorvel", c.items);
        const auto before = contents(package);
        const int modelsHandedOver = m_window->modelsHandedOver;
        QElapsedTimer timer;
        timer.start();
        std::shared_ptr<WorkspaceDocument> document;
        try {
            document = controller().openDocument(package);
        } catch (const Error& error) {
            EXPECT_LT(timer.elapsed(), 1000);
            EXPECT_EQ(m_window->modelsHandedOver, modelsHandedOver) << "a window showed the refused workspace";
            EXPECT_TRUE(c.refusal) << error.description().toStdString();
            if (c.refusal) {
                EXPECT_EQ(error.description().toStdString(), c.refusal(package).toStdString());
            }
        }
        EXPECT_EQ(contents(package), before);
        if (!document) {
            EXPECT_TRUE(contents(temporary).empty()) << "a working copy was left";
            continue;
        }
        ASSERT_FALSE(c.refusal) << "opened";

        // The database travels as its file alone; beside it in the working directory is only its own log.
        for (const QString& item : names(contents(document->workingDirectoryPath())))
            EXPECT_TRUE(item == "General.json" || item == kDatabase || item == kDatabase + "-wal")
                << item.toStdString();
        // An empty change, a save: the saved database is sound and holds every entry.
        auto& manager = *document->model()->portfolioManagers.at(0);
        const auto portfolio = document->model()->portfolios.at(0);
        manager.updatePortfolio(portfolio);
        controller().saveDocument(document);
        controller().closeDocument(document);
        EXPECT_EQ(names(contents(package)), (std::vector<QString>{"General.json", kDatabase}));
        EXPECT_EQ(integrityOf(package + "/" + kDatabase).toStdString(), "ok");
        const auto reopened = controller().openDocument(package);
        QStringList portfolios;
        for (const auto& each : reopened->model()->portfolios)
            portfolios.append(each->name);
        EXPECT_EQ(portfolios, c.portfolios);
        ASSERT_FALSE(portfolios.empty());
        EXPECT_EQ(reopened->model()->portfolios[0]->transactions().size(), c.entries);
        controller().closeDocument(reopened);
    }

    // The advice on a log, followed word for word. Removing the item opens the database as it stands, without
    // what the log committed; the command it gives keeps that in a copy and leaves the workspace as it was.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping the changes" : "removing the item");
        const QString package =
            packageLike(home, keep ? "Kept's Log.quorvel" : "Removed.quorvel",
                        {{kDatabase, beforeTheLog}, {kDatabase + "-wal", killedLog}, {kDatabase + "-shm", killedLogIndex}});
        const auto before = contents(package);
        QString advice;
        try {
            controller().openDocument(package);
            ADD_FAILURE() << "opened with a log beside the database";
        } catch (const Error& error) {
            advice = error.description();
        }
        EXPECT_TRUE(advice.contains("loses those changes for good")) << advice.toStdString();
        QString opened = package;
        if (keep) {
            const QRegularExpression running("by running (.*) in a terminal, then open the copy “([^”]*)”");
            const auto match = running.match(advice);
            ASSERT_TRUE(match.hasMatch()) << advice.toStdString();
            QProcess shell;
            shell.start("sh", {"-c", match.captured(1)});
            ASSERT_TRUE(shell.waitForFinished(60'000));
            ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
            EXPECT_EQ(contents(package), before) << "the workspace itself changed";
            opened = match.captured(2);
        } else {
            ASSERT_TRUE(QFile::remove(package + "/" + kDatabase + "-wal"));
        }
        const auto document = controller().openDocument(opened);
        ASSERT_EQ(document->model()->portfolios.size(), 1u);
        EXPECT_EQ(document->model()->portfolios[0]->name, keep ? "Committed" : "Home Portfolio");
        EXPECT_EQ(document->model()->portfolios[0]->transactions().size(), 200u);
        controller().closeDocument(document);
    }

    // Read again into an open workspace, as a revert does: the damage, which the check finds while the database
    // opens (and opens well), leaves the window's model without the portfolios that opened meanwhile.
    const auto document = controller().openDocument(home);
    const QString damaged = packageLike(home, "Reverted.quorvel", {{kDatabase, misindexedDatabase}});
    EXPECT_THROW(document->read(damaged, WorkspaceDocument::typeName()), Error);
    EXPECT_TRUE(document->model()->portfolioManagers.empty());
    EXPECT_TRUE(document->model()->portfolios.empty());
    controller().closeDocument(document);
}

// A database changed with a plain SQLite connection, as the sqlite3 shell changes one: objects the application
// does not make are refused at open, before anything of the file can run, and the package is left as it was.
// Files of every schema the application makes open with every entry: as saved, saved by an earlier build, and of
// the earlier format that the migration upgrades.
TEST_F(DamagedPackagesTest, ADatabaseOfASchemaTheApplicationDoesNotMakeIsRefusedAtOpen)
{
    const QString temporary = path("tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    const TemporaryDirectoryOverride override(temporary);
    const QString home = savedWorkspace("Home.quorvel", "Home Portfolio", 200, 7);
    const QByteArray homeDatabase = readFile(home + "/" + kDatabase);

    struct Case {
        const char* name;
        QString statements;
        QString problem{}; // nothing: the package opens with every entry
    };
    const std::vector<Case> cases = {
        {"AfterInsertTrigger",
         "CREATE TRIGGER wipe AFTER INSERT ON transactions BEGIN DELETE FROM transactions WHERE id <> NEW.id; END;",
         "holds the trigger “wipe” of the table “transactions”, which Quorvel does not make"},
        {"IgnoringTrigger", "CREATE TRIGGER skip BEFORE INSERT ON transactions BEGIN SELECT RAISE(IGNORE); END;",
         "holds the trigger “skip” of the table “transactions”, which Quorvel does not make"},
        {"AfterUpdateTrigger",
         "CREATE TRIGGER prune AFTER UPDATE ON transactions BEGIN DELETE FROM transactions WHERE id > NEW.id; END;",
         "holds the trigger “prune” of the table “transactions”, which Quorvel does not make"},
        {"LoggingTrigger",
         "CREATE TRIGGER \"log\nchanges\" AFTER UPDATE ON portfolios BEGIN INSERT INTO changeLog VALUES (OLD.name); "
         "END; CREATE TABLE changeLog (name);",
         "holds the trigger “log\\u000achanges” of the table “portfolios”, which Quorvel does not make"},
        {"View", "CREATE VIEW everything AS SELECT * FROM transactions;",
         "holds the view “everything”, which Quorvel does not make"},
        {"ExtraTable", "CREATE TABLE notes (text);", "holds the table “notes”, which Quorvel does not make"},
        {"DroppedIndex", "DROP INDEX transactionSettlementDateIndex;",
         "lacks the index “transactionSettlementDateIndex” of the table “transactions”, which Quorvel makes in every "
         "portfolio database"},
        {"ChangedIndex",
         "DROP INDEX transactionPortfolioIndex; CREATE INDEX transactionPortfolioIndex ON transactions (portfolioId) "
         "WHERE type = 1;",
         "holds the index “transactionPortfolioIndex” of the table “transactions” declared otherwise than Quorvel "
         "declares it"},
        {"AddedColumn", "ALTER TABLE transactions ADD COLUMN colour CHAR;",
         "holds the table “transactions” with the column “colour”, which Quorvel does not make"},
        // Rebuilt without the notes by a tool (SQLite's own DROP COLUMN cannot drop the last column here).
        {"DroppedColumn",
         "CREATE TABLE rebuilt (id INTEGER PRIMARY KEY, portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE "
         "CASCADE, type INTEGER NOT NULL, tradeDate DATE NOT NULL, settlementDate DATE NOT NULL, sequence INTEGER NOT "
         "NULL DEFAULT 0, currency INTEGER NOT NULL, cashAdded INTEGER NOT NULL, cashNet INTEGER NOT NULL, equityId "
         "INTEGER REFERENCES equities, shareUnitsAdded INTEGER, shareUnitsNet INTEGER, equivalentCashAdded INTEGER, "
         "costBasePrior INTEGER); INSERT INTO rebuilt SELECT id, portfolioId, type, tradeDate, settlementDate, "
         "sequence, currency, cashAdded, cashNet, equityId, shareUnitsAdded, shareUnitsNet, equivalentCashAdded, "
         "costBasePrior FROM transactions; DROP TABLE transactions; ALTER TABLE rebuilt RENAME TO transactions; "
         "CREATE INDEX transactionPortfolioIndex ON transactions (portfolioId); CREATE INDEX "
         "transactionSettlementDateIndex ON transactions (settlementDate);",
         "holds the table “transactions” without its column “note”"},
        {"LaterVersion", "PRAGMA user_version = 3;",
         "has the schema version 3, which this version of Quorvel does not know (it reads versions 0 to 2)"},
        {"NegativeVersion", "PRAGMA user_version = -1;",
         "has the schema version 4294967295, which this version of Quorvel does not know (it reads versions 0 to 2)"},
        {"EarlierVersion", "PRAGMA user_version = 1;",
         "holds the table “portfolios” with the column “settings”, which Quorvel does not make"},
        {"ApplicationId", "PRAGMA application_id = 1234;",
         "has the application id 1234 of another program (Quorvel's portfolio databases have none)"},
        {"AsSaved", ""},
        // The format before portfolio settings and the order of same-dated entries: upgraded as it opens.
        {"EarlierFormat", "ALTER TABLE portfolios DROP COLUMN settings; ALTER TABLE transactions DROP COLUMN sequence; "
                          "PRAGMA user_version = 1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray database;
        withPlainConnection(homeDatabase, QString(c.name) + ".sqlite3",
                            [&](SQLiteDatabase& plain, const QString& copy) {
                                plain.executeStatements(c.statements);
                                ASSERT_TRUE(plain.close());
                                database = readFile(copy);
                            });
        const QString package = packageLike(home, QString(c.name) + ".quorvel", {{kDatabase, database}});
        const auto before = contents(package);
        std::shared_ptr<WorkspaceDocument> document;
        try {
            document = controller().openDocument(package);
        } catch (const Error& error) {
            EXPECT_FALSE(c.problem.isEmpty()) << error.description().toStdString();
            if (!c.problem.isEmpty()) {
                EXPECT_EQ(error.description().toStdString(),
                          ("The workspace “" + package + "” could not be opened because its portfolio database “" +
                           kDatabase + "” " + c.problem +
                           ". Quorvel opens only databases as it makes them, so that nothing it does not know can "
                           "run on the workspace's data or change it.")
                              .toStdString());
            }
        }
        EXPECT_EQ(contents(package), before);
        if (!document) {
            EXPECT_TRUE(contents(temporary).empty()) << "a working copy was left";
            continue;
        }
        if (!c.problem.isEmpty()) {
            ADD_FAILURE() << "opened";
            controller().closeDocument(document);
            continue;
        }
        // Every entry, also after a change and a save, and once the saved package is opened again.
        for (int round = 0; round < 2; ++round) {
            const auto& portfolios = document->model()->portfolios;
            ASSERT_EQ(portfolios.size(), 1u);
            EXPECT_EQ(portfolios[0]->name, "Home Portfolio");
            EXPECT_EQ(portfolios[0]->transactions().size(), 200u);
            document->model()->portfolioManagers.at(0)->updatePortfolio(portfolios[0]);
            controller().saveDocument(document);
            controller().closeDocument(document);
            EXPECT_EQ(integrityOf(package + "/" + kDatabase).toStdString(), "ok");
            document = controller().openDocument(package);
        }
        controller().closeDocument(document);
    }
}

// Statements of the schema rewritten behind SQLite's back, and SQLite's own statistics tables, made by SQLite's
// shell. Compacting, which every save does, rebuilds the database from the statements of its schema: SQLite's
// VACUUM rebuilds only those that begin as SQLite writes them and drops the others with their rows, without an
// error. Each file either opens, takes an entry, saves and opens again with every table and every row, or is
// refused at open and left as it was; none that SQLite alone changed is refused.
TEST_F(DamagedPackagesTest, EachSchemaSpellingEitherSavesEveryRowOrIsRefusedAtOpen)
{
    const QString temporary = path("tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    const TemporaryDirectoryOverride override(temporary);
    const QString home = savedWorkspace("Home.quorvel", "Home Portfolio", 300, 7);

    const QString rewrite = "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = ";
    struct Case {
        const char* name;
        QString statements;
        QString problem{};    // nothing: the package opens and saves whole
        QString statistics{}; // the statistics table the statements must have left
    };
    const std::vector<Case> cases = {
        {"LedgerInLowerCase", rewrite + "'create' || substr(sql, 7) WHERE tbl_name = 'transactions';",
         "holds the table “transactions” whose statement begins “create TABLE” where SQLite writes “CREATE TABLE”"},
        {"EverythingInLowerCase", rewrite + "lower(sql);",
         "holds the table “portfolios” whose statement begins “create table” where SQLite writes “CREATE TABLE”"},
        {"CapitalisedWords", rewrite + "'Create Table' || substr(sql, 13) WHERE name = 'portfolios';",
         "holds the table “portfolios” whose statement begins “Create Table” where SQLite writes “CREATE TABLE”"},
        {"UniqueIndexInLowerCase", rewrite + "lower(sql) WHERE name = 'equityPortfolioEquityIndex';",
         "holds the index “equityPortfolioEquityIndex” whose statement begins “create unique index” where SQLite "
         "writes “CREATE UNIQUE INDEX”"},
        {"Analyzed", "ANALYZE;", {}, "sqlite_stat1"},
        {"LedgerAnalyzed", "ANALYZE transactions;", {}, "sqlite_stat1"},
        {"Optimized",
         "SELECT count(*) FROM transactions WHERE portfolioId = 1; SELECT id FROM equities WHERE portfolioId = 1 "
         "AND equityIdentifier = 'ABC'; PRAGMA optimize;",
         {},
         "sqlite_stat1"},
        {"StatisticsEmptied", "ANALYZE; DELETE FROM sqlite_stat1;", {}, "sqlite_stat1"},
        {"EarlierFormatAnalyzed",
         "ALTER TABLE portfolios DROP COLUMN settings; ALTER TABLE transactions DROP COLUMN sequence; "
         "PRAGMA user_version = 1; ANALYZE;",
         {},
         "sqlite_stat1"},
        // As a build of SQLite with the richer statistics makes it (Debian's makes only sqlite_stat1).
        {"RicherStatistics",
         "CREATE TABLE made (tbl,idx,neq,nlt,ndlt,sample); INSERT INTO made VALUES ('transactions', "
         "'transactionPortfolioIndex', '300', '0', '0', x'01'); " +
             rewrite +
             "'CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)', name = 'sqlite_stat4', tbl_name = "
             "'sqlite_stat4' WHERE name = 'made';",
         {},
         "sqlite_stat4"},
        {"StatisticsOfAnotherShape",
         "ANALYZE; " + rewrite + "'CREATE TABLE sqlite_stat1(tbl,idx,stat,extra)' WHERE name = 'sqlite_stat1';",
         "holds the table “sqlite_stat1”, which Quorvel does not make", "sqlite_stat1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = scratch(QString(c.name) + ".sqlite3");
        ASSERT_TRUE(QFile::copy(home + "/" + kDatabase, copy));
        sqliteShell(copy, c.statements);
        if (!c.statistics.isEmpty()) {
            ASSERT_EQ(sqliteShell(copy, "SELECT count(*) FROM sqlite_master WHERE name = '" + c.statistics + "';"),
                      "1");
        }
        std::map<QString, int64_t> rowsBefore;
        {
            SQLiteDatabase database(copy);
            database.open();
            rowsBefore = rowCounts(database);
        }
        const QString package = packageLike(home, QString(c.name) + ".quorvel", {{kDatabase, readFile(copy)}});
        const auto before = contents(package);
        std::shared_ptr<WorkspaceDocument> document;
        try {
            document = controller().openDocument(package);
        } catch (const Error& error) {
            EXPECT_FALSE(c.problem.isEmpty()) << error.description().toStdString();
            if (!c.problem.isEmpty()) {
                EXPECT_EQ(error.description().toStdString(),
                          ("The workspace “" + package + "” could not be opened because its portfolio database “" +
                           kDatabase + "” " + c.problem +
                           (c.problem.contains("SQLite writes")
                                ? "; compacting the database would lose the " +
                                      QString(c.problem.contains("index") ? "index" : "table") + " and everything in it"
                                : "") +
                           ". Quorvel opens only databases as it makes them, so that nothing it does not know can "
                           "run on the workspace's data or change it.")
                              .toStdString());
            }
        }
        EXPECT_EQ(contents(package), before);
        if (!document) {
            EXPECT_TRUE(contents(temporary).empty()) << "a working copy was left";
            continue;
        }
        if (!c.problem.isEmpty()) {
            ADD_FAILURE() << "opened";
            controller().closeDocument(document);
            continue;
        }

        // One entry more, then a save: the package holds every table and every row the working database holds.
        auto& manager = dynamic_cast<StoredPortfolioManager&>(*document->model()->portfolioManagers.at(0));
        const auto portfolio = document->model()->portfolios.at(0);
        ASSERT_EQ(portfolio->transactions().size(), 300u);
        const Date last = portfolio->transactions().back()->settlementDate();
        manager.addTransactions(
            {BasicTransaction{BasicTransaction::Kind::transfer({portfolio->primaryCurrency, Decimal(1000)}), last, last,
                              QString("One more")}},
            portfolio, nullptr);
        const std::map<QString, int64_t> rowsHeld = rowCounts(manager.database());
        std::map<QString, int64_t> expected = rowsBefore;
        ++expected.at("transactions");
        // The year tables may take a row for the new entry; nothing else changes.
        for (const char* table : {"cashByYear", "equitiesByYear"})
            expected.at(table) = rowsHeld.count(table) ? rowsHeld.at(table) : -1;
        EXPECT_EQ(rowsHeld, expected);
        try {
            controller().saveDocument(document);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not saved: " << describeError(error).toStdString();
        }
        controller().closeDocument(document);
        const QString saved = scratch(QString(c.name) + "-saved.sqlite3");
        ASSERT_TRUE(QFile::copy(package + "/" + kDatabase, saved));
        {
            SQLiteDatabase database(saved);
            database.open();
            EXPECT_EQ(rowCounts(database), rowsHeld);
        }
        const auto reopened = controller().openDocument(package);
        ASSERT_EQ(reopened->model()->portfolios.size(), 1u);
        const auto ledger = reopened->model()->portfolios[0]->transactions();
        ASSERT_EQ(ledger.size(), 301u);
        EXPECT_EQ(ledger.back()->basic.note, "One more");
        controller().closeDocument(reopened);
    }
}

// Statements rewritten while the workspace is open, on its own connection, so that nothing checked them at open:
// the compaction drops the ledger, the save fails before the package is replaced, and so does every later save,
// the working database no longer holding what memory holds.
TEST_F(DamagedPackagesTest, ASaveWhoseCompactionLosesATableFailsAndLeavesThePackage)
{
    const QString package = savedWorkspace("Kept.quorvel", "Kept", 30, 3);
    const auto before = contents(package);
    const auto document = controller().openDocument(package);
    auto& manager = dynamic_cast<StoredPortfolioManager&>(*document->model()->portfolioManagers.at(0));
    manager.database().executeStatements("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'create' || "
                                         "substr(sql, 7) WHERE tbl_name = 'transactions'; PRAGMA writable_schema = "
                                         "OFF;");
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        try {
            controller().saveDocument(document);
            ADD_FAILURE() << "saved";
        } catch (const std::exception& error) {
            EXPECT_EQ(describeError(error).toStdString(),
                      "The portfolio database “LocalPortfolios.sqlite3” of the workspace “" + package.toStdString() +
                          "” lost the table “transactions” and the 30 rows it held as SQLite compacted it, so it no "
                          "longer holds what the workspace holds. Close the workspace without saving it and open it "
                          "again.");
        }
        EXPECT_EQ(contents(package), before);
    }
    controller().closeDocument(document);
    const auto reopened = controller().openDocument(package);
    EXPECT_EQ(reopened->model()->portfolios.at(0)->transactions().size(), 30u);
}

TEST_F(DamagedPackagesTest, ASaveNeverPackagesALogStillHoldingChanges)
{
    const QString package = savedWorkspace("Kept.quorvel", "Kept", 20, 3);
    const auto before = contents(package);
    const auto document = controller().openDocument(package);
    const QString journal = document->workingDirectoryPath() + "/" + kDatabase + "-journal";
    document->setSaveFaultInjectorForTesting([&](const QString& step) {
        if (step == "compact")
            writeFile(journal, QByteArray::fromHex("d9d505f920a163d7") + "left by a change that never finished");
    });
    try {
        controller().saveDocument(document);
        ADD_FAILURE() << "saved";
    } catch (const Error& error) {
        EXPECT_EQ(error.description().toStdString(),
                  "The workspace could not be saved because the rollback journal "
                  "“LocalPortfolios.sqlite3-journal” of its portfolio database still holds "
                  "changes after the database was compacted.");
    }
    EXPECT_EQ(contents(package), before);
}
