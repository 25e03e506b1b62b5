/*
 * Implements the shared equity record. Each field sits behind one mutex: every getter copies its
 * value under that lock, and every setter first asserts it runs on the main thread, then locks and
 * stores. The identifier and its hash are fixed at construction and read without locking. Hash and
 * Equal lift the equity rule to shared pointers. fullDateRange and description read several fields
 * under a single lock, so each sees one consistent state.
 */
#include "EquityInfo.h"

#include "Dispatch.h"

#include <algorithm>
#include <utility>

#include <QtGlobal>

namespace quorvel {

namespace {

// Writes stay on the main thread so that a view never sees an equity change between two reads of one
// event-loop turn; other threads learn new data and hop to the main queue to store it.
void assertWritableHere()
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "EquityInfo", "equity fields are written on the main thread only");
}

} // namespace

// A null pointer hashes to 0, and any live one to its identifier's hash, which matches Equal
// below.
size_t EquityInfo::Hash::operator()(const std::shared_ptr<EquityInfo>& equity) const noexcept
{
    return equity ? equity->hash() : 0;
}

bool EquityInfo::Equal::operator()(const std::shared_ptr<EquityInfo>& a, const std::shared_ptr<EquityInfo>& b) const
{
    // Two nulls are equal, and a null never equals a live equity; only two non-null pointers reach
    // the equity rule.
    if (!a || !b)
        return a == b;
    return *a == *b;
}

// m_hash is computed from m_id. This works because m_id is declared before m_hash and is therefore
// initialized first.
EquityInfo::EquityInfo(const QString& symbol, std::weak_ptr<QuoteProvider> quoteProvider)
    : m_id(symbol), m_hash(std::hash<QString>()(m_id)), m_quoteProvider(std::move(quoteProvider)), m_symbol(symbol),
      m_currency(Currency::XXX())
{
}

std::weak_ptr<QuoteProvider> EquityInfo::quoteProvider() const
{
    // Returns a copy taken under the lock, so a reader on a worker thread never sees a value
    // mid-write; the getters below follow the same pattern.
    std::lock_guard lock(m_mutex);
    return m_quoteProvider;
}

void EquityInfo::setQuoteProvider(std::weak_ptr<QuoteProvider> quoteProvider)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_quoteProvider = std::move(quoteProvider);
}

bool EquityInfo::isAuthoritative() const
{
    std::lock_guard lock(m_mutex);
    return m_isAuthoritative;
}

void EquityInfo::setAuthoritative(bool isAuthoritative)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_isAuthoritative = isAuthoritative;
}

QString EquityInfo::symbol() const
{
    std::lock_guard lock(m_mutex);
    return m_symbol;
}

void EquityInfo::setSymbol(const QString& symbol)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_symbol = symbol;
}

std::optional<QString> EquityInfo::exchange() const
{
    std::lock_guard lock(m_mutex);
    return m_exchange;
}

void EquityInfo::setExchange(std::optional<QString> exchange)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_exchange = std::move(exchange);
}

std::optional<QString> EquityInfo::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void EquityInfo::setName(std::optional<QString> name)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_name = std::move(name);
}

Calendar EquityInfo::calendar() const
{
    std::lock_guard lock(m_mutex);
    return m_calendar;
}

void EquityInfo::setCalendar(const Calendar& calendar)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_calendar = calendar;
}

Currency EquityInfo::currency() const
{
    std::lock_guard lock(m_mutex);
    return m_currency;
}

void EquityInfo::setCurrency(const Currency& currency)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_currency = currency;
}

std::optional<Date> EquityInfo::firstTradeDate() const
{
    std::lock_guard lock(m_mutex);
    return m_firstTradeDate;
}

void EquityInfo::setFirstTradeDate(std::optional<Date> firstTradeDate)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_firstTradeDate = firstTradeDate;
}

std::optional<DateRange> EquityInfo::recentTradingPeriod() const
{
    std::lock_guard lock(m_mutex);
    return m_recentTradingPeriod;
}

void EquityInfo::setRecentTradingPeriod(std::optional<DateRange> recentTradingPeriod)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_recentTradingPeriod = recentTradingPeriod;
}

std::optional<Decimal> EquityInfo::recentPrice() const
{
    std::lock_guard lock(m_mutex);
    return m_recentPrice;
}

void EquityInfo::setRecentPrice(std::optional<Decimal> recentPrice)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_recentPrice = recentPrice;
}

std::optional<Decimal> EquityInfo::previousClosePrice() const
{
    std::lock_guard lock(m_mutex);
    return m_previousClosePrice;
}

void EquityInfo::setPreviousClosePrice(std::optional<Decimal> previousClosePrice)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_previousClosePrice = previousClosePrice;
}

std::optional<Date> EquityInfo::recentDate() const
{
    std::lock_guard lock(m_mutex);
    return m_recentDate;
}

void EquityInfo::setRecentDate(std::optional<Date> recentDate)
{
    assertWritableHere();
    std::lock_guard lock(m_mutex);
    m_recentDate = recentDate;
}

DateRange EquityInfo::fullDateRange() const
{
    std::lock_guard lock(m_mutex);
    // An unknown recent date leaves the range open toward the distant future.
    const Date upper = m_recentDate.value_or(Date::distantFuture());
    // Clamping keeps lowerBound <= upperBound. For example, a first trade date of day 10 with a
    // recent date of day 5 gives the empty range [5, 5).
    const Date lower = std::min(m_firstTradeDate.value_or(Date::distantPast()), upper);
    return {lower, upper};
}

QString EquityInfo::description() const
{
    // One lock covers every field read, so the text never mixes values from before and after a
    // write.
    std::lock_guard lock(m_mutex);
    return m_id + QStringLiteral(" (") + m_symbol + QStringLiteral(") (") + m_exchange.value_or(QStringLiteral("?")) +
           QLatin1Char('/') + m_currency.code + QLatin1Char(')');
}

bool operator==(const EquityInfo& a, const EquityInfo& b)
{
    if (&a == &b)
        return true;
    // The identifiers never change: most unequal equities part here, without taking either one's lock.
    if (a.m_id != b.m_id)
        return false;
    // Each provider is read under its own equity's lock, one after the other. No two locks are
    // ever held together, so comparisons in opposite orders cannot deadlock.
    const auto providerA = a.quoteProvider().lock();
    const auto providerB = b.quoteProvider().lock();
    // An expired provider locks to null and fails the first test, even when both sides have
    // expired.
    return providerA && providerA == providerB;
}

size_t EquityInfo::hash() const noexcept
{
    // Returns the value cached at construction; no lock is needed because m_hash is const.
    return m_hash;
}

} // namespace quorvel
