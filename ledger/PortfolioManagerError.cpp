/*
 * Represents each portfolio manager failure as one case of a variant and turns that case into text
 * for the user. Each static factory packs its arguments into a case struct and passes it to the
 * constructor. errorDescription visits the stored case and builds the matching message, using the
 * helpers in the anonymous namespace to format money, share counts, symbols and dates.
 * recoverySuggestion reports the nested cause of a violated existing transaction. what() builds
 * the description once and keeps it in m_what.
 */
#include "PortfolioManagerError.h"

#include "DateFormatter.h"
#include "DecimalNumberFormatter.h"
#include "Overloaded.h"
#include "Portfolio.h"
#include "QuotedText.h"
#include "RecordableYears.h"

#include <utility>

namespace quorvel {

namespace {

// Keeps a number and the word after it on one line.
const QChar kNoBreakSpace(0x00A0);

// Plain decimal text with no currency or grouping; used for share counts and as the money text
// when no currency is known.
QString numberText(const Decimal& value)
{
    return value.toString();
}

// The formatter of money in messages: accounting style with exactly the currency's minor units.
DecimalNumberFormatter moneyFormatter(const Currency& currency)
{
    return DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, currency.minorUnits);
}

QString formatted(const DecimalNumberFormatter& formatter, const Decimal& value)
{
    // Falls back to the plain decimal text when the formatter yields no string, so a message never
    // loses its number.
    return formatter.stringFromNumber(value).value_or(value.toString());
}

// The symbol of the equity as a message shows it, or the word "equity" when there is none.
QString symbolText(const std::shared_ptr<EquityInfo>& equity)
{
    return equity ? visibleText(equity->symbol()) : QStringLiteral("equity");
}

// The symbol of the record's equity, or the word "equity" for kinds that name none.
QString recordSymbol(const BasicTransaction& record)
{
    // kind.equity() is null for kinds that involve no equity, which symbolText turns into the word
    // "equity".
    return symbolText(record.kind.equity());
}

QString yieldTypeText(BasicTransaction::Kind::Yield::YieldType type)
{
    using YieldType = BasicTransaction::Kind::Yield::YieldType;
    switch (type) {
    case YieldType::dividend:
        return QStringLiteral("dividend");
    case YieldType::capitalGainsDividend:
        return QStringLiteral("capital gains dividend");
    case YieldType::reinvestedDistribution:
        return QStringLiteral("reinvested distribution");
    case YieldType::returnOfCapital:
        return QStringLiteral("return of capital");
    }
    // Reached only when the value matches none of the enumerators; the empty string leaves a gap
    // in the sentence rather than failing.
    return {};
}

QString insufficientCashText(const PortfolioManagerError::InsufficientCash& error)
{
    QString need = numberText(error.need);
    QString have = numberText(error.have);
    // Both amounts start as plain numbers and are reformatted as money only when there is a
    // transaction and its kind names a cash currency.
    if (error.transaction) {
        if (const auto currency = error.transaction->basic.kind.cashCurrency()) {
            const auto formatter = moneyFormatter(*currency);
            need = formatted(formatter, error.need);
            have = formatted(formatter, error.have);
        }
    }
    return QStringLiteral("Insufficient cash. The transaction requires ") + need + QStringLiteral(" but only ") + have +
           QStringLiteral(" is on hand.");
}

QString symbolOf(const std::shared_ptr<PortfolioTransaction>& transaction)
{
    // A null transaction gives the same "equity" fallback as a record whose kind names no equity.
    return transaction ? recordSymbol(transaction->basic) : QStringLiteral("equity");
}

QString cashDenominationText(const PortfolioManagerError::InvalidCashDenomination& error)
{
    auto formatter = moneyFormatter(error.currency);
    // Lifting the maximum to 20 fraction digits lets the offending amount show its extra
    // precision, which the minor-unit formatter would otherwise round away and hide.
    formatter.setMaximumFractionDigits(20);
    // Suggested amount at the currency's precision, rounding ties to even: with 2 minor units,
    // 1.005 becomes 1.00 and 1.015 becomes 1.02.
    const Decimal rounded =
        error.amount.rounded(static_cast<int>(error.currency.minorUnits), Decimal::RoundingMode::halfEven);
    return QStringLiteral("The cash amount ") + formatted(formatter, error.amount) +
           QStringLiteral(" is of a greater precision than can be traded. (Round to ") + formatted(formatter, rounded) +
           QStringLiteral("?)");
}

// Medium date style in the time zone of the calendar of the manager that keeps the entry, or the
// system's zone when the entry has no portfolio or the portfolio no manager.
QString settlementDateText(const std::shared_ptr<PortfolioTransaction>& entry)
{
    Calendar calendar;
    // Portfolio and manager are weak references; if either has expired, the default calendar stays
    // in use.
    if (entry) {
        if (const auto portfolio = entry->portfolio.lock())
            if (const auto manager = portfolio->manager.lock())
                calendar = manager->calendar();
    }
    DateFormatter formatter(calendar);
    formatter.setDateStyle(DateFormatter::Style::mediumStyle);
    formatter.setTimeStyle(DateFormatter::Style::none);
    // A null entry gives an empty date rather than formatting a date it does not have.
    return entry ? formatter.stringFromDate(entry->settlementDate()) : QString();
}

} // namespace

// Every factory below builds its case struct and hands it here, so m_case always holds exactly one
// case.
PortfolioManagerError::PortfolioManagerError(Case errorCase) : m_case(std::move(errorCase)) {}

PortfolioManagerError PortfolioManagerError::insufficientCash(std::shared_ptr<PortfolioTransaction> transaction,
                                                              Decimal need, Decimal have)
{
    return PortfolioManagerError(InsufficientCash{std::move(transaction), need, have});
}

PortfolioManagerError PortfolioManagerError::insufficientShares(std::shared_ptr<PortfolioTransaction> transaction,
                                                                Decimal need, Decimal have)
{
    return PortfolioManagerError(InsufficientShares{std::move(transaction), need, have});
}

PortfolioManagerError PortfolioManagerError::incompleteSplit(std::shared_ptr<PortfolioTransaction> transaction,
                                                             Decimal need, Decimal have)
{
    return PortfolioManagerError(IncompleteSplit{std::move(transaction), need, have});
}

PortfolioManagerError PortfolioManagerError::incompleteYield(std::shared_ptr<PortfolioTransaction> transaction,
                                                             BasicTransaction::Kind::Yield yield, Decimal have)
{
    // The yield is moved in because the message later reads its type, equity and net shares.
    return PortfolioManagerError(IncompleteYield{std::move(transaction), std::move(yield), have});
}

PortfolioManagerError PortfolioManagerError::invalidSettlementDate(Date settlementDate, Date tradeDate)
{
    return PortfolioManagerError(InvalidSettlementDate{settlementDate, tradeDate});
}

PortfolioManagerError PortfolioManagerError::invalidCashDenomination(Decimal amount, Currency currency)
{
    return PortfolioManagerError(InvalidCashDenomination{amount, std::move(currency)});
}

PortfolioManagerError PortfolioManagerError::ledgerInconsistency(QString reason)
{
    return PortfolioManagerError(LedgerInconsistency{std::move(reason)});
}

PortfolioManagerError PortfolioManagerError::invalidPortfolio(QString reason)
{
    return PortfolioManagerError(InvalidPortfolio{std::move(reason)});
}

PortfolioManagerError PortfolioManagerError::invalidOrderType(PortfolioManager::Order order)
{
    return PortfolioManagerError(InvalidOrderType{std::move(order)});
}

PortfolioManagerError PortfolioManagerError::unknownCurrency(int64_t number)
{
    return PortfolioManagerError(UnknownCurrency{number});
}

PortfolioManagerError PortfolioManagerError::violatesExistingTransaction(std::shared_ptr<PortfolioTransaction> existing,
                                                                         PortfolioManagerError because)
{
    // The cause is stored behind a shared pointer to const because a variant case cannot hold its
    // own enclosing type by value; copies of the error share the same cause.
    return PortfolioManagerError(ViolatesExistingTransaction{
        std::move(existing), std::make_shared<const PortfolioManagerError>(std::move(because))});
}

PortfolioManagerError PortfolioManagerError::foreignExchangeRateMissing(Currency currency)
{
    return PortfolioManagerError(ForeignExchangeRateMissing{std::move(currency)});
}

PortfolioManagerError PortfolioManagerError::dateOutOfRange(Date date)
{
    return PortfolioManagerError(DateOutOfRange{date});
}

QString PortfolioManagerError::errorDescription() const
{
    // Overloaded gives one lambda per case, so std::visit fails to compile if a case is added to
    // the variant without a lambda here.
    return std::visit(
        Overloaded{
            [](const InsufficientCash& e) { return insufficientCashText(e); },
            [](const InsufficientShares& e) {
                // The no-break space keeps the count and "shares" together, e.g. "Insufficient
                // shares. The transaction requires 10 shares of … but 4 are held."
                return QStringLiteral("Insufficient shares. The transaction requires ") + numberText(e.need) +
                       kNoBreakSpace + QStringLiteral("shares of ") + symbolOf(e.transaction) +
                       QStringLiteral(" but ") + numberText(e.have) + QStringLiteral(" are held.");
            },
            [](const IncompleteSplit& e) {
                return QStringLiteral("Expecting to split ") + numberText(e.need) + kNoBreakSpace +
                       QStringLiteral("shares of ") + symbolOf(e.transaction) + QStringLiteral(" but ") +
                       numberText(e.have) + QStringLiteral(" are held.");
            },
            [](const IncompleteYield& e) {
                // The yield's own equity is used here, not the transaction's, so the symbol comes
                // from the declared yield.
                const QString symbol = symbolText(e.yield.equity);
                // An absent netShares is printed as a default Decimal.
                return QStringLiteral("The transaction declares a ") + yieldTypeText(e.yield.type) +
                       QStringLiteral(" from ") + numberText(e.yield.netShares.value_or(Decimal())) + kNoBreakSpace +
                       QStringLiteral("shares of ") + symbol + QStringLiteral(" but ") + numberText(e.have) +
                       QStringLiteral(" are held.");
            },
            [](const InvalidSettlementDate&) {
                return QStringLiteral("The settlement date must be equal to or later than the trade date.");
            },
            [](const InvalidCashDenomination& e) { return cashDenominationText(e); },
            [](const LedgerInconsistency& e) { return e.reason; },
            [](const InvalidPortfolio& e) { return e.reason; },
            [](const InvalidOrderType& e) {
                return e.order.displayName() + QStringLiteral(" orders are not supported by this provider.");
            },
            [](const UnknownCurrency& e) {
                // The number is quoted so an unexpected value stands out, e.g. Currency number
                // "999" is not recognized.
                return QStringLiteral("Currency number \"") + QString::number(e.number) +
                       QStringLiteral("\" is not recognized.");
            },
            [](const ViolatesExistingTransaction& e) {
                // Names the existing transaction by its settlement date; the underlying cause is
                // given separately by recoverySuggestion.
                return QStringLiteral("This change would violate a transaction settled on ") +
                       settlementDateText(e.existing) + QStringLiteral(".");
            },
            [](const ForeignExchangeRateMissing& e) {
                return QStringLiteral("Foreign exchange rate is missing for ") + e.currency.code + QStringLiteral(".");
            },
            [](const DateOutOfRange& e) {
                // Uses a default Calendar because the error holds no portfolio from which to take
                // the manager's calendar.
                return QStringLiteral("The date ") + RecordableYears::dateText(e.date, Calendar()) +
                       QStringLiteral(" is not within ") + RecordableYears::description() + QStringLiteral(".");
            },
        },
        m_case);
}

std::optional<QString> PortfolioManagerError::recoverySuggestion() const
{
    // Only a violation that carries a cause yields a suggestion; every other case, and a violation
    // without a cause, gives none.
    if (const auto* violation = as<ViolatesExistingTransaction>(); violation && violation->because)
        return violation->because->errorDescription();
    return std::nullopt;
}

const char* PortfolioManagerError::what() const noexcept
{
    // Built on the first call and kept, so that the pointer stays valid as long as the error.
    try {
        // Built lazily: if the description is empty, it is rebuilt on each call instead of being
        // cached.
        if (m_what.empty())
            m_what = errorDescription().toStdString();
    } catch (...) {
        // If building the text throws, a string literal is returned, which stays valid forever;
        // the next call tries again.
        return "PortfolioManagerError";
    }
    // The pointer stays valid until the error is destroyed, because m_what is only written while
    // it is empty.
    return m_what.c_str();
}

} // namespace quorvel
