#include "PriceAdjuster.h"

#include "Date.h"
#include "Decimal.h"
#include "Dispatch.h"
#include "EquityInfo.h"
#include "QuoteProviderError.h"
#include "WeakCall.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvel {

namespace {

using PriceAdjustment = QuoteQuery::PriceAdjustment;
using Int128 = __int128;
using UInt128 = unsigned __int128;

bool isNominal(PriceAdjustment adjustment)
{
    return adjustment == PriceAdjustment::marketNominal || adjustment == PriceAdjustment::marketNominalSnapshot;
}

bool isSplitAdjusted(PriceAdjustment adjustment)
{
    return !isNominal(adjustment);
}

UInt128 magnitude(Int128 value)
{
    return value < 0 ? UInt128(0) - UInt128(value) : UInt128(value);
}

UInt128 greatestCommonDivisor(UInt128 a, UInt128 b)
{
    while (b != 0) {
        const UInt128 rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

Decimal toDecimal(Int128 value)
{
    return Decimal::fromParts(magnitude(value), 0, value < 0);
}

QuoteProviderError unrepresentable()
{
    return QuoteProviderError::dataInconsistency(
        QStringLiteral("The splits of this equity are too large to adjust its prices."));
}

// A product of split ratios, kept reduced in 128 bits so that long histories of splits cannot overflow.
// Reducing changes no result: prices are multiplied by the numerator and divided by the denominator in
// decimal, where a common factor cancels exactly.
struct Ratio {
    Int128 numerator = 1;
    Int128 denominator = 1;

    // Multiplies by n/d, both non-zero. Throws when the reduced product does not fit.
    void multiply(Int128 n, Int128 d)
    {
        const Int128 inner = Int128(greatestCommonDivisor(magnitude(n), magnitude(d)));
        n /= inner;
        d /= inner;
        const Int128 crossA = Int128(greatestCommonDivisor(magnitude(numerator), magnitude(d)));
        const Int128 crossB = Int128(greatestCommonDivisor(magnitude(n), magnitude(denominator)));
        Int128 newNumerator = 0;
        Int128 newDenominator = 0;
        if (__builtin_mul_overflow(numerator / crossA, n / crossB, &newNumerator) ||
            __builtin_mul_overflow(denominator / crossB, d / crossA, &newDenominator))
            throw unrepresentable();
        numerator = newNumerator;
        denominator = newDenominator;
    }
};

bool isWithDividends(std::optional<PriceAdjustment> adjustment)
{
    return adjustment == PriceAdjustment::adjustedForSplitsAndDividends;
}

// Whether converting from `from` to `target` adds or removes the dividends' scale.
bool changesDividends(std::optional<PriceAdjustment> from, PriceAdjustment target)
{
    return from && isWithDividends(from) != isWithDividends(target);
}

// The price itself when the computed one lies within 10⁻³² of it, relatively, and it has no more than 24
// significant digits. A conversion and its reverse each round at the 38th digit; this takes back that noise,
// so that a price converted there and back is the price again, to the last digit, while a price that
// genuinely needs more digits keeps them.
Decimal settled(const Decimal& price)
{
    constexpr int kDigits = 24;
    static const Decimal kTolerance = Decimal::fromString("1e-32");
    if (price.isNaN() || price.isZero() || price.significantDigits() <= kDigits)
        return price;
    const int leadingPower = price.exponent() + price.significantDigits() - 1;
    const Decimal near = price.rounded(kDigits - 1 - leadingPower, Decimal::RoundingMode::plain);
    return (price - near).abs() <= price.abs() * kTolerance ? near : price;
}

// The closes of daily bars adjusted for splits, in date order, for finding the close before a date.
class Closes {
public:
    explicit Closes(const std::vector<Quote>& bars)
    {
        m_closes.reserve(bars.size());
        for (const Quote& bar : bars)
            if (bar.close)
                m_closes.emplace_back(bar.fromDate, *bar.close);
        std::stable_sort(m_closes.begin(), m_closes.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The close of the latest bar that starts before `date`; queryNotSatisfied when there is none.
    const Decimal& before(Date date) const
    {
        const auto after = std::lower_bound(m_closes.begin(), m_closes.end(), date,
                                            [](const auto& close, Date d) { return close.first < d; });
        if (after == m_closes.begin())
            throw QuoteProviderError::queryNotSatisfied();
        return std::prev(after)->second;
    }

private:
    std::vector<std::pair<Date, Decimal>> m_closes;
};

// The walk of one conversion: the events are processed from the latest back, each one rescaling every
// quote before it.
class Adjustment {
public:
    Adjustment(std::optional<PriceAdjustment> from, PriceAdjustment target, const Closes& closes)
        : m_from(from), m_target(target), m_closes(closes)
    {
    }

    // `reachesQuotes`: a quote lies before the event, so that its price scale is needed.
    void process(EquityEvent& event, bool reachesQuotes)
    {
        std::visit([&](auto& kind) { process(kind, event, reachesQuotes); }, event.kind);
        event.priceAdjustment = m_target;
    }

    std::optional<Decimal> price(const std::optional<Decimal>& price) const
    {
        if (!price)
            return std::nullopt;
        Decimal value = *price;
        const bool scalesDividends = changesDividends(m_from, m_target) && m_dividendScale != Decimal(1);
        if (scalesDividends && isWithDividends(m_from))
            value /= m_dividendScale;
        value = value * toDecimal(m_priceScale.numerator) / toDecimal(m_priceScale.denominator);
        if (scalesDividends && isWithDividends(m_target))
            value *= m_dividendScale;
        return settled(value);
    }

    // The integer part of the rescaled volume.
    std::optional<int64_t> volume(const std::optional<int64_t>& volume) const
    {
        if (!volume)
            return std::nullopt;
        const Decimal scaled =
            Decimal(*volume) * toDecimal(m_priceScale.denominator) / toDecimal(m_priceScale.numerator);
        const auto whole =
            scaled.rounded(0, scaled.isNegative() ? Decimal::RoundingMode::up : Decimal::RoundingMode::down).toInt64();
        if (!whole)
            throw unrepresentable();
        return whole;
    }

private:
    void process(EquityEvent::Split& split, const EquityEvent&, bool)
    {
        const Int128 n = split.ratio.numerator;
        const Int128 d = split.ratio.denominator;
        if (n == 0 || d == 0)
            throw QuoteProviderError::dataInconsistency(QStringLiteral("A split of %1:%2 cannot adjust prices.")
                                                            .arg(split.ratio.numerator)
                                                            .arg(split.ratio.denominator));
        if (m_from && isNominal(*m_from) && isSplitAdjusted(m_target))
            m_priceScale.multiply(d, n); // a two-for-one split halves earlier prices
        else if (m_from && isSplitAdjusted(*m_from) && isNominal(m_target))
            m_priceScale.multiply(n, d);
        m_splitProduct.multiply(n, d);
    }

    void process(EquityEvent::Dividend& dividend, const EquityEvent& event, bool reachesQuotes)
    {
        const Decimal amount = dividend.amount;
        const PriceAdjustment stated = event.priceAdjustment;
        // The splits processed so far are exactly those after the dividend.
        const Decimal splitAdjusted =
            isNominal(stated) ? amount * toDecimal(m_splitProduct.denominator) / toDecimal(m_splitProduct.numerator)
                              : amount;
        Decimal converted = amount;
        if (isNominal(stated) && isSplitAdjusted(m_target))
            converted = splitAdjusted;
        else if (isSplitAdjusted(stated) && isNominal(m_target))
            converted = amount * toDecimal(m_splitProduct.numerator) / toDecimal(m_splitProduct.denominator);
        dividend.amount = converted;

        // Every earlier price is scaled by the share of the close the dividend left, both taken in
        // split-adjusted terms.
        if (!reachesQuotes || !changesDividends(m_from, m_target))
            return;
        const Decimal& close = m_closes.before(event.date);
        if (!(splitAdjusted < close))
            throw QuoteProviderError::dataInconsistency(
                QStringLiteral("A dividend of %1 is not below the close of %2 before it.")
                    .arg(splitAdjusted.toString(), close.toString()));
        m_dividendScale *= (close - splitAdjusted) / close;
    }

    const std::optional<PriceAdjustment> m_from;
    const PriceAdjustment m_target;
    const Closes& m_closes;
    Ratio m_priceScale;          // multiplies prices, divides volumes
    Ratio m_splitProduct;        // every split processed so far
    Decimal m_dividendScale = 1; // the product of the processed dividends' scales
};

} // namespace

PriceAdjuster::PriceAdjuster(std::shared_ptr<QuoteProvider> eventsProvider)
    : m_eventsProvider(std::move(eventsProvider)),
      m_fulfillmentQueue(DispatchQueue::create(QStringLiteral("vemtar.quorvel.PriceAdjuster-fulfillment"),
                                               DispatchQueue::Kind::concurrent, /*initiallyInactive=*/true)),
      m_closesQueue(DispatchQueue::create(QStringLiteral("vemtar.quorvel.PriceAdjuster-closes"),
                                          DispatchQueue::Kind::concurrent, /*initiallyInactive=*/true))
{
}

PriceAdjuster::~PriceAdjuster()
{
    // Never leave an inactive queue behind. Conversions hold the adjuster, so none is waiting now.
    m_fulfillmentQueue->activate();
    m_closesQueue->activate();
}

void PriceAdjuster::adjust(QuoteFetchResult result, QuoteQuery query, QuoteProvider::FetchCompletion completion)
{
    const auto target = requiredAdjustment(query, result);
    if (!target) {
        DispatchQueue::globalQueue()->async([result = std::move(result), completion = std::move(completion)] {
            completion(Result<QuoteFetchResult>::success(result));
        });
        return;
    }

    auto self = shared_from_this();
    const bool startsEvents = !m_hasFetchedEvents.load();
    // The answer to a full event query holds every event of the equity: it serves as the events.
    std::optional<QuoteFetchResult> fullEventsAnswer;
    if (startsEvents && query.isFullEventQuery())
        fullEventsAnswer = result;

    m_fulfillmentQueue->async([self, result = std::move(result), target = *target, equity = query.equity,
                               completion = std::move(completion)]() mutable {
        self->runConversion(std::move(result), target, std::move(equity), std::move(completion));
    });

    if (!startsEvents)
        return;
    DispatchQueue::mainQueue()->async(
        [self = std::move(self), query = std::move(query), fullEventsAnswer = std::move(fullEventsAnswer)] {
            self->fetchEvents(query, fullEventsAnswer);
        });
}

void PriceAdjuster::fetchEvents(const QuoteQuery& query, const std::optional<QuoteFetchResult>& fullEventsAnswer)
{
    if (m_hasFetchedEvents.exchange(true))
        return;

    if (fullEventsAnswer) {
        fulfill(Result<QuoteFetchResult>::success(*fullEventsAnswer));
        return;
    }
    if (!query.equity) {
        fulfill(Result<QuoteFetchResult>::failure(QuoteProviderError::queryNotSatisfied()));
        return;
    }

    const QuoteQuery eventsQuery{query.equity, query.equity->fullDateRange(), QuoteQuery::EventsWithoutAdjustment{}};
    m_eventsProvider->fetchQuotes(eventsQuery, shared_from_this(), weakCall(weak_from_this(), &PriceAdjuster::fulfill));
}

void PriceAdjuster::fulfill(Result<QuoteFetchResult> eventsResult)
{
    // A provider that answered twice must not overwrite what running conversions read.
    if (m_isFulfilled.exchange(true))
        return;
    m_fetchEventsResult.emplace(std::move(eventsResult));
    m_fulfillmentQueue->activate();
}

void PriceAdjuster::runConversion(QuoteFetchResult result, PriceAdjustment target, std::shared_ptr<EquityInfo> equity,
                                  QuoteProvider::FetchCompletion completion)
{
    const Result<QuoteFetchResult>& eventsResult = *m_fetchEventsResult;
    const bool waitsForCloses = m_mayFetchCloses && eventsResult.isSuccess() && eventsResult.value().events &&
                                needsCloses(result, target, *eventsResult.value().events);
    if (!waitsForCloses || !equity) {
        completion(convert(std::move(result), target, false));
        return;
    }

    auto self = shared_from_this();
    m_closesQueue->async([self, result = std::move(result), target, completion = std::move(completion)]() mutable {
        completion(self->convert(std::move(result), target, true));
    });
    if (m_hasFetchedCloses.exchange(true))
        return;
    Date latestDividend = Date::distantPast();
    for (const EquityEvent& event : *eventsResult.value().events)
        if (std::holds_alternative<EquityEvent::Dividend>(event.kind))
            latestDividend = std::max(latestDividend, event.date);
    DispatchQueue::mainQueue()->async([self = std::move(self), equity = std::move(equity), latestDividend] {
        self->fetchCloses(equity, latestDividend);
    });
}

void PriceAdjuster::fetchCloses(const std::shared_ptr<EquityInfo>& equity, Date latestDividend)
{
    const Date lower = std::min(equity->fullDateRange().lowerBound, latestDividend);
    const QuoteQuery closesQuery{
        equity, {lower, latestDividend}, QuoteQuery::Quotes{QuoteInterval::oneDay, PriceAdjustment::adjustedForSplits}};
    // Its own adjuster converts the bars to split-adjusted ones, should the provider hold them otherwise;
    // splits need no closes, so that adjuster never asks for closes in turn.
    auto barsAdjuster = std::make_shared<PriceAdjuster>(m_eventsProvider);
    barsAdjuster->m_mayFetchCloses = false;
    m_eventsProvider->fetchQuotes(closesQuery, std::move(barsAdjuster),
                                  weakCall(weak_from_this(), &PriceAdjuster::fulfillCloses));
}

void PriceAdjuster::fulfillCloses(Result<QuoteFetchResult> closesResult)
{
    if (m_areClosesFulfilled.exchange(true))
        return;
    m_fetchClosesResult.emplace(std::move(closesResult));
    m_closesQueue->activate();
}

Result<QuoteFetchResult> PriceAdjuster::convert(QuoteFetchResult result, PriceAdjustment target, bool withCloses) const
{
    const Result<QuoteFetchResult>& eventsResult = *m_fetchEventsResult;
    if (eventsResult.isFailure())
        return Result<QuoteFetchResult>::failure(eventsResult.error());
    const auto& events = eventsResult.value().events;
    if (!events)
        return Result<QuoteFetchResult>::failure(QuoteProviderError::queryNotSatisfied());
    static const std::vector<Quote> kNoBars;
    const std::vector<Quote>* bars = &kNoBars;
    if (withCloses) {
        const Result<QuoteFetchResult>& closesResult = *m_fetchClosesResult;
        if (closesResult.isFailure())
            return Result<QuoteFetchResult>::failure(closesResult.error());
        const QuoteFetchResult& closes = closesResult.value();
        if (!closes.quotes || closes.prices != PriceAdjustment::adjustedForSplits)
            return Result<QuoteFetchResult>::failure(QuoteProviderError::queryNotSatisfied());
        bars = &*closes.quotes;
    }
    try {
        return Result<QuoteFetchResult>::success(applyAdjustment(std::move(result), target, *events, *bars));
    } catch (...) {
        return Result<QuoteFetchResult>::failure(std::current_exception());
    }
}

bool PriceAdjuster::needsCloses(const QuoteFetchResult& result, PriceAdjustment target,
                                const std::vector<EquityEvent>& events)
{
    if (!changesDividends(result.prices, target) || !result.quotes || result.quotes->empty())
        return false;
    const auto earliest = std::min_element(result.quotes->begin(), result.quotes->end(),
                                           [](const Quote& a, const Quote& b) { return a.fromDate < b.fromDate; });
    return std::any_of(events.begin(), events.end(), [&](const EquityEvent& event) {
        return std::holds_alternative<EquityEvent::Dividend>(event.kind) && earliest->fromDate < event.date;
    });
}

std::optional<PriceAdjustment> PriceAdjuster::requiredAdjustment(const QuoteQuery& query,
                                                                 const QuoteFetchResult& result)
{
    return std::visit(
        [&](const auto& subject) -> std::optional<PriceAdjustment> {
            using Subject = std::decay_t<decltype(subject)>;
            if constexpr (std::is_same_v<Subject, QuoteQuery::Quotes>) {
                if (result.prices == subject.prices)
                    return std::nullopt;
                return subject.prices;
            } else if constexpr (std::is_same_v<Subject, QuoteQuery::CurrentPeriodQuotes>) {
                if (result.prices && isNominal(*result.prices))
                    return std::nullopt;
                return PriceAdjustment::marketNominal;
            } else if constexpr (std::is_same_v<Subject, QuoteQuery::EventsOnly>) {
                if (!result.events ||
                    std::all_of(result.events->begin(), result.events->end(),
                                [&](const EquityEvent& event) { return event.priceAdjustment == subject.prices; }))
                    return std::nullopt;
                return subject.prices;
            } else {
                return std::nullopt;
            }
        },
        query.seeking);
}

QuoteFetchResult PriceAdjuster::applyAdjustment(QuoteFetchResult result, PriceAdjustment target,
                                                std::vector<EquityEvent> events, const std::vector<Quote>& dailyBars)
{
    if (events.empty()) {
        result.prices = target;
        return result;
    }

    std::stable_sort(events.begin(), events.end(),
                     [](const EquityEvent& a, const EquityEvent& b) { return a.date < b.date; });
    const Closes closes(dailyBars);
    Adjustment adjustment(result.prices, target, closes);
    auto pending = events.rbegin(); // the latest event not yet processed
    const auto processEventsAfter = [&](Date date) {
        for (; pending != events.rend() && date < pending->date; ++pending)
            adjustment.process(*pending, true);
    };

    if (result.quotes) {
        for (auto quote = result.quotes->rbegin(); quote != result.quotes->rend(); ++quote) {
            processEventsAfter(quote->fromDate);
            quote->open = adjustment.price(quote->open);
            quote->high = adjustment.price(quote->high);
            quote->low = adjustment.price(quote->low);
            quote->close = adjustment.price(quote->close);
            quote->volume = adjustment.volume(quote->volume);
        }
    }
    // Every event is converted, also those before the first quote.
    for (; pending != events.rend(); ++pending)
        adjustment.process(*pending, false);

    if (result.events && !result.events->empty()) {
        // The result's own events give only the span of the answer; they need not be in order.
        const auto [first, last] =
            std::minmax_element(result.events->begin(), result.events->end(),
                                [](const EquityEvent& a, const EquityEvent& b) { return a.date < b.date; });
        const Date from = first->date;
        const Date to = last->date;
        std::vector<EquityEvent> within;
        for (const EquityEvent& event : events)
            if (from <= event.date && event.date <= to)
                within.push_back(event);
        result.events = std::move(within);
    }
    result.prices = target;
    return result;
}

} // namespace quorvel
