#pragma once

#include "QuoteProvider.h"

namespace quorvel {

// An offline provider without data: it knows any symbol it is asked for, as an equity without prices, and
// answers every fetch with an empty result. Workspaces use it in place of the shared provider under test.
// Looking up identifiers, currency pairs, splitting queries and available intervals keep the base behaviour.
//
// Made with std::make_shared, like every provider.
class NominalQuoteProvider : public QuoteProvider {
public:
    NominalQuoteProvider() = default;

    // "Nominal".
    QString name() const override;
    // On the main queue: the one equity whose identifier and symbol are the text upper-cased, the same
    // object for as long as it is held.
    void search(const QString& text, SearchCompletion completion) override;
    // On the main queue: succeeds without touching the equities.
    void refreshEquities(Equities equities, RefreshCompletion completion) override;
    // On the global queue: no quotes, no events, nominal prices and nothing durable. The adjuster is not used.
    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster, FetchCompletion completion) override;
};

} // namespace quorvel
