#pragma once

#include "DateRange.h"
#include "EquityInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

class Portfolio;

// Fills a portfolio with plausible test data through its own manager: one opening deposit per currency of
// the equities, then `count` random transfers and trades spread evenly over the period. Each entry is
// recorded like a user's (checked, recalculated, stored and announced), without undo. Main thread.
class RandomTrader {
public:
    // Where the random choices come from: the system's generator unless a test scripts them.
    class RandomSource {
    public:
        virtual ~RandomSource();
        // Uniform over lower…upper, both included (lower ≤ upper).
        virtual int64_t integer(int64_t lower, int64_t upper) = 0;
        // Uniform over lower…upper, both included.
        virtual double real(double lower, double upper) = 0;
    };

    // Does nothing without equities, without a live manager, or when the period calendar (that of an equity
    // chosen at random) cannot count the period's days. Throws the first refusal of the ledger
    // (PortfolioManagerError) and stops there; what was recorded before stays. `count` must be at least 1.
    static void populatePortfolio(const std::vector<std::shared_ptr<EquityInfo>>& equities,
                                  const std::shared_ptr<Portfolio>& portfolio, int count, const DateRange& period);
    static void populatePortfolio(const std::vector<std::shared_ptr<EquityInfo>>& equities,
                                  const std::shared_ptr<Portfolio>& portfolio, int count, const DateRange& period,
                                  RandomSource& random);

    // The note every generated transfer and trade carries.
    static const QString& generatedNote();
};

} // namespace quorvel
