// Many samples through a network: the inputs turned so that each value's
// samples lie side by side, every layer's sums and activations over them
// all, the outputs turned back.
#include "bpnet/batch_run.h"

#include "core/fast/kernels.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace bpnet {

// The constructor copies the layer sizes and sets up one buffer per layer plus one for the
// results, all sized for the full capacity, and each run reuses them. The network itself is held
// by pointer: it must outlive this object and keep its shape, while its current weights and gain
// are read at every run.
BatchRun::BatchRun(const Network& nn, int capacity) : nn(&nn), capacity_(capacity) {
    if (!nn.layerSizes) {
        throw std::invalid_argument("BatchRun: the network has no storage");
    }
    if (capacity < 1) {
        throw std::invalid_argument("BatchRun: a capacity of " + std::to_string(capacity) +
                                    ", not at least 1");
    }
    sizes.assign(nn.layerSizes, nn.layerSizes + nn.layerCount);
    for (const int size : sizes) {
        values.emplace_back(std::size_t(size) * std::size_t(capacity));
    }
    outputs.resize(std::size_t(sizes.back()) * std::size_t(capacity));
}

const float* BatchRun::run(const float* inputs, int count) {
    if (count < 0 || count > capacity_) {
        throw std::invalid_argument("BatchRun: " + std::to_string(count) + " samples, not 0 ... " +
                                    std::to_string(capacity_));
    }
    const std::size_t stride = std::size_t(capacity_);
    const std::size_t inputCount = std::size_t(sizes.front());
    for (std::size_t s = 0; s < std::size_t(count); ++s) {
        for (std::size_t k = 0; k < inputCount; ++k) {
            // Rows are a full capacity apart even when count is smaller: with capacity 8, value 2
            // of sample 3 lands at 2 * 8 + 3 = 19.
            values[0][k * stride + s] = inputs[s * inputCount + k];
        }
    }
    const detail::Kernels& kernels = detail::kernels();
    for (std::size_t l = 1; l < sizes.size(); ++l) {
        float* const layer = values[l].data();
        kernels.netInputsOfSamples(values[l - 1].data(), sizes[l - 1], nn->weights[l], sizes[l],
                                   count, capacity_, layer);
        // One call per neuron, because a count below the capacity leaves a gap of stale values
        // after each row.
        for (std::size_t j = 0; j < std::size_t(sizes[l]); ++j) {
            kernels.activations(nn->gain, layer + j * stride, count);
        }
    }
    const std::size_t outputCount = std::size_t(sizes.back());
    for (std::size_t s = 0; s < std::size_t(count); ++s) {
        for (std::size_t j = 0; j < outputCount; ++j) {
            outputs[s * outputCount + j] = values.back()[j * stride + s];
        }
    }
    // Points into a member that the next run overwrites; only the first count * outputCount values
    // belong to this call.
    return outputs.data();
}

} // namespace bpnet
