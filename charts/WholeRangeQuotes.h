#pragma once

#include "DateRange.h"
#include "Quote.h"
#include "QuoteFetchResult.h"
#include "QuoteQuery.h"
#include "Result.h"

#include <vector>

namespace quorvel {

class EquityInfo;

// The quotes an answer gives over the whole range of its query: a success's, or the part a failed fetch carries
// (the quote cache's, while the quote service cannot be reached) when that part holds every quote of the range.
// Null otherwise (a failure, a success without quotes, a part that holds less), so that no chart, label or replay
// passes part of a range off as the whole of it. The quotes live as long as the answer.
const std::vector<Quote>* wholeRangeQuotes(const QuoteQuery& query, const Result<QuoteFetchResult>& answer);

// Whether quotes that hold the spans whole (in any order) hold every quote of the range: each span of the range
// outside them lies before the equity's first trade or between two sessions of its market. Sessions are taken to
// open on every weekday of the equity's calendar at the time its latest trading period opened and to last as long
// as that period (all day without one), so that a span in which one may have run counts as missing.
bool holdsEveryQuote(const EquityInfo& equity, const DateRange& range, std::vector<DateRange> wholeSpans);

} // namespace quorvel
