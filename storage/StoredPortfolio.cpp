/*
 * A portfolio whose transaction ledger is loaded from its stored manager on first read and then
 * kept. After loading, its year-end snapshots are aligned to the manager's calendar. If loading
 * fails, it keeps an empty ledger, prints a diagnostic line naming the error's kind, and stores
 * the reason the user reads. That stored reason then blocks setTransactions and
 * modifyTransactions. A replacement ledger is announced to the manager before it takes the loaded
 * one's place.
 */
#include "StoredPortfolio.h"

#include "DescribedError.h"
#include "JsonError.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransaction.h"
#include "QuotedText.h"
#include "SQLiteError.h"
#include "StoredPortfolioManager.h"

#include <array>
#include <exception>
#include <iostream>
#include <utility>

namespace quorvel {

namespace {

// The text on one line of its own, in straight quotes.
QString quoted(const QString& text)
{
    return QLatin1Char('"') + visibleText(text) + QLatin1Char('"');
}

// A ledger error as a diagnostic line shows it: its case and reason
// (ledgerInconsistency("The portfolio database “…” holds a transaction (row 5 of transactions) of …")).
QString diagnosticText(const PortfolioManagerError& error)
{
    // In the order of PortfolioManagerError::Case.
    static const std::array<const char*, 13> caseNames = {"insufficientCash",
                                                          "insufficientShares",
                                                          "incompleteSplit",
                                                          "incompleteYield",
                                                          "invalidSettlementDate",
                                                          "invalidCashDenomination",
                                                          "ledgerInconsistency",
                                                          "invalidPortfolio",
                                                          "invalidOrderType",
                                                          "unknownCurrency",
                                                          "violatesExistingTransaction",
                                                          "foreignExchangeRateMissing",
                                                          "dateOutOfRange"};
    // Adding a case to the variant without naming it here stops compilation; the names' order
    // still has to be kept by hand.
    static_assert(std::variant_size_v<PortfolioManagerError::Case> == caseNames.size());
    QString payload;
    // Ledger and portfolio errors show their stored reason, an unknown currency shows its number,
    // and any other case shows its quoted description.
    if (const auto* inconsistency = error.as<PortfolioManagerError::LedgerInconsistency>())
        payload = quoted(inconsistency->reason);
    else if (const auto* invalid = error.as<PortfolioManagerError::InvalidPortfolio>())
        payload = quoted(invalid->reason);
    else if (const auto* unknown = error.as<PortfolioManagerError::UnknownCurrency>())
        payload = QString::number(unknown->number);
    else
        payload = quoted(error.errorDescription());
    // The variant's index picks the name, e.g. a LedgerInconsistency gives
    // ledgerInconsistency("…").
    return QString::fromLatin1(caseNames[error.errorCase().index()]) + QLatin1Char('(') + payload + QLatin1Char(')');
}

// A database error as a diagnostic line shows it, with SQLite's code.
QString diagnosticText(const SQLiteError& error)
{
    // Shows the numeric code first, then the quoted message, e.g. SQLiteError(<code>,
    // "<message>").
    return QStringLiteral("SQLiteError(%1, %2)").arg(error.code()).arg(quoted(error.message()));
}

} // namespace

StoredPortfolio::StoredPortfolio(std::weak_ptr<StoredPortfolioManager> manager, Currency primaryCurrency,
                                 int64_t portfolioId)
    : Portfolio(manager, std::move(primaryCurrency)), portfolioId(portfolioId), dateCreated(Date::now()),
      m_storedManager(std::move(manager))
{
}

StoredPortfolio::~StoredPortfolio() = default;

const Portfolio::TransactionList& StoredPortfolio::transactions() const
{
    // The cache is kept even when it is the empty ledger left by a failure, so a load is tried
    // once only.
    if (m_storedTransactions)
        return *m_storedTransactions;
    const auto storedManager = m_storedManager.lock();
    // Without a manager the ledger is empty but no failure is recorded, so the portfolio can still
    // be changed.
    if (!storedManager) {
        m_storedTransactions.emplace();
        return *m_storedTransactions;
    }
    // The diagnostic line names the error's kind; the portfolio keeps the text the user reads.
    const auto failed = [this](const QString& diagnostic, QString reason) {
        std::cout << "Stored portfolio failed to load transactions: " << diagnostic.toStdString() << std::endl;
        m_ledgerLoadFailure = std::move(reason);
        m_storedTransactions.emplace();
    };
    try {
        // If the alignment throws after this assignment, failed() empties the loaded ledger again
        // through emplace.
        m_storedTransactions = storedManager->loadTransactions(*this);
        // Completing the portfolio's loaded state: its year-end snapshots must match its manager's calendar
        // before anything replays the ledger from them.
        storedManager->alignYearEndSnapshots(*m_storedTransactions,
                                             const_cast<StoredPortfolio*>(this)->snapshotsByYear);
    } catch (const PortfolioManagerError& error) {
        failed(diagnosticText(error), error.errorDescription());
    } catch (const SQLiteError& error) {
        failed(diagnosticText(error), error.message());
    } catch (const JsonError& error) {
        failed(visibleText(error.message()), error.message());
    } catch (const std::exception& error) {
        failed(visibleText(describeError(error)), describeError(error));
    }
    // Always holds a ledger at this point: loaded, or empty after a failure or without a manager.
    return *m_storedTransactions;
}

void StoredPortfolio::setTransactions(TransactionList transactions)
{
    // Checked before the manager is told, so a ledger that failed to load is neither announced nor
    // replaced.
    requireChangeableLedger();
    // The manager hears of a replacement only when a ledger was already loaded.
    if (m_storedTransactions)
        if (const auto storedManager = m_storedManager.lock())
            storedManager->ledgerWillBeReplaced(*this, *m_storedTransactions);
    m_storedTransactions = std::move(transactions);
}

void StoredPortfolio::modifyTransactions(const std::function<void(TransactionList&)>& modify)
{
    // Forces the load first, so a load failure is recorded before the check and the ledger exists
    // when modify runs.
    transactions();
    requireChangeableLedger();
    modify(*m_storedTransactions);
}

void StoredPortfolio::requireChangeableLedger() const
{
    // The user's message ends with the reason the load failed, taken from the stored failure text.
    if (m_ledgerLoadFailure)
        throw PortfolioManagerError::ledgerInconsistency(
            QStringLiteral("The stored transactions of this portfolio could not be loaded, so it cannot be changed: ") +
            *m_ledgerLoadFailure);
}

} // namespace quorvel
