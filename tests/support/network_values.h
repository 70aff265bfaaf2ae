// Reading a network's values in bulk, for comparisons in tests.
#pragma once

#include "bpnet/network.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace bpnet::testing {

// Every weight in the order layer, neuron, source.
inline std::vector<float> allWeights(const Network& nn) {
    std::vector<float> weights;
    for (int l = 1; l < nn.layerCount; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            weights.insert(weights.end(), nn.weights[l][j],
                           nn.weights[l][j] + nn.layerSizes[l - 1]);
        }
    }
    return weights;
}

// The bits of every field and every array of a created network, in the
// order of the record, so that two networks compare bit for bit.
inline std::vector<std::uint32_t> recordBits(const Network& nn) {
    std::vector<std::uint32_t> bits;
    const auto add = [&](const auto& value) {
        std::uint32_t word;
        static_assert(sizeof value == sizeof word);
        std::memcpy(&word, &value, sizeof word);
        bits.push_back(word);
    };
    const auto addAll = [&](const float* values, int count) {
        for (int i = 0; i < count; ++i) {
            add(values[i]);
        }
    };
    add(nn.layerCount);
    for (int l = 0; l < nn.layerCount; ++l) {
        add(nn.layerSizes[l]);
    }
    for (float setting :
         {nn.learningRate, nn.rateAdjust, nn.momentum, nn.gain, nn.initRange, nn.averageError}) {
        add(setting);
    }
    add(nn.initScheme);
    add(nn.epochsNeeded);
    addAll(nn.inputs, nn.layerSizes[0]);
    addAll(nn.targets, nn.layerSizes[nn.layerCount - 1]);
    for (int l = 1; l < nn.layerCount; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            addAll(nn.weights[l][j], nn.layerSizes[l - 1]);
        }
    }
    for (float** rows : {nn.outputs, nn.previousOutputs, nn.deltas, nn.previousDeltas}) {
        for (int l = 0; l < nn.layerCount; ++l) {
            addAll(rows[l], nn.layerSizes[l]);
        }
    }
    return bits;
}

} // namespace bpnet::testing
