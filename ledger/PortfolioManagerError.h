#pragma once

#include "DescribedError.h"
#include "BasicTransaction.h"
#include "Currency.h"
#include "Date.h"
#include "Decimal.h"
#include "PortfolioManager.h"
#include "PortfolioTransaction.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QString>

namespace quorvel {

// The ledger's one error type: refusals of a change, inconsistencies found in a ledger or its store, and the
// manager's complaints about unknown portfolios and entries. It carries the data of the refusal (entries by
// reference) and builds the message the user reads when asked.
class PortfolioManagerError : public std::exception, public DescribedError {
public:
    struct InsufficientCash {
        std::shared_ptr<PortfolioTransaction> transaction;
        Decimal need; // cash required
        Decimal have; // cash on hand
    };
    struct InsufficientShares {
        std::shared_ptr<PortfolioTransaction> transaction;
        Decimal need;
        Decimal have;
    };
    struct IncompleteSplit {
        std::shared_ptr<PortfolioTransaction> transaction;
        Decimal need; // shares the split expects
        Decimal have; // shares held
    };
    struct IncompleteYield {
        std::shared_ptr<PortfolioTransaction> transaction;
        BasicTransaction::Kind::Yield yield;
        Decimal have;
    };
    struct InvalidSettlementDate {
        Date settlementDate;
        Date tradeDate;
    };
    struct InvalidCashDenomination {
        Decimal amount;
        Currency currency;
    };
    struct LedgerInconsistency {
        QString reason;
    };
    struct InvalidPortfolio {
        QString reason;
    };
    struct InvalidOrderType {
        PortfolioManager::Order order;
    };
    struct UnknownCurrency {
        int64_t number = 0; // the ISO 4217 numeric code
    };
    struct ViolatesExistingTransaction {
        std::shared_ptr<PortfolioTransaction> existing;       // the entry the change would break
        std::shared_ptr<const PortfolioManagerError> because; // what the recalculation said about it
    };
    struct ForeignExchangeRateMissing {
        Currency currency;
    };
    // A trade or settlement date outside RecordableYears.
    struct DateOutOfRange {
        Date date;
    };

    // Alternatives in declaration order of the cases.
    using Case =
        std::variant<InsufficientCash, InsufficientShares, IncompleteSplit, IncompleteYield, InvalidSettlementDate,
                     InvalidCashDenomination, LedgerInconsistency, InvalidPortfolio, InvalidOrderType, UnknownCurrency,
                     ViolatesExistingTransaction, ForeignExchangeRateMissing, DateOutOfRange>;

    explicit PortfolioManagerError(Case errorCase);

    static PortfolioManagerError insufficientCash(std::shared_ptr<PortfolioTransaction> transaction, Decimal need,
                                                  Decimal have);
    static PortfolioManagerError insufficientShares(std::shared_ptr<PortfolioTransaction> transaction, Decimal need,
                                                    Decimal have);
    static PortfolioManagerError incompleteSplit(std::shared_ptr<PortfolioTransaction> transaction, Decimal need,
                                                 Decimal have);
    static PortfolioManagerError incompleteYield(std::shared_ptr<PortfolioTransaction> transaction,
                                                 BasicTransaction::Kind::Yield yield, Decimal have);
    static PortfolioManagerError invalidSettlementDate(Date settlementDate, Date tradeDate);
    static PortfolioManagerError invalidCashDenomination(Decimal amount, Currency currency);
    static PortfolioManagerError ledgerInconsistency(QString reason);
    static PortfolioManagerError invalidPortfolio(QString reason);
    static PortfolioManagerError invalidOrderType(PortfolioManager::Order order);
    static PortfolioManagerError unknownCurrency(int64_t number);
    static PortfolioManagerError violatesExistingTransaction(std::shared_ptr<PortfolioTransaction> existing,
                                                             PortfolioManagerError because);
    static PortfolioManagerError foreignExchangeRateMissing(Currency currency);
    static PortfolioManagerError dateOutOfRange(Date date);

    const Case& errorCase() const noexcept { return m_case; }
    // The payload when the error is that case, null otherwise.
    template <typename T> const T* as() const noexcept { return std::get_if<T>(&m_case); }

    // The message the user reads, built from the payload now (never empty).
    QString errorDescription() const;
    // For violatesExistingTransaction the message of the error it wraps; nothing for every other case.
    std::optional<QString> recoverySuggestion() const;
    // errorDescription() in UTF-8.
    const char* what() const noexcept override;
    QString wholeDescription() const override { return errorDescription(); }

private:
    Case m_case;
    mutable std::string m_what;
};

} // namespace quorvel
