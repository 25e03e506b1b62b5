// A transactions file imported end to end, as the import controller runs it: the text is written to a file,
// read and parsed with its delimiter guessed, its columns given the importer's fields in schema order (type,
// trade date, settlement date, symbol, …), and its rows converted and recorded at once in a stored portfolio
// of a portfolio database in a temporary folder. The first byte chooses the options: bit 0 a header row,
// bit 1 a date pattern of one's own, taken from the first line (the file being the rest).
//
// A refusal of the file, a row or the ledger is expected and must leave the portfolio empty; a file that is
// taken must be recorded whole. Any other failure (the database's, for one) is a finding.
#include "CsvReader.h"
#include "DelimitedTextImport.h"
#include "FuzzEnvironment.h"
#include "ImportExportError.h"
#include "NominalQuoteProvider.h"
#include "Portfolio.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransactionsImporter.h"
#include "Progress.h"
#include "StoredPortfolioManager.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

using namespace quorvel;
using Importer = PortfolioTransactionsImporter;

namespace {

struct Workspace {
    QTemporaryDir directory;
    std::shared_ptr<StoredPortfolioManager> manager = StoredPortfolioManager::open(
        std::make_shared<NominalQuoteProvider>(), directory.filePath(QStringLiteral("LocalPortfolios.sqlite3")));
    QString filePath = directory.filePath(QStringLiteral("Transactions.csv"));
};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Whether the error is one an import may end with for bad input.
bool isRefusal(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ImportExportError& refusal) {
        const auto* broker = refusal.as<ImportExportError::BrokerImportError>();
        return !broker || isRefusal(broker->underlyingError);
    } catch (const Importer::ImportError&) {
        return true;
    } catch (const PortfolioManagerError&) {
        return true;
    } catch (const DelimitedTextImport::FileError&) {
        return true;
    } catch (const CsvReader::ParseError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzzing::setUpEnvironment();
    static Workspace* const workspace = new Workspace; // lives as long as the process

    const uint8_t options = data[0];
    QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto portfolio = workspace->manager->createPortfolio(*Currency::byCode(QStringLiteral("USD")));
    {
        const auto importer = std::make_shared<Importer>(portfolio, nullptr);
        auto configuration = importer->configuration();
        configuration.includesHeaderRow = options & 1;
        if (options & 2) {
            const qsizetype lineEnd = text.indexOf('\n');
            configuration.useDateFormatString = true;
            configuration.dateFormatString = QString::fromUtf8(text.left(lineEnd < 0 ? text.size() : lineEnd));
            text = lineEnd < 0 ? QByteArray() : text.mid(lineEnd + 1);
        }
        importer->setConfiguration(configuration);
        QCoreApplication::sendPostedEvents(); // the configuration's change run on the main queue

        QFile file(workspace->filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            fail("the file cannot be written");
        file.close();

        Progress progress;
        bool committed = false;
        int64_t dataRecords = 0;
        try {
            const auto read = DelimitedTextImport::readDelimitedText(workspace->filePath, *importer);
            if (read.columnCount() > 0) {
                dataRecords = read.table.recordCount() - (configuration.includesHeaderRow ? 1 : 0);
                DelimitedTextImport::importRows(read, *importer, progress);
                committed = true;
            }
        } catch (...) {
            if (!isRefusal(std::current_exception()))
                throw; // a finding
        }
        // Every data record of a file that is taken makes one entry: the importer's entries, in file order, are
        // the ledger's, which it keeps in its own order (by settlement).
        const size_t recorded = portfolio->transactions().size();
        const auto byAddress = [](std::vector<std::shared_ptr<PortfolioTransaction>> entries) {
            std::sort(entries.begin(), entries.end());
            return entries;
        };
        if (committed ? recorded != static_cast<size_t>(dataRecords) ||
                            byAddress(importer->recordedTransactions()) != byAddress(portfolio->transactions())
                      : recorded != 0)
            fail(committed ? "the import was not recorded whole" : "a refused import left entries behind");
    }
    workspace->manager->deletePortfolio(portfolio);
    return 0;
}
