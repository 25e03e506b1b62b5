#include "StoredPortfolio.h"

#include "JsonError.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransaction.h"
#include "SQLiteError.h"
#include "StoredPortfolioManager.h"

#include <array>
#include <exception>
#include <iostream>
#include <utility>

namespace quorvel {

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The error as a diagnostic line shows it: a ledger error as its case and reason
// (ledgerInconsistency("Missing common transaction data.")), a database error with SQLite's code.
QString diagnosticText(const std::exception& error)
{
    if (const auto* ledgerError = dynamic_cast<const PortfolioManagerError*>(&error)) {
        // In the order of PortfolioManagerError::Case.
        static const std::array<const char*, 12> caseNames = {"insufficientCash",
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
                                                              "foreignExchangeRateMissing"};
        static_assert(std::variant_size_v<PortfolioManagerError::Case> == caseNames.size());
        QString payload;
        if (const auto* inconsistency = ledgerError->as<PortfolioManagerError::LedgerInconsistency>())
            payload = quoted(inconsistency->reason);
        else if (const auto* invalid = ledgerError->as<PortfolioManagerError::InvalidPortfolio>())
            payload = quoted(invalid->reason);
        else if (const auto* unknown = ledgerError->as<PortfolioManagerError::UnknownCurrency>())
            payload = QString::number(unknown->number);
        else
            payload = quoted(ledgerError->errorDescription());
        return QString::fromLatin1(caseNames[ledgerError->errorCase().index()]) + QLatin1Char('(') + payload +
               QLatin1Char(')');
    }
    if (const auto* databaseError = dynamic_cast<const SQLiteError*>(&error))
        return QStringLiteral("SQLiteError(%1, %2)").arg(databaseError->code()).arg(quoted(databaseError->message()));
    return QString::fromUtf8(error.what());
}

// The error as the user reads it.
QString userText(const std::exception& error)
{
    if (const auto* ledgerError = dynamic_cast<const PortfolioManagerError*>(&error))
        return ledgerError->errorDescription();
    if (const auto* databaseError = dynamic_cast<const SQLiteError*>(&error))
        return databaseError->message();
    if (const auto* jsonError = dynamic_cast<const JsonError*>(&error))
        return jsonError->message();
    return QString::fromUtf8(error.what());
}

} // namespace

StoredPortfolio::StoredPortfolio(std::weak_ptr<PortfolioManager> manager, Currency primaryCurrency, int64_t portfolioId)
    : Portfolio(std::move(manager), std::move(primaryCurrency)), portfolioId(portfolioId), dateCreated(Date::now())
{
}

StoredPortfolio::~StoredPortfolio() = default;

const Portfolio::TransactionList& StoredPortfolio::transactions() const
{
    if (m_storedTransactions)
        return *m_storedTransactions;
    const auto storedManager = std::dynamic_pointer_cast<StoredPortfolioManager>(manager.lock());
    if (!storedManager) {
        m_storedTransactions.emplace();
        return *m_storedTransactions;
    }
    try {
        m_storedTransactions = storedManager->loadTransactions(*this);
        // Completing the portfolio's loaded state: its year-end snapshots must match its manager's calendar
        // before anything replays the ledger from them.
        storedManager->alignYearEndSnapshots(*m_storedTransactions,
                                             const_cast<StoredPortfolio*>(this)->snapshotsByYear);
    } catch (const std::exception& error) {
        std::cout << "Stored portfolio failed to load transactions: " << diagnosticText(error).toStdString()
                  << std::endl;
        m_ledgerLoadFailure = userText(error);
        m_storedTransactions.emplace();
    }
    return *m_storedTransactions;
}

void StoredPortfolio::setTransactions(TransactionList transactions)
{
    requireChangeableLedger();
    m_storedTransactions = std::move(transactions);
}

void StoredPortfolio::modifyTransactions(const std::function<void(TransactionList&)>& modify)
{
    transactions();
    requireChangeableLedger();
    modify(*m_storedTransactions);
}

void StoredPortfolio::requireChangeableLedger() const
{
    if (m_ledgerLoadFailure)
        throw PortfolioManagerError::ledgerInconsistency(
            QStringLiteral("The stored transactions of this portfolio could not be loaded, so it cannot be changed: ") +
            *m_ledgerLoadFailure);
}

} // namespace quorvel
