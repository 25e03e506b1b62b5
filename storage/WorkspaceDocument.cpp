#include "WorkspaceDocument.h"

#include "CompressedData.h"
#include "DescribedError.h"
#include "Dispatch.h"
#include "JsonError.h"
#include "NominalQuoteProvider.h"
#include "QuoteProvider.h"
#include "QuotedText.h"
#include "SQLiteError.h"
#include "SQLiteIntegrityCheck.h"
#include "StoredPortfolioManager.h"
#include "WeakCall.h"
#include "WorkspaceDocumentError.h"
#include "WorkspaceDocumentGeneralProperties.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspacePackage.h"
#include "WorkspaceServices.h"
#include "WorkspaceWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

using Error = WorkspaceDocument::Error;
using GeneralProperties = WorkspaceDocument::GeneralProperties;
using ProviderMap = std::map<QString, std::shared_ptr<QuoteProvider>>;

void checkTypeName(const QString& typeName)
{
    if (typeName != WorkspaceDocument::typeName())
        throw Error(Error::Code::unsupportedDocumentType);
}

// A package is a folder; say so of anything else before its items are looked for.
void checkPackage(const QString& packagePath)
{
    const QFileInfo package(packagePath);
    if (!package.exists()) {
        // A link that leads nowhere is there, and is told as what it is.
        const QString shown = visibleText(QDir::toNativeSeparators(package.absoluteFilePath()));
        if (const auto brokenLink = WorkspacePackage::brokenLinkDescription(packagePath))
            throw Error(
                Error::Code::fileOperationFailed,
                QStringLiteral("The workspace “%1” could not be opened because it is %2.").arg(shown, *brokenLink));
        throw Error(Error::Code::fileOperationFailed,
                    QStringLiteral("The workspace “%1” could not be opened because it does not exist.").arg(shown));
    }
    if (!package.isDir())
        throw Error(Error::Code::fileOperationFailed,
                    QStringLiteral("“%1” could not be opened because it is a file, not a workspace. A workspace is a "
                                   "folder holding “%2” and “%3”.")
                        .arg(visibleText(QDir::toNativeSeparators(package.absoluteFilePath())),
                             WorkspaceDocument::portfolioDatabaseFileName(),
                             WorkspaceDocument::generalPropertiesFileName()));
}

// The text as one word of a POSIX shell: in single quotes, each of its own quotes closed, escaped and reopened.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Where a copy of the package, made to apply its database's log, is advised to go: beside it, under a name
// nothing stands at yet ("Home (with its log).quorvel", then "… 2").
QString logAppliedCopyPath(const QString& packagePath)
{
    const QFileInfo package(QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath()));
    const QString suffix = package.suffix().isEmpty() ? QString() : QLatin1Char('.') + package.suffix();
    const QString stem = package.fileName().chopped(suffix.size());
    for (int number = 1;; ++number) {
        const QString name = stem + QStringLiteral(" (with its log") +
                             (number == 1 ? QString() : QLatin1Char(' ') + QString::number(number)) + QLatin1Char(')') +
                             suffix;
        const QString candidate = package.absolutePath() + QLatin1Char('/') + name;
        struct stat status {};
        if (::lstat(QFile::encodeName(candidate).constData(), &status) != 0 || number == 1000)
            return candidate;
    }
}

// The sentence without its full stop, to stand inside another.
QString withoutFinalStop(QString sentence)
{
    if (sentence.endsWith(QLatin1Char('.')))
        sentence.chop(1);
    return sentence;
}

// The process's umask, which a new package's folder follows.
unsigned currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return unsigned(mask);
}

// The permission bits of the folder at the path (through links), when one stands there.
std::optional<unsigned> folderMode(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return unsigned(status.st_mode & 07777);
}

// Build versions are compared as text, code point by code point: "10" sorts before "9".
bool isLowerVersion(const QString& a, const QString& b)
{
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

QString lastPathComponent(const QString& path)
{
    return QFileInfo(path).fileName();
}

// General properties are a watchlist and a few settings: a few kilobytes. A file far larger is not them, and is
// refused before it is read.
constexpr qint64 maximumGeneralPropertiesSize = 16 << 20;

// What bytes that cannot be text are, in words: compressed data as the JSON reader names it, else binary data by
// the NUL bytes text never holds. Nothing for bytes that may be text.
std::optional<JsonError> nonTextError(const QByteArray& bytes)
{
    if (auto compressed = JsonError::compressedData(bytes))
        return compressed;
    if (bytes.contains('\0'))
        return JsonError(QStringLiteral("The file holds binary data (NUL bytes, which text never holds), not the JSON "
                                        "text of general properties."));
    return std::nullopt;
}

} // namespace

const QString& WorkspaceDocument::typeName()
{
    static const QString name = QStringLiteral("vemtar.quorvel.workspace");
    return name;
}

const QString& WorkspaceDocument::defaultDraftName()
{
    static const QString name = QStringLiteral("Untitled Workspace");
    return name;
}

const QString& WorkspaceDocument::portfolioDatabaseFileName()
{
    static const QString name = QStringLiteral("LocalPortfolios.sqlite3");
    return name;
}

const QString& WorkspaceDocument::generalPropertiesFileName()
{
    static const QString name = QStringLiteral("General.json");
    return name;
}

WorkspaceDocument::WorkspaceDocument(std::shared_ptr<const WorkspaceServices> services)
    : m_services(std::move(services)), m_model(std::make_shared<Model>())
{
}

WorkspaceDocument::~WorkspaceDocument()
{
    close();
}

const QString& WorkspaceDocument::workingDirectoryPrefix()
{
    static const QString prefix = QStringLiteral("Quorvel-Workspace-");
    return prefix;
}

const QString& WorkspaceDocument::workingDirectoryPath()
{
    if (!m_workingDirectory) {
        // A private (0700), uniquely named directory; the database in it is never shared. Qt gives no
        // temporary directory when TMPDIR names a missing one.
        const QString temporary = QDir::tempPath();
        if (temporary.isEmpty())
            throw Error::fileOperation(QStringLiteral("find the temporary folder"), qEnvironmentVariable("TMPDIR"),
                                       ENOENT);
        WorkspacePackage::removeAbandonedDirectories(temporary, workingDirectoryPrefix());
        m_workingDirectory = WorkspacePackage::makeHeldDirectory(temporary + QLatin1Char('/') +
                                                                 workingDirectoryPrefix() + QStringLiteral("XXXXXX"));
    }
    return m_workingDirectory->path();
}

QString WorkspaceDocument::workingFilePath(const QString& fileName)
{
    return workingDirectoryPath() + QLatin1Char('/') + fileName;
}

const std::shared_ptr<QuoteProvider>& WorkspaceDocument::nominalQuoteProviderUnderTest()
{
    if (!m_nominalQuoteProviderUnderTest)
        m_nominalQuoteProviderUnderTest = m_services->isRunningUnderTest
                                              ? std::shared_ptr<QuoteProvider>(std::make_shared<NominalQuoteProvider>())
                                              : nullptr;
    return *m_nominalQuoteProviderUnderTest;
}

void WorkspaceDocument::read(const QString& packagePath, const QString& typeName)
{
    checkTypeName(typeName);
    // First, so that a package a killed save had set aside is back in place (removeAbandonedSaves).
    removeAbandonedSaves(WorkspacePackage::canonicalPath(packagePath));
    checkPackage(packagePath);
    // The package as the messages below name it.
    const QString package = visibleText(QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath()));
    copyPackageIn(packagePath);
    // A database compressed whole is named as such, not as a file that is no database.
    if (QFile database(workingFilePath(portfolioDatabaseFileName())); database.open(QIODevice::ReadOnly))
        if (const auto kind = compressedDataKind(database.read(4096)))
            throw Error(Error::Code::unreadableFile,
                        QStringLiteral("The workspace “%1” could not be opened because its portfolio database “%2” "
                                       "is %3, not an SQLite database: Quorvel does not read compressed data.")
                            .arg(package, portfolioDatabaseFileName(), *kind));
    // The errors below come from the working copies; they are told of the package's items instead.
    const QString databaseSubject =
        QStringLiteral("The portfolio database “%1” of the workspace “%2”").arg(portfolioDatabaseFileName(), package);
    try {
        // What its rows and ledgers are found to hold is told of the package's item too.
        openCheckedPortfolioManagers(package, databaseSubject);
    } catch (const Error&) {
        throw;
    } catch (const SQLiteError& error) {
        throw Error(Error::Code::fileOperationFailed, error.describedFor(databaseSubject));
    } catch (const StoredPortfolioManager::ForeignSchemaError& error) {
        throw Error(Error::Code::unreadableFile,
                    QStringLiteral("The workspace “%1” could not be opened because its portfolio database “%2” %3. "
                                   "Quorvel opens only databases as it makes them, so that nothing it does not know "
                                   "can run on the workspace's data or change it.")
                        .arg(package, portfolioDatabaseFileName(), error.problem()));
    } catch (const std::exception& error) {
        // A row the program cannot use: the error says which, but not where.
        throw Error(Error::Code::unreadableFile,
                    QStringLiteral("The workspace “%1” could not be opened because its portfolio database “%2” holds "
                                   "data that cannot be read. %3")
                        .arg(package, portfolioDatabaseFileName(), describeError(error)));
    }
    try {
        loadGeneralProperties();
    } catch (const Error&) {
        throw;
    } catch (const std::exception& error) {
        throw Error(Error::Code::unreadableFile,
                    QStringLiteral("The workspace “%1” could not be opened because its general properties “%2” "
                                   "could not be read. %3 Correct the file, or remove it to open the workspace "
                                   "without its watchlist and scenario settings.")
                        .arg(package, generalPropertiesFileName(), describeError(error)));
    }
    if (m_services->refreshDocumentEquities)
        m_services->refreshDocumentEquities(m_model);
    presentModel();
}

WorkspacePackage::Contents WorkspaceDocument::write(const QString& packagePath, const QString& typeName,
                                                    std::optional<unsigned> packageMode)
{
    checkTypeName(typeName);
    saveGeneralProperties();
    saveStep(QStringLiteral("General.json"));
    compactPortfolioManagers();
    saveStep(QStringLiteral("compact"));
    // Compaction leaves every change in the database file; a package never carries a log the next open
    // would refuse.
    if (const auto log = WorkspacePackage::pendingDatabaseLog(workingDirectoryPath(), portfolioDatabaseFileName()))
        throw Error(Error::Code::fileOperationFailed,
                    QStringLiteral("The workspace could not be saved because the %1 “%2” of its portfolio database "
                                   "still holds changes after the database was compacted.")
                        .arg(log->kindName(), visibleText(log->fileName)));
    // Private while it is filled; then given its bits (the umask narrows what mkdir gives).
    const QByteArray nativePackage = QFile::encodeName(packagePath);
    if (::mkdir(nativePackage.constData(), 0700) != 0)
        throw Error::fileOperation(QStringLiteral("create"), packagePath, errno);
    saveStep(QStringLiteral("package"));
    WorkspacePackage::Contents contents;
    WorkspacePackage::transferItems(
        workingDirectoryPath(), packagePath, [this](const QString& item) { saveStep(QStringLiteral("copy ") + item); },
        WorkspacePackage::databaseSideFileNames(portfolioDatabaseFileName()), &contents);
    // The log's index is left behind, so it is no part of what was written.
    for (const QString& sideFile : WorkspacePackage::databaseSideFileNames(portfolioDatabaseFileName()))
        contents.erase(QFile::encodeName(sideFile));
    if (::chmod(nativePackage.constData(), packageMode.value_or(0777 & ~currentUmask()) & 07777) != 0)
        throw Error::fileOperation(QStringLiteral("write"), packagePath, errno);
    return contents;
}

void WorkspaceDocument::copyPackageIn(const QString& packagePath)
{
    for (int attempt = 1;; ++attempt) {
        const WorkspacePackage::OpenedPackage opened(packagePath);
        WorkspacePackage::Contents contents;
        try {
            readStep(QStringLiteral("package"));
            const std::vector<WorkspacePackage::NamedFile> workspaceFiles = {
                {portfolioDatabaseFileName(), QStringLiteral("portfolio database")},
                {generalPropertiesFileName(), QStringLiteral("general properties")}};
            opened.checkItems(workspaceFiles);
            if (const auto otherItems = opened.itemsOtherThanAWorkspace(workspaceFiles))
                throw noWorkspaceError(packagePath, *otherItems);
            readStep(QStringLiteral("items"));
            refusePendingDatabaseLog(opened);
            readStep(QStringLiteral("log"));
            m_model->portfolioManagers.clear();
            WorkspacePackage::transferItems(workingDirectoryPath(), std::nullopt);
            // The database is its file alone: SQLite would apply a log beside it, from whatever database it came.
            // The working copies serve this run alone (a crash leaves them to be swept), so they are not flushed
            // to disk.
            opened.copyItems(
                workingDirectoryPath(), [this](const QString& item) { readStep(QStringLiteral("copy ") + item); },
                WorkspacePackage::databaseSideFileNames(portfolioDatabaseFileName()), &contents,
                WorkspacePackage::Flush::no);
            readStep(QStringLiteral("copied"));
        } catch (...) {
            // What failed on a package that changed meanwhile may have failed of the change: read it again.
            if (opened.isUnchanged())
                throw;
            if (attempt == maximumPackageReads)
                throw keptChangingError(packagePath);
            continue;
        }
        if (opened.isUnchanged()) {
            m_packageOnDisk = PackageOnDisk{opened.resolvedPath(), std::move(contents), opened.mode()};
            return;
        }
        if (attempt == maximumPackageReads)
            throw keptChangingError(packagePath);
    }
}

WorkspaceDocument::Error WorkspaceDocument::noWorkspaceError(const QString& packagePath,
                                                             const std::vector<QString>& items)
{
    // A few of its items, enough to recognise the folder by.
    constexpr size_t shownItems = 3;
    QStringList shown;
    for (size_t k = 0; k < items.size() && k < shownItems; ++k)
        shown << QStringLiteral("“%1”").arg(visibleText(items[k]));
    if (items.size() > shownItems)
        shown << QStringLiteral("%1 more").arg(items.size() - shownItems);
    return Error(Error::Code::fileOperationFailed,
                 QStringLiteral("“%1” could not be opened because it is a folder that holds no workspace: it holds "
                                "neither a portfolio database “%2” nor general properties “%3”, only other items "
                                "(%4). Open the workspace itself, or make a new workspace and save it elsewhere.")
                     .arg(visibleText(QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath())),
                          portfolioDatabaseFileName(), generalPropertiesFileName(), shown.join(QStringLiteral(", "))));
}

WorkspaceDocument::Error WorkspaceDocument::keptChangingError(const QString& packagePath)
{
    return Error(Error::Code::packageChangedOnDisk,
                 QStringLiteral("The workspace “%1” could not be opened because another application kept changing it "
                                "while it was read. Open it again once the other application has finished with it.")
                     .arg(visibleText(QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath()))));
}

void WorkspaceDocument::refusePendingDatabaseLog(const WorkspacePackage::OpenedPackage& package)
{
    const QString& packagePath = package.path();
    const auto log = package.pendingDatabaseLog(portfolioDatabaseFileName());
    if (!log)
        return;
    const QString shownPackage = visibleText(QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath()));
    switch (log->kind) {
    case WorkspacePackage::PendingLog::Kind::writeAheadLog: {
        // The database file stands as it was before the log's changes: without the log it opens whole, but what
        // the log committed is gone. Those changes are kept by having SQLite write them into the database, which
        // is safe only in a copy, since a log of another database would damage the file it is written into.
        // The copy is made of the package itself, where links lead (cp copies a link it is named as a link, and the
        // checkpoint would write into the original).
        const QString copy = logAppliedCopyPath(packagePath);
        const QString command = QStringLiteral("cp -R %1 %2 && sqlite3 %3 'PRAGMA wal_checkpoint(TRUNCATE);'")
                                    .arg(shellQuoted(package.resolvedPath()), shellQuoted(copy),
                                         shellQuoted(copy + QLatin1Char('/') + portfolioDatabaseFileName()));
        throw Error(Error::Code::unusableItem,
                    QStringLiteral("The workspace “%1” could not be opened because its item “%2” holds changes to its "
                                   "portfolio database “%3” that were never written into the database: it is the "
                                   "database's %4, left beside it by a program that had the database open, or by a "
                                   "copy taken while it was open. The changes may belong to another database or to an "
                                   "older state of this one, so they are not applied. Removing the item opens the "
                                   "workspace with its database as it stands and loses those changes for good. To "
                                   "keep them, have SQLite write them into a copy of the workspace by running %5 in a "
                                   "terminal, then open the copy “%6” and check its portfolios; this workspace stays "
                                   "as it is whatever the item holds.")
                        .arg(shownPackage, visibleText(log->fileName), portfolioDatabaseFileName(), log->kindName(),
                             visibleText(command), visibleText(QDir::toNativeSeparators(copy))));
    }
    case WorkspacePackage::PendingLog::Kind::rollbackJournal:
        // The reverse: the database file may hold a change written half way, and the journal the pages that undo
        // it. Without the journal the database would open half written, so nothing may advise removing it.
        throw Error(Error::Code::unusableItem,
                    QStringLiteral("The workspace “%1” could not be opened because its item “%2” is the %4 of its "
                                   "portfolio database “%3”, left by a change to the database that never finished: "
                                   "the database may hold that change half written, and the journal holds the pages "
                                   "that undo it. The journal may belong to another database or to an older state of "
                                   "this one, so it is not played back, and the database is not opened without it. "
                                   "Keep the item beside the database, since removing it would leave the change half "
                                   "written, and open a copy of the workspace saved before the change.")
                        .arg(shownPackage, visibleText(log->fileName), portfolioDatabaseFileName(), log->kindName()));
    }
}

void WorkspaceDocument::openCheckedPortfolioManagers(const QString& package, const QString& databaseSubject)
{
    // Only a sound file is ever saved: SQLite keeps the database sound from here on, and a save copies whatever
    // damage it was opened with. The check reads a copy of its own, on a connection of its own, so that it runs
    // while the database opens; a refusal it makes is made whatever the open found.
    const QString database = workingFilePath(portfolioDatabaseFileName());
    // A folder of a new name: any name the working directory holds may be an item of the package.
    QString checkFolder;
    std::optional<SQLiteIntegrityCheck> check;
    struct stat status {};
    if (::lstat(QFile::encodeName(database).constData(), &status) == 0) {
        QByteArray folderTemplate = QFile::encodeName(workingFilePath(QStringLiteral(".check-XXXXXX")));
        if (!::mkdtemp(folderTemplate.data()))
            throw Error::fileOperation(QStringLiteral("create the folder"), QFile::decodeName(folderTemplate), errno);
        checkFolder = QFile::decodeName(folderTemplate);
        const QString checked = checkFolder + QLatin1Char('/') + portfolioDatabaseFileName();
        WorkspacePackage::copyScratchFile(database, checked);
        check.emplace(checked);
    }
    std::exception_ptr openFailure;
    try {
        openPortfolioManagers(databaseSubject);
        // The open waits for the check: ledgers loaded meanwhile cost no time of their own, and the one shown
        // first is ready sooner.
        for (const auto& portfolio : m_model->portfolios) {
            if (!check || check->isFinished())
                break;
            portfolio->transactions();
        }
    } catch (...) {
        openFailure = std::current_exception();
    }
    if (check) {
        std::optional<QString> finding;
        std::exception_ptr checkFailure;
        try {
            finding = check->finding();
        } catch (...) {
            checkFailure = std::current_exception();
        }
        check.reset();
        WorkspacePackage::removeDirectory(checkFolder);
        if (checkFailure || finding != QStringLiteral("ok")) {
            m_model->portfolioManagers.clear();
            m_model->portfolios.clear();
            if (checkFailure)
                std::rethrow_exception(checkFailure);
            throw Error(Error::Code::unreadableFile,
                        QStringLiteral("The workspace “%1” could not be opened because its portfolio database “%2” "
                                       "is damaged (SQLite reports: %3). Open a copy of the workspace saved before "
                                       "the damage.")
                            .arg(package, portfolioDatabaseFileName(), *finding));
        }
    }
    if (openFailure)
        std::rethrow_exception(openFailure);
}

void WorkspaceDocument::save(const QString& packagePath, ChangedPackage changedPackage)
{
    // The path as the user named it, which the document keeps and messages show, and the package it leads to: a
    // package reached through links is checked and replaced where it stands, and the links stay.
    const QString destination = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    const auto resolved = WorkspacePackage::resolvedPath(destination);
    if (!resolved)
        throw Error(Error::Code::fileOperationFailed,
                    QStringLiteral("The workspace was not saved as “%1” because it is %2.")
                        .arg(visibleText(QDir::toNativeSeparators(destination)),
                             WorkspacePackage::brokenLinkDescription(destination).value_or(QString())));
    const QString& package = *resolved;
    // What stands at the package before anything is written, when it must not have changed.
    std::optional<WorkspacePackage::Standing> found;
    if (changedPackage == ChangedPackage::refuse && m_packageOnDisk &&
        (m_packageOnDisk->path == package || destination == m_filePath)) {
        // The document's own path leading elsewhere now (a link re-pointed, the package moved away and a link put
        // in its place): what stands there is not the package this document read or saved.
        if (m_packageOnDisk->path != package)
            throw changedOnDiskError(destination);
        // What SQLite's own readers leave beside the database changes nothing of it; a log holding committed
        // changes does.
        found = WorkspacePackage::examine(
            package, [this](const QString& item) { saveStep(QStringLiteral("examine ") + item); },
            portfolioDatabaseFileName());
        // A package removed since leaves nothing to lose.
        if (found->kind != WorkspacePackage::Standing::Kind::nothing &&
            (found->kind != WorkspacePackage::Standing::Kind::package || !found->settled || found->pendingLog ||
             found->contents != m_packageOnDisk->contents || found->mode != m_packageOnDisk->mode))
            throw changedOnDiskError(destination);
    }
    // Only a workspace is replaced, or the package this document read or saved as it left it (`found`, checked
    // above and again at the swap): never a folder or file the user did not open, whether the path names it or a
    // link leads to it. Through a link the user agreed to replace the link's name, not an item of another name
    // elsewhere; and a folder of other files that bears the name chosen is no workspace to replace. Checked again,
    // on what was replaced, once it can no longer change.
    const bool throughLink = WorkspacePackage::isLink(destination);
    const auto refuseAnythingButAWorkspace = [&](const QString& item) {
        struct stat status {};
        if (::lstat(QFile::encodeName(item).constData(), &status) != 0) {
            if (errno == ENOENT)
                return;
            throw Error::fileOperation(QStringLiteral("examine"), item, errno);
        }
        // An empty folder holds nothing to lose; one whose items cannot be listed may hold anything.
        bool emptyFolder = false;
        if (S_ISDIR(status.st_mode)) {
            const auto items = WorkspacePackage::itemNames(item);
            if (!items)
                throw unreadableFolderError(destination, throughLink ? std::optional<QString>(package) : std::nullopt,
                                            QString::fromLocal8Bit(std::strerror(errno)));
            emptyFolder = items->empty();
        }
        if (!emptyFolder && !WorkspacePackage::isPackageHolding(item, portfolioDatabaseFileName()))
            throw notAWorkspaceError(destination, throughLink ? std::optional<QString>(package) : std::nullopt,
                                     status.st_mode);
    };
    const bool ownPackageAsLeft = found && found->kind == WorkspacePackage::Standing::Kind::package;
    if (!ownPackageAsLeft)
        refuseAnythingButAWorkspace(package);
    removeAbandonedSaves(package);
    // The new package keeps the bits of the one it replaces, or of the one this document read or last saved; a
    // package new in every way follows the umask.
    std::optional<unsigned> packageMode = folderMode(package);
    if (!packageMode && m_packageOnDisk)
        packageMode = m_packageOnDisk->mode;
    const WorkspacePackage::HeldDirectory stagingDirectory = WorkspacePackage::makeStagingDirectory(package);
    const QString& staging = stagingDirectory.path();
    const QString staged = staging + QLatin1Char('/') + lastPathComponent(package);
    WorkspacePackage::Contents written;
    struct stat ours {};
    // Where the replaced package went, and its items as the save compared them: only those are removed.
    std::optional<QString> replacedAt;
    std::vector<WorkspacePackage::Stamp> replacedItems;
    try {
        written = write(staged, typeName(), packageMode);
        if (::lstat(QFile::encodeName(staged).constData(), &ours) != 0)
            throw Error::fileOperation(QStringLiteral("examine"), staged, errno);
        saveStep(QStringLiteral("replace"));
        WorkspacePackage::moveIntoPlace(
            staged, package,
            [&](const std::optional<QString>& replaced) {
                replacedAt = replaced;
                saveStep(QStringLiteral("replaced"));
                if (found && !WorkspacePackage::isUnchanged(*found, replaced))
                    throw changedOnDiskError(destination);
                if (found)
                    replacedItems = found->items;
                if (ownPackageAsLeft || !replaced)
                    return;
                // An empty folder replaced is removed here, and only while it is still empty: what another program
                // writes into it meanwhile makes the removal fail, and the save is undone with the folder kept.
                const QByteArray replacedPath = QFile::encodeName(*replaced);
                if (!WorkspacePackage::isPackageHolding(*replaced, portfolioDatabaseFileName())) {
                    if (::rmdir(replacedPath.constData()) == 0) {
                        replacedAt.reset();
                        return;
                    }
                    struct stat status {};
                    if ((errno == ENOTEMPTY || errno == EEXIST) && ::lstat(replacedPath.constData(), &status) == 0)
                        throw notAWorkspaceError(
                            destination, throughLink ? std::optional<QString>(package) : std::nullopt, status.st_mode);
                }
                refuseAnythingButAWorkspace(*replaced);
                // A workspace the user chose to replace: its items as they are now.
                replacedItems = WorkspacePackage::itemStamps(*replaced);
            },
            m_services->packageRenames ? *m_services->packageRenames : WorkspacePackage::Renames::system());
    } catch (...) {
        // Once swapped, the package replaced is what stands in the staging directory; should the swap fail to
        // be undone, that one is kept, out of reach of the sweep of abandoned saves.
        struct stat standing {};
        if (ours.st_ino != 0 && ::lstat(QFile::encodeName(staged).constData(), &standing) == 0 &&
            (standing.st_dev != ours.st_dev || standing.st_ino != ours.st_ino)) {
            QString kept = staging;
            kept.replace(kept.lastIndexOf(QStringLiteral(".saving-")), 8, QStringLiteral(".kept-"));
            std::cout << "Kept the replaced workspace at "
                      << (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(kept).constData()) == 0
                              ? kept
                              : staging)
                             .toStdString()
                      << std::endl;
        } else {
            WorkspacePackage::removeDirectory(staging);
        }
        throw;
    }
    m_filePath = destination;
    m_packageOnDisk = PackageOnDisk{package, std::move(written), packageMode.value_or(0777 & ~currentUmask())};
    saveStep(QStringLiteral("remove replaced"));
    removeReplaced(package, staging, replacedAt, replacedItems);
}

void WorkspaceDocument::removeReplaced(const QString& package, const QString& staging,
                                       const std::optional<QString>& replaced,
                                       const std::vector<WorkspacePackage::Stamp>& items)
{
    const QString shownPackage = visibleText(QDir::toNativeSeparators(package));
    QString notice;
    try {
        std::vector<QByteArray> kept;
        if (replaced) {
            // What SQLite's readers left beside the replaced database is an index they rebuild: it goes with it.
            std::vector<WorkspacePackage::Stamp> removable = items;
            const QString index = *replaced + QLatin1Char('/') + portfolioDatabaseFileName() + QStringLiteral("-shm");
            struct stat status {};
            if (::lstat(QFile::encodeName(index).constData(), &status) == 0 && S_ISREG(status.st_mode)) {
                const QByteArray name = QFile::encodeName(portfolioDatabaseFileName() + QStringLiteral("-shm"));
                std::erase_if(removable, [&name](const WorkspacePackage::Stamp& stamp) { return stamp.name == name; });
                for (const auto& stamp : WorkspacePackage::itemStamps(*replaced))
                    if (stamp.name == name)
                        removable.push_back(stamp);
            }
            kept = WorkspacePackage::removeItems(
                *replaced, removable, [this](const QString& item) { saveStep(QStringLiteral("remove ") + item); });
        }
        if (!kept.empty()) {
            // Another program wrote into the replaced package while the save removed it: what it wrote is kept
            // beside the package, under a name of its own.
            const QFileInfo packageInfo(package);
            const QByteArray parent = QFile::encodeName(packageInfo.absolutePath());
            const int folder = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const QByteArray keptName =
                folder < 0 ? QByteArray()
                           : WorkspacePackage::keptName(folder, QFile::encodeName(packageInfo.fileName()));
            if (folder >= 0)
                ::close(folder);
            const QString keptPath = packageInfo.absolutePath() + QLatin1Char('/') + QFile::decodeName(keptName);
            const QByteArray nativeKept = QFile::encodeName(keptPath);
            struct stat status {};
            const bool moved = folder >= 0 && ::lstat(nativeKept.constData(), &status) != 0 && errno == ENOENT &&
                               ::rename(QFile::encodeName(*replaced).constData(), nativeKept.constData()) == 0;
            // Else the staging folder itself is kept, out of reach of the sweep of abandoned saves.
            QString keptStaging = staging;
            keptStaging.replace(keptStaging.lastIndexOf(QStringLiteral(".saving-")), 8, QStringLiteral(".kept-"));
            if (!moved &&
                ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(keptStaging).constData()) != 0)
                keptStaging = staging;
            QStringList names;
            for (const QByteArray& item : kept)
                if (!item.isEmpty())
                    names << QStringLiteral("“%1”").arg(visibleText(QFile::decodeName(item)));
            notice = QStringLiteral("The workspace “%1” was saved, but another application wrote into the package it "
                                    "replaced while the save removed that package (%2). What it wrote was not "
                                    "removed: it is kept in the folder “%3”.")
                         .arg(shownPackage, names.join(QStringLiteral(", ")),
                              visibleText(QDir::toNativeSeparators(moved ? keptPath : keptStaging)));
            if (!moved)
                return presentNotice(notice);
        }
        if (const auto failure = WorkspacePackage::removeDirectory(staging))
            throw Error(Error::Code::fileOperationFailed, *failure);
    } catch (const std::exception& error) {
        notice = QStringLiteral("The workspace “%1” was saved, but the package it replaced could not be removed "
                                "(%2): it is left in the hidden folder “%3” beside it.")
                     .arg(shownPackage, withoutFinalStop(describeError(error)),
                          visibleText(QDir::toNativeSeparators(staging)));
    }
    if (!notice.isEmpty())
        presentNotice(notice);
}

void WorkspaceDocument::presentNotice(const QString& notice)
{
    std::cout << notice.toStdString() << std::endl;
    if (m_window)
        m_window->presentError(Error(Error::Code::fileOperationFailed, notice));
}

WorkspaceDocument::Error WorkspaceDocument::changedOnDiskError(const QString& packagePath)
{
    return Error(Error::Code::packageChangedOnDisk,
                 QStringLiteral("The workspace “%1” was not saved because another application changed it since it "
                                "was opened or last saved here. Saving would replace those changes.")
                     .arg(visibleText(QDir::toNativeSeparators(packagePath))));
}

WorkspaceDocument::Error WorkspaceDocument::notAWorkspaceError(const QString& path,
                                                               const std::optional<QString>& linkTarget, unsigned mode)
{
    struct Kind {
        const char* what;
        const char* item;
    };
    const Kind kind = S_ISDIR(mode)   ? Kind{"a folder that is not a workspace: saving would replace that folder and "
                                             "everything in it",
                                           "that folder"}
                      : S_ISREG(mode) ? Kind{"a file, not a workspace: saving would replace that file", "that file"}
                                      : Kind{"something other than a workspace: saving would replace it", "it"};
    const QString shownPath = visibleText(QDir::toNativeSeparators(path));
    const QString what = QString::fromUtf8(kind.what);
    if (linkTarget)
        return Error(Error::Code::fileOperationFailed,
                     QStringLiteral("The workspace was not saved as “%1” because it is a symbolic link to “%2”, %3. "
                                    "Save it under another name, or remove the link first.")
                         .arg(shownPath, visibleText(QDir::toNativeSeparators(*linkTarget)), what));
    return Error(
        Error::Code::fileOperationFailed,
        QStringLiteral("The workspace was not saved because “%1” is %2. Save it under another name, or move %3 "
                       "away first.")
            .arg(shownPath, what, QString::fromUtf8(kind.item)));
}

WorkspaceDocument::Error WorkspaceDocument::unreadableFolderError(const QString& path,
                                                                  const std::optional<QString>& linkTarget,
                                                                  const QString& reason)
{
    const QString shownPath = visibleText(QDir::toNativeSeparators(path));
    const QString what = QStringLiteral("a folder whose contents cannot be read (%1): saving would replace that "
                                        "folder and everything in it, unseen")
                             .arg(reason);
    if (linkTarget)
        return Error(Error::Code::fileOperationFailed,
                     QStringLiteral("The workspace was not saved as “%1” because it is a symbolic link to “%2”, %3. "
                                    "Save it under another name, or remove the link first.")
                         .arg(shownPath, visibleText(QDir::toNativeSeparators(*linkTarget)), what));
    return Error(Error::Code::fileOperationFailed,
                 QStringLiteral("The workspace was not saved because “%1” is %2. Save it under another name, or move "
                                "that folder away first.")
                     .arg(shownPath, what));
}

void WorkspaceDocument::removeAbandonedSaves(const QString& packagePath)
{
    const QFileInfo package(QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath()));
    const QByteArray nativePackage = QFile::encodeName(package.filePath());
    WorkspacePackage::removeAbandonedDirectories(
        package.absolutePath(), WorkspacePackage::stagingDirectoryPrefix(package.filePath()),
        [&nativePackage](const QString& staging) {
            // A save on a file system that cannot exchange two items, killed once it had set the package aside and
            // before it put the new one in: the package goes back where it stood.
            const QByteArray aside = QFile::encodeName(staging) + '/' + WorkspacePackage::setAsideName();
            struct stat status {};
            if (::lstat(aside.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
                ::lstat(nativePackage.constData(), &status) != 0 && errno == ENOENT)
                ::rename(aside.constData(), nativePackage.constData());
        });
}

void WorkspaceDocument::saveStep(const QString& step) const
{
    if (m_saveFaultInjector)
        m_saveFaultInjector(step);
}

void WorkspaceDocument::readStep(const QString& step) const
{
    if (m_readFaultInjector)
        m_readFaultInjector(step);
}

void WorkspaceDocument::makeWindowControllers()
{
    if (m_services->makeWindow)
        m_window = m_services->makeWindow(*this);
    if (!m_filePath) {
        try {
            openPortfolioManagers();
            loadGeneralProperties();
        } catch (const std::exception& error) {
            if (m_window)
                m_window->presentError(error);
            else
                std::cout << "Failed to set up the new workspace: " << describeError(error).toStdString() << std::endl;
        }
    }
    presentModel();
}

void WorkspaceDocument::close()
{
    if (m_isClosed)
        return;
    m_isClosed = true;
    m_window.reset();
    m_model->portfolioManagers.clear();
    if (!m_workingDirectory)
        return;
    const QString& working = m_workingDirectory->path();
    if (const auto failure = WorkspacePackage::removeDirectory(working))
        std::cout << "Failed to clean up document working temp directory "
                  << QUrl::fromLocalFile(working + QLatin1Char('/')).toString().toStdString() << ": "
                  << failure->toStdString() << std::endl;
}

void WorkspaceDocument::openPortfolioManagers(const std::optional<QString>& databaseDescription)
{
    std::shared_ptr<QuoteProvider> provider = nominalQuoteProviderUnderTest();
    if (!provider) {
        if (!m_services->sharedQuoteProvider)
            throw std::logic_error("WorkspaceServices without a shared quote provider");
        provider = m_services->sharedQuoteProvider();
    }
    std::shared_ptr<PortfolioManager> manager = StoredPortfolioManager::open(
        std::move(provider), workingFilePath(portfolioDatabaseFileName()), Calendar::current(), databaseDescription);
    m_model->portfolioManagers = {manager};
    std::vector<std::shared_ptr<Portfolio>> portfolios;
    for (const auto& each : m_model->portfolioManagers)
        portfolios.insert(portfolios.end(), each->portfolios().begin(), each->portfolios().end());
    m_model->portfolios = std::move(portfolios);
}

void WorkspaceDocument::compactPortfolioManagers()
{
    for (const auto& manager : m_model->portfolioManagers)
        manager->compact();
}

void WorkspaceDocument::loadGeneralProperties()
{
    const QString path = workingFilePath(generalPropertiesFileName());
    // An empty file holds no properties, as a missing one holds none; the next save writes them.
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return;
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (opened && file.size() > maximumGeneralPropertiesSize)
        throw JsonError(QStringLiteral("The file holds %1 bytes, more than general properties ever take (at most "
                                       "%2 bytes): it is not the workspace's general properties.")
                            .arg(file.size())
                            .arg(maximumGeneralPropertiesSize));
    const QByteArray bytes = opened ? file.read(maximumGeneralPropertiesSize + 1) : QByteArray();
    if (file.error() != QFileDevice::NoError)
        throw Error(Error::Code::fileOperationFailed,
                    QStringLiteral("Could not read “%1”: %2.").arg(visibleText(path), file.errorString()));
    if (auto nonText = nonTextError(bytes))
        throw *std::move(nonText);
    const GeneralProperties properties = GeneralProperties::decoded(bytes);

    // The workspace's providers by name. The shared provider's name follows its data source, so it is also
    // listed under the name its entries are saved with.
    ProviderMap providers;
    const bool usesSharedProvider = !nominalQuoteProviderUnderTest();
    for (const auto& manager : m_model->portfolioManagers) {
        const auto& provider = manager->quoteProvider();
        providers.try_emplace(provider->name(), provider);
        if (usesSharedProvider && !m_services->sharedQuoteProviderStoredName.isEmpty())
            providers.try_emplace(m_services->sharedQuoteProviderStoredName, provider);
    }

    std::vector<std::shared_ptr<EquityInfo>> watchlist;
    std::vector<Model::UnresolvedWatchlistEntry> unresolved;
    for (auto& entry : properties.watchlistSymbols.value_or(std::vector<GeneralProperties::WatchlistEntry>{})) {
        std::shared_ptr<QuoteProvider> provider = nominalQuoteProviderUnderTest();
        if (!provider) {
            const auto found = providers.find(entry.provider);
            if (found == providers.end()) {
                unresolved.push_back({std::move(entry), watchlist.size()});
                continue;
            }
            provider = found->second;
        }
        watchlist.push_back(provider->equityInfo(entry.identifier));
    }

    m_model->watchlistEquities = std::move(watchlist);
    m_model->unresolvedWatchlistEntries = std::move(unresolved);
    m_model->tradingScenarioSettings =
        properties.lastTradingScenarioSettings.value_or(GeneralProperties::RegressionSettings{});
    m_model->lastSavedAppVersion = properties.appBundleVersion;
}

void WorkspaceDocument::saveGeneralProperties()
{
    GeneralProperties properties;
    properties.appBundleVersion = m_services->appBundleVersion;
    properties.appMarketingVersion = m_services->appMarketingVersion;

    const bool usesSharedProvider = !nominalQuoteProviderUnderTest();
    const auto isWorkspaceProvider = [this](const QuoteProvider* provider) {
        return std::any_of(m_model->portfolioManagers.begin(), m_model->portfolioManagers.end(),
                           [provider](const auto& manager) { return manager->quoteProvider().get() == provider; });
    };
    // The entries no provider resolved go back where they were read, among as many shown ones as there still are.
    const auto& unresolved = m_model->unresolvedWatchlistEntries;
    auto nextUnresolved = unresolved.begin();
    std::vector<GeneralProperties::WatchlistEntry> entries;
    entries.reserve(m_model->watchlistEquities.size() + unresolved.size());
    std::size_t shown = 0;
    for (const auto& equity : m_model->watchlistEquities) {
        for (; nextUnresolved != unresolved.end() && nextUnresolved->shownBefore <= shown; ++nextUnresolved)
            entries.push_back(nextUnresolved->entry);
        ++shown;
        QString providerName = QStringLiteral("?");
        if (const auto provider = equity->quoteProvider().lock()) {
            providerName = provider->name();
            // Saved under a name that resolves whatever data source the shared provider reads next time.
            if (usesSharedProvider && !m_services->sharedQuoteProviderStoredName.isEmpty() &&
                isWorkspaceProvider(provider.get()))
                providerName = m_services->sharedQuoteProviderStoredName;
        }
        entries.push_back({providerName, equity->id()});
    }
    for (; nextUnresolved != unresolved.end(); ++nextUnresolved)
        entries.push_back(nextUnresolved->entry);
    properties.watchlistSymbols = std::move(entries);
    properties.lastTradingScenarioSettings = m_model->tradingScenarioSettings;
    const QByteArray bytes = properties.encoded();

    const QString path = workingFilePath(generalPropertiesFileName());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw Error(Error::Code::fileOperationFailed,
                    QStringLiteral("Could not write “%1”: %2.").arg(visibleText(path), file.errorString()));
}

void WorkspaceDocument::presentModel()
{
    if (!m_window || !m_window->setDocumentModel(m_model))
        return;
    if (!m_filePath || !m_model->lastSavedAppVersion)
        return;
    const QString& saved = *m_model->lastSavedAppVersion;
    const QString& running = m_services->appBundleVersion;
    if (running == saved || !isLowerVersion(running, saved))
        return;
    std::cout << "Compatibility warning when opening " << m_filePath->toStdString() << ": saved with version "
              << saved.toStdString() << "." << std::endl;
    DispatchQueue::mainQueue()->async(weakCall(
        weak_from_this(), [path = *m_filePath](WorkspaceDocument& self) { self.showNewerVersionAlert(path); }));
}

WorkspaceDocument::NewerVersionAlert WorkspaceDocument::newerVersionAlert(const QString& packagePath)
{
    return {lastPathComponent(packagePath) + QStringLiteral(" was created with a newer version of Quorvel."),
            QStringLiteral("Some data might be ignored, and could be lost on re-save. Update to the latest version "
                           "for best results."),
            {QStringLiteral("Continue"), QStringLiteral("Check for Updates…")}};
}

void WorkspaceDocument::showNewerVersionAlert(const QString& packagePath)
{
    if (!m_window)
        return;
    m_window->showNewerVersionAlert(newerVersionAlert(packagePath),
                                    weakCall(weak_from_this(), &WorkspaceDocument::newerVersionAlertDidEnd));
}

void WorkspaceDocument::newerVersionAlertDidEnd(int response)
{
    if (response == checkForUpdatesResponse && m_services->checkForUpdates)
        m_services->checkForUpdates();
}

} // namespace quorvel
