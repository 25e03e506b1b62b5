#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace quorvel {

// The files of a workspace package on disk: which items travel between a package and a working directory,
// and how a finished package takes the place of an old one. Failures throw WorkspaceDocument::Error.
class WorkspacePackage {
public:
    using ItemHook = std::function<void(const QString& itemName)>;

    // Copies every transferable item of the source directory into the destination directory under its own
    // name (an item already standing there fails the copy), or, without a destination, removes them.
    // Transferable are the top-level regular files of at least one byte: directories, empty files, symbolic
    // links and other special files are skipped, so a package never makes the program read or write outside
    // it. Copies are flushed to disk. `beforeEach` runs before each transferable item and may throw; a failure
    // stops at that item.
    static void transferItems(const QString& source, const std::optional<QString>& destination,
                              const ItemHook& beforeEach = {});

    // A new, empty, private directory beside the path (in the same parent, so on the same volume) in which a
    // replacement for the path can be built.
    static QString makeStagingDirectory(const QString& path);

    // Moves the finished item to the path in one step, after flushing it to disk. When something stands at
    // the path already the two are exchanged, so the replaced item ends up beside `item`'s former place (in
    // its staging directory), for the caller to remove. On failure nothing has moved.
    static void moveIntoPlace(const QString& item, const QString& path);

    // Removes the directory with everything in it, never following a symbolic link; a missing directory is
    // no error. The reason when something could not be removed.
    static std::optional<QString> removeDirectory(const QString& path);
};

} // namespace quorvel
