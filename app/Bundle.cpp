/*
 * Answers static questions about the installed application without any instance. infoValue maps
 * four fixed keys to texts taken from compile-time macros, and resourceDirectory returns either a
 * path set through setResourceDirectory or the "Resources" folder next to the executable.
 * pathForResource accepts only a bare name, joins it to that directory and returns the path only
 * when something exists there.
 */
#include "Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef QUORVEL_BUNDLE_VERSION
#define QUORVEL_BUNDLE_VERSION "0"
#endif
#ifndef QUORVEL_MARKETING_VERSION
#define QUORVEL_MARKETING_VERSION "0"
#endif

namespace quorvel {

namespace {

QString& resourceDirectoryOverride()
{
    // A function-local static that both setResourceDirectory and resourceDirectory read and write.
    // An empty value means the default folder is used.
    static QString path;
    return path;
}

} // namespace

QVariant Bundle::infoValue(const QString& key)
{
    if (key == QLatin1String("CFBundleVersion"))
        return QStringLiteral(QUORVEL_BUNDLE_VERSION);
    if (key == QLatin1String("CFBundleShortVersionString"))
        return QStringLiteral(QUORVEL_MARKETING_VERSION);
    if (key == QLatin1String("QuorvelUserGuideFilename"))
        return QStringLiteral("UserGuide.html");
    if (key == QLatin1String("QuorvelReleaseNotesFilename"))
        return QStringLiteral("ReleaseNotes.html");
    return {};
}

QString Bundle::resourceDirectory()
{
    if (!resourceDirectoryOverride().isEmpty())
        return resourceDirectoryOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Resources"));
}

void Bundle::setResourceDirectory(const QString& path)
{
    resourceDirectoryOverride() = path;
}

std::optional<QString> Bundle::pathForResource(const QString& name)
{
    // Only a plain file name: nothing may lead out of the resources.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return std::nullopt;
    const QString path = QDir(resourceDirectory()).filePath(name);
    // QFileInfo::exists is true for folders as well as files, so a folder name also yields a path.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

} // namespace quorvel
