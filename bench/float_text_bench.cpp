// The tool's shortest float texts (app/bpnet/reports/fast/shortest_float.h)
// against std::to_chars, which defines them: floats drawn like the outputs
// that bpnet predict writes (uniform in -1 to 1), and like numbers of every
// magnitude (random bit patterns, finite).
#include "reports/fast/shortest_float.h"

#include <benchmark/benchmark.h>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Four benchmarks pair two writers with two sets of floats. The values are drawn before the timed
// loop starts, and fixed seeds give both writers of a pair the same ones. The loop adds up the
// lengths that the writer returns.
constexpr std::size_t drawn = 1 << 16;

std::vector<float> outputsLike() {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> output(-1, 1);
    std::vector<float> values(drawn);
    for (float& value : values) {
        value = output(random);
    }
    return values;
}

// Random bits make every binary exponent about equally likely, where a uniform draw would favour
// large values. Infinities and NaNs are drawn again, so the loop counts the values kept, not the
// draws.
std::vector<float> anyMagnitude() {
    std::mt19937 random(2);
    std::vector<float> values;
    while (values.size() < drawn) {
        const auto bits = static_cast<std::uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    return values;
}

// One iteration writes the whole set, so items are iterations times 65536, and the rate reported
// is in floats.
template <typename Write>
void writeAll(benchmark::State& state, const std::vector<float>& values, Write write) {
    std::size_t characters = 0;
    for (auto _ : state) {
        for (const float value : values) {
            characters += write(value);
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

// The length alone is returned, so the buffer is marked as used to keep the compiler from dropping
// the digits.
std::size_t shortest(float value) {
    char text[bpnet::cli::fast::floatTextRoom];
    const int length = bpnet::cli::fast::writeShortest(text, value);
    benchmark::DoNotOptimize(text);
    return static_cast<std::size_t>(length);
}

std::size_t toChars(float value) {
    char text[64];
    // Without a format or precision, to_chars gives the shortest text that reads back to the same
    // float; ptr is one past its end, so 0.5 gives 3.
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    benchmark::DoNotOptimize(text);
    return static_cast<std::size_t>(end - text);
}

void writeShortestOutputs(benchmark::State& state) {
    writeAll(state, outputsLike(), shortest);
}
void toCharsOutputs(benchmark::State& state) {
    writeAll(state, outputsLike(), toChars);
}
void writeShortestAnyMagnitude(benchmark::State& state) {
    writeAll(state, anyMagnitude(), shortest);
}
void toCharsAnyMagnitude(benchmark::State& state) {
    writeAll(state, anyMagnitude(), toChars);
}

// Registered so that the two writers' results on the same values stand next to each other.
BENCHMARK(writeShortestOutputs);
BENCHMARK(toCharsOutputs);
BENCHMARK(writeShortestAnyMagnitude);
BENCHMARK(toCharsAnyMagnitude);

} // namespace

BENCHMARK_MAIN();
