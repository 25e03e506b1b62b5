// Another copy of the application on a workspace package, in a process of its own: it opens the package, adds
// a portfolio of the given name and saves it in place, as a user of that copy would. Exits 0 once saved, 1 when
// anything failed (printed).
//
//     workspace_peer <package> <portfolio name>

#include "Currency.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "WorkspaceDocument.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceServices.h"

#include <QCoreApplication>

#include <exception>
#include <iostream>
#include <memory>

using namespace quorvel;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: workspace_peer <package> <portfolio name>" << std::endl;
        return 2;
    }
    const QString package = QString::fromLocal8Bit(argv[1]);
    const QString portfolioName = QString::fromLocal8Bit(argv[2]);

    auto services = std::make_shared<WorkspaceServices>();
    services->isRunningUnderTest = true;
    services->sharedQuoteProviderStoredName = "YahooFinance";
    services->appBundleVersion = "10";
    services->appMarketingVersion = "1.4";
    try {
        WorkspaceDocument copy(services);
        copy.read(package, WorkspaceDocument::typeName());
        const auto& manager = copy.model()->portfolioManagers.at(0);
        const auto portfolio = manager->createPortfolio(*Currency::byCode("USD"));
        portfolio->name = portfolioName;
        manager->updatePortfolio(portfolio);
        copy.model()->portfolios.push_back(portfolio);
        copy.save(package);
        copy.close();
    } catch (const std::exception& error) {
        std::cerr << "workspace_peer: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
