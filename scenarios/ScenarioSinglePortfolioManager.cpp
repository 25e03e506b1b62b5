/*
 * Makes the manager of one replay and records its events. The constructor demands a live quote
 * provider and installs a factory so the ledger makes scenario transactions. recordTrade turns
 * shares and price into a rounded cash trade, and recordEvent appends each entry to the single
 * portfolio, then annotates it from itself or from the entry before. After every successful
 * recalculation the ledger's length and last entry are remembered, so snapshotBeforeIndex can
 * answer an append at the end from the latest year snapshot. Recordable dates are unrestricted and
 * change announcements are dropped.
 */
#include "ScenarioSinglePortfolioManager.h"

#include "CurrencyAmount.h"
#include "QuoteProvider.h"

#include <utility>

namespace quorvel {

namespace {

std::shared_ptr<QuoteProvider> requireQuoteProvider(const std::shared_ptr<EquityInfo>& equity)
{
    // A null equity and an expired provider both throw.
    auto provider = equity ? equity->quoteProvider().lock() : nullptr;
    if (!provider)
        throw ScenarioSinglePortfolioManager::EquityMissingQuoteProviderError();
    return provider;
}

std::shared_ptr<PortfolioTransaction> makeScenarioTransaction(BasicTransaction basic,
                                                              std::weak_ptr<Portfolio> portfolio, bool isDirty)
{
    return std::make_shared<ScenarioPortfolio::Transaction>(std::move(basic), std::move(portfolio), isDirty);
}

} // namespace

const char* ScenarioSinglePortfolioManager::EquityMissingQuoteProviderError::what() const noexcept
{
    return "The equity's quote provider no longer exists.";
}

ScenarioSinglePortfolioManager::ScenarioSinglePortfolioManager(std::shared_ptr<EquityInfo> equity)
    : PortfolioManager(requireQuoteProvider(equity), makeScenarioTransaction, Calendar::current()),
      m_equity(std::move(equity))
{
}

const std::shared_ptr<ScenarioPortfolio>& ScenarioSinglePortfolioManager::singlePortfolio()
{
    // The portfolio is made lazily because weak_from_this gives nothing usable inside the
    // constructor.
    if (!m_singlePortfolio)
        m_singlePortfolio = std::make_shared<ScenarioPortfolio>(m_equity, weak_from_this());
    return m_singlePortfolio;
}

std::shared_ptr<Portfolio> ScenarioSinglePortfolioManager::createPortfolio(const Currency&)
{
    return singlePortfolio();
}

std::shared_ptr<ScenarioPortfolio::Transaction>
ScenarioSinglePortfolioManager::recordTrade(const Decimal& shares, const Decimal& price, Date date, EventType event)
{
    const auto& portfolio = singlePortfolio();
    const Currency currency = portfolio->primaryCurrency;
    // Example: 5 shares at 0.125 cost 0.625, which rounds half to even to 0.62 with two minor
    // units.
    const Decimal cash =
        (price * shares).rounded(static_cast<int>(currency.minorUnits), Decimal::RoundingMode::halfEven);
    BasicTransaction::Kind::Trade trade;
    trade.equity = portfolio->equity();
    trade.cashDisposed = CurrencyAmount{currency, cash};
    trade.equivalentCashDisposed = cash;
    trade.sharesAdded = shares;
    return recordEvent(BasicTransaction::Kind(std::move(trade)), date, event);
}

std::shared_ptr<ScenarioPortfolio::Transaction> ScenarioSinglePortfolioManager::recordEvent(BasicTransaction::Kind kind,
                                                                                            Date date, EventType event)
{
    const auto& portfolio = singlePortfolio();
    // The previous entry is read before adding, because afterwards the ledger's back is the new
    // entry.
    std::shared_ptr<ScenarioPortfolio::Transaction> previous;
    if (!portfolio->transactions().empty())
        previous = std::dynamic_pointer_cast<ScenarioPortfolio::Transaction>(portfolio->transactions().back());

    BasicTransaction record{std::move(kind), date, date, std::nullopt};
    // A refusal throws from here, before any annotation.
    const auto added = addTransactions({std::move(record)}, portfolio, nullptr);
    auto entry = std::static_pointer_cast<ScenarioPortfolio::Transaction>(added.front());

    if (const auto* trade = entry->basic.kind.trade()) {
        entry->runningNetShares = entry->sharesNet.value_or(Decimal());
        // The price comes from the rounded cash: 5 shares for 0.62 record 0.124 per share.
        entry->mostRecentSharePrice = trade->cashDisposed.amount / trade->sharesAdded;
    } else if (previous) {
        entry->runningNetShares = previous->runningNetShares;
        entry->mostRecentSharePrice = previous->mostRecentSharePrice;
    }
    entry->eventType = event;
    return entry;
}

PortfolioManager::TransactionSet
ScenarioSinglePortfolioManager::recalculateTransactions(std::ptrdiff_t fromIndex,
                                                        const std::shared_ptr<Portfolio>& portfolio)
{
    // The walk reads the marks of the recalculation before (snapshotBeforeIndex()); a refused one leaves none.
    TransactionSet changed;
    try {
        changed = PortfolioManager::recalculateTransactions(fromIndex, portfolio);
    } catch (...) {
        m_recalculatedCount = 0;
        m_recalculatedLast = nullptr;
        throw;
    }
    m_recalculatedCount = 0;
    m_recalculatedLast = nullptr;
    // Marks are kept only for the single portfolio and only when it has entries.
    if (portfolio == m_singlePortfolio && !portfolio->transactions().empty()) {
        m_recalculatedCount = portfolio->transactions().size();
        m_recalculatedLast = portfolio->transactions().back().get();
    }
    return changed;
}

PortfolioSnapshot ScenarioSinglePortfolioManager::snapshotBeforeIndex(std::ptrdiff_t index,
                                                                      const std::shared_ptr<Portfolio>& portfolio) const
{
    const auto& entries = portfolio->transactions();
    // The shortcut needs the index to equal the remembered length and the same entry still at that
    // place. Example: after recalculating 5 entries, appending a sixth asks for index 5.
    if (portfolio == m_singlePortfolio && index >= 1 && static_cast<std::size_t>(index) == m_recalculatedCount &&
        entries.size() >= m_recalculatedCount && entries[m_recalculatedCount - 1].get() == m_recalculatedLast) {
        const auto year = calendar().components(m_recalculatedLast->settlementDate()).year;
        const auto& years = portfolio->snapshotsByYear;
        // If the latest snapshot's year differs from the last entry's year, the ledger rebuilds
        // instead.
        if (year && !years.empty() && years.rbegin()->first == *year)
            return years.rbegin()->second;
    }
    return PortfolioManager::snapshotBeforeIndex(index, portfolio);
}

std::optional<RecordableYears::Instants> ScenarioSinglePortfolioManager::recordableDates() const
{
    return std::nullopt;
}

void ScenarioSinglePortfolioManager::postDidChangePortfolio(std::optional<TransactionChanges>,
                                                            const std::shared_ptr<Portfolio>&)
{
}

} // namespace quorvel
