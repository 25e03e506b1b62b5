// Another copy of the application on a workspace package, in a process of its own: it opens the package, adds
// a portfolio of the given name (and, when one is given, an equity of that symbol to the end of the watchlist)
// and saves it in place, as a user of that copy would. Exits 0 once saved, 1 when anything failed (printed).
//
//     workspace_peer <package> <portfolio name> [<watchlist symbol>]

#include "Currency.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "QuoteProvider.h"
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
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: workspace_peer <package> <portfolio name> [<watchlist symbol>]" << std::endl;
        return 2;
    }
    const QString package = QString::fromLocal8Bit(argv[1]);
    const QString portfolioName = QString::fromLocal8Bit(argv[2]);
    const QString watchlistSymbol = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();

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
        if (!watchlistSymbol.isEmpty())
            copy.model()->watchlistEquities.push_back(manager->quoteProvider()->equityInfo(watchlistSymbol));
        copy.save(package);
        copy.close();
    } catch (const std::exception& error) {
        std::cerr << "workspace_peer: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
