// A whole run of what opening a workspace costs the investor before the first holdings show: start the
// process, open a portfolio database, load its first portfolio's ledger, compute the holdings after its last
// entry, print them in one line and exit. StorageBench times it as a separate process.
//
//   HoldingsDriver <portfolio database>
#include "Portfolio.h"
#include "PortfolioSnapshot.h"
#include "QuoteProvider.h"
#include "StoredPortfolioManager.h"

#include <QString>

#include <cstdio>
#include <exception>
#include <memory>

using namespace quorvel;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: HoldingsDriver <portfolio database>\n");
        return 2;
    }
    try {
        const auto manager =
            StoredPortfolioManager::open(std::make_shared<QuoteProvider>(), QString::fromLocal8Bit(argv[1]));
        if (manager->portfolios().empty()) {
            std::fprintf(stderr, "the database holds no portfolio\n");
            return 1;
        }
        const auto& portfolio = manager->portfolios().front();
        const auto count = static_cast<std::ptrdiff_t>(portfolio->transactions().size());
        const PortfolioSnapshot holdings = manager->snapshotBeforeIndex(count, portfolio);
        std::printf("%td entries, %zu currencies, %zu equities\n", count, holdings.currencySnapshots().size(),
                    holdings.equitySnapshots().size());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
