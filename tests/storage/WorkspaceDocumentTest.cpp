// Workspace packages: what travels between a package and the working directory, saving in one step,
// one document per package, the window hand-over and the newer-version warning.

#include "WorkspaceTestSupport.h"

#include "EventLoop.h"
#include "SQLiteDatabase.h"
#include "WorkspaceDocumentError.h"

#include <optional>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Error = WorkspaceDocument::Error;

} // namespace

TEST_F(WorkspaceTest, EveryItemOfThePackageTravels)
{
    const QString package = makePackage(
        "Mixed.quorvel",
        {{"General.json", "{}"}, {"Notes.txt", "keep me"}, {".hidden", "h"}, {".check", "c"}, {"Empty.txt", ""}});
    ASSERT_TRUE(QDir().mkpath(package + "/Folder"));
    writeFile(package + "/Folder/Inner.txt", "inner");

    auto document = controller().openDocument(package);
    const auto working = contents(document->workingDirectoryPath());
    EXPECT_EQ(working.at("Notes.txt"), "keep me");
    EXPECT_EQ(working.at(".hidden"), "h");
    EXPECT_EQ(working.at("Empty.txt"), "");
    EXPECT_EQ(working.at("Folder"), "<directory>");
    EXPECT_EQ(readFile(document->workingDirectoryPath() + "/Folder/Inner.txt"), "inner");

    // The package now holds the workspace's own database and properties; opened again (its database now checked
    // as it opens), a second save writes the same items again.
    for (int save = 0; save < 2; ++save) {
        if (save > 0) {
            controller().closeDocument(document);
            document = controller().openDocument(package);
        }
        controller().saveDocument(document);
        const auto saved = contents(package);
        EXPECT_EQ(names(saved), (std::vector<QString>{".check", ".hidden", "Empty.txt", "Folder", "General.json",
                                                      "LocalPortfolios.sqlite3", "Notes.txt"}));
        EXPECT_EQ(saved.at("Notes.txt"), "keep me");
        EXPECT_EQ(readFile(package + "/Folder/Inner.txt"), "inner");
        EXPECT_TRUE(saved.at("LocalPortfolios.sqlite3").startsWith("SQLite format 3"));
    }
}

TEST_F(WorkspaceTest, AnItemThatIsNotAPlainFileIsRefusedByNameAndNothingIsWritten)
{
    const QString temporary = path("tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    const TemporaryDirectoryOverride override(temporary);

    // A good workspace, whose files the cases copy, and a good database outside any package.
    const auto draft = controller().newDocument();
    draft->model()->portfolioManagers.at(0)->createPortfolio(*Currency::byCode("USD"));
    draft->model()->watchlistEquities = {m_provider->equityInfo("MSFT")};
    const QString good = path("Good.quorvel");
    controller().saveDocumentAs(draft, good);
    controller().closeDocument(draft);
    const QString outside = path("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::copy(good + "/LocalPortfolios.sqlite3", outside + "/Portfolios.sqlite3"));
    ASSERT_TRUE(QFile::copy(good + "/General.json", outside + "/General.json"));
    const auto outsideBefore = contents(outside);

    const auto link = [](const QString& target) {
        return [target](const QString& item) { ASSERT_TRUE(QFile::link(target, item)); };
    };
    const auto fifo = [](const QString& item) { ASSERT_EQ(::mkfifo(QFile::encodeName(item).constData(), 0600), 0); };
    const auto folder = [](const QString& item) { ASSERT_TRUE(QDir().mkpath(item + "/inside")); };
    const auto fifoInAFolder = [](const QString& item) {
        ASSERT_TRUE(QDir().mkpath(item));
        ASSERT_EQ(::mkfifo(QFile::encodeName(item + "/Pipe").constData(), 0600), 0);
    };
    struct Case {
        const char* item;
        std::function<void(const QString& item)> make;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"LocalPortfolios.sqlite3", link(outside + "/Portfolios.sqlite3"),
         "its portfolio database “LocalPortfolios.sqlite3” is a symbolic link to “"},
        {"LocalPortfolios.sqlite3", link("LocalPortfolios.sqlite3"),
         "its portfolio database “LocalPortfolios.sqlite3” is a symbolic link that leads round in a loop"},
        {"LocalPortfolios.sqlite3", link(outside + "/Missing"),
         "its portfolio database “LocalPortfolios.sqlite3” is a symbolic link to “" + outside.toStdString() +
             "/Missing”, which cannot be reached"},
        {"LocalPortfolios.sqlite3", fifo,
         "its portfolio database “LocalPortfolios.sqlite3” is a named pipe, not a file"},
        {"LocalPortfolios.sqlite3", folder, "its portfolio database “LocalPortfolios.sqlite3” is a folder, not a file"},
        {"General.json", link(outside + "/General.json"), "its general properties “General.json” is a symbolic link"},
        {"General.json", folder, "its general properties “General.json” is a folder, not a file"},
        {"Pipe", fifo, "its item “Pipe” is a named pipe, not a file"},
        {"Folder", fifoInAFolder, "its item “Folder/Pipe” is a named pipe, not a file"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString package = path(QString("Case%1.quorvel").arg(i));
        ASSERT_TRUE(QDir().mkpath(package));
        for (const QString& name : names(contents(good))) {
            if (name != c.item) {
                ASSERT_TRUE(QFile::copy(good + "/" + name, package + "/" + name));
            }
        }
        c.make(package + "/" + c.item);
        const auto before = contents(package);

        try {
            controller().openDocument(package);
            ADD_FAILURE() << c.says << ": opened";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), Error::Code::unusableItem) << c.says;
            const std::string description = error.description().toStdString();
            EXPECT_NE(description.find("The workspace “" + package.toStdString() + "” could not be opened because "),
                      std::string::npos)
                << description;
            EXPECT_NE(description.find(c.says), std::string::npos) << description;
        }
        EXPECT_TRUE(controller().documents().empty()) << c.says;
        EXPECT_EQ(contents(package), before) << c.says;
        EXPECT_TRUE(contents(temporary).empty()) << c.says << ": a working copy was left";
    }
    EXPECT_EQ(contents(outside), outsideBefore);
}

TEST_F(WorkspaceTest, AFailureAtAnyStepOfASaveLeavesTheOldPackageAsItWas)
{
    const auto first = controller().newDocument();
    first->model()->portfolioManagers.at(0)->createPortfolio(*Currency::byCode("USD"));
    first->model()->watchlistEquities = {m_provider->equityInfo("MSFT")};
    const QString package = path("Safe.quorvel");
    controller().saveDocumentAs(first, package);
    controller().closeDocument(first);

    const auto document = controller().openDocument(package);
    document->model()->watchlistEquities.push_back(m_provider->equityInfo("IBM"));
    const auto before = contents(package);
    const auto parentBefore = names(contents(m_directory.path()));

    struct Case {
        const char* step;
        int occurrence; // of that step within the save
    };
    for (const Case& c : {Case{"General.json", 1}, Case{"compact", 1}, Case{"package", 1}, Case{"copy", 1},
                          Case{"copy", 2}, Case{"replace", 1}}) {
        int seen = 0;
        document->setSaveFaultInjectorForTesting([&](const QString& step) {
            if (step.section(' ', 0, 0) == c.step && ++seen == c.occurrence)
                throw std::runtime_error("injected");
        });
        EXPECT_THROW(controller().saveDocument(document), std::runtime_error) << c.step << c.occurrence;
        EXPECT_EQ(contents(package), before) << c.step << c.occurrence;
        EXPECT_EQ(names(contents(m_directory.path())), parentBefore) << "left behind after " << c.step;

        WorkspaceDocument reader(m_services);
        reader.read(package, WorkspaceDocument::typeName());
        EXPECT_EQ(reader.model()->watchlistEquities.size(), 1u) << c.step;
        EXPECT_EQ(reader.model()->portfolios.size(), 1u) << c.step;
    }

    // Without a fault the new package replaces the old one as a whole, here one another program wrote into
    // since, as the user chose.
    writeFile(package + "/Stale.txt", "from before");
    document->setSaveFaultInjectorForTesting({});
    controller().saveDocument(document, WorkspaceDocument::ChangedPackage::replace);
    EXPECT_FALSE(contents(package).count("Stale.txt"));
    EXPECT_EQ(names(contents(m_directory.path())), parentBefore);
    WorkspaceDocument reader(m_services);
    reader.read(package, WorkspaceDocument::typeName());
    EXPECT_EQ(reader.model()->watchlistEquities.size(), 2u);
}

TEST_F(WorkspaceTest, WhatAKilledSaveLeftBehindIsRemovedButNothingARunningInstanceHolds)
{
    const QString temporary = path("tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    const TemporaryDirectoryOverride override(temporary);
    const auto first = controller().newDocument();
    first->model()->portfolioManagers.at(0)->createPortfolio(*Currency::byCode("USD"));
    const QString package = path("Killed.quorvel");
    controller().saveDocumentAs(first, package);
    const QString heldWorkingDirectory = first->workingDirectoryPath();
    const auto packageBefore = contents(package);

    // Another process saves a workspace as the package and is killed in the middle of it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child only ever ends here: an exception climbing into the test framework would run this
        // fixture's clean-up in the child and take the parent's folders with it. It has none of the parent's
        // threads, so it makes a new workspace rather than opening one, whose database is checked on a thread of
        // the pool.
        try {
            WorkspaceDocument document(m_services);
            document.makeWindowControllers();
            document.setSaveFaultInjectorForTesting([](const QString& step) {
                if (step.startsWith("copy"))
                    ::_exit(0);
            });
            document.save(package);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto leftovers = [&](const QString& directory, const QString& prefix) {
        std::vector<QString> found;
        for (const QString& name : names(contents(directory)))
            if (name.startsWith(prefix))
                found.push_back(name);
        return found;
    };
    ASSERT_EQ(leftovers(m_directory.path(), ".Killed.quorvel.saving-").size(), 1u);
    ASSERT_EQ(leftovers(temporary, "Quorvel-Workspace-").size(), 2u) << "the killed run's and ours";
    EXPECT_EQ(contents(package), packageBefore);

    // A save here sweeps the staging folder, and a new working directory the killed run's working copy;
    // the working directory this process holds stays.
    controller().saveDocument(first);
    EXPECT_TRUE(leftovers(m_directory.path(), ".Killed.quorvel.saving-").empty());
    const auto second = controller().newDocument();
    const auto working = leftovers(temporary, "Quorvel-Workspace-");
    EXPECT_EQ(working.size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(heldWorkingDirectory + "/LocalPortfolios.sqlite3"));
    EXPECT_TRUE(QFileInfo::exists(second->workingDirectoryPath() + "/LocalPortfolios.sqlite3"));

    // Opening the package sweeps beside it as well.
    ASSERT_TRUE(QDir().mkpath(path(".Killed.quorvel.saving-abc123/Killed.quorvel")));
    controller().closeDocument(first);
    controller().openDocument(package);
    EXPECT_TRUE(leftovers(m_directory.path(), ".Killed.quorvel.saving-").empty());
}

TEST_F(WorkspaceTest, APackageThatCannotBeOpenedIsNamedWithWhatIsWrongWithIt)
{
    writeFile(path("Plain.quorvel"), "just a file");
    makePackage("Corrupt.quorvel", {{"LocalPortfolios.sqlite3", QByteArray(4096, 'x')}});
    // A portfolio whose stored settings are not what the program wrote.
    const auto draft = controller().newDocument();
    const auto growth = draft->model()->portfolioManagers.at(0)->createPortfolio(*Currency::byCode("USD"));
    growth->name = "Growth";
    draft->model()->portfolioManagers.at(0)->updatePortfolio(growth);
    controller().saveDocumentAs(draft, path("Settings.quorvel"));
    controller().closeDocument(draft);
    {
        SQLiteDatabase database(path("Settings.quorvel/LocalPortfolios.sqlite3"));
        database.open();
        database.executeUpdate("UPDATE portfolios SET settings = ?", {QString(R"({"usesCashAccounts":"no"})")});
    }
    const auto settingsBefore = contents(path("Settings.quorvel"));
    // Links that lead to no workspace: to nothing, through another link to nothing, and round in a loop.
    for (const auto& [target, at] :
         std::vector<std::pair<const char*, const char*>>{{"Gone/A.quorvel", "Dangling.quorvel"},
                                                          {"Dangling.quorvel", "Chain.quorvel"},
                                                          {"L2.quorvel", "L1.quorvel"},
                                                          {"L1.quorvel", "L2.quorvel"}})
        ASSERT_EQ(::symlink(target, QFile::encodeName(path(at)).constData()), 0) << at;
    const QString here = QDir(m_directory.path()).canonicalPath();
    const std::string dangling =
        "because it is a symbolic link to “" + (here + "/Gone/A.quorvel").toStdString() + "”, where nothing stands.";
    const std::string chain = "because it is a symbolic link that leads through “" +
                              (here + "/Dangling.quorvel").toStdString() + "” to “" +
                              (here + "/Gone/A.quorvel").toStdString() + "”, where nothing stands.";
    const std::string loop = "because it is a symbolic link that leads round in a loop (“" +
                             path("L1.quorvel").toStdString() + "” → “" + (here + "/L2.quorvel").toStdString() +
                             "” → “" + (here + "/L1.quorvel").toStdString() + "”) and never to a workspace.";
    const auto links = contents(m_directory.path());
    struct Case {
        const char* package;
        std::string says;
    };
    for (const Case& c :
         {Case{"Missing.quorvel", "because it does not exist"}, Case{"Dangling.quorvel", dangling},
          Case{"Chain.quorvel", chain}, Case{"L1.quorvel", loop},
          Case{"Plain.quorvel", "because it is a file, not a workspace"},
          Case{"Corrupt.quorvel", "The portfolio database “LocalPortfolios.sqlite3” of the workspace “"},
          Case{"Corrupt.quorvel", "” is not a database (file is not a database)."},
          Case{"Settings.quorvel", "” could not be opened because its portfolio database “LocalPortfolios.sqlite3” "
                                   "holds data that cannot be read. The settings of the portfolio “Growth” cannot be "
                                   "read: Expected a Boolean at \"usesCashAccounts\" but found a string."}}) {
        try {
            controller().openDocument(path(c.package));
            ADD_FAILURE() << c.package << " opened";
        } catch (const Error& error) {
            const QString description = error.description();
            EXPECT_TRUE(description.contains(path(c.package))) << description.toStdString();
            EXPECT_TRUE(description.contains(QString::fromStdString(c.says))) << description.toStdString();
        }
    }
    EXPECT_TRUE(controller().documents().empty());
    EXPECT_EQ(contents(path("Settings.quorvel")), settingsBefore);
    EXPECT_EQ(contents(m_directory.path()), links);
}

TEST_F(WorkspaceTest, AReadOnlyDatabaseOpensAndTakesChangesInItsWorkingCopy)
{
    const auto first = controller().newDocument();
    first->model()->portfolioManagers.at(0)->createPortfolio(*Currency::byCode("USD"));
    const QString package = path("ReadOnly.quorvel");
    controller().saveDocumentAs(first, package);
    controller().closeDocument(first);
    ASSERT_TRUE(QFile::setPermissions(package + "/LocalPortfolios.sqlite3", QFile::ReadOwner | QFile::ReadGroup));

    const auto document = controller().openDocument(package);
    EXPECT_TRUE(QFileInfo(document->workingDirectoryPath() + "/LocalPortfolios.sqlite3").permissions() &
                QFile::WriteOwner);
    document->model()->portfolioManagers.at(0)->createPortfolio(*Currency::byCode("EUR"));
    controller().saveDocument(document);
    controller().closeDocument(document);
    EXPECT_EQ(controller().openDocument(package)->model()->portfolios.size(), 2u);
}

TEST_F(WorkspaceTest, APackageIsOpenInOneDocumentAtATime)
{
    const auto first = controller().newDocument();
    const QString package = path("Once.quorvel");
    controller().saveDocumentAs(first, package);
    ASSERT_TRUE(QFile::link(package, path("Alias.quorvel")));

    const auto sizeBefore = controller().documents().size();
    const auto again = controller().openDocument(path("Alias.quorvel"));
    EXPECT_EQ(again, first);
    EXPECT_EQ(controller().openDocument(m_directory.path() + "/./sub/../Once.quorvel/"), first);
    EXPECT_EQ(controller().documents().size(), sizeBefore);
    EXPECT_TRUE(m_refreshedModels.empty()) << "the package was read again";

    // Nor may another document save over it.
    const auto other = controller().newDocument();
    other->model()->watchlistEquities = {m_provider->equityInfo("MSFT")};
    const auto before = contents(package);
    try {
        controller().saveDocumentAs(other, path("Alias.quorvel"));
        ADD_FAILURE() << "saved over an open package";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::packageAlreadyOpen);
    }
    EXPECT_EQ(contents(package), before);

    // Once closed, it opens afresh.
    controller().closeDocument(first);
    const auto reopened = controller().openDocument(package);
    EXPECT_NE(reopened, first);
    EXPECT_EQ(m_refreshedModels.size(), 1u);
}

TEST_F(WorkspaceTest, AnotherDocumentTypeIsRefusedBeforeAnythingHappens)
{
    const auto document = controller().openDocument(makePackage("Typed.quorvel", {}));
    const auto manager = document->model()->portfolioManagers.at(0);
    const auto working = contents(document->workingDirectoryPath());
    for (const auto& step : std::vector<std::function<void()>>{
             [&] { document->read(path("Typed.quorvel"), "public.folder"); },
             [&] { document->write(path("Elsewhere.quorvel"), "vemtar.quorvel.Workspace"); }}) {
        try {
            step();
            ADD_FAILURE() << "accepted another type";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), Error::Code::unsupportedDocumentType);
        }
        EXPECT_EQ(document->model()->portfolioManagers, std::vector<std::shared_ptr<PortfolioManager>>{manager});
        EXPECT_EQ(contents(document->workingDirectoryPath()), working);
    }
    EXPECT_FALSE(QFileInfo::exists(path("Elsewhere.quorvel")));
}

TEST_F(WorkspaceTest, ANewWorkspaceHandsItsModelToTheWindowAndClosingRemovesItsWorkingDirectory)
{
    const auto document = controller().newDocument();
    EXPECT_EQ(m_window->modelsHandedOver, 1);
    EXPECT_EQ(m_window->model.lock(), document->model());
    EXPECT_EQ(document->model()->portfolioManagers.size(), 1u);
    EXPECT_TRUE(document->model()->portfolios.empty());
    EXPECT_FALSE(document->model()->lastSavedAppVersion);
    const QString working = document->workingDirectoryPath();
    EXPECT_TRUE(QFileInfo::exists(working + "/LocalPortfolios.sqlite3"));
    EXPECT_FALSE(QFileInfo::exists(working + "/General.json"));

    const std::string printed = printedBy([&] { controller().closeDocument(document); });
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(QFileInfo::exists(working));
    EXPECT_TRUE(document->model()->portfolioManagers.empty());
    EXPECT_TRUE(controller().documents().empty());
}

TEST_F(WorkspaceTest, ANewWorkspaceThatCannotBeSetUpPresentsTheErrorAndStillGetsItsWindow)
{
    // No working directory can be made inside a file.
    writeFile(path("file"), "x");
    const TemporaryDirectoryOverride temporary(path("file"));
    const auto document = controller().newDocument();
    EXPECT_EQ(m_window->errors.size(), 1u);
    EXPECT_EQ(m_window->modelsHandedOver, 1);
    EXPECT_TRUE(document->model()->portfolioManagers.empty());
}

TEST_F(WorkspaceTest, ASaveByANewerBuildIsAnnouncedComparingBuildsAsText)
{
    struct Case {
        std::optional<const char*> saved;
        const char* running;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"9", "10", true}, {"10", "9", false}, {"10", "10", false}, {"1.9", "1.10", true}, {std::nullopt, "1", false}};
    for (const Case& c : cases) {
        m_services->appBundleVersion = c.running;
        m_controller.reset();
        *m_window = WindowLog();
        const QByteArray json = c.saved ? QByteArray("{\"appBundleVersion\":\"") + *c.saved + "\"}" : "{}";
        const QString package =
            makePackage(QString("Build %1.quorvel").arg(c.saved.value_or("none")), {{"General.json", json}});
        const std::string printed = printedBy([&] { controller().openDocument(package); });
        const std::string trace = std::string(c.saved.value_or("none")) + " opened by " + c.running;
        EXPECT_EQ(m_window->modelsHandedOver, 1) << trace;
        EXPECT_TRUE(m_window->alerts.empty()) << "the sheet must wait for the window's set-up: " << trace;
        spinFor(std::chrono::milliseconds(20));
        if (!c.warns) {
            EXPECT_EQ(printed, "") << trace;
            EXPECT_TRUE(m_window->alerts.empty()) << trace;
            continue;
        }
        EXPECT_EQ(printed, "Compatibility warning when opening " + package.toStdString() + ": saved with version " +
                               *c.saved + ".\n");
        ASSERT_EQ(m_window->alerts.size(), 1u) << trace;
        const auto& alert = m_window->alerts[0];
        EXPECT_EQ(alert.message, QFileInfo(package).fileName() + " was created with a newer version of Quorvel.");
        EXPECT_EQ(alert.informativeText, "Some data might be ignored, and could be lost on re-save. Update to the "
                                         "latest version for best results.");
        EXPECT_EQ(alert.buttons, (QStringList{"Continue", "Check for Updates…"}));
        m_window->alertDidEnd(WorkspaceDocument::continueResponse);
        EXPECT_EQ(m_updateChecks, 0);
        m_window->alertDidEnd(WorkspaceDocument::checkForUpdatesResponse);
        EXPECT_EQ(m_updateChecks, 1);
        m_updateChecks = 0;
        EXPECT_EQ(controller().documents().size(), 1u);
    }

    // An untitled workspace never warns, whatever its model holds.
    m_services->appBundleVersion = "1";
    const auto document = controller().newDocument();
    document->model()->lastSavedAppVersion = "9";
    const std::string printed = printedBy([&] { document->presentModel(); });
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(m_window->alerts.empty());
}
