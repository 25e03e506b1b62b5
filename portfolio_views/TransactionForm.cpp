#include "TransactionForm.h"

#include "CurrencyAmount.h"
#include "PortfolioAsset.h"
#include "PortfolioSnapshot.h"

#include <algorithm>

namespace quorvel {

namespace {

using Mode = TransactionForm::TransactionMode;
using Row = TransactionForm::Row;
using Field = TransactionForm::Field;
using Kind = BasicTransaction::Kind;
using OrderError = TransactionForm::OrderError;

constexpr std::size_t index(Field field)
{
    return static_cast<std::size_t>(field);
}

bool sameEquity(const std::shared_ptr<EquityInfo>& a, const std::shared_ptr<EquityInfo>& b)
{
    if (!a || !b)
        return a == b;
    return EquityInfo::Equal()(a, b);
}

bool isPositive(const std::optional<Decimal>& value)
{
    return value && !value->isNaN() && *value > Decimal();
}

bool isNotNegative(const std::optional<Decimal>& value)
{
    return value && !value->isNaN() && !value->isNegative();
}

// A result that is not a number (an overflow) leaves the field without a value.
std::optional<Decimal> numberOrNothing(const Decimal& value)
{
    if (value.isNaN())
        return std::nullopt;
    return value;
}

bool isTradeMode(Mode mode)
{
    return mode == Mode::buy || mode == Mode::sell;
}

DecimalNumberFormatter amountFormatter(const Currency& currency, int64_t maximumFractionDigits)
{
    DecimalNumberFormatter formatter;
    formatter.setNumberStyle(NumberFormatter::Style::currencyAccounting);
    formatter.setCurrencyCode(currency.code);
    formatter.setMinimumFractionDigits(currency.minorUnits);
    formatter.setMaximumFractionDigits(maximumFractionDigits);
    formatter.setLenient(true);
    return formatter;
}

} // namespace

TransactionForm::OrderError::OrderError(Case errorCase) : m_case(errorCase), m_what(errorDescription().toStdString()) {}

QString TransactionForm::OrderError::errorDescription() const
{
    switch (m_case) {
    case Case::unsupportedOrderType:
        return QStringLiteral("Unsupported order type.");
    case Case::invalidEquity:
        return QStringLiteral("Invalid equity.");
    case Case::invalidNumberOfShares:
        return QStringLiteral("Invalid number of shares.");
    case Case::indeterminateMoneyAmount:
        return QStringLiteral("Indeterminate money amount.");
    }
    return {};
}

const char* TransactionForm::OrderError::what() const noexcept
{
    return m_what.c_str();
}

const std::vector<std::optional<TransactionForm::TransactionModeEntry>>& TransactionForm::transactionModeEntries()
{
    static const std::vector<std::optional<TransactionModeEntry>> entries{
        TransactionModeEntry{QStringLiteral("Buy"), Mode::buy, QStringLiteral("B")},
        TransactionModeEntry{QStringLiteral("Sell"), Mode::sell, QStringLiteral("S")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Transfer In"), Mode::deposit, QStringLiteral("I")},
        TransactionModeEntry{QStringLiteral("Transfer Out"), Mode::withdraw, QStringLiteral("O")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Cash Credit"), Mode::cashCredit, QStringLiteral("E")},
        TransactionModeEntry{QStringLiteral("Cash Expense"), Mode::cashExpense, QStringLiteral("X")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Dividend"), Mode::dividend, QStringLiteral("V")},
        TransactionModeEntry{QStringLiteral("Cap. Gains Dividend"), Mode::capitalGainsDividend, QStringLiteral("G")},
        TransactionModeEntry{QStringLiteral("Reinvested Distribution"), Mode::reinvestedDistribution,
                             QStringLiteral("R")},
        TransactionModeEntry{QStringLiteral("Return of Capital"), Mode::returnOfCapital, QStringLiteral("C")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Split/Consolidation"), Mode::split, QStringLiteral("T")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Journaled Shares"), Mode::journaledShares, QStringLiteral("J")},
    };
    return entries;
}

const TransactionForm::ModeForm& TransactionForm::modeForm(TransactionMode mode)
{
    const std::vector<Row> tradeRows{Row::equity, Row::numberOfShares, Row::currency, Row::sharePrice,
                                     Row::totalAmount};
    const std::vector<Row> cashRows{Row::currency, Row::totalAmount};
    static const ModeForm buy{tradeRows,
                              QStringLiteral("Trade details"),
                              QStringLiteral("Number of Shares:"),
                              QStringLiteral("Share Price:"),
                              QStringLiteral("Total Cost:"),
                              QStringLiteral("Equivalent Cost:"),
                              QStringLiteral("Buy")};
    static const ModeForm sell{tradeRows,
                               QStringLiteral("Trade details"),
                               QStringLiteral("Number of Shares:"),
                               QStringLiteral("Share Price:"),
                               QStringLiteral("Total Proceeds:"),
                               QStringLiteral("Equivalent Proceeds:"),
                               QStringLiteral("Sell")};
    static const ModeForm deposit{
        cashRows,     QStringLiteral("Transfer details"), std::nullopt, std::nullopt, QStringLiteral("Total Deposit:"),
        std::nullopt, QStringLiteral("Transfer")};
    static const ModeForm withdraw{cashRows,
                                   QStringLiteral("Transfer details"),
                                   std::nullopt,
                                   std::nullopt,
                                   QStringLiteral("Total Withdrawal:"),
                                   std::nullopt,
                                   QStringLiteral("Transfer")};
    static const ModeForm credit{cashRows,
                                 QStringLiteral("Cash adjustment details"),
                                 std::nullopt,
                                 std::nullopt,
                                 QStringLiteral("Total Credit:"),
                                 std::nullopt,
                                 QStringLiteral("Save")};
    static const ModeForm expense{cashRows,
                                  QStringLiteral("Cash adjustment details"),
                                  std::nullopt,
                                  std::nullopt,
                                  QStringLiteral("Total Expense:"),
                                  std::nullopt,
                                  QStringLiteral("Save")};
    static const ModeForm dividend{tradeRows,
                                   QStringLiteral("Dividend details"),
                                   QStringLiteral("Shares Held:"),
                                   QStringLiteral("Dividend Per Share:"),
                                   QStringLiteral("Total Dividend:"),
                                   QStringLiteral("Equivalent Dividend:"),
                                   QStringLiteral("Save")};
    static const ModeForm distribution{tradeRows,
                                       QStringLiteral("Distribution details"),
                                       QStringLiteral("Shares Held:"),
                                       QStringLiteral("Return Per Share:"),
                                       QStringLiteral("Total Return:"),
                                       QStringLiteral("Equivalent Return:"),
                                       QStringLiteral("Save")};
    static const ModeForm split{{Row::equity, Row::priorNumberOfShares, Row::numberOfShares},
                                QStringLiteral("Split/consolidation details"),
                                QStringLiteral("Post-Split Shares:"),
                                std::nullopt,
                                std::nullopt,
                                std::nullopt,
                                QStringLiteral("Save")};
    static const ModeForm journal{{Row::equity, Row::numberOfShares},
                                  QStringLiteral("Journal entry details"),
                                  QStringLiteral("Number of Shares:"),
                                  std::nullopt,
                                  std::nullopt,
                                  QStringLiteral("Cost Base Added:"),
                                  QStringLiteral("Save")};
    switch (mode) {
    case Mode::buy:
        return buy;
    case Mode::sell:
        return sell;
    case Mode::deposit:
        return deposit;
    case Mode::withdraw:
        return withdraw;
    case Mode::cashCredit:
        return credit;
    case Mode::cashExpense:
        return expense;
    case Mode::dividend:
        return dividend;
    case Mode::capitalGainsDividend:
    case Mode::reinvestedDistribution:
    case Mode::returnOfCapital:
        return distribution;
    case Mode::split:
        return split;
    case Mode::journaledShares:
        return journal;
    }
    return buy;
}

std::optional<TransactionForm::YieldType> TransactionForm::yieldType(TransactionMode mode)
{
    switch (mode) {
    case Mode::dividend:
        return YieldType::dividend;
    case Mode::capitalGainsDividend:
        return YieldType::capitalGainsDividend;
    case Mode::reinvestedDistribution:
        return YieldType::reinvestedDistribution;
    case Mode::returnOfCapital:
        return YieldType::returnOfCapital;
    default:
        return std::nullopt;
    }
}

TransactionForm::TransactionMode TransactionForm::transactionMode(YieldType type)
{
    switch (type) {
    case YieldType::dividend:
        return Mode::dividend;
    case YieldType::capitalGainsDividend:
        return Mode::capitalGainsDividend;
    case YieldType::reinvestedDistribution:
        return Mode::reinvestedDistribution;
    case YieldType::returnOfCapital:
        return Mode::returnOfCapital;
    }
    return Mode::dividend;
}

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
        if (!candidate)
            return date;
        const int64_t weekday = calendar.components(*candidate).weekday.value_or(2);
        if (weekday != 1 && weekday != 7) // 1 = Sunday, 7 = Saturday
            return calendar.startOfDay(*candidate);
    }
    return date;
}

TransactionForm::TransactionForm(BehaviourMode behaviour, Date today)
    : m_behaviour(std::move(behaviour)), m_today(today)
{
    m_portfolio = std::visit([](const auto& b) { return b.portfolio; }, m_behaviour);
    if (m_portfolio)
        m_portfolioManager = m_portfolio->manager.lock();
    if (m_portfolioManager)
        m_features = m_portfolioManager->supportedOrderFeatures();

    DecimalNumberFormatter rateFormatter;
    m_formatters[index(Field::exchangeRate)] = rateFormatter;
    m_values[index(Field::exchangeRate)] = Decimal(1);
}

const PortfolioSnapshot* TransactionForm::latestSnapshot() const
{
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
    std::sort(m_heldEquities.begin(), m_heldEquities.end(),
              [](const auto& a, const auto& b) { return a->symbol() < b->symbol(); });

    if (const auto* modify = std::get_if<Modify>(&m_behaviour)) {
        fillFromTransaction(modify->transaction);
        return;
    }
    m_tradeDate = m_portfolioManager ? m_portfolioManager->calendar().startOfDay(m_today) : m_today;
    setTransactionMode(Mode::buy);
    m_values[index(Field::numberOfShares)] = Decimal(0);
    m_note.clear();
    m_noteInitiallyExpanded = false;
}

void TransactionForm::fillFromTransaction(const BasicTransaction& transaction)
{
    const Kind& kind = transaction.kind;
    std::optional<Currency> currency;
    auto set = [this](Field field, std::optional<Decimal> value) { m_values[index(field)] = value; };
    if (const auto* trade = kind.trade()) {
        setTransactionMode(trade->sharesAdded.isNegative() ? Mode::sell : Mode::buy);
        selectEquity(trade->equity);
        set(Field::numberOfShares, trade->sharesAdded.abs());
        set(Field::totalAmount, trade->cashDisposed.amount.abs());
        set(Field::equivalentValue, trade->equivalentCashDisposed.abs());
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
    if (currency) {
        m_currentCurrency = *currency;
        refreshForm(Change::currency);
    }
    m_tradeDate = transaction.tradeDate;
    m_settlementDate = transaction.settlementDate;
    m_note = transaction.note.value_or(QString());
    m_noteInitiallyExpanded = !m_note.isEmpty();
    validateForm();
}

QString TransactionForm::title() const
{
    return isModifying() ? QStringLiteral("Modify Transaction") : QStringLiteral("New Transaction");
}

QString TransactionForm::equivalentSectionTitle() const
{
    const PortfolioAsset::AttributedTitle title = PortfolioAsset::cash(m_portfolio->primaryCurrency).attributedTitle();
    return title.secondary.value_or(title.primary) + QStringLiteral(" value");
}

QString TransactionForm::goTitle() const
{
    return isModifying() ? QStringLiteral("Modify") : modeForm(m_transactionMode).goTitle;
}

bool TransactionForm::usesEquitySearch() const
{
    return m_transactionMode == Mode::buy || m_transactionMode == Mode::journaledShares;
}

QString TransactionForm::label(Row row) const
{
    const ModeForm& form = modeForm(m_transactionMode);
    std::optional<QString> text;
    switch (row) {
    case Row::detailSectionLabel:
        text = form.detailSection;
        break;
    case Row::numberOfShares:
        text = form.sharesLabel;
        break;
    case Row::sharePrice:
        text = form.priceLabel;
        break;
    case Row::totalAmount:
        text = form.totalLabel;
        break;
    case Row::equivalentValue:
        text = form.equivalentLabel;
        break;
    default:
        break;
    }
    return text.value_or(QString());
}

void TransactionForm::setTransactionMode(TransactionMode mode)
{
    if (mode == Mode::sell) {
        const PortfolioSnapshot* snapshot = latestSnapshot();
        if (!snapshot || snapshot->equitySnapshots().empty())
            mode = Mode::buy;
    }
    m_transactionMode = mode;
    refreshForm(Change::mode);
    if (!isModifying())
        synchronizeSettlementDate();
}

int TransactionForm::transactionModeIndex() const
{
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
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size() || !entries[index])
        return;
    setTransactionMode(entries[index]->mode);
}

bool TransactionForm::selectEquity(const std::shared_ptr<EquityInfo>& equity)
{
    if (!equity || sameEquity(m_currentEquity, equity))
        return false;
    m_currentEquity = equity;
    for (std::size_t i = 0; i < m_heldEquities.size(); ++i) {
        if (sameEquity(m_heldEquities[i], equity)) {
            m_heldEquityIndex = static_cast<int>(i);
            break;
        }
    }
    refreshForm(Change::equity);
    return true;
}

void TransactionForm::chooseHeldEquity(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_heldEquities.size())
        return;
    m_heldEquityIndex = index;
    selectEquity(m_heldEquities[index]);
}

const Currency& TransactionForm::currentCurrency() const
{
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
        m_visibleRows = {Row::transactionDate, Row::settlementDate, Row::detailSectionLabel};
        m_visibleRows.insert(form.rows.begin(), form.rows.end());
        if (m_transactionMode == Mode::split)
            m_values[index(Field::priorNumberOfShares)] = m_values[index(Field::numberOfShares)];
        if (usesEquitySearch() && m_currentEquity) {
            const QString symbol = m_currentEquity->symbol();
            for (std::size_t i = 0; i < m_heldEquities.size(); ++i) {
                if (m_heldEquities[i]->symbol() == symbol) {
                    m_heldEquityIndex = static_cast<int>(i);
                    break;
                }
            }
        }
        m_sharesAllowFractions = supports(PortfolioManager::OrderFeatures::allowsFractionalShares);
        m_sharesHaveMinimum = m_transactionMode != Mode::journaledShares;
        m_formatters[index(Field::numberOfShares)] = DecimalNumberFormatter();
        m_formatters[index(Field::priorNumberOfShares)] = DecimalNumberFormatter();
    }
    if (change == Change::mode || change == Change::equity) {
        refreshAvailableCurrencies();
        refreshAmountFormatters();
    }
    if (change == Change::equity && m_currentEquity) {
        m_currentCurrency = m_currentEquity->currency();
        refreshForm(Change::currency);
    }
    if (change == Change::currency)
        refreshAmountFormatters();

    if (!isModifying() && m_currentEquity) {
        m_values[index(Field::sharePrice)] = m_currentEquity->recentPrice();
        reconcilePriceAndTotal(false);
        reconcileRateAndEquivalent(false);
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
        for (const auto& [code, currency] : Currency::allCurrenciesByCode())
            currencies.push_back(currency);
        break;
    case Mode::buy:
    case Mode::withdraw:
    case Mode::split:
    case Mode::cashExpense:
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
        if (m_currentEquity)
            add(m_currentEquity->currency());
        break;
    }
    }
    std::sort(currencies.begin(), currencies.end(), [](const Currency& a, const Currency& b) {
        return a.code < b.code || (a.code == b.code && a.number < b.number);
    });
    m_availableCurrencies = std::move(currencies);
    if (std::find(m_availableCurrencies.begin(), m_availableCurrencies.end(), currentCurrency()) ==
        m_availableCurrencies.end())
        m_currentCurrency = m_portfolio->primaryCurrency;
}

void TransactionForm::refreshAmountFormatters()
{
    const std::array<Row, 3> equivalentRows{Row::equivalentSectionLabel, Row::exchangeRate, Row::equivalentValue};
    if (m_transactionMode == Mode::journaledShares) {
        m_visibleRows.insert(Row::equivalentSectionLabel);
        m_visibleRows.insert(Row::equivalentValue);
    } else {
        const bool hidden = currentCurrency() == m_portfolio->primaryCurrency || m_transactionMode == Mode::deposit ||
                            m_transactionMode == Mode::withdraw || m_transactionMode == Mode::split ||
                            m_transactionMode == Mode::cashExpense || m_transactionMode == Mode::cashCredit;
        for (Row row : equivalentRows) {
            if (hidden)
                m_visibleRows.erase(row);
            else
                m_visibleRows.insert(row);
        }
    }
    const Currency& currency = currentCurrency();
    m_formatters[index(Field::sharePrice)] = amountFormatter(currency, 5);
    m_formatters[index(Field::totalAmount)] = amountFormatter(currency, currency.minorUnits);
    m_formatters[index(Field::equivalentValue)] =
        amountFormatter(m_portfolio->primaryCurrency, m_portfolio->primaryCurrency.minorUnits);
}

std::optional<Decimal> TransactionForm::value(Field field) const
{
    return m_values[index(field)];
}

void TransactionForm::setValue(Field field, std::optional<Decimal> value)
{
    m_values[index(field)] = value;
}

const DecimalNumberFormatter& TransactionForm::formatter(Field field) const
{
    return m_formatters[index(field)];
}

QString TransactionForm::text(Field field) const
{
    const std::optional<Decimal>& value = m_values[index(field)];
    if (!value)
        return QString();
    return formatter(field).stringFromNumber(*value).value_or(value->toString());
}

bool TransactionForm::accepts(Field field, const Decimal& value) const
{
    if (value.isNaN())
        return false;
    switch (field) {
    case Field::numberOfShares:
    case Field::priorNumberOfShares:
        if (m_sharesHaveMinimum && value.isNegative())
            return false;
        return m_sharesAllowFractions || value.isInteger();
    case Field::exchangeRate:
        return !value.isNegative();
    default:
        return true;
    }
}

bool TransactionForm::setText(Field field, const QString& text)
{
    const std::optional<Decimal> parsed = formatter(field).numberFromString(text);
    if (parsed && !accepts(field, *parsed))
        return false;
    m_values[index(field)] = parsed;
    return true;
}

void TransactionForm::fieldEdited(Field field)
{
    switch (field) {
    case Field::totalAmount:
        reconcilePriceAndTotal(true);
        reconcileRateAndEquivalent(false);
        break;
    case Field::numberOfShares:
    case Field::sharePrice:
        reconcilePriceAndTotal(false);
        reconcileRateAndEquivalent(false);
        break;
    case Field::equivalentValue:
        reconcileRateAndEquivalent(true);
        break;
    case Field::exchangeRate:
        reconcileRateAndEquivalent(false);
        break;
    case Field::priorNumberOfShares:
        break;
    }
    validateForm();
}

void TransactionForm::reconcilePriceAndTotal(bool totalChanged)
{
    const auto& shares = m_values[index(Field::numberOfShares)];
    auto& price = m_values[index(Field::sharePrice)];
    auto& total = m_values[index(Field::totalAmount)];
    if (!totalChanged) {
        if (shares && price)
            total = numberOrNothing(
                (*shares * *price)
                    .rounded(static_cast<int>(currentCurrency().minorUnits), Decimal::RoundingMode::halfEven));
        else
            total = Decimal(0);
    } else {
        if (total && shares && !shares->isZero())
            price = numberOrNothing(*total / *shares);
        else
            price = Decimal(0);
    }
}

void TransactionForm::reconcileRateAndEquivalent(bool equivalentChanged)
{
    if (m_transactionMode == Mode::journaledShares)
        return;
    const auto& total = m_values[index(Field::totalAmount)];
    auto& rate = m_values[index(Field::exchangeRate)];
    auto& equivalent = m_values[index(Field::equivalentValue)];
    if (!equivalentChanged) {
        if (rate && total)
            equivalent = numberOrNothing(*rate * *total);
        else
            equivalent = Decimal(0);
    } else {
        if (equivalent && total)
            rate = numberOrNothing(*equivalent / (total->isZero() ? Decimal(1) : *total));
        else
            rate = Decimal(0);
    }
}

void TransactionForm::setTradeDate(Date date)
{
    m_tradeDate = m_portfolioManager->calendar().startOfDay(date);
    synchronizeSettlementDate();
    validateForm();
}

void TransactionForm::setSettlementDate(Date date)
{
    m_settlementDate = std::max(m_portfolioManager->calendar().startOfDay(date), m_settlementMinimum);
    validateForm();
}

void TransactionForm::synchronizeSettlementDate()
{
    Date settlement = m_tradeDate;
    if (isTradeMode(m_transactionMode) && m_portfolioManager) {
        const Calendar& calendar = m_portfolioManager->calendar();
        settlement = nextBusinessDay(nextBusinessDay(m_tradeDate, calendar), calendar);
    }
    m_settlementMinimum = m_tradeDate;
    m_settlementDate = settlement;
}

std::optional<QString> TransactionForm::note() const
{
    if (m_note.isEmpty())
        return std::nullopt;
    return m_note;
}

void TransactionForm::validateForm()
{
    m_settlementMinimum = m_tradeDate;
    if (m_settlementDate < m_settlementMinimum)
        m_settlementDate = m_settlementMinimum;

    const auto& shares = m_values[index(Field::numberOfShares)];
    const auto& prior = m_values[index(Field::priorNumberOfShares)];
    const auto& total = m_values[index(Field::totalAmount)];
    const auto& equivalent = m_values[index(Field::equivalentValue)];
    switch (m_transactionMode) {
    case Mode::buy:
    case Mode::sell:
    case Mode::dividend:
    case Mode::capitalGainsDividend:
    case Mode::reinvestedDistribution:
    case Mode::returnOfCapital:
        m_goEnabled = m_currentEquity && isPositive(shares) && isNotNegative(total) && isNotNegative(equivalent);
        break;
    case Mode::deposit:
    case Mode::withdraw:
    case Mode::cashExpense:
    case Mode::cashCredit:
        m_goEnabled = isPositive(total);
        break;
    case Mode::split:
        m_goEnabled = isPositive(prior) && isPositive(shares);
        break;
    case Mode::journaledShares:
        m_goEnabled = shares.has_value();
        break;
    }
    if (m_transactionMode == Mode::journaledShares) {
        m_equivalentValueEnabled = isPositive(shares);
        if (!m_equivalentValueEnabled)
            m_values[index(Field::equivalentValue)] = std::nullopt;
    } else {
        m_equivalentValueEnabled = true;
    }
}

PortfolioManager::Order TransactionForm::recordOrder(BasicTransaction::Kind kind, std::optional<QString> note) const
{
    return PortfolioManager::Order{PortfolioManager::Order::Record{
        BasicTransaction{std::move(kind), m_tradeDate, m_settlementDate, std::move(note)}}};
}

PortfolioManager::Order TransactionForm::buildOrder() const
{
    using Case = OrderError::Case;
    using Order = PortfolioManager::Order;
    const bool recordable = allowsRecord();
    const std::optional<QString> note = this->note();
    std::optional<CurrencyAmount> cash;
    if (const auto& total = m_values[index(Field::totalAmount)])
        cash = CurrencyAmount{currentCurrency(), *total};
    const auto& shares = m_values[index(Field::numberOfShares)];
    const auto& prior = m_values[index(Field::priorNumberOfShares)];
    const auto& equivalent = m_values[index(Field::equivalentValue)];
    const auto& equity = m_currentEquity;
    auto require = [](bool condition, Case errorCase) {
        if (!condition)
            throw OrderError(errorCase);
    };
    auto negated = [](const CurrencyAmount& amount) { return CurrencyAmount{amount.currency, -amount.amount}; };

    switch (m_transactionMode) {
    case Mode::buy:
    case Mode::sell: {
        require(equity != nullptr, Case::invalidEquity);
        require(isPositive(shares), Case::invalidNumberOfShares);
        const bool sell = m_transactionMode == Mode::sell;
        if (!recordable) {
            if (sell)
                return Order{Order::Sell{equity, *shares}};
            return Order{Order::Buy{equity, *shares}};
        }
        require(cash.has_value(), Case::indeterminateMoneyAmount);
        require(equivalent.has_value(), Case::indeterminateMoneyAmount);
        if (sell)
            return recordOrder(Kind::Trade{equity, negated(*cash), -*equivalent, -*shares}, note);
        return recordOrder(Kind::Trade{equity, *cash, *equivalent, *shares}, note);
    }
    case Mode::deposit:
    case Mode::withdraw: {
        require(cash.has_value(), Case::indeterminateMoneyAmount);
        const bool withdraw = m_transactionMode == Mode::withdraw;
        if (!recordable) {
            if (withdraw)
                return Order{Order::Withdraw{*cash}};
            return Order{Order::Deposit{*cash}};
        }
        return recordOrder(Kind::transfer(withdraw ? negated(*cash) : *cash), note);
    }
    case Mode::dividend:
    case Mode::capitalGainsDividend:
    case Mode::reinvestedDistribution:
    case Mode::returnOfCapital: {
        require(recordable, Case::unsupportedOrderType);
        const std::optional<YieldType> type = yieldType(m_transactionMode);
        require(type.has_value(), Case::unsupportedOrderType);
        require(equity != nullptr, Case::invalidEquity);
        require(isPositive(shares), Case::invalidNumberOfShares);
        require(cash.has_value(), Case::indeterminateMoneyAmount);
        require(equivalent.has_value(), Case::indeterminateMoneyAmount);
        return recordOrder(Kind::Yield{*type, equity, shares, *cash, *equivalent}, note);
    }
    case Mode::split:
        require(recordable, Case::unsupportedOrderType);
        require(equity != nullptr, Case::invalidEquity);
        require(isPositive(prior), Case::invalidNumberOfShares);
        require(isPositive(shares), Case::invalidNumberOfShares);
        return recordOrder(Kind::Split{equity, *prior, *shares}, note);
    case Mode::cashExpense:
    case Mode::cashCredit:
        require(recordable, Case::unsupportedOrderType);
        require(cash.has_value(), Case::indeterminateMoneyAmount);
        return recordOrder(Kind::cashAdjustment(m_transactionMode == Mode::cashExpense ? negated(*cash) : *cash), note);
    case Mode::journaledShares: {
        require(recordable, Case::unsupportedOrderType);
        require(equity != nullptr, Case::invalidEquity);
        require(shares && !shares->isNaN() && !shares->isZero(), Case::invalidNumberOfShares);
        std::optional<Decimal> costBase;
        if (shares->isNegative() == false) {
            require(isNotNegative(equivalent), Case::indeterminateMoneyAmount);
            costBase = equivalent;
        }
        return recordOrder(Kind::JournaledShares{equity, *shares, costBase}, note);
    }
    }
    throw OrderError(Case::unsupportedOrderType);
}

} // namespace quorvel
