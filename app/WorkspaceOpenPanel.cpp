#include "WorkspaceOpenPanel.h"

#include "TableColumnFitter.h"

#include <QFileIconProvider>
#include <QFileInfo>

namespace quorvel {

namespace {

// Packages look like the documents they are.
class PackageIconProvider : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (WorkspaceOpenPanel::isPackage(info.filePath()))
            return QFileIconProvider::icon(QAbstractFileIconProvider::File);
        return QFileIconProvider::icon(info);
    }
    QString type(const QFileInfo& info) const override
    {
        if (WorkspaceOpenPanel::isPackage(info.filePath()))
            return QStringLiteral("Quorvel Workspace");
        return QFileIconProvider::type(info);
    }
};

} // namespace

WorkspaceOpenPanel::WorkspaceOpenPanel(QWidget* parent, const QString& directory)
    : QFileDialog(parent, QStringLiteral("Open Workspace"), directory, QStringLiteral("Quorvel Workspaces (*.quorvel)"))
{
    // One provider for every panel, kept for the process: a dialog's file model refers to it until it goes.
    static PackageIconProvider* const iconProvider = new PackageIconProvider;
    // The platform's own dialog would offer packages as plain folders.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setIconProvider(iconProvider);
    TableColumnFitter::installOnFileDialog(this);
    // A double click walks into a folder; for a package that means choosing it.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& path) {
        if (isPackage(path))
            choosePackage(path);
    });
}

bool WorkspaceOpenPanel::isPackage(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.fileName().endsWith(QLatin1String(".quorvel"), Qt::CaseInsensitive);
}

QString WorkspaceOpenPanel::chosenPath() const
{
    if (result() != QDialog::Accepted)
        return QString();
    return m_chosenPackage.isEmpty() ? selectedFiles().value(0) : m_chosenPackage;
}

void WorkspaceOpenPanel::accept()
{
    const QStringList chosen = selectedFiles();
    if (chosen.size() == 1 && isPackage(chosen.front())) {
        choosePackage(chosen.front());
        return;
    }
    QFileDialog::accept();
}

void WorkspaceOpenPanel::choosePackage(const QString& path)
{
    if (result() == QDialog::Accepted && !m_chosenPackage.isEmpty())
        return;
    m_chosenPackage = QFileInfo(path).absoluteFilePath();
    // Show where the package lies, not its inside, while the panel goes.
    setDirectory(QFileInfo(m_chosenPackage).absolutePath());
    QDialog::accept();
}

} // namespace quorvel
