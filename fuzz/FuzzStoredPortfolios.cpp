// A workspace's portfolio database: the bytes are the file, opened as a stored portfolio manager opens it
// (settings, migration, portfolios with their year tables), after which every portfolio's ledger is loaded as
// the portfolio pane loads it on first use.
//
// A file the manager refuses (SQLite's error, stored data it cannot read) is expected; so is a ledger that
// fails to load, which leaves its portfolio empty and refusing changes. A ledger that loads must hold only
// dates of the recordable years. Anything else, and a hang (a stored date no one means walked year by year),
// is a finding. The seed (fuzz/seeds/stored_portfolios) is a small database of the current schema with 512-byte
// pages: two portfolios, an equity, a few entries of several kinds and their year rows.
//
// An input may also end in an item that SQLite keeps beside the database (see takeSideItem); the database and
// that item are then opened as a workspace package too (openPackageWithSideItem). The seeds ending so hold
// the seed database with a log SQLite wrote of a change to it.
#include "FuzzEnvironment.h"
#include "JsonError.h"
#include "NominalQuoteProvider.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransaction.h"
#include "RecordableYears.h"
#include "SQLiteError.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioManager.h"
#include "WorkspaceDocument.h"
#include "WorkspaceDocumentError.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceServices.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace quorvel;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// An item of a package beside its database: a write-ahead log, a rollback journal or the log's index.
struct SideItem {
    QString fileName;
    QByteArray bytes;
};

// An input whose last byte is 0xF0 or above ends in a side item: that byte names it (its value modulo 3: log,
// journal, index), the two bytes before it give its length (little-endian, at most what is there) and that
// many bytes before them are its contents. `size` is cut to the database before them. Other inputs are the
// database alone.
std::optional<SideItem> takeSideItem(const uint8_t* data, size_t& size)
{
    if (size < 3 || data[size - 1] < 0xF0)
        return std::nullopt;
    static const char* const suffixes[] = {"-wal", "-journal", "-shm"};
    const char* suffix = suffixes[data[size - 1] % 3];
    const size_t length = std::min<size_t>(data[size - 3] | size_t(data[size - 2]) << 8, size - 3);
    size -= 3 + length;
    return SideItem{WorkspaceDocument::portfolioDatabaseFileName() + QLatin1String(suffix),
                    QByteArray(reinterpret_cast<const char*>(data + size), qsizetype(length))};
}

// Opens a package of the database and the side item as a workspace document opens it. A log that is not empty
// must be refused by name; anything else, when it opens, must open as the database alone did (the names of its
// portfolios, nothing when it did not open): the item is never applied. The package is never written.
void openPackageWithSideItem(const QString& folder, const QByteArray& database, const SideItem& item,
                             const std::optional<QStringList>& portfolioNames)
{
    const QString package = folder + QStringLiteral("/Fuzzed.quorvel");
    QDir(package).removeRecursively();
    QDir().mkpath(package);
    const std::pair<QString, QByteArray> items[] = {{WorkspaceDocument::portfolioDatabaseFileName(), database},
                                                    {item.fileName, item.bytes}};
    for (const auto& [name, bytes] : items) {
        QFile file(package + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fail("the package cannot be written");
    }

    static const auto services = [] {
        auto made = std::make_shared<WorkspaceServices>();
        made->isRunningUnderTest = true;
        return made;
    }();
    const bool holdsChanges = !item.fileName.endsWith(QLatin1String("-shm")) && !item.bytes.isEmpty();
    std::optional<QStringList> opened;
    {
        WorkspaceDocument document(services);
        try {
            document.read(package, WorkspaceDocument::typeName());
            opened.emplace();
            for (const auto& portfolio : document.model()->portfolios)
                opened->append(portfolio->name);
        } catch (const WorkspaceDocument::Error& error) {
            const bool namesTheLog = error.code() == WorkspaceDocument::Error::Code::unusableItem &&
                                     error.description().contains(item.fileName);
            if (holdsChanges != namesTheLog)
                fail(holdsChanges ? "a log holding changes was not refused by name"
                                  : "a package was refused for a log without changes");
        }
    }
    if (holdsChanges && opened)
        fail("a package with a log holding changes opened");
    if (opened && opened != portfolioNames)
        fail("the package opened otherwise than its database alone");
    for (const auto& [name, bytes] : items) {
        QFile file(package + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes)
            fail("opening changed the package");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::setUpEnvironment();
    const std::optional<SideItem> sideItem = takeSideItem(data, size);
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
    } catch (const PortfolioManagerError&) {
    } catch (const JsonError&) {
    }
    if (sideItem) {
        std::optional<QStringList> names;
        if (manager) {
            names.emplace();
            for (const auto& portfolio : manager->portfolios())
                names->append(portfolio->name);
        }
        const QByteArray database(reinterpret_cast<const char*>(data), qsizetype(size));
        openPackageWithSideItem(directory->path(), database, *sideItem, names);
    }
    if (!manager)
        return 0;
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
