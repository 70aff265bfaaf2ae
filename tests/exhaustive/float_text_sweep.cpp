// Compares the tool's shortest float texts (app/bpnet/reports/fast/
// shortest_float.h) with std::to_chars's on every one of the 2^32 floats,
// on all cores. Exits 1 on any difference.
#include "reports/fast/shortest_float.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Checks the bit patterns from `first` up to but not including `end`. The bounds and the counter
// have 64 bits because the last `end` is 2^32, a value that a 32-bit counter could not reach.
// Differences are counted in `found` and added to the shared total once, after the loop, so that
// the threads do not contend for it.
void sweepSlice(std::uint64_t first, std::uint64_t end, std::atomic<std::uint64_t>& differences) {
    std::uint64_t found = 0;
    for (std::uint64_t bits = first; bits < end; ++bits) {
        const auto pattern = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        char expected[64];
        const char* expectedEnd = std::to_chars(expected, expected + sizeof expected, value).ptr;
        char actual[bpnet::cli::fast::floatTextRoom];
        const int length = bpnet::cli::fast::writeShortest(actual, value);
        // The lengths are compared first, so memcmp reads only characters that both writers
        // produced.
        if (length != expectedEnd - expected || std::memcmp(actual, expected, length) != 0) {
            if (++found <= 5) {
                std::printf("%a: %.*s for %.*s\n", value, length, actual,
                            static_cast<int>(expectedEnd - expected), expected);
            }
        }
    }
    differences += found;
}

} // namespace

int main() {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t all = std::uint64_t{1} << 32;
    std::atomic<std::uint64_t> differences{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w) {
        // Neighbouring slices share a bound, so no pattern is missed or taken twice: three threads
        // split at 1431655765 and 2863311530.
        workers.emplace_back(sweepSlice, all * w / threads, all * (w + 1) / threads,
                             std::ref(differences));
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::printf("shortest float texts: %llu differences from std::to_chars in 2^32 floats\n",
                static_cast<unsigned long long>(differences.load()));
    return differences == 0 ? 0 : 1;
}
