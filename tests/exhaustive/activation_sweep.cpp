// Compares the fastest activation kernel with the portable one on every one
// of the 2^32 float arguments, at the gains given (1 if none), on all cores.
//
// Usage: bpnet-activation-sweep [GAIN...]; exits 1 on any difference.
#include "kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using bpnet::detail::Kernels;

float floatOfBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool sameValue(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

void sweepSlice(const Kernels& fast, const Kernels& scalar, float gain, std::uint64_t first,
                std::uint64_t end, std::atomic<std::uint64_t>& differences) {
    constexpr int block = 4096;
    std::vector<float> arguments(block), expected(block), actual(block);
    std::uint64_t found = 0;
    for (std::uint64_t start = first; start < end; start += block) {
        const int count = static_cast<int>(std::min<std::uint64_t>(block, end - start));
        for (int i = 0; i < count; ++i) {
            arguments[i] = floatOfBits(static_cast<std::uint32_t>(start + i));
        }
        std::copy(arguments.begin(), arguments.begin() + count, expected.begin());
        std::copy(arguments.begin(), arguments.begin() + count, actual.begin());
        scalar.activations(gain, expected.data(), count);
        fast.activations(gain, actual.data(), count);
        for (int i = 0; i < count; ++i) {
            if (!sameValue(actual[i], expected[i])) {
                if (++found <= 5) {
                    std::printf("gain %a, x %a: %a for %a\n", gain, arguments[i], actual[i],
                                expected[i]);
                }
            }
        }
    }
    differences += found;
}

} // namespace

int main(int argc, char** argv) {
    const Kernels& scalar = bpnet::detail::scalarKernels();
    const Kernels& fast = bpnet::detail::kernels();
    std::vector<float> gains;
    for (int i = 1; i < argc; ++i) {
        gains.push_back(std::strtof(argv[i], nullptr));
    }
    if (gains.empty()) {
        gains.push_back(1.0f);
    }
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::uint64_t total = 0;
    for (const float gain : gains) {
        std::atomic<std::uint64_t> differences{0};
        std::vector<std::thread> workers;
        const std::uint64_t all = std::uint64_t{1} << 32;
        for (unsigned w = 0; w < threads; ++w) {
            workers.emplace_back(sweepSlice, std::cref(fast), std::cref(scalar), gain,
                                 all * w / threads, all * (w + 1) / threads, std::ref(differences));
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        std::printf("gain %g, %s kernels: %llu differences in 2^32 arguments\n", gain, fast.name,
                    static_cast<unsigned long long>(differences.load()));
        total += differences;
    }
    return total == 0 ? 0 : 1;
}
