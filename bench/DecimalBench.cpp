// Decimal against double on the operations the ledger and the quote handling do most: each Decimal benchmark runs
// the same loop over the same values as its double twin, so the ratio of the two times is what to read.
#include "Decimal.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using quorvel::Decimal;

namespace {

constexpr size_t kCount = 1024; // a power of two, so the index wraps with a mask

// Prices with 2 to 4 places, share counts with 0 to 3, and amounts with more places (a price times a rate), as
// text, Decimal and double.
struct Data {
    std::vector<std::string> texts;
    std::vector<Decimal> prices, shares, amounts;
    std::vector<double> pricesD, sharesD, amountsD;
};

const Data& data()
{
    static const Data d = [] {
        Data result;
        std::mt19937_64 random(42);
        auto make = [&](int64_t maxUnits, int places) {
            const int64_t units = std::uniform_int_distribution<int64_t>(1, maxUnits)(random);
            return Decimal::fromParts(static_cast<Decimal::Significand>(units), -places, false);
        };
        for (size_t i = 0; i < kCount; ++i) {
            const Decimal price = make(10'000'000, 2 + static_cast<int>(i % 3));
            const Decimal shares = make(100'000, static_cast<int>(i % 4));
            const Decimal amount = make(10'000'000'000, 4 + static_cast<int>(i % 3));
            result.texts.push_back(price.toStdString());
            result.prices.push_back(price);
            result.shares.push_back(shares);
            result.amounts.push_back(amount);
            result.pricesD.push_back(price.toDouble());
            result.sharesD.push_back(shares.toDouble());
            result.amountsD.push_back(amount.toDouble());
        }
        return result;
    }();
    return d;
}

template <typename Operation> void run(benchmark::State& state, Operation operation)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(operation(i));
        i = (i + 1) & (kCount - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ParseDecimal(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) { return Decimal::parse(d.texts[i]); });
}

void BM_ParseDouble(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) {
        double value = 0;
        std::from_chars(d.texts[i].data(), d.texts[i].data() + d.texts[i].size(), value);
        return value;
    });
}

void BM_PrintDecimal(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) { return d.prices[i].toStdString(); });
}

void BM_PrintDouble(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) {
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, d.pricesD[i]).ptr);
    });
}

void BM_AddDecimal(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) { return d.prices[i] + d.prices[(i + 1) & (kCount - 1)]; });
}

void BM_AddDouble(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) { return d.pricesD[i] + d.pricesD[(i + 1) & (kCount - 1)]; });
}

void BM_MultiplyDecimal(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) { return d.prices[i] * d.shares[i]; });
}

void BM_MultiplyDouble(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) { return d.pricesD[i] * d.sharesD[i]; });
}

void BM_DivideDecimal(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) { return d.amounts[i] / d.shares[i]; });
}

void BM_DivideDouble(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) { return d.amountsD[i] / d.sharesD[i]; });
}

void BM_RoundHalfEvenDecimal(benchmark::State& state)
{
    const auto& d = data();
    run(state, [&](size_t i) { return d.amounts[i].rounded(2, Decimal::RoundingMode::halfEven); });
}

void BM_RoundHalfEvenDouble(benchmark::State& state)
{
    const auto& d = data();
    // nearbyint rounds half to even in the default rounding mode.
    run(state, [&](size_t i) { return std::nearbyint(d.amountsD[i] * 100.0) / 100.0; });
}

} // namespace

BENCHMARK(BM_ParseDecimal);
BENCHMARK(BM_ParseDouble);
BENCHMARK(BM_PrintDecimal);
BENCHMARK(BM_PrintDouble);
BENCHMARK(BM_AddDecimal);
BENCHMARK(BM_AddDouble);
BENCHMARK(BM_MultiplyDecimal);
BENCHMARK(BM_MultiplyDouble);
BENCHMARK(BM_DivideDecimal);
BENCHMARK(BM_DivideDouble);
BENCHMARK(BM_RoundHalfEvenDecimal);
BENCHMARK(BM_RoundHalfEvenDouble);

BENCHMARK_MAIN();
