/*
 * Builds the workspace error value, giving any error made without a description the generic text.
 */
#include "WorkspaceDocumentError.h"

#include "QuotedText.h"

#include <cstring>

namespace quorvel {

namespace {

QString genericDescription()
{
    return QStringLiteral("The operation couldn’t be completed.");
}

} // namespace

// m_what is declared after m_description, so it is built from the description already substituted,
// and what() matches description().
WorkspaceDocument::Error::Error(Code code, QString description)
    : m_code(code), m_description(description.isEmpty() ? genericDescription() : std::move(description)),
      m_what(m_description.toStdString())
{
}

WorkspaceDocument::Error WorkspaceDocument::Error::fileOperation(const QString& action, const QString& path,
                                                                 int errorNumber)
{
    // The strerror text is decoded with the local 8-bit codec.
    return Error(Code::fileOperationFailed,
                 QStringLiteral("Could not %1 “%2”: %3.")
                     .arg(action, visibleText(path), QString::fromLocal8Bit(std::strerror(errorNumber))));
}

} // namespace quorvel
