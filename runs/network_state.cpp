/*
 * Flattens a network's arrays into one vector of floats and copies them back. Sizing, capture and
 * restore all walk the arrays through the same function, which keeps their order and lengths in
 * step. The network passed in must therefore have the shape of the one given to the constructor.
 */
#include "runs/network_state.h"

#include <algorithm>

namespace bpnet::detail {
namespace {

// Calls `visit(array, count)` for every array of the state's parts, in one order.
template <typename Record, typename Visit>
void forEachArray(Record& nn, NetworkState::Parts parts, Visit visit) {
    const int outputCount = nn.layerSizes[nn.layerCount - 1];
    visit(nn.inputs, nn.layerSizes[0]);
    visit(nn.targets, outputCount);
    for (int l = 0; parts == NetworkState::Parts::Whole && l < nn.layerCount; ++l) {
        visit(nn.outputs[l], nn.layerSizes[l]);
        visit(nn.previousOutputs[l], nn.layerSizes[l]);
        visit(nn.deltas[l], nn.layerSizes[l]);
        visit(nn.previousDeltas[l], nn.layerSizes[l]);
    }
    // Weights start at layer 1, one row per neuron. Layers of 2, 3 and 1 give 3 floats for Sample,
    // and 3 + 24 + 9 = 36 for Whole.
    for (int l = 1; parts == NetworkState::Parts::Whole && l < nn.layerCount; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            visit(nn.weights[l][j], nn.layerSizes[l - 1]);
        }
    }
}

} // namespace

NetworkState::NetworkState(const Network& nn, Parts parts) : parts(parts) {
    std::size_t count = 0;
    forEachArray(nn, parts, [&](const float*, int size) { count += std::size_t(size); });
    values.resize(count);
}

void NetworkState::capture(const Network& nn) {
    float* into = values.data();
    forEachArray(nn, parts, [&](const float* array, int size) {
        into = std::copy(array, array + size, into);
    });
    learningRate = nn.learningRate;
    averageError = nn.averageError;
    epochsNeeded = nn.epochsNeeded;
    taken = true;
}

void NetworkState::restore(Network& nn) const {
    const float* from = values.data();
    forEachArray(nn, parts, [&](float* array, int size) {
        std::copy(from, from + size, array);
        from += size;
    });
    // capture() stores these three for either choice of parts, but a Sample restore leaves the
    // network's own values standing.
    if (parts == Parts::Whole) {
        nn.learningRate = learningRate;
        nn.averageError = averageError;
        nn.epochsNeeded = epochsNeeded;
    }
}

} // namespace bpnet::detail
