#pragma once

#include <optional>

#include <QString>
#include <QVariant>

namespace quorvel {

// What the application ships beside its program: the Info values fixed when it was built, and the
// resource files (pages, the sample workspace) in the folder "Resources" next to the executable.
class Bundle {
public:
    Bundle() = delete;

    // "CFBundleVersion", "CFBundleShortVersionString", "QuorvelUserGuideFilename" and
    // "QuorvelReleaseNotesFilename" as texts; an invalid value for any other key.
    static QVariant infoValue(const QString& key);
    // The resource's path, when a file or folder of that name (its extension included) is there.
    static std::optional<QString> pathForResource(const QString& name);
    static QString resourceDirectory();
    // Tests point the resources elsewhere; an empty path restores the default.
    static void setResourceDirectory(const QString& path);
};

} // namespace quorvel
