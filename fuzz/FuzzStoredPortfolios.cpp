// A workspace's portfolio database: the bytes are the file, opened as a stored portfolio manager opens it
// (settings, migration, portfolios with their year tables), after which every portfolio's ledger is loaded as
// the portfolio pane loads it on first use.
//
// A file the manager refuses (SQLite's error, a schema it does not make, stored data it cannot read) is
// expected; so is a ledger that fails to load, which leaves its portfolio empty and refusing changes. A ledger
// that loads must hold only dates of the recordable years. Before the open, the input's last bytes may also
// edit the year tables and the share factors through SQLite (see editYearTablesAndShareFactors); an open that
// accepts a value those tables may not hold is a finding. Anything else, and a hang (a stored date no one means
// walked year by year), is a finding. The seed (fuzz/seeds/stored_portfolios) is a small database of the
// current schema with 512-byte pages: two portfolios, an equity, a few entries of several kinds and their year
// rows.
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
#include "SQLiteDatabase.h"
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
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace quorvel;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One edit of the year tables or share factors: 10 bytes of the input's tail. Byte 0 picks what is set, byte 1
// the row (by its place among the table's rows), byte 2 the kind of value and bytes 3 to 9 the value.
constexpr std::size_t kEditSize = 10;

SQLiteValue editedValue(const uint8_t* bytes)
{
    int64_t number = 0;
    std::memcpy(&number, bytes + 3, 7);
    number = (number << 8) >> 8; // sign-extended from 56 bits
    double real = 0;
    std::memcpy(&real, bytes + 2, 8);
    switch (bytes[2] % 7) {
    case 0:
        return number;
    case 1: { // a power of ten, maybe negated, maybe as a REAL
        int64_t power = 1;
        for (int k = 0; k < bytes[3] % 19; ++k)
            power *= 10; // up to 10^18, the largest power of ten of 64 bits
        const int64_t signedPower = (bytes[4] & 1) ? -power : power;
        return (bytes[4] & 2) ? SQLiteValue(static_cast<double>(signedPower)) : SQLiteValue(signedPower);
    }
    case 2:
        return 1000 + number % 9100; // years about the recordable ones
    case 3:
        return real;
    case 4:
        return QString::fromLatin1(reinterpret_cast<const char*>(bytes + 3), 7);
    case 5:
        return QByteArray(reinterpret_cast<const char*>(bytes + 3), bytes[3] % 8);
    default:
        return SQLiteValue();
    }
}

// Applies the edits the input's last byte counts (up to three, each of kEditSize bytes before it) to the file,
// and returns whether the edited file holds a value the loader must refuse: a share factor that is not 1 or a
// larger power of ten up to 10^18, a year row whose year is outside 999 to 10000 or whose counts are not whole
// 64-bit numbers, or two year rows of one equity or currency in one year. The judgement is made in SQL, apart
// from the loader. Nothing is edited in a file SQLite cannot use.
bool editYearTablesAndShareFactors(const QString& path, const uint8_t* data, size_t size)
{
    const std::size_t edits = size == 0 ? 0 : data[size - 1] % 4;
    if (edits == 0 || size < 1 + edits * kEditSize)
        return false;
    static const char* const settings[] = {
        "UPDATE portfolios SET sharesFactor = ?1 WHERE id = (SELECT id FROM portfolios ORDER BY id LIMIT 1 OFFSET ?2)",
        "UPDATE equitiesByYear SET year = ?1 WHERE id = (SELECT id FROM equitiesByYear ORDER BY id LIMIT 1 OFFSET ?2)",
        "UPDATE cashByYear SET year = ?1 WHERE id = (SELECT id FROM cashByYear ORDER BY id LIMIT 1 OFFSET ?2)",
        "UPDATE equitiesByYear SET shareUnitsHeld = ?1 WHERE id = (SELECT id FROM equitiesByYear ORDER BY id LIMIT 1 "
        "OFFSET ?2)",
        "UPDATE cashByYear SET netDeposited = ?1 WHERE id = (SELECT id FROM cashByYear ORDER BY id LIMIT 1 OFFSET ?2)",
        "INSERT INTO equitiesByYear (portfolioId, year, equityId, shareUnitsHeld, costBase, grossCapitalGain) SELECT "
        "portfolioId, year, equityId, shareUnitsHeld + 1, costBase, grossCapitalGain FROM equitiesByYear ORDER BY id "
        "LIMIT 1 OFFSET ?2",
        "INSERT INTO cashByYear (portfolioId, year, currency, cashOnHand, netDeposited) SELECT portfolioId, year, "
        "currency, cashOnHand + 1, netDeposited FROM cashByYear ORDER BY id LIMIT 1 OFFSET ?2",
    };
    // SQL's own judgement of a whole 64-bit number and of the years, for a column.
    const auto notWhole = [](const char* column) {
        return QStringLiteral("NOT (typeof(%1) IN ('integer', 'real') AND %1 = CAST(%1 AS INTEGER) AND %1 >= "
                              "-9223372036854775808.0 AND %1 < 9223372036854775808.0)")
            .arg(QLatin1String(column));
    };
    const QString badYear = notWhole("year") + " OR year < 999 OR year > 10000";
    const QString refusedRows =
        "SELECT (SELECT count(*) FROM portfolios WHERE " + notWhole("sharesFactor") +
        " OR sharesFactor NOT IN (1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, "
        "10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000, "
        "10000000000000000, 100000000000000000, 1000000000000000000))"
        " + (SELECT count(*) FROM equitiesByYear WHERE " +
        badYear + " OR " + notWhole("shareUnitsHeld") + " OR " + notWhole("costBase") + " OR " +
        notWhole("grossCapitalGain") + ") + (SELECT count(*) FROM cashByYear WHERE " + badYear + " OR " +
        notWhole("cashOnHand") + " OR " + notWhole("netDeposited") +
        ") + (SELECT count(*) FROM (SELECT 1 FROM equitiesByYear e JOIN equities q ON q.id = e.equityId "
        "GROUP BY e.portfolioId, e.year, q.equityIdentifier HAVING count(*) > 1))"
        " + (SELECT count(*) FROM (SELECT 1 FROM cashByYear GROUP BY portfolioId, year, currency HAVING count(*) > "
        "1)) AS refused";
    try {
        SQLiteDatabase database(path);
        database.open();
        database.executeStatements(QStringLiteral("DROP INDEX IF EXISTS equityByYearPortfolioYearSecurityIndex;\n"
                                                  "DROP INDEX IF EXISTS cashByYearPortfolioYearCurrencyIndex;"));
        const uint8_t* edit = data + size - 1 - edits * kEditSize;
        for (std::size_t k = 0; k < edits; ++k, edit += kEditSize) {
            // The copies of a row take the place alone; SQLite counts ?1 among their parameters all the same.
            database.executeUpdate(QLatin1String(settings[edit[0] % std::size(settings)]),
                                   {editedValue(edit), int64_t(edit[1] % 4)});
        }
        SQLiteResultSet judged = database.executeQuery(refusedRows);
        const bool refused = judged.next() && judged.int64ForColumn(0).value_or(0) > 0;
        judged.close();
        // The file keeps the schema the application makes wherever its rows allow it: a file of two year rows of
        // one key lacks the index, and is refused for that (as it must be).
        for (const char* index : {"CREATE UNIQUE INDEX equityByYearPortfolioYearSecurityIndex ON equitiesByYear "
                                  "(portfolioId, year, equityId);",
                                  "CREATE UNIQUE INDEX cashByYearPortfolioYearCurrencyIndex ON cashByYear "
                                  "(portfolioId, year, currency);"}) {
            try {
                database.executeStatements(QLatin1String(index));
            } catch (const SQLiteError&) {
            }
        }
        database.close();
        return refused;
    } catch (const SQLiteError&) {
        return false;
    }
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

// The database file after SQLite has opened a copy of it, with the write-ahead log beside it when given, and
// checkpointed it: the database as SQLite reads it. Nothing when SQLite fails.
std::optional<QByteArray> checkpointedCopy(const QString& folder, const QByteArray& database,
                                           const std::optional<QByteArray>& log)
{
    const QString scratch = folder + QStringLiteral("/Judged");
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    const QString path = scratch + QStringLiteral("/Judged.sqlite3");
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            fail("a copy to judge cannot be written");
    };
    write(path, database);
    if (log)
        write(path + QStringLiteral("-wal"), *log);
    try {
        SQLiteDatabase copy(path);
        copy.open();
        copy.executeStatements(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
        if (!copy.close())
            return std::nullopt;
    } catch (const SQLiteError&) {
        return std::nullopt;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        fail("a judged copy cannot be read");
    return in.readAll();
}

// Whether the package's log holds changes that SQLite would apply to the database, judged apart from the
// package's own reading of logs: by SQLite itself for a write-ahead log (whatever it reads of the database with
// the log beside it that it does not read of the file alone), by the signature a journal SQLite plays back starts
// with (a fuzzed journal is never given to SQLite, which follows the file names it holds). Nothing when SQLite
// cannot tell: an empty database, with which SQLite discards any log, or one it cannot read even alone.
std::optional<bool> holdsChanges(const QString& folder, const QByteArray& database, const SideItem& item)
{
    if (item.bytes.isEmpty() || item.fileName.endsWith(QLatin1String("-shm")))
        return false;
    if (item.fileName.endsWith(QLatin1String("-journal")))
        return item.bytes.startsWith(QByteArray::fromHex("d9d505f920a163d7"));
    if (database.isEmpty())
        return std::nullopt;
    const auto alone = checkpointedCopy(folder, database, std::nullopt);
    if (!alone)
        return std::nullopt;
    const auto withLog = checkpointedCopy(folder, database, item.bytes);
    return !withLog || *withLog != *alone;
}

// Opens a package of the database and the side item as a workspace document opens it. A log that holds changes
// (see holdsChanges) must be refused by name, and one that holds none must not be; anything else, when it opens,
// must open as the database alone did (the names of its portfolios, nothing when it did not open): the item is
// never applied. The package is never written.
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
    const std::optional<bool> changes = holdsChanges(folder, database, item);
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
            if (changes && *changes != namesTheLog)
                fail(*changes ? "a log holding changes was not refused by name"
                              : "a package was refused for a log without changes");
        }
    }
    if (changes.value_or(false) && opened)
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

    const bool mustRefuse = editYearTablesAndShareFactors(path, data, size);
    // The package holds the database as edited, so that it opens as the manager below opens it.
    QByteArray editedDatabase;
    if (sideItem) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail("the database file cannot be read");
        editedDatabase = file.readAll();
    }

    std::shared_ptr<StoredPortfolioManager> manager;
    try {
        manager = StoredPortfolioManager::open(provider, path);
    } catch (const SQLiteError&) {
    } catch (const PortfolioManagerError&) {
    } catch (const JsonError&) {
    } catch (const StoredPortfolioManager::ForeignSchemaError&) {
    }
    if (mustRefuse && manager)
        fail("the open accepted a share factor or a year row it must refuse");
    if (sideItem) {
        std::optional<QStringList> names;
        if (manager) {
            names.emplace();
            for (const auto& portfolio : manager->portfolios())
                names->append(portfolio->name);
        }
        openPackageWithSideItem(directory->path(), editedDatabase, *sideItem, names);
    }
    if (!manager)
        return 0;
    const auto recordable = RecordableYears::instants();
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
