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
    // any depth (through folder descriptors, so also below PATH_MAX), by path relative to it as the bytes of its
    // names: a file's bytes, "<folder>", "<link to TEXT>" (the link's own text, never followed) or "<special>";
    // `withModes` puts each item's permission bits in front ("0640 ").
    Tree tree(const QString& folder = {}, bool withModes = false) const
    {
        const QString root = folder.isEmpty() ? m_directory.path() : folder;
        Tree items;
        const std::function<void(int, const QByteArray&)> add = [&](int fd, const QByteArray& relative) {
            DIR* stream = fd < 0 ? nullptr : ::fdopendir(fd);
            if (!stream) {
                if (fd >= 0)
                    ::close(fd);
                items[QFile::decodeName(relative + "/")] = "<cannot be listed>";
                return;
            }
            while (const dirent* entry = ::readdir(stream)) {
                const QByteArray name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                const QByteArray itemPath = relative.isEmpty() ? name : relative + "/" + name;
                if (folder.isEmpty() && itemPath == "tmp")
                    continue;
                struct stat status {};
                ::fstatat(::dirfd(stream), name.constData(), &status, AT_SYMLINK_NOFOLLOW);
                QByteArray& item = items[QString::fromLatin1(itemPath)];
                if (withModes && !S_ISLNK(status.st_mode))
                    item = "0" + QByteArray::number(status.st_mode & 07777, 8) + " ";
                if (S_ISLNK(status.st_mode)) {
                    QByteArray text(4096, '\0');
                    text.truncate(::readlinkat(::dirfd(stream), name.constData(), text.data(), size_t(text.size())));
                    item += "<link to " + text + ">";
                } else if (S_ISDIR(status.st_mode)) {
                    item += "<folder>";
                    add(::openat(::dirfd(stream), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW), itemPath);
                } else if (S_ISREG(status.st_mode)) {
                    const int in = ::openat(::dirfd(stream), name.constData(), O_RDONLY | O_NOFOLLOW);
                    char buffer[65536];
                    for (ssize_t count; in >= 0 && (count = ::read(in, buffer, sizeof buffer)) > 0;)
                        item.append(buffer, count);
                    if (in >= 0)
                        ::close(in);
                } else {
                    item += "<special>";
                }
            }
            ::closedir(stream);
        };
        add(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY), {});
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

namespace {

// Renames as a file system that refuses some flags answers them: with EINVAL, as exFAT, CIFS and NTFS3 answer
// RENAME_EXCHANGE and NFS every flag.
class RefusingRenames : public WorkspacePackage::Renames {
public:
    explicit RefusingRenames(unsigned refusedFlags) : m_refused(refusedFlags) {}
    int rename(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) const override
    {
        if ((flags & m_refused) != 0) {
            errno = EINVAL;
            return -1;
        }
        return Renames::rename(fromFolder, from, toFolder, to, flags);
    }

private:
    unsigned m_refused;
};

// The hidden folders saves leave beside packages, anywhere in the tree.
std::vector<QString> hiddenSaves(const std::map<QString, QByteArray>& tree)
{
    std::vector<QString> found;
    for (const auto& item : tree)
        if (item.first.contains(".saving-") || item.first.contains(".kept-"))
            found.push_back(item.first);
    return found;
}

} // namespace

TEST_F(PackageItemsTest, ASaveWorksOnFileSystemsThatCannotExchangeTwoItems)
{
    struct Case {
        const char* fileSystem;
        unsigned refused;
    };
    for (const Case& c : {Case{"exFAT", unsigned(RENAME_EXCHANGE)},
                          Case{"NFS", unsigned(RENAME_EXCHANGE | RENAME_NOREPLACE | RENAME_WHITEOUT)}}) {
        SCOPED_TRACE(c.fileSystem);
        m_services->packageRenames = std::make_shared<RefusingRenames>(c.refused);
        m_controller.reset();
        const QString package = savedPackage(QString(c.fileSystem) + ".quorvel", "Original");
        putAttachments(package);
        const Tree others = othersIn(package);
        const auto document = controller().openDocument(package);
        addPortfolio(*document, "Mine");
        ASSERT_NO_THROW(controller().saveDocument(document));
        EXPECT_TRUE(othersIn(package) == others);
        EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Mine"}));

        // A failure once the old package is set aside puts it back.
        addPortfolio(*document, "Undone");
        const Tree before = tree({}, true);
        document->setSaveFaultInjectorForTesting([](const QString& step) {
            if (step == "replaced")
                throw std::runtime_error("injected");
        });
        EXPECT_THROW(controller().saveDocument(document), std::runtime_error);
        document->setSaveFaultInjectorForTesting({});
        EXPECT_TRUE(tree({}, true) == before) << "an undone save changed something";

        // Save As over an empty folder.
        ASSERT_TRUE(QDir().mkpath(path(QString(c.fileSystem) + " Empty.quorvel")));
        ASSERT_NO_THROW(controller().saveDocumentAs(document, path(QString(c.fileSystem) + " Empty.quorvel")));
        EXPECT_EQ(portfoliosIn(path(QString(c.fileSystem) + " Empty.quorvel")),
                  (QStringList{"Original", "Mine", "Undone"}));
        EXPECT_TRUE(hiddenSaves(tree()).empty());
        controller().closeDocument(document);
    }
}

TEST_F(PackageItemsTest, NamesThatAreNotUtf8AreItemsOfTheirOwn)
{
    // café and cafè from a Latin-1 system, and sixteen names whose last byte UTF-8 cannot read.
    std::vector<QByteArray> names = {"caf\xe9.txt", "caf\xe8.txt"};
    for (char byte = char(0x80); byte != char(0x90); ++byte)
        names.push_back("scan" + QByteArray(1, byte) + ".txt");
    const auto write = [](const QString& folder, const QByteArray& name, const QByteArray& bytes) {
        const int fd = ::open((QFile::encodeName(folder) + "/" + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    for (size_t changed = 0; changed <= names.size(); ++changed) {
        SCOPED_TRACE(changed < names.size() ? names[changed].toHex().toStdString() : "nothing changed");
        const QString package = savedPackage(QString("Latin%1.quorvel").arg(changed), "Original");
        for (const QByteArray& name : names)
            write(package, name, "bytes of " + name);
        const Tree others = othersIn(package);
        ASSERT_EQ(others.size(), names.size());
        const auto document = controller().openDocument(package);
        addPortfolio(*document, "Mine");
        if (changed == names.size()) {
            ASSERT_NO_THROW(controller().saveDocument(document));
            EXPECT_TRUE(othersIn(package) == others);
        } else {
            write(package, names[changed], "another program's bytes");
            const Tree theirs = tree();
            expectRefusedAsChanged([&] { controller().saveDocument(document); }, "a name that is not UTF-8");
            EXPECT_TRUE(tree() == theirs) << "the refused save changed something";
        }
        controller().closeDocument(document);
    } // Qt's removal of the test's folder reads names as UTF-8.
    QProcess::execute("bash", {"-c", "rm -rf \"$0\"/Latin*", m_directory.path()});
}

TEST_F(PackageItemsTest, ASaveKeepsThePermissionBitsWhateverTheUmaskAndAChmodIsAChange)
{
    const mode_t previous = ::umask(022);
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        ::umask(mask);
        SCOPED_TRACE(QString("umask 0%1").arg(mask, 0, 8).toStdString());
        const QString package = savedPackage(QString("Private%1.quorvel").arg(mask), "Original");
        putAttachments(package);
        ASSERT_TRUE(QDir().mkpath(package + "/Shared"));
        writeFile(package + "/Shared/team.txt", "for the group");
        writeFile(package + "/Shared/all.txt", "for everyone");
        const std::map<QString, mode_t> modes = {{"", 0700},
                                                 {"Shared", 0770},
                                                 {"Shared/team.txt", 0660},
                                                 {"Notes.txt", 0600},
                                                 {"Shared/all.txt", 0666},
                                                 {"Attachments", 0750},
                                                 {"Attachments/receipt.txt", 0640}};
        for (const auto& [item, mode] : modes)
            ASSERT_EQ(::chmod(QFile::encodeName(package + "/" + item).constData(), mode), 0);
        const auto modeOf = [&](const QString& item) {
            struct stat status {};
            ::lstat(QFile::encodeName(package + "/" + item).constData(), &status);
            return status.st_mode & 07777;
        };
        const Tree before = without(tree(package, true), {kDatabase, "General.json"});
        const auto document = controller().openDocument(package);
        for (const QString portfolio : {"Second", "Third"}) {
            addPortfolio(*document, portfolio);
            ASSERT_NO_THROW(controller().saveDocument(document));
            EXPECT_EQ(modeOf(""), 0700u);
            EXPECT_TRUE(without(tree(package, true), {kDatabase, "General.json"}) == before) << "modes changed";
        }

        // Another program's chmod of an item or of the package is a change on disk; saved anyway, the package's is
        // carried.
        for (const auto& [item, mode] : std::map<QString, mode_t>{{"Shared/team.txt", 0600}, {"", 0755}}) {
            SCOPED_TRACE(item.toStdString());
            const mode_t was = modeOf(item);
            ASSERT_EQ(::chmod(QFile::encodeName(package + "/" + item).constData(), mode), 0);
            addPortfolio(*document, "After chmod " + item);
            const Tree changed = tree({}, true);
            expectRefusedAsChanged([&] { controller().saveDocument(document); }, "a chmod");
            EXPECT_TRUE(tree({}, true) == changed) << "the refused save changed something";
            ASSERT_EQ(::chmod(QFile::encodeName(package + "/" + item).constData(), was), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(package).constData(), 0750), 0);
        ASSERT_NO_THROW(controller().saveDocument(document, ChangedPackage::replace));
        EXPECT_EQ(modeOf(""), 0750u);
        controller().closeDocument(document);
    }
    ::umask(previous);
}

// The advice of a refusal of a log beside the database, followed as it stands for a workspace opened through a link:
// the copy is of the package the link leads to, and the original stays as it was.
TEST_F(PackageItemsTest, TheLogAdviceFollowedThroughALinkLeavesTheOriginalAsItIs)
{
    ASSERT_TRUE(QDir().mkpath(path("Documents")) && QDir().mkpath(path("Desktop")));
    const QString original = savedPackage("Documents/Home.quorvel", "Original");
    const QString database = original + "/" + kDatabase;
    killShellAfter(database, "PRAGMA journal_mode = WAL; UPDATE portfolios SET name = 'Logged';");
    link("../Documents/Home.quorvel", path("Desktop/Home.quorvel"));
    const Tree before = tree({}, true);
    QString refusal;
    try {
        controller().openDocument(path("Desktop/Home.quorvel"));
        ADD_FAILURE() << "opened a package whose log holds changes";
    } catch (const Error& error) {
        refusal = error.description();
    }
    const qsizetype from = refusal.indexOf("by running ") + 11;
    const QString command = refusal.mid(from, refusal.indexOf(" in a terminal") - from);
    ASSERT_TRUE(command.startsWith("cp -R '")) << refusal.toStdString();
    QProcess shell;
    shell.start("bash", {"-c", command});
    ASSERT_TRUE(shell.waitForFinished(30'000));
    ASSERT_EQ(shell.exitCode(), 0) << command.toStdString() << shell.readAllStandardError().toStdString();
    Tree after = tree({}, true);
    std::erase_if(after, [](const auto& item) { return item.first.startsWith("Desktop/Home (with its log).quorvel"); });
    EXPECT_TRUE(after == before) << "following the advice changed the original";
    EXPECT_EQ(portfoliosIn(path("Desktop/Home (with its log).quorvel")), QStringList{"Logged"});
}

// A program whose folder is inside the package writes a file there while the save removes the package it replaced:
// at every step of the removal, the file is kept, and the window is told where.
TEST_F(PackageItemsTest, AFileWrittenIntoTheReplacedPackageDuringItsRemovalIsKept)
{
    // The steps of the removal, from a save that nobody disturbs.
    std::vector<QString> steps;
    {
        const QString package = savedPackage("Steps.quorvel", "Original");
        putAttachments(package);
        const auto document = controller().openDocument(package);
        document->setSaveFaultInjectorForTesting([&](const QString& step) {
            if (step.startsWith("remove "))
                steps.push_back(step);
        });
        ASSERT_NO_THROW(controller().saveDocument(document));
        controller().closeDocument(document);
    }
    EXPECT_GT(steps.size(), 10u) << "the removal went item by item";
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(steps[k].toStdString());
        const QString name = QString("P%1").arg(k);
        const QString package = savedPackage(name + ".quorvel", "Original");
        putAttachments(package);
        const Tree others = othersIn(package);
        const auto document = controller().openDocument(package);
        addPortfolio(*document, "Mine");
        // The other program's current folder: the package's Attachments as it stands before the save.
        const int attachments = ::open(QFile::encodeName(package + "/Attachments").constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(attachments, 0);
        bool wrote = false;
        document->setSaveFaultInjectorForTesting([&](const QString& step) {
            if (step != steps[k] || wrote)
                return;
            const int out = ::openat(attachments, "work.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
            wrote = out >= 0 && ::write(out, "an hour of work", 15) == 15;
            if (out >= 0)
                ::close(out);
        });
        m_window->errors.clear();
        ASSERT_NO_THROW(controller().saveDocument(document));
        ::close(attachments);
        EXPECT_TRUE(othersIn(package) == others);
        EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Mine"}));
        if (wrote) {
            const QString kept = name + " (kept).quorvel";
            EXPECT_EQ(readFile(path(kept + "/Attachments/work.txt")), "an hour of work");
            ASSERT_EQ(m_window->errors.size(), 1u);
            EXPECT_EQ(m_window->errors[0], ("The workspace “" + package +
                                            "” was saved, but another application wrote into the package it replaced "
                                            "while the save removed that package (“Attachments/work.txt”). What it "
                                            "wrote was not removed: it is kept in the folder “" +
                                            path(kept) + "”.")
                                               .toStdString());
        } else {
            // Its folder was removed already: the program could write nothing there.
            EXPECT_TRUE(m_window->errors.empty());
        }
        EXPECT_TRUE(hiddenSaves(tree()).empty());
        controller().closeDocument(document);
    }
}

// A path deeper than PATH_MAX, a name of 250 bytes, and a read-only folder saved by a plain user: each saves, again
// and again, and leaves no copy behind, beside the package or in the temporary folder.
TEST_F(PackageItemsTest, DeepPathsLongNamesAndReadOnlyFoldersSaveAndLeaveNothingBehind)
{
    struct Case {
        const char* what;
        QString name;
        std::function<void(const QString& package)> make;
        bool asPlainUser = false;
    };
    const auto deep = [](const QString& package) {
        int folder = ::open(QFile::encodeName(package).constData(), O_RDONLY | O_DIRECTORY);
        const QByteArray level(120, 'd');
        for (int k = 0; k < 40; ++k) {
            ASSERT_EQ(::mkdirat(folder, level.constData(), 0755), 0);
            const int inner = ::openat(folder, level.constData(), O_RDONLY | O_DIRECTORY);
            ::close(folder);
            folder = inner;
        }
        const int out = ::openat(folder, "bottom.txt", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(out, "at the bottom", 13), 13);
        ::close(out);
        ::close(folder);
    };
    const std::vector<Case> cases = {
        {"a path deeper than PATH_MAX", "Deep.quorvel", deep},
        {"a name of 250 bytes", QString(242, 'N') + ".quorvel", [](const QString&) {}},
        {"a read-only folder, saved by a plain user", "ReadOnly.quorvel",
         [](const QString& package) {
             ASSERT_TRUE(QDir().mkpath(package + "/Scans"));
             writeFile(package + "/Scans/old.txt", "scanned");
             ASSERT_EQ(::chmod(QFile::encodeName(package + "/Scans").constData(), 0555), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(QFile::encodeName(c.name).size() >= 250, c.name.startsWith('N'));
        const QString package = savedPackage(c.name, "Original");
        c.make(package);
        putAttachments(package);
        const Tree others = othersIn(package);
        std::optional<WithoutPowerOverFilePermissions> asPlainUser;
        if (c.asPlainUser)
            asPlainUser.emplace();
        auto document = controller().openDocument(package);
        for (const QString portfolio : {"Second", "Third"}) {
            addPortfolio(*document, portfolio);
            m_window->errors.clear();
            ASSERT_NO_THROW(controller().saveDocument(document));
            EXPECT_TRUE(m_window->errors.empty()) << m_window->errors.front();
            EXPECT_TRUE(hiddenSaves(tree()).empty());
        }
        controller().closeDocument(document);
        asPlainUser.reset();
        EXPECT_EQ(portfoliosIn(package), (QStringList{"Original", "Second", "Third"}));
        Tree now = othersIn(package);
        if (c.asPlainUser) {
            // Its copy is writable by its owner, as every folder a save makes.
            EXPECT_EQ(QFileInfo(package + "/Scans").permissions() & QFileDevice::WriteOwner, QFileDevice::WriteOwner);
        }
        EXPECT_TRUE(now == others);
        EXPECT_TRUE(tree(path("tmp")).empty()) << "a working copy was left";
    } // Qt's removal of the test's folder works by path.
    QProcess::execute("rm", {"-rf", path("Deep.quorvel")});
}

// A save on a file system that cannot exchange two items, killed once it had set the package aside in its hidden
// folder and before it put the new one in: the next open puts the package back and opens it.
TEST_F(PackageItemsTest, APackageAKilledSaveHadSetAsideIsPutBackAtTheNextOpen)
{
    const QString package = savedPackage("Stick.quorvel", "Original");
    putAttachments(package);
    const Tree before = tree(package, true);
    ASSERT_TRUE(QDir().mkpath(path(".Stick.quorvel.saving-Ab12Cd")));
    ASSERT_EQ(::rename(QFile::encodeName(package).constData(),
                       QFile::encodeName(path(".Stick.quorvel.saving-Ab12Cd/.replaced")).constData()),
              0);
    const auto document = controller().openDocument(package);
    EXPECT_EQ(document->model()->portfolios.size(), 1u);
    EXPECT_TRUE(tree(package, true) == before);
    EXPECT_TRUE(hiddenSaves(tree()).empty());
}
