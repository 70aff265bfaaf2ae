// The AVX-512 kernels, one file per concern; kernels_avx512.cpp puts them in
// a table. Each does what the kernel of its name in fast/kernels.h says.
#pragma once

#include "core/fast/avx512/vector.h"
#include "core/fast/weight_columns.h"
#include "core/fast/weight_range.h"

namespace bpnet::detail::avx512 {

// Overwrites values in place. A count of 20 runs as two vectors of eight, and the last four values
// go to the AVX2 kernel.
BPNET_AVX512 void activations(float gain, float* values, int count);
BPNET_AVX512 void netInputsOfSamples(const float* sources, int sourceCount,
                                     const float* const* rows, int count, int samples, int stride,
                                     float* sums);
// Each sum adds deltas[k] * rows[k][j] in the order of k, rounding to float after every step. A
// count of 45 runs as blocks of 32 and 8, then five masked lanes.
BPNET_AVX512 void backSums(const float* deltas, int deltaCount, const float* const* rows, int count,
                           float* sums);
BPNET_AVX512 void updateLayer(float* const* rows, int count, const float* source,
                              const float* previousSource, int sourceCount, const float* deltas,
                              const float* previousDeltas, double rate, double inertia,
                              const WeightRange& weights);
// Reads the rows only when weights.greatest is not finite, otherwise the copy, so both must hold
// the same weights. The copy's loads are aligned and take eight neurons at a time, so its columns
// need 32-byte alignment and padding to a multiple of eight.
BPNET_AVX512 void netInputsFromColumns(const float* source, int sourceCount,
                                       const float* const* rows,
                                       const WeightColumns::Layer& columns, int count,
                                       const WeightRange& weights, float* sums);
BPNET_AVX512 void updateLayerAndColumns(float* const* rows, const WeightColumns::Layer& columns,
                                        int count, const float* source, const float* previousSource,
                                        int sourceCount, const float* deltas,
                                        const float* previousDeltas, double rate, double inertia,
                                        const WeightRange& weights);

} // namespace bpnet::detail::avx512
