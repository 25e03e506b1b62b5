#pragma once

// What the files of TransactionForm share; nothing else includes it.
#include "TransactionForm.h"

#include <cstddef>

namespace quorvel::transaction_form {

using Mode = TransactionForm::TransactionMode;
using Row = TransactionForm::Row;
using Field = TransactionForm::Field;
using Kind = BasicTransaction::Kind;
using OrderError = TransactionForm::OrderError;

// The field's place in the form's per-field arrays.
constexpr std::size_t index(Field field)
{
    return static_cast<std::size_t>(field);
}

inline bool isPositive(const std::optional<Decimal>& value)
{
    return value && !value->isNaN() && *value > Decimal();
}

inline bool isNotNegative(const std::optional<Decimal>& value)
{
    return value && !value->isNaN() && !value->isNegative();
}

} // namespace quorvel::transaction_form
