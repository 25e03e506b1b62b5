// A workspace's portfolio database: the bytes are the file, opened as a stored portfolio manager opens it
// (settings, migration, portfolios with their year tables), after which every portfolio's ledger is loaded as
// the portfolio pane loads it on first use.
//
// A file the manager refuses (SQLite's error, stored data it cannot read) is expected; so is a ledger that
// fails to load, which leaves its portfolio empty and refusing changes. A ledger that loads must hold only
// dates of the recordable years. Anything else, and a hang (a stored date no one means walked year by year),
// is a finding. The seed (fuzz/seeds/stored_portfolios) is a small database of the current schema with 512-byte
// pages: two portfolios, an equity, a few entries of several kinds and their year rows.
#include "FuzzEnvironment.h"
#include "JsonError.h"
#include "NominalQuoteProvider.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransaction.h"
#include "RecordableYears.h"
#include "SQLiteError.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioManager.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace quorvel;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::setUpEnvironment();
    static QTemporaryDir* const directory = new QTemporaryDir; // lives as long as the process
    static const auto provider = std::make_shared<NominalQuoteProvider>();
    const QString path = directory->filePath(QStringLiteral("LocalPortfolios.sqlite3"));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    {
        QFile file(path);
        const auto bytes = static_cast<qint64>(size);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char*>(data), bytes) != bytes)
            fail("the database file cannot be written");
    }

    std::shared_ptr<StoredPortfolioManager> manager;
    try {
        manager = StoredPortfolioManager::open(provider, path);
    } catch (const SQLiteError&) {
        return 0;
    } catch (const PortfolioManagerError&) {
        return 0;
    } catch (const JsonError&) {
        return 0;
    }
    const auto recordable = RecordableYears::instants(manager->calendar());
    for (const auto& portfolio : manager->portfolios()) {
        const auto& ledger = portfolio->transactions(); // a failure is printed and leaves the ledger empty
        const auto stored = std::dynamic_pointer_cast<StoredPortfolio>(portfolio);
        if (!stored || (stored->ledgerLoadFailure() && !ledger.empty()))
            fail("a ledger that failed to load kept entries");
        for (const auto& entry : ledger)
            if (!recordable.contain(entry->basic.tradeDate) || !recordable.contain(entry->basic.settlementDate))
                fail("a ledger loaded a date outside the recordable years");
    }
    return 0;
}
