// Importing a transactions file into a stored portfolio the way the import controller runs it: the file read
// on a background queue, then the date guess, the conversion of every row and the commit on a background
// queue, the equity look-ups and the commit reaching the main thread, which runs its event loop meanwhile.
//
// Two files of 10,000 generated rows (every kind of transaction, six currencies): into an empty portfolio (at
// most 0.5 s), and dated before a stored ledger of 100,000 entries, so that the whole ledger is recalculated and
// rewritten after them (at most 1.5 s). The imported ledger must equal one made by recording the same rows one at
// a time, with the existing entries after them: same records in the same order, same computed values and
// year-end snapshots, in memory and in the file read back.
//
// A file of 1,000,000 generated rows (41 MB, laid out as a broker's statement lists them) into an empty
// portfolio, each import in a process of its own (ImportDriver) so that its memory is measured on a fresh heap:
// the reading at most 3 s, the whole import at most 30 s, and the most resident memory of the import at most
// twice that of a process that loads the same ledger from its stored file; best of three. The first import's
// ledger must equal the stored one.
//
// Exporting 10,000 transactions of six currencies with every column, in the default options (accounting style,
// currency symbols, grouping): at most 0.3 s.
//
// Each figure is the fastest of the repetitions after a warm-up run; its line also gives the median.
#include "BenchFigures.h"
#include "Calendar.h"
#include "DelimitedTextImport.h"
#include "DelimitedTextWriter.h"
#include "Dispatch.h"
#include "ImportExportError.h"
#include "LedgerGenerator.h"
#include "LedgerRowWriter.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsExporter.h"
#include "PortfolioTransactionsImporter.h"
#include "Progress.h"
#include "QuoteProvider.h"
#include "StoredPortfolioManager.h"
#include "TransactionsFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>

using namespace quorvel;

namespace {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kImportedRows = 10'000;
constexpr std::size_t kExistingEntries = 100'000;
constexpr int kRepetitions = 5;

std::shared_ptr<QuoteProvider> provider()
{
    static const auto shared = std::make_shared<QuoteProvider>();
    return shared;
}

// A file of 10,000 generated rows settled in the fifteen years from `firstYear` on, with a header row.
QString writeImportFile(const QTemporaryDir& directory, const QString& name, uint64_t seed, int64_t firstYear)
{
    test::LedgerGenerator::Options options;
    options.seed = seed;
    options.transactionCount = kImportedRows;
    options.firstYear = firstYear;
    options.years = 15;
    const auto ledger = test::LedgerGenerator(provider()).generate(options);
    // Recalculated for the shares each yield states.
    const auto manager = std::make_shared<PortfolioManager>(provider());
    const auto portfolio = test::LedgerGenerator::makePortfolio(*manager, ledger);
    const QString path = directory.filePath(name);
    bench::writeTransactionsFile(path, *portfolio, bench::TransactionsFileLayout::full, QStringLiteral("IMP"));
    return path;
}

// The two cases: a database whose one portfolio is empty or holds the existing ledger, and a file to import.
struct ImportCase {
    QTemporaryDir directory;
    QString databasePath;
    QString filePath;
    test::LedgerGenerator::Ledger existing; // no entries for the empty portfolio
};

const ImportCase& importCase(std::size_t existingEntries)
{
    static std::map<std::size_t, std::unique_ptr<ImportCase>> cases;
    auto& made = cases[existingEntries];
    if (made)
        return *made;
    made = std::make_unique<ImportCase>();
    made->databasePath = made->directory.filePath("Original.sqlite3");
    test::LedgerGenerator::Options options;
    options.seed = 2024;
    options.transactionCount = existingEntries;
    options.equityCount = 400;
    options.firstYear = 2005;
    options.years = 15;
    made->existing = test::LedgerGenerator(provider()).generate(options);
    const auto memoryManager = std::make_shared<PortfolioManager>(provider());
    const auto portfolio = test::LedgerGenerator::makePortfolio(*memoryManager, made->existing);
    const auto manager = StoredPortfolioManager::open(provider(), made->databasePath);
    test::LedgerRowWriter(manager->database()).write(*portfolio, Date(0));
    // The rows of the second case settle in the fifteen years before the existing ledger's first.
    made->filePath = writeImportFile(made->directory, "Rows.csv", 7, existingEntries ? 1990 : 2005);
    return *made;
}

// A fresh copy of the case's database, opened with its ledger loaded.
std::shared_ptr<StoredPortfolioManager> openCopy(const ImportCase& importCase)
{
    const QString copy = importCase.directory.filePath("Imported.sqlite3");
    QFile::remove(copy);
    QFile::remove(copy + "-wal");
    QFile::copy(importCase.databasePath, copy);
    auto manager = StoredPortfolioManager::open(provider(), copy);
    manager->portfolios().front()->transactions();
    return manager;
}

// The import as the controller runs it: the file read on a background queue and checked on the main thread,
// then the run's work on a background queue. The error of the run, if any.
std::exception_ptr runImport(const QString& path, PortfolioTransactionsImporter& importer)
{
    std::exception_ptr failure;
    QEventLoop loop;
    bool done = false;
    DispatchQueue::globalQueue(DispatchQueue::QualityOfService::userInitiated)->async([&] {
        try {
            Progress progress;
            const auto file = DelimitedTextImport::readFile(path, progress);
            DispatchQueue::mainQueue()->sync([&] { DelimitedTextImport::checkFile(file, importer); });
            DelimitedTextImport::importRows(file, importer, progress);
        } catch (...) {
            failure = std::current_exception();
        }
        DispatchQueue::mainQueue()->async([&] {
            done = true;
            loop.quit();
        });
    });
    if (!done)
        loop.exec();
    return failure;
}

// The rows recorded one at a time into an empty portfolio of an in-memory manager, then the existing entries
// after them.
std::shared_ptr<Portfolio> recordedOneByOne(const std::vector<BasicTransaction>& rows,
                                            const test::LedgerGenerator::Ledger& existing, PortfolioManager& manager)
{
    const auto portfolio = manager.createPortfolio(existing.primaryCurrency);
    for (const auto& row : rows)
        manager.addTransactions({row}, portfolio, nullptr);
    manager.addTransactions(existing.transactions, portfolio, nullptr);
    return portfolio;
}

void BM_ImportRows(benchmark::State& state)
{
    const std::size_t existingEntries = static_cast<std::size_t>(state.range(0));
    const ImportCase& imported = importCase(existingEntries);
    const std::string name = "import/" + std::to_string(existingEntries);
    std::optional<QString> failure;
    std::shared_ptr<StoredPortfolioManager> manager;
    std::shared_ptr<PortfolioTransactionsImporter> importer;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        importer.reset();
        manager.reset();
        manager = openCopy(imported);
        const auto portfolio = manager->portfolios().front();
        importer = std::make_shared<PortfolioTransactionsImporter>(portfolio, nullptr);
        auto configuration = importer->configuration();
        configuration.fieldOrder = bench::transactionsFileFieldOrder(bench::TransactionsFileLayout::full);
        configuration.includesHeaderRow = true;
        configuration.useDateFormatString = false;
        importer->setConfiguration(configuration);
        QCoreApplication::processEvents(); // the configuration change runs
        state.ResumeTiming();

        const auto start = Clock::now();
        const std::exception_ptr error = runImport(imported.filePath, *importer);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

        state.PauseTiming();
        // The first run warms up and is not counted.
        if (run++ > 0)
            bench::Timings::shared().record(name, seconds);
        if (error) {
            failure = QStringLiteral("the import failed: ") + ImportExportError::localizedDescription(error);
        } else if (portfolio->transactions().size() != existingEntries + kImportedRows) {
            failure = QStringLiteral("the rows were not all recorded");
        }
        state.ResumeTiming();
        if (failure)
            break;
    }

    if (!failure && manager) {
        const auto reference = std::make_shared<PortfolioManager>(provider());
        std::vector<BasicTransaction> rows;
        for (const auto& entry : importer->recordedTransactions())
            rows.push_back(entry->basic);
        const auto expected = recordedOneByOne(rows, imported.existing, *reference);
        const QString inMemory = bench::ledgerDifference(*manager->portfolios().front(), *expected);
        if (!inMemory.isEmpty()) {
            failure = QStringLiteral("in memory, ") + inMemory;
        } else {
            const QString path = imported.directory.filePath("Imported.sqlite3");
            importer.reset();
            manager.reset();
            const auto reread = StoredPortfolioManager::open(provider(), path);
            const QString stored = bench::ledgerDifference(*reread->portfolios().front(), *expected);
            if (!stored.isEmpty())
                failure = QStringLiteral("read back, ") + stored;
        }
    }
    if (failure) {
        bench::Timings::shared().fail(name);
        state.SkipWithError(failure->toStdString().c_str());
    }
}
BENCHMARK(BM_ImportRows)
    ->Arg(0)
    ->Arg(kExistingEntries)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRepetitions + 1);

// The file of a million rows, its stored ledger and an empty database, written once by ImportDriver in a process
// of its own (so that none of their making stays in this one).
class MillionRows {
public:
    static constexpr std::size_t kRows = 1'000'000;

    static MillionRows& shared()
    {
        static MillionRows rows;
        return rows;
    }

    static QString driver() { return QCoreApplication::applicationDirPath() + QStringLiteral("/tools/ImportDriver"); }

    // False when the driver failed to write them.
    bool ready()
    {
        if (!m_written) {
            m_written = true;
            const auto values = run({QStringLiteral("write"), m_directory.path(), QString::number(kRows)});
            if (values.count("bytes") && values.at("bytes") > 0 && values.count("rows") && values.at("rows") == kRows) {
                m_bytes = values.at("bytes");
                m_ready = true;
            }
        }
        return m_ready;
    }

    double bytes() const { return m_bytes; }
    QString file() const { return m_directory.filePath(QStringLiteral("Rows.csv")); }
    QString ledger() const { return m_directory.filePath(QStringLiteral("Ledger.sqlite3")); }

    // A fresh copy of the empty database to import into.
    QString emptyCopy() const
    {
        const QString copied = m_directory.filePath(QStringLiteral("Imported.sqlite3"));
        for (const QString& stale : {copied, copied + QStringLiteral("-wal"), copied + QStringLiteral("-shm")})
            QFile::remove(stale);
        if (!QFile::copy(m_directory.filePath(QStringLiteral("Empty.sqlite3")), copied))
            return {};
        return copied;
    }

    // The driver's lines "<name> <value>"; nothing when it failed.
    static std::map<std::string, double> run(const QStringList& arguments)
    {
        QProcess process;
        process.start(driver(), arguments);
        if (!process.waitForFinished(3'600'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            std::fprintf(stderr, "ImportDriver %s failed: %s\n", arguments.join(' ').toUtf8().constData(),
                         process.readAllStandardError().constData());
            return {};
        }
        std::map<std::string, double> values;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2)
                values[parts[0].toStdString()] = parts[1].toDouble();
        }
        return values;
    }

private:
    QTemporaryDir m_directory;
    bool m_written = false;
    bool m_ready = false;
    double m_bytes = 0;
};

// Best of three after a warm-up: each import is long, and its figures vary little from run to run.
constexpr int kMillionRowRepetitions = 3;

void BM_ImportMillionRowsProcess(benchmark::State& state)
{
    auto& rows = MillionRows::shared();
    auto& timings = bench::Timings::shared();
    for (auto _ : state) {
        if (!rows.ready()) {
            state.SkipWithError("the file could not be written");
            return;
        }
        for (int run = 0; run <= kMillionRowRepetitions; ++run) {
            const bool warmUp = run == 0;
            const QString database = rows.emptyCopy();
            QStringList arguments{QStringLiteral("import"), rows.file(), database};
            // The warm-up's ledger is checked against the stored one.
            if (warmUp)
                arguments.append(rows.ledger());
            auto imported = MillionRows::run(arguments);
            auto loaded = MillionRows::run({QStringLiteral("load"), rows.ledger()});
            const bool whole = imported.count("entries") && imported["entries"] == MillionRows::kRows &&
                               (!warmUp || imported["matches"] == 1) && loaded.count("peakKiB");
            std::printf("  import/1000000 %s: read %.3f s, whole %.3f s, peak %.0f MiB, ledger loaded %.0f MiB\n",
                        warmUp ? "warm-up" : "run", imported["readSeconds"], imported["seconds"],
                        imported["peakKiB"] / 1024, loaded["peakKiB"] / 1024);
            std::fflush(stdout);
            if (!whole) {
                for (const char* name : {"read/1000000", "import/1000000", "importMemory/1000000"})
                    timings.fail(name);
                state.SkipWithError("the import did not record the file's ledger");
                return;
            }
            if (warmUp)
                continue;
            timings.record("read/1000000", imported["readSeconds"]);
            timings.record("import/1000000", imported["seconds"]);
            timings.record("importMemory/1000000", imported["peakKiB"] / loaded["peakKiB"]);
        }
        state.SetIterationTime(timings.fastest("import/1000000"));
    }
}
BENCHMARK(BM_ImportMillionRowsProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Exports 10,000 generated transactions of six currencies with every column; the text's length, or NaN when it
// does not hold one line per transaction after the header.
void BM_ExportTransactions(benchmark::State& state)
{
    constexpr std::size_t kExported = 10'000;
    test::LedgerGenerator::Options options;
    options.seed = 11;
    options.transactionCount = kExported;
    const auto ledger = test::LedgerGenerator(provider()).generate(options);
    const auto manager = std::make_shared<PortfolioManager>(provider());
    const auto portfolio = test::LedgerGenerator::makePortfolio(*manager, ledger);
    const auto exporter = PortfolioTransactionsExporter::make(portfolio->transactions(), portfolio, nullptr);
    auto configuration = exporter->configuration();
    configuration.fieldOrder = exporter->allFieldNames();
    exporter->setConfiguration(configuration);
    QCoreApplication::processEvents(); // the configuration change runs

    const std::string name = "export/10000";
    for (auto _ : state) {
        bench::repeat(name, [&] {
            Progress progress;
            QString text;
            const double seconds =
                bench::secondsOf([&] { text = DelimitedTextWriter::exportText(*exporter, progress); });
            return text.count(QStringLiteral("\r\n")) == static_cast<qsizetype>(kExported) + 1
                       ? seconds
                       : std::numeric_limits<double>::quiet_NaN();
        });
        if (bench::Timings::shared().failed().count(name))
            state.SkipWithError("the export did not write every transaction");
        state.SetIterationTime(bench::Timings::shared().fastest(name));
    }
}
BENCHMARK(BM_ExportTransactions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void reportFigure(const QString& figure, const std::string& name, double goal)
{
    const auto& times = bench::Timings::shared();
    const double best = times.fastest(name);
    bench::reportFigure(figure, best,
                        QStringLiteral("%1 s (median %2 s)").arg(best, 0, 'f', 3).arg(times.median(name), 0, 'f', 3),
                        QStringLiteral("<= %1 s").arg(goal), best <= goal);
}

void reportFigures()
{
    reportFigure(QStringLiteral("Import 10,000 CSV rows into an empty portfolio, in process"), "import/0", 0.5);
    reportFigure(QStringLiteral("Import 10,000 CSV rows dated before a 100,000-entry ledger, in process"),
                 "import/" + std::to_string(kExistingEntries), 1.5);

    const auto seconds = bench::inUnit(QStringLiteral("s"), 3);
    const QString file =
        QStringLiteral("%1 MB CSV file of 1,000,000 rows").arg(MillionRows::shared().bytes() / 1e6, 0, 'f', 1);
    bench::reportFigure(QStringLiteral("Read a %1, in process").arg(file), bench::Figure::of("read/1000000"), seconds,
                        QStringLiteral("<= 3 s"), [](double read) { return read <= 3; });
    bench::reportFigure(QStringLiteral("Import a %1 into an empty portfolio, in process").arg(file),
                        bench::Figure::of("import/1000000"), seconds, QStringLiteral("<= 30 s"),
                        [](double whole) { return whole <= 30; });
    bench::reportFigure(
        QStringLiteral("Peak memory importing a %1 / the same ledger loaded from its stored file").arg(file),
        bench::Figure::of("importMemory/1000000"), bench::times, QStringLiteral("<= 2x"),
        [](double ratio) { return ratio <= 2; });
    bench::reportFigure(QStringLiteral("Export 10,000 transactions with every column, in process"),
                        bench::Figure::of("export/10000"), seconds, QStringLiteral("<= 0.3 s"),
                        [](double exported) { return exported <= 0.3; });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The import reaches the main thread through its queue: the benchmarks run inside the event loop.
    return bench::runInEventLoop(app, argc, argv, reportFigures);
}
