// The quote cache across sessions and connections, against fresh computations. In seeded random sequences a
// long-lived provider joining the cache and the quote service reads daily bars of four equities, and a portfolio
// manager over it computes a portfolio's daily snapshots, while the clock moves through sessions, nights, weekends
// and a holiday; the service goes away and comes back, or fails the pieces asked of it for one equity over some
// days; and another process's provider on the same file stores bars, refreshes equities and empties the cache.
//
// After each read, a provider made afresh on the file, with the service as it stands, must answer the same; after
// each daily series, a manager made afresh over it, with the same ledger, must compute the same days. Every read
// must also answer what the market holds at that moment: each session that has opened once, a closed one with its
// close and whole, the running one with its price so far and partial, none stale. A read that fails carries a part
// holding only such bars, every bar of the pieces the file covers, and every bar of the spans it says it holds whole.
//
// QUORVEL_LONG_TESTS=1 runs many more sequences, and QUORVEL_LONG_TESTS=<first seed>:<count> runs those.
#include "CacheQuoteProvider.h"
#include "ClockOverride.h"
#include "Currency.h"
#include "EventLoop.h"
#include "PartialFetchError.h"
#include "PortfolioManager.h"
#include "PriceAdjuster.h"
#include "SQLiteDatabase.h"
#include "SmartQuoteProvider.h"

#include "FakeYahooServer.h"
#include "SessionMarket.h"
#include "YahooTestSupport.h"

#include <QNetworkProxy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using PriceAdjustment = QuoteQuery::PriceAdjustment;
using DailySnapshots = PortfolioManager::FetchDailySnapshotsResult;

const std::vector<QString> kSymbols{"ACME", "BOLT", "CRUX", "DYNA"};

const Currency& usd()
{
    static const Currency currency = *Currency::byCode(QStringLiteral("USD"));
    return currency;
}

// Weekdays of three weeks of February 2024 but Presidents' Day, Monday the 19th. The equities' prices lie apart,
// so that one equity's bars never pass for another's.
SessionMarket threeWeeks()
{
    SessionMarket market;
    for (int64_t day = 5; day <= 23; ++day) {
        const Date noon = newYorkTime(2024, 2, day, 12);
        const int64_t weekday = newYork().components(noon).weekday.value_or(0);
        if (weekday != 1 && weekday != 7 && day != 19)
            market.addSession(2024, 2, day);
    }
    for (size_t e = 0; e < kSymbols.size(); ++e) {
        SessionMarket::Listing listing;
        const double base = 20.0 + 20.0 * static_cast<double>(e);
        for (size_t k = 0; k < market.sessions.size(); ++k) {
            listing.closes.push_back(QString::number(base + 0.25 * static_cast<double>(k), 'f', 2));
            listing.prices.push_back(QString::number(base - 0.1 + 0.25 * static_cast<double>(k), 'f', 2));
        }
        market.listings[kSymbols[e]] = listing;
    }
    return market;
}

struct Bar {
    int64_t from;
    Decimal close; // compared by value
    bool partial;
    friend bool operator==(const Bar&, const Bar&) = default;
};

bool holds(const std::vector<Bar>& bars, const Bar& bar)
{
    return std::find(bars.begin(), bars.end(), bar) != bars.end();
}

std::string describe(const std::vector<Bar>& bars)
{
    std::ostringstream text;
    for (const Bar& bar : bars)
        text << bar.from << ":" << bar.close.toString().toStdString() << (bar.partial ? "p " : " ");
    return text.str();
}

// The market's daily bars of the symbol that start in the range, as they stand now.
std::vector<Bar> marketBars(const SessionMarket& market, const QString& symbol, const DateRange& range)
{
    std::vector<Bar> bars;
    for (size_t k = 0; k < market.sessions.size(); ++k) {
        const Date open = market.sessions[k].open;
        if (open <= market.now && range.contains(open))
            bars.push_back({seconds(open), Decimal::parse(market.close(symbol, k)).value(), market.isRunning(k)});
    }
    return bars;
}

// An answer's bars that start in the range (an answer may bring the session before it along).
std::vector<Bar> barsIn(const std::vector<Quote>& quotes, const DateRange& range)
{
    std::vector<Bar> bars;
    for (const Quote& quote : quotes)
        if (range.contains(quote.fromDate))
            bars.push_back({seconds(quote.fromDate), quote.close.value_or(Decimal::nan()), quote.isPartial});
    return bars;
}

// What a read answered: its bars in the range, or the error and the bars of the part it carries.
struct ReadOutcome {
    bool succeeded = false;
    std::string error;
    std::vector<Bar> bars;
    // Of a failure: the spans its part says it holds whole, as seconds.
    std::vector<std::pair<int64_t, int64_t>> whole;
    friend bool operator==(const ReadOutcome&, const ReadOutcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const ReadOutcome& outcome)
{
    return out << (outcome.succeeded ? "answered " : "failed (" + outcome.error + ") carrying ")
               << describe(outcome.bars);
}

ReadOutcome read(const std::shared_ptr<SmartQuoteProvider>& provider, const QuoteQuery& query)
{
    Captured<Result<QuoteFetchResult>> fetched;
    provider->fetchQuotes(query, std::make_shared<PriceAdjuster>(provider), fetched.completion());
    if (!fetched.wait(std::chrono::seconds(20)))
        return {false, "no answer", {}};
    const Result<QuoteFetchResult> answer = fetched.value();
    if (answer.isSuccess())
        return {true, {}, answer.value().quotes ? barsIn(*answer.value().quotes, query.dateRange) : std::vector<Bar>{}};
    const auto part = PartialFetchError::partOf(answer.error());
    std::vector<std::pair<int64_t, int64_t>> whole;
    for (const DateRange& range : PartialFetchError::wholeRangesOf(answer.error()))
        whole.emplace_back(seconds(range.lowerBound), seconds(range.upperBound));
    return {false, answer.errorText(),
            part && part->quotes ? barsIn(*part->quotes, query.dateRange) : std::vector<Bar>{}, std::move(whole)};
}

void refresh(const std::shared_ptr<SmartQuoteProvider>& provider, QuoteProvider::Equities equities)
{
    Captured<Result<void>> refreshed;
    provider->refreshEquities(std::move(equities), refreshed.completion());
    EXPECT_TRUE(refreshed.wait()) << "no answer to a refresh";
}

// A purchase of one of the equities, or (without one) a deposit, settled at noon in New York.
struct LedgerEntry {
    std::optional<size_t> equity;
    int64_t dayOfFebruary;
    Decimal shares;
    Decimal cash;
};

using Equities = std::vector<std::shared_ptr<EquityInfo>>;

BasicTransaction recordOf(const LedgerEntry& entry, const Equities& equities)
{
    const Date settled = newYorkTime(2024, 2, entry.dayOfFebruary, 12);
    BasicTransaction::Kind kind = BasicTransaction::Kind::transfer({usd(), entry.cash});
    if (entry.equity)
        kind = BasicTransaction::Kind::Trade{equities[*entry.equity], {usd(), entry.cash}, entry.cash, entry.shares};
    return {kind, settled, settled, std::nullopt};
}

// A portfolio with the entries, in the manager.
std::shared_ptr<Portfolio> portfolioOf(PortfolioManager& manager, const std::vector<LedgerEntry>& entries,
                                       const Equities& equities)
{
    auto portfolio = manager.createPortfolio(usd());
    std::vector<BasicTransaction> records;
    for (const LedgerEntry& entry : entries)
        records.push_back(recordOf(entry, equities));
    manager.addTransactions(std::move(records), portfolio, nullptr);
    return portfolio;
}

// A number by its value: "20.50" and "20.5" alike (the service's answers keep their trailing zeros, the cache's
// rows do not).
std::string valueText(const Decimal& value)
{
    std::string text = value.toStdString();
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::string valueText(const std::optional<Decimal>& value)
{
    return value ? valueText(*value) : "-";
}

// The days of a series as text, equities by identifier. An equity not described yet is priced in the placeholder
// currency XXX until an answer of the service names its currency, which the first series asking for its quotes
// brings: whether a rate was asked for XXX says when the series was asked, not what the cache holds, so it is left
// out.
std::string describe(const DailySnapshots& result)
{
    std::ostringstream text;
    for (const auto& [ymd, snapshot] : result.snapshotGroup.sortedSnapshots()) {
        std::map<std::string, std::string> assets;
        for (const auto& [currency, cash] : snapshot.currencySnapshots())
            if (currency != Currency::XXX())
                assets[currency.code.toStdString()] = valueText(cash.cashOnHand) + "/" +
                                                      valueText(cash.netCashDeposited) + " @" +
                                                      valueText(cash.exchangeRate);
        for (const auto& [equity, holding] : snapshot.equitySnapshots())
            assets[equity->id().toStdString()] = valueText(holding.sharesHeld) + " cb" + valueText(holding.costBase) +
                                                 " @" + valueText(holding.sharePrice) + " g" +
                                                 valueText(holding.cumulativeCapitalGain);
        text << ymd.month << "/" << ymd.day << ":";
        for (const auto& [asset, values] : assets)
            text << " " << asset << " " << values;
        text << "\n";
    }
    std::map<std::string, std::string> errors;
    for (const auto& [equity, error] : result.fetchErrorsByEquity)
        errors[equity->id().toStdString()] = Result<int>::errorText(error);
    for (const auto& [currency, error] : result.fetchErrorsByCurrency)
        if (currency != Currency::XXX())
            errors[currency.code.toStdString()] = Result<int>::errorText(error);
    for (const auto& [asset, error] : errors)
        text << "no quotes for " << asset << ": " << error << "\n";
    return text.str();
}

std::string dailySnapshots(PortfolioManager& manager, const std::shared_ptr<Portfolio>& portfolio, YearMonthDay first,
                           YearMonthDay last)
{
    std::optional<Result<DailySnapshots>> outcome;
    manager.fetchDailySnapshots(portfolio, first, last, [&](auto result) { outcome.emplace(std::move(result)); });
    if (!spinUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20)))
        return "no answer";
    return outcome->isSuccess() ? describe(outcome->value()) : "failed: " + outcome->errorText();
}

// Another process's provider on the file empties the cache, as its Empty Quote Cache command does.
void emptyCache(SmartQuoteProvider& provider)
{
    const auto& cache = provider.cacheProvider();
    if (const auto table = cache->equitiesById()) {
        for (const auto& equity : table->values())
            table->remove(equity->id());
        table->prune();
    }
    cache->equityRowIdsById().clear();
    cache->database().executeStatements(
        QStringLiteral("DELETE FROM equities;\nDELETE FROM quotes;\nDELETE FROM events;\nDELETE FROM coverage;"));
}

class Sequence {
public:
    explicit Sequence(uint64_t seed) : m_random(seed), m_clock([this] { return Date(m_clockSeconds.load()); })
    {
        setNow(newYorkTime(2024, 2, 5, 7));
        m_market.serve(m_server);
        m_market.failsDailyBars = [this](const QString& symbol, int64_t period1, int64_t period2) {
            return m_failing && symbol == m_failing->symbol && period1 < m_failing->until && m_failing->from < period2;
        };
        // The long-lived provider is asked for every equity while the file holds none; it describes and stores two
        // of them. The other process's describes and stores all four.
        m_lasting = std::make_shared<SmartQuoteProvider>(makeProvider(m_server),
                                                         std::make_shared<CacheQuoteProvider>(cachePath()));
        for (const QString& symbol : kSymbols)
            m_equities.push_back(m_lasting->equityInfo(symbol));
        refresh(m_lasting, {m_equities[0], m_equities[1]});
        m_other = std::make_shared<SmartQuoteProvider>(makeProvider(m_server),
                                                       std::make_shared<CacheQuoteProvider>(cachePath()));
        refresh(m_other, otherEquities());

        m_ledger.push_back({std::nullopt, 1, Decimal(), Decimal(int64_t(100'000))});
        for (size_t e = 0; e < kSymbols.size(); ++e)
            m_ledger.push_back({e, pick(5, 22), Decimal(int64_t(100)), Decimal(int64_t(2000 + 2000 * e))});
        m_manager = std::make_shared<PortfolioManager>(m_lasting, nullptr, newYork());
        m_portfolio = portfolioOf(*m_manager, m_ledger, m_equities);
    }

    void run(int steps)
    {
        const Date lastMoment = newYorkTime(2024, 2, 27, 12);
        for (int step = 0; step < steps && m_market.now < lastMoment && !::testing::Test::HasFatalFailure(); ++step)
            runStep(step);
    }

private:
    struct FailingBars {
        QString symbol;
        int64_t from, until;
    };

    QString cachePath() const { return m_folder.filePath(QStringLiteral("YahooQuoteProviderCache.sqlite3")); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    int64_t pick(int64_t from, int64_t to) { return std::uniform_int_distribution<int64_t>(from, to)(m_random); }

    void setNow(Date now)
    {
        m_market.now = now;
        m_clockSeconds = now.secondsSince1970;
    }

    QuoteProvider::Equities otherEquities()
    {
        QuoteProvider::Equities equities;
        for (const QString& symbol : kSymbols)
            equities.push_back(m_other->equityInfo(symbol));
        return equities;
    }

    // Daily bars of an equity from a day of February up to the present moment or a later day, as the History tab
    // and the portfolio pane ask for them.
    QuoteQuery randomRead(const std::shared_ptr<EquityInfo>& equity)
    {
        const int64_t first = pick(1, 26);
        const Date end = newYorkTime(2024, 2, pick(first, 27) + 1, 0);
        const PriceAdjustment prices =
            chance(0.5) ? PriceAdjustment::marketNominal : PriceAdjustment::adjustedForSplits;
        QuoteQuery query{equity,
                         {newYorkTime(2024, 2, first, 0), chance(0.5) ? std::min(end, m_market.now) : end},
                         QuoteQuery::Quotes{QuoteInterval::oneDay, prices}};
        query.dateRange.upperBound = std::max(query.dateRange.upperBound, query.dateRange.lowerBound);
        return query;
    }

    void runStep(int step)
    {
        // The clock moves on by one to thirty hours: to before an open, into a session, past a close, over a
        // weekend or the holiday.
        setNow(m_market.now.addingSeconds(3600.0 * double(pick(1, 30))));
        if (chance(0.3)) {
            m_online = !m_online;
            if (m_online)
                m_server.acceptConnections();
            else
                m_server.refuseConnections();
        }
        m_failing.reset();
        std::ostringstream what;
        what << "step " << step << (m_online ? " online" : " offline") << " at " << seconds(m_market.now);

        // The other process stores bars, describes an equity or empties the cache.
        if (m_online) {
            const double roll = std::uniform_real_distribution<double>(0, 1)(m_random);
            const auto equity = m_other->equityInfo(kSymbols[size_t(pick(0, 3))]);
            if (roll < 0.05) {
                emptyCache(*m_other);
                what << ", the other process emptied the cache";
            } else if (roll < 0.2) {
                refresh(m_other, {equity});
            } else if (roll < 0.6) {
                const QuoteQuery stored = randomRead(equity);
                read(m_other, stored);
                what << ", the other process read " << equity->id().toStdString() << " "
                     << seconds(stored.dateRange.lowerBound) << ".." << seconds(stored.dateRange.upperBound);
            }
        }
        if (m_online && chance(0.2))
            refresh(m_lasting, {m_equities[size_t(pick(0, 1))]});
        if (chance(0.1)) {
            const bool buys = chance(0.7);
            const size_t e = size_t(pick(0, 3));
            m_ledger.push_back({buys ? std::optional(e) : std::nullopt, pick(1, 27), Decimal(int64_t(10)),
                                Decimal(int64_t(buys ? 200 + 200 * e : 1000))});
            m_manager->addTransactions({recordOf(m_ledger.back(), m_equities)}, m_portfolio, nullptr);
        }

        // This step's read: a new one, or the one before again.
        if (!m_previous || chance(0.7))
            m_previous = randomRead(m_equities[size_t(pick(0, 3))]);
        const QuoteQuery query = *m_previous;
        const QString symbol = query.equity->id();
        // The service fails the daily bars of one equity, most often the one read, over some days of February.
        if (chance(0.5)) {
            const int64_t from = pick(1, 27);
            m_failing =
                FailingBars{chance(0.7) ? symbol : kSymbols[size_t(pick(0, 3))], seconds(newYorkTime(2024, 2, from, 0)),
                            seconds(newYorkTime(2024, 2, pick(from, 27) + 1, 0))};
            what << ", the service fails " << m_failing->symbol.toStdString() << " " << m_failing->from << ".."
                 << m_failing->until;
        }
        what << "; read " << symbol.toStdString() << " " << seconds(query.dateRange.lowerBound) << ".."
             << seconds(query.dateRange.upperBound)
             << (std::get<QuoteQuery::Quotes>(query.seeking).prices == PriceAdjustment::marketNominal
                     ? " nominal"
                     : " split-adjusted");
        SCOPED_TRACE(what.str());

        const ReadOutcome lasting = read(m_lasting, query);

        // A provider made now on the file, with the service as it stands, answers the same. It is asked for each
        // equity as a new process asks, which reads the equity's row; it then reads with the long-lived provider's
        // equity objects, so that the two differ only by what the cache keeps in memory, not by what the service told
        // the long-lived one of an equity and the file does not keep (its first trade date sets the events a price
        // adjuster asks for).
        const auto fresh = std::make_shared<SmartQuoteProvider>(makeProvider(m_server),
                                                                std::make_shared<CacheQuoteProvider>(cachePath()));
        for (const QString& asked : kSymbols)
            fresh->equityInfo(asked);
        const auto covered = fresh->cacheProvider()->analyzeCoverage(query).cachedQueries;
        const ReadOutcome answered = read(fresh, query);
        EXPECT_EQ(lasting, answered) << "the long-lived provider, then a fresh one";

        // And what it answers is the market's; a failure carries every bar of the pieces the file covers.
        const std::vector<Bar> expected = marketBars(m_market, symbol, query.dateRange);
        if (lasting.succeeded) {
            EXPECT_EQ(lasting.bars, expected)
                << "got " << describe(lasting.bars) << "\nexpected " << describe(expected);
        } else {
            EXPECT_TRUE(!m_online || m_failing) << lasting.error;
            for (const Bar& bar : lasting.bars)
                EXPECT_TRUE(holds(expected, bar))
                    << "carried " << describe({bar}) << "\nexpected " << describe(expected);
            for (const QuoteQuery& piece : covered)
                for (const Bar& bar : marketBars(m_market, symbol, piece.dateRange))
                    EXPECT_TRUE(holds(lasting.bars, bar))
                        << "the file covers " << describe({bar}) << "\ncarried " << describe(lasting.bars);
            // The spans it says it holds whole hold every bar the market has in them.
            for (const auto& [from, until] : lasting.whole)
                for (const Bar& bar : marketBars(m_market, symbol, {Date(double(from)), Date(double(until))}))
                    EXPECT_TRUE(!query.dateRange.contains(Date(double(bar.from))) || holds(lasting.bars, bar))
                        << "holds " << from << ".." << until << " whole\ncarried " << describe(lasting.bars);
        }

        // The portfolio's days through the long-lived manager, and through a manager made now over the fresh
        // provider with the same ledger.
        const int64_t firstDay = pick(1, 27);
        const YearMonthDay first{2024, 2, firstDay};
        const YearMonthDay last{2024, 2, pick(firstDay, 27)};
        SCOPED_TRACE("days " + std::to_string(first.day) + ".." + std::to_string(last.day));
        const std::string days = dailySnapshots(*m_manager, m_portfolio, first, last);
        const auto freshManager = std::make_shared<PortfolioManager>(fresh, nullptr, newYork());
        const std::string freshDays =
            dailySnapshots(*freshManager, portfolioOf(*freshManager, m_ledger, m_equities), first, last);
        EXPECT_EQ(days, freshDays);
    }

    std::mt19937_64 m_random;
    QTemporaryDir m_folder;
    SessionMarket m_market = threeWeeks();
    std::atomic<double> m_clockSeconds = 0;
    ClockOverride m_clock;
    FakeYahooServer m_server;
    bool m_online = true;
    std::optional<FailingBars> m_failing;

    std::shared_ptr<SmartQuoteProvider> m_lasting;
    std::vector<std::shared_ptr<EquityInfo>> m_equities; // the long-lived provider's, by symbol
    std::shared_ptr<SmartQuoteProvider> m_other;         // another process's on the same file
    std::vector<LedgerEntry> m_ledger;
    std::shared_ptr<PortfolioManager> m_manager; // over the long-lived provider
    std::shared_ptr<Portfolio> m_portfolio;
    std::optional<QuoteQuery> m_previous;
};

TEST(QuoteCacheAcrossSessions, EveryReadAndDailySeriesIsWhatAFreshProviderOnTheFileAndTheMarketGive)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // QUORVEL_LONG_TESTS: "1" for the long run, or "<first seed>:<count>".
    uint64_t firstSeed = 1;
    uint64_t count = 3;
    int steps = 30;
    if (const char* requested = std::getenv("QUORVEL_LONG_TESTS")) {
        const QStringList parts = QString::fromLatin1(requested).split(':');
        count = 200;
        steps = 60;
        if (parts.size() == 2) {
            firstSeed = parts[0].toULongLong();
            count = parts[1].toULongLong();
        }
    }
    for (uint64_t seed = firstSeed; seed < firstSeed + count && !::testing::Test::HasFatalFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Sequence(seed).run(steps);
    }
    QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
}

} // namespace
