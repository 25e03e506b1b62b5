#pragma once

#include "WorkspaceDocument.h"

#include <memory>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

namespace quorvel {

class UserDefaults;
struct WorkspaceServices;

// Keeps the application's open workspace documents and drives them through new, open, save, save as and
// close in the order a document expects. A package is open in at most one document at a time. Failures
// are thrown to the caller, which presents them. Main thread only.
class WorkspaceDocumentController {
public:
    explicit WorkspaceDocumentController(std::shared_ptr<const WorkspaceServices> services);
    WorkspaceDocumentController(const WorkspaceDocumentController&) = delete;
    WorkspaceDocumentController& operator=(const WorkspaceDocumentController&) = delete;
    // Closes every open document.
    ~WorkspaceDocumentController();

    // In the order they were made or opened.
    const std::vector<std::shared_ptr<WorkspaceDocument>>& documents() const noexcept { return m_documents; }
    // The open document whose package is at the path, however the path names it (relative, through links);
    // null when none is.
    std::shared_ptr<WorkspaceDocument> documentForPackage(const QString& packagePath) const;

    // A new, untitled workspace with its window, over a new empty database.
    std::shared_ptr<WorkspaceDocument> newDocument();
    // Opens the package with its window. A package that is open already gives its document again; it is
    // never read twice. Throws the read's error, and then nothing of it stays open.
    std::shared_ptr<WorkspaceDocument> openDocument(const QString& packagePath);
    // Saves the document to its package. The document must have one (an untitled one is saved as). A package
    // changed on disk since the document read or saved it is refused with packageChangedOnDisk unless
    // `changedPackage` says to replace it (WorkspaceDocument::save).
    void saveDocument(const std::shared_ptr<WorkspaceDocument>& document,
                      WorkspaceDocument::ChangedPackage changedPackage = WorkspaceDocument::ChangedPackage::refuse);
    // Saves the document to the path, which becomes its package; a workspace that stood there is replaced only
    // once the new package is complete, and anything else there is refused (WorkspaceDocument::save). Throws
    // packageAlreadyOpen for a package open in another document; the document's own package is treated as
    // saveDocument treats it.
    void saveDocumentAs(const std::shared_ptr<WorkspaceDocument>& document, const QString& packagePath,
                        WorkspaceDocument::ChangedPackage changedPackage = WorkspaceDocument::ChangedPackage::refuse);
    // Closes the document and forgets it: its working directory is removed and unsaved changes are lost.
    void closeDocument(const std::shared_ptr<WorkspaceDocument>& document);

    // The packages the user opened or saved lately, newest first, kept in a settings store under
    // "recentWorkspacePaths"; without a store nothing is remembered.
    static QString recentDocumentsKey() { return QStringLiteral("recentWorkspacePaths"); }
    static constexpr int maximumRecentDocumentCount = 10;
    void setRecentDocumentsStore(UserDefaults* store) { m_recentDocumentsStore = store; }
    // The remembered packages that still exist, newest first.
    QStringList recentDocumentPaths() const;
    // Puts the package first in the list (once, however the path names it) and keeps the newest ones.
    void noteNewRecentDocument(const QString& packagePath);
    void clearRecentDocuments();

    // For tests: handed to every document the controller opens from then on, before it reads its package.
    void setReadFaultInjectorForTesting(WorkspaceDocument::ReadFaultInjector injector)
    {
        m_readFaultInjector = std::move(injector);
    }

private:
    const std::shared_ptr<const WorkspaceServices> m_services;
    std::vector<std::shared_ptr<WorkspaceDocument>> m_documents;
    UserDefaults* m_recentDocumentsStore = nullptr;
    WorkspaceDocument::ReadFaultInjector m_readFaultInjector;
};

} // namespace quorvel
