/*
 * Supplies the batch types in pop-up order and the three builders that turn the analyzer's
 * trading-day numbers into half-open quote-index ranges, where {first, end} covers quotes first up
 * to end minus one.
 */
#include "ScenarioBatchType.h"

#include <algorithm>

namespace quorvel {

const std::vector<ScenarioBatchType>& ScenarioBatchType::all()
{
    // Built once; each entry's position is the index the pop-up shows and the user default stores,
    // so reordering changes what a stored choice means.
    static const std::vector<ScenarioBatchType> types{
        {QStringLiteral("Each day in period"), eachDayRanges},
        {QStringLiteral("Accumulating daily from start"), accumulatingFromStartRanges},
        {QStringLiteral("Accumulating daily from end"), accumulatingFromEndRanges},
    };
    return types;
}

std::vector<ScenarioAnalyzer::IndexRange> ScenarioBatchType::eachDayRanges(const ScenarioAnalyzer& analyzer)
{
    const auto& days = analyzer.tradingDayNumbers();
    const std::size_t n = days.size();
    std::vector<ScenarioAnalyzer::IndexRange> ranges;
    std::size_t i = 0;
    // Days [5,5,6,7,7] give {0,2}, {2,3}, {3,5}; an empty list gives no ranges because the loop
    // never runs.
    while (i < n) {
        // The last quote of i's day, searched from the end.
        std::size_t j = n - 1;
        while (j > i && days[j] != days[i])
            --j;
        ranges.push_back({i, j + 1});
        i = j + 1;
    }
    return ranges;
}

std::vector<ScenarioAnalyzer::IndexRange>
ScenarioBatchType::accumulatingFromStartRanges(const ScenarioAnalyzer& analyzer)
{
    const auto& days = analyzer.tradingDayNumbers();
    std::vector<ScenarioAnalyzer::IndexRange> ranges;
    int64_t previous = 0;
    // Walking backwards, the first quote met of each day is that day's last, so days [5,5,6] push
    // {0,3} then {0,2}, which the reverse below puts shortest first.
    for (std::size_t k = days.size(); k-- > 0;) {
        if (days[k] != previous)
            ranges.push_back({0, k + 1});
        previous = days[k];
    }
    std::reverse(ranges.begin(), ranges.end());
    return ranges;
}

std::vector<ScenarioAnalyzer::IndexRange> ScenarioBatchType::accumulatingFromEndRanges(const ScenarioAnalyzer& analyzer)
{
    const auto& days = analyzer.tradingDayNumbers();
    std::vector<ScenarioAnalyzer::IndexRange> ranges;
    int64_t previous = 0;
    for (std::size_t k = 0; k < days.size(); ++k) {
        if (days[k] != previous)
            ranges.push_back({k, days.size()});
        previous = days[k];
    }
    return ranges;
}

} // namespace quorvel
