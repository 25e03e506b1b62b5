// What a package holds besides the workspace's own files: a folder whose contents cannot be read is not replaced as
// an empty one.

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
        std::erase_if(items, [&](const auto& item) {
            return std::find(names.begin(), names.end(), item.first) != names.end();
        });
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
        writeFile(package + "/Attachments/photo.jpg", QByteArray("\xff\xd8\xff\xe0\0\0JFIF\0", 11) + QByteArray(70'000, 'p'));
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

} // namespace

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
        {"Thesis.quorvel",
         "The workspace was not saved because “" + path("Thesis.quorvel") + "” is " + unreadable +
             "move that folder away first."},
        {"Blank.quorvel",
         "The workspace was not saved because “" + path("Blank.quorvel") + "” is " + unreadable +
             "move that folder away first."},
        {"Workspace.quorvel",
         "The workspace was not saved because “" + path("Workspace.quorvel") + "” is " + unreadable +
             "move that folder away first."},
        {"Link.quorvel", "The workspace was not saved as “" + path("Link.quorvel") + "” because it is a symbolic link to “" +
                             here + "/Thesis.quorvel”, " + unreadable + "remove the link first."},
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
