// Builds the sample workspace the application ships ("Sample.quorvel"): a watchlist and one portfolio with a
// few transactions, made offline through the same document code the application uses. Run by the build.
#include "Calendar.h"
#include "Currency.h"
#include "DescribedError.h"
#include "NominalQuoteProvider.h"
#include "PortfolioManager.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <iostream>

using namespace quorvel;

namespace {

// Builds noon on the given day in a default-constructed Calendar; the optional is dereferenced
// without a check, so only days the calendar can form may be passed.
Date noonOf(int year, int month, int day)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = 12;
    return *Calendar().date(components);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Exit status 2 means a wrong argument count, 1 means a failure while building or saving, and
    // 0 means success.
    if (argc != 3) {
        std::cerr << "usage: quorvel_sample_maker <package path> <build version>" << std::endl;
        return 2;
    }
    // Made absolute, so that creating the parent directory and saving do not depend on the working
    // directory.
    const QString packagePath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    // Watchlist entries are saved under the web service's name, so that they resolve in the application.
    auto provider = std::make_shared<NominalQuoteProvider>();
    auto services = std::make_shared<WorkspaceServices>();
    // The closure returns the same offline provider on every call, so every lookup in this run
    // shares one instance.
    services->sharedQuoteProvider = [provider] { return std::static_pointer_cast<QuoteProvider>(provider); };
    services->sharedQuoteProviderStoredName = QStringLiteral("YahooFinance");
    services->appBundleVersion = QString::fromLocal8Bit(argv[2]);
    // The marketing version is the same string as the build version given on the command line.
    services->appMarketingVersion = services->appBundleVersion;

    try {
        WorkspaceDocumentController controller(services);
        const auto document = controller.newDocument();
        auto& model = *document->model();
        for (const char* symbol : {"AAPL", "MSFT", "VTI", "XIU.TO"})
            model.watchlistEquities.push_back(provider->equityInfo(QString::fromLatin1(symbol)));

        const Currency usd = *Currency::byCode(QStringLiteral("USD"));
        // at() throws std::out_of_range if the new document has no portfolio manager; the catch
        // below reports that like any other failure.
        const auto& manager = model.portfolioManagers.at(0);
        auto portfolio = manager->createPortfolio(usd);
        portfolio->name = QStringLiteral("Sample Portfolio");
        // The name is set on the returned object and passed back through updatePortfolio() before
        // the portfolio is added to the model's list.
        manager->updatePortfolio(portfolio);
        model.portfolios.push_back(portfolio);

        auto vti = provider->equityInfo(QStringLiteral("VTI"));
        // The equity gets USD, the currency of the portfolio and of the trade's amount.
        vti->setCurrency(usd);
        // A transfer of 25000 USD, with the same day at noon as both of its dates.
        BasicTransaction deposit{BasicTransaction::Kind::transfer({usd, *Decimal::parse("25000")}), noonOf(2023, 1, 3),
                                 noonOf(2023, 1, 3), QStringLiteral("Opening deposit")};
        BasicTransaction::Kind::Trade trade{
            vti, {usd, *Decimal::parse("19843.50")}, *Decimal::parse("19843.50"), *Decimal::parse("100")};
        // The trade's two dates are the day after the deposit and two days later; it has no note.
        BasicTransaction buy{BasicTransaction::Kind(trade), noonOf(2023, 1, 4), noonOf(2023, 1, 6), std::nullopt};
        manager->addTransactions({deposit, buy}, portfolio, nullptr);

        // Creates the parent directory, so saving also works when the build output directory does
        // not exist yet.
        QDir().mkpath(QFileInfo(packagePath).absolutePath());
        controller.saveDocumentAs(document, packagePath);
        // Closed only after a successful save; a throw from either call skips to the catch.
        controller.closeDocument(document);
    } catch (const std::exception& error) {
        std::cerr << "Could not make the sample workspace: " << describeError(error).toStdString() << std::endl;
        return 1;
    }
    return 0;
}
