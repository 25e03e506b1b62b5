#pragma once

#include "BasicTransaction.h"
#include "Date.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "PortfolioManager.h"
#include "ScenarioPortfolio.h"

#include <exception>
#include <memory>

namespace quorvel {

// The portfolio manager of one strategy replay: it owns exactly one ScenarioPortfolio (never listed in
// portfolios()) and records one event at a time through the ordinary ledger, without undo. Made with
// std::make_shared, used by the one thread that runs the replay and dropped when the replay returns.
//
// It announces nothing: no view shows a scenario portfolio, and an announcement from a replay thread would
// hand the portfolio to the main thread's observers while the replay still writes it.
class ScenarioSinglePortfolioManager : public PortfolioManager {
public:
    using EventType = ScenarioPortfolio::Transaction::EventType;

    // The equity's quote provider no longer exists, so no manager can be made for it.
    struct EquityMissingQuoteProviderError : std::exception {
        const char* what() const noexcept override;
    };

    // Throws EquityMissingQuoteProviderError when the equity's quote provider is gone. The portfolio is made
    // on first use. Calendar: the user's current one.
    explicit ScenarioSinglePortfolioManager(std::shared_ptr<EquityInfo> equity);

    const std::shared_ptr<EquityInfo>& equity() const { return m_equity; }

    // The one portfolio, made on first read and the same object afterwards.
    virtual const std::shared_ptr<ScenarioPortfolio>& singlePortfolio();

    // The one portfolio, whatever currency is asked; never fails.
    std::shared_ptr<Portfolio> createPortfolio(const Currency& primaryCurrency) override;

    // A purchase (positive shares) or sale (negative shares) of the equity at the price per share: cash =
    // price × shares rounded half to even to the currency's minor units. Throws what the ledger refuses.
    virtual std::shared_ptr<ScenarioPortfolio::Transaction> recordTrade(const Decimal& shares, const Decimal& price,
                                                                        Date date, EventType event);

    // Records the kind dated `date` (trade and settlement), then annotates the entry: a trade's running shares
    // and price per share, otherwise the previous entry's values (0 for the first). Whatever the ledger refuses
    // is thrown unchanged and leaves the portfolio as it was.
    virtual std::shared_ptr<ScenarioPortfolio::Transaction> recordEvent(BasicTransaction::Kind kind, Date date,
                                                                        EventType event);

    // Every date: a replay's dates come from the quotes, and one without a priced bar dates its closing entry
    // the distant past.
    std::optional<RecordableYears::Instants> recordableDates() const override;

    // A replay only ever appends: the holdings before an entry added after the last recalculated one are that
    // entry's year-end snapshot, which the recalculation keeps, and need no replay of the year. Any other
    // position is rebuilt as the ledger does.
    TransactionSet recalculateTransactions(std::ptrdiff_t fromIndex,
                                           const std::shared_ptr<Portfolio>& portfolio) override;
    PortfolioSnapshot snapshotBeforeIndex(std::ptrdiff_t index,
                                          const std::shared_ptr<Portfolio>& portfolio) const override;

    // Nothing is announced (see above).
    void postDidChangePortfolio(std::optional<TransactionChanges> changes,
                                const std::shared_ptr<Portfolio>& portfolio) override;

private:
    const std::shared_ptr<EquityInfo> m_equity;
    std::shared_ptr<ScenarioPortfolio> m_singlePortfolio;
    // The ledger as the last successful recalculation left it: its length and its last entry. Its year-end
    // snapshots then hold, for the last entry's year, the holdings after every entry.
    std::size_t m_recalculatedCount = 0;
    const PortfolioTransaction* m_recalculatedLast = nullptr;
};

} // namespace quorvel
