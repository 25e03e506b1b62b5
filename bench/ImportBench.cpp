// Importing a transactions file into a stored portfolio the way the import controller runs it: the file read
// and parsed on the main thread, then the date guess, the conversion of every row and the commit on a
// background queue, the equity look-ups and the commit reaching the main thread, which runs its event loop
// meanwhile. Two files of 10,000 generated rows (every kind of transaction, six currencies): into an empty
// portfolio (at most 0.5 s), and dated before a stored ledger of 100,000 entries, so that the whole ledger is
// recalculated and rewritten after them (at most 1.5 s). Each figure is the fastest of the repetitions after a
// warm-up run; its line also gives the median.
//
// The imported ledger must equal one made by recording the same rows one at a time, with the existing entries
// after them: same records in the same order, same computed values and year-end snapshots, in memory and in the
// file read back.
#include "BenchFigures.h"
#include "Calendar.h"
#include "DelimitedTextImport.h"
#include "Dispatch.h"
#include "ImportExportError.h"
#include "LedgerGenerator.h"
#include "LedgerRowWriter.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsImporter.h"
#include "Progress.h"
#include "QuoteProvider.h"
#include "StoredPortfolioManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iostream>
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

QString dayText(Date date)
{
    const DateComponents day = Calendar().components(date);
    return QStringLiteral("%1-%2-%3")
        .arg(*day.year, 4, 10, QLatin1Char('0'))
        .arg(*day.month, 2, 10, QLatin1Char('0'))
        .arg(*day.day, 2, 10, QLatin1Char('0'));
}

QString number(const Decimal& value)
{
    return value.toString();
}

QString magnitude(const Decimal& value)
{
    return value.abs().toString();
}

const QStringList kFieldOrder{"type",      "tradeDate",  "settlementDate", "symbol",           "numberOfShares",
                              "sharesNet", "cashAmount", "cashCurrency",   "equivalentAmount", "costBaseAdded",
                              "note"};

// One line of the file for an entry of a recalculated ledger (a yield states the shares its entry held). The
// symbols get a prefix of their own, so that the imported rows trade equities the existing ledger does not.
QString csvLine(const PortfolioTransaction& entry, const Currency& primary)
{
    const BasicTransaction& record = entry.basic;
    QString type, symbol, shares, sharesNet, cash, currency, equivalent, costBase;
    const auto symbolOf = [](const std::shared_ptr<EquityInfo>& equity) { return "IMP" + equity->symbol(); };
    const auto equivalentOf = [&](const CurrencyAmount& amount, const Decimal& value) {
        return amount.currency == primary ? QString() : value.toString();
    };
    if (const auto* trade = record.kind.trade()) {
        type = trade->sharesAdded.isNegative() ? "sell" : "buy";
        symbol = symbolOf(trade->equity);
        shares = magnitude(trade->sharesAdded);
        cash = magnitude(trade->cashDisposed.amount);
        currency = trade->cashDisposed.currency.code;
        equivalent = equivalentOf(trade->cashDisposed, trade->equivalentCashDisposed.abs());
    } else if (const auto* split = record.kind.split()) {
        type = "split";
        symbol = symbolOf(split->equity);
        shares = number(split->priorShares);
        sharesNet = number(split->netShares);
    } else if (const auto* journal = record.kind.journaledShares()) {
        type = "journal";
        symbol = symbolOf(journal->equity);
        shares = number(journal->sharesAdded);
        if (journal->costBaseAdded)
            costBase = number(*journal->costBaseAdded);
    } else if (const auto* yield = record.kind.yield()) {
        type = yield->type == YieldType::dividend                 ? "dividend"
               : yield->type == YieldType::capitalGainsDividend   ? "cap. gains dividend"
               : yield->type == YieldType::reinvestedDistribution ? "reinvested distribution"
                                                                  : "return of capital";
        symbol = symbolOf(yield->equity);
        sharesNet = number(*entry.sharesNet);
        cash = number(yield->netAmount.amount);
        currency = yield->netAmount.currency.code;
        equivalent = equivalentOf(yield->netAmount, yield->equivalentNetAmount);
    } else if (const auto* transfer = record.kind.transferAmount()) {
        type = "transfer";
        cash = number(transfer->amount);
        currency = transfer->currency.code;
    } else if (const auto* adjustment = record.kind.cashAdjustmentAmount()) {
        type = "cash adjustment";
        cash = number(adjustment->amount);
        currency = adjustment->currency.code;
    }
    return QStringList{type,
                       dayText(record.tradeDate),
                       dayText(record.settlementDate),
                       symbol,
                       shares,
                       sharesNet,
                       cash,
                       currency,
                       equivalent,
                       costBase,
                       record.note.value_or(QString())}
        .join(QLatin1Char(','));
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
    QString text = QStringLiteral("Type,Trade,Settled,Symbol,Shares,Net,Cash,Currency,Equivalent,Cost,Note\n");
    for (const auto& entry : portfolio->transactions())
        text += csvLine(*entry, ledger.primaryCurrency) + QLatin1Char('\n');
    const QString path = directory.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write the import file");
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

// The import as the controller runs it; the error of the run, if any.
std::exception_ptr runImport(const QString& path, PortfolioTransactionsImporter& importer)
{
    std::exception_ptr failure;
    try {
        const auto file =
            std::make_shared<const DelimitedTextImport::File>(DelimitedTextImport::readDelimitedText(path, importer));
        QEventLoop loop;
        bool done = false;
        Progress progress;
        DispatchQueue::globalQueue(DispatchQueue::QualityOfService::userInitiated)->async([&] {
            try {
                DelimitedTextImport::importRows(*file, importer, progress);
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
    } catch (...) {
        failure = std::current_exception();
    }
    return failure;
}

// The file keeps the cost base added by journaled shares as an amount, which reads back as none for shares
// leaving (their cost base falls in proportion) and as 0 for shares coming in without one.
BasicTransaction asStored(BasicTransaction record)
{
    if (auto* journal = record.kind.journaledShares()) {
        if (journal->sharesAdded.isNegative())
            journal->costBaseAdded.reset();
        else if (!journal->costBaseAdded)
            journal->costBaseAdded = Decimal();
    }
    return record;
}

// What differs between two ledgers (records in order, computed values, year-end snapshots); empty when nothing.
QString difference(const Portfolio& made, const Portfolio& expected)
{
    const auto& entries = made.transactions();
    const auto& expectedEntries = expected.transactions();
    if (entries.size() != expectedEntries.size())
        return QStringLiteral("%1 entries instead of %2").arg(entries.size()).arg(expectedEntries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& a = *entries[i];
        const auto& b = *expectedEntries[i];
        if (!(asStored(a.basic) == asStored(b.basic)) || a.cashNet != b.cashNet || a.sharesNet != b.sharesNet ||
            a.costBasePrior != b.costBasePrior)
            return QStringLiteral("entry %1: %2 instead of %3").arg(i).arg(a.description(), b.description());
    }
    if (made.snapshotsByYear != expected.snapshotsByYear)
        return QStringLiteral("the year-end snapshots");
    return {};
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

// Diagnostic lines of the import go nowhere while it is measured, as when the application runs unattended.
class QuietStandardOutput {
public:
    QuietStandardOutput() : m_sink("/dev/null"), m_saved(std::cout.rdbuf(m_sink.rdbuf())) {}
    ~QuietStandardOutput() { std::cout.rdbuf(m_saved); }

private:
    std::ofstream m_sink;
    std::streambuf* m_saved;
};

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
        configuration.fieldOrder = kFieldOrder;
        configuration.includesHeaderRow = true;
        configuration.useDateFormatString = false;
        importer->setConfiguration(configuration);
        QCoreApplication::processEvents(); // the configuration change runs
        state.ResumeTiming();

        const auto start = Clock::now();
        std::exception_ptr error;
        {
            QuietStandardOutput quiet;
            error = runImport(imported.filePath, *importer);
        }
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
        const auto expected = recordedOneByOne(importer->transactionsToRecord(), imported.existing, *reference);
        const QString inMemory = difference(*manager->portfolios().front(), *expected);
        if (!inMemory.isEmpty()) {
            failure = QStringLiteral("in memory, ") + inMemory;
        } else {
            const QString path = imported.directory.filePath("Imported.sqlite3");
            importer.reset();
            manager.reset();
            const auto reread = StoredPortfolioManager::open(provider(), path);
            const QString stored = difference(*reread->portfolios().front(), *expected);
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
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The import reaches the main thread through its queue: the benchmarks run inside the event loop.
    return bench::runInEventLoop(app, argc, argv, reportFigures);
}
