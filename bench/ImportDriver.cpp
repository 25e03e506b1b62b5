// A large transactions file imported in a process of its own, so that its memory is measured on a fresh heap:
// ImportBench runs it once per measurement.
//
//   ImportDriver write <directory> <rows>
//       generates a ledger of that many entries (every kind of transaction, 400 equities, six currencies, fifteen
//       years, each trade settling on its day) and writes into the directory "Rows.csv" (its transactions file as a
//       broker's statement lists them, a header row first),
//       "Ledger.sqlite3" (the same ledger stored) and "Empty.sqlite3" (one portfolio of the same settings without
//       entries). It prints "bytes" (the file's size) and "rows".
//   ImportDriver load <portfolio database>
//       opens the database and loads its first portfolio's ledger. It prints "seconds", "peakKiB" (the most
//       resident memory the process had) and "entries".
//   ImportDriver import <transactions file> <portfolio database> [<reference database>]
//       imports the file into the database's first portfolio the way the import controller runs it: the file read
//       on a background queue and checked on the main thread, then the date guess, the conversion of every row and
//       the commit on a background queue, the commit reaching the main thread while its event loop runs. It prints
//       "readSeconds" (the reading), "seconds" (the whole import), "peakKiB" and "entries"; given a reference database,
//       then also "matches" (1 when the imported ledger holds the reference's records with the same computed values and
//       year-end snapshots, else 0).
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
#include "TransactionsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The most resident memory the process has had, in KiB (the kernel's high-water mark).
std::optional<long long> peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return std::nullopt;
}

int write(const QString& directory, std::size_t rows)
{
    const auto provider = std::make_shared<QuoteProvider>();
    test::LedgerGenerator::Options options;
    options.seed = 2025;
    options.transactionCount = rows;
    // Enough equities that no price wanders out of what the file can hold over a million entries.
    options.equityCount = 400;
    options.years = 15;
    auto ledger = test::LedgerGenerator(provider).generate(options);
    // The file names one day a row, on which its trade settles, and an import reads the day's start.
    const Calendar calendar = Calendar::current();
    for (auto& record : ledger.transactions)
        record.tradeDate = record.settlementDate = calendar.startOfDay(record.settlementDate);
    const auto manager = std::make_shared<PortfolioManager>(provider);
    const auto portfolio = test::LedgerGenerator::makePortfolio(*manager, ledger);
    const QDir folder(directory);
    const qint64 bytes = bench::writeTransactionsFile(folder.filePath(QStringLiteral("Rows.csv")), *portfolio,
                                                      bench::TransactionsFileLayout::compact);
    {
        const auto stored = StoredPortfolioManager::open(provider, folder.filePath(QStringLiteral("Ledger.sqlite3")));
        test::LedgerRowWriter(stored->database()).write(*portfolio, Date(0));
    }
    test::LedgerGenerator::Ledger none = ledger;
    none.transactions.clear();
    const auto empty = test::LedgerGenerator::makePortfolio(*manager, none);
    const auto stored = StoredPortfolioManager::open(provider, folder.filePath(QStringLiteral("Empty.sqlite3")));
    test::LedgerRowWriter(stored->database()).write(*empty, Date(0));
    std::printf("bytes %lld\nrows %zu\n", static_cast<long long>(bytes), portfolio->transactions().size());
    return 0;
}

int load(const QString& path)
{
    const auto start = Clock::now();
    const auto manager = StoredPortfolioManager::open(std::make_shared<QuoteProvider>(), path);
    if (manager->portfolios().empty()) {
        std::fprintf(stderr, "the database holds no portfolio\n");
        return 1;
    }
    const std::size_t entries = manager->portfolios().front()->transactions().size();
    const double seconds = secondsSince(start);
    const auto peak = peakKiB();
    if (!peak) {
        std::fprintf(stderr, "cannot read the process's resident memory\n");
        return 1;
    }
    std::printf("seconds %.6f\npeakKiB %lld\nentries %zu\n", seconds, *peak, entries);
    return 0;
}

int import(const QString& filePath, const QString& databasePath, const std::optional<QString>& referencePath)
{
    const auto provider = std::make_shared<QuoteProvider>();
    auto manager = StoredPortfolioManager::open(provider, databasePath);
    if (manager->portfolios().empty()) {
        std::fprintf(stderr, "the database holds no portfolio\n");
        return 1;
    }
    const auto portfolio = manager->portfolios().front();
    portfolio->transactions();
    auto importer = std::make_shared<PortfolioTransactionsImporter>(portfolio, nullptr);
    auto configuration = importer->configuration();
    configuration.fieldOrder = bench::transactionsFileFieldOrder(bench::TransactionsFileLayout::compact);
    configuration.includesHeaderRow = true;
    configuration.useDateFormatString = false;
    importer->setConfiguration(configuration);
    QCoreApplication::processEvents(); // the configuration change runs

    std::exception_ptr failure;
    double readSeconds = 0;
    const auto start = Clock::now();
    {
        // The reading, then the run's work, on a background queue while the main thread runs its event loop for
        // the check of the file, the equity look-ups and the commit.
        QEventLoop loop;
        bool done = false;
        const auto finish = [&] {
            DispatchQueue::mainQueue()->async([&] {
                done = true;
                loop.quit();
            });
        };
        DispatchQueue::globalQueue(DispatchQueue::QualityOfService::userInitiated)->async([&] {
            try {
                Progress progress;
                const auto file = DelimitedTextImport::readFile(filePath, progress);
                DispatchQueue::mainQueue()->sync([&] { DelimitedTextImport::checkFile(file, *importer); });
                readSeconds = secondsSince(start);
                DelimitedTextImport::importRows(file, *importer, progress);
            } catch (...) {
                failure = std::current_exception();
            }
            finish();
        });
        if (!done)
            loop.exec();
    }
    const double seconds = secondsSince(start);
    const auto peak = peakKiB();
    if (failure) {
        std::fprintf(stderr, "the import failed: %s\n",
                     ImportExportError::localizedDescription(failure).toUtf8().constData());
        return 1;
    }
    if (!peak) {
        std::fprintf(stderr, "cannot read the process's resident memory\n");
        return 1;
    }
    const std::size_t entries = portfolio->transactions().size();
    std::printf("readSeconds %.6f\nseconds %.6f\npeakKiB %lld\nentries %zu\n", readSeconds, seconds, *peak, entries);
    if (referencePath) {
        importer.reset();
        const auto reference = StoredPortfolioManager::open(provider, *referencePath);
        const QString difference = bench::ledgerDifference(*portfolio, *reference->portfolios().front());
        if (!difference.isEmpty())
            std::fprintf(stderr, "%s\n", difference.toUtf8().constData());
        std::printf("matches %d\n", difference.isEmpty() ? 1 : 0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (argc == 4 && mode == "write")
            return write(QString::fromLocal8Bit(argv[2]), std::strtoull(argv[3], nullptr, 10));
        if (argc == 3 && mode == "load")
            return load(QString::fromLocal8Bit(argv[2]));
        if ((argc == 4 || argc == 5) && mode == "import")
            return import(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          argc == 5 ? std::optional<QString>(QString::fromLocal8Bit(argv[4])) : std::nullopt);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: ImportDriver write <directory> <rows>\n"
                 "       ImportDriver load <portfolio database>\n"
                 "       ImportDriver import <transactions file> <portfolio database> [<reference database>]\n");
    return 2;
}
