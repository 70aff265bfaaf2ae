// The weight update with what a training run knows of the weights.
#pragma once

#include "weight_range.h"

namespace bpnet {
struct Network;
}

namespace bpnet::detail {

// Network::updateWeights, given the range of every layer's weights (indexed
// by layer, from 1), or null where nothing is known of them.
void updateWeights(Network& nn, const WeightRange* ranges);

} // namespace bpnet::detail
