// The inner loops of the forward pass, the error terms and the weight
// update, in interchangeable implementations that give the same bits: a
// portable scalar one, and one for processors with AVX2 and FMA, chosen
// once at run time.
//
// Vector code never reorders a neuron's sum: it computes several neurons'
// sums side by side, each in its own order. A fused multiply-add stands only
// where the product of two floats is exact in double, so it rounds exactly
// like the product followed by the addition.
#pragma once

namespace bpnet::detail {

struct Kernels {
    const char* name;

    // sums[j] = net input of neuron j, whose weights are rows[j]: the float
    // sum of source[k] * rows[j][k], rounded after every addition, k rising.
    // A sum of zero may come with either sign, which the activation maps to
    // the same output.
    void (*netInputs)(const float* source, int sourceCount, const float* const* rows, int count,
                      float* sums);

    // sums[j] = the float sum of deltas[k] * rows[k][j], rounded after every
    // addition, k rising: the error flowing back into neuron j.
    void (*backSums)(const float* deltas, int deltaCount, const float* const* rows, int count,
                     float* sums);

    // Every weight rows[j][k] moves by the gradient step fl(rate * deltas[j] * source[k])
    // plus inertia times fl(rate * previousDeltas[j] * previousSource[k]), as
    // updateRowOneByOne says.
    void (*updateLayer)(float* const* rows, int count, const float* source,
                        const float* previousSource, int sourceCount, const float* deltas,
                        const float* previousDeltas, double rate, double inertia);
};

// row[k] = fl((row[k] + fl(step * source[k])) + inertia * fl(previousStep * previousSource[k])),
// the products taken in double, one weight after the other.
inline void updateOne(float& weight, double step, double previousStep, double inertia, float source,
                      float previousSource) {
    const float gradient = static_cast<float>(step * source);
    const float previousGradient = static_cast<float>(previousStep * previousSource);
    weight = static_cast<float>((weight + double(gradient)) + inertia * previousGradient);
}

inline void updateRowOneByOne(float* row, int count, double step, double previousStep,
                              double inertia, const float* source, const float* previousSource) {
    for (int k = 0; k < count; ++k) {
        updateOne(row[k], step, previousStep, inertia, source[k], previousSource[k]);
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
