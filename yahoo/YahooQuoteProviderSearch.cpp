// Search, currency pairs and the refresh of recent quote data.
#include "YahooQuoteProvider.h"

#include "Calendar.h"
#include "Currency.h"
#include "Dispatch.h"
#include "QuoteProviderError.h"
#include "QuotedText.h"
#include "WeakCall.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

using QuoteResult = YahooFinanceAPI::Quote::QuoteResponseContainer::QuoteResult;

// The hit types a search keeps, spelled exactly so.
bool isSearchableType(const QString& quoteType)
{
    return quoteType == QLatin1String("EQUITY") || quoteType == QLatin1String("ETF") ||
           quoteType == QLatin1String("CURRENCY");
}

// The character a numeric reference ("#38", "#x26") names, when it is one XML allows.
std::optional<char32_t> numericReference(QStringView reference)
{
    // Only a lowercase "#x" marks hex, so "#X26" is read as decimal and fails at the "X".
    const bool hex = reference.startsWith(u"#x");
    const QStringView digits = reference.mid(hex ? 2 : 1);
    // At most eight digits keeps the accumulation within uint32_t (0xFFFFFFFF or 99999999 at
    // most), so the range check below sees the true value rather than a wrapped one.
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (hex && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (hex && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // "#38" gives 3·10+8 = 38 and "#x26" gives 2·16+6 = 38, both the character "&".
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    // NUL, anything past the last Unicode code point and UTF-16 surrogate values are not
    // characters XML permits.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return static_cast<char32_t>(value);
}

// The text with its XML character entities (the five predefined ones and numeric references) resolved;
// nothing when an "&" starts anything else, as an XML reader would refuse such a text.
std::optional<QString> resolvingXMLEntities(const QString& text)
{
    // Texts without "&" are returned unchanged, without building a copy.
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString resolved;
    resolved.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('&')) {
            resolved += text[i++];
            continue;
        }
        // The entity runs to the next ";", so in "AT&T; Inc" the name would be "T", which is
        // refused; an "&" with no ";" after it refuses the whole text.
        const qsizetype end = text.indexOf(QLatin1Char(';'), i + 1);
        if (end < 0)
            return std::nullopt;
        const QStringView entity = QStringView(text).mid(i + 1, end - i - 1);
        if (entity == u"amp")
            resolved += QLatin1Char('&');
        else if (entity == u"lt")
            resolved += QLatin1Char('<');
        else if (entity == u"gt")
            resolved += QLatin1Char('>');
        else if (entity == u"quot")
            resolved += QLatin1Char('"');
        else if (entity == u"apos")
            resolved += QLatin1Char('\'');
        else if (entity.startsWith(u'#')) {
            const auto character = numericReference(entity);
            if (!character)
                return std::nullopt;
            // fromUcs4 yields one UTF-16 unit, or a surrogate pair for code points above 0xFFFF.
            resolved += QString::fromUcs4(&*character, 1);
        } else {
            return std::nullopt;
        }
        // Continue after the ";" so the entity's letters are not copied as text.
        i = end + 1;
    }
    return resolved;
}

// Whether the platform knows a time zone by exactly this identifier (the calendar falls back to UTC for
// a name it does not know).
bool isKnownTimeZone(const QString& identifier)
{
    // Comparing the calendar's resulting identifier with the request catches that fallback; an
    // empty name is refused before a calendar is built.
    return !identifier.isEmpty() && Calendar(identifier).timeZoneId() == identifier;
}

} // namespace

// Search

void YahooQuoteProvider::search(const QString& text, SearchCompletion completion)
{
    const QNetworkRequest request = makeRequest(YahooFinanceAPI::searchURL(m_endpoints.queryHost, text));
    // The description quotes the search text. The handler is reached through weakCall on a weak
    // reference, so the pending task does not hold the provider alive.
    performDataTask(QStringLiteral("Search for ") + quotedText(text), request,
                    weakCall(weakFromThis(), [completion = std::move(completion)](YahooQuoteProvider& self,
                                                                                  const DataTaskResult& response) {
                        self.handleSearchResponse(response, completion);
                    }));
}

void YahooQuoteProvider::handleSearchResponse(const DataTaskResult& response, SearchCompletion completion)
{
    // Decoding happens inside this closure; both outcomes are turned into a step run with the
    // provider, so the completion is only ever called from such a step.
    decodeThenApply([response, completion]() -> MainThreadStep {
        try {
            if (response.error)
                std::rethrow_exception(response.error);
            // A response without a status code is not rejected here; one with a status code passes
            // only within 200–299.
            if (response.statusCode && (*response.statusCode < 200 || *response.statusCode > 299))
                throw YahooProviderError::httpResponse(*response.statusCode);
            if (!response.data)
                throw YahooProviderError::incompleteData();
            const auto container =
                YahooFinanceAPI::Search::ResponseContainer::decode(YahooFinanceAPI::Document::parse(*response.data));
            // A missing "quotes" list is an error, but an empty one yields no symbols and so an
            // empty successful search.
            if (!container.quotes)
                throw YahooProviderError::incompleteData();
            std::vector<QString> symbols;
            for (const auto& hit : *container.quotes)
                if (isSearchableType(hit.quoteType))
                    symbols.push_back(hit.symbol);
            // Building equities needs the equity table, so it is deferred to the step rather than
            // done while decoding.
            return [symbols = std::move(symbols), completion](YahooQuoteProvider& self) {
                self.makeEquities(symbols, completion);
            };
        } catch (...) {
            return [error = std::current_exception(), completion](YahooQuoteProvider&) {
                completion(Result<Equities>::failure(error));
            };
        }
    });
}

// Hits keep the search's order. Those not yet authoritative are collected for a single refresh
// before the completion is called.
void YahooQuoteProvider::makeEquities(const std::vector<QString>& symbols, SearchCompletion completion)
{
    Equities equities;
    Equities undescribed;
    for (const QString& symbol : symbols) {
        auto equity = equityInfo(symbol);
        if (!equity->isAuthoritative())
            undescribed.push_back(equity);
        equities.push_back(std::move(equity));
    }
    // When every hit is already described, the completion is called at once and no request is
    // made.
    if (undescribed.empty()) {
        completion(Result<Equities>::success(std::move(equities)));
        return;
    }
    // Whatever the refresh's outcome, the search succeeds with the hits that are described by then.
    refreshEquities(std::move(undescribed), [equities = std::move(equities), completion](Result<void>) {
        Equities described;
        // Filtering after the refresh keeps the original order; with three hits of which one
        // stayed undescribed, two are returned.
        std::copy_if(equities.begin(), equities.end(), std::back_inserter(described),
                     [](const auto& equity) { return equity->isAuthoritative(); });
        completion(Result<Equities>::success(std::move(described)));
    });
}

// Currency pairs

std::shared_ptr<EquityInfo> YahooQuoteProvider::currencyPairEquityInfo(const Currency& from, const Currency& to)
{
    std::shared_ptr<EquityInfo> equity;
    // The equity table and the equities' fields live on the main thread.
    DispatchQueue::mainQueue()->sync([&] {
        // "EUR" to "USD" becomes the symbol "EURUSD=X". The target currency is set at once, before
        // any refresh describes the pair.
        equity = equityInfo(from.code + to.code + QStringLiteral("=X"));
        equity->setCurrency(to);
    });
    return equity;
}

// Refresh

void YahooQuoteProvider::refreshEquities(Equities equities, RefreshCompletion completion)
{
    // One symbol is asked for once, and its record applies to every equity given for it.
    std::map<QString, std::vector<std::shared_ptr<EquityInfo>>> equitiesBySymbol;
    QStringList symbols;
    for (auto& equity : equities) {
        if (!equity)
            continue;
        // operator[] creates an empty list the first time a symbol is seen, so an empty list marks
        // a new symbol and symbols keeps first-seen order without repeats.
        auto& sameSymbol = equitiesBySymbol[equity->symbol()];
        if (sameSymbol.empty())
            symbols.push_back(equity->symbol());
        // The same equity object passed twice is kept only once, so it is updated once per record.
        if (std::find(sameSymbol.begin(), sameSymbol.end(), equity) == sameSymbol.end())
            sameSymbol.push_back(std::move(equity));
    }
    const QNetworkRequest request = makeRequest(YahooFinanceAPI::quoteURL(m_endpoints.queryHost, symbols));
    // The description counts distinct symbols, not the equities passed in.
    performSessionRequest(request, true, QStringLiteral("Fetch %1 symbol(s)").arg(symbols.size()),
                          [weakSelf = weakFromThis(), equitiesBySymbol = std::move(equitiesBySymbol),
                           completion = std::move(completion)](const DataTaskResult& response) {
                              // When the provider is gone and there is no error, the completion is
                              // not called at all.
                              if (const auto self = weakSelf.lock())
                                  self->handleQuoteResponse(response, equitiesBySymbol, completion);
                              else if (response.error)
                                  // The provider went while the request waited for the crumb: it was never sent.
                                  completion(Result<void>::failure(response.error));
                          });
}

void YahooQuoteProvider::handleQuoteResponse(
    const DataTaskResult& response, std::map<QString, std::vector<std::shared_ptr<EquityInfo>>> equitiesBySymbol,
    RefreshCompletion completion)
{
    decodeThenApply([response, equitiesBySymbol = std::move(equitiesBySymbol), completion]() -> MainThreadStep {
        try {
            // validateResponse checks the response and extracts the "quoteResponse" part before
            // decoding.
            auto quote = YahooFinanceAPI::Quote::decode(validateResponse(response, "quoteResponse"));
            if (!quote.quoteResponse.result)
                throw YahooProviderError::incompleteData();
            // Applied on the main thread, where equities are written.
            return [results = std::move(*quote.quoteResponse.result),
                    rejected = std::move(quote.quoteResponse.rejectedResults), equitiesBySymbol,
                    completion](YahooQuoteProvider&) {
                // In the answer's order, so that the failure reported is the last one in it. A record that
                // did not decode leaves its equity as it was.
                std::exception_ptr lastError;
                auto nextRejected = rejected.begin();
                auto nextResult = results.begin();
                // Rejected records carry their position in the answer, and accepted ones fill the
                // remaining slots in order. With two results and one rejection at position 1, slot
                // 0 takes results[0], slot 1 the rejection and slot 2 results[1].
                for (size_t position = 0; position < results.size() + rejected.size(); ++position) {
                    if (nextRejected != rejected.end() && nextRejected->position == position) {
                        lastError = (nextRejected++)->error;
                        continue;
                    }
                    const QuoteResult& result = *nextResult++;
                    const auto found = equitiesBySymbol.find(result.symbol);
                    // A record for a symbol that was not asked for counts as a failure, but the
                    // remaining records are still applied.
                    if (found == equitiesBySymbol.end()) {
                        lastError = std::make_exception_ptr(QuoteProviderError::notAvailable());
                        continue;
                    }
                    for (const auto& equity : found->second) {
                        // Each equity is updated on its own, so one that throws does not stop the
                        // others sharing the symbol.
                        try {
                            updateEquity(*equity, result);
                        } catch (...) {
                            lastError = std::current_exception();
                        }
                    }
                }
                // Success means no rejection, no unexpected symbol and no failed update; a
                // requested symbol that got no record at all is not reported.
                completion(lastError ? Result<void>::failure(lastError) : Result<void>::success());
            };
        } catch (...) {
            return [error = std::current_exception(), completion](YahooQuoteProvider&) {
                completion(Result<void>::failure(error));
            };
        }
    });
}

// Checks run before the fields they guard, in order: an unknown time zone throws before anything
// is written, while an unsupported currency throws after the calendar is already set.
// authoritative is set only once every step has passed.
void YahooQuoteProvider::updateEquity(EquityInfo& equity, const QuoteResult& quote)
{
    if (!isKnownTimeZone(quote.exchangeTimezoneName))
        throw QuoteProviderError::unrecognizedTimeZone(quote.exchangeTimezoneName);
    equity.setCalendar(Calendar(quote.exchangeTimezoneName));

    const auto& currencies = Currency::allCurrenciesByCode();
    const auto currency = currencies.find(quote.currency);
    if (currency == currencies.end())
        throw QuoteProviderError::unsupportedCurrency(quote.currency);
    equity.setCurrency(currency->second);
    equity.setSymbol(quote.symbol);
    equity.setExchange(quote.exchange);

    if (quote.quoteType != QLatin1String("CURRENCY")) {
        // longName is preferred. "Procter &amp; Gamble" becomes "Procter & Gamble", while "AT&T
        // Inc." cannot be resolved and is kept as given, as is any name resolving to empty.
        const QString name = quote.longName.value_or(quote.shortName);
        const auto resolved = resolvingXMLEntities(name);
        equity.setName(resolved && !resolved->isEmpty() ? *resolved : name);
    } else {
        // "EUR/USD" with the currency USD names the pair "EUR → USD".
        const QString base = quote.shortName.section(QLatin1Char('/'), 0, 0);
        if (currencies.find(base) == currencies.end())
            throw QuoteProviderError::unsupportedCurrency(base);
        equity.setName(base + QStringLiteral(" \u2192 ") + currency->second.code);
    }

    if (quote.firstTradeDateMilliseconds)
        equity.setFirstTradeDate(Date(static_cast<double>(*quote.firstTradeDateMilliseconds / 1000)));
    equity.setPreviousClosePrice(quote.regularMarketPreviousClose);
    equity.setRecentPrice(quote.regularMarketPrice);
    equity.setRecentDate(quote.regularMarketTime);
    // Set last, so makeEquities' filter only keeps equities whose update ran to the end.
    equity.setAuthoritative(true);
}

} // namespace quorvel
