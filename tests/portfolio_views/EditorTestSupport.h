/*
 * Builds, inline, the pieces the editor tests share. The workspace's members are built in
 * declaration order: provider, then a manager over it, then a USD portfolio from that manager, so
 * moving one above what it uses would read a null pointer. Equities are minted through the
 * provider and held by the workspace. describe turns an order variant into flat text, so a test
 * can compare orders as strings.
 */
#pragma once

// A small in-memory workspace for the editors' tests: a quote provider that mints the equities, a portfolio
// manager with one portfolio in US dollars, and builders for records and orders.

#include "BasicTransaction.h"
#include "Calendar.h"
#include "CurrencyAmount.h"
#include "EquityInfo.h"
#include "ModelTestValues.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "QuoteProvider.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::test {

using Kind = BasicTransaction::Kind;

inline CurrencyAmount money(const char* code, std::string_view value)
{
    // Pairs a currency with a decimal parsed from text; money("USD", "250") is 250 US dollars.
    return CurrencyAmount{currency(code), dec(value)};
}

struct EditorWorkspace {
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<PortfolioManager> manager = std::make_shared<PortfolioManager>(provider);
    std::shared_ptr<Portfolio> portfolio = manager->createPortfolio(currency("USD"));
    std::vector<std::shared_ptr<EquityInfo>> equities; // kept alive: the provider holds them weakly

    std::shared_ptr<EquityInfo> equity(const char* symbol, const char* code = "USD",
                                       std::optional<std::string_view> recentPrice = std::nullopt)
    {
        // Each call appends to equities, so asking twice for a symbol keeps two references to
        // whatever the provider hands back.
        auto equity = provider->equityInfo(QString::fromLatin1(symbol));
        equity->setCurrency(currency(code));
        // The recent price is set only when given; otherwise the equity keeps whatever price the
        // provider gave it.
        if (recentPrice)
            equity->setRecentPrice(dec(*recentPrice));
        equities.push_back(equity);
        return equity;
    }

    // Records the kinds, one a day from 2 January 2024 on, through the manager.
    void record(std::vector<Kind> kinds)
    {
        std::vector<BasicTransaction> records;
        // Kinds take consecutive days from the 2nd: three kinds land on 2, 3 and 4 January.
        int64_t dayOfMonth = 2;
        for (auto& kind : kinds) {
            // The same date serves as trade day and settlement day.
            const Date date = day(2024, 1, dayOfMonth++);
            records.push_back(BasicTransaction{std::move(kind), date, date, std::nullopt});
        }
        manager->addTransactions(std::move(records), portfolio, nullptr);
    }
};

// "record trade(...)", "buy XYZ 10", "withdraw USD/840 500": an order in a form tests can compare.
inline std::string describe(const PortfolioManager::Order& order)
{
    using Order = PortfolioManager::Order;
    // Buy, Sell, Deposit and Withdraw are tried in turn; any other alternative is read as Record,
    // and std::get throws std::bad_variant_access if it is not one.
    if (const auto* buy = std::get_if<Order::Buy>(&order.value))
        return "buy " + buy->equity->symbol().toStdString() + " " + buy->numberOfShares.toStdString();
    if (const auto* sell = std::get_if<Order::Sell>(&order.value))
        return "sell " + sell->equity->symbol().toStdString() + " " + sell->numberOfShares.toStdString();
    if (const auto* deposit = std::get_if<Order::Deposit>(&order.value))
        return "deposit " + deposit->amount.currency.code.toStdString() + " " + deposit->amount.amount.toStdString();
    if (const auto* withdraw = std::get_if<Order::Withdraw>(&order.value))
        return "withdraw " + withdraw->amount.currency.code.toStdString() + " " + withdraw->amount.amount.toStdString();
    const auto& record = std::get<Order::Record>(order.value).transaction;
    const Kind& kind = record.kind;
    std::string text = "record ";
    // A trade reads "record trade <symbol> <shares> <code> <amount> eq <equivalent>"; a kind that
    // matches none of the branches leaves only "record ".
    if (const auto* trade = kind.trade())
        text += "trade " + trade->equity->symbol().toStdString() + " " + trade->sharesAdded.toStdString() + " " +
                trade->cashDisposed.currency.code.toStdString() + " " + trade->cashDisposed.amount.toStdString() +
                " eq " + trade->equivalentCashDisposed.toStdString();
    else if (const auto* split = kind.split())
        text += "split " + split->equity->symbol().toStdString() + " " + split->priorShares.toStdString() + "->" +
                split->netShares.toStdString();
    else if (const auto* journal = kind.journaledShares())
        text += "journal " + journal->equity->symbol().toStdString() + " " + journal->sharesAdded.toStdString() +
                " cb " + (journal->costBaseAdded ? journal->costBaseAdded->toStdString() : "none");
    else if (const auto* yield = kind.yield())
        text += "yield " + Kind::Yield::typeLabel(yield->type).toStdString() + " " +
                yield->equity->symbol().toStdString() + " " +
                (yield->netShares ? yield->netShares->toStdString() : "none") + " " +
                yield->netAmount.currency.code.toStdString() + " " + yield->netAmount.amount.toStdString() + " eq " +
                yield->equivalentNetAmount.toStdString();
    else if (const auto* transfer = kind.transferAmount())
        text += "transfer " + transfer->currency.code.toStdString() + " " + transfer->amount.toStdString();
    else if (const auto* adjustment = kind.cashAdjustmentAmount())
        text += "adjustment " + adjustment->currency.code.toStdString() + " " + adjustment->amount.toStdString();
    // The note, when present, follows whatever kind text was written, in single quotes.
    if (record.note)
        text += " note '" + record.note->toStdString() + "'";
    return text;
}

} // namespace quorvel::test
