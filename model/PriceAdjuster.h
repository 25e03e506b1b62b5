#pragma once

#include "QuoteFetchResult.h"
#include "QuoteProvider.h"
#include "QuoteQuery.h"

#include <memory>

namespace quorvel {

// Turns a provider's raw answer into the price adjustment its query asks for, using the equity's
// unadjusted splits and dividends. Whoever fetches makes one adjuster per request and passes it to
// QuoteProvider::fetchQuotes; a provider that answers with data hands its raw result, the query and the
// caller's completion to adjust(). The converting adjuster lives with the quote providers; this is the
// shape the model passes along. Adjusters are shared (std::make_shared): pending work keeps them alive.
class PriceAdjuster : public std::enable_shared_from_this<PriceAdjuster> {
public:
    virtual ~PriceAdjuster() = default;

    // Calls the completion exactly once, from any thread but never inside this call, with the converted
    // result or the error that prevented the conversion. May be called from any thread.
    virtual void adjust(QuoteFetchResult result, QuoteQuery query, QuoteProvider::FetchCompletion completion) = 0;

protected:
    PriceAdjuster() = default;
};

} // namespace quorvel
