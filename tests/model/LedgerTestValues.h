#pragma once

// Small builders for the tests of records, entries and snapshots.

#include "BasicTransaction.h"
#include "ModelTestValues.h"
#include "Calendar.h"
#include "Currency.h"
#include "CurrencyAmount.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "QuoteProvider.h"

#include <memory>
#include <optional>
#include <string_view>

#include <QString>

namespace quorvel::test {

inline CurrencyAmount amount(const char* code, std::string_view value)
{
    return CurrencyAmount{currency(code), dec(value)};
}

inline BasicTransaction record(BasicTransaction::Kind kind, Date traded, Date settled,
                               std::optional<QString> note = std::nullopt)
{
    return BasicTransaction{std::move(kind), traded, settled, std::move(note)};
}

inline BasicTransaction record(BasicTransaction::Kind kind, Date date = day(2024, 1, 2))
{
    return record(std::move(kind), date, date);
}

inline BasicTransaction::Kind::Trade trade(const std::shared_ptr<EquityInfo>& equity, std::string_view shares,
                                           std::string_view cash, std::optional<std::string_view> equivalent = {})
{
    return {equity, amount("USD", cash), dec(equivalent.value_or(cash)), dec(shares)};
}

// A live provider and its equity "XYZ"; keep the provider alive as long as the equity must compare by id.
struct EquityFixture {
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<EquityInfo> xyz = provider->equityInfo(QStringLiteral("XYZ"));
};

} // namespace quorvel::test
