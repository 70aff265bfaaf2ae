// The numeric model: the plain definitions that fix every bit the library
// computes. Every stored value is a float; every intermediate is a double,
// rounded to float exactly where a definition below says so. Nothing else in
// the library decides a result: the network's operations are these steps in
// order, the portable kernels are these definitions in loops, and every
// faster path (core/fast/) must give their bits, which the tests and the
// activation sweep check.
//
// One operation (+, -, *, /) on two floats, taken in double and rounded to
// float, gives the float that the operation in float gives: double carries
// more than twice float's 24 bits plus two, so the first rounding never
// misleads the second. Such single steps are written in float.
//
// This header uses nothing of the rest of the library. When a definition
// here changes, docs/architecture.md lists what must change with it.
#pragma once

#include <cmath>
#include <cstdlib>

namespace bpnet::model {

// ---- Forward pass

// 2 / (1 + e^(-gain x)) - 1, with t = fl(-gain x), the exponential taken in
// double of the float t and rounded to float, then the quotient in double.
inline float activation(float gain, float x) {
    const float t = -gain * x;
    const float e = static_cast<float>(std::exp(double(t)));
    return static_cast<float>(2.0 / (1.0 + e) - 1.0);
}

// A neuron's net input: the float running sum of source[k] * row[k], k
// rising, each product and addition in double, rounded after every addition.
inline float netInput(const float* source, const float* row, int count) {
    float sum = 0;
    for (int k = 0; k < count; ++k) {
        sum = static_cast<float>(sum + double(source[k]) * row[k]);
    }
    return sum;
}

// ---- Error terms

// (1 - y^2) / 2 whatever the gain; the square is rounded before it is
// subtracted. Halving is exact, since 1 - y^2 is 0 or at least 2^-24.
inline float activationSlope(float y) {
    return (1.0f - y * y) * 0.5f;
}

// An output neuron's term: the difference stays in double up to the product.
inline float outputErrorTerm(float target, float y) {
    return static_cast<float>((double(target) - y) * activationSlope(y));
}

// The error flowing back into neuron j of a hidden layer: the float sum of
// deltas[k] * rows[k][j] over the layer above, k rising, rounded after every
// addition.
inline float backSum(const float* deltas, const float* const* rows, int count, int j) {
    float sum = 0;
    for (int k = 0; k < count; ++k) {
        sum = static_cast<float>(double(deltas[k]) * rows[k][j] + sum);
    }
    return sum;
}

inline float hiddenErrorTerm(float y, float backSum) {
    return activationSlope(y) * backSum;
}

// ---- Weight update

// weight = fl((weight + fl(step * source)) + inertia * fl(previousStep * previousSource)),
// where step = rate * delta and previousStep = rate * previousDelta are
// taken in double (the products left to right): the gradient of this sample
// and that of the one before (the momentum term, rebuilt with the current
// rate), each rounded, the weight and the gradient added first.
inline void updateOne(float& weight, double step, double previousStep, double inertia, float source,
                      float previousSource) {
    const float gradient = static_cast<float>(step * source);
    const float previousGradient = static_cast<float>(previousStep * previousSource);
    weight = static_cast<float>((weight + double(gradient)) + inertia * previousGradient);
}

// ---- Sample error and the epoch's rate

// Half the sum of the squared output errors. Unlike in the error terms, the
// difference is rounded before it is squared, and the square before it is added.
inline float sampleError(const float* targets, const float* outputs, int count) {
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        const float d = targets[i] - outputs[i];
        sum += d * d;
    }
    return sum / 2;
}

// The epoch's average of its float sum of sample errors; NaN without samples.
inline float epochAverage(float errorSum, int sampleCount) {
    return static_cast<float>(double(errorSum) / sampleCount);
}

// The learning rate after an epoch that did not reach the target:
// (rateAdjust * average * previousAverage + 1) * rate, in double.
inline float adjustedRate(float rate, float rateAdjust, float average, float previousAverage) {
    return static_cast<float>((double(rateAdjust) * average * previousAverage + 1.0) * rate);
}

// ---- First weights

// One draw of the standard generator, brought into 0 ... 32767. A wider
// generator keeps its top 15 bits; with RAND_MAX 32767 this is the draw itself.
inline int drawUpTo32767() {
    constexpr unsigned long span = static_cast<unsigned long>(RAND_MAX) + 1;
    if constexpr (span == 32768) {
        return std::rand();
    } else {
        return static_cast<int>(static_cast<unsigned long>(std::rand()) / (span / 32768));
    }
}

// fl((draw / 32767) * (high - low) + low): draw 0 gives exactly `low`, draw
// 32767 gives `high`.
inline float scaleDraw(int draw, float low, float high) {
    const double d = double(high) - low;
    return static_cast<float>((draw / 32767.0) * d + low);
}

// The bound r of the input-scaled scheme: u = fl(rate / inputCount), r = fl(sqrt(u)).
inline float inputScaledBound(float rate, int inputCount) {
    const float u = static_cast<float>(double(rate) / inputCount);
    return static_cast<float>(std::sqrt(double(u)));
}

// 0.7 * layerSize^(1 / inputCount), the factor of one layer's Nguyen-Widrow
// rescaling. 0.7 is a double: as a float it would change the factor of many
// layer sizes.
inline float nguyenWidrowFactor(int layerSize, int inputCount) {
    const float exponent = static_cast<float>(1.0 / inputCount);
    const float base = static_cast<float>(layerSize);
    const float power = static_cast<float>(std::pow(double(base), double(exponent)));
    return static_cast<float>(power * 0.7);
}

// The float sum of the rounded squares of a row's weights, k rising.
inline float squaredSum(const float* row, int count) {
    float sum = 0;
    for (int k = 0; k < count; ++k) {
        const float square = static_cast<float>(double(row[k]) * row[k]);
        sum = static_cast<float>(double(sum) + square);
    }
    return sum;
}

// One weight of the rescaling: fl(factor * weight / the row's squared sum),
// the sum taken anew for every weight, over the row as it stands then.
inline float nguyenWidrowRescaled(float factor, float weight, float rowSquaredSum) {
    return static_cast<float>((double(factor) * weight) / rowSquaredSum);
}

} // namespace bpnet::model
