/*
 * Builds the one-line text of a transaction and compares transactions and their payloads.
 * description asks a per-thread cache of short-date formatters for the trade and settlement date
 * texts, then kindText switches on the kind's case to print its amounts and equity identifier. A
 * split's ratio is reduced by taking the integer parts of both counts as 128-bit integers, finding
 * their greatest common divisor and turning it back into a Decimal. The Kind accessors hand out
 * the variant payload as pointers, null when another case is held. Equality compares equities with
 * EquityInfo::Equal and every other field by value.
 */
#include "BasicTransaction.h"

#include "Calendar.h"
#include "DateFormatter.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <unicode/locid.h>

namespace quorvel {

namespace {

using Int128 = __int128;

bool sameEquity(const std::shared_ptr<EquityInfo>& a, const std::shared_ptr<EquityInfo>& b)
{
    return EquityInfo::Equal()(a, b);
}

// Number texts never depend on the locale: plain digits, "." and a leading "-", "NaN" for not a number.
QString numberText(const Decimal& value)
{
    return value.toString();
}

// Dates in the user's short date style, for the calling thread. Making an ICU formatter costs far more than
// formatting with one, and an import describes every row: each thread keeps one, made again when the default
// locale or time zone has changed, and the texts of the last two instants (a row's trade and settlement dates,
// often the same day as the row before).
class ShortDateTexts {
public:
    static ShortDateTexts& current()
    {
        // One cache per thread, so no locking is needed; it stays empty until the thread's first
        // call.
        thread_local std::optional<ShortDateTexts> texts;
        // A Calendar is made on every call only to read the current time zone; a changed zone or
        // locale name replaces the whole cache, dropping its formatter and remembered texts.
        const Calendar calendar;
        const char* locale = icu::Locale::getDefault().getName();
        if (!texts || texts->m_timeZoneId != calendar.timeZoneId() || texts->m_locale != locale)
            texts.emplace(calendar, locale);
        return *texts;
    }

    ShortDateTexts(const Calendar& calendar, std::string locale)
        : m_timeZoneId(calendar.timeZoneId()), m_locale(std::move(locale)), m_formatter(calendar)
    {
    }

    QString text(Date date)
    {
        // Both slots are checked; an unused slot holds NaN, so it never matches. For rows whose
        // trade date is T and settlement date S, the first row stores T in slot 0 and S in slot 1,
        // and a next row with the same T and S hits both.
        for (const auto& [instant, text] : m_recent)
            if (instant == date.secondsSince1970)
                return text;
        QString made = m_formatter.stringFromDate(date);
        // The new text overwrites the older slot, since m_next alternates 0, 1, 0.
        m_recent[m_next] = {date.secondsSince1970, made};
        m_next = 1 - m_next;
        return made;
    }

private:
    QString m_timeZoneId;
    std::string m_locale;
    DateFormatter m_formatter;
    // NaN, which equals nothing, marks a slot not yet used.
    std::pair<double, QString> m_recent[2] = {{std::nan(""), {}}, {std::nan(""), {}}};
    int m_next = 0;
};

QString equityId(const std::shared_ptr<EquityInfo>& equity)
{
    return equity ? equity->id() : QString();
}

// The integer part (fraction dropped, towards zero); nothing when it does not fit 127 bits.
std::optional<Int128> integerPart(const Decimal& value)
{
    if (value.isNaN())
        return std::nullopt;
    // Half of the significand type's maximum; any magnitude above it is refused before the cast to
    // Int128, so the cast cannot wrap.
    constexpr Decimal::Significand kLimit = ~Decimal::Significand(0) >> 1;
    Decimal::Significand magnitude = value.significand();
    int exponent = value.exponent();
    // A negative exponent drops decimal digits, truncating towards zero: significand 12345 with
    // exponent -2 (123.45) becomes 1234, then 123.
    for (; exponent < 0 && magnitude != 0; ++exponent)
        magnitude /= 10;
    // A positive exponent appends zeros: 15 with exponent 2 becomes 1500. The check before each
    // multiplication keeps the product within kLimit, and a magnitude of zero stops both loops
    // early.
    for (; exponent > 0 && magnitude != 0; --exponent) {
        if (magnitude > kLimit / 10)
            return std::nullopt;
        magnitude *= 10;
    }
    if (magnitude > kLimit)
        return std::nullopt;
    const auto signedMagnitude = static_cast<Int128>(magnitude);
    // The sign is applied last, so a negative zero gives 0.
    return value.isNegative() ? -signedMagnitude : signedMagnitude;
}

// Euclid on the smaller and the larger of the two; the larger when the smaller is zero.
Int128 greatestCommonDivisor(Int128 a, Int128 b)
{
    // Example: for 200 and 100, the remainder of 200 by 100 is 0, so the loop ends with larger =
    // 100.
    Int128 smaller = a < b ? a : b;
    Int128 larger = a < b ? b : a;
    while (smaller != 0) {
        const Int128 remainder = larger % smaller;
        larger = smaller;
        smaller = remainder;
    }
    return larger;
}

// Exact for every divisor that fits 127 bits, which is all greatestCommonDivisor returns.
Decimal decimalFrom(Int128 value)
{
    const bool negative = value < 0;
    // Negating is in range because the value came from integerPart or greatestCommonDivisor, both
    // bounded by 127 bits.
    const auto magnitude = static_cast<Decimal::Significand>(negative ? -value : value);
    return Decimal::fromParts(magnitude, 0, negative);
}

QString kindText(const BasicTransaction::Kind& kind)
{
    using Kind = BasicTransaction::Kind;
    // The Decimal kind has no unary minus in use here, so magnitudes are formed as zero minus the
    // value.
    const Decimal zero;
    switch (kind.kindCase()) {
    case Kind::Case::trade: {
        const auto& trade = *kind.trade();
        // Cash and shares carry the same sign for a purchase and for a sale, so the price is
        // positive either way: 1250 / 100 gives 12.5.
        const Decimal price = trade.cashDisposed.amount / trade.sharesAdded;
        const QString& code = trade.cashDisposed.currency.code;
        // Any share count that is not positive, zero included, is described as a sale with both
        // counts negated.
        if (trade.sharesAdded > zero)
            return QStringLiteral("buy %1 @ %2 = %3 %4 of %5")
                .arg(numberText(trade.sharesAdded), numberText(price), code, numberText(trade.cashDisposed.amount),
                     equityId(trade.equity));
        return QStringLiteral("sell %1 @ %2 = %3 %4 of %5")
            .arg(numberText(zero - trade.sharesAdded), numberText(price), code,
                 numberText(zero - trade.cashDisposed.amount), equityId(trade.equity));
    }
    case Kind::Case::split: {
        const auto& split = *kind.split();
        return QStringLiteral("split %1 of %2").arg(split.ratioText(), equityId(split.equity));
    }
    case Kind::Case::journaledShares: {
        const auto& journal = *kind.journaledShares();
        return QStringLiteral("journal %1 shares (equiv. %2) of %3")
            .arg(numberText(journal.sharesAdded),
                 journal.costBaseAdded ? numberText(*journal.costBaseAdded) : QStringLiteral("0"),
                 equityId(journal.equity));
    }
    case Kind::Case::yield: {
        const auto& yield = *kind.yield();
        return QStringLiteral("%1 from %2 (%3 shares) of %4 %5")
            .arg(Kind::Yield::typeLabel(yield.type), equityId(yield.equity),
                 yield.netShares ? numberText(*yield.netShares) : QStringLiteral("unspecified"),
                 yield.netAmount.currency.code, numberText(yield.netAmount.amount));
    }
    case Kind::Case::transfer: {
        const auto& amount = *kind.transferAmount();
        // A zero amount falls to the withdrawal text as "withdraw CODE 0".
        if (amount.amount > zero)
            return QStringLiteral("deposit %1 %2").arg(amount.currency.code, numberText(amount.amount));
        return QStringLiteral("withdraw %1 %2").arg(amount.currency.code, numberText(zero - amount.amount));
    }
    case Kind::Case::cashAdjustment: {
        const auto& amount = *kind.cashAdjustmentAmount();
        return QStringLiteral("cash adjustment %1 %2").arg(amount.currency.code, numberText(amount.amount));
    }
    }
    return {};
}

} // namespace

bool operator==(const BasicTransaction::Kind::Trade& a, const BasicTransaction::Kind::Trade& b)
{
    return sameEquity(a.equity, b.equity) && a.cashDisposed == b.cashDisposed &&
           a.equivalentCashDisposed == b.equivalentCashDisposed && a.sharesAdded == b.sharesAdded;
}

bool operator==(const BasicTransaction::Kind::Split& a, const BasicTransaction::Kind::Split& b)
{
    return sameEquity(a.equity, b.equity) && a.priorShares == b.priorShares && a.netShares == b.netShares;
}

bool operator==(const BasicTransaction::Kind::JournaledShares& a, const BasicTransaction::Kind::JournaledShares& b)
{
    return sameEquity(a.equity, b.equity) && a.sharesAdded == b.sharesAdded && a.costBaseAdded == b.costBaseAdded;
}

bool operator==(const BasicTransaction::Kind::Yield& a, const BasicTransaction::Kind::Yield& b)
{
    return a.type == b.type && sameEquity(a.equity, b.equity) && a.netShares == b.netShares &&
           a.netAmount == b.netAmount && a.equivalentNetAmount == b.equivalentNetAmount;
}

bool operator==(const BasicTransaction::Kind& a, const BasicTransaction::Kind& b)
{
    // Variant equality requires the same alternative and then uses the payload operators above, so
    // equities compare by the equity rule.
    return a.m_payload == b.m_payload;
}

bool operator==(const BasicTransaction& a, const BasicTransaction& b)
{
    // The note compares as an optional: no note and an empty note differ.
    return a.kind == b.kind && a.tradeDate == b.tradeDate && a.settlementDate == b.settlementDate && a.note == b.note;
}

std::shared_ptr<EquityInfo> BasicTransaction::Kind::equity() const
{
    // Each payload that carries an equity is tried in turn; transfers and cash adjustments fall
    // through to null.
    if (const auto* payload = trade())
        return payload->equity;
    if (const auto* payload = split())
        return payload->equity;
    if (const auto* payload = journaledShares())
        return payload->equity;
    if (const auto* payload = yield())
        return payload->equity;
    return nullptr;
}

std::optional<Currency> BasicTransaction::Kind::cashCurrency() const
{
    if (const auto* payload = trade())
        return payload->cashDisposed.currency;
    if (const auto* payload = yield())
        return payload->netAmount.currency;
    if (const auto* amount = transferAmount())
        return amount->currency;
    if (const auto* amount = cashAdjustmentAmount())
        return amount->currency;
    return std::nullopt;
}

const CurrencyAmount* BasicTransaction::Kind::transferAmount() const
{
    // Transfer is private, so callers reach only its amount through this accessor.
    const auto* transfer = std::get_if<Transfer>(&m_payload);
    return transfer ? &transfer->amount : nullptr;
}

CurrencyAmount* BasicTransaction::Kind::transferAmount()
{
    auto* transfer = std::get_if<Transfer>(&m_payload);
    return transfer ? &transfer->amount : nullptr;
}

const CurrencyAmount* BasicTransaction::Kind::cashAdjustmentAmount() const
{
    const auto* adjustment = std::get_if<CashAdjustment>(&m_payload);
    return adjustment ? &adjustment->amount : nullptr;
}

CurrencyAmount* BasicTransaction::Kind::cashAdjustmentAmount()
{
    auto* adjustment = std::get_if<CashAdjustment>(&m_payload);
    return adjustment ? &adjustment->amount : nullptr;
}

QString BasicTransaction::Kind::Split::ratioText() const
{
    // Counts too large for 127-bit integers are shown undivided rather than wrapped.
    const auto net = integerPart(netShares);
    const auto prior = integerPart(priorShares);
    // When either count is NaN or exceeds 127 bits, the divisor is 1 and the counts are shown
    // undivided. Example: 100 and 1000 share divisor 100, giving "1-for-10". Fractional counts
    // keep their fractions: 2.5 and 1 have integer parts 2 and 1, divisor 1, giving "2.5-for-1".
    const Decimal divisor = net && prior ? decimalFrom(greatestCommonDivisor(*net, *prior)) : Decimal(1);
    return numberText(netShares / divisor) + QStringLiteral("-for-") + numberText(priorShares / divisor);
}

QString BasicTransaction::Kind::Yield::typeLabel(YieldType type)
{
    switch (type) {
    case YieldType::dividend:
        return QStringLiteral("dividend");
    case YieldType::capitalGainsDividend:
        return QStringLiteral("cap. gains dividend");
    case YieldType::reinvestedDistribution:
        return QStringLiteral("reinvested distrib.");
    case YieldType::returnOfCapital:
        return QStringLiteral("return of capital");
    }
    // The switch names every YieldType; this return serves only a value outside the enum.
    return {};
}

QString BasicTransaction::description() const
{
    // Both dates go through the same cache, so a settlement on the trade day is served from the
    // slot the trade date just filled.
    ShortDateTexts& dates = ShortDateTexts::current();
    return dates.text(tradeDate) + QStringLiteral(" (") + dates.text(settlementDate) + QStringLiteral("): ") +
           kindText(kind);
}

} // namespace quorvel
