#pragma once

// Builders shared by the scenario tests: an equity of a plain provider in a currency, and daily bars.

#include "Calendar.h"
#include "EquityInfo.h"
#include "InvestmentScenario.h"
#include "ModelTestValues.h"
#include "Quote.h"
#include "QuoteProvider.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

struct ScenarioEquity {
    std::shared_ptr<QuoteProvider> provider = std::make_shared<QuoteProvider>();
    std::shared_ptr<EquityInfo> equity;

    explicit ScenarioEquity(const char* symbol = "ABC", const char* currencyCode = "USD")
        : equity(provider->equityInfo(QString::fromLatin1(symbol)))
    {
        equity->setCurrency(currency(currencyCode));
        equity->setCalendar(Calendar());
    }
};

// The instant at the hour and minute of the day in the tests' zone.
inline Date at(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour = 0, int64_t minute = 0)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = dayOfMonth;
    components.hour = hour;
    components.minute = minute;
    return *Calendar().date(components);
}

struct Bar {
    std::optional<std::string> low, high, close;
};

// Daily bars from 9:30 to 16:00, the first on 2 January 2024 and one a day after it.
inline std::vector<Quote> dailyBars(const std::vector<Bar>& bars, int64_t firstDay = 2)
{
    std::vector<Quote> quotes;
    int64_t dayOfMonth = firstDay;
    for (const auto& bar : bars) {
        Quote quote;
        quote.fromDate = at(2024, 1, dayOfMonth, 9, 30);
        quote.toDate = at(2024, 1, dayOfMonth, 16);
        if (bar.low)
            quote.low = dec(*bar.low);
        if (bar.high)
            quote.high = dec(*bar.high);
        if (bar.close)
            quote.close = dec(*bar.close);
        quotes.push_back(quote);
        ++dayOfMonth;
    }
    return quotes;
}

// The worked example's four daily bars.
inline std::vector<Quote> workedExampleBars()
{
    return dailyBars({{"9.50", "10.20", "10.00"},
                      {"10.60", "11.00", "10.90"},
                      {"10.75", "11.20", "11.10"},
                      {"10.00", "10.20", "10.10"}});
}

// A scenario over the worked example's days, 2 to 5 January 2024, daily, investing 1000.
inline InvestmentScenario workedExampleScenario()
{
    InvestmentScenario scenario = InvestmentScenario::defaultScenario();
    scenario.fromDateComponents.year = scenario.toDateComponents.year = 2024;
    scenario.fromDateComponents.month = scenario.toDateComponents.month = 1;
    scenario.fromDateComponents.day = 2;
    scenario.toDateComponents.day = 5;
    scenario.quoteInterval = QuoteInterval::oneDay;
    scenario.initialInvestment = dec("1000");
    return scenario;
}

inline std::vector<std::string> texts(const std::vector<Decimal>& values)
{
    std::vector<std::string> result;
    for (const auto& value : values)
        result.push_back(value.toStdString());
    return result;
}

} // namespace quorvel::test
