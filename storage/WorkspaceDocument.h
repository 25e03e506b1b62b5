#pragma once

#include "WorkspacePackage.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace quorvel {

class QuoteProvider;
class WorkspaceWindow;
struct WorkspaceServices;

// One open workspace. On disk a workspace is a package: a directory holding the portfolio database
// "LocalPortfolios.sqlite3", the general properties "General.json" and whatever else its owner keeps in it (files,
// folders, links), which travels with it as it is. While the workspace is open nothing works on the package itself:
// its items are copied into a private working directory, the database is opened there, and every save writes
// "General.json" there, compacts the database and copies the working items into a new package.
//
// The document owns the Model that every view of its window shares; reading fills the same model in place.
// What the document needs of the application (the shared quote provider, the versions, the watchlist
// refresh, its window) comes in through WorkspaceServices. Documents are made with std::make_shared and
// driven by WorkspaceDocumentController. Main thread only; reading has its database's integrity checked on the
// global queue (SQLiteIntegrityCheck) while it waits.
class WorkspaceDocument : public std::enable_shared_from_this<WorkspaceDocument> {
public:
    class Model;
    struct GeneralProperties;
    class Error;

    // The newer-version sheet as the window shows it.
    struct NewerVersionAlert {
        QString message;
        QString informativeText;
        QStringList buttons; // first answers continueResponse, second checkForUpdatesResponse
    };
    static constexpr int continueResponse = 1000;
    static constexpr int checkForUpdatesResponse = 1001;

    static const QString& typeName();                  // "vemtar.quorvel.workspace"
    static const QString& defaultDraftName();          // "Untitled Workspace"
    static const QString& portfolioDatabaseFileName(); // "LocalPortfolios.sqlite3"
    static const QString& generalPropertiesFileName(); // "General.json"

    explicit WorkspaceDocument(std::shared_ptr<const WorkspaceServices> services);
    WorkspaceDocument(const WorkspaceDocument&) = delete;
    WorkspaceDocument& operator=(const WorkspaceDocument&) = delete;
    // Runs close().
    ~WorkspaceDocument();

    const std::shared_ptr<Model>& model() const noexcept { return m_model; }
    const WorkspaceServices& services() const noexcept { return *m_services; }

    // The package this document was read from or last saved to; absent for a new, untitled workspace.
    const std::optional<QString>& filePath() const noexcept { return m_filePath; }
    void setFilePath(std::optional<QString> filePath) { m_filePath = std::move(filePath); }

    // The private working directory (a fresh directory under the system's temporary directory), made on
    // first use and held for the document's life. Making it first removes the working directories that
    // crashed or killed runs left behind. Throws Error when it cannot be made.
    const QString& workingDirectoryPath();
    // The name prefix of working directories.
    static const QString& workingDirectoryPrefix(); // "Quorvel-Workspace-"

    // An offline NominalQuoteProvider when the application runs under test, else null; decided once.
    const std::shared_ptr<QuoteProvider>& nominalQuoteProviderUnderTest();

    // Fills the working directory and the model from the package. On an error the sequence stops at once and
    // Error is thrown, its description naming the package and the item: a wrong type name, a missing package
    // (a link to nothing, or links round in a loop, named as such with where they lead) or a file in its place, a
    // folder that holds no workspace of its own (neither file of a workspace, but other items), an item that is not
    // a plain file where one is needed or that a save could not carry (WorkspacePackage::OpenedPackage::checkItems),
    // a write-ahead log or rollback journal of the database holding
    // changes SQLite would apply (from whatever database they came; WorkspacePackage::pendingDatabaseLog), a file that
    // cannot be listed, copied or removed, a database that cannot be opened, is compressed, fails SQLite's integrity
    // check, has a schema the application does not make (StoredPortfolioManager::ForeignSchemaError) or holds data that
    // cannot be read, a "General.json" that cannot be read (compressed or binary data, or one too large to be general
    // properties, is named as such). The database is copied as its file alone: its log's index is left behind. Its
    // integrity check runs on a copy of its own while it opens, and the portfolios' ledgers load until the check has
    // ended.
    //
    // The package's items are read from one moment: a package that another copy of the application saves, or
    // another program writes into, while they are read is read again, and refused with
    // Error::Code::packageChangedOnDisk when it never stands still (copyPackageIn). A package reached through
    // links is the package they lead to. Nothing is written into the package. Made for a document that was
    // just created: reading again into an open document (a revert) starts by releasing its manager and emptying
    // its working directory, so a failure there leaves it without its portfolios.
    void read(const QString& packagePath, const QString& typeName);

    // Writes a complete package at the path, where nothing may stand yet (its parent must exist): the
    // compacted database file (a log beside it left holding changes fails the save), "General.json" and the
    // other items. Throws on the first failure; the working directory and the open database stay usable.
    // The package folder gets the permission bits given, else those the umask leaves of 0777; its items keep those
    // of the working copies. Returns the Contents written.
    WorkspacePackage::Contents write(const QString& packagePath, const QString& typeName,
                                     std::optional<unsigned> packageMode = std::nullopt);

    // What a save does with the package it would replace when that package changed on disk since this
    // document read or last saved it: another copy of the application saved over it, another program wrote
    // into it, or something else now stands in its place.
    enum class ChangedPackage {
        // Fail with Error::Code::packageChangedOnDisk, leaving the package and the document as they are.
        refuse,
        // Replace it all the same (the user chose to).
        replace,
    };

    // Saves to the package path, replacing what is there only once the new package is complete: the package
    // is written into a fresh directory beside the path and then swapped into place in one step. Any failure
    // leaves whatever stood at the path untouched. On success the document's file path becomes the path.
    //
    // Saving to the package this document read or last saved, what stands there is compared with what the
    // document found or left there (the Contents of every item in it, not their dates; what SQLite's readers leave
    // beside the database counts only when it holds changes to it): a package changed since is
    // treated as `changedPackage` says. So is the document's own path when it leads elsewhere now (a link
    // re-pointed, or put in the package's place). The comparison is made before anything is written, and what
    // was compared is checked once more after the swap, by its stamps; a package changed in between is swapped
    // back. Saving elsewhere replaces a workspace standing there: the user chose the place.
    //
    // Besides the package this document read or saved, as it left it, only a workspace or an empty folder is ever
    // replaced; a workspace is a folder holding "LocalPortfolios.sqlite3" as a plain file. Anything else at the path, a
    // folder of other files or a file, is refused, naming it, also when it is found there only once swapped (then it is
    // swapped back), and also when the user chose to replace a changed package. A path that names a symbolic link (or a
    // chain of them) is saved where the link leads, and the link stays: the workspace there is replaced, or made where
    // nothing stands, and anything else is refused naming what the link leads to. Links that lead round in a
    // loop are refused as such.
    //
    // The new package keeps the permission bits of the package it replaces (or else of the one this document read
    // or saved), its items those they had, whatever the umask; a change of them by another program is a change on
    // disk. Once the save holds, the replaced package is removed item by item, only what the save compared and
    // replaced: what another program wrote into it meanwhile is kept beside the package ("Home (kept).quorvel"),
    // and the window is told where, as it is told of a replaced package that could not be removed.
    void save(const QString& packagePath, ChangedPackage changedPackage = ChangedPackage::refuse);

    // Creates the window through the services (none when they make none); for a new workspace first opens
    // the portfolio manager and general properties, presenting any error there on the window; then hands
    // the model to the window.
    void makeWindowControllers();

    // Releases the portfolio managers (closing their databases), drops the window and removes the working
    // directory. A removal failure is printed. Later calls do nothing.
    void close();

    // Opens "LocalPortfolios.sqlite3" in the working directory as the one StoredPortfolioManager of the model
    // and lists its portfolios in the model. Throws the manager's error with the model unchanged. The
    // description, when given, is how the manager's messages name the database.
    void openPortfolioManagers(const std::optional<QString>& databaseDescription = std::nullopt);
    // Compacts every manager's database in order; the first error is thrown.
    void compactPortfolioManagers();

    // Reads "General.json" of the working directory into the model's watchlist (entries that no provider of
    // the workspace resolves kept aside, to be written back), scenario settings and saved version. A missing file is no
    // error and leaves the model as it is; any other failure is thrown and leaves the model as it is.
    void loadGeneralProperties();
    // Writes the model's watchlist and scenario settings with the running versions to "General.json" in the
    // working directory. The model is not changed.
    void saveGeneralProperties();

    // Hands the model to the window and, for a workspace saved by a newer build, prints a compatibility
    // warning and queues the newer-version sheet on the main queue.
    void presentModel();
    // The sheet for the package at the path.
    static NewerVersionAlert newerVersionAlert(const QString& packagePath);
    // Starts the application's update check on checkForUpdatesResponse; nothing else.
    void newerVersionAlertDidEnd(int response);

    const WorkspaceWindow* window() const noexcept { return m_window.get(); }

    // For tests: called at each step of a save ("examine <item name>" as each item of the package it would replace
    // is read for the comparison, "General.json", "compact", "package", "copy <item name>", "replace", "replaced"
    // once the new package took the old one's place and before that one is checked, "remove replaced" once the save
    // holds and before the replaced item is removed, "remove <item name>" before each of its items is removed);
    // whatever it throws fails the save at that step (until the save holds).
    using SaveFaultInjector = std::function<void(const QString& step)>;
    void setSaveFaultInjectorForTesting(SaveFaultInjector injector) { m_saveFaultInjector = std::move(injector); }
    // For tests: called at each step of reading the package's items ("package", "items", "log", "copy <item
    // name>", "copied"); whatever it throws fails the read at that step.
    using ReadFaultInjector = std::function<void(const QString& step)>;
    void setReadFaultInjectorForTesting(ReadFaultInjector injector) { m_readFaultInjector = std::move(injector); }

private:
    void showNewerVersionAlert(const QString& packagePath);
    // Empties the working directory and copies the package's items into it, all read from one moment: a package
    // that changed while it was read (another copy of the application saved it, another program wrote into it)
    // is read again, up to maximumPackageReads times, and then refused with keptChangingError. Refuses what read
    // refuses of the items. Sets m_packageOnDisk.
    void copyPackageIn(const QString& packagePath);
    static constexpr int maximumPackageReads = 5;
    static Error keptChangingError(const QString& packagePath);
    // The refusal to open a folder that holds no workspace of its own, only these items.
    static Error noWorkspaceError(const QString& packagePath, const std::vector<QString>& items);
    // Refuses a package whose database has changes in a log beside it (WorkspacePackage::pendingDatabaseLog).
    static void refusePendingDatabaseLog(const WorkspacePackage::OpenedPackage& package);
    // Opens the portfolio managers (openPortfolioManagers, naming the database as `databaseSubject`) while
    // SQLite's integrity check runs on a copy of the working database, loading the portfolios' ledgers until the
    // check has ended. A database that fails the check is refused (`package` names it), whatever the open found,
    // and leaves the model without managers or portfolios; else the open's error, if any, is thrown.
    void openCheckedPortfolioManagers(const QString& package, const QString& databaseSubject);
    void saveStep(const QString& step) const;
    void readStep(const QString& step) const;
    static Error changedOnDiskError(const QString& packagePath);
    // The refusal to save at the path, where an item of that mode (a folder, a file…) stands that is not a
    // workspace: through the link the path names to `linkTarget`, or, without one, directly.
    static Error notAWorkspaceError(const QString& path, const std::optional<QString>& linkTarget, unsigned mode);
    // The refusal to save at the path, where a folder stands whose items cannot be listed, for that reason.
    static Error unreadableFolderError(const QString& path, const std::optional<QString>& linkTarget,
                                       const QString& reason);
    // Removes the staging directories that crashed or killed saves left beside the package, putting back a
    // package one of them had set aside where nothing stands at its path now.
    static void removeAbandonedSaves(const QString& packagePath);
    // Removes the package replaced by a save (at `replaced` in the staging directory, none when nothing was
    // replaced), only its `items` as they were, then the staging directory; tells the window of what was kept.
    void removeReplaced(const QString& package, const QString& staging, const std::optional<QString>& replaced,
                        const std::vector<WorkspacePackage::Stamp>& items);
    // Tells the window (and standard output) of what a save that held left behind.
    void presentNotice(const QString& notice);
    QString workingFilePath(const QString& fileName);

    const std::shared_ptr<const WorkspaceServices> m_services;
    std::optional<WorkspacePackage::HeldDirectory> m_workingDirectory;
    const std::shared_ptr<Model> m_model;
    std::optional<std::shared_ptr<QuoteProvider>> m_nominalQuoteProviderUnderTest;
    std::optional<QString> m_filePath;
    // The package this document last read or saved (its canonical path), and what it held then.
    struct PackageOnDisk {
        QString path;
        WorkspacePackage::Contents contents;
        // The package folder's permission bits.
        unsigned mode = 0;
    };
    std::optional<PackageOnDisk> m_packageOnDisk;
    std::unique_ptr<WorkspaceWindow> m_window;
    SaveFaultInjector m_saveFaultInjector;
    ReadFaultInjector m_readFaultInjector;
    bool m_isClosed = false;
};

} // namespace quorvel
