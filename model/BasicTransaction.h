#pragma once

#include "CurrencyAmount.h"
#include "Date.h"
#include "Decimal.h"
#include "EquityInfo.h"

#include <memory>
#include <optional>
#include <variant>

#include <QString>

namespace quorvel {

// One transaction as the user states it: what happened, when it was traded, when it settles, and an
// optional note. A plain value: nothing is validated here (a settlement before the trade, a trade of zero
// shares or a split of zero shares are all valid records); the ledger refuses what it cannot apply when it
// recalculates. Equities are held by reference, never copied.
struct BasicTransaction {
    // What happened, with the amounts that belong to it. Signs: positive share counts arrive, positive
    // cash amounts leave (trades) or arrive (transfers, adjustments, yields), as each payload says.
    class Kind {
    public:
        // A purchase (sharesAdded > 0) or a sale (sharesAdded < 0) of shares for cash.
        struct Trade {
            std::shared_ptr<EquityInfo> equity;
            // Cash that leaves the portfolio in the currency the trade settles in: positive for a
            // purchase, negative for a sale. Its currency is the cash balance the trade changes.
            CurrencyAmount cashDisposed;
            // cashDisposed in the portfolio's primary currency, same sign.
            Decimal equivalentCashDisposed;
            Decimal sharesAdded;

            friend bool operator==(const Trade& a, const Trade& b);
        };

        // A split, or a consolidation when netShares < priorShares.
        struct Split {
            std::shared_ptr<EquityInfo> equity;
            Decimal priorShares; // the holding before; the ledger requires it to match
            Decimal netShares;

            // "2-for-1" for 100 → 200, "1-for-10" for 1000 → 100: both counts divided by the greatest
            // common divisor of their integer parts.
            QString ratioText() const;

            friend bool operator==(const Split& a, const Split& b);
        };

        // Shares moved into (positive) or out of (negative) the portfolio without cash.
        struct JournaledShares {
            std::shared_ptr<EquityInfo> equity;
            Decimal sharesAdded;
            // Cost base arriving with the shares, in the primary currency; absent counts as zero (but
            // absent and zero are different records).
            std::optional<Decimal> costBaseAdded;

            friend bool operator==(const JournaledShares& a, const JournaledShares& b);
        };

        // A distribution paid by an equity.
        struct Yield {
            enum class YieldType { dividend, capitalGainsDividend, reinvestedDistribution, returnOfCapital };

            YieldType type = YieldType::dividend;
            std::shared_ptr<EquityInfo> equity;
            // Shares the distribution is paid on; absent means unspecified (the ledger fills in the
            // holding).
            std::optional<Decimal> netShares;
            CurrencyAmount netAmount;    // cash paid, in the currency of payment
            Decimal equivalentNetAmount; // netAmount in the primary currency

            // The label the record's text uses: "dividend", "cap. gains dividend", "reinvested distrib.",
            // "return of capital".
            static QString typeLabel(YieldType type);

            friend bool operator==(const Yield& a, const Yield& b);
        };

        enum class Case { trade, split, journaledShares, yield, transfer, cashAdjustment };

        Kind(Trade trade) : m_payload(std::move(trade)) {}
        Kind(Split split) : m_payload(std::move(split)) {}
        Kind(JournaledShares journaledShares) : m_payload(std::move(journaledShares)) {}
        Kind(Yield yield) : m_payload(std::move(yield)) {}
        // Cash deposited (amount > 0) or withdrawn (amount ≤ 0, its magnitude).
        static Kind transfer(CurrencyAmount amount) { return Kind(Transfer{std::move(amount)}); }
        // Cash credited (positive) or charged (negative) inside the portfolio.
        static Kind cashAdjustment(CurrencyAmount amount) { return Kind(CashAdjustment{std::move(amount)}); }

        Case kindCase() const { return static_cast<Case>(m_payload.index()); }

        // The payload when the kind is that case, null otherwise.
        const Trade* trade() const { return std::get_if<Trade>(&m_payload); }
        Trade* trade() { return std::get_if<Trade>(&m_payload); }
        const Split* split() const { return std::get_if<Split>(&m_payload); }
        Split* split() { return std::get_if<Split>(&m_payload); }
        const JournaledShares* journaledShares() const { return std::get_if<JournaledShares>(&m_payload); }
        JournaledShares* journaledShares() { return std::get_if<JournaledShares>(&m_payload); }
        const Yield* yield() const { return std::get_if<Yield>(&m_payload); }
        Yield* yield() { return std::get_if<Yield>(&m_payload); }
        const CurrencyAmount* transferAmount() const;
        CurrencyAmount* transferAmount();
        const CurrencyAmount* cashAdjustmentAmount() const;
        CurrencyAmount* cashAdjustmentAmount();
        // The equity the kind names (traded, split, journaled or paying the yield); null for transfers and
        // cash adjustments.
        std::shared_ptr<EquityInfo> equity() const;
        // The currency of the cash the kind moves (disposed, paid, transferred or adjusted); none for splits
        // and journaled shares.
        std::optional<Currency> cashCurrency() const;

        // Same case and equal payloads (decimals by value, equities by the equity rule).
        friend bool operator==(const Kind& a, const Kind& b);

    private:
        struct Transfer {
            CurrencyAmount amount;
            friend bool operator==(const Transfer&, const Transfer&) = default;
        };
        struct CashAdjustment {
            CurrencyAmount amount;
            friend bool operator==(const CashAdjustment&, const CashAdjustment&) = default;
        };

        explicit Kind(Transfer transfer) : m_payload(std::move(transfer)) {}
        explicit Kind(CashAdjustment adjustment) : m_payload(std::move(adjustment)) {}

        // Alternatives in the order of Case.
        std::variant<Trade, Split, JournaledShares, Yield, Transfer, CashAdjustment> m_payload;
    };

    Kind kind;
    Date tradeDate;
    Date settlementDate;         // ledgers are ordered by it
    std::optional<QString> note; // an empty note and no note are different records

    // "1/2/24 (1/4/24): buy 100 @ 12.5 = USD 1250 of XYZ": trade and settlement dates in the user's short
    // date style, then the kind with plain decimal numbers and the equity's identifier. Never the note.
    QString description() const;

    friend bool operator==(const BasicTransaction& a, const BasicTransaction& b);
};

} // namespace quorvel
