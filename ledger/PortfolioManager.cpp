/*
 * The in-memory base of the portfolio manager: it names orders, applies bulk revisions to records,
 * keeps the list of portfolios it owns and announces changes through PortfolioDidChange. The
 * ledger hooks here do nothing, so a store can override them to persist what changes. Both posting
 * paths end in postDidChangePortfolioLending(), which lends the changes to the observers and then
 * takes them back.
 */
#include "PortfolioManager.h"

#include "Overloaded.h"
#include "PortfolioDidChange.h"
#include "PortfolioManagerError.h"
#include "QuoteProvider.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// The default factory, used when the constructor is given a null one: it wraps the record in a
// plain PortfolioTransaction.
std::shared_ptr<PortfolioTransaction> makePlainTransaction(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio,
                                                           bool isDirty)
{
    return std::make_shared<PortfolioTransaction>(std::move(basic), std::move(portfolio), isDirty);
}

// Sets the equity on whichever kind of record names one; a transfer or cash adjustment comes back
// unchanged.
void replaceEquity(BasicTransaction::Kind& kind, const std::shared_ptr<EquityInfo>& equity)
{
    if (auto* trade = kind.trade())
        trade->equity = equity;
    else if (auto* split = kind.split())
        split->equity = equity;
    else if (auto* journal = kind.journaledShares())
        journal->equity = equity;
    else if (auto* yield = kind.yield())
        yield->equity = equity;
    // Transfers and cash adjustments name no equity.
}

} // namespace

QString PortfolioManager::Order::displayName() const
{
    // Overloaded must cover every alternative of Value, so a new kind of order does not compile
    // until it has a label here.
    return std::visit(Overloaded{
                          [](const Buy&) { return QStringLiteral("Buy"); },
                          [](const Sell&) { return QStringLiteral("Sell"); },
                          [](const Deposit&) { return QStringLiteral("Deposit"); },
                          [](const Withdraw&) { return QStringLiteral("Withdrawal"); },
                          [](const Record&) { return QStringLiteral("Record-only"); },
                      },
                      value);
}

// Works on its own copy of the record: each present member overrides that part, and each absent
// one keeps it.
BasicTransaction PortfolioManager::BulkRevision::apply(BasicTransaction record) const
{
    if (tradeDate)
        record.tradeDate = *tradeDate;
    if (settlementDate)
        record.settlementDate = *settlementDate;
    if (equity)
        replaceEquity(record.kind, equity);
    if (note) {
        // An empty note clears the record's note, and any other text replaces it.
        if (note->isEmpty())
            record.note = std::nullopt;
        else
            record.note = *note;
    }
    return record;
}

// A null factory falls back to makePlainTransaction. The order features are fixed here, so a
// subclass gets the same two.
PortfolioManager::PortfolioManager(std::shared_ptr<QuoteProvider> quoteProvider,
                                   PortfolioTransaction::Factory recordedTransactionType, Calendar calendar)
    : m_calendar(std::move(calendar)), m_quoteProvider(std::move(quoteProvider)),
      m_recordedTransactionType(recordedTransactionType ? std::move(recordedTransactionType)
                                                        : PortfolioTransaction::Factory(makePlainTransaction)),
      m_supportedOrderFeatures{OrderFeatures::allowsFractionalShares, OrderFeatures::allowsRecordTransaction}
{
}

PortfolioManager::~PortfolioManager() = default;

void PortfolioManager::compact() {}

std::shared_ptr<Portfolio> PortfolioManager::createPortfolio(const Currency& primaryCurrency)
{
    // weak_from_this() is empty unless the manager is held by a shared_ptr, and the portfolio's
    // back-pointer would then lead nowhere.
    auto portfolio = std::make_shared<Portfolio>(weak_from_this(), primaryCurrency);
    m_portfolios.push_back(portfolio);
    return portfolio;
}

void PortfolioManager::updatePortfolio(const std::shared_ptr<Portfolio>& portfolio)
{
    postDidChangePortfolio(std::nullopt, portfolio);
}

void PortfolioManager::deletePortfolio(const std::shared_ptr<Portfolio>& portfolio)
{
    // Compared by pointer, so a different object with equal contents is not found and throws.
    const auto found = std::find(m_portfolios.begin(), m_portfolios.end(), portfolio);
    if (!portfolio || found == m_portfolios.end())
        throw PortfolioManagerError::invalidPortfolio(
            QStringLiteral("The portfolio is not known to this portfolio manager."));
    m_portfolios.erase(found);
}

void PortfolioManager::saveTransaction(const std::shared_ptr<PortfolioTransaction>&, const std::shared_ptr<Portfolio>&)
{
}

void PortfolioManager::ledgerDidEdit(const std::shared_ptr<Portfolio>&, const LedgerListEdit&) {}

void PortfolioManager::recalculationWillChange(const std::shared_ptr<PortfolioTransaction>&,
                                               const std::shared_ptr<Portfolio>&)
{
}

void PortfolioManager::postDidChangePortfolio(std::optional<TransactionChanges> changes,
                                              const std::shared_ptr<Portfolio>& portfolio)
{
    // The changes are this call's own copy, so lending them costs the caller nothing.
    postDidChangePortfolioLending(changes, portfolio);
}

void PortfolioManager::postDidChangePortfolioLending(std::optional<TransactionChanges>& changes,
                                                     const std::shared_ptr<Portfolio>& portfolio)
{
    // The changes are moved into the notification, so observers read them without a copy.
    PortfolioDidChange change{weak_from_this().lock(), portfolio, std::move(changes)};
    struct GiveBack {
        std::optional<TransactionChanges>& changes;
        PortfolioDidChange& change;
        // Runs however the post ends, even when an observer throws, so the caller always gets its
        // changes back.
        ~GiveBack() { changes = std::move(change.transactions); }
    } giveBack{changes, change};
    change.postLending(this);
}

} // namespace quorvel
