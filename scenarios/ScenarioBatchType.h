#pragma once

#include "ScenarioBatchDataSource.h"

#include <vector>

#include <QString>

namespace quorvel {

// A way of cutting a scenario period into the sub-periods a batch run replays: a title for the batch tab's
// pop-up and the builder of the quote-index ranges. The ranges follow the analyzer's trading-day numbers,
// which never decrease along the quotes.
struct ScenarioBatchType {
    QString title;
    ScenarioBatchDataSource::QuoteRangeProvider rangeBuilder;

    // "Each day in period", "Accumulating daily from start", "Accumulating daily from end": the pop-up's
    // order, whose index is what the user default stores.
    static const std::vector<ScenarioBatchType>& all();

    // One range per trading day, covering that day's quotes.
    static std::vector<ScenarioAnalyzer::IndexRange> eachDayRanges(const ScenarioAnalyzer& analyzer);
    // One range per trading day from the first quote to that day's last, shortest first.
    static std::vector<ScenarioAnalyzer::IndexRange> accumulatingFromStartRanges(const ScenarioAnalyzer& analyzer);
    // One range per trading day from that day's first quote to the last quote, longest first.
    static std::vector<ScenarioAnalyzer::IndexRange> accumulatingFromEndRanges(const ScenarioAnalyzer& analyzer);
};

} // namespace quorvel
