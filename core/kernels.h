// The inner loops of the forward pass (net inputs and activations), the
// error terms and the weight update, in interchangeable implementations that
// give the same bits: a portable scalar one, and one for processors with
// AVX2 and FMA, chosen once at run time.
//
// Vector code never reorders a neuron's sum: it computes several neurons'
// sums side by side, each in its own order. A fused multiply-add stands only
// where the product of two floats is exact in double, so it rounds exactly
// like the product followed by the addition. The one exception is the vector
// exponential, whose result is used only where it rounds to the same float
// as the C library's.
//
// One operation (+, -, *, /) on two floats, taken in double and rounded to
// float, gives the float that the operation in float gives: double carries
// more than twice float's 24 bits plus two, so the first rounding never
// misleads the second. Such single steps are written in float, which saves
// two conversions each.
//
// The net inputs and the update also take what is known of a layer's
// weights (weight_range.h): where it proves the cheaper path exact, the
// vector code rounds sums by double arithmetic alone and leaves out steps of
// 0 without looking at the weights they meet.
#pragma once

#include "weight_range.h"

#include <algorithm>
#include <cmath>

namespace bpnet::detail {

struct Kernels {
    const char* name;

    // Replaces every value by its activation, as `activation` says.
    void (*activations)(float gain, float* values, int count);

    // sums[j] = net input of neuron j, whose weights are rows[j]: the float
    // sum of source[k] * rows[j][k], rounded after every addition, k rising.
    // A sum of zero may come with either sign, which the activation maps to
    // the same output. `weights` holds what is known of the rows' weights.
    void (*netInputs)(const float* source, int sourceCount, const float* const* rows, int count,
                      const WeightRange& weights, float* sums);

    // sums[j] = the float sum of deltas[k] * rows[k][j], rounded after every
    // addition, k rising: the error flowing back into neuron j.
    void (*backSums)(const float* deltas, int deltaCount, const float* const* rows, int count,
                     float* sums);

    // Every weight rows[j][k] moves by the gradient step fl(rate * deltas[j] * source[k])
    // plus inertia times fl(rate * previousDeltas[j] * previousSource[k]), as
    // updateOne says. `weights` holds what is known of the rows' weights.
    void (*updateLayer)(float* const* rows, int count, const float* source,
                        const float* previousSource, int sourceCount, const float* deltas,
                        const float* previousDeltas, double rate, double inertia,
                        const WeightRange& weights);
};

// The portable loops, one value at a time in the order that defines the
// results; the vector kernels use them for what does not fill a register.

// 2 / (1 + e^(-gain x)) - 1 with the exponential taken in double of a float
// argument t = fl(-gain * x) and rounded to float; rounding at these points
// fixes the last bit.
inline float activation(float gain, float x) {
    const float t = -gain * x;
    const float e = static_cast<float>(std::exp(double(t)));
    return static_cast<float>(2.0 / (1.0 + e) - 1.0);
}

inline void activationsOneByOne(float gain, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = activation(gain, values[i]);
    }
}

// A layer's values, copied before they are replaced; a few of them by hand,
// where a call to memmove would cost more than the copy.
inline void copyValues(const float* from, int count, float* to) {
    if (count > 8) {
        std::copy(from, from + count, to);
        return;
    }
    for (int i = 0; i < count; ++i) {
        to[i] = from[i];
    }
}

inline void netInputsOneByOne(const float* source, int sourceCount, const float* const* rows,
                              int count, float* sums) {
    for (int j = 0; j < count; ++j) {
        const float* row = rows[j];
        float sum = 0;
        for (int k = 0; k < sourceCount; ++k) {
            sum = static_cast<float>(sum + double(source[k]) * row[k]);
        }
        sums[j] = sum;
    }
}

// The back sums of neurons first ... count - 1.
inline void backSumsOneByOne(const float* deltas, int deltaCount, const float* const* rows,
                             int first, int count, float* sums) {
    for (int j = first; j < count; ++j) {
        float sum = 0;
        for (int k = 0; k < deltaCount; ++k) {
            sum = static_cast<float>(double(deltas[k]) * rows[k][j] + sum);
        }
        sums[j] = sum;
    }
}

// weight = fl((weight + fl(step * source)) + inertia * fl(previousStep * previousSource))
inline void updateOne(float& weight, double step, double previousStep, double inertia, float source,
                      float previousSource) {
    const float gradient = static_cast<float>(step * source);
    const float previousGradient = static_cast<float>(previousStep * previousSource);
    weight = static_cast<float>((weight + double(gradient)) + inertia * previousGradient);
}

// The update of every row, row by row.
inline void updateRowsOneByOne(float* const* rows, int count, const float* source,
                               const float* previousSource, int sourceCount, const float* deltas,
                               const float* previousDeltas, double rate, double inertia) {
    for (int j = 0; j < count; ++j) {
        const double step = rate * deltas[j];
        const double previousStep = rate * previousDeltas[j];
        for (int k = 0; k < sourceCount; ++k) {
            updateOne(rows[j][k], step, previousStep, inertia, source[k], previousSource[k]);
        }
    }
}

// The update of sources first ... sourceCount - 1 of every row, source by
// source: for a few sources, where a loop along the rows would cost more.
inline void updateColumnsOneByOne(float* const* rows, int count, const float* source,
                                  const float* previousSource, int first, int sourceCount,
                                  const float* deltas, const float* previousDeltas, double rate,
                                  double inertia) {
    for (int k = first; k < sourceCount; ++k) {
        for (int j = 0; j < count; ++j) {
            updateOne(rows[j][k], rate * deltas[j], rate * previousDeltas[j], inertia, source[k],
                      previousSource[k]);
        }
    }
}

const Kernels& scalarKernels();

// Null where the processor or the build lacks AVX2 and FMA.
const Kernels* avx2Kernels();

// The kernels in use: the fastest that the processor supports, unless
// `useKernels` chose others.
const Kernels& kernels();
void useKernels(const Kernels& chosen);

} // namespace bpnet::detail
