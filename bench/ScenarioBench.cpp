// The replay of a strategy over minute bars: its time at 12,000 and at 40,000 bars, and their ratio, which a
// replay that costs what its bars cost keeps near the ratio of the sizes.
//
// Every timed replay starts from a heap that has handed its free pages back to the system, as a replay in a
// fresh process does: a replay's ledger takes some 600 bytes a bar, and on a virtual machine a page the kernel
// hands out for the first time costs tens of microseconds. Without that, the smaller replay would reuse the
// pages the larger one left behind while the larger always asked for new ones, and their ratio would measure
// the allocator rather than the replay.
#include "BenchFigures.h"

#include "Calendar.h"
#include "Currency.h"
#include "EquityInfo.h"
#include "InvestmentStrategy.h"
#include "Quote.h"
#include "QuoteProvider.h"
#include "ScenarioAnalyzer.h"

#include <QCoreApplication>

#include <malloc.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// A replay over `count` minute bars of one session a day from 9:30, within one year, whose prices swing between
// 10.00 and 11.00 from bar to bar: the default strategy trades on every bar, so the ledger grows with the bars.
struct MinuteReplay {
    explicit MinuteReplay(std::size_t count) : name("replay/" + std::to_string(count))
    {
        equity = provider->equityInfo(QStringLiteral("LONG"));
        equity->setCurrency(Currency::USD());
        equity->setCalendar(Calendar());
        const Calendar calendar;
        DateComponents day;
        day.year = 2024;
        day.month = 1;
        day.day = 2;
        day.hour = 9;
        day.minute = 30;
        Date open = *calendar.date(day);
        constexpr std::size_t kSession = 390;
        for (std::size_t k = 0; k < count; ++k) {
            if (k > 0 && k % kSession == 0)
                open = open.addingSeconds(24 * 3600 - kSession * 60);
            Quote quote;
            quote.fromDate = open;
            quote.toDate = open.addingSeconds(60);
            const Decimal price = Decimal::fromParts(k % 2 ? 1100 : 1000, -2, false);
            quote.open = quote.low = quote.high = quote.close = price;
            quotes.push_back(quote);
            open = quote.toDate;
        }
    }

    // One replay's seconds, or NaN when it did not trade on every bar.
    double run() const
    {
        const ScenarioAnalyzer analyzer(equity, quotes);
        int trades = 0;
        malloc_trim(0);
        const double seconds = bench::secondsOf([&] {
            trades =
                analyzer.analyze(std::nullopt, InvestmentStrategy::defaultStrategy(), Decimal(1000)).totalTradesMade;
        });
        return trades == static_cast<int>(quotes.size()) ? seconds : std::numeric_limits<double>::quiet_NaN();
    }

    std::string name;
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<EquityInfo> equity;
    std::vector<Quote> quotes;
};

void BM_MinuteReplay(benchmark::State& state)
{
    const MinuteReplay small(12'000);
    const MinuteReplay large(40'000);
    for (auto _ : state) {
        bench::interleave({{small.name, [&] { return small.run(); }}, {large.name, [&] { return large.run(); }}});
        for (const MinuteReplay* replay : {&small, &large})
            if (bench::Timings::shared().failed().count(replay->name))
                state.SkipWithError((replay->name + ": the replay did not trade on every bar").c_str());
        state.SetIterationTime(bench::Timings::shared().fastest(large.name));
    }
}
BENCHMARK(BM_MinuteReplay)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void reportFigures()
{
    bench::reportFigure(QStringLiteral("Replay of 12,000 minute bars"), bench::Figure::of("replay/12000"),
                        bench::inUnit(QStringLiteral("s"), 3), QStringLiteral("<= 1 s"),
                        [](double seconds) { return seconds <= 1; });
    bench::reportFigure(QStringLiteral("Replay of 40,000 minute bars"), bench::Figure::of("replay/40000"),
                        bench::inUnit(QStringLiteral("s"), 3), QStringLiteral("<= 2 s"),
                        [](double seconds) { return seconds <= 2; });
    bench::reportFigure(QStringLiteral("Replay, 40,000 / 12,000 minute bars"),
                        bench::Figure::ratioOf("replay/40000", "replay/12000"), bench::times, QStringLiteral("<= 4x"),
                        [](double ratio) { return ratio <= 4; });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runInEventLoop(app, argc, argv, reportFigures);
}
