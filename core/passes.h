// The forward pass and the weight update over every layer, given what a
// training run knows of the weights: the range of every layer's weights
// (indexed by layer, from 1), or null where nothing is known of them.
#pragma once

#include "core/fast/weight_range.h"

namespace bpnet {
struct Network;
}

namespace bpnet::detail {

void feedForward(Network& nn, const WeightRange* ranges);   // Network::feedForward
void updateWeights(Network& nn, const WeightRange* ranges); // Network::updateWeights

} // namespace bpnet::detail
