#pragma once

#include "CopyOnWrite.h"
#include "Currency.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "NilIfDefault.h"

#include <memory>
#include <optional>
#include <unordered_map>

namespace quorvel {

// What a portfolio holds at one point of its ledger: per currency the cash on hand, the net amount
// deposited and (in daily snapshots) an exchange rate; per equity the shares, (in daily snapshots) a
// price, the cost base and the capital gain realised so far.
//
// Both maps follow the NilIfDefault rule, which the snapshot enforces: a record is read as the default
// when absent, and writing a default record removes it. So a record back at all zeros leaves the map, and
// a snapshot lists exactly the currencies and equities in which something is non-zero or known. Change a
// record by reading it, changing a field and writing it back.
class PortfolioSnapshot {
public:
    struct CurrencySnapshot {
        Decimal cashOnHand;
        Decimal netCashDeposited; // deposits minus withdrawals so far
        // Units of the primary currency per unit of this one; 1 for the primary currency. Daily
        // snapshots only.
        std::optional<Decimal> exchangeRate;

        friend bool operator==(const CurrencySnapshot&, const CurrencySnapshot&) = default;
    };

    struct EquitySnapshot {
        Decimal sharesHeld;
        std::optional<Decimal> sharePrice; // in the equity's currency; daily snapshots only
        Decimal costBase;                  // primary currency
        Decimal cumulativeCapitalGain;     // primary currency

        friend bool operator==(const EquitySnapshot&, const EquitySnapshot&) = default;
    };

    using CurrencySnapshots = std::unordered_map<Currency, CurrencySnapshot>;
    using EquitySnapshots =
        std::unordered_map<std::shared_ptr<EquityInfo>, EquitySnapshot, EquityInfo::Hash, EquityInfo::Equal>;

    // The empty snapshot: the holdings before the first entry.
    PortfolioSnapshot() = default;
    // From the records given; default records are left out.
    PortfolioSnapshot(CurrencySnapshots currencySnapshots, EquitySnapshots equitySnapshots);
    // From records none of which is the default one, taken as they are: for a builder that left the default ones
    // out as it went, sparing a pass over every record.
    struct WithoutDefaultRecords {};
    PortfolioSnapshot(CurrencySnapshots currencySnapshots, EquitySnapshots equitySnapshots, WithoutDefaultRecords);

    // The records that are not default.
    const CurrencySnapshots& currencySnapshots() const
    {
        return m_currencySnapshots ? *m_currencySnapshots.get() : kNoCurrencies;
    }
    const EquitySnapshots& equitySnapshots() const
    {
        return m_equitySnapshots ? *m_equitySnapshots.get() : kNoEquities;
    }

    // The record of the currency or equity; the default one when the snapshot has none.
    CurrencySnapshot currencySnapshot(const Currency& currency) const
    {
        return readNilIfDefault(currencySnapshots(), currency);
    }
    EquitySnapshot equitySnapshot(const std::shared_ptr<EquityInfo>& equity) const
    {
        return readNilIfDefault(equitySnapshots(), equity);
    }
    // Stores the record, or removes the currency or equity when the record is the default one.
    void setCurrencySnapshot(const Currency& currency, CurrencySnapshot record)
    {
        writeNilIfDefault(m_currencySnapshots.mutableValue(), currency, std::move(record));
    }
    void setEquitySnapshot(const std::shared_ptr<EquityInfo>& equity, EquitySnapshot record)
    {
        writeNilIfDefault(m_equitySnapshots.mutableValue(), equity, std::move(record));
    }

    // The holding's value in the primary currency: shares × price × the rate of the equity's currency,
    // unrounded. Nothing when the snapshot has no price for the equity or no rate for its currency.
    std::optional<Decimal> marketValue(const std::shared_ptr<EquityInfo>& equity) const;

    // Both maps hold the same keys with equal records, whatever order they were filled in. Keys match by
    // the maps' own key equality, so two equal equity objects count as one key.
    friend bool operator==(const PortfolioSnapshot& a, const PortfolioSnapshot& b);
    // Whether both snapshots hold the very same maps of records (a copy of a snapshot, neither changed since):
    // they are then equal, without comparing a record.
    bool sharesRecordsWith(const PortfolioSnapshot& other) const
    {
        return m_currencySnapshots == other.m_currencySnapshots && m_equitySnapshots == other.m_equitySnapshots;
    }

private:
    // The records' maps, shared by copies of a snapshot until one of them changes a record: a copy costs two
    // counts, and the daily snapshots of days that a change to the ledger leaves alone are the same maps as
    // before it. Copies may be read and let go on other threads (the daily snapshots hand days across them)
    // while one changes. Empty reads as no records.
    CopyOnWrite<CurrencySnapshots> m_currencySnapshots;
    CopyOnWrite<EquitySnapshots> m_equitySnapshots;
    static const CurrencySnapshots kNoCurrencies;
    static const EquitySnapshots kNoEquities;
};

static_assert(NilIfDefault<PortfolioSnapshot::CurrencySnapshot>);
static_assert(NilIfDefault<PortfolioSnapshot::EquitySnapshot>);

} // namespace quorvel
