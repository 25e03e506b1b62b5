#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace quorvel {

// The files of a workspace package on disk: which items travel between a package and a working directory,
// and how a finished package takes the place of an old one. Failures throw WorkspaceDocument::Error.
class WorkspacePackage {
public:
    using ItemHook = std::function<void(const QString& itemName)>;

    // What a package holds, for telling whether it changed: every item in it, at any depth, by its path relative
    // to the package as the bytes of its names ("Attachments/receipt.txt"; names need not be UTF-8, and two names
    // of different bytes are two items), with what it is: a file with a digest of its bytes (XXH3, 128 bits; an
    // empty file included) and its permission bits, a folder with its permission bits, a symbolic link with the
    // text it holds (never followed), or another kind of item. Dates, owners and inodes play no part, so a package
    // whose items were only touched, or copied away and back, holds the same; any change of a byte, of an item's
    // name, kind or permissions, or of the set of items makes it differ.
    using Contents = std::map<QByteArray, QByteArray>;

    // Whether copies are flushed to disk, with the directory that holds them: a package is; a working copy,
    // which no later run reads, need not be.
    enum class Flush { toDisk, no };
    // Copies every item of the source directory into the destination directory under its own name (an item
    // already standing there fails the copy), or, without a destination, removes them. Everything travels as it
    // is: files of any size, folders with everything in them, and symbolic links as links holding the same text
    // (never followed, so a package never makes the program read or write outside it). Pipes, sockets and devices
    // cannot be copied: a copy meeting one fails naming it. Top-level items named in `notCopied` are left behind by
    // a copy, and are no part of its Contents (a removal takes them like the rest). Copies keep the original's
    // permission bits, made readable and writable (folders also searchable) by their owner, whatever the umask, and
    // are flushed to disk as `flush` says. A removal takes read-only folders too. `beforeEach` runs before each item
    // (its relative path) and may throw; a failure stops at that item. With `contents`, a copy also gives the source's
    // Contents as it read them, each file's digest from its bytes as they were copied.
    static void transferItems(const QString& source, const std::optional<QString>& destination,
                              const ItemHook& beforeEach = {}, const std::vector<QString>& notCopied = {},
                              Contents* contents = nullptr, Flush flush = Flush::toDisk);

    // Copies the regular file (never through a link) to a new file at `to`, readable and writable by its owner
    // alone, without flushing it to disk: a copy for this run only. A partial copy is removed. Throws Error.
    static void copyScratchFile(const QString& from, const QString& to);

    // What identifies an item on disk and changes with every write to it: its device and inode, its type and
    // permission bits, its size, and its modification and status-change times to the nanosecond.
    struct Stamp {
        QByteArray name;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t mode = 0;
        std::int64_t size = 0;
        std::int64_t modified = 0;      // nanoseconds since 1970
        std::int64_t statusChanged = 0; // nanoseconds since 1970
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    // The item standing at a path, as a save that must not replace a changed package sees it before it
    // replaces it (examine), and what tells afterwards whether it is still that item (isUnchanged).
    struct Standing {
        enum class Kind { nothing, package, other };
        Kind kind = Kind::nothing;
        // A package's Contents; meaningful only when `settled`.
        Contents contents;
        // A write-ahead log or rollback journal beside the package's database holding changes SQLite would apply
        // to it (pendingDatabaseLog): the database as a reader sees it is not the file alone.
        bool pendingLog = false;
        // False when the package was written to while it was read: its contents are caught half way.
        bool settled = true;
        // The item itself (device and inode only: moving it changes its other stamps) and, for a package,
        // every item in it at any depth, links and folders included, by relative path; but for the database's
        // shared-memory index, which SQLite's readers write into while they read.
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // The package folder's own permission bits.
        unsigned mode = 0;
        std::vector<Stamp> items;
        // The database examine was told of.
        QString databaseFileName;
    };
    // Reads the item at the path: nothing, a package (a directory, never through a link) with its Contents
    // read from every item in it, or anything else. The files SQLite keeps beside the database of that name
    // (databaseSideFileNames) are its own, not the package's: they are no part of the Contents, and what they
    // hold counts only as `pendingLog`. A package moved, removed or written to while it is read, its items
    // included, is not `settled`. `beforeEach` runs before each file's contents are read. Throws Error when the
    // package cannot be listed or an item of it read.
    static Standing examine(const QString& path, const ItemHook& beforeEach = {}, const QString& databaseFileName = {});
    // Whether the item at the path (none: nothing stands there) is still what examine found, without reading
    // any contents: the same directory holding the same items, none written, replaced, added or removed.
    static bool isUnchanged(const Standing& standing, const std::optional<QString>& path);

    // A file the workspace reads from its package, and what it is to a person ("portfolio database").
    struct NamedFile {
        QString fileName;
        QString role;
    };

    // The files SQLite keeps beside a database file of that name while it is open: its write-ahead log and
    // its rollback journal, which SQLite applies to the database when it next opens it, and the
    // log's shared-memory index, which it rebuilds from the log. A database travels as its file alone.
    static std::vector<QString> databaseSideFileNames(const QString& databaseFileName);

    // A write-ahead log or rollback journal beside the database in the directory that holds changes SQLite would
    // apply to the database file when it opens it: a log holding a committed transaction whose pages the file
    // does not hold (one of its header alone, or whose transactions a checkpoint copied into the file already,
    // changes nothing), or a journal that SQLite would play back (one whose header a commit zeroed is not). Its
    // kind and the item's name; nothing when there is none. Links and other special files are not logs
    // (OpenedPackage::checkItems refuses them).
    struct PendingLog {
        // A write-ahead log holds committed changes the database file lacks; a rollback journal holds the pages a
        // change that never finished overwrote, which undo it.
        enum class Kind { writeAheadLog, rollbackJournal };
        QString fileName;
        Kind kind;
        // "write-ahead log", "rollback journal"
        QString kindName() const;
    };
    static std::optional<PendingLog> pendingDatabaseLog(const QString& directory, const QString& databaseFileName);

    // A fresh, private directory that this process holds until the object goes away: while it is held, no
    // instance's removeAbandonedDirectories touches it. A crashed or killed process holds nothing, so what it
    // left behind is removed by the next sweep. Move-only.
    class HeldDirectory {
    public:
        HeldDirectory(HeldDirectory&& other) noexcept;
        HeldDirectory& operator=(HeldDirectory&& other) noexcept;
        HeldDirectory(const HeldDirectory&) = delete;
        HeldDirectory& operator=(const HeldDirectory&) = delete;
        // Lets go of the directory; it stays on disk.
        ~HeldDirectory();

        const QString& path() const noexcept { return m_path; }

    private:
        friend class WorkspacePackage;
        HeldDirectory(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

        QString m_path;
        int m_fd = -1;
    };

    // Makes and holds a new directory from a pattern whose last six characters are "XXXXXX" (replaced by
    // random ones). Throws Error when none can be made.
    static HeldDirectory makeHeldDirectory(const QString& pattern);

    // A new, empty, private, held directory beside the path (in the same parent, so on the same volume) in
    // which a replacement for the path can be built.
    static HeldDirectory makeStagingDirectory(const QString& path);
    // The name prefix of the staging directories of the path: ".NAME.saving-", or for a name too long to take
    // that and six more bytes within the system's 255, its first bytes and a digest of the whole name.
    static QString stagingDirectoryPrefix(const QString& path);
    // A name for an item kept beside `name` in the folder (where nothing stands): "Home (kept).quorvel", then
    // "Home (kept 2).quorvel"…, its stem shortened where the name would be too long.
    static QByteArray keptName(int folder, const QByteArray& name);

    // Removes the directories directly in `parent` whose names start with `prefix`, that belong to this user
    // and that no running instance holds: the leftovers of a crashed or killed run. Links are never followed;
    // anything that cannot be examined or removed is passed over, to be tried again by a later sweep.
    // `beforeRemoval` runs with each one's path while it is held, before it is removed.
    static void removeAbandonedDirectories(const QString& parent, const QString& prefix,
                                           const ItemHook& beforeRemoval = {});

    // The renames that put a package in place, as the file system holding it answers them: the system's
    // renameat2(2) by default. Some file systems refuse some flags with EINVAL (exFAT, CIFS and NTFS3 cannot
    // exchange two items; NFS takes no flag at all), which a stand-in can answer as they do.
    class Renames {
    public:
        virtual ~Renames() = default;
        // 0 on success, else -1 with errno set.
        virtual int rename(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) const;
        // The system's.
        static const Renames& system();
    };

    // Moves the finished item to the path in one step, after flushing it to disk. When something stands at
    // the path already the two are exchanged, so the replaced item ends up beside `item`'s former place (in
    // its staging directory), for the caller to remove. On failure nothing has moved.
    //
    // `checkReplaced`, when given, runs right after the move with where the replaced item now is (none when
    // nothing stood at the path), so that what was replaced can be checked once it can no longer change
    // under its name; when it throws, the move is undone (the replaced item back at the path, `item` back in
    // its place) and the error thrown on. The undo moves back only what still stands where the move put it, in the
    // same two folders (held open, so that a folder swapped for a link meanwhile changes nothing): when another
    // program moved either item since, nothing more is moved, the item found where the replaced one was put is
    // kept beside the path ("Home (kept).quorvel"), and the error thrown says where each item now is.
    using ReplacedCheck = std::function<void(const std::optional<QString>& replaced)>;
    static void moveIntoPlace(const QString& item, const QString& path, const ReplacedCheck& checkReplaced = {},
                              const Renames& renames = Renames::system());
    // The name under which moveIntoPlace sets the replaced item aside in the staging folder when the file system
    // cannot exchange two items.
    static QByteArray setAsideName();

    // Removes the directory with everything in it, never following a symbolic link and at any depth (through
    // folder descriptors, so also below PATH_MAX), read-only folders in it included; a missing directory is no
    // error. The reason when something could not be removed.
    static std::optional<QString> removeDirectory(const QString& path);

    // The stamps of every item in the folder at the path, at any depth (never through a link), by relative path.
    // Throws Error when it cannot be listed.
    static std::vector<Stamp> itemStamps(const QString& path);
    // Removes from the folder at the path, item by item and depth first, only what `removable` lists as it was
    // then: a file or link whose stamp is unchanged, and a folder once it is empty. What is not listed (another
    // program put it there since), or changed since, is kept, with the folders that hold it. Read-only folders are
    // made writable to remove what they hold. `beforeEach` runs before each item is looked at (its relative path).
    // The relative paths of what was kept, the folder itself last ("" when it was kept). Throws Error when an item
    // that is to go cannot be removed.
    static std::vector<QByteArray> removeItems(const QString& path, const std::vector<Stamp>& removable,
                                               const ItemHook& beforeEach = {});

    // The place a path leads to: relative parts resolved and every link on the way followed, a chain of them
    // included, each relative target read from its own link's folder, also where nothing stands at the end yet
    // (a link to a package that was removed leads to where it stood). Nothing when links lead round in a loop.
    static std::optional<QString> resolvedPath(const QString& path);
    // One text per package, whichever path names it: resolvedPath, or for links that lead round in a loop the
    // last of them.
    static QString canonicalPath(const QString& path);
    // What a path whose symbolic links lead to no item is, in words that follow "it is", naming where its links
    // lead: "a symbolic link to “…”, where nothing stands" (through the links between, if any), or "a symbolic
    // link that leads round in a loop (“…” → “…” → “…”) and never to a workspace". Nothing when no link is
    // followed on the way to the end, or an item stands there.
    static std::optional<QString> brokenLinkDescription(const QString& path);
    // Whether the item the path names is itself a symbolic link (links in the folders on the way are followed).
    static bool isLink(const QString& path);
    // Whether the item at the path (never through a link) is a folder holding a plain file of that name.
    static bool isPackageHolding(const QString& path, const QString& fileName);
    // The names of the items of the folder at the path (never through a link), hidden ones included; nothing, with
    // errno telling why, when they cannot be listed (a folder whose contents cannot be read is not known to be
    // empty).
    static std::optional<std::vector<QString>> itemNames(const QString& path);

    // A package opened once for reading, so that all that is read of it comes from one folder: the one standing
    // where the path led when it was opened, whatever is moved to or from that place later (another copy of the
    // application saving it swaps a new folder in and removes the old one's items). isUnchanged tells afterwards
    // whether that folder still stands there holding what it held when opened, so that a reader can tell a
    // package read whole, from one moment, from one that was replaced or written into meanwhile. The path may
    // lead through links: a package reached through a link is the package it leads to. Neither copied nor moved.
    class OpenedPackage {
    public:
        // Opens the folder the path leads to and stamps its items. Throws Error when it cannot be opened or
        // listed.
        explicit OpenedPackage(const QString& path);
        OpenedPackage(const OpenedPackage&) = delete;
        OpenedPackage& operator=(const OpenedPackage&) = delete;
        ~OpenedPackage();

        // The path as given, which messages show.
        const QString& path() const noexcept { return m_path; }
        // The permission bits of the folder opened.
        unsigned mode() const noexcept { return m_mode; }
        // Where the path led when the package was opened (resolvedPath).
        const QString& resolvedPath() const noexcept { return m_resolvedPath; }

        // Refuses a package holding an item that cannot be used or carried along: one of the named files that
        // is anything but a plain file (a link, even to a good file, a folder, a pipe, a socket or a device),
        // or, at any depth, a pipe, a socket or a device, which a save could not carry and so would drop. Other
        // files, folders and links travel as they are. Throws Error with a description naming the package (by the
        // path given), the item and what is wrong with it. Nothing is written.
        void checkItems(const std::vector<NamedFile>& namedFiles) const;
        // Nothing when the package holds a workspace of its own: one of the named files stands in it as a plain
        // file, or nothing at all stands in it yet. Otherwise the names of what it holds instead, in order.
        std::optional<std::vector<QString>> itemsOtherThanAWorkspace(const std::vector<NamedFile>& namedFiles) const;
        // pendingDatabaseLog of the package.
        std::optional<PendingLog> pendingDatabaseLog(const QString& databaseFileName) const;
        // transferItems from the package into the destination directory.
        void copyItems(const QString& destination, const ItemHook& beforeEach, const std::vector<QString>& notCopied,
                       Contents* contents, Flush flush) const;

        // Whether the path still leads where it led, the folder opened still stands there, and it holds the items
        // it held when opened, none written, replaced, added or removed since. What cannot be examined counts as
        // changed.
        bool isUnchanged() const noexcept;

    private:
        QString m_path;
        QString m_resolvedPath;
        int m_fd = -1;
        std::uint64_t m_device = 0;
        std::uint64_t m_inode = 0;
        unsigned m_mode = 0;
        std::vector<Stamp> m_items;
    };
};

} // namespace quorvel
