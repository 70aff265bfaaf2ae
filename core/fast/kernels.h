// The inner loops of the forward pass (net inputs and activations), the
// error terms and the weight update, in interchangeable implementations
// that give the numeric model's bits: the portable one, which is the
// model's definitions in loops, one for processors with AVX2 and FMA, and
// one for processors with AVX-512 (F, DQ, BW, VL) whose system keeps the
// 512-bit registers. The fastest that the processor supports is chosen
// once, at the first use, unless the environment variable BPNET_KERNELS
// names a path (kernels.cpp says how a name is taken).
//
// Vector code never reorders a neuron's sum: it computes several neurons'
// sums side by side, each in its own order. A fused multiply-add stands
// only where the product of two floats is exact in double, so it rounds
// exactly like the product followed by the addition. The one exception is
// the vector exponential, whose result is used only where it rounds to the
// same float as the C library's.
//
// The net inputs and the update also take what is known of a layer's
// weights (weight_range.h): where it proves the cheaper path exact, the
// vector code rounds sums by double arithmetic alone and leaves out steps of
// 0 without looking at the weights they meet.
#pragma once

#include "core/fast/weight_columns.h"
#include "core/fast/weight_range.h"

namespace bpnet::detail {

struct Kernels {
    const char* name;

    // Replaces every value by its activation, model::activation.
    void (*activations)(float gain, float* values, int count);

    // sums[j] = model::netInput of neuron j, whose weights are rows[j]. A sum
    // of zero may come with either sign, which the activation maps to the
    // same output. `weights` holds what is known of the rows' weights.
    void (*netInputs)(const float* source, int sourceCount, const float* const* rows, int count,
                      const WeightRange& weights, float* sums);

    // sums[j] = model::backSum of neuron j: the error flowing back into it
    // from the deltaCount neurons above, whose weights are rows.
    void (*backSums)(const float* deltas, int deltaCount, const float* const* rows, int count,
                     float* sums);

    // Every weight rows[j][k] moves as model::updateOne says, with the steps
    // rate * deltas[j] and rate * previousDeltas[j]. `weights` holds what is
    // known of the rows' weights.
    void (*updateLayer)(float* const* rows, int count, const float* source,
                        const float* previousSource, int sourceCount, const float* deltas,
                        const float* previousDeltas, double rate, double inertia,
                        const WeightRange& weights);

    // ---- The forward copy of a layer's weights (weight_columns.h); both null
    // on a path that keeps none.

    // The same sums as netInputs, read from `columns`, the copy of `rows`.
    void (*netInputsFromColumns)(const float* source, int sourceCount, const float* const* rows,
                                 const WeightColumns::Layer& columns, int count,
                                 const WeightRange& weights, float* sums);

    // The same moves as updateLayer, of the rows and of their copy `columns` alike.
    void (*updateLayerAndColumns)(float* const* rows, const WeightColumns::Layer& columns,
                                  int count, const float* source, const float* previousSource,
                                  int sourceCount, const float* deltas, const float* previousDeltas,
                                  double rate, double inertia, const WeightRange& weights);

    // ---- Many samples at once (bpnet/batch_run.h)

    // sums[j * stride + s] = model::netInput of neuron j, whose weights are
    // rows[j], for sample s < samples, whose sources are sources[k * stride
    // + s]: each sample's sums in the model's order with every step taken,
    // zeros' signs too.
    void (*netInputsOfSamples)(const float* sources, int sourceCount, const float* const* rows,
                               int count, int samples, int stride, float* sums);
};

const Kernels& portableKernels();

// Null where the processor or the build lacks AVX2 and FMA.
const Kernels* avx2Kernels();

// Null where the processor, its system or the build lacks AVX-512 F, DQ, BW
// and VL (with AVX2 and FMA).
const Kernels* avx512Kernels();

// The path of that name ("portable", "avx2", "avx512"), null where it is
// not available or the name is none of these.
const Kernels* kernelsNamed(const char* name);
bool knownKernelsName(const char* name);

// The kernels in use.
const Kernels& kernels();

} // namespace bpnet::detail
