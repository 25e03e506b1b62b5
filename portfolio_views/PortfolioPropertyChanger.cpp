/*
 * Turns a requested name and pair of ledger settings into a change of a portfolio. setProperties
 * first checks the existing transactions against any setting being turned off and throws Error,
 * naming the first entry that blocks it. It then writes the new values, replays the ledger when
 * cash accounting changed, and asks the manager to update the portfolio. If either step throws, it
 * puts the old values back before rethrowing. Error builds its message from the blocking entry,
 * using helpers that format its settlement date and its negative amount.
 */
#include "PortfolioPropertyChanger.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "DateFormatter.h"
#include "DecimalNumberFormatter.h"
#include "PortfolioManager.h"
#include "QuotedText.h"
#include "UndoManager.h"

namespace quorvel {

namespace {

using Kind = BasicTransaction::Kind;

// Uses the manager's calendar when the portfolio and its manager are both still alive; otherwise
// the formatter keeps its own default calendar.
QString settlementText(const PortfolioTransaction& transaction)
{
    DateFormatter formatter;
    if (const auto portfolio = transaction.portfolio.lock()) {
        if (const auto manager = portfolio->manager.lock())
            formatter.setCalendar(manager->calendar());
    }
    formatter.setDateStyle(DateFormatter::Style::mediumStyle);
    formatter.setTimeStyle(DateFormatter::Style::none);
    return formatter.stringFromDate(transaction.settlementDate());
}

// Reports the cash shortfall first and the share shortfall second. Any case neither branch covers
// gives "unknown".
QString negativeBalanceText(const PortfolioTransaction& transaction)
{
    const Kind& kind = transaction.basic.kind;
    if (transaction.cashNet && transaction.cashNet->isNegative()) {
        if (const std::optional<Currency> currency = kind.cashCurrency()) {
            const auto formatter =
                DecimalNumberFormatter::currencyAccounting(currency->code, currency->minorUnits, currency->minorUnits);
            return formatter.stringFromNumber(*transaction.cashNet).value_or(transaction.cashNet->toString());
        }
    }
    if (transaction.sharesNet && transaction.sharesNet->isNegative()) {
        if (const auto equity = kind.equity())
            return transaction.sharesNet->toString() + QStringLiteral(" shares of ") + visibleText(equity->symbol());
    }
    return QStringLiteral("unknown");
}

// An absent value counts as not below zero.
bool isBelowZero(const std::optional<Decimal>& value)
{
    return value && value->isNegative();
}

} // namespace

// m_what is built from errorDescription() inside the initializer list. This works only because
// m_case and m_transaction are declared, and so initialized, before m_what.
PortfolioPropertyChanger::Error::Error(Case errorCase, std::shared_ptr<PortfolioTransaction> transaction)
    : m_case(errorCase), m_transaction(std::move(transaction)), m_what(errorDescription().toStdString())
{
}

QString PortfolioPropertyChanger::Error::errorDescription() const
{
    if (!m_transaction)
        return {};
    const QString date = settlementText(*m_transaction);
    if (m_case == Case::existingNegativeBalanceTransaction)
        return QStringLiteral("A transaction settled on ") + date + QStringLiteral(" has a negative balance of ") +
               negativeBalanceText(*m_transaction) + QStringLiteral(".");
    const CurrencyAmount* amount = m_transaction->basic.kind.transferAmount();
    if (!amount)
        return {};
    // A zero or positive transfer reads as a deposit.
    if (!amount->amount.isNegative())
        return QStringLiteral("A deposit of ") + amount->description() + QStringLiteral(" exists on ") + date +
               QStringLiteral(".");
    // The negative amount is negated for the message, so a transfer of −100 reads as "A withdrawal
    // of 100 …".
    const CurrencyAmount withdrawn{amount->currency, -amount->amount};
    return QStringLiteral("A withdrawal of ") + withdrawn.description() + QStringLiteral(" exists on ") + date +
           QStringLiteral(".");
}

QString PortfolioPropertyChanger::Error::recoverySuggestion() const
{
    if (m_case == Case::existingNegativeBalanceTransaction)
        return QStringLiteral("Ensure that all existing transactions balance in order to change this setting.");
    return QStringLiteral("First remove all deposit and withdrawal transactions in order to change this setting.");
}

const char* PortfolioPropertyChanger::Error::what() const noexcept
{
    return m_what.c_str();
}

PortfolioPropertyChanger::Properties PortfolioPropertyChanger::properties(const Portfolio& portfolio)
{
    return Properties{portfolio.name, portfolio.allowsNegativeBalances, portfolio.usesCashAccounts};
}

void PortfolioPropertyChanger::setProperties(const Properties& properties, const std::shared_ptr<Portfolio>& portfolio,
                                             UndoManager* undoManager)
{
    // The checks below throw before anything is written, so an Error leaves the portfolio exactly
    // as it was.
    const Properties old = PortfolioPropertyChanger::properties(*portfolio);

    if (old.allowsNegativeBalances && !properties.allowsNegativeBalances) {
        for (const auto& transaction : portfolio->transactions()) {
            if (isBelowZero(transaction->cashNet) || isBelowZero(transaction->sharesNet))
                throw Error(Error::Case::existingNegativeBalanceTransaction, transaction);
        }
    }
    if (old.usesCashAccounts && !properties.usesCashAccounts) {
        for (const auto& transaction : portfolio->transactions()) {
            if (transaction->basic.kind.transferAmount())
                throw Error(Error::Case::existingTransferTransaction, transaction);
        }
    }

    auto apply = [&portfolio](const Properties& values) {
        portfolio->name = values.name;
        portfolio->allowsNegativeBalances = values.allowsNegativeBalances;
        portfolio->usesCashAccounts = values.usesCashAccounts;
    };
    apply(properties);
    const bool cashAccountingChanged = old.usesCashAccounts != properties.usesCashAccounts;
    bool replayed = false;
    try {
        if (const auto manager = portfolio->manager.lock()) {
            if (cashAccountingChanged) {
                // Replays the whole ledger from its first entry, because every running cash value
                // depends on whether cash accounts are used.
                manager->recalculateTransactions(0, portfolio);
                replayed = true;
            }
            manager->updatePortfolio(portfolio);
        }
    } catch (...) {
        apply(old);
        // The ledger was replayed with the new cash accounting: replay it again with the old one, so that its
        // running values match the settings it keeps.
        if (replayed) {
            // A failure of this second replay is swallowed so that the original error is the one
            // rethrown.
            if (const auto manager = portfolio->manager.lock()) {
                try {
                    manager->recalculateTransactions(0, portfolio);
                } catch (...) {
                }
            }
        }
        throw;
    }

    if (undoManager) {
        std::weak_ptr<Portfolio> weakPortfolio = portfolio;
        // Captures the old values and a weak pointer. An undo that runs after the portfolio is
        // gone does nothing. The undo calls setProperties again, which registers the reverse
        // change, and that reverse change serves as the redo.
        undoManager->registerUndo(portfolio.get(), [old, weakPortfolio, undoManager] {
            if (const auto portfolio = weakPortfolio.lock())
                PortfolioPropertyChanger().setProperties(old, portfolio, undoManager);
        });
    }
}

} // namespace quorvel
