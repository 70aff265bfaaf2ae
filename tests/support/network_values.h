// Reading a network's values in bulk, for comparisons in tests.
#pragma once

#include "bpnet/network.h"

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

} // namespace bpnet::testing
