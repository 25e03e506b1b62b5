// One change of a long stored ledger in a process of its own, so that its memory is measured on a fresh heap:
// StorageBench runs it once per measurement.
//
//   ChangeDriver write <portfolio database> <entries>
//       writes a generated ledger of that many entries, the first of them a deposit that can be deleted again
//       (the rest is a valid ledger without it), and compacts the file as saving a workspace compacts it, so
//       that the changes are measured on the file a user has after a save;
//   ChangeDriver add-at-end | insert-at-start | delete-at-start <portfolio database>
//       opens the database, loads the ledger and then, timed, adds a deposit after every entry, inserts one
//       before every entry, or deletes the first entry. It prints what it measured, a line each: "seconds" the
//       change took, "loadedKiB" the resident memory with the ledger loaded, "peakKiB" the most resident memory
//       while the change ran (the kernel's high-water mark, reset right before it), "entries" afterwards.
#include "LedgerGenerator.h"
#include "LedgerRowWriter.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "PortfolioTransaction.h"
#include "QuoteProvider.h"
#include "StoredPortfolioManager.h"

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

constexpr double kDay = 86'400;

// A line "<key>: <value> kB" of /proc/self/status, in KiB.
std::optional<long long> statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QByteArray prefix = QByteArray(key) + ':';
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').front().toLongLong();
    return std::nullopt;
}

// Starts the high-water mark of resident memory again from what is resident now.
bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

void write(const QString& path, std::size_t count)
{
    const auto provider = std::make_shared<QuoteProvider>();
    test::LedgerGenerator::Options options;
    options.seed = 2024;
    options.transactionCount = count - 1;
    // As varied as a long investor's history: dozens of equities in several currencies over decades.
    options.equityCount = 50;
    options.currencyCount = 3;
    options.years = 20;
    auto ledger = test::LedgerGenerator(provider).generate(options);
    const Date first = ledger.transactions.front().settlementDate.addingSeconds(-kDay);
    ledger.transactions.insert(
        ledger.transactions.begin(),
        BasicTransaction{BasicTransaction::Kind::transfer({ledger.primaryCurrency, Decimal(1000)}), first, first,
                         std::nullopt});
    const auto memoryManager = std::make_shared<PortfolioManager>(provider);
    const auto portfolio = test::LedgerGenerator::makePortfolio(*memoryManager, ledger);
    const auto manager = StoredPortfolioManager::open(provider, path);
    test::LedgerRowWriter(manager->database()).write(*portfolio, Date(0));
    manager->compact();
}

BasicTransaction depositOn(const Currency& currency, Date date)
{
    return BasicTransaction{BasicTransaction::Kind::transfer({currency, Decimal(1000)}), date, date, std::nullopt};
}

int change(const std::string& kind, const QString& path)
{
    const auto manager = StoredPortfolioManager::open(std::make_shared<QuoteProvider>(), path);
    if (manager->portfolios().empty()) {
        std::fprintf(stderr, "the database holds no portfolio\n");
        return 1;
    }
    const auto portfolio = manager->portfolios().front();
    const std::size_t before = portfolio->transactions().size();
    if (before == 0) {
        std::fprintf(stderr, "the ledger is empty\n");
        return 1;
    }
    const Currency currency = portfolio->primaryCurrency;
    const auto first = portfolio->transactions().front();
    const Date last = portfolio->transactions().back()->settlementDate();

    const auto loaded = statusKiB("VmRSS");
    if (!loaded || !resetPeakMemory()) {
        std::fprintf(stderr, "cannot read the process's resident memory\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    if (kind == "add-at-end")
        manager->addTransactions({depositOn(currency, last.addingSeconds(kDay))}, portfolio, nullptr);
    else if (kind == "insert-at-start")
        manager->addTransactions({depositOn(currency, first->settlementDate().addingSeconds(-kDay))}, portfolio,
                                 nullptr);
    else if (kind == "delete-at-start")
        manager->deleteTransactions({first}, portfolio, nullptr);
    else {
        std::fprintf(stderr, "unknown change %s\n", kind.c_str());
        return 2;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto peak = statusKiB("VmHWM");

    const auto& entries = portfolio->transactions();
    const bool done = kind == "add-at-end" ? entries.size() == before + 1 && entries.back()->settlementDate() > last
                      : kind == "insert-at-start" ? entries.size() == before + 1 && entries[1] == first
                                                  : entries.size() == before - 1 && entries.front() != first;
    if (!done || !peak) {
        std::fprintf(stderr, "the change did not come out as it should\n");
        return 1;
    }
    std::printf("seconds %.9f\nloadedKiB %lld\npeakKiB %lld\nentries %zu\n", seconds, *loaded, *peak, entries.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::string(argv[1]) == "write") {
            write(QString::fromLocal8Bit(argv[2]), std::strtoull(argv[3], nullptr, 10));
            return 0;
        }
        if (argc == 3)
            return change(argv[1], QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: ChangeDriver write <portfolio database> <entries>\n"
                         "       ChangeDriver add-at-end|insert-at-start|delete-at-start <portfolio database>\n");
    return 2;
}
