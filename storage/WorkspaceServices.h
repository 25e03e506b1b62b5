#pragma once

#include "WorkspaceDocument.h"

#include <functional>
#include <memory>

#include <QString>

namespace quorvel {

class QuoteProvider;
class WorkspaceWindow;

// What workspace documents need of the application, set once by the application at start-up (tests make
// their own). Kept as plain values and callbacks so that storage does not depend on the application.
struct WorkspaceServices {
    // The one quote provider shared by every workspace of the process, made on the first call (the
    // switchable provider over the web service and the quote cache). Not called when running under test.
    std::function<std::shared_ptr<QuoteProvider>()> sharedQuoteProvider;
    // The name under which watchlist entries of the shared provider are saved, whatever data source the
    // provider reads at the moment (its own name changes with the data source): the source's name,
    // "YahooFinance". Entries saved under either name resolve at the next open. Empty: the provider's name.
    QString sharedQuoteProviderStoredName;
    // True when the process runs under test: documents then use an offline NominalQuoteProvider of their own
    // and never ask for the shared provider.
    bool isRunningUnderTest = false;
    // The running application's build version and marketing version, written into "General.json".
    QString appBundleVersion;
    QString appMarketingVersion;
    // Asks the watchlist manager to refresh the equities of a workspace that was just read; returns at once.
    std::function<void(const std::shared_ptr<WorkspaceDocument::Model>&)> refreshDocumentEquities;
    // Starts the application's user-initiated update check.
    std::function<void()> checkForUpdates;
    // The renames that put a saved package in place; null: the system's (WorkspacePackage::Renames).
    std::shared_ptr<const WorkspacePackage::Renames> packageRenames;
    // Makes the document's window; null, or a null result, leaves the document without a window.
    std::function<std::unique_ptr<WorkspaceWindow>(WorkspaceDocument&)> makeWindow;
};

} // namespace quorvel
