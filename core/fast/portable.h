// The portable loops: the numeric model's definitions applied to whole
// layers, one value at a time in the order that defines the results. They
// are the portable kernels, and the vector kernels use them for what does
// not fill a register.
#pragma once

#include "core/model/numeric_model.h"

#include <algorithm>
#include <cstddef>

namespace bpnet::detail {

inline void activationsOneByOne(float gain, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = model::activation(gain, values[i]);
    }
}

inline void netInputsOneByOne(const float* source, int sourceCount, const float* const* rows,
                              int count, float* sums) {
    for (int j = 0; j < count; ++j) {
        sums[j] = model::netInput(source, rows[j], sourceCount);
    }
}

// The net inputs of many samples, laid out as Kernels::netInputsOfSamples
// says: for each neuron and source, one step of every sample's sum.
inline void netInputsOfSamplesOneByOne(const float* sources, int sourceCount,
                                       const float* const* rows, int count, int samples, int stride,
                                       float* sums) {
    for (int j = 0; j < count; ++j) {
        float* const sum = sums + std::ptrdiff_t(j) * stride;
        std::fill(sum, sum + samples, 0.0f);
        for (int k = 0; k < sourceCount; ++k) {
            const float* const source = sources + std::ptrdiff_t(k) * stride;
            for (int s = 0; s < samples; ++s) {
                sum[s] = static_cast<float>(sum[s] + double(source[s]) * rows[j][k]);
            }
        }
    }
}

// The back sums of neurons first ... count - 1.
inline void backSumsOneByOne(const float* deltas, int deltaCount, const float* const* rows,
                             int first, int count, float* sums) {
    for (int j = first; j < count; ++j) {
        sums[j] = model::backSum(deltas, rows, deltaCount, j);
    }
}

// The update of every row, row by row.
inline void updateRowsOneByOne(float* const* rows, int count, const float* source,
                               const float* previousSource, int sourceCount, const float* deltas,
                               const float* previousDeltas, double rate, double inertia) {
    for (int j = 0; j < count; ++j) {
        const double step = rate * deltas[j];
        const double previousStep = rate * previousDeltas[j];
        for (int k = 0; k < sourceCount; ++k) {
            model::updateOne(rows[j][k], step, previousStep, inertia, source[k], previousSource[k]);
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
            model::updateOne(rows[j][k], rate * deltas[j], rate * previousDeltas[j], inertia,
                             source[k], previousSource[k]);
        }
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

} // namespace bpnet::detail
