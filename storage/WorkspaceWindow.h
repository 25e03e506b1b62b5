#pragma once

#include "WorkspaceDocument.h"

#include <exception>
#include <functional>
#include <memory>

namespace quorvel {

// A workspace document's window as the document sees it. The application shell implements it over the main
// window and its split view; the document owns it for its life.
class WorkspaceWindow {
public:
    virtual ~WorkspaceWindow() = default;

    // Hands the model to the window's main split view, which keeps it weakly and passes it on to the source
    // list and the detail panes. False when there is no split view or no window to show it in; then nothing
    // was handed over.
    virtual bool setDocumentModel(const std::shared_ptr<WorkspaceDocument::Model>& model) = 0;
    // Shows the newer-version sheet on the window and calls didEnd with the response of the button chosen.
    virtual void showNewerVersionAlert(const WorkspaceDocument::NewerVersionAlert& alert,
                                       std::function<void(int response)> didEnd) = 0;
    // Presents an error the way the application presents a document's errors.
    virtual void presentError(const std::exception& error) = 0;
};

} // namespace quorvel
