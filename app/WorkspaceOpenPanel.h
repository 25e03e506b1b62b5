#pragma once

#include <QFileDialog>

namespace quorvel {

// The open panel for workspaces. A workspace package is a folder on disk, but the panel treats it as one
// document: it shows it with a document icon, choosing it (Open, Enter or a double click) opens it instead of
// walking into it, and folders that are not packages are walked into as usual. Main thread only.
class WorkspaceOpenPanel : public QFileDialog {
    Q_OBJECT
public:
    explicit WorkspaceOpenPanel(QWidget* parent = nullptr, const QString& directory = QString());

    // True for a folder whose name ends in ".quorvel".
    static bool isPackage(const QString& path);
    // The package or file chosen once the panel was accepted; empty before.
    QString chosenPath() const;

    void accept() override;

private:
    void choosePackage(const QString& path);

    QString m_chosenPackage;
};

} // namespace quorvel
