// Decoding a chart answer of 30 years of daily bars (about 7,500), against RapidJSON's own parse of the
// same bytes as the baseline. Compare the two bytes_per_second figures: the decode should run at a third
// of RapidJSON's rate or better.
#include "YahooFinanceAPI.h"
#include "YahooQuoteProvider.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <random>
#include <string>

using namespace quorvel;

namespace {

constexpr int kYears = 30;
constexpr int64_t kStart = 631152000; // 1990-01-01 00:00 UTC
constexpr int64_t kDay = 86400;

// A price as the service writes it: a float's value printed with all its digits.
std::string price(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(static_cast<float>(value)));
    return text;
}

// A daily chart answer over kYears years of weekdays, with a dividend a quarter and a few splits.
const QByteArray& chartAnswer()
{
    static const QByteArray answer = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> move(-0.02, 0.021);
        std::uniform_int_distribution<int64_t> volume(100000, 90000000);

        std::vector<int64_t> days;
        for (int64_t day = 0; day < kYears * 365; ++day)
            if ((day + 1) % 7 < 5) // 1990-01-01 was a Monday
                days.push_back(kStart + day * kDay + 14 * 3600 + 30 * 60);

        std::string timestamps, opens, highs, lows, closes, volumes, adjcloses;
        double close = 40;
        for (size_t i = 0; i < days.size(); ++i) {
            const char* separator = i ? "," : "";
            const double open = close * (1 + move(random) / 4);
            close = open * (1 + move(random));
            timestamps += separator + std::to_string(days[i]);
            opens += separator + price(open);
            highs += separator + price(std::max(open, close) * 1.01);
            lows += separator + price(std::min(open, close) * 0.99);
            closes += separator + price(close);
            adjcloses += separator + price(close * 0.9);
            volumes += separator + (i % 997 == 3 ? std::string("null") : std::to_string(volume(random)));
        }
        std::string dividends, splits;
        for (size_t i = 40; i < days.size(); i += 63) {
            const std::string date = std::to_string(days[i]);
            dividends += (dividends.empty() ? "\"" : ",\"") + date + "\":{\"amount\":0.24,\"date\":" + date + "}";
        }
        for (size_t i = 1500; i < days.size(); i += 2500) {
            const std::string date = std::to_string(days[i]);
            splits += (splits.empty() ? "\"" : ",\"") + date + "\":{\"date\":" + date +
                      ",\"numerator\":2,\"denominator\":1,\"splitRatio\":\"2:1\"}";
        }
        const std::string last = std::to_string(days.back());
        const std::string period =
            "{\"timezone\":\"EST\",\"start\":" + last + ",\"end\":" + last + ",\"gmtoffset\":-18000}";
        const std::string json =
            "{\"chart\":{\"result\":[{\"meta\":{\"currency\":\"USD\",\"symbol\":\"ABC\",\"exchangeName\":\"NMS\","
            "\"instrumentType\":\"EQUITY\",\"firstTradeDate\":" +
            std::to_string(kStart) + ",\"regularMarketTime\":" + last +
            ",\"gmtoffset\":-18000,\"timezone\":\"EST\",\"exchangeTimezoneName\":\"America/New_York\","
            "\"regularMarketPrice\":" +
            price(close) + ",\"chartPreviousClose\":39.5,\"priceHint\":2,\"currentTradingPeriod\":{\"pre\":" + period +
            ",\"regular\":" + period + ",\"post\":" + period +
            "},\"dataGranularity\":\"1d\",\"range\":\"\",\"validRanges\":[\"1d\",\"5d\",\"1mo\",\"max\"]},"
            "\"timestamp\":[" +
            timestamps + "],\"events\":{\"dividends\":{" + dividends + "},\"splits\":{" + splits +
            "}},\"indicators\":{\"quote\":[{\"open\":[" + opens + "],\"high\":[" + highs + "],\"low\":[" + lows +
            "],\"close\":[" + closes + "],\"volume\":[" + volumes + "]}],\"adjclose\":[{\"adjclose\":[" + adjcloses +
            "]}]}}],\"error\":null}}";
        return QByteArray::fromStdString(json);
    }();
    return answer;
}

// The baseline: RapidJSON parsing the bytes into its own document.
void RapidJsonDocumentParse(benchmark::State& state)
{
    const QByteArray& answer = chartAnswer();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(answer.constData(), size_t(answer.size()));
        if (document.HasParseError())
            state.SkipWithError("RapidJSON failed to parse the answer");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * answer.size());
}
BENCHMARK(RapidJsonDocumentParse)->Unit(benchmark::kMillisecond);

// The client's work from body to records: the answer check (which parses) and the strict decoding.
void YahooChartDecode(benchmark::State& state)
{
    const QByteArray& answer = chartAnswer();
    size_t bars = 0;
    for (auto _ : state) {
        const YahooQuoteProvider::DataTaskResult response{answer, 200, nullptr};
        const auto chart =
            YahooFinanceAPI::ChartResponse::decode(YahooQuoteProvider::validateResponse(response, "chart"));
        bars = chart.chart.result->front().timestamp->size();
        benchmark::DoNotOptimize(chart);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * answer.size());
    state.counters["bars"] = double(bars);
    state.counters["answerBytes"] = double(answer.size());
}
BENCHMARK(YahooChartDecode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
