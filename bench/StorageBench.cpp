// Opening a workspace's portfolio database and reading a portfolio's ledger up to its holdings after the last
// entry, for ledgers of 1,000, 10,000 and 100,000 entries: read how the time grows with the ledger (the
// 100,000-entry ledger should take at most twelve times the 10,000-entry one, and at most 120 ms). The same for
// the 100,000-entry ledger as a whole process (HoldingsDriver: start, open, load, holdings, exit; at most
// 250 ms).
//
// Changing a stored ledger, each change one database transaction, each measured in a process of its own
// (ChangeDriver) on a fresh copy of the file, so that every run starts from the same file and the same heap. The
// file is the saved ledger: compacted as saving the workspace compacts it, which is the file a user reopens. The
// ledger is as varied as an investor's long history: 50 equities traded in 3 currencies over 20 years. An entry
// inserted before all others of 100,000 and 1,000,000 entries, and the first entry deleted again (the whole
// ledger recalculated and every changed row rewritten; at 1,000,000 at most eleven times the 100,000-entry time,
// and the process's resident memory at its peak during the change at most 1.2 times that with the ledger
// loaded), and one entry added after all others of 1,000,000 (at most 50 ms, and at most 1.2 times the memory
// likewise). Also 10,000 entries added at the end in one call, stored and in memory alone.
//
// Saving a workspace whose database holds the 100,000- or the 1,000,000-entry ledger, and the check a save makes
// first that the package did not change on disk since the document read or saved it (every item of the package
// read and digested): the check should take at most a tenth of the save. (The digest of what a save writes is
// taken as it copies, at memory speed, and is part of the save's time.)
//
// Opening a workspace the document saved, its database the varied ledger of 1,000,000 entries, and loading the
// ledger, against reading the same rows with SQLite alone (every column of every row): at most 2.2 times as
// long, the two in turn.
//
// The summary figures follow the rules of BenchFigures.h: a warm-up run, then the best of at least five, the
// two sizes of a ratio in turn.
#include "BenchFigures.h"
#include "LedgerGenerator.h"
#include "LedgerRowWriter.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "QuoteProvider.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioManager.h"
#include "WorkspaceDocument.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspacePackage.h"
#include "WorkspaceServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

using namespace quorvel;

namespace {

constexpr size_t kSizes[] = {1'000, 10'000, 100'000};

std::shared_ptr<QuoteProvider> provider()
{
    static const auto shared = std::make_shared<QuoteProvider>();
    return shared;
}

// One database file per size, each holding a generated and recalculated portfolio of that many entries. All
// are written before the first measurement and nothing of their making stays in memory, so that every size
// is measured on the same heap.
class StoredLedgers {
public:
    static const StoredLedgers& shared()
    {
        static const StoredLedgers ledgers;
        return ledgers;
    }

    QString path(size_t count) const { return m_directory.filePath(QStringLiteral("Ledger%1.sqlite3").arg(count)); }

private:
    StoredLedgers()
    {
        for (const size_t count : kSizes) {
            test::LedgerGenerator::Options options;
            options.seed = 2024;
            options.transactionCount = count;
            options.equityCount = 40;
            options.years = 15;
            const auto ledger = test::LedgerGenerator(provider()).generate(options);
            const auto memoryManager = std::make_shared<PortfolioManager>(provider());
            const auto portfolio = test::LedgerGenerator::makePortfolio(*memoryManager, ledger);
            const auto manager = StoredPortfolioManager::open(provider(), path(count));
            test::LedgerRowWriter(manager->database()).write(*portfolio, Date(0));
        }
    }

    QTemporaryDir m_directory;
};

constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

// Real time in milliseconds over a few repetitions, reported as their median, mean and fastest run.
benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b, int repetitions)
{
    return b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(repetitions)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); })
        ->ReportAggregatesOnly(true);
}

// Opening and loading each size in turn; one benchmark iteration holds every run, the fastest of the largest
// size is its time.
void BM_OpenAndLoadLedger(benchmark::State& state)
{
    std::vector<bench::Run> runs;
    for (const size_t count : kSizes) {
        const QString path = StoredLedgers::shared().path(count);
        runs.push_back({"open/" + std::to_string(count), [path, count] {
                            std::shared_ptr<StoredPortfolioManager> manager;
                            bool whole = false;
                            const double seconds = bench::secondsOf([&] {
                                manager = StoredPortfolioManager::open(provider(), path);
                                const auto& portfolio = manager->portfolios().front();
                                const size_t loaded = portfolio->transactions().size();
                                const auto holdings =
                                    manager->snapshotBeforeIndex(static_cast<std::ptrdiff_t>(loaded), portfolio);
                                whole = loaded == count && !holdings.equitySnapshots().empty();
                            });
                            manager.reset(); // letting go of the entries is not part of opening
                            return whole ? seconds : kNotMeasured;
                        }});
    }
    for (auto _ : state) {
        // Cheap enough for more than the least number of runs, spread over half a minute, which gives the best
        // runs more chances.
        bench::interleave(runs, 15, 1.5);
        for (const auto& run : runs)
            if (bench::Timings::shared().failed().count(run.name))
                state.SkipWithError((run.name + ": the ledger did not load whole").c_str());
        state.SetIterationTime(bench::Timings::shared().fastest("open/100000"));
    }
    state.counters["best_1000_ms"] = bench::Timings::shared().fastest("open/1000") * 1000;
    state.counters["best_10000_ms"] = bench::Timings::shared().fastest("open/10000") * 1000;
    state.counters["median_100000_ms"] = bench::Timings::shared().median("open/100000") * 1000;
}
BENCHMARK(BM_OpenAndLoadLedger)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same for the largest size as a process of its own, from its start to its exit.
void BM_OpenAndLoadLedgerProcess(benchmark::State& state)
{
    constexpr size_t count = kSizes[2];
    const QString path = StoredLedgers::shared().path(count);
    const QString driver = QCoreApplication::applicationDirPath() + QStringLiteral("/tools/HoldingsDriver");
    const std::string name = "process/" + std::to_string(count);
    QByteArray failure;
    for (auto _ : state) {
        bench::repeat(
            name,
            [&] {
                QProcess process;
                bool finished = false;
                const double seconds = bench::secondsOf([&] {
                    process.start(driver, {path});
                    finished = process.waitForFinished(60'000);
                });
                const QByteArray output = process.readAllStandardOutput();
                if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
                    !output.startsWith(QByteArray::number(static_cast<qulonglong>(count)) + " entries")) {
                    failure = process.readAllStandardError();
                    return kNotMeasured;
                }
                return seconds;
            },
            15, 1.5);
        if (bench::Timings::shared().failed().count(name))
            state.SkipWithError(("the driver failed: " + failure).constData());
        state.SetIterationTime(bench::Timings::shared().fastest(name));
    }
    state.counters["median_ms"] = bench::Timings::shared().median(name) * 1000;
}
BENCHMARK(BM_OpenAndLoadLedgerProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The ledgers ChangeDriver changes, written once by it (in a process of its own, so that none of their making
// stays in this one) and compacted as a save compacts them: 100,000 and 1,000,000 entries of the varied ledger
// whose first entry is a deposit the rest does without.
class ChangeLedgers {
public:
    static ChangeLedgers& shared()
    {
        static ChangeLedgers ledgers;
        return ledgers;
    }

    // The file of that many entries, written when first asked for; empty when the driver failed.
    QString path(size_t count)
    {
        auto& path = m_paths[count];
        if (path.isEmpty()) {
            const QString written = m_directory.filePath(QStringLiteral("Changed%1.sqlite3").arg(count));
            QProcess process;
            process.start(driver(), {QStringLiteral("write"), written, QString::number(count)});
            if (process.waitForFinished(600'000) && process.exitStatus() == QProcess::NormalExit &&
                process.exitCode() == 0)
                path = written;
            else
                std::fprintf(stderr, "ChangeDriver write failed: %s\n", process.readAllStandardError().constData());
        }
        return path;
    }

    // A fresh copy of the file, flushed to the disk: the commit of a change should not wait for the
    // write-back of a file just copied, which an opened workspace has long had.
    QString copy(size_t count)
    {
        const QString original = path(count);
        const QString copied = m_directory.filePath(QStringLiteral("Copy.sqlite3"));
        for (const QString& stale : {copied, copied + QStringLiteral("-wal"), copied + QStringLiteral("-shm")})
            QFile::remove(stale);
        if (original.isEmpty() || !QFile::copy(original, copied))
            return {};
        QFile file(copied);
        if (!file.open(QIODevice::ReadWrite) || ::fsync(file.handle()) != 0)
            return {};
        return copied;
    }

    static QString driver() { return QCoreApplication::applicationDirPath() + QStringLiteral("/tools/ChangeDriver"); }

private:
    QTemporaryDir m_directory;
    std::map<size_t, QString> m_paths;
};

// What ChangeDriver measured of one change.
struct ChangeMeasurement {
    double seconds = kNotMeasured;
    double loadedKiB = kNotMeasured;
    double peakKiB = kNotMeasured;
};

// One change, "add-at-end", "insert-at-start" or "delete-at-start", of a fresh copy of the ledger of `count`
// entries; nothing measured when the driver failed or the change did not come out as it should.
ChangeMeasurement measureChange(const QString& change, size_t count)
{
    const QString copy = ChangeLedgers::shared().copy(count);
    if (copy.isEmpty())
        return {};
    QProcess process;
    process.start(ChangeLedgers::driver(), {change, copy});
    if (!process.waitForFinished(600'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "ChangeDriver %s failed: %s\n", change.toUtf8().constData(),
                     process.readAllStandardError().constData());
        return {};
    }
    std::map<QByteArray, double> values;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            values[parts[0]] = parts[1].toDouble();
    }
    const auto expected = static_cast<double>(change == QStringLiteral("delete-at-start") ? count - 1 : count + 1);
    if (values[QByteArrayLiteral("entries")] != expected)
        return {};
    return {values[QByteArrayLiteral("seconds")], values[QByteArrayLiteral("loadedKiB")],
            values[QByteArrayLiteral("peakKiB")]};
}

// A change at position 0 of 100,000 and of 1,000,000 entries, the two sizes in turn, with the peak of the
// process's resident memory during the change of 1,000,000 set against the memory with the ledger loaded.
void changeAtStart(benchmark::State& state, const QString& change, const std::string& prefix)
{
    const std::string small = prefix + "/100000";
    const std::string large = prefix + "/1000000";
    std::vector<double> memoryRatios; // the first is the warm-up's
    for (auto _ : state) {
        // More than the least number of rounds: each run of the smaller size is short enough for the machine's
        // other work to double it, and the ratio needs a quiet run of both.
        bench::interleave({{small, [&] { return measureChange(change, 100'000).seconds; }},
                           {large,
                            [&] {
                                const ChangeMeasurement measured = measureChange(change, 1'000'000);
                                memoryRatios.push_back(measured.peakKiB / measured.loadedKiB);
                                return measured.seconds;
                            }}},
                          7);
        for (const auto& name : {small, large})
            if (bench::Timings::shared().failed().count(name))
                state.SkipWithError((name + ": the change failed").c_str());
        state.SetIterationTime(bench::Timings::shared().fastest(large));
    }
    const std::string memory = prefix + "Memory/1000000";
    for (std::size_t k = 1; k < memoryRatios.size(); ++k)
        if (!std::isnan(memoryRatios[k]))
            bench::Timings::shared().record(memory, memoryRatios[k]);
    state.counters["best_100000_ms"] = bench::Timings::shared().fastest(small) * 1000;
    state.counters["ratio_of_bests"] = bench::Figure::ratioOf(large, small).best;
    state.counters["peak_to_loaded"] = bench::Timings::shared().fastest(memory);
}

void BM_InsertBeforeEveryEntry(benchmark::State& state)
{
    changeAtStart(state, QStringLiteral("insert-at-start"), "insert");
}
BENCHMARK(BM_InsertBeforeEveryEntry)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DeleteTheFirstEntry(benchmark::State& state)
{
    changeAtStart(state, QStringLiteral("delete-at-start"), "delete");
}
BENCHMARK(BM_DeleteTheFirstEntry)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One entry added after all 1,000,000, with the peak of the process's resident memory during the change set
// against the memory with the ledger loaded.
void BM_AddOneAtTheEnd(benchmark::State& state)
{
    const std::string name = "addAtEnd/1000000";
    std::vector<double> memoryRatios; // the first is the warm-up's
    for (auto _ : state) {
        bench::repeat(name, [&] {
            const ChangeMeasurement measured = measureChange(QStringLiteral("add-at-end"), 1'000'000);
            memoryRatios.push_back(measured.peakKiB / measured.loadedKiB);
            return measured.seconds;
        });
        if (bench::Timings::shared().failed().count(name))
            state.SkipWithError("the change failed");
        state.SetIterationTime(bench::Timings::shared().fastest(name));
    }
    for (std::size_t k = 1; k < memoryRatios.size(); ++k)
        bench::Timings::shared().record("addAtEndMemory/1000000", memoryRatios[k]);
    state.counters["peak_to_loaded"] = bench::Timings::shared().fastest("addAtEndMemory/1000000");
}
BENCHMARK(BM_AddOneAtTheEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A workspace package saved by the document, its portfolio database the varied ledger of 1,000,000 entries.
class SavedWorkspace {
public:
    static SavedWorkspace& shared()
    {
        static SavedWorkspace workspace;
        return workspace;
    }

    // The package, saved when first asked for; empty when it could not be made.
    const QString& package()
    {
        if (m_package.isEmpty() && !m_failed) {
            m_failed = true;
            const QString database = ChangeLedgers::shared().path(1'000'000);
            const QString original = m_directory.filePath(QStringLiteral("Original.quorvel"));
            if (database.isEmpty() || !QDir().mkpath(original) ||
                !QFile::copy(database, original + QLatin1Char('/') + WorkspaceDocument::portfolioDatabaseFileName()))
                return m_package;
            const QString saved = m_directory.filePath(QStringLiteral("Saved.quorvel"));
            WorkspaceDocumentController controller(services());
            const auto document = controller.openDocument(original);
            controller.saveDocumentAs(document, saved);
            controller.closeDocument(document);
            m_package = saved;
            m_failed = false;
        }
        return m_package;
    }

    // What documents need of the application: the offline provider of a test run, no window.
    static std::shared_ptr<const WorkspaceServices> services()
    {
        static const auto shared = [] {
            auto made = std::make_shared<WorkspaceServices>();
            made->isRunningUnderTest = true;
            made->appBundleVersion = QStringLiteral("1");
            return made;
        }();
        return shared;
    }

private:
    QTemporaryDir m_directory;
    QString m_package;
    bool m_failed = false;
};

// Reads every column of every row of the database's transactions with SQLite alone, as the ledger's load reads
// them; the number of rows read, or -1 when the read failed.
int64_t readRowsBare(const QString& databaseFile)
{
    sqlite3* database = nullptr;
    int64_t rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(databaseFile).constData(), &database, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT * FROM transactions;", -1, &statement, nullptr) == SQLITE_OK) {
            const int columns = sqlite3_column_count(statement);
            int64_t read = 0;
            int64_t sum = 0;
            int step = SQLITE_OK;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
                for (int column = 0; column < columns; ++column) {
                    switch (sqlite3_column_type(statement, column)) {
                    case SQLITE_INTEGER:
                        sum += sqlite3_column_int64(statement, column);
                        break;
                    case SQLITE_FLOAT:
                        sum += static_cast<int64_t>(sqlite3_column_double(statement, column));
                        break;
                    case SQLITE_TEXT:
                        sum += sqlite3_column_bytes(statement, column);
                        break;
                    default:
                        break;
                    }
                }
                ++read;
            }
            benchmark::DoNotOptimize(sum);
            if (step == SQLITE_DONE)
                rows = read;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return rows;
}

// Opening the saved workspace of 1,000,000 entries through the document and loading its ledger, against reading
// the same rows with SQLite alone: the two in turn.
void BM_OpenSavedWorkspace(benchmark::State& state)
{
    constexpr size_t count = 1'000'000;
    const QString package = SavedWorkspace::shared().package();
    const std::string open = "workspace/1000000";
    const std::string bare = "bare/1000000";
    for (auto _ : state) {
        if (package.isEmpty()) {
            state.SkipWithError("the saved workspace could not be made");
            break;
        }
        bench::interleave({{open,
                            [&] {
                                WorkspaceDocumentController controller(SavedWorkspace::services());
                                std::shared_ptr<WorkspaceDocument> document;
                                size_t loaded = 0;
                                const double seconds = bench::secondsOf([&] {
                                    document = controller.openDocument(package);
                                    loaded = document->model()->portfolios.front()->transactions().size();
                                });
                                controller.closeDocument(document); // removing the working copy is not part of opening
                                return loaded == count ? seconds : kNotMeasured;
                            }},
                           {bare, [&] {
                                int64_t rows = 0;
                                const double seconds = bench::secondsOf([&] {
                                    rows = readRowsBare(package + QLatin1Char('/') +
                                                        WorkspaceDocument::portfolioDatabaseFileName());
                                });
                                return rows == static_cast<int64_t>(count) ? seconds : kNotMeasured;
                            }}});
        for (const auto& name : {open, bare})
            if (bench::Timings::shared().failed().count(name))
                state.SkipWithError((name + ": the workspace did not open whole").c_str());
        state.SetIterationTime(bench::Timings::shared().fastest(open));
    }
    state.counters["best_bare_ms"] = bench::Timings::shared().fastest(bare) * 1000;
    state.counters["ratio_of_bests"] = bench::Figure::ratioOf(open, bare).best;
}
BENCHMARK(BM_OpenSavedWorkspace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A saved ledger of `count` entries followed by the records of 10,000 more, each in a file of its own.
struct GrowingLedger {
    QTemporaryDir directory;
    QString path;
    test::LedgerGenerator::Ledger head; // the stored entries' records
    std::vector<BasicTransaction> laterRecords;
};

constexpr size_t kAddedCount = 10'000;

const GrowingLedger& growingLedger(size_t count)
{
    static std::map<size_t, std::unique_ptr<GrowingLedger>> ledgers;
    auto& stored = ledgers[count];
    if (!stored) {
        stored = std::make_unique<GrowingLedger>();
        stored->path = stored->directory.filePath("Original.sqlite3");
        test::LedgerGenerator::Options options;
        options.seed = 2024;
        options.transactionCount = count + kAddedCount;
        // Enough equities that no price wanders out of what the file can hold over a million entries; the
        // same for every size, so that the sizes compare like for like.
        options.equityCount = 400;
        options.years = 15;
        auto ledger = test::LedgerGenerator(provider()).generate(options);
        stored->laterRecords.assign(ledger.transactions.begin() + static_cast<std::ptrdiff_t>(count),
                                    ledger.transactions.end());
        ledger.transactions.erase(ledger.transactions.begin() + static_cast<std::ptrdiff_t>(count),
                                  ledger.transactions.end());
        const auto memoryManager = std::make_shared<PortfolioManager>(provider());
        const auto original = test::LedgerGenerator::makePortfolio(*memoryManager, ledger);
        const auto manager = StoredPortfolioManager::open(provider(), stored->path);
        test::LedgerRowWriter(manager->database()).write(*original, Date(0));
        manager->compact(); // saved, as the workspace a user adds to is
        stored->head = std::move(ledger);
    }
    return *stored;
}

// A fresh copy of the stored ledger, opened with its entries loaded.
std::shared_ptr<StoredPortfolioManager> openCopy(const GrowingLedger& stored)
{
    const QString copy = stored.directory.filePath("Changed.sqlite3");
    QFile::remove(copy);
    QFile::remove(copy + "-wal");
    QFile::copy(stored.path, copy);
    auto manager = StoredPortfolioManager::open(provider(), copy);
    manager->portfolios().front()->transactions();
    return manager;
}

void BM_AddTenThousandAtTheEnd(benchmark::State& state)
{
    const GrowingLedger& stored = growingLedger(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = openCopy(stored);
        const auto& portfolio = manager->portfolios().front();
        state.ResumeTiming();

        manager->addTransactions(stored.laterRecords, portfolio, nullptr);

        state.PauseTiming();
        if (portfolio->transactions().size() != static_cast<size_t>(state.range(0)) + kAddedCount)
            state.SkipWithError("the entries were not added");
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddTenThousandAtTheEnd)->Apply([](benchmark::internal::Benchmark* b) {
    repeated(b->Arg(10'000)->Arg(100'000), 3);
});

// The same addition by the in-memory ledger alone, for telling the ledger's share from the store's.
void BM_AddTenThousandAtTheEndInMemory(benchmark::State& state)
{
    const GrowingLedger& stored = growingLedger(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const auto manager = std::make_shared<PortfolioManager>(provider());
        const auto portfolio = test::LedgerGenerator::makePortfolio(*manager, stored.head);
        state.ResumeTiming();

        manager->addTransactions(stored.laterRecords, portfolio, nullptr);
    }
}
BENCHMARK(BM_AddTenThousandAtTheEndInMemory)->Apply([](benchmark::internal::Benchmark* b) {
    repeated(b->Arg(10'000)->Arg(100'000), 3);
});

// A workspace package of the ledger of `count` entries (100,000, or the 1,000,000 of the changed ledgers)
// opened in a document and saved over and over, each save with its check, and the check alone, in turn.
void BM_SaveWorkspace(benchmark::State& state)
{
    const auto count = size_t(state.range(0));
    const QString database =
        count == 100'000 ? StoredLedgers::shared().path(count) : ChangeLedgers::shared().path(count);
    QTemporaryDir directory;
    const QString package = directory.filePath(QStringLiteral("Large.quorvel"));
    const QString packaged = package + QLatin1Char('/') + WorkspaceDocument::portfolioDatabaseFileName();
    if (database.isEmpty() || !QDir().mkpath(package) || !QFile::copy(database, packaged)) {
        state.SkipWithError("the package could not be made");
        return;
    }
    auto services = std::make_shared<WorkspaceServices>();
    services->isRunningUnderTest = true;
    const auto document = std::make_shared<WorkspaceDocument>(services);
    document->read(package, WorkspaceDocument::typeName());
    const std::string save = "save/" + std::to_string(count);
    const std::string check = "check/" + std::to_string(count);
    for (auto _ : state) {
        bench::interleave({{save, [&] { return bench::secondsOf([&] { document->save(package); }); }},
                           {check, [&] {
                                WorkspacePackage::Standing standing;
                                const double seconds =
                                    bench::secondsOf([&] { standing = WorkspacePackage::examine(package); });
                                return standing.settled && standing.contents.size() == 2 ? seconds : kNotMeasured;
                            }}});
        state.SetIterationTime(bench::Timings::shared().fastest(save));
    }
    state.counters["package_MiB"] = double(QFileInfo(packaged).size()) / (1 << 20);
    state.counters["best_check_ms"] = bench::Timings::shared().fastest(check) * 1000;
}
BENCHMARK(BM_SaveWorkspace)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void reportFigures()
{
    const auto milliseconds = bench::inUnit(QStringLiteral("ms"), 1);
    bench::reportFigure(QStringLiteral("Open and load 100,000 entries to holdings, in process"),
                        bench::Figure::of("open/100000", 1000), milliseconds, QStringLiteral("<= 120 ms"),
                        [](double load) { return load <= 120; });
    bench::reportFigure(QStringLiteral("Open and load 100,000 entries to holdings, whole process"),
                        bench::Figure::of("process/100000", 1000), milliseconds, QStringLiteral("<= 250 ms"),
                        [](double process) { return process <= 250; });
    bench::reportFigure(
        QStringLiteral(
            "Open a saved workspace of 1,000,000 entries and load its ledger / read its rows with SQLite alone"),
        bench::Figure::ratioOf("workspace/1000000", "bare/1000000"), bench::times, QStringLiteral("<= 2.2x"),
        [](double ratio) { return ratio <= 2.2; });
    bench::reportFigure(QStringLiteral("Add one entry after 1,000,000 entries of a saved ledger, in process"),
                        bench::Figure::of("addAtEnd/1000000", 1000), milliseconds, QStringLiteral("<= 50 ms"),
                        [](double add) { return add <= 50; });
    bench::reportFigure(
        QStringLiteral("Peak memory adding one entry after 1,000,000 entries of a saved ledger / loaded ledger"),
        bench::Figure::of("addAtEndMemory/1000000"), bench::times, QStringLiteral("<= 1.2x"),
        [](double ratio) { return ratio <= 1.2; });
    bench::reportFigure(QStringLiteral("Insert at position 0 of a saved ledger, 1,000,000 / 100,000 entries"),
                        bench::Figure::ratioOf("insert/1000000", "insert/100000"), bench::times,
                        QStringLiteral("<= 11x"), [](double ratio) { return ratio <= 11; });
    bench::reportFigure(QStringLiteral("Delete at position 0 of a saved ledger, 1,000,000 / 100,000 entries"),
                        bench::Figure::ratioOf("delete/1000000", "delete/100000"), bench::times,
                        QStringLiteral("<= 11x"), [](double ratio) { return ratio <= 11; });
    bench::reportFigure(
        QStringLiteral("Peak memory inserting at position 0 of a saved ledger of 1,000,000 entries / loaded ledger"),
        bench::Figure::of("insertMemory/1000000"), bench::times, QStringLiteral("<= 1.2x"),
        [](double ratio) { return ratio <= 1.2; });
    bench::reportFigure(
        QStringLiteral("Peak memory deleting at position 0 of a saved ledger of 1,000,000 entries / loaded ledger"),
        bench::Figure::of("deleteMemory/1000000"), bench::times, QStringLiteral("<= 1.2x"),
        [](double ratio) { return ratio <= 1.2; });
    for (const char* count : {"100000", "1000000"})
        bench::reportFigure(
            QStringLiteral("Check of the package on disk / the save it precedes, %1 entries").arg(count),
            bench::Figure::ratioOf(std::string("check/") + count, std::string("save/") + count), bench::times,
            QStringLiteral("<= 0.1x"), [](double ratio) { return ratio <= 0.1; });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reportFigures();
    bench::reportFailures();
    return 0;
}
