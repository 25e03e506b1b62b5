/*
 * Works out at construction what the selected transactions share with the first one (each date,
 * the equity, the note) and seeds the editable values from that. The boxes then decide what
 * makeBulkRevision() carries. setChecked() changes them, dateRowState() and isGoEnabled() derive
 * the widgets' state from them, and only checked fields reach the revision. With no transactions,
 * the constructor leaves every value at its default.
 */
#include "BulkTransactionsForm.h"

#include "BasicTransaction.h"

#include <algorithm>

namespace quorvel {

namespace {

bool sameEquity(const std::shared_ptr<EquityInfo>& a, const std::shared_ptr<EquityInfo>& b)
{
    // Two nulls count as the same equity; a null and a non-null do not.
    if (!a || !b)
        return !a && !b;
    return EquityInfo::Equal()(a, b);
}

Date dateOf(const PortfolioTransaction& transaction, BulkTransactionsForm::DateKey key)
{
    return key == BulkTransactionsForm::DateKey::tradeDate ? transaction.basic.tradeDate
                                                           : transaction.basic.settlementDate;
}

} // namespace

BulkTransactionsForm::BulkTransactionsForm(std::vector<std::shared_ptr<PortfolioTransaction>> transactions,
                                           std::shared_ptr<Portfolio> portfolio)
    : m_transactions(std::move(transactions)), m_portfolio(std::move(portfolio))
{
    if (m_transactions.empty())
        return;
    const PortfolioTransaction& first = *m_transactions.front();
    // m_dates and m_multipleDates are indexed by the DateKey value: tradeDate 0, settlementDate 1.
    for (DateKey key : {DateKey::tradeDate, DateKey::settlementDate}) {
        const Date reference = dateOf(first, key);
        m_dates[static_cast<int>(key)] = reference;
        m_multipleDates[static_cast<int>(key)] = std::any_of(
            m_transactions.begin(), m_transactions.end(), [&](const auto& t) { return dateOf(*t, key) != reference; });
    }

    const auto firstEquity = first.basic.kind.equity();
    m_namesAnyEquity = std::any_of(m_transactions.begin(), m_transactions.end(),
                                   [](const auto& t) { return t->basic.kind.equity() != nullptr; });
    // allSame also holds when no transaction names an equity, so m_namesAnyEquity is tested too;
    // in that case m_commonEquity stays null.
    const bool allSame = std::all_of(m_transactions.begin(), m_transactions.end(),
                                     [&](const auto& t) { return sameEquity(t->basic.kind.equity(), firstEquity); });
    if (m_namesAnyEquity && allSame)
        m_commonEquity = firstEquity;
    // The choice starts at the common equity, so checking the equity box without picking one still
    // enables go when all transactions share an equity.
    m_selectedEquity = m_commonEquity;

    const std::optional<QString>& firstNote = first.basic.note;
    // The optionals are compared: a missing note differs from an empty one.
    m_noteHasMultipleValues = std::any_of(m_transactions.begin(), m_transactions.end(),
                                          [&](const auto& t) { return t->basic.note != firstNote; });
    if (!m_noteHasMultipleValues)
        m_commonNote = firstNote.value_or(QString());
    m_noteText = m_commonNote;
}

QString BulkTransactionsForm::summary() const
{
    return QStringLiteral("Modifying ") + QString::number(m_transactions.size()) + QStringLiteral(" transactions.");
}

std::vector<std::shared_ptr<EquityInfo>> BulkTransactionsForm::defaultEquities() const
{
    std::vector<std::shared_ptr<EquityInfo>> equities;
    // The equities come from the last entry of snapshotsByYear.
    if (!m_portfolio || m_portfolio->snapshotsByYear.empty())
        return equities;
    for (const auto& [equity, record] : m_portfolio->snapshotsByYear.rbegin()->second.equitySnapshots())
        equities.push_back(equity);
    std::sort(equities.begin(), equities.end(), [](const auto& a, const auto& b) { return a->symbol() < b->symbol(); });
    return equities;
}

Date BulkTransactionsForm::firstDate(DateKey key) const
{
    return m_transactions.empty() ? Date() : dateOf(*m_transactions.front(), key);
}

void BulkTransactionsForm::setChecked(Checkbox box, bool checked)
{
    m_checked[static_cast<int>(box)] = checked;
    if (checked)
        return;
    // Unchecking discards an edited date.
    if (box == Checkbox::tradeDate)
        m_dates[0] = firstDate(DateKey::tradeDate);
    else if (box == Checkbox::settlementDate)
        m_dates[1] = firstDate(DateKey::settlementDate);
}

BulkTransactionsForm::DateRowState BulkTransactionsForm::dateRowState(DateKey key) const
{
    const bool checked = isChecked(key == DateKey::tradeDate ? Checkbox::tradeDate : Checkbox::settlementDate);
    // Checked: the picker is shown and editable. Unchecked with differing dates: the picker is
    // hidden behind the multiple-values label. Otherwise: the picker is shown but disabled.
    if (checked)
        return DateRowState{true, true, false};
    if (hasMultipleValues(key))
        return DateRowState{false, false, true};
    return DateRowState{true, false, false};
}

bool BulkTransactionsForm::isGoEnabled() const
{
    const bool anyChecked = std::find(m_checked.begin(), m_checked.end(), true) != m_checked.end();
    if (!anyChecked)
        return false;
    // With the equity box on, go also needs a chosen equity.
    return !isChecked(Checkbox::equity) || m_selectedEquity != nullptr;
}

PortfolioManager::BulkRevision BulkTransactionsForm::makeBulkRevision() const
{
    PortfolioManager::BulkRevision revision;
    if (isChecked(Checkbox::tradeDate))
        revision.tradeDate = date(DateKey::tradeDate);
    if (isChecked(Checkbox::settlementDate))
        revision.settlementDate = date(DateKey::settlementDate);
    if (isChecked(Checkbox::equity))
        revision.equity = m_selectedEquity;
    // The note text goes in even when empty.
    if (isChecked(Checkbox::note))
        revision.note = m_noteText;
    return revision;
}

} // namespace quorvel
