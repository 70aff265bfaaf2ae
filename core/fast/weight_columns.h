// The forward copy of a layer's weights, kept by source: column k holds the
// weights that meet source k, one per neuron, side by side. The vector
// kernels read the weights of eight or sixteen neurons for one source with
// one load, and sum many neurons at once without turning rows into columns.
// A training run (training_steps.h) copies the rows at its start and at
// every epoch's, and its update moves the copy with the rows, weight for
// weight, so that the two always hold the same bits.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace bpnet {
struct Network;
}

namespace bpnet::detail {

class WeightColumns {
public:
    // One layer's copy: weights[k * stride + j] is rows[j][k]. The stride is
    // the neuron count rounded up to a multiple of 16, every column starts at
    // a multiple of 64 bytes, and the lanes past the last neuron are padding
    // that no sum or row reads.
    struct Layer {
        float* weights = nullptr; // null where the layer has no copy
        int stride = 0;
    };

    // A copy of each layer of at least `leastNeurons` neurons and
    // `leastWeights` weights, or of none if `keep` is false. Measured on AMD
    // Zen 5: a copy of 32 neurons' weights (125-32-2) saves a tenth of a
    // sample's time; narrower layers are bound by the latency of their few
    // sums, which the copy does not shorten, and smaller ones have no range
    // followed (weight_range.h), without which the copy is not read.
    WeightColumns(const Network& nn, bool keep);
    static constexpr int leastNeurons = 32;
    static constexpr double leastWeights = 1024;

    // The copy made anew from the rows.
    void copyFrom(const Network& nn);

    // By layer, from 1; null where no layer has a copy.
    const Layer* byLayer() const { return layers.empty() ? nullptr : layers.data(); }

private:
    std::vector<Layer> layers; // empty where none is kept
    std::vector<std::unique_ptr<float[]>> storage;
};

// The copy of `count` rows of `width` weights into `columns`.
void copyToColumns(const float* const* rows, int count, int width,
                   const WeightColumns::Layer& columns);

} // namespace bpnet::detail
