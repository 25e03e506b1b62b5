// What a package holds besides the workspace's own files: a save carries every other item as it was (folders,
// empty files and links at any depth) and compares them all before it replaces the package; a folder that holds no
// workspace is not opened as one; a folder whose contents cannot be read is not replaced as an empty one; and what
// SQLite's readers leave beside the database is no change, while a log of committed changes is.

#include "WithoutPowerOverFilePermissions.h"
#include "WorkspaceTestSupport.h"

#include "Currency.h"
#include "Portfolio.h"
#include "WorkspaceDocumentError.h"

#include <QProcess>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Error = WorkspaceDocument::Error;
using ChangedPackage = WorkspaceDocument::ChangedPackage;
using Tree = std::map<QString, QByteArray>;

const QString kDatabase = "LocalPortfolios.sqlite3";

class PackageItemsTest : public WorkspaceTest {
protected:
    PackageItemsTest() { EXPECT_TRUE(QDir().mkpath(path("tmp"))); }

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

    QStringList portfoliosIn(const QString& package)
    {
        WorkspaceDocument reader(m_services);
        reader.read(package, WorkspaceDocument::typeName());
        QStringList names;
        for (const auto& portfolio : reader.model()->portfolios)
            names << portfolio->name;
        return names;
    }

    // Everything under the folder (the test's folder by default, without the working directories under "tmp"), at
    // any depth, by path relative to it: a file's bytes, "<folder>", "<link to TEXT>" (the link's own text, never
    // followed) or "<special>".
    Tree tree(const QString& folder = {}) const
    {
        const QString root = folder.isEmpty() ? m_directory.path() : folder;
        Tree items;
        const std::function<void(const QString&)> add = [&](const QString& relative) {
            DIR* stream = ::opendir(QFile::encodeName(root + "/" + relative).constData());
            if (!stream) {
                items[relative + "/"] = "<cannot be listed>";
                return;
            }
            while (const dirent* entry = ::readdir(stream)) {
                const QString name = QFile::decodeName(entry->d_name);
                if (name == "." || name == "..")
                    continue;
                const QString itemPath = relative.isEmpty() ? name : relative + "/" + name;
                if (folder.isEmpty() && itemPath == "tmp")
                    continue;
                const QByteArray native = QFile::encodeName(root + "/" + itemPath);
                struct stat status {};
                ::lstat(native.constData(), &status);
                if (S_ISLNK(status.st_mode)) {
                    QByteArray text(4096, '\0');
                    text.truncate(::readlink(native.constData(), text.data(), size_t(text.size())));
                    items[itemPath] = "<link to " + text + ">";
                } else if (S_ISDIR(status.st_mode)) {
                    items[itemPath] = "<folder>";
                    add(itemPath);
                } else {
                    items[itemPath] = S_ISREG(status.st_mode) ? readFile(root + "/" + itemPath) : "<special>";
                }
            }
            ::closedir(stream);
        };
        add({});
        return items;
    }

    // The tree without the items of that name, at the top.
    static Tree without(Tree items, const std::vector<QString>& names)
    {
        std::erase_if(
            items, [&](const auto& item) { return std::find(names.begin(), names.end(), item.first) != names.end(); });
        return items;
    }

    // The package's tree without the workspace's own files, which a save rewrites.
    Tree othersIn(const QString& package) const { return without(tree(package), {kDatabase, "General.json"}); }

    static void link(const QByteArray& text, const QString& at)
    {
        ASSERT_EQ(::symlink(text.constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
    }

    // What a person keeps in a workspace's package beside the workspace, of every kind a folder holds.
    static void putAttachments(const QString& package)
    {
        ASSERT_TRUE(QDir().mkpath(package + "/Attachments/Empty") && QDir().mkpath(package + "/Attachments/deep/er"));
        writeFile(package + "/Attachments/receipt.txt", "paid in full");
        writeFile(package + "/Attachments/photo.jpg",
                  QByteArray("\xff\xd8\xff\xe0\0\0JFIF\0", 11) + QByteArray(70'000, 'p'));
        writeFile(package + "/Attachments/empty.txt", "");
        writeFile(package + "/Attachments/deep/er/note.txt", "deep down");
        link("receipt.txt", package + "/Attachments/latest");
        link("/nowhere/at/all", package + "/Attachments/dangling");
        writeFile(package + "/Notes.txt", "my notes");
        writeFile(package + "/Empty.txt", "");
        writeFile(package + "/.hidden", "h");
        link("Attachments", package + "/Shelf");
    }

    static void expectRefusedAsChanged(const std::function<void()>& save, const std::string& context)
    {
        try {
            save();
            ADD_FAILURE() << context << ": saved over a package changed on disk";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), Error::Code::packageChangedOnDisk) << context << ": " << error.what();
        }
    }

    TemporaryDirectoryOverride m_temporary{path("tmp")};
};

// Runs SQLite's shell on the file and kills it once the statements have run, as a process that ends in the middle
// of its work ends: its log stays as it was written, holding what it committed.
void killShellAfter(const QString& file, const QString& statements)
{
    QProcess shell;
    shell.start("sqlite3", {"-batch", file});
    ASSERT_TRUE(shell.waitForStarted(30'000));
    shell.write((statements + "\nSELECT 'ran';\n").toUtf8());
    QByteArray printed;
    while (!printed.contains("ran") && shell.state() == QProcess::Running)
        if (shell.waitForReadyRead(30'000))
            printed += shell.readAllStandardOutput();
    ASSERT_TRUE(printed.contains("ran")) << printed.toStdString() << shell.readAllStandardError().toStdString();
    shell.kill();
    ASSERT_TRUE(shell.waitForFinished(30'000));
}

} // namespace

TEST_F(PackageItemsTest, ASaveCarriesEveryItemThePackageHoldsAsItWas)
{
    const QString package = savedPackage("Mine.quorvel", "Original");
    putAttachments(package);
    const Tree others = othersIn(package);

    // Saved, and saved again after a new open: every other item stays byte for byte, the workspace's changes go in.
    auto document = controller().openDocument(package);
    for (const QString& portfolio : {"Second", "Third"}) {
        addPortfolio(*document, portfolio);
        ASSERT_NO_THROW(controller().saveDocument(document)) << portfolio.toStdString();
        EXPECT_TRUE(othersIn(package) == others) << "after adding " << portfolio.toStdString();
        // The working copy, which every later save carries, holds them as the package does.
        EXPECT_TRUE(without(tree(document->workingDirectoryPath()), {kDatabase, kDatabase + "-wal", "General.json"}) ==
                    others);
        controller().closeDocument(document);
        document = controller().openDocument(package);
    }
    EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Second", "Third"}));

    // Saved as another package, they go along.
    controller().saveDocumentAs(document, path("Copy.quorvel"));
    EXPECT_TRUE(othersIn(path("Copy.quorvel")) == others);
    EXPECT_TRUE(othersIn(package) == others);
}

TEST_F(PackageItemsTest, AChangeAnywhereInThePackageIsAChangeOnDisk)
{
    // Rewrites a file with as many bytes and puts its dates back, as a copy that keeps dates does.
    const auto rewriteKeepingDates = [](const QString& file, const QByteArray& bytes) {
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        ASSERT_EQ(QFileInfo(file).size(), bytes.size());
        writeFile(file, bytes);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    };
    const auto repoint = [](const QByteArray& text, const QString& at) {
        ASSERT_TRUE(QFile::remove(at));
        link(text, at);
    };
    struct Case {
        const char* change;
        std::function<void(const QString& package)> make;
        bool refused = true;
    };
    const std::vector<Case> cases = {
        {"a folder holding a file put in",
         [](const QString& p) {
             ASSERT_TRUE(QDir().mkpath(p + "/Scans"));
             writeFile(p + "/Scans/receipt.txt", "paid");
         }},
        {"an empty folder put in", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p + "/Attachments/New")); }},
        {"an empty file put in", [](const QString& p) { writeFile(p + "/Attachments/new.txt", ""); }},
        {"a link put in", [](const QString& p) { link("receipt.txt", p + "/Attachments/again"); }},
        {"a file in a folder rewritten with as many bytes and the same dates",
         [&](const QString& p) { rewriteKeepingDates(p + "/Attachments/deep/er/note.txt", "DEEP DOWN"); }},
        {"an empty file given a byte", [](const QString& p) { writeFile(p + "/Attachments/empty.txt", "x"); }},
        {"a file in a folder removed",
         [](const QString& p) { ASSERT_TRUE(QFile::remove(p + "/Attachments/receipt.txt")); }},
        {"an empty folder removed", [](const QString& p) { ASSERT_TRUE(QDir().rmdir(p + "/Attachments/Empty")); }},
        {"a link re-pointed", [&](const QString& p) { repoint("photo.jpg", p + "/Attachments/latest"); }},
        {"a folder put in place of a file",
         [](const QString& p) {
             ASSERT_TRUE(QFile::remove(p + "/Attachments/empty.txt"));
             ASSERT_TRUE(QDir().mkpath(p + "/Attachments/empty.txt"));
         }},
        {"a pipe put in a folder",
         [](const QString& p) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(p + "/Attachments/Empty/pipe").constData(), 0600), 0);
         }},
        {"every item touched, nothing changed",
         [](const QString& p) {
             QProcess::execute("find", {p, "-exec", "touch", "-h", "{}", "+"});
         },
         false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.change);
        const QString package = savedPackage(QString("Case%1.quorvel").arg(i), "Original");
        putAttachments(package);
        const auto document = controller().openDocument(package);
        addPortfolio(*document, "Mine");
        c.make(package);
        const Tree changed = tree();
        if (c.refused) {
            expectRefusedAsChanged([&] { controller().saveDocument(document); }, c.change);
            EXPECT_TRUE(tree() == changed) << "the refused save changed something";
        } else {
            const Tree others = othersIn(package);
            ASSERT_NO_THROW(controller().saveDocument(document));
            EXPECT_TRUE(othersIn(package) == others);
            EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Mine"}));
        }
        controller().closeDocument(document);
    }
}

TEST_F(PackageItemsTest, AFolderThatHoldsNoWorkspaceOfItsOwnIsNotOpenedAsOne)
{
    const auto noWorkspace = [&](const QString& folder, const QString& items) {
        return "“" + path(folder) +
               "” could not be opened because it is a folder that holds no workspace: it holds neither a portfolio "
               "database “LocalPortfolios.sqlite3” nor general properties “General.json”, only other items (" +
               items + "). Open the workspace itself, or make a new workspace and save it elsewhere.";
    };
    ASSERT_TRUE(QDir().mkpath(path("Docs2.quorvel/sub/deeper")) && QDir().mkpath(path("Finder.quorvel")) &&
                QDir().mkpath(path("Hollow.quorvel/sub")) && QDir().mkpath(path("Many.quorvel")) &&
                QDir().mkpath(path("Empty.quorvel")) && QDir().mkpath(path("Documents")));
    writeFile(path("Docs2.quorvel/thesis.txt"), "chapter one");
    writeFile(path("Docs2.quorvel/sub/notes.txt"), "notes");
    writeFile(path("Docs2.quorvel/sub/deeper/draft.txt"), "draft");
    writeFile(path("Finder.quorvel/.DS_Store"), "view settings");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        writeFile(path("Many.quorvel/") + name, name);
    writeFile(path("Documents/thesis.txt"), "chapter two");
    link("Documents", path("Linked.quorvel"));
    struct Case {
        const char* folder;
        QString refusal;
    };
    const std::vector<Case> cases = {
        {"Docs2.quorvel", noWorkspace("Docs2.quorvel", "“sub”, “thesis.txt”")},
        {"Finder.quorvel", noWorkspace("Finder.quorvel", "“.DS_Store”")},
        {"Hollow.quorvel", noWorkspace("Hollow.quorvel", "“sub”")},
        {"Many.quorvel", noWorkspace("Many.quorvel", "“a.txt”, “b.txt”, “c.txt”, 2 more")},
        {"Linked.quorvel", noWorkspace("Linked.quorvel", "“thesis.txt”")},
    };
    const Tree before = tree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        try {
            controller().openDocument(path(c.folder));
            ADD_FAILURE() << "opened as a workspace";
        } catch (const Error& error) {
            EXPECT_EQ(error.description(), c.refusal);
        }
        EXPECT_TRUE(controller().documents().empty());
        EXPECT_TRUE(tree(path("tmp")).empty()) << "a working copy was left";
    }
    EXPECT_TRUE(tree() == before) << "a refused open changed something";

    // A folder holding nothing yet, or the workspace's own files without the rest, is a workspace: it opens, and its
    // save puts the workspace in it beside what it held.
    ASSERT_TRUE(QDir().mkpath(path("Bare.quorvel")));
    writeFile(path("Bare.quorvel/General.json"), R"({"watchlistSymbols":[]})");
    writeFile(path("Bare.quorvel/Notes.txt"), "mine");
    for (const char* folder : {"Empty.quorvel", "Bare.quorvel"}) {
        SCOPED_TRACE(folder);
        const Tree others = othersIn(path(folder));
        const auto document = controller().openDocument(path(folder));
        EXPECT_TRUE(document->model()->portfolios.empty());
        addPortfolio(*document, "Mine");
        ASSERT_NO_THROW(controller().saveDocument(document));
        EXPECT_TRUE(othersIn(path(folder)) == others);
        EXPECT_EQ(portfoliosIn(path(folder)), QStringList{"Mine"});
        controller().closeDocument(document);
    }
}

// As any user but root: a folder that may be written but not read (mode 0300) cannot be told empty, so a save never
// takes it over, whether the path names it or a link leads to it, and whatever it holds.
TEST_F(PackageItemsTest, SaveAsOntoAFolderWhoseContentsCannotBeReadIsRefused)
{
    ASSERT_TRUE(QDir().mkpath(path("Thesis.quorvel")) && QDir().mkpath(path("Blank.quorvel")));
    writeFile(path("Thesis.quorvel/chapter1.txt"), "It was a dark and stormy night.");
    savedPackage("Workspace.quorvel", "Theirs");
    link("Thesis.quorvel", path("Link.quorvel"));
    for (const char* folder : {"Thesis.quorvel", "Blank.quorvel", "Workspace.quorvel"})
        ASSERT_EQ(::chmod(QFile::encodeName(path(folder)).constData(), 0300), 0);
    const QString here = QDir(m_directory.path()).canonicalPath();
    const QString unreadable = "a folder whose contents cannot be read (Permission denied): saving would replace "
                               "that folder and everything in it, unseen. Save it under another name, or ";
    struct Case {
        const char* path;
        QString refusal;
    };
    const std::vector<Case> cases = {
        {"Thesis.quorvel", "The workspace was not saved because “" + path("Thesis.quorvel") + "” is " + unreadable +
                               "move that folder away first."},
        {"Blank.quorvel", "The workspace was not saved because “" + path("Blank.quorvel") + "” is " + unreadable +
                              "move that folder away first."},
        {"Workspace.quorvel", "The workspace was not saved because “" + path("Workspace.quorvel") + "” is " +
                                  unreadable + "move that folder away first."},
        {"Link.quorvel", "The workspace was not saved as “" + path("Link.quorvel") +
                             "” because it is a symbolic link to “" + here + "/Thesis.quorvel”, " + unreadable +
                             "remove the link first."},
    };
    const auto document = controller().newDocument();
    addPortfolio(*document, "Mine");
    const Tree before = tree();
    {
        const WithoutPowerOverFilePermissions asAnyUser;
        ASSERT_EQ(::opendir(QFile::encodeName(path("Thesis.quorvel")).constData()), nullptr)
            << "the folder can be listed: the test shows nothing";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            try {
                controller().saveDocumentAs(document, path(c.path));
                ADD_FAILURE() << "saved over a folder whose contents cannot be read";
            } catch (const Error& error) {
                EXPECT_EQ(error.description(), c.refusal);
            }
            EXPECT_FALSE(document->filePath());
        }
    }
    EXPECT_TRUE(tree() == before) << "a refused save changed something";
    for (const char* folder : {"Thesis.quorvel", "Blank.quorvel", "Workspace.quorvel"})
        ::chmod(QFile::encodeName(path(folder)).constData(), 0700);
}

TEST_F(PackageItemsTest, ALookAtTheDatabaseByAnotherProgramIsNoChangeButACommittedLogIs)
{
    const QString package = savedPackage("Test.quorvel", "Original");
    putAttachments(package);
    const Tree others = othersIn(package);
    const auto document = controller().openDocument(package);

    // A backup tool or a curious user reads the database; SQLite leaves its empty log and its index beside it.
    const QString database = package + "/" + kDatabase;
    QProcess reader;
    reader.start("sqlite3", {"file:" + database + "?mode=ro", "select count(*) from portfolios"});
    ASSERT_TRUE(reader.waitForFinished(30'000));
    ASSERT_EQ(reader.readAllStandardOutput().trimmed(), "1");
    ASSERT_TRUE(QFileInfo::exists(database + "-wal") && QFileInfo::exists(database + "-shm"))
        << "the reader left nothing: the test shows nothing";
    addPortfolio(*document, "Second");
    ASSERT_NO_THROW(controller().saveDocument(document));
    EXPECT_TRUE(othersIn(package) == others);
    EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Second"}));

    // A program that committed a change into the log and was killed before it checkpointed: the database as any
    // reader sees it changed, though its file did not.
    const QByteArray file = readFile(database);
    killShellAfter(database, "PRAGMA journal_mode = WAL; UPDATE portfolios SET name = 'Theirs' WHERE name = 'Second';");
    ASSERT_EQ(readFile(database), file);
    ASSERT_GT(QFileInfo(database + "-wal").size(), 32) << "the log holds no change";
    addPortfolio(*document, "Third");
    const Tree changed = tree();
    expectRefusedAsChanged([&] { controller().saveDocument(document); }, "a committed log");
    EXPECT_TRUE(tree() == changed) << "the refused save changed something";
}
