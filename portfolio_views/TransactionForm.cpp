// The transaction form: its behaviour, mode, equity, currency, dates and note, and what changes with them.
// The layouts of the modes, the number fields and the order live in the TransactionForm*.cpp files beside it.
#include "TransactionForm.h"

#include "PortfolioSnapshot.h"
#include "TransactionFormSupport.h"

#include <algorithm>

namespace quorvel {

using namespace transaction_form;

namespace {

// Two nulls count as the same and a null never matches a non-null; otherwise EquityInfo::Equal
// decides, so two distinct pointers to equal equities count as one equity.
bool sameEquity(const std::shared_ptr<EquityInfo>& a, const std::shared_ptr<EquityInfo>& b)
{
    if (!a || !b)
        return a == b;
    return EquityInfo::Equal()(a, b);
}

// Both pointers must be non-null. This order keeps m_heldEquities sorted, which the upper_bound
// insertion in selectEquity relies on.
bool bySymbol(const std::shared_ptr<EquityInfo>& a, const std::shared_ptr<EquityInfo>& b)
{
    return a->symbol() < b->symbol();
}

// Only buy and sell settle after the trade date; every other mode settles on it.
bool isTradeMode(Mode mode)
{
    return mode == Mode::buy || mode == Mode::sell;
}

} // namespace

// Only year, month and day are copied, and the day is stepped one at a time. Example: from a
// Friday, Saturday (7) and Sunday (1) are skipped and Monday is returned at its start of day.
Date TransactionForm::nextBusinessDay(Date date, const Calendar& calendar)
{
    const DateComponents day = calendar.components(date);
    DateComponents next;
    next.year = day.year;
    next.month = day.month;
    next.day = day.day;
    // A week holds at most two weekend days, so the third day on is a business day.
    for (int step = 0; step < 7; ++step) {
        next.day = *next.day + 1;
        const std::optional<Date> candidate = calendar.date(next);
        // If the calendar cannot form the next day, the date comes back unchanged rather than
        // guessed.
        if (!candidate)
            return date;
        // A day whose weekday the calendar does not give defaults to 2 and so counts as a business
        // day.
        const int64_t weekday = calendar.components(*candidate).weekday.value_or(2);
        if (weekday != 1 && weekday != 7) // 1 = Sunday, 7 = Saturday
            return calendar.startOfDay(*candidate);
    }
    return date;
}

TransactionForm::TransactionForm(BehaviourMode behaviour, Date today)
    : m_behaviour(std::move(behaviour)), m_today(today)
{
    // Create and Modify both carry a portfolio, so the visit reads the same member from whichever
    // is held.
    m_portfolio = std::visit([](const auto& b) { return b.portfolio; }, m_behaviour);
    // The manager is only a weak reference of the portfolio; it stays null when the manager is
    // gone, and later calls that use it must allow for that.
    if (m_portfolio)
        m_portfolioManager = m_portfolio->manager.lock();
    if (m_portfolioManager)
        m_features = m_portfolioManager->supportedOrderFeatures();

    // The rate starts at 1 with a default formatter, so until a rate is given the equivalent
    // follows the total one to one.
    DecimalNumberFormatter rateFormatter;
    m_formatters[index(Field::exchangeRate)] = rateFormatter;
    m_values[index(Field::exchangeRate)] = Decimal(1);
}

const PortfolioSnapshot* TransactionForm::latestSnapshot() const
{
    // snapshotsByYear is read from its last entry, the latest year; without a portfolio or any
    // snapshot there is nothing.
    if (!m_portfolio || m_portfolio->snapshotsByYear.empty())
        return nullptr;
    return &m_portfolio->snapshotsByYear.rbegin()->second;
}

bool TransactionForm::supports(PortfolioManager::OrderFeatures feature) const
{
    return std::find(m_features.begin(), m_features.end(), feature) != m_features.end();
}

bool TransactionForm::allowsRecord() const
{
    return supports(PortfolioManager::OrderFeatures::allowsRecordTransaction);
}

void TransactionForm::applyBehaviour()
{
    m_heldEquities.clear();
    if (const PortfolioSnapshot* snapshot = latestSnapshot()) {
        for (const auto& [equity, record] : snapshot->equitySnapshots())
            m_heldEquities.push_back(equity);
    }
    std::sort(m_heldEquities.begin(), m_heldEquities.end(), bySymbol);
    // The copy is taken before fillFromTransaction or selectEquity can insert a searched equity,
    // so defaults hold the snapshot's equities alone.
    m_defaultEquities = m_heldEquities;

    // A modified transaction supplies its own mode, dates and note, so the new-transaction
    // defaults below are skipped.
    if (const auto* modify = std::get_if<Modify>(&m_behaviour)) {
        fillFromTransaction(modify->transaction);
        return;
    }
    // The trade date is set before the mode because setTransactionMode synchronizes the settlement
    // date from it.
    m_tradeDate = m_portfolioManager ? m_portfolioManager->calendar().startOfDay(m_today) : m_today;
    setTransactionMode(Mode::buy);
    store(Field::numberOfShares, Decimal(0));
    m_note.clear();
    m_noteInitiallyExpanded = false;
}

void TransactionForm::fillFromTransaction(const BasicTransaction& transaction)
{
    const Kind& kind = transaction.kind;
    std::optional<Currency> currency;
    auto set = [this](Field field, std::optional<Decimal> value) { store(field, value); };
    if (const auto* trade = kind.trade()) {
        // The sign lives in the mode and the fields hold sizes: sharesAdded of -5 becomes a sell
        // of 5 shares.
        setTransactionMode(trade->sharesAdded.isNegative() ? Mode::sell : Mode::buy);
        // The mode is set before the equity: the mode's refresh resets the share formatters and
        // currencies, and the equity's refresh then adds the equity's currency.
        selectEquity(trade->equity);
        set(Field::numberOfShares, trade->sharesAdded.abs());
        set(Field::totalAmount, trade->cashDisposed.amount.abs());
        set(Field::equivalentValue, trade->equivalentCashDisposed.abs());
        // Passing true treats the stored total and equivalent as given, so the price and the rate
        // are worked out from them instead of overwriting them.
        reconcilePriceAndTotal(true);
        reconcileRateAndEquivalent(true);
        currency = trade->cashDisposed.currency;
    } else if (const auto* split = kind.split()) {
        setTransactionMode(Mode::split);
        selectEquity(split->equity);
        set(Field::priorNumberOfShares, split->priorShares);
        set(Field::numberOfShares, split->netShares);
    } else if (const auto* journal = kind.journaledShares()) {
        setTransactionMode(Mode::journaledShares);
        selectEquity(journal->equity);
        set(Field::numberOfShares, journal->sharesAdded);
        set(Field::equivalentValue, journal->costBaseAdded);
        reconcileRateAndEquivalent(true);
    } else if (const auto* yield = kind.yield()) {
        setTransactionMode(transactionMode(yield->type));
        selectEquity(yield->equity);
        set(Field::numberOfShares, yield->netShares);
        set(Field::totalAmount, yield->netAmount.amount);
        set(Field::equivalentValue, yield->equivalentNetAmount);
        reconcilePriceAndTotal(true);
        reconcileRateAndEquivalent(true);
        currency = yield->netAmount.currency;
    } else if (const auto* transfer = kind.transferAmount()) {
        setTransactionMode(transfer->amount.isNegative() ? Mode::withdraw : Mode::deposit);
        set(Field::totalAmount, transfer->amount.abs());
        currency = transfer->currency;
    } else if (const auto* adjustment = kind.cashAdjustmentAmount()) {
        setTransactionMode(adjustment->amount.isNegative() ? Mode::cashExpense : Mode::cashCredit);
        set(Field::totalAmount, adjustment->amount.abs());
        currency = adjustment->currency;
    }
    // Splits and journaled shares carry no currency, so the form keeps the one its refreshes
    // chose.
    if (currency) {
        // The stored total and equivalent stay as stored: only the formatters follow the currency.
        m_currentCurrency = *currency;
        refreshAmountFormatters();
    }
    m_tradeDate = transaction.tradeDate;
    m_settlementDate = transaction.settlementDate;
    m_note = transaction.note.value_or(QString());
    // The note area opens only when the transaction had a note.
    m_noteInitiallyExpanded = !m_note.isEmpty();
    validateForm();
}

void TransactionForm::setTransactionMode(TransactionMode mode)
{
    // Selling needs something held: with no snapshot, or one without equities, the mode becomes
    // buy.
    if (mode == Mode::sell) {
        const PortfolioSnapshot* snapshot = latestSnapshot();
        if (!snapshot || snapshot->equitySnapshots().empty())
            mode = Mode::buy;
    }
    m_transactionMode = mode;
    refreshForm(Change::mode);
    // A modified transaction keeps its stored dates; only a new one gets them worked out from the
    // trade date.
    if (!isModifying())
        synchronizeSettlementDate();
}

int TransactionForm::transactionModeIndex() const
{
    // The first entry with the mode wins; absent entries (separators) are skipped, and 0 is the
    // answer when none matches.
    const auto& entries = transactionModeEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] && entries[i]->mode == m_transactionMode)
            return static_cast<int>(i);
    }
    return 0;
}

void TransactionForm::chooseTransactionModeEntry(int index)
{
    const auto& entries = transactionModeEntries();
    // An index out of range or on a separator changes nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size() || !entries[index])
        return;
    setTransactionMode(entries[index]->mode);
}

bool TransactionForm::selectEquity(const std::shared_ptr<EquityInfo>& equity)
{
    // A null or equal equity leaves the form untouched and returns false, so no refresh resets
    // price or currency.
    if (!equity || sameEquity(m_currentEquity, equity))
        return false;
    m_currentEquity = equity;
    // An equity not yet listed is inserted after any of equal symbol, keeping the pop-up sorted so
    // it can show the current one.
    if (!heldEquityIndex())
        m_heldEquities.insert(std::upper_bound(m_heldEquities.begin(), m_heldEquities.end(), equity, bySymbol), equity);
    refreshForm(Change::equity);
    return true;
}

std::optional<int> TransactionForm::heldEquityIndex() const
{
    if (!m_currentEquity)
        return std::nullopt;
    // Linear search by equality, not pointer identity.
    for (std::size_t i = 0; i < m_heldEquities.size(); ++i) {
        if (sameEquity(m_heldEquities[i], m_currentEquity))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

void TransactionForm::chooseHeldEquity(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_heldEquities.size())
        return;
    selectEquity(m_heldEquities[static_cast<std::size_t>(index)]);
}

const Currency& TransactionForm::currentCurrency() const
{
    // The first read falls back to the portfolio's primary currency, which needs a portfolio; the
    // field is mutable for this.
    if (!m_currentCurrency)
        m_currentCurrency = m_portfolio->primaryCurrency;
    return *m_currentCurrency;
}

std::optional<int> TransactionForm::currencyIndex() const
{
    const auto found = std::find(m_availableCurrencies.begin(), m_availableCurrencies.end(), currentCurrency());
    if (found == m_availableCurrencies.end())
        return std::nullopt;
    return static_cast<int>(found - m_availableCurrencies.begin());
}

void TransactionForm::chooseCurrency(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_availableCurrencies.size())
        return;
    m_currentCurrency = m_availableCurrencies[index];
    refreshForm(Change::currency);
}

void TransactionForm::refreshForm(Change change)
{
    if (change == Change::mode) {
        const ModeForm& form = modeForm(m_transactionMode);
        // The two dates and the detail title always show; everything else comes from the mode's
        // layout.
        m_visibleRows = {Row::transactionDate, Row::settlementDate, Row::detailSectionLabel};
        m_visibleRows.insert(form.rows.begin(), form.rows.end());
        if (m_transactionMode == Mode::split)
            store(Field::priorNumberOfShares, m_values[index(Field::numberOfShares)]);
        m_sharesAllowFractions = supports(PortfolioManager::OrderFeatures::allowsFractionalShares);
        // Only journaled shares lift the minimum on the shares field.
        m_sharesHaveMinimum = m_transactionMode != Mode::journaledShares;
        m_formatters[index(Field::numberOfShares)] = DecimalNumberFormatter();
        m_formatters[index(Field::priorNumberOfShares)] = DecimalNumberFormatter();
    }
    if (change == Change::mode || change == Change::equity) {
        refreshAvailableCurrencies();
        refreshAmountFormatters();
    }
    // An equity whose currency its provider has not told yet (offline, say) carries the placeholder XXX,
    // "no currency": the transaction keeps the currency it had rather than being recorded in none.
    if (change == Change::equity && m_currentEquity && m_currentEquity->currency() != Currency::XXX()) {
        m_currentCurrency = m_currentEquity->currency();
        // The nested refresh already runs the price step and validation for the currency; the
        // outer call then runs them again for the equity.
        refreshForm(Change::currency);
    }
    if (change == Change::currency)
        refreshAmountFormatters();

    if (!isModifying() && m_currentEquity) {
        // The equity's recent price replaces the price. Where the equity has none, a price the user gave stays
        // with its total; the recent price of the equity chosen before goes, and so does the total worked out
        // from it.
        if (const std::optional<Decimal> recent = m_currentEquity->recentPrice()) {
            store(Field::sharePrice, recent);
            m_sharePriceIsRecentPrice = true;
        } else if (m_sharePriceIsRecentPrice) {
            store(Field::sharePrice, std::nullopt);
            store(Field::totalAmount, std::nullopt);
        }
        followSharesAndPrice();
    } else if (change == Change::currency) {
        // The equivalent in the new currency (the total itself in the portfolio's own).
        followTotal();
    }
    validateForm();
}

void TransactionForm::refreshAvailableCurrencies()
{
    std::vector<Currency> currencies;
    switch (m_transactionMode) {
    case Mode::sell:
    case Mode::deposit:
    case Mode::dividend:
    case Mode::capitalGainsDividend:
    case Mode::reinvestedDistribution:
    case Mode::returnOfCapital:
    case Mode::cashCredit:
        // The modes in this group may use any currency.
        for (const auto& [code, currency] : Currency::allCurrenciesByCode())
            currencies.push_back(currency);
        break;
    case Mode::buy:
    case Mode::withdraw:
    case Mode::split:
    case Mode::cashExpense:
    // These modes are limited to the latest snapshot's cash currencies, the primary currency and
    // the equity's known currency, without duplicates.
    case Mode::journaledShares: {
        auto add = [&currencies](const Currency& currency) {
            if (std::find(currencies.begin(), currencies.end(), currency) == currencies.end())
                currencies.push_back(currency);
        };
        if (const PortfolioSnapshot* snapshot = latestSnapshot()) {
            for (const auto& [currency, record] : snapshot->currencySnapshots())
                add(currency);
        }
        add(m_portfolio->primaryCurrency);
        if (m_currentEquity && m_currentEquity->currency() != Currency::XXX())
            add(m_currentEquity->currency());
        break;
    }
    }
    // Sorted by code, then by number where codes tie, so the pop-up order is stable.
    std::sort(currencies.begin(), currencies.end(), [](const Currency& a, const Currency& b) {
        return a.code < b.code || (a.code == b.code && a.number < b.number);
    });
    m_availableCurrencies = std::move(currencies);
    // A currency no longer offered gives way to the primary currency, which is always in the
    // second group's list.
    if (std::find(m_availableCurrencies.begin(), m_availableCurrencies.end(), currentCurrency()) ==
        m_availableCurrencies.end())
        m_currentCurrency = m_portfolio->primaryCurrency;
}

void TransactionForm::setTradeDate(Date date)
{
    // Needs the manager. The date is moved to its start of day and the settlement date is worked
    // out again from it.
    m_tradeDate = m_portfolioManager->calendar().startOfDay(date);
    synchronizeSettlementDate();
    validateForm();
}

void TransactionForm::setSettlementDate(Date date)
{
    // A date before the minimum, the trade date, is raised to it.
    m_settlementDate = std::max(m_portfolioManager->calendar().startOfDay(date), m_settlementMinimum);
    validateForm();
}

void TransactionForm::synchronizeSettlementDate()
{
    Date settlement = m_tradeDate;
    if (isTradeMode(m_transactionMode) && m_portfolioManager) {
        const Calendar& calendar = m_portfolioManager->calendar();
        // Two business days on: a Thursday trade settles Monday, as Friday is the first business
        // day and Monday the second.
        settlement = nextBusinessDay(nextBusinessDay(m_tradeDate, calendar), calendar);
    }
    // The minimum follows the trade date in every mode, so a later setSettlementDate cannot go
    // before it.
    m_settlementMinimum = m_tradeDate;
    m_settlementDate = settlement;
}

std::optional<QString> TransactionForm::note() const
{
    // Empty text counts as no note.
    if (m_note.isEmpty())
        return std::nullopt;
    return m_note;
}

} // namespace quorvel
