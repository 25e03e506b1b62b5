#pragma once

#include "Date.h"
#include "Decimal.h"

#include <cstdint>

#include <QString>

namespace quorvel {
class Portfolio;
class SQLiteDatabase;
} // namespace quorvel

namespace quorvel::test {

// Writes a recalculated in-memory portfolio into a portfolio database (schema version 2) the way the
// stored format lays it out: the portfolio row, its equities, one row per entry with its running values,
// and the year tables for every year from the first year-end snapshot to the last, all with plain INSERT
// statements in one transaction. Tests and benchmarks use it to make stored ledgers independently of the
// stored manager's own row writing.
class LedgerRowWriter {
public:
    explicit LedgerRowWriter(SQLiteDatabase& database) : m_database(database) {}

    // The new portfolio's row id. The share factor is the smallest power of ten that makes every share
    // count of the portfolio whole.
    int64_t write(const Portfolio& portfolio, Date dateCreated);

    // The factor write() chose for the portfolio.
    static Decimal sharesFactor(const Portfolio& portfolio);

private:
    SQLiteDatabase& m_database;
};

} // namespace quorvel::test
