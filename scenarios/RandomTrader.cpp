/*
 * Generates random transfers and trades for a portfolio and records them through the portfolio's
 * manager. populatePortfolio first records one opening transfer for each known currency at the
 * start of the period. It then steps forward in equal day steps, and each step draws either a
 * transfer or a trade for a randomly chosen equity. Trade sizes depend on the cash and shares in
 * the latest snapshot, so each entry is recorded before the next is drawn. The RandomSource
 * interface lets the draws come from SystemRandom or from a scripted source.
 */
#include "RandomTrader.h"

#include "BasicTransaction.h"
#include "CalendarDays.h"
#include "CurrencyAmount.h"
#include "Portfolio.h"
#include "PortfolioManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

namespace quorvel {

namespace {

class SystemRandom : public RandomTrader::RandomSource {
public:
    int64_t integer(int64_t lower, int64_t upper) override
    {
        // Both ends are included, as the RandomSource contract requires; lower must not exceed
        // upper.
        return std::uniform_int_distribution<int64_t>(lower, upper)(m_engine);
    }
    double real(double lower, double upper) override
    {
        // The distribution leaves out its upper end; widen it by one step so that both ends are included.
        return std::uniform_real_distribution<double>(lower, std::nextafter(upper, HUGE_VAL))(m_engine);
    }

private:
    // Each instance is seeded once from the system's random device, so each populatePortfolio call
    // without a given source draws a new sequence.
    std::mt19937_64 m_engine{std::random_device{}()};
};

Decimal rounded(const Decimal& value, const Currency& currency)
{
    // Half-even rounding to the currency's minor units: with two minor units, 2.345 becomes 2.34.
    return value.rounded(static_cast<int>(currency.minorUnits), Decimal::RoundingMode::halfEven);
}

// The integer part of the value (toward zero), clamped to what an int64 holds; 0 for NaN.
int64_t integerPart(const Decimal& value)
{
    if (value.isNaN())
        return 0;
    const Decimal truncated =
        value.rounded(0, value.isNegative() ? Decimal::RoundingMode::up : Decimal::RoundingMode::down);
    if (const auto integer = truncated.toInt64())
        return *integer;
    // A value outside the int64 range gives half the extreme of its own sign.
    return value.isNegative() ? std::numeric_limits<int64_t>::min() / 2 : std::numeric_limits<int64_t>::max() / 2;
}

Decimal priceOf(const EquityInfo& equity)
{
    // An equity without a recent price is treated as costing 1.
    return equity.recentPrice().value_or(Decimal(1));
}

const PortfolioSnapshot* latestSnapshot(const Portfolio& portfolio)
{
    // Takes the snapshot of the last year key, or returns null when the portfolio has no
    // snapshots.
    return portfolio.snapshotsByYear.empty() ? nullptr : &portfolio.snapshotsByYear.rbegin()->second;
}

Date addingDays(const Calendar& calendar, int64_t days, Date date)
{
    DateComponents step;
    step.day = days;
    // If the calendar cannot add the days, the date stays where it was.
    return calendar.adding(step, date).value_or(date);
}

} // namespace

RandomTrader::RandomSource::~RandomSource() = default;

const QString& RandomTrader::generatedNote()
{
    static const QString note = QStringLiteral("This transaction was randomly generated.");
    return note;
}

void RandomTrader::populatePortfolio(const std::vector<std::shared_ptr<EquityInfo>>& equities,
                                     const std::shared_ptr<Portfolio>& portfolio, int count, const DateRange& period)
{
    SystemRandom random;
    populatePortfolio(equities, portfolio, count, period, random);
}

void RandomTrader::populatePortfolio(const std::vector<std::shared_ptr<EquityInfo>>& equities,
                                     const std::shared_ptr<Portfolio>& portfolio, int count, const DateRange& period,
                                     RandomSource& random)
{
    if (equities.empty() || !portfolio || count < 1)
        return;
    // Draws an index from 0 to size − 1, both included; the vector was checked to be non-empty, so
    // the range is valid.
    const auto pick = [&]() -> const std::shared_ptr<EquityInfo>& {
        return equities[static_cast<std::size_t>(random.integer(0, static_cast<int64_t>(equities.size()) - 1))];
    };
    // The calendar of one randomly drawn equity counts and steps the period. This draw takes one
    // value from the source before any draw in the loop.
    const Calendar periodCalendar = pick()->calendar();
    const auto manager = portfolio->manager.lock();
    if (!manager)
        return;
    const auto days = wholeDaysBetween(periodCalendar, period.lowerBound, period.upperBound);
    if (!days)
        return;
    // Integer division: 30 days with 7 entries gives 4-day steps, so the entries fall on days 4,
    // 8, … 28. With more entries than days the step is 0, and every entry falls on the first day.
    const int64_t step = *days / count;

    // One deposit per currency: the average recent price of its equities × 100 × count.
    std::set<QString> codes;
    for (const auto& equity : equities)
        codes.insert(equity->currency().code);
    std::vector<BasicTransaction> deposits;
    for (const auto& code : codes) {
        // Codes missing from the currency table are skipped, so their equities get no deposit.
        const auto found = Currency::allCurrenciesByCode().find(code);
        if (found == Currency::allCurrenciesByCode().end())
            continue;
        const Currency& currency = found->second;
        Decimal sum;
        int64_t members = 0;
        for (const auto& equity : equities) {
            if (equity->currency().code == code) {
                sum += priceOf(*equity);
                ++members;
            }
        }
        // members is at least 1, because every code came from one of the equities. For example,
        // prices 10 and 20 with a count of 5 give an average of 15 and a deposit of 15 × 500 =
        // 7500.
        const Decimal average = rounded(sum / Decimal(members), currency);
        deposits.push_back(BasicTransaction{
            BasicTransaction::Kind::transfer(CurrencyAmount{currency, average * Decimal(int64_t{100} * count)}),
            period.lowerBound, period.lowerBound, std::nullopt});
    }
    // All deposits go in one call, dated at the start of the period, before any trade reads the
    // cash.
    if (!deposits.empty())
        manager->addTransactions(std::move(deposits), portfolio, nullptr);

    Date runningDate = period.lowerBound;
    for (int i = 1; i <= count; ++i) {
        const auto& equity = pick();
        const Currency currency = equity->currency();
        const auto* snapshot = latestSnapshot(*portfolio);
        // The latest snapshot is read as it stands after the previous entries were recorded;
        // without one, the cash counts as 0.
        const Decimal cash = snapshot ? snapshot->currencySnapshot(currency).cashOnHand : Decimal();
        runningDate = addingDays(periodCalendar, step, runningDate);
        const Decimal price = priceOf(*equity);

        std::optional<BasicTransaction> record;
        // 21 of the 101 equally likely values 0…100 choose a transfer, about 21 %; all other
        // values choose a trade.
        if (random.integer(0, 100) < 21) {
            // The transfer lies within ±100 × price and is truncated toward zero to a multiple of
            // 100: a price of 12.5 gives bounds of ±1250, and a draw of −1234 becomes −1200.
            const int64_t bound = integerPart(Decimal(100) * price);
            const int64_t drawn = random.integer(std::min(-bound, bound), std::max(-bound, bound));
            const int64_t amount = drawn / 100 * 100;
            record = BasicTransaction{BasicTransaction::Kind::transfer(CurrencyAmount{currency, Decimal(amount)}),
                                      runningDate, runningDate, generatedNote()};
        } else {
            // The trade price is the recent price moved by up to 20 % either way.
            const double factor = random.real(0.8, 1.2);
            const Decimal tradePrice = rounded(price * Decimal::fromDouble(factor), currency);
            // A price of zero or below affords nothing, and neither does a negative cash balance.
            int64_t affordable = 0;
            if (tradePrice > Decimal() && cash > Decimal()) {
                const double shares = (cash / tradePrice).toDouble();
                // The share count is capped at 10^15, so the conversion to int64 stays in range.
                affordable = std::isfinite(shares) ? static_cast<int64_t>(std::min(std::trunc(shares), 1e15)) : 0;
            }
            const int64_t held = snapshot ? integerPart(snapshot->equitySnapshot(equity).sharesHeld) : 0;
            // The draw runs from selling half the shares held to buying half of what the cash
            // affords: 10 shares held and 7 affordable give −5…3, where negative values sell and
            // positive values buy.
            const int64_t lower = -(std::max<int64_t>(held, 0) / 2);
            const int64_t upper = affordable / 2;
            const int64_t shares = random.integer(lower, upper);

            const Decimal cashDisposed = rounded(tradePrice * Decimal(shares), currency);
            // Outside the primary currency, a fixed rate of 1.25 gives the equivalent in the
            // primary currency.
            const Decimal rate = currency == portfolio->primaryCurrency ? Decimal(1) : *Decimal::parse("1.25");
            BasicTransaction::Kind::Trade trade;
            trade.equity = equity;
            trade.cashDisposed = CurrencyAmount{currency, cashDisposed};
            trade.equivalentCashDisposed = rounded(cashDisposed * rate, portfolio->primaryCurrency);
            trade.sharesAdded = Decimal(shares);
            record = BasicTransaction{BasicTransaction::Kind(std::move(trade)), runningDate,
                                      addingDays(equity->calendar(), 2, runningDate), generatedNote()};
        }
        // Entries are recorded one at a time, so the next step's snapshot includes this one; a
        // refusal throws here and ends the run.
        manager->addTransactions({std::move(*record)}, portfolio, nullptr);
    }
}

} // namespace quorvel
