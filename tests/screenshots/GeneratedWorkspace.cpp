/*
 * Builds the sample workspace for the screenshot tour from the fake market's prices. listEquities
 * first registers each symbol's walk, splits and dividend yield with the market. A Ledger then
 * turns dated events into BasicTransaction records, pricing trades at the market's as-traded
 * close, so trades before a split carry pre-split prices. makeGeneratedWorkspace creates a
 * document through the controller, fills its watchlist and builds three portfolios from three
 * ledgers. It then saves the package at the given path and closes the document; listing comes
 * first because every later price is asked of the market.
 */
#include "GeneratedWorkspace.h"

#include "Calendar.h"
#include "Currency.h"
#include "FakeMarket.h"
#include "NominalQuoteProvider.h"
#include "PortfolioManager.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceServices.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace quorvel::test {

namespace {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

// The split dates and ratios here must agree with the split records the ledgers add below (ACME
// 2:1 then 3:2, BOLT 5:1, AAPL 4:1 in 2020), since trades before each split are priced at the
// higher as-traded close.
void listEquities(FakeMarket& market)
{
    using Split = FakeMarket::Split;
    // Fields in Listing's order: name, split-adjusted first-day price, yearly drift, yearly
    // volatility, quarterly dividend yield, splits.
    market.list("AAPL",
                {"Apple Inc.", 14.7, 0.24, 0.28, 0.00125, {{QDate(2014, 6, 9), 7, 1}, {QDate(2020, 8, 31), 4, 1}}});
    market.list("MSFT", {"Microsoft Corporation", 21, 0.24, 0.25, 0.0025, {}});
    market.list("VTI", {"Vanguard Total Stock Market Index Fund ETF Shares", 33, 0.12, 0.17, 0.0038, {}});
    market.list("XIU.TO", {"iShares S&P/TSX 60 Index ETF", 17, 0.06, 0.14, 0.007, {}});
    market.list("ACME", {"Acme Rocket-Powered Products, Inc.",
                         12,
                         0.15,
                         0.3,
                         0.005,
                         {Split{QDate(2021, 6, 1), 2, 1}, Split{QDate(2024, 3, 15), 3, 2}}});
    market.list("BOLT", {"Bolt Electric Vehicles Corp.", 30, 0.2, 0.45, 0, {Split{QDate(2022, 7, 18), 5, 1}}});
    market.list("CRUX", {"Crux Pharmaceuticals Ltd.", 25, 0.03, 0.22, 0.012, {}});
    // The exchange rates have no drift, so they wander around their starting value; the Canadian
    // ledger converts AAPL's price with USDCAD=X.
    market.list("USDCAD=X", {"USD/CAD", 1.3, 0, 0.06, 0, {}});
    market.list("CADUSD=X", {"CAD/USD", 0.77, 0, 0.06, 0, {}});
}

// Rounds through text: formats with the given places, then parses, e.g. decimal(1234.567) gives
// 1234.57 and decimal(402.6, 0) gives 403. The parse is assumed to succeed on the text
// QString::number writes.
Decimal decimal(double value, int places = 2)
{
    return *Decimal::parse(QString::number(value, 'f', places));
}

// Records at noon of their day, settling on it.
class Ledger {
public:
    Ledger(FakeMarket& market, Currency currency, NominalQuoteProvider& provider)
        : m_market(market), m_currency(currency), m_provider(provider)
    {
    }

    std::shared_ptr<EquityInfo> equity(const QString& symbol, const Currency& currency)
    {
        auto equity = m_provider.equityInfo(symbol);
        equity->setCurrency(currency);
        return equity;
    }

    // Builds the Date at 12:00 of the day through Calendar and uses it as both the record's date
    // and its settlement date.
    void add(QDate day, Kind kind, std::optional<QString> note = std::nullopt)
    {
        DateComponents components;
        components.year = day.year();
        components.month = day.month();
        components.day = day.day();
        components.hour = 12;
        const Date date = *Calendar().date(components);
        records.push_back({std::move(kind), date, date, std::move(note)});
    }

    void transfer(QDate day, double amount, QString note)
    {
        add(day, Kind::transfer({m_currency, decimal(amount)}), std::move(note));
    }

    // Trades shares at the day's close; a rate converts the equity's price into the portfolio's currency.
    void trade(QDate day, const std::shared_ptr<EquityInfo>& equity, double shares, double rate = 1)
    {
        // marketClose gives the price as traded that day, not split-adjusted. A negative share
        // count makes a sale with negative cash, e.g. -10 shares at 150.25 records -1502.50.
        const double price = m_market.marketClose(equity->symbol(), day) * rate;
        const Decimal cash = decimal(shares * price);
        add(day, Kind::Trade{equity, {m_currency, cash}, cash, decimal(shares, 0)});
    }

    // As many whole shares as the budget buys; returns them.
    double buyFor(QDate day, const std::shared_ptr<EquityInfo>& equity, double budget, double rate = 1)
    {
        // Flooring keeps the cost within the budget: 15000 at a close of 37.20 gives 403.2, so 403
        // shares for 14991.60. trade looks the same close up again.
        const double shares = std::floor(budget / (m_market.marketClose(equity->symbol(), day) * rate));
        trade(day, equity, shares, rate);
        return shares;
    }

    void yield(QDate day, YieldType type, const std::shared_ptr<EquityInfo>& equity, double shares, double perShare)
    {
        // The payout is rounded to cents, while the share count is recorded whole.
        const Decimal amount = decimal(shares * perShare);
        add(day, Kind::Yield{type, equity, decimal(shares, 0), {m_currency, amount}, amount});
    }

    void split(QDate day, const std::shared_ptr<EquityInfo>& equity, double before, double after)
    {
        // before and after are share counts held, not a ratio; callers pick them so that their
        // ratio matches the market's split.
        add(day, Kind::Split{equity, decimal(before, 0), decimal(after, 0)});
    }

    std::vector<BasicTransaction> records;

private:
    FakeMarket& m_market;
    Currency m_currency;
    NominalQuoteProvider& m_provider;
};

} // namespace

void makeGeneratedWorkspace(const QString& packagePath, FakeMarket& market, const QString& bundleVersion)
{
    listEquities(market);
    // One provider serves the services, the watchlist and every ledger, so each symbol's
    // EquityInfo comes from a single source.
    auto provider = std::make_shared<NominalQuoteProvider>();
    auto services = std::make_shared<WorkspaceServices>();
    services->sharedQuoteProvider = [provider] { return std::static_pointer_cast<QuoteProvider>(provider); };
    // Saved under the web service's name, so that the equities resolve through it when the workspace opens.
    services->sharedQuoteProviderStoredName = QStringLiteral("YahooFinance");
    services->appBundleVersion = bundleVersion;
    services->appMarketingVersion = bundleVersion;

    WorkspaceDocumentController controller(services);
    const auto document = controller.newDocument();
    auto& model = *document->model();
    for (const char* symbol : {"ACME", "BOLT", "CRUX", "MSFT", "XIU.TO"})
        model.watchlistEquities.push_back(provider->equityInfo(QString::fromLatin1(symbol)));

    const Currency usd = *Currency::byCode(QStringLiteral("USD"));
    const Currency cad = *Currency::byCode(QStringLiteral("CAD"));
    // The new document's first portfolio manager creates all three portfolios; at() throws if the
    // model has none.
    const auto& manager = model.portfolioManagers.at(0);
    // The portfolio is created in its currency, named, stored and appended to the model before the
    // ledger's records are added to it.
    const auto addPortfolio = [&](const QString& name, const Currency& currency, Ledger& ledger) {
        auto portfolio = manager->createPortfolio(currency);
        portfolio->name = name;
        manager->updatePortfolio(portfolio);
        model.portfolios.push_back(portfolio);
        manager->addTransactions(ledger.records, portfolio, nullptr);
    };

    Ledger growth(market, usd, *provider);
    const auto acme = growth.equity("ACME", usd);
    const auto bolt = growth.equity("BOLT", usd);
    const auto msft = growth.equity("MSFT", usd);
    const auto vti = growth.equity("VTI", usd);
    const auto crux = growth.equity("CRUX", usd);
    growth.transfer(QDate(2019, 1, 2), 60000, QStringLiteral("Opening deposit"));
    const double acmeShares = growth.buyFor(QDate(2019, 1, 3), acme, 15000);
    const double boltShares = growth.buyFor(QDate(2019, 1, 3), bolt, 12000);
    const double msftShares = growth.buyFor(QDate(2019, 2, 4), msft, 15000);
    growth.yield(QDate(2019, 5, 13), YieldType::dividend, acme, acmeShares, 0.31);
    const double vtiShares = growth.buyFor(QDate(2020, 3, 16), vti, 12000);
    // The share counts follow the listing's splits: 2:1 here, then 3:2 in 2024, which takes twice
    // the original shares to three times.
    growth.split(QDate(2021, 6, 1), acme, acmeShares, acmeShares * 2);
    growth.add(QDate(2021, 11, 15), Kind::cashAdjustment({usd, decimal(-25)}), QStringLiteral("Account fee"));
    growth.split(QDate(2022, 7, 18), bolt, boltShares, boltShares * 5);
    // Sells two fifths of the post-split BOLT holding, priced at that day's as-traded close.
    growth.trade(QDate(2023, 3, 1), bolt, -boltShares * 2);
    growth.yield(QDate(2023, 8, 14), YieldType::capitalGainsDividend, vti, vtiShares, 0.42);
    growth.yield(QDate(2023, 12, 15), YieldType::reinvestedDistribution, vti, vtiShares, 0.88);
    growth.yield(QDate(2024, 2, 20), YieldType::returnOfCapital, msft, msftShares, 0.15);
    growth.split(QDate(2024, 3, 15), acme, acmeShares * 2, acmeShares * 3);
    // The journaled shares carry their own value (1500 for 50) and use no market price.
    growth.add(QDate(2024, 6, 3), Kind::JournaledShares{crux, decimal(50, 0), decimal(1500)},
               QStringLiteral("Transferred in from another broker"));
    growth.transfer(QDate(2025, 1, 10), -5000, QStringLiteral("Withdrawal"));
    growth.add(QDate(2025, 4, 1), Kind::cashAdjustment({usd, decimal(120)}), QStringLiteral("Interest"));
    growth.trade(QDate(2025, 9, 2), msft, -std::floor(msftShares * 0.4));
    growth.buyFor(QDate(2026, 11, 2), crux, 3000);
    addPortfolio(QStringLiteral("Growth"), usd, growth);

    Ledger canadian(market, cad, *provider);
    // XIU.TO is priced in CAD, while AAPL keeps USD and is converted when bought.
    const auto xiu = canadian.equity("XIU.TO", cad);
    const auto aapl = canadian.equity("AAPL", usd);
    canadian.transfer(QDate(2020, 1, 6), 30000, QStringLiteral("RRSP contribution"));
    const double xiuShares = canadian.buyFor(QDate(2020, 1, 7), xiu, 15000);
    // The rate turns AAPL's USD close into CAD: at a rate of 1.3, a close of 75 costs 97.50 a
    // share, so 10000 buys 102 shares.
    const double aaplShares =
        canadian.buyFor(QDate(2020, 1, 8), aapl, 10000, market.marketClose("USDCAD=X", QDate(2020, 1, 8)));
    canadian.yield(QDate(2020, 6, 26), YieldType::dividend, xiu, xiuShares, 0.21);
    canadian.split(QDate(2020, 8, 31), aapl, aaplShares, aaplShares * 4);
    canadian.yield(QDate(2021, 6, 25), YieldType::dividend, xiu, xiuShares, 0.23);
    canadian.trade(QDate(2024, 10, 1), xiu, -std::floor(xiuShares / 3));
    addPortfolio(QStringLiteral("Canadian Retirement"), cad, canadian);

    // Every dollar deposited went into shares the next day, and nothing has happened since: no cash is left, and what
    // was deposited stays the net deposits of every day after.
    Ledger invested(market, usd, *provider);
    const QDate bought(2024, 1, 3);
    invested.transfer(QDate(2024, 1, 2), 10000, QStringLiteral("Deposit"));
    // Unlike buyFor, the cash is the whole deposit and the share count is the whole number it buys
    // at the close, so the cash balance ends at zero however the shares round.
    invested.add(bought, Kind::Trade{vti,
                                     {usd, decimal(10000)},
                                     decimal(10000),
                                     decimal(std::floor(10000 / market.marketClose(vti->symbol(), bought)), 0)});
    addPortfolio(QStringLiteral("Fully Invested"), usd, invested);

    // Makes the parent directory exist before the package is saved into it.
    QDir().mkpath(QFileInfo(packagePath).absolutePath());
    controller.saveDocumentAs(document, packagePath);
    controller.closeDocument(document);
}

} // namespace quorvel::test
