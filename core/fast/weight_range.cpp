#include "core/fast/weight_range.h"

#include "bpnet/network.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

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
        const Extent row = extentOf(rows[j], width);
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
        ranges[l] = rangeAfterUpdate(
            ranges[l], extentOf(nn.deltas[l], size), extentOf(nn.outputs[l - 1], sourceSize),
            extentOf(nn.previousDeltas[l], size), extentOf(nn.previousOutputs[l - 1], sourceSize),
            double(nn.learningRate), double(nn.momentum));
    }
}

} // namespace bpnet::detail
