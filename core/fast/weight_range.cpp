#include "core/fast/weight_range.h"

#include "bpnet/network.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bpnet::detail {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A relative margin far beyond the few roundings that each bound below
// leaves out (each at most 2^-24).
constexpr double margin = 1 + 0x1p-20;

// The extent of values times a factor, where each product is exact.
Extent scaled(Extent extent, double factor) {
    const double size = std::fabs(factor);
    if (size == 0) { // 0 times a finite value is 0; times any other, NaN
        return std::isfinite(extent.greatest) ? Extent{} : Extent{infinity, std::nan("")};
    }
    return {extent.least * size, extent.greatest * size};
}

} // namespace

// The bits of a magnitude are a non-negative int32, so signed minima and
// maxima order them as extentOf's unsigned ones do, NaN above every other.
Extent extentInFours(const float* values, int count) {
    constexpr std::int32_t none = std::numeric_limits<std::int32_t>::max(); // no value but 0
    std::int32_t least = none;
    std::int32_t greatest = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i magnitudeBits = _mm_set1_epi32(0x7fffffff);
    const __m128i noValue = _mm_set1_epi32(none);
    __m128i leastFour = noValue;
    __m128i greatestFour = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i bits = _mm_and_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)), magnitudeBits);
        const __m128i zero = _mm_cmpeq_epi32(bits, _mm_setzero_si128());
        const __m128i candidate = _mm_or_si128(_mm_and_si128(zero, noValue), bits);
        const __m128i lower = _mm_cmpgt_epi32(leastFour, candidate);
        leastFour =
            _mm_or_si128(_mm_and_si128(lower, candidate), _mm_andnot_si128(lower, leastFour));
        const __m128i higher = _mm_cmpgt_epi32(bits, greatestFour);
        greatestFour =
            _mm_or_si128(_mm_and_si128(higher, bits), _mm_andnot_si128(higher, greatestFour));
    }
    alignas(16) std::int32_t leastLanes[4], greatestLanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(leastLanes), leastFour);
    _mm_store_si128(reinterpret_cast<__m128i*>(greatestLanes), greatestFour);
    for (int lane = 0; lane < 4; ++lane) {
        least = std::min(least, leastLanes[lane]);
        greatest = std::max(greatest, greatestLanes[lane]);
    }
#endif
    for (; i < count; ++i) {
        std::int32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        bits &= 0x7fffffff;
        least = std::min(least, bits == 0 ? none : bits);
        greatest = std::max(greatest, bits);
    }
    const auto magnitude = [](std::int32_t bits) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
    };
    return {least == none ? std::numeric_limits<double>::infinity() : magnitude(least),
            magnitude(greatest)};
}

int unitExponentFrom(double least) {
    if (!(least <= FLT_MAX)) {
        return FLT_MAX_EXP - FLT_MANT_DIG;
    }
    return std::max(std::ilogb(least), FLT_MIN_EXP - 1) - (FLT_MANT_DIG - 1);
}

WeightRange rangeOf(const float* const* rows, int count, int width) {
    Extent all;
    bool negativeZero = false;
    for (int j = 0; j < count; ++j) {
        const Extent row = extentInFours(rows[j], width);
        all.least = std::min(all.least, row.least);
        all.greatest =
            std::isnan(row.greatest) ? row.greatest : std::max(all.greatest, row.greatest);
        negativeZero = negativeZero || std::any_of(rows[j], rows[j] + width, [](float w) {
                           return w == 0 && std::signbit(w);
                       });
    }
    if (!(all.greatest <= FLT_MAX)) {
        return {};
    }
    return {all.greatest, unitExponentFrom(all.least), negativeZero};
}

// A weight becomes fl((weight + gradient) + inertia * previousGradient). A
// gradient fl(step * source) is at most the greatest product, and if it is
// not 0, at least the least one: so it is a multiple of the unit of floats
// that large. inertia * previousGradient is a multiple of the product of
// their units. Sums and roundings of multiples of a unit stay multiples of
// it, down to the least float; and every float is a multiple of that. A sum
// is -0 only where both terms are: so an update makes a weight -0 only by
// rounding a negative sum below half the least float to it, and that takes a
// term finer than the least float.
WeightRange rangeAfterUpdate(const WeightRange& before, Extent deltas, Extent source,
                             Extent previousDeltas, Extent previousSource, double rate,
                             double inertia) {
    const Extent steps = scaled(deltas, rate);
    const Extent previousSteps = scaled(previousDeltas, rate);
    const double gradient = steps.greatest * source.greatest * margin;
    const double previousGradient = previousSteps.greatest * previousSource.greatest * margin;
    const double momentum = std::fabs(inertia) * previousGradient;
    const double greatest = (before.greatest + gradient + momentum) * margin;
    // An infinite previous gradient spoils the weight even without inertia.
    if (!(greatest <= FLT_MAX && previousGradient <= FLT_MAX)) {
        return {};
    }
    int unit = before.unitExponent;
    if (gradient > 0) {
        unit = std::min(unit, unitExponentFrom(steps.least * source.least / margin));
    }
    if (momentum > 0) {
        const double least = previousSteps.least * previousSource.least / margin;
        unit = std::min(unit, unitExponentFrom(std::fabs(inertia)) + unitExponentFrom(least));
    }
    const int leastFloat = FLT_MIN_EXP - FLT_MANT_DIG;
    return {greatest, std::max(unit, leastFloat), before.mayHoldNegativeZero || unit < leastFloat};
}

// A partial sum of n products is at most their magnitudes' sum times
// (1 + 2^-23)^n, below 2 for n up to 2^22.
bool sumsStayExactInDouble(const WeightRange& weights, Extent source, int sourceCount) {
    if (!(weights.greatest <= FLT_MAX && source.greatest <= FLT_MAX) || sourceCount > (1 << 22)) {
        return false;
    }
    if (2.0 * sourceCount * source.greatest * weights.greatest > FLT_MAX) {
        return false;
    }
    return source.greatest == 0 ||
           unitExponentFrom(source.least) + weights.unitExponent >= FLT_MIN_EXP - FLT_MANT_DIG;
}

WeightRanges::WeightRanges(const Network& nn) : ranges(nn.layerCount) {
    for (int l = 1; l < nn.layerCount; ++l) {
        if (double(nn.layerSizes[l]) * nn.layerSizes[l - 1] >= trackedWeights) {
            trackedLayers.push_back(l);
        }
    }
}

void WeightRanges::measure(const Network& nn) {
    for (const int l : trackedLayers) {
        ranges[l] = rangeOf(nn.weights[l], nn.layerSizes[l], nn.layerSizes[l - 1]);
    }
}

void WeightRanges::widen(const Network& nn) {
    for (const int l : trackedLayers) {
        const int size = nn.layerSizes[l];
        const int sourceSize = nn.layerSizes[l - 1];
        ranges[l] = rangeAfterUpdate(ranges[l], extentInFours(nn.deltas[l], size),
                                     extentInFours(nn.outputs[l - 1], sourceSize),
                                     extentInFours(nn.previousDeltas[l], size),
                                     extentInFours(nn.previousOutputs[l - 1], sourceSize),
                                     double(nn.learningRate), double(nn.momentum));
    }
}

} // namespace bpnet::detail
