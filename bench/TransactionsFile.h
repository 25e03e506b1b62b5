#pragma once
// A transactions file as an investor's broker writes one, made from a recalculated ledger for the import
// benchmarks: a header row, then one comma-separated line per entry, in one of two layouts.
#include "BasicTransaction.h"
#include "Calendar.h"
#include "Currency.h"
#include "CurrencyAmount.h"
#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioTransaction.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace quorvel::bench {

// How the columns of a file are laid out.
enum class TransactionsFileLayout {
    // Type, trade date, settlement date (year-month-day), symbol, shares, net shares, cash amount, currency,
    // equivalent amount, cost base added, note.
    full,
    // As a broker's statement lists them: date (month/day/year, trades settling on it), type (fees and credits
    // for cash adjustments), symbol, shares, net shares, cash amount, currency (none for the portfolio's own),
    // equivalent amount, cost base added, note. Its ledger's records must trade on their settlement dates.
    compact,
};

// The importer's field of each column of the file.
inline QStringList transactionsFileFieldOrder(TransactionsFileLayout layout)
{
    if (layout == TransactionsFileLayout::compact)
        return {"tradeDate",  "type",         "symbol",           "numberOfShares", "sharesNet",
                "cashAmount", "cashCurrency", "equivalentAmount", "costBaseAdded",  "note"};
    return {"type",         "tradeDate",        "settlementDate", "symbol", "numberOfShares", "sharesNet", "cashAmount",
            "cashCurrency", "equivalentAmount", "costBaseAdded",  "note"};
}

inline QString dayText(Date date, TransactionsFileLayout layout)
{
    const DateComponents day = Calendar().components(date);
    if (layout == TransactionsFileLayout::compact)
        return QStringLiteral("%1/%2/%3").arg(*day.month).arg(*day.day).arg(*day.year);
    return QStringLiteral("%1-%2-%3")
        .arg(*day.year, 4, 10, QLatin1Char('0'))
        .arg(*day.month, 2, 10, QLatin1Char('0'))
        .arg(*day.day, 2, 10, QLatin1Char('0'));
}

// One line of the file for an entry of a recalculated ledger (a yield states the shares its entry held), without
// its line break. Symbols get `symbolPrefix` in front, so that a file can trade equities a ledger does not.
inline QString transactionsFileLine(const PortfolioTransaction& entry, const Currency& primary,
                                    TransactionsFileLayout layout, const QString& symbolPrefix = {})
{
    using YieldType = BasicTransaction::Kind::Yield::YieldType;
    const bool compact = layout == TransactionsFileLayout::compact;
    const BasicTransaction& record = entry.basic;
    QString type, symbol, shares, sharesNet, cash, currency, equivalent, costBase;
    const auto symbolOf = [&](const std::shared_ptr<EquityInfo>& equity) { return symbolPrefix + equity->symbol(); };
    const auto equivalentOf = [&](const CurrencyAmount& amount, const Decimal& value) {
        return amount.currency == primary ? QString() : value.toString();
    };
    const auto currencyOf = [&](const CurrencyAmount& amount) {
        return compact && amount.currency == primary ? QString() : amount.currency.code;
    };
    if (const auto* trade = record.kind.trade()) {
        type = trade->sharesAdded.isNegative() ? "sell" : "buy";
        symbol = symbolOf(trade->equity);
        shares = trade->sharesAdded.abs().toString();
        cash = trade->cashDisposed.amount.abs().toString();
        currency = currencyOf(trade->cashDisposed);
        equivalent = equivalentOf(trade->cashDisposed, trade->equivalentCashDisposed.abs());
    } else if (const auto* split = record.kind.split()) {
        type = "split";
        symbol = symbolOf(split->equity);
        shares = split->priorShares.toString();
        sharesNet = split->netShares.toString();
    } else if (const auto* journal = record.kind.journaledShares()) {
        type = "journal";
        symbol = symbolOf(journal->equity);
        shares = journal->sharesAdded.toString();
        if (journal->costBaseAdded)
            costBase = journal->costBaseAdded->toString();
    } else if (const auto* yield = record.kind.yield()) {
        type = yield->type == YieldType::dividend                 ? "dividend"
               : yield->type == YieldType::capitalGainsDividend   ? "cap. gains dividend"
               : yield->type == YieldType::reinvestedDistribution ? "reinvested distribution"
                                                                  : "return of capital";
        symbol = symbolOf(yield->equity);
        sharesNet = entry.sharesNet ? entry.sharesNet->toString() : QString();
        cash = yield->netAmount.amount.toString();
        currency = currencyOf(yield->netAmount);
        equivalent = equivalentOf(yield->netAmount, yield->equivalentNetAmount);
    } else if (const auto* transfer = record.kind.transferAmount()) {
        type = "transfer";
        cash = transfer->amount.toString();
        currency = currencyOf(*transfer);
    } else if (const auto* adjustment = record.kind.cashAdjustmentAmount()) {
        type = !compact ? "cash adjustment" : adjustment->amount.isNegative() ? "fees" : "credit";
        cash = compact ? adjustment->amount.abs().toString() : adjustment->amount.toString();
        currency = currencyOf(*adjustment);
    }
    const QString note = record.note.value_or(QString());
    if (compact)
        return QStringList{dayText(record.settlementDate, layout),
                           type,
                           symbol,
                           shares,
                           sharesNet,
                           cash,
                           currency,
                           equivalent,
                           costBase,
                           note}
            .join(QLatin1Char(','));
    return QStringList{type,
                       dayText(record.tradeDate, layout),
                       dayText(record.settlementDate, layout),
                       symbol,
                       shares,
                       sharesNet,
                       cash,
                       currency,
                       equivalent,
                       costBase,
                       note}
        .join(QLatin1Char(','));
}

// Writes the file of the portfolio's entries at the path, a header row first; its size in bytes.
inline qint64 writeTransactionsFile(const QString& path, const Portfolio& portfolio, TransactionsFileLayout layout,
                                    const QString& symbolPrefix = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the transactions file");
    QByteArray text = layout == TransactionsFileLayout::compact
                          ? "Date,Type,Symbol,Shares,Net,Amount,Currency,Equivalent,Cost,Description\n"
                          : "Type,Trade,Settled,Symbol,Shares,Net,Cash,Currency,Equivalent,Cost,Note\n";
    for (const auto& entry : portfolio.transactions()) {
        text += transactionsFileLine(*entry, portfolio.primaryCurrency, layout, symbolPrefix).toUtf8();
        text += '\n';
        // Written as it goes: the text of a million lines need not be held at once.
        if (text.size() > (1 << 20)) {
            if (file.write(text) != text.size())
                throw std::runtime_error("cannot write the transactions file");
            text.clear();
        }
    }
    if (file.write(text) != text.size())
        throw std::runtime_error("cannot write the transactions file");
    return file.size();
}

// The file keeps the cost base added by journaled shares as an amount, which reads back as none for shares
// leaving (their cost base falls in proportion) and as 0 for shares coming in without one.
inline BasicTransaction asStored(BasicTransaction record)
{
    if (auto* journal = record.kind.journaledShares()) {
        if (journal->sharesAdded.isNegative())
            journal->costBaseAdded.reset();
        else if (!journal->costBaseAdded)
            journal->costBaseAdded = Decimal();
    }
    return record;
}

// What differs between two ledgers (records in order, computed values, year-end snapshots); empty when nothing.
inline QString ledgerDifference(const Portfolio& made, const Portfolio& expected)
{
    const auto& entries = made.transactions();
    const auto& expectedEntries = expected.transactions();
    if (entries.size() != expectedEntries.size())
        return QStringLiteral("%1 entries instead of %2").arg(entries.size()).arg(expectedEntries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& a = *entries[i];
        const auto& b = *expectedEntries[i];
        if (!(asStored(a.basic) == asStored(b.basic)) || a.cashNet != b.cashNet || a.sharesNet != b.sharesNet ||
            a.costBasePrior != b.costBasePrior)
            return QStringLiteral("entry %1: %2 instead of %3").arg(i).arg(a.description(), b.description());
    }
    if (made.snapshotsByYear != expected.snapshotsByYear)
        return QStringLiteral("the year-end snapshots");
    return {};
}

} // namespace quorvel::bench
