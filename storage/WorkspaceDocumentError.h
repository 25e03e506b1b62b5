#pragma once

#include "DescribedError.h"
#include "WorkspaceDocument.h"

#include <exception>
#include <string>

#include <QString>

namespace quorvel {

// Why a workspace could not be read, written or set up.
class WorkspaceDocument::Error : public std::exception, public DescribedError {
public:
    enum class Code {
        // A directory's items could not be listed.
        fileEnumerationError,
        // A read or write was asked for another document type than the workspace's.
        unsupportedDocumentType,
        // A file or directory could not be made, read, written, copied, moved or removed.
        fileOperationFailed,
        // The package is already open in another document.
        packageAlreadyOpen,
        // A package item is not a file the workspace can use or carry: a link, a folder, a pipe…
        unusableItem,
        // A file of the workspace is there but does not hold what the workspace needs.
        unreadableFile,
        // The package a save would replace changed on disk since the document read or last saved it; or the
        // package being read kept changing while it was read.
        packageChangedOnDisk,
    };

    // An error made without a text shows the generic failure text; those the document raises say which item
    // failed and why.
    explicit Error(Code code, QString description = {});

    Code code() const noexcept { return m_code; }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }
    QString wholeDescription() const override { return m_description; }

    // A file operation on the path failed with the errno value.
    static Error fileOperation(const QString& action, const QString& path, int errorNumber);

private:
    Code m_code;
    QString m_description;
    std::string m_what;
};

} // namespace quorvel
