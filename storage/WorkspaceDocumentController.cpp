/*
 * Tracks the open workspace documents as shared pointers and routes new, open, save, save as and
 * close through them. A package is recognized by its canonical path, so one package maps to at
 * most one document. Opening reads the package before the document is recorded, so a failed read
 * leaves the list untouched. The recent-package list lives in an optional UserDefaults store,
 * which each call reads and rewrites whole under one key.
 */
#include "WorkspaceDocumentController.h"

#include "QuotedText.h"
#include "UserDefaults.h"
#include "WorkspaceDocumentError.h"
#include "WorkspaceServices.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace quorvel {

namespace {

// Keys compare packages through WorkspacePackage::canonicalPath, so a relative path and a path
// through a link to the same folder give the same key.
QString packageKey(const QString& path)
{
    return WorkspacePackage::canonicalPath(path);
}

} // namespace

WorkspaceDocumentController::WorkspaceDocumentController(std::shared_ptr<const WorkspaceServices> services)
    : m_services(std::move(services))
{
}

WorkspaceDocumentController::~WorkspaceDocumentController()
{
    for (const auto& document : m_documents)
        document->close();
}

// A linear search; untitled documents have no file path and never match.
std::shared_ptr<WorkspaceDocument> WorkspaceDocumentController::documentForPackage(const QString& packagePath) const
{
    const QString key = packageKey(packagePath);
    const auto found = std::find_if(m_documents.begin(), m_documents.end(), [&key](const auto& document) {
        return document->filePath() && packageKey(*document->filePath()) == key;
    });
    return found == m_documents.end() ? nullptr : *found;
}

std::shared_ptr<WorkspaceDocument> WorkspaceDocumentController::newDocument()
{
    auto document = std::make_shared<WorkspaceDocument>(m_services);
    document->makeWindowControllers();
    m_documents.push_back(document);
    return document;
}

std::shared_ptr<WorkspaceDocument> WorkspaceDocumentController::openDocument(const QString& packagePath)
{
    if (auto open = documentForPackage(packagePath))
        return open;
    auto document = std::make_shared<WorkspaceDocument>(m_services);
    document->setReadFaultInjectorForTesting(m_readFaultInjector);
    // read throws before push_back, so a failing package leaves no document in m_documents, and
    // the file path is set only once the read has succeeded.
    document->read(packagePath, WorkspaceDocument::typeName());
    document->setFilePath(QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath()));
    document->makeWindowControllers();
    m_documents.push_back(document);
    return document;
}

void WorkspaceDocumentController::saveDocument(const std::shared_ptr<WorkspaceDocument>& document,
                                               WorkspaceDocument::ChangedPackage changedPackage)
{
    if (!document->filePath())
        throw std::invalid_argument("An untitled workspace has no package to save to");
    document->save(*document->filePath(), changedPackage);
}

void WorkspaceDocumentController::saveDocumentAs(const std::shared_ptr<WorkspaceDocument>& document,
                                                 const QString& packagePath,
                                                 WorkspaceDocument::ChangedPackage changedPackage)
{
    // Only another document holding the same canonical package is refused; saving as onto the
    // document's own package goes on to save.
    if (const auto holder = documentForPackage(packagePath); holder && holder != document)
        throw WorkspaceDocument::Error(
            WorkspaceDocument::Error::Code::packageAlreadyOpen,
            QStringLiteral("“%1” is open in another window.").arg(visibleText(QFileInfo(packagePath).fileName())));
    document->save(packagePath, changedPackage);
}

void WorkspaceDocumentController::closeDocument(const std::shared_ptr<WorkspaceDocument>& document)
{
    // The document is removed from the list before close, so closing one that is not in the list,
    // or closing it twice, does nothing.
    const auto found = std::find(m_documents.begin(), m_documents.end(), document);
    if (found == m_documents.end())
        return;
    m_documents.erase(found);
    document->close();
}

QStringList WorkspaceDocumentController::recentDocumentPaths() const
{
    if (!m_recentDocumentsStore)
        return {};
    QStringList paths;
    // Entries are filtered on each call, not removed from the store.
    for (const QString& path : m_recentDocumentsStore->object(recentDocumentsKey()).toStringList()) {
        // A package moved or deleted since is not offered.
        if (QFileInfo(path).isDir())
            paths << path;
    }
    return paths;
}

void WorkspaceDocumentController::noteNewRecentDocument(const QString& packagePath)
{
    if (!m_recentDocumentsStore)
        return;
    // The new entry is stored canonical and first; older entries follow in stored order, skipping
    // any whose canonical path matches. With stored [A, B, C] and B noted, the result is [B, A,
    // C]; the break keeps the list at maximumRecentDocumentCount.
    const QString key = packageKey(packagePath);
    QStringList paths{key};
    for (const QString& path : m_recentDocumentsStore->object(recentDocumentsKey()).toStringList()) {
        if (paths.size() >= maximumRecentDocumentCount)
            break;
        if (packageKey(path) != key)
            paths << path;
    }
    m_recentDocumentsStore->set(paths, recentDocumentsKey());
}

void WorkspaceDocumentController::clearRecentDocuments()
{
    if (m_recentDocumentsStore)
        m_recentDocumentsStore->removeObject(recentDocumentsKey());
}

} // namespace quorvel
