// What is known of the weights of a layer. A training run keeps it through
// every update, so that the kernels can take cheaper paths for large layers
// wherever it proves them exact: sums rounded in double arithmetic, and
// steps of 0 left out without looking at the weights they meet.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace bpnet {
struct Network;
}

namespace bpnet::detail {

// The magnitudes of some floats.
struct Extent {
    double least = std::numeric_limits<double>::infinity(); // other than 0; infinite if all are 0
    double greatest = 0;                                    // NaN if a value is NaN
};

// The extent from the least of the magnitudes' bits minus 1 (unsigned, so
// that 0 comes last) and the greatest of their bits.
inline Extent extentOfBits(std::uint32_t leastLessOne, std::uint32_t greatest) {
    const auto magnitude = [](std::uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
    };
    return {leastLessOne == 0xffffffff ? std::numeric_limits<double>::infinity()
                                       : magnitude(leastLessOne + 1),
            magnitude(greatest)};
}

// Computed on the bits of the magnitudes, where NaN lies above every other
// value; inline, so that the vector kernels' compilation vectorises it.
inline Extent extentOf(const float* values, int count) {
    std::uint32_t least = 0xffffffff; // magnitude bits minus 1, so that 0 comes last
    std::uint32_t greatest = 0;
    for (int i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        bits &= 0x7fffffff;
        least = std::min(least, bits - 1);
        greatest = std::max(greatest, bits);
    }
    return extentOfBits(least, greatest);
}

// The same extent, for code compiled for any processor, where the compiler
// leaves the loop above one value at a time: on x86-64, four at a time with
// SSE2.
Extent extentInFours(const float* values, int count);

// Every weight lies within -greatest ... greatest and is a whole multiple of
// 2^unitExponent; none is -0 unless mayHoldNegativeZero. The default is true
// of any weights, finite or not.
struct WeightRange {
    double greatest = std::numeric_limits<double>::infinity();
    int unitExponent = -149; // every float is a multiple of 2^-149
    bool mayHoldNegativeZero = true;
    // Every weight is finite, and none is -0: a step of 0 leaves each as it is.
    bool ordinary() const {
        return greatest <= std::numeric_limits<float>::max() && !mayHoldNegativeZero;
    }
};

inline constexpr WeightRange unknownRange{};

// The exponent of the least unit in the last place of a float of magnitude
// `least` or more (least > 0).
int unitExponentFrom(double least);

// Measured on the weights themselves: rows[j][k] for j < count, k < width.
WeightRange rangeOf(const float* const* rows, int count, int width);

// The range after updateLayer moved every weight by the gradient steps of
// `rate`, `deltas` and `source`, and by `inertia` (a float) times those of
// `rate`, `previousDeltas` and `previousSource`.
WeightRange rangeAfterUpdate(const WeightRange& before, Extent deltas, Extent source,
                             Extent previousDeltas, Extent previousSource, double rate,
                             double inertia);

// Whether every product source[k] * weight, k < sourceCount, is a whole
// multiple of 2^-149, the least float, and no float sum of them can pass the
// greatest float. Then each partial sum, taken in double, is either exact (a
// multiple of 2^-149: 0, a float below the normal ones, or in their range) or
// was rounded (and so at least 2^-96): rounding it to float by double
// arithmetic alone, which is exact from the least normal float to the
// greatest, gives the float that a conversion gives.
bool sumsStayExactInDouble(const WeightRange& weights, Extent source, int sourceCount);

// Whether every fl(step * source) for sources of this extent is 0 or lies
// from the least normal float to the greatest float, where rounding to float
// by double arithmetic alone is exact.
inline bool productsInRange(const Extent& sources, double step) {
    const double size = std::fabs(step);
    if (sources.greatest == 0) { // only zeros
        return std::isfinite(step);
    }
    return size * sources.greatest <= FLT_MAX && (size == 0 || size * sources.least >= FLT_MIN);
}

// The ranges of a network's layers through a training run: measured at the
// start of every epoch and widened after every update. Layers of fewer
// weights than `trackedWeights` stay unknown: following them would cost more
// than their sums save.
class WeightRanges {
public:
    static constexpr double trackedWeights = 1024;
    explicit WeightRanges(const Network& nn);
    void measure(const Network& nn);
    void afterUpdate(const Network& nn) { // after Network::updateWeights
        if (!trackedLayers.empty()) {
            widen(nn);
        }
    }
    const WeightRange* byLayer() const { return ranges.data(); }

private:
    void widen(const Network& nn);
    std::vector<WeightRange> ranges; // by layer, from 1
    std::vector<int> trackedLayers;
};

} // namespace bpnet::detail
