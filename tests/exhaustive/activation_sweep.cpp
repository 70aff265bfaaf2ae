// Compares an activation kernel with the portable one on every one of the
// 2^32 float arguments, at the gains given (1 if none), on all cores: the
// kernels in use (the fastest, or those that BPNET_KERNELS names), or the
// path that --path names.
//
// Usage: bpnet-activation-sweep [--path portable|avx2|avx512] [GAIN...];
// exits 1 on any difference, and 77, having compared nothing, where the
// named path is not available on this processor or in this build.
#include "core/fast/kernels.h"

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

// Counts the differences, and prints the first few, of `actual` from
// `expected` for the arguments from `first` on.
void compare(const std::vector<float>& actual, const std::vector<float>& expected, int count,
             float gain, std::uint64_t first, std::uint64_t& found) {
    for (int i = 0; i < count; ++i) {
        if (!sameValue(actual[i], expected[i]) && ++found <= 5) {
            std::printf("gain %a, x %a: %a for %a\n", gain,
                        floatOfBits(static_cast<std::uint32_t>(first + i)), actual[i], expected[i]);
        }
    }
}

// Each argument goes through the fast kernels twice: in a long layer, four
// at a time, and alone, as the last values of a layer go.
void sweepSlice(const Kernels& fast, const Kernels& portable, float gain, std::uint64_t first,
                std::uint64_t end, std::atomic<std::uint64_t>& differences) {
    constexpr int block = 4096;
    std::vector<float> expected(block), inLayer(block), alone(block);
    std::uint64_t found = 0;
    for (std::uint64_t start = first; start < end; start += block) {
        const int count = static_cast<int>(std::min<std::uint64_t>(block, end - start));
        for (int i = 0; i < count; ++i) {
            expected[i] = floatOfBits(static_cast<std::uint32_t>(start + i));
        }
        std::copy(expected.begin(), expected.begin() + count, inLayer.begin());
        std::copy(expected.begin(), expected.begin() + count, alone.begin());
        portable.activations(gain, expected.data(), count);
        fast.activations(gain, inLayer.data(), count);
        for (int i = 0; i < count; ++i) {
            fast.activations(gain, &alone[i], 1);
        }
        compare(inLayer, expected, count, gain, start, found);
        compare(alone, expected, count, gain, start, found);
    }
    differences += found;
}

} // namespace

int main(int argc, char** argv) {
    const Kernels& portable = bpnet::detail::portableKernels();
    const Kernels* chosen = &bpnet::detail::kernels();
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--path") == 0) {
        chosen = bpnet::detail::kernelsNamed(argv[2]);
        if (!chosen) {
            std::printf("%s kernels: not available on this processor or in this build; skipped\n",
                        argv[2]);
            return 77;
        }
        first = 3;
    }
    const Kernels& fast = *chosen;
    std::vector<float> gains;
    for (int i = first; i < argc; ++i) {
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
            workers.emplace_back(sweepSlice, std::cref(fast), std::cref(portable), gain,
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
