// A save never replaces a package that changed on disk since the document read or saved it, unless told to:
// another copy of the application saving it (in a process of its own), other programs writing into it, and
// such a change made while a save is under way. An open reads a package whole, from one moment, while another
// copy saves it; and a package reached through a link is the package it leads to.

#include "WorkspaceTestSupport.h"

#include "LedgerGenerator.h"
#include "Portfolio.h"
#include "PortfolioTransaction.h"
#include "WorkspaceDocumentError.h"

#include <QProcess>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Error = WorkspaceDocument::Error;
using ChangedPackage = WorkspaceDocument::ChangedPackage;

class PackageChangedOnDiskTest : public WorkspaceTest {
protected:
    PackageChangedOnDiskTest() { EXPECT_TRUE(QDir().mkpath(path("tmp"))); }

    static void addPortfolio(WorkspaceDocument& document, const QString& name)
    {
        const auto& manager = document.model()->portfolioManagers.at(0);
        const auto portfolio = manager->createPortfolio(*Currency::byCode("USD"));
        portfolio->name = name;
        manager->updatePortfolio(portfolio);
        document.model()->portfolios.push_back(portfolio);
    }

    // A saved workspace holding one portfolio of that name.
    QString savedPackage(const QString& name, const QString& portfolio)
    {
        const auto draft = controller().newDocument();
        addPortfolio(*draft, portfolio);
        controller().saveDocumentAs(draft, path(name));
        controller().closeDocument(draft);
        return path(name);
    }

    // The names of the portfolios the package holds, read by a document of its own.
    QStringList portfoliosIn(const QString& package)
    {
        WorkspaceDocument reader(m_services);
        reader.read(package, WorkspaceDocument::typeName());
        QStringList names;
        for (const auto& portfolio : reader.model()->portfolios)
            names << portfolio->name;
        return names;
    }

    // Another copy of the application, in a process of its own, opens the package, adds a portfolio of that
    // name (and an equity of that symbol to the watchlist) and saves.
    static void saveFromAnotherCopy(const QString& package, const QString& portfolio, const QString& symbol = {})
    {
        QProcess copy;
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{package, portfolio};
        if (!symbol.isEmpty())
            arguments << symbol;
        copy.start(QStringLiteral(QUORVEL_WORKSPACE_PEER), arguments);
        ASSERT_TRUE(copy.waitForFinished(120'000)) << "the other copy did not end";
        ASSERT_TRUE(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0)
            << "the other copy could not save";
    }

    // What stands at the path: a package's items, or a file's bytes.
    static std::map<QString, QByteArray> standing(const QString& path)
    {
        return QFileInfo(path).isDir() ? contents(path) : std::map<QString, QByteArray>{{"", readFile(path)}};
    }

    static void expectRefused(const std::function<void()>& save, const std::string& context)
    {
        try {
            save();
            ADD_FAILURE() << context << ": saved over a package changed on disk";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), Error::Code::packageChangedOnDisk) << context << ": " << error.what();
        }
    }

    // The items beside the packages: no staging folder may stay behind.
    std::vector<QString> besideThePackages() const { return names(contents(m_directory.path())); }

    // Everything under the folder, by path relative to it, as `contents` shows each item (a link as where it
    // leads, never followed); the working directories under "tmp" left out.
    std::map<QString, QByteArray> tree(const QString& folder = {}) const
    {
        const QString root = folder.isEmpty() ? m_directory.path() : folder;
        std::map<QString, QByteArray> items;
        const std::function<void(const QString&)> add = [&](const QString& relative) {
            for (const auto& [name, item] : contents(root + "/" + relative)) {
                const QString itemPath = relative.isEmpty() ? name : relative + "/" + name;
                if (itemPath == "tmp")
                    continue;
                items[itemPath] = item;
                if (item == "<directory>")
                    add(itemPath);
            }
        };
        add({});
        return items;
    }

    // The tree without the folder and its items (given relative to the test's folder).
    static std::map<QString, QByteArray> without(std::map<QString, QByteArray> items, const QString& folder)
    {
        std::erase_if(items,
                      [&](const auto& item) { return item.first == folder || item.first.startsWith(folder + "/"); });
        return items;
    }

    // Links as `ln -s TARGET LINK` makes them (a relative target read from the link's folder); an existing link
    // is re-pointed in one step, as `ln -sfn` does.
    void link(const QByteArray& target, const QString& at)
    {
        const QString made = at + ".new";
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(made).constData()), 0) << made.toStdString();
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(at).constData()), 0);
    }

    TemporaryDirectoryOverride m_temporary{path("tmp")};
};

} // namespace

TEST_F(PackageChangedOnDiskTest, ASaveOverAnotherCopysSaveIsRefusedUntilReplacingIsChosen)
{
    const QString package = savedPackage("Shared.quorvel", "Original");
    const auto document = controller().openDocument(package);
    // Saving over what it read, and over its own save, is no change on disk.
    controller().saveDocument(document);
    controller().saveDocument(document);

    addPortfolio(*document, "Beta");
    saveFromAnotherCopy(package, "Alpha");
    const auto savedByTheOther = contents(package);
    const auto beside = besideThePackages();
    expectRefused([&] { controller().saveDocument(document); }, "save");
    // Saving as the same package is the same save.
    expectRefused([&] { controller().saveDocumentAs(document, package); }, "save as itself");
    EXPECT_TRUE(contents(package) == savedByTheOther) << "the refused saves changed the package";
    EXPECT_EQ(besideThePackages(), beside);
    EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Alpha"}));
    EXPECT_EQ(document->filePath(), package);

    // Nothing of the refused document was lost: replacing the package, as the user may choose, saves it all.
    controller().saveDocument(document, ChangedPackage::replace);
    EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Beta"}));
    EXPECT_EQ(besideThePackages(), beside);
    // From then on the package is what this document saved.
    controller().saveDocument(document);

    // The other copy, having read the package before, is refused in its turn.
    WorkspaceDocumentController otherCopy(m_services);
    const auto other = otherCopy.openDocument(package);
    addPortfolio(*document, "Gamma");
    controller().saveDocument(document);
    expectRefused([&] { otherCopy.saveDocument(other); }, "the other copy's save");
    EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Beta", "Gamma"}));
}

TEST_F(PackageChangedOnDiskTest, AChangeIsWhatChangesTheItemsASaveCarriesWhateverTheirDates)
{
    const QString database = "LocalPortfolios.sqlite3";
    // Rewrites an item with bytes of the same length and puts its times back, as a copy keeping dates does.
    const auto rewriteKeepingTimes = [](const QString& file, const std::function<QByteArray(QByteArray)>& change) {
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        const QByteArray bytes = readFile(file);
        const QByteArray changed = change(bytes);
        ASSERT_EQ(changed.size(), bytes.size());
        ASSERT_NE(changed, bytes);
        writeFile(file, changed);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    };
    const auto touchEverything = [](const QString& package) {
        for (const QString& name : names(contents(package)))
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(package + "/" + name).constData(), nullptr, 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(package).constData(), nullptr, 0), 0);
    };
    struct Case {
        const char* change;
        std::function<void(const QString& package)> make;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"the general properties rewritten with the same size and dates",
         [&](const QString& package) {
             rewriteKeepingTimes(package + "/General.json", [](QByteArray bytes) {
                 return bytes.replace("\"appBundleVersion\":\"10\"", "\"appBundleVersion\":\"11\"");
             });
         },
         true},
        {"the database changed in place by sqlite3",
         [&](const QString& package) {
             const QString file = package + "/" + database;
             const qint64 size = QFileInfo(file).size();
             ASSERT_EQ(QProcess::execute("sqlite3", {file, "UPDATE portfolios SET name = 'Renamed';"}), 0);
             ASSERT_EQ(QFileInfo(file).size(), size);
         },
         true},
        {"an item added", [](const QString& package) { writeFile(package + "/Notes.txt", "mine"); }, true},
        {"an item removed", [](const QString& package) { ASSERT_TRUE(QFile::remove(package + "/General.json")); },
         true},
        // SQLite reads no frame from it: the database as any reader sees it is unchanged.
        {"a write-ahead log holding no frame left beside the database",
         [&](const QString& package) { writeFile(package + "/" + database + "-wal", QByteArray(4096, 'w')); }, false},
        {"a file in place of the package",
         [](const QString& package) {
             ASSERT_TRUE(QDir(package).removeRecursively());
             writeFile(package, "not a workspace");
         },
         true},
        {"every item and the package touched", touchEverything, false},
        {"the package removed", [](const QString& package) { ASSERT_TRUE(QDir(package).removeRecursively()); }, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString package = savedPackage(QString("Case%1.quorvel").arg(i), "Original");
        const auto document = controller().openDocument(package);
        addPortfolio(*document, "Mine");
        c.make(package);
        const auto changed = standing(package);
        if (c.refused) {
            expectRefused([&] { controller().saveDocument(document); }, c.change);
            EXPECT_TRUE(standing(package) == changed) << c.change << ": the refused save changed the package";
        } else {
            EXPECT_NO_THROW(controller().saveDocument(document)) << c.change;
            EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Mine"})) << c.change;
        }
        controller().closeDocument(document);
    }
}

TEST_F(PackageChangedOnDiskTest, AnotherCopysSaveDuringASaveIsCaughtAndTheSwapUndone)
{
    // The other copy saves while this one writes its new package, or once it is written and about to take
    // the package's place; either way the package checked before is no longer there.
    for (const char* step : {"package", "replace"}) {
        const QString package = savedPackage(QString("During-%1.quorvel").arg(step), "Original");
        const auto document = controller().openDocument(package);
        addPortfolio(*document, "Beta");
        const auto beside = besideThePackages();
        document->setSaveFaultInjectorForTesting([&](const QString& at) {
            if (at == step)
                saveFromAnotherCopy(package, "Alpha");
        });
        expectRefused([&] { controller().saveDocument(document); }, step);
        EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Alpha"})) << step;
        EXPECT_EQ(besideThePackages(), beside) << step;

        // Told to, it replaces the other copy's save.
        document->setSaveFaultInjectorForTesting({});
        controller().saveDocument(document, ChangedPackage::replace);
        EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Beta"})) << step;
        controller().closeDocument(document);
    }
}

TEST_F(PackageChangedOnDiskTest, APackageOpenedThroughLinksIsCheckedAndSavedInPlaceAndTheLinksStay)
{
    ASSERT_TRUE(QDir().mkpath(path("store")));
    ASSERT_TRUE(QDir().mkpath(path("links")));
    // Links as `ln -s TARGET LINK` makes them: the target kept as written, a relative one read from the link's
    // folder.
    std::map<QString, QByteArray> links;
    const auto link = [&links](const QByteArray& target, const QString& at) {
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
        links[at] = target;
    };
    const auto linkTarget = [](const QString& at) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(at).constData(), target.data(), size_t(target.size()));
        return length < 0 ? QByteArray("<not a link>") : target.left(length);
    };
    struct Case {
        const char* how;
        // Makes the links to the package and gives the path to open.
        std::function<QString(const QString& package)> make;
    };
    const std::vector<Case> cases = {
        {"a link holding the absolute path",
         [&](const QString& package) {
             link(QFile::encodeName(package), path("Absolute.quorvel"));
             return path("Absolute.quorvel");
         }},
        {"a relative link in another folder",
         [&](const QString& package) {
             link("../store/" + QFile::encodeName(QFileInfo(package).fileName()), path("links/Relative.quorvel"));
             return path("links/Relative.quorvel");
         }},
        {"a chain of relative links, each read from its own folder",
         [&](const QString& package) {
             link("../store/" + QFile::encodeName(QFileInfo(package).fileName()), path("links/Next.quorvel"));
             link("links/Next.quorvel", path("Chain.quorvel"));
             return path("Chain.quorvel");
         }},
        {"a linked folder on the way",
         [&](const QString& package) {
             link("store", path("Shelf"));
             return path("Shelf/") + QFileInfo(package).fileName();
         }},
    };
    const auto leftovers = [this] {
        QStringList found;
        for (const QString& folder : {path(""), path("store"), path("links")})
            for (const QString& name : names(contents(folder)))
                if (name.contains(".saving-") || name.contains(".kept-"))
                    found << folder + "/" + name;
        return found;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString package = savedPackage(QString("store/Real%1.quorvel").arg(i), "Original");
        const QString opened = c.make(package);
        const auto document = controller().openDocument(opened);
        // The window goes on naming the package as the user opened it.
        EXPECT_EQ(document->filePath(), opened) << c.how;

        // Nobody changed the package: saves go through, into the package the links lead to.
        addPortfolio(*document, "Mine");
        EXPECT_NO_THROW(controller().saveDocument(document)) << c.how;
        addPortfolio(*document, "Again");
        EXPECT_NO_THROW(controller().saveDocument(document)) << c.how;
        EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Mine", "Again"})) << c.how;

        // A change of that package is still caught, and told of the package as the user named it.
        saveFromAnotherCopy(package, "Alpha");
        try {
            controller().saveDocument(document);
            ADD_FAILURE() << c.how << ": saved over another copy's save";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), Error::Code::packageChangedOnDisk) << c.how;
            EXPECT_TRUE(error.description().contains("“" + opened + "”")) << error.what();
        }
        EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Mine", "Again", "Alpha"})) << c.how;
        // Replacing it, as the user may choose, replaces the package and not a link.
        controller().saveDocument(document, ChangedPackage::replace);
        EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Mine", "Again"})) << c.how;

        // A package removed since is made again where the links lead.
        ASSERT_TRUE(QDir(package).removeRecursively());
        EXPECT_NO_THROW(controller().saveDocument(document)) << c.how;
        EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Mine", "Again"})) << c.how;

        for (const auto& [at, target] : links)
            EXPECT_EQ(linkTarget(at), target) << c.how << ": " << at.toStdString();
        EXPECT_EQ(leftovers(), QStringList()) << c.how;
        controller().closeDocument(document);
    }
}

TEST_F(PackageChangedOnDiskTest, TheRefusalShowsThePackagesPathWithItsControlCharactersVisible)
{
    const QString package = savedPackage(QString("Odd\x1b\u202e\nName.quorvel"), "Original");
    const auto document = controller().openDocument(package);
    writeFile(package + "/Notes.txt", "mine");
    try {
        controller().saveDocument(document);
        ADD_FAILURE() << "saved over a package changed on disk";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::packageChangedOnDisk);
        const QString description = error.description();
        EXPECT_TRUE(description.contains("“" + path("Odd\\u001b\\u202e\\u000aName.quorvel") + "”"))
            << description.toStdString();
        for (const QChar raw : {QChar(0x1b), QChar(0x202e), QChar('\n')})
            EXPECT_FALSE(description.contains(raw)) << "U+" << std::hex << unsigned(raw.unicode()) << " shown as it is";
    }
}

TEST_F(PackageChangedOnDiskTest, AnOpenReadsOnePackageWholeWhileAnotherCopySavesIt)
{
    // Both copies resolve every watchlist entry through the offline provider, whatever name it was saved under.
    m_services->isRunningUnderTest = true;
    const auto draft = controller().newDocument();
    auto& manager = *draft->model()->portfolioManagers.at(0);
    LedgerGenerator::Options options;
    options.transactionCount = 300;
    options.equityCount = 8;
    options.firstYear = 2015;
    options.years = 5;
    const auto ledger = LedgerGenerator(manager.quoteProvider()).generate(options);
    const auto ledgerPortfolio = LedgerGenerator::makePortfolio(manager, ledger);
    ledgerPortfolio->name = "Ledger";
    manager.updatePortfolio(ledgerPortfolio);
    const auto cash = manager.createPortfolio(*Currency::byCode("EUR"));
    cash->name = "Cash";
    manager.updatePortfolio(cash);
    draft->model()->portfolios = manager.portfolios();
    draft->model()->watchlistEquities = {manager.quoteProvider()->equityInfo("MSFT")};
    const QString original = path("Original.quorvel");
    controller().saveDocumentAs(draft, original);
    controller().closeDocument(draft);

    // What the window shows of a workspace: its portfolios, its watchlist and the entries of its first portfolio.
    const auto workspaceOf = [](const WorkspaceDocument& document) {
        QStringList portfolios;
        QStringList watchlist;
        for (const auto& portfolio : document.model()->portfolios)
            portfolios << portfolio->name;
        for (const auto& equity : document.model()->watchlistEquities)
            watchlist << equity->id();
        const size_t entries = portfolios.isEmpty() ? 0 : document.model()->portfolios.front()->transactions().size();
        return (portfolios.join(",") + " | " + watchlist.join(",") + " | " + QString::number(entries)).toStdString();
    };
    const std::string before = "Ledger,Cash | MSFT | 300";
    const std::string saved = "Ledger,Cash,Alpha | MSFT,NEW | 300";

    // The steps of a read, as an open with nobody else at work takes them.
    std::vector<QString> steps;
    controller().setReadFaultInjectorForTesting([&steps](const QString& step) { steps.push_back(step); });
    const auto undisturbed = controller().openDocument(original);
    EXPECT_EQ(workspaceOf(*undisturbed), before);
    controller().closeDocument(undisturbed);
    ASSERT_GE(steps.size(), 4u);

    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string step = steps[i].toStdString();
        const QString package = path(QString("Step%1.quorvel").arg(i));
        ASSERT_TRUE(QDir().mkpath(package));
        for (const QString& name : names(contents(original)))
            ASSERT_TRUE(QFile::copy(original + "/" + name, package + "/" + name));
        // The other copy saves the package while this one reads it, paused at the step.
        bool paused = false;
        controller().setReadFaultInjectorForTesting([&](const QString& at) {
            if (at == steps[i] && !paused) {
                paused = true;
                saveFromAnotherCopy(package, "Alpha", "NEW");
            }
        });
        std::shared_ptr<WorkspaceDocument> document;
        ASSERT_NO_THROW(document = controller().openDocument(package)) << step;
        ASSERT_TRUE(paused) << step;
        // Its save ended before the open did: the open shows it, whole, and it is what the package holds, so
        // saving over it is no change somebody else made.
        EXPECT_EQ(workspaceOf(*document), saved) << step;
        addPortfolio(*document, "Mine");
        EXPECT_NO_THROW(controller().saveDocument(document)) << step;
        controller().closeDocument(document);
    }
}

TEST_F(PackageChangedOnDiskTest, AnOpenThatNeverFindsThePackageAtRestSaysSoAndLeavesNothingOpen)
{
    const QString package = savedPackage("Busy.quorvel", "Original");
    // Another program writes into the package while every read of it is under way.
    int writes = 0;
    controller().setReadFaultInjectorForTesting([&](const QString& step) {
        if (step == "copied")
            writeFile(package + "/Notes.txt", QByteArray(++writes, 'n'));
    });
    try {
        controller().openDocument(package);
        ADD_FAILURE() << "opened a package that never stood still";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::packageChangedOnDisk);
        EXPECT_TRUE(error.description().contains("“" + package +
                                                 "” could not be opened because another application "
                                                 "kept changing it while it was read"))
            << error.what();
    }
    EXPECT_GE(writes, 2);
    EXPECT_LE(writes, 10);
    EXPECT_TRUE(controller().documents().empty());
    EXPECT_TRUE(contents(path("tmp")).empty()) << "a working copy was left";

    // Once the other program is done, the package opens with what it wrote.
    controller().setReadFaultInjectorForTesting({});
    const auto document = controller().openDocument(package);
    EXPECT_EQ(readFile(document->workingDirectoryPath() + "/Notes.txt"), QByteArray(writes, 'n'));
}

// A plain save replaces only the package the document read or last saved. When its path leads elsewhere now, what
// stands there is a change on disk, refused as one, with the same words and choices, whatever it is; and Save Anyway
// replaces through a link only a workspace, never a folder of other files.
TEST_F(PackageChangedOnDiskTest, ASaveWhosePathNowLeadsElsewhereIsRefusedAsAChangeOnDisk)
{
    struct Case {
        const char* change;
        // The path opened, relative to the case's folder.
        const char* opened;
        // What another program does between the open and the save, in the case's folder.
        std::function<void(const QString& folder)> make;
        // Where the path leads then, relative to the case's folder, and whether it is a workspace.
        const char* leadsTo;
        bool aWorkspace;
    };
    const std::vector<Case> cases = {
        {"the link re-pointed to another workspace", "L.quorvel",
         [&](const QString& folder) { link("b/B.quorvel", folder + "/L.quorvel"); }, "b/B.quorvel", true},
        {"the package moved away and a link to another workspace put in its place", "a/A.quorvel",
         [&](const QString& folder) {
             ASSERT_TRUE(QDir().rename(folder + "/a/A.quorvel", folder + "/a/Moved.quorvel"));
             link("../b/B.quorvel", folder + "/a/A.quorvel");
         },
         "b/B.quorvel", true},
        {"the link re-pointed to a folder of other files", "L.quorvel",
         [&](const QString& folder) { link("Documents", folder + "/L.quorvel"); }, "Documents", false},
        {"the package moved away and a folder of other files put in its place", "a/A.quorvel",
         [&](const QString& folder) {
             ASSERT_TRUE(QDir().rename(folder + "/a/A.quorvel", folder + "/a/Moved.quorvel"));
             ASSERT_TRUE(QDir().rename(folder + "/Documents", folder + "/a/A.quorvel"));
         },
         "a/A.quorvel", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.change);
        const QString folder = path(QString("Case%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folder + "/a") && QDir().mkpath(folder + "/b") &&
                    QDir().mkpath(folder + "/Documents/sub"));
        savedPackage(QString("Case%1/a/A.quorvel").arg(i), "A");
        savedPackage(QString("Case%1/b/B.quorvel").arg(i), "B");
        writeFile(folder + "/Documents/thesis.txt", "chapter one");
        writeFile(folder + "/Documents/sub/notes.txt", "notes");
        link("a/A.quorvel", folder + "/L.quorvel");
        const auto document = controller().openDocument(folder + "/" + c.opened);
        addPortfolio(*document, "Mine");
        c.make(folder);
        const auto changed = tree();

        expectRefused([&] { controller().saveDocument(document); }, "save");
        expectRefused([&] { controller().saveDocumentAs(document, folder + "/" + c.opened); }, "save as itself");
        EXPECT_TRUE(tree() == changed) << "a refused save changed something";

        // Save Anyway: a workspace the path leads to is replaced where it stands and the links stay; anything
        // else is refused, naming it.
        const QString target = QDir(folder).canonicalPath() + "/" + c.leadsTo;
        if (c.aWorkspace) {
            EXPECT_NO_THROW(controller().saveDocument(document, ChangedPackage::replace));
            const QString replaced = QString("Case%1/").arg(i) + c.leadsTo;
            EXPECT_TRUE(without(tree(), replaced) == without(changed, replaced)) << "saved elsewhere too";
            EXPECT_EQ(portfoliosIn(target), (QStringList{"A", "Mine"}));
        } else {
            const QString opened = folder + "/" + c.opened;
            const QString notAWorkspace = "a folder that is not a workspace: saving would replace that folder and "
                                          "everything in it. Save it under another name, or ";
            try {
                controller().saveDocument(document, ChangedPackage::replace);
                ADD_FAILURE() << "saved over a folder of other files";
            } catch (const Error& error) {
                EXPECT_EQ(error.code(), Error::Code::fileOperationFailed);
                EXPECT_EQ(error.description(),
                          QFileInfo(opened).isSymLink()
                              ? "The workspace was not saved as “" + opened + "” because it is a symbolic link to “" +
                                    target + "”, " + notAWorkspace + "remove the link first."
                              : "The workspace was not saved because “" + opened + "” is " + notAWorkspace +
                                    "move that folder away first.");
            }
            EXPECT_TRUE(tree() == changed) << "the refused save changed something";
        }
        controller().closeDocument(document);
    }
}

// Save As replaces only a workspace, at the path chosen or where a link there leads (the link stays): a folder of
// other files or a plain file is refused, naming it, and left as it was, also when another program puts it there
// while the save is written.
TEST_F(PackageChangedOnDiskTest, SaveAsReplacesOnlyAWorkspaceAtThePathOrWhereALinkLeads)
{
    ASSERT_TRUE(QDir().mkpath(path("Documents/sub")) && QDir().mkpath(path("store")) &&
                QDir().mkpath(path("Thesis.quorvel/sub")) && QDir().mkpath(path("Papers")) &&
                QDir().mkpath(path("Empty.quorvel")));
    writeFile(path("Documents/thesis.txt"), "chapter one");
    writeFile(path("Documents/sub/notes.txt"), "notes");
    writeFile(path("note.txt"), "a note");
    writeFile(path("Thesis.quorvel/thesis.txt"), "chapter two");
    writeFile(path("Thesis.quorvel/sub/notes.txt"), "more notes");
    writeFile(path("Note.txt.quorvel"), "another note");
    writeFile(path("Papers/paper.txt"), "a paper");
    savedPackage("store/Other.quorvel", "Other");
    savedPackage("store/Swapped.quorvel", "Swapped");
    savedPackage("Direct.quorvel", "Direct");
    savedPackage("Replaced.quorvel", "Replaced");
    const QString here = QDir(m_directory.path()).canonicalPath();
    const auto notSaved = [&](const QString& link, const QString& because) {
        return "The workspace was not saved as “" + path(link) + "” because it is " + because;
    };
    const auto leadsToAFolder = [&](const QString& link, const QString& folder) {
        return notSaved(link, "a symbolic link to “" + here + "/" + folder +
                                  "”, a folder that is not a workspace: saving would replace that folder and "
                                  "everything in it. Save it under another name, or remove the link first.");
    };
    const auto isAFolder = [&](const QString& folder) {
        return "The workspace was not saved because “" + path(folder) +
               "” is a folder that is not a workspace: saving would replace that folder and everything in it. Save "
               "it under another name, or move that folder away first.";
    };
    struct Case {
        const char* link;
        std::vector<std::pair<QByteArray, QString>> links; // target, link
        // The refusal; empty when the save goes through into `saved`.
        QString refusal;
        const char* saved;
        // What another program does as the save puts its new package in place.
        std::function<void()> whileSaving = {};
    };
    const std::vector<Case> cases = {
        {"Link.quorvel", {{"Documents", "Link.quorvel"}}, leadsToAFolder("Link.quorvel", "Documents"), nullptr},
        {"Note.quorvel",
         {{"note.txt", "Note.quorvel"}},
         notSaved("Note.quorvel", "a symbolic link to “" + here +
                                      "/note.txt”, a file, not a workspace: saving would replace that file. Save it "
                                      "under another name, or remove the link first."),
         nullptr},
        {"Chain.quorvel",
         {{"Documents", "Next.quorvel"}, {"Next.quorvel", "Chain.quorvel"}},
         leadsToAFolder("Chain.quorvel", "Documents"),
         nullptr},
        {"Loop1.quorvel",
         {{"Loop2.quorvel", "Loop1.quorvel"}, {"Loop1.quorvel", "Loop2.quorvel"}},
         notSaved("Loop1.quorvel", "a symbolic link that leads round in a loop (“" + path("Loop1.quorvel") + "” → “" +
                                       here + "/Loop2.quorvel” → “" + here +
                                       "/Loop1.quorvel”) and never to a workspace."),
         nullptr},
        {"Workspace.quorvel", {{"store/Other.quorvel", "Workspace.quorvel"}}, {}, "store/Other.quorvel"},
        {"Swapped.quorvel",
         {{"store/Swapped.quorvel", "Swapped.quorvel"}},
         leadsToAFolder("Swapped.quorvel", "store/Swapped.quorvel"),
         nullptr,
         [&] {
             ASSERT_TRUE(QDir().rename(path("store/Swapped.quorvel"), path("store/Moved.quorvel")));
             ASSERT_TRUE(QDir().rename(path("Documents"), path("store/Swapped.quorvel")));
         }},
        {"Nothing.quorvel", {{"store/New.quorvel", "Nothing.quorvel"}}, {}, "store/New.quorvel"},
        // No link: the item the path names.
        {"Thesis.quorvel", {}, isAFolder("Thesis.quorvel"), nullptr},
        {"Note.txt.quorvel",
         {},
         "The workspace was not saved because “" + path("Note.txt.quorvel") +
             "” is a file, not a workspace: saving would replace that file. Save it under another name, or move that "
             "file away first.",
         nullptr},
        {"Direct.quorvel", {}, {}, "Direct.quorvel"},
        {"New.quorvel", {}, {}, "New.quorvel"},
        {"Empty.quorvel", {}, {}, "Empty.quorvel"},
        {"Late.quorvel", {}, isAFolder("Late.quorvel"), nullptr,
         [&] { ASSERT_TRUE(QDir().rename(path("Papers"), path("Late.quorvel"))); }},
        {"Replaced.quorvel", {}, isAFolder("Replaced.quorvel"), nullptr,
         [&] {
             ASSERT_TRUE(QDir().rename(path("Replaced.quorvel"), path("store/Replaced.quorvel")));
             ASSERT_TRUE(QDir().rename(path("Thesis.quorvel"), path("Replaced.quorvel")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        for (const auto& [target, at] : c.links)
            link(target, path(at));
        const auto document = controller().newDocument();
        addPortfolio(*document, "Mine");
        auto before = tree();
        document->setSaveFaultInjectorForTesting([&](const QString& step) {
            if (step == "replace" && c.whileSaving) {
                c.whileSaving();
                // As it stands then, but for the new package waiting beside it.
                before = tree();
                std::erase_if(before, [](const auto& item) { return item.first.contains(".saving-"); });
            }
        });
        if (!c.refusal.isEmpty()) {
            try {
                controller().saveDocumentAs(document, path(c.link));
                ADD_FAILURE() << "saved over what is not a workspace";
            } catch (const Error& error) {
                EXPECT_EQ(error.description(), c.refusal);
            }
            EXPECT_TRUE(tree() == before) << "the refused save changed something";
            EXPECT_FALSE(document->filePath());
        } else {
            ASSERT_NO_THROW(controller().saveDocumentAs(document, path(c.link)));
            // Only the workspace at the path, or where its link leads, changed; a link itself stays as it was.
            EXPECT_TRUE(without(tree(), c.saved) == without(before, c.saved)) << "saved elsewhere too";
            EXPECT_EQ(portfoliosIn(path(c.saved)), QStringList{"Mine"});
            EXPECT_EQ(document->filePath(), path(c.link));
        }
        controller().closeDocument(document);
    }
}

// Another copy's save, which swaps its package in and removes the old one's items, while this copy reads the old
// one to compare it before its own save: what vanishes under the reading is a change on disk, not a read failure.
TEST_F(PackageChangedOnDiskTest, APackageRemovedWhileItIsComparedIsAChangeOnDisk)
{
    const QString package = savedPackage("Vanishing.quorvel", "Original");
    const auto document = controller().openDocument(package);
    addPortfolio(*document, "Mine");
    std::map<QString, QByteArray> savedByTheOther;
    document->setSaveFaultInjectorForTesting([&](const QString& step) {
        if (step == "examine General.json" && savedByTheOther.empty()) {
            saveFromAnotherCopy(package, "Alpha");
            savedByTheOther = tree();
        }
    });
    try {
        controller().saveDocument(document);
        ADD_FAILURE() << "saved over another copy's save";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::packageChangedOnDisk) << error.what();
    }
    ASSERT_FALSE(savedByTheOther.empty()) << "the comparison never read the general properties";
    EXPECT_TRUE(tree() == savedByTheOther) << "the refused save changed something";
    EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Alpha"}));
}

// Another program works in an empty folder that a Save As replaces, writing a file into it at each step of the save
// in turn: what it wrote is never removed. Once the folder holds it, the save is refused and the folder stays at its
// path as the program left it; a folder still empty when the save takes its place is removed, and a write after
// that finds no folder to write into.
TEST_F(PackageChangedOnDiskTest, SaveAsOverAnEmptyFolderNeverRemovesWhatAnotherProgramWritesIntoIt)
{
    std::vector<QString> steps;
    {
        ASSERT_TRUE(QDir().mkpath(path("Dry.quorvel")));
        const auto document = controller().newDocument();
        addPortfolio(*document, "Mine");
        document->setSaveFaultInjectorForTesting([&](const QString& step) { steps.push_back(step); });
        controller().saveDocumentAs(document, path("Dry.quorvel"));
        controller().closeDocument(document);
    }
    ASSERT_TRUE(std::count(steps.begin(), steps.end(), "replaced") == 1 &&
                std::count(steps.begin(), steps.end(), "remove replaced") == 1);
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(steps[k].toStdString());
        const QString name = QString("Busy%1.quorvel").arg(k);
        const QString folder = path(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        // The program holds the folder open and writes through it, wherever the folder is moved.
        const int held = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const auto document = controller().newDocument();
        addPortfolio(*document, "Mine");
        bool wrote = false;
        document->setSaveFaultInjectorForTesting([&](const QString& step) {
            if (step != steps[k])
                return;
            const int file = ::openat(held, "work.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (file >= 0) {
                wrote = ::write(file, "work", 4) == 4;
                ::close(file);
            }
        });
        const auto beside = besideThePackages();
        try {
            controller().saveDocumentAs(document, folder);
            EXPECT_FALSE(wrote) << "saved over the program's work";
            EXPECT_EQ(portfoliosIn(folder), QStringList{"Mine"});
        } catch (const Error& error) {
            EXPECT_TRUE(wrote) << error.what();
            EXPECT_EQ(error.description(), "The workspace was not saved because “" + folder +
                                               "” is a folder that is not a workspace: saving would replace that "
                                               "folder and everything in it. Save it under another name, or move that "
                                               "folder away first.");
            EXPECT_TRUE(contents(folder) == (std::map<QString, QByteArray>{{"work.txt", "work"}}));
            EXPECT_FALSE(document->filePath());
        }
        ::close(held);
        EXPECT_EQ(besideThePackages(), beside) << "something was left beside the packages";
        controller().closeDocument(document);
    }
}

// A save refused once the new package took the old one's place is undone only while both stand where it put them.
// Another program that moved them meanwhile keeps what it moved where it put it; the item the save took from the
// path is kept beside it, and the words say where each item is. A folder swapped for a link changes nothing: the
// undo acts on the folders the save moved the items in.
TEST_F(PackageChangedOnDiskTest, ASaveUndoneMovesBackOnlyWhatStillStandsWhereItPutIt)
{
    ASSERT_TRUE(QDir().mkpath(path("a")) && QDir().mkpath(path("docs/sub")) && QDir().mkpath(path("b")));
    writeFile(path("docs/thesis.txt"), "chapter one");
    writeFile(path("docs/sub/notes.txt"), "notes");
    const auto exchange = [&](const QString& x, const QString& y) {
        ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(path(x)).constData(), AT_FDCWD,
                              QFile::encodeName(path(y)).constData(), RENAME_EXCHANGE),
                  0);
    };
    const auto documents = tree(path("docs"));
    const QString package = savedPackage("a/A.quorvel", "Original");
    {
        // Swapped for the folder of documents just before the move, and back just after it.
        const auto document = controller().openDocument(package);
        addPortfolio(*document, "Beta");
        document->setSaveFaultInjectorForTesting([&](const QString& step) {
            if (step == "replace" || step == "replaced")
                exchange("a/A.quorvel", "docs");
        });
        try {
            controller().saveDocument(document);
            ADD_FAILURE() << "saved";
        } catch (const Error& error) {
            EXPECT_EQ(error.description(),
                      "The workspace “" + package +
                          "” was not saved because another application changed it since it was opened or last saved "
                          "here. Saving would replace those changes. Another application moved items during the "
                          "save, so it was not undone: the new workspace is no longer at “" +
                          package + "”: another application moved it away, and the item that stood at “" + package +
                          "” when the save replaced it is kept at “" + path("a/A (kept).quorvel") + "”.");
        }
        EXPECT_EQ(portfoliosIn(package), QStringList{"Original"});
        EXPECT_EQ(portfoliosIn(path("docs")), (QStringList{"Original", "Beta"}));
        EXPECT_TRUE(tree(path("a/A (kept).quorvel")) == documents);
        EXPECT_EQ(names(contents(path("a"))), (std::vector<QString>{"A (kept).quorvel", "A.quorvel"}));
        controller().closeDocument(document);
    }
    {
        // The package's folder moved away once the new package took its place, and a link to another put in its
        // stead: the undo puts the package back in its own folder.
        const auto document = controller().openDocument(package);
        addPortfolio(*document, "Gamma");
        const auto other = tree(path("b"));
        document->setSaveFaultInjectorForTesting([&](const QString& step) {
            if (step != "replaced")
                return;
            ASSERT_TRUE(QDir().rename(path("a"), path("moved")));
            link("b", path("a"));
        });
        expectRefused([&] { controller().saveDocument(document); }, "a folder swapped for a link");
        EXPECT_EQ(portfoliosIn(path("moved/A.quorvel")), QStringList{"Original"});
        EXPECT_TRUE(tree(path("b")) == other);
        controller().closeDocument(document);
    }
}
