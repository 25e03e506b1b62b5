#pragma once

#include "WorkspaceDocument.h"

#include <memory>

namespace quorvel {

// A view that is handed the workspace's model: it keeps it weakly under this name and refreshes itself when
// it is set. The main split view receives it from the document and passes it on to the others.
class WorkspaceDocumentModelHaving {
public:
    virtual ~WorkspaceDocumentModelHaving() = default;

    // Null once the workspace is gone.
    virtual std::shared_ptr<WorkspaceDocument::Model> documentModel() const = 0;
    virtual void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) = 0;
};

} // namespace quorvel
