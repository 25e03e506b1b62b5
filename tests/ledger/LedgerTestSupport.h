#pragma once

// Small builders for the ledger's tests: amounts, days, records and a manager with one portfolio whose
// entries the tests place directly.

#include "BasicTransaction.h"
#include "ModelTestValues.h"
#include "Calendar.h"
#include "Currency.h"
#include "CurrencyAmount.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransaction.h"
#include "QuoteProvider.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace quorvel::test {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

inline CurrencyAmount money(const char* code, std::string_view value)
{
    return CurrencyAmount{currency(code), dec(value)};
}

inline BasicTransaction record(Kind kind, Date settled, std::optional<Date> traded = std::nullopt)
{
    return BasicTransaction{std::move(kind), traded.value_or(settled), settled, std::nullopt};
}

inline Kind deposit(std::string_view amount, const char* code = "USD")
{
    return Kind::transfer(money(code, amount));
}

inline Kind withdrawal(std::string_view amount, const char* code = "USD")
{
    return Kind::transfer(CurrencyAmount{currency(code), Decimal() - dec(amount)});
}

// A trade settled in USD; the equivalent amount is the cash amount unless given.
inline Kind trade(const std::shared_ptr<EquityInfo>& equity, std::string_view shares, std::string_view cash,
                  std::optional<std::string_view> equivalent = std::nullopt)
{
    return Kind::Trade{equity, money("USD", cash), dec(equivalent.value_or(cash)), dec(shares)};
}

inline Kind yieldOf(YieldType type, const std::shared_ptr<EquityInfo>& equity, std::optional<std::string_view> shares,
                    std::string_view amount, std::optional<std::string_view> equivalent = std::nullopt)
{
    std::optional<Decimal> netShares;
    if (shares)
        netShares = dec(*shares);
    return Kind::Yield{type, equity, netShares, money("USD", amount), dec(equivalent.value_or(amount))};
}

inline std::string text(const std::optional<Decimal>& value)
{
    return value ? value->toStdString() : "none";
}

inline std::string text(const QString& value)
{
    return value.toStdString();
}

// "USD 5000/10000@1, XYZ 100@49.5 cb5000 g0": per currency (by code) cash on hand / net deposits and the rate
// when known, per equity (by identifier) shares, the price when known, cost base and realised gain.
inline std::string describe(const PortfolioSnapshot& snapshot)
{
    std::map<std::string, std::string> parts;
    for (const auto& [currency, record] : snapshot.currencySnapshots()) {
        std::string part =
            text(currency.code) + " " + record.cashOnHand.toStdString() + "/" + record.netCashDeposited.toStdString();
        if (record.exchangeRate)
            part += "@" + record.exchangeRate->toStdString();
        parts.emplace("1" + text(currency.code), part);
    }
    for (const auto& [equity, record] : snapshot.equitySnapshots()) {
        std::string part = text(equity->id()) + " " + record.sharesHeld.toStdString();
        if (record.sharePrice)
            part += "@" + record.sharePrice->toStdString();
        part += " cb" + record.costBase.toStdString() + " g" + record.cumulativeCapitalGain.toStdString();
        parts.emplace("2" + text(equity->id()), part);
    }
    std::string joined;
    for (const auto& [key, part] : parts)
        joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

// Runs the call and gives back the PortfolioManagerError it throws; fails the test when it throws none.
inline std::optional<PortfolioManagerError> errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const PortfolioManagerError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a PortfolioManagerError";
    return std::nullopt;
}

// A manager that counts the entries handed to saveTransaction() and can be told to fail one of them. It also
// notes where each recalculation starts and which ledger changes ran through it (so through its overrides).
class RecordingPortfolioManager : public PortfolioManager {
public:
    using PortfolioManager::PortfolioManager;

    TransactionSet recalculateTransactions(std::ptrdiff_t fromIndex,
                                           const std::shared_ptr<Portfolio>& portfolio) override
    {
        recalculatedFrom.push_back(fromIndex);
        return PortfolioManager::recalculateTransactions(fromIndex, portfolio);
    }

    void deleteTransactions(TransactionList transactions, const std::shared_ptr<Portfolio>& portfolio,
                            UndoManager* undoManager) override
    {
        changesRun.push_back("delete");
        PortfolioManager::deleteTransactions(std::move(transactions), portfolio, undoManager);
    }

    void insertTransactions(TransactionList transactions, AnchorList anchors,
                            const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager) override
    {
        changesRun.push_back("insert");
        PortfolioManager::insertTransactions(std::move(transactions), std::move(anchors), portfolio, undoManager);
    }

    std::vector<std::ptrdiff_t> recalculatedFrom;
    std::vector<std::string> changesRun;

    void saveTransaction(const std::shared_ptr<PortfolioTransaction>& transaction,
                         const std::shared_ptr<Portfolio>& portfolio) override
    {
        if (failingSave && saved.size() + 1 == *failingSave)
            throw std::runtime_error("disk full");
        PortfolioManager::saveTransaction(transaction, portfolio);
        saved.push_back(transaction);
    }

    std::vector<std::shared_ptr<PortfolioTransaction>> saved;
    std::optional<std::size_t> failingSave; // the 1-based number of the save that throws
};

// One USD portfolio of a recording manager, with a live provider and its equities XYZ and ABC.
struct LedgerFixture {
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<RecordingPortfolioManager> manager = std::make_shared<RecordingPortfolioManager>(provider);
    std::shared_ptr<EquityInfo> xyz = provider->equityInfo(QStringLiteral("XYZ"));
    std::shared_ptr<EquityInfo> abc = provider->equityInfo(QStringLiteral("ABC"));
    std::shared_ptr<Portfolio> portfolio = manager->createPortfolio(currency("USD"));

    // New dirty entries of this portfolio appended to its ledger as they come (no ordering, no checks).
    std::vector<std::shared_ptr<PortfolioTransaction>> append(std::vector<BasicTransaction> records)
    {
        std::vector<std::shared_ptr<PortfolioTransaction>> made;
        for (auto& basic : records)
            made.push_back(manager->recordedTransactionType()(std::move(basic), portfolio, true));
        portfolio->modifyTransactions(
            [&](Portfolio::TransactionList& list) { list.insert(list.end(), made.begin(), made.end()); });
        return made;
    }

    PortfolioManager::TransactionSet recalculate(std::ptrdiff_t fromIndex = 0)
    {
        return manager->recalculateTransactions(fromIndex, portfolio);
    }

    const Portfolio::TransactionList& entries() const { return portfolio->transactions(); }
};

} // namespace quorvel::test
