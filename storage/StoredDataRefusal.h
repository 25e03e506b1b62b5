#pragma once

#include "PortfolioManagerError.h"
#include "SQLiteResultSet.h"

#include <cstdint>
#include <optional>

#include <QString>

namespace quorvel {

// The words of a refusal of stored data the application never writes. Every such refusal is a
// ledgerInconsistency that names the database, the row (what it is, its row id and its table), the portfolio
// it belongs to and what is wrong, quoting the value as stored in text a person can read:
//
//   The portfolio database “…” holds a dividend (row 5 of transactions) of the portfolio “Growth” whose cash
//   balance 1e+300 is not a whole number that fits in 64 bits.
namespace storedData {

// A text as a refusal quotes it, such as a name: in quotes, cut after 40 characters, control characters written as
// \uXXXX.
QString quotedText(const QString& text);
// A stored value as a refusal quotes it: a number as it stands ("12", "1e+300"), a text in quotes (cut after 40
// characters, control characters written as \uXXXX), a blob by its size ("(a 12-byte blob)"), NULL as "nothing".
QString valueText(const SQLiteResultSet& row, int column);
// "a trade (row 5 of transactions)"; "a trade (a row of transactions without an id)".
QString rowText(const QString& what, std::optional<int64_t> id, const char* table);
// "the portfolio “Growth”", or "the untitled portfolio (row 3 of portfolios)" for an empty name.
QString portfolioText(const QString& name, int64_t id);
// "whose cash balance 1e+300 is not <expected>", or "whose cash balance is missing" for NULL.
QString whose(const char* field, const SQLiteResultSet& row, int column, const QString& expected);
// "<database> holds <subject> <problem>." (without a problem: "<database> holds <subject>.") as a
// ledgerInconsistency.
PortfolioManagerError refusal(const QString& database, const QString& subject, const QString& problem);

// What a count of minor units or share units, or a row id, must be.
inline constexpr const char* wholeNumber = "a whole number that fits in 64 bits";

} // namespace storedData

} // namespace quorvel
