#pragma once

#include "Date.h"
#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "PortfolioTransaction.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace quorvel {

// The state and rules of the bulk transaction editor, without its widgets: which values the selected
// transactions share, which revisions the user switched on, the values to apply, when "go" is enabled and
// the revision the sheet hands back. The first transaction is the reference for the values shown. Main
// thread only.
class BulkTransactionsForm {
public:
    enum class DateKey { tradeDate, settlementDate };
    enum class Checkbox { tradeDate, settlementDate, equity, note };

    // What a date row shows while its box is off or on.
    struct DateRowState {
        bool pickerShown = true;
        bool pickerEnabled = false;
        bool multipleValuesLabelShown = false;
    };

    BulkTransactionsForm(std::vector<std::shared_ptr<PortfolioTransaction>> transactions,
                         std::shared_ptr<Portfolio> portfolio);

    const std::vector<std::shared_ptr<PortfolioTransaction>>& transactions() const { return m_transactions; }
    const std::shared_ptr<Portfolio>& portfolio() const { return m_portfolio; }
    bool isEmpty() const { return m_transactions.empty(); }

    // "Modifying 3 transactions."
    QString summary() const;
    // The equities the combo box offers before a search: those of the latest year-end snapshot, by symbol.
    std::vector<std::shared_ptr<EquityInfo>> defaultEquities() const;

    // The reference values and whether the transactions differ in them.
    bool hasMultipleValues(DateKey key) const { return m_multipleDates[static_cast<int>(key)]; }
    Date firstDate(DateKey key) const;
    // False when no transaction names an equity: the equity box is disabled then.
    bool namesAnyEquity() const { return m_namesAnyEquity; }
    // The equity every transaction names; null when they differ or none names one.
    const std::shared_ptr<EquityInfo>& commonEquity() const { return m_commonEquity; }
    bool equitiesDiffer() const { return m_namesAnyEquity && !m_commonEquity; }
    bool noteHasMultipleValues() const { return m_noteHasMultipleValues; }
    // The common note ("" for none, or when the notes differ).
    const QString& commonNote() const { return m_commonNote; }

    // The boxes, all off at first. Turning a date's box off puts its first transaction's date back.
    bool isChecked(Checkbox box) const { return m_checked[static_cast<int>(box)]; }
    void setChecked(Checkbox box, bool checked);
    DateRowState dateRowState(DateKey key) const;

    // The values to apply.
    Date date(DateKey key) const { return m_dates[static_cast<int>(key)]; }
    void setDate(DateKey key, Date date) { m_dates[static_cast<int>(key)] = date; }
    // The equity chosen in a successful, non-empty list; null when there is no such choice.
    const std::shared_ptr<EquityInfo>& selectedEquity() const { return m_selectedEquity; }
    void setSelectedEquity(std::shared_ptr<EquityInfo> equity) { m_selectedEquity = std::move(equity); }
    const QString& noteText() const { return m_noteText; }
    void setNoteText(const QString& text) { m_noteText = text; }

    // At least one box is on, and an equity is chosen when its box is.
    bool isGoEnabled() const;
    // A field for each box that is on; an empty note removes the notes.
    PortfolioManager::BulkRevision makeBulkRevision() const;

private:
    std::vector<std::shared_ptr<PortfolioTransaction>> m_transactions;
    std::shared_ptr<Portfolio> m_portfolio;
    std::array<bool, 2> m_multipleDates{false, false};
    std::array<Date, 2> m_dates;
    bool m_namesAnyEquity = false;
    std::shared_ptr<EquityInfo> m_commonEquity;
    bool m_noteHasMultipleValues = false;
    QString m_commonNote;
    std::array<bool, 4> m_checked{false, false, false, false};
    std::shared_ptr<EquityInfo> m_selectedEquity;
    QString m_noteText;
};

} // namespace quorvel
